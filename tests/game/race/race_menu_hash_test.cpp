// The in-race menu opened and closed in the middle of a whole race leaves the race as it would
// have been without it. On the race kit, with no game routine faked: the player's car driven by
// the host's autopilot, the race run to its end by the rules, once straight through and once with
// Esc pressed at a given race step. Esc goes the game's way: the race step's menu keys post timed
// link event 0 and a later step's timed events run the menu from the game's handler table; the
// menu, once it has seen Esc let go, leaves on the next Esc and the race goes on. While the menu
// is open no race step runs, its frames are presented, the tick service keeps firing, and the race
// timer stands still, so the race makes nothing up after.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "devices/input/host_keys.h"
#include "devices/input/input_guest_pump.h"
#include "enhance/fixes/fix_game.h"
#include "enhance/tools/autopilot.h"
#include "enhance/tools/race_step.h"
#include "game/lib/sys/sys_tick.h"
#include "game/race/race_main.h"
#include "game/race/race_state.h"
#include "host/config/host_switches.h"
#include "host/runtime/guest_memory.h"
#include "host/win32/message_queue.h"
#include "tests/kit/captured_log.h"
#include "tests/kit/guest_test.h"
#include "tests/kit/race_kit.h"
#include "tests/kit/race_kit_fixture.h"

namespace {

constexpr uint32_t kMenuMostSteps = 20000;  // the kit's end, after the race's own

// Where the race stood when the kit gave a key.
struct MenuKeyNote {
  uint32_t steps = 0;  // race steps run
  int32_t clock = 0;
  uint32_t timer_tick = 0, timer_hold = 0, ticks = 0, frames = 0;
};

// A race step as the step watch saw it.
struct MenuStep {
  int32_t clock;
  RaceKitCar cars[2];
};

struct MenuRace {
  uint32_t end_word = 0, steps = 0, stop_steps = 0, frames = 0, menu_request = 0, menus = 0, simulated_tick = 0;
  uint64_t hash = 0;
  int32_t menu_stamp = 0;
  std::vector<MenuStep> samples;
  std::vector<MenuKeyNote> keys;
};

bool same_car(const RaceKitCar& a, const RaceKitCar& b) {
  return a.track_position == b.track_position && a.lap == b.lap && a.speed == b.speed && a.z == b.z;
}

// Esc pressed after race step `step` and let go once the menu is open, then pressed and let go
// again to leave it: the first press opens the menu, which leaves on the second only after it saw
// Esc up. Each key after the first is given a time of the driven clock after the one before,
// since no step runs while the menu is open.
std::vector<RaceKitKey> menu_keys(uint32_t step) {
  return {{step, kVkEscape, true},
          {step, kVkEscape, false, 200},
          {step, kVkEscape, true, 1500},
          {step, kVkEscape, false, 200}};
}

class RaceMenuHashTest : public RaceKitFixture {
 protected:

  // One race of two laps on a fresh guest with the key script `keys`.
  MenuRace race(const std::vector<RaceKitKey>& keys) {
    TearDown();
    SetUp();
    host_switches().autopilot = true;
    const size_t log_from = log_.text().size();
    MenuRace r;
    RaceKitOptions options;
    options.laps = 2;
    options.automatic = true;
    options.lateral_rows = true;
    options.backoff_min_speed = 0x140000;  // cars closing at more than 20 m/s back off
    options.keys = keys;
    options.each_step = [&r]() {
      MenuStep s{guest_rs32(kRaceClock), {RaceKit::car_now(0), RaceKit::car_now(1)}};
      r.samples.push_back(s);
    };
    const RaceKit* seen = nullptr;
    options.each_key = [&r, &seen](size_t) {
      MenuKeyNote n;
      n.steps = static_cast<uint32_t>(r.samples.size());
      n.clock = guest_rs32(kRaceClock);
      n.timer_tick = guest_r32(kRaceTimerTick);
      n.timer_hold = guest_r32(kTimerHold);
      n.ticks = guest_r32(kTickCounter);
      n.frames = seen->frames();
      r.keys.push_back(n);
    };
    RaceKit kit(options);
    seen = &kit;
    kit.install();
    run_guest([&](GuestCpuState& c) {
      kit.start(c);
      kit.run_race(c, kMenuMostSteps);
      r.end_word = guest_r32(kRaceEndWord);
      r.hash = RaceKit::state_hash();
      r.menu_stamp = guest_rs32(kMenuKeyTime);
      r.menu_request = guest_r32(kMenuRequest);
      r.simulated_tick = guest_r32(kSimulatedTick);
    });
    r.steps = kit.steps();
    r.stop_steps = kit.stop_steps();
    r.frames = kit.frames();
    const std::string text = log_.text();
    EXPECT_EQ(text.find("FATAL"), std::string::npos) << text;
    // The start-up's stage lines name each opening of the menu.
    for (size_t at = text.find("stage: in-race menu", log_from); at != std::string::npos;
         at = text.find("stage: in-race menu", at + 1))
      ++r.menus;
    return r;
  }

