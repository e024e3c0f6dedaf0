/*
 * Lists the two memory fill routines by guest address, host function and name.
 */
#include "game/lib/sys/sys_fill.h"
#include "host/runtime/routine_table.h"

extern const RoutineRow sys_fill_routines[] = {
    {kMemFill, mem_fill, "mem_fill"},
    {kMemFillWords, mem_fill_words, "mem_fill_words"},
};
extern const size_t sys_fill_routine_count = sizeof sys_fill_routines / sizeof sys_fill_routines[0];
