#include "platform/crash.h"

#include <windows.h>

namespace {
CrashCallback g_callback = nullptr;

// Stack kept back on every thread for the handler, so that a stack overflow can still be reported
// and the callback can format and log its message.
constexpr ULONG kGuaranteeBytes = 64 * 1024;

LONG WINAPI on_unhandled_exception(EXCEPTION_POINTERS* pointers) {
  const EXCEPTION_RECORD* record = pointers->ExceptionRecord;
  CrashInfo ci{};
  ci.code = static_cast<uint32_t>(record->ExceptionCode);
  auto pc = reinterpret_cast<uintptr_t>(record->ExceptionAddress);
  auto module = reinterpret_cast<uintptr_t>(GetModuleHandleW(nullptr));
  ci.module_offset = static_cast<uint64_t>(pc - module);
  // Access violations, in-page errors and stack overflows carry {read/write/execute, address}.
  switch (record->ExceptionCode) {
    case EXCEPTION_ACCESS_VIOLATION:
    case EXCEPTION_IN_PAGE_ERROR:
    case EXCEPTION_STACK_OVERFLOW:
      if (record->NumberParameters >= 2) ci.access = static_cast<uintptr_t>(record->ExceptionInformation[1]);
      break;
    default: break;
  }
  if (g_callback) g_callback(ci);
  TerminateProcess(GetCurrentProcess(), 4);
  return EXCEPTION_EXECUTE_HANDLER;
}
}  // namespace

void platform_crash_thread_init() {
  ULONG bytes = kGuaranteeBytes;
  SetThreadStackGuarantee(&bytes);
}

void platform_crash_install(CrashCallback callback) {
  g_callback = callback;
  platform_crash_thread_init();
  // No system error box: the report is ours.
  SetErrorMode(GetErrorMode() | SEM_FAILCRITICALERRORS | SEM_NOGPFAULTERRORBOX);
  SetUnhandledExceptionFilter(on_unhandled_exception);
}
