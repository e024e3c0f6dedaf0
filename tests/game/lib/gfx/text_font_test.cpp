// Fonts and the text state: selecting fonts written by the font writer (and refusing damaged
// ones), glyph look-up by probe and search, the character fetches, colours with their ramp, the
// glyph blend table against a reference built from the rules, and saving and restoring the state.
#include "tests/game/lib/gfx/text_fixture.h"

namespace {

using fontfile::Font;
using fontfile::Glyph;

// Every pixel gets level 15, the top of the 16 levels, and the advance is one more than the width,
// so the default 2 by 2 glyph moves the cursor by 3. The cursor positions expected in the string
// test below rest on that extra column.
Glyph glyph(uint16_t code, uint8_t w = 2, uint8_t h = 2) {
  Glyph g;
  g.code = code;
  g.width = w;
  g.height = h;
  g.advance = static_cast<int8_t>(w + 1);
  g.levels.assign(size_t{w} * h, 15);
  return g;
}

class TextFontTest : public TextTest {};

// The state is filled from the font's header and glyph table, and two routine addresses are chosen
// along the way: the character fetch from the font's kind and glyph count, the glyph drawer from
// its depth.
TEST_F(TextFontTest, SelectingAFontCopiesItsMetricsAndPicksTheFetchAndDrawer) {
  struct Case {
    uint16_t last;  // glyphs 32 .. last
    uint16_t flags;
    uint32_t depth;
    uint32_t fetch, drawer;
  };
  // Kind 2 takes the two-byte fetch and kind 1 the one-byte fetch whatever the count, while kind 0
  // goes by the count: 256 glyphs need two-byte codes, 254 do not. Flags 6 masked with 3 give kind
  // 2. Depth 4 picks the blending drawer here and depth 1 the mono one.
  const Case cases[] = {
      {331, 0, 4, kFontFetchDouble, kFontDrawGlyphBlend},  // 300 glyphs, kind 0
      {131, 2, 4, kFontFetchDouble, kFontDrawGlyphBlend},  // 100 glyphs, kind 2
      {131, 1, 4, kFontFetchByte, kFontDrawGlyphBlend},    // 100 glyphs, kind 1
      {131, 6, 1, kFontFetchDouble, kFontDrawGlyphMono},   // only the low 2 bits are the kind
      {286, 0, 1, kFontFetchDouble, kFontDrawGlyphMono},   // 255 glyphs and one more: 256
      {285, 0, 1, kFontFetchByte, kFontDrawGlyphMono},     // 254 glyphs
  };
  target(32);
  for (const Case& k : cases) {
    SCOPED_TRACE(testing::Message() << "glyphs 32.." << k.last << " flags " << k.flags << " depth " << k.depth);
    Font f = fontfile::gap_free_font(32, k.last, 3, 4, k.depth);
    // Code 400 lies above 286, so the table stays in ascending code order, and the added glyph is
    // only 2 rows high, so the line height is still expected to be 4.
    if (k.last == 286) f.glyphs.push_back(glyph(400));  // 256 glyphs
    f.flags = k.flags;
    f.tag = texttest::kTags[k.last % 5];
    f.pen_x = -2;
    f.pen_y = 3;
    f.line_step1 = 5;
    f.line_step2 = -1;
    const uint32_t a = place(f);
    // Seeded with a value no font supplies, so that the zero expected after the selection can only
    // come from the selection itself. The cursor is seeded for the opposite reason, to show that
    // it survives.
    guest_w32(kTextState + kTsAdjust, 0x123);
    guest_w32(kTextState + kTsCursorX, 77);
    set_font(a);
    EXPECT_EQ(ts(kTsFetch), k.fetch);
    EXPECT_EQ(ts(kTsGlyphDrawer), k.drawer);
    EXPECT_EQ(ts_s(kTsPenX), -2);
    EXPECT_EQ(ts_s(kTsPenY), 3);
    EXPECT_EQ(ts_s(kTsLineStep1), 5);
    EXPECT_EQ(ts_s(kTsLineStep2), -1);
    EXPECT_EQ(ts_s(kTsLineHeight), 4);
    EXPECT_EQ(ts_s(kTsLineHeightCopy), 4);
    EXPECT_EQ(ts(kTsMarker), 100u);
    EXPECT_EQ(ts(kTsMapping), 1u);
    EXPECT_EQ(ts(kTsFont), a);
    EXPECT_EQ(ts(kTsGlyphCount), f.glyphs.size());
    EXPECT_EQ(ts(kTsGlyphTable), a + fontfile::table_offset(f));
    EXPECT_EQ(ts(kTsGlyphImage), a + fontfile::image_offset(f));
    EXPECT_EQ(ts(kTsDepth), k.depth);
    EXPECT_EQ(ts(kTsRowBytes), fontfile::image_row_bytes(f));
    EXPECT_EQ(ts(kTsAdjust), 0u);
    EXPECT_EQ(ts(kTsCursorX), 77u) << "the cursor is left as it was";
    EXPECT_NE(ts(kTsBlendTable), 0u);
    EXPECT_EQ(ts(kTsBlendBytes), kBlendTableBytes);
  }
  // Six selections have run by now, so a table allocated per font, or per selection, would show up
  // here as more than one live block.
  EXPECT_EQ(live_blocks(), 1u) << "one blend table for the whole run";
}

TEST_F(TextFontTest, AResourceWithoutAFontTagIsFatal) {
  target(32);
  Font f = fontfile::gap_free_font(32, 40, 2, 2);
  f.tag = "FNTX";
  const uint32_t a = place(f);
  // This stop goes through the faked fatal routine, which yields the fixed text "diag_fatal" and
  // records the arguments. The refusal of a damaged font is a different stop, with a message of
  // its own and no recorded call.
  EXPECT_EQ(fatal_message_of([&] { set_font(a); }), "diag_fatal");
  ASSERT_EQ(fatal->calls.size(), 1u);
  EXPECT_EQ(fatal->calls[0].stack[1], a) << "the message is formatted with the resource's address";
}

// Each case spoils one field of an otherwise good font, so the reason in the message must come
// from that field alone. The second half moves the end of the enclosing block instead and leaves
// the font whole.
TEST_F(TextFontTest, ADamagedFontIsRefusedWithOneStopNamingItsFile) {
  target(32);
  struct Case {
    const char* what;
    std::function<void(std::vector<uint8_t>&, const Font&)> damage;
    const char* why;
  };
  // Stores the low byte first, as the font format does; put32 builds on it with the low half
  // first, so 0xFFFFFFF0 becomes F0 FF FF FF.
  auto put16 = [](std::vector<uint8_t>& v, size_t at, uint32_t x) {
    v[at] = static_cast<uint8_t>(x);
    v[at + 1] = static_cast<uint8_t>(x >> 8);
  };
  auto put32 = [put16](std::vector<uint8_t>& v, size_t at, uint32_t x) {
    put16(v, at, x & 0xFFFF);
    put16(v, at + 2, x >> 16);
  };
  // The offsets used: in the header, 10 is the glyph count, 20 the table offset and 28 the image
  // offset. A table entry takes 11 bytes, with the height at 3, the column at 4 and the row at 6.
  // Count 5000 would need 55000 bytes of table. Table offset 0xFFFFFFF0 catches a check that adds
  // in 32 bits, since the sum wraps round to 16 bytes before the font.
  const Case cases[] = {
      {"glyph count", [&](auto& v, const Font&) { put16(v, 10, 5000); }, "glyph table outside the font"},
      {"table offset", [&](auto& v, const Font&) { put32(v, 20, 0xFFFFFFF0u); }, "glyph table outside the font"},
      {"image offset", [&](auto& v, const Font&) { put32(v, 28, static_cast<uint32_t>(v.size()) - 8); },
       "glyph image outside the font"},
      {"glyph row", [&](auto& v, const Font& f) { put16(v, fontfile::table_offset(f) + 11 * 3 + 6, 40); },
       "glyph pixels outside the font"},
      {"glyph column", [&](auto& v, const Font& f) { put16(v, fontfile::table_offset(f) + 11 * 5 + 4, 0xFFF0); },
       "glyph pixels outside the font"},
      {"glyph height", [&](auto& v, const Font& f) { v[fontfile::table_offset(f) + 11 * 2 + 3] = 200; },
       "glyph pixels outside the font"},
      {"image width", [&](auto& v, const Font& f) { put16(v, fontfile::image_offset(f) + 4, 0x8000); },
       "glyph pixels outside the font"},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.what);
    const Font f = fontfile::gap_free_font(32, 45, 5, 6);
    std::vector<uint8_t> bytes = fontfile::font_bytes(f);
    k.damage(bytes, f);
    const uint32_t a = place_bytes(bytes);
    // The unrelated block comes first in the chain, so the name in the message has to be that of
    // the block holding the font's address, not simply the first one found.
    heap_chain({{"OTHER.DAT", 0x6000000, 64}, {"MENUFONT.FNT", a, static_cast<uint32_t>(bytes.size())}});
    const std::string message = fatal_message_of([&] { set_font(a); });
    EXPECT_NE(message.find("font file \"MENUFONT.FNT\" is damaged"), std::string::npos) << message;
    EXPECT_NE(message.find(k.why), std::string::npos) << message;
    // The refusal must not also pass through the fatal routine, or one damaged font would be
    // reported twice.
    EXPECT_TRUE(fatal->calls.empty());
  }
  // The same font whole is accepted inside its block.
  const Font f = fontfile::gap_free_font(32, 45, 5, 6);
  const std::vector<uint8_t> bytes = fontfile::font_bytes(f);
  const uint32_t a = place_bytes(bytes);
  heap_chain({{"MENUFONT.FNT", a, static_cast<uint32_t>(bytes.size())}});
  set_font(a);
  EXPECT_EQ(ts(kTsFont), a);
  // A font inside a larger block is bounded by that block's end: short by the last byte read is refused.
  heap_chain({{"FONTS.DAT", a - 16, 16 + static_cast<uint32_t>(bytes.size())}});
  // The block starts 16 bytes before the font and is 16 bytes longer, so it ends exactly at the
  // font's last byte. The bound therefore has to be the block's end, not the font's address plus
  // the block's size.
  set_font(a);
  // (the last glyph ends a byte before the rows do)
  heap_chain({{"FONTS.DAT", a - 16, 14 + static_cast<uint32_t>(bytes.size())}});
  // The block now ends 2 bytes before the font does. One byte less would cut off only the unused
  // last byte; the second one removes a byte that the last glyph reads.
  const std::string message = fatal_message_of([&] { set_font(a); });
  EXPECT_NE(message.find("font file \"FONTS.DAT\" is damaged: glyph pixels outside the font"), std::string::npos)
      << message;
}

