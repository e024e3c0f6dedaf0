#include "host/runtime/scheduler.h"

#include <cstring>
#include <vector>

#include "host/runtime/dispatch.h"
#include "host/runtime/guest_memory.h"
#include "host/runtime/host_clock.h"
#include "host/runtime/log.h"
#include "host/runtime/scheduler_state.h"
#include "platform/thread.h"

GuestCpuState* guest_running = nullptr;
int32_t guest_slice_budget = kSliceBudget;
SchedulerState g_sched;

namespace {
constexpr size_t kGuestHostStackBytes = 1024 * 1024;

// Unwinds a guest thread's native stack to its body: ExitThread/TerminateThread of the current
// thread. Thrown and caught only by the runtime; game routines never catch exceptions.
struct GuestThreadExit {};
// Unwinds a parked thread when the scheduler is reset (tests); never thrown in a normal run.
struct GuestThreadRelease {};

GuestIdlePump g_idle_pump = nullptr;
uint32_t g_local_handle_next = 0x1000;
uint32_t local_handle_source() {
  uint32_t h = g_local_handle_next;
  g_local_handle_next += 4;
  return h;
}
GuestHandleSource g_handle_source = local_handle_source;

// Every record made since start or the last reset: handles of ended threads stay valid.
std::vector<GuestThread*> g_records;
// Parked threads wait here until a reset releases them.
std::condition_variable g_park_cv;
bool g_releasing = false;

// Waits on cv with the guest lock held by this thread; the lock is released while waiting.
template <typename Pred>
void wait_holding_guest_lock(std::condition_variable& cv, Pred pred) {
  std::unique_lock<std::mutex> lk(g_sched.lock, std::adopt_lock);
  cv.wait(lk, pred);
  lk.release();
}

[[noreturn]] void park_forever() {
  wait_holding_guest_lock(g_park_cv, [] { return g_releasing; });
  throw GuestThreadRelease{};
}

bool thread_eligible(const GuestThread* t) { return t && !t->timer_thread && !t->exited && t->suspend_count <= 0; }

bool thread_ready(const GuestThread* t, double now) {
  if (!t->predicate) return true;
  if (t->predicate(t->predicate_data)) return true;
  return t->deadline >= 0 && now >= t->deadline;
}

void thread_body(void* p) {
  auto* t = static_cast<GuestThread*>(p);
  g_sched.lock.lock();
  wait_holding_guest_lock(t->wake, [t] { return g_sched.current == t || g_sched.quit.load() || t->exited; });
  if (g_sched.current != t) {
    t->host_done = true;
    g_sched.lock.unlock();
    return;
  }
  guest_running = &t->cpu;
  g_sched.last_switch = host_clock_ms();
  try {
    if (t->timer_thread) {
      guest_timer_thread_loop();
    } else {
      guest_call(t->start, t->arg_count < 6 ? t->arg_count : 6, t->args);
    }
  } catch (const GuestThreadExit&) {
  } catch (const GuestThreadRelease&) {
    // Parked at quit, or terminated by another thread while switched out: not current, so
    // nothing to hand over.
    t->host_done = true;
    g_sched.lock.unlock();
    return;
  }
  t->exited = 1;
  if (g_sched.slots[t->slot] == t) g_sched.slots[t->slot] = nullptr;
  try {
    GuestThread* next = guest_schedule_pick();
    guest_switch(nullptr, next);
  } catch (const GuestThreadRelease&) {
  }
  t->host_done = true;
  g_sched.lock.unlock();
}

// Host threads of ended records are joined when a new thread is made (they have released the
// guest lock by then, so the join is immediate).
void join_ended_threads() {
  for (GuestThread* r : g_records) {
    if (r->host_done && r->host) {
      platform_thread_join(r->host);
      r->host = nullptr;
    }
  }
}
}  // namespace

