// The joystick device layer: the three winmm wrappers, the start-up choice of a stick with its map
// configuration and calibration, and one reading of the stick with the button and axis maps.
#include "game/controls/controls_joy.h"
#include "game/controls/controls_keys.h"
#include "game/controls/controls_neighbours.h"
#include "game/controls/controls_regs.h"
#include "game/controls/controls_text.h"
#include "host/runtime/arith.h"
#include "host/runtime/import_slots.h"
#include "host/runtime/log.h"
#include "host/runtime/routine.h"

namespace {
// Finds the first stick that answers, records its id, axes and map in guest memory, and then polls
// it into a set of button and axis words. The device count and presence mask come first, because
// the capability and position wrappers refuse an id that these two do not cover. Loading the map
// sets "idle" flags that let a reading skip remapping when the map changes nothing, and it turns
// button targets into bit numbers, the form the button map shifts by. Results travel in eax, with
// 0 for failure in the wrappers and the reading.
constexpr uint32_t kPosCentred = 0x0C00, kPosButtons = 0x80, kPosPov = 0x200;
constexpr uint32_t kAxisFlag[6] = {0x01, 0x02, 0x04, 0x08, 0x10, 0x20};
constexpr uint32_t kCapsHasZ = 1, kCapsHasR = 2, kCapsHasU = 4, kCapsHasV = 8, kCapsHasPov = 0x10;
constexpr uint32_t kJoystickNameBytes = 260;
// The game's jump tables of eight code addresses, indexed by a target code minus 1.
constexpr uint32_t kButtonTargetTable = 0x43D264;
// One table for each source axis, in the order X, Y, Z, R, so the same target code is looked up
// separately for every axis.
constexpr uint32_t kAxisTargetTables[4] = {0x43D850, 0x43D870, 0x43D890, 0x43D8B0};
constexpr uint32_t kTargetCodes[4] = {1, 2, 4, 8};
// The first three entries are the device choices, where 0 means the keys. The rest are key codes:
// plain characters, or a scan code shifted left by 8, as in 0x4B00 for scan code 0x4B.
constexpr uint32_t kKeyboardDefaults[kControlSettingsCount] = {0,  0,  0,  0x4B00, 0x4D00, 0x4800, 0x5000,
                                                               65, 90, 32, 67,     72,     77};

uint32_t config_u16(uint32_t offset) { return guest_r16(kJoyConfig + offset); }

// Which of the four codes 1, 2, 4, 8 a target value acts as, through the game's jump table: the
// entry for the value is compared with the entries of the four codes, whose behaviour is known.
// 0 .. 3, or -1 for a value that skips the table or whose code stores nowhere.
int32_t table_choice(uint32_t table, uint32_t value) {
  // The bound keeps the lookup inside the eight entries. A value such as 3 is not rejected here:
  // if its entry holds the same address as the entry for code 2, the result is 1.
  if (value == 0 || value > 8) return -1;
  uint32_t code = guest_r32(table + 4 * (value - 1));
  for (int32_t i = 0; i < 4; ++i)
    if (code == guest_r32(table + 4 * (kTargetCodes[i] - 1))) return i;
  return -1;
}

bool button_targets_are_codes() {
  for (uint32_t k = 0; k < 4; ++k) {
    uint32_t t = guest_r8(kJoyConfig + kJoyCfgButtonTarget + k);
    if (t != 1 && t != 2 && t != 4 && t != 8) return false;
  }
  return true;
}

// Makes a joystick file's name from a format and the config folder into a buffer of kNameBytes.
void make_name(GuestCpuState& c, uint32_t buffer, uint32_t format, uint32_t routine) {
  call_args(c, kRtSprintf, routine, {buffer, format, kPathTable});
}
}  // namespace

void joy_count_devices(GuestCpuState& c) {
  KeepRegisters keep(c);
  constexpr uint32_t r = kJoyCountDevices;
  guest_w8(kJoyCountedByte, 1);
  // joyGetNumDevs gives the number of sticks the driver supports, not the number plugged in, so
  // each id is probed below.
  uint32_t count = guest_slot_call(c, kSlotJoyGetNumDevs, r, {});
  guest_w32(kJoyDeviceCount, count);
  guest_w32(kJoyPresenceMask, 0);
  GuestFrame caps(c, kJoyCapsBytes);
  for (uint32_t i = 0; i < count; ++i) {
    if (guest_slot_call(c, kSlotJoyGetDevCapsA, r, {i, caps.at(0), kJoyCapsBytes}) == 0) {
      // Bit i stands for device id i: if ids 0 and 2 answer, the mask ends as 5. The routine still
      // returns the full count, so ids with gaps between them stay within range.
      guest_w32(kJoyPresenceMask, guest_r32(kJoyPresenceMask) | x86_shl32(1u, i));
    }
    guest_loop_tick();
  }
  ret_eax(c, count);
}

