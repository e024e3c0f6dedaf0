/*
 * Lists the background thread routines and the millisecond clock by guest address, each with its
 * C++ function and its name as text.
 */
#include "game/lib/sys/sys_background.h"
#include "host/runtime/routine_table.h"

extern const RoutineRow sys_background_routines[] = {
    {kSysClockMs, sys_clock_ms, "sys_clock_ms"},
    {kThreadBackgroundBody, thread_background_body, "thread_background_body"},
    {kThreadBackgroundStop, thread_background_stop, "thread_background_stop"},
    {kThreadBackgroundStart, thread_background_start, "thread_background_start"},
    {kThreadBackgroundAdd, thread_background_add, "thread_background_add"},
    {kThreadBackgroundRemove, thread_background_remove, "thread_background_remove"},
    {kThreadBackgroundSignal, thread_background_signal, "thread_background_signal"},
};
// Computed where the array's full type is visible; 7 rows here.
extern const size_t sys_background_routine_count =
    sizeof sys_background_routines / sizeof sys_background_routines[0];
