// The overlay panel: its art found by name, its buttons, swatches, camera face and driver name
// drawn through recording fakes of the shape drawers, the mouse against the button rectangles,
// the keys, and the button actions through the program's routine table.
#include <deque>
#include <map>
#include <string>
#include <vector>

#include "tests/game/race/replay/vcr_fixture.h"
#include "tests/kit/contract_fake.h"
#include "tests/kit/contracts/bitmap_format_contracts.h"
#include "tests/kit/contracts/car_contracts.h"
#include "tests/kit/contracts/control_contracts.h"
#include "tests/kit/contracts/fe_keys_contracts.h"
#include "tests/kit/contracts/fe_sound_contracts.h"
#include "tests/kit/contracts/gfx_contracts.h"
#include "tests/kit/contracts/scene_contracts.h"
#include "tests/kit/contracts/sound_contracts.h"

namespace {

// SetUp makes 85 records here (3 single pictures, 36 button pictures, 10 faces, 36 glyphs), 2720
// bytes in total, so they end far below kOverlayTestNames. Keep the ranges apart when adding
// pictures or strings, because both are plain guest memory.
constexpr uint32_t kOverlayTestShapes = 0x05300000;  // stand-in shape records, 32 bytes apart
constexpr uint32_t kOverlayTestNames = 0x05400000;   // name strings, 8 bytes apart
// Address of a faked routine. The panel reaches it through the pointer that SetUp stores in
// kMouseSlotPoll, not by a direct call.
constexpr uint32_t kOverlayTestPoll = 0x402200;
constexpr uint32_t kOverlayTestBank = 0x05500000;
constexpr uint32_t kOverlayTestBitmap = 0x05600000;

// One recorded draw, holding the fixture's name for the picture instead of its guest address, so
// that expected lists can be written by hand and compared whole, order included.
struct OverlayDraw {
  std::string picture;
  int32_t x, y;
  bool operator==(const OverlayDraw& o) const { return picture == o.picture && x == o.x && y == o.y; }
};
// Lets a failed comparison print readable draws, such as B3@(110,452), instead of raw bytes.
std::ostream& operator<<(std::ostream& os, const OverlayDraw& d) {
  return os << d.picture << "@(" << d.x << "," << d.y << ")";
}

// Buttons 1..12 at x = 10 + 50 (n - 1), y 452, 40 x 24.
constexpr int32_t overlay_left(int32_t n) { return 10 + 50 * (n - 1); }

// picture() writes a shape record, stores its address in the slot the panel reads and remembers
// its name. The faked drawers turn the address they are given back into that name. A test
// therefore sets state words, calls one panel routine and compares lists of names and positions.
class OverlayPanelTest : public VcrFixture {
 protected:
  void SetUp() override {
    VcrFixture::SetUp();
    install_routines(fe_screen_routines, fe_screen_routine_count);
    picture(kOverlayBackground1, "bg1", 0, 448, 640, 32);
    picture(kOverlayBackground2, "bg2", 300, 448, 40, 32);
    picture(kOverlayNameBox, "box", 400, 455, 100, 20);
    // Buttons count from 1 and the picture and rectangle tables are indexed by that number, so
    // entry 0 stays unset. The three pictures of a button share place and size; only the letter A
    // (normal), B (selected) or C (pressed) tells which one was drawn.
    for (int32_t n = 1; n <= 12; ++n) {
      const uint32_t u = static_cast<uint32_t>(n);
      const int16_t x = static_cast<int16_t>(overlay_left(n));
      picture(kOverlayNormal + 4 * u, "A" + std::to_string(n), x, 452, 40, 24);
      picture(kOverlaySelected + 4 * u, "B" + std::to_string(n), x, 452, 40, 24);
      picture(kOverlayPressedArt + 4 * u, "C" + std::to_string(n), x, 452, 40, 24);
      // A rectangle is four words: left, top, right, bottom. Button 3 gets 110, 452, 150, 476.
      const uint32_t r = kOverlayRects + 16 * u;
      guest_w32(r, static_cast<uint32_t>(x));
      guest_w32(r + 4, 452);
      guest_w32(r + 8, static_cast<uint32_t>(x + 40));
      guest_w32(r + 12, 476);
    }
    // Faces also count from 1: f is the plain face and F the lit one. At x 565 they lie inside
    // button 12, which spans 560 to 600.
    for (uint32_t i = 1; i <= 5; ++i) {
      picture(kOverlayCameraFaces + 4 * i, "f" + std::to_string(i), 565, 455, 20, 16);
      picture(kOverlayCameraFacesLit + 4 * i, "F" + std::to_string(i), 565, 455, 20, 16);
    }
    // Glyph 0 to 9 are the digits and 10 to 35 the letters A to Z. Widths cycle through 6, 7 and 8
    // so that neighbouring glyphs differ and a wrong advance shows up as a wrong x.
    for (uint32_t j = 0; j < 36; ++j) {
      const std::string g = j < 10 ? std::string(1, static_cast<char>('0' + j)) : std::string(1, static_cast<char>('A' + j - 10));
      picture(kOverlayGlyphs + 4 * j, "g" + g, 0, 458, static_cast<int16_t>(6 + j % 3), 12);
    }
    // This drawer gets no position, so the pair -1, -1 tells record() to take it from the shape
    // header. An explicit draw at x = -1 would be read the same way, so test layouts must not use
    // that x.
    listed_fake(kShapeDrawPlaced, [this](GuestCpuState& c) { record(arg<0>(c), -1, -1); });
    listed_fake(kShapeDraw, [this](GuestCpuState& c) {
      record(arg<0>(c), arg<1, int32_t>(c), arg<2, int32_t>(c));
    });
    // Glyphs go into a list of their own, so the name test can check the letters apart from the
    // box, and the button tests do not see them in draws.
    listed_fake(kShapeDrawCopy, [this](GuestCpuState& c) {
      glyphs.push_back({names[arg<0>(c)], arg<1, int32_t>(c), arg<2, int32_t>(c)});
    });
    fill = &contract_fake(kRasterFillRectContract);
    // The fill is compared on five stack words: x, y, two figures that depend on the layout, and
    // the colour.
    fill->stack_words = 5;
    clip = &contract_fake(kGfxSetClipContract);
    begin = &contract_fake(kGfxBeginContract);
    begin->stack_words = 1;
    begin_screen = &contract_fake(kGfxBeginScreenContract);
    erase = &contract_fake(kFeCursorEraseRaceContract);
    cursor = &contract_fake(kFeCursorDrawRaceContract, fe_cursor_draw_race_answer);
    poll = &fake_routine(kOverlayTestPoll);
    guest_w32(kMouseSlotPoll, kOverlayTestPoll);
    // Eight different colours, 100 to 107, so that a swatch drawn for the wrong car is noticed.
    for (uint32_t i = 0; i < 8; ++i) guest_w8(kFeRoadColourList + i, 100 + i);
    // Defaults that the tests override as needed: high resolution, eight racing cars and one
    // player, which makes car 0 the player's car and the others computer cars.
    guest_w32(kRaceHighResolution, 1);
    guest_w32(rc(kRcRacingCars), 8);
    guest_w32(kPlayerCount, 1);
  }
  // Builds a shape header with width at +4, height at +6, x at +12 and y at +14, and stores the
  // record's address in the given slot.
  void picture(uint32_t slot, const std::string& name, int16_t x, int16_t y, int16_t w, int16_t h) {
    // The size of the name map picks the next free record: the first picture lands at 0x05300000,
    // the second at 0x05300020. An entry added to names by other means would shift the records
    // that follow.
    const uint32_t s = kOverlayTestShapes + 32 * static_cast<uint32_t>(names.size());
    names[s] = name;
    guest_w16(s + 4, static_cast<uint16_t>(w));
    guest_w16(s + 6, static_cast<uint16_t>(h));
    guest_w16(s + 12, static_cast<uint16_t>(x));
    guest_w16(s + 14, static_cast<uint16_t>(y));
    guest_w32(slot, s);
  }
  // Placed draws are recorded at the shape's own header position.
  void record(uint32_t s, int32_t x, int32_t y) {
    if (x == -1) {
      x = guest_rs16(s + 12);
      y = guest_rs16(s + 14);
    }
    // The count check gives an unknown address the name "?" without inserting it into names, so a
    // stray draw appears in the comparison and leaves the map unchanged.
    draws.push_back({names.count(s) != 0 ? names[s] : "?", x, y});
  }
  // Writes the text and its closing zero into the driver record of the given car. The loop runs to
  // i == size for that zero, so an empty text still overwrites the first byte of an earlier name.
  void name(uint32_t car, const std::string& text) {
    const uint32_t a = kOverlayDriverNames + kOverlayDriverRecordBytes * car;
    for (size_t i = 0; i <= text.size(); ++i) guest_w8(a + static_cast<uint32_t>(i), i < text.size() ? text[i] : 0);
  }
  std::map<uint32_t, std::string> names;
  // This draws hides the member of the same name in VcrFixture, which goes on collecting the
  // random draws. Tests of this class see the pictures.
  std::vector<OverlayDraw> draws, glyphs;
  FakeRoutine *fill, *clip, *begin, *begin_screen, *erase, *cursor, *poll;
};

std::string overlay_text_at(uint32_t a) { return reinterpret_cast<const char*>(guest_ptr(a)); }
void overlay_put_text(uint32_t a, const std::string& s) {
  for (size_t i = 0; i <= s.size(); ++i) guest_w8(a + static_cast<uint32_t>(i), i < s.size() ? s[i] : 0);
}

TEST_F(OverlayPanelTest, ArtIsFoundByNameAndTheRectanglesComeFromThePressedPictures) {
  // With kLinkWatchOnly at 0, the name at kOverlayButton1HeldName is looked up for all three
  // pictures of button 1; with 1, button 1 uses the ordinary name tables like the rest.
  for (uint16_t hold : {0, 1}) {
    SCOPED_TRACE(hold);
    guest_w16(kLinkWatchOnly, hold);
    guest_w32(kMiscShapeBank, kOverlayTestBank);
    uint32_t next = kOverlayTestNames;
    // Fills one pointer table with strings such as a1 to a12. The longest takes four bytes with
    // its zero and so fits the step of 8. next is shared between the calls, which keeps the
    // tables' strings from overlapping.
    auto name_table = [&](uint32_t table, uint32_t first, uint32_t last, const std::string& prefix) {
      for (uint32_t i = first; i <= last; ++i) {
        overlay_put_text(next, prefix + std::to_string(i));
        guest_w32(table + 4 * i, next);
        next += 8;
      }
    };
    // The single names are strings stored at the constant itself, whereas the numbered ones are
    // reached through a table of pointers.
    overlay_put_text(kOverlayBackground1Name, "bg1");
    overlay_put_text(kOverlayBackground2Name, "bg2");
    overlay_put_text(kOverlayNameBoxName, "box");
    overlay_put_text(kOverlayButton1HeldName, "one");
    name_table(kOverlayNormalNames, 1, 12, "a");
    name_table(kOverlaySelectedNames, 1, 12, "b");
    name_table(kOverlayPressedNames, 1, 12, "c");
    name_table(kOverlayFaceNames, 1, 5, "f");
    name_table(kOverlayFaceLitNames, 1, 5, "F");
    name_table(kOverlayGlyphNames, 0, 35, "g");
    std::vector<std::string> found;
    std::map<std::string, uint32_t> shapes;
    // Set again in each round because the lambda refers to found and shapes, which live for one
    // round only. It notes the order of the lookups and returns the same record when a name is
    // asked for again, as happens with "one".
    listed_fake(kShapeFind, [&](GuestCpuState& c) {
      EXPECT_EQ(arg<0>(c), kOverlayTestBank);
      const std::string n = overlay_text_at(arg<1>(c));
      found.push_back(n);
      if (shapes.count(n) == 0) {
        // The address uses the map size before the insertion, the fields below the size after it.
        // The fourth name of the first round, "one", gets x 12 and width 14, so the rectangle of
        // button 1 must be 12, 450, 26, 470.
        const uint32_t s = 0x05700000 + 32 * static_cast<uint32_t>(shapes.size());
        shapes[n] = s;
        guest_w16(s + 4, static_cast<uint16_t>(10 + shapes.size()));  // width
        guest_w16(s + 6, 20);
        guest_w16(s + 12, static_cast<uint16_t>(3 * shapes.size()));  // x
        guest_w16(s + 14, 450);
      }
      c.eax = shapes[n];
    });
    // Starts at a value other than 1 so that the last check proves the routine resets the face.
    guest_w32(kOverlayCameraFace, 4);
    reg_call(kOverlayPanelFindShapes);
    std::vector<std::string> expected = {"bg1", "bg2", "box"};
    // The lookup order is part of the check: for one button the normal, selected and pressed
    // picture, then the next button, then each face followed by its lit twin, then the glyphs.
    for (int n = 1; n <= 12; ++n) {
      for (const char* p : {"a", "b", "c"}) expected.push_back(n == 1 && hold == 0 ? "one" : p + std::to_string(n));
    }
    for (int i = 1; i <= 5; ++i) {
      expected.push_back("f" + std::to_string(i));
      expected.push_back("F" + std::to_string(i));
    }
    for (int j = 0; j < 36; ++j) expected.push_back("g" + std::to_string(j));
    EXPECT_EQ(found, expected);
    EXPECT_EQ(guest_r32(kOverlayNameBox), shapes["box"]);
    EXPECT_EQ(guest_r32(kOverlayNormal + 4 * 7), shapes["a7"]);
    EXPECT_EQ(guest_r32(kOverlaySelected + 4 * 7), shapes["b7"]);
    EXPECT_EQ(guest_r32(kOverlayCameraFacesLit + 4 * 5), shapes["F5"]);
    EXPECT_EQ(guest_r32(kOverlayGlyphs + 4 * 35), shapes["g35"]);
    for (uint32_t n = 1; n <= 12; ++n) {
      // The rectangles must follow the c names. Since widths and x differ from name to name, a
      // rectangle taken from the normal or selected picture would not match.
      const uint32_t s = shapes[n == 1 && hold == 0 ? "one" : "c" + std::to_string(n)];
      const uint32_t r = kOverlayRects + 16 * n;
      EXPECT_EQ(guest_r32(r), static_cast<uint32_t>(guest_rs16(s + 12)));
      EXPECT_EQ(guest_r32(r + 4), 450u);
      EXPECT_EQ(guest_r32(r + 8), static_cast<uint32_t>(guest_rs16(s + 12) + guest_rs16(s + 4)));
      EXPECT_EQ(guest_r32(r + 12), 470u);
    }
    EXPECT_EQ(guest_r32(kOverlayCameraFace), 1u);
  }
}

TEST_F(OverlayPanelTest, ButtonsAndFaceGoWhereTheStateSays) {
  struct Case {
    const char* name;
    // full goes to kOverlayRedraw and redraw to kOverlayRedrawRequest. highlighted is the button
    // still showing its selected picture from an earlier draw, which has to be put back when the
    // selection moves.
    uint32_t full, redraw, pressed, selected, highlighted, face;
    std::vector<OverlayDraw> expected;
    uint32_t selected_after, highlighted_after;
  };
  // With button 3 highlighted and 5 selected, A3 restores the old button, B5 marks the new one,
  // and highlighted becomes 5. A pressed button draws just its C picture, becomes the selected one
  // and leaves highlighted at 3. The face comes last in every case; pressing button 12 swaps in
  // the lit face, one pixel right and down, at 566, 456.
  const Case cases[] = {
      {"full redraw", 1, 0, 0, 3, 3, 2,
       {{"bg1", 0, 448}, {"bg2", 300, 448}, {"A1", 10, 452}, {"A3", 110, 452}, {"B3", 110, 452}, {"f2", 565, 455}}, 3, 3},
      {"selection moved", 0, 1, 0, 5, 3, 1, {{"A3", 110, 452}, {"B5", 210, 452}, {"f1", 565, 455}}, 5, 5},
      {"selection moved, no request", 0, 0, 0, 5, 3, 1, {{"A3", 110, 452}, {"B5", 210, 452}, {"f1", 565, 455}}, 5, 5},
      {"nothing new", 0, 0, 0, 5, 5, 1, {{"f1", 565, 455}}, 5, 5},
      {"pressed", 0, 1, 7, 0, 3, 1, {{"C7", 310, 452}, {"f1", 565, 455}}, 7, 3},
      {"camera pressed", 0, 1, 12, 0, 3, 4, {{"C12", 560, 452}, {"F4", 566, 456}}, 12, 3},
      {"camera selected", 0, 1, 0, 12, 3, 5, {{"A3", 110, 452}, {"B12", 560, 452}, {"F5", 565, 455}}, 12, 12},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.name);
    draws.clear();
    fill->calls.clear();
    guest_w32(kOverlayRedraw, k.full);
    guest_w32(kOverlayRedrawRequest, k.redraw);
    guest_w32(kOverlayPressed, k.pressed);
    guest_w32(kOverlaySelectedButton, k.selected);
    guest_w32(kOverlayHighlighted, k.highlighted);
    guest_w32(kOverlayCameraFace, k.face);
    // Car 2 is both the watched car and the one whose name is marked as shown, and its name is
    // empty. The expected lists can then leave out the name box.
    guest_w32(kWatchedCarIndex, 2);
    guest_w32(kOverlayNameShown, 2);
    name(2, "");
    reg_call(kOverlayPanelDrawButtons);
    std::vector<OverlayDraw> expected = k.expected;
    EXPECT_EQ(draws, expected);
    EXPECT_EQ(guest_r32(kOverlaySelectedButton), k.selected_after);
    EXPECT_EQ(guest_r32(kOverlayHighlighted), k.highlighted_after);
    // The eight swatches are expected even in the case where no button changes.
    EXPECT_EQ(fill->calls.size(), 8u) << "the swatches";
  }
}

