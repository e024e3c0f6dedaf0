#pragma once
// Contracts of the system library's background thread routines that other components' tests stand
// in for: the list of up to 8 routines the background thread runs on each wake-up, its lock word
// and its wake event. Stack arguments are removed by the caller; ebx, esi, edi and ebp are kept;
// no result.
#include <cstdint>

#include "tests/kit/contract_fake.h"

// thread_background_add (routine): when no background thread runs (lock word 0) starts it first;
// then lists the routine in the first free slot, unless a slot holds it already or none is free.
// The answer lists the routine as the routine does; for a start it takes `new_lock` as the lock
// the start makes (what thread_create_mutex answers on the test's state) and starts no thread
// (the thread, its record and the exit list are the test's).
extern const RoutineContract kThreadBackgroundAddContract;
void thread_background_add_answer(GuestCpuState& c, uint32_t new_lock);

// thread_background_remove (routine): nothing while no background thread runs; otherwise the first
// slot holding the routine is taken out, the later ones moving down; when every slot is then empty
// the thread is stopped (lock word 0). The answer does the same for a thread that has made no
// wake event (or has ended), failing the test when a stop would wait for a running thread.
extern const RoutineContract kThreadBackgroundRemoveContract;
void thread_background_remove_answer(GuestCpuState& c);

// thread_background_signal: wakes the background thread when it has made its wake event, else
// nothing. Nothing the fake could answer is compared: the event is the system's.
extern const RoutineContract kThreadBackgroundSignalContract;
