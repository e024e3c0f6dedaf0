// Costs of the driving controls' per-tick and per-step routines: the control word read from the
// keys, and the car input step of one player car with the key steering model.
#include <benchmark/benchmark.h>

#include <cstdlib>

#include "game/controls/controls_car_fields.h"
#include "game/controls/controls_drive.h"
#include "game/controls/controls_joy.h"
#include "game/controls/controls_keys.h"
#include "game/controls/controls_neighbours.h"
#include "host/runtime/dispatch.h"
#include "host/runtime/guest_memory.h"
#include "host/runtime/routine.h"

namespace {
// Both benchmarks work on one car record, its spec record and a track node table at fixed guest
// addresses. set_up installs the control routines in the dispatch table and fills the fields; each
// loop then calls one routine by its guest address. The car and spec records lie 0x1000 bytes
// apart, so a car field offset must stay below that or it lands in the spec record.
constexpr uint32_t kCar = 0x3100000;
constexpr uint32_t kSpecRecord = 0x3101000;
constexpr uint32_t kNodes = 0x3200000;

// The flag makes guest memory once per process, however often the benchmarks call set_up; without
// the memory nothing can run, so failure aborts.
void ensure_memory() {
  static bool made = false;
  if (!made) {
    made = guest_memory_make();
    if (!made) std::abort();
  }
}

void answer_zero(GuestCpuState& c) {
  c.eax = 0;
  ret(c);
}
// With the sine answering 0, a cosine of 0x10000 (1.0 with 16 fraction bits) describes an angle of
// zero, whatever angle was asked for.
void answer_one(GuestCpuState& c) {
  c.eax = 0x10000;
  ret(c);
}

// Writes only the fields listed here and clears nothing, so the steering angle and the key bytes
// carry over from one run to the next.
void set_up() {
  ensure_memory();
  dispatch_table_set(kCtlReadDrivingControls, ctl_read_driving_controls);
  dispatch_table_set(kJoyReadDriving, joy_read_driving);
  dispatch_table_set(kCarInputStep, car_input_step);
  dispatch_table_set(kSteerAlongTrack, steer_along_track);
  dispatch_table_set(kCtlSteerTowardInput, ctl_steer_toward_input);
  dispatch_table_set(kCtlPedalsDigital, ctl_pedals_digital);
  dispatch_table_set(kCtlGearChange, ctl_gear_change);
  dispatch_table_set(kCtlThrottleToward, ctl_throttle_toward);
  dispatch_table_set(kCtlBrakeToward, ctl_brake_toward);
  dispatch_table_set(kFxSin, answer_zero);
  dispatch_table_set(kFxCos, answer_one);
  dispatch_table_set(kFxAtan2_24bit, answer_zero);
  dispatch_table_set(kRaceGetCarStage, answer_zero);
  // Key codes in binding order, four bytes each in the guest table. BM_ControlWordFromKeys holds
  // down 0x4B and 0x48, entries 0 and 2, so a change here must be matched there.
  const uint32_t bindings[9] = {0x4B, 0x4D, 0x48, 0x50, 0x1E, 0x2C, 0x39, 0x23, 0x2E};
  for (uint32_t i = 0; i < 9; ++i) guest_w32(kKeyBindings + 4 * i, bindings[i]);
  guest_w32(kPlayerDevices, 0);
  guest_w32(kPlayerDevices + 4, 0);
  guest_w32(kPlayerDevices + 8, 0);
  guest_w32(kJoyInUse, 0);
  guest_w32(kCar + car::kSpec, kSpecRecord);
  guest_w32(kCar + car::kCarIndex, 0);
  guest_w32(kCar + car::kForwardVelocity, 0x200000);
  guest_w32(kSpecRecord + kSpecSteerRate, 2);
  guest_w32(kSpecRecord + kSpecRateBase, 0x10000);
  guest_w32(kSpecRecord + kSpecThrottleRise, 30);
  guest_w32(kSpecRecord + kSpecThrottleFall, 20);
  guest_w32(kTrackNodeTable, kNodes);
  guest_w32(kTsNodeMask, 63);
  guest_w32(kRaceClock, 400);
}

void BM_ControlWordFromKeys(benchmark::State& state) {
  set_up();
  guest_w8(kKeyStateTable + 0x4B, 1);
  guest_w8(kKeyStateTable + 0x48, 1);
  GuestCpuState c{};
  c.esp = 0x10FFFF0;
  for (auto _ : state) {
    call(c, kCtlReadDrivingControls, 0x401005);
    benchmark::DoNotOptimize(c.eax);
  }
}
BENCHMARK(BM_ControlWordFromKeys);

void BM_CarInputStepKeys(benchmark::State& state) {
  set_up();
  GuestCpuState c{};
  c.esp = 0x10FFFF0;
  // Bit 4 of the count picks the control word: steps 0 to 15 are neutral, steps 16 to 31 send 5 <<
  // 6 = 0x140, and the pattern repeats every 32 steps.
  uint32_t tick = 0;
  for (auto _ : state) {
    // Alternate full left and accelerate with no keys, so the angle and pedals keep moving.
    guest_w32(kStepControlWords, (tick++ & 16) != 0 ? (0u | 5u << 6) : kControlNeutral);
    // eax carries the car's address and is loaded again for each step, since a call may leave
    // another value in it.
    c.eax = kCar;
    call(c, kCarInputStep, 0x401005);
    benchmark::DoNotOptimize(guest_r32(kCar + car::kSteering));
  }
}
BENCHMARK(BM_CarInputStepKeys);

}  // namespace
