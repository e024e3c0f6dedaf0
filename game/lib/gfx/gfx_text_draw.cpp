// Text output: the string drawer (line feeds, missing glyphs, the cursor), the three glyph
// drawers and the blended pixel under them, measuring a text's box, print over a filled box,
// formatted print and centred text.
#include <algorithm>

#include "game/lib/gfx/gfx_fatal.h"
#include "game/lib/gfx/gfx_text.h"
#include "game/lib/gfx/gfx_text_neighbours.h"
#include "host/runtime/guest_memory.h"
#include "host/runtime/routine.h"
#include "host/runtime/scheduler.h"

namespace {

// Draws and measures strings on the guest's registers and memory, steered by the shared text state
// at kTextState. font_draw_string fetches codes through one routine address held there, finds
// their glyphs and hands them to the glyph drawer held in another. Measuring runs the same string
// drawer with a drawer that only widens a box. The print routines combine cursor, measuring,
// filling and drawing. A font must be set first, since that supplies the fetch routine, the drawer
// and the glyph image.
uint32_t ts(uint32_t field) { return guest_r32(kTextState + field); }
int32_t ts_s(uint32_t field) { return guest_rs32(kTextState + field); }
void ts_set(uint32_t field, uint32_t value) { guest_w32(kTextState + field, value); }
int32_t ctx(uint32_t field) { return guest_rs32(kDrawContext + field); }
uint32_t text_u(int32_t v) { return static_cast<uint32_t>(v); }

// The right and bottom edges are exclusive: with a clip from 0 to 320, x 319 is inside and 320 is
// not.
bool inside_clip(int32_t x, int32_t y) {
  return x >= ctx(kBmpClipLeft) && x < ctx(kBmpClipRight) && y >= ctx(kBmpClipTop) && y < ctx(kBmpClipBottom);
}

// The glyph call as a drawer receives it: eax x, edx y, ebx image, ecx image x; on the stack the
// image y, width, height and image bytes per row.
struct GlyphCall {
  int32_t x, y;
  uint32_t image, image_x, image_y;
  int32_t width, height;
  uint32_t row_bytes;
};

GlyphCall glyph_call(const GuestCpuState& c) {
  return {static_cast<int32_t>(c.eax), static_cast<int32_t>(c.edx), c.ebx,    c.ecx, arg<0>(c),
          arg<1, int32_t>(c),          arg<2, int32_t>(c),          arg<3>(c)};
}

// Address of source row r of a glyph; `nibbles` selects the 4-bit layout.
uint32_t glyph_row(const GlyphCall& g, int32_t r, bool nibbles) {
  // Rows start 16 bytes into the image. The division drops the remainder, so reading begins at a
  // whole byte: image x 6 gives byte 3 in the 4-bit layout and byte 0 in the 1-bit one.
  return g.image + 16 + (g.image_y + text_u(r)) * g.row_bytes + (nibbles ? g.image_x / 2 : g.image_x / 8);
}

// The 4-bit drawers: each non-zero level of each whole source byte handed to `plot`.
template <typename Plot>
void draw_nibbles(const GlyphCall& g, Plot plot) {
  for (int32_t r = 0; r < g.height; ++r) {
    const uint32_t row = glyph_row(g, r, true);
    // An odd width is rounded up to whole bytes: width 5 reads three bytes, and a non-zero sixth
    // level is plotted too.
    for (int32_t col = 0; col < g.width; col += 2) {
      const uint32_t byte = guest_r8(row + text_u(col) / 2);
      // The high half is the left pixel. Level 0 is skipped, which leaves the target pixel as it
      // was.
      if (byte >> 4) plot(g.x + col, g.y + r, byte >> 4);
      if (byte & 15) plot(g.x + col + 1, g.y + r, byte & 15);
      guest_loop_tick();
    }
  }
}

void measure_into(GuestCpuState& c, uint32_t text, uint32_t routine, uint32_t box) {
  call_args(c, kFontMeasureBox, routine, {text, box, box + 4, box + 8, box + 12});
}

}  // namespace

