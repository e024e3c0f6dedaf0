#pragma once
// The process-wide handler for faults that nothing else handles.
#include <cstdint>

struct CrashInfo {
  uint32_t code;           // Windows exception code (Linux signals are given the matching code)
  uint64_t module_offset;  // faulting instruction's offset from the start of the program's module
  uintptr_t access;        // address that could not be accessed (access violations), else 0
};

using CrashCallback = void (*)(const CrashInfo& info);

// Installs the handler; it runs `callback` on a stack of its own. The callback must not return.
void platform_crash_install(CrashCallback callback);

// Gives the calling thread its own stack for the crash handler (needed once per host thread on
// backends whose fault handlers run per thread; a no-op elsewhere).
void platform_crash_thread_init();