// Cars 0 to 7 have buttons 3 to 10, so swatch i belongs to button 3 + i. Pressing button 5 moves
// swatch 2 only: in high resolution it is filled at 215, 456 with 5, 6 and colour 102; in the
// small layout at 214, 455 with 2, 1, since there it moves right but not down.
TEST_F(OverlayPanelTest, SwatchesSitOnTheCarButtonsInBothLayouts) {
  for (uint32_t tall : {1u, 0u}) {
    for (uint32_t pressed : {0u, 5u}) {
      fill->calls.clear();
      guest_w32(kRaceHighResolution, tall);
      guest_w32(kOverlayPressed, pressed);
      reg_call(kOverlayPanelDrawSwatches);
      ASSERT_EQ(fill->calls.size(), 8u);
      for (uint32_t i = 0; i < 8; ++i) {
        uint32_t x = static_cast<uint32_t>(overlay_left(static_cast<int32_t>(3 + i))) + (tall ? 4 : 3);
        uint32_t y = 452 + 3;
        if (3 + i == pressed) {
          x += 1;
          if (tall) y += 1;
        }
        const std::vector<uint32_t> expected = {x, y, tall ? 5u : 2u, tall ? 6u : 1u, 100 + i};
        EXPECT_EQ(fill->calls[i].stack, expected) << "tall " << tall << " pressed " << pressed << " swatch " << i;
      }
    }
  }
}