// Moves a pen through the text until the fetch routine answers 0. A glyph the font lacks is
// neither drawn nor given any width. The cursor is left at the end, so the next string continues
// there.
void font_draw_string(GuestCpuState& c) {
  KeepRegisters keep(c);
  const uint32_t text = arg<0>(c);
  int32_t pen_x = ts_s(kTsCursorX) + ts_s(kTsPenX);
  int32_t pen_y = ts_s(kTsCursorY) + ts_s(kTsPenY);
  uint32_t number = 0;
  if (ts(kTsBeforeString) != 0) {
    push(c, kFontDrawString);
    guest_dispatch(c, ts(kTsBeforeString));
  }
  // One look-up serves the codes up to 32 except 0 and 10, so a tab is as wide as a space; without
  // a space glyph the width is 0.
  c.eax = 32;
  call(c, kFontFindGlyph, kFontDrawString);
  const int32_t space = c.eax != 0 ? guest_rs8(c.eax + kGlyphAdvance) : 0;

  GuestFrame frame(c, 12);  // the text pointer, then the adjustments of the adjust routine
  const uint32_t pointer = frame.at(0), adjust_x = frame.at(4), adjust_y = frame.at(8);
  guest_w32(pointer, text);
  for (;;) {
    c.eax = pointer;
    push(c, kFontDrawString);
    guest_dispatch(c, ts(kTsFetch));
    const uint32_t code = c.eax;
    ++number;
    if (code == 0) break;
    if (code == 10) {
      pen_y += ts_s(kTsLineStep1) + ts_s(kTsLineStep2);
      // A line feed returns to x 0, not to the x where the string began.
      pen_x = 0;
    } else if (code <= 32) {
      pen_x += space;
    } else {
      c.eax = code;
      call(c, kFontFindGlyph, kFontDrawString);
      const uint32_t glyph = c.eax;
      if (glyph != 0) {
        // The offsets shift only this glyph: from pen 100, offset -1 draws at 99 and an advance of
        // 8 then puts the pen at 108.
        int32_t gx = pen_x + guest_rs8(glyph + kGlyphOffsetX), gy = pen_y + guest_rs8(glyph + kGlyphOffsetY);
        if (ts(kTsAdjust) != 0) {
          guest_w32(adjust_x, 0);
          guest_w32(adjust_y, 0);
          c.eax = adjust_x;
          c.edx = adjust_y;
          c.ebx = text;
          c.ecx = number;
          c.ebp = glyph;
          push(c, kFontDrawString);
          guest_dispatch(c, ts(kTsAdjust));
          gx += guest_rs32(adjust_x);
          gy += guest_rs32(adjust_y);
        }
        // Pushed last argument first, to match glyph_call. A drawer put in kTsGlyphDrawer must
        // remove these four words itself, or the stack drifts by 16 bytes a glyph.
        push(c, ts(kTsRowBytes));
        push(c, guest_r8(glyph + kGlyphHeight));
        push(c, guest_r8(glyph + kGlyphWidth));
        push(c, guest_r16(glyph + kGlyphImageY));
        c.eax = text_u(gx);
        c.edx = text_u(gy);
        c.ebx = ts(kTsGlyphImage);
        c.ecx = guest_r16(glyph + kGlyphImageX);
        push(c, kFontDrawString);
        guest_dispatch(c, ts(kTsGlyphDrawer));  // removes its four words
        pen_x += guest_rs8(glyph + kGlyphAdvance);
      }
    }
    guest_loop_tick();
  }
  if (ts(kTsAfterString) != 0) {
    push(c, kFontDrawString);
    guest_dispatch(c, ts(kTsAfterString));
  }
  // Takes off the pen offset added at the start, or the next string would add it twice: cursor 10,
  // offset 2 and advance 8 end with pen 20 and cursor 18.
  ts_set(kTsCursorX, text_u(pen_x - ts_s(kTsPenX)));
  ts_set(kTsCursorY, text_u(pen_y - ts_s(kTsPenY)));
  ret(c);
}

void font_draw_string_at(GuestCpuState& c) {
  KeepRegisters keep(c);
  call_args(c, kFontSetCursor, kFontDrawStringAt, {arg<1>(c), arg<2>(c)});
  call_args(c, kFontDrawString, kFontDrawStringAt, {arg<0>(c)});
  ret(c);
}

void font_draw_glyph_mono(GuestCpuState& c) {
  KeepRegisters keep(c);
  const GlyphCall g = glyph_call(c);
  const uint32_t colour = ts(kTsForeground);
  for (int32_t r = 0; r < g.height; ++r) {
    const uint32_t row = glyph_row(g, r, false);
    for (int32_t col = 0; col < g.width; col += 8) {
      const uint32_t byte = guest_r8(row + text_u(col) / 8);
      for (int32_t j = 0; j < 8; ++j) {
        // The top bit is the leftmost pixel: byte 0x81 sets columns 0 and 7 of its group of eight.
        if (byte & (0x80u >> j))
          call_args(c, kRasterPutPixel, kFontDrawGlyphMono, {text_u(g.x + col + j), text_u(g.y + r), colour});
      }
      guest_loop_tick();
    }
  }
  ret(c, 16);
}

