/*
 * Merges DirectInput wheels, joysticks and other controllers into one input record per poll. A
 * single table without a lock holds the settings, button map and devices, so calls must not
 * overlap. A poll first enumerates if a rescan is due, then takes each device through acquiring,
 * reading, calibration on its first good read, force feedback and adding to the record. The
 * largest steering and pedal values win, while buttons and hat directions are combined.
 * Initialisation must come before polling can find devices; release gives the devices back before
 * closing DirectInput.
 */
#include "devices/input/dinput_devices.h"

#include <cstdio>
#include <cstring>

#include "devices/input/ff_effects.h"
#include "devices/input/ff_state.h"
#include "host/runtime/log.h"
#include "host/config/host_settings.h"

namespace {

const char* const kAxisNames[kDinputAxes] = {"x", "y", "z", "rx", "ry", "rz", "s0", "s1"};

// These numbers index the axis names, axis_present, resting and the axes of a read state alike.
// device_add also uses the platform's X to Rz kinds directly as indexes, so the orders must agree.
enum AxisIndex : int32_t { kX = 0, kY = 1, kZ = 2, kRx = 3, kRy = 4, kRz = 5, kS0 = 6, kS1 = 7 };

// The index of a word is stored as its action number, so the order must match the kDinputAction
// values.
const char* const kActionNames[] = {"none", "enter", "escape", "handbrake", "camera",
                                    "gearup", "geardown", "tab", "start", "horn"};
constexpr uint32_t kActionCount = sizeof(kActionNames) / sizeof(kActionNames[0]);

// Buttons 1..12 without a dinput_buttons setting; the rest have no action.
constexpr int32_t kDefaultButtons[12] = {
    kDinputActionEnter,  kDinputActionEscape,   kDinputActionHandbrake, kDinputActionCamera,
    kDinputActionGearUp, kDinputActionGearDown, kDinputActionTab,       kDinputActionStart,
    kDinputActionTab,    kDinputActionStart,    kDinputActionHorn,      kDinputActionHorn};

constexpr int32_t kPedalRest = 900;      // a pedal rests at an end of its range
constexpr int32_t kLeverRest = 300;      // a one-lever pedal pair rests near the middle
constexpr int32_t kLockLeast = 6;        // wheel_lock outside 6..100 counts as 100
constexpr int32_t kLockFull = 100;

// Entries below `count` are in use and the rest are blank. Removing a device can move another, so
// an index does not name a device for long.
struct DinputTable {
  bool open;
  PlatformWindow* window;
  DinputSettings settings;
  // Starts true so that the first poll after opening enumerates.
  bool rescan = true;
  bool map_built;
  int32_t button_map[kDinputButtonsMapped];
  uint32_t count;
  DinputDevice devices[kDinputDeviceMax];
};

DinputTable g;

// Copies a text into a fixed field, always ended, at most room - 1 bytes.
void text_copy(char* out, size_t room, const char* text) {
  // `room` must be at least 1, as 0 would wrap to a huge limit.
  size_t n = strnlen(text, room - 1);
  std::memcpy(out, text, n);
  out[n] = '\0';
}

char lower(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }

// Case-insensitive equality of the `n` bytes at `a` with the whole text `b`.
bool equal_nocase(const char* a, size_t n, const char* b) {
  // Comparing lengths first keeps "r" from matching "rx" and lets `a` be a piece of a longer text
  // without an end mark.
  size_t m = std::strlen(b);
  if (n != m) return false;
  for (size_t i = 0; i < n; ++i) {
    if (lower(a[i]) != lower(b[i])) return false;
  }
  return true;
}

const char* axis_name(int32_t axis) { return axis >= 0 && axis < 8 ? kAxisNames[axis] : "-"; }

// A setting replaces the default map as a whole; buttons beyond its last word get no action. Runs
// of separators count as one, so "enter,,horn" gives horn to the second button, and
// "enter,none,horn" gives it to the third.
void build_button_map() {
  g.map_built = true;
  for (int32_t& a : g.button_map) a = kDinputActionNone;
  const char* text = g.settings.dinput_buttons;
  size_t length = strnlen(text, sizeof(g.settings.dinput_buttons));
  if (length == 0) {
    for (uint32_t i = 0; i < 12; ++i) g.button_map[i] = kDefaultButtons[i];
    return;
  }
  uint32_t button = 0;
  size_t i = 0;
  while (i < length && button < kDinputButtonsMapped) {
    while (i < length && (text[i] == ',' || text[i] == ' ')) ++i;
    size_t start = i;
    while (i < length && text[i] != ',' && text[i] != ' ') ++i;
    // Only separators were left at the end of the text.
    if (i == start) break;
    int32_t action = kDinputActionNone;
    for (uint32_t k = 0; k < kActionCount; ++k) {
      if (equal_nocase(text + start, i - start, kActionNames[k])) action = static_cast<int32_t>(k);
    }
    // An unknown word still uses up its button, with no action, so the words after it keep their
    // places.
    g.button_map[button++] = action;
  }
}

const char* type_name(uint32_t type) {
  // The low byte of a DirectInput device type is the kind; the bytes above it carry the subtype
  // and flags.
  switch (type & 0xFF) {
    case kDinputTypeWheel:
      return "wheel";
    case kDinputTypeJoystick:
      return "joystick";
    default:
      return "game controller";
  }
}

DinputDevice* find_device(const PlatformGuid& instance) {
  for (uint32_t i = 0; i < g.count; ++i) {
    if (platform_guid_equal(g.devices[i].instance, instance)) return &g.devices[i];
  }
  return nullptr;
}

// The caller must have checked that the table has room. `count` goes up only at the very end, so a
// device that fails on the way never becomes part of the table.
void device_add(const PlatformDinputDeviceInfo& info) {
  PlatformDinputDevice* h = platform_dinput_device_create(info.instance);
  if (!h) return;
  if (!platform_dinput_ok(platform_dinput_device_set_joystick_format(h))) {
    platform_dinput_device_release(h);
    return;
  }
  DinputDevice& d = g.devices[g.count];
  d = DinputDevice{};
  d.device = h;
  d.instance = info.instance;
  text_copy(d.name, sizeof(d.name), info.name);
  d.type = info.type;
  d.steer_axis = kDinputAxisNone;
  d.gas_axis = kDinputAxisNone;
  d.brake_axis = kDinputAxisNone;
  d.ff_gain = -1;
  PlatformDinputCaps caps{};
  // A failed call may have filled part of the block, so it is cleared again: the device then
  // counts as having no force feedback.
  if (!platform_dinput_ok(platform_dinput_device_caps(h, &caps))) caps = PlatformDinputCaps{};
  d.ff_capable = caps.force_feedback ? 1 : 0;

  PlatformDinputAxis axes[kDinputAxisObjectsMax];
  uint32_t n = platform_dinput_device_axes(h, axes, kDinputAxisObjectsMax);
  if (n > kDinputAxisObjectsMax) n = kDinputAxisObjectsMax;
  uint32_t sliders = 0;
  for (uint32_t k = 0; k < n; ++k) {
    const PlatformDinputAxis& a = axes[k];
    // One common range lets the resting thresholds and the pedal scaling work alike on every
    // device.
    platform_dinput_device_set_range(h, a, kDinputAxisLow, kDinputAxisHigh);
    if (a.kind >= kDinputAxisX && a.kind <= kDinputAxisRz) {
      d.axis_present[a.kind] = 1;
    } else if (a.kind == kDinputAxisSlider && sliders < 2) {
      // Sliders carry no number of their own: the first one listed becomes s0, the second s1, and
      // further ones are ignored.
      d.axis_present[kS0 + static_cast<int32_t>(sliders++)] = 1;
    }
    if (a.ff_actuator && (a.kind == kDinputAxisX || a.kind == kDinputAxisY) && d.ff_axis_count < 2) {
      d.ff_axis_offsets[d.ff_axis_count++] = a.offset;
    }
  }
  // Force feedback without an actuator on x or y cannot be used here. This must be settled before
  // the cooperation call below, which is told of it.
  if (d.ff_axis_count == 0) d.ff_capable = 0;
  platform_dinput_device_cooperate(h, g.window, d.ff_capable != 0);

  // Each axis needs at most a space and two letters, plus one byte for the end; a longer axis name
  // would need a larger factor.
  char present[kDinputAxes * 3 + 1] = {};
  for (uint32_t k = 0; k < kDinputAxes; ++k) {
    if (!d.axis_present[k]) continue;
    std::strcat(present, " ");
    std::strcat(present, kAxisNames[k]);
  }
  const char* ff = d.ff_axis_count == 2 ? "on 2 axes" : d.ff_axis_count == 1 ? "on 1 axis" : "none";
  if (!d.ff_capable) ff = "none";
  host_log("dinput: %s (%s), axes%s, %d buttons, force feedback %s", d.name, type_name(d.type), present,
           static_cast<int>(caps.buttons), ff);
  ++g.count;
}

bool on_enumerated(const PlatformDinputDeviceInfo& info, void*) {
  // A known device keeps its entry, with its calibration and acquired state; only the mark set by
  // enumerate is taken off.
  if (DinputDevice* d = find_device(info.instance)) {
    d->gone = 0;
    return true;
  }
  // A full table takes no new device, but the enumeration goes on: the known devices after this
  // one must still be found, or they would be dropped as gone.
  if (g.count >= kDinputDeviceMax) return true;
  char name[kDinputNameBytes];
  text_copy(name, sizeof(name), info.name);
  if (platform_dinput_is_xinput(info.product)) {
    host_log("dinput: %s is an XInput controller (read through XInput)", name);
    return true;
  }
  device_add(info);
  return true;
}

// Effects go before the device they belong to. The last entry then fills the hole: removing A from
// A, B, C leaves C, B. The name is logged before that, because `d` refers to the overwritten slot.
void device_remove(uint32_t index) {
  DinputDevice& d = g.devices[index];
  ff_device_effects_release(d);
  platform_dinput_device_unacquire(d.device);
  platform_dinput_device_release(d.device);
  host_log("dinput: %s gone", d.name);
  uint32_t last = g.count - 1;
  if (index != last) d = g.devices[last];
  g.devices[last] = DinputDevice{};
  --g.count;
}

void enumerate() {
  // Cleared first, so that a request made during the enumeration stays for the next poll.
  g.rescan = false;
  for (uint32_t i = 0; i < g.count; ++i) g.devices[i].gone = 1;
  platform_dinput_enumerate(on_enumerated, nullptr);
  // Goes downwards because device_remove moves the last entry into slot i: that entry has already
  // been checked. Going upwards would step over it.
  for (uint32_t i = g.count; i-- > 0;) {
    if (g.devices[i].gone) device_remove(i);
  }
}

int32_t magnitude(int32_t v) { return v < 0 ? -v : v; }

// Gives the axes their roles from the settings and the resting values, which must be filled in
// already. A steering axis named in the settings is used only if the device has it; otherwise x
// steers.
void choose_axes(DinputDevice& d) {
  int32_t named = input_axis_index(g.settings.wheel_steer);
  if (named >= 0 && d.axis_present[named]) {
    d.steer_axis = named;
  } else if (d.axis_present[kX]) {
    d.steer_axis = kX;
  }
  d.gas_axis = input_axis_index(g.settings.wheel_gas);
  d.brake_axis = input_axis_index(g.settings.wheel_brake);
  // Naming either pedal ends the automatic choice, so a pedal left unnamed stays without an axis.
  if (d.gas_axis != kDinputAxisNone || d.brake_axis != kDinputAxisNone) return;

  // A pedal is told from a stick by its rest: one resting at -1000 or 1000 passes, a centred stick
  // near 0 does not.
  auto pedal = [&d](int32_t a) {
    return d.axis_present[a] && a != d.steer_axis && magnitude(d.resting[a]) >= kPedalRest;
  };
  // With y and rz both resting at an end, y is the accelerator and rz the brake. With rz alone, rz
  // is the accelerator and the first match in the list below becomes the brake.
  if (pedal(kY)) d.gas_axis = kY;
  if (pedal(kRz)) {
    if (d.gas_axis != kDinputAxisNone) {
      d.brake_axis = kRz;
    } else {
      d.gas_axis = kRz;
    }
  }
  const int32_t rest_order[] = {kZ, kS0, kS1, kRy, kRx};
  for (int32_t a : rest_order) {
    if (a == kZ && d.brake_axis == kRz) continue;
    if (!pedal(a)) continue;
    if (d.gas_axis == kDinputAxisNone) {
      d.gas_axis = a;
    } else if (d.brake_axis == kDinputAxisNone) {
      d.brake_axis = a;
    }
  }
  // An rx pedal has become the accelerator above, which ends the choice: one lever only without one.
  if (d.gas_axis == kDinputAxisNone && d.axis_present[kY] && d.steer_axis != kY &&
      magnitude(d.resting[kY]) < kLeverRest) {
    // Both pedals share y, and one_lever makes pedal_value tell them apart by direction.
    d.gas_axis = kY;
    d.brake_axis = kY;
    d.one_lever = 1;
  }
}

// Takes the first good reading as the rest position, so a pedal held down at that moment is
// measured from there. The values last as long as the table entry, even when the device is lost
// and acquired again.
void calibrate(DinputDevice& d, const PlatformJoyState& s) {
  for (uint32_t k = 0; k < kDinputAxes; ++k) d.resting[k] = s.axes[k];
  d.calibrated = 1;
  choose_axes(d);
  const int32_t* r = d.resting;
  host_log("dinput: %s: steering %s, accelerator %s, brake %s%s (resting at x %ld y %ld z %ld rx %ld ry %ld rz %ld "
           "s0 %ld s1 %ld)",
           d.name, axis_name(d.steer_axis), axis_name(d.gas_axis), axis_name(d.brake_axis),
           d.one_lever ? " (one lever: forward / back)" : "", static_cast<long>(r[0]), static_cast<long>(r[1]),
           static_cast<long>(r[2]), static_cast<long>(r[3]), static_cast<long>(r[4]), static_cast<long>(r[5]),
           static_cast<long>(r[6]), static_cast<long>(r[7]));
}

// The comparison is made in 64 bits, before the value is narrowed.
int32_t clamp32(int64_t v, int32_t lo, int32_t hi) {
  return v < lo ? lo : v > hi ? hi : static_cast<int32_t>(v);
}

double clamp_unit(double v) { return v < 0.0 ? 0.0 : v > 1.0 ? 1.0 : v; }

// Pedal travel 0..1 of axis `a` from its resting value; `sign` +1 for travel either way, else the
// one-lever direction (-1 forward for the accelerator, +1 back for the brake).
double pedal_value(const DinputDevice& d, const PlatformJoyState& s, int32_t a, int32_t sign) {
  if (a < 0 || a >= static_cast<int32_t>(kDinputAxes)) return 0.0;
  double r = d.resting[a];
  double v = s.axes[a];
  double travel = d.one_lever ? (v - r) * sign : (v > r ? v - r : r - v);
  // A pedal resting at 1000 and now at 0 has travelled 1000 of 2000, giving 0.5; at -1000 it gives
  // 1. For one lever resting at 0 and pushed to -500, the accelerator gets 500 / 1000 = 0.5, while
  // the brake gets a negative travel that is clamped to 0.
  return clamp_unit(travel / ((r < 0 ? -r : r) + 1000.0));
}

void add_to_record(const DinputDevice& d, const PlatformJoyState& s, DinputInputRecord* record) {
  // Tells that at least one device gave a reading, even if nothing is pressed.
  record->input = 1;
  if (d.steer_axis != kDinputAxisNone) {
    int32_t lock = g.settings.wheel_lock;
    // Also keeps a setting of 0 out of the division below.
    if (lock < kLockLeast || lock > kLockFull) lock = kLockFull;
    int32_t steering =
        clamp32(int64_t{s.axes[d.steer_axis]} * 100 / lock, kDinputAxisLow, kDinputAxisHigh);
    // The device turned furthest from the centre steers; on a tie the one polled earlier keeps it.
    if (magnitude(steering) > magnitude(record->steering)) record->steering = steering;
  }
  float gas = static_cast<float>(pedal_value(d, s, d.gas_axis, -1));
  float brake = static_cast<float>(pedal_value(d, s, d.brake_axis, 1));
  if (gas > record->accelerator) record->accelerator = gas;
  if (brake > record->brake) record->brake = brake;
  for (uint32_t b = 0; b < kDinputButtonsMapped; ++b) {
    // DirectInput sets the top bit of a button's byte while it is held. A button without an action
    // sets the bit of kDinputActionNone.
    if (s.buttons[b] & 0x80) record->actions |= 1u << g.button_map[b];
  }
  // The hat angle is in hundredths of a degree clockwise from up, and a low word of 0xFFFF means
  // centred.
  uint32_t h = s.hats[0] & 0xFFFF;
  if (h != 0xFFFF) {
    // The ranges overlap so that diagonals give two directions: 4500 is up and right, 9000 only
    // right, 31500 up and left. Up spans the wrap at 0, hence the "or".
    if (h < 6100 || h >= 30000) {
      record->hat |= kDinputHatUp;
    } else if (h >= 12000 && h < 24100) {
      record->hat |= kDinputHatDown;
    }
    if (h >= 21000 && h < 33100) {
      record->hat |= kDinputHatLeft;
    } else if (h >= 3000 && h < 15100) {
      record->hat |= kDinputHatRight;
    }
  }
}

void device_poll(DinputDevice& d, int32_t active, int32_t paused, bool ff_on, DinputInputRecord* record) {
  // Without the focus flag the device is given up, effects first; a later active poll acquires it
  // again.
  if (!active) {
    if (d.acquired) {
      ff_device_effects_release(d);
      platform_dinput_device_unacquire(d.device);
      d.acquired = 0;
    }
    return;
  }
  if (!d.acquired) {
    // A refused acquire is not an error: the next active poll tries again.
    if (!platform_dinput_ok(platform_dinput_device_acquire(d.device))) return;
    d.acquired = 1;
    if (d.ff_capable) {
      platform_dinput_device_ff_command(d.device, kDinputFfReset);
      platform_dinput_device_ff_command(d.device, kDinputFfActuatorsOn);
      // The reset wipes the device's force feedback state, so the remembered gain goes back to its
      // starting value too.
      d.ff_gain = -1;
    }
  }
  PlatformJoyState s{};
  uint32_t result = platform_dinput_device_read(d.device, &s);
  // The device has already been taken away, so there is nothing to unacquire; the next active poll
  // acquires it anew.
  if (result == kDinputInputLost || result == kDinputNotAcquired) {
    ff_device_effects_release(d);
    d.acquired = 0;
    return;
  }
  if (!platform_dinput_ok(result)) {
    // Other errors may mean the device was unplugged. The next poll enumerates and drops it if it
    // is no longer listed.
    g.rescan = true;
    return;
  }
  if (!d.calibrated) calibrate(d, s);
  // Comes before the pause test so that force feedback is told of the pause; a paused device adds
  // nothing to the record.
  if (d.ff_capable) ff_device_update(d, ff_on, paused != 0);
  if (paused) return;
  add_to_record(d, s, record);
}

bool any_ff_device() {
  for (uint32_t i = 0; i < g.count; ++i) {
    if (g.devices[i].ff_capable) return true;
  }
  return false;
}

// `ff_given`: the ff_active answer, or nullptr to ask it (only when a device can use it).
void poll(int32_t active, int32_t paused, const bool* ff_given, DinputInputRecord* record) {
  if (!g.map_built) build_button_map();
  *record = DinputInputRecord{};
  // The record is cleared by now, so without DirectInput the caller gets no input instead of old
  // values.
  if (!g.open) return;
  // Must come before the force feedback question, since it can add or remove the device that
  // decides it.
  if (g.rescan) enumerate();
  bool ff_on = ff_given ? *ff_given : any_ff_device() && ff_active();
  for (uint32_t i = 0; i < g.count; ++i) device_poll(g.devices[i], active, paused, ff_on, record);
}

}  // namespace

