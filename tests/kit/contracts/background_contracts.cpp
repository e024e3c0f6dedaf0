#include "tests/kit/contracts/background_contracts.h"

#include "game/lib/sys/sys_background.h"
#include "game/lib/sys/sys_thread.h"
#include "host/runtime/guest_memory.h"
#include "host/runtime/routine.h"
#include "tests/kit/contracts/sys_contracts.h"
#include "tests/kit/contracts/thread_contracts.h"

namespace {

constexpr uint32_t kBgCtLock = 0x4321;      // the lock of a running background thread
constexpr uint32_t kBgCtNewLock = 0x5432;   // the lock a start makes
constexpr uint32_t kBgCtEvent = 0x88;       // a wake event
constexpr uint32_t kBgCtCallerId = 0x4D2;   // the calling thread's id
constexpr uint32_t kBgCtA = 0x401100, kBgCtB = 0x401200, kBgCtC = 0x401300;  // routines

uint32_t bg_slot(uint32_t i) { return kBackgroundSlots + 4 * i; }

// The lock word `lock`, the wake event `event`, the slots holding `routines` (the rest empty),
// and the thread library's routines stood in for as the background routines call them.
void bg_case(GuestCpuState& c, uint32_t lock, uint32_t event, std::initializer_list<uint32_t> routines) {
  guest_w32(kBackgroundLock, lock);
  guest_w32(kBackgroundWakeEvent, event);
  uint32_t i = 0;
  // The index runs on into the next loop, which clears the slots the list left over, so a case may
  // name at most kBackgroundSlotCount routines.
  for (uint32_t r : routines) guest_w32(bg_slot(i++), r);
  for (; i < kBackgroundSlotCount; ++i) guest_w32(bg_slot(i), 0);
  // One more than the id GetCurrentThreadId answers below (0x4D3 against 0x4D2), so the calling
  // thread and the recorded one differ.
  guest_w32(kBackgroundThreadRecord + kThreadRecordId, kBgCtCallerId + 1);
  contract_fake(kThreadLockMutexContract);
  contract_fake(kThreadUnlockMutexContract);
  contract_fake(kThreadSetEventContract, thread_set_event_answer);
  contract_fake(kThreadCloseHandleContract, thread_close_handle_answer);
  contract_fake(kThreadSleepMsContract, thread_sleep_ms_answer);
  contract_fake(kSysOnExitContract, sys_on_exit_answer);
  // Must be the lock bg_add_answer passes on, or the lock words would differ after a start.
  contract_fake(kThreadCreateMutexContract, [](GuestCpuState& r) { r.eax = kBgCtNewLock; });
  contract_fake(kThreadCreateContract, [](GuestCpuState& r) { thread_create_answer(r, 0x1234, 0x99); });
  FakeStub& id = fake_stub("GetCurrentThreadId", 0);
  id.fn = [](uint32_t) { return kBgCtCallerId; };
  import_slot_bind(kImportSlotGetCurrentThreadId, id.address);
  c.ecx = 0x22;
  c.ebx = 0x44;
  c.esi = 0x66;
}
// Leaves the wake event at 0, which thread_background_remove_answer checks for when a removal
// empties the table.
void bg_with(GuestCpuState& c, uint32_t lock, std::initializer_list<uint32_t> routines, uint32_t routine) {
  bg_case(c, lock, 0, routines);
  push(c, routine);
}

void bg_add_answer(GuestCpuState& c) { thread_background_add_answer(c, kBgCtNewLock); }

// Slot 7 is the table's last, so a write or a shift that reaches the end shows too.
#define BG_WORDS {{bg_slot(0), 4}, {bg_slot(1), 4}, {bg_slot(2), 4}, {bg_slot(7), 4}, {kBackgroundLock, 4}}
const ContractCase kBgAddCases[] = {
    {"running: into the first free slot", [](GuestCpuState& c) { bg_with(c, kBgCtLock, {kBgCtA}, kBgCtB); },
     bg_add_answer, BG_WORDS},
    {"running: listed already", [](GuestCpuState& c) { bg_with(c, kBgCtLock, {kBgCtA, kBgCtB}, kBgCtA); },
     bg_add_answer, BG_WORDS},
    {"running: a full table drops it",
     [](GuestCpuState& c) {
       // All eight slots are taken by other routines, so the scan finds neither a match nor a gap
       // and the table stays as it was.
       bg_with(c, kBgCtLock, {kBgCtA, kBgCtB, 0x401400, 0x401500, 0x401600, 0x401700, 0x401800, 0x401900}, kBgCtC);
     },
     bg_add_answer, BG_WORDS},
    {"not running: started, then listed", [](GuestCpuState& c) { bg_with(c, 0, {}, kBgCtC); }, bg_add_answer,
     BG_WORDS},
};

const ContractCase kBgRemoveCases[] = {
    {"not running: nothing", [](GuestCpuState& c) { bg_with(c, 0, {kBgCtA}, kBgCtA); }, thread_background_remove_answer,
     BG_WORDS},
    {"the first of three", [](GuestCpuState& c) { bg_with(c, kBgCtLock, {kBgCtA, kBgCtB, kBgCtC}, kBgCtA); },
     thread_background_remove_answer, BG_WORDS},
    {"one not listed", [](GuestCpuState& c) { bg_with(c, kBgCtLock, {kBgCtA, kBgCtB}, kBgCtC); },
     thread_background_remove_answer, BG_WORDS},
    {"the last one: the thread stopped", [](GuestCpuState& c) { bg_with(c, kBgCtLock, {kBgCtB}, kBgCtB); },
     thread_background_remove_answer, BG_WORDS},
};
#undef BG_WORDS

const ContractCase kSignalCases[] = {
    {"no wake event: nothing", [](GuestCpuState& c) { bg_case(c, kBgCtLock, 0, {kBgCtA}); }, nullptr,
     {{kBackgroundWakeEvent, 4}}},
    {"the thread woken", [](GuestCpuState& c) { bg_case(c, kBgCtLock, kBgCtEvent, {kBgCtA}); }, nullptr,
     {{kBackgroundWakeEvent, 4}}},
};

}  // namespace

