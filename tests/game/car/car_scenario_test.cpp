// Whole races of computer-driven cars through the race kit: the generated copy's start-up, the
// kit's circuit and open road, its cars, art and banks in a temporary game folder, races started
// through the race launcher and run by the program's routine table with no game routine faked.
// Only the devices are scripted (keys, the driven clock, the calendar time the race's random
// numbers are seeded from). The test reads each car's record after every race step through the
// kit's step watcher and checks it against the computer drivers' rules.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <string>
#include <vector>

#include "devices/input/host_keys.h"
#include "devices/input/input_guest_pump.h"
#include "enhance/fixes/fix_game.h"
#include "enhance/tools/autopilot.h"
#include "game/car/car_driver.h"
#include "game/car/car_neighbours.h"
#include "game/car/car_plan_neighbours.h"
#include "game/car/car_record.h"
#include "game/flow/flow_race_config.h"
#include "game/race/race_cars.h"
#include "game/race/race_state.h"
#include "game/scene/scene_track.h"
#include "host/config/host_switches.h"
#include "host/runtime/guest_memory.h"
#include "host/win32/message_queue.h"
#include "tests/kit/captured_log.h"
#include "tests/kit/guest_test.h"
#include "tests/kit/race_kit.h"
#include "tests/kit/race_kit_fixture.h"

namespace {

constexpr int64_t kScenClock = 851904000;  // the calendar time the race's numbers are seeded from
// The game image's back-off speed of two colliding bodies: cars closing at more than 20 m/s back
// off along their own velocities, slower contacts push them apart by their masses.
constexpr int32_t kScenBackoffSpeed = 0x140000;

// What one race step left of a car.
struct ScenCar {
  int32_t motion = 0, node = 0, position = 0, lap = 0, offset = 0;
  int32_t speed = 0, target = 0, yaw = 0, target_yaw = 0;
  uint32_t flags = 0;
};

ScenCar scen_read_car(uint32_t i) {
  const uint32_t c = guest_r32(kCarTable + 4 * i);
  if (c == 0) return {};
  return {guest_rs16(c + car::kMotionKind),   guest_rs32(c + car::kNode),        guest_rs32(c + car::kTrackPosition),
          guest_rs32(c + car::kLap),          guest_rs32(c + car::kLateralOffset), guest_rs32(c + car::kRoadSpeed),
          guest_rs32(c + car::kTargetSpeed),  guest_rs32(c + car::kSteering),     guest_rs32(c + car::kTargetYaw),
          guest_r16(c + car::kFlags372)};
}

// The road node of node index n: the table's entry, the index masked to the road.
uint32_t scen_node(int32_t n) { return guest_r32(kTrackNodeTable) + 36 * (static_cast<uint32_t>(n) & guest_r32(kTsNodeMask)); }
// The road's edges at node n, as lateral offsets from its line (16.16): the left and right edge
// distances in 1/8 units.
int32_t scen_left_edge(int32_t n) { return -static_cast<int32_t>(guest_r8(scen_node(n) + 2)) * 8192; }
int32_t scen_right_edge(int32_t n) { return static_cast<int32_t>(guest_r8(scen_node(n) + 3)) << 13; }

// How many nodes apart nodes a and b lie round the road.
int32_t scen_node_gap(int32_t a, int32_t b) {
  const int32_t nodes = static_cast<int32_t>(guest_r32(kTsNodeMask) + 1);
  const int32_t d = std::abs(a - b) % nodes;
  return std::min(d, nodes - d);
}

// The most a racing opponent's speed falls in one driving decision: four steps of its decrease
// rate (0.35 after the drivers' set-up).
constexpr int32_t kScenMostSlowdown = 4 * 0x5999;

class CarScenarioTest : public RaceKitFixture {
 protected:

