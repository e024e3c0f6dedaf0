/*
 * Lists the tick service, the counter routines and the service tick by entry constant, host
 * function and name, including tick_thread and tick_timer_callback, whose entry constants are
 * handed to the thread and timer calls as plain numbers.
 */
#include "game/lib/sys/sys_tick.h"
#include "host/runtime/routine_table.h"

// Rows follow the groups of the component, not ascending addresses: tick_start at 0x48C60C is
// followed by sys_return_zero at 0x473320, so a search of this array cannot rely on order.
extern const RoutineRow sys_tick_routines[] = {
    {kTickThread, tick_thread, "tick_thread"},
    {kTickSetPriorityHook, tick_set_priority_hook, "tick_set_priority_hook"},
    {kTickTimerCallback, tick_timer_callback, "tick_timer_callback"},
    {kTickAddCallback, tick_add_callback, "tick_add_callback"},
    {kTickRemoveCallback, tick_remove_callback, "tick_remove_callback"},
    {kTickCallbackCount, tick_callback_count, "tick_callback_count"},
    {kTickStop, tick_stop, "tick_stop"},
    {kTickStart, tick_start, "tick_start"},
    {kSysReturnZero, sys_return_zero, "sys_return_zero"},
    {kTickNow, tick_now, "tick_now"},
    {kTickSince, tick_since, "tick_since"},
    {kTickLap, tick_lap, "tick_lap"},
    {kTickSetDeadline, tick_set_deadline, "tick_set_deadline"},
    {kTickWaitDeadline, tick_wait_deadline, "tick_wait_deadline"},
    {kTickDeadlinePassed, tick_deadline_passed, "tick_deadline_passed"},
    {kTickDelay, tick_delay, "tick_delay"},
    {kSysPrePresentNop, sys_pre_present_nop, "sys_pre_present_nop"},
    {kSysReturnOne, sys_return_one, "sys_return_one"},
    {kTickAddServiceCallback, tick_add_service_callback, "tick_add_service_callback"},
    {kTickRemoveServiceCallback, tick_remove_service_callback, "tick_remove_service_callback"},
    {kTickService, tick_service, "tick_service"},
};
// The division works here because the array's bound is known from its initializer.
extern const size_t sys_tick_routine_count = sizeof sys_tick_routines / sizeof sys_tick_routines[0];
