// The front end's palette buffer, fades, mouse hot spots and pointer flag, page clears and the
// shared car options.
#include "game/frontend/fe_screen.h"

#include <algorithm>

#include "game/frontend/fe_calls.h"
#include "game/frontend/fe_screen_neighbours.h"

namespace {

// The palette entries first .. first + count - 1 kept inside the 256 entries of a buffer.
struct FeScreenRange {
  // Meaningful only when count is above 0: a range starting at 300 gives first = 300 with count =
  // 0.
  int32_t first;
  int32_t count;  // 0 when nothing of the range lies in the palette
};

// A negative count is treated as 0. First -4 with count 10 gives {0, 6}, and first 250 with count
// 20 gives {250, 6}. The callers pass sign-extended 16-bit values, so the sum cannot overflow.
FeScreenRange fe_screen_clamp_range(int32_t first, int32_t count) {
  int32_t lo = std::max(first, 0);
  int32_t hi = std::min(first + std::max(count, 0), static_cast<int32_t>(kFePaletteEntries));
  return {lo, hi > lo ? hi - lo : 0};
}

// One fade step at `level`: scale the range of `source` into `scaled`, wait for the vertical
// blank, and show it.
void fe_screen_fade_step(GuestCpuState& c, uint32_t self, uint32_t source, uint32_t scaled, int32_t level,
                         FeScreenRange r) {
  if (r.count > 0) {
    // The length is in components, three to an entry, while the start is an entry number.
    call_args(c, kPalScaleEntries, self,
              {source, scaled, static_cast<uint32_t>(level), static_cast<uint32_t>(r.count * 3),
               static_cast<uint32_t>(r.first)});
  }
  // Waited for even with an empty range, so a fade takes the same number of blanks whatever its
  // range.
  call(c, kGfxVblankWait, self);
  if (r.count > 0) {
    call_args(c, kPalSetEntries, self, {static_cast<uint32_t>(r.first), static_cast<uint32_t>(r.count), scaled});
  }
}

}  // namespace

// Zeroes the buffer given in eax and nothing else; neither the display nor the MenuPalette copy
// changes.
void fe_palette_clear(GuestCpuState& c) {
  FeKeep keep(c);
  for (uint32_t i = 0; i < kFePaletteBufferBytes; ++i) guest_w8(c.eax + i, 0);
  ret(c);
}

void fe_palette_load(GuestCpuState& c) {
  FeKeep keep(c, FeKeep::kEbx | FeKeep::kEcx | FeKeep::kEdx);
  const uint32_t buffer = c.eax;
  const int32_t first = fe_s16(c.edx);
  const int32_t count = fe_s16(c.ebx);
  const uint32_t source = c.ecx;
  const bool eight_bit = fe_s16(arg<0>(c)) == static_cast<int32_t>(kFePaletteKind8bit);
  // Entries outside the buffer's 256 are left out rather than written past it.
  const FeScreenRange r = fe_screen_clamp_range(first, count);
  // The source begins with the entry `first`, so clipped entries must be skipped there too. With
  // first = -2, entry 0 comes from source byte 6.
  const uint32_t skipped = static_cast<uint32_t>(r.first - first) * 3;
  for (uint32_t i = 0; i < static_cast<uint32_t>(r.count) * 3; ++i) {
    uint8_t v = guest_r8(source + skipped + i);
    // Scales 6-bit components up to 8 bits: 63 becomes 252.
    if (!eight_bit) v = static_cast<uint8_t>(v << 2);
    guest_w8(buffer + static_cast<uint32_t>(r.first) * 3 + i, v);
  }
  // The whole buffer is copied, not just the loaded range, so the copy also holds entries from
  // earlier loads. The popups build their darkening table from it.
  for (uint32_t i = 0; i < kFePaletteBufferBytes; ++i) guest_w8(kMenuPalette + i, guest_r8(buffer + i));
  ret(c, 4);
}

