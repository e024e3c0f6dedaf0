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

// sfx_update_heard_car: no arguments; with no heard car counting down (its countdown 0), the
// positioned channel 4 is stopped (sfx_stop_channel, eax 4) when it plays a heard car's effect
// (63 to 65), else nothing. Every register but eax kept. The cases are those of a countdown at 0
// (a heard car counting down is played: not covered); the answer makes the same stop.
extern const RoutineContract kSfxUpdateHeardCarContract;
void sfx_update_heard_car_idle_answer(GuestCpuState& c);
