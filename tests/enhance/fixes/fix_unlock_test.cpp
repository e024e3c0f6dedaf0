// The unlock pass: unlock-all and the typed code written into the game's unlock words, the
// special-car word taken back, and the Rudir Eredivo selection dropped when no longer allowed.
#include <gtest/gtest.h>

#include <cstdint>

#include "enhance/extra_track/extra_track_state.h"
#include "enhance/fixes/fix_unlock.h"
#include "game/flow/flow_config.h"
#include "game/link/session/link_session.h"
#include "game/screens/control/control_words.h"
#include "host/config/host_switches.h"
#include "tests/kit/guest_test.h"

namespace {

// Sets up the host option, the typed code, the link words and the race type by hand, runs the
// pass, and compares what it leaves in guest memory. Four guest words are read back as one value,
// so a single comparison covers them together. The pass keeps state between calls, so some tests
// run it more than once to see that it settles and that it takes back just what it wrote itself.
// The last two tests cover the extra track: when its selection survives a pass, and what allows
// it.
struct UnlockWords {
  uint32_t mirrored, rally, bonus;
  uint16_t car;
  bool operator==(const UnlockWords&) const = default;
};

UnlockWords unlock_words_now() {
  return {guest_r32(kMirroredUnlock), guest_r32(kRallyUnlock), guest_r32(kBonusTrackWord), guest_r16(kSpecialCarWord)};
}

class FixUnlockTest : public GuestTest {
 protected:
  void SetUp() override {
    GuestTest::SetUp();
    // The options outlive the fixture, so they are copied before a test touches unlock_all and put
    // back in TearDown; otherwise a switch left on would reach later tests.
    saved_ = host_options();
    extra_track_reset();
  }
  void TearDown() override {
    host_options() = saved_;
    extra_track_reset();
    GuestTest::TearDown();
  }
  static void unlock_all(bool on) { host_options().unlock_all = on; }
  // Static because the captureless lambdas of the selection test call it through plain function
  // pointers, which carry no fixture object.
  static void set_race_type(int16_t t) { guest_w16(rs(kRsRaceType), static_cast<uint16_t>(t)); }
  static void set_link(uint16_t mode, uint16_t host) {
    guest_w16(kLinkModeWord, mode);
    guest_w16(rs(kRsNetworkGame), host);
  }
  // Track 3 in its rally variant: where Rudir Eredivo is shown.
  static void choose_track_3_rally() {
    guest_w16(rs(kRsTrack), 3);
    guest_w32(kRallyFlag, 1);
    guest_w32(kMirroredFlag, 0);
  }
  HostRunOptions saved_{};
};

TEST_F(FixUnlockTest, WhatThePassOpensBySwitchCodeLinkAndRaceType) {
  struct Case {
    const char* name;
    bool all, code;
    uint16_t link, host;
    int16_t race_type;
    UnlockWords after;
  };
  // A joined game (link nonzero, host 0) keeps the first three words shut but still opens the car;
  // race type 3 shuts the car and the bonus track instead. The code opens the rally word alone,
  // and not even that in a joined game.
  const Case cases[] = {
      {"unlock-all, alone", true, false, 0, 1, 0, {1, 1, 1, 1}},
      {"unlock-all, joined a linked game", true, false, 1, 0, 0, {0, 0, 0, 1}},
      {"unlock-all, hosting a linked game", true, false, 1, 1, 0, {1, 1, 1, 1}},
      {"unlock-all, race type 3", true, false, 0, 1, 3, {1, 1, 0, 0}},
      {"the code alone", false, true, 0, 1, 0, {0, 1, 0, 0}},
      {"the code, joined a linked game", false, true, 2, 0, 0, {0, 0, 0, 0}},
      {"neither", false, false, 0, 1, 0, {0, 0, 0, 0}},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.name);
    // The pass does not lower words that are already set, so without this the 1s of one row would
    // show up in the next.
    for (uint32_t w : {kMirroredUnlock, kRallyUnlock, kBonusTrackWord}) guest_w32(w, 0);
    guest_w16(kSpecialCarWord, 0);
    fix_unlock_reset();
    unlock_all(k.all);
    fix_unlock_state().code_typed = k.code;
    set_link(k.link, k.host);
    set_race_type(k.race_type);
    fix_unlock_apply();
    EXPECT_EQ(unlock_words_now(), k.after);
    fix_unlock_apply();
    EXPECT_EQ(unlock_words_now(), k.after) << "a second pass changes nothing";
  }
}

