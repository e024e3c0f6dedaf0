#pragma once
// Contracts of the replay's command words that the race launcher's tests stand in for.
#include <cstdint>

#include "tests/kit/contract_fake.h"

// replay_clear_loaded_flag: no arguments; the replay's loaded flag 0; every register kept.
extern const RoutineContract kReplayClearLoadedFlagContract;
void replay_clear_loaded_flag_answer(GuestCpuState& c);
// replay_set_command (eax = command): the pending command is eax; commands 4, 5 and 8 (those that
// play a loaded replay) also set the loaded flag; every register kept.
extern const RoutineContract kReplaySetCommandContract;
void replay_set_command_answer(GuestCpuState& c);
