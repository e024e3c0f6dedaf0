/*
 * Binds the guest addresses of the window and key-ring routines to the host functions that carry
 * them out, each with its name as text. The rows and their count are exported together, so that
 * code elsewhere can walk the table without knowing its length.
 */
#include "game/lib/sys/sys_keyring.h"
#include "game/lib/sys/sys_wnd.h"
#include "host/runtime/routine_table.h"

// A const array at namespace scope is local to its file by default; extern makes it visible to the
// others.
extern const RoutineRow sys_wnd_routines[] = {
    {kWndCompareEntries, wnd_compare_entries, "wnd_compare_entries"},
    {kWndRegisterHandler, wnd_register_handler, "wnd_register_handler"},
    {kWndPost, wnd_post, "wnd_post"},
    {kWndSetActivationHook, wnd_set_activation_hook, "wnd_set_activation_hook"},
    {kWndSetCursorPos, wnd_set_cursor_pos, "wnd_set_cursor_pos"},
    {kWndPutKey, wnd_put_key, "wnd_put_key"},
    {kWndReadKey, wnd_read_key, "wnd_read_key"},
    {kWndOnReactivate, wnd_on_reactivate, "wnd_on_reactivate"},
    {kWndOnActivateApp, wnd_on_activate_app, "wnd_on_activate_app"},
    {kWndOnDestroy, wnd_on_destroy, "wnd_on_destroy"},
    {kWndOnSizeMove, wnd_on_size_move, "wnd_on_size_move"},
    {kWndOnChar, wnd_on_char, "wnd_on_char"},
    {kWndOnKeyDown, wnd_on_key_down, "wnd_on_key_down"},
    {kWndOnKeyUp, wnd_on_key_up, "wnd_on_key_up"},
    {kWndOnButtonDown, wnd_on_button_down, "wnd_on_button_down"},
    {kWndOnMouseUpMove, wnd_on_mouse_up_move, "wnd_on_mouse_up_move"},
    {kWndOnPaint, wnd_on_paint, "wnd_on_paint"},
    {kWndProc, wnd_proc, "wnd_proc"},
    {kWndThread, wnd_thread, "wnd_thread"},
    {kWndStart, wnd_start, "wnd_start"},
    {kWndShutdown, wnd_shutdown, "wnd_shutdown"},
    {kWndSetKeyRingSize, wnd_set_key_ring_size, "wnd_set_key_ring_size"},
};
// Worked out from the array itself, so an added row is counted without further change.
extern const size_t sys_wnd_routine_count = sizeof sys_wnd_routines / sizeof sys_wnd_routines[0];
