// Headless pads: no pad library of its own, so there are pads only while a script is on.
#include "platform/pad.h"

#include "platform/pad_script.h"

// Without a script both fields are false.
PlatformPadLibrary platform_pad_open() {
  if (pad_script::script().on) return pad_script::open();
  return PlatformPadLibrary{false, false};
}

// state is written only by the script: with none on, the call returns false and leaves it as it
// was.
bool platform_pad_read(uint32_t index, PlatformPadState* state) {
  if (pad_script::script().on) return pad_script::read(index, state);
  return false;
}

bool platform_pad_rumble(uint32_t index, uint16_t left, uint16_t right) {
  if (pad_script::script().on) return pad_script::rumble(index, left, right);
  return false;
}

// These calls go to the script without asking whether it is on, since they are what sets it up.
void platform_pad_script_begin(PlatformPadLibrary library) { pad_script::begin(library); }
void platform_pad_script_end() { pad_script::end(); }
void platform_pad_script_set(uint32_t index, bool connected, const PlatformPadState& state) {
  pad_script::set(index, connected, state);
}
void platform_pad_script_fail_rumble(uint32_t index, bool fail) { pad_script::fail_rumble(index, fail); }
PlatformPadScriptRecord platform_pad_script_record(uint32_t index) { return pad_script::record(index); }