GuestThread* guest_thread_create(uint32_t start, uint32_t arg_count, const uint32_t* args, bool suspended,
                                 bool timer_thread) {
  int slot = -1;
  for (int i = 0; i < kGuestThreadSlots; ++i) {
    if (!g_sched.slots[i]) {
      slot = i;
      break;
    }
  }
  if (slot < 0) host_fatal("too many guest threads");
  auto* t = new GuestThread();
  std::memset(&t->cpu, 0, sizeof t->cpu);
  t->slot = slot;
  t->number = ++g_sched.thread_counter;
  t->handle = timer_thread ? 0 : g_handle_source();
  t->suspend_count = suspended ? 1 : 0;
  t->timer_thread = timer_thread ? 1 : 0;
  t->start = start;
  t->arg_count = arg_count;
  for (uint32_t i = 0; i < arg_count && i < 6; ++i) t->args[i] = args[i];
  t->cpu.esp = 0x10FFFF0u + static_cast<uint32_t>(slot) * kGuestStackBytes;
  g_sched.slots[slot] = t;
  join_ended_threads();
  g_records.push_back(t);
  t->host = platform_thread_start(kGuestHostStackBytes, thread_body, t);
  if (!t->host) host_fatal("host thread creation failed");
  return t;
}

GuestThread* guest_schedule_pick() {
  for (;;) {
    if (g_sched.quit) return nullptr;
    double now = host_clock_ms();
    if (guest_timer_due(now)) return g_sched.timer_thread;

    int32_t best = -100;
    for (GuestThread* t : g_sched.slots) {
      if (thread_eligible(t) && t->priority > best && thread_ready(t, now)) best = t->priority;
    }
    for (int k = 1; k <= kGuestThreadSlots; ++k) {
      int s = (g_sched.last_rr_slot + k) % kGuestThreadSlots;
      GuestThread* t = g_sched.slots[s];
      if (thread_eligible(t) && t->priority == best && best > -100 && thread_ready(t, now)) {
        g_sched.last_rr_slot = s;
        return t;
      }
    }
    g_sched.lock.unlock();
    if (g_idle_pump) g_idle_pump();
    host_idle_sleep_ms(1);
    g_sched.lock.lock();
  }
}

void guest_switch(GuestThread* from, GuestThread* to) {
  if (from) from->exception_chain = guest_r32(kGuestTib);
  g_sched.current = to;
  if (to) {
    ++to->runs;
    guest_running = &to->cpu;
    guest_w32(kGuestTib, to->exception_chain);
    to->wake.notify_one();
  }
  if (!from || from->exited) return;
  wait_holding_guest_lock(from->wake,
                          [from] { return g_sched.current == from || g_sched.quit.load() || from->exited; });
  g_sched.last_switch = host_clock_ms();
  if (g_sched.current != from) {
    if (from->exited) throw GuestThreadRelease{};  // terminated by another thread: unwind and end
    park_forever();
  }
  guest_running = &from->cpu;
  guest_w32(kGuestTib, from->exception_chain);
}

void guest_yield_point() {
  guest_slice_budget = kSliceBudget;
  GuestThread* self = g_sched.current;
  if (!self) return;
  // The program is ending: the running thread gives up the guest lock and parks.
  if (g_sched.quit) guest_switch(self, nullptr);
  host_clock_busy_slice();
  double now = host_clock_ms();
  if (!guest_timer_due(now) && now - g_sched.last_switch < 4.0) return;
  GuestThread* next = guest_schedule_pick();
  if (next != self) guest_switch(self, next);
  g_sched.last_switch = host_clock_ms();
}

void guest_yield_now() {
  GuestThread* self = g_sched.current;
  if (!self) return;
  GuestThread* next = guest_schedule_pick();
  if (next != self) guest_switch(self, next);
}

