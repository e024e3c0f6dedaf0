// Headless DirectInput: there is none of its own, so there are controllers only while a script is
// on; every call then answers from the script.
#include "platform/dinput.h"

#include "platform/dinput_script.h"

// The handle callers hold for a device. It carries only the index the script gave out, so
// everything else about the device lives in the script.
struct PlatformDinputDevice {
  uint32_t script;
};

// The same kind of handle for an effect; its index is a separate one from the device's.
struct PlatformDinputEffect {
  uint32_t script;
};

// With no script on, the && stops before the script is asked to open, and the caller gets false.
bool platform_dinput_open() { return dinput_script::on() && dinput_script::open(); }

void platform_dinput_close() {
  if (dinput_script::on()) dinput_script::close();
}

void platform_dinput_enumerate(PlatformDinputEnumFn fn, void* context) {
  if (dinput_script::on()) dinput_script::enumerate(fn, context);
}

bool platform_dinput_is_xinput(const PlatformGuid& product) {
  return dinput_script::on() && dinput_script::is_xinput(product);
}

// The caller owns the result and gives it back through platform_dinput_device_release. Null means
// that no script is on or that the script refused.
PlatformDinputDevice* platform_dinput_device_create(const PlatformGuid& instance) {
  if (!dinput_script::on()) return nullptr;
  int32_t index = dinput_script::device_create(instance);
  // Checked while the index is still signed: after the cast, -1 would be 4294967295 and pass for a
  // real index.
  if (index < 0) return nullptr;
  return new PlatformDinputDevice{static_cast<uint32_t>(index)};
}

// Null does nothing. The script lets go of its device first, because the index it needs is read
// from the handle that delete then frees.
void platform_dinput_device_release(PlatformDinputDevice* d) {
  if (!d) return;
  dinput_script::device_release(d->script);
  delete d;
}

// The calls on a device do not ask on() again, since a handle is only made while a script is on. A
// null handle gives kDinputFailed and leaves caps unwritten.
uint32_t platform_dinput_device_caps(PlatformDinputDevice* d, PlatformDinputCaps* caps) {
  return d ? dinput_script::device_caps(d->script, caps) : kDinputFailed;
}

uint32_t platform_dinput_device_set_joystick_format(PlatformDinputDevice* d) {
  return d ? dinput_script::device_set_joystick_format(d->script) : kDinputFailed;
}

// Null gives 0 here, not kDinputFailed, and axes is left unwritten.
uint32_t platform_dinput_device_axes(PlatformDinputDevice* d, PlatformDinputAxis* axes, uint32_t capacity) {
  return d ? dinput_script::device_axes(d->script, axes, capacity) : 0;
}

// The axis is not passed on: the script gets the device and the two limits only.
uint32_t platform_dinput_device_set_range(PlatformDinputDevice* d, const PlatformDinputAxis&, int32_t low,
                                          int32_t high) {
  return d ? dinput_script::device_set_range(d->script, low, high) : kDinputFailed;
}

// The window plays no part without a display, so only the exclusive flag reaches the script.
uint32_t platform_dinput_device_cooperate(PlatformDinputDevice* d, PlatformWindow*, bool exclusive) {
  return d ? dinput_script::device_cooperate(d->script, exclusive) : kDinputFailed;
}

uint32_t platform_dinput_device_acquire(PlatformDinputDevice* d) {
  return d ? dinput_script::device_acquire(d->script) : kDinputFailed;
}

uint32_t platform_dinput_device_unacquire(PlatformDinputDevice* d) {
  return d ? dinput_script::device_unacquire(d->script) : kDinputFailed;
}

uint32_t platform_dinput_device_read(PlatformDinputDevice* d, PlatformJoyState* state) {
  return d ? dinput_script::device_read(d->script, state) : kDinputFailed;
}

uint32_t platform_dinput_device_ff_command(PlatformDinputDevice* d, PlatformDinputFfCommand command) {
  return d ? dinput_script::device_ff_command(d->script, command) : kDinputFailed;
}

uint32_t platform_dinput_device_set_gain(PlatformDinputDevice* d, uint32_t gain) {
  return d ? dinput_script::device_set_gain(d->script, gain) : kDinputFailed;
}

// The handle keeps the effect's index but not its device, so the later effect calls reach the
// script with that index alone. A negative index is a refusal and gives null, as for devices.
PlatformDinputEffect* platform_dinput_effect_create(PlatformDinputDevice* d, const PlatformDinputEffectParams& p) {
  if (!d) return nullptr;
  int32_t n = dinput_script::effect_create(d->script, p);
  if (n < 0) return nullptr;
  return new PlatformDinputEffect{static_cast<uint32_t>(n)};
}

uint32_t platform_dinput_effect_set(PlatformDinputEffect* e, const PlatformDinputEffectParams& p, bool directions,
                                    bool start) {
  return e ? dinput_script::effect_set(e->script, p, directions, start) : kDinputFailed;
}

uint32_t platform_dinput_effect_stop(PlatformDinputEffect* e) {
  return e ? dinput_script::effect_stop(e->script) : kDinputFailed;
}

// Same order as for a device: the script first, then the handle that holds the index.
void platform_dinput_effect_release(PlatformDinputEffect* e) {
  if (!e) return;
  dinput_script::effect_release(e->script);
  delete e;
}
