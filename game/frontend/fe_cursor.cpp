// The menus' cursor over a saved background, its pressed flash, and the race overlay's variants.
#include "game/frontend/fe_cursor.h"

#include "game/flow/flow_session.h"  // the race overlay and layout flags
#include "game/frontend/fe_sound.h"
#include "game/frontend/fe_sound_neighbours.h"
#include "game/sound/sound_call.h"

namespace {

// The result is used as a shape address: the draw calls take it as their image, and the pixels
// start kShapeHeaderBytes after it.
uint32_t fe_cursor_image_of(uint32_t bitmap) { return guest_r32(bitmap + kBmpImage); }
uint32_t fe_cursor_save_under() { return fe_cursor_image_of(guest_r32(kCursorArtSaveUnder)); }
// `k` must be 0 to 2. It isn't checked, and index 2 already reads the last dword of the 28-byte
// cursor art block.
uint32_t fe_cursor_image(uint32_t k) { return fe_cursor_image_of(guest_r32(kCursorArtImages + 4 * k)); }
uint32_t fe_cursor_mouse_x() { return guest_r32(kCursorX); }
uint32_t fe_cursor_mouse_y() { return guest_r32(kCursorY); }

void fe_cursor_shape(GuestCpuState& c, uint32_t routine, uint32_t self, uint32_t image, uint32_t x, uint32_t y) {
  call_args(c, routine, self, {image, x, y});
}

// Saves the background at the mouse position and draws cursor image `k` centred on it.
void fe_cursor_put(GuestCpuState& c, uint32_t self, uint32_t k) {
  const uint32_t x = fe_cursor_mouse_x(), y = fe_cursor_mouse_y();
  // The background has to be saved before the image is drawn, or a later restore would put the
  // cursor itself back on the page.
  fe_cursor_shape(c, kShapeDrawAndPlace, self, fe_cursor_save_under(), x, y);
  fe_cursor_shape(c, kShapeDrawKeyedCentred, self, fe_cursor_image(k), x, y);
}

void fe_cursor_remember() {
  guest_w16(kMenuMouseX, fe_cursor_mouse_x() & 0xFFFF);
  guest_w16(kMenuMouseY, fe_cursor_mouse_y() & 0xFFFF);
}

// The sign extension undoes the cut to 16 bits, so the value can be compared with the full mouse
// word: -2 is stored as 0xFFFE and read back as 0xFFFFFFFE.
uint32_t fe_cursor_remembered_x() { return as_word(guest_rs16(kMenuMouseX)); }
uint32_t fe_cursor_remembered_y() { return as_word(guest_rs16(kMenuMouseY)); }

// The race variants draw on the overlay bitmap while the overlay is up, else on the screen.
void fe_cursor_begin_race_target(GuestCpuState& c, uint32_t self) {
  if (guest_r32(kRaceLowResolution) != 0) {
    call_args(c, kGfxBegin, self, {guest_r32(kRaceOverlayBitmap)});
  } else {
    call(c, kGfxBeginScreen, self);
  }
}

// Fills a new cursor image bitmap with its transparent colour: 255 in 8 bits, 0 in every other
// depth. A new bitmap's pixels hold whatever its block held before, and a cursor shape whose centre
// point lands on (-2, -2) leaves two columns and two rows of its bitmap uncovered (more when it is
// smaller than the first shape): those show nothing rather than that memory.
void fe_cursor_clear_to_key(uint32_t bitmap) {
  const uint8_t key = guest_r8(bitmap + kBmpBits) == 8 ? 0xFF : 0;
  const uint32_t pixels = fe_cursor_image_of(bitmap) + kShapeHeaderBytes;
  // The row length is used instead of the width, so any padding at the end of a row is filled too.
  const uint32_t bytes = guest_r32(bitmap + kBmpRowLength) * guest_r32(bitmap + kBmpHeight);
  for (uint32_t i = 0; i < bytes; ++i) guest_w8(pixels + i, key);
}

void fe_cursor_update_call(GuestCpuState& c, uint32_t self, uint32_t image, uint32_t force) {
  snd_call(c, kFeCursorUpdate, self, image, force);
}

}  // namespace

