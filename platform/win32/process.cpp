#include "platform/process.h"

#include <windows.h>

#include <cstdio>

void platform_process_exit(int code) {
  std::fflush(nullptr);
  // TerminateProcess skips the DLL detach notifications and the run-time's exit handlers, which
  // could block on locks that other threads still hold.
  TerminateProcess(GetCurrentProcess(), static_cast<UINT>(code));
  ExitProcess(static_cast<UINT>(code));
}
