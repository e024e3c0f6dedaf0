// The in-race menu and pause keys: Esc and P posted as timed link events under their rules, the
// Shift+Esc leave in linked play, the menu time stamp, and the pause's key waits.
#include "tests/game/race/race_main_fixture.h"
#include "tests/kit/contracts/hud_contracts.h"
#include "tests/kit/contracts/scene_contracts.h"
#include "tests/kit/contracts/sound_contracts.h"

namespace race_main_test {

// Feeds the menu-key and pause routines scripted key states and guest words, then checks the
// events posted, the words written back and the order of calls. The set-up replaces the event
// post, the depth clamp and the notice query with recording fakes and puts the race in phase 1,
// the phase in which the keys are expected to act. Guest words and recorded calls outlive a loop
// pass, so each table-driven test rewrites the words its cases vary and clears the records before
// it runs the routine. The pause test instead scripts the P key from inside the tick service fake,
// because the routine under test does not return until the key has gone through its changes.
class RaceMainMenuTest : public RaceMainFixture {
 protected:
  void SetUp() override {
    RaceMainFixture::SetUp();
    post_ = &contract_fake(kLinkPostTimedEventContract, link_post_timed_event_answer);
    clamp_ = &contract_fake(kTrackClampDrawDepthContract, track_clamp_draw_depth_answer);
    // Answers 0, no notice pending, until a test changes the fake's eax.
    notice_ = &contract_fake_eax(kHudStopNoticePendingContract, 0);
    guest_w32(kRacePhase, 1);
  }
  static void key(uint32_t scan, bool down) { guest_w8(kKeyStateTable + scan, down ? 1 : 0); }
  FakeRoutine* post_ = nullptr;
  FakeRoutine* clamp_ = nullptr;
  FakeRoutine* notice_ = nullptr;
};

TEST_F(RaceMainMenuTest, EscRules) {
  struct Case {
    const char* name;
    int32_t clock;
    uint32_t state, request;
    // Clock value of the last accepted key. With the clock at 500, 321 leaves a gap of 179 and Esc
    // is refused, while 320 leaves exactly 180 and it is taken.
    int32_t key_time;
    bool esc, shift;
    uint16_t link, hold;
    uint8_t depth_mode;
    bool posted;
    // Expected eax of the single clamp call: 28, 14 and 9 for depth modes 0, 1 and 2, and no call
    // for mode 3.
    int32_t clamp;  // -1 none
    // Leaving sets the abort word to 1 and the race state word to 2, posts nothing and keeps the
    // old time stamp. Its case has a gap of only 100, so the 180 wait does not apply to it.
    bool left;
  };
  const Case cases[] = {
      {"plain Esc", 500, 1, 0, 0, true, false, 0, 0, 0, true, 28, false},
      {"depth mode 1", 500, 1, 0, 0, true, false, 0, 0, 1, true, 14, false},
      {"depth mode 2", 500, 1, 0, 0, true, false, 0, 0, 2, true, 9, false},
      {"depth mode 3", 500, 1, 0, 0, true, false, 0, 0, 3, true, -1, false},
      {"clock 120 is too early", 120, 1, 0, 0, true, false, 0, 0, 0, false, -1, false},
      {"not live", 500, 2, 0, 0, true, false, 0, 0, 0, false, -1, false},
      {"request pending", 500, 1, 1, 0, true, false, 0, 0, 0, false, -1, false},
      {"within 180 of the last", 500, 1, 0, 321, true, false, 0, 0, 0, false, -1, false},
      {"180 after the last", 500, 1, 0, 320, true, false, 0, 0, 0, true, 28, false},
      {"input hold: stamped only", 500, 1, 0, 0, true, false, 1, 1, 0, false, -1, false},
      {"Shift+Esc linked leaves", 500, 1, 0, 400, true, true, 2, 0, 0, false, -1, true},
      {"Shift+Esc alone is Esc", 500, 1, 0, 0, true, true, 0, 0, 0, true, 28, false},
      {"no Esc", 500, 1, 0, 0, false, false, 0, 0, 0, false, -1, false},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.name);
    post_->calls.clear();
    clamp_->calls.clear();
    guest_w32(kRaceClock, static_cast<uint32_t>(k.clock));
    guest_w32(kRacePhase, k.state);
    guest_w32(kMenuRequest, k.request);
    guest_w32(kMenuKeyTime, static_cast<uint32_t>(k.key_time));
    key(0x01, k.esc);
    key(0x36, k.shift);
    guest_w16(kLinkModeWord, k.link);
    guest_w16(kLinkWatchOnly, k.hold);
    guest_w8(kRaceDetailByte, k.depth_mode);
    guest_w16(kLinkAbort, 0);
    guest_w32(kRaceStateWord, 0);
    // 0x7FFF is the largest signed 16-bit tick, so the event's tick, one later, shows the wrap to
    // a negative value.
    run(kRaceMenuKeys, 0x7FFF);
    // Must be fatal on a mismatch, since the checks below index the first call.
    ASSERT_EQ(post_->calls.size(), k.posted ? 1u : 0u);
    if (k.posted) {
      EXPECT_EQ(post_->calls[0].regs.eax, 0xFFFF8000u);  // tick + 1 as a signed 16-bit value
      EXPECT_EQ(post_->calls[0].regs.edx, 0u);
      EXPECT_EQ(post_->calls[0].regs.ebx, 1u);
      EXPECT_EQ(guest_r32(kMenuRequest), 1u);
    }
    ASSERT_EQ(clamp_->calls.size(), k.clamp < 0 ? 0u : 1u);
    if (k.clamp >= 0) {
      EXPECT_EQ(clamp_->calls[0].regs.eax, static_cast<uint32_t>(k.clamp));
    }
    // The held case is recognised by its name, so this string and the one in the table must change
    // together.
    const bool stamped = k.posted || std::string(k.name) == "input hold: stamped only";
    EXPECT_EQ(guest_rs32(kMenuKeyTime), stamped ? k.clock : k.key_time);
    EXPECT_EQ(guest_r16(kLinkAbort), k.left ? 1u : 0u);
    EXPECT_EQ(guest_r32(kRaceStateWord), k.left ? 2u : 0u);
  }
  key(0x01, false);
  key(0x36, false);
}