void guest_wait(GuestWaitPredicate predicate, void* data, double deadline_ms) {
  GuestThread* self = g_sched.current;
  if (!self) return;
  self->predicate = predicate;
  self->predicate_data = data;
  self->deadline = deadline_ms;
  if (!self->exited && self->suspend_count <= 0) {
    double now = host_clock_ms();
    if (thread_ready(self, now) && !guest_timer_due(now)) {
      self->predicate = nullptr;
      return;
    }
  }
  GuestThread* next = guest_schedule_pick();
  if (next != self) guest_switch(self, next);
  self->predicate = nullptr;
}

void guest_start(uint32_t entry) {
  g_sched.lock.lock();
  GuestThread* first = guest_thread_create(entry, 0, nullptr, false, false);
  g_sched.current = nullptr;
  guest_switch(nullptr, first);
  g_sched.lock.unlock();
  // A real sleep even with a driven clock: the clock moves only when the guest threads idle.
  while (!g_sched.quit) {
    if (g_idle_pump) g_idle_pump();
    platform_sleep_ms(1);
  }
}

GuestThread* guest_current_thread() { return g_sched.current; }
GuestCpuState& guest_thread_cpu(GuestThread* t) { return t->cpu; }
uint32_t guest_thread_handle(const GuestThread* t) { return t->handle; }
int32_t guest_thread_number(const GuestThread* t) { return t->number; }
bool guest_thread_exited(const GuestThread* t) { return t->exited != 0; }
uint32_t* guest_thread_tls(GuestThread* t) { return t->tls; }
int32_t guest_thread_priority(const GuestThread* t) { return t->priority; }
void guest_thread_set_priority(GuestThread* t, int32_t priority) { t->priority = priority; }

int32_t guest_thread_resume(GuestThread* t) {
  int32_t previous = t->suspend_count;
  if (t->suspend_count > 0) --t->suspend_count;
  return previous;
}

void guest_thread_terminate(GuestThread* t) {
  if (t == g_sched.current) guest_thread_exit_current();
  // Another thread never runs again; its slot is given back so that terminated threads do not
  // use up the slot table.
  t->exited = 1;
  if (g_sched.slots[t->slot] == t) g_sched.slots[t->slot] = nullptr;
  t->wake.notify_one();  // its host thread unwinds and ends
}

void guest_thread_exit_current() { throw GuestThreadExit{}; }

GuestThread* guest_thread_by_handle(uint32_t handle) {
  if (handle == 0) return nullptr;
  // Newest first: handle values may come round again in a long session.
  for (auto it = g_records.rbegin(); it != g_records.rend(); ++it) {
    if ((*it)->handle == handle) return *it;
  }
  return nullptr;
}

void guest_exit_process(int32_t code) {
  host_log("ExitProcess(%d)", code);
  g_sched.quit = true;
  park_forever();
}

bool guest_quit_requested() { return g_sched.quit; }

// Threads waiting for their turn need no wake-up: they run guest code only once they hold the
// guest lock, which the exit keeps.
void guest_hold_request() { g_sched.quit = true; }

bool guest_hold_try() { return g_sched.lock.try_lock(); }

void guest_set_idle_pump(GuestIdlePump pump) { g_idle_pump = pump; }
void guest_set_handle_source(GuestHandleSource source) { g_handle_source = source ? source : local_handle_source; }

void guest_scheduler_reset() {
  {
    std::lock_guard<std::mutex> lk(g_sched.lock);
    g_sched.quit = true;
    g_releasing = true;
    for (GuestThread* r : g_records) r->wake.notify_all();
    g_park_cv.notify_all();
  }
  for (GuestThread* r : g_records) {
    if (r->host) platform_thread_join(r->host);
    delete r;
  }
  g_records.clear();
  for (auto& s : g_sched.slots) s = nullptr;
  g_sched.current = nullptr;
  g_sched.timer_thread = nullptr;
  g_sched.last_rr_slot = 0;
  g_sched.last_switch = 0;
  g_sched.thread_counter = 0;
  g_sched.quit = false;
  g_releasing = false;
  guest_running = nullptr;
  guest_slice_budget = kSliceBudget;
  g_local_handle_next = 0x1000;
  guest_timers_reset();
}
