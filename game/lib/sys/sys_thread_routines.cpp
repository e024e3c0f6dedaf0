/*
 * Ties the thread component to the routine table: each row joins the entry constant that callers
 * pass to call or call_args, the host function that does the work and its name as text, and the
 * number of rows goes out beside them.
 */
#include "game/lib/sys/sys_thread.h"
#include "host/runtime/routine_table.h"

// A const object at namespace scope has internal linkage unless it is declared extern, so without
// that word other source files could not link to the table. In every row the function and the text
// carry the same name; keep them in step when renaming.
extern const RoutineRow sys_thread_routines[] = {
    {kThreadWaitHandles, thread_wait_handles, "thread_wait_handles"},
    {kThreadStartTrampoline, thread_start_trampoline, "thread_start_trampoline"},
    {kThreadModuleInit, thread_module_init, "thread_module_init"},
    {kThreadCreate, thread_create, "thread_create"},
    {kThreadUnsupported, thread_unsupported, "thread_unsupported"},
    {kThreadTerminate, thread_terminate, "thread_terminate"},
    {kThreadSleepMs, thread_sleep_ms, "thread_sleep_ms"},
    {kThreadSleepTicks, thread_sleep_ticks, "thread_sleep_ticks"},
    {kThreadIsCurrent, thread_is_current, "thread_is_current"},
    {kThreadGetPriority, thread_get_priority, "thread_get_priority"},
    {kThreadSetPriority, thread_set_priority, "thread_set_priority"},
    {kThreadEnterCritical, thread_enter_critical, "thread_enter_critical"},
    {kThreadLeaveCritical, thread_leave_critical, "thread_leave_critical"},
    {kThreadCreateEvent, thread_create_event, "thread_create_event"},
    {kThreadSetEvent, thread_set_event, "thread_set_event"},
    {kThreadTestEvent, thread_test_event, "thread_test_event"},
    {kThreadWaitEvent, thread_wait_event, "thread_wait_event"},
    {kThreadWaitEventTicks, thread_wait_event_ticks, "thread_wait_event_ticks"},
    {kThreadWaitAny, thread_wait_any, "thread_wait_any"},
    {kThreadCloseHandle, thread_close_handle, "thread_close_handle"},
    {kThreadCreateMutex, thread_create_mutex, "thread_create_mutex"},
    {kThreadLockMutex, thread_lock_mutex, "thread_lock_mutex"},
    {kThreadTryLockMutex, thread_try_lock_mutex, "thread_try_lock_mutex"},
    {kThreadLockMutexTicks, thread_lock_mutex_ticks, "thread_lock_mutex_ticks"},
    {kThreadUnlockMutex, thread_unlock_mutex, "thread_unlock_mutex"},
};
// Computed from the array itself, so adding or dropping a row needs no second edit.
extern const size_t sys_thread_routine_count = sizeof sys_thread_routines / sizeof sys_thread_routines[0];
