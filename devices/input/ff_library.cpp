/*
 * Implements the force library's functions as a recorder: each effect call clamps its guest
 * arguments and stores them in the one shared FfState, and nothing is played here. Players read
 * that record through ff_state and ask ff_active whether it may be played now. The guest's
 * functions are found by name through ff_api_lookup, and ff_sync_setting brings the game's own
 * force flag in line with the host option.
 */
#include "devices/input/ff_library.h"

#include <cstring>

#include "devices/input/input_guest_pump.h"
#include "host/runtime/guest_memory.h"
#include "host/runtime/host_clock.h"
#include "host/runtime/log.h"
#include "host/config/host_switches.h"

namespace {

// Forces begin enabled, so effects can play even if the game does not call _EnableForces first.
FfState start_state() {
  FfState s{};
  s.forces_enabled = 1;
  return s;
}

FfState g_ff = start_state();

int32_t arg_at(uint32_t args, uint32_t n) { return static_cast<int32_t>(emu_arg(args, n)); }

int32_t clamp(int32_t v, int32_t lo, int32_t hi) { return v < lo ? lo : v > hi ? hi : v; }

bool mirrored() { return guest_r32(kRaceMirroredFlag) != 0; }

bool diag() { return host_switches().diag; }

void changed() { ++g_ff.change_counter; }

// An end time of 0 makes the jolt count as over. jolt_count stays as it is, since a change would
// announce a new jolt.
void clear_effects() {
  g_ff.x_vibration_on = 0;
  g_ff.y_vibration_on = 0;
  g_ff.buffeting_on = 0;
  g_ff.jolt_end = 0;
  g_ff.tyre_force_x = 0;
  g_ff.tyre_force_y = 0;
  changed();
  if (diag()) host_log("ff: clear");
}

// Magnitudes and frequency of a vibration call, clamped to what the record holds.
struct Vibration {
  int32_t positive;
  int32_t negative;
  int32_t frequency;
};

Vibration vibration_args(uint32_t args) {
  return Vibration{clamp(arg_at(args, 0), 0, kFfMagnitudeMax), clamp(arg_at(args, 1), 0, kFfMagnitudeMax),
                   clamp(arg_at(args, 2), 0, kFfFrequencyMax)};
}

void log_vibration(char axis, const Vibration& v) {
  if (diag()) host_log("ff: %c vibration +%d -%d %d Hz", axis, v.positive, v.negative, v.frequency);
}

}  // namespace

FfState& ff_state() { return g_ff; }

// Every condition must hold, the library's own switch as well as the game's flag. Recording goes
// on while the answer is false, so players find the current state when it turns true.
bool ff_active() {
  double now = host_clock_ms();
  return host_options().force_feedback && g_ff.forces_enabled != 0 && guest_r16(kFfFlag) != 0 &&
         !host_clock_paused() && input_race_on(now);
}

uint32_t ff_lib_init_stick(uint32_t) { return 1; }
uint32_t ff_lib_set_joystick_port(uint32_t) { return 1; }
uint32_t ff_lib_echo(uint32_t) { return 1; }

// Forces are enabled again afterwards, even if the game had disabled them.
uint32_t ff_lib_close_stick(uint32_t) {
  g_ff = FfState{};
  g_ff.forces_enabled = 1;
  g_ff.change_counter = 1;
  return 1;
}

uint32_t ff_lib_enable_forces(uint32_t) {
  g_ff.forces_enabled = 1;
  changed();
  return 1;
}

// The recorded effects stay, so vibrations still switched on resume after _EnableForces.
uint32_t ff_lib_disable_forces(uint32_t) {
  g_ff.forces_enabled = 0;
  changed();
  return 1;
}

uint32_t ff_lib_clear_forces(uint32_t) {
  clear_effects();
  return 1;
}

uint32_t ff_lib_jolt(uint32_t args) {
  int32_t strength = clamp(arg_at(args, 0), 0, kFfMagnitudeMax);
  int32_t direction = arg_at(args, 1) % 360;  // no overflow: |remainder| < 360
  // Brings the angle into 0..359: -90 becomes 270, and a mirrored race turns that into 90. Zero is
  // left out of the mirroring because it would become 360.
  if (direction < 0) direction += 360;
  if (mirrored() && direction != 0) direction = 360 - direction;
  int32_t duration = clamp(arg_at(args, 2), 0, kFfJoltDurationMax);
  double now = host_clock_ms();
  g_ff.jolt_strength = strength;
  g_ff.jolt_direction = direction;
  g_ff.jolt_duration = duration;
  g_ff.jolt_start = now;
  // A duration of 0 ends the jolt as it starts, so it is counted but not played.
  g_ff.jolt_end = now + duration;
  ++g_ff.jolt_count;
  changed();
  if (diag()) host_log("ff: jolt %d at %d deg for %d ms", strength, direction, duration);
  return 1;
}

