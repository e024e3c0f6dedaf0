// Key names and binding capture for the key assignment screen: the displayed name of a key code,
// the wait for the key the player binds (rejecting the keys the game reserves), and the check
// for actions sharing a key or controls sharing a device.
#include "game/controls/controls_keys.h"
#include "game/frontend/fe_keys.h"
#include "game/controls/controls_neighbours.h"
#include "host/runtime/routine.h"

namespace {
// A special key with its name strings: the first and second language sets of key_name, and the
// copy key_read_binding uses. A second-set name of 0 is the Delete format with character 148.
struct SpecialKey {
  uint32_t code;
  uint32_t first, second, binding;
};
constexpr SpecialKey kSpecialKeys[] = {
    {8, 0x4B1740, 0x4B1740, 0x4B1804},      {9, 0x4B174C, 0x4B174C, 0x4B180C},
    {13, 0x4B16DC, 0x4B16DC, 0x4B17B4},     {32, 0x4B175C, 0x4B16D0, 0x4B17AC},
    {0x4700, 0x4B1774, 0x4B16FC, 0x4B17CC}, {0x4800, 0x4B1790, 0x4B1720, 0x4B17E8},
    {0x4900, 0x4B1780, 0x4B170C, 0x4B17D8}, {0x4B00, 0x4B179C, 0x4B1730, 0x4B17F4},
    {0x4C00, 0x4B1750, 0x4B1750, 0x4B1810}, {0x4D00, 0x4B17A4, 0x4B1738, 0x4B17FC},
    {0x4F00, 0x4B177C, 0x4B1704, 0x4B17D4}, {0x5000, 0x4B1794, 0x4B1728, 0x4B17EC},
    {0x5100, 0x4B1788, 0x4B1714, 0x4B17E0}, {0x5200, 0x4B1764, 0x4B16E4, 0x4B17BC},
    {0x5300, 0x4B176C, 0, 0x4B17C4},
};

// The second set's letters beyond ASCII (code page 437) and their upper-case forms.
constexpr uint32_t kSecondSetLetters[] = {129, 132, 142, 148, 153, 154, 225};
struct CaseChange {
  uint32_t lower, upper;
};
constexpr CaseChange kSecondSetUpper[] = {{129, 154}, {132, 142}, {148, 153}};

// Codes key_read_binding refuses (the game's own keys), in both sets.
constexpr uint32_t kRejected[] = {9,  33, 34, 35, 36, 37, 38, 40, 41, 42, 43, 45, 58, 60,  62,
                                  63, 64, 77, 80, 94, 95, 109, 112, 123, 124, 125, 126};
constexpr uint32_t kRejectedSecondSet = 96;
constexpr uint32_t kKeyNamesEsc = 27, kBackspace = 8, kSpace = 32;

bool second_set() { return guest_r16(kLanguageFlag) != 0; }

const SpecialKey* special(uint32_t code) {
  for (const SpecialKey& k : kSpecialKeys)
    if (k.code == code) return &k;
  return nullptr;
}

bool second_set_letter(uint32_t code) {
  for (uint32_t l : kSecondSetLetters)
    if (l == code) return true;
  return false;
}

bool printable(uint32_t code, bool second) {
  if (code >= 33 && code <= 126) return true;
  return second && second_set_letter(code);
}

bool rejected(uint32_t code, bool second) {
  for (uint32_t r : kRejected)
    if (r == code) return true;
  return second && code == kRejectedSecondSet;
}

uint32_t upper(uint32_t code, bool second) {
  if (code >= 'a' && code <= 'z') return code - 32;
  if (second)
    for (const CaseChange& cc : kSecondSetUpper)
      if (cc.lower == code) return cc.upper;
  return code;
}

bool shift_held() {
  return guest_r8(kKeyStateTable + kScanLeftShift) != 0 || guest_r8(kKeyStateTable + kScanRightShift) != 0;
}

// One pass of the front end's wait: the music and, while the menu pointer shows, the mouse poll.
void pump_menu(GuestCpuState& c, bool store_buttons) {
  call(c, kFeMusicPump, kKeyReadBinding);
  if (guest_r16(kMenuPointerVisible) != 0) {
    call(c, guest_r32(kMouseSlotPoll), kKeyReadBinding);
    if (store_buttons) guest_w16(kMenuMouseButtons, static_cast<uint16_t>(c.eax));
  }
}
}  // namespace

void key_name(GuestCpuState& c) {
  KeepRegisters keep(c);
  uint32_t code = c.eax;
  uint32_t buffer = c.edx;
  bool second = second_set();
  if (const SpecialKey* k = special(code)) {
    if (second && k->second == 0) {
      call_args(c, kRtSprintf, kKeyName, {buffer, kKeyNameDeleteFormat, kKeyNameDeleteChar});
    } else {
      call_args(c, kRtSprintf, kKeyName, {buffer, second ? k->second : k->first});
    }
  } else if (printable(code, second)) {
    uint32_t shown = second ? code : upper(code, false);
    call_args(c, kRtSprintf, kKeyName, {buffer, kKeyNameCharFormat, shown});
  }
  ret(c);
}

void key_read_binding(GuestCpuState& c) {
  KeepRegisters keep(c);
  constexpr uint32_t r = kKeyReadBinding;
  uint32_t buffer = c.eax;
  bool second = second_set();
  for (;;) {
    pump_menu(c, false);
    call(c, kMenuReadKey, r);
    if (c.eax == 0) break;
    guest_loop_tick();
  }
  if (second) call(c, kKeyRawModeOff, r);
  call(c, kTickLap, r);
  call(c, kKeyFlush, r);
  uint32_t result = 0;
  for (;;) {
    pump_menu(c, true);
    uint32_t k = 0;
    if (!shift_held()) {
      k = call_args(c, kKeyGet, r, {});
      if (second && (k == kSpace || k == kBackspace)) call(c, kKeyGet, r);
    }
    if (k == kKeyNamesEsc || guest_r16(kMenuMouseButtons) == 2 || guest_r16(kLinkHostBarrier) == 1) break;
    const SpecialKey* sk = special(k);
    if (k != 0 && !rejected(k, second) && (sk != nullptr || printable(k, second))) {
      if (sk != nullptr) {
        call_args(c, kRtSprintf, r, {buffer, sk->binding});
        result = k;
      } else {
        result = upper(k, second);
        call_args(c, kRtSprintf, r, {buffer, kKeyNameCharFormat, result});
      }
      break;
    }
    guest_loop_tick();
  }
  if (second) call(c, kKeyRawModeOn, r);
  ret_eax(c, result);
}

void key_check_bindings(GuestCpuState& c) {
  auto setting = [](uint32_t i) { return static_cast<uint32_t>(guest_r16(kControlSettings + 2 * i)); };
  uint32_t s = setting(0), p = setting(1), g = setting(2);
  bool conflict = (s != 0 && s == p) || (g != 0 && ((s != 0 && s == g) || (p != 0 && p == g)));
  // A control on a device other than the keys takes the placeholders 0 .. 5 in place of its keys.
  uint32_t slots[9] = {
      s != 0 ? 0 : setting(3), s != 0 ? 1 : setting(4), p != 0 ? 2 : setting(5),
      p != 0 ? 3 : setting(6), g != 0 ? 4 : setting(7), g != 0 ? 5 : setting(8),
      setting(9),              setting(10),             setting(11),
  };
  for (uint32_t i = 0; i < 9 && !conflict; ++i)
    for (uint32_t j = i + 1; j < 9; ++j)
      if (slots[i] == slots[j]) conflict = true;
  ret_eax(c, conflict ? 1 : 0);
}