void thread_background_add_answer(GuestCpuState& c, uint32_t new_lock) {
  if (guest_r32(kBackgroundLock) == 0) guest_w32(kBackgroundLock, new_lock);
  const uint32_t routine = arg<0>(c);
  // With A in slot 0 and B to add, slot 0 is neither B nor empty, so slot 1, which holds 0, takes
  // B. A copy lying beyond a gap would not be seen.
  for (uint32_t i = 0; i < kBackgroundSlotCount; ++i) {
    const uint32_t held = guest_r32(bg_slot(i));
    if (held == routine) return;
    if (held == 0) {
      guest_w32(bg_slot(i), routine);
      return;
    }
  }
}

void thread_background_remove_answer(GuestCpuState& c) {
  if (guest_r32(kBackgroundLock) == 0) return;
  const uint32_t routine = arg<0>(c);
  for (uint32_t i = 0; i < kBackgroundSlotCount; ++i) {
    if (guest_r32(bg_slot(i)) != routine) continue;
    // Going upwards reads each slot before it is overwritten: {A, B, C} without A becomes {B, C,
    // 0}.
    for (uint32_t j = i; j + 1 < kBackgroundSlotCount; ++j) guest_w32(bg_slot(j), guest_r32(bg_slot(j + 1)));
    // The shift leaves the last slot's old value in place, so a full table would otherwise list
    // its last routine twice.
    guest_w32(bg_slot(kBackgroundSlotCount - 1), 0);
    break;
  }
  // Reached even when the routine was not listed; one slot still in use keeps the lock word as it
  // is.
  for (uint32_t i = 0; i < kBackgroundSlotCount; ++i) {
    if (guest_r32(bg_slot(i)) != 0) return;
  }
  EXPECT_EQ(guest_r32(kBackgroundWakeEvent), 0u)
      << "thread_background_remove's stand-in stops no thread that waits on its wake event";
  guest_w32(kBackgroundLock, 0);
}

// The count comes from sizeof, so the argument must be the array itself and not a pointer to it.
#define BG_CASES(cases) cases, sizeof cases / sizeof cases[0]
const RoutineContract kThreadBackgroundAddContract = {kThreadBackgroundAdd, "thread_background_add", kCtCalleeSaved, 0,
                                                      0, BG_CASES(kBgAddCases)};
const RoutineContract kThreadBackgroundRemoveContract = {kThreadBackgroundRemove, "thread_background_remove",
                                                         kCtCalleeSaved, 0, 0, BG_CASES(kBgRemoveCases)};
const RoutineContract kThreadBackgroundSignalContract = {kThreadBackgroundSignal, "thread_background_signal",
                                                         kCtCalleeSaved, 0, 0, BG_CASES(kSignalCases)};
#undef BG_CASES
