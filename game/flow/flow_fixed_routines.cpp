/*
 * Pairs the program address of each fixed-point helper, and of two small car and track routines,
 * with its native function and name, as constant data with a row count.
 */
#include "game/flow/flow_fixed.h"
#include "host/runtime/routine_table.h"

// A const object at namespace scope is private to its file unless declared extern.
extern const RoutineRow flow_fixed_routines[] = {
    {kFxMulHalved, fx_mul_halved, "fx_mul_halved"},
    {kFxSqrt, fx_sqrt, "fx_sqrt"},
    {kFxAtan2_24bit, fx_atan2_24bit, "fx_atan2_24bit"},
    {kFxReciprocal, fx_reciprocal, "fx_reciprocal"},
    {kMatTranspose, mat_transpose, "mat_transpose"},
    {kVecCross, vec_cross, "vec_cross"},
    {kFxScaleByTable, fx_scale_by_table, "fx_scale_by_table"},
    {kFxRotateXy, fx_rotate_xy, "fx_rotate_xy"},
    {kCarLoadSpecText, car_load_spec_text, "car_load_spec_text"},
    {kFxFromInt, fx_from_int, "fx_from_int"},
    {kFxToInt, fx_to_int, "fx_to_int"},
    {kFxMul5, fx_mul5, "fx_mul5"},
    {kFxMul6, fx_mul6, "fx_mul6"},
    {kFxDiv2, fx_div2, "fx_div2"},
    {kGameMatchTrackCode, game_match_track_code, "game_match_track_code"},
};
// Computed from the array, so added rows are counted.
extern const size_t flow_fixed_routine_count = sizeof flow_fixed_routines / sizeof flow_fixed_routines[0];