void joy_get_caps(GuestCpuState& c) {
  KeepRegisters keep(c);
  constexpr uint32_t r = kJoyGetCaps;
  int32_t id = arg<0, int32_t>(c);
  uint32_t name = arg<1>(c), buttons = arg<2>(c), bits = arg<3>(c);
  int32_t count = static_cast<int32_t>(guest_r32(kJoyDeviceCount));
  // Relies on joy_count_devices having filled the count and mask. The signed comparison turns away
  // negative ids before the shift.
  if (id < 0 || id >= count || (guest_r32(kJoyPresenceMask) & x86_shl32(1u, static_cast<uint32_t>(id))) == 0) {
    ret_eax(c, 0);
    return;
  }
  uint32_t uid = static_cast<uint32_t>(id);
  GuestFrame frame(c, kJoyCapsBytes);
  uint32_t caps = frame.at(0);
  // Capabilities can be reported for a stick that is not attached, so a position read with no
  // outputs requested confirms that the device responds.
  if (guest_slot_call(c, kSlotJoyGetDevCapsA, r, {uid, caps, kJoyCapsBytes}) != 0 ||
      call_args(c, kJoyGetPos, r, {uid, 0, 0, 0, 0, 0, 0, 0, 0}) == 0) {
    ret_eax(c, 0);
    return;
  }
  if (name != 0) {
    // The product name field holds 32 characters; a name that fills it ends there.
    uint32_t i = 0;
    // Stopping one short of the field leaves room for the terminator, so the caller's buffer never
    // needs more than the field's own size.
    for (; i < kJoyCapsNameChars - 1; ++i) {
      uint8_t ch = guest_r8(caps + kJoyCapsName + i);
      if (ch == 0) break;
      guest_w8(name + i, ch);
    }
    guest_w8(name + i, 0);
  }
  if (buttons != 0) guest_w32(buttons, guest_r32(caps + kJoyCapsButtons));
  if (bits != 0) {
    uint32_t flags = guest_r32(caps + kJoyCapsFlags);
    // X and Y have no capability flag in the winmm structure, so an axis counts as present when
    // its minimum and maximum differ. A stick with X, Y and R gives 1 + 2 + 8 = 11.
    uint32_t b = 0;
    if (guest_r32(caps + kJoyCapsXMin) != guest_r32(caps + kJoyCapsXMax)) b |= 1;
    if (guest_r32(caps + kJoyCapsYMin) != guest_r32(caps + kJoyCapsYMax)) b |= 2;
    if (flags & kCapsHasZ) b |= 4;
    if (flags & kCapsHasR) b |= 8;
    if (flags & kCapsHasU) b |= 16;
    if (flags & kCapsHasV) b |= 32;
    if (flags & kCapsHasPov) b |= 64;
    guest_w32(bits, b);
  }
  ret_eax(c, 1);
}

