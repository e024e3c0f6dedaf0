#pragma once
// Contract of the view's state query that the in-race menu reads before its screens.
#include "tests/kit/contract_fake.h"

// view_get_state: eax = the word that takes the screen view's layout offset (its layout less its
// default one), edx = the word that takes the view set; answers the offset in eax as well; every
// other register kept.
extern const RoutineContract kViewGetStateContract;
void view_get_state_answer(GuestCpuState& c);
