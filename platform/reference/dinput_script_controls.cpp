// The test controls of the scripted DirectInput devices, the same on both backends.
#include "platform/dinput.h"
#include "platform/dinput_script.h"

// Hands script control and device changes on to dinput_script with their arguments unchanged, and
// reads results back either through its record functions or from fields of what script() returns;
// no state is kept here.
void platform_dinput_script_begin(bool available) { dinput_script::begin(available); }
void platform_dinput_script_end() { dinput_script::end(); }
uint32_t platform_dinput_script_attach(const PlatformDinputScriptDevice& device) {
  return dinput_script::attach(device);
}
void platform_dinput_script_detach(uint32_t index) { dinput_script::detach(index); }
void platform_dinput_script_set_state(uint32_t index, const PlatformJoyState& state) {
  dinput_script::set_state(index, state);
}
void platform_dinput_script_set_failures(uint32_t index, const PlatformDinputScriptFailures& failures) {
  dinput_script::set_failures(index, failures);
}
PlatformDinputScriptRecord platform_dinput_script_record(uint32_t index) { return dinput_script::record(index); }
// A plain number taken at the moment of the call: ask again after further activity instead of
// keeping it.
uint32_t platform_dinput_script_effect_count() { return dinput_script::script().effect_count; }
PlatformDinputScriptEffect platform_dinput_script_effect(uint32_t n) { return dinput_script::effect_record(n); }
// Read straight from the script's field, with no device index, unlike the per-device record.
bool platform_dinput_script_open() { return dinput_script::script().open; }
uint32_t platform_dinput_script_opens() { return dinput_script::script().opens; }
