// Text output on fenced targets against the reference text drawer: the string drawer with line
// feeds, missing glyphs, spaces and clipping for the three glyph drawers, the blended pixel, the
// string hooks, measuring against the sum of glyph advances, filled and formatted print, and
// centred text.
#include <cstdio>
#include <fstream>

#include "tests/game/lib/gfx/text_fixture.h"

namespace {

using fontfile::Font;
using fontfile::Glyph;

// A picture dump of a 32-bit or 8-bit area as a grey BMP (the low byte of each pixel).
std::string write_bmp(const std::string& name, const std::vector<uint8_t>& bytes, uint32_t bpp) {
  const uint32_t w = texttest::kW, h = texttest::kH, row = (w + 3) & ~3u;
  std::string path = ::testing::TempDir() + name + ".bmp";
  std::ofstream out(path, std::ios::binary);
  auto u32 = [&](uint32_t v) { out.write(reinterpret_cast<const char*>(&v), 4); };
  auto u16 = [&](uint16_t v) { out.write(reinterpret_cast<const char*>(&v), 2); };
  out.write("BM", 2);
  u32(54 + 1024 + row * h);
  u32(0);
  u32(54 + 1024);
  u32(40);
  u32(w);
  u32(h);
  u16(1);
  u16(8);
  u32(0);
  u32(row * h);
  u32(2835);
  u32(2835);
  u32(256);
  u32(0);
  for (uint32_t i = 0; i < 256; ++i) u32(i * 0x010101u);
  for (uint32_t y = h; y-- > 0;) {
    for (uint32_t x = 0; x < row; ++x)
      out.put(x < w ? static_cast<char>(bytes[texttest::kFence + (y * w + x) * bpp]) : 0);
  }
  return path;
}

// A font whose glyphs show every case: several widths (odd ones with non-zero padding), offsets
// of both signs, a space glyph, levels across the whole ramp.
Font test_font(uint32_t depth, bool with_space = true) {
  Font f;
  f.depth = depth;
  f.pen_x = 1;
  f.pen_y = -1;
  f.line_step1 = 7;
  f.line_step2 = 2;
  struct GlyphPlan {
    uint16_t code;
    uint8_t w, h;
    int8_t advance, dx, dy;
    uint8_t padding;
  };
  const GlyphPlan plans[] = {{32, 0, 0, 3, 0, 0, 0},   {65, 5, 6, 6, 0, 1, 9},  {66, 4, 7, 5, 1, -1, 0},
                        {67, 3, 5, 4, -1, 2, 11}, {68, 9, 4, 10, 2, 0, 1}, {69, 1, 8, 2, 0, -2, 0}};
  for (const GlyphPlan& s : plans) {
    if (s.code == 32 && !with_space) continue;
    Glyph g;
    g.code = s.code;
    g.width = s.w;
    g.height = s.h;
    g.advance = s.advance;
    g.x_offset = s.dx;
    g.y_offset = s.dy;
    g.padding = depth == 1 ? (s.padding & 1) : s.padding;
    for (uint32_t i = 0; i < uint32_t{s.w} * s.h; ++i) {
      const uint32_t v = (i * 7 + s.code) % 19;
      g.levels.push_back(static_cast<uint8_t>(depth == 1 ? (v & 1) : (v < 16 ? v : 0)));
    }
    f.glyphs.push_back(g);
  }
  return f;
}

struct DrawCase {
  const char* text;
  int32_t x, y;
};
const DrawCase kDrawCases[] = {
    {"AB", 10, 20},         // two glyphs, the second one advance further
    {"A\nBC", 30, 5},       // a line feed goes to x 0 one line down
    {"AzB", 8, 8},          // a code the font lacks: nothing drawn, no advance
    {"A\tB C", 6, 12},      // codes up to 32 advance by the space
    {"DDDDDDD", -4, 30},    // clipped at the left, right and bottom
    {"ECA\n\nDB", 50, -1},  // clipped at the top, two line feeds
    {"", 5, 5},
};

class TextDrawTest : public TextTest {
 protected:
  void expect_same(const std::vector<uint8_t>& want, const std::string& name) {
    const std::vector<uint8_t> got = area();
    if (got != want) {
      ADD_FAILURE() << "pictures differ: " << write_bmp(name + "_got", got, bytes_per_pixel()) << " "
                    << write_bmp(name + "_want", want, bytes_per_pixel());
    }
  }