TEST_F(OverlayPanelTest, TheDriverNameIsCentredInTheBoxWithGapsForOtherCharacters) {
  // Glyph widths: 6 + j % 3 (digit d: 6 + d % 3; letter L: 6 + (10 + L) % 3).
  auto width = [](char ch) {
    // Gives the glyph index as SetUp numbers it. Or-ing 0x20 folds capitals to small letters, so B
    // and b both give 11 and a width of 8.
    const int j = ch >= '0' && ch <= '9' ? ch - '0' : 10 + (ch | 0x20) - 'a';
    return 6 + j % 3;
  };
  struct Case {
    const char* name;
    uint32_t tall, full;
    std::string text;
    bool box;
    std::string shown;  // glyphs drawn, ' ' for a gap
  };
  // Small letters are shown with the capital glyphs and other characters become gaps, including
  // one at the end, which still counts towards the width. Eight characters are drawn, while nine
  // give the box and no letters at all.
  const Case cases[] = {
      {"two letters, space, two digits", 1, 0, "Ab 12", true, "AB 12"},
      {"small layout", 0, 0, "Ab 12", true, "AB 12"},
      {"eight characters", 1, 0, "Zz-09Kk!", true, "ZZ 09KK "},
      {"nine characters", 1, 0, "ABCDEFGHI", true, ""},
      {"empty", 1, 0, "", true, ""},
      {"full redraw: no box", 1, 1, "Q", false, "Q"},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.name);
    draws.clear();
    glyphs.clear();
    guest_w32(kRaceHighResolution, k.tall);
    guest_w32(kOverlayRedraw, k.full);
    guest_w32(kWatchedCarIndex, 4);
    name(4, k.text);
    // A different name in the neighbouring record makes a wrong car index or record size visible.
    name(3, "WRONG");
    reg_call(kOverlayPanelDrawName, 4);
    const std::vector<OverlayDraw> box = k.box ? std::vector<OverlayDraw>{{"box", 400, 455}} : std::vector<OverlayDraw>{};
    EXPECT_EQ(draws, box);
    const int gap = k.tall != 0 ? 10 : 5;
    int total = 0;
    for (char ch : k.shown) total += ch == ' ' ? gap : width(ch);
    // Box and text are halved separately, each rounding down. "AB 12" in high resolution is 7 + 8
    // + 10 + 7 + 8 = 40 wide and starts at 450 - 20 = 430; the letters then stand at 430, 437, 455
    // and 462. With the gap of 5 the total is 35, half of it 17, and the start 433.
    int x = 400 + (100 >> 1) - (total >> 1);
    std::vector<OverlayDraw> expected;
    for (char ch : k.shown) {
      // A gap moves the position on and draws nothing, so it leaves no entry in the list.
      if (ch == ' ') {
        x += gap;
        continue;
      }
      expected.push_back({std::string("g") + ch, x, 458});
      x += width(ch);
    }
    EXPECT_EQ(glyphs, expected);
  }
}