void joy_get_pos(GuestCpuState& c) {
  KeepRegisters keep(c);
  int32_t id = arg<0, int32_t>(c);
  // Output addresses in the order buttons, X, Y, Z, R, U, V, POV. A zero address means the value
  // is neither requested from the driver nor stored.
  uint32_t out[8] = {arg<1>(c), arg<2>(c), arg<3>(c), arg<4>(c), arg<5>(c), arg<6>(c), arg<7>(c), arg<8>(c)};
  int32_t count = static_cast<int32_t>(guest_r32(kJoyDeviceCount));
  if (id < 0 || id >= count || (guest_r32(kJoyPresenceMask) & x86_shl32(1u, static_cast<uint32_t>(id))) == 0) {
    ret_eax(c, 0);
    return;
  }
  GuestFrame frame(c, kJoyInfoExBytes);
  uint32_t info = frame.at(0);
  for (uint32_t i = 0; i < kJoyInfoExBytes; i += 4) guest_w32(info + i, 0);
  // Only the wanted values are requested. The call from joy_read asks for buttons, X, Y, Z and R,
  // which makes 0x0C00 + 0x80 + 0x0F = 0x0C8F.
  uint32_t flags = kPosCentred;
  if (out[0] != 0) flags |= kPosButtons;
  for (uint32_t a = 0; a < 6; ++a)
    if (out[1 + a] != 0) flags |= kAxisFlag[a];
  if (out[7] != 0) flags |= kPosPov;
  // joyGetPosEx requires the size and flags to be filled in beforehand, and they must follow the
  // clearing loop or it would wipe them.
  guest_w32(info + kJoyInfoSize, kJoyInfoExBytes);
  guest_w32(info + kJoyInfoFlags, flags);
  if (guest_slot_call(c, kSlotJoyGetPosEx, kJoyGetPos, {static_cast<uint32_t>(id), info}) != 0) {
    ret_eax(c, 0);
    return;
  }
  // Must stay in the same order as the out array, since one index selects both the source field
  // and the destination.
  static constexpr uint32_t kFrom[8] = {kJoyInfoButtons, kJoyInfoX, kJoyInfoY, kJoyInfoZ,
                                        kJoyInfoR,       kJoyInfoU, kJoyInfoV, kJoyInfoPov};
  // Reached only after a successful read, so a failure leaves the caller's earlier values
  // untouched.
  for (uint32_t i = 0; i < 8; ++i)
    if (out[i] != 0) guest_w32(out[i], guest_r32(info + kFrom[i]));
  ret_eax(c, 1);
}

void joy_init(GuestCpuState& c) {
  KeepAllButEax keep(c);
  constexpr uint32_t r = kJoyInit;
  guest_w32(kJoyInUse, 0);
  guest_w32(kJoyPresent, 0);
  uint32_t n = call_args(c, kJoyCountDevices, r, {});
  {
    GuestFrame frame(c, 64 + 8);
    uint32_t name = frame.at(0), count = frame.at(64), bits = frame.at(68);
    // The first id that passes joy_get_caps is taken and the search ends; later sticks are not
    // considered.
    for (uint16_t id = 0; id < n; ++id) {
      if (call_args(c, kJoyGetCaps, r, {id, name, count, bits}) != 0) {
        uint32_t b = guest_r32(bits);
        guest_w32(kJoyButtonCount, guest_r32(count));
        guest_w32(kJoyHasX, b & 1);
        guest_w32(kJoyHasY, b & 2);
        guest_w32(kJoyHasZ, b & 4);
        guest_w32(kJoyHasR, b & 8);
        guest_w32(kJoyDeviceId, id);
        guest_w32(kJoyPresent, 1);
        break;
      }
      guest_loop_tick();
      // The id is 16 bits wide while n is 32, so without this stop a count above 65535 would wrap
      // the id to 0 and loop without end.
      if (id == 0xFFFF) break;
    }
  }
  if (guest_r32(kJoyPresent) != 0) {
    // The map has to be loaded before the loop below, which reads its axis enable words.
    call(c, kJoyConfigLoad, r);
    constexpr uint32_t kHas[4] = {kJoyHasX, kJoyHasY, kJoyHasZ, kJoyHasR};
    for (uint32_t a = 0; a < 4; ++a) {
      // An axis stays usable only if the hardware has it and the map enables it. This also reduces
      // the stored bits 1, 2, 4 and 8 to a plain 0 or 1.
      bool usable = guest_r32(kHas[a]) != 0 && config_u16(kJoyCfgAxisEnable + 2 * a) != 0;
      guest_w32(kHas[a], usable ? 1 : 0);
    }
    call(c, kJoyLoadCalibration, r);
  }
  // The flag was cleared at the start, so a nonzero value here was set during the calls above and
  // the control settings are left alone.
  if (guest_r32(kJoyInUse) == 0) {
    bool joystick = false;
    for (uint32_t i = 0; i < 3; ++i) {
      uint32_t d = guest_r16(kControlSettings + 2 * i);
      joystick = joystick || (d >= 1 && d <= 3);
    }
    // A single device setting from 1 to 3 is enough to reset all thirteen entries, key codes
    // included. Devices 0, 2, 0 trigger the reset; 0, 0, 0 keep the player's own keys.
    if (joystick) {
      bool second = guest_r16(kLanguageFlag) != 0;
      for (uint32_t i = 0; i < kControlSettingsCount; ++i) {
        uint32_t v = kKeyboardDefaults[i];
        if (second && i == 8) v = kShiftDownKeySecondLanguage;
        if (second && i == 10) v = kViewKeySecondLanguage;
        guest_w16(kControlSettings + 2 * i, static_cast<uint16_t>(v));
      }
    }
  }
  ret(c);
}

