#pragma once
// Contracts of the game's fixed-point helpers that the scene's and the cars' tests stand in for.
#include <cstdint>

#include "tests/kit/contract_fake.h"

// fx_atan2_24bit: eax and edx the two components of a vector; answers in eax its direction as a
// 24-bit angle (0x1000000 a turn): the 16-bit angle of fx_atan2 (edx, eax) shifted left 8, so its
// low 8 bits are always 0. Every other register kept. The answer gives the true angle (see
// kFxAtan2Contract for where the game's table gives it exactly).
extern const RoutineContract kFxAtan2_24bitContract;
int32_t fx_true_atan2_24(int32_t eax, int32_t edx);  // the angle the answer gives
void fx_atan2_24bit_answer(GuestCpuState& c);

// fx_scale_by_table: eax = value, edx = index; answers in eax (value x table[index]) / 16, the
// product's low 32 bits divided rounding toward zero, from the game's scale table. edx may change;
// ebx, ecx, esi, edi and ebp kept. The answer reads the table the test laid.
extern const RoutineContract kFxScaleByTableContract;
void fx_scale_by_table_answer(GuestCpuState& c);

// fx_reciprocal: eax = a 16.16 value; answers in eax its reciprocal 2^32 / value, the value read
// unsigned and the quotient truncated, 0x80000000 when it does not fit in 31 bits (a value of
// 2 / 65536 or less). Every other register kept. The real routine runs the program's x87 sequence;
// the cases lay the generated copy's.
extern const RoutineContract kFxReciprocalContract;
void fx_reciprocal_answer(GuestCpuState& c);
