#include "tests/kit/contracts/thread_contracts.h"

#include "game/lib/sys/sys_thread.h"
#include "game/lib/sys/sys_tick.h"
#include "host/runtime/guest_memory.h"
#include "host/runtime/routine.h"

namespace {
constexpr uint32_t kThreadCtHandle = 0x1234;  // the handle the system gives
constexpr uint32_t kThreadCtEvent = 0x88;
constexpr uint32_t kThreadCtOwner = 0x2003000;
constexpr uint32_t kThreadCtRecord = 0x2003100;  // a thread record
constexpr uint32_t kThreadCtId = 0x4D2;          // the calling thread's id

// The system call behind `slot` answers `result`.
void thread_ct_system(const char* name, int32_t arg_count, uint32_t slot, uint32_t result) {
  FakeStub& s = fake_stub(name, arg_count);
  s.fn = [result](uint32_t) { return result; };
  import_slot_bind(slot, s.address);
}

// The library's wait on a handle array lets the first handle through.
void thread_ct_wait_lets_through() {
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
       guest_w32(kTickRate, 60);
       thread_ct_wait_lets_through();
       push(c, 30);
       push(c, kThreadCtHandle);
     },
     thread_lock_taken_answer, {}},
    {"the time ran out",
     [](GuestCpuState& c) {
       guest_w32(kTickRate, 60);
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
  guest_w32(kThreadCtRecord + kThreadRecordId, kThreadCtId + 1);
  thread_ct_system("GetCurrentThreadId", 0, kImportSlotGetCurrentThreadId, kThreadCtId);
  push(c, thread);
}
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
}  // namespace

void thread_set_event_answer(GuestCpuState& c) { c.eax = 1; }
void thread_close_handle_answer(GuestCpuState& c) { c.eax = 1; }
void thread_sleep_ms_answer(GuestCpuState& c) { c.eax = 0; }
void thread_wait_event_answer(GuestCpuState& c) { c.eax = arg<0>(c); }
void thread_lock_taken_answer(GuestCpuState& c) { c.eax = 1; }

#define THREAD_CT_CASES(cases) cases, sizeof cases / sizeof cases[0]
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
#undef THREAD_CT_CASES
