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

// race_car_stage_simple: eax = car; the same stages without the race's other checks: on a circuit
// lap 0 or less is before the start, a lap past the last finished; on an open road a node below 12
// is before the start, one past the finish finished. Every other register is kept; the fake
// answers the stage it is given (car_stage_answer).
extern const RoutineContract kCarStageSimpleContract;

// race_main: no register arguments (ebx non-zero forgets the loading pictures); sets the race up,
// runs its loop until the race state word or a given-up link ends it, and tears it down; every
// register kept. Its case: a link given up before the start (one pass, then the race left).
extern const RoutineContract kRaceMainContract;
// The race's end words as the routine leaves them: not running, started, the step timer held and
// the pacing stopped; a given-up link leaves the race state word at "left".
void race_main_answer(GuestCpuState& c);

// replay_read_race_config: no arguments; reads the race configuration at the head of the replay
// file named by the playback path; every register kept. A file that cannot be opened, ends early
// or holds a configuration no race can have leaves the configuration as it was, the pending
// replay command "missing" and the race state word at the viewing mode; the local player index
// follows the configuration's local player.
extern const RoutineContract kReplayReadRaceConfigContract;
// The answer for a file whose head is the sound configuration at `file_config`, or, for 0, a file
// that cannot be opened.
void replay_read_race_config_answer(GuestCpuState& c, uint32_t file_config);

// race_pursuer_in_range (eax low, edx high): eax = 1 when the pursuit is on, the police car (car 2)
// is chasing (flags +373 & 0x424) and the local car's node minus the police car's lies in
// (low, high], else 0. race_rival_in_range: the same for the local car against the other player's
// car (car 1 - local), with a second player car (its model not 9). Every other register kept; the
// fakes answer the word they are given (0 or 1).
extern const RoutineContract kRacePursuerInRangeContract;
extern const RoutineContract kRaceRivalInRangeContract;

// race_distance_past_finish: eax = car; answers in eax, on a circuit, the car's node (+72) once its
// lap (+80) is past the race's last, on an open road the nodes its node lies past the finish
// (RaceState's lap nodes); 0 while not past. Every other register kept. The answer reads the
// same words.
extern const RoutineContract kRaceDistancePastFinishContract;
void race_distance_past_finish_answer(GuestCpuState& c);

// race_sort_car_order: no arguments; sorts the race's node order (RaceState +276) by the cars'
// nodes and its position order (+240) by their track positions, ascending, ties by how far each
// car is within its node (+925), equal cars kept in their order; the race configuration's car
// count entries (at most nine). Every register kept. The answer sorts the same way.
extern const RoutineContract kRaceSortCarOrderContract;
void race_sort_car_order_answer(GuestCpuState& c);
