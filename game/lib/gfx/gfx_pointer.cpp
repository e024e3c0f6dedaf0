// The mouse pointer layer. Every drawing sequence is bracketed by a saved and restored drawing
// context, and every draw into the target is followed by sys_pre_present_nop.
#include "game/lib/gfx/gfx_pointer.h"

#include <algorithm>

#include "game/lib/gfx/gfx_sprite_neighbours.h"
#include "host/runtime/guest_memory.h"
#include "host/runtime/routine.h"

namespace {

// Keeps a mouse pointer on the target without losing what lies under it. Three bitmaps of one size
// do this: the background holds the covered pixels, the compose image joins them with the shape,
// and the spare takes the next background when the pointer moves. cursor_init loads the shapes,
// has the images made and fills the mouse slots; after that cursor_show and cursor_hide drive a
// show count, and cursor_poll follows the mouse. The block starts on a multiple of 8 both ways,
// with the shape 0 to 7 pixels inside it.
int32_t word(uint32_t a) { return guest_rs32(a); }
uint32_t u(int32_t v) { return static_cast<uint32_t>(v); }
// The image of a bitmap (its shape header), which the shape drawer takes.
uint32_t image_of(uint32_t bitmap) { return guest_r32(bitmap + kBmpImage); }

void save_context(GuestCpuState& c, uint32_t area, uint32_t self) { call_args(c, kGfxSaveContext, self, {area}); }
void restore_context(GuestCpuState& c, uint32_t area, uint32_t self) { call_args(c, kGfxRestoreContext, self, {area}); }
void make_target_current(GuestCpuState& c, uint32_t self) { call(c, kCursorBeginTarget, self); }
void present_nop(GuestCpuState& c, uint32_t self) { call(c, kSysPrePresentNop, self); }
void reset_clip(GuestCpuState& c, uint32_t self) { call(c, kGfxResetClip, self); }
void draw(GuestCpuState& c, uint32_t entry, uint32_t image, int32_t x, int32_t y, uint32_t self) {
  call_args(c, entry, self, {image, u(x), u(y)});
}
// Calls whatever routine the slot holds at that moment. cursor_init has the images made before it
// fills the slots, so the calls made then go to what they held earlier.
void slot(GuestCpuState& c, uint32_t slot_address, uint32_t self) {
  push(c, self);
  guest_dispatch(c, guest_r32(slot_address));
}

uint32_t shape_of(uint32_t index) { return guest_r32(kPointerShapes + 4 * index); }

// The three words keep their old values, so the callers must overwrite them straight away.
void destroy_images(GuestCpuState& c, uint32_t self) {
  for (uint32_t field : {kPointerBackground, kPointerCompose, kPointerSpare}) {
    call_args(c, kBmpDestroy, self, {guest_r32(field)});
  }
}

// Acts only when the count falls from 1 to 0. Further hides take it below 0, and each needs a show
// of its own before the pointer comes back.
void hide(GuestCpuState& c, bool erase, uint32_t self) {
  KeepRegisters keep(c);
  const int32_t count = word(kPointerShowCount) - 1;
  guest_w32(kPointerShowCount, u(count));
  if (count != 0) {
    ret(c);
    return;
  }
  GuestFrame saved(c, kContextSaveBytes);
  save_context(c, saved.at(0), self);
  make_target_current(c, self);
  // The clip is read once the target is current, since cursor_show later limits its drawing there
  // with these words.
  guest_w32(kPointerClipLeft, guest_r32(kDrawContext + kBmpClipLeft));
  guest_w32(kPointerClipTop, guest_r32(kDrawContext + kBmpClipTop));
  guest_w32(kPointerClipRight, guest_r32(kDrawContext + kBmpClipRight));
  guest_w32(kPointerClipBottom, guest_r32(kDrawContext + kBmpClipBottom));
  const uint32_t background = guest_r32(kPointerBackground);
  if (erase && background != 0) {
    draw(c, kShapeDraw, image_of(background), word(kPointerBlockLeft), word(kPointerBlockTop), self);
    present_nop(c, self);
  }
  restore_context(c, saved.at(0), self);
  ret(c);
}

}  // namespace

void cursor_target_is_current(GuestCpuState& c) {
  const uint32_t target = guest_r32(kPointerTarget);
  c.edx = target;
  ret_eax(c, target != 0 && guest_r32(kDrawContext + kBmpImage) == guest_r32(target + kBmpImage) ? 1 : 0);
}

