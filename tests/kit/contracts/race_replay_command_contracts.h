#pragma once
// Contracts of the replay's command and loaded-flag setters that other components' tests stand in
// for.
#include <cstdint>

#include "tests/kit/contract_fake.h"

// replay_clear_loaded_flag: no arguments; the replay-loaded flag 0. replay_set_command (eax
// command): the pending replay command = eax, and for commands 4, 5 and 8 the replay-loaded flag
// 1. Every register kept. The answers write the same words.
extern const RoutineContract kReplayClearLoadedFlagContract;
extern const RoutineContract kReplaySetCommandContract;
void replay_clear_loaded_flag_answer(GuestCpuState& c);
void replay_set_command_answer(GuestCpuState& c);
