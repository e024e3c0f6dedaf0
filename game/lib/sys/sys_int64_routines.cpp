/*
 * Lists the 64-bit integer routines as rows of guest address, host function and name.
 */
#include "game/lib/sys/sys_int64.h"
#include "host/runtime/routine_table.h"

// The address constant and the function in a row must belong together, since all the functions
// share one signature.
extern const RoutineRow sys_int64_routines[] = {
    {kI64MulU32, i64_mul_u32, "i64_mul_u32"},
    {kI64MulS32, i64_mul_s32, "i64_mul_s32"},
    {kI64DivU32, i64_div_u32, "i64_div_u32"},
    {kI64DivS32, i64_div_s32, "i64_div_s32"},
    {kI64ModU32, i64_mod_u32, "i64_mod_u32"},
    {kI64ModS32, i64_mod_s32, "i64_mod_s32"},
    {kI64Add, i64_add, "i64_add"},
    {kI64Shl, i64_shl, "i64_shl"},
    {kI64Shr, i64_shr, "i64_shr"},
    {kI64Sar, i64_sar, "i64_sar"},
    {kI64Neg, i64_neg, "i64_neg"},
    {kI64FromI32Shl, i64_from_i32_shl, "i64_from_i32_shl"},
    {kI64DivFrac16, i64_div_frac16, "i64_div_frac16"},
};
// Follows the array size, so it needs no change when rows are added.
extern const size_t sys_int64_routine_count = sizeof sys_int64_routines / sizeof sys_int64_routines[0];
