// The palette page: the 256 palette entries as a 16 x 16 grid of swatches with row and column
// numbers, a blinking mark on one entry with its red, green and blue values, and keys that move
// the mark and change the values; each change is applied to the whole palette at once and stays.
#include <vector>

#include "game/dev/dev_pages.h"
#include "game/dev/dev_steps.h"
#include "game/lib/gfx/gfx_context.h"
#include "game/lib/gfx/gfx_palette.h"
#include "game/lib/gfx/gfx_text.h"
#include "game/lib/r3d/r3d_raster.h"
#include "game/lib/sys/sys_tick.h"
#include "host/runtime/guest_memory.h"
#include "host/runtime/routine.h"

namespace {
// The graphics library's clipped rectangle fill on the drawing target.
constexpr uint32_t kPalFillRect = kRasterFillRect;

// Three bytes per entry, red, green and blue in that order, so the page's copy takes 768 bytes.
constexpr uint32_t kPalEntries = 256, kPalCopyBytes = 3 * kPalEntries;
constexpr int32_t kPalGridLast = 15;
// Components are 6-bit, 0 to 63; the keys stop at both ends rather than wrap.
constexpr uint32_t kPalComponentMax = 63;
constexpr uint32_t kPalPhases = 3;

// The mark's top-left corner lies two pixels left of and above the swatch at (29 + 18 * column, 25
// + 10 * row). An 8 x 7 swatch in column 0 covers x 29 to 36 and its mark x 27 to 38, so one pixel
// of background stays free between them.
int32_t pal_frame_x(int32_t column) { return 27 + 18 * column; }
int32_t pal_frame_y(int32_t row) { return 23 + 10 * row; }

uint32_t pal_pixel(GuestCpuState& c, uint32_t colour) {
  return call_args(c, kGfxRgbToPixel, kDevPalettePage, {colour});
}

void pal_show(GuestCpuState& c, uint32_t return_address) { call(c, kDevShowFrame, return_address); }

// phase picks one of the colour words at kPalFrameColours and must stay below kPalPhases.
void pal_mark(GuestCpuState& c, int32_t x, int32_t y, uint32_t phase) {
  call_args(c, kDevDrawFrame, kDevPalettePage,
            {static_cast<uint32_t>(x), static_cast<uint32_t>(y), static_cast<uint32_t>(x + 11),
             static_cast<uint32_t>(y + 10), guest_r32(kPalFrameColours + 4 * phase)});
}

// Prints one value on the text line at y 192. The argument count varies with the format, so x and
// y are joined to the caller's words and the stack is built by hand.
void pal_value(GuestCpuState& c, uint32_t colour, uint32_t x, std::initializer_list<uint32_t> format_and_values) {
  call_args(c, kFontSetColours, kDevPalettePage, {pal_pixel(c, colour), pal_pixel(c, kPagesBlack)});
  std::vector<uint32_t> words{x, 192};
  words.insert(words.end(), format_and_values.begin(), format_and_values.end());
  // Pushed last to first, so that x ends up on top as the first argument.
  for (size_t i = words.size(); i-- > 0;) push(c, words[i]);
  call(c, kFontPrintfAt, kDevPalettePage);
  // The arguments are still on the stack after the call and are dropped here: x, 192, a format and
  // one value make 16 bytes.
  c.esp += 4 * static_cast<uint32_t>(words.size());
  pal_show(c, kDevPalettePage);
}

void pal_fill(GuestCpuState& c, int32_t x, int32_t y, int32_t w, int32_t h, uint32_t pixel, uint32_t return_address) {
  call_args(c, kPalFillRect, return_address,
            {static_cast<uint32_t>(x), static_cast<uint32_t>(y), static_cast<uint32_t>(w), static_cast<uint32_t>(h), pixel});
}
}  // namespace