void cursor_begin_target(GuestCpuState& c) {
  KeepRegisters keep(c);
  const uint32_t target = guest_r32(kPointerTarget);
  if (target == 0) {
    ret_eax(c, 0);
    return;
  }
  // Leaving a current target alone keeps the clip that the caller has set; cursor_draw relies on
  // this.
  if (guest_r32(kDrawContext + kBmpImage) == guest_r32(target + kBmpImage)) {
    ret_eax(c, 1);
    return;
  }
  if (guest_r32(target + kBmpBanked) != 0) {
    call(c, kGfxBeginScreen, kCursorBeginTarget);
  } else {
    call_args(c, kGfxBegin, kCursorBeginTarget, {target});
  }
  ret(c);
}

void cursor_update_position(GuestCpuState& c) {
  const uint32_t buttons = guest_r32(kCursorButtons);
  guest_w32(kPointerButtons, buttons);
  // No button picks shape 0, bit 0 or bit 2 picks shape 1, and anything else shape 2. Buttons 3
  // has bit 0 set and so gives 1.
  const uint32_t current = buttons == 0 ? 0 : (buttons & 5) != 0 ? 1 : 2;
  guest_w32(kPointerCurrent, current);
  const int32_t left = guest_rs32(kCursorX) - word(kPointerHotX + 4 * current);
  const int32_t top = guest_rs32(kCursorY) - word(kPointerHotY + 4 * current);
  guest_w32(kPointerLeft, u(left));
  guest_w32(kPointerTop, u(top));
  // Clearing the low three bits rounds down for negative positions too: 99 gives 96, and -3 gives
  // -8. cursor_draw uses the remainder, 3 or 5, as the shape's place in the block.
  guest_w32(kPointerBlockLeft, u(left) & ~7u);
  guest_w32(kPointerBlockTop, u(top) & ~7u);
  c.edx = current;
  ret_eax(c, u(top) & ~7u);
}

void cursor_draw(GuestCpuState& c) {
  KeepRegisters keep(c);
  const uint32_t shape = shape_of(guest_r32(kPointerCurrent));
  const uint32_t compose = guest_r32(kPointerCompose), background = guest_r32(kPointerBackground);
  // No shape for the current buttons, or no save-under images to compose it in: nothing drawn.
  if (shape == 0 || compose == 0 || background == 0) {
    ret(c);
    return;
  }
  GuestFrame saved(c, kContextSaveBytes);
  save_context(c, saved.at(0), kCursorDraw);
  call_args(c, kGfxBegin, kCursorDraw, {compose});
  // Background and shape are joined off screen, so the target gets the finished block in one draw,
  // with no erased state in between.
  draw(c, kShapeDrawCopy, image_of(background), 0, 0, kCursorDraw);
  push(c, u(word(kPointerTop) & 7));
  push(c, u(word(kPointerLeft) & 7));
  push(c, shape);
  push(c, kCursorDraw);
  guest_dispatch(c, guest_r32(kPointerSpriteDrawer));
  c.esp += 12;
  present_nop(c, kCursorDraw);
  // The saved context comes back before the target is asked for, so if it was the target already,
  // the caller's clip applies to the final draw.
  restore_context(c, saved.at(0), kCursorDraw);
  make_target_current(c, kCursorDraw);
  draw(c, kShapeDraw, image_of(compose), word(kPointerBlockLeft), word(kPointerBlockTop), kCursorDraw);
  present_nop(c, kCursorDraw);
  restore_context(c, saved.at(0), kCursorDraw);
  ret(c);
}

