#pragma once
// Contracts of the scene routines the replay's jump and viewer call: the tyre-mark reset and the
// re-application of the current camera's view layout.
#include <cstdint>

#include "tests/kit/contract_fake.h"
// view_reapply_layout
#include "tests/kit/contracts/scene_contracts.h"

// scene_reset_skid_marks: no arguments; every one of the 125 tyre-mark records gets node word
// (+140) 0x10000 and its axle flags (+144, +148) 0, its other fields kept; the ring head becomes 0;
// eax = 0, every other register kept. The answer writes the same words.
extern const RoutineContract kSceneResetSkidMarksContract;
void scene_reset_skid_marks_answer(GuestCpuState& c);

