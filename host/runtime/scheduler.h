#pragma once
// Guest threads: one host thread each, exactly one running guest code at a time.
#include <cstdint>

#include "host/runtime/cpu_state.h"

constexpr int kGuestThreadSlots = 32;
constexpr int32_t kSliceBudget = 4096;
constexpr int32_t kApiCallCost = 64;

using GuestWaitPredicate = bool (*)(void* data);

struct GuestThread;  // defined in scheduler_state.h

// The register record of the thread that holds the guest lock (tests may point it at a record of
// their own to run routines without threads).
extern GuestCpuState* guest_running;

// One time-slice budget shared by all threads; game loops charge 1 per back-edge.
extern int32_t guest_slice_budget;

// Called when the budget is used up: may switch to another thread and back.
void guest_yield_point();

// Charges one loop back-edge.
inline void guest_loop_tick() {
  if (--guest_slice_budget < 0) guest_yield_point();
}

// Runs the first guest thread at `entry` and returns once the quit flag is set.
void guest_start(uint32_t entry);

GuestThread* guest_thread_create(uint32_t start, uint32_t arg_count, const uint32_t* args, bool suspended,
                                 bool timer_thread);
GuestThread* guest_schedule_pick();
void guest_switch(GuestThread* from, GuestThread* to);
void guest_yield_now();
// Waits until predicate(data) holds or the host clock reaches `deadline_ms` (negative: none).
void guest_wait(GuestWaitPredicate predicate, void* data, double deadline_ms);

// Accessors for the emulated thread calls.
GuestThread* guest_current_thread();
GuestCpuState& guest_thread_cpu(GuestThread* t);
uint32_t guest_thread_handle(const GuestThread* t);
int32_t guest_thread_number(const GuestThread* t);
bool guest_thread_exited(const GuestThread* t);
uint32_t* guest_thread_tls(GuestThread* t);  // 64 values
int32_t guest_thread_priority(const GuestThread* t);
void guest_thread_set_priority(GuestThread* t, int32_t priority);
int32_t guest_thread_resume(GuestThread* t);  // previous suspend count
void guest_thread_terminate(GuestThread* t);  // the current thread ends at once
[[noreturn]] void guest_thread_exit_current();
GuestThread* guest_thread_by_handle(uint32_t handle);

// ExitProcess: logs, sets the quit flag, flushes the log and parks the calling thread.
[[noreturn]] void guest_exit_process(int32_t code);
bool guest_quit_requested();

// The orderly exit holds the game before it releases what the game's threads use (input, audio,
// settings). guest_hold_request sets the quit flag: a waiting or switching thread parks, and the
// running one parks at its next loop back-edge that uses up the slice. guest_hold_try then takes
// the guest lock for good once no thread runs guest code: true when it holds it (no guest code
// runs again in this process), false while a thread still runs (try again later; it may be in a
// dialog the player has not answered yet). Main thread only; never while holding the guest lock.
void guest_hold_request();
bool guest_hold_try();

// Writes the scheduler's state to the log.
void guest_scheduler_dump();

// The host pump run by the main thread while the scheduler idles (set by the program entry).
using GuestIdlePump = void (*)();
void guest_set_idle_pump(GuestIdlePump pump);

// Source of guest handle values for thread records (shared with the kernel objects).
using GuestHandleSource = uint32_t (*)();
void guest_set_handle_source(GuestHandleSource source);

// Tests: ends every guest thread (parked or waiting), joins their host threads and returns the
// scheduler to its start state.
void guest_scheduler_reset();