void cursor_show(GuestCpuState& c) {
  KeepRegisters keep(c);
  const int32_t old = word(kPointerShowCount);
  guest_w32(kPointerShowCount, u(old) + 1);
  // Below 0, hides are still outstanding: after two hides from 1 the count is -1, the first show
  // brings it to 0 and only the second draws.
  if (old < 0) {
    ret(c);
    return;
  }
  if (old == 0) {
    GuestFrame saved(c, kContextSaveBytes);
    save_context(c, saved.at(0), kCursorShow);
    make_target_current(c, kCursorShow);
    const int32_t right = std::min(word(kPointerClipRight), word(kScreenWidth));
    const int32_t bottom = std::min(word(kPointerClipBottom), word(kScreenHeight));
    call_args(c, kGfxSetClip, kCursorShow,
              {guest_r32(kPointerClipLeft), u(right), guest_r32(kPointerClipTop), u(bottom)});
    // The pixels under the block must be captured before cursor_draw, which builds its picture
    // from them.
    const uint32_t background = guest_r32(kPointerBackground);
    if (background != 0) {
      draw(c, kShapeDrawAndPlace, image_of(background), word(kPointerBlockLeft), word(kPointerBlockTop),
           kCursorShow);
    }
    call(c, kCursorDraw, kCursorShow);
    restore_context(c, saved.at(0), kCursorShow);
  }
  // Shows do not pile up: a show at 1 stores 2 above and is brought back to 1 here, so one hide is
  // enough to remove the pointer.
  guest_w32(kPointerShowCount, 1);
  ret(c);
}

// Counts and records the clip like cursor_hide, but leaves the pointer's pixels in the target.
void cursor_hide_keep(GuestCpuState& c) { hide(c, false, kCursorHideKeep); }
void cursor_hide(GuestCpuState& c) { hide(c, true, kCursorHide); }

// x and y place the whole background block where it was captured, and the four bounds choose the
// part that gets through. They are cut to the current clip, so the call cannot widen what its
// caller allows.
void cursor_restore_part(GuestCpuState& c) {
  KeepRegisters keep(c);
  const int32_t x = arg<0, int32_t>(c), y = arg<1, int32_t>(c);
  const int32_t left = arg<2, int32_t>(c), right = arg<3, int32_t>(c);
  const int32_t top = arg<4, int32_t>(c), bottom = arg<5, int32_t>(c);
  GuestFrame saved(c, kContextSaveBytes);
  save_context(c, saved.at(0), kCursorRestorePart);
  auto ctx = [](uint32_t field) { return guest_rs32(kDrawContext + field); };
  call_args(c, kGfxSetClip, kCursorRestorePart,
            {u(std::max(ctx(kBmpClipLeft), left)), u(std::min(ctx(kBmpClipRight), right)),
             u(std::max(ctx(kBmpClipTop), top)), u(std::min(ctx(kBmpClipBottom), bottom))});
  const uint32_t background = guest_r32(kPointerBackground);
  if (background != 0) {
    draw(c, kShapeDraw, image_of(background), x, y, kCursorRestorePart);
    present_nop(c, kCursorRestorePart);
  }
  restore_context(c, saved.at(0), kCursorRestorePart);
  ret(c);
}

