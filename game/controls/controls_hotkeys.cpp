// Hotkeys: key codes bound to routines that run whenever the hotkey-aware reader reads the key,
// through a table of 64 handlers and two byte maps from key codes to handler slots; and a reader
// that also turns joystick 0 into keys with debouncing and auto-repeat.
#include "game/controls/controls_joy.h"
#include "game/controls/controls_keys.h"
#include "game/controls/controls_neighbours.h"
#include "host/runtime/routine.h"

namespace {
constexpr uint32_t kCharMapLast = 127;
constexpr uint32_t kScanMapLast = kHotkeyScanMapBytes - 1;
constexpr uint32_t kEnter = 13;

// Writes the map byte of key code k (the low byte picks the character map, else the scan map).
void map_key(uint32_t k, uint32_t value) {
  if ((k & 0xFF) != 0) {
    if (k <= kCharMapLast) guest_w8(kHotkeyCharMap + k, static_cast<uint8_t>(value));
  } else {
    uint32_t s = (k >> 8) & 0xFF;
    if (s < kHotkeyScanMapBytes) guest_w8(kHotkeyScanMap + s, static_cast<uint8_t>(value));
  }
}

uint32_t hotkey(GuestCpuState& c, uint32_t code, uint32_t routine) {
  c.eax = code;
  return call_args(c, kHotkeyDispatch, routine, {code});
}
}  // namespace

void register_hotkey(GuestCpuState& c) {
  uint32_t k = arg<0>(c);
  uint32_t handler = arg<1>(c);
  for (uint32_t i = 0; i < kHotkeyHandlerSlots; ++i) {
    uint32_t entry = kHotkeyHandlers + 4 * i;
    uint32_t held = guest_r32(entry);
    if (held == handler || (held & 0xFFFF) == 0) {
      guest_w32(entry, handler);
      map_key(k, i + 1);
      break;
    }
  }
  ret(c);
}

void unregister_hotkey(GuestCpuState& c) {
  map_key(arg<0>(c), 0);
  ret(c);
}

void hotkey_dispatch(GuestCpuState& c) {
  KeepRegisters keep(c);
  uint32_t k = arg<0>(c);
  if (guest_r32(kHotkeyGate) != 1) {
    ret_eax(c, k);
    return;
  }
  guest_w32(kHotkeyGate, 0);
  uint32_t slot;
  if ((k & 0xFF) != 0) {
    // A character above 127 goes on folded to 0 .. 127, but runs no handler: folded, a typed
    // code-page character (0x84, 0x85, 0x90, 0x96 .. 0x98) would open the developer screen bound
    // to a control key.
    bool above_map = (k & 0xFFFF) > kCharMapLast;
    k &= 0x7F;
    slot = above_map ? 0 : guest_r8(kHotkeyCharMap + k);
  } else {
    uint32_t s = (k >> 8) & 0xFF;
    slot = guest_r8(kHotkeyScanMap + (s < kScanMapLast ? s : kScanMapLast));
  }
  if (slot == 0) {
    guest_w32(kHotkeyGate, 1);
    ret_eax(c, k);
    return;
  }
  c.edx = slot - 1;
  call(c, guest_r32(kHotkeyHandlers + 4 * (slot - 1)), kHotkeyDispatch);
  guest_w32(kHotkeyGate, 1);
  ret_eax(c, 0);
}

void key_get_after_hotkeys(GuestCpuState& c) {
  KeepRegisters keep(c);
  uint32_t k = call_args(c, kKeyGet, kKeyGetAfterHotkeys, {});
  ret_eax(c, k == 0 ? 0 : hotkey(c, k, kKeyGetAfterHotkeys));
}

void key_joystick0_bits(GuestCpuState& c) {
  KeepRegisters keep(c);
  ret_eax(c, call_args(c, kKeyJoystickBits, kKeyJoystick0Bits, {0}));
}

void key_joystick_bits(GuestCpuState& c) {
  KeepRegisters keep(c);
  uint32_t id = arg<0>(c);
  GuestFrame frame(c, 12);
  uint32_t buttons = frame.at(0), x = frame.at(4), y = frame.at(8);
  uint32_t ok = call_args(c, kJoyGetPos, kKeyJoystickBits, {id, buttons, x, y, 0, 0, 0, 0, 0});
  uint32_t bits = 0;
  if (ok != 0) {
    uint32_t vx = guest_r32(x), vy = guest_r32(y), b = guest_r32(buttons) & 0xFF;
    if (vy < 0x6000) bits |= 0x01;
    if (vy >= 0xA001) bits |= 0x02;
    if (vx >= 0xA001) bits |= 0x04;
    if (vx < 0x6000) bits |= 0x08;
    if (b & 1) bits |= 0x10;
    if (b & 4) bits |= 0x20;
    if (b & 2) bits |= 0x40;
  }
  ret_eax(c, bits);
}

void key_get_with_joystick(GuestCpuState& c) {
  KeepRegisters keep(c);
  constexpr uint32_t r = kKeyGetWithJoystick;
  uint32_t typed = call_args(c, kKeyGet, r, {});
  if ((typed & 0xFFFF) != 0) {
    ret_eax(c, hotkey(c, typed, r));
    return;
  }
  uint32_t b = call_args(c, kKeyJoystick0Bits, r, {});
  uint32_t k = (b & 0x30) != 0 ? kEnter : guest_r16(kJoyKeyTable + 2 * (b & 15));
  uint32_t reported = guest_r16(kJoyKeyReported);
  uint32_t result = 0;
  if (k != reported) {
    if (k == guest_r16(kJoyKeyCandidate)) {
      int8_t counter = static_cast<int8_t>(guest_r8(kJoyKeyCounter));
      guest_w8(kJoyKeyCounter, static_cast<uint8_t>(counter - 1));
      if (counter <= 1) {
        guest_w16(kJoyKeyReported, static_cast<uint16_t>(k));
        guest_w16(kJoyKeyDelay, kJoyKeyFirstDelay);
        guest_w32(kJoyKeyLastReport, call_args(c, kTickNow, r, {}));
        result = k;
      }
    } else {
      guest_w8(kJoyKeyCounter, kJoyKeyConfirmReads);
      guest_w16(kJoyKeyCandidate, static_cast<uint16_t>(k));
    }
  } else if (k != 0) {
    int32_t since = static_cast<int32_t>(call_args(c, kTickSince, r, {guest_r32(kJoyKeyLastReport)}));
    if (since >= static_cast<int32_t>(guest_r16(kJoyKeyDelay))) {
      guest_w16(kJoyKeyDelay, kJoyKeyRepeatDelay);
      guest_w32(kJoyKeyLastReport, call_args(c, kTickNow, r, {}));
      result = k;
    }
  }
  ret_eax(c, result);
}
