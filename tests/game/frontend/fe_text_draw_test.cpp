// The six menu colours and the shadowed, centred and fitted text, drawn through the stand-in
// library into a fenced target and compared with a reference drawn from the rules.
#include <string>
#include <vector>

#include "tests/game/frontend/fe_screen_fixture.h"
#include "tests/kit/contracts/sys_util_contracts.h"
#include "tests/kit/contract_fake.h"
#include "tests/kit/contracts/gfx_contracts.h"

namespace {

using namespace fescreentest;

// Red is in the high byte and blue in the low one. These belong to the expected side: colour_table
// makes from them the table that a routine has to produce.
constexpr uint32_t kFeWhite = 0xFFFFFF, kFeBeige = 0xE8D3B7, kFeGold = 0xFFCE06, kFeRed = 0xFF0606, kFeBlack = 0;

// Holds the expected side of the drawing tests. The reference is built with plain rules on a copy
// of the target, then the routine draws into the target itself and the two pictures are compared
// byte for byte.
class FeTextDrawTest : public FeTextFixture {
 protected:
  // The working table as a selection leaves it: the first 4096 bytes of the source (all of white's).
  static std::vector<uint8_t> selected(const std::vector<uint8_t>& before, uint32_t rgb) {
    // White replaces the whole table; another colour replaces only the bytes before
    // kTextColourShortCopy, and the rest keeps what it held. The result therefore depends on the
    // table before the selection, which the caller must read first.
    std::vector<uint8_t> t = colour_table(rgb);
    if (rgb != kFeWhite) std::copy(before.begin() + kTextColourShortCopy, before.end(), t.begin() + kTextColourShortCopy);
    return t;
  }
  // The reference picture of a shadowed text over the current target.
  std::vector<uint8_t> reference(const std::vector<uint8_t>& working, const std::string& s, int32_t x, int32_t y) {
    // This copies the target as it is now, so it must be called before the routine under test
    // draws. The shadow goes in first, 2 right and 2 down, and the text then covers it where they
    // overlap.
    std::vector<uint8_t> p = target_pixels();
    draw_text(p, colour_table(kFeBlack), s, x + 2, y + 2);
    draw_text(p, working, s, x, y);
    return p;
  }
};

TEST_F(FeTextDrawTest, InitBuildsTheSixTablesWithAPumpAroundEach) {
  for (uint32_t t : {kTextColourWorking, kTextColourRed, kTextColourShadow, kTextColourWhite, kTextColourBeige,
                     kTextColourGold}) {
    // The filler makes a table that was skipped or only partly built differ from the expected one.
    for (uint32_t i = 0; i < kTextColourTableBytes; ++i) guest_w8(t + i, 0x99);
  }
  for (uint32_t i = 0; i < kFePaletteBufferBytes; ++i) guest_w8(kMenuPalette + i, static_cast<uint8_t>(i));
  run(kTextInitColours);
  struct Want {
    uint32_t table, rgb;
  };
  // The rows are in the order of building, as the call checks below go by index. Gold is built
  // twice, the second time into the working table, so text drawn before a selection is gold.
  const Want wants[] = {{kTextColourWhite, kFeWhite}, {kTextColourBeige, kFeBeige}, {kTextColourGold, kFeGold},
                        {kTextColourRed, kFeRed},     {kTextColourWorking, kFeGold}, {kTextColourShadow, kFeBlack}};
  ASSERT_EQ(set_colours->calls.size(), 6u);
  for (size_t i = 0; i < 6; ++i) {
    EXPECT_EQ(read_table(wants[i].table), colour_table(wants[i].rgb)) << std::hex << wants[i].table;
    EXPECT_EQ(set_colours->calls[i].stack[0], colour_pixel(wants[i].rgb)) << i;
    EXPECT_EQ(set_colours->calls[i].stack[1], 0u) << i;
  }
  // Six tables with a pump before the first and one after each make seven.
  EXPECT_EQ(pump->calls.size(), 7u);
  EXPECT_EQ(read_table(kLibraryTable), colour_table(kFeBlack)) << "the library is left on black";
  // The pattern written before the run must survive, so no table build may spill into the palette.
  for (uint32_t i = 0; i < kFePaletteBufferBytes; ++i) {
    ASSERT_EQ(guest_r8(kMenuPalette + i), static_cast<uint8_t>(i)) << "the menu palette between the tables " << i;
  }
}

TEST_F(FeTextDrawTest, SelectCopiesTheNumberedColourIntoTheWorkingTable) {
  run(kTextInitColours);
  struct Case {
    uint32_t number, rgb;
  };
  // 1, 2 and 3 pick gold, red and white, and other numbers fall back to beige. Only the low 16
  // bits count: 0x10002 is 2 and picks red, while 0xFFFFFFFF is 0xFFFF and picks beige.
  const Case cases[] = {{1, kFeGold}, {2, kFeRed}, {3, kFeWhite}, {0, kFeBeige}, {4, kFeBeige}, {0xFFFF, kFeBeige},
                        {0x10002, kFeRed}, {0xFFFFFFFF, kFeBeige}};
  for (const Case& k : cases) {
    // The pattern is written again for each number, so the bytes past a short copy can be told
    // from those of an earlier selection.
    for (uint32_t i = 0; i < kTextColourTableBytes; ++i) guest_w8(kTextColourWorking + i, static_cast<uint8_t>(i * 3));
    const std::vector<uint8_t> before = read_table(kTextColourWorking);
    run(kTextSelectColour, k.number);
    EXPECT_EQ(read_table(kTextColourWorking), selected(before, k.rgb)) << std::hex << k.number;
  }
}

TEST_F(FeTextDrawTest, ShadowedTextInEachColourMatchesTheReference) {
  run(kTextInitColours);
  struct Case {
    int32_t number;  // -1: the working table as the colours were built
    uint32_t rgb;
    std::string text;
    int32_t x, y;
  };
  // The first row draws without a selection and shows the gold left by the init. The last starts
  // left of and above the target, where the fences would show a write outside it.
  const Case cases[] = {{-1, kFeGold, "Race", 4, 3},     {1, kFeGold, "Gold", 10, 6},    {2, kFeRed, "Redz", 0, 0},
                        {3, kFeWhite, "WhiteAB", 30, 8}, {0, kFeBeige, "Beige", 50, 12}, {3, kFeWhite, "Edge", 150, 20},
                        {2, kFeRed, "Left", -3, -1}};
  for (const Case& k : cases) {
    SCOPED_TRACE(k.text);
    fence_target();
    drawn.clear();
    // Read before the selection, because a short copy leaves the end of the previous colour in
    // place. The table is carried over from row to row.
    std::vector<uint8_t> working = read_table(kTextColourWorking);
    if (k.number >= 0) {
      run(kTextSelectColour, static_cast<uint32_t>(k.number));
      working = selected(working, k.rgb);
    }
    const std::vector<uint8_t> want = reference(working, k.text, k.x, k.y);
    run(kTextDrawShadowed, place_string(k.text), static_cast<uint32_t>(k.x), static_cast<uint32_t>(k.y), 0x0C0C0C0C,
        kChangesEdx);
    EXPECT_EQ(target_pixels(), want);
    EXPECT_TRUE(fences_intact());
    // The same text is drawn twice, once as the shadow and once in colour.
    EXPECT_EQ(drawn, (std::vector<std::string>{k.text, k.text}));
    // The shadow needs the black table, so the working one must be put back before the text is
    // drawn, and it stays there.
    EXPECT_EQ(read_table(kLibraryTable), working) << "the library is left on the working colour";
  }
}

TEST_F(FeTextDrawTest, CentredTextStartsHalfItsWidthLeftOfTheCentre) {
  run(kTextInitColours);
  struct Case {
    uint32_t width;
    int32_t x, left;
  };
  // The left edge is x minus half the width, with the width read as signed 16 bits and halved
  // toward zero. 101 gives 320 - 50 = 270. 0xFFFF is -1, whose half is 0, so x stays 100. 0x1FFFD
  // is -3, whose half is -1, so the text starts at 101; a plain right shift would give 102.
  // 0x10064 is 100 and gives 0 - 50 = -50.
  const Case cases[] = {{101, 320, 270}, {100, 320, 270}, {1, 10, 10}, {0xFFFF, 100, 100}, {0x1FFFD, 100, 101},
                        {0x10064, 0, -50}};
  // Widths past 0xFFFF go beyond any string's: they show that the centring takes the width's low
  // 16 bits.
  FakeRoutine& width = contract_fake_eax(kFontTextWidthContract, 0);
  for (const Case& k : cases) {
    width.eax = k.width;
    draw->calls.clear();
    run(kTextDrawCentred, place_string("Mid"), static_cast<uint32_t>(k.x), 40, 0x0C0C0C0C, kChangesEdx);
    ASSERT_EQ(draw->calls.size(), 2u);
    // The first call is the shadow, and its offset of 2 is added after the centring, so it doesn't
    // shift the text.
    EXPECT_EQ(static_cast<int32_t>(draw->calls[0].stack[1]), k.left + 2) << "shadow, width " << k.width;
    EXPECT_EQ(draw->calls[0].stack[2], 42u);
    EXPECT_EQ(static_cast<int32_t>(draw->calls[1].stack[1]), k.left) << "text, width " << k.width;
    EXPECT_EQ(draw->calls[1].stack[2], 40u);
  }
  width.eax = 20;
  fence_target();
  drawn.clear();
  // The faked width of 20 puts the text at 50 - 10 = 40. Three letters of 4 pixels would give 12,
  // so the picture shows that the routine's width answer is used.
  const std::vector<uint8_t> want = reference(read_table(kTextColourWorking), "Mid", 40, 5);
  run(kTextDrawCentred, place_string("Mid"), 50, 5, 0x0C0C0C0C, kChangesEdx);
  EXPECT_EQ(target_pixels(), want);
  EXPECT_TRUE(fences_intact());
}

// Cut texts: the shortest prefix of 7 to 49 characters wider than the limit (each letter is 4
// pixels wide, a space 0), the whole text when none is, never more than 49 characters.
struct FeTextFitCase {
  std::string text;
  int32_t limit;
  std::string cut;
};
const std::string kFeTextSixty = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyzABCDEFGH";
// The test for "wider" is strict. With limit 32, eight letters are exactly 32 and don't end the
// search, so the ninth is kept. With limit 24, "AB CD EF " measures 24 and the G brings it to 28.
// Limit 100 passes 25 letters (100) and stops at 26 (104). Limits of 0 and -1 still keep seven
// characters, and the limit of 1000 leaves only the cap of 49.
const FeTextFitCase kFeTextFitCases[] = {
    {"ABCDEFGHIJ", 30, "ABCDEFGH"},  // 32 > 30: one character past the limit
    {"ABCDEFGHIJ", 32, "ABCDEFGHI"},
    {"ABCDEFGHIJ", 40, "ABCDEFGHIJ"},
    {"ABCDE", 0, "ABCDE"},
    {"ABCDEFGHIJKLMNOP", 0, "ABCDEFG"},
    {"ABCDEFGHIJKLMNOP", -1, "ABCDEFG"},
    {"ABCDEFG", 10, "ABCDEFG"},
    {"AB CD EF GH", 24, "AB CD EF G"},
    {kFeTextSixty, 1000, kFeTextSixty.substr(0, 49)},
    {kFeTextSixty.substr(0, 49), 1000, kFeTextSixty.substr(0, 49)},
    {kFeTextSixty, 100, kFeTextSixty.substr(0, 26)},
    {"", 5, ""},
};

TEST_F(FeTextDrawTest, FittedTextKeepsTheShortestPrefixPastTheLimit) {
  run(kTextInitColours);
  run(kTextSelectColour, 3);
  for (const FeTextFitCase& k : kFeTextFitCases) {
    SCOPED_TRACE(k.text + " limit " + std::to_string(k.limit));
    fence_target();
    drawn.clear();
    draw->calls.clear();
    // The reference is drawn from the already cut text and before the run, so the picture checks
    // the cut as well as the place.
    const std::vector<uint8_t> want = reference(read_table(kTextColourWorking), k.cut, 6, 4);
    const uint32_t text = place_string(k.text);
    run(kTextDrawFitted, text, 6, 4, static_cast<uint32_t>(k.limit), kChangesEbx | kChangesEcx | kChangesEdx);
    EXPECT_EQ(drawn, (std::vector<std::string>{k.cut, k.cut}));
    ASSERT_EQ(draw->calls.size(), 2u);
    EXPECT_EQ(draw->calls[0].stack[1], 8u);
    EXPECT_EQ(draw->calls[0].stack[2], 6u);
    EXPECT_EQ(draw->calls[1].stack[1], 6u);
    EXPECT_EQ(draw->calls[1].stack[2], 4u);
    EXPECT_EQ(target_pixels(), want);
    EXPECT_TRUE(fences_intact());
    // The cut must be made on a copy: ending the caller's own string early would shorten it for
    // later use.
    EXPECT_EQ(read_string(text), k.text) << "the caller's text is left as it was";
  }
}

// Follows text that goes straight to the screen through a temporary bitmap. Fakes replace the
// bitmap, shape and present calls, and each adds a line to order, so the tests compare the
// sequence of steps instead of pixels.
class FeTextDirectTest : public FeTextFixture {
 protected:
  // A bitmap and its image have separate addresses, so the log shows which of the two a call was
  // given: 2400000 is the temporary bitmap, 2401000 its image.
  static constexpr uint32_t kTemp = 0x2400000, kTempImage = 0x2401000, kScreen = 0x2500000, kScreenImage = 0x2501000;
  void SetUp() override {
    FeTextFixture::SetUp();
    guest_w32(kTemp + kBmpImage, kTempImage);
    guest_w32(kScreen + kBmpImage, kScreenImage);
    guest_w32(kMenuScreenBitmap, kScreen);
    create = &contract_fake(kBmpCreateContract, [this](GuestCpuState& c) {
      order.push_back("create " + std::to_string(arg<0>(c)) + "x" + std::to_string(arg<1>(c)) + "," +
                      std::to_string(arg<2>(c)));
      c.eax = kTemp;
    });
    three(kGfxBegin, "begin", 1);
    three(kShapeDrawAndPlace, "grab", 3);
    three(kShapeDrawCentred, "centred", 3);
    three(kShapeDraw, "draw", 3);
    three(kShapeDrawPlaced, "placed", 1);
    three(kBmpDestroy, "destroy", 1);
    logged(kGfxBeginBack, "back");
    logged(kGfxPresent, "present");
    // The pointer is hidden through a routine address held in a slot. The slot is aimed at a fake
    // so that the call appears in the log as "hide2".
    guest_w32(kMouseSlotHide2, 0x4A0010);
    logged(0x4A0010, "hide2");
    // This body replaces the drawing one, so the text calls are only logged here, with their
    // positions as signed numbers.
    draw->body = [this](GuestCpuState& c) {
      order.push_back("text " + read_string(arg<0>(c)) + " " + std::to_string(arg<1, int32_t>(c)) + "," +
                      std::to_string(arg<2, int32_t>(c)));
    };
    contract_fake(kMemMoveContract, mem_move_answer);  // the tables are not the subject here
  }
  // A fake logging its name and its first n stack words (addresses in hex, numbers in decimal),
  // through the routine's contract; the grab records the place it took the pixels from.
  void three(uint32_t address, const std::string& name, int n) {
    listed_fake(address, [this, address, name, n](GuestCpuState& c) {
      std::string s = name;
      const uint32_t w[3] = {arg<0>(c), arg<1>(c), arg<2>(c)};
      for (int i = 0; i < n; ++i) {
        // Values from 0x100000 up are written as addresses, smaller ones as decimal. A negative
        // coordinate would count as a large value and come out in hex, so the grab and draw
        // positions in these tests are positive.
        s += " " + (w[i] >= 0x100000 ? hex(w[i]) : std::to_string(static_cast<int32_t>(w[i])));
      }
      order.push_back(s);
      if (address == kShapeDrawAndPlace) shape_draw_and_place_answer(c);
    });
  }
  static std::string hex(uint32_t v) {
    char b[16];
    std::snprintf(b, sizeof b, "%X", v);
    return b;
  }
  FakeRoutine* create = nullptr;
};

TEST_F(FeTextDirectTest, DirectTextGrabsDrawsPutsBackAndPresents) {
  run(kTextDrawDirect, place_string("Lap"), 100, 60, 0x0C0C0C0C, kChangesEbx | kChangesEdx);
  // The bitmap is 3 * 4 + 10 = 22 wide. The order carries the result: the background is grabbed
  // first, so the text is drawn over it, and the finished image goes back to the place it came
  // from. Each begin switches the target, so one must come before the text and another before the
  // image is put back. The destroy comes last, after the image has been used.
  EXPECT_EQ(order, (std::vector<std::string>{"create 22x45,0", "begin 2500000", "grab 2401000 100 60", "begin 2400000",
                                             "text Lap 2,2", "text Lap 0,0", "hide2", "begin 2500000",
                                             "centred 2401000 100 60", "back", "placed 2501000", "present",
                                             "destroy 2400000"}));
}

TEST_F(FeTextDirectTest, DirectFittedDrawsTheCutText) {
  for (const FeTextFitCase& k : kFeTextFitCases) {
    order.clear();
    run(kTextDrawDirectFitted, place_string(k.text), 7, 9, static_cast<uint32_t>(k.limit),
        kChangesEbx | kChangesEcx | kChangesEdx);
    // The checks below pick steps by index, so the full count of 13 has to hold first.
    ASSERT_EQ(order.size(), 13u) << k.text;
    // The bitmap is sized from the cut text, not the whole one; the empty text still gets a bitmap
    // 10 wide.
    EXPECT_EQ(order[0], "create " + std::to_string(width_of(k.cut) + 10) + "x45,0") << k.text;
    EXPECT_EQ(order[4], "text " + k.cut + " 2,2") << k.text;
    EXPECT_EQ(order[5], "text " + k.cut + " 0,0") << k.text;
    EXPECT_EQ(order[8], "centred 2401000 7 9") << k.text;
  }
}

TEST_F(FeTextDirectTest, DirectCentredGrabsAndDrawsByTheLeftCorner) {
  // A width of 101 gives a bitmap 101 + 10 = 111 wide and a left edge of 320 - 50 = 270. The grab
  // and the draw must both use that corner, or the background would come back shifted.
  contract_fake_eax(kFontTextWidthContract, 101);
  run(kTextDrawDirectCentred, place_string("Go"), 320, 200, 0x0C0C0C0C, kChangesEbx | kChangesEdx);
  EXPECT_EQ(order, (std::vector<std::string>{"create 111x30,0", "begin 2500000", "grab 2401000 270 200",
                                             "begin 2400000", "text Go 2,2", "text Go 0,0", "hide2", "begin 2500000",
                                             "draw 2401000 270 200", "back", "placed 2501000", "present",
                                             "destroy 2400000"}));
}

}  // namespace
