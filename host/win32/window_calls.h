#pragma once
// The emulated user, gdi and winmm calls of the guest window family. Each gets the guest address
// of its first argument word and returns eax; the argument counts are those of emu_window_exports.
// The window calls themselves are in guest_window.h, wsprintfA in wsprintf.h.
#include <cstdint>

// Messages.
uint32_t GetMessageA(uint32_t args);         // (record, window, first, last) -> 0 for WM_QUIT, else 1
uint32_t DispatchMessageA(uint32_t args);    // (record) -> the window procedure's result
uint32_t PostMessageA(uint32_t args);        // (window, message, wparam, lparam) -> 1
uint32_t SendNotifyMessageA(uint32_t args);  // as PostMessageA

// User.
uint32_t SetCursorPos(uint32_t args);      // (x, y) -> 1, queues WM_MOUSEMOVE
uint32_t GetKeyState(uint32_t args);       // (key) -> 0xFF80 while dispatched down, else 0
uint32_t GetClientRect(uint32_t args);     // (window, rect) -> 1 with {0, 0, 640, 480}
uint32_t GetSystemMetrics(uint32_t args);  // (index) -> 640, 480 or 0
uint32_t LoadCursorA(uint32_t args);       // -> 0x3001
uint32_t LoadIconA(uint32_t args);         // -> 0x3002
uint32_t MessageBoxA(uint32_t args);       // (window, text, caption, type) -> the stop dialog's answer
uint32_t MessageBoxExA(uint32_t args);     // (window, text, caption, type, language): as MessageBoxA

// The program's stop dialog behind MessageBoxA (caption, text) -> the answer given to the game.
// Until the dialogs install theirs, the default logs the text and answers OK (1). nullptr
// restores the default.
using EmuStopDialog = uint32_t (*)(const char* caption, const char* text);
void emu_stop_dialog_set(EmuStopDialog dialog);

// Gdi.
uint32_t BeginPaint(uint32_t args);      // (window, paint record) -> the device context 0x2222
uint32_t GetStockObject(uint32_t args);  // (index) -> index + 0x4000

// Winmm.
uint32_t timeGetDevCaps(uint32_t args);  // (caps, size) -> 0 with periods 1..1000000
uint32_t timeSetEvent(uint32_t args);    // (delay, resolution, callback, user, flags) -> timer id
// Back to the first timer id (1).
void emu_winmm_reset();