TEST_F(TextFontTest, AFontOutsideEveryBlockIsBoundedByGuestMemory) {
  target(32);
  Font f = fontfile::gap_free_font(32, 40, 4, 4);
  std::vector<uint8_t> bytes = fontfile::font_bytes(f);
  // The font's last byte is the last byte of guest memory, so a limit that is one too strict would
  // refuse the whole font.
  const uint32_t a = kGuestMemorySize - static_cast<uint32_t>(bytes.size());
  guest_write(a, bytes.data(), static_cast<uint32_t>(bytes.size()));
  set_font(a);  // whole: accepted
  EXPECT_EQ(ts(kTsFont), a);
  guest_w8(a + fontfile::table_offset(f) + 3, 9);  // glyph 0 one row taller than the image
  // The address is the one already selected, so the check has to run again on each of these
  // selections and cannot be skipped because the font is the current one.
  const std::string message = fatal_message_of([&] { set_font(a); });
  EXPECT_NE(message.find("is damaged: glyph pixels outside the font"), std::string::npos) << message;
}

// The probe tries entry code minus 32 and accepts it only if that entry holds the code; otherwise
// a binary search runs, which needs the table in ascending code order. Code 33 gives entry 1, a
// hit. Code 35 gives entry 3, which holds 40, and the search then finds nothing. Code 40 gives
// entry 8, past the end of this table, and is found by the search at 3.
TEST_F(TextFontTest, GlyphLookUpProbesTheDirectEntryAndSearchesOtherwise) {
  target(32);
  Font f;
  for (uint16_t code : {20, 33, 34, 40, 65, 66, 300, 0x8241}) f.glyphs.push_back(glyph(code));
  const uint32_t a = place(f);
  set_font(a);
  // The search compares through this routine and the probe does not, so the number of recorded
  // calls tells which way a glyph was found. The fake still gives real answers, or the search
  // would go astray.
  FakeRoutine& compare = contract_fake(kSysCompareU16Contract, sys_compare_u16_answer);
  const uint32_t table = a + fontfile::table_offset(f);
  struct Case {
    uint32_t code;
    int index;   // -1: none
    bool probe;  // found without a compare
  };
  const Case cases[] = {{33, 1, true},   {34, 2, true},      {20, 0, false},  {40, 3, false},  {65, 4, false},
                        {300, 6, false}, {0x8241, 7, false}, {35, -1, false}, {10, -1, false}, {0x9000, -1, false}};
  for (const Case& k : cases) {
    SCOPED_TRACE(testing::Message() << "code " << k.code);
    compare.calls.clear();
    // The look-up takes its argument in a register, and its callers count on these four coming
    // back unchanged.
    const uint32_t ebx = cpu.ebx, esi = cpu.esi, edi = cpu.edi, ebp = cpu.ebp;
    const uint32_t found = call_regs(kFontFindGlyph, k.code);
    EXPECT_EQ(found, k.index < 0 ? 0u : table + 11 * static_cast<uint32_t>(k.index));
    EXPECT_EQ(compare.calls.empty(), k.probe);
    // Halving 8 entries takes at most 4 compares, a missing code included.
    EXPECT_LE(compare.calls.size(), 4u) << "a binary search of 8 entries";
    EXPECT_EQ(cpu.ebx, ebx);
    EXPECT_EQ(cpu.esi, esi);
    EXPECT_EQ(cpu.edi, edi);
    EXPECT_EQ(cpu.ebp, ebp);
  }
  // A gap-free font: code 65 is entry 33, found by the probe.
  const Font g = fontfile::gap_free_font(32, 126, 2, 2);
  const uint32_t b = place(g);
  set_font(b);
  compare.calls.clear();
  EXPECT_EQ(call_regs(kFontFindGlyph, 65), b + fontfile::table_offset(g) + 11 * 33);
  EXPECT_TRUE(compare.calls.empty());
}

