// GetMessageA, DispatchMessageA and the calls that post to the guest window. TranslateMessage
// needs no work (the game reads keys from WM_KEYDOWN and WM_KEYUP), so its row uses the shared
// zero answer.
#include <cmath>

#include "host/runtime/dispatch.h"
#include "host/runtime/guest_memory.h"
#include "host/runtime/host_clock.h"
#include "host/win32/exports.h"
#include "host/win32/guest_window.h"
#include "host/win32/message_queue.h"
#include "host/win32/window_calls.h"

namespace {
// The message time: whole host-clock milliseconds, wrapping as Windows' tick count does.
uint32_t message_time() {
  double ms = std::floor(host_clock_ms());
  if (!(ms >= 0)) return 0;
  return static_cast<uint32_t>(std::fmod(ms, 4294967296.0));
}
}  // namespace

uint32_t GetMessageA(uint32_t args) {
  uint32_t record = emu_arg(args, 0);
  GuestMessage m{};
  emu_message_queue_get(&m);
  // MSG: window, message, wParam, lParam, time, point x, point y.
  if (record != 0) {
    const uint32_t words[7] = {m.window, m.message, m.wparam, m.lparam, message_time(), 0, 0};
    for (uint32_t i = 0; i < 7; ++i) guest_w32(record + 4 * i, words[i]);
  }
  return m.message == kWmQuit ? 0 : 1;
}

uint32_t DispatchMessageA(uint32_t args) {
  uint32_t record = emu_arg(args, 0);
  uint32_t words[4];
  for (uint32_t i = 0; i < 4; ++i) words[i] = guest_r32(record + 4 * i);
  if (words[1] == kWmKeyDown) emu_key_dispatched_set(words[2], true);
  if (words[1] == kWmKeyUp) emu_key_dispatched_set(words[2], false);
  uint32_t procedure = emu_window_procedure();
  if (procedure == 0) return 0;  // no class registered: nothing to call
  return guest_call(procedure, 4, words);
}

uint32_t PostMessageA(uint32_t args) {
  emu_message_queue_push(emu_arg(args, 1), emu_arg(args, 2), emu_arg(args, 3));
  return 1;
}

uint32_t SendNotifyMessageA(uint32_t args) { return PostMessageA(args); }
