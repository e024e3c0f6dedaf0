#pragma once
// Contract of the text painter's routine hook that the system start-up's tests stand in for.
#include <cstdint>

#include "tests/kit/contract_fake.h"

// font_register_routine (routine), stack argument the caller removes: registers nothing and
// answers eax = 0; every other register kept.
extern const RoutineContract kFontRegisterRoutineContract;
void font_register_routine_answer(GuestCpuState& c);
