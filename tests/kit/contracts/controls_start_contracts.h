#pragma once
// Contracts of the keyboard's start-up routines that the system start-up's and the
// flow's tests stand in for.
#include <cstdint>

#include "tests/kit/contract_fake.h"

// key_num_lock_off: no arguments; key_set_lock (1, 0) turns Num Lock off through the system's
// keyboard (no word of the game's changes); ebx, esi, edi and ebp kept, nothing answered.
extern const RoutineContract kKeyNumLockOffContract;

// key_set_char_source (routine), stack argument the caller removes: the routine becomes the source
// of characters; eax = the routine; every other register kept.
extern const RoutineContract kKeySetCharSourceContract;
void key_set_char_source_answer(GuestCpuState& c);