// Outlines the rectangle between two opposite corners, given in either order and both included.
// The sides start one row below the top edge and end one row above the bottom edge, so no corner
// is filled twice: for y 23 to 33 they cover the 9 rows from 24 to 32.
void dev_draw_frame(GuestCpuState& c) {
  KeepAllButEax keep(c);
  const int32_t x0 = arg<0, int32_t>(c), y0 = arg<1, int32_t>(c), x1 = arg<2, int32_t>(c), y1 = arg<3, int32_t>(c);
  const uint32_t pixel = arg<4>(c);
  const int32_t left = x0 < x1 ? x0 : x1, right = x0 < x1 ? x1 : x0;
  const int32_t top = y0 < y1 ? y0 : y1, bottom = y0 < y1 ? y1 : y0;
  const int32_t width = right - left + 1;
  pal_fill(c, left, top, width, 1, pixel, kDevDrawFrame);
  pal_fill(c, right, top + 1, 1, bottom - top - 1, pixel, kDevDrawFrame);
  pal_fill(c, left, top + 1, 1, bottom - top - 1, pixel, kDevDrawFrame);
  pal_fill(c, left, bottom, width, 1, pixel, kDevDrawFrame);
  ret(c);
}

// eax holds the number of the first row and column, 0 or 1 from the palette page, so both scales
// run from base to base + 15. It is taken before the calls, which return their results in eax.
void dev_palette_labels(GuestCpuState& c) {
  KeepAllButEax keep(c);
  const uint32_t base = c.eax;
  call_args(c, kFontSetColours, kDevPaletteLabels,
            {call_args(c, kGfxRgbToPixel, kDevPaletteLabels, {kPagesPaleYellow}),
             call_args(c, kGfxRgbToPixel, kDevPaletteLabels, {kPagesBlack})});
  for (uint32_t k = 0; k < 16; ++k) {
    call_args(c, kFontPrintfAt, kDevPaletteLabels, {25 + 18 * k, 13, kPalLabelFormat, base + k});
    call_args(c, kFontPrintfAt, kDevPaletteLabels, {7, 25 + 10 * k, kPalLabelFormat, base + k});
    pal_show(c, kDevPaletteLabels);
    guest_loop_tick();
  }
  ret(c);
}

