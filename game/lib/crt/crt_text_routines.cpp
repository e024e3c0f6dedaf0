/*
 * Ties the guest entry addresses from crt_text.h to their host routines and names. rt_strncmp and
 * rt_qsort have no row, as they have no known guest address.
 */
#include "game/lib/crt/crt_text.h"
#include "host/runtime/routine_table.h"

extern const RoutineRow crt_text_routines[] = {
    {kRtStrcmp, rt_strcmp, "rt_strcmp"},   {kRtAtoi, rt_atoi, "rt_atoi"},
    {kRtStrncpy, rt_strncpy, "rt_strncpy"}, {kRtTime, rt_time, "rt_time"},
    {kRtRand, rt_rand, "rt_rand"},         {kRtSrand, rt_srand, "rt_srand"},
    {kRtStricmp, rt_stricmp, "rt_stricmp"}, {kRtIsalnum, rt_isalnum, "rt_isalnum"},
    {kRtRoundTowardZero, rt_round_toward_zero, "rt_round_toward_zero"},
};
extern const size_t crt_text_routine_count = sizeof crt_text_routines / sizeof crt_text_routines[0];
