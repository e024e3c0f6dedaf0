#pragma once
// The host log (kvrpv.log in the user folder, mirrored to standard error) and fatal stops.
#include <cstdint>
#include <string>

#if defined(__GNUC__)
#define KVRPV_PRINTF(fmt_index, first_arg) __attribute__((format(printf, fmt_index, first_arg)))
#else
#define KVRPV_PRINTF(fmt_index, first_arg)
#endif

// Folder that receives kvrpv.log; set once at start-up before the first line. Empty: standard
// error only. Setting it again (tests) closes the open file; the next line opens the new one.
void host_log_set_folder(const std::string& folder);
// The folder given above ("" when none), for texts that tell the player where the log is.
const char* host_log_folder();

// Writes one formatted line to the log file (flushed at once) and to standard error. The file is
// opened, replacing any earlier one, by the first line; when it cannot be opened, lines go to
// standard error only. Lines have no length limit and reach the file whole from any thread.
void host_log(const char* format, ...) KVRPV_PRINTF(1, 2);

// Logs "FATAL: <message>" (cut to 1023 characters) with the running guest thread's registers and
// stack and, the first time, the scheduler dump, then ends the process with exit code 3 after the
// exit handlers.
[[noreturn]] void host_fatal(const char* format, ...) KVRPV_PRINTF(1, 2);

// Tests: when set, host_fatal calls the hook with the formatted message instead of ending the
// process (the hook must not return: it throws). Registers and dumps are still logged. Setting
// the hook also re-arms the one-time scheduler dump.
using HostFatalHook = void (*)(const char* message);
void host_fatal_set_hook(HostFatalHook hook);

// The game address a fatal stop names: the return address of the innermost call open on the
// running guest thread's record, when that call returns to the game's code; 0 when no guest
// thread runs, no call is open, or the innermost one was made by the host.
uint32_t host_fatal_game_address();

// Tells the player about a fatal stop before the process ends: called once, on the stopping
// thread, with the message and the guest address the stop applies to (host_fatal_game_address).
// It returns once the player has read it. The program sets it at start-up; without one the log
// alone has the message.
using HostFatalDialog = void (*)(const char* message, uint32_t address);
void host_fatal_set_dialog(HostFatalDialog dialog);

// Routines run by the orderly exit and by fatal stops before the process ends. Each runs at most
// once; a thread that reaches a handler another thread is running waits until it has finished,
// so the process never ends in the middle of one. A handler that itself ends up here (a fatal stop
// inside a handler) skips the handlers already running on its thread.
using HostExitHandler = void (*)();
void host_exit_handler_register(HostExitHandler handler);
void host_exit_handlers_run();

// A fatal stop or a crash report is ending the process (its dialog may be open for a while on its
// own thread): the main thread's pump then does nothing, so no orderly exit with code 0 (a
// KVR_RUN_S limit, a close request) overtakes it. Set by host_fatal and the crash filter.
void host_process_stopping_set();
bool host_process_stopping();
// That stop's dialog is open: the player is reading why the game ends. The orderly exit's limit on
// how long it waits for a stop to end the process does not run meanwhile. Set around the dialog by
// host_fatal and the crash filter.
void host_stop_dialog_open_set(bool open);
bool host_stop_dialog_open();
// Tests: how many fatal stops wait while another thread's stop shows its dialog.
int host_fatal_stops_waiting();
// Tests: forgets every registered handler and the stop under way.
void host_exit_handlers_reset();
