// The user calls with an answer of their own: cursor position, key state, client area, screen
// metrics, cursor and icon resources, and the game's message boxes.
#include "host/runtime/guest_memory.h"
#include "host/runtime/log.h"
#include "host/win32/exports.h"
#include "host/win32/guest_window.h"
#include "host/win32/message_queue.h"
#include "host/win32/window_calls.h"

namespace {
constexpr uint32_t kScreenWidth = 640;
constexpr uint32_t kScreenHeight = 480;

uint32_t stop_dialog_log_only(const char*, const char* text) {
  host_log("stop dialog (none shown, answering OK): %s", text);
  return 1;
}
EmuStopDialog g_stop_dialog = stop_dialog_log_only;
}  // namespace

void emu_stop_dialog_set(EmuStopDialog dialog) { g_stop_dialog = dialog ? dialog : stop_dialog_log_only; }

uint32_t SetCursorPos(uint32_t args) {
  uint32_t x = emu_arg(args, 0);
  uint32_t y = emu_arg(args, 1);
  emu_message_queue_push(kWmMouseMove, 0, (x & 0xFFFF) | (y << 16));
  return 1;
}

uint32_t GetKeyState(uint32_t args) {
  // Only the down bit: the toggle bit is never reported.
  return emu_key_dispatched_down(emu_arg(args, 0)) ? 0xFF80u : 0u;
}

uint32_t GetClientRect(uint32_t args) {
  uint32_t rect = emu_arg(args, 1);
  if (rect == 0) return 0;
  guest_w32(rect + 0, 0);
  guest_w32(rect + 4, 0);
  guest_w32(rect + 8, kScreenWidth);
  guest_w32(rect + 12, kScreenHeight);
  return 1;
}

uint32_t GetSystemMetrics(uint32_t args) {
  switch (emu_arg(args, 0)) {
    case 0:  // SM_CXSCREEN
      return kScreenWidth;
    case 1:  // SM_CYSCREEN
      return kScreenHeight;
    default:
      return 0;
  }
}

uint32_t LoadCursorA(uint32_t) { return 0x3001; }
uint32_t LoadIconA(uint32_t) { return 0x3002; }

uint32_t MessageBoxA(uint32_t args) {
  char text[512];
  char caption[128];
  guest_string_read(emu_arg(args, 1), text, sizeof text);
  guest_string_read(emu_arg(args, 2), caption, sizeof caption);
  host_log("MessageBox [%s] %s", caption, text);
  return g_stop_dialog(caption, text);
}

uint32_t MessageBoxExA(uint32_t args) { return MessageBoxA(args); }
