#include "game/race/race_main.h"
#include "game/race/race_state.h"
#include "host/runtime/routine_table.h"

extern const RoutineRow race_main_routines[] = {
    // Race state and rules.
    {kRaceResetState, race_reset_state, "race_reset_state"},
    {kRaceInitState, race_init_state, "race_init_state"},
    {kRaceUpdateLapProgress, race_update_lap_progress, "race_update_lap_progress"},
    {kRaceGetCarStage, race_get_car_stage, "race_get_car_stage"},
    {kRaceCarStageSimple, race_car_stage_simple, "race_car_stage_simple"},
    {kRaceDistancePastFinish, race_distance_past_finish, "race_distance_past_finish"},
    {kRaceCheckCarFinish, race_check_car_finish, "race_check_car_finish"},
    {kRaceCarNodeOffset, race_car_node_offset, "race_car_node_offset"},
    {kRaceSortCarOrder, race_sort_car_order, "race_sort_car_order"},
    {kRacePursuerInRange, race_pursuer_in_range, "race_pursuer_in_range"},
    {kRaceRivalInRange, race_rival_in_range, "race_rival_in_range"},
    {kRaceCheckStartArea, race_check_start_area, "race_check_start_area"},
};
extern const size_t race_main_routine_count = sizeof(race_main_routines) / sizeof(race_main_routines[0]);
