/*
 * Supplies answers and contracts for the tick routines: laps, deadlines, delays, stopping the
 * service and the list of service callbacks. They share the guest's tick counter, and times are
 * compared through 32-bit differences so that a wrap of the counter does no harm. Some answers
 * only read the counter, while others move it forward themselves, which lets a test pass a wait
 * with no running clock. The callback answers edit the guest's list directly and take no mutex;
 * the set-ups for the real routines fake the lock and unlock calls.
 */
#include "tests/kit/contracts/sys_tick_contracts.h"

#include "game/lib/sys/sys_tick.h"
#include "host/runtime/guest_memory.h"
#include "host/runtime/routine.h"
#include "host/runtime/scheduler.h"
#include "tests/kit/contracts/sys_contracts.h"

// The lap start moves to now, so laps follow on without a gap. A counter of 530 with a start of
// 500 gives eax = 30 and edx = 500. The unsigned difference holds across a wrap: from 0xFFFFFFF0
// to 0x10 is 0x20 ticks.
void tick_lap_answer(GuestCpuState& c) {
  const uint32_t now = guest_r32(kTickCounter), previous = guest_r32(kTickLapStart);
  guest_w32(kTickLapStart, now);
  c.edx = previous;
  c.eax = now - previous;
}

// Places the counter first, so that the lap comes out as exactly `ticks`, whatever the counter
// held before.
void tick_lap_after_answer(GuestCpuState& c, uint32_t ticks) {
  guest_w32(kTickCounter, guest_r32(kTickLapStart) + ticks);
  tick_lap_answer(c);
}

void tick_set_deadline_answer(GuestCpuState& c) {
  const uint32_t deadline = guest_r32(kTickCounter) + arg<0>(c);
  guest_w32(kTickDeadline, deadline);
  c.eax = deadline;
}

// Instead of waiting, a counter short of the deadline is moved up to it. The signed difference
// decides which is earlier, which is right while the two are less than 2^31 ticks apart. eax is
// the overshoot: 0 at the deadline, 10 for a counter of 310 and a deadline of 300.
void tick_wait_deadline_answer(GuestCpuState& c) {
  if (static_cast<int32_t>(guest_r32(kTickCounter) - guest_r32(kTickDeadline)) < 0)
    guest_w32(kTickCounter, guest_r32(kTickDeadline));
  c.eax = guest_r32(kTickCounter) - guest_r32(kTickDeadline);
}

// Yields until the counter reaches the target, so something else must advance the counter in the
// meantime or this does not return. The overshoot goes in edx, and eax is not set.
void tick_delay_answer(GuestCpuState& c) {
  const uint32_t target = guest_r32(kTickCounter) + arg<0>(c);
  while (static_cast<int32_t>(guest_r32(kTickCounter) - target) < 0) guest_yield_now();
  c.edx = guest_r32(kTickCounter) - target;
}

// Moves the counter to the target itself and yields to nobody, for a test in which nothing else
// advances the counter. A counter already past the target is left alone.
void tick_delay_filled_answer(GuestCpuState& c) {
  const uint32_t target = guest_r32(kTickCounter) + arg<0>(c);
  if (static_cast<int32_t>(guest_r32(kTickCounter) - target) < 0) guest_w32(kTickCounter, target);
  c.edx = guest_r32(kTickCounter) - target;
}

namespace {
uint32_t service_record(uint32_t i) { return kServiceCallbacks + i * kServiceCallbackBytes; }
}  // namespace

// The whole list is searched for the routine before a free record is looked for, so a routine
// already listed keeps its interval and due tick and is not entered twice. A routine word of 0
// marks a free record.
void tick_add_service_callback_answer(GuestCpuState& c) {
  const uint32_t routine = arg<0>(c), interval = arg<1>(c);
  for (uint32_t i = 0; i < kServiceCallbackSlots; ++i) {
    if (guest_r32(service_record(i)) == routine) return;
  }
  for (uint32_t i = 0; i < kServiceCallbackSlots; ++i) {
    const uint32_t r = service_record(i);
    if (guest_r32(r) != 0) continue;
    guest_w32(r, routine);
    guest_w32(r + kServiceCallbackInterval, interval);
    // Due one interval from now: with the counter at 50 and an interval of 4, at tick 54.
    guest_w32(r + kServiceCallbackDue, guest_r32(kTickCounter) + interval);
    return;
  }
  ADD_FAILURE() << "tick_add_service_callback's stand-in covers a list with room";
}

