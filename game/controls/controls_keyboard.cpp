// The keyboard layer: key translation through the five tables chosen by the held modifiers, the
// key ring readers, the character reader with its replaceable source, raw and character mode, the
// reverse lookup from key codes to scan codes, and the lock keys.
#include "game/controls/controls_keys.h"
#include "game/controls/controls_neighbours.h"
#include "host/runtime/import_slots.h"
#include "host/runtime/routine.h"

namespace {
constexpr uint32_t kTableShift = 1, kTableCaps = 2, kTableCtrl = 3, kTableAlt = 4;
constexpr uint32_t kCharCtrlZ = 26, kCharReturn = 13;

bool keyboard_held(uint32_t scan) { return guest_r8(kKeyStateTable + scan) != 0; }

uint32_t table_for_modifiers() {
  if (keyboard_held(kScanAlt)) return kTableAlt;
  if (keyboard_held(kScanCtrl)) return kTableCtrl;
  if (keyboard_held(kScanLeftShift) || keyboard_held(kScanRightShift)) return kTableShift;
  if (guest_r32(kKeyCapsToggle) != 0) return kTableCaps;
  return 0;
}
}  // namespace

void key_translate(GuestCpuState& c) {
  KeepRegisters keep(c);
  uint32_t scan = arg<0>(c);
  if (scan == kScanCapsLock) {
    guest_w32(kKeyCapsToggle, guest_r32(kKeyCapsToggle) == 0 ? 1 : 0);
    ret_eax(c, 0);
    return;
  }
  uint32_t table = table_for_modifiers();
  if (table == kTableCtrl && scan == kScanEsc && guest_r32(kKeyCtrlEscExit) != 0) {
    c.eax = 0;
    call(c, kRtExit, kKeyTranslate);
  }
  // The tables cover scan codes 0 .. 90 only: a higher code is no key.
  if (scan >= kKeyTableBytes) {
    ret_eax(c, 0);
    return;
  }
  uint32_t b = guest_r8(kKeyTables + table * kKeyTableBytes + scan);
  ret_eax(c, (b & 0x80) != 0 ? (b & 0x7F) << 8 : b);
}

void key_get(GuestCpuState& c) {
  KeepRegisters keep(c);
  call(c, kWndReadKey, kKeyGet);
  ret(c);
}

void key_set_char_source(GuestCpuState& c) {
  uint32_t routine = arg<0>(c);
  guest_w32(kKeyCharSource, routine);
  ret_eax(c, routine);
}

void key_read_char(GuestCpuState& c) {
  KeepRegisters keep(c);
  if (guest_r32(kScreenState) != 0) {
    call(c, guest_r32(kKeyCharSource), kKeyReadChar);
    ret(c);
    return;
  }
  uint32_t next = guest_r32(kStdinStream + kStdinNext);
  int32_t count = static_cast<int32_t>(guest_r32(kStdinStream + kStdinCount));
  uint32_t flags = guest_r32(kStdinStream + kStdinFlags);
  if (count > 0 && (flags & 4) == 0) {
    uint32_t ch = guest_r8(next);
    if (ch != kCharCtrlZ && ch != kCharReturn) {
      guest_w32(kStdinStream + kStdinNext, next + 1);
      guest_w32(kStdinStream + kStdinCount, static_cast<uint32_t>(count - 1));
      ret_eax(c, ch);
      return;
    }
  }
  // The run-time's own character read of a stream with nothing buffered: the program has no
  // console, so nothing arrives there.
  ret_eax(c, 0);
}

void key_wait_char(GuestCpuState& c) {
  KeepRegisters keep(c);
  for (;;) {
    c.eax = 0;
    call_args(c, kTickService, kKeyWaitChar, {0});
    call(c, kKeyReadChar, kKeyWaitChar);
    if (c.eax != 0) break;
    guest_loop_tick();
  }
  ret(c);
}

void key_raw_mode_on(GuestCpuState& c) {
  KeepRegisters keep(c);
  uint32_t result = c.eax;
  if (guest_r32(kInputMutex) == 0) {
    guest_w32(kInputMutex, guest_import_call(c, "CreateMutexA", kKeyRawModeOn, {0, 0, 0}));
  }
  call_args(c, kMemClear, kKeyRawModeOn, {kKeyStateTable, kKeyStateTableBytes});
  guest_w32(kKeyRawMode, 1);
  c.eax = result;
  ret(c);
}

void key_raw_mode_off(GuestCpuState& c) {
  guest_w32(kKeyRawMode, 0);
  ret(c);
}

void key_flush(GuestCpuState& c) {
  KeepRegisters keep(c);
  for (;;) {
    call(c, kWndReadKey, kKeyFlush);
    if (c.eax == 0) break;
    guest_loop_tick();
  }
  ret(c);
}

void key_is_down(GuestCpuState& c) {
  // The table holds the low 7 bits of a scan code, as the window's handlers store them.
  ret_eax(c, guest_r8(kKeyStateTable + (arg<0>(c) & 0x7F)));
}

void key_code_to_scan(GuestCpuState& c) {
  uint32_t k = arg<0>(c) & 0xFFFF;
  uint32_t b = k < 256 ? k : ((k >> 8) | 0x80) & 0xFF;
  uint32_t result = 0;
  for (uint32_t j = 0; j < kKeyTableCount * kKeyTableBytes; ++j) {
    if (guest_r8(kKeyTables + j) == b) {
      result = j % kKeyTableBytes;
      break;
    }
    guest_loop_tick();
  }
  ret_eax(c, result);
}

void key_num_lock_off(GuestCpuState& c) {
  KeepRegisters keep(c);
  call_args(c, kKeySetLock, kKeyNumLockOff, {1, 0});
  ret(c);
}

void key_set_lock(GuestCpuState& c) {
  KeepRegisters keep(c);
  struct Lock {
    uint32_t virtual_key, scan, flags;
  };
  static constexpr Lock kLocks[3] = {{0x14, 0x3A, 0}, {0x90, 0x45, 1}, {0x91, 0x46, 0}};
  uint32_t lock = arg<0>(c);
  uint32_t state = arg<1>(c);
  if (lock < 3) {
    const Lock& l = kLocks[lock];
    uint32_t now = guest_import_call(c, "GetKeyState", kKeySetLock, {l.virtual_key}) & 1;
    if (now != state) {
      guest_import_call(c, "keybd_event", kKeySetLock, {l.virtual_key, l.scan, l.flags, 0});
      guest_import_call(c, "keybd_event", kKeySetLock, {l.virtual_key, l.scan, l.flags | 2, 0});
    }
  }
  ret(c);
}
