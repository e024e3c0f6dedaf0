#pragma once
// Contracts of the C run-time's random generator and clock that other components' tests stand in
// for.
#include <cstdint>

#include "tests/kit/contract_fake.h"

// rt_rand: no arguments; answers eax = the generator's next value, 0..32767; every other register
// kept. The answer gives a scripted draw and fails the test on one the generator cannot give.
extern const RoutineContract kRtRandContract;
void rt_rand_answer(GuestCpuState& c, uint32_t draw);

// rt_srand: eax = the seed of the calling thread's generator; every register kept.
extern const RoutineContract kRtSrandContract;

// rt_time: eax = 0 or the address of a word to store the time at; answers eax = the seconds since
// 1970 (their low 32 bits), stored at the address when it is not 0; every other register kept.
extern const RoutineContract kRtTimeContract;
void rt_time_answer(GuestCpuState& c, uint32_t seconds);