// Closes the gap by copying each later record down one place, which keeps the order of the rest.
// The loop stops one short of the end because it reads record j + 1. A routine that is not listed
// changes nothing.
void tick_remove_service_callback_answer(GuestCpuState& c) {
  const uint32_t routine = arg<0>(c);
  for (uint32_t i = 0; i < kServiceCallbackSlots; ++i) {
    if (guest_r32(service_record(i)) != routine) continue;
    for (uint32_t j = i; j + 1 < kServiceCallbackSlots; ++j) {
      uint8_t moved[kServiceCallbackBytes];
      guest_read(service_record(j + 1), moved, kServiceCallbackBytes);
      guest_write(service_record(j), moved, kServiceCallbackBytes);
    }
    // After the move the last record is still a copy of the one now below it. Clearing its routine
    // word is enough to free it, and its other words keep their values.
    guest_w32(service_record(kServiceCallbackSlots - 1), 0);
    return;
  }
}

namespace {
void tk_ct_counter(uint32_t counter, uint32_t lap_start) {
  guest_w32(kTickCounter, counter);
  guest_w32(kTickLapStart, lap_start);
}
const ContractCase kTickLapCases[] = {
    {"ticks since the lap start", [](GuestCpuState&) { tk_ct_counter(530, 500); }, tick_lap_answer,
     {{kTickLapStart}}},
    {"no tick since", [](GuestCpuState&) { tk_ct_counter(77, 77); }, tick_lap_answer, {{kTickLapStart}}},
    {"a lap of 40 ticks", [](GuestCpuState&) { tk_ct_counter(1040, 1000); },
     [](GuestCpuState& c) { tick_lap_after_answer(c, 40); },
     {{kTickLapStart}, {kTickCounter}}},
};

void tk_ct_push(GuestCpuState& c, uint32_t counter, uint32_t n) {
  guest_w32(kTickCounter, counter);
  push(c, n);
}
// In the second case 0xFFFFFFF0 + 0x20 wraps to a deadline of 0x10.
const ContractCase kTickSetDeadlineCases[] = {
    {"200 ticks on", [](GuestCpuState& c) { tk_ct_push(c, 1000, 200); }, tick_set_deadline_answer, {{kTickDeadline}}},
    {"past the counter's wrap", [](GuestCpuState& c) { tk_ct_push(c, 0xFFFFFFF0u, 0x20); }, tick_set_deadline_answer,
     {{kTickDeadline}}},
};

void tk_ct_deadline(uint32_t counter, uint32_t deadline) {
  guest_w32(kTickCounter, counter);
  guest_w32(kTickDeadline, deadline);
}
const ContractCase kTickWaitDeadlineCases[] = {
    {"at the deadline", [](GuestCpuState&) { tk_ct_deadline(300, 300); }, tick_wait_deadline_answer,
     {{kTickCounter}}},
    {"past it", [](GuestCpuState&) { tk_ct_deadline(310, 300); }, tick_wait_deadline_answer, {{kTickCounter}}},
};

// The service routine is faked because the delay runs a service pass even for a count of 0.
void tk_ct_delay(GuestCpuState& c, uint32_t n) {
  contract_fake(kTickServiceContract, tick_service_answer);
  tk_ct_push(c, 900, n);
}
// Counts here are 0 or negative when read as signed, so the target is never ahead of the counter
// and no answer has to wait. From 900, 0xFFFFFFFD is -3: the target is 897 and edx = 3.
const ContractCase kTickDelayCases[] = {
    {"no ticks: one service pass", [](GuestCpuState& c) { tk_ct_delay(c, 0); }, tick_delay_answer, {{kTickCounter}}},
    {"a count already behind the counter", [](GuestCpuState& c) { tk_ct_delay(c, 0xFFFFFFFDu); }, tick_delay_answer,
     {{kTickCounter}}},
    {"no ticks, the filled answer", [](GuestCpuState& c) { tk_ct_delay(c, 0); }, tick_delay_filled_answer,
     {{kTickCounter}}},
    {"a count behind the counter, the filled answer", [](GuestCpuState& c) { tk_ct_delay(c, 0xFFFFFFF0u); },
     tick_delay_filled_answer, {{kTickCounter}}},
};

// No answer is given because stopping a service that is not running changes nothing; the running
// word stays 0.
const ContractCase kTickStopCases[] = {
    {"the service not running", [](GuestCpuState&) { guest_w32(kTickRunning, 0); }, nullptr, {{kTickRunning}}},
};

constexpr uint32_t kTkCtRoutineA = 0x401100, kTkCtRoutineB = 0x401200, kTkCtRoutineC = 0x401300;
#define TK_CT_LIST_WORDS                                                                                   \
  {                                                                                                        \
    {kServiceCallbacks}, {kServiceCallbacks + 4}, {kServiceCallbacks + 8}, {kServiceCallbacks + 12},        \
        {kServiceCallbacks + 16}, {kServiceCallbacks + 20}, {kServiceCallbacks + 24}, { kServiceCallbacks + 84 } \
  }
// A service list of `count` routines (A, B, C in turn, intervals 4, 5, 6 and due ticks 100 on), its
// mutex made; the counter at 50.
void tk_ct_list(uint32_t count) {
  contract_fake(kThreadLockMutexContract);
  contract_fake(kThreadUnlockMutexContract);
  guest_w32(kServiceListMutex, 0x66);
  guest_w32(kTickCounter, 50);
  const uint32_t routines[] = {kTkCtRoutineA, kTkCtRoutineB, kTkCtRoutineC};
  // Only the first `count` records are filled. The others are not cleared here, so the cases rely
  // on their routine words being 0 already.
  for (uint32_t i = 0; i < count; ++i) {
    guest_w32(service_record(i), routines[i]);
    guest_w32(service_record(i) + kServiceCallbackInterval, 4 + i);
    guest_w32(service_record(i) + kServiceCallbackDue, 100 + i);
  }
  // Marks the last record without listing a routine in it. Removal moves whole records, free ones
  // included, so the 9 is copied one record down.
  guest_w32(service_record(kServiceCallbackSlots - 1) + kServiceCallbackInterval, 9);
}
// Pushed last to first: the routine is argument 0, the interval 4 is argument 1, and the answer
// does not read the final 0.
void tk_ct_add(GuestCpuState& c, uint32_t count, uint32_t routine) {
  tk_ct_list(count);
  push(c, 0);
  push(c, 4);
  push(c, routine);
}
void tk_ct_remove(GuestCpuState& c, uint32_t count, uint32_t routine) {
  tk_ct_list(count);
  push(c, routine);
}
// In the last case B already has interval 5 and due tick 101, and both stay although the call asks
// for 4.
const ContractCase kTickAddServiceCallbackCases[] = {
    {"added to an empty list", [](GuestCpuState& c) { tk_ct_add(c, 0, kTkCtRoutineA); },
     tick_add_service_callback_answer, TK_CT_LIST_WORDS},
    {"added after one routine", [](GuestCpuState& c) { tk_ct_add(c, 1, kTkCtRoutineB); },
     tick_add_service_callback_answer, TK_CT_LIST_WORDS},
    {"already listed: its record stays", [](GuestCpuState& c) { tk_ct_add(c, 2, kTkCtRoutineB); },
     tick_add_service_callback_answer, TK_CT_LIST_WORDS},
};
// Taking A out of three moves B and C to records 0 and 1 with their intervals 5 and 6 and due
// ticks 101 and 102.
const ContractCase kTickRemoveServiceCallbackCases[] = {
    {"the first of three", [](GuestCpuState& c) { tk_ct_remove(c, 3, kTkCtRoutineA); },
     tick_remove_service_callback_answer, TK_CT_LIST_WORDS},
    {"the only one", [](GuestCpuState& c) { tk_ct_remove(c, 1, kTkCtRoutineA); },
     tick_remove_service_callback_answer, TK_CT_LIST_WORDS},
    {"one not listed: nothing changes", [](GuestCpuState& c) { tk_ct_remove(c, 2, kTkCtRoutineC); },
     tick_remove_service_callback_answer, TK_CT_LIST_WORDS},
};
#undef TK_CT_LIST_WORDS
}  // namespace

