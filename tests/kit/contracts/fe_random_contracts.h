#pragma once
// Contract of the front end's three-way draw that the event's movie tests stand in for.
#include <cstdint>

#include "tests/kit/contract_fake.h"

// fe_random_three: no arguments; seeds the run-time's generator with the time and draws once;
// eax = the draw's low 15 bits / 10922 (0, 1 or 2; the top value 3 counts as 0); ebx, edx, esi,
// edi and ebp kept. fe_random_three_answer gives the pick of the run-time's draw `draw`.
extern const RoutineContract kFeRandomThreeContract;
void fe_random_three_answer(GuestCpuState& c, uint32_t draw);