void fe_cursor_load(GuestCpuState& c) {
  KeepAllButEax keep(c);
  constexpr uint32_t self = kFeCursorLoad;
  // Only the low 16 bits choose the file: 0x10000 in eax still loads the menu cursors.
  const uint32_t format = (c.eax & 0xFFFF) != 0 ? kCursorFormatRace : kCursorFormatMenus;
  GuestFrame frame(c, 64);
  const uint32_t path = frame.at(0);
  call_args(c, kRtSprintf, self, {path, format, kFeArtFolder});
  const uint32_t file = call_args(c, kFileLoad, self, {path, 0});
  call_args(c, kShapeFindList, self, {file, kCursorNameList, kCursorArtShapes});
  const uint32_t first = guest_r32(kCursorArtShapes);
  const uint32_t width = guest_r16(first + kShapeWidth), height = guest_r16(first + kShapeHeight);
  // Four slots from the save-under to the end of the block, all the size of the first shape.
  // Bitmaps left by an earlier load are destroyed first, so the routine can run again for the
  // other cursor file.
  for (uint32_t slot = kCursorArtSaveUnder; slot < kCursorArt + kCursorArtBytes; slot += 4) {
    if (guest_r32(slot) != 0) {
      call_args(c, kBmpDestroy, self, {guest_r32(slot)});
      guest_w32(slot, 0);
    }
    guest_w32(slot, call_args(c, kBmpCreate, self, {width, height, 0}));
  }
  for (uint32_t k = 0; k < 3; ++k) {
    fe_cursor_clear_to_key(guest_r32(kCursorArtImages + 4 * k));
    call_args(c, kGfxBegin, self, {guest_r32(kCursorArtImages + 4 * k)});
    call_args(c, kShapeDrawCentredCopy, self, {guest_r32(kCursorArtShapes + 4 * k), as_word(-2), as_word(-2)});
    call(c, kGfxEnd, self);
  }
  // The file can go only now, because the shapes found in it have just been copied into the
  // bitmaps. The shape addresses must not be used after this.
  call_args(c, kMemFree, self, {file});
  ret(c);
}

void fe_cursor_update(GuestCpuState& c) {
  KeepAllButEax keep(c);
  constexpr uint32_t self = kFeCursorUpdate;
  const uint32_t k = c.eax;
  const uint32_t x = fe_cursor_mouse_x(), y = fe_cursor_mouse_y();
  // With a still mouse and edx = 0 nothing is drawn, even if `k` names another image, so a change
  // of image needs the force argument.
  if (fe_cursor_remembered_x() != x || c.edx != 0 || fe_cursor_remembered_y() != y) {
    call(c, kGfxBeginScreen, self);
    // The old cursor is removed before the new background is saved; otherwise overlapping
    // positions would save part of the old cursor.
    fe_cursor_shape(c, kShapeDraw, self, fe_cursor_save_under(), fe_cursor_remembered_x(), fe_cursor_remembered_y());
    fe_cursor_put(c, self, k);
    call(c, kGfxEnd, self);
  }
  fe_cursor_remember();
  // Unless the race phase word holds this same value, fe_cursor_erase_race now restores nothing,
  // as the save-under no longer belongs to a race draw.
  guest_w32(kRaceCursorStamp, 0xFFFFFFFF);
  ret(c);
}

// Doesn't remember the position it draws at. fe_cursor_update restores the background at the
// remembered one, so fe_mouse_note_position has to run before the mouse moves on.
void fe_cursor_draw(GuestCpuState& c) {
  KeepAllButEax keep(c);
  call(c, kGfxBeginScreen, kFeCursorDraw);
  fe_cursor_put(c, kFeCursorDraw, kCursorImageNormal);
  call(c, kGfxEnd, kFeCursorDraw);
  guest_w16(kMenuPointerVisible, 1);
  ret(c);
}

