#pragma once
// Force effects and rumble (main thread): plays what the game's force-feedback library recorded
// (FfState) as DirectInput effects on force-feedback devices and as two motor levels for the pads,
// scaled by the player's strength, tyre-force share and direction choice.
#include <cstdint>

#include "devices/input/dinput_devices.h"
#include "devices/input/ff_state.h"
#include "host/config/pad_records.h"

enum FfSlotIndex : uint32_t {
  kFfSlotTyre = 0,
  kFfSlotJolt = 1,
  kFfSlotJoltSquare = 2,
  kFfSlotXVibration = 3,
  kFfSlotYVibration = 4,
  kFfSlotBuffeting = 5,
};

// Which force-feedback axes a periodic effect drives.
enum FfAxisChoice : int32_t {
  kFfAxisFirst,
  kFfAxisSecond,  // the first on a one-axis device
  kFfAxisBoth,    // the first on a one-axis device
};

constexpr double kFfBuffetingMs = 4000.0;   // buffeting plays this long from its start
constexpr double kFfJoltSquarePeriodMs = 50.0;
constexpr double kFfBuffetingPeriodMs = 1000.0 / 9.0;

// One poll's update of an acquired force-feedback device: `active` is the ff_active answer.
void ff_device_update(DinputDevice& d, bool active, bool paused);
// Stops, unloads and releases every effect of the device and forgets what was sent.
void ff_device_effects_release(DinputDevice& d);
// Constant force on the device's force-feedback axes: a (and b on a two-axis device) in -1..1;
// duration in ms, 0 for none.
void ff_constant_set(DinputDevice& d, uint32_t slot, double a, double b, double duration_ms, bool restart);
// Square or sine wave: magnitude 0..1, offset -1..1, period and duration in ms (duration 0: none).
void ff_periodic_set(DinputDevice& d, uint32_t slot, PlatformDinputEffectType type, FfAxisChoice axes,
                     double magnitude, double offset, double period_ms, double duration_ms, bool restart);

// The pads' motor levels at host time `now` (FfRumbleMixFn): asks ff_active.
FfRumbleLevels ff_rumble_mix(double now_ms);
// The same for a given record, ff_active answer and strength (percent).
FfRumbleLevels ff_rumble_levels(const FfState& state, bool active, double now_ms, int32_t ff_strength);
