// One race step of eight cars: in the crash model (each car's rigid-body step, then the contact
// pass over the pairs) and in the track-relative model (each car's step), on a synthetic
// straight road; the neighbours outside the car simulation answer at once.
#include <benchmark/benchmark.h>

#include <cmath>
#include <cstdlib>
#include <random>

#include "bench/bench_trig_kit.h"
#include "game/car/car_body.h"
#include "game/car/car_placement.h"
#include "game/car/car_drivetrain.h"
#include "game/car/car_neighbours.h"
#include "game/car/car_record.h"
#include "game/car/car_spec.h"
#include "game/car/car_surface.h"
#include "game/car/car_track_step.h"
#include "game/car/car_tyres.h"
#include "game/car/car_vec3.h"
#include "host/runtime/dispatch.h"
#include "host/runtime/guest_memory.h"
#include "host/runtime/routine.h"
#include "host/runtime/routine_components.h"
#include "host/runtime/scheduler.h"

namespace {

// Two benchmarks time one race step of eight cars, each on its own set of car records in guest
// memory. Both share the road, tables and dispatch entries that setup makes once. In the
// rigid-body run each car's contact step comes first and one pass over the car pairs follows; in
// the track run each car makes a single step with a changing steering input. Both put the cars
// back to a starting state after a fixed number of steps, inside the timed loop.
constexpr double kPi = 3.14159265358979323846;

constexpr uint32_t kNodes = 0x3800000;
constexpr uint32_t kCars = 0x3900000;
// The records of the eight cars lie this far apart, so car::kBytes must not exceed it.
constexpr uint32_t kStride = 0x1000;
constexpr uint32_t kCarCount = 8;


int32_t fx(double v) { return static_cast<int32_t>(std::lround(v * 65536.0)); }
// Returns with the registers as they came, so eax still holds what the caller put there.
// Neighbours that must give a definite answer use the two handlers below.
void answer(GuestCpuState& c) { ret(c); }
void answer_zero(GuestCpuState& c) {
  c.eax = 0;
  ret(c);
}
void answer_one(GuestCpuState& c) {
  c.eax = 1;
  ret(c);
}
void arctangent(GuestCpuState& c) {
  const double y = static_cast<int32_t>(arg<0>(c)), x = static_cast<int32_t>(arg<1>(c));
  c.eax = static_cast<uint32_t>(static_cast<int32_t>(std::lround(std::atan2(y, x) / (2 * kPi) * 65536.0)));
  ret(c);
}
// Computes 2^32 / v, the 16.16 reciprocal of a 16.16 value: 0x20000 (2.0) gives 0x8000 (0.5). Zero
// and quotients that do not fit 32 bits give INT32_MIN; v = 2 is such a case, since 2^31 is one
// too large, while v = 3 still fits.
void reciprocal(GuestCpuState& c) {
  const int32_t v = static_cast<int32_t>(c.eax);
  const int64_t q = v == 0 ? INT32_MIN : (int64_t{1} << 32) / v;
  c.eax = static_cast<uint32_t>(q > INT32_MAX || q < INT32_MIN ? INT32_MIN : static_cast<int32_t>(q));
  ret(c);
}
// The results go through the addresses in edx and ebx, not into eax: an angle of 0 and a distance
// of 0x100000.
void angle_distance(GuestCpuState& c) {
  guest_w32(c.edx, 0);
  guest_w32(c.ebx, 0x100000);
  ret(c);
}

void put(uint32_t a, double x, double y, double z) { car_write_vec3(a, {{fx(x), fx(y), fx(z)}}); }
// The same arctangent with 1024 units to a turn, so (1, 0) gives 256. Negative angles stay
// negative.
void arctangent_10bit(GuestCpuState& c) {
  const double a = static_cast<int32_t>(arg<0>(c)), b = static_cast<int32_t>(arg<1>(c));
  c.eax = static_cast<uint32_t>(static_cast<int32_t>(std::lround(std::atan2(a, b) / (2 * kPi) * 1024)));
  ret(c);
}
// The node follows from z alone, as the nodes stand 6.0 apart: z = 33.0 gives node 5. eax reports
// whether the node changed, so the comparison has to come before the new node is stored. The node
// is not wrapped at the end of the road.
void lap_progress(GuestCpuState& c) {
  const uint32_t carp = c.eax;
  const int32_t node = static_cast<int32_t>(guest_r32(carp + car::kPosition + 8)) / (6 << 16);
  const bool moved = node != static_cast<int32_t>(guest_r32(carp + car::kNode));
  guest_w32(carp + car::kNode, static_cast<uint32_t>(node));
  c.eax = moved ? 1 : 0;
  ret(c);
}

void setup() {
  static bool made = false;
  if (made) return;
  if (!guest_memory_make()) std::abort();
  install_routines(car_routines, car_routine_count);
  install_routines(flow_fixed_routines, flow_fixed_routine_count);
  bench_trig::install();
  dispatch_table_set(kFxAtan2, arctangent);
  dispatch_table_set(kFxReciprocal, reciprocal);
  dispatch_table_set(kSfxSourceAngleDistance, angle_distance);
  for (uint32_t a : {kPlaceCarOnRoad, kFxpUpdate, kFxpEmit, kFxpClearPool, kSfxPlayContact, kSfxResumeLoops,
                     kSfxStopLoops, kAiResetComputerCars, kAiEndPursuit, kCarVerticalStep, kCarStepEmpty,
                     kCarOrientUpright, kPlanAiDrivers, kReplayAddHighlightScore, kFfJoltImpact, kFfSetBuffeting})
    dispatch_table_set(a, answer);
  dispatch_table_set(kRaceUpdateLapProgress, lap_progress);
  dispatch_table_set(kFxAtan2_10, arctangent_10bit);
  for (uint32_t a : {kCarPushAllCars, kFfJoltGearChange, kHudSetAccelReadout, kHudSetBrakingReadouts,
                     kSfxPlayPositioned, kSfxPlayCarEffect, kFfJoltRoadEdge, kCarCrashPush})
    dispatch_table_set(a, answer);
  for (uint32_t i = 0; i <= 256; ++i) guest_w32(kSineTable + 4 * i, static_cast<uint32_t>(fx(std::sin(kPi / 2 * i / 256))));
  dispatch_table_set(kAiCarVisible, answer_one);
  // A random draw comes out as 0 every time, which keeps chance out of the timings.
  dispatch_table_set(kRandBelow, answer_zero);
  guest_w32(kTrackNodeTable, kNodes);
  // The mask fits the 64 nodes filled below, and 16 chunks make four nodes to a chunk.
  guest_w32(kTsNodeMask, 63);
  guest_w32(kTsChunkCount, 16);
  for (uint32_t n = 0; n < 64; ++n) {
    const uint32_t node = kNodes + 36 * n;
    // A node is 36 bytes, cleared as nine words, because only some of its fields are written
    // afterwards.
    for (uint32_t a = node; a < node + 36; a += 4) guest_w32(a, 0);
    guest_w8(node + 1, 40);
    guest_w8(node + 2, 40);
    guest_w8(node + 3, 40);
    guest_w8(node + 4, 0x22);
    put(node + 8, 0, 0, 6.0 * n);
    guest_w16(node + 28, 0x8000);
  }
  guest_w32(kPlanePushoutEnabled, 1);
  // Read as 16.16, 0x8000 is one half, 0xC000 three quarters and 0x34000 is 3.25.
  guest_w32(kContactImpulseFactor, 0x8000);
  guest_w32(kContactFrictionFactor, 0x8000);
  guest_w32(kRestSpeedLimit, 0x8000);
  guest_w32(kRestSpinLimit, 0x8000);
  guest_w32(kSettlingTiltLimit, 0x1000);
  guest_w32(kEdgeMarginNarrow, 0x10000);
  guest_w32(kEdgeMarginWide, 0x34000);
  guest_w32(kPairImpulseFactor, 0xC000);
  guest_w32(kContactHardnessComputer, 0x7FFFFFFF);
  guest_w32(kBackoffMinSpeed, 0x7FFFFFFF);
  guest_w32(kPlayerCount, 0);
  guest_w32(kCarsInRace, kCarCount);
  guest_w32(kAiPlanCountdown, 4);
  made = true;
}

// Eight cars thrown about the road between nodes 4 and 6.
void throw_cars(std::mt19937& r) {
  std::uniform_real_distribution<double> u(-1, 1);
  for (uint32_t i = 0; i < kCarCount; ++i) {
    const uint32_t carp = kCars + kStride * i;
    // Clearing the whole record removes what the last flight left in it, so that each throw
    // differs only in its random draws.
    for (uint32_t a = carp; a < carp + car::kBytes; a += 4) guest_w32(a, 0);
    guest_w32(kCarTable + 4 * i, carp);
    guest_w32(kRoadOrder + 4 * i, i);
    guest_w32(carp + car::kBodyPointer, carp + car::kBody);
    guest_w32(carp + car::kCarIndex, i);
    guest_w32(carp + car::kCarNumber, i);
    // Integer division puts cars 0 to 2 at node 4, cars 3 to 5 at node 5 and cars 6 and 7 at node
    // 6. The road point below uses the same expression and must stay in step with it.
    guest_w32(carp + car::kNode, 4 + i / 3);
    guest_w32(carp + car::kMotionKind, kMotionKindBody);
    guest_w8(carp + car::kActiveFlags, 0x07);
    guest_w32(carp + car::kBodyCentreHeight, 0xB333);
    put(carp + car::kRoadLateral, 1, 0, 0);
    put(carp + car::kRoadUp, 0, 1, 0);
    put(carp + car::kRoadForward, 0, 0, 1);
    put(carp + car::kRoadPoint, 0, 0, 6.0 * (4 + i / 3));
    const uint32_t b = carp + car::kBody;
    car_write_mat3(b, {{0x10000, 0, 0, 0, 0x10000, 0, 0, 0, 0x10000}});
    // The body's z has the opposite sign to the road's z: car 0 is at -24 while its road point is
    // at 24. The cars are 2.5 apart along the road but 4.6 long, so neighbours overlap in that
    // direction and the pair pass has contacts to look at.
    put(b + body::kPosition, 4 * u(r), 1.5 + u(r), -(24.0 + 2.5 * i));
    put(b + body::kVelocity, 8 * u(r), 3 + 3 * u(r), 8 * u(r));
    put(b + body::kAngularVelocity, 2 * u(r), 2 * u(r), 2 * u(r));
    put(b + body::kHalfExtents, 1.0, 0.7, 2.3);
    guest_w32(b + body::kMass, 1024 << 16);
    // This is the reciprocal of the mass in 16.16: 65536 / 1024 = 64. Change the two together.
    guest_w32(b + body::kInverseMass, 64);
    guest_w32(b + body::kInverseInertia, 32);
    // About the length of the half extents, sqrt(1 + 0.49 + 5.29) = 2.604, so the sphere reaches
    // the corners of the box.
    guest_w32(b + body::kRadius, fx(2.6));
    // The same count as the steps between two throws in the benchmark below.
    guest_w32(b + body::kCrashTimer, 300);
  }
}

void BM_race_step_8_cars_rigid_body(benchmark::State& state) {
  setup();
  // The fixed seed gives each run the same series of throws.
  std::mt19937 r(5);
  throw_cars(r);
  GuestCpuState c{};
  c.esp = 0x10FFFF0;
  guest_running = &c;
  uint64_t steps = 0;
  for (auto _ : state) {
    guest_slice_budget = 0x7FFFFFFF;
    for (uint32_t i = 0; i < kCarCount; ++i) {
      const uint32_t carp = kCars + kStride * i;
      // A car that has left the rigid-body motion is passed over until the next throw sets its
      // kind again.
      if (guest_r32(carp + car::kMotionKind) != kMotionKindBody) continue;
      c.eax = carp;
      c.edx = i;
      call(c, kCarWorldContact, 0x401000);
    }
    // The pair pass runs once, after the cars' own steps, so it sees all of them at the same point
    // in time.
    call(c, kCollContactsStep, 0x401000);
    if (++steps % 300 == 0) throw_cars(r);  // keep them in flight, not resting
    benchmark::DoNotOptimize(guest_r32(kCars));
  }
  // A rate that is then inverted is time divided by iterations, which makes this the time for one
  // step of all eight cars.
  state.counters["us_per_step"] =
      benchmark::Counter(static_cast<double>(state.iterations()), benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}
BENCHMARK(BM_race_step_8_cars_rigid_body)->Unit(benchmark::kMicrosecond);

constexpr uint32_t kSpecBlock = 0x3A00000;
constexpr uint32_t kTrackCars = 0x3B00000;

// Offsets are in bytes from the start of the specification block that all eight track cars share.
void sp(uint32_t offset, int32_t v) { guest_w32(kSpecBlock + offset, static_cast<uint32_t>(v)); }

// A plausible specification and eight cars side by side on the road, driving.
void make_track_cars(GuestCpuState& c) {
  // Fields that are not listed below stay zero, also when the block is made again.
  for (uint32_t a = kSpecBlock; a < kSpecBlock + kCarSpecBytes; a += 4) guest_w32(a, 0);
  const struct {
    uint32_t offset;
    int32_t value;
  } fields[] = {{0, 0x8000},    {4, 0x8000},     {20, 0x10000},  {28, 0x9999},   {36, 0x10000}, {40, 0x200000},
                {44, 0x180000}, {52, 0x80},      {56, 0x400000}, {64, 0x28000},  {68, 0x4000},  {84, 0x38000},
                {88, 7},        {136, 5},        {164, 0x300000}, {172, 7000},   {176, 900},    {724, 0x1000},
                {728, 0x1000},  {732, 0x8000},   {736, 0x8000},  {796, 0x100000}, {808, 256},    {812, 256},
                {852, 6},       {856, 150},      {860, 90},      {864, 200},     {868, 300},    {872, 0x800}};
  for (const auto& f : fields) sp(f.offset, f.value);
  const int32_t ratios[7] = {-0x300000, 0, 0x380000, 0x200000, 0x160000, 0x110000, 0xE0000};
  for (uint32_t i = 0; i < 7; ++i) sp(104 + 4 * i, ratios[i]);
  // The five pairs are interleaved, eight bytes to a pair: (1000, 0x20000), (1200, 0x40000) and so
  // on up to (1800, 0xA0000).
  for (uint32_t i = 0; i < 5; ++i) {
    sp(180 + 8 * i, 1000 + 200 * static_cast<int32_t>(i));
    sp(184 + 8 * i, 0x20000 * static_cast<int32_t>(i + 1));
  }
  for (uint32_t g = 0; g < 6; ++g) sp(656 + 4 * g, 6500);
  for (uint32_t g = 0; g < 5; ++g) sp(696 + 4 * g, 0x40);
  // All 1024 bytes are equal, so the curves are flat and a lookup gives the same capacity at any
  // index.
  for (uint32_t i = 0; i < 1024; ++i) guest_w8(kSpecBlock + car_tyre::kSpecCapacityCurves + i, 128);
  guest_w32(kRaceTrack, 5);
  guest_w32(kPlayerCount, 8);
  for (uint32_t i = 0; i < kCarCount; ++i) {
    const uint32_t carp = kTrackCars + kStride * i;
    for (uint32_t a = carp; a < carp + car::kBytes; a += 4) guest_w32(a, 0);
    guest_w32(carp + car::kSpec, kSpecBlock);
    guest_w32(carp + car::kSelf, carp);
    guest_w32(carp + car::kCarIndex, i);
    guest_w32(carp + 120, 0x48000);
    guest_w32(carp + 124, 0x20000);
    guest_w32(carp + car::kNode, 5);
    // The cars stand one unit apart from -3.5 to 3.5. z = 33 lies halfway between nodes 5 and 6,
    // which agrees with the node stored above.
    put(carp + car::kPosition, -3.5 + i, 0, 33);
    guest_w32(carp + car::kGearSelector, 3);
    guest_w32(carp + car::kClutch, 1);
    guest_w32(carp + 1021, 1);
    guest_w32(carp + car::kEngineSpeed, 900);
    guest_w32(carp + car::kGearTimer, 0xFFFFFFFFu);
    guest_w32(carp + car::kThrottle, 200);
    c.eax = carp;
    // This comes last for each car, since it needs the filled specification block, the car's
    // pointer to it and a running CPU state, which the caller must have set.
    call(c, kCarDeriveSpecConstants, 0x401000);
  }
}

void BM_race_step_8_cars_track_model(benchmark::State& state) {
  setup();
  GuestCpuState c{};
  c.esp = 0x10FFFF0;
  guest_running = &c;
  make_track_cars(c);
  uint64_t steps = 0;
  for (auto _ : state) {
    guest_slice_budget = 0x7FFFFFFF;
    // The mask changes every two steps: steps 0 and 1 get 0x15, steps 2 and 3 get 0x05, so only
    // bit 0x10 switches.
    guest_w8(kStepPhaseMask, (steps / 2) % 2 == 0 ? 0x15 : 0x05);
    for (uint32_t i = 0; i < kCarCount; ++i) {
      const uint32_t carp = kTrackCars + kStride * i;
      // The steering is a sawtooth: it climbs from -120 * 0x600 to 119 * 0x600 in 240 steps and
      // then jumps back. The cast to a signed type is needed before subtracting 120, as steps is
      // unsigned.
      guest_w32(carp + car::kSteering, static_cast<uint32_t>((static_cast<int32_t>(steps % 240) - 120) * 0x600));
      c.eax = carp;
      c.edx = i;
      call(c, kCarStepTrackModel, 0x401000);
    }
    if (++steps % 900 == 0) make_track_cars(c);  // back to the start before the road runs out
    benchmark::DoNotOptimize(guest_r32(kTrackCars));
  }
  state.counters["us_per_step"] =
      benchmark::Counter(static_cast<double>(state.iterations()), benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}
BENCHMARK(BM_race_step_8_cars_track_model)->Unit(benchmark::kMicrosecond);

}  // namespace
