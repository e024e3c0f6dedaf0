#pragma once
// Contract of the computer drivers' input entry that race control's tests stand in for.
#include <cstdint>

#include "tests/kit/contract_fake.h"

// ai_input_none (eax car, edx input index): the input entry of a car no one steers; it does
// nothing but return, every register and flag kept.
extern const RoutineContract kAiInputNoneContract;
