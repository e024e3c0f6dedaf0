#include "game/car/car_plan.h"
#include "host/runtime/routine_table.h"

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
};
extern const size_t car_plan_routine_count = sizeof car_plan_routines / sizeof car_plan_routines[0];