void joy_config_load(GuestCpuState& c) {
  KeepAllButEax keep(c);
  constexpr uint32_t r = kJoyConfigLoad;
  // All three flags start as "nothing to do", because joy_config_check only ever clears them. The
  // paths that use the defaults skip that check and keep them at 1.
  guest_w32(kJoyButtonMapIdle, 1);
  guest_w32(kJoyAxisMapIdle, 1);
  guest_w32(kJoyInversionIdle, 1);
  GuestFrame frame(c, kJoystickNameBytes + 12);
  uint32_t name = frame.at(0), handle = frame.at(kJoystickNameBytes), offset = frame.at(kJoystickNameBytes + 4);
  uint32_t size = frame.at(kJoystickNameBytes + 8);
  make_name(c, name, kJoyConfigNameFormat, r);
  guest_w32(size, 0);
  c.eax = name;
  if (call_args(c, kFileTryOpen, r, {name, handle, offset, size}) == 0) {
    call(c, kJoyConfigDefaults, r);
  } else if (guest_r32(size) == kJoyConfigBytes) {
    // The file is read straight over the live map, so after a short read or a bad target
    // joy_config_defaults must overwrite what arrived.
    uint32_t got = call_args(c, kFileRead, r, {guest_r32(handle), kJoyConfig, kJoyConfigBytes});
    call_args(c, kFileClose, r, {guest_r32(handle)});
    // The check compares targets with the codes 1, 2, 4, 8, so it has to run before the loop at
    // the end converts them.
    if (got == kJoyConfigBytes && button_targets_are_codes()) {
      call(c, kJoyConfigCheck, r);
    } else {
      // Button targets become bit numbers: a file whose targets are not the codes 1, 2, 4, 8
      // is not used.
      host_log("controls: joystick map file %s damaged, defaults used", controls_guest_text(name).c_str());
      call(c, kJoyConfigDefaults, r);
    }
  } else {
    host_log("controls: joystick map file %s of %u bytes, not %u: deleted, defaults used",
             controls_guest_text(name).c_str(), guest_r32(size), kJoyConfigBytes);
    // The handle is closed before the removal, since Windows normally refuses to delete a file
    // that is still open.
    call_args(c, kFileClose, r, {guest_r32(handle)});
    c.eax = name;
    call(c, kRtRemove, r);
    call(c, kJoyConfigDefaults, r);
  }
  // Runs after every path, defaults included. With separate table entries for the four codes,
  // target 4 becomes bit number 2. Axis targets stay as codes, which joy_read looks up at each
  // reading.
  for (uint32_t k = 0; k < 4; ++k) {
    uint32_t a = kJoyConfig + kJoyCfgButtonTarget + k;
    int32_t bit = table_choice(kButtonTargetTable, guest_r8(a));
    if (bit >= 0) guest_w8(a, static_cast<uint8_t>(bit));
  }
  ret(c);
}

// Writes the map that sends each button and axis to itself. Targets are written as codes, so the
// caller still has to convert the button ones, as joy_config_load does.
void joy_config_defaults(GuestCpuState& c) {
  for (uint32_t k = 0; k < 4; ++k) {
    guest_w16(kJoyConfig + kJoyCfgButtonEnable + 2 * k, 1);
    guest_w16(kJoyConfig + kJoyCfgAxisEnable + 2 * k, 1);
    guest_w8(kJoyConfig + kJoyCfgButtonTarget + k, static_cast<uint8_t>(kTargetCodes[k]));
    guest_w8(kJoyConfig + kJoyCfgAxisTarget + k, static_cast<uint8_t>(kTargetCodes[k]));
    guest_w16(kJoyConfig + kJoyCfgButtonInvert + 2 * k, 0);
    guest_w16(kJoyConfig + kJoyCfgAxisInvert + 2 * k, 0);
  }
  guest_w16(kJoyConfig + kJoyCfgForceFeedback, 1);
  ret(c);
}

