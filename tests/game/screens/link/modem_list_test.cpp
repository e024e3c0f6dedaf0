// The modem list page over the modem entries: where it opens for the chosen entry, scrolling,
// choosing a row (40 bytes into each of the three texts), leaving by Esc or the right button.
#include "tests/game/screens/link/modem_screens_fixture.h"

namespace {

// Drives the modem list page with scripted keys and clicks, then checks the linked settings and
// the log of what was drawn and played. SetUp lays the art names and fills the settings with a
// pattern; a test adds entries, may name the chosen one, and schedules input by tick before
// running the page. The input has to lead out of the page, by a choice, Esc or the right button,
// because the run lasts until the page closes.
class ModemListTest : public ModemScreensTest {
 protected:
  void SetUp() override {
    ModemScreensTest::SetUp();
    text(kMlShapeFile, "mlist.shp");
    text(kMlBackground, "mbak");
    text(kMlUpLit, "mup!");
    text(kMlDownLit, "mdn!");
    text(kMlLeaveLit, "mlv!");
    text(kMlFrameFormat, "mfr%d");
    std::vector<std::string> names = {"mbak", "mup!", "mdn!", "mlv!"};
    for (uint32_t n = 1; n <= 7; ++n) names.push_back("mfr" + std::to_string(n));
    archive(names);
    // The x value carries the item number, so a logged pointer move to 611 means item 11.
    for (uint32_t i = 0; i < 14; ++i) {
      guest_w16(kMlPointerX + 2 * i, static_cast<uint16_t>(600 + i));  // outside every hot spot
      guest_w16(kMlPointerY + 2 * i, 10);
    }
    // The pattern has no zero bytes, so both copied padding and a write past a field show up. The
    // name is written afterwards, or the pattern would cover it; "none" matches no entry.
    for (uint32_t i = 0; i < kModemSettingsCopyBytes; ++i) guest_w8(kLinkSettings + i, static_cast<uint8_t>(0x40 + i % 50));
    guest_string_write(kLinkSettings + kLsName, "none");
  }
  // Each entry holds three texts at offsets 0, 40 and 80. They are written in that order, so a
  // name longer than 39 characters loses its tail and its end to the INIT text at byte 40.
  void entries(uint32_t n, const std::string& prefix = "MODEM ") {
    for (uint32_t i = 0; i < n; ++i) {
      const uint32_t e = kModemEntries + kModemEntryBytes * i;
      for (uint32_t b = 0; b < kModemEntryBytes; ++b) guest_w8(e + b, 0);
      guest_string_write(e, (prefix + std::to_string(i)).c_str());
      guest_string_write(e + 40, ("INIT" + std::to_string(i)).c_str());
      guest_string_write(e + 80, ("DIAL" + std::to_string(i)).c_str());
    }
    guest_w32(kModemCount, n);
  }
  // Schedules the keys three ticks apart from tick 100, which leaves passes without a key between
  // them; the page needs one before it acts on Enter after an arrow.
  void press(const std::vector<uint32_t>& ks) {
    uint32_t t = 100;
    for (uint32_t k : ks) {
      tap(t, k);
      t += 3;
    }
  }
  // The rows of the first drawing that shows a row in gold (the opening's last frames), by text.
  std::vector<std::string> opened_rows() const {
    // Splits the logged texts into drawings: a text at 27,24 is the top row and starts a new one.
    std::vector<std::vector<std::string>> drawings;
    for (const std::string& l : log) {
      if (l.rfind("fitted ", 0) != 0) continue;
      if (drawings.empty() || l.find(" 27,24 ") != std::string::npos) drawings.emplace_back();
      drawings.back().push_back(l.substr(7));
    }
    for (const auto& d : drawings)
      for (const std::string& r : d)
        if (r.back() == 'G') return d;
    return {};
  }
};

TEST_F(ModemListTest, ItOpensOnTheChosenEntryAndARowCopiesItsThreeTexts) {
  entries(5);
  guest_string_write(kLinkSettings + kLsName, "MODEM 2");
  const std::string rest_before = bytes_at(kLinkSettings + kLsInit + 40, 20);
  press({kMenuKeyDown, kMenuKeyEnter});
  run(kModemListScreen);
  EXPECT_EQ(opened_rows().front(), "MODEM 0 27,24 w140 B");
  // Rows are 21 pixels apart from y 24, so the third is at 24 + 2 * 21 = 66.
  EXPECT_EQ(opened_rows()[2], "MODEM 2 27,66 w140 G");
  auto field = [](const std::string& t) {
    // Padded with zeros to 40 bytes, because the copy must also clear the old pattern behind the
    // text.
    std::string f = t;
    f.resize(40, '\0');
    return f;
  };
  EXPECT_EQ(bytes_at(kLinkSettings + kLsName, 40), field("MODEM 3"));
  EXPECT_EQ(bytes_at(kLinkSettings + kLsInit, 40), field("INIT3"));
  EXPECT_EQ(bytes_at(kLinkSettings + kLsPrefix, 40), field("DIAL3"));
  EXPECT_EQ(bytes_at(kLinkSettings + kLsInit + 40, 20), rest_before) << "the first text's last 20 bytes stay";
  // Sound 72 marks a chosen row; a visit left without a choice gives just the two 73s.
  EXPECT_EQ(sounds, (std::vector<uint32_t>{73, 72, 73}));
  EXPECT_EQ(count("free shapes"), 1u);
  // Seven animation frames for opening and seven for closing.
  EXPECT_EQ(lines("keyed").size(), 14u);
}

TEST_F(ModemListTest, OfTwentyFiveEntriesTheChosenOneOpensAtItsPlace) {
  entries(25);
  // Ten rows are shown, so the list can start no later than entry 25 - 10 = 15. MODEM 3 can stand
  // at the top, while MODEM 20 falls on the row of index 5, at y 24 + 5 * 21 = 129.
  const std::pair<const char*, std::string> rows[] = {{"MODEM 3", "MODEM 3 27,24 w140 G"}, {"MODEM 20", "MODEM 20 27,129 w140 G"}};
  for (const auto& [chosen, lit] : rows) {
    SCOPED_TRACE(chosen);
    // opened_rows takes the first match in the log and the keys are tied to ticks, so log, keys
    // and tick counter all restart for the second row.
    log.clear();
    keys.clear();
    guest_w32(kTickCounter, 0);
    guest_string_write(kLinkSettings + kLsName, chosen);
    press({kMenuKeyEsc});
    run(kModemListScreen);
    bool found = false;
    for (const std::string& r : opened_rows()) found = found || r == lit;
    EXPECT_TRUE(found);
    EXPECT_EQ(opened_rows().front(), std::string(chosen) == "MODEM 3" ? lit : "MODEM 15 27,24 w140 B");
  }
}

TEST_F(ModemListTest, DownOnTheScrollButtonScrollsUntilTheLastEntryIsOnRow10) {
  entries(12);
  // Parentheses make nine copies of the key; braces would make a list of two values.
  std::vector<uint32_t> ks(9, kMenuKeyDown);  // rows 2 to 10
  ks.push_back(kMenuKeyDown);                 // the scroll-down button
  ks.insert(ks.end(), 4, kMenuKeyDown);       // scrolls twice, then no further
  ks.push_back(kMenuKeyUp);                   // row 10: the last entry
  ks.push_back(kMenuKeyEnter);
  press(ks);
  run(kModemListScreen);
  // After two scrolls the top row shows entry 2, so row 10 holds entry 2 + 9 = 11, the last of the
  // twelve.
  EXPECT_EQ(guest_string(kLinkSettings + kLsName), "MODEM 11");
  EXPECT_GE(count("draw mdn! 91,241"), 1u);
}

TEST_F(ModemListTest, ALongNameIsShownByItsFirst20CharactersAndCopiedBy40) {
  entries(1, std::string(44, 'L'));
  press({kMenuKeyEnter});
  run(kModemListScreen);
  EXPECT_EQ(opened_rows().front(), std::string(20, 'L') + " 27,24 w140 G");
  EXPECT_EQ(bytes_at(kLinkSettings + kLsName, 40), std::string(40, 'L')) << "no end within the 40 bytes";
  // The byte just after the name field must still hold its pattern value, 0x40 + 40 = 0x68.
  EXPECT_EQ(guest_r8(kLinkSettings + kLsName + 40), 0x40 + 40 % 50) << "nothing past them";
}

TEST_F(ModemListTest, WithNoEntriesEnterDoesNothingAndDownGoesToTheScrollButton) {
  entries(0);
  const std::string before = settings();
  press({kMenuKeyEnter, kMenuKeyDown, kMenuKeyEsc});
  run(kModemListScreen);
  EXPECT_EQ(settings(), before);
  EXPECT_TRUE(lines("fitted").empty());
  // With no rows to stop on, a single Down passes over all ten row places.
  EXPECT_EQ(lines("pointer").back(), "pointer 611,10") << "item 11's point";
  EXPECT_EQ(sounds, (std::vector<uint32_t>{73, 73}));
}

TEST_F(ModemListTest, TheRightButtonLeavesWithoutChoosing) {
  entries(3);
  const std::string before = settings();
  click(100, 2);
  run(kModemListScreen);
  EXPECT_EQ(settings(), before);
  EXPECT_EQ(count("feedback"), 1u);
}

}  // namespace

