/*
 * Describes what the system library's thread wrappers do to registers and guest memory, in a form
 * that tests can also use to stand in for them. A case pairs a setup with an answer: the setup
 * binds stubs into the import slots or fakes inner routines, writes guest memory and pushes any
 * arguments last to first, and the answer then puts the expected results in place. The answer
 * functions outside the unnamed namespace are declared in the header for other tests' fakes, so
 * changing one changes those fakes as well as the cases. The contract objects at the end tie each
 * routine's address and register sets to its cases.
 */
#include "tests/kit/contracts/thread_contracts.h"

#include "game/lib/sys/sys_thread.h"
#include "game/lib/sys/sys_tick.h"
#include "host/runtime/guest_memory.h"
#include "host/runtime/routine.h"

namespace {
// No two of these values are equal, so a handle, event or id put in the wrong place shows up in
// the result. The record takes five words, 0x2003100 to 0x2003113, and so stays clear of the owner
// at 0x2003000.
constexpr uint32_t kThreadCtHandle = 0x1234;  // the handle the system gives
constexpr uint32_t kThreadCtEvent = 0x88;
constexpr uint32_t kThreadCtOwner = 0x2003000;
constexpr uint32_t kThreadCtRecord = 0x2003100;  // a thread record
constexpr uint32_t kThreadCtId = 0x4D2;          // the calling thread's id

// The system call behind `slot` answers `result`.
void thread_ct_system(const char* name, int32_t arg_count, uint32_t slot, uint32_t result) {
  // The stub ignores its arguments: a case built on it fixes the system's result but does not look
  // at what the wrapper passed. The result is captured by value because the stub is called after
  // this function has returned.
  FakeStub& s = fake_stub(name, arg_count);
  s.fn = [result](uint32_t) { return result; };
  import_slot_bind(slot, s.address);
}

// The library's wait on a handle array lets the first handle through.
void thread_ct_wait_lets_through() {
  // The array's address comes in edx and its first word is answered, so the fake gives back a
  // handle, not an index. With event 0x88 first in the array eax becomes 0x88, which agrees with
  // thread_wait_event_answer.
  fake_routine(kThreadWaitHandles).body = [](GuestCpuState& w) { w.eax = guest_r32(w.edx); };
}

void thread_ct_handle_answer(GuestCpuState& c) { c.eax = kThreadCtHandle; }

const ContractCase kCreateMutexCases[] = {
    {"a mutex made",
     [](GuestCpuState&) { thread_ct_system("CreateMutexA", 3, kImportSlotCreateMutexA, kThreadCtHandle); },
     thread_ct_handle_answer, {}},
};
const ContractCase kCreateEventCases[] = {
    {"an event made",
     [](GuestCpuState&) { thread_ct_system("CreateEventA", 4, kImportSlotCreateEventA, kThreadCtHandle); },
     thread_ct_handle_answer, {}},
};
const ContractCase kSetEventCases[] = {
    {"the event signalled",
     [](GuestCpuState& c) {
       thread_ct_system("SetEvent", 1, kImportSlotSetEvent, 1);
       // The last argument is pushed first, so the owner ends up as arg<0> and the event as
       // arg<1>.
       push(c, kThreadCtEvent);
       push(c, kThreadCtOwner);
     },
     thread_set_event_answer, {}},
};
const ContractCase kCloseHandleCases[] = {
    {"the handle closed",
     [](GuestCpuState& c) {
       thread_ct_system("CloseHandle", 1, kImportSlotCloseHandle, 1);
       push(c, kThreadCtHandle);
     },
     thread_close_handle_answer, {}},
};
const ContractCase kSleepMsCases[] = {
    {"a sleep of 20 ms",
     [](GuestCpuState& c) {
       thread_ct_system("SleepEx", 2, kImportSlotSleepEx, 0);
       push(c, 20);
     },
     thread_sleep_ms_answer, {}},
};
const ContractCase kWaitEventCases[] = {
    {"the event signalled",
     [](GuestCpuState& c) {
       thread_ct_wait_lets_through();
       push(c, kThreadCtEvent);
     },
     thread_wait_event_answer, {}},
};
const ContractCase kLockMutexTicksCases[] = {
    {"the mutex taken within 30 ticks at 60 a second",
     [](GuestCpuState& c) {
       // 30 ticks at 60 a second come to 30 * 1000 / 60 = 500 ms. The fake wait succeeds at once
       // whatever time-out it is given, so the case does not check that sum.
       guest_w32(kTickRate, 60);
       thread_ct_wait_lets_through();
       push(c, 30);
       push(c, kThreadCtHandle);
     },
     thread_lock_taken_answer, {}},
    {"the time ran out",
     [](GuestCpuState& c) {
       guest_w32(kTickRate, 60);
       // 0x102 is the Windows WAIT_TIMEOUT result. It differs from the mutex handle 0x1234, and
       // the routine has to turn it into eax = 0 instead of passing it on.
       fake_routine(kThreadWaitHandles).eax = 0x102;
       push(c, 30);
       push(c, kThreadCtHandle);
     },
     [](GuestCpuState& c) { c.eax = 0; }, {}},
};

// The module set up, the calling thread's id kThreadCtId; the main thread's id `main_id`.
void thread_ct_current(GuestCpuState& c, uint32_t thread, uint32_t main_id) {
  guest_w32(kThreadModuleReady, 1);
  guest_w32(kThreadMainId, main_id);
  // The record's id is 0x4D3 against the caller's 0x4D2, so the record names another thread.
  guest_w32(kThreadCtRecord + kThreadRecordId, kThreadCtId + 1);
  thread_ct_system("GetCurrentThreadId", 0, kImportSlotGetCurrentThreadId, kThreadCtId);
  push(c, thread);
}
// A main id of 7 differs from the caller's 0x4D2, so kThreadMain gives 1 in the second case and 0
// in the third. The first case also uses 7: the caller matches kThreadSelf without being the main
// thread.
const ContractCase kIsCurrentCases[] = {
    {"the calling thread by its own name", [](GuestCpuState& c) { thread_ct_current(c, kThreadSelf, 7); },
     [](GuestCpuState& c) { c.eax = 1; }, {}},
    {"the main thread, called on it", [](GuestCpuState& c) { thread_ct_current(c, kThreadMain, kThreadCtId); },
     [](GuestCpuState& c) { c.eax = 1; }, {}},
    {"the main thread, called on another", [](GuestCpuState& c) { thread_ct_current(c, kThreadMain, 7); },
     [](GuestCpuState& c) { c.eax = 0; }, {}},
    {"another thread's record", [](GuestCpuState& c) { thread_ct_current(c, kThreadCtRecord, 7); },
     [](GuestCpuState& c) { c.eax = 0; }, {}},
};

// Handed to a stubbed CreateThread that starts nothing, so no code has to stand at this address.
constexpr uint32_t kThreadCtRoutine = 0x401300;
constexpr uint32_t kThreadCtNewId = 0x99;
// A thread creation of `routine` with a 64 KiB stack at level 1 into the record; the system makes
// the thread (handle kThreadCtHandle, id kThreadCtNewId) or none.
void thread_ct_create(GuestCpuState& c, bool made) {
  guest_w32(kThreadModuleReady, 1);
  // Fills the five record words with a pattern, so that a word the routine writes, even the spare
  // one set to 0, can be told from one it left alone.
  for (uint32_t i = 0; i < 5; ++i) guest_w32(kThreadCtRecord + 4 * i, 0xEEEEEEEE);
  FakeStub& create = fake_stub("CreateThread", 6, 6);
  create.fn = [made](uint32_t args) {
    // The u suffix gives both returns the same type, which the lambda's deduced return type needs.
    if (!made) return 0u;
    // The sixth argument, 5 * 4 = 20 bytes in, is CreateThread's pointer to the new thread's id.
    guest_w32(guest_r32(args + 20), kThreadCtNewId);
    return kThreadCtHandle;
  };
  import_slot_bind(kImportSlotCreateThread, create.address);
  // ResumeThread answers the earlier suspend count, which is 1 for a thread made suspended.
  thread_ct_system("ResumeThread", 1, kImportSlotResumeThread, 1);
  thread_ct_system("SleepEx", 2, kImportSlotSleepEx, 0);
  fake_routine(kThreadSetPriority).eax = 1;
  // Pushed last to first: the record is arg<4>, then the unused 0, level 1, stack size 0x10000 and
  // the routine as arg<0>. thread_create_answer relies on these positions.
  push(c, kThreadCtRecord);
  push(c, 0);
  push(c, 1);
  push(c, 0x10000);
  push(c, kThreadCtRoutine);
}
#define THREAD_CT_RECORD                                                                               \
  {                                                                                                    \
    {kThreadCtRecord, 4}, {kThreadCtRecord + 4, 4}, {kThreadCtRecord + 8, 4}, {kThreadCtRecord + 12, 4}, \
        { kThreadCtRecord + 16, 4 }                                                                    \
  }
// Both cases list the same five words, but the answer for a failed creation writes none of them.
const ContractCase kCreateCases[] = {
    {"a thread made", [](GuestCpuState& c) { thread_ct_create(c, true); },
     [](GuestCpuState& c) { thread_create_answer(c, kThreadCtHandle, kThreadCtNewId); }, THREAD_CT_RECORD},
    {"no thread made", [](GuestCpuState& c) { thread_ct_create(c, false); }, [](GuestCpuState& c) { c.eax = 0; },
     THREAD_CT_RECORD},
};
#undef THREAD_CT_RECORD

// The thread record holds the handle kThreadCtHandle; the system ends it and answers `closed` to
// the closing of the handle.
void thread_ct_terminate(GuestCpuState& c, uint32_t thread, uint32_t closed) {
  guest_w32(kThreadCtRecord + kThreadRecordHandle, kThreadCtHandle);
  // 0xFFFFFFFE is the Windows pseudo handle for the calling thread. It serves the kThreadSelf
  // case, where no record supplies a handle.
  thread_ct_system("GetCurrentThread", 0, kImportSlotGetCurrentThread, 0xFFFFFFFEu);
  thread_ct_system("TerminateThread", 2, kImportSlotTerminateThread, 1);
  thread_ct_system("CloseHandle", 1, kImportSlotCloseHandle, closed);
  push(c, thread);
}
// eax follows the closing, not the ending: TerminateThread answers 1 in all three cases, yet the
// last gives 0 because CloseHandle does.
const ContractCase kTerminateCases[] = {
    {"a thread's record", [](GuestCpuState& c) { thread_ct_terminate(c, kThreadCtRecord, 1); }, thread_terminate_answer,
     {{kThreadCtRecord + kThreadRecordHandle, 4}}},
    {"the calling thread", [](GuestCpuState& c) { thread_ct_terminate(c, kThreadSelf, 1); }, thread_terminate_answer,
     {}},
    {"the handle not closed", [](GuestCpuState& c) { thread_ct_terminate(c, kThreadCtRecord, 0); },
     [](GuestCpuState& c) { c.eax = 0; }, {}},
};
}  // namespace

