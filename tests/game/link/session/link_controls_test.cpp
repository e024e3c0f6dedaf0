// The control exchange without a link through the race timer's own path (the pacing tick, the
// rings reset and primed by the controls), and the linked rules of the rings.
#include "game/controls/controls_car_fields.h"
#include "game/controls/controls_drive.h"
#include "game/race/race_main.h"
#include "game/race/replay/replay.h"
#include "tests/game/link/session/link_session_fixture.h"
#include "tests/kit/contracts/controls_contracts.h"

namespace link_session_test {

class LinkControlsTest : public LinkSessionFixture {
 protected:
  void SetUp() override {
    LinkSessionFixture::SetUp();
    install_routines(race_main_routines, race_main_routine_count);
    install_routines(controls_routines, controls_routine_count);
    // The local player's joystick axes give steering 0, 1, 2, ... at pedal level 28.
    read_ = &contract_fake(kCtlReadDrivingControlsContract,
                           [this](GuestCpuState& c) { ctl_read_driving_controls_answer(c, 0x0700 + next_word_++); });
    next_word_ = 0;
    guest_w16(kLinkModeWord, 0);
    guest_w32(kRaceHosting, 1);
    guest_w32(rc(kRcLinked), 0);
    guest_w32(rc(kRcPlayers), 1);
    guest_w32(kLocalPlayerIndex, 0);
    guest_w32(kRacePhase, 1);
    for (uint32_t a : {kRaceTimerTick, kTimerHold, kPacingStop}) guest_w32(a, 0);
    // The race routine's preparation: each player's ring reset, primed and marked in use.
    for (uint32_t p = 0; p < 8; ++p) {
      run(kCtlResetInputRing, ring(p));
      run(kCtlPrimeInputRing, ring(p));
    }
    guest_w32(ring(0) + kRingInUse, 1);
  }
  static uint32_t ring(uint32_t p) { return kInputRings + kInputRingBytes * p; }
  // One pulse of the race timer's pacing event.
  void pulse() { run(kRacePacingTick); }
  uint32_t step_word(uint32_t p) const { return guest_r32(kStepControlWords + 4 * p); }
  FakeRoutine* read_ = nullptr;
  uint32_t next_word_ = 0;
};

TEST_F(LinkControlsTest, WithoutALinkTheStepTakesTheTimersWordsInOrder) {
  for (uint32_t k = 0; k < 20; ++k) pulse();  // ten control ticks: ten words
  EXPECT_EQ(read_->calls.size(), 10u);
  EXPECT_EQ(guest_r32(ring(0) + kRingCounter), 20u);
  for (uint32_t t = 0; t < 20; t += 2) {
    SCOPED_TRACE(t);
    run(kLinkWaitTickControls, t);
    EXPECT_EQ(step_word(0), 0x0700 + t / 2);
    EXPECT_EQ(guest_r16(ring(0) + kRingFresh + t), 0u);  // slot t/2 taken
    EXPECT_EQ(guest_r32(kLinkBothFlags), 0u);
  }
  EXPECT_EQ(ticks_, 0u);  // no word was waited for
  EXPECT_TRUE(sent_.empty());
  EXPECT_EQ(guest_r32(kPacingStop), 0u);
}

TEST_F(LinkControlsTest, TheTimerHoldsTwentyTwoWordsAheadUntilTheStepTakesOne) {
  for (uint32_t k = 0; k < 44; ++k) pulse();
  EXPECT_EQ(read_->calls.size(), 22u);
  EXPECT_EQ(guest_r32(kPacingStop), 0u);
  pulse();
  pulse();  // the 23rd word: slot 22, while slot 0 is still unread
  EXPECT_EQ(read_->calls.size(), 23u);
  EXPECT_EQ(guest_r32(kPacingStop), 1u);
  for (uint32_t k = 0; k < 10; ++k) pulse();  // held: the timer takes no controls
  EXPECT_EQ(read_->calls.size(), 23u);
  run(kLinkWaitTickControls, 0);
  EXPECT_EQ(step_word(0), 0x0700u);
  EXPECT_EQ(guest_r32(kPacingStop), 0u);
  pulse();  // the odd tick the hold left
  pulse();
  EXPECT_EQ(read_->calls.size(), 24u);
}

TEST_F(LinkControlsTest, TheStepPacesFramesUntilTheTimersWordArrives) {
  // Each paced frame is one pulse of the timer.
  contract_answer(*tick_, kTickServiceContract, [this](GuestCpuState& c) {
    ++ticks_;
    pulse();
    tick_service_answer(c);
  });
  pulse();
  pulse();  // word 0
  run(kLinkWaitTickControls, 0);
  EXPECT_EQ(ticks_, 0u);
  run(kLinkWaitTickControls, 2);  // word 1 is not there yet: two pulses make it
  EXPECT_EQ(step_word(0), 0x0701u);
  EXPECT_EQ(ticks_, 1u);  // the tick was even: one pulse read the word
  EXPECT_EQ(guest_r32(kPacingStop), 0u);
}

TEST_F(LinkControlsTest, BothFlagBitsReachTheStepClearedAndMarked) {
  read_->body = [](GuestCpuState& c) { c.eax = 0x37A0; };
  pulse();
  run(kLinkWaitTickControls, 0);
  EXPECT_EQ(step_word(0), 0x07A0u);
  EXPECT_EQ(guest_r32(kLinkBothFlags), 1u);
  read_->body = [](GuestCpuState& c) { c.eax = 0x17A0; };
  pulse();
  pulse();
  run(kLinkWaitTickControls, 2);
  EXPECT_EQ(step_word(0), 0x17A0u);
  EXPECT_EQ(guest_r32(kLinkBothFlags), 0u);
}

TEST_F(LinkControlsTest, ARingNotInUseLeavesThePlayersNumberAndAWatcherReadsNothing) {
  guest_w32(rc(kRcPlayers), 2);
  pulse();
  run(kLinkWaitTickControls, 0);
  EXPECT_EQ(step_word(1), 1u);
  guest_w16(kLinkWatchOnly, 1);
  pulse();
  pulse();
  EXPECT_EQ(read_->calls.size(), 1u);
}

TEST_F(LinkControlsTest, TakeAnswersByModeAbortAndFreshFlag) {
  struct Case {
    const char* name;
    uint16_t mode, abort, fresh;
    uint32_t host, asked;  // the player number in the word slot
    uint32_t answer, word, hold;
  } cases[] = {
      {"fresh word", 0, 0, 1, 1, 0, 1, 0xFFFF8123u, 0},
      {"no link, the local word missing", 0, 0, 0, 1, 0, 0, 0, 0},
      {"no link, another player's word missing", 0, 0, 0, 1, 1, 0, 1, 1},
      {"abort without a link is no abort", 0, 1, 0, 1, 0, 0, 0, 0},
      {"given-up link", 1, 1, 1, 0, 0, 1, kControlAbsent, 0},
      {"network host takes every slot", 1, 0, 0, 1, 2, 1, 0xFFFF8123u, 0},
      {"network guest waits", 1, 0, 0, 0, 2, 0, 2, 0},
      {"cable, partner's word missing", 2, 0, 0, 1, 1, 0, 1, 1},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.name);
    const uint32_t r = ring(3), slot = 0x600000;
    guest_w32(r + kRingInUse, 1);
    guest_w16(r + kRingWords + 2 * 5, 0x8123);
    guest_w16(r + kRingFresh + 2 * 5, k.fresh);
    guest_w16(r + kRingReceived + 2 * 5, 0);
    guest_w16(kLinkModeWord, k.mode);
    guest_w16(kLinkAbort, k.abort);
    guest_w32(kRaceHosting, k.host);
    guest_w32(kPacingStop, k.name[0] == 'f' ? 1 : 0);
    guest_w32(slot, k.asked);
    EXPECT_EQ(run(kLinkRingTake, r, slot, 5 + 64), k.answer);  // the slot counts mod 64
    EXPECT_EQ(guest_r32(slot), k.answer ? k.word : k.asked);
    EXPECT_EQ(guest_r32(kPacingStop), k.hold);
    if (k.answer && k.fresh) {
      EXPECT_EQ(guest_r16(r + kRingFresh + 10), 0u);
    }
    if (k.mode != 0 && k.abort) {
      EXPECT_EQ(guest_r16(r + kRingReceived + 10), 1u);
    }
  }
}

