// The computer drivers' planning tick on a synthetic straight road: a race of eight (one player
// and seven computer opponents), and a head-to-head race with the police car and six traffic
// cars (the car table's nine cars). The neighbours outside the planning answer at once.
#include <benchmark/benchmark.h>

#include <cmath>
#include <cstdlib>

#include "game/car/car_body.h"
#include "game/car/car_plan.h"
#include "game/car/car_plan_fields.h"
#include "game/car/car_plan_neighbours.h"
#include "game/car/car_record.h"
#include "game/car/car_vec3.h"
#include "host/runtime/dispatch.h"
#include "host/runtime/guest_memory.h"
#include "host/runtime/routine.h"
#include "host/runtime/routine_components.h"
#include "host/runtime/scheduler.h"

namespace {

constexpr uint32_t kPlanBenchNodes = 0x3800000;
constexpr uint32_t kPlanBenchSpeeds = 0x3810000;
constexpr uint32_t kPlanBenchCars = 0x3900000;
constexpr uint32_t kPlanBenchProfiles = 0x3A00000;
constexpr uint32_t kPlanBenchHeader = 0x3B00000;

int32_t plan_bench_fx(double v) { return static_cast<int32_t>(std::lround(v * 65536.0)); }
// Takes plain units and stores three consecutive 16.16 words.
void plan_bench_put(uint32_t a, double x, double y, double z) {
  car_write_vec3(a, {{plan_bench_fx(x), plan_bench_fx(y), plan_bench_fx(z)}});
}
// Returns with the registers as they came. Neighbours from which the planning needs a definite
// value get the handlers that answer 1 or 0 instead.
void plan_bench_answer(GuestCpuState& c) { ret(c); }
void plan_bench_one(GuestCpuState& c) {
  c.eax = 1;
  ret(c);
}
void plan_bench_zero(GuestCpuState& c) {
  c.eax = 0;
  ret(c);
}

// The road, the tables and the neighbours; cars set up by the caller.
void plan_bench_setup() {
  if (!guest_memory_make()) std::abort();
  install_routines(car_routines, car_routine_count);
  install_routines(flow_fixed_routines, flow_fixed_routine_count);
  install_routines(sys_fill_routines, sys_fill_routine_count);
  install_routines(car_plan_routines, car_plan_routine_count);
  for (uint32_t a : {kAiUpdateTrafficZones, kAiDrawLateralBias, kPlaceCarOnRoad, kSfxHearCar, kCarStartHardCrash,
                     kCarBodyKick, kHudRequestStopNoticeA, kHudRequestStopNoticeB, kRaceNoopStub, kSfxResumeLoops})
    dispatch_table_set(a, plan_bench_answer);
  // Every node is reported in zone 1 and every car as visible.
  for (uint32_t a : {kAiTrafficZoneOfNode, kAiCarVisible}) dispatch_table_set(a, plan_bench_one);
  for (uint32_t a : {kRaceGetCarStage, kRaceDistancePastFinish, kRaceUpdateLapProgress, kCollFindObjectAtNode})
    dispatch_table_set(a, plan_bench_zero);
  guest_w32(kTrackNodeTable, kPlanBenchNodes);
  // The mask is one less than the 64 nodes filled below, and 16 chunks make four nodes to a chunk.
  // The three numbers have to change together.
  guest_w32(kTsNodeMask, 63);
  guest_w32(kTsChunkCount, 16);
  guest_w32(kTsHeader, kPlanBenchHeader);
  guest_w32(kPlanBenchHeader + 4, 64u << 14);
  guest_w32(kTrackChunkSpeedsPtr, kPlanBenchSpeeds);
  for (uint32_t n = 0; n < 64; ++n) {
    const uint32_t node = kPlanBenchNodes + 36 * n;
    guest_w8(node + 0, 40);
    guest_w8(node + 1, 40);
    guest_w8(node + 2, 48);
    guest_w8(node + 3, 48);
    guest_w8(node + 4, 0x22);
    plan_bench_put(node + 8, 0, 0, 6.0 * n);
  }
  // Each chunk has three consecutive speed bytes, here 40, 30 and 25, and all 16 chunks are alike.
  for (uint32_t k = 0; k < 16; ++k) {
    guest_w8(kPlanBenchSpeeds + 3 * k, 40);
    guest_w8(kPlanBenchSpeeds + 3 * k + 1, 30);
    guest_w8(kPlanBenchSpeeds + 3 * k + 2, 25);
  }
  // Row by lane count, 40 entries of 16 bits each, holding 256 * j / lanes: two lanes and j = 5
  // give 640. The loop starts at 1 because a count of 0 would divide by zero.
  for (uint32_t lanes = 1; lanes < 4; ++lanes)
    for (uint32_t j = 0; j < 40; ++j) guest_w16(kLaneWidthTable + 2 * (40 * lanes + j), static_cast<uint16_t>(256 * j / lanes));
  const uint32_t p = kAiParams;
  guest_w32(p + ai_params::kSpeedMargin, 0x140000);
  guest_w32(p + ai_params::kPursuitThreshold, 400);
  guest_w32(p + ai_params::kTrafficOnRoad, 4);
  for (uint32_t i = 0; i < 4; ++i) guest_w32(p + ai_params::kGripFactors + 4 * i, 0xE666);
  guest_w32(p + ai_params::kTrafficSpeed, 0x29AA68);
  // All 21 steps of both ladders are 0x10000, which is 1.0 in 16.16, so as factors they leave the
  // speeds unchanged.
  for (uint32_t k = 0; k < 21; ++k) {
    guest_w32(p + ai_params::kLadderSpeedHeadToHead + 4 * k, 0x10000);
    guest_w32(p + ai_params::kLadderSpeedOther + 4 * k, 0x10000);
  }
  guest_w32(kAiLaneChangeCap, 1);
  // The generator restarts from the same state at each setup, so the draws in the planning repeat
  // from run to run.
  guest_w32(kRandomMultiplier, 0x41C64E6D);
  guest_w32(kRandomState, 0x1234);
  guest_w32(kRacePhase, 1);
}

// Car i at lateral x, node n, car number `number`, AI flags `flags`, moving at v.
uint32_t plan_bench_car(uint32_t i, double x, uint32_t n, int32_t number, uint32_t flags, double v) {
  const uint32_t carp = kPlanBenchCars + 0x1000 * i;
  // The record is cleared first, so fields not set below are zero even if the other benchmark used
  // the same car.
  for (uint32_t a = carp; a < carp + car::kBytes; a += 4) guest_w32(a, 0);
  guest_w32(kCarTable + 4 * i, carp);
  guest_w32(kRoadOrder + 4 * i, i);
  guest_w32(carp + car::kSelf, carp);
  guest_w32(carp + car::kBodyPointer, carp + car::kBody);
  guest_w32(carp + car::kCarIndex, i);
  guest_w32(carp + car::kCarNumber, static_cast<uint32_t>(number));
  guest_w32(carp + car::kNode, n);
  // The track position rises with the node, so both give the same order of cars along the road.
  guest_w32(carp + car::kTrackPosition, 200 + n);
  guest_w32(carp + car::kMotionKind, number == 0 ? 2 : 3);
  guest_w8(carp + car::kActiveFlags, 0x07);
  guest_w32(carp + car::kOrientationValid, 1);
  guest_w32(carp + car::kFlags372, flags);
  plan_bench_put(carp + car::kPosition, x, 0, 6.0 * n);
  plan_bench_put(carp + car::kVelocity, 0, 0, v);
  // The speed is stored three times, as velocity along z, road speed and shown speed, and these
  // must agree. A negative v, as for oncoming traffic, makes all three negative.
  guest_w32(carp + car::kRoadSpeed, static_cast<uint32_t>(plan_bench_fx(v)));
  guest_w32(carp + car::kSpeedShown, static_cast<uint32_t>(plan_bench_fx(v)));
  plan_bench_put(carp + car::kRoadLateral, 1, 0, 0);
  plan_bench_put(carp + car::kRoadUp, 0, 1, 0);
  plan_bench_put(carp + car::kRoadForward, 0, 0, 1);
  car_write_mat3(carp + car::kOrientation, {{0x10000, 0, 0, 0, 0x10000, 0, 0, 0, 0x10000}});
  plan_bench_put(carp + car::kBody + body::kHalfExtents, 1.0, 0.7, 2.3);
  // The same value as the grip factors in the parameters, about 0.9 in 16.16.
  guest_w32(carp + car::kBody + body::kGripFactor, 0xE666);
  guest_w32(carp + car::kBaseSpeedFactor, 0x10000);
  guest_w32(carp + car::kCurvatureReference, 0x8000);
  guest_w32(carp + car::kCurvatureReciprocal, 0x20000);
  // Only racers get a profile; for other cars the entry in the profile table is left alone.
  if ((flags & plan_car::kRacer) != 0) {
    // Profiles are packed 141 bytes apart, so most of them do not start on a word boundary: car 1
    // has its profile at 0x3A0008D.
    const uint32_t profile = kPlanBenchProfiles + 141 * i;
    for (uint32_t k = 0; k < 21; ++k) guest_w32(profile + ai_profile::kSpeedLadder + 4 * k, 0x10000);
    guest_w32(profile + ai_profile::kSpeedFactor, 0x10000);
    guest_w32(profile + ai_profile::kCurvatureFactor, 0x10000);
    guest_w32(profile + ai_profile::kBlockReach, 10);
    guest_w32(profile + ai_profile::kBlockBehind, 0x20000);
    guest_w32(profile + ai_profile::kLateralRateCap, 0x33333);
    guest_w32(profile + ai_profile::kLateralRateGain, 0x4000);
    guest_w32(profile + ai_profile::kOncomingLookAhead, 27);
    guest_w32(kAiCarProfiles + 4 * i, profile);
  }
  // The address is returned so that the caller can also store the player's car as the leading
  // human car.
  return carp;
}

void plan_bench_run(benchmark::State& state) {
  GuestCpuState c{};
  c.esp = 0x10FFFF0;
  guest_running = &c;
  for (auto _ : state) {
    guest_slice_budget = 0x7FFFFFFF;
    // No registers are loaded for this call; the planning finds its cars and counts in guest
    // memory, where the benchmarks have put them.
    call(c, kPlanAiDrivers, 0x401000);
    benchmark::DoNotOptimize(guest_r32(kPlanBenchCars + car::kTargetSpeed));
  }
  // A rate that is then inverted gives the time for one planning tick of all cars together.
  state.counters["us_per_tick"] =
      benchmark::Counter(static_cast<double>(state.iterations()), benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}

void BM_plan_tick_player_and_7_opponents(benchmark::State& state) {
  plan_bench_setup();
  guest_w32(kPlayerCount, 1);
  guest_w32(kRacingCars, 8);
  guest_w32(kRacePoliceCars, 0);
  guest_w32(kRaceTrafficCars, 0);
  guest_w32(kCarsInRace, 8);
  guest_w32(kRaceType, 2);
  guest_w8(kRaceFlags, 4);  // no police placement
  guest_w32(kAiLeadingHumanCar, plan_bench_car(0, 1.25, 20, 0, 0, 30));
  // The opponents take four lateral places in turn and every second node from 16 to 28, with
  // speeds from 29 to 35. Some start behind the player at node 20 and some ahead; car 3 is level
  // with it, at x = 3.75 against 1.25.
  for (uint32_t i = 1; i < 8; ++i) plan_bench_car(i, (i % 4) * 2.5 - 3.75, 14 + 2 * i, static_cast<int32_t>(i), plan_car::kRacer, 28 + i);
  plan_bench_run(state);
}
BENCHMARK(BM_plan_tick_player_and_7_opponents)->Unit(benchmark::kMicrosecond);

void BM_plan_tick_head_to_head_police_and_6_traffic(benchmark::State& state) {
  plan_bench_setup();
  guest_w32(kPlayerCount, 1);
  guest_w32(kRacingCars, 2);
  guest_w32(kRacePoliceCars, 1);
  guest_w32(kRaceTrafficCars, 6);
  // The sum of the counts above: two racers, one police car and six traffic cars.
  guest_w32(kCarsInRace, 9);
  guest_w32(kRaceType, 1);
  guest_w32(kAiLeadingHumanCar, plan_bench_car(0, 1.25, 20, 0, 0, 35));
  // Car 0 has its record at the start of the car area, so this is the player's car.
  guest_w32(rstate(kRsPlayerCar), kPlanBenchCars);
  // The opponent starts four nodes ahead of the player in another lane, and the police car three
  // nodes behind in the player's lane.
  plan_bench_car(1, 3.75, 24, 1, plan_car::kRacer, 33);
  plan_bench_car(2, 1.25, 17, 2, plan_car::kPolice, 30);
  // The traffic stands at nodes 25 to 50, five apart. Cars 4, 6 and 8 come toward the player on
  // the other side at -15; cars 3, 5 and 7 go the player's way at 18, slower than its 35.
  for (uint32_t i = 3; i < 9; ++i) {
    const bool against = i % 2 == 0;
    plan_bench_car(i, against ? -1.25 : 1.25, 10 + 5 * i, static_cast<int32_t>(i), against ? plan_car::kOncoming : 0,
                   against ? -15.0 : 18.0);
  }
  plan_bench_run(state);
}
BENCHMARK(BM_plan_tick_head_to_head_police_and_6_traffic)->Unit(benchmark::kMicrosecond);

}  // namespace