// Runs the levels 0, 2, ... 32, which is 17 steps, each scaled afresh from the target palette. The
// inverse cube is built once, after the full level has been shown.
void fe_fade_in(GuestCpuState& c) {
  FeKeep keep(c, FeKeep::kEbx | FeKeep::kEdx);
  const FeScreenRange r = fe_screen_clamp_range(fe_s16(c.eax), fe_s16(c.edx));
  const uint32_t target = c.ebx;
  {
    GuestFrame frame(c, kFePaletteBufferBytes);
    for (int32_t level = 0; level <= kFeFadeFullLevel; level += kFeFadeLevelStep) {
      fe_screen_fade_step(c, kFeFadeIn, target, frame.at(0), level, r);
      guest_loop_tick();
    }
    call(c, kPalBuildInverseCube, kFeFadeIn);
  }
  ret(c);
}

void fe_fade_out(GuestCpuState& c) {
  FeKeep keep(c, FeKeep::kEdx);
  const FeScreenRange r = fe_screen_clamp_range(fe_s16(c.eax), fe_s16(c.edx));
  {
    // Two palettes: one for the scaled colours and one for the colours as the fade began.
    GuestFrame frame(c, 2 * kFePaletteBufferBytes);
    const uint32_t scaled = frame.at(0);
    const uint32_t current = frame.at(kFePaletteBufferBytes);
    // Read once before the loop, so each step scales the original colours. Reading them back
    // between steps would compound the darkening.
    call_args(c, kPalGetEntries, kFeFadeOut, {0, kFePaletteEntries, current});
    for (int32_t level = kFeFadeFullLevel; level >= 0; level -= kFeFadeLevelStep) {
      fe_screen_fade_step(c, kFeFadeOut, current, scaled, level, r);
      guest_loop_tick();
    }
  }
  ret(c);
}

void fe_mouse_in_rect(GuestCpuState& c) {
  FeKeep keep(c, FeKeep::kEbx | FeKeep::kEdx);
  const int32_t x = guest_rs32(kCursorX);
  const int32_t y = guest_rs32(kCursorY);
  // All four edges belong to the rectangle: with left 10 and right 20, both x = 10 and x = 20 are
  // inside.
  const bool inside = fe_s16(c.eax) <= x && x <= fe_s16(c.edx) && fe_s16(c.ebx) <= y && y <= fe_s16(c.ecx);
  c.eax = inside ? 1 : 0;
  ret(c);
}

void fe_mouse_set_position(GuestCpuState& c) {
  FeKeep keep(c);
  // Only the low 16 bits count, taken as signed: 0xFFFF becomes -1.
  const uint32_t x = fe_sx16(c.eax);
  const uint32_t y = fe_sx16(c.edx);
  call_args(c, kMouseMoveCursor, kFeMouseSetPosition, {x, y});
  guest_w32(kCursorX, x);
  guest_w32(kCursorY, y);
  call(c, kFeMouseNotePosition, kFeMouseSetPosition);
  ret(c);
}

// Moves the cursor one pixel on each axis towards the middle of the menu space. It never stands
// still: x = 320 goes to 321, and the next call brings it back to 320.
void fe_mouse_nudge(GuestCpuState& c) {
  FeKeep keep(c);
  const int32_t x = guest_rs32(kCursorX);
  const int32_t y = guest_rs32(kCursorY);
  // Wrapping sums as the processor's: the words are the screens' own and stay near the menu space.
  const uint32_t nx = static_cast<uint32_t>(x) + (x <= 320 ? 1u : 0xFFFFFFFFu);
  const uint32_t ny = static_cast<uint32_t>(y) + (y <= 240 ? 1u : 0xFFFFFFFFu);
  guest_w32(kCursorX, nx);
  guest_w32(kCursorY, ny);
  call_args(c, kMouseMoveCursor, kFeMouseNudge, {fe_sx16(nx), fe_sx16(ny)});
  // Written again after the move, now cut to signed 16 bits like the coordinates given to the
  // mouse.
  guest_w32(kCursorX, fe_sx16(nx));
  guest_w32(kCursorY, fe_sx16(ny));
  call(c, kFeMouseNotePosition, kFeMouseNudge);
  ret(c);
}