void font_draw_glyph_ramp(GuestCpuState& c) {
  KeepRegisters keep(c);
  const GlyphCall g = glyph_call(c);
  draw_nibbles(g, [&](int32_t x, int32_t y, uint32_t level) {
    call_args(c, kRasterPutPixel, kFontDrawGlyphRamp, {text_u(x), text_u(y), ts(kTsRamp + 4 * level)});
  });
  ret(c, 16);
}

// Has two paths: a glyph that meets the conditions below is blended in one go through the prepared
// pixel table; any other goes pixel by pixel, with a clip test for each.
void font_draw_glyph_blend(GuestCpuState& c) {
  KeepRegisters keep(c);
  const GlyphCall g = glyph_call(c);
  const uint32_t table = ts(kTsBlendTable);
  // The table path for targets of 7 bits a pixel, whose glyph box lies wholly inside the clip.
  const int32_t right = g.x + g.width, bottom = g.y + g.height;
  // The far edges must stay one short of the clip because an odd width writes one column more:
  // width 5 at x 314 fills 314 to 319, which still fits a clip ending at 320.
  if (ts(kTsMapping) != 0 && ctx(kBmpBanked) == 0 && guest_r8(kDrawContext + kBmpBits) == 7 && inside_clip(g.x, g.y) &&
      right >= ctx(kBmpClipLeft) && right <= ctx(kBmpClipRight) - 1 && bottom >= ctx(kBmpClipTop) &&
      bottom <= ctx(kBmpClipBottom) - 1) {
    // Width 5 gives 3 source bytes and 6 target pixels; the two row skips passed below are what
    // remains of each row after those.
    const uint32_t source_bytes = text_u(g.width + 1) >> 1;
    const uint32_t target = guest_r32(text_u(ctx(kBmpRowTable)) + 4 * text_u(g.y)) + text_u(ctx(kBmpImage)) + text_u(g.x);
    call_args(c, kFontBlitBlend8, kFontDrawGlyphBlend,
              {table + kBlendTablePixels, glyph_row(g, 0, true), target, source_bytes, text_u(g.height),
               g.row_bytes - source_bytes, text_u(ctx(kBmpRowLength)) - (text_u(g.width + 1) & ~1u)});
    ret(c, 16);
    return;
  }
  draw_nibbles(g, [&](int32_t x, int32_t y, uint32_t level) {
    call_args(c, kFontPlotBlended, kFontDrawGlyphBlend, {text_u(x), text_u(y), guest_r32(table + 4 * level)});
  });
  ret(c, 16);
}

// Stands in for a glyph drawer while measuring and draws nothing. The right and bottom it keeps
// are exclusive: x 10 and width 8 give 18. It removes the same 16 bytes as the real drawers.
void font_bbox_drawer(GuestCpuState& c) {
  const GlyphCall g = glyph_call(c);
  guest_w32(kMeasureLeft, text_u(std::min(guest_rs32(kMeasureLeft), g.x)));
  guest_w32(kMeasureTop, text_u(std::min(guest_rs32(kMeasureTop), g.y)));
  guest_w32(kMeasureRight, text_u(std::max(guest_rs32(kMeasureRight), g.x + g.width)));
  guest_w32(kMeasureBottom, text_u(std::max(guest_rs32(kMeasureBottom), g.y + g.height)));
  ret(c, 16);
}

// Tests the clip before blending, so a pixel outside it is neither read nor written.
void font_plot_blended(GuestCpuState& c) {
  KeepRegisters keep(c);
  const int32_t x = arg<0, int32_t>(c), y = arg<1, int32_t>(c);
  if (inside_clip(x, y)) call_args(c, kFontBlendPixel, kFontPlotBlended, {text_u(x), text_u(y), arg<2>(c)});
  ret(c);
}