  // Draws one case and compares it with the reference; answers nothing, checks the cursor too.
  template <typename Pixel>
  void draw_case(const Font& f, const DrawCase& k, const std::string& name, Pixel pixel) {
    SCOPED_TRACE(testing::Message() << name << " \"" << k.text << "\" at " << k.x << "," << k.y);
    target(bytes_per_pixel() * 8);
    std::vector<uint8_t> want = area();
    const auto [cx, cy] = reference(want, f, k.text, k.x, k.y, pixel);
    call_routine(kFontDrawStringAt, {text(k.text), static_cast<uint32_t>(k.x), static_cast<uint32_t>(k.y)});
    expect_same(want, name);
    EXPECT_EQ(ts_s(kTsCursorX), cx);
    EXPECT_EQ(ts_s(kTsCursorY), cy);
  }
};

TEST_F(TextDrawTest, OneBitGlyphsInTheForeground) {
  target(32);
  const Font f = test_font(1);
  set_font(place(f));
  call_routine(kFontSetColours, {0x00C0FFEE, 0x00000011});
  for (const DrawCase& k : kDrawCases) {
    draw_case(f, k, "mono", [](int32_t, int32_t, uint32_t, uint32_t) { return 0x00C0FFEEu; });
  }
}

TEST_F(TextDrawTest, FourBitGlyphsInTheRamp) {
  for (uint32_t bits : {8u, 32u}) {
    target(bits);
    const Font f = test_font(4);
    set_font(place(f));
    const uint32_t fg = bits == 8 ? 250 : 0x00F08040, bg = bits == 8 ? 10 : 0x00102030;
    call_routine(kFontSetColours, {fg, bg});
    call_routine(kFontSetBlending, {0});
    // The ramp written out from the rule: 15/16 steps between the two colours.
    const uint32_t fc = bits == 8 ? 0xFF000000u | fg * 0x010101u : fg,
                   gc = bits == 8 ? 0xFF000000u | bg * 0x010101u : bg;
    uint32_t ramp[16];
    for (uint32_t lv = 0; lv < 16; ++lv) {
      uint32_t w = (16 * lv) << 24;
      for (uint32_t s = 0; s <= 16; s += 8) w |= (((15 - lv) * ((gc >> s) & 255) + lv * ((fc >> s) & 255)) >> 4) << s;
      ramp[lv] = bits == 8 ? (w & 255) : w;  // the grey palette: entry v is (v, v, v)
    }
    for (const DrawCase& k : kDrawCases) {
      draw_case(f, k, "ramp" + std::to_string(bits),
                [&](int32_t, int32_t, uint32_t level, uint32_t) { return ramp[level]; });
    }
  }
}

TEST_F(TextDrawTest, FourBitGlyphsBlendedIntoTheTarget) {
  for (uint32_t bits : {8u, 32u}) {  // (the foreground carries over: 8 bits first)
    target(bits);
    if (bits == 8) {  // a coloured palette, so the nearest-colour searches matter
      for (uint32_t i = 0; i < 256; ++i) {
        guest_w32(kShadowPalette + 4 * i,
                  0xFF000000u | ((i * 53) & 255) << 16 | ((i * 7) & 255) << 8 | ((i * 31) & 255));
      }
    }
    const Font f = test_font(4);
    set_font(place(f));
    const uint32_t fg = bits == 8 ? 77 : 0x00E0A060;
    call_routine(kFontSetColours, {fg, bits == 8 ? 3u : 0u});
    ASSERT_EQ(ts(kTsGlyphDrawer), kFontDrawGlyphBlend);
    const uint32_t fc = bits == 8 ? guest_r32(kShadowPalette + 4 * fg) & 0xFFFFFF : fg;
    auto colour_of = [bits](uint32_t pixel) { return bits == 8 ? guest_r32(kShadowPalette + 4 * pixel) : pixel; };
    auto pixel_of = [bits](uint32_t colour) { return bits == 8 ? texttest::nearest(colour) : colour; };
    // Premultiplied level colours and the over operation, written out from the rules.
    auto blend = [&](int32_t, int32_t, uint32_t level, uint32_t old) {
      const uint32_t a = 255 * level / 15;
      uint32_t premultiplied = a << 24;
      for (uint32_t s = 0; s <= 16; s += 8) premultiplied |= (((fc >> s) & 255) * level / 15) << s;
      if (a == 255) return pixel_of(premultiplied);
      const uint32_t ws = (a * 0x808081u) >> 15, wt = 0x10000 - ws, below = colour_of(old);
      uint32_t out = 0;
      for (uint32_t s = 0; s <= 16; s += 8) {
        const uint64_t v = uint64_t{(below >> s) & 255} * wt;
        const uint32_t mixed = static_cast<uint32_t>((v >> 16) + ((v >> 15) & 1)) + ((premultiplied >> s) & 255);
        out |= std::min(mixed, 255u) << s;
      }
      return pixel_of(out);
    };
    for (const DrawCase& k : kDrawCases) draw_case(f, k, "blend" + std::to_string(bits), blend);
  }
}

TEST_F(TextDrawTest, BlendedPixelWorkedExamples) {
  target(32);
  struct Case {
    uint32_t below, colour, want;
  };
  const Case cases[] = {
      {0x00FFFFFF, 0x11111111, 0x00FFFFFF},  // 238 + 17
      {0x00808080, 0x88888888, 0x00C4C4C4},  // 60 + 136
      {0x00123456, 0xFF00FF00, 0xFF00FF00},  // opaque: the colour itself
      {0x00123456, 0x00FFFFFF, 0x00123456},  // alpha 0: nothing
      {0x00F0F0F0, 0x80C0C0C0, 0x00FFFFFF},  // clamped at 255
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(testing::Message() << std::hex << k.colour << " over " << k.below);
    write_target(20, 10, k.below);
    call_routine(kFontBlendPixel, {20, 10, k.colour});
    EXPECT_EQ(read_target(20, 10), k.want);
  }
  // The clipped form writes nothing outside the clip rectangle.
  const std::vector<uint8_t> before = area();
  for (auto [x, y] :
       {std::pair{texttest::kClipL - 1, 5}, {texttest::kClipR, 5}, {5, texttest::kClipT - 1}, {5, texttest::kClipB}}) {
    call_routine(kFontPlotBlended, {static_cast<uint32_t>(x), static_cast<uint32_t>(y), 0xFFFFFFFF});
  }
  EXPECT_EQ(area(), before);
  call_routine(kFontPlotBlended,
               {static_cast<uint32_t>(texttest::kClipL), static_cast<uint32_t>(texttest::kClipT), 0xFF010203});
  EXPECT_EQ(read_target(texttest::kClipL, texttest::kClipT), 0xFF010203u);
}

TEST_F(TextDrawTest, TheTableBlendRewritesTheGlyphBox) {
  target(8);
  const uint32_t table = scratch(4096);
  for (uint32_t i = 0; i < 4096; ++i) guest_w8(table + i, static_cast<uint8_t>(i * 7 + (i >> 8)));
  const uint32_t source = scratch(16);
  const uint8_t glyph[] = {0x0F, 0x31, 0xAA, 0x00, 0x55, 0x12, 0xFE, 0x00};  // 3 bytes a row, 2 rows, then skip
  guest_write(source, glyph, sizeof glyph);
  const std::vector<uint8_t> before = area();
  const uint32_t dest = pixel_address(10, 5);
  // 3 source bytes a row (6 pixels), 2 rows, source skip 1, target skip pitch - 6.
  call_routine(kFontBlitBlend8, {table, source, dest, 3, 2, 1, static_cast<uint32_t>(texttest::kW) - 6});
  std::vector<uint8_t> want = before;
  for (uint32_t r = 0; r < 2; ++r) {
    for (uint32_t i = 0; i < 6; ++i) {
      const uint32_t s = glyph[r * 4 + i / 2], level = i % 2 ? s & 15 : s >> 4;
      uint8_t& b = want[texttest::kFence + (5 + r) * texttest::kW + 10 + i];
      b = guest_r8(table + level * 256 + b);
    }
  }
  EXPECT_EQ(area(), want) << "level 0 goes through the table too";
  // The blended drawer takes this path only on targets of 7 bits a pixel, the box inside the clip.
  auto area8 = [](uint32_t x, uint32_t y) { return texttest::kArea + texttest::kFence + y * texttest::kW + x; };
  const Font f = test_font(4);
  set_font(place(f));
  call_routine(kFontSetColours, {200, 0});
  FakeRoutine& blit = fake_routine(kFontBlitBlend8);
  blit.stack_words = 7;
  guest_w8(kDrawContext + kBmpBits, 7);
  call_routine(kFontDrawStringAt, {text("A"), 10, 10});  // A: 5 x 6 at (11, 10)
  ASSERT_EQ(blit.calls.size(), 1u);
  const uint32_t image = ts(kTsGlyphImage), row = ts(kTsRowBytes);
  EXPECT_EQ(blit.calls[0].stack,
            (std::vector<uint32_t>{ts(kTsBlendTable) + 64, image + 16 + fontfile::glyph_image_x(f, 1) / 2,
                                   area8(11, 10), 3, 6, row - 3, static_cast<uint32_t>(texttest::kW) - 6}));
  FakeRoutine& plot = fake_routine(kFontPlotBlended);
  call_routine(kFontDrawStringAt, {text("A"), 52, 10});  // right edge 58: beyond clip right - 1
  EXPECT_EQ(blit.calls.size(), 1u);
  EXPECT_FALSE(plot.calls.empty());
  plot.calls.clear();
  guest_w8(kDrawContext + kBmpBits, 8);
  call_routine(kFontDrawStringAt, {text("A"), 10, 10});
  EXPECT_EQ(blit.calls.size(), 1u) << "8-bit targets blend pixel by pixel";
  EXPECT_FALSE(plot.calls.empty());
}

TEST_F(TextDrawTest, StringHooksAndTheAdjustRoutine) {
  target(32);
  const Font f = test_font(1);
  const uint32_t font = place(f);
  set_font(font);
  FakeRoutine& before = fake_routine(0x401100);
  FakeRoutine& after = fake_routine(0x401200);
  FakeRoutine& adjust = fake_routine(0x401300);
  adjust.body = [](GuestCpuState& c) {
    guest_w32(c.eax, c.ecx * 2);  // x moved by twice the character number
    guest_w32(c.edx, static_cast<uint32_t>(-1));
  };
  FakeRoutine& drawer = fake_routine(0x401500);
  drawer.stack_words = 4;
  drawer.pop_bytes = 16;
  guest_w32(kTextState + kTsBeforeString, 0x401100);
  guest_w32(kTextState + kTsAfterString, 0x401200);
  guest_w32(kTextState + kTsAdjust, 0x401300);
  guest_w32(kTextState + kTsGlyphDrawer, 0x401500);
  const uint32_t s = text("AzB");
  call_routine(kFontDrawStringAt, {s, 10, 20});
  EXPECT_EQ(before.calls.size(), 1u);
  EXPECT_EQ(after.calls.size(), 1u);
  ASSERT_EQ(adjust.calls.size(), 2u);
  const uint32_t table = font + fontfile::table_offset(f);
  EXPECT_EQ(adjust.calls[0].regs.ebx, s);
  EXPECT_EQ(adjust.calls[0].regs.ecx, 1u);
  EXPECT_EQ(adjust.calls[0].regs.ebp, table + 11 * 1);
  EXPECT_EQ(adjust.calls[1].regs.ecx, 3u) << "the missing glyph counts as a character";
  EXPECT_EQ(adjust.calls[1].regs.ebp, table + 11 * 2);
  ASSERT_EQ(drawer.calls.size(), 2u);
  // A: pen (11, 19), offset (0, 1), adjustment (2, -1).
  EXPECT_EQ(drawer.calls[0].regs.eax, 13u);
  EXPECT_EQ(drawer.calls[0].regs.edx, 19u);
  EXPECT_EQ(drawer.calls[0].regs.ebx, ts(kTsGlyphImage));
  EXPECT_EQ(drawer.calls[0].regs.ecx, fontfile::glyph_image_x(f, 1));
  EXPECT_EQ(drawer.calls[0].stack, (std::vector<uint32_t>{0, 5, 6, fontfile::image_row_bytes(f)}));
  // B: pen 11 + 6, offset (1, -1), adjustment (6, -1).
  EXPECT_EQ(drawer.calls[1].regs.eax, 24u);
  EXPECT_EQ(drawer.calls[1].regs.edx, 17u);
  EXPECT_EQ(ts_s(kTsCursorX), 10 + 6 + 5);
}

// Text widths against the sum of the glyph advances (spaces and tabs the space advance, missing
// codes nothing), for texts of one line.
TEST_F(TextDrawTest, TextWidthIsTheSumOfTheAdvances) {
  target(32);
  Font f = fontfile::gap_free_font(33, 90, 3, 5);
  for (size_t i = 0; i < f.glyphs.size(); ++i) {
    f.glyphs[i].advance = static_cast<int8_t>(3 + i % 4);  // never narrower than the glyph
  }
  Glyph space;
  space.code = 32;
  space.advance = 4;
  f.glyphs.insert(f.glyphs.begin(), space);
  set_font(place(f));
  auto advances = [&](const std::string& s) {
    int32_t sum = 0;
    for (unsigned char ch : s) {
      for (const Glyph& g : f.glyphs) sum += (g.code == ch || (ch < 32 && g.code == 32)) ? g.advance : 0;
    }
    return sum;
  };
  call_routine(kFontSetCursor, {100, 7});
  for (const std::string s : {"A", "HELLO", "AB CD", "X\tY", "A~~B", ""}) {
    EXPECT_EQ(static_cast<int32_t>(call_routine(kFontTextWidth, {text(s)})), advances(s)) << s;
    EXPECT_EQ(ts(kTsCursorX), 100u);
    EXPECT_EQ(ts(kTsCursorY), 7u);
    EXPECT_EQ(ts(kTsGlyphDrawer), kFontDrawGlyphBlend) << "the drawer is put back";
  }
  const std::string long_text(300, 'A');
  EXPECT_EQ(static_cast<int32_t>(call_routine(kFontTextWidth, {text(long_text)})), advances(long_text.substr(0, 256)));
  // The maximum length never takes the measure past the text's end.
  const uint32_t s = text("AB");
  guest_write(s + 2, "\0CCCC", 6);
  const uint32_t box = scratch(16);
  call_routine(kFontMeasure, {s, 7, box, box + 4, box + 8, box + 12});
  EXPECT_EQ(static_cast<int32_t>(guest_r32(box + 8)), advances("AB"));
  call_routine(kFontMeasure, {s, 1, box, box + 4, box + 8, box + 12});
  EXPECT_EQ(static_cast<int32_t>(guest_r32(box + 8)), advances("A"));
}

TEST_F(TextDrawTest, MeasuredBoxAgainstTheGlyphBoxes) {
  target(32);
  const Font f = test_font(4);
  set_font(place(f));
  struct Case {
    const char* text;
    int32_t x, y;
  };
  const Case cases[] = {{"AB", 10, 20}, {"CE", 2, 0}, {"A\nD", 30, 12}, {"C", -5, -3}, {" ", 5, 40}};
  for (const Case& k : cases) {
    SCOPED_TRACE(k.text);
    // The reference: the pen walk of the drawer, each glyph's box, the rules of the result.
    int32_t px = k.x + f.pen_x, py = k.y + f.pen_y, l = k.x, t = k.y, r = k.x, b = k.y;
    for (const char* p = k.text; *p; ++p) {
      if (*p == '\n') {
        py += f.line_step1 + f.line_step2;
        px = 0;
        continue;
      }
      for (const Glyph& g : f.glyphs) {
        if (g.code != static_cast<unsigned char>(*p)) continue;
        if (g.code != 32) {
          const int32_t gx = px + g.x_offset, gy = py + g.y_offset;
          l = std::min(l, gx);
          t = std::min(t, gy);
          r = std::max(r, gx + g.width);
          b = std::max(b, gy + g.height);
        }
        px += g.advance;
      }
    }
    const int32_t cursor_after = px - f.pen_x;
    const int32_t line = f.line_step1 + f.line_step2;
    call_routine(kFontSetCursor, {static_cast<uint32_t>(k.x), static_cast<uint32_t>(k.y)});
    const uint32_t box = scratch(16);
    call_routine(kFontMeasureBox, {text(k.text), box, box + 4, box + 8, box + 12});
    EXPECT_EQ(guest_rs32(box), l);
    EXPECT_EQ(guest_rs32(box + 4), t);
    EXPECT_EQ(guest_rs32(box + 8), std::max(cursor_after, r) - l);
    EXPECT_EQ(guest_rs32(box + 12), std::max(line, b) - t);
  }
}

TEST_F(TextDrawTest, PrintAtFillsTheMeasuredBoxAndDrawsWithTheRamp) {
  target(32);
  const Font f = test_font(4);
  set_font(place(f));
  const uint32_t fg = 0x00FFFFFF, bg = 0x00204060;
  call_routine(kFontSetColours, {fg, bg});
  const uint32_t s = text("AB\nC");
  call_routine(kFontSetCursor, {12, 9});
  const uint32_t box = scratch(16);
  call_routine(kFontMeasureBox, {s, box, box + 4, box + 8, box + 12});
  call_routine(kFontSetCursor, {0, 0});
  // Reference: the box filled with the background, then the glyphs in the ramp at the cursor.
  std::vector<uint8_t> expected = area();
  for (int32_t y = guest_rs32(box + 4); y < guest_rs32(box + 4) + guest_rs32(box + 12); ++y) {
    for (int32_t x = guest_rs32(box); x < guest_rs32(box) + guest_rs32(box + 8); ++x) {
      if (!inside(x, y)) continue;
      for (uint32_t k = 0; k < 4; ++k)
        expected[texttest::kFence + (y * texttest::kW + x) * 4 + k] = static_cast<uint8_t>(bg >> (8 * k));
    }
  }
  reference(expected, f, "AB\nC", 12, 9, [&](int32_t, int32_t, uint32_t lv, uint32_t) {
    uint32_t w = (16 * lv) << 24;
    for (uint32_t sh = 0; sh <= 16; sh += 8)
      w |= (((15 - lv) * ((bg >> sh) & 255) + lv * ((fg >> sh) & 255)) >> 4) << sh;
    return w;
  });
  fill_rect->calls.clear();
  call_routine(kFontPrintAt, {s, 12, 9});
  expect_same(expected, "print_at");
  ASSERT_EQ(fill_rect->calls.size(), 1u);
  EXPECT_EQ(fill_rect->calls[0].stack,
            (std::vector<uint32_t>{guest_r32(box), guest_r32(box + 4), guest_r32(box + 8), guest_r32(box + 12), bg}));
  EXPECT_EQ(ts(kTsCursorX), 12u);
  EXPECT_EQ(ts(kTsCursorY), 9u);
  EXPECT_EQ(ts(kTsMapping), 1u);
  EXPECT_EQ(ts(kTsGlyphDrawer), kFontDrawGlyphBlend);
}

TEST_F(TextDrawTest, FormattedPrintIsBoundedToItsBuffer) {
  target(32);
  Font f = fontfile::gap_free_font(32, 122, 1, 1);
  set_font(place(f));
  const uint32_t format = text("%s=%d!");
  const uint32_t word = text("speed");
  fill_rect->calls.clear();
  call_routine(kFontPrintfAt, {4, 6, format, word, static_cast<uint32_t>(-42)});
  ASSERT_EQ(fill_rect->calls.size(), 1u);
  EXPECT_EQ(static_cast<int32_t>(fill_rect->calls[0].stack[2]), 2 * 10) << "\"speed=-42!\", advance 2 each";
  EXPECT_EQ(ts(kTsCursorX), 4u);
  // A result of 400 characters draws the first 255.
  const uint32_t wide = text("%400s");
  fill_rect->calls.clear();
  call_routine(kFontPrintfAt, {0, 6, wide, word});
  ASSERT_EQ(fill_rect->calls.size(), 1u);
  EXPECT_EQ(static_cast<int32_t>(fill_rect->calls[0].stack[2]), 2 * 255);
  // Not with a two-byte font.
  f.flags = 2;
  set_font(place(f));
  EXPECT_EQ(fatal_message_of([&] { call_routine(kFontPrintfAt, {0, 0, format, word, 1}); }), "diag_fatal");
}

TEST_F(TextDrawTest, CentredTextKeepsTheCursor) {
  const Font f = test_font(1);
  struct Case {
    int32_t screen;
    const char* text;
  };
  const Case cases[] = {{40, "AB"}, {41, "ABC"}, {10, "DDDD"}, {0, "A"}};
  for (const Case& k : cases) {
    SCOPED_TRACE(testing::Message() << k.screen << " " << k.text);
    target(32);
    set_font(place(f));
    call_routine(kFontSetColours, {0x00FFFFFF, 0});
    guest_w32(kScreenWidth, static_cast<uint32_t>(k.screen));
    call_routine(kFontSetCursor, {3, 4});
    const int32_t w = static_cast<int32_t>(call_routine(kFontTextWidth, {text(k.text)}));
    const int32_t x = (k.screen - w) / 2;
    std::vector<uint8_t> want = area();
    reference(want, f, k.text, x, 15, [](int32_t, int32_t, uint32_t, uint32_t) { return 0x00FFFFFFu; });
    call_routine(k.screen % 2 ? kFontDrawCentredCopy : kFontDrawCentred, {text(k.text), 15});
    expect_same(want, "centred");
    EXPECT_EQ(ts(kTsCursorX), 3u);
    EXPECT_EQ(ts(kTsCursorY), 4u);
    if (k.screen == 10) {
      EXPECT_LT(x, 0);
    }
  }
}

}  // namespace
