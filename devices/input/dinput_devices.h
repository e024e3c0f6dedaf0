#pragma once
// Wheels, pedals and joysticks through DirectInput (main thread only): up to four game controllers
// kept in a dense table, their steering and pedal axes chosen from the settings or from where they
// rest, buttons and the hat mapped to actions, and one input record filled by every poll for the
// host pump. XInput controllers are left to the pads.
#include <cstdint>

#include "host/config/pad_records.h"
#include "platform/dinput.h"
#include "platform/window.h"

struct HostSettings;

constexpr uint32_t kDinputDeviceMax = 4;
constexpr uint32_t kDinputAxes = 8;  // x, y, z, rx, ry, rz, s0, s1
constexpr uint32_t kDinputButtonsMapped = 32;
constexpr uint32_t kFfSlots = 6;
constexpr int32_t kDinputAxisNone = -1;
constexpr int32_t kDinputAxisLow = -1000;
constexpr int32_t kDinputAxisHigh = 1000;
constexpr uint32_t kDinputTypeWheel = 0x16;     // low byte of the device type
constexpr uint32_t kDinputTypeJoystick = 0x14;

// Button actions (bit n of the input record's action bits).
enum DinputAction : int32_t {
  kDinputActionNone = 0,
  kDinputActionEnter = 1,
  kDinputActionEscape = 2,
  kDinputActionHandbrake = 3,
  kDinputActionCamera = 4,
  kDinputActionGearUp = 5,
  kDinputActionGearDown = 6,
  kDinputActionTab = 7,
  kDinputActionStart = 8,
  kDinputActionHorn = 9,
};

// Hat bits of the input record.
constexpr uint32_t kDinputHatUp = 1;
constexpr uint32_t kDinputHatDown = 2;
constexpr uint32_t kDinputHatLeft = 4;
constexpr uint32_t kDinputHatRight = 8;

// The device settings, copied once at start (later changes take effect at the next start): the
// 292-byte block of the wheel and button keys, then the overall force strength.
struct DinputSettings {
  char wheel_steer[8] = {};  // axis names ("" for none)
  char wheel_gas[8] = {};
  char wheel_brake[8] = {};
  int32_t wheel_lock = 100;      // percent
  int32_t ff_tyre_forces = 60;   // percent
  int32_t ff_invert = 0;         // 0/1
  char dinput_buttons[256] = {};  // action names separated by commas and spaces
  int32_t ff_strength = 100;     // percent, 0..200
};
static_assert(sizeof(DinputSettings) == 296, "the settings block is 292 bytes, then the strength");

// The settings' values for the block (texts cut to what the block holds).
DinputSettings input_dinput_settings_from(const HostSettings& settings);

// Force-effect slots: 0 tyre force, 1 jolt, 2 jolt on a one-axis device (square), 3 X vibration,
// 4 Y vibration, 5 buffeting.
struct FfSlot {
  PlatformDinputEffect* effect;  // nullptr until first used
  int32_t started;
};

struct DinputDevice {
  PlatformDinputDevice* device;
  PlatformGuid instance;
  char name[kDinputNameBytes];
  uint32_t type;
  int32_t ff_capable;
  int32_t ff_axis_count;  // 0..2
  uint32_t ff_axis_offsets[2];
  int32_t axis_present[kDinputAxes];
  int32_t resting[kDinputAxes];
  int32_t calibrated;
  int32_t steer_axis;  // 0..7 or kDinputAxisNone
  int32_t gas_axis;
  int32_t brake_axis;
  int32_t one_lever;
  int32_t acquired;
  int32_t gone;
  // Force effects.
  FfSlot ff_slots[kFfSlots];
  uint32_t ff_jolt_count;         // the last jolt count seen
  int32_t ff_x_vibration[3];      // positive, negative, frequency last sent
  int32_t ff_y_vibration[3];
  int32_t ff_tyre[2];             // x', y' last sent
  int32_t ff_buffeting;           // buffeting started
  int32_t ff_gain;                // last gain sent, -1 none
};

// Start-up: keeps the window for the cooperative level, copies the settings and creates the
// DirectInput object (logs "dinput: not available" when there is none).
void input_dinput_init(PlatformWindow* window, const DinputSettings& settings);
// A device change: the next poll enumerates the devices again.
void input_dinput_rescan();
// The pump's poll (InputDinputPollFn): asks ff_active once (only when a device plays force
// effects) and polls every device.
void input_dinput_poll(int32_t active, int32_t paused, DinputInputRecord* record);
// The poll with the ff_active answer given.
void input_dinput_poll_with(int32_t active, int32_t paused, bool ff_on, DinputInputRecord* record);
// Exit: releases every device's effects, stops and unacquires the acquired ones, then drops the
// devices and the DirectInput object.
void input_dinput_release();
// "x", "y", "z", "rx", "ry", "rz", "s0", "s1" (any case) → 0..7; anything else → -1.
int32_t input_axis_index(const char* name);

// The settings in force (the defaults before input_dinput_init).
const DinputSettings& input_dinput_settings();
// The device table (dense) and its size.
uint32_t input_dinput_device_count();
DinputDevice* input_dinput_device(uint32_t index);
// The button action map (built at the first poll).
int32_t input_dinput_button_action(uint32_t button);

// Tests: releases what is held and forgets everything (settings back to their defaults).
void input_dinput_reset();
