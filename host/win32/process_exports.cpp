/*
 * Binds the names of the process, console, module, memory, time and serial-port calls to their
 * emulated functions. A row gives the name, the count of argument words and the function, which
 * finds those words at its args address. Several names can share one function: GlobalFree and
 * LocalFree both free a guest heap block, and calls that need no work here point at a fixed answer
 * of 0 or 1. A row with a null name ends the table.
 */
#include "host/win32/comm_calls.h"
#include "host/win32/exports.h"
#include "host/win32/process_calls.h"
#include "host/win32/shared_calls.h"

// The one last-error value of the whole guest, not one per thread: GetLastError returns it and
// emu_process_reset clears it.
uint32_t emu_last_error = 0;

// The serial-port calls act on the ports a setting gives a host device (comm_calls.h); on any
// other handle they fail.
const EmuExport emu_process_exports[] = {
    {"GetVersion", 0, GetVersion},
    {"GetCommandLineA", 0, GetCommandLineA},
    {"GetEnvironmentStrings", 0, GetEnvironmentStrings},
    {"GetStdHandle", 1, GetStdHandle},
    {"GetFileType", 1, GetFileType},
    {"SetStdHandle", 2, emu_return_one},
    {"GetConsoleMode", 2, emu_return_zero},
    {"SetConsoleMode", 2, emu_return_zero},
    {"ReadConsoleInputA", 4, emu_return_zero},
    {"WriteConsoleA", 5, WriteConsoleA},
    {"GetModuleHandleA", 1, GetModuleHandleA},
    {"GetModuleFileNameA", 3, GetModuleFileNameA},
    {"GetProcAddress", 2, GetProcAddress},
    {"LoadLibraryA", 1, LoadLibraryA},
    {"GetLastError", 0, GetLastError},
    {"GetCurrentProcess", 0, GetCurrentProcess},
    {"GetCurrentProcessId", 0, emu_return_one},
    {"GetLocalTime", 1, GetLocalTime},
    {"GetTimeZoneInformation", 1, GetTimeZoneInformation},
    {"GetTickCount", 0, GetTickCount},
    {"GlobalAlloc", 2, GlobalAlloc},
    {"GlobalLock", 1, GlobalLock},
    {"GlobalUnlock", 1, emu_return_one},
    {"GlobalFree", 1, emu_heap_free},
    {"LocalAlloc", 2, LocalAlloc},
    {"LocalFree", 1, emu_heap_free},
    {"GlobalMemoryStatus", 1, GlobalMemoryStatus},
    {"OutputDebugStringA", 1, OutputDebugStringA},
    {"DebugBreak", 0, emu_return_zero},
    {"ExitProcess", 1, ExitProcess},
    {"SetPriorityClass", 2, emu_return_one},
    {"EscapeCommFunction", 2, EscapeCommFunction},
    {"GetCommModemStatus", 2, GetCommModemStatus},
    {"GetCommState", 2, GetCommState},
    {"PurgeComm", 2, PurgeComm},
    {"SetCommState", 2, SetCommState},
    {"SetCommTimeouts", 2, SetCommTimeouts},
    {"GetCommTimeouts", 2, GetCommTimeouts},
    {"SetupComm", 3, SetupComm},
    {"ClearCommError", 3, ClearCommError},
    {"GetOverlappedResult", 4, GetOverlappedResult},
    {nullptr, 0, nullptr},
};
