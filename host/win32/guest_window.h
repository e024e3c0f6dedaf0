#pragma once
// The game's one window: it exists only in guest memory. The host keeps the window procedure the
// game registered, the creation record it built, and which keys the game has seen go down.
#include <cstddef>
#include <cstdint>

// Window messages the emulated calls send or look at.
constexpr uint32_t kWmCreate = 0x0001;
constexpr uint32_t kWmDestroy = 0x0002;
constexpr uint32_t kWmActivate = 0x0006;
constexpr uint32_t kWmSetFocus = 0x0007;
constexpr uint32_t kWmQuit = 0x0012;
constexpr uint32_t kWmActivateApp = 0x001C;
constexpr uint32_t kWmKeyDown = 0x0100;
constexpr uint32_t kWmKeyUp = 0x0101;
constexpr uint32_t kWmMouseMove = 0x0200;
constexpr uint32_t kWmLButtonDown = 0x0201;
constexpr uint32_t kWmLButtonUp = 0x0202;
constexpr uint32_t kWmRButtonDown = 0x0204;
constexpr uint32_t kWmRButtonUp = 0x0205;

// The creation record CreateWindowExA builds in the misc area, laid out as CREATESTRUCTA; its
// address is the lParam of WM_CREATE. The fields are guest words at the offsets below.
struct GuestWindow {
  uint32_t create_param;    // +0
  uint32_t instance;        // +4
  uint32_t menu;            // +8
  uint32_t parent;          // +12
  uint32_t height;          // +16
  uint32_t width;           // +20
  uint32_t y;               // +24
  uint32_t x;               // +28
  uint32_t style;           // +32
  uint32_t window_name;     // +36, guest address
  uint32_t class_name;      // +40, guest address
  uint32_t extended_style;  // +44
};
static_assert(sizeof(GuestWindow) == 48 && offsetof(GuestWindow, extended_style) == 44);

// Writes `w` as a guest record at `address` / reads one back.
void guest_window_write(uint32_t address, const GuestWindow& w);
GuestWindow guest_window_read(uint32_t address);

// The window procedure the last RegisterClassA recorded (0 before any).
uint32_t emu_window_procedure();
// Guest address of the record the last CreateWindowExA built (0 before any).
uint32_t emu_window_record();

// Key states as the game has dispatched them: 1 after a dispatched WM_KEYDOWN of the key, 0 after
// its WM_KEYUP (only the low 8 bits of `key` count).
void emu_key_dispatched_set(uint32_t key, bool down);
bool emu_key_dispatched_down(uint32_t key);

// Emulated calls (argument words at `args`).
uint32_t RegisterClassA(uint32_t args);   // (class record) -> atom 0xC001
uint32_t CreateWindowExA(uint32_t args);  // 12 arguments -> the window handle
uint32_t DestroyWindow(uint32_t args);    // (window) -> 1, queues WM_DESTROY
uint32_t ShowWindow(uint32_t args);       // (window, command) -> 0, queues the activation messages

// Returns the window, the message queue, the key states, the winmm timer ids and the host hooks
// of this family (pumps, stop dialog) to their start state. Tests call it from their fixture.
void emu_window_family_reset();
// Only the window part of the above.
void emu_window_reset();
