// The local player's control word, read once per timer tick from the devices chosen for the
// steering, the pedals and the gears (keys, a joystick axis, joystick buttons or the mouse).
#include "game/controls/controls_car_fields.h"
#include "game/controls/controls_drive.h"
#include "game/controls/controls_joy.h"
#include "game/controls/controls_keys.h"
#include "game/controls/controls_neighbours.h"
#include "game/controls/controls_regs.h"
#include "host/runtime/routine.h"

namespace {
// Packs steering, pedal and gear values from separately chosen devices into one 16-bit word. The
// joystick is read first and the mouse only if a chosen device needs it, at most once per word.
// Steering fills bits 0 to 5, the pedal bits 6 to 11 and the flags bits 12 to 15, so each value
// has to stay within its width. A mirrored track reverses the steering before it is packed.
constexpr uint32_t kDeviceKeys = 0, kDeviceJoyAxis = 1, kDeviceJoyButtons = 3;
constexpr int32_t kSteerCentre = 32, kSteerKeyFull = 60, kPedalNeutral = 30;
constexpr uint32_t kPedalAccelerate = 5, kPedalBrake = 60;
constexpr uint32_t kCheatScans[3] = {0x30, 0x13, 0x11};

int32_t word(uint32_t a) { return static_cast<int32_t>(guest_r32(a)); }
// Goes through the binding table: the slot gives a scan code, which then indexes the key state
// table.
bool key_held(uint32_t slot) { return guest_r8(kKeyStateTable + guest_r32(kKeyBindings + 4 * slot)) != 0; }
bool mirrored() { return guest_r32(kMirroredTrack) != 0; }

// Reads the mouse once per control word, whichever control asks first.
struct MouseOnce {
  GuestCpuState& c;
  bool read = false;
  // Steering, pedals and gears may all use the mouse; the read flag makes them share one poll and
  // so one consistent state.
  uint32_t buttons() {
    if (!read) call(c, kCtlReadMouseControls, kCtlReadDrivingControls);
    read = true;
    return guest_r32(kMouseDriveButtons);
  }
};
}  // namespace