  // One race on a fresh guest: `each_step` after every race step, `steps` race steps (0: to the
  // race's own end); with `autopilot` the host's autopilot drives the player's car. Answers the
  // kit's state hash when it ended the race.
  uint64_t race(RaceKitOptions options, uint32_t steps, bool autopilot, const std::function<void()>& each_step) {
    TearDown();
    SetUp();
    host_switches().autopilot = autopilot;
    options.each_step = each_step;
    options.lateral_rows = true;
    options.backoff_min_speed = kScenBackoffSpeed;
    RaceKit kit(options);
    kit.install();
    const auto t0 = std::chrono::steady_clock::now();
    run_guest([&](GuestCpuState& c) {
      kit.start(c);
      launcher_ = kit.run_race(c, steps);
    });
    seconds_ += std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
    steps_ = kit.steps();
    stop_steps_ = kit.stop_steps();
    EXPECT_EQ(launcher_, 0u);
    EXPECT_EQ(log_.text().find("FATAL"), std::string::npos) << log_.text();
    return kit.stop_hash();
  }

  CapturedLog log_;
  uint32_t launcher_ = 0, steps_ = 0, stop_steps_ = 0;
  double seconds_ = 0;
};

// Racing opponents keep between the road edges every step of three laps and drive at their target
// speeds: each step moves a speed toward the target the step began with and never past it, a fall
// by at most one decision's slowdown; from the second lap on they run within that of the target in
// more than four steps of five (the rest is the climb back after a slower lane's target). No speed
// is lost to a large yaw deviation, and the field uses the lanes on both sides of the line.
TEST_F(CarScenarioTest, OpponentsKeepToTheRoadAtTheirTargetSpeedsForThreeLaps) {
  RaceKitOptions options;
  options.race_type = 2;  // seven computer opponents beside the player's car, which stands
  options.laps = 3;
  int steps = 0, close = 0, settled = 0, on_target = 0, yawing = 0, faults = 0;
  int32_t worst_lap = 0, left_most = 0, right_most = 0;
  std::array<ScenCar, 8> before{};
  std::string first_fault;
  auto fault = [&](uint32_t i, const char* what) {
    if (faults++ == 0) first_fault = "car " + std::to_string(i) + " step " + std::to_string(steps) + ": " + what;
  };
  race(options, 7000, false, [&]() {
    ++steps;
    const uint32_t racing = static_cast<uint32_t>(guest_rs32(kRacingCars));
    worst_lap = 1 << 30;
    for (uint32_t i = 1; i < racing; ++i) {
      const ScenCar a = scen_read_car(i);
      const ScenCar b = before[i];
      worst_lap = std::min(worst_lap, a.lap);
      if (a.lap > 3) continue;  // finished
      if (a.lap == 0) fault(i, "lap 0");
      if (a.motion != 3) fault(i, "left motion kind 3");
      if ((a.flags & drv::kOpponentBit) == 0) fault(i, "not an opponent");
      if (a.offset < scen_left_edge(a.node) || a.offset > scen_right_edge(a.node)) fault(i, "off the road");
      left_most = std::min(left_most, a.offset);
      right_most = std::max(right_most, a.offset);
      if (steps == 1) continue;
      // A step in which another car was as near as the next node may have brought a contact,
      // whose response moves the speed too.
      bool near = false;
      for (uint32_t j = 0; j < 8; ++j) near = near || (j != i && scen_node_gap(before[j].node, b.node) <= 1);
      if (near) {
        ++close;
        continue;
      }
      if (std::abs(b.yaw - b.target_yaw) >= 0x60001 && b.speed >= 0x70001) {
        ++yawing;  // the speed lost to a large yaw deviation
        continue;
      }
      if (b.speed <= b.target) {
        if (a.speed < b.speed || a.speed > b.target) fault(i, "speed not between its speed and the target below it");
      } else {
        if (a.speed > b.speed || a.speed < b.target) fault(i, "speed not between its speed and the target above it");
        if (b.speed - a.speed > kScenMostSlowdown) fault(i, "speed fell by more than a decision's slowdown");
      }
      if (a.lap >= 2) {
        ++settled;
        on_target += std::abs(a.speed - a.target) <= kScenMostSlowdown ? 1 : 0;
      }
    }
    for (uint32_t i = 0; i < 8; ++i) before[i] = scen_read_car(i);
  });
  std::printf("three laps of seven opponents: %d steps (%d near another car), %.1f s\n", steps, close, seconds_);
  EXPECT_EQ(faults, 0) << first_fault;
  EXPECT_GT(worst_lap, 3) << "after " << steps << " steps";
  EXPECT_GT(settled, 7 * 1000);
  EXPECT_GT(on_target, settled * 8 / 10) << settled;
  EXPECT_EQ(yawing, 0);
  // They used the road: the field spread across the lanes on both sides of the line.
  EXPECT_LT(left_most, -0x10000);
  EXPECT_GT(right_most, 0x10000);
}

// A five-minute race (9000 steps) of seven computer opponents beside the player's car ends in the
// same state on every run from the same calendar time, and in another from another time; the
// opponents keep between the road edges all the way and drive lap after lap.
struct ScenFiveMinutes {
  uint64_t kit_hash = 0;  // the kit's hash of the race's state when it ended the race
  uint64_t hash = 0;      // the cars, the traffic zones, the road order and the random numbers
  int off_road = 0;
  uint32_t steps = 0;
  std::array<ScenCar, 8> cars{};
};

uint64_t scen_hash_state() {
  uint64_t h = 1469598103934665603ull;
  auto mix = [&h](uint32_t v) {
    for (int k = 0; k < 4; ++k) h = (h ^ ((v >> (8 * k)) & 0xFF)) * 1099511628211ull;
  };
  for (uint32_t i = 0; i < 8; ++i) {
    const uint32_t c = guest_r32(kCarTable + 4 * i);
    if (c != 0)
      for (uint32_t a = c; a < c + race_car::kBytes; a += 4) mix(guest_r32(a));
  }
  for (uint32_t a = kTrafficZones; a < kTrafficZones + 2 * kTrafficZoneBytes; a += 4) mix(guest_r32(a));
  for (uint32_t p = 0; p < 9; ++p) mix(guest_r32(kRoadOrder + 4 * p));
  for (uint32_t a : {kRandomState, kRandomProduct, kAiReserveCount, kAiPlanCountdown}) mix(guest_r32(a));
  return h;
}

TEST_F(CarScenarioTest, AFiveMinuteRaceEndsInTheSameStateOnEveryRun) {
  static constexpr uint32_t kSteps = 9000;
  auto run = [this](int64_t wall_clock) {
    RaceKitOptions options;
    options.race_type = 2;
    options.laps = 8;  // more than five minutes' laps: the race goes on to the kit's end of it
    options.wall_clock = wall_clock;
    ScenFiveMinutes r;
    r.kit_hash = race(options, kSteps, false, [&r]() {
      ++r.steps;
      for (uint32_t i = 1; i < 8; ++i) {
        const ScenCar a = scen_read_car(i);
        r.off_road += a.offset < scen_left_edge(a.node) || a.offset > scen_right_edge(a.node) ? 1 : 0;
      }
      if (r.steps == kSteps) {
        r.hash = scen_hash_state();
        for (uint32_t i = 0; i < 8; ++i) r.cars[i] = scen_read_car(i);
      }
    });
    EXPECT_EQ(stop_steps_, kSteps);
    return r;
  };
  seconds_ = 0;
  const ScenFiveMinutes first = run(kScenClock);
  EXPECT_EQ(first.off_road, 0);
  EXPECT_EQ(first.steps, kSteps);
  // The race went on all the way: every computer car many laps on, none out of the race.
  for (uint32_t i = 1; i < 8; ++i) {
    EXPECT_GT(first.cars[i].lap, 4) << "car " << i;
    EXPECT_EQ(first.cars[i].motion, 3) << "car " << i;
  }
  const ScenFiveMinutes second = run(kScenClock);
  EXPECT_EQ(first.hash, second.hash);
  EXPECT_EQ(first.kit_hash, second.kit_hash);
  const ScenFiveMinutes other = run(kScenClock + 777);
  EXPECT_NE(other.hash, first.hash) << "another calendar time changed nothing";
  EXPECT_NE(other.kit_hash, first.kit_hash);
  // Printed so that the native and the Windows builds can be compared.
  std::printf("computer race state after %u steps: %016llx (three races in %.1f s)\n", kSteps,
              static_cast<unsigned long long>(first.hash), seconds_);
}

// A traffic zone as the rules build it from the racing cars' track positions.
struct ScenZone {
  int32_t car = 0, outer_end = 0, outer_start = 0, position = 0, end = 0, start = 0;
  bool operator==(const ScenZone&) const = default;
};
ScenZone scen_zone_words(uint32_t k) {
  const uint32_t z = kTrafficZones + kTrafficZoneBytes * k;
  return {guest_rs16(z + zone::kCar),      guest_rs16(z + zone::kOuterEnd), guest_rs16(z + zone::kOuterStart),
          guest_rs16(z + zone::kPosition), guest_rs16(z + zone::kEnd),      guest_rs16(z + zone::kStart)};
}
// The two zones of a race of two racing cars after a planning tick: the slots numbered by race
// position (slot 0 the leader: the race order walked from its last entry), each round its car's
// track position, 43 nodes ahead and 12 behind; overlapping zones moved apart by half the overlap
// each; the outer windows 11 ahead and 8 behind; every word but the car raised to 0 and masked to
// the road.
std::array<ScenZone, 2> scen_zone_model() {
  std::array<ScenZone, 2> z{};
  uint32_t slot = 0;
  const uint32_t cars = guest_r32(kCarsInRace);
  for (uint32_t e = 9; e-- > 0 && slot < 2;) {
    if (e >= cars) continue;
    const uint32_t index = guest_r32(rstate(kRsPositionOrder) + 4 * e);
    const int32_t number = guest_rs16(guest_r32(kCarTable + 4 * index) + car::kCarNumber);
    if (number < 0 || number >= guest_rs32(kRacingCars)) continue;
    const int32_t p = guest_rs32(guest_r32(kCarTable + 4 * static_cast<uint32_t>(number)) + car::kTrackPosition);
    z[slot] = {number, 0, 0, p, p + 43, p - 12};
    ++slot;
  }
  if (static_cast<int16_t>(z[0].start) < static_cast<int16_t>(z[1].end)) {
    const int32_t f = z[1].end - z[0].start;
    z[1].start -= f / 2;
    z[0].end += f / 2;
  }
  const int32_t mask = guest_rs32(kTsNodeMask) & 0xFFFF;
  for (ScenZone& w : z) {
    w.outer_end = w.end + 11;
    w.outer_start = w.start - 8;
    for (int32_t* v : {&w.position, &w.end, &w.start, &w.outer_end, &w.outer_start}) *v = std::max(*v, 0) & mask;
  }
  return z;
}
// Whether node n lies in the window [start, end) of a road of `nodes` nodes, as the rules tell a
// node in a zone: the start and the end themselves lie outside.
bool scen_in_window(int32_t n, int32_t start, int32_t end, int32_t nodes) {
  const int32_t length = end - start + (end < start ? nodes : 0);
  const int32_t offset = n - start + (start >= n ? nodes : 0);
  return offset < length;
}

// On an open road, with the two racing cars driving (the player's car under the host's
// autopilot), six traffic cars keep coming onto the road round the zones of the racing cars and
// leaving it: the zones follow the racing cars by the rules at every planning tick; a traffic car
// on the road began each step inside a zone's outer window, or was put back this step where the
// rules place it (up to 10 nodes past a zone's end or 15 before its start); cars go into the
// reserve and come out of it; every traffic car drives.
TEST_F(CarScenarioTest, TrafficComesAndGoesWithinTheZonesAroundTheRacingCars) {
  RaceKitOptions options;
  options.track = 0;  // an open road: the police car and six traffic cars beside the two racers
  options.segment = 2;
  int steps = 0, ticks = 0, replaced = 0, left = 0, came = 0, faults = 0, racing = 0, traffic_first = 0, cars = 0;
  std::string first_fault;
  auto fault = [&](const std::string& what) {
    if (faults++ == 0) first_fault = "step " + std::to_string(steps) + ": " + what;
  };
  std::array<int32_t, 9> driven{}, node0{}, kind0{};
  std::array<ScenZone, 2> zones0{};
  race(options, 0, true, [&]() {
    ++steps;
    racing = guest_rs32(kRacingCars);
    traffic_first = racing + guest_rs32(kRacePoliceCars);
    cars = guest_rs32(kCarsInRace);
    const int32_t nodes = static_cast<int32_t>(4 * guest_r32(kTsChunkCount));
    if (guest_r32(kAiPlanCountdown) == 4) {
      ++ticks;
      const std::array<ScenZone, 2> model = scen_zone_model();
      for (uint32_t k = 0; k < 2; ++k) {
        const ScenZone w = scen_zone_words(k);
        if (!(w == model[k]))
          fault("zone " + std::to_string(k) + " at " + std::to_string(w.start) + ".." + std::to_string(w.end) +
                " of car " + std::to_string(w.car) + ", the rules give " + std::to_string(model[k].start) + ".." +
                std::to_string(model[k].end) + " of car " + std::to_string(model[k].car));
      }
    }
    for (int32_t i = traffic_first; i < cars; ++i) {
      const ScenCar a = scen_read_car(static_cast<uint32_t>(i));
      const std::string name = "car " + std::to_string(i);
      if (a.motion != 3 && a.motion != 6) fault(name + " in motion kind " + std::to_string(a.motion));
      if (steps > 1 && kind0[i] == 3 && a.motion == 6) ++left;
      if (steps > 1 && kind0[i] == 6 && a.motion == 3) ++came;
      const bool on_road = a.motion == 3, was_on_road = kind0[i] == 3;
      const int32_t n0 = node0[i];
      kind0[i] = a.motion;
      node0[i] = a.node;
      if (!on_road) continue;
      if (a.offset < scen_left_edge(a.node) || a.offset > scen_right_edge(a.node)) fault(name + " off the road");
      if (std::abs(a.speed) > 0x10000) ++driven[i];
      if (steps == 1 || !was_on_road) continue;  // out of the reserve: placed at its first step
      const int32_t moved = a.node - n0;
      bool began_inside = false, placed = false;
      for (const ScenZone& w : zones0) {
        began_inside = began_inside || scen_in_window(n0, w.outer_start, w.outer_end, nodes);
        placed = placed || scen_in_window(a.node, std::max(w.start - 15, 0), w.end + 11, nodes);
      }
      if (moved >= -1 && moved <= 1 && began_inside) continue;
      ++replaced;
      if (!placed) fault(name + " from node " + std::to_string(n0) + " to " + std::to_string(a.node));
    }
    zones0 = {scen_zone_words(0), scen_zone_words(1)};
  });
  std::printf("traffic on the open road: %d steps, %d planning ticks, %d placed, %d left, %d came, %.1f s\n", steps,
              ticks, replaced, left, came, seconds_);
  EXPECT_EQ(racing, 2);
  EXPECT_EQ(cars - traffic_first, 6);
  EXPECT_EQ(faults, 0) << first_fault;
  EXPECT_GT(steps, 1000);
  EXPECT_GE(ticks, steps / 4);
  EXPECT_GT(replaced, 0);
  EXPECT_GT(left, 0);
  EXPECT_GT(came, 0);
  for (int32_t i = traffic_first; i < cars; ++i) EXPECT_GT(driven[i], 0) << "car " << i;
}

}  // namespace