TEST_F(RaceMainMenuTest, PauseKeyRules) {
  struct Case {
    const char* name;
    int32_t clock;
    uint16_t link;
    bool p, esc;
    uint32_t request, notice;
    int32_t key_time;
    // `asked` means the notice query was called. It comes before the 120 gap test: with the clock
    // at 300, a last key at 181 (gap 119) is asked but not posted, while 180 is both.
    bool asked, posted;
  };
  const Case cases[] = {
      {"plain P", 300, 0, true, false, 0, 0, 0, true, true},
      {"linked: nothing", 300, 1, true, false, 0, 0, 0, false, false},
      {"police notice pending", 300, 0, true, false, 0, 1, 0, true, false},
      {"within 120", 300, 0, true, false, 0, 0, 181, true, false},
      {"120 after", 300, 0, true, false, 0, 0, 180, true, true},
      {"too early", 120, 0, true, false, 0, 0, 0, false, false},
      {"request pending", 300, 0, true, false, 1, 0, 0, false, false},
      {"Esc with a request falls through to P, which does nothing", 300, 0, true, true, 1, 0, 0, false, false},
      {"Esc taken first", 300, 0, true, true, 0, 0, 0, false, true},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.name);
    post_->calls.clear();
    notice_->calls.clear();
    notice_->eax = k.notice;
    guest_w32(kRaceClock, static_cast<uint32_t>(k.clock));
    guest_w16(kLinkModeWord, k.link);
    key(0x19, k.p);
    key(0x01, k.esc);
    guest_w32(kMenuRequest, k.request);
    guest_w32(kMenuKeyTime, static_cast<uint32_t>(k.key_time));
    run(kRaceMenuKeys, 40);
    EXPECT_EQ(notice_->calls.size(), k.asked ? 1u : 0u);
    ASSERT_EQ(post_->calls.size(), k.posted ? 1u : 0u);
    if (k.posted) {
      EXPECT_EQ(post_->calls[0].regs.eax, 41u);
      // edx tells the two events apart: 0 for Esc, 1 for P. With both keys down and no request
      // pending, only the Esc event goes out.
      EXPECT_EQ(post_->calls[0].regs.edx, k.esc ? 0u : 1u);
    }
  }
}