// The result holds its own copies of the texts, cut to fit their fields, so it does not depend on
// `settings` afterwards.
DinputSettings input_dinput_settings_from(const HostSettings& settings) {
  DinputSettings s{};
  text_copy(s.wheel_steer, sizeof(s.wheel_steer), settings.wheel_steer.c_str());
  text_copy(s.wheel_gas, sizeof(s.wheel_gas), settings.wheel_gas.c_str());
  text_copy(s.wheel_brake, sizeof(s.wheel_brake), settings.wheel_brake.c_str());
  s.wheel_lock = settings.wheel_lock;
  s.ff_tyre_forces = settings.ff_tyre_forces;
  s.ff_invert = settings.ff_invert;
  text_copy(s.dinput_buttons, sizeof(s.dinput_buttons), settings.dinput_buttons.c_str());
  s.ff_strength = settings.ff_strength;
  return s;
}

// A new wheel_lock acts from the next poll, but axis names are read only in calibration, so a
// device already calibrated keeps its axes.
void input_dinput_init(PlatformWindow* window, const DinputSettings& settings) {
  g.window = window;
  g.settings = settings;
  // Texts of the block are used as C strings: make sure each ends inside its field.
  g.settings.wheel_steer[sizeof(g.settings.wheel_steer) - 1] = '\0';
  g.settings.wheel_gas[sizeof(g.settings.wheel_gas) - 1] = '\0';
  g.settings.wheel_brake[sizeof(g.settings.wheel_brake) - 1] = '\0';
  g.settings.dinput_buttons[sizeof(g.settings.dinput_buttons) - 1] = '\0';
  // Makes the next poll or button query build the map from the new text.
  g.map_built = false;
  g.rescan = true;
  g.open = platform_dinput_open();
  if (!g.open) host_log("dinput: not available");
}

