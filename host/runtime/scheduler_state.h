#pragma once
// The scheduler's records, shared by the scheduler, the timer thread and the scheduler dump.
#include <atomic>
#include <condition_variable>
#include <mutex>

#include "host/runtime/guest_memory.h"
#include "host/runtime/scheduler.h"

struct PlatformThread;

struct GuestThread {
  GuestCpuState cpu;  // first, so a record and its registers share an address
  std::condition_variable wake;
  int32_t slot = 0;
  int32_t number = 0;
  int32_t suspend_count = 0;
  int32_t exited = 0;
  int32_t timer_thread = 0;
  uint32_t handle = 0;
  uint32_t exception_chain = 0xFFFFFFFF;
  uint32_t start = 0;
  uint32_t arg_count = 0;
  uint32_t args[6] = {};
  GuestWaitPredicate predicate = nullptr;
  void* predicate_data = nullptr;
  double deadline = -1;
  uint32_t runs = 0;
  int32_t priority = 0;
  uint32_t tls[64] = {};
  PlatformThread* host = nullptr;
  bool host_done = false;  // the host thread has left the guest lock for the last time
};

struct SchedulerState {
  GuestThread* slots[kGuestThreadSlots] = {};
  GuestThread* current = nullptr;
  GuestThread* timer_thread = nullptr;
  int last_rr_slot = 0;
  double last_switch = 0;
  std::atomic<bool> quit{false};
  int32_t thread_counter = 0;
  std::mutex lock;  // the guest lock
};

extern SchedulerState g_sched;

// Stack range of a slot's thread.
inline uint32_t guest_slot_stack_low(int slot) { return kGuestStacksStart + static_cast<uint32_t>(slot) * kGuestStackBytes; }

// The timer thread's body (never returns except by unwinding at reset).
void guest_timer_thread_loop();
// True when the timer thread exists and a timer is due at `now`.
bool guest_timer_due(double now);
void guest_timers_reset();
void guest_timers_dump();
