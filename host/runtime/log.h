#pragma once
// The host log (kvrpv.log in the user folder, mirrored to standard error) and fatal stops.
#include <string>

#if defined(__GNUC__)
#define KVRPV_PRINTF(fmt_index, first_arg) __attribute__((format(printf, fmt_index, first_arg)))
#else
#define KVRPV_PRINTF(fmt_index, first_arg)
#endif

// Folder that receives kvrpv.log; set once at start-up before the first line. Empty: standard
// error only.
void host_log_set_folder(const std::string& folder);

// Writes one formatted line to the log file (flushed at once) and to standard error.
void host_log(const char* format, ...) KVRPV_PRINTF(1, 2);

// Logs "FATAL: <message>" with the running guest thread's registers and stack and the scheduler
// dump, then ends the process with exit code 3 through the exit handlers.
[[noreturn]] void host_fatal(const char* format, ...) KVRPV_PRINTF(1, 2);

// Tests: when set, host_fatal calls the hook with the formatted message instead of ending the
// process (the hook must not return: it throws). Registers and dumps are still logged.
using HostFatalHook = void (*)(const char* message);
void host_fatal_set_hook(HostFatalHook hook);

// Routines run by the orderly exit and by fatal stops before the process ends (each at most once).
using HostExitHandler = void (*)();
void host_exit_handler_register(HostExitHandler handler);
void host_exit_handlers_run();
