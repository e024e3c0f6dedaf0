// Events, mutexes, waits on handles, and SleepEx.
#include <cstring>

#include "host/runtime/guest_memory.h"
#include "host/runtime/host_clock.h"
#include "host/runtime/log.h"
#include "host/runtime/scheduler.h"
#include "host/win32/comm_calls.h"
#include "host/win32/exports.h"
#include "host/win32/kernel_objects.h"

namespace {
// The requests of the waits in progress, so that CloseHandle can tell whether a thread is parked
// on an object. A thread terminated while parked leaves its request behind; it no longer counts
// (its waiter has ended) and its place is taken by the next wait.
constexpr int kActiveWaitCapacity = 2 * kGuestThreadSlots;
// Holds pointers only; the requests belong to the waiting calls, so a request must be unlisted
// before its call returns.
WaitRequest* g_active[kActiveWaitCapacity];

void active_add(WaitRequest* r) {
  for (WaitRequest*& slot : g_active) {
    if (!slot || !slot->waiter || guest_thread_exited(slot->waiter)) {
      slot = r;
      return;
    }
  }
  host_fatal("too many waits in progress");
}

void active_remove(WaitRequest* r) {
  for (WaitRequest*& slot : g_active) {
    if (slot == r) slot = nullptr;
  }
}

// Keeps a request listed for the life of a wait, also when the wait ends by unwinding.
class ActiveWait {
 public:
  // The destructor unlists the request on each return path of the wait, so the table keeps no
  // pointer to a finished call's stack.
  explicit ActiveWait(WaitRequest* r) : r_(r) { active_add(r); }
  ~ActiveWait() { active_remove(r_); }
  ActiveWait(const ActiveWait&) = delete;
  ActiveWait& operator=(const ActiveWait&) = delete;

 private:
  WaitRequest* r_;
};

// Takes what a satisfied wait consumes: a mutex gains one more lock for the waiter, an auto-reset
// event goes back to unsignalled. A manual-reset event stays set, so other waiters pass too.
void acquire(uint32_t handle, GuestThread* waiter) {
  HandleEntry* e = emu_handle_entry(handle);
  if (!e) return;
  if (e->type == kHandleMutex) {
    e->owner = waiter;
    ++e->lock_count;
  } else if (e->type == kHandleEvent && !e->manual_reset) {
    e->signalled = 0;
  }
}

// Looks without acquiring, so a wait-all takes nothing until all its objects are ready together.
bool all_signalled(const WaitRequest* r) {
  for (int32_t i = 0; i < r->count; ++i) {
    if (!emu_handle_signalled(r->handles[i], r->waiter)) return false;
  }
  return true;
}

uint32_t wait_until_satisfied(WaitRequest* r, uint32_t timeout_ms) {
  // A deadline of -1 means none. At clock 1000, a timeout of 250 gives 1250.
  double deadline = timeout_ms == kWaitInfinite ? -1.0 : host_clock_ms() + static_cast<double>(timeout_ms);
  ActiveWait active(r);
  for (;;) {
    if (r->wait_all) {
      // An empty wait-all is satisfied at once, while an empty wait-any can only time out.
      if (r->count < 1) return 0;
      if (all_signalled(r)) {
        for (int32_t i = 0; i < r->count; ++i) acquire(r->handles[i], r->waiter);
        return 0;
      }
    } else {
      // The lowest ready index wins and only that object is acquired: if handles 1 and 2 are both
      // ready, the result is 1 and handle 2 keeps its state.
      for (int32_t i = 0; i < r->count; ++i) {
        if (emu_handle_signalled(r->handles[i], r->waiter)) {
          acquire(r->handles[i], r->waiter);
          return static_cast<uint32_t>(i);
        }
      }
    }
    // A zero timeout is a poll: it gives other threads one turn, then reports the timeout without
    // looking again.
    if (timeout_ms == 0) {
      guest_yield_now();
      return kWaitTimeout;
    }
    // Tested after the objects, so one that is ready when the deadline passes still satisfies the
    // wait.
    if (deadline >= 0 && host_clock_ms() >= deadline) return kWaitTimeout;
    // Without a guest thread nothing could ever change the state: report the timeout.
    if (!guest_current_thread()) return kWaitTimeout;
    // The predicate acquires nothing, so the loop tests the objects again after waking and takes
    // them there.
    guest_wait(emu_wait_predicate, r, deadline);
  }
}

// Used by SleepEx, so that only the deadline can end the sleep.
bool never(void*) { return false; }
}  // namespace