TEST_F(TextFontTest, GlyphLookUpBeforeAnyFontIsFatal) {
  // Selecting a font leaves 100 in this field, as the first test shows. With 99 there the look-up
  // must stop before it uses the table fields, and it hands the value it found to the message.
  guest_w32(kTextState + kTsMarker, 99);
  EXPECT_EQ(fatal_message_of([&] { call_regs(kFontFindGlyph, 65); }), "diag_fatal");
  EXPECT_EQ(fatal->calls[0].stack[1], 99u);
}

TEST_F(TextFontTest, CharacterFetchesReadOneOrTwoBytesAndStopAtTheTerminator) {
  struct Case {
    uint32_t routine;
    std::vector<uint8_t> bytes;
    uint32_t code, advance;
  };
  // The two-byte fetch joins a lead byte and the next as high and low half, so 82 41 gives 0x8241.
  // Codes below 0x20 pass unchanged, and 0x20 to 0x7F go through the code table. The one-byte
  // fetch returns the byte as it is, 0xC8 being 200.
  const Case cases[] = {
      {kFontFetchDouble, {0x82, 0x41}, 0x8241, 2},
      {kFontFetchDouble, {0x0A}, 10, 1},
      {kFontFetchDouble, {0x1F}, 0x1F, 1},
      {kFontFetchDouble, {0x41}, texttest::double_code(0x41), 1},
      {kFontFetchDouble, {0x20}, texttest::double_code(0x20), 1},
      {kFontFetchDouble, {0x7F}, texttest::double_code(0x7F), 1},
      {kFontFetchDouble, {0x00}, 0, 1},
      {kFontFetchDouble, {0xFF, 0xFE}, 0xFFFE, 2},
      {kFontFetchDouble, {0x82, 0x00}, 0x8200, 1},  // the lead byte ends the text: stays at the terminator
      {kFontFetchByte, {0xC8}, 200, 1},
      {kFontFetchByte, {0x00}, 0, 1},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(testing::Message() << std::hex << "first byte " << int{k.bytes[0]});
    // The routine gets the address of the string pointer, not the string, and moves that pointer
    // on in place, which is why p is read back after the call.
    const uint32_t s = scratch(16), p = scratch(4);
    guest_write(s, k.bytes.data(), static_cast<uint32_t>(k.bytes.size()));
    guest_w32(p, s);
    const uint32_t ebx = cpu.ebx = 0x1111, ecx = cpu.ecx = 0x2222;
    EXPECT_EQ(call_regs(k.routine, p, 0x3333, ebx, ecx), k.code);
    EXPECT_EQ(guest_r32(p), s + k.advance);
    EXPECT_EQ(cpu.ebx, ebx);
    EXPECT_EQ(cpu.ecx, ecx);
  }
}

