#pragma once
// Contracts of the car simulation's race set-up and its release of the object hit flags that race
// control's tests stand in for.
#include <cstdint>

#include "tests/kit/contract_fake.h"

// coll_free_object_flags: no arguments; mem_free (the object hit flags' block; 0 when there is
// none, which mem_free ignores) and the pointer 0; ebx, ecx, esi, edi and ebp kept.
extern const RoutineContract kCollFreeObjectFlagsContract;
void coll_free_object_flags_answer(GuestCpuState& c);

// coll_init_race: no arguments; the computer cars' plan countdown 1 and the road edge margins
// 0x10000 and 0x34000; every register kept. The answer writes the same words.
extern const RoutineContract kCollInitRaceContract;
void coll_init_race_answer(GuestCpuState& c);