// Takes the record, stack size and level from the stack, so it must run while the routine's five
// arguments are still in place. Only the handle and id come from the caller, since the system
// picks those.
void thread_create_answer(GuestCpuState& c, uint32_t handle, uint32_t id) {
  const uint32_t record = arg<4>(c);
  guest_w32(record + kThreadRecordHandle, handle);
  guest_w32(record + kThreadRecordStackSize, arg<1>(c));
  guest_w32(record + kThreadRecordLevel, arg<2>(c));
  guest_w32(record + kThreadRecordSpare, 0);
  guest_w32(record + kThreadRecordId, id);
  c.eax = 1;
}

void thread_set_event_answer(GuestCpuState& c) { c.eax = 1; }
void thread_close_handle_answer(GuestCpuState& c) { c.eax = 1; }
void thread_sleep_ms_answer(GuestCpuState& c) { c.eax = 0; }
void thread_wait_event_answer(GuestCpuState& c) { c.eax = arg<0>(c); }
void thread_lock_taken_answer(GuestCpuState& c) { c.eax = 1; }
void thread_terminate_answer(GuestCpuState& c) { c.eax = 1; }

// Yields two initialisers, the table and its length. It needs the array itself: given a pointer,
// sizeof would yield a wrong count.
#define THREAD_CT_CASES(cases) cases, sizeof cases / sizeof cases[0]
// The header's extern declarations give these const objects external linkage; without that include
// they would be local to this source and other tests could not link to them.
const RoutineContract kThreadCreateMutexContract = {kThreadCreateMutex, "thread_create_mutex", kCtCalleeSaved, kCtEax,
                                                    0, THREAD_CT_CASES(kCreateMutexCases)};