uint32_t ff_lib_x_vibration(uint32_t args) {
  Vibration v = vibration_args(args);
  // Mirroring swaps left and right, so 80 and 20 are recorded as 20 and 80. The Y vibration needs
  // no such swap.
  if (mirrored()) {
    int32_t t = v.positive;
    v.positive = v.negative;
    v.negative = t;
  }
  g_ff.x_vibration_positive = v.positive;
  g_ff.x_vibration_negative = v.negative;
  g_ff.x_vibration_frequency = v.frequency;
  g_ff.x_vibration_on = 1;
  changed();
  log_vibration('x', v);
  return 1;
}

uint32_t ff_lib_y_vibration(uint32_t args) {
  Vibration v = vibration_args(args);
  g_ff.y_vibration_positive = v.positive;
  g_ff.y_vibration_negative = v.negative;
  g_ff.y_vibration_frequency = v.frequency;
  g_ff.y_vibration_on = 1;
  changed();
  log_vibration('y', v);
  return 1;
}

uint32_t ff_lib_x_vibration_clear(uint32_t) {
  // The magnitudes stay in the record; readers must check the on flag first.
  g_ff.x_vibration_on = 0;
  changed();
  return 1;
}

uint32_t ff_lib_y_vibration_clear(uint32_t) {
  g_ff.y_vibration_on = 0;
  changed();
  return 1;
}

uint32_t ff_lib_xy_vector_force(uint32_t args) {
  int32_t x = clamp(arg_at(args, 0), -kFfMagnitudeMax, kFfMagnitudeMax);
  int32_t y = clamp(arg_at(args, 1), -kFfMagnitudeMax, kFfMagnitudeMax);
  // Negated after clamping, so the result stays in range and cannot overflow.
  g_ff.tyre_force_x = mirrored() ? -x : x;
  g_ff.tyre_force_y = y;
  changed();
  return 1;
}

uint32_t ff_lib_buffeting(uint32_t args) {
  int32_t strength = clamp(arg_at(args, 0), 0, kFfMagnitudeMax);
  // The flag does not drop when the time is up; readers measure the playing time from
  // buffeting_start. A repeated call restarts that time.
  g_ff.buffeting_on = 1;
  g_ff.buffeting_strength = strength;
  g_ff.buffeting_start = host_clock_ms();
  changed();
  if (diag()) host_log("ff: buffeting %d", strength);
  return 1;
}

// The row with the null name ends the search in ff_api_lookup, so new rows go before it, and
// kFfLibraryFunctions must grow with them.
const EmuExport ff_library_exports[kFfLibraryFunctions + 1] = {
    {"_InitStick", -1, ff_lib_init_stick},
    {"_SetJoystickPort", -1, ff_lib_set_joystick_port},
    {"_Echo", -1, ff_lib_echo},
    {"_CloseStick", -1, ff_lib_close_stick},
    {"_EnableForces", -1, ff_lib_enable_forces},
    {"_DisableForces", -1, ff_lib_disable_forces},
    {"_ClearForces", -1, ff_lib_clear_forces},
    {"_Jolt", -1, ff_lib_jolt},
    {"_XVibration", -1, ff_lib_x_vibration},
    {"_YVibration", -1, ff_lib_y_vibration},
    {"_XVibrationClear", -1, ff_lib_x_vibration_clear},
    {"_YVibrationClear", -1, ff_lib_y_vibration_clear},
    {"_XYVectorForce", -1, ff_lib_xy_vector_force},
    {"_Buffeting", -1, ff_lib_buffeting},
    {nullptr, 0, nullptr},
};

// Names must match exactly, with case and leading underscore: "Jolt" finds nothing. A null or
// unknown name gives nullptr.
const EmuExport* ff_api_lookup(const char* name) {
  if (!name) return nullptr;
  for (const EmuExport* row = ff_library_exports; row->name; ++row) {
    if (std::strcmp(row->name, name) == 0) return row;
  }
  return nullptr;
}

void ff_sync_setting() {
  bool wanted = host_options().force_feedback;
  bool game_on = guest_r16(kFfFlag) != 0;
  // Returning when both agree limits the guest write and the log line to real changes.
  if (wanted == game_on) return;
  // Effects are cleared when switching off, so old ones do not return when the option is switched
  // on again.
  if (!wanted) clear_effects();
  guest_w16(kFfFlag, wanted ? 1 : 0);
  host_log("ff: force effects %s", wanted ? "on" : "off");
}

void ff_library_reset() { g_ff = start_state(); }