TEST_F(LinkControlsTest, NetworkRingOverrunGivesTheLinkUp) {
  struct Case {
    uint32_t host;
    uint16_t fresh, received;
    bool overrun;
  } cases[] = {{0, 1, 0, true}, {0, 0, 1, false}, {1, 0, 1, true}, {1, 0, 0, false}};
  for (const Case& k : cases) {
    SCOPED_TRACE(testing::Message() << k.host << k.fresh << k.received);
    const uint32_t r = ring(2);
    guest_w32(r + kRingInUse, 1);
    guest_w32(r + kRingCounter, 2 * 70);  // slot 6
    guest_w16(r + kRingFresh + 12, k.fresh);
    guest_w16(r + kRingReceived + 12, k.received);
    guest_w16(kLinkModeWord, 1);
    guest_w16(kLinkAbort, 0);
    guest_w32(kRaceHosting, k.host);
    guest_w32(kTimerHold, 0);
    guest_w32(kPacingStop, 0);
    run(kLinkRingPut, r, 0x1234);
    EXPECT_EQ(guest_r16(kLinkAbort), k.overrun ? 1u : 0u);
    EXPECT_EQ(guest_r32(kTimerHold), k.overrun ? 1u : 0u);
    EXPECT_EQ(guest_r32(kPacingStop), k.overrun ? 1u : 0u);
    EXPECT_EQ(guest_r16(r + kRingWords + 12), 0x1234u);  // the word goes in all the same
    EXPECT_EQ(guest_r32(r + kRingCounter), 142u);
  }
}

