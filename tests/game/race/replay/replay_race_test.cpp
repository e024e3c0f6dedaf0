// A whole race recorded and played back through the race kit, with no game routine faked: the live
// race writes its replay file at its end, as every race does; the next race of the program, the
// viewing of that file through the launcher, plays it from the start, and again after the VCR's
// keys move it to another point: at every race clock it shows, the state of the race equals the
// recorded race's at that clock.
#include <algorithm>

#include "tests/game/race/replay/replay_kit_fixture.h"

namespace replay_kit_test {

class ReplayPlayRaceTest : public ReplayKitFixture {
 protected:
  static constexpr uint32_t kLiveSteps = 1200;  // race clock 2,400: two snapshot slots and more

  // The live race with `keys`, its state by race clock, and the file it wrote.
  void record(RaceKit& kit, GuestCpuState& c, const std::vector<RaceKitKey>& keys) {
    live_ = by_clock(run(kit, c, kLiveSteps, keys));
    recorded_end_ = guest_r32(kReplayRecordingEnd);
    file_ = read_file(kit.user_folder() + "/" + kRecordedReplay);
  }
  // Every state the viewing showed is the live race's at the same clock; answers how many.
  size_t expect_as_live(const std::vector<ReplayKitSeen>& played) {
    size_t compared = 0;
    for (const ReplayKitSeen& s : played) {
      // The race clock stands still while positioning, the cars where they were; a seek's long
      // passes give way to other threads between their world updates, so their states are
      // read at the playback that follows.
      if (s.phase != kReplayPlaying) continue;
      auto live = live_.find(s.clock);
      EXPECT_NE(live, live_.end()) << "step " << s.step << " showed race clock " << s.clock;
      if (live == live_.end()) continue;
      EXPECT_EQ(s.hash, live->second) << "the viewing differs at race clock " << s.clock << " (step " << s.step
                                      << ", replay state " << s.phase << ")";
      ++compared;
    }
    return compared;
  }

  std::map<uint32_t, uint64_t> live_;
  uint32_t recorded_end_ = 0;
  std::vector<uint8_t> file_;
};

TEST_F(ReplayPlayRaceTest, RecordedRacePlaysBackStepForStep) {
  std::vector<ReplayKitSeen> played;
  with_kit([&](RaceKit& kit, GuestCpuState& c) {
    record(kit, c, driving_keys());
    played = run(kit, c, kLiveSteps - 100, {}, "replay");
  });
  ASSERT_EQ(file_.size(), kReplayFileBytes);
  ASSERT_GT(recorded_end_, kReplaySlotClock) << "the race spans more than one snapshot";
  // The viewing ran from the start of the recording, two race clocks a step.
  ASSERT_FALSE(played.empty());
  EXPECT_EQ(played.front().clock, 2u);
  for (size_t i = 1; i < played.size(); ++i) ASSERT_EQ(played[i].clock, played[i - 1].clock + 2) << i;
  EXPECT_EQ(expect_as_live(played), played.size());
  EXPECT_EQ(log_.count_containing("is not played"), 0u);
}

// The VCR's buttons, picked with the arrow keys from the play button (6) and pressed with Enter:
// to the start (2), one rewind step (3) and to the end (5, 300 race clocks before the recording's
// end) set the position while the race clock stands still; the play button then starts the
// playback there, from the snapshot before it, and it plays on.
TEST_F(ReplayPlayRaceTest, SeekToAStepGivesTheStateOfPlayingToIt) {
  struct Case {
    const char* what;
    uint32_t lefts;  // presses of the left arrow from the play button
    std::function<uint32_t(uint32_t clock, uint32_t end)> target;  // from the clock shown before
  };
  const Case cases[] = {
      {"to the end", 1, [](uint32_t, uint32_t end) { return (end - 300) & ~3u; }},
      {"rewind", 3, [](uint32_t clock, uint32_t) { return (clock - 4) & ~3u; }},
      {"to the start", 4, [](uint32_t, uint32_t) { return 0u; }},
  };
  constexpr uint32_t kPressAt = 300;  // the viewing's step of the first key
  auto press = [](std::vector<RaceKitKey>& keys, uint32_t& at, uint32_t key) {
    keys.push_back({at, key, true});
    keys.push_back({at + 2, key, false});
    at += 5;
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.what);
    TearDown();
    SetUp();
    std::vector<RaceKitKey> keys;
    uint32_t at = kPressAt;
    for (uint32_t i = 0; i < k.lefts; ++i) press(keys, at, kVkLeftArrow);
    const uint32_t positioned_at = at;
    press(keys, at, kVkEnter);
    for (uint32_t i = 0; i < k.lefts; ++i) press(keys, at, kVkRightArrow);
    const uint32_t played_at = at;
    press(keys, at, kVkEnter);
    std::vector<ReplayKitSeen> played;
    with_kit([&](RaceKit& kit, GuestCpuState& c) {
      record(kit, c, driving_keys());
      played = run(kit, c, 700, keys, "replay");
    });
    ASSERT_GT(played.size(), played_at + 100);
    // Up to the position button the viewing plays on from the start.
    uint32_t before = 0;
    for (const ReplayKitSeen& s : played) {
      if (s.step > positioned_at) break;
      ASSERT_EQ(s.phase, kReplayPlaying) << s.step;
      before = s.clock;
    }
    const uint32_t target = k.target(before, recorded_end_);
    // The position is held, the race clock standing at the target, until the play button.
    for (const ReplayKitSeen& s : played) {
      if (s.step <= positioned_at + 2 || s.step > played_at) continue;
      EXPECT_EQ(s.phase, kReplayPositioning) << s.step;
      EXPECT_EQ(s.clock, target) << s.step;
    }
    // From the play button: the snapshot before the target, to the target, then on from there.
    size_t from = 0;
    while (from < played.size() && !(played[from].step > played_at && played[from].phase == kReplayPlaying)) ++from;
    ASSERT_LT(from, played.size()) << "the playback never started again";
    EXPECT_LE(played[from].clock, target + 2);
    EXPECT_GE(played[from].clock, target);
    // On from there forward (the pacing may run two world updates in a pass after the seek's
    // long passes).
    for (size_t i = from + 1; i < played.size() && played[i].clock < recorded_end_; ++i)
      ASSERT_GE(played[i].clock, played[i - 1].clock) << "step " << played[i].step;
    uint32_t furthest = 0;
    for (size_t i = from; i < played.size(); ++i) furthest = std::max(furthest, played[i].clock);
    EXPECT_GE(furthest, std::min(target + 100, recorded_end_ - 2)) << "it played on from the target";
    const size_t shown = static_cast<size_t>(std::count_if(played.begin(), played.end(), [](const ReplayKitSeen& s) {
      return s.phase == kReplayPlaying;
    }));
    EXPECT_EQ(expect_as_live(played), shown);
  }
}

// The hashes compared above tell races apart: a race driven otherwise differs early.
TEST_F(ReplayPlayRaceTest, AnotherScriptGivesAnotherRace) {
  std::map<uint32_t, uint64_t> first, other;
  with_kit([&](RaceKit& kit, GuestCpuState& c) {
    record(kit, c, driving_keys());
    first = live_;
    record(kit, c, {{70, kVkUpArrow, true}, {75, 'A', true}, {80, 'A', false}, {1100, kVkUpArrow, false}});
    other = live_;
  });
  ASSERT_EQ(first.count(2000), 1u);
  ASSERT_EQ(other.count(2000), 1u);
  EXPECT_NE(first.at(2000), other.at(2000));
}

}  // namespace replay_kit_test
