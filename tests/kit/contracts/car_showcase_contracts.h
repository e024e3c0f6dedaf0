#pragma once
// Contracts of the car showcase and its information pages, for the tests of their caller.
#include "tests/kit/contract_fake.h"

// scr_car_showcase: no arguments; eax = 1 on every way out; keeps every other register. The case
// covers a car choice the showcase has no pictures for, which it leaves at once after taking the
// music down; a fake without an answer beyond eax = 1 stands in for a visit that changes nothing.
extern const RoutineContract kScrCarShowcaseContract;
// scr_car_info_1 and scr_car_info_2: eax = the page name; eax = 1; every other register kept.
extern const RoutineContract kScrCarInfo1Contract;
extern const RoutineContract kScrCarInfo2Contract;

// The answer of all three: a visit that leaves the car choice as it was.
void car_screen_visit_answer(GuestCpuState& c);
