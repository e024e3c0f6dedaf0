#pragma once
// Contracts of the 3D library's routines that other components' tests stand in for.
#include <cstdint>

#include "tests/kit/contract_fake.h"

// fx_sin and fx_cos (angle in 65536ths of a turn), stack argument the caller removes: answer the
// sine or cosine in 16.16 in eax; every other register kept. The real routines read the game's
// quarter-wave table at every 64th angle and add a first-order correction between its entries.
// The answers give the true value rounded, which is what the real routines give at the table's
// entries over a table of the true sine; between entries a fake that answers through them stands
// for the game's correction by the exact value, a unit or two apart.
extern const RoutineContract kFxSinContract;
extern const RoutineContract kFxCosContract;
void fx_sin_answer(GuestCpuState& c);
void fx_cos_answer(GuestCpuState& c);
// The true sine and cosine of an angle in 65536ths of a turn, rounded to 16.16, as the answers give.
int32_t fx_true_sin16(uint32_t angle);
int32_t fx_true_cos16(uint32_t angle);
