#pragma once
// What the game asks of a force-feedback stick, as one record: the library functions of DLL
// "iforce" write it on guest threads (ff_library.cpp), the force effects and the pad rumble read it
// on the main thread. Each field is a naturally aligned word or double written with single stores;
// readers tolerate a mix of old and new fields within one frame, so there is no lock.
#include <cstdint>

struct FfState {
  int32_t forces_enabled;    // 1 at start; _EnableForces / _DisableForces
  uint32_t change_counter;   // raised by every call that changes the record
  int32_t jolt_strength;     // 0..100
  int32_t jolt_direction;    // degrees 0..359
  int32_t jolt_duration;     // ms 0..2500
  double jolt_start;         // host_clock_ms when the jolt was given
  double jolt_end;           // start + duration; 0 = no jolt
  uint32_t jolt_count;       // raised by every jolt
  int32_t x_vibration_on;
  int32_t x_vibration_positive;  // 0..100
  int32_t x_vibration_negative;  // 0..100
  int32_t x_vibration_frequency;  // Hz 0..50
  int32_t y_vibration_on;
  int32_t y_vibration_positive;
  int32_t y_vibration_negative;
  int32_t y_vibration_frequency;
  int32_t buffeting_on;
  int32_t buffeting_strength;  // 0..100
  double buffeting_start;      // host_clock_ms of the last _Buffeting
  int32_t tyre_force_x;        // -100..100
  int32_t tyre_force_y;        // -100..100
};

// The run's record (always valid).
FfState& ff_state();

// True while force effects may play: the force_feedback setting is on, forces are enabled, the
// game's own switch is on, the host clock runs and a race is on.
bool ff_active();