void fe_pointer_poll(GuestCpuState& c) {
  KeepAllButEax keep(c);
  // Kept in a local because the cursor update that follows reuses eax.
  const uint32_t answer = fe_sound_call_poll(c, kFePointerPoll);
  fe_cursor_update_call(c, kFePointerPoll, kCursorImageNormal, 0);
  ret_eax(c, answer);
}

// Blocks until the flash is over, pumping the music meanwhile. Both updates are forced because the
// image changes even when the mouse has not moved.
void fe_click_feedback(GuestCpuState& c) {
  KeepAllButEax keep(c);
  constexpr uint32_t self = kFeClickFeedback;
  fe_cursor_update_call(c, self, kCursorImagePressed, 1);
  call_args(c, kTickSetDeadline, self, {kFeClickTicks});
  while (call(c, kTickDeadlinePassed, self), c.eax != 1) {
    snd_call(c, kFeMusicPump, self, 0);
    guest_loop_tick();
  }
  fe_cursor_update_call(c, self, kCursorImageNormal, 1);
  // Replaces the expired flash deadline with the long idle one, so each accepted key or click
  // starts the idle time afresh.
  call_args(c, kTickSetDeadline, self, {kFeIdleTicks});
  ret(c);
}

void fe_mouse_note_position(GuestCpuState& c) {
  fe_cursor_remember();
  ret(c);
}

// Restores at the current mouse position, not the remembered one, so the mouse words must not have
// changed since the cursor was drawn.
void fe_cursor_erase(GuestCpuState& c) {
  KeepAllButEax keep(c);
  call(c, kGfxBeginScreen, kFeCursorErase);
  fe_cursor_shape(c, kShapeDraw, kFeCursorErase, fe_cursor_save_under(), fe_cursor_mouse_x(), fe_cursor_mouse_y());
  call(c, kGfxEnd, kFeCursorErase);
  ret(c);
}

void fe_cursor_draw_race(GuestCpuState& c) {
  KeepAllButEax keep(c);
  const uint32_t k = c.eax;
  fe_cursor_begin_race_target(c, kFeCursorDrawRace);
  fe_cursor_put(c, kFeCursorDrawRace, k);
  fe_cursor_remember();
  // Ties the saved background to the current race phase, which fe_cursor_erase_race checks before
  // it restores.
  guest_w32(kRaceCursorStamp, guest_r32(kRacePhase));
  ret(c);
}

void fe_cursor_erase_race(GuestCpuState& c) {
  KeepAllButEax keep(c);
  fe_cursor_begin_race_target(c, kFeCursorEraseRace);
  // After a phase change the save-under holds a picture from the earlier phase, and putting it
  // back would spoil the new one.
  if (guest_r32(kRaceCursorStamp) == guest_r32(kRacePhase)) {
    fe_cursor_shape(c, kShapeDraw, kFeCursorEraseRace, fe_cursor_save_under(), fe_cursor_remembered_x(),
                    fe_cursor_remembered_y());
  }
  ret(c);
}

void fe_mouse_move(GuestCpuState& c) {
  KeepAllButEax keep(c);
  const uint32_t x = c.eax, y = c.edx;
  call_args(c, kMouseMoveCursor, kFeMouseMove, {x, y});
  // Storing the position here lets the next cursor update see it at once.
  guest_w32(kCursorX, x);
  guest_w32(kCursorY, y);
  ret(c);
}

void fe_mouse_confine_race(GuestCpuState& c) {
  KeepAllButEax keep(c);
  const bool high = guest_r32(kRaceHighResolution) != 0;
  // The pointer keeps to a strip two rows high at the bottom, rows 479 to 480 or 199 to 200, so in
  // effect it only moves sideways. It starts at x = 160, midway between 32 and 288.
  call_args(c, kMouseSetArea, kFeMouseConfineRace, {32, high ? 479u : 199u, 288, high ? 480u : 200u});
  call_args(c, kMouseMoveCursor, kFeMouseConfineRace, {160, high ? 479u : 200u});
  ret(c);
}