// The colour's channels are already multiplied by its alpha in the top byte, so only the pixel
// below is scaled here. Alpha 255 writes without reading the target, and alpha 0 changes nothing.
void font_blend_pixel(GuestCpuState& c) {
  KeepRegisters keep(c);
  const uint32_t x = arg<0>(c), y = arg<1>(c), colour = arg<2>(c);
  const uint32_t alpha = colour >> 24;
  if (alpha == 255) {
    const uint32_t pixel = call_args(c, kGfxRgbToPixel, kFontBlendPixel, {colour});
    call_args(c, kRasterPutPixel, kFontBlendPixel, {x, y, pixel});
  } else if (alpha != 0) {
    // Scales alpha from 0..255 to a fraction of 65536: alpha 128 gives ws 32896 and leaves wt
    // 32640 for the pixel below.
    const uint32_t ws = (alpha * 0x808081u) >> 15, wt = 0x10000 - ws;
    const uint32_t below = call_args(c, kGfxGetPixel, kFontBlendPixel, {x, y});
    const uint32_t target = call_args(c, kGfxPixelToRgb, kFontBlendPixel, {below});
    uint32_t word = 0;
    for (uint32_t shift = 0; shift <= 16; shift += 8) {
      const uint32_t v = ((target >> shift) & 0xFF) * wt;
      // Bit 15 rounds to nearest: a target channel of 200 with wt 32640 gives 99 + 1, and a colour
      // channel of 100 makes it 200. The cap keeps a sum above 255 out of the next channel.
      const uint32_t mixed = (v >> 16) + ((v >> 15) & 1) + ((colour >> shift) & 0xFF);
      word |= std::min(mixed, 255u) << shift;
    }
    const uint32_t pixel = call_args(c, kGfxRgbToPixel, kFontBlendPixel, {word});
    call_args(c, kRasterPutPixel, kFontBlendPixel, {x, y, pixel});
  }
  ret(c);
}

// The table holds 256 result pixels for each of 16 levels, indexed by the pixel already there:
// source byte 0x5A over pixel 7 first reads entry 5 * 256 + 7 = 1287. There is no clip test, so
// the caller must make sure the box fits.
void font_blit_blend_8(GuestCpuState& c) {
  const uint32_t table = arg<0>(c), bytes = arg<3>(c);
  const int32_t rows = arg<4, int32_t>(c);
  uint32_t source = arg<1>(c), target = arg<2>(c);
  for (int32_t r = 0; r < rows; ++r) {
    for (uint32_t i = 0; i < bytes; ++i) {
      const uint32_t s = guest_r8(source++);
      guest_w8(target, guest_r8(table + (s >> 4) * 256 + guest_r8(target)));
      ++target;
      guest_w8(target, guest_r8(table + (s & 15) * 256 + guest_r8(target)));
      ++target;
    }
    source += arg<5>(c);
    target += arg<6>(c);
    guest_loop_tick();
  }
  ret(c);
}

// Draws a bounded copy of the text with font_bbox_drawer, then puts back the cursor and the
// drawer. The before, after and adjust routines run here as they do for real output.
void font_measure(GuestCpuState& c) {
  KeepRegisters keep(c);
  const uint32_t text = arg<0>(c);
  const int32_t maximum = arg<1, int32_t>(c);
  const uint32_t left_out = arg<2>(c), top_out = arg<3>(c), width_out = arg<4>(c), height_out = arg<5>(c);
  const int32_t x0 = ts_s(kTsCursorX), y0 = ts_s(kTsCursorY);
  guest_w32(kMeasureLeft, text_u(x0));
  guest_w32(kMeasureRight, text_u(x0));
  guest_w32(kMeasureTop, text_u(y0));
  guest_w32(kMeasureBottom, text_u(y0));

  // At most 256 characters of the text, and none past its terminator.
  GuestFrame frame(c, 260);
  const uint32_t buffer = frame.at(0);
  // A negative maximum counts as 0. The frame's 260 bytes leave room for the terminator after 256
  // characters.
  const uint32_t limit = maximum < 0 ? 0 : std::min(text_u(maximum), kMeasureMaxChars);
  uint32_t n = 0;
  for (; n < limit; ++n) {
    const uint8_t ch = guest_r8(text + n);
    if (ch == 0) break;
    guest_w8(buffer + n, ch);
  }
  guest_w8(buffer + n, 0);

  const uint32_t drawer = ts(kTsGlyphDrawer);
  // The old drawer must be put back below, or later text would be measured instead of drawn.
  ts_set(kTsGlyphDrawer, kFontBboxDrawer);
  if (n != 0) call_args(c, kFontDrawString, kFontMeasure, {buffer});
  const int32_t left = std::min(x0, guest_rs32(kMeasureLeft));
  const int32_t top = std::min(y0, guest_rs32(kMeasureTop));
  guest_w32(left_out, text_u(left));
  guest_w32(top_out, text_u(top));
  // The end cursor counts as well as the glyph boxes, so trailing spaces add width: left 10, last
  // glyph ending at 40 and cursor at 45 give 35.
  guest_w32(width_out, text_u(std::max(ts_s(kTsCursorX), guest_rs32(kMeasureRight)) - left));
  guest_w32(height_out, text_u(std::max(ts_s(kTsLineHeight), guest_rs32(kMeasureBottom)) - top));
  ts_set(kTsCursorX, text_u(x0));
  ts_set(kTsCursorY, text_u(y0));
  ts_set(kTsGlyphDrawer, drawer);
  c.eax = text_u(y0);
  ret(c);
}