void input_dinput_rescan() { g.rescan = true; }

void input_dinput_poll(int32_t active, int32_t paused, DinputInputRecord* record) {
  poll(active, paused, nullptr, record);
}

void input_dinput_poll_with(int32_t active, int32_t paused, bool ff_on, DinputInputRecord* record) {
  poll(active, paused, &ff_on, record);
}

// Forces are stopped on all devices before the first handle is released, and all handles are
// released before DirectInput is closed. A second call finds no devices and nothing open, so it
// does nothing.
void input_dinput_release() {
  for (uint32_t i = 0; i < g.count; ++i) {
    DinputDevice& d = g.devices[i];
    ff_device_effects_release(d);
    if (d.acquired) {
      if (d.ff_capable) platform_dinput_device_ff_command(d.device, kDinputFfStopAll);
      platform_dinput_device_unacquire(d.device);
      d.acquired = 0;
    }
  }
  for (uint32_t i = 0; i < g.count; ++i) {
    platform_dinput_device_release(g.devices[i].device);
    g.devices[i] = DinputDevice{};
  }
  g.count = 0;
  if (g.open) platform_dinput_close();
  g.open = false;
}

int32_t input_axis_index(const char* name) {
  if (!name) return kDinputAxisNone;
  // Reading 8 bytes is enough: the axis names have two letters at most, so a longer text cannot
  // match. "RZ" gives 5; an empty or unknown text gives kDinputAxisNone.
  size_t n = strnlen(name, 8);
  for (uint32_t k = 0; k < kDinputAxes; ++k) {
    if (equal_nocase(name, n, kAxisNames[k])) return static_cast<int32_t>(k);
  }
  return kDinputAxisNone;
}

const DinputSettings& input_dinput_settings() { return g.settings; }

uint32_t input_dinput_device_count() { return g.count; }

// The pointer leads into the table: a rescan can move or clear the entry, and a release clears it.
DinputDevice* input_dinput_device(uint32_t index) { return index < g.count ? &g.devices[index] : nullptr; }

int32_t input_dinput_button_action(uint32_t button) {
  // Builds the map on demand, so the answer is right even before the first poll. Buttons count
  // from 0 here.
  if (!g.map_built) build_button_map();
  return button < kDinputButtonsMapped ? g.button_map[button] : kDinputActionNone;
}

void input_dinput_reset() {
  // Must come first: overwriting the table would lose the device handles still to be released.
  input_dinput_release();
  g = DinputTable{};
}
