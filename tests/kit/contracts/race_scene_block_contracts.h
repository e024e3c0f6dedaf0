#pragma once
// Contract of the race's release of the scene's block that the scene's tests stand in for.
#include "tests/kit/contract_fake.h"

// race_free_scene_block: mem_free of the backdrop ring's block (the word at kBackdropRing); every
// register kept, nothing answered. The answer makes the same mem_free call.
extern const RoutineContract kRaceFreeSceneBlockContract;
void race_free_scene_block_answer(GuestCpuState& c);