// Either flag, the request or the full redraw, is enough to draw the panel. Without one there is
// no clip and no picture, yet the cursor is still erased and drawn once and both flags end at 0.
TEST_F(OverlayPanelTest, ThePanelDrawsOnlyWhenAskedOnTheRightTarget) {
  struct Case {
    uint32_t tall, low, redraw, full, pressed;
    bool drawn;
  };
  for (const Case& k : {Case{1, 0, 1, 0, 0, true}, Case{0, 1, 0, 1, 2, true}, Case{1, 0, 0, 0, 0, false},
                        Case{0, 1, 0, 0, 3, false}}) {
    draws.clear();
    clip->calls.clear();
    begin->calls.clear();
    begin_screen->calls.clear();
    poll->calls.clear();
    cursor->calls.clear();
    guest_w32(kRaceHighResolution, k.tall);
    guest_w32(kRaceLowResolution, k.low);
    guest_w32(kRaceOverlayBitmap, kOverlayTestBitmap);
    guest_w32(kOverlayRedrawRequest, k.redraw);
    guest_w32(kOverlayRedraw, k.full);
    guest_w32(kOverlayPressed, k.pressed);
    guest_w32(kOverlaySelectedButton, 3);
    guest_w32(kOverlayHighlighted, 3);
    reg_call(kOverlayPanelDraw);
    // The mouse poll is expected only while no button is pressed.
    EXPECT_EQ(poll->calls.size(), k.pressed == 0 ? 1u : 0u);
    EXPECT_EQ(!draws.empty(), k.drawn);
    ASSERT_EQ(clip->calls.size(), k.drawn ? 1u : 0u);
    if (k.drawn) {
      // The clip words are left, right, top, bottom: the bottom 32 rows of a 640 by 480 picture,
      // or the bottom 20 of a 320 by 200 one.
      const std::vector<uint32_t> strip = k.tall != 0 ? std::vector<uint32_t>{0, 640, 448, 480}
                                                      : std::vector<uint32_t>{0, 320, 180, 200};
      EXPECT_EQ(clip->calls[0].stack, strip);
      // In low resolution drawing begins on the overlay bitmap, otherwise on the screen; exactly
      // one of the two is begun.
      EXPECT_EQ(begin->calls.size(), k.low != 0 ? 1u : 0u);
      EXPECT_EQ(begin_screen->calls.size(), k.low != 0 ? 0u : 1u);
      if (k.low != 0) {
        EXPECT_EQ(begin->calls[0].stack[0], kOverlayTestBitmap);
      }
    }
    EXPECT_EQ(guest_r32(kOverlayRedrawRequest), 0u);
    EXPECT_EQ(guest_r32(kOverlayRedraw), 0u);
    EXPECT_EQ(erase->calls.size(), 1u);
    erase->calls.clear();
    ASSERT_EQ(cursor->calls.size(), 1u);
    // The cursor routine is told in eax whether a button is pressed, as 1 or 0 and not as the
    // button number.
    EXPECT_EQ(cursor->calls[0].regs.eax, k.pressed != 0 ? 1u : 0u);
  }
}

