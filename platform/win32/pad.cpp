// Pads on Win32 through XInput, loaded at run time from the system folder: the first of the
// libraries below that has XInputGetState, with XInputSetState from the same library.
#include "platform/pad.h"

#include <windows.h>
#include <xinput.h>

#include <string>

#include "platform/pad_script.h"

namespace {

using GetStateFn = DWORD(WINAPI*)(DWORD, XINPUT_STATE*);
using SetStateFn = DWORD(WINAPI*)(DWORD, XINPUT_VIBRATION*);

// Set by the first search whatever it finds, so a system without a usable library is searched once
// and not at each open.
bool g_looked = false;
GetStateFn g_get_state = nullptr;
// Can stay null while g_get_state is set: pads are then read as usual and platform_pad_rumble
// returns false.
SetStateFn g_set_state = nullptr;

// Loads by full path, so the usual DLL search order, which begins with the program's own folder,
// has no say in which file is taken.
HMODULE load_from_system_folder(const wchar_t* name) {
  wchar_t folder[MAX_PATH];
  UINT n = GetSystemDirectoryW(folder, MAX_PATH);
  // On success n is the length without the terminator. When the buffer is too small n is the size
  // needed, so n >= MAX_PATH means that folder holds no usable path.
  if (n == 0 || n >= MAX_PATH) return nullptr;
  std::wstring path(folder, n);
  path += L'\\';
  path += name;
  return LoadLibraryW(path.c_str());
}

void look_for_library() {
  g_looked = true;
  static const wchar_t* const kLibraries[] = {L"xinput1_4.dll", L"xinput1_3.dll", L"xinput9_1_0.dll"};
  for (const wchar_t* name : kLibraries) {
    HMODULE m = load_from_system_folder(name);
    if (!m) continue;
    auto get = reinterpret_cast<GetStateFn>(reinterpret_cast<void*>(GetProcAddress(m, "XInputGetState")));
    if (!get) {
      // Drops the reference taken by the load before the next name is tried.
      FreeLibrary(m);
      continue;
    }
    g_get_state = get;
    g_set_state = reinterpret_cast<SetStateFn>(reinterpret_cast<void*>(GetProcAddress(m, "XInputSetState")));
    return;  // the library stays loaded for the rest of the run
  }
}

}  // namespace

PlatformPadLibrary platform_pad_open() {
  // With the script on, the system library is neither searched for nor called.
  if (pad_script::script().on) return pad_script::open();
  if (!g_looked) look_for_library();
  return PlatformPadLibrary{g_get_state != nullptr, g_set_state != nullptr};
}

bool platform_pad_read(uint32_t index, PlatformPadState* state) {
  if (pad_script::script().on) return pad_script::read(index, state);
  // Before platform_pad_open has run the pointer is still null, so an early read gives false.
  if (!g_get_state || index >= kPlatformPadCount) return false;
  XINPUT_STATE s{};
  // An empty slot ends here too, and *state then keeps what the caller had in it.
  if (g_get_state(index, &s) != ERROR_SUCCESS) return false;
  state->buttons = s.Gamepad.wButtons;
  state->left_trigger = s.Gamepad.bLeftTrigger;
  state->right_trigger = s.Gamepad.bRightTrigger;
  state->left_x = s.Gamepad.sThumbLX;
  state->left_y = s.Gamepad.sThumbLY;
  state->right_x = s.Gamepad.sThumbRX;
  state->right_y = s.Gamepad.sThumbRY;
  return true;
}

// Speeds run from 0 (motor off) to 65535 (full), and both motors are set by each call, so a caller
// that changes one must pass the other's speed again.
bool platform_pad_rumble(uint32_t index, uint16_t left, uint16_t right) {
  if (pad_script::script().on) return pad_script::rumble(index, left, right);
  if (!g_set_state || index >= kPlatformPadCount) return false;
  XINPUT_VIBRATION v{};
  v.wLeftMotorSpeed = left;
  v.wRightMotorSpeed = right;
  return g_set_state(index, &v) == ERROR_SUCCESS;
}

void platform_pad_script_begin(PlatformPadLibrary library) { pad_script::begin(library); }
void platform_pad_script_end() { pad_script::end(); }
void platform_pad_script_set(uint32_t index, bool connected, const PlatformPadState& state) {
  pad_script::set(index, connected, state);
}
void platform_pad_script_fail_rumble(uint32_t index, bool fail) { pad_script::fail_rumble(index, fail); }
PlatformPadScriptRecord platform_pad_script_record(uint32_t index) { return pad_script::record(index); }