TEST_F(RaceMainMenuTest, EarlyClockClearsAndStampAnswersTheClock) {
  // Below 60 the routine clears both the request and the key time; 60 itself is the first clock
  // value that leaves them alone.
  for (int32_t clock : {0, 59, 60}) {
    guest_w32(kRaceClock, static_cast<uint32_t>(clock));
    guest_w32(kMenuRequest, 1);
    guest_w32(kMenuKeyTime, 50);
    run(kRaceMenuKeys, 1);
    EXPECT_EQ(guest_r32(kMenuRequest), clock < 60 ? 0u : 1u);
    EXPECT_EQ(guest_r32(kMenuKeyTime), clock < 60 ? 0u : 50u);
  }
  guest_w32(kRaceClock, 1234);
  // The 9 passed in differs from the clock, so an answer of 1234 cannot be the argument coming
  // back unchanged.
  EXPECT_EQ(run(kRaceStampMenuTime, 9, 0, true), 1234u);
  EXPECT_EQ(guest_r32(kMenuKeyTime), 1234u);
}

TEST_F(RaceMainMenuTest, PauseWaitsForReleasePressRelease) {
  // P's state at each wait pass, starting with the press that opened the pause still held.
  struct Case {
    // Must run through an optional held stretch, a released one, a pressed one and a final
    // release. The closing false is what stops the last reference loop below from reading past the
    // end.
    std::vector<bool> p;
    uint32_t linked;
  };
  const Case cases[] = {
      {{true, true, false, false, true, true, false}, 0},
      {{false, true, false}, 0},
      {{true, false, true, false}, 1},
  };
  for (const Case& k : cases) {
    log_.clear();
    size_t at = 0;
    // Entry 0 is in place before the pause starts; the tick fake moves on to entry 1 and later,
    // one per wait pass.
    key(0x19, k.p[0]);
    logged(kTickService, "tick", [&](GuestCpuState&) {
      // The timer has to stay held through all of the waiting.
      EXPECT_EQ(guest_r32(kTimerHold), 1u);
      ++at;
      ASSERT_LT(at, k.p.size()) << "waited past the script";
      key(0x19, k.p[at]);
    });
    for (auto [a, n] : {std::pair{kHudDrawPausePicture, "pause_picture"}, {kFfDisableForces, "ff_off"},
                        {kHudRequestFullRedraw, "redraw"}, {kFfEnableForces, "ff_on"},
                        {kHudDrawWaitPicture, "wait_picture"}}) {
      logged(a, n, a == kHudRequestFullRedraw ? hud_request_full_redraw_answer : nullptr);
    }
    logged(kSfxSilenceAllContract, "silence");
    logged(kSfxRestoreMusicContract, "music");
    // (Beyond its contract: the wait's own service tick and deadline are left out.)
    logged(kLinkStartWaitContract, "start_wait");
    logged(kCamSetMode, "cam", [](GuestCpuState& c) {
      // The pause sets the main camera again to the mode it already has, the 6 written below.
      EXPECT_EQ(c.eax, kMainCamera);
      EXPECT_EQ(c.edx, 6u);
    });
    logged(kLinkWaitAllPlayersContract, "barrier", [](GuestCpuState& c) {
      EXPECT_EQ(c.eax, 5u);
      // The barrier answers 0 here, yet the music and the forces are still expected to come back
      // after it.
      c.eax = 0;
    });
    guest_w32(kMainCamera, 6);
    guest_w32(rc(kRcLinked), k.linked);
    guest_w32(kMenuRequest, 1);
    guest_w32(kRaceClock, 777);
    run(kRacePause);
    // Reference: passes while held, then while released, then redraw, then while held.
    std::vector<std::string> want = {"pause_picture", "silence", "ff_off"};
    size_t i = 0;
    // For the first script this gives two ticks held, two released and, after the redraw and
    // camera calls, two held again: six ticks for seven entries.
    for (; k.p[i]; ++i) want.push_back("tick");
    for (; !k.p[i]; ++i) want.push_back("tick");
    want.push_back("redraw");
    want.push_back("cam");
    for (; k.p[i]; ++i) want.push_back("tick");
    if (k.linked) want.insert(want.end(), {"wait_picture", "start_wait", "barrier"});
    want.insert(want.end(), {"music", "ff_on"});
    EXPECT_EQ(log_, want);
    // The last entry was reached and no further pass was made, so the pause ended on the second
    // release.
    EXPECT_EQ(at, k.p.size() - 1);
    EXPECT_EQ(guest_r32(kTimerHold), 0u);
    EXPECT_EQ(guest_r32(kMenuRequest), 0u);
    // Leaving the pause stamps the current clock as the last key time, so the menu keys' gaps are
    // counted from its end.
    EXPECT_EQ(guest_r32(kMenuKeyTime), 777u);
  }
}

}  // namespace race_main_test