TEST_F(OverlayPanelTest, MouseAgainstTheActiveButtons) {
  contract_fake(kMouseSetAreaContract);
  struct Case {
    const char* name;
    int32_t x, y;
    uint16_t buttons;
    uint16_t hold;
    uint32_t cars, players, watched;
    uint32_t result, pressed, selected;
  };
  // Both edges of a rectangle count as inside: button 3 is hit at 110 and at 150, but not at 151.
  // With three cars, buttons 3 to 5 are active and 6 is not. Button 1 needs kLinkWatchOnly set,
  // and button 12 needs a watched car index below the number of players. A hover sets selected and
  // clears pressed; a press does the reverse.
  const Case cases[] = {
      {"hover 3, left bound", overlay_left(3), 452, 0, 0, 3, 1, 0, 1, 0, 3},
      {"hover 3, right bound", overlay_left(3) + 40, 476, 0, 0, 3, 1, 0, 1, 0, 3},
      {"one past 3", overlay_left(3) + 41, 460, 0, 0, 3, 1, 0, 0, 9, 9},
      {"press 5 with three cars", overlay_left(5), 460, 1, 0, 3, 1, 0, 1, 5, 0},
      {"press 6 with three cars", overlay_left(6), 460, 1, 0, 3, 1, 0, 0, 9, 9},
      {"press 10 with eight cars", overlay_left(10), 460, 1, 0, 8, 1, 0, 1, 10, 0},
      {"button 1 without hold", overlay_left(1), 460, 1, 0, 3, 1, 0, 0, 9, 9},
      {"button 1 with hold", overlay_left(1), 460, 1, 1, 3, 1, 0, 1, 1, 0},
      {"camera, own car", overlay_left(12), 460, 1, 0, 3, 1, 0, 1, 12, 0},
      {"camera, computer car", overlay_left(12), 460, 1, 0, 3, 1, 2, 0, 9, 9},
      {"next car", overlay_left(11) + 20, 460, 0, 0, 3, 1, 2, 1, 0, 11},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.name);
    guest_w16(kLinkWatchOnly, k.hold);
    guest_w32(rc(kRcRacingCars), k.cars);
    guest_w32(kPlayerCount, k.players);
    guest_w32(kWatchedCarIndex, k.watched);
    // 9 is a marker: a miss must leave both words at 9, while a hit writes both.
    guest_w32(kOverlayPressed, 9);
    guest_w32(kOverlaySelectedButton, 9);
    // A previous x of 0 differs from the x of each case, so the pointer counts as moved and the
    // hover cases are tested at all.
    guest_w32(kOverlayPrevX, 0);
    guest_w32(kCursorX, static_cast<uint32_t>(k.x));
    guest_w32(kCursorY, static_cast<uint32_t>(k.y));
    guest_w16(kMenuMouseButtons, k.buttons);
    EXPECT_EQ(reg_call(kOverlayPanelMouse), k.result);
    EXPECT_EQ(guest_r32(kOverlayPressed), k.pressed);
    EXPECT_EQ(guest_r32(kOverlaySelectedButton), k.selected);
    // Buttons and position are stored after a miss too, so the next call compares against the
    // latest pointer.
    EXPECT_EQ(guest_r32(kOverlayMouseButtons), k.buttons);
    EXPECT_EQ(guest_r32(kOverlayPrevX), static_cast<uint32_t>(k.x));
    EXPECT_EQ(guest_r32(kOverlayPrevY), static_cast<uint32_t>(k.y));
  }
  // A still pointer with no button down is not tested.
  guest_w32(kOverlaySelectedButton, 9);
  // The last case left the pointer on button 11 with no mouse button down and stored that same
  // position as the previous one. A repeat call must return 0 although the pointer is over an
  // active button.
  EXPECT_EQ(reg_call(kOverlayPanelMouse), 0u);
  EXPECT_EQ(guest_r32(kOverlaySelectedButton), 9u);
}