TEST_F(TextFontTest, ALeadByteBeforeTheTerminatorEndsTheString) {
  target(32);
  Font f;
  // Needed because a font of two glyphs with kind 0 would get the one-byte fetch, and 0x82 would
  // then be a character by itself.
  f.flags = 2;  // two-byte codes
  f.glyphs.push_back(glyph(texttest::double_code(0x41), 3, 3));
  f.glyphs.push_back(glyph(0x8200, 3, 3));
  const uint32_t a = place(f);
  set_font(a);
  const std::vector<uint8_t> area_before = area();
  const uint32_t s = scratch(8);
  const uint8_t bytes[] = {0x82, 0x00, 0x41, 0x41, 0x00};
  guest_write(s, bytes, sizeof bytes);
  call_routine(kFontSetCursor, {10, 10});
  call_routine(kFontDrawString, {s});
  // Width 3 gives advance 4, so one glyph moves the cursor from 10 to 14. Had the fetch stepped
  // over the terminator, the two 0x41 bytes would have added 8 more.
  EXPECT_EQ(ts(kTsCursorX), 14u) << "the lead byte's glyph, and nothing after the terminator";
  EXPECT_NE(area(), area_before);
  // One-byte text goes through the code table to the font's codes.
  call_routine(kFontSetCursor, {10, 10});
  call_routine(kFontDrawString, {s + 2});
  EXPECT_EQ(ts(kTsCursorX), 18u) << "two glyphs of the translated code";
}

