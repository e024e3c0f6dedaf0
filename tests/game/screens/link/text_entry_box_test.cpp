// The two-field text entry box over the menu screen's picture: the darkened, framed strip while the
// entry runs, the strip put back byte for byte, the edited text written back only on accept, the
// working copy bounded by its field, and the titles by the language flag.
#include "tests/game/screens/link/modem_screens_fixture.h"

namespace {
constexpr uint32_t kBoxWideText = kLinkSettings + kLsInit, kBoxNarrowText = kLinkSettings + kLsPrefix;

class TextEntryBoxTest : public ModemScreensTest {
 protected:
  void SetUp() override {
    ModemScreensTest::SetUp();
    text(kBoxWideTitleFirst, "Init");
    text(kBoxWideTitleSecond, "Init!");
    text(kBoxNarrowTitleFirst, "Dial");
    text(kBoxNarrowTitleSecond, "Wahl!");
    guest_string_write(kBoxWideText, "ATZ");
    guest_string_write(kBoxNarrowText, "ATDT");
  }
  std::vector<uint8_t> strip(bool wide) const { return area(image_of(screen), wide ? 0 : 80, 190, wide ? 640 : 480, 100); }
  // The colour the title is drawn in: the one text_select_colour takes for the low word of the
  // pixel value of 0x00AA00.
  char title_colour() {
    const uint32_t v = call_args(cpu, kGfxRgbToPixel, file_layer_test::kCaller, {0xFF00AA00}) & 0xFFFF;
    return v == 1 ? 'G' : v == 2 ? 'R' : v == 3 ? 'W' : 'B';
  }
};

TEST_F(TextEntryBoxTest, EachBoxDarkensAndFramesItsStripAndPutsItBack) {
  for (bool wide : {true, false}) {
    SCOPED_TRACE(wide ? "wide" : "narrow");
    const uint32_t w = wide ? 640 : 480;
    const std::vector<uint8_t> before = strip(wide);
    std::vector<uint8_t> during;
    during_entry = [&](uint32_t) { during = strip(wide); };
    log.clear();
    typed = {{"AT&F", true}};
    run(kTextEntryBox, wide ? 0xABCD0001u : 0xABCD0000u);
    EXPECT_EQ(strip(wide), before);
    EXPECT_EQ(guest_string(wide ? kBoxWideText : kBoxNarrowText), "AT&F");
    EXPECT_EQ(lines("entry"), (std::vector<std::string>{wide ? "entry modem 40" : "entry run 20"}));
    EXPECT_EQ(lines("centred"), (std::vector<std::string>{std::string("centred ") + (wide ? "Init 320" : "Dial 240") + ",10 " + title_colour()}));
    EXPECT_EQ(count("bitmap " + std::to_string(w) + "x100"), 2u);
    EXPECT_EQ(count("destroy"), 2u);
    EXPECT_EQ(count("cursor"), 1u);
    EXPECT_EQ(count("present"), 3u) << "twice with the box, once without";
    const uint8_t red = static_cast<uint8_t>(call_args(cpu, kGfxRgbToPixel, file_layer_test::kCaller, {0xFF0000}));
    ASSERT_EQ(during.size(), before.size());
    for (uint32_t y = 0; y < 100; ++y)
      for (uint32_t x = 0; x < w; ++x) {
        const bool frame = ((x == 2 || x == w - 3) && y >= 2 && y <= 97) || ((y == 2 || y == 97) && x >= 2 && x <= w - 3) ||
                           ((x == 3 || x == w - 4) && y >= 3 && y <= 96) || ((y == 3 || y == 96) && x >= 3 && x <= w - 4);
        const uint8_t was = before[y * w + x];
        ASSERT_EQ(during[y * w + x], frame ? red : guest_r8(kRemapTable + was)) << x << "," << y;
      }
  }
}

TEST_F(TextEntryBoxTest, LeavingKeepsTheTextAndAnEmptiedEntryIsStored) {
  typed = {{"TYPED", false}};
  run(kTextEntryBox, 0);
  EXPECT_EQ(guest_string(kBoxNarrowText), "ATDT");
  typed = {{"", true}};
  run(kTextEntryBox, 1);
  EXPECT_EQ(guest_string(kBoxWideText), "");
}

TEST_F(TextEntryBoxTest, TheWorkingCopyHoldsAtMostTheFieldAndEnds) {
  for (uint32_t i = 0; i < 40; ++i) guest_w8(kBoxNarrowText + i, 'N');  // the field full, no end
  guest_string_write(kLinkSettings + kLsNumber, "5551234");             // what follows it
  for (uint32_t i = 0; i < 60; ++i) guest_w8(kBoxWideText + i, 'W');
  std::vector<std::string> seen;
  during_entry = [&](uint32_t edited) { seen.push_back(guest_text(edited)); };
  run(kTextEntryBox, 0);
  run(kTextEntryBox, 1);
  EXPECT_EQ(seen, (std::vector<std::string>{std::string(40, 'N'), std::string(60, 'W')}));
}

TEST_F(TextEntryBoxTest, TheTitlesFollowTheLanguageFlag) {
  guest_w16(kLanguageFlag, 1);
  run(kTextEntryBox, 1);
  run(kTextEntryBox, 0);
  const std::vector<std::string> titles = lines("centred");
  ASSERT_EQ(titles.size(), 2u);
  EXPECT_EQ(titles[0].substr(0, 14), "centred Init! ");
  EXPECT_EQ(titles[1].substr(0, 14), "centred Wahl! ");
}

}  // namespace
