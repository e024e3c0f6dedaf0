#pragma once
// Contracts of the replay recorder's routines that other components' tests stand in for.
#include <cstdint>

#include "tests/kit/contract_fake.h"

// replay_add_highlight_score: eax = the score of a notable event (signed); every register kept.
// Only in a live race (the replay state word 1): the score and the race clock are remembered, the
// highlight entry of the recording position's second is reset when it belongs to an earlier pass
// of the ring, and the score biased by 128 (held to its byte) replaces the entry's when higher.
// Outside a live race nothing is written.
extern const RoutineContract kReplayAddHighlightScoreContract;
void replay_add_highlight_score_answer(GuestCpuState& c);

// replay_save_object_flags: no arguments; while recording is on (the race hosted, the link mode
// not 1), byte 1 of each track-side object's hit flags entry takes byte 0; every register kept.
extern const RoutineContract kReplaySaveObjectFlagsContract;
void replay_save_object_flags_answer(GuestCpuState& c);