TEST_F(TextFontTest, ColoursBuildTheRampFromBackgroundToForeground) {
  target(32);
  set_font(place(fontfile::gap_free_font(32, 40, 2, 2)));
  call_routine(kFontSetColours, {0xFFFFFFFF, 0xFF000000});
  for (uint32_t k = 0; k < 16; ++k) {
    // The levels run to 15 but the sum is divided by 16, so level 15 gives 3825 >> 4 = 239 and the
    // ramp stops short of pure white. The top byte is 16 times the level and takes nothing from
    // the top byte of either colour.
    const uint32_t grey = (k * 255) >> 4;
    EXPECT_EQ(ts(kTsRamp + 4 * k), (16 * k) << 24 | grey * 0x010101u) << "level " << k;
  }
  EXPECT_EQ(ts(kTsRamp + 60) & 0xFF, 239u);
  // A coloured pair, against the rule written out.
  const uint32_t f = 0x00C86432, g = 0x00102030;
  call_routine(kFontSetColours, {f, g});
  for (uint32_t k = 0; k < 16; ++k) {
    uint32_t want = (16 * k) << 24;
    // Each channel is weighted by itself. At level 8 red is (7 * 16 + 8 * 200) >> 4 = 107, green
    // 64 and blue 46, which with the top byte 128 makes 0x806B402E.
    for (uint32_t s = 0; s <= 16; s += 8) want |= (((15 - k) * ((g >> s) & 255) + k * ((f >> s) & 255)) >> 4) << s;
    EXPECT_EQ(ts(kTsRamp + 4 * k), want) << "level " << k;
  }
  // The same pair again changes nothing.
  guest_w32(kTextState + kTsRamp + 8, 0xDEAD);
  call_routine(kFontSetColours, {f, g});
  EXPECT_EQ(ts(kTsRamp + 8), 0xDEADu);
}

TEST_F(TextFontTest, ColourChecksOnAnEightBitTarget) {
  target(8);
  set_font(place(fontfile::gap_free_font(32, 40, 2, 2)));
  call_routine(kFontSetColours, {200, 3});
  // On an 8-bit target a colour is a palette index, so 256 is the first value out of range. The
  // call passes the depth and the refused colour on to the message.
  EXPECT_EQ(fatal_message_of([&] { call_routine(kFontSetColours, {256, 0}); }), "diag_fatal");
  EXPECT_EQ(ts(kTsForeground), 200u) << "refused before anything is stored";
  EXPECT_EQ(fatal->calls[0].stack[0], 0u);
  EXPECT_EQ(fatal->calls[0].stack[1], 8u);
  EXPECT_EQ(fatal->calls[0].stack[2], 256u);
  fatal->calls.clear();
  // Unlike a bad foreground, a bad background is already in the state when the stop comes.
  EXPECT_EQ(fatal_message_of([&] { call_routine(kFontSetColours, {0, 256}); }), "diag_fatal");
  EXPECT_EQ(ts(kTsBackground), 256u) << "the background passes the check and stops in the conversion";
}