void ctl_read_driving_controls(GuestCpuState& c) {
  KeepAllButEax keep(c);
  uint32_t p = guest_r32(kLocalPlayerIndex);
  // A player flagged as out gets the fixed word before any device is read: the neutral word with
  // bit 15 set.
  if (guest_r16(kLinkOutFlags + 2 * p) == 1) {
    ret_eax(c, kControlOutDword);
    return;
  }
  // Must come before the joystick buttons and axes are used below, which are taken from memory.
  call(c, kJoyReadDriving, kCtlReadDrivingControls);
  uint32_t devices = kPlayerDevices + kPlayerDevicesBytes * p;
  uint32_t steer_device = guest_r32(devices), pedal_device = guest_r32(devices + 4);
  uint32_t gear_device = guest_r32(devices + 8);
  uint32_t joy_buttons = guest_r8(kJoyDrivingButtons);
  MouseOnce mouse{c};

  uint32_t steering;
  if (steer_device == kDeviceJoyAxis) {
    int32_t j = word(kJoySteering);
    if (mirrored()) {
      // Mirroring -32 would give 64, which spills into the pedal bits; moved to -31 it gives 63.
      // Likewise 31 becomes 32, so that full lock reaches 0.
      if (j == 31 || j == -32) {
        j += 1;
        guest_w32(kJoySteering, static_cast<uint32_t>(j));
      }
      steering = static_cast<uint32_t>(kSteerCentre - j);
    } else {
      steering = static_cast<uint32_t>(j + kSteerCentre);
    }
  } else if (steer_device == kDeviceKeys) {
    bool left = key_held(0), right = key_held(1);
    // Both keys together cancel out, just like neither.
    if (left == right) {
      steering = kSteerCentre;
    } else {
      steering = (left != mirrored()) ? 0 : kSteerKeyFull;
    }
  } else {
    mouse.buttons();
    steering = guest_r32(kMouseDriveSteer);
  }

  uint32_t pedal;
  if (pedal_device == kDeviceJoyButtons) {
    // The brake wins when both buttons are held.
    pedal = (joy_buttons & 2) ? kPedalBrake : (joy_buttons & 1) ? kPedalAccelerate : kPedalNeutral;
  } else if (pedal_device == kDeviceJoyAxis) {
    pedal = static_cast<uint32_t>(word(kJoyPedal) + kPedalNeutral);
  } else if (pedal_device == kDeviceKeys) {
    pedal = key_held(3) ? kPedalBrake : key_held(2) ? kPedalAccelerate : kPedalNeutral;
  } else {
    uint32_t b = mouse.buttons();
    // The mouse value is compared whole, so both buttons together (3) give neutral here and no
    // shift below.
    pedal = b == 2 ? kPedalBrake : b == 1 ? kPedalAccelerate : kPedalNeutral;
  }

  uint32_t g;
  if (gear_device == kDeviceJoyButtons) {
    g = (joy_buttons & 1) ? kFlagShiftUp : (joy_buttons & 2) ? kFlagShiftDown : 0;
  } else if (gear_device == kDeviceKeys) {
    g = key_held(4) ? kFlagShiftUp : key_held(5) ? kFlagShiftDown : 0;
  } else {
    // Gear device 1, like every other non-zero code but 3, reads the mouse.
    uint32_t b = mouse.buttons();
    g = b == 2 ? kFlagShiftDown : b == 1 ? kFlagShiftUp : 0;
  }

  bool cheat = true;
  for (uint32_t s : kCheatScans) cheat = cheat && guest_r8(kKeyStateTable + s) != 0;
  // Sets both shift flags at once, a pair the gear devices above cannot produce.
  if (cheat && guest_r32(kPlayerTransmission + kPlayerSetupBytes * p) != 0) g |= kFlagShiftUp | kFlagShiftDown;
  bool joy = guest_r32(kJoyInUse) != 0;
  if (key_held(6) || (joy && (joy_buttons & 8))) g |= kFlagHandbrake;
  // The first joystick button sounds the horn only when neither pedals nor gears already use the
  // buttons.
  if (key_held(7) ||
      (joy && pedal_device != kDeviceJoyButtons && gear_device != kDeviceJoyButtons && (joy_buttons & 1))) {
    g |= kFlagHorn;
  }
  // With nothing pressed this is 32 | 30 << 6 = 0x07A0, the neutral word.
  ret_eax(c, (steering | pedal << 6 | g << 12) & 0xFFFF);
}

// Leaves buttons and steering in guest memory for MouseOnce. Steering is centred without polling
// unless the local player's own car is watched from an unmoved view.
void ctl_read_mouse_controls(GuestCpuState& c) {
  KeepAllButEax keep(c);
  constexpr uint32_t r = kCtlReadMouseControls;
  if (guest_r16(kLinkWatchOnly) != 0 || guest_r32(kWatchedCarIndex) != guest_r32(kLocalPlayerIndex) ||
      guest_r32(kViewMovedWord) != 0) {
    guest_w32(kMouseDriveSteer, kSteerCentre);
    ret(c);
    return;
  }
  call_args(c, kMouseSetArea, r, {0, 0, 256, 64});
  call(c, guest_r32(kMouseSlotPoll), r);
  guest_w32(kMouseDriveButtons, c.eax);
  // The area is 256 wide, so a quarter of x lies on the steering scale: x = 200 gives 50.
  int32_t s = word(kCursorX) >> 2;
  if (mirrored()) s = 64 - s;
  // Values 30 to 33 form a dead zone around the centre. The range is then cut to 0 to 60, the same
  // full lock as the keys give, so x = 252 gives 63 and then 60.
  if (s >= 30 && s <= 33) s = kSteerCentre;
  else if (s > kSteerKeyFull) s = kSteerKeyFull;
  else if (s < 0) s = 0;
  guest_w32(kMouseDriveSteer, static_cast<uint32_t>(s));
  ret(c);
}
