#pragma once
// Contracts of the force feedback's switches that the in-race menu calls around its screens, and
// of the keyboard layer's Num Lock release. Every register but eax kept (key_num_lock_off: ebx,
// esi, edi and ebp).
#include "tests/kit/contract_fake.h"

// ff_disable_forces, ff_enable_forces: no arguments; with the stick open (the force-feedback
// switch set) the library's disable or enable entry runs; no word of the game's changes either
// way. The stand-ins leave out the library's call.
extern const RoutineContract kFfDisableForcesContract;
extern const RoutineContract kFfEnableForcesContract;

// ff_clear_forces: no arguments; with the stick open the library's clear entry runs and the
// buffeting word becomes 0; with it closed nothing changes. The answer leaves out the library's
// call.
extern const RoutineContract kFfClearForcesContract;
void ff_clear_forces_answer(GuestCpuState& c);

// key_num_lock_off: no arguments; key_set_lock (Num Lock, off) turns the host's Num Lock off; no
// word of the game's changes.
extern const RoutineContract kKeyNumLockOffContract;
