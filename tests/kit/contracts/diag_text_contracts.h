#pragma once
// Contract of the debug text screen's clear, which the main routine's tests stand in for.
#include <cstdint>

#include "tests/kit/contract_fake.h"

// diag_text_clear: no arguments. With the debug level above 1 it makes the screen's mutex when
// there is none (thread_create_mutex), waits for it one second (thread_lock_mutex_ticks with the
// tick rate) and, when it was taken, writes zeros over the 4000 bytes of the cell area and lets
// the mutex go (thread_unlock_mutex); at level 0 or 1 it does nothing. ebx, esi, edi and ebp kept,
// nothing answered. The answer makes the same calls and writes the same zeros.
extern const RoutineContract kDiagTextClearContract;
void diag_text_clear_answer(GuestCpuState& c);
