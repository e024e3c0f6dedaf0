// Thread and thread-local-storage calls over the guest-thread scheduler.
#include <cstring>

#include "host/runtime/guest_memory.h"
#include "host/runtime/log.h"
#include "host/runtime/scheduler.h"
#include "host/win32/exports.h"
#include "host/win32/kernel_objects.h"

namespace {
struct ThreadPair {
  uint32_t handle;
  GuestThread* thread;
};

// Threads made by CreateThread, found by their handle. When the list is full an ended thread's
// pair makes room (at most 32 threads live at once, so one always has ended): its handle then
// behaves as a handle that names nothing, which waits pass at once just as they would on it.
ThreadPair g_threads[kThreadListCapacity];
int g_thread_count = 0;
uint32_t g_tls_next = 0;

void thread_list_add(uint32_t handle, GuestThread* t) {
  if (g_thread_count < kThreadListCapacity) {
    g_threads[g_thread_count++] = {handle, t};
    return;
  }
  for (ThreadPair& p : g_threads) {
    if (guest_thread_exited(p.thread)) {
      p = {handle, t};
      return;
    }
  }
}

// 0xFFFFFFFE: the current thread; otherwise a listed thread.
GuestThread* thread_named(uint32_t handle) {
  if (handle == kPseudoThread) return guest_current_thread();
  return emu_thread_listed(handle);
}

int32_t stored_priority(int32_t requested) {
  if (requested == 15) return 3;    // THREAD_PRIORITY_TIME_CRITICAL
  if (requested == -15) return -3;  // THREAD_PRIORITY_IDLE
  return requested;
}
}  // namespace

GuestThread* emu_thread_listed(uint32_t handle) {
  if (handle == 0) return nullptr;
  for (int i = 0; i < g_thread_count; ++i) {
    if (g_threads[i].handle == handle) return g_threads[i].thread;
  }
  return nullptr;
}

void emu_threads_reset() {
  std::memset(g_threads, 0, sizeof g_threads);
  g_thread_count = 0;
  g_tls_next = 0;
}

uint32_t GetCurrentThread(uint32_t) { return kPseudoThread; }

uint32_t GetCurrentThreadId(uint32_t) {
  GuestThread* self = guest_current_thread();
  return self ? static_cast<uint32_t>(guest_thread_number(self)) : 0;
}

uint32_t TlsAlloc(uint32_t) {
  if (g_tls_next >= kTlsSlots) return 0xFFFFFFFF;
  return g_tls_next++;
}

// Slots are never given back.
uint32_t TlsFree(uint32_t) { return 1; }

uint32_t TlsGetValue(uint32_t args) {
  uint32_t slot = emu_arg(args, 0);
  GuestThread* self = guest_current_thread();
  if (slot >= kTlsSlots || !self) return 0;
  return guest_thread_tls(self)[slot];
}

uint32_t TlsSetValue(uint32_t args) {
  uint32_t slot = emu_arg(args, 0);
  GuestThread* self = guest_current_thread();
  if (slot < kTlsSlots && self) guest_thread_tls(self)[slot] = emu_arg(args, 1);
  return 1;
}

uint32_t ExitThread(uint32_t) { guest_thread_exit_current(); }

uint32_t SetThreadPriority(uint32_t args) {
  GuestThread* t = thread_named(emu_arg(args, 0));
  if (!t) return 0;
  auto requested = static_cast<int32_t>(emu_arg(args, 1));
  guest_thread_set_priority(t, stored_priority(requested));
  host_log("SetThreadPriority t%u -> %d", static_cast<unsigned>(guest_thread_number(t)), requested);
  return 1;
}

uint32_t GetThreadPriority(uint32_t args) {
  GuestThread* t = thread_named(emu_arg(args, 0));
  return t ? static_cast<uint32_t>(guest_thread_priority(t)) : 0;
}

uint32_t CreateThread(uint32_t args) {
  uint32_t start = emu_arg(args, 2);
  uint32_t parameter = emu_arg(args, 3);
  uint32_t flags = emu_arg(args, 4);
  uint32_t id_address = emu_arg(args, 5);
  host_log("CreateThread start %08x param %08x", start, parameter);
  bool suspended = (flags & 4u) != 0;  // CREATE_SUSPENDED
  GuestThread* t = guest_thread_create(start, 1, &parameter, suspended, false);
  if (id_address != 0) guest_w32(id_address, static_cast<uint32_t>(guest_thread_number(t)));
  uint32_t handle = guest_thread_handle(t);
  thread_list_add(handle, t);
  return handle;
}

uint32_t ResumeThread(uint32_t args) {
  GuestThread* t = emu_thread_listed(emu_arg(args, 0));
  return t ? static_cast<uint32_t>(guest_thread_resume(t)) : 0;
}

uint32_t TerminateThread(uint32_t args) {
  uint32_t handle = emu_arg(args, 0);
  GuestThread* self = guest_current_thread();
  if (self && (handle == kPseudoThread || handle == guest_thread_handle(self))) guest_thread_terminate(self);
  GuestThread* t = emu_thread_listed(handle);
  if (t) {
    guest_thread_terminate(t);
    // It may have been parked on objects whose last handle is already closed.
    emu_handles_sweep_closed();
  }
  return 1;
}
