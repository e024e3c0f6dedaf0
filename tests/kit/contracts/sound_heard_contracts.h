#pragma once
// The contract of the sound's choice of the heard opponent that race control's tests stand in for.
#include <cstdint>

#include "tests/kit/contract_fake.h"

// sfx_pick_heard_opponent: no arguments; the first player (in order, below the player count) who
// is not the watched car, whose car is driven (its control flag set) and whose race time is still
// 0 becomes the heard car: heard car = that player, kind 1, countdown 999, eax = 1. With none, the
// countdown 0 and eax = the player count. Every other register kept. The answer does the same.
extern const RoutineContract kSfxPickHeardOpponentContract;
void sfx_pick_heard_opponent_answer(GuestCpuState& c);
