#include "platform/thread.h"

#include <process.h>
#include <windows.h>
// mmsystem.h needs the types from windows.h.
#include <mmsystem.h>

#include <climits>
#include <new>

#include "platform/crash.h"

struct PlatformThread {
  HANDLE handle;
  PlatformThreadBody body;
  void* arg;
};

namespace {
DWORD g_main_thread = 0;
bool g_main_marked = false;

unsigned __stdcall thread_trampoline(void* p) {
  auto* t = static_cast<PlatformThread*>(p);
  platform_crash_thread_init();
  t->body(t->arg);
  return 0;
}
}  // namespace

PlatformThread* platform_thread_start(size_t stack_bytes, PlatformThreadBody body, void* arg) {
  if (stack_bytes > UINT_MAX) return nullptr;
  auto* t = new (std::nothrow) PlatformThread{nullptr, body, arg};
  if (!t) return nullptr;
  // The size is the stack's reservation (its full extent), not the first commit.
  uintptr_t h = _beginthreadex(nullptr, static_cast<unsigned>(stack_bytes), thread_trampoline, t,
                               STACK_SIZE_PARAM_IS_A_RESERVATION, nullptr);
  if (h == 0) {
    delete t;
    return nullptr;
  }
  t->handle = reinterpret_cast<HANDLE>(h);
  return t;
}

void platform_thread_join(PlatformThread* thread) {
  if (!thread) return;
  WaitForSingleObject(thread->handle, INFINITE);
  CloseHandle(thread->handle);
  delete thread;
}

void platform_sleep_ms(unsigned ms) {
  // The default timer tick is about 15.6 ms; a 1 ms period makes short sleeps mean what they say.
  static const bool fine_timer = timeBeginPeriod(1) == TIMERR_NOERROR;
  (void)fine_timer;
  if (ms == 0) {
    SwitchToThread();
    return;
  }
  Sleep(ms);
}

void platform_thread_mark_main() {
  g_main_thread = GetCurrentThreadId();
  g_main_marked = true;
}

bool platform_thread_is_main() { return g_main_marked && g_main_thread == GetCurrentThreadId(); }
