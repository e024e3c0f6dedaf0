/*
 * Simulates game controllers and their force effects in one static script that tests fill and
 * backends query. A test calls begin first, since it wipes everything, then attaches controllers;
 * open must succeed before enumerate or device_create find them. Device and effect calls look up
 * their slot by index, apply the failures the test has set, and note what was asked in that slot's
 * record. Slots are not reused while a script lasts, so an index stays valid after a detach or
 * release.
 */
#pragma once
// The scripted DirectInput that both backends serve while a script is on (main thread only).
// Devices and effects are named by their script indexes; the backends wrap those in their handles.
#include "platform/dinput.h"

namespace dinput_script {

constexpr int32_t kNone = -1;

struct Device {
  // Cleared by detach, while the slot and its record remain, so handles to a pulled controller
  // still resolve.
  bool attached;
  PlatformDinputScriptDevice device;
  PlatformDinputScriptFailures failures;
  PlatformDinputScriptRecord record;
};

struct Script {
  bool on;
  bool available;
  bool open;
  uint32_t opens;
  uint32_t device_count;
  Device devices[kDinputScriptDevices];
  uint32_t effect_count;
  PlatformDinputScriptEffect effects[kDinputScriptEffects];
};

inline Script& script() {
  static Script s{};
  return s;
}

inline bool on() { return script().on; }

// Detached controllers are found too; callers that care check `attached` themselves. kNone cast to
// unsigned exceeds any count and gives nullptr.
inline Device* device(uint32_t index) {
  Script& s = script();
  return index < s.device_count ? &s.devices[index] : nullptr;
}

inline PlatformDinputScriptEffect* effect(uint32_t index) {
  Script& s = script();
  return index < s.effect_count ? &s.effects[index] : nullptr;
}

inline void begin(bool available) {
  Script& s = script();
  s = Script{};
  s.on = true;
  s.available = available;
}

inline void end() { script() = Script{}; }

inline bool open() {
  Script& s = script();
  // A refused open is not counted in `opens`.
  if (!s.available) return false;
  s.open = true;
  ++s.opens;
  return true;
}

// Controllers, effects and records survive, so a test can inspect them after the program has
// closed DirectInput.
inline void close() { script().open = false; }

inline void enumerate(PlatformDinputEnumFn fn, void* context) {
  Script& s = script();
  if (!s.open) return;
  for (uint32_t i = 0; i < s.device_count; ++i) {
    if (!s.devices[i].attached) continue;
    // The callback gets a copy, so changes to the slot during the call do not reach it. The count
    // is read again on each pass, so a controller attached by the callback is reported too.
    PlatformDinputDeviceInfo info = s.devices[i].device.info;
    if (!fn(info, context)) return;
  }
}

inline bool is_xinput(const PlatformGuid& product) {
  Script& s = script();
  for (uint32_t i = 0; i < s.device_count; ++i) {
    const Device& d = s.devices[i];
    // Only the first GUID word is compared, as it holds the vendor and product ids. This works
    // without an open DirectInput object.
    if (d.attached && d.device.xinput && d.device.info.product.data1 == product.data1) return true;
  }
  return false;
}

// Hands out the script index as the handle, so creating the same controller twice gives the same
// index and counts two creates. The first attached match decides: if its creation is set to fail,
// the search ends there.
inline int32_t device_create(const PlatformGuid& instance) {
  Script& s = script();
  if (!s.open) return kNone;
  for (uint32_t i = 0; i < s.device_count; ++i) {
    Device& d = s.devices[i];
    if (!d.attached || !platform_guid_equal(d.device.info.instance, instance)) continue;
    if (d.failures.create) return kNone;
    ++d.record.creates;
    d.record.exists = true;
    return static_cast<int32_t>(i);
  }
  return kNone;
}

inline void device_release(uint32_t index) {
  if (Device* d = device(index)) {
    ++d->record.releases;
    d->record.exists = false;
    d->record.acquired = false;
  }
}

inline uint32_t device_caps(uint32_t index, PlatformDinputCaps* caps) {
  Device* d = device(index);
  if (!d) return kDinputFailed;
  caps->force_feedback = d->device.force_feedback;
  caps->buttons = d->device.buttons;
  return kDinputOk;
}

inline uint32_t device_set_joystick_format(uint32_t index) {
  Device* d = device(index);
  return !d || d->failures.data_format ? kDinputFailed : kDinputOk;
}

// Offsets as the joystick layout places them: six axes, two sliders; other axes after them.
inline uint32_t device_axes(uint32_t index, PlatformDinputAxis* axes, uint32_t capacity) {
  Device* d = device(index);
  if (!d) return 0;
  // Both limits apply: the script's own arrays and the caller's `capacity`.
  uint32_t n = d->device.axis_count < kDinputAxisObjectsMax ? d->device.axis_count : kDinputAxisObjectsMax;
  if (n > capacity) n = capacity;
  uint32_t sliders = 0;
  uint32_t others = 0;
  for (uint32_t k = 0; k < n; ++k) {
    PlatformDinputAxisKind kind = d->device.axes[k];
    uint32_t offset = 0;
    if (kind <= kDinputAxisRz) {
      // Relies on the enum running from X to Rz in the order of PlatformJoyState::axes, four bytes
      // each, so Rx (3) lands at 12.
      offset = static_cast<uint32_t>(kind) * 4;
    } else if (kind == kDinputAxisSlider && sliders < 2) {
      offset = 24 + 4 * sliders++;
    } else {
      // A third slider also ends up here. For the axes X, slider, slider, slider, other the
      // offsets are 0, 24, 28, 1000 and 1004; those from 1000 lie beyond the 176-byte
      // PlatformJoyState, so they cannot coincide with a real field.
      offset = 1000 + 4 * others++;
    }
    axes[k] = PlatformDinputAxis{kind, d->device.ff_actuator[k], offset, k};
  }
  return n;
}

inline uint32_t device_set_range(uint32_t index, int32_t low, int32_t high) {
  Device* d = device(index);
  if (!d) return kDinputFailed;
  ++d->record.ranges;
  d->record.range_low = low;
  d->record.range_high = high;
  return kDinputOk;
}

inline uint32_t device_cooperate(uint32_t index, bool exclusive) {
  Device* d = device(index);
  if (!d) return kDinputFailed;
  ++d->record.cooperates;
  d->record.exclusive = exclusive;
  return kDinputOk;
}

inline uint32_t device_acquire(uint32_t index) {
  Device* d = device(index);
  if (!d) return kDinputFailed;
  // Counted before the checks, so refused attempts show in the record as well.
  ++d->record.acquires;
  if (!d->attached || d->failures.acquire) return kDinputFailed;
  d->record.acquired = true;
  return kDinputOk;
}

inline uint32_t device_unacquire(uint32_t index) {
  Device* d = device(index);
  if (!d) return kDinputFailed;
  ++d->record.unacquires;
  d->record.acquired = false;
  return kDinputOk;
}

inline uint32_t device_read(uint32_t index, PlatformJoyState* state) {
  Device* d = device(index);
  if (!d) return kDinputFailed;
  ++d->record.reads;
  uint32_t result = kDinputOk;
  // The order sets the precedence: a pulled controller fails without using up read_once, which in
  // turn wins over the lasting failure, and the acquired check comes last.
  if (!d->attached) {
    result = kDinputFailed;
  } else if (d->failures.read_once != kDinputOk) {
    result = d->failures.read_once;
    d->failures.read_once = kDinputOk;
  } else if (d->failures.read != kDinputOk) {
    result = d->failures.read;
  } else if (!d->record.acquired) {
    result = kDinputNotAcquired;
  }
  // Losing input costs the acquisition. With read_once set to kDinputInputLost, the first read
  // returns that, the next kDinputNotAcquired, and reads succeed again after an acquire.
  if (result == kDinputInputLost) d->record.acquired = false;
  // On failure the caller's state keeps its old contents.
  if (result == kDinputOk) *state = d->device.state;
  return result;
}

// Clears only the playing marks; the effects' own `stops` counters track effect_stop calls alone.
inline void stop_effects_of(uint32_t index) {
  Script& s = script();
  for (uint32_t i = 0; i < s.effect_count; ++i) {
    if (s.effects[i].device == index) s.effects[i].playing = false;
  }
}

inline uint32_t device_ff_command(uint32_t index, PlatformDinputFfCommand command) {
  Device* d = device(index);
  if (!d) return kDinputFailed;
  switch (command) {
    case kDinputFfReset:
      ++d->record.resets;
      stop_effects_of(index);
      break;
    case kDinputFfActuatorsOn:
      ++d->record.actuators_on;
      break;
    case kDinputFfStopAll:
      ++d->record.stop_alls;
      stop_effects_of(index);
      break;
  }
  return kDinputOk;
}

inline uint32_t device_set_gain(uint32_t index, uint32_t gain) {
  Device* d = device(index);
  if (!d) return kDinputFailed;
  ++d->record.gains;
  d->record.gain = gain;
  return kDinputOk;
}

inline int32_t effect_create(uint32_t index, const PlatformDinputEffectParams& p) {
  Script& s = script();
  Device* d = device(index);
  // Released effects keep their slots, so the limit covers all effects created during the script,
  // not those alive at once.
  if (!d || d->failures.effect_create || s.effect_count >= kDinputScriptEffects) return kNone;
  PlatformDinputScriptEffect& e = s.effects[s.effect_count];
  e = PlatformDinputScriptEffect{};
  e.device = index;
  e.created = p;
  e.last = p;
  return static_cast<int32_t>(s.effect_count++);
}

inline uint32_t effect_set(uint32_t n, const PlatformDinputEffectParams& p, bool directions, bool start) {
  PlatformDinputScriptEffect* e = effect(n);
  if (!e || e->released) return kDinputFailed;
  Device* d = device(e->device);
  if (!d || d->failures.effect_set) return kDinputFailed;
  // The type, gain and axes stay as created, because a set does not carry them over. Failed sets
  // return above and leave `last` and the counters untouched.
  e->last.duration_us = p.duration_us;
  e->last.constant_magnitude = p.constant_magnitude;
  e->last.periodic_magnitude = p.periodic_magnitude;
  e->last.periodic_offset = p.periodic_offset;
  e->last.periodic_phase = p.periodic_phase;
  e->last.periodic_period_us = p.periodic_period_us;
  if (directions) {
    e->last.directions[0] = p.directions[0];
    e->last.directions[1] = p.directions[1];
  }
  e->last_directions = directions;
  ++e->sets;
  if (start) {
    // Starting an effect that is already playing counts again.
    ++e->starts;
    e->playing = true;
  }
  return kDinputOk;
}

inline uint32_t effect_stop(uint32_t n) {
  PlatformDinputScriptEffect* e = effect(n);
  if (!e || e->released) return kDinputFailed;
  ++e->stops;
  e->playing = false;
  return kDinputOk;
}

inline void effect_release(uint32_t n) {
  if (PlatformDinputScriptEffect* e = effect(n)) {
    // The slot is only marked, so its history stays readable through effect_record, while later
    // sets and stops fail.
    e->released = true;
    e->playing = false;
  }
}

inline uint32_t attach(const PlatformDinputScriptDevice& d) {
  Script& s = script();
  if (s.device_count >= kDinputScriptDevices) return kDinputScriptDevices;
  Device& slot = s.devices[s.device_count];
  slot = Device{};
  slot.attached = true;
  slot.device = d;
  // Returns the index before the increment, so the first controller is 0.
  return s.device_count++;
}

inline void detach(uint32_t index) {
  // The acquired mark stays set; reads fail because `attached` is checked first.
  if (Device* d = device(index)) d->attached = false;
}

inline void set_state(uint32_t index, const PlatformJoyState& state) {
  if (Device* d = device(index)) d->device.state = state;
}

inline void set_failures(uint32_t index, const PlatformDinputScriptFailures& failures) {
  // Replaces the whole set, so a failure armed earlier and not repeated here is dropped, including
  // an unused read_once.
  if (Device* d = device(index)) d->failures = failures;
}

inline PlatformDinputScriptRecord record(uint32_t index) {
  Device* d = device(index);
  // An unknown index gives a zeroed record, which looks the same as that of a controller nobody
  // has touched.
  return d ? d->record : PlatformDinputScriptRecord{};
}

inline PlatformDinputScriptEffect effect_record(uint32_t n) {
  PlatformDinputScriptEffect* e = effect(n);
  return e ? *e : PlatformDinputScriptEffect{};
}

}  // namespace dinput_script
