/*
 * Binds the names of the thread, TLS, event, mutex, wait and handle calls to their emulated
 * functions, so that a lookup by name can find the function and its argument count.
 */
#include "host/win32/exports.h"
#include "host/win32/kernel_objects.h"

// The number is the count of argument words, 7 for DuplicateHandle and 0 for TlsAlloc; the null
// row ends the table.
const EmuExport emu_kernel_object_exports[] = {
    {"GetCurrentThread", 0, GetCurrentThread},
    {"GetCurrentThreadId", 0, GetCurrentThreadId},
    {"DuplicateHandle", 7, DuplicateHandle},
    {"TlsAlloc", 0, TlsAlloc},
    {"TlsFree", 1, TlsFree},
    {"TlsGetValue", 1, TlsGetValue},
    {"TlsSetValue", 2, TlsSetValue},
    {"ExitThread", 1, ExitThread},
    {"SetThreadPriority", 2, SetThreadPriority},
    {"GetThreadPriority", 1, GetThreadPriority},
    {"CreateThread", 6, CreateThread},
    {"ResumeThread", 1, ResumeThread},
    {"TerminateThread", 2, TerminateThread},
    {"SleepEx", 2, SleepEx},
    {"CreateEventA", 4, CreateEventA},
    {"SetEvent", 1, SetEvent},
    {"CreateMutexA", 3, CreateMutexA},
    {"ReleaseMutex", 1, ReleaseMutex},
    {"WaitForSingleObject", 2, WaitForSingleObject},
    {"WaitForMultipleObjectsEx", 5, WaitForMultipleObjectsEx},
    {"CloseHandle", 1, CloseHandle},
    {nullptr, 0, nullptr},
};
