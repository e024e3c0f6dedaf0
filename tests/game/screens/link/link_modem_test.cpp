// The modem and serial link screen driven by menu keys: the connection type, dialling with and
// without a number, answering, the settings page it opens, leaving with and without the settings,
// the idle close and the result by the link mode.
#include "tests/game/screens/link/modem_screens_fixture.h"
#include "tests/kit/contracts/transport_contracts.h"

#include "game/link/session/link_session.h"

namespace {
// Each test writes the screen's data into guest memory, schedules key presses by tick, runs the
// screen routine to its end, then checks its return value, the settings bytes and the log the
// fixture's fakes kept. The fixture class lays names, pointer positions, settings and the
// connection fake in SetUp, so a test changes only what it needs before calling screen_run. Keys
// have to be queued before that call, since it returns only when the screen has closed.
constexpr uint32_t kLmTestType = kLinkSettings + kLsConnectionType;
constexpr uint32_t kLmTestNumber = kLinkSettings + kLsNumber;
constexpr uint32_t kLmTestNetworkGame = kRaceSettings + kRsNetworkGame;

class LinkModemTest : public ModemScreensTest {
 protected:
  void SetUp() override {
    ModemScreensTest::SetUp();
    text(kLmShapeFile, "mlink.shp");
    text(kLmCubeFile, "mlink.cub");
    text(kLmPalette, "!pal");
    text(kLmBackground, "lbak");
    text(kLmNoNumberFirst, "No number");
    text(kLmNoNumberSecond, "Keine Nummer");
    std::vector<std::string> names = {"!pal", "lbak", "tym0", "tym1", "tyl0", "tyl1"};
    // The type tables hold addresses of names, not the names themselves, so each entry takes the
    // address text returns.
    guest_w32(kLmTypeUnlit, text(0, "tym0"));
    guest_w32(kLmTypeUnlit + 4, text(0, "tym1"));
    guest_w32(kLmTypeLit, text(0, "tyl0"));
    guest_w32(kLmTypeLit + 4, text(0, "tyl1"));
    for (uint32_t i = 0; i < 7; ++i) {
      names.push_back("U" + std::to_string(i) + "un");
      text(kLmUnlit[i], names.back());
      names.push_back("L" + std::to_string(i) + "lt");
      text(kLmLit[i], names.back());
      // These positions must agree with kItemY and the expected pointer lines: item 6, the leave
      // item, is at 100,450.
      guest_w16(kLmPointerX + 2 * i, static_cast<uint16_t>(i < 6 ? 300 : 100));  // inside item i
      guest_w16(kLmPointerY + 2 * i, static_cast<uint16_t>(kItemY[i]));
    }
    archive(names);
    // The fill gives neighbouring bytes different values (0x30 to 0x57, repeating every 40), so a
    // comparison of the whole block shows a byte lost or moved. It has to come before the type and
    // number are written, or it would overwrite them.
    for (uint32_t i = 0; i < kModemSettingsCopyBytes; ++i) guest_w8(kLinkSettings + i, static_cast<uint8_t>(0x30 + i % 40));
    guest_w16(kLmTestType, 0);
    guest_string_write(kLmTestNumber, "5550123");
    guest_w16(kLinkModeWord, 0);
    // The fake logs the network game word as it stands at the call, then gives link_answer both as
    // the link mode and as the result.
    connect = &contract_fake(kLinkLineConnectContract, [this](GuestCpuState& c) {
      log.push_back("connect " + std::to_string(guest_r16(kLmTestNetworkGame)));
      guest_w16(kLinkModeWord, static_cast<uint16_t>(link_answer));
      c.eax = link_answer;
    });
  }
  static constexpr uint32_t kItemY[7] = {100, 160, 200, 240, 280, 320, 450};
  // Taps the keys 30 ticks apart: three keys from 100 fall at ticks 100, 130 and 160. A later
  // group needs its own start tick, as every call counts from its `from`.
  void press(const std::vector<uint32_t>& ks, uint32_t from = 100) {
    uint32_t t = from;
    for (uint32_t k : ks) {
      tap(t, k);
      t += 30;
    }
  }
  uint32_t screen_run() { return run(kScrLinkModem); }
  // 0 stands for a failed attempt, which is the default; a test sets another value to have the
  // link succeed.
  uint32_t link_answer = 0;
  FakeRoutine* connect = nullptr;
};

TEST_F(LinkModemTest, EscPutsTheSettingsBackAndReturns1) {
  const std::string before = settings();
  press({kMenuKeyEnter, kMenuKeyEsc});
  EXPECT_EQ(screen_run(), 1u);
  EXPECT_EQ(settings(), before);
  EXPECT_NE(count("placed tyl1"), 0u) << "the toggled type shown lit";
  EXPECT_TRUE(connect->calls.empty());
  EXPECT_EQ(count("free shapes"), 1u);
  EXPECT_EQ(count("cube free"), 1u);
}

TEST_F(LinkModemTest, DiallingByModemWithoutANumberShowsThePopupOnly) {
  guest_w8(kLmTestNumber, 0);
  // Item 0 is selected on entry, so two Downs reach item 2, the dial item.
  press({kMenuKeyDown, kMenuKeyDown, kMenuKeyEnter, kMenuKeyEsc});
  EXPECT_EQ(screen_run(), 1u);
  EXPECT_EQ(lines("popup"), (std::vector<std::string>{"popup No number 100"}));
  EXPECT_TRUE(connect->calls.empty());
}

TEST_F(LinkModemTest, DiallingOverTheCableNeedsNoNumberAndALinkEndsTheScreenWith0) {
  guest_w8(kLmTestNumber, 0);
  // Set to 1 beforehand so that the logged "connect 0" proves dialling clears the word before it
  // connects.
  guest_w16(kLmTestNetworkGame, 1);
  link_answer = 2;
  // The type toggled to the cable, then dial.
  press({kMenuKeyEnter, kMenuKeyDown, kMenuKeyDown, kMenuKeyEnter});
  const std::string expected_type = "\x01";
  EXPECT_EQ(screen_run(), 0u);
  EXPECT_EQ(lines("connect"), (std::vector<std::string>{"connect 0"}));
  EXPECT_EQ(bytes_at(kLmTestType, 1), expected_type) << "the link keeps the settings as they are";
  EXPECT_TRUE(lines("popup").empty());
}

TEST_F(LinkModemTest, AnAnswerThatFailsLeavesTheScreenOpen) {
  // Three Downs reach item 3, the answer item, which connects with the network game word at 1
  // where dialling has 0.
  press({kMenuKeyDown, kMenuKeyDown, kMenuKeyDown, kMenuKeyEnter});
  // Enter falls at tick 190, so Esc at 400 reaches the screen after the failed attempt.
  press({kMenuKeyEsc}, 400);
  EXPECT_EQ(screen_run(), 1u);
  EXPECT_EQ(lines("connect"), (std::vector<std::string>{"connect 1"}));
  EXPECT_GE(count("placed lbak"), 2u) << "drawn again after the attempt";
}

TEST_F(LinkModemTest, UpFromTheFirstItemGoesToLeaveWhichRestoresTheSettings) {
  const std::string before = settings();
  press({kMenuKeyEnter, kMenuKeyUp, kMenuKeyEnter});
  EXPECT_EQ(screen_run(), 1u);
  EXPECT_EQ(settings(), before);
  // Entry 0 is an earlier placement; entry 1 is the wrap from item 0 to item 6.
  EXPECT_EQ(lines("pointer")[1], "pointer 100,450");
}

TEST_F(LinkModemTest, AnIdleScreenClosesAt12000TicksKeepingTheSettings) {
  guest_w16(kLmTestType, 0);
  press({kMenuKeyEnter});  // the type toggled: an action re-arms the deadline
  // The close is due at tick 12100, so the limit must lie above that.
  tick_limit = 20000;
  EXPECT_EQ(screen_run(), 1u);
  EXPECT_EQ(guest_r8(kLmTestType), 1u);
  ASSERT_FALSE(sound_ticks.empty());
  EXPECT_EQ(sounds.back(), 72u);
  // A deadline still counted from entry would close the screen before tick 12100.
  EXPECT_EQ(sound_ticks.back(), 100u + 12000u) << "12000 ticks after the action's pass";
}

TEST_F(LinkModemTest, TheFirstPassFadesInAndDrawsTheNumber) {
  press({kMenuKeyEsc});
  screen_run();
  EXPECT_EQ(count("fade in"), 1u);
  EXPECT_EQ(count("cube build"), 1u);
  EXPECT_EQ(lines("fitted").front(), "fitted 5550123 180,144 w150 B");
  EXPECT_EQ(sounds.front(), 71u);
}

}  // namespace

