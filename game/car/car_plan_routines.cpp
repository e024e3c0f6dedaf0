/*
 * Ties the routine ids of the computer drivers' planning to the functions that carry them out. A
 * row holds an id, the function and the function's name as text, so a call made by id can be
 * matched to its code.
 */
#include "game/car/car_plan.h"
#include "host/runtime/routine_table.h"

// A const array at namespace scope is private to its source file by default, so extern is needed
// for other files to link to it.
extern const RoutineRow car_plan_routines[] = {
    {kPlanAiDrivers, plan_ai_drivers, "plan_ai_drivers"},
    {kAiScanCarsAhead, ai_scan_cars_ahead, "ai_scan_cars_ahead"},
    {kAiScoreLaneSpeeds, ai_score_lane_speeds, "ai_score_lane_speeds"},
    {kAiLaneChangeSpeed, ai_lane_change_speed, "ai_lane_change_speed"},
    {kAiLateralRate, ai_lateral_rate, "ai_lateral_rate"},
    {kAiCarRoadMeasures, ai_car_road_measures, "ai_car_road_measures"},
    {kAiOncomingSpeed, ai_oncoming_speed, "ai_oncoming_speed"},
    {kAiScaleByGrip, ai_scale_by_grip, "ai_scale_by_grip"},
    {kAiTargetSpeed, ai_target_speed, "ai_target_speed"},
    {kAiTrafficCheck, ai_traffic_check, "ai_traffic_check"},
    {kAiZoneWindowTest, ai_zone_window_test, "ai_zone_window_test"},
    {kAiZoneOfNode, ai_zone_of_node, "ai_zone_of_node"},
    {kAiReplaceCar, ai_replace_car, "ai_replace_car"},
    {kAiPlaceCar, ai_place_car, "ai_place_car"},
    {kAiChoosePlace, ai_choose_place, "ai_choose_place"},
    {kAiPlaceOpponentOnGrid, ai_place_opponent_on_grid, "ai_place_opponent_on_grid"},
    {kAiEndPursuit, ai_end_pursuit, "ai_end_pursuit"},
    {kAiDrawGrip, ai_draw_grip, "ai_draw_grip"},
    {kAiMotionReserve, ai_motion_reserve, "ai_motion_reserve"},
    {kAiGridRowTest, ai_grid_row_test, "ai_grid_row_test"},
    {kAiPlacePolice, ai_place_police, "ai_place_police"},
    {kAiPutCarOnRoad, ai_put_car_on_road, "ai_put_car_on_road"},
    {kAiResetPlacedFlags, ai_reset_placed_flags, "ai_reset_placed_flags"},
    {kAiInitialSpeed, ai_initial_speed, "ai_initial_speed"},
    {kAiSetCarOnLane, ai_set_car_on_lane, "ai_set_car_on_lane"},
};
// Taken from the array's own size, so adding or removing a row keeps the count right without
// another edit.
extern const size_t car_plan_routine_count = sizeof car_plan_routines / sizeof car_plan_routines[0];
