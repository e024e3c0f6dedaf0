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

  // One race of `steps` steps on a fresh guest; the accelerator held from the start when asked.
  RaceKitRun race(bool accelerate, uint32_t steps = kRaceKitTestSteps) {
    TearDown();
    SetUp();
    RaceKit kit;
    kit.install();
    RaceKitRun r;
    run_guest([&](GuestCpuState& c) {
      kit.start(c);
      if (accelerate) host_key_event_push(kVkUp, kKeySourceKeyboard, true);
      r.launcher = kit.run_race(c, steps);
      r.state = guest_r32(kRaceStateWord);
    });
    r.hash = kit.stop_hash();
    r.steps = kit.stop_steps();
    r.all_steps = kit.steps();
    return r;
  }

  CapturedLog log_;
};

TEST_F(RaceKitTest, ARaceOfAFewHundredStepsEndsInTheSameStateTwiceAndAnotherWithAnotherInput) {
  const RaceKitRun first = race(true);
  const RaceKitRun second = race(true);
  const RaceKitRun coasting = race(false);
  for (const RaceKitRun* r : {&first, &second, &coasting}) {
    EXPECT_EQ(r->steps, kRaceKitTestSteps);
    EXPECT_GE(r->all_steps, kRaceKitTestSteps);
    EXPECT_EQ(r->state, kRaceLeft);
    EXPECT_EQ(r->launcher, 0u);
  }
  EXPECT_EQ(first.hash, second.hash);
  EXPECT_NE(first.hash, coasting.hash) << "holding the accelerator changed nothing";
  EXPECT_FALSE(log_.text().find("FATAL") != std::string::npos) << log_.text();
}

}  // namespace
