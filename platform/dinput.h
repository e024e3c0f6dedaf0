#pragma once
// Game controllers through DirectInput 8: finding the attached ones, reading a joystick state,
// and playing force effects on them. Results are the system's 32-bit result words (the high bit
// marks a failure); the two that callers must tell apart have names below.
//
// Controllers can be scripted (tests): while a script is on, both backends answer from it instead
// of the system and record every call, so tests can check what was asked of each device and effect.
// Without a script the headless backend has no DirectInput; the Windows backend uses the system's.
#include <cstdint>

#include "platform/window.h"

struct PlatformDinputDevice;  // opaque
struct PlatformDinputEffect;  // opaque

constexpr uint32_t kDinputOk = 0;
constexpr uint32_t kDinputFailed = 0x80004005;       // any other failure
constexpr uint32_t kDinputInputLost = 0x8007001E;    // the device was taken away (acquire it again)
constexpr uint32_t kDinputNotAcquired = 0x8007000C;  // the device is not acquired
constexpr uint32_t kDinputInfinite = 0xFFFFFFFF;     // an effect duration without end
constexpr int32_t kDinputFullScale = 10000;          // full effect magnitude and gain

inline bool platform_dinput_ok(uint32_t result) { return (result & 0x80000000u) == 0; }

struct PlatformGuid {
  uint32_t data1;
  uint16_t data2;
  uint16_t data3;
  uint8_t data4[8];
};

inline bool platform_guid_equal(const PlatformGuid& a, const PlatformGuid& b) {
  if (a.data1 != b.data1 || a.data2 != b.data2 || a.data3 != b.data3) return false;
  for (int i = 0; i < 8; ++i) {
    if (a.data4[i] != b.data4[i]) return false;
  }
  return true;
}

constexpr uint32_t kDinputNameBytes = 128;  // a name of at most 127 bytes of UTF-8 and its end

// One attached game controller as the enumeration reports it.
struct PlatformDinputDeviceInfo {
  PlatformGuid instance;  // this controller
  PlatformGuid product;   // its model; the first word holds the USB vendor id (low) and product id (high)
  char name[kDinputNameBytes];  // product name, UTF-8
  uint32_t type;                // device type word: low byte 0x16 a wheel, 0x14 a joystick
};

// Called for each attached controller; answer false to end the enumeration.
using PlatformDinputEnumFn = bool (*)(const PlatformDinputDeviceInfo& info, void* context);

// Creates the DirectInput object; false when there is none (later calls then do nothing).
bool platform_dinput_open();
// Drops the DirectInput object (devices and effects must be released before).
void platform_dinput_close();
// Reports every attached game controller.
void platform_dinput_enumerate(PlatformDinputEnumFn fn, void* context);
// Whether a controller with this product is read through XInput: a raw-input HID device with the
// same vendor and product id whose device name holds "IG_" or "ig_".
bool platform_dinput_is_xinput(const PlatformGuid& product);

// Devices. nullptr when the device cannot be created.
PlatformDinputDevice* platform_dinput_device_create(const PlatformGuid& instance);
void platform_dinput_device_release(PlatformDinputDevice* d);

struct PlatformDinputCaps {
  bool force_feedback;
  uint32_t buttons;
};
uint32_t platform_dinput_device_caps(PlatformDinputDevice* d, PlatformDinputCaps* caps);
// Selects the joystick state layout of PlatformJoyState.
uint32_t platform_dinput_device_set_joystick_format(PlatformDinputDevice* d);

enum PlatformDinputAxisKind : int32_t {
  kDinputAxisX,
  kDinputAxisY,
  kDinputAxisZ,
  kDinputAxisRx,
  kDinputAxisRy,
  kDinputAxisRz,
  kDinputAxisSlider,
  kDinputAxisOther,
};

// One axis object of a device.
struct PlatformDinputAxis {
  PlatformDinputAxisKind kind;
  bool ff_actuator;  // force effects can drive it
  uint32_t offset;   // its place in PlatformJoyState (bytes), the handle of effects on it
  uint32_t id;       // the object's identity for per-object properties
};
constexpr uint32_t kDinputAxisObjectsMax = 32;
// The device's axis objects in the system's order (at most `capacity`); the count.
uint32_t platform_dinput_device_axes(PlatformDinputDevice* d, PlatformDinputAxis* axes, uint32_t capacity);
uint32_t platform_dinput_device_set_range(PlatformDinputDevice* d, const PlatformDinputAxis& axis, int32_t low,
                                          int32_t high);
// Always in the foreground only; exclusive for devices that play force effects.
uint32_t platform_dinput_device_cooperate(PlatformDinputDevice* d, PlatformWindow* window, bool exclusive);
uint32_t platform_dinput_device_acquire(PlatformDinputDevice* d);
uint32_t platform_dinput_device_unacquire(PlatformDinputDevice* d);

// The joystick state: axes x, y, z, rx, ry, rz, slider 0, slider 1; four hats (hundredths of
// degrees, low 16 bits 0xFFFF when centred); 128 buttons (high bit set while pressed).
struct PlatformJoyState {
  int32_t axes[8];
  uint32_t hats[4];
  uint8_t buttons[128];
};
// Polls the device and reads its state.
uint32_t platform_dinput_device_read(PlatformDinputDevice* d, PlatformJoyState* state);