TEST_F(TextFontTest, TheBlendTableMatchesTheReference) {
  target(8);
  // The palette has to be in place before the colours are set, because the table is computed from
  // it at that time. The factors 37 and 11 are odd, so red and green each run through all 256
  // values and no two entries are alike; entry 7 is 0xFF034DF8.
  for (uint32_t i = 0; i < 256; ++i) {
    guest_w32(kShadowPalette + 4 * i, 0xFF000000u | ((i * 37) & 255) << 16 | ((i * 11) & 255) << 8 | ((255 - i) & 255));
  }
  set_font(place(fontfile::gap_free_font(32, 40, 2, 2)));
  struct Case {
    uint32_t foreground;
  };
  for (const Case k : {Case{7}, Case{200}}) {
    SCOPED_TRACE(k.foreground);
    call_routine(kFontSetColours, {k.foreground, k.foreground == 7 ? 1u : 2u});
    // The table begins with 16 words, one colour per level. From byte 64 on follow 16 rows of 256
    // bytes, one row per level, giving the palette index to store for each index already on the
    // target.
    const uint32_t table = ts(kTsBlendTable);
    const uint32_t fc = guest_r32(kShadowPalette + 4 * k.foreground);
    for (uint32_t lv = 0; lv < 16; ++lv) {
      // The level words hold the foreground already multiplied by the level's coverage. Foreground
      // 200 is red 232, green 152, blue 55; at level 5 that becomes 77, 50 and 18 with alpha 85,
      // or 0x554D3212. Each division drops its fraction.
      const uint32_t r = ((fc >> 16) & 255) * lv / 15, g = ((fc >> 8) & 255) * lv / 15, b = (fc & 255) * lv / 15;
      const uint32_t want = (255 * lv / 15) << 24 | r << 16 | g << 8 | b;
      ASSERT_EQ(guest_r32(table + 4 * lv), want) << "level " << lv;
      const uint32_t alpha = want >> 24;
      for (uint32_t e = 0; e < 256; e += 5) {
        const uint32_t pe = guest_r32(kShadowPalette + 4 * e);
        uint32_t mix = 0;
        for (uint32_t s = 0; s <= 16; s += 8) {
          // The foreground part is already scaled, so only the palette colour is multiplied by
          // what the alpha leaves. For level 5 of foreground 200 over entry 0, blue is 18 + 255 *
          // 170 / 255 = 188.
          mix |= std::min(255u, ((want >> s) & 255) + ((pe >> s) & 255) * (255 - alpha) / 255) << s;
        }
        ASSERT_EQ(guest_r8(table + 64 + lv * 256 + e), texttest::nearest(mix)) << "level " << lv << " entry " << e;
      }
    }
    for (uint32_t e = 0; e < 256; ++e) {
      EXPECT_EQ(guest_r8(table + 64 + e), texttest::nearest(guest_r32(kShadowPalette + 4 * e)))
          << "level 0 is the entry's own colour";
    }
  }
}

TEST_F(TextFontTest, WhiteBlendTableWords) {
  target(32);
  set_font(place(fontfile::gap_free_font(32, 40, 2, 2)));
  call_routine(kFontSetColours, {0xFFFFFFFF, 0});
  const uint32_t table = ts(kTsBlendTable);
  // Word 15 is full coverage. One level is worth 255 / 15 = 17, or 0x11, in each byte, and the top
  // byte is scaled from 255 and not from the colour.
  EXPECT_EQ(guest_r32(table + 60), 0xFFFFFFFFu);
  EXPECT_EQ(guest_r32(table + 4), 0x11111111u);
  EXPECT_EQ(guest_r32(table), 0u);
}

