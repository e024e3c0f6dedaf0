#pragma once
// Contracts of the race rules' routines that other components' tests stand in for.
#include <cstdint>

#include "tests/kit/contract_fake.h"

// race_update_lap_progress: eax = car. Moves the car's node (+72) to `nearest` (the node the track's
// nearest-node search would give), keeps its lap (+80) and track position (+76) as the routine
// does, and answers eax = 1 when the node changed, 0 otherwise; every other register is kept.
// It writes no lap marks and speaks no clips: a test that needs those runs the real routine.
extern const RoutineContract kLapProgressContract;
void lap_progress_answer(GuestCpuState& c, int32_t nearest);

// The answer when the car stays on its node (eax = 0).
void lap_progress_stays(GuestCpuState& c);

// race_get_car_stage: eax = car; answers eax = 1 before the start, 0 racing, 2 finished; every
// other register is kept. The cases are a circuit (lap 0, a lap within the race, a lap past the
// last) and an open road (a node past the finish); the fake answers the stage it is given.
extern const RoutineContract kCarStageContract;
constexpr uint32_t kStageBeforeStart = 1;
constexpr uint32_t kStageRacing = 0;
constexpr uint32_t kStageFinished = 2;
void car_stage_answer(GuestCpuState& c, uint32_t stage);