enum PlatformDinputFfCommand : int32_t {
  kDinputFfReset,
  kDinputFfActuatorsOn,
  kDinputFfStopAll,
};
uint32_t platform_dinput_device_ff_command(PlatformDinputDevice* d, PlatformDinputFfCommand command);
// Device-wide force gain, 0..10000.
uint32_t platform_dinput_device_set_gain(PlatformDinputDevice* d, uint32_t gain);

enum PlatformDinputEffectType : int32_t {
  kDinputEffectConstant,
  kDinputEffectSquare,
  kDinputEffectSine,
};

// An effect with cartesian directions on axes named by their offsets, no envelope, no trigger.
struct PlatformDinputEffectParams {
  PlatformDinputEffectType type;
  uint32_t duration_us;  // kDinputInfinite: until stopped
  uint32_t gain;         // 0..10000
  uint32_t axis_count;   // 1 or 2
  uint32_t axes[2];      // axis offsets
  int32_t directions[2];
  int32_t constant_magnitude;   // constant force: -10000..10000
  uint32_t periodic_magnitude;  // square and sine: 0..10000
  int32_t periodic_offset;
  uint32_t periodic_phase;
  uint32_t periodic_period_us;
};

// Creates (and downloads) an effect; nullptr when the device cannot take it.
PlatformDinputEffect* platform_dinput_effect_create(PlatformDinputDevice* d, const PlatformDinputEffectParams& p);
// Sets the duration and the type's data, the directions too when asked, and starts the effect
// when asked.
uint32_t platform_dinput_effect_set(PlatformDinputEffect* e, const PlatformDinputEffectParams& p, bool directions,
                                    bool start);
uint32_t platform_dinput_effect_stop(PlatformDinputEffect* e);
// Unloads the effect from the device and releases it.
void platform_dinput_effect_release(PlatformDinputEffect* e);

// ---- Scripted controllers ----

constexpr uint32_t kDinputScriptDevices = 8;
constexpr uint32_t kDinputScriptEffects = 64;

// A controller that a test plugs in.
struct PlatformDinputScriptDevice {
  PlatformDinputDeviceInfo info;
  bool xinput;          // raw input shows it as an XInput controller
  bool force_feedback;  // its capabilities offer force effects
  uint32_t buttons;
  uint32_t axis_count;
  PlatformDinputAxisKind axes[kDinputAxisObjectsMax];
  bool ff_actuator[kDinputAxisObjectsMax];
  PlatformJoyState state;  // what every read answers
};

// What can be made to fail on a scripted controller.
struct PlatformDinputScriptFailures {
  bool create;                // device creation
  bool data_format;           // selecting the joystick layout
  bool acquire;               // every acquire
  uint32_t read;              // result of every read (kDinputOk: none)
  uint32_t read_once;         // result of the next read only, then kDinputOk
  bool effect_create;         // every effect creation
  bool effect_set;            // every effect parameter set
};

// What a scripted controller saw.
struct PlatformDinputScriptRecord {
  uint32_t creates;   // device objects made
  uint32_t releases;  // device objects released
  bool exists;        // a device object is alive
  bool acquired;
  uint32_t acquires, unacquires, reads;
  uint32_t ranges;                 // axes whose range was set
  int32_t range_low, range_high;   // the last range set
  uint32_t cooperates;
  bool exclusive;                  // the last cooperative level
  uint32_t resets, actuators_on, stop_alls;  // force commands
  uint32_t gains;                  // gain sets
  uint32_t gain;                   // the last gain set
};

// What a scripted effect saw.
struct PlatformDinputScriptEffect {
  uint32_t device;                     // script index of its controller
  PlatformDinputEffectParams created;  // the record it was created with
  PlatformDinputEffectParams last;     // the parameters of its last successful set
  bool last_directions;                // whether that set included the directions
  uint32_t sets;                       // successful sets
  uint32_t starts;                     // sets that started it
  uint32_t stops;
  bool playing;                        // started and not stopped since
  bool released;
};

// Replaces the system's DirectInput by the scripted one (available: whether it can be opened)
// and forgets every scripted controller and effect; _end returns to the system's.
void platform_dinput_script_begin(bool available);
void platform_dinput_script_end();
// Plugs a controller in; its script index (kDinputScriptDevices when the script is full).
uint32_t platform_dinput_script_attach(const PlatformDinputScriptDevice& device);
// Pulls controller `index` out (its device objects keep answering, with failures).
void platform_dinput_script_detach(uint32_t index);
void platform_dinput_script_set_state(uint32_t index, const PlatformJoyState& state);
void platform_dinput_script_set_failures(uint32_t index, const PlatformDinputScriptFailures& failures);
PlatformDinputScriptRecord platform_dinput_script_record(uint32_t index);
// Scripted effects in creation order.
uint32_t platform_dinput_script_effect_count();
PlatformDinputScriptEffect platform_dinput_script_effect(uint32_t n);
// Whether the DirectInput object is open, and how often it was opened.
bool platform_dinput_script_open();
uint32_t platform_dinput_script_opens();
