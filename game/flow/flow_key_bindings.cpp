// The key bindings and the local player's devices from the control settings, with the
// translation of the second language's keyboard layout.
#include <array>

#include "game/flow/flow_config.h"
#include "game/flow/flow_neighbours.h"
#include "game/flow/flow_race_config.h"
#include "host/runtime/log.h"
#include "host/runtime/routine.h"

namespace {
// The characters of the second language's keyboard and the first language's character on the
// same key (the table the routine builds on its stack; 0 where it has none).
constexpr std::array<uint8_t, 256> layout_table() {
  std::array<uint8_t, 256> t{};
  const uint8_t pairs[][2] = {
      {0x21, 0x30}, {0x22, 0x32}, {0x23, 0x5C}, {0x24, 0x34}, {0x25, 0x35}, {0x26, 0x36}, {0x27, 0x5C},
      {0x28, 0x38}, {0x29, 0x39}, {0x2A, 0x5D}, {0x2B, 0x5D}, {0x2C, 0x2C}, {0x2D, 0x2F}, {0x2E, 0x2E},
      {0x2F, 0x37}, {0x30, 0x3D}, {0x31, 0x31}, {0x32, 0x32}, {0x33, 0x33}, {0x34, 0x34}, {0x35, 0x35},
      {0x36, 0x36}, {0x37, 0x37}, {0x38, 0x38}, {0x39, 0x39}, {0x3A, 0x2E}, {0x3B, 0x2C}, {0x3D, 0x3D},
      {0x3F, 0x2D}, {0x40, 0x51}, {0x5B, 0x38}, {0x5C, 0x2D}, {0x5D, 0x39}, {0x5F, 0x2F}, {0x7B, 0x37},
      {0x7D, 0x3D}, {0x7E, 0x5D}, {0x81, 0x5B}, {0x84, 0x27}, {0x8E, 0x27}, {0x94, 0x3B}, {0x99, 0x3B},
      {0x9A, 0x5B}, {0xE1, 0x2D},
  };
  for (const auto& p : pairs) t[p[0]] = p[1];
  return t;
}
constexpr std::array<uint8_t, 256> kLayoutTable = layout_table();

bool in_table_range(uint32_t ch) {
  return (ch >= 0x21 && ch <= 0x40) || (ch >= 0x5B && ch <= 0x60) || (ch >= 0x7B && ch <= 0x9A) || ch == 0xE1;
}

struct DeviceCodes {
  uint32_t steering, other;
};
DeviceCodes codes_of(int16_t kind) {
  if (kind == 0) return {0, 0};
  if (kind == 3) return {1, 3};
  if (kind >= 4) return {2, 2};
  return {1, 1};  // 1, 2 and negative kinds
}

// Key word (by its number in the control settings, from 0) of each binding slot.
constexpr uint32_t kSlotKeyWord[10] = {0, 1, 2, 3, 4, 5, 6, 8, 7, 9};
}  // namespace

void game_translate_key_layout(GuestCpuState& c) {
  const uint32_t ch = c.eax;
  if (guest_r16(kLanguageFlag) != 0) {
    if (in_table_range(ch))
      c.eax = kLayoutTable[ch];
    else if (ch == 'Z')
      c.eax = 'Y';
    else if (ch == 'Y')
      c.eax = 'Z';
  }
  ret(c);
}

void game_set_key_bindings(GuestCpuState& c) {
  KeepRegisters keep(c);
  constexpr uint32_t self = kGameSetKeyBindings;
  const uint32_t player = guest_r32(kLocalPlayerIndex);
  if (player < kMaxPlayers) {
    const uint32_t entry = kPlayerDevices + kPlayerDevicesBytes * player;
    guest_w32(entry + 0, codes_of(guest_rs16(kControlSettings + 0)).steering);
    guest_w32(entry + 4, codes_of(guest_rs16(kControlSettings + 2)).other);
    guest_w32(entry + 8, codes_of(guest_rs16(kControlSettings + 4)).other);
  } else {
    host_log("race: local player number %u is not a player: its devices are left", player);
  }
  for (uint32_t slot = 0; slot < 10; ++slot) {
    c.eax = guest_r16(kControlSettings + 6 + 2 * kSlotKeyWord[slot]);
    call(c, kGameTranslateKeyLayout, self);
    guest_w32(kKeyBindings + 4 * slot, call_args(c, kKeyCodeToScan, self, {c.eax}));
  }
  guest_w8(kKeyBindingsByte, 0);
  ret(c);
}