TEST_F(OverlayPanelTest, KeysMoveTheSelectionAndPressButtons) {
  std::deque<uint32_t> script;
  contract_fake(kMenuReadKeyRaceContract, [&](GuestCpuState& c) {
    // An empty script answers 0, which stands for no key.
    menu_read_key_race_answer(c, script.empty() ? 0 : script.front());
    if (!script.empty()) script.pop_front();
  });
  struct Case {
    const char* name;
    uint32_t key, last, cars, players, watched;
    uint16_t hold;
    uint32_t selected0;
    uint32_t result, selected, pressed;
  };
  // The arrows skip inactive buttons. With three cars, right from 5 goes to 11, and left from 2
  // wraps to 12 for a player's car, to 11 for a computer car, or to 1 when that button is active.
  // Up goes from 11 to the last car button and from 2 to 3; down goes from 3 to 2 and from the
  // last car button to 11. An arrow equal to the last key does nothing, whereas enter and space
  // press again even then.
  const Case cases[] = {
      {"right from 5, three cars", 0x4D00, 0, 3, 1, 0, 0, 5, 1, 11, 0},
      {"left from 11, three cars", 0x4B00, 0, 3, 1, 0, 0, 11, 1, 5, 0},
      {"left from 2, camera active", 0x4B00, 0, 8, 1, 0, 0, 2, 1, 12, 0},
      {"left from 2, computer car", 0x4B00, 0, 8, 1, 3, 0, 2, 1, 11, 0},
      {"left from 2, input held", 0x4B00, 0, 8, 1, 0, 1, 2, 1, 1, 0},
      {"left from 1, input held", 0x4B00, 0, 8, 1, 0, 1, 1, 1, 12, 0},
      {"right from 12", 0x4D00, 0, 8, 1, 0, 0, 12, 1, 2, 0},
      {"right from 12, input held", 0x4D00, 0, 8, 1, 0, 1, 12, 1, 1, 0},
      {"right from 11, computer car", 0x4D00, 0, 8, 1, 4, 0, 11, 1, 2, 0},
      {"right from 11, own car", 0x4D00, 0, 8, 1, 0, 0, 11, 1, 12, 0},
      {"up from 11", 0x4800, 0, 3, 1, 0, 0, 11, 1, 5, 0},
      {"up from 2", 0x4800, 0, 3, 1, 0, 0, 2, 1, 3, 0},
      {"up from 4", 0x4800, 0, 3, 1, 0, 0, 4, 0, 4, 0},
      {"down from 3", 0x5000, 0, 3, 1, 0, 0, 3, 1, 2, 0},
      {"down from the last car", 0x5000, 0, 3, 1, 0, 0, 5, 1, 11, 0},
      {"held right", 0x4D00, 0x4D00, 3, 1, 0, 0, 5, 0, 5, 0},
      {"enter", 0x0D, 0, 3, 1, 0, 0, 4, 1, 4, 4},
      {"space held over", 0x20, 0x20, 3, 1, 0, 0, 4, 1, 4, 4},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.name);
    script = {k.key};
    guest_w32(kOverlayLastKey, k.last);
    guest_w32(rc(kRcRacingCars), k.cars);
    guest_w32(kPlayerCount, k.players);
    guest_w32(kWatchedCarIndex, k.watched);
    guest_w16(kLinkWatchOnly, k.hold);
    guest_w32(kOverlaySelectedButton, k.selected0);
    guest_w32(kOverlayPressed, 0);
    guest_w32(kOverlayRedrawRequest, 0);
    EXPECT_EQ(reg_call(kOverlayPanelKeys), k.result);
    EXPECT_EQ(guest_r32(kOverlaySelectedButton), k.selected);
    EXPECT_EQ(guest_r32(kOverlayPressed), k.pressed);
    // A redraw is requested exactly when the key had an effect, so an ignored key costs no
    // drawing.
    EXPECT_EQ(guest_r32(kOverlayRedrawRequest), k.result);
    // The key is remembered even when it did nothing; that is how a held arrow is recognised on
    // the next call.
    EXPECT_EQ(guest_r32(kOverlayLastKey), k.key);
  }
}

TEST_F(OverlayPanelTest, HeldKeysPressButtonsForCarsThatRace) {
  // The key reader has nothing to offer here, so the presses can only come from the key state
  // table.
  contract_fake(kMenuReadKeyRaceContract, [](GuestCpuState& c) { menu_read_key_race_answer(c, 0); });
  struct Case {
    std::vector<uint32_t> scans;
    uint32_t cars;
    uint32_t result, pressed;
  };
  // Codes 0x02 to 0x09 stand for buttons 3 to 10, that is code + 1, and count only if that car
  // races. With three cars 0x05 would be button 6 and is passed over, so 0x05 and 0x03 together
  // press button 4. When 0x33 and 0x34 are both down, 0x33 wins.
  const Case cases[] = {
      {{0x33}, 3, 1, 2},       {{0x34}, 3, 1, 11},      {{0x02}, 1, 1, 3},     {{0x04}, 3, 1, 5},
      {{0x05}, 3, 0, 0},       {{0x09}, 8, 1, 10},      {{0x05, 0x03}, 3, 1, 4}, {{0x33, 0x34}, 3, 1, 2},
      {{}, 3, 0, 0},
  };
  for (const Case& k : cases) {
    // The table keeps its contents between cases, so it is cleared before the keys of this case
    // are set.
    for (uint32_t s = 0; s < 0x40; ++s) guest_w8(kKeyStateTable + s, 0);
    for (uint32_t s : k.scans) guest_w8(kKeyStateTable + s, 1);
    guest_w32(rc(kRcRacingCars), k.cars);
    guest_w32(kOverlayPressed, 0);
    // The last key must drop to 0 once no key is read; otherwise a second press of the same arrow
    // would be taken for a held one.
    guest_w32(kOverlayLastKey, 0x4D00);
    EXPECT_EQ(reg_call(kOverlayPanelKeys), k.result) << k.scans.size() << " keys, first " << (k.scans.empty() ? 0 : k.scans[0]);
    EXPECT_EQ(guest_r32(kOverlayPressed), k.pressed);
    EXPECT_EQ(guest_r32(kOverlayLastKey), 0u);
  }
}