namespace {

TEST_F(ModemListTest, AnEnterRightAfterAHandledArrowOnlyShowsTheClickFeedback) {
  entries(3);
  const std::string before = settings();
  keys[100] = kMenuKeyDown;   // handled: keys disarmed
  keys[101] = kMenuKeyEnter;  // no pass without a key, fewer than 16 ticks: feedback only
  // A key value stays in force until the next tick listed, so this zero limits the Enter to one
  // pass, tick 101.
  keys[102] = 0;
  tap(200, kMenuKeyEsc);
  run(kModemListScreen);
  EXPECT_EQ(settings(), before);
  EXPECT_EQ(count("feedback"), 1u);
  EXPECT_EQ(sounds, (std::vector<uint32_t>{73, 73})) << "no row chosen";
  // A held Enter keeps restarting the wait; after a pass without a key it acts.
  log.clear();
  sounds.clear();
  keys.clear();
  guest_w32(kTickCounter, 0);
  keys[100] = kMenuKeyDown;
  keys[101] = kMenuKeyEnter;
  // Enter is held from tick 101 to 139, far longer than the 16 ticks, yet chooses nothing, since
  // each pass with a key restarts the wait.
  keys[140] = 0;
  tap(150, kMenuKeyEnter);
  run(kModemListScreen);
  EXPECT_GE(count("feedback"), 30u) << "every pass of the held Enter";
  // The Down at tick 100 had moved from MODEM 0 to MODEM 1, and the fresh Enter at tick 150
  // chooses it.
  EXPECT_EQ(guest_string(kLinkSettings + kLsName), "MODEM 1");
  EXPECT_EQ(sounds, (std::vector<uint32_t>{73, 72, 73}));
}

}  // namespace