  CapturedLog log_;
};

TEST_F(RaceMenuHashTest, TheMenuOpenedAndClosedMidRaceLeavesTheRaceAsItWasWithoutIt) {
  const MenuRace straight = race({});
  ASSERT_EQ(straight.stop_steps, 0u) << "the kit ended the race after " << straight.steps << " steps";
  ASSERT_EQ(straight.end_word, kRaceOverTimed);
  ASSERT_EQ(straight.menus, 0u);
  EXPECT_EQ(straight.menu_stamp, 0) << "no menu, no menu stamp";
  ASSERT_EQ(straight.samples.size(), straight.steps);

  for (uint32_t esc_step : {200u, 500u}) {
    SCOPED_TRACE(testing::Message() << "Esc after step " << esc_step);
    const MenuRace m = race(menu_keys(esc_step));
    ASSERT_EQ(m.menus, 1u) << "the menu opened once";
    ASSERT_EQ(m.keys.size(), 4u) << "every key of the script was given";
    const MenuKeyNote& pressed = m.keys[0];
    EXPECT_EQ(pressed.steps, esc_step);
    EXPECT_EQ(pressed.timer_hold, 0u) << "the race ran when Esc went down";
    // The step after the press sees Esc and posts the menu's event, due a tick later; the step
    // after that runs it among its timed events, before the step's own clock advance.
    const MenuKeyNote& open = m.keys[1];
    EXPECT_EQ(open.steps, esc_step + 1) << "the menu runs inside the second step after the press";
    EXPECT_EQ(open.clock, pressed.clock + 2);
    // From the first key given in the menu to the last, the race stood still.
    for (size_t k = 1; k < m.keys.size(); ++k) {
      SCOPED_TRACE(testing::Message() << "key " << k);
      const MenuKeyNote& n = m.keys[k];
      EXPECT_EQ(n.steps, open.steps) << "no race step while the menu is open";
      EXPECT_EQ(n.clock, open.clock) << "the race clock stands still";
      EXPECT_EQ(n.timer_tick, open.timer_tick) << "the race timer is held";
      EXPECT_EQ(n.timer_hold, 1u);
      if (k > 1) {
        EXPECT_GT(n.ticks, m.keys[k - 1].ticks) << "the tick service fires all through the menu";
      }
    }
    EXPECT_GT(m.keys[3].frames, open.frames) << "the menu presents its frames while no step runs";
    // The closing stamps the race clock and clears the pending menu event.
    EXPECT_EQ(m.menu_stamp, open.clock);
    EXPECT_EQ(m.menu_request, 0u);

    // The race after the menu: the same steps at the same race clocks, the cars where they were
    // without the menu, the same end.
    EXPECT_EQ(m.stop_steps, 0u);
    EXPECT_EQ(m.end_word, kRaceOverTimed);
    EXPECT_EQ(m.steps, straight.steps) << "no step made up after the menu";
    EXPECT_EQ(m.simulated_tick, straight.simulated_tick);
    ASSERT_EQ(m.samples.size(), straight.samples.size());
    for (size_t k = 0; k < m.samples.size(); ++k) {
      ASSERT_EQ(m.samples[k].clock, straight.samples[k].clock) << "step " << k;
      for (uint32_t i = 0; i < 2; ++i)
        ASSERT_TRUE(same_car(m.samples[k].cars[i], straight.samples[k].cars[i])) << "step " << k << " car " << i;
    }
    EXPECT_EQ(m.hash, straight.hash) << "the race's state at its end";
  }
  std::printf("race state after %u steps: %016llx\n", straight.steps, static_cast<unsigned long long>(straight.hash));
}

}  // namespace