void font_measure_box(GuestCpuState& c) {
  KeepRegisters keep(c);
  call_args(c, kFontMeasure, kFontMeasureBox,
            {arg<0>(c), kMeasureMaxChars, arg<1>(c), arg<2>(c), arg<3>(c), arg<4>(c)});
  ret(c);
}

void font_text_width(GuestCpuState& c) {
  KeepRegisters keep(c);
  const uint32_t text = arg<0>(c);
  GuestFrame frame(c, 16);
  measure_into(c, text, kFontTextWidth, frame.at(0));
  c.eax = guest_r32(frame.at(8));
  ret(c);
}

// The order matters: the fill needs the measured box and must come before the text, or it would
// cover it. Restoring the whole state also returns the cursor to where the text began, unlike
// font_draw_string.
void font_print_filled(GuestCpuState& c) {
  KeepRegisters keep(c);
  const uint32_t text = arg<0>(c);
  GuestFrame frame(c, kTextStateBytes + 16);
  const uint32_t saved = frame.at(0), box = frame.at(kTextStateBytes);
  call_args(c, kFontSaveState, kFontPrintFilled, {saved});
  // With blending off, a font deeper than 1 bit uses the ramp drawer, whose colours are mixed with
  // the same background that fills the box.
  call_args(c, kFontSetBlending, kFontPrintFilled, {0});
  measure_into(c, text, kFontPrintFilled, box);
  call_args(c, kRasterFillRect, kFontPrintFilled,
            {guest_r32(box), guest_r32(box + 4), guest_r32(box + 8), guest_r32(box + 12), ts(kTsBackground)});
  call_args(c, kFontDrawString, kFontPrintFilled, {text});
  call_args(c, kFontRestoreState, kFontPrintFilled, {saved});
  ret(c);
}

void font_print_at(GuestCpuState& c) {
  KeepRegisters keep(c);
  call_args(c, kFontSetCursor, kFontPrintAt, {arg<1>(c), arg<2>(c)});
  call_args(c, kFontPrintFilled, kFontPrintAt, {arg<0>(c)});
  ret(c);
}

void font_printf_at(GuestCpuState& c) {
  KeepRegisters keep(c);
  const uint32_t x = arg<0>(c), y = arg<1>(c), format = arg<2>(c);
  if (ts(kTsFetch) == kFontFetchDouble) gfx_fatal(c, kFontPrintfAt, "formatted print with a two-byte font");
  CrtFormatSink sink;
  // The values to format follow the return address and three arguments, hence esp + 16.
  crt_format(sink, format, c.esp + 16);
  // A longer result is cut, keeping one byte for the terminator.
  if (sink.text.size() > kPrintfBufferBytes - 1) sink.text.resize(kPrintfBufferBytes - 1);
  GuestFrame frame(c, kPrintfBufferBytes);
  guest_write(frame.at(0), sink.text.c_str(), static_cast<uint32_t>(sink.text.size()) + 1);
  call_args(c, kFontPrintAt, kFontPrintfAt, {frame.at(0), x, y});
  ret(c);
}

void font_draw_centred(GuestCpuState& c) {
  KeepRegisters keep(c);
  const uint32_t text = arg<0>(c), y = arg<1>(c);
  const uint32_t x0 = ts(kTsCursorX), y0 = ts(kTsCursorY);
  const int32_t width = static_cast<int32_t>(call_args(c, kFontTextWidth, kFontDrawCentred, {text}));
  // Text wider than the screen starts left of it: width 700 on 640 gives x -30. The subtraction is
  // done in 64 bits so that it cannot overflow.
  const int32_t x = static_cast<int32_t>((int64_t{guest_rs32(kScreenWidth)} - width) / 2);
  call_args(c, kFontSetCursor, kFontDrawCentred, {text_u(x), y});
  call_args(c, kFontDrawString, kFontDrawCentred, {text});
  // The caller's cursor is put back, so centred text does not move it.
  ts_set(kTsCursorX, x0);
  ts_set(kTsCursorY, y0);
  ret(c);
}
