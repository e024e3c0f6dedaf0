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

// replay_buffer_release: no arguments; where this machine records the race (it hosts it and the
// link is not a network), replay_write_file unless a replay is being viewed (race mode 32 or 64),
// then mem_free of the replay buffer and its pointer 0; elsewhere nothing. Every register kept.
// The answer makes the same calls.
extern const RoutineContract kReplayBufferReleaseContract;
void replay_buffer_release_answer(GuestCpuState& c);

// replay_buffer_alloc: no arguments; the overlay panel's words set for a new race, and where this
// machine records the race (as replay_buffer_release) mem_alloc of the replay buffer, kept in its
// pointer, with the recording's counters, clip, buttons and highlights set for a race's start.
// Every register kept. The answer makes the same call and writes.
extern const RoutineContract kReplayBufferAllocContract;
void replay_buffer_alloc_answer(GuestCpuState& c);