TEST_F(TextFontTest, SaveAndRestoreGiveBackColoursRampCursorAndBlendTable) {
  target(32);
  set_font(place(fontfile::gap_free_font(32, 40, 2, 2)));
  call_routine(kFontSetColours, {0x00FF0000, 0x00000010});
  call_routine(kFontSetCursor, {12, 34});
  std::vector<uint8_t> before(kTextStateBytes), table_before(kBlendTableBytes);
  guest_read(kTextState, before.data(), kTextStateBytes);
  // Only the 16 level words are read, and the rest of both vectors stays zero. The words depend on
  // the foreground alone, so they suffice to tell a rebuilt table from a stale one.
  guest_read(ts(kTsBlendTable), table_before.data(), 64);
  const uint32_t saved = scratch(kTextStateBytes);
  call_routine(kFontSaveState, {saved});
  call_routine(kFontSetColours, {0x0000FF00, 0x00202020});
  call_routine(kFontSetCursor, {1, 2});
  // Proves that the second pair really changed the table; without it, a table never touched would
  // pass the comparison after the restore.
  EXPECT_EQ(guest_r32(ts(kTsBlendTable) + 60), 0xFF00FF00u);
  call_routine(kFontRestoreState, {saved});
  std::vector<uint8_t> after(kTextStateBytes), table_after(kBlendTableBytes);
  guest_read(kTextState, after.data(), kTextStateBytes);
  guest_read(ts(kTsBlendTable), table_after.data(), 64);
  // Compared byte for byte, so the restore has to leave every field of the state as it was saved.
  // The blend table is a separate block that the saved copy only points to, and therefore needs
  // its own check.
  EXPECT_EQ(after, before);
  EXPECT_EQ(table_after, table_before) << "the table is rebuilt for the restored foreground";
  EXPECT_EQ(guest_r32(ts(kTsBlendTable) + 60), 0xFFFF0000u);
}

TEST_F(TextFontTest, BlendingSwitchesTheDrawerAndRebuildsTheTable) {
  target(32);
  set_font(place(fontfile::gap_free_font(32, 40, 2, 2, 4)));
  call_routine(kFontSetColours, {0x00808080, 0});
  call_routine(kFontSetBlending, {0});
  EXPECT_EQ(ts(kTsGlyphDrawer), kFontDrawGlyphRamp);
  EXPECT_EQ(ts(kTsMapping), 0u);
  // Spoils the full-coverage word while blending is off, so the right colour afterwards can only
  // come from a rebuild when it is switched on again.
  guest_w32(ts(kTsBlendTable) + 60, 0xDEAD);
  call_routine(kFontSetBlending, {1});
  EXPECT_EQ(ts(kTsGlyphDrawer), kFontDrawGlyphBlend);
  EXPECT_EQ(guest_r32(ts(kTsBlendTable) + 60), 0xFF808080u);
  // A one-bit font has no levels to blend, so the flag must not move it off the mono drawer.
  set_font(place(fontfile::gap_free_font(32, 40, 8, 2, 1)));
  for (uint32_t flag : {0u, 1u}) {
    call_routine(kFontSetBlending, {flag});
    EXPECT_EQ(ts(kTsGlyphDrawer), kFontDrawGlyphMono) << flag;
  }
}

TEST_F(TextFontTest, StartUpSelectsTheDefaultFontWhiteOnBlackAndReleaseForgetsTheTable) {
  target(32);
  const Font f = fontfile::gap_free_font(32, 40, 2, 2);
  const std::vector<uint8_t> bytes = fontfile::font_bytes(f);
  guest_write(kSysDefaultFont, bytes.data(), static_cast<uint32_t>(bytes.size()));
  // Fills the state with junk, so the zeros and colours checked below must have been written by
  // the start-up. The table pointer is then set to zero, meaning that no table exists yet; left as
  // junk it would look like one already allocated.
  std::memset(guest_ptr(kTextState), 0x5A, kTextStateBytes);
  guest_w32(kTextState + kTsBlendTable, 0);
  call_routine(kFontInit);
  EXPECT_EQ(ts(kTsFont), kSysDefaultFont);
  EXPECT_EQ(ts(kTsForeground), 0xFFFFFFFFu);
  EXPECT_EQ(ts(kTsBackground), 0xFF000000u);
  EXPECT_EQ(ts(kTsCursorX), 0u);
  EXPECT_EQ(ts(kTsBeforeString), 0u);
  EXPECT_EQ(ts(kTsAfterString), 0u);
  EXPECT_EQ(call_routine(kFontRegisterRoutine, {0x401000}), 0u);
  const uint32_t table = ts(kTsBlendTable);
  ASSERT_NE(table, 0u);
  call_routine(kFontRelease);
  EXPECT_EQ(ts(kTsBlendTable), 0u);
  EXPECT_EQ(ts(kTsBlendBytes), 0u);
  EXPECT_EQ(ts(kTsGlyphDrawer), 0u);
  EXPECT_EQ(live_blocks(), 0u);
  // The first release cleared the pointer, so a second one finds no block and must not free the
  // old one again.
  call_routine(kFontRelease);  // nothing to release
  EXPECT_EQ(live_blocks(), 0u);
}

}  // namespace