void fe_pointer_hide(GuestCpuState& c) {
  FeKeep keep(c);
  // A second call in a row does nothing, since the flag is already clear.
  if (guest_r16(kMenuPointerVisible) != 0) {
    fe_call_slot(c, kMouseSlotPoll, kFePointerHide);
    fe_call_slot(c, kMouseSlotHide2, kFePointerHide);
    guest_w16(kMenuPointerVisible, 0);
  }
  ret(c);
}

// Sets the flag again after a press or a movement, but draws nothing itself. The remembered
// position is 16-bit and is sign-extended to compare with the 32-bit cursor words.
void fe_pointer_wake(GuestCpuState& c) {
  FeKeep keep(c);
  if (guest_r16(kMenuPointerVisible) == 0) {
    const bool moved = static_cast<int32_t>(guest_rs16(kMenuMouseX)) != guest_rs32(kCursorX) ||
                       static_cast<int32_t>(guest_rs16(kMenuMouseY)) != guest_rs32(kCursorY);
    if (guest_r16(kMenuMouseButtons) != 0 || moved) guest_w16(kMenuPointerVisible, 1);
  }
  ret(c);
}

void fe_clear_screens(GuestCpuState& c) {
  FeKeep keep(c);
  // Each pass clears the back page and presents it, so it takes two passes to reach both display
  // pages.
  for (int pass = 0; pass < 2; ++pass) {
    call(c, kGfxBeginBack, kFeClearScreens);
    call_args(c, kRasterFillClipRect, kFeClearScreens, {0});
    call(c, kSysPrePresentNop, kFeClearScreens);
    call(c, kGfxPresent, kFeClearScreens);
  }
  ret(c);
}

// Fills whatever target is current, so the caller must have chosen one. The pointer is hidden
// before the fill.
void fe_blank_screen(GuestCpuState& c) {
  FeKeep keep(c);
  fe_call_slot(c, kMouseSlotHide2, kFeBlankScreen);
  call_args(c, kRasterFillClipRect, kFeBlankScreen, {0});
  call(c, kSysPrePresentNop, kFeBlankScreen);
  call(c, kGfxPresent, kFeBlankScreen);
  ret(c);
}

// Unlike fe_blank_screen, it selects the screen itself as the target and syncs to the vertical
// blank before filling. No present is needed.
void fe_blank_visible_screen(GuestCpuState& c) {
  FeKeep keep(c);
  fe_call_slot(c, kMouseSlotHide2, kFeBlankVisibleScreen);
  call(c, kGfxBeginScreen, kFeBlankVisibleScreen);
  call(c, kGfxVblankSync, kFeBlankVisibleScreen);
  call_args(c, kRasterFillClipRect, kFeBlankVisibleScreen, {0});
  ret(c);
}

void fe_apply_car_options(GuestCpuState& c) {
  FeKeep keep(c);
  // Must be 0 to 11, as it indexes the two 12-entry tables directly.
  const int32_t car = guest_rs16(rs(kRsCarChoice));
  uint32_t value134 = 0;
  {
    // The two tables are copied to the stack and read there, as the game does.
    constexpr uint32_t kTableBytes = kCarOptionCount * 2;
    GuestFrame frame(c, 2 * kTableBytes);
    const uint32_t t144 = frame.at(0), t134 = frame.at(kTableBytes);
    for (uint32_t i = 0; i < kTableBytes; ++i) {
      guest_w8(t144 + i, guest_r8(kCarOptionTable144 + i));
      guest_w8(t134 + i, guest_r8(kCarOptionTable134 + i));
    }
    const uint32_t at = static_cast<uint32_t>(car) * 2;
    // A zero in the first table stores 2 and anything else 0. The second table gives 2 for zero
    // and 1 otherwise.
    guest_w16(rs(kRsSetting144), guest_r16(t144 + at) == 0 ? 2 : 0);
    value134 = guest_r16(t134 + at) == 0 ? 2 : 1;
    guest_w16(rs(kRsSetting134), static_cast<uint16_t>(value134));
  }
  // Only ax carries the result; the upper half of eax is left alone.
  guest_set_low16(c.eax, value134);
  ret(c);
}
