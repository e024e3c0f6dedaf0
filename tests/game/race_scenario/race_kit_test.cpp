// A whole single race through the race launcher with no game routine faked: the generated copy's
// start-up, a circuit and two cars from the kit's writers, keys through the host's input path and
// the driven clock.
#include <gtest/gtest.h>

#include "devices/input/host_keys.h"
#include "devices/input/input_guest_pump.h"
#include "game/race/race_state.h"
#include "host/win32/message_queue.h"
#include "tests/kit/captured_log.h"
#include "tests/kit/guest_test.h"
#include "tests/kit/race_kit.h"

namespace {

constexpr uint32_t kRaceKitTestSteps = 300;

struct RaceKitRun {
  uint64_t hash = 0;       // when the kit ended the race
  uint32_t steps = 0;      // steps run by then
  uint32_t all_steps = 0;  // steps of the whole race
  uint32_t launcher = 0;   // the launcher's answer
  uint32_t state = 0;      // the race state word after the race
  RaceKitCar player, rival;
  uint64_t frames_hash = 0;
  uint32_t frames = 0;
  RaceKitEnhanced enhanced;
};

class RaceKitTest : public GuestTest {
 protected:
  void SetUp() override {
    GuestTest::SetUp();
    host_keys_reset();
    emu_message_queue_reset();
    input_guest_pump_reset();
  }
  void TearDown() override {
    host_keys_reset();
    emu_message_queue_reset();
    input_guest_pump_reset();
    GuestTest::TearDown();
  }

  // One race of `steps` steps on a fresh guest, the calendar time at `wall_clock`.
  RaceKitRun race(int64_t wall_clock, uint32_t steps = kRaceKitTestSteps, bool accelerate = false,
                  bool enhanced = false) {
    TearDown();
    SetUp();
    RaceKitOptions options;
    options.enhanced = enhanced;
    options.wall_clock = wall_clock;
    // The circuit's nodes with their lateral direction: the computer car's lanes and its lateral
    // bias draws, which the calendar time seeds.
    options.lateral_rows = true;
    if (accelerate) options.keys = {{70, kVkUp, true}, {75, 'A', true}, {80, 'A', false}};
    RaceKit kit(options);
    kit.install();
    RaceKitRun r;
    run_guest([&](GuestCpuState& c) {
      kit.start(c);
      r.launcher = kit.run_race(c, steps);
      r.state = guest_r32(kRaceStateWord);
    });
    r.hash = kit.stop_hash();
    r.frames_hash = kit.frames_hash();
    r.frames = kit.frames();
    r.enhanced = kit.stop_enhanced();
    r.player = kit.stop_car(0);
    r.rival = kit.stop_car(1);
    r.steps = kit.stop_steps();
    r.all_steps = kit.steps();
    return r;
  }

  CapturedLog log_;
};

// The race's random numbers are seeded from the calendar time the launcher reads: the same time
// gives the same race, another time another one.
TEST_F(RaceKitTest, ARaceOfAFewHundredStepsEndsInTheSameStateTwiceAndAnotherWithAnotherInput) {
  const RaceKitRun first = race(851904000);
  const RaceKitRun second = race(851904000);
  const RaceKitRun other = race(851904777);
  for (const RaceKitRun* r : {&first, &second, &other}) {
    EXPECT_EQ(r->steps, kRaceKitTestSteps);
    EXPECT_GE(r->all_steps, kRaceKitTestSteps);
    EXPECT_EQ(r->state, kRaceLeft);
    EXPECT_EQ(r->launcher, 0u);
  }
  EXPECT_EQ(first.hash, second.hash);
  // The race presented its frames, the same pictures in both runs.
  EXPECT_GT(first.frames, 20u);
  EXPECT_EQ(first.frames, second.frames);
  EXPECT_EQ(first.frames_hash, second.frames_hash);
  EXPECT_NE(first.hash, other.hash) << "another calendar time changed nothing";
  // The computer car drove on the circuit; both cars are still on their first lap.
  EXPECT_GT(first.rival.track_position, first.player.track_position);
  EXPECT_EQ(first.rival.lap, 1);
  EXPECT_FALSE(log_.text().find("FATAL") != std::string::npos) << log_.text();
}

// The accelerator and the gear-up key, pressed through the host's key path once the start lights
// are out, reach the player's car: it leaves neutral and gathers speed; untouched it stands.
TEST_F(RaceKitTest, TheKeysReachThePlayersCar) {
  const RaceKitRun standing = race(851904000);
  const RaceKitRun driving = race(851904000, kRaceKitTestSteps, true);
  EXPECT_EQ(standing.player.speed, 0);
  EXPECT_GT(driving.player.speed, 0x10000);
  EXPECT_NE(driving.hash, standing.hash);
}

// Enhanced 3D on through the whole race loop, as start-up wires it, on the reference GPU: the
// capture is in force for the race, which runs its steps and its frames as with Enhanced 3D off.
TEST_F(RaceKitTest, WithEnhanced3dOnTheCaptureIsInForceThroughTheRaceLoop) {
  const RaceKitRun off = race(851904000, kRaceKitTestSteps, true, false);
  const RaceKitRun on = race(851904000, kRaceKitTestSteps, true, true);
  EXPECT_FALSE(off.enhanced.in_force);
  EXPECT_TRUE(on.enhanced.in_force);

  EXPECT_EQ(on.steps, kRaceKitTestSteps);
  EXPECT_EQ(on.state, kRaceLeft);
  EXPECT_GT(on.frames, 20u);
  EXPECT_FALSE(log_.text().find("FATAL") != std::string::npos) << log_.text();
}

// Two races of one kit in turn: keys of the first race's script at a step past the kit's end of
// it, or at a time after that end, are given neither in that race, which the kit ends at its
// steps, nor in the second, which runs past them.
TEST_F(RaceKitTest, AKeyItsRaceDidNotReachIsNotGivenInTheNextRace) {
  for (const RaceKitKey& late : {RaceKitKey{150, kVkEscape, true}, RaceKitKey{90, kVkEscape, true, 2000}}) {
    SCOPED_TRACE(testing::Message() << "key at step " << late.step << " and " << late.after_ms << " ms");
    TearDown();
    SetUp();
    const size_t log_from = log_.text().size();
    RaceKitOptions options;
    options.lateral_rows = true;
    options.keys = {late};
    uint32_t given = 0;
    options.each_key = [&given](size_t) { ++given; };
    RaceKit kit(options);
    kit.install();
    uint32_t first_steps = 0, second_steps = 0, second_state = 0;
    run_guest([&](GuestCpuState& c) {
      kit.start(c);
      kit.run_race(c, 100);
      first_steps = kit.steps();
      kit.set_keys({});
      kit.run_race(c, kRaceKitTestSteps);
      second_steps = kit.stop_steps();
      second_state = guest_r32(kRaceStateWord);
    });
    EXPECT_EQ(first_steps, 100u);
    EXPECT_EQ(second_steps, kRaceKitTestSteps) << "the second race ran past the first one's key";
    EXPECT_EQ(second_state, kRaceLeft);
    EXPECT_EQ(given, 0u);
    EXPECT_EQ(log_.text().find("stage: in-race menu", log_from), std::string::npos) << "Esc reached a race";
    EXPECT_FALSE(log_.text().find("FATAL") != std::string::npos) << log_.text();
  }
}

}  // namespace
