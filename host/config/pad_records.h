#pragma once
// The records the input pass of the shell and the input devices exchange: what a DirectInput poll
// reports and the rumble levels of the force effects, with the two hooks' shapes. Below both, so
// that the devices never include the shell.
#include <cstdint>

// What a DirectInput poll reports (filled afresh by every poll).
struct DinputInputRecord {
  int32_t input;        // 1 when at least one device was read
  int32_t steering;     // -1000..1000
  float accelerator;    // 0..1
  float brake;          // 0..1
  uint32_t actions;     // bit n while a button mapped to action n is pressed
  uint32_t hat;         // 1 up, 2 down, 4 left, 8 right
};
// The DirectInput devices' poll: active (the program's window is in the foreground), paused (the
// host clock stands still), the record to fill.
using InputDinputPollFn = void (*)(int32_t active, int32_t paused, DinputInputRecord* record);

// The rumble levels of the force effects for the host clock's present time.
struct FfRumbleLevels {
  double low;   // low-frequency (left) motor, 0..1
  double high;  // high-frequency (right) motor, 0..1
};
using FfRumbleMixFn = FfRumbleLevels (*)(double now_ms);