// Gives a table and its length as two initialisers. It needs the array itself, since sizeof on a
// pointer would give a wrong count.
#define TK_CT_CASES(cases) cases, sizeof cases / sizeof cases[0]
// edx is listed as answered and not as kept, because the lap hands back the previous start in it;
// ecx is kept as well as the callee-saved registers.
const RoutineContract kTickLapContract = {kTickLap, "tick_lap", kCtCalleeSaved | kCtEcx, kCtEax | kCtEdx, 0,
                                          TK_CT_CASES(kTickLapCases)};
const RoutineContract kTickSetDeadlineContract = {kTickSetDeadline, "tick_set_deadline", kCtAllButEax, kCtEax, 0,
                                                  TK_CT_CASES(kTickSetDeadlineCases)};
const RoutineContract kTickWaitDeadlineContract = {kTickWaitDeadline, "tick_wait_deadline", kCtAllButEax, kCtEax, 0,
                                                   TK_CT_CASES(kTickWaitDeadlineCases)};
const RoutineContract kTickDelayContract = {kTickDelay, "tick_delay", kCtCalleeSaved, kCtEdx, 0,
                                            TK_CT_CASES(kTickDelayCases)};
const RoutineContract kTickStopContract = {kTickStop, "tick_stop", kCtAllButEax, 0, 0, TK_CT_CASES(kTickStopCases)};
const RoutineContract kTickAddServiceCallbackContract = {kTickAddServiceCallback, "tick_add_service_callback",
                                                         kCtCalleeSaved, 0, 0,
                                                         TK_CT_CASES(kTickAddServiceCallbackCases)};
const RoutineContract kTickRemoveServiceCallbackContract = {kTickRemoveServiceCallback,
                                                            "tick_remove_service_callback", kCtCalleeSaved, 0, 0,
                                                            TK_CT_CASES(kTickRemoveServiceCallbackCases)};
#undef TK_CT_CASES
