// The modem settings page driven by menu keys and the mouse: each item's step of the settings, the
// undo of all 190 bytes, the per-item code tables of the two leave buttons, the text entry box
// and the modem list page it opens, the key repeat and the idle close.
#include "tests/game/screens/link/modem_screens_fixture.h"

namespace {
constexpr uint32_t kMsTestIrq = kLinkSettings + kLsInterrupt, kMsTestPort = kLinkSettings + kLsPort;
constexpr uint32_t kMsTestOption = kLinkSettings + kLsTone;

class ModemSettingsTest : public ModemScreensTest {
 protected:
  void SetUp() override {
    ModemScreensTest::SetUp();
    text(kMsShapeFile, "mset.shp");
    text(kMsCubeFile, "mset.cub");
    text(kMsPalette, "!pal");
    text(kMsBackground, "sbak");
    text(kMsIrqFormat, "I%d");
    text(kMsPortFormat, "P%d");
    text(kMsOptionOnFirst, "on");
    text(kMsOptionOffFirst, "off");
    text(kMsOptionOnSecond, "an");
    text(kMsOptionOffSecond, "aus");
    std::vector<std::string> names = {"!pal", "sbak", "mbak", "mup!", "mdn!", "mlv!"};
    for (uint32_t i = 0; i < 8; ++i) {
      names.push_back("L" + std::to_string(i) + "ht");
      if (i != 7) text(kMsLit[i], names.back());  // item 7's lit look is the list page's leave tab
      names.push_back("N" + std::to_string(i) + "nm");
      text(kMsNormal[i], names.back());
    }
    text(kMlLeaveLit, "mlv!");
    text(kMlShapeFile, "mlist.shp");
    text(kMlBackground, "mbak");
    text(kMlUpLit, "mup!");
    text(kMlDownLit, "mdn!");
    text(kMlFrameFormat, "mfr%d");
    for (uint32_t n = 1; n <= 7; ++n) names.push_back("mfr" + std::to_string(n));
    archive(names);
    text(kBoxNarrowTitleFirst, "Dial");
    text(kBoxWideTitleFirst, "Init");
    for (uint32_t i = 0; i < 8; ++i) {
      guest_w16(kMsPointerX + 2 * i, static_cast<uint16_t>(i < 7 ? 100 : 400));  // inside item i
      guest_w16(kMsPointerY + 2 * i, static_cast<uint16_t>(kItemY[i]));
    }
    for (uint32_t i = 0; i < 14; ++i) {
      guest_w16(kMlPointerX + 2 * i, static_cast<uint16_t>(600 + i));
      guest_w16(kMlPointerY + 2 * i, 10);
    }
    tables(true);
    for (uint32_t i = 0; i < kModemSettingsCopyBytes; ++i) guest_w8(kLinkSettings + i, static_cast<uint8_t>(0x30 + i % 40));
    guest_string_write(kLinkSettings + kLsName, "HAYES");
    guest_string_write(kLinkSettings + kLsInit, "ATZ");
    guest_string_write(kLinkSettings + kLsPrefix, "ATDT");
    guest_w16(kMsTestPort, 0);
    guest_w16(kMsTestIrq, 2);
    guest_w16(kMsTestOption, 0);
  }
  static constexpr uint32_t kItemY[8] = {100, 160, 220, 280, 340, 400, 450, 450};
  // The code tables of items 6 and 7: undo on item 6 (the first of each pair) or on item 7.
  static void tables(bool undo_on_6) {
    const uint32_t normal[2] = {kMsNormalLeaveA, kMsNormalLeaveB}, lit[2] = {kMsLitLeaveA, kMsLitLeaveB};
    const uint32_t action[2] = {kMsUndoAndLeave, kMsLeave};
    for (uint32_t k = 0; k < 2; ++k) {
      guest_w32(kMsNormalTable + 4 * (6 + k), normal[k]);
      guest_w32(kMsLitTable + 4 * (6 + k), lit[k]);
      guest_w32(kMsActionTable + 4 * (6 + k), action[undo_on_6 ? k : 1 - k]);
    }
  }
  // Taps the keys from tick 100 on, 30 ticks apart (past the cool-down).
  void press(const std::vector<uint32_t>& ks) {
    uint32_t t = 100;
    for (uint32_t k : ks) {
      tap(t, k);
      t += 30;
    }
  }
  uint32_t page() { return run(kModemSettingsScreen); }
};

TEST_F(ModemSettingsTest, EscPutsBackAllOfTheSettingsAfterEveryItemChangedThem) {
  const std::string before = settings();
  typed = {{"ATX4", true}, {"AT&F", true}};
  guest_w32(kModemCount, 1);
  guest_string_write(kModemEntries, "OTHER");
  guest_string_write(kModemEntries + 40, "I");
  // The list page opened by the first Enter takes the second Enter on its row 1, after its opening.
  tap(100, kMenuKeyEnter);
  tap(300, kMenuKeyEnter);
  uint32_t t = 500;
  for (uint32_t k : {kMenuKeyDown, kMenuKeyEnter, kMenuKeyDown, kMenuKeyEnter, kMenuKeyDown, kMenuKeyEnter,
                     kMenuKeyDown, kMenuKeyEnter, kMenuKeyDown, kMenuKeyEnter, kMenuKeyEsc}) {
    tap(t, k);
    t += 30;
  }
  EXPECT_EQ(page(), 1u);
  EXPECT_NE(count("entry run 20"), 0u);
  EXPECT_NE(count("entry modem 40"), 0u);
  EXPECT_EQ(settings(), before);
  EXPECT_EQ(sounds.back(), 72u);
  EXPECT_EQ(count("fade out"), 1u);
  EXPECT_EQ(count("cube free"), 1u);
  EXPECT_EQ(count("destroy"), 8u + 2u + 2u + 1u) << "the page's eight, the boxes' and the list's";
}

TEST_F(ModemSettingsTest, TheInterruptLineStepsThroughFiveValuesAndARightClickKeepsIt) {
  press({kMenuKeyDown, kMenuKeyEnter, kMenuKeyEnter, kMenuKeyEnter, kMenuKeyEnter});
  click(100 + 30 * 5 + 5, 2);
  page();
  EXPECT_EQ(guest_r16(kMsTestIrq), 7u);
  std::vector<std::string> shown;
  for (const std::string& l : lines("shadowed I"))
    if (l.find(" 195,162 G") != std::string::npos) shown.push_back(l.substr(9, 2));
  // Each full draw after a step shows the current item's value in gold at its field.
  EXPECT_EQ(shown, (std::vector<std::string>{"I3", "I4", "I5", "I7"}));
}

TEST_F(ModemSettingsTest, ThePortStepsAndSetsItsInterruptLine) {
  const std::pair<int16_t, std::vector<std::pair<int16_t, uint16_t>>> rows[] = {
      {0, {{1, 3}, {2, 4}, {3, 3}, {0, 4}}},
      {-3, {{-2, 9}, {-1, 9}, {0, 4}, {1, 3}}},  // a negative word stays negative, its line kept
  };
  for (const auto& [start, steps] : rows) {
    SCOPED_TRACE(start);
    guest_w16(kMsTestPort, static_cast<uint16_t>(start));
    guest_w16(kMsTestIrq, 9);
    for (const auto& [port, irq] : steps) {
      keys.clear();
      guest_w32(kTickCounter, 0);
      press({kMenuKeyDown, kMenuKeyDown, kMenuKeyEnter});
      click(300, 2);
      page();
      EXPECT_EQ(guest_rs16(kMsTestPort), port);
      EXPECT_EQ(guest_r16(kMsTestIrq), irq);
    }
  }
}

TEST_F(ModemSettingsTest, TheOptionFlipsItsLowByteOnly) {
  guest_w16(kMsTestOption, 0x0100);
  press({kMenuKeyDown, kMenuKeyDown, kMenuKeyDown, kMenuKeyEnter, kMenuKeyEnter, kMenuKeyEnter});
  click(100 + 30 * 6, 2);
  page();
  EXPECT_EQ(guest_r16(kMsTestOption), 0x0101u);
  for (const std::string& l : lines("shadowed ")) {
    if (l.find(" 195,274 ") != std::string::npos) {
      EXPECT_EQ(l.substr(9, 3), "on ") << l;
    }
  }
}

TEST_F(ModemSettingsTest, TheLeaveButtonsActAsTheirCodeTableEntriesSay) {
  for (bool undo_on_6 : {true, false}) {
    SCOPED_TRACE(undo_on_6);
    tables(undo_on_6);
    guest_w16(kMsTestOption, 0);
    keys.clear();
    guest_w32(kTickCounter, 0);
    // Item 3 changed, then Up to item 6 (wrapping from 0) and Enter.
    press({kMenuKeyDown, kMenuKeyDown, kMenuKeyDown, kMenuKeyEnter, kMenuKeyUp, kMenuKeyUp, kMenuKeyUp, kMenuKeyUp,
           kMenuKeyRight, kMenuKeyLeft, kMenuKeyEnter});
    page();
    EXPECT_EQ(guest_r16(kMsTestOption), undo_on_6 ? 0u : 1u);
  }
  EXPECT_NE(count("placed N6nm"), 0u);
  EXPECT_NE(count("placed L6ht"), 0u);
  EXPECT_NE(count("placed N7nm"), 0u);
  EXPECT_NE(count("placed mlv!"), 0u);
}

TEST_F(ModemSettingsTest, MovingTheHighlightDoesNotPostponeTheIdleClose) {
  std::vector<uint32_t> ks(30, kMenuKeyDown);
  press(ks);
  tick_limit = 20000;
  const std::string before = settings();
  page();
  ASSERT_FALSE(present_ticks.empty());
  ASSERT_FALSE(sound_ticks.empty());
  EXPECT_EQ(sounds.back(), 72u);
  // The last full draw is the opening one: its deadline set at its tick.
  EXPECT_EQ(sound_ticks.back() - present_ticks.front(), 12000u);
  EXPECT_EQ(settings(), before);
}

TEST_F(ModemSettingsTest, AHeldKeyMovesTheHighlightOnceEvery26Ticks) {
  keys[100] = kMenuKeyDown;  // held from tick 100 to 160
  keys[160] = 0;
  tap(200, kMenuKeyEsc);
  page();
  // Moves at 100, 126 and 152: items 1, 2 and 3, each pointed at.
  const std::vector<std::string> pointed = lines("pointer");
  ASSERT_EQ(pointed.size(), 4u);
  EXPECT_EQ(pointed[3], "pointer 100,280");
  EXPECT_EQ(count("sound 71"), 3u) << "three moves; the opening draw clears the change";
}

}  // namespace
