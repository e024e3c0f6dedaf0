#pragma once
// The contract of the car simulation's release of the object hit flags that race control's
// tests stand in for.
#include <cstdint>

#include "tests/kit/contract_fake.h"

// coll_free_object_flags: no arguments; mem_free (the object hit flags' block; 0 when there is
// none, which mem_free ignores) and the pointer 0; ebx, ecx, esi, edi and ebp kept.
extern const RoutineContract kCollFreeObjectFlagsContract;
void coll_free_object_flags_answer(GuestCpuState& c);
