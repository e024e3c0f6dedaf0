#pragma once
// The input pass of the host pump (main thread): the scripted keys that are due, the pads and
// their rumble motors, and the DirectInput devices, turned into keys of the host key table (pads
// source bit 2, DirectInput bit 4) and one analog steering value for races.
#include <cstdint>

#include "host/config/pad_records.h"

// Milliseconds of pump clock between input passes.
constexpr double kHostInputPassMs = 4.0;
// How long the pump waits before it asks a missing pad again.
constexpr double kHostPadRetryMs = 2000.0;
// A race is running while the last race step is less than this many host-clock ms ago.
constexpr double kHostRaceStepMs = 500.0;

// Until the DirectInput devices are plugged in here (nullptr, the default) there is no device.
void host_pads_set_dinput_poll(InputDinputPollFn fn);

// Until the force effects are plugged in here (nullptr, the default) both levels are 0.
void host_pads_set_rumble_mix(FfRumbleMixFn fn);

// Runs an input pass when at least kHostInputPassMs of pump clock (the pump's own, never paused)
// have passed since the last one; true when it ran. The first pass comes 4 ms after pump clock 0.
bool host_input_pump(double pump_ms);
// One input pass at pump clock `pump_ms`.
void host_input_pass(double pump_ms);

// The analog steering value: 0 for none, else -1000..-1 left or 1..1000 right. Written by the
// input pass; read on guest threads by the steering and force-feedback code.
int32_t analog_steer();
// The steering that a key script asked for (0: none).
int32_t host_pads_script_steering();

// The race-step hook notes the host-clock time of every race step here (any thread).
void host_race_step_note(double host_ms);
// Whether a race is running: a race step less than 500 ms of host clock ago.
bool host_race_running();

// Sets both motors of pads 0..3 to 0 (exit).
void host_pads_rumble_stop();
// The motor levels of the latest input pass (for the pump's statistics).
FfRumbleLevels host_pads_rumble_levels();

// Tests: forgets the pads, the pass times, the steering values, the race step and the hooks;
// the pad library is looked for again at the next pass.
void host_pads_reset();