// Through the program's own routine table: the action table names the five actions by their code
// addresses; any other address is run as game code.
class OverlayPanelActionTest : public OverlayPanelTest {
 protected:
  void SetUp() override {
    OverlayPanelTest::SetUp();
    // The dispatch filled from the program's own routine table, as the loader fills it.
    const RoutineTableView table = routine_table();
    dispatch_table_build(table.rows, table.count);
    // (Beyond their contracts: the camera's placement and pick are only recorded here.)
    placement = &contract_fake(kCamSetPlacementContract);
    pick = &contract_fake(kCamPickTargetContract);
    resume = &contract_fake(kSfxResumeLoopsContract, sfx_resume_loops_answer);
    move = &contract_fake(kFeMouseMoveContract, fe_mouse_move_answer);
    contract_fake(kMouseSetAreaContract);
    keys = &contract_fake(kMenuReadKeyRaceContract, [this](GuestCpuState& c) {
      menu_read_key_race_answer(c, script.empty() ? 0 : script.front());
      if (!script.empty()) script.pop_front();
    });
    // A fake at an address that no action uses, for the test that puts it into the action table.
    other = &fake_routine(0x403300);
    const uint32_t actions[12] = {kOverlayActAbort, kOverlayActPrevious, kOverlayActWatch, kOverlayActWatch,
                                  kOverlayActWatch, kOverlayActWatch,    kOverlayActWatch, kOverlayActWatch,
                                  kOverlayActWatch, kOverlayActWatch,    kOverlayActNext,  kOverlayActPick};
    // Unlike the picture tables, the action table has no unused first entry: button n is at index
    // n - 1, so button 11 is entry 10.
    for (uint32_t n = 0; n < 12; ++n) guest_w32(kOverlayActionTable + 4 * n, actions[n]);
    guest_w32(rc(kRcRacingCars), 3);
    guest_w32(kPlayerCount, 1);
    guest_w16(kLinkWatchOnly, 1);
  }
  // One input step with the mouse on button n (0: away) and its button down or up.
  void step(int32_t n, bool down) {
    guest_w32(kCursorX, n != 0 ? static_cast<uint32_t>(overlay_left(n) + 5) : 5);
    guest_w32(kCursorY, n != 0 ? 460 : 300);
    guest_w16(kMenuMouseButtons, down ? 1 : 0);
    reg_call(kOverlayPanelInput);
  }
  FakeRoutine *placement, *pick, *resume, *move, *keys, *other;
  std::deque<uint32_t> script;
};

TEST_F(OverlayPanelActionTest, TheProgramsTableHoldsEveryRoutineOfTheReplayPanels) {
  const RoutineTableView table = routine_table();
  auto row_at = [&](uint32_t address) -> const RoutineRow* {
    for (size_t i = 0; i < table.count; ++i) {
      if (table.rows[i].address == address) return &table.rows[i];
    }
    return nullptr;
  };
  // Asserted before the row is read, since row_at gives a null pointer for an address that is not
  // in the table.
  ASSERT_NE(row_at(kOverlayPanelInput), nullptr);
  EXPECT_EQ(std::string(row_at(kOverlayPanelInput)->name), "overlay_panel_input");
  EXPECT_EQ(std::string(row_at(kReplayCommand)->name), "replay_command");
}

TEST_F(OverlayPanelActionTest, PreviousCarWrapsAndActsOncePerPress) {
  guest_w32(kWatchedCarIndex, 0);
  step(2, true);
  EXPECT_EQ(guest_r32(kWatchedCarIndex), 2u);  // from car 0 to the last racing car
  ASSERT_EQ(placement->calls.size(), 1u);
  EXPECT_EQ(placement->calls[0].regs.eax, kMainCamera);
  // edx carries the address of the car record, not the car's index.
  EXPECT_EQ(placement->calls[0].regs.edx, car(2));
  EXPECT_EQ(placement->calls[0].regs.ebx, 4u);
  // The number of the button that has acted is kept while it stays down. Without it, the held
  // steps below would go on from car 2 to 1 and 0.
  EXPECT_EQ(guest_r32(kOverlayActed), 2u);
  step(2, true);  // still held
  step(2, true);
  EXPECT_EQ(guest_r32(kWatchedCarIndex), 2u);
  step(2, false);  // released on the button: selected, not pressed
  EXPECT_EQ(guest_r32(kOverlayPressed), 0u);
  EXPECT_EQ(guest_r32(kOverlaySelectedButton), 2u);
  // The release clears the mark, so the next press of the same button acts again and goes from car
  // 2 to car 1.
  EXPECT_EQ(guest_r32(kOverlayActed), 0u);
  step(2, true);
  EXPECT_EQ(guest_r32(kWatchedCarIndex), 1u);
  EXPECT_EQ(placement->calls.size(), 2u);
}