bool emu_handle_signalled(uint32_t handle, GuestThread* waiter) {
  if (handle == kPseudoThread) {
    // The waiting thread's own handle: signalled once that thread has ended.
    GuestThread* self = waiter ? waiter : guest_current_thread();
    return !self || guest_thread_exited(self);
  }
  if (HandleEntry* e = emu_handle_entry(handle)) {
    switch (e->type) {
      case kHandleEvent:
        // An event a serial transfer will set: carry the transfers forward first.
        if (e->signalled == 0 && emu_comm_any_pending()) emu_comm_poll_all();
        return e->signalled != 0;
      case kHandleMutex:
        // The owner passes its own mutex again, which lets it lock recursively; acquire counts the
        // locks.
        return !e->owner || e->owner == waiter;
      default:
        return true;
    }
  }
  if (GuestThread* t = emu_thread_listed(handle)) return guest_thread_exited(t);
  return true;
}

bool emu_wait_predicate(void* request) {
  const auto* r = static_cast<const WaitRequest*>(request);
  // Must agree with wait_until_satisfied on empty requests, or a parked thread would wake for
  // nothing or stay parked.
  if (r->count < 1) return r->wait_all != 0;
  if (r->wait_all) return all_signalled(r);
  for (int32_t i = 0; i < r->count; ++i) {
    if (emu_handle_signalled(r->handles[i], r->waiter)) return true;
  }
  return false;
}

uint32_t emu_wait_objects(WaitRequest* request, uint32_t timeout_ms) {
  // Filled in before the request is listed, because the table treats a request without a waiter as
  // a free slot and mutex ownership is judged by it.
  if (!request->waiter) request->waiter = guest_current_thread();
  if (request->count > kWaitHandlesMax) request->count = kWaitHandlesMax;
  uint32_t result = wait_until_satisfied(request, timeout_ms);
  // Must follow the wait: by now this request is unlisted, so an object closed meanwhile can be
  // freed if no other wait includes it.
  emu_handles_sweep_closed();
  return result;
}

bool emu_wait_includes(uint32_t handle) {
  for (const WaitRequest* r : g_active) {
    if (!r || !r->waiter || guest_thread_exited(r->waiter)) continue;
    for (int32_t i = 0; i < r->count; ++i) {
      if (r->handles[i] == handle) return true;
    }
  }
  return false;
}

void emu_waits_reset() { std::memset(g_active, 0, sizeof g_active); }

// ---- the calls ----

uint32_t SleepEx(uint32_t args) {
  uint32_t ms = emu_arg(args, 0);
  if (ms == 0) {
    guest_yield_now();
  } else {
    guest_wait(never, nullptr, host_clock_ms() + static_cast<double>(ms));
  }
  return 0;
}

uint32_t CreateEventA(uint32_t args) {
  uint32_t handle = emu_handle_take(kHandleEvent);
  HandleEntry* e = emu_handle_entry(handle);
  e->manual_reset = emu_arg(args, 1) != 0 ? 1 : 0;
  e->signalled = emu_arg(args, 2) != 0 ? 1 : 0;
  return handle;
}

uint32_t SetEvent(uint32_t args) {
  HandleEntry* e = emu_handle_entry(emu_arg(args, 0));
  // Only sets the flag; a parked thread notices it through its predicate, and acquire clears it
  // for an auto-reset event.
  if (e && e->type == kHandleEvent) e->signalled = 1;
  return 1;
}

uint32_t CreateMutexA(uint32_t args) {
  uint32_t handle = emu_handle_take(kHandleMutex);
  if (emu_arg(args, 1) != 0) {
    HandleEntry* e = emu_handle_entry(handle);
    e->owner = guest_current_thread();
    // The creator starts with one lock, so a single ReleaseMutex frees the mutex.
    e->lock_count = 1;
  }
  return handle;
}

uint32_t ReleaseMutex(uint32_t args) {
  HandleEntry* e = emu_handle_entry(emu_arg(args, 0));
  GuestThread* self = guest_current_thread();
  if (!e || e->type != kHandleMutex || !e->owner || e->owner != self) return 0;
  // Ownership ends with the last lock: a mutex locked twice goes from 2 to 1 and stays owned, then
  // to 0 and becomes free.
  if (--e->lock_count <= 0) {
    e->lock_count = 0;
    e->owner = nullptr;
  }
  return 1;
}

uint32_t WaitForSingleObject(uint32_t args) {
  WaitRequest r{};
  r.handles[0] = emu_arg(args, 0);
  r.count = 1;
  r.wait_all = 0;
  r.waiter = guest_current_thread();
  return emu_wait_objects(&r, emu_arg(args, 1));
}

uint32_t WaitForMultipleObjectsEx(uint32_t args) {
  auto count = static_cast<int32_t>(emu_arg(args, 0));
  uint32_t array = emu_arg(args, 1);
  WaitRequest r{};
  // Cut before the copy, so a count of 100 reads 64 handles and cannot overrun the array; a count
  // below 1 copies none.
  r.count = count > kWaitHandlesMax ? kWaitHandlesMax : count;
  for (int32_t i = 0; i < r.count; ++i) r.handles[i] = guest_r32(array + 4u * static_cast<uint32_t>(i));
  r.wait_all = emu_arg(args, 2) != 0 ? 1 : 0;
  r.waiter = guest_current_thread();
  return emu_wait_objects(&r, emu_arg(args, 3));
}