const RoutineContract kThreadCreateEventContract = {kThreadCreateEvent, "thread_create_event", kCtCalleeSaved, kCtEax,
                                                    0, THREAD_CT_CASES(kCreateEventCases)};
const RoutineContract kThreadSetEventContract = {kThreadSetEvent, "thread_set_event", kCtCalleeSaved, kCtEax, 0,
                                                 THREAD_CT_CASES(kSetEventCases)};
const RoutineContract kThreadCloseHandleContract = {kThreadCloseHandle, "thread_close_handle", kCtCalleeSaved, kCtEax,
                                                    0, THREAD_CT_CASES(kCloseHandleCases)};
const RoutineContract kThreadSleepMsContract = {kThreadSleepMs, "thread_sleep_ms", kCtCalleeSaved, kCtEax, 0,
                                                THREAD_CT_CASES(kSleepMsCases)};
const RoutineContract kThreadWaitEventContract = {kThreadWaitEvent, "thread_wait_event", kCtCalleeSaved, kCtEax, 0,
                                                  THREAD_CT_CASES(kWaitEventCases)};
const RoutineContract kThreadLockMutexTicksContract = {kThreadLockMutexTicks, "thread_lock_mutex_ticks",
                                                       kCtCalleeSaved, kCtEax, 0,
                                                       THREAD_CT_CASES(kLockMutexTicksCases)};
const RoutineContract kThreadIsCurrentContract = {kThreadIsCurrent, "thread_is_current", kCtCalleeSaved, kCtEax, 0,
                                                  THREAD_CT_CASES(kIsCurrentCases)};
const RoutineContract kThreadCreateContract = {kThreadCreate, "thread_create", kCtCalleeSaved, kCtEax, 0,
                                               THREAD_CT_CASES(kCreateCases)};
const RoutineContract kThreadTerminateContract = {kThreadTerminate, "thread_terminate", kCtCalleeSaved, kCtEax, 0,
                                                  THREAD_CT_CASES(kTerminateCases)};
#undef THREAD_CT_CASES