TEST_F(FixUnlockTest, OnlyTheCarWordItSetIsTakenBack) {
  guest_w16(rs(kRsNetworkGame), 1);
  unlock_all(true);
  fix_unlock_apply();
  EXPECT_EQ(unlock_words_now(), (UnlockWords{1, 1, 1, 1}));
  unlock_all(false);
  fix_unlock_apply();
  EXPECT_EQ(unlock_words_now(), (UnlockWords{1, 1, 1, 0})) << "the variants and the bonus track stay open";
  EXPECT_FALSE(fix_unlock_state().car_word_set);

  // The game's unlock level set the word first: it stays.
  guest_w16(kSpecialCarWord, 1);
  // The word is already 1, so the pass has nothing of its own to take back when the switch goes
  // off.
  unlock_all(true);
  fix_unlock_apply();
  unlock_all(false);
  fix_unlock_apply();
  EXPECT_EQ(guest_r16(kSpecialCarWord), 1u);
}

TEST_F(FixUnlockTest, TheBonusTrackAndVariantWordsAreNotLoweredWhenAlreadySet) {
  guest_w32(kMirroredUnlock, 7);
  guest_w32(kRallyUnlock, 5);
  guest_w32(kBonusTrackWord, 3);
  unlock_all(true);
  fix_unlock_apply();
  EXPECT_EQ(unlock_words_now(), (UnlockWords{7, 5, 3, 1}));
}

TEST_F(FixUnlockTest, ARudirEredivoSelectionIsDroppedOnceNotAllowed) {
  struct Case {
    const char* name;
    void (*change)();
    bool kept;
  };
  const Case cases[] = {
      {"nothing changed", [] {}, true},
      {"race type 3", [] { set_race_type(3); }, false},
      {"linked play", [] { guest_w16(kLinkModeWord, 1); }, false},
      {"another track", [] { guest_w16(rs(kRsTrack), 4); }, false},
      {"the mirrored variant", [] { guest_w32(kMirroredFlag, 1); }, false},
      {"the plain variant", [] { guest_w32(kRallyFlag, 0); }, false},
      {"the rally variants closed, no code, no unlock-all", [] { guest_w32(kRallyUnlock, 0); }, false},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.name);
    // A row's change stays in guest memory, so the full allowed state is rebuilt before the next
    // row breaks one condition.
    guest_w16(kLinkModeWord, 0);
    set_race_type(1);
    choose_track_3_rally();
    guest_w32(kRallyUnlock, 1);
    guest_w16(kPictureKeyTrack, 3);
    extra_track_set_selected(true);
    k.change();
    fix_unlock_apply();
    EXPECT_EQ(extra_track_selected(), k.kept);
    // Dropping the selection also sets the picture key to -1; an unsigned read would give 65535
    // and never match.
    EXPECT_EQ(guest_rs16(kPictureKeyTrack), k.kept ? 3 : -1);
  }
}

TEST_F(FixUnlockTest, TheCodeOrUnlockAllAllowRudirEredivoWithoutTheRallyWord) {
  choose_track_3_rally();
  set_race_type(0);
  EXPECT_FALSE(extra_track_allowed());
  fix_unlock_state().code_typed = true;
  EXPECT_TRUE(extra_track_allowed());
  // Cleared first, so that unlock-all has to allow the track by itself.
  fix_unlock_state().code_typed = false;
  unlock_all(true);
  EXPECT_TRUE(extra_track_allowed());
}

}  // namespace
