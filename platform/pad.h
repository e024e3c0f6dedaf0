#pragma once
// Game pads: the state of pads 0..3 and their two rumble motors, in the shape the system's pad
// library reports them. The library is looked for once, by platform_pad_open; without it there
// are no pads.
//
// Pads can be scripted (tests, automation): while a script is on, both backends answer from it
// instead of the system, and remember the motor speeds sent. Without a script the headless
// backend has no pad library; the Windows backend reads the system's.
#include <cstdint>

constexpr uint32_t kPlatformPadCount = 4;

// Button bits as the pad library reports them.
enum : uint16_t {
  kPadButtonUp = 0x0001,
  kPadButtonDown = 0x0002,
  kPadButtonLeft = 0x0004,
  kPadButtonRight = 0x0008,
  kPadButtonStart = 0x0010,
  kPadButtonBack = 0x0020,
  kPadButtonLeftStick = 0x0040,
  kPadButtonRightStick = 0x0080,
  kPadButtonLeftShoulder = 0x0100,
  kPadButtonRightShoulder = 0x0200,
  kPadButtonA = 0x1000,
  kPadButtonB = 0x2000,
  kPadButtonX = 0x4000,
  kPadButtonY = 0x8000,
};

struct PlatformPadState {
  uint16_t buttons;       // kPadButton* bits
  uint8_t left_trigger;   // 0..255
  uint8_t right_trigger;  // 0..255
  int16_t left_x;         // stick axes, -32768..32767; y is positive when pushed forward
  int16_t left_y;
  int16_t right_x;
  int16_t right_y;
};

// What the pad library offers.
struct PlatformPadLibrary {
  bool read;    // pad states can be read: without this there are no pads
  bool rumble;  // motor speeds can be sent
};

// Looks for the pad library; only the first call looks, later calls answer the same.
PlatformPadLibrary platform_pad_open();
// The state of pad `index`; false when it is not connected (or there is no such pad).
bool platform_pad_read(uint32_t index, PlatformPadState* state);
// Sends motor speeds (left: low frequency, right: high frequency, 0..65535) to pad `index`; true
// when the pad took them.
bool platform_pad_rumble(uint32_t index, uint16_t left, uint16_t right);

// Scripted pads. platform_pad_script_begin replaces the system's pad library by the scripted one
// (offering what `library` says) and forgets everything scripted before, including whether the
// library was looked for; platform_pad_script_end returns to the system's.
void platform_pad_script_begin(PlatformPadLibrary library);
void platform_pad_script_end();
// Plugs pad `index` in with a state, or (connected false) pulls it out.
void platform_pad_script_set(uint32_t index, bool connected, const PlatformPadState& state);
// Whether the next rumble sends to pad `index` fail even while it is connected.
void platform_pad_script_fail_rumble(uint32_t index, bool fail);

// What the scripted library saw of pad `index`.
struct PlatformPadScriptRecord {
  uint32_t opens;         // platform_pad_open calls that looked for the library
  uint32_t reads;         // state reads of this pad
  uint32_t rumble_sends;  // motor sends to this pad, taken or not
  uint16_t left, right;   // the motor speeds last taken (0 before the first)
};
PlatformPadScriptRecord platform_pad_script_record(uint32_t index);
