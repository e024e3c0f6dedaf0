// One motion step of the computer-driven cars of a race with traffic: 7 racing opponents and 20
// traffic cars on a synthetic straight circuit, each through its motion routine (with its driving
// decisions as they fall due); the planning code and the lap progress answer at once.
#include <benchmark/benchmark.h>

#include <cstdlib>
#include <random>

#include "bench/bench_trig_kit.h"
#include "game/car/car_body.h"
#include "game/car/car_driver.h"
#include "game/car/car_driver_neighbours.h"
#include "game/car/car_record.h"
#include "game/car/car_vec3.h"
#include "host/runtime/dispatch.h"
#include "host/runtime/guest_memory.h"
#include "host/runtime/routine.h"
#include "host/runtime/routine_components.h"
#include "host/runtime/scheduler.h"

namespace {

constexpr uint32_t kDriverBenchNodes = 0x3800000;
constexpr uint32_t kDriverBenchCars = 0x3900000;
// Each record is cleared over this whole stride, so it must be large enough for the car with its
// body fields and still separate the cars.
constexpr uint32_t kDriverBenchStride = 0x800;
constexpr uint32_t kDriverBenchOpponents = 7, kDriverBenchTraffic = 20;
constexpr uint32_t kDriverBenchCarCount = 1 + kDriverBenchOpponents + kDriverBenchTraffic;


void driver_bench_answer(GuestCpuState& c) { ret(c); }
void driver_bench_one(GuestCpuState& c) {
  c.eax = 1;
  ret(c);
}
// A simple rate: an eighth of the signed value in edx, rounded toward zero, so -20 gives -2.
void driver_bench_rate(GuestCpuState& c) {
  c.eax = static_cast<uint32_t>(static_cast<int32_t>(c.edx) / 8);
  ret(c);
}
// The node under the car on the straight circuit of 256 nodes 6.0 apart.
void driver_bench_lap(GuestCpuState& c) {
  const uint32_t carp = c.eax;
  int32_t z = static_cast<int32_t>(guest_r32(carp + car::kPosition + 8));
  const int32_t length = 256 * (6 << 16);
  // One correction in each direction is enough while a car moves less than a full circuit of
  // 1536.0 between calls. It keeps the node below in the range 0 to 255.
  if (z >= length) z -= length;
  if (z < 0) z += length;
  guest_w32(carp + car::kPosition + 8, static_cast<uint32_t>(z));
  const int32_t node = z / (6 << 16);
  const bool moved = node != static_cast<int32_t>(guest_r32(carp + car::kNode));
  guest_w32(carp + car::kNode, static_cast<uint32_t>(node));
  // The track position is the node plus a fixed 300. It falls from 555 to 300 when a car passes
  // the start, as laps are not counted.
  guest_w32(carp + car::kTrackPosition, static_cast<uint32_t>(node + 300));
  // The road runs straight along z with its centre at x = 0, so x itself is the lateral offset.
  guest_w32(carp + car::kLateralOffset, guest_r32(carp + car::kPosition));
  c.eax = moved ? 1 : 0;
  ret(c);
}

uint32_t driver_bench_car(uint32_t i) { return kDriverBenchCars + kDriverBenchStride * i; }

void driver_bench_setup() {
  static bool made = false;
  if (made) return;
  if (!guest_memory_make()) std::abort();
  made = true;
}

// The routines and the road; each benchmark run sets them again (other benchmarks share the
// dispatch table and guest memory).
void driver_bench_world(std::mt19937& r) {
  install_routines(car_routines, car_routine_count);
  install_routines(flow_fixed_routines, flow_fixed_routine_count);
  install_routines(car_driver_routines, car_driver_routine_count);
  bench_trig::install();
  dispatch_table_set(kAiTrafficCheck, driver_bench_one);
  dispatch_table_set(kAiLateralRate, driver_bench_rate);
  dispatch_table_set(kRaceUpdateLapProgress, driver_bench_lap);
  for (uint32_t a : {kCarStartCrash, kAiEndPursuit, kReplayAddHighlightScore}) dispatch_table_set(a, driver_bench_answer);
  guest_w32(kTrackNodeTable, kDriverBenchNodes);
  // One less than the 256 nodes, so that an index wraps by AND. With 64 chunks there are four
  // nodes to a chunk.
  guest_w32(kTsNodeMask, 255);
  guest_w32(kTsChunkCount, 64);
  guest_w32(kTsCircuit, 1);
  for (uint32_t n = 0; n < 256; ++n) {
    const uint32_t node = kDriverBenchNodes + 36 * n;
    for (uint32_t a = node; a < node + 36; a += 4) guest_w32(a, 0);
    guest_w8(node + 0, 48);
    guest_w8(node + 1, 48);
    guest_w8(node + 2, 64);
    guest_w8(node + 3, 64);
    guest_w8(node + 4, 0x22);
    // Only z is set, at 6.0 for each node; the cleared x and y leave the road straight and level.
    guest_w32(node + 16, static_cast<uint32_t>((6 << 16) * static_cast<int32_t>(n)));
    guest_w16(node + 28, 0x7FFF);
  }
  // Each row has 40 entries of 16 bits holding 256 * j / row, so row 3 has 853 at j = 10. Row 0 is
  // filled with zeros, which also avoids the division by zero.
  for (uint32_t row = 0; row < 4; ++row)
    for (uint32_t j = 0; j < 40; ++j) guest_w16(kLaneWidthTable + 2 * (40 * row + j), static_cast<uint16_t>(row == 0 ? 0 : 256 * j / row));
  const uint32_t yaw_rules[12] = {0x46FC83, 0x46FC8A, 0x46FC91, 0x46FC91, 0x46FC98, 0x46FC98,
                                  0x46FC9F, 0x46FC9F, 0x46FCA6, 0x46FCA6, 0x46FCAD, 0x46FCAD};
  for (uint32_t u = 0; u < 12; ++u) guest_w32(kAiYawFactorRules + 4 * u, yaw_rules[u]);
  constexpr uint32_t kSpeeds = 0x3A00000;
  guest_w32(kTrackChunkSpeedsPtr, kSpeeds);
  // Three bytes for each of the 64 chunks, all equal, so the speed limits do not vary along the
  // road.
  for (uint32_t k = 0; k < 3 * 64; ++k) guest_w8(kSpeeds + k, 50);
  guest_w32(kPlayerCount, 1);
  // The player and the seven opponents; the traffic cars are not counted here.
  guest_w32(kRacingCars, 8);
  guest_w32(kRaceClock, 1000);
  guest_w32(kRaceType, 2);
  guest_w32(kAiBiasChanceOthers, 8);
  // The game's own random generator starts from the same state whenever the world is laid out.
  guest_w32(kRandomMultiplier, 0x41C64E6D);
  guest_w32(kRandomState, 0x1234);
  GuestCpuState c{};
  c.esp = 0x10FFFF0;
  guest_running = &c;
  c.eax = kAiParams;
  call(c, kAiSetDefaultParams, 0x401000);
  // Written after the defaults have been set, so that they cannot replace it. Read as 16.16 it is
  // about 0.35.
  guest_w32(kAiOpponentSlowdown, 0x5999);
  // Lateral places reach 6.0 to either side, and speeds run from 15 to 40. The distance ends at
  // 1530, so the node worked out from it is at most 255.
  std::uniform_int_distribution<int32_t> lateral(-0x60000, 0x60000), speed(15 << 16, 40 << 16), along(0, 255 * (6 << 16));
  for (uint32_t i = 0; i < kDriverBenchCarCount; ++i) {
    const uint32_t carp = driver_bench_car(i);
    for (uint32_t a = carp; a < carp + kDriverBenchStride; a += 4) guest_w32(a, 0);
    // Only the first nine cars enter the car table. Later traffic cars carry index 8, while
    // kCarNumber still tells them apart.
    if (i < 9) guest_w32(kCarTable + 4 * i, carp);
    guest_w32(carp + car::kBodyPointer, carp + car::kBody);
    guest_w32(carp + car::kCarIndex, i < 9 ? i : 8);
    guest_w32(carp + car::kCarNumber, i);
    // Car 0 gets another motion kind than the computer drivers.
    guest_w32(carp + car::kMotionKind, i == 0 ? 2 : kMotionComputer);
    if (i >= 1 && i <= kDriverBenchOpponents) {
      guest_w8(carp + car::kFlags372, drv::kOpponentBit);
      guest_w32(kAiCarProfiles + 4 * i, kAiProfileTable);
    }
    // z is drawn once and used for both position and node, so the two agree from the first step.
    const int32_t z = along(r);
    car_write_vec3(carp + car::kPosition, {{lateral(r), 0, z}});
    guest_w32(carp + car::kNode, static_cast<uint32_t>(z / (6 << 16)));
    car_write_vec3(carp + car::kRoadLateral, {{0x10000, 0, 0}});
    car_write_vec3(carp + car::kRoadUp, {{0, 0x10000, 0}});
    car_write_vec3(carp + car::kRoadForward, {{0, 0, 0x10000}});
    car_write_mat3(carp + car::kOrientation, {{0x10000, 0, 0, 0, 0x10000, 0, 0, 0, 0x10000}});
    const int32_t v = speed(r);
    guest_w32(carp + car::kRoadSpeed, static_cast<uint32_t>(v));
    // The target speed and target lateral are drawn apart from the current values, so the cars
    // start with something to correct.
    guest_w32(carp + car::kTargetSpeed, static_cast<uint32_t>(speed(r)));
    guest_w32(carp + car::kTargetLateral, static_cast<uint32_t>(lateral(r)));
    car_write_vec3(carp + car::kVelocity, {{0, 0, v}});
    guest_w32(carp + car::kOnGround, 1);
    for (uint32_t k = 0; k < 100; ++k) guest_w32(carp + car::kSpeedGains + 4 * k, 0x4000);
    // Staggered start values spread the decisions over the steps: cars 8, 16 and 24 start at 0,
    // cars 1, 9, 17 and 25 at 1.
    guest_w32(carp + car::kBody + drv_body::kDecisionCountdown, i % 8);
  }
  guest_w32(kAiLeadingHumanCar, driver_bench_car(0));
}

void BM_motion_step_7_opponents_20_traffic(benchmark::State& state) {
  driver_bench_setup();
  // The fixed seed gives the same places and speeds at the start of each run.
  std::mt19937 r(7);
  driver_bench_world(r);
  GuestCpuState c{};
  c.esp = 0x10FFFF0;
  guest_running = &c;
  uint64_t steps = 0;
  for (auto _ : state) {
    guest_slice_budget = 0x7FFFFFFF;
    for (uint32_t i = 1; i < kDriverBenchCarCount; ++i) {
      const uint32_t carp = driver_bench_car(i);
      // A car that no longer has the computer motion kind is passed over, so the step may cover
      // fewer than 27 cars.
      if (guest_r32(carp + car::kMotionKind) != kMotionComputer) continue;
      c.eax = carp;
      c.edx = i;
      call(c, kAiMotionDrive, 0x401000);
    }
    if (++steps % 2000 == 0) driver_bench_world(r);
    benchmark::DoNotOptimize(guest_r32(kDriverBenchCars));
  }
  state.counters["us_per_step"] =
      benchmark::Counter(static_cast<double>(state.iterations()), benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}
BENCHMARK(BM_motion_step_7_opponents_20_traffic)->Unit(benchmark::kMicrosecond);

}  // namespace