void cursor_poll(GuestCpuState& c) {
  KeepRegisters keep(c);
  call(c, kMousePollPosition, kCursorPoll);
  const uint32_t buttons = guest_r32(kCursorButtons);
  const uint32_t current = guest_r32(kPointerCurrent);
  const bool unchanged = guest_rs32(kCursorX) - word(kPointerHotX + 4 * current) == word(kPointerLeft) &&
                         guest_rs32(kCursorY) - word(kPointerHotY + 4 * current) == word(kPointerTop) &&
                         buttons == guest_r32(kPointerButtons);
  if (word(kPointerShowCount) < 1 || unchanged || guest_r32(kPointerBackground) == 0) {
    ret_eax(c, buttons);
    return;
  }
  GuestFrame saved(c, kContextSaveBytes);
  save_context(c, saved.at(0), kCursorPoll);
  make_target_current(c, kCursorPoll);
  reset_clip(c, kCursorPoll);
  // The old block must be read here, because cursor_update_position overwrites it.
  const int32_t old_left = word(kPointerBlockLeft), old_top = word(kPointerBlockTop);
  call(c, kCursorUpdatePosition, kCursorPoll);
  const int32_t new_left = word(kPointerBlockLeft), new_top = word(kPointerBlockTop);
  // A move from 97 to 99 stays in block 96, so the stored background still fits and cursor_draw
  // alone is enough.
  if (new_left != old_left || new_top != old_top) {
    reset_clip(c, kCursorPoll);
    const uint32_t spare = guest_r32(kPointerSpare);
    draw(c, kShapeDrawAndPlace, image_of(spare), new_left, new_top, kCursorPoll);
    // Where the blocks overlap, the capture shows the old pointer: the stored background replaces it.
    call_args(c, kGfxBegin, kCursorPoll, {spare});
    // The old block lands in the spare image at its distance from the new one: moving from 96 to
    // 104 draws it at -8.
    draw(c, kShapeDraw, image_of(guest_r32(kPointerBackground)), old_left - new_left, old_top - new_top,
         kCursorPoll);
    present_nop(c, kCursorPoll);
    restore_context(c, saved.at(0), kCursorPoll);
    make_target_current(c, kCursorPoll);
    reset_clip(c, kCursorPoll);
    // The parts of the old block that the new one does not cover.
    auto ctx = [](uint32_t field) { return guest_r32(kDrawContext + field); };
    const uint32_t cl = ctx(kBmpClipLeft), cr = ctx(kBmpClipRight), ct = ctx(kBmpClipTop), cb = ctx(kBmpClipBottom);
    const uint32_t sw = guest_r32(kPointerSaveWidth), sh = guest_r32(kPointerSaveHeight);
    const uint32_t nl = u(new_left), nt = u(new_top);
    // Bands above and below the new block, then the strips left and right of it. With blocks at 96
    // and 104, the third part ends at 104 and restores columns 96 to 103; cursor_draw covers the
    // overlap later.
    const uint32_t parts[4][4] = {
        {cl, cr, ct, nt}, {cl, cr, nt + sh, cb}, {cl, nl, nt, nt + sh}, {nl + sw, cr, nt, nt + sh}};
    for (const auto& p : parts) {
      call_args(c, kCursorRestorePart, kCursorPoll, {u(old_left), u(old_top), p[0], p[1], p[2], p[3]});
    }
    restore_context(c, saved.at(0), kCursorPoll);
    make_target_current(c, kCursorPoll);
    reset_clip(c, kCursorPoll);
    // The swap waits until the old background has been put back, since cursor_restore_part reads
    // kPointerBackground. The spare then serves as the background of the new place.
    const uint32_t background = guest_r32(kPointerBackground);
    guest_w32(kPointerBackground, guest_r32(kPointerSpare));
    guest_w32(kPointerSpare, background);
  }
  call(c, kCursorDraw, kCursorPoll);
  restore_context(c, saved.at(0), kCursorPoll);
  ret_eax(c, buttons);
}

void cursor_make_save_under(GuestCpuState& c) {
  KeepRegisters keep(c);
  const int32_t width = arg<0, int32_t>(c), height = arg<1, int32_t>(c);
  const uint32_t hot_x = arg<2>(c), hot_y = arg<3>(c);
  // Hiding first lets the pointer be erased while the old images exist. The show at the end
  // balances the count, so a hidden pointer stays hidden.
  slot(c, kMouseSlotHide2, kCursorMakeSaveUnder);
  // The 8 extra pixels leave room for the shape's offset of up to 7: width 17 becomes 24 + 8 = 32,
  // and height 20 becomes 28.
  const int32_t save_width = static_cast<int32_t>(((u(width) + 7) & ~7u) + 8);
  const int32_t save_height = static_cast<int32_t>(u(height) + 8);
  guest_w32(kPointerSaveWidth, u(save_width));
  guest_w32(kPointerSaveHeight, u(save_height));
  for (uint32_t i = 0; i < 3; ++i) {
    guest_w32(kPointerHotX + 4 * i, hot_x);
    guest_w32(kPointerHotY + 4 * i, hot_y);
  }
  if (guest_r32(kPointerBackground) != 0) destroy_images(c, kCursorMakeSaveUnder);
  if (save_width < 1 || save_height < 1) {
    for (uint32_t field : {kPointerBackground, kPointerCompose, kPointerSpare}) guest_w32(field, 0);
  } else {
    for (uint32_t field : {kPointerBackground, kPointerCompose, kPointerSpare}) {
      guest_w32(field, call_args(c, kBmpCreateDepth, kCursorMakeSaveUnder,
                                 {u(save_width), u(save_height), guest_r32(kScreenDepth), 0}));
    }
  }
  slot(c, kMouseSlotShow, kCursorMakeSaveUnder);
  ret(c);
}