TEST_F(OverlayPanelActionTest, EachNamedActionAndAnUnnamedAddress) {
  // Next car wraps from the last racing car to 0.
  guest_w32(kWatchedCarIndex, 2);
  step(11, true);
  EXPECT_EQ(guest_r32(kWatchedCarIndex), 0u);
  // A step away from the buttons with the mouse button up separates the presses, so that the next
  // action starts from a released panel.
  step(0, false);
  // A car button watches its car and brings the engine loops back, on every held step only once.
  step(4, true);
  step(4, true);
  // Button 4 is the second car button, so it watches car 1.
  EXPECT_EQ(guest_r32(kWatchedCarIndex), 1u);
  EXPECT_EQ(resume->calls.size(), 1u);
  step(0, false);
  // The camera button lets the camera pick its car while a player's car is watched.
  guest_w32(kWatchedCarIndex, 0);
  step(12, true);
  ASSERT_EQ(pick->calls.size(), 1u);
  EXPECT_EQ(pick->calls[0].regs.eax, kMainCamera);
  step(0, false);
  // Button 1 aborts the linked race.
  step(1, true);
  EXPECT_EQ(guest_r16(kLinkAbort), 1u);
  step(0, false);
  // An address the table does not name runs as game code.
  guest_w32(kOverlayActionTable + 4 * 10, 0x403300);
  step(11, true);
  EXPECT_EQ(other->calls.size(), 1u);
  // Such a call is made with the address of the input routine itself as its return address.
  EXPECT_EQ(other->calls[0].return_address, kOverlayPanelInput);
}

TEST_F(OverlayPanelActionTest, KeysPressAndPutThePointerOnTheSelectedButton) {
  guest_w32(kWatchedCarIndex, 0);
  guest_w32(kOverlaySelectedButton, 4);
  // The previous position equals the cursor and no mouse button is down, so the mouse has nothing
  // to report and the scripted enter key decides.
  guest_w32(kOverlayPrevX, 5);
  guest_w32(kOverlayPrevY, 300);
  guest_w32(kCursorX, 5);
  guest_w32(kCursorY, 300);
  guest_w16(kMenuMouseButtons, 0);
  script = {0x0D};
  reg_call(kOverlayPanelInput);
  EXPECT_EQ(guest_r32(kWatchedCarIndex), 1u);
  ASSERT_EQ(move->calls.size(), 1u);
  // The pointer goes to the middle of the button's rectangle: 160 + 20 = 180 and 452 + 12 = 464.
  EXPECT_EQ(move->calls[0].regs.eax, static_cast<uint32_t>(overlay_left(4) + 20));
  EXPECT_EQ(move->calls[0].regs.edx, 452u + 12);
  EXPECT_EQ(guest_r32(kCursorX), static_cast<uint32_t>(overlay_left(4) + 20));
  EXPECT_EQ(guest_r32(kCursorY), 452u + 12);
  // The next step sees the pointer arrive on the button: the press stays and its car action
  // repeats harmlessly (that car is already watched).
  reg_call(kOverlayPanelInput);
  EXPECT_EQ(guest_r32(kOverlayPressed), 4u);
  EXPECT_EQ(guest_r32(kWatchedCarIndex), 1u);
  // The second step must not move the pointer again.
  EXPECT_EQ(move->calls.size(), 1u);
  // No key and the pointer still: the pressed button is released.
  reg_call(kOverlayPanelInput);
  EXPECT_EQ(guest_r32(kOverlayPressed), 0u);
  EXPECT_EQ(guest_r32(kOverlaySelectedButton), 4u);
  // The release changes the look of the button, so a redraw has to be requested.
  EXPECT_EQ(guest_r32(kOverlayRedrawRequest), 1u);
}

TEST_F(OverlayPanelTest, RoadNodeStepLengthMeasuresToTheNextNodeThroughTheMask) {
  std::vector<int32_t> seen;
  // Keeps the vector handed over in eax before answering. The length alone would not show a wrong
  // sign or swapped components.
  contract_fake(kVecLengthContract, [&](GuestCpuState& c) {
    seen = {guest_rs32(c.eax), guest_rs32(c.eax + 4), guest_rs32(c.eax + 8)};
    vec_length_answer(c);
  });
  constexpr uint32_t nodes = 0x05800000;
  guest_w32(kTrackNodeTable, nodes);
  guest_w32(kTsNodeMask, 7);
  // Nodes are 36 bytes apart, with x, y and z at +8, +12 and +16.
  auto node = [&](uint32_t i, int32_t x, int32_t y, int32_t z) {
    guest_w32(nodes + 36 * i + 8, static_cast<uint32_t>(x));
    guest_w32(nodes + 36 * i + 12, static_cast<uint32_t>(y));
    guest_w32(nodes + 36 * i + 16, static_cast<uint32_t>(z));
  };
  // One unit in 16.16 fixed point; the lengths come back in the same scale.
  constexpr int32_t m = 0x10000;
  node(2, 100 * m, -50 * m, 7 * m);
  node(3, 97 * m, -46 * m, 7 * m);
  node(7, 1 * m, 2 * m, 3 * m);
  node(0, 3 * m, -1 * m, 9 * m);
  // Node 3 minus node 2 is -3, 4, 0, which gives the whole length 5.
  EXPECT_EQ(reg_call(kRoadNodeStepLength, 2), 5u * m);
  EXPECT_EQ(seen, (std::vector<int32_t>{-3 * m, 4 * m, 0}));
  // 7 + 1 = 8, and 8 & 7 = 0. Node 0 minus node 7 is 2, -3, 6, with length 7 because 4 + 9 + 36 =
  // 49.
  EXPECT_EQ(reg_call(kRoadNodeStepLength, 7), 7u * m) << "node 8 is node 0 through the mask";
  EXPECT_EQ(seen, (std::vector<int32_t>{2 * m, -3 * m, 6 * m}));
}

}  // namespace
