/*
 * Lists the diagnostic and debug text routines as rows of guest address, host function and name.
 */
#include "game/lib/sys/sys_debug_text.h"
#include "game/lib/sys/sys_diag.h"
#include "host/runtime/routine_table.h"

// Each row must pair an address constant with the function written for it, since the compiler
// cannot detect a mismatch. The extern gives the const array external linkage, which it would
// otherwise lack.
extern const RoutineRow sys_diag_routines[] = {
    {kDiagFatal, diag_fatal, "diag_fatal"},
    {kDiagDebuggerPrintf, diag_debugger_printf, "diag_debugger_printf"},
    {kDiagConsolePrintf, diag_console_printf, "diag_console_printf"},
    {kDiagLastError, diag_last_error, "diag_last_error"},
    {kDiagTakeOsError, diag_take_os_error, "diag_take_os_error"},
    {kDiagSetError, diag_set_error, "diag_set_error"},
    {kDiagTextPrintf, diag_text_printf, "diag_text_printf"},
    {kDiagTextPrintfAt, diag_text_printf_at, "diag_text_printf_at"},
    {kDiagTextWrite, diag_text_write, "diag_text_write"},
    {kDiagTextScroll, diag_text_scroll, "diag_text_scroll"},
    {kDiagTextClear, diag_text_clear, "diag_text_clear"},
    {kDiagTextSetRow, diag_text_set_row, "diag_text_set_row"},
    {kDiagTextSetColour, diag_text_set_colour, "diag_text_set_colour"},
};
// Derived from the array, so added rows are counted automatically.
extern const size_t sys_diag_routine_count = sizeof sys_diag_routines / sizeof sys_diag_routines[0];
