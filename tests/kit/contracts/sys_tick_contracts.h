#pragma once
// Contracts of the clock's counter, deadline and service-list routines that other components'
// tests stand in for. Stack arguments are removed by the caller.
#include <cstdint>

#include "tests/kit/contract_fake.h"

// tick_lap: no arguments; eax = the counter less the lap start, edx = the previous lap start, and
// the lap start becomes the counter; ebx, ecx, esi, edi and ebp kept. tick_lap_after_answer
// stands for a lap of `ticks`: the tick service's thread has moved the counter that far past the
// lap start before the call.
extern const RoutineContract kTickLapContract;
void tick_lap_answer(GuestCpuState& c);
void tick_lap_after_answer(GuestCpuState& c, uint32_t ticks);

// tick_set_deadline (n): the deadline word becomes the counter plus n, answered in eax; every
// other register kept.
extern const RoutineContract kTickSetDeadlineContract;
void tick_set_deadline_answer(GuestCpuState& c);

// tick_wait_deadline: no arguments; waits while the counter less the deadline is negative
// (signed) and answers that difference, 0 or more, in eax; every other register kept. The answer
// of a wait stands for the tick service's thread moving the counter on to the deadline, tick by
// tick, so the wait ends on it (difference 0); the cases cover a deadline already reached.
extern const RoutineContract kTickWaitDeadlineContract;
void tick_wait_deadline_answer(GuestCpuState& c);

// tick_delay (n): runs the service tick (argument 0) until n ticks have passed since the call and
// answers edx = the counter less the target (0 or more, signed); ebx, esi, edi and ebp kept. The
// answer waits, yielding, for a counter that another thread moves, and runs no service pass of
// its own: it stands for a service with no periodic routine listed.
extern const RoutineContract kTickDelayContract;
void tick_delay_answer(GuestCpuState& c);
// The same delay filled by the tick service's thread while it waited: the counter moved on to the
// target (a count already behind it moves nothing), edx as tick_delay answers it then. For a test
// whose tick service does not run.
void tick_delay_filled_answer(GuestCpuState& c);

// tick_stop: no arguments; stops the tick service when it runs (nothing when it does not);
// every register but eax kept. The contract covers a service that is not running.
extern const RoutineContract kTickStopContract;

// tick_add_service_callback (routine, interval): the routine joins the service list with its
// interval and the due tick counter + interval (a routine already listed keeps its record);
// tick_remove_service_callback (routine): takes it off the list, the later records moving down
// one place and the last routine word cleared. ebx, esi, edi and ebp kept; eax is not answered.
// The answers cover a list with room.
extern const RoutineContract kTickAddServiceCallbackContract;
extern const RoutineContract kTickRemoveServiceCallbackContract;
void tick_add_service_callback_answer(GuestCpuState& c);
void tick_remove_service_callback_answer(GuestCpuState& c);