TEST_F(LinkControlsTest, HostBroadcastCompletesEveryPlayersWord) {
  guest_w16(kLinkModeWord, 1);
  guest_w32(kRaceHosting, 1);
  guest_w32(rc(kRcPlayers), 4);
  guest_w32(kLinkBroadcastCounter, 2 * 64);  // slot 0: the previous slot is 63
  for (uint32_t p = 0; p < 4; ++p) {
    guest_w32(ring(p) + kRingInUse, 1);
    guest_w32(ring(p) + kRingCounter, 0);
    guest_w16(ring(p) + kRingWords + 2 * 63, static_cast<uint16_t>(0x0500 + p));
  }
  guest_w16(ring(0) + kRingWords, 0x0A00);
  guest_w16(ring(0) + kRingReceived, 1);  // the host's own word is in
  guest_w32(ring(1) + kRingLost, 1);      // lost
  guest_w16(kLinkOutFlags + 4, 1);         // player 2 is out; player 3's word is late
  run(kLinkExchangeControls);
  ASSERT_EQ(sent_.size(), 1u);
  ASSERT_EQ(sent_[0].bytes.size(), 18u);
  EXPECT_EQ(word_at(sent_[0], 0), 2);
  const uint16_t expect[4] = {0x0A00, kControlLost, kControlAbsent, 0x0503};
  for (uint32_t p = 0; p < 4; ++p) {
    SCOPED_TRACE(p);
    EXPECT_EQ(word_at(sent_[0], 2 + 2 * p), expect[p]);
    EXPECT_EQ(guest_r16(ring(p) + kRingFresh), 1u);
    EXPECT_EQ(guest_r16(ring(p) + kRingReceived), 0u);
    EXPECT_EQ(guest_r32(ring(p) + kRingCounter), p == 0 ? 0u : 2u);
  }
  for (uint32_t p = 4; p < 8; ++p) EXPECT_EQ(word_at(sent_[0], 2 + 2 * p), 0);
  EXPECT_EQ(guest_r32(kLinkBroadcastCounter), 130u);
}

TEST_F(LinkControlsTest, AGuestSendsItsWordAndHoldsSixteenWordsAhead) {
  guest_w16(kLinkModeWord, 1);
  guest_w32(kRaceHosting, 0);
  guest_w32(kLinkWordsAhead, 14);
  run(kLinkTickControls);
  EXPECT_EQ(guest_r32(kPacingStop), 0u);
  run(kLinkTickControls);
  EXPECT_EQ(guest_r32(kPacingStop), 1u);
  EXPECT_EQ(guest_r32(kLinkWordsAhead), 16u);
  ASSERT_EQ(sent_.size(), 2u);
  EXPECT_EQ(sent_[1].bytes.size(), 4u);
  EXPECT_EQ(word_at(sent_[1], 0), 2);
  EXPECT_EQ(word_at(sent_[1], 2), 0x0701);
  EXPECT_EQ(guest_r32(ring(0) + kRingCounter), 0u);  // a guest keeps no word of its own
}

}  // namespace link_session_test