namespace {

// The settings page opened from the screen runs on its own data; what it changed stays in force
// when the screen is then left with Esc.
TEST_F(LinkModemTest, TheSettingsPagesChangesOutliveEscOnTheScreen) {
  // The archive is laid again with the shapes of both screens, because the page's names are not in
  // the one from SetUp.
  std::vector<std::string> names = {"!pal", "lbak", "tym0", "tym1", "tyl0", "tyl1", "sbak", "mlv!"};
  for (uint32_t i = 0; i < 7; ++i) {
    names.push_back("U" + std::to_string(i) + "un");
    names.push_back("L" + std::to_string(i) + "lt");
  }
  text(kMsShapeFile, "mset.shp");
  text(kMsCubeFile, "mset.cub");
  text(kMsPalette, "!pal");
  text(kMsBackground, "sbak");
  text(kMsIrqFormat, "I%d");
  text(kMsPortFormat, "P%d");
  for (uint32_t a : {kMsOptionOnFirst, kMsOptionOffFirst, kMsOptionOnSecond, kMsOptionOffSecond}) text(a, "o");
  text(kMlLeaveLit, "mlv!");
  for (uint32_t i = 0; i < 8; ++i) {
    names.push_back("S" + std::to_string(i) + "ht");
    if (i != 7) text(kMsLit[i], names.back());
    names.push_back("T" + std::to_string(i) + "nm");
    text(kMsNormal[i], names.back());
    // Items 6 and 7 share y 450 and differ only in x, 100 against 400.
    guest_w16(kMsPointerX + 2 * i, static_cast<uint16_t>(i < 7 ? 100 : 400));
    const uint16_t y[8] = {100, 160, 220, 280, 340, 400, 450, 450};
    guest_w16(kMsPointerY + 2 * i, y[i]);
  }
  // Offsets 24 and 28 are entries 6 and 7 of tables with four-byte entries, the page's two ways to
  // leave.
  guest_w32(kMsNormalTable + 24, kMsNormalLeaveA);
  guest_w32(kMsNormalTable + 28, kMsNormalLeaveB);
  guest_w32(kMsLitTable + 24, kMsLitLeaveA);
  guest_w32(kMsLitTable + 28, kMsLitLeaveB);
  guest_w32(kMsActionTable + 24, kMsUndoAndLeave);
  guest_w32(kMsActionTable + 28, kMsLeave);
  archive(names);
  // Clearing the whole word leaves its high byte 0, so the change to 1 alters a single byte of the
  // expected settings.
  guest_w16(kLinkSettings + kLsTone, 0);
  const std::string before = settings();
  // The screen: item 4, Enter. The page: item 3, Enter (the option), a right click. The screen: Esc.
  press({kMenuKeyDown, kMenuKeyDown, kMenuKeyDown, kMenuKeyDown, kMenuKeyEnter});
  // The screen's Enter falls at tick 220 and the page's at 390, so the page has its keys to itself
  // before the click at 450 closes it.
  press({kMenuKeyDown, kMenuKeyDown, kMenuKeyDown, kMenuKeyEnter}, 300);
  click(450, 2);
  press({kMenuKeyEsc}, 600);
  EXPECT_EQ(screen_run(), 1u);
  EXPECT_EQ(guest_r16(kLinkSettings + kLsTone), 1u) << "the page's change kept";
  std::string expected = before;
  expected[kLsTone] = 1;
  EXPECT_EQ(settings(), expected) << "and nothing else changed";
  EXPECT_EQ(count("file mlink.cub"), 2u) << "the screen's cube loaded again after the page";
  EXPECT_EQ(count("fade in"), 3u) << "the screen, the page, the screen again";
}

}  // namespace