void cursor_set_shapes(GuestCpuState& c) {
  KeepRegisters keep(c);
  const uint32_t list = arg<0>(c);
  int32_t widest = 0, tallest = 0;
  for (uint32_t i = 0; i < 3; ++i) {
    uint32_t shape = guest_r32(list + 4 * i);
    // A gap takes the shape before it, so {A, 0, B} becomes A, A, B. With a first shape present
    // all three are set, which the last loop needs to read their headers.
    if (shape == 0 && i != 0) shape = shape_of(i - 1);
    guest_w32(kPointerShapes + 4 * i, shape);
    if (shape != 0) {
      widest = std::max(widest, int32_t{guest_rs16(shape + kShapeWidth)});
      tallest = std::max(tallest, int32_t{guest_rs16(shape + kShapeHeight)});
    }
  }
  if (shape_of(0) == 0) {
    ret(c);
    return;
  }
  // One set of images serves all shapes, hence the largest sizes. The zeros overwrite the hot
  // spots, so the real ones are stored afterwards.
  call_args(c, kCursorMakeSaveUnder, kCursorSetShapes, {u(widest), u(tallest), 0, 0});
  for (uint32_t i = 0; i < 3; ++i) {
    const uint32_t shape = shape_of(i);
    guest_w32(kPointerHotX + 4 * i, u(guest_rs16(shape + kShapeXCentre)));
    guest_w32(kPointerHotY + 4 * i, u(guest_rs16(shape + kShapeYCentre)));
  }
  ret(c);
}

void cursor_init(GuestCpuState& c) {
  KeepRegisters keep(c);
  for (uint32_t field : {kPointerShapes, kPointerShapes + 4, kPointerShapes + 8, kPointerBlockLeft, kPointerArchive,
                         kPointerClipLeft, kPointerClipTop, kPointerShowCount, kPointerBackground, kPointerCompose,
                         kPointerSpare}) {
    guest_w32(field, 0);
  }
  guest_w32(kPointerClipRight, guest_r32(kScreenWidth));
  guest_w32(kPointerClipBottom, guest_r32(kScreenHeight));
  if (guest_r32(kMousePresent) == 0) {
    call(c, kMouseInit, kCursorInit);
    call(c, kMousePollPosition, kCursorInit);
  }
  if (guest_r32(kPointerReady) == 0) {
    guest_w32(kPointerTarget, 0);
    const uint32_t name = guest_r32(kPointerFileName);
    uint32_t archive = 0;
    if (name != 0 && guest_r8(name) != 0) {
      archive = call_args(c, kShapeLoadSoft, kCursorInit, {name, 0});
      if (archive == 0) {
        GuestFrame second(c, kPointerNameBytes);
        call_args(c, kRtSprintf, kCursorInit, {second.at(0), kPointerNameFormat, name});
        archive = call_args(c, kShapeLoadSoft, kCursorInit, {second.at(0), 0});
      }
    }
    guest_w32(kPointerArchive, archive);
    GuestFrame shapes(c, 16);
    // Zeroed so that without an archive cursor_set_shapes finds no first shape and returns before
    // making images.
    for (uint32_t i = 0; i < 16; i += 4) guest_w32(shapes.at(i), 0);
    if (archive != 0) call_args(c, kShapeFindListOrNull, kCursorInit, {archive, kPointerShapeNames, shapes.at(0)});
    call_args(c, kCursorSetShapes, kCursorInit, {shapes.at(0)});
    guest_w32(kMouseSlotHide, kCursorHideKeep);
    guest_w32(kMouseSlotHide2, kCursorHide);
    guest_w32(kMouseSlotShow, kCursorShow);
    guest_w32(kMouseSlotPoll, kCursorPoll);
    // Runs after the hot spots are stored, since the position is derived from them.
    call(c, kCursorUpdatePosition, kCursorInit);
    guest_w32(kPointerReady, 1);
  }
  // The start-up reads ax as "a mouse is present".
  ret_eax(c, guest_r32(kMousePresent));
}

void cursor_shutdown(GuestCpuState& c) {
  KeepRegisters keep(c);
  if (guest_r32(kPointerReady) != 0) {
    // Hiding must come before the images are destroyed, because erasing draws the background.
    if (word(kPointerShowCount) > 0) slot(c, kMouseSlotHide2, kCursorShutdown);
    // A layer that found no pointer file holds no archive to free.
    if (guest_r32(kPointerArchive) != 0) call_args(c, kMemFree, kCursorShutdown, {guest_r32(kPointerArchive)});
    guest_w32(kPointerArchive, 0);
    if (guest_r32(kPointerBackground) != 0) {
      destroy_images(c, kCursorShutdown);
      for (uint32_t field : {kPointerBackground, kPointerCompose, kPointerSpare}) guest_w32(field, 0);
    }
    guest_w32(kPointerReady, 0);
  }
  ret(c);
}
