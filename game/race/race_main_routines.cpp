/*
 * Lists the race routines as rows that tie a guest routine constant to the host function that
 * implements it and to that function's name as text. Code elsewhere in the program can walk the
 * rows with the count below, while calls such as the one for kRaceStep name a routine by its
 * constant. The table is constant data and holds no race state.
 */
#include "game/race/race_main.h"
#include "game/race/race_state.h"
#include "host/runtime/routine_table.h"

// The constant, function and name in a row must belong together, since nothing here checks that
// they match. The extern is needed because a const object at namespace scope would otherwise be
// private to this source.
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
    // The race routine, the race step and the world update.
    {kRaceMain, race_main, "race_main"},
    {kRaceStep, race_step, "race_step"},
    {kRaceUpdateWorld, race_update_world, "race_update_world"},
    {kRaceCheckCameraTarget, race_check_camera_target, "race_check_camera_target"},
    // Step pacing and the race timer.
    {kRaceTimerCallback, race_timer_callback, "race_timer_callback"},
    {kRacePacingThread, race_pacing_thread, "race_pacing_thread"},
    {kRacePacingTick, race_pacing_tick, "race_pacing_tick"},
    {kRaceStartPacing, race_start_pacing, "race_start_pacing"},
    {kRaceSetStepPacing, race_set_step_pacing, "race_set_step_pacing"},
    {kRaceStopPacing, race_stop_pacing, "race_stop_pacing"},
    {kRaceFreeSceneBlock, race_free_scene_block, "race_free_scene_block"},
    {kRaceFreeBlock, race_free_block, "race_free_block"},
    // The in-race menu and pause keys.
    {kRaceMenuKeys, race_menu_keys, "race_menu_keys"},
    {kRaceStampMenuTime, race_stamp_menu_time, "race_stamp_menu_time"},
    {kRacePause, race_pause, "race_pause"},
};
// Taken from the array itself, so adding or removing a row needs no second edit.
extern const size_t race_main_routine_count = sizeof(race_main_routines) / sizeof(race_main_routines[0]);