// eax is the output mode, which this page only hands on to the help pages. The palette copy lives
// in a guest frame because the palette routines take a guest address.
void dev_palette_page(GuestCpuState& c) {
  KeepAllButEax keep(c);
  const uint32_t mode = c.eax;
  GuestFrame frame(c, kPalCopyBytes);
  const uint32_t copy = frame.at(0);
  call_args(c, kPalGetEntries6bit, kDevPalettePage, {0, kPalEntries, copy});

  call_args(c, kRasterFillClipRect, kDevPalettePage, {pal_pixel(c, kPagesBlack)});
  pal_show(c, kDevPalettePage);
  c.eax = 0;
  call(c, kDevPaletteLabels, kDevPalettePage);
  // The grid's ground is pixel value 255, so the swatch of entry 255 cannot be told from it.
  pal_fill(c, 24, 22, 288, 163, 255, kDevPalettePage);
  pal_show(c, kDevPalettePage);
  for (uint32_t e = 0; e < kPalEntries; ++e) {
    // The entry number itself is the pixel value. Entry 37 is column 5, row 2, and lands at (119,
    // 45).
    pal_fill(c, 29 + 18 * static_cast<int32_t>(e % 16), 25 + 10 * static_cast<int32_t>(e / 16), 8, 7, e, kDevPalettePage);
    guest_loop_tick();
  }
  pal_show(c, kDevPalettePage);
  pal_mark(c, pal_frame_x(0), pal_frame_y(0), 0);
  pal_show(c, kDevPalettePage);

  int32_t row = 0, column = 0;
  uint32_t selected = 0, phase = 0;
  uint32_t red = guest_r8(copy), green = guest_r8(copy + 1), blue = guest_r8(copy + 2);
  for (;;) {
    // Set before the key read and the drawing and waited for at the end of the pass, so the time
    // they take counts towards the blink's pace.
    call_args(c, kTickSetDeadline, kDevPalettePage, {kPalPassTicks});
    const int32_t previous_x = pal_frame_x(column), previous_y = pal_frame_y(row);
    // Does not wait for a key, so the mark keeps blinking. The unfolded key is kept because
    // capitals raise a component and small letters lower it.
    const uint32_t raw = dev_steps_read_key(c, kDevPalettePage, false);
    const uint32_t key = dev_steps_fold_upper(raw);
    bool changed = false;
    if (key == '0' || key == '1') {
      c.eax = key - '0';
      call(c, kDevPaletteLabels, kDevPalettePage);
    } else if (raw == 'R' || raw == 'G' || raw == 'B') {
      uint32_t& v = raw == 'R' ? red : raw == 'G' ? green : blue;
      if (v < kPalComponentMax) ++v;
      changed = true;
    } else if (raw == 'r' || raw == 'g' || raw == 'b') {
      uint32_t& v = raw == 'r' ? red : raw == 'g' ? green : blue;
      if (v > 0) --v;
      changed = true;
    } else if (dev_pages_help_key(key)) {
      c.eax = mode;
      call(c, kDevHelpPages, kDevPalettePage);
    } else if (key == kPagesKeyHome) {
      // The first press goes to the start of the row; a press already there goes to entry 0. End
      // mirrors this towards entry 255.
      if (column == 0) row = 0;
      column = 0;
    } else if (key == kPagesKeyEnd) {
      if (column == kPalGridLast) row = kPalGridLast;
      column = kPalGridLast;
    } else if (key == kPagesKeyUp) {
      // Leaving the grid at the top or bottom also moves one column, and leaving it at a side
      // moves one row. Up from entry 0 gives row -1 and column -1, which the wrap below turns into
      // 15 and 15, entry 255.
      if (--row < 0) --column;
    } else if (key == kPagesKeyDown) {
      if (++row > kPalGridLast) ++column;
    } else if (key == kPagesKeyLeft) {
      if (--column < 0) --row;
    } else if (key == kPagesKeyRight) {
      if (++column > kPalGridLast) ++row;
    }
    if (column > kPalGridLast) column = 0;
    if (column < 0) column = kPalGridLast;
    if (row > kPalGridLast) row = 0;
    if (row < 0) row = kPalGridLast;

    // Must run before selected and the three components are reloaded below, or the edit would be
    // lost. A key either edits or moves, so selected still names the edited entry here.
    if (changed) {
      guest_w8(copy + 3 * selected, static_cast<uint8_t>(red));
      guest_w8(copy + 3 * selected + 1, static_cast<uint8_t>(green));
      guest_w8(copy + 3 * selected + 2, static_cast<uint8_t>(blue));
      call_args(c, kPalSetEntries6bit, kDevPalettePage, {0, kPalEntries, copy});
    }

    pal_mark(c, previous_x, previous_y, phase);
    phase = (phase + 1) % kPalPhases;
    pal_mark(c, pal_frame_x(column), pal_frame_y(row), phase);
    pal_show(c, kDevPalettePage);

    // The copy is the only source of the values shown, and the next key press starts from them.
    selected = static_cast<uint32_t>(row * 16 + column);
    red = guest_r8(copy + 3 * selected);
    green = guest_r8(copy + 3 * selected + 1);
    blue = guest_r8(copy + 3 * selected + 2);
    pal_value(c, kPagesPaleYellow, 68, {kPalEntryFormat, selected, selected});
    pal_value(c, kPagesRed, 140, {kPalRedFormat, red});
    pal_value(c, kPagesGreen, 180, {kPalGreenFormat, green});
    pal_value(c, kPagesBlue, 220, {kPalBlueFormat, blue});

    call(c, kTickWaitDeadline, kDevPalettePage);
    // Tested only here, so the pass that reads Esc still draws and waits before the page closes.
    if (key == kPagesKeyEsc) break;
    guest_loop_tick();
  }
  ret(c);
}