void joy_config_check(GuestCpuState& c) {
  bool buttons_plain = true, axes_plain = true, no_inversion = true;
  for (uint32_t k = 0; k < 4; ++k) {
    // A disabled button makes the map necessary, because its bit has to be masked out of the
    // reading.
    if (config_u16(kJoyCfgButtonEnable + 2 * k) == 0 || config_u16(kJoyCfgButtonInvert + 2 * k) != 0 ||
        guest_r8(kJoyConfig + kJoyCfgButtonTarget + k) != kTargetCodes[k]) {
      buttons_plain = false;
    }
    // A disabled axis is ignored, because joy_read skips its target and its inversion cannot
    // matter to the map.
    if (config_u16(kJoyCfgAxisEnable + 2 * k) != 0) {
      if (config_u16(kJoyCfgAxisInvert + 2 * k) != 0) no_inversion = false;
      if (guest_r8(kJoyConfig + kJoyCfgAxisTarget + k) != kTargetCodes[k]) axes_plain = false;
    }
  }
  if (!buttons_plain) guest_w32(kJoyButtonMapIdle, 0);
  if (!no_inversion) guest_w32(kJoyInversionIdle, 0);
  if (!axes_plain) guest_w32(kJoyAxisMapIdle, 0);
  ret(c);
}

void joy_config_save(GuestCpuState& c) {
  KeepAllButEax keep(c);
  constexpr uint32_t r = kJoyConfigSave;
  // The size goes in through eax and the answer comes back in the same register; without enough
  // space nothing is written and the result is 0.
  c.eax = kJoyConfigBytes;
  call(c, kFeDiskHasSpace, r);
  uint32_t result = 0;
  if (c.eax != 0) {
    GuestFrame frame(c, kJoystickNameBytes);
    make_name(c, frame.at(0), kJoyConfigNameFormat, r);
    result = call_args(c, kFileSave, r, {frame.at(0), kJoyConfig, kJoyConfigBytes});
  }
  ret_eax(c, result);
}

void joy_read(GuestCpuState& c) {
  KeepAllButEax keep(c);
  constexpr uint32_t r = kJoyRead;
  // The raw values land directly in the shared words, and the maps below then rewrite them in
  // place. On failure those words keep the previous reading.
  if (call_args(c, kJoyGetPos, r, {guest_r32(kJoyDeviceId), kJoyButtons, kJoyX, kJoyY, kJoyZ, kJoyR, 0, 0, 0}) == 0) {
    ret_eax(c, 0);
    return;
  }
  if (guest_r32(kJoyButtonMapIdle) == 0) {
    c.eax = kJoyButtons;
    call(c, kJoyButtonMap, r);
  }
  if (guest_r32(kJoyAxisMapIdle) == 0) {
    constexpr uint32_t kRaw[4] = {kJoyX, kJoyY, kJoyZ, kJoyR};
    uint32_t raw[4], logical[4];
    // All four values are copied before any is written back, so axes can be swapped: with X = 100
    // aimed at Y and Y = 200 aimed at X, the result is X = 200, Y = 100.
    for (uint32_t a = 0; a < 4; ++a) raw[a] = logical[a] = guest_r32(kRaw[a]);  // unfed: its own raw value
    for (uint32_t a = 0; a < 4; ++a) {
      if (config_u16(kJoyCfgAxisEnable + 2 * a) == 0) continue;
      int32_t to = table_choice(kAxisTargetTables[a], guest_r8(kJoyConfig + kJoyCfgAxisTarget + a));
      // When two enabled axes share a target, the later one in X, Y, Z, R order wins.
      if (to >= 0) logical[to] = raw[a];
    }
    for (uint32_t a = 0; a < 4; ++a) guest_w32(kRaw[a], logical[a]);
  }
  ret_eax(c, 1);
}

void joy_button_map(GuestCpuState& c) {
  uint32_t word = c.eax;
  uint32_t m = 0;
  // With enable words of 0 or 1 this builds a four-bit mask: disabling only the second button
  // gives 1 + 4 + 8 = 13. Buttons beyond the fourth are dropped from the result.
  for (uint32_t k = 0; k < 4; ++k) m += config_u16(kJoyCfgButtonEnable + 2 * k) << k;
  uint32_t b = guest_r32(word) & m;
  uint32_t mapped = 0;
  for (uint32_t k = 0; k < 4; ++k) {
    uint32_t v = 1u << k;
    uint32_t state = (b & v) ^ config_u16(kJoyCfgButtonInvert + 2 * k);
    // The target is used as a shift count, which is why joy_config_load must have converted it:
    // bit number 3 yields 8. Buttons sharing a target are combined, so either one sets the bit.
    if (state != 0) mapped |= x86_shl32(1u, guest_r8(kJoyConfig + kJoyCfgButtonTarget + k));
  }
  guest_w32(word, mapped);
  ret(c);
}
