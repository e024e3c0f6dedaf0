// The in-race menu in a linked race: the machines settle at the close (the host's race start, a
// guest machine's barrier 1, the messages), meet at barrier 8, and a broken-off game ends the race.
// The link waits and the host's start are recorded; the settings exchange is not under test.
#include "tests/game/screens/pause_menu/pause_menu_fixture.h"

namespace pause_menu_test {
namespace {

class PauseMenuLinkTest : public PauseMenuTest {
 protected:
  void SetUp() override {
    PauseMenuTest::SetUp();
    contract_fake(kLinkSyncRaceSettingsContract);
    guest_w16(kLinkModeWord, 1);
    guest_w32(kLinkedPlay, 1);
    guest_w32(kRaceHosting, 0);
    guest_w16(kLanguageFlag, 0);
    guest_w32(kLocalPlayerIndex, 0);
    guest_w32(car(0) + car::kMotionKind, 2);
  }
  // The messages shown: text and time-out.
  std::vector<std::pair<uint32_t, uint32_t>> messages() {
    std::vector<std::pair<uint32_t, uint32_t>> out;
    for (const FakeCall& k : calls(kMenuPopupMessage)) out.push_back({k.regs.eax, k.regs.edx});
    return out;
  }
};

TEST_F(PauseMenuLinkTest, AGuestMachineWaitsForTheHostsBarrierThenMeetsAtBarrier8) {
  enter_at(5);
  guest_w16(kLinkHostBarrier, 0);
  fake(kLinkWaitAllPlayers).body = [this](GuestCpuState& c) {
    barriers.push_back(c.eax);
    if (c.eax == kPauseBarrierResume) guest_w16(kLinkHostBarrier, 1);  // what the host announced
    c.eax = 1;
  };
  run();
  EXPECT_EQ(messages(), (std::vector<std::pair<uint32_t, uint32_t>>{{kPauseLinkMessageC, 0xFFFFFFFF}}));
  EXPECT_EQ(barriers, (std::vector<uint32_t>{kPauseBarrierResume, kPauseBarrierEnd}));
  ASSERT_EQ(calls(kLinkStartWait).size(), 2u);
  EXPECT_EQ(calls(kLinkStartWait)[0].regs.eax, 0xFFFFFFFFu);
  EXPECT_EQ(guest_r16(kLinkHostBarrier), 0u);
  EXPECT_EQ(guest_r32(kRaceStateWord), 0u);
  EXPECT_EQ(count("loops resume"), 1u);
}

TEST_F(PauseMenuLinkTest, AFailedBarrierAbandonsTheRace) {
  enter_at(5);
  barrier_answer = 0;
  guest_w16(kLanguageFlag, 1);
  run();
  EXPECT_EQ(messages(), (std::vector<std::pair<uint32_t, uint32_t>>{{kPauseLinkMessageCSecond, 0xFFFFFFFF},
                                                                    {kPauseLinkMessageAB, kPauseLinkFailTicks}}));
  EXPECT_EQ(barriers, (std::vector<uint32_t>{kPauseBarrierResume})) << "no second barrier once broken off";
  EXPECT_EQ(guest_r16(kLinkAbort), 1u);
  EXPECT_EQ(guest_r32(kRaceStateWord), kPauseRaceAbandoned);
  EXPECT_EQ(count("loops start"), 0u);
  EXPECT_EQ(count("race music"), 0u);
}

TEST_F(PauseMenuLinkTest, TheHostStartsTheRaceAgain) {
  guest_w32(kRaceHosting, 1);
  enter_at(5);
  run();
  EXPECT_EQ(count("begin host"), 1u);
  EXPECT_TRUE(messages().empty());
  EXPECT_EQ(barriers, (std::vector<uint32_t>{kPauseBarrierEnd}));
  EXPECT_EQ(guest_r32(kRaceStateWord), 0u);
}

TEST_F(PauseMenuLinkTest, AHostWhoseStartFailsAbandonsTheRace) {
  guest_w32(kRaceHosting, 1);
  fake(kLinkBeginRaceHost).body = [](GuestCpuState&) { guest_w16(kLinkAbort, 1); };
  enter_at(5);
  run();
  EXPECT_EQ(messages(), (std::vector<std::pair<uint32_t, uint32_t>>{{kPauseLinkMessageB, kPauseLinkFailTicks}}));
  EXPECT_EQ(guest_r32(kRaceStateWord), kPauseRaceAbandoned);
  EXPECT_TRUE(barriers.empty());
}

// Leaving the race in a linked game breaks it off: the closing finds the flag set and shows
// message A until a key or click.
TEST_F(PauseMenuLinkTest, LeaveTheRaceBreaksTheLinkedGameOff) {
  buttons[5] = 2;
  buttons[6] = 0;
  question_answer = 1;
  run();
  EXPECT_EQ(guest_r16(kLinkAbort), 1u);
  EXPECT_EQ(messages(), (std::vector<std::pair<uint32_t, uint32_t>>{{kPauseLinkMessageA, 0xFFFFFFFF}}));
  EXPECT_EQ(guest_r32(kRaceStateWord), kPauseRaceAbandoned);
  EXPECT_TRUE(barriers.empty());
}

// The host's barrier 1 received while the menu is open leaves it and resumes the race.
TEST_F(PauseMenuLinkTest, TheHostsBarrierLeavesTheMenuWithoutAKey) {
  on_tick = [](uint32_t t) {
    if (t == 8) guest_w16(kLinkHostBarrier, 1);
  };
  run();
  EXPECT_EQ(first_tick("clear screens"), 8);
  EXPECT_EQ(guest_r32(kRaceStateWord), 0u);
  EXPECT_EQ(barriers, (std::vector<uint32_t>{kPauseBarrierResume, kPauseBarrierEnd}));
}

// In linked play Esc waits until it is up and does not leave the menu; Up skips instant replay.
TEST_F(PauseMenuLinkTest, EscDoesNotLeaveALinkedMenu) {
  keys[5] = kMenuKeyEsc;
  keys[8] = 0;
  keys[12] = kMenuKeyDown;  // item 0 to 2 in linked play
  keys[13] = 0;
  pointer_y[1] = 70;
  on_tick = [](uint32_t t) {
    if (t == 30) guest_w16(kLinkAbort, 1);
  };
  run();
  EXPECT_EQ(first_tick("clear screens"), 30) << "only the link abort ended it";
  EXPECT_EQ(moves.back(), kItemY[2]);
  EXPECT_EQ(guest_r32(kRaceStateWord), kPauseRaceAbandoned);
}

TEST_F(PauseMenuLinkTest, TheSecondBarrierFailingEndsTheRaceAfterItsLoopsStarted) {
  guest_w32(kRaceHosting, 1);
  barrier_answer = 0;
  enter_at(5);
  run();
  EXPECT_EQ(barriers, (std::vector<uint32_t>{kPauseBarrierEnd}));
  EXPECT_EQ(guest_r16(kLinkAbort), 1u);
  EXPECT_EQ(guest_r32(kRaceStateWord), kPauseRaceAbandoned);
  EXPECT_EQ(count("loops start"), 1u);
}

TEST_F(PauseMenuLinkTest, ChatOpensTheChatScreenAndComesBack) {
  pointer_y[1] = 311;  // item 4, linked
  enter_at(5);
  enter_at(30);
  pointer_y[20] = 70;
  run();
  ASSERT_EQ(chat_->calls.size(), 1u);
  EXPECT_EQ(guest_r16(kLinkLocalInChat), 0u);
  EXPECT_EQ(count("fade in"), 2u);
}

}  // namespace
}  // namespace pause_menu_test
