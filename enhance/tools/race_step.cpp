// The race step hook.
#include "game/race/race_cars.h"
#include "enhance/tools/race_step.h"

#include "devices/input/ff_library.h"
#include "enhance/render3d/extra_frames.h"
#include "game/flow/flow_race_config.h"
#include "game/race/race_main.h"
#include "host/config/host_settings.h"
#include "host/config/host_switches.h"
#include "host/runtime/crc32.h"
#include "host/runtime/guest_memory.h"
#include "host/runtime/host_clock.h"
#include "host/runtime/log.h"

namespace {

constexpr uint32_t kStepDashGear = 0x4F9A7C;
constexpr uint32_t kStepForceEffects = 0x52B320;

RaceStepState start_state() {
  RaceStepState s{};
  // 99 stands for no gear seen yet, so the first one read differs from it and is logged.
  s.diag_gear = 99;
  s.step_interval_ms = 30.0;
  return s;
}

RaceStepState g_step = start_state();
RaceStepHooks g_step_hooks{};

bool usable(uint32_t car) { return car >= 0x400000 && car < 0xFFFFC00; }

void diagnostics(double t0) {
  RaceStepState& s = g_step;
  int32_t count = guest_rs32(kCarsInRace);
  int32_t viewed = guest_rs32(kLocalPlayerIndex);
  uint32_t car = 0;
  if (count > 0 && viewed >= 0 && viewed < count) car = guest_r32(kCarTable + 4 * static_cast<uint32_t>(viewed));
  // A gap of more than a second between steps is taken as a new race: the gear is logged again,
  // and the car's position now is the one its first movement is measured from.
  if (t0 - s.diag_last_step_ms > 1000) {
    s.diag_gear = 99;
    s.diag_moved = false;
    if (usable(car)) {
      s.diag_start_x = guest_rs32(car);
      s.diag_start_z = guest_rs32(car + 8);
    }
  }
  s.diag_last_step_ms = t0;
  int32_t gear = guest_rs32(kStepDashGear);
  int32_t step = static_cast<int32_t>(s.race_step_count);
  if (gear != s.diag_gear) {
    host_log("race step %d: gear %d", step, gear);
    s.diag_gear = gear;
  }
  if (s.race_step_count % 300 == 0) host_log("race step %d at %.0f ms", step, t0);
  if (!s.diag_moved && usable(car) && (guest_rs32(car) != s.diag_start_x || guest_rs32(car + 8) != s.diag_start_z)) {
    s.diag_moved = true;
    host_log("race step %d: the player's car moves", step);
  }
}

void network_check(double t0) {
  RaceStepState& s = g_step;
  // After a gap of over 3 seconds the check starts again from 0, so its value depends only on the
  // steps since then.
  if (t0 - s.net_last_ms > 3000) {
    s.net_check = 0;
    s.net_step = 1;
  } else {
    s.net_step += 1;
  }
  s.net_last_ms = t0;
  int32_t count = guest_rs32(kCarsInRace);
  int32_t cars = count < 16 ? count : 16;
  for (int32_t i = 0; i < cars; ++i) {
    uint32_t car = guest_r32(kCarTable + 4 * static_cast<uint32_t>(i));
    if (!usable(car)) break;
    const uint32_t offsets[13] = {833, 0, 4, 8, 36, 40, 44, 48, 52, 56, 60, 64, 68};
    uint8_t record[52];
    for (int k = 0; k < 13; ++k) {
      uint32_t w = guest_r32(car + offsets[k]);
      // Lowest byte first, so the record, and with it the check, is the same whatever the host's
      // byte order.
      for (int b = 0; b < 4; ++b) record[4 * k + b] = static_cast<uint8_t>(w >> (8 * b));
    }
    // Each value folds in the one before, so the check depends on the cars' table order and on
    // every step since the restart, and a difference in one step carries on into later lines.
    s.net_check = ~crc32_compute(record, sizeof record) ^ (s.net_check * 31u);
  }
  if (s.net_step % 100 == 0) host_log("net: race step %u cars %d check %08x", s.net_step, count, s.net_check);
}

}  // namespace

RaceStepState& race_step_state() { return g_step; }

void race_step_set_hooks(const RaceStepHooks& hooks) { g_step_hooks = hooks; }
const RaceStepHooks& race_step_hooks() { return g_step_hooks; }

uint32_t race_step_count() { return g_step.race_step_count; }

void tool_race_step(GuestCpuState& c) {
  RaceStepState& s = g_step;
  double t0 = host_clock_ms();
  race_step(c);
  double t1 = host_clock_ms();
  s.step_time_sum_ms += t1 - t0;
  s.step_time_count += 1;
  // Counted before the hooks run: the autopilot takes a count more than 100 past its last one as a
  // new race, and the first step must give it 1 - (-100) = 101.
  s.race_step_count += 1;
  if (g_step_hooks.step_noted) g_step_hooks.step_noted(t1);
  if (host_switches().diag) diagnostics(t0);
  if (host_options().force_feedback || guest_r16(kStepForceEffects) != 0) ff_sync_setting();
  if (host_switches().autopilot && g_step_hooks.autopilot_step) g_step_hooks.autopilot_step();
  if (g_step_hooks.net_game_active && g_step_hooks.net_game_active()) network_check(t0);
  if (host_options().enhanced) {
    double t2 = host_clock_ms();
    double d = t2 - s.last_step_end_ms;
    // Moves a tenth of the way to the new interval: 30 becomes 31 when a step ends 40 ms after the
    // last. The very first step, gaps of 5 ms or less and pauses of 100 ms or more are left out,
    // so they do not upset the average.
    if (s.last_step_end_ms > 0 && d > 5 && d < 100) s.step_interval_ms += (d - s.step_interval_ms) * 0.1;
    s.last_step_end_ms = t2;
    s.step_ran = true;
  } else {
    enh_extra_frames_forget_snapshots();
  }
}

void race_step_reset() {
  g_step = start_state();
  g_step_hooks = RaceStepHooks{};
}
