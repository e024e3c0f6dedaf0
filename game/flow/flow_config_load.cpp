// Loading the settings block from the settings file, with defaults for a missing or wrong-sized
// file, the range check of what the file brought, and the joystick repair of the control settings.
// A settings file that is there but cannot be opened (a folder in its place, a file this user may
// not read) stops the game with its name: defaults in its place would be saved over the player's
// settings and records at the next save.
#include <string>

#include "game/flow/flow_config.h"
#include "game/flow/flow_neighbours.h"
#include "game/lib/crt/crt_format.h"
#include "host/runtime/log.h"
#include "host/runtime/routine.h"
#include "host/win32/file_system.h"

namespace {
constexpr uint32_t kConfigLoadSelf = kCfgLoadConfig;

// Key words of the control settings.
constexpr uint32_t kKeyLeft = 0x4B00, kKeyRight = 0x4D00, kKeyUp = 0x4800, kKeyDown = 0x5000;
constexpr uint32_t kKeyA = 0x0041, kKeyZ = 0x005A;

// The settings file's name as the file system looks it up (lower case, '/' separators).
std::string config_file_name(uint32_t name) {
  const std::string text = crt_guest_text(name, kCfgNameBufferBytes - 1);
  char normalised[kEmuGuestPathSize];
  if (!emu_path_normalise(text.c_str(), normalised, sizeof normalised)) return text;
  return normalised;
}

// Whether something stands under the settings file's name in the user folder or the game folder
// although the file layer could not open it.
bool config_file_there(uint32_t name) {
  const std::string text = crt_guest_text(name, kCfgNameBufferBytes - 1);
  char normalised[kEmuGuestPathSize];
  if (!emu_path_normalise(text.c_str(), normalised, sizeof normalised) || normalised[0] == 0) return false;
  char host_path[kEmuHostPathSize];
  int is_folder = 0;
  return emu_path_map(normalised, host_path, sizeof host_path, &is_folder) != 0;
}

[[noreturn]] void config_unreadable(uint32_t name) {
  host_fatal("settings: the settings file \"%s\" cannot be read (it is a folder or may not be read)",
             config_file_name(name).c_str());
}

bool is_joystick_kind(int16_t kind) { return kind >= 1 && kind <= 3; }

// Without a joystick, a device kind that names one falls back to the keyboard with its keys.
void repair_joystick_kinds() {
  if (guest_r32(kJoyInUse) != 0) return;
  struct Repair {
    uint32_t kind, key1, key2, value1, value2;
  };
  const Repair repairs[] = {
      {kControlSettings + 0, kControlSettings + 6, kControlSettings + 8, kKeyLeft, kKeyRight},  // steering
      {kControlSettings + 4, kControlSettings + 14, kControlSettings + 16, kKeyA, kKeyZ},     // third control
      {kControlSettings + 2, kControlSettings + 10, kControlSettings + 12, kKeyUp, kKeyDown},  // pedals
  };
  for (const Repair& r : repairs) {
    if (!is_joystick_kind(guest_rs16(r.kind))) continue;
    guest_w16(r.kind, 0);
    guest_w16(r.key1, r.value1);
    guest_w16(r.key2, r.value2);
  }
}
}  // namespace

void cfg_load_config(GuestCpuState& c) {
  KeepRegisters keep(c);
  GuestFrame frame(c, kCfgNameBufferBytes + 12);
  const uint32_t name = frame.at(0);
  const uint32_t handle = frame.at(kCfgNameBufferBytes);
  const uint32_t offset = handle + 4, size = handle + 8;
  call_args(c, kRtSprintf, kConfigLoadSelf, {name, kCfgFileNameFormat, path_entry(0)});
  guest_w32(handle, 0);
  guest_w32(size, 0);
  call_args(c, kFileTryOpen, kConfigLoadSelf, {name, handle, offset, size});
  const uint32_t h = guest_r32(handle);
  uint32_t result = 1;
  if (h == 0) {
    if (config_file_there(name)) config_unreadable(name);
    call(c, kCfgDefaultConfig, kConfigLoadSelf);
  } else if (guest_r32(size) != kGameConfigBytes) {
    call_args(c, kFileClose, kConfigLoadSelf, {h});
    c.eax = name;
    call(c, kRtRemove, kConfigLoadSelf);
    call(c, kCfgDefaultConfig, kConfigLoadSelf);
  } else {
    const uint32_t block = call_args(c, kMemAlloc, kConfigLoadSelf, {kCfgBlockName, kGameConfigBytes, 0});
    const uint32_t got = call_args(c, kFileRead, kConfigLoadSelf, {h, block, kGameConfigBytes});
    call_args(c, kFileClose, kConfigLoadSelf, {h});
    if (got == kGameConfigBytes) {
      for (uint32_t i = 0; i < kGameConfigBytes; ++i) guest_w8(kGameConfig + i, guest_r8(block + i));
      result = 0;
    }
    call_args(c, kMemFree, kConfigLoadSelf, {block});
    if (result == 0) {
      cfg_check_loaded_fields(c);
    } else {
      // A file that could not be read whole leaves the block as it was: defaults, as for a
      // missing file, and the file stays for the next save to replace.
      call(c, kCfgDefaultConfig, kConfigLoadSelf);
    }
  }
  repair_joystick_kinds();
  c.eax = result;
  ret(c);
}
