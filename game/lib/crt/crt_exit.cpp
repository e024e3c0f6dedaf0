// The exit list and exit: routines registered with atexit run last-registered first, through the
// dispatch table, then every open stream is closed and the process ends through ExitProcess.
#include "game/lib/crt/crt_io.h"
#include "host/runtime/routine.h"
#include "host/win32/process_calls.h"

namespace {
uint32_t g_exit_list[kRtExitListCapacity];
uint32_t g_exit_count = 0;
}  // namespace

void crt_io_reset() {
  crt_io_reset_streams();
  g_exit_count = 0;
}

void rt_atexit(GuestCpuState& c) {
  if (g_exit_count == kRtExitListCapacity || c.eax == 0) {
    c.eax = 0xFFFFFFFFu;
  } else {
    g_exit_list[g_exit_count++] = c.eax;
    c.eax = 0;
  }
  ret(c);
}

void rt_exit(GuestCpuState& c) {
  uint32_t status = c.eax;
  // Each entry is taken off the list before it runs, so one that calls exit again cannot loop.
  while (g_exit_count > 0) {
    uint32_t routine = g_exit_list[--g_exit_count];
    call(c, routine, kRtExit);
    guest_loop_tick();
  }
  crt_stream_close_all(c);
  push(c, status);
  ExitProcess(c.esp);
}
