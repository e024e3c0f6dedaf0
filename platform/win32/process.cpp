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

#include <objbase.h>
#include <shlobj.h>

#include "platform/win32/text.h"

std::string platform_process_program_path() {
  wchar_t path[32768];
  DWORD n = GetModuleFileNameW(nullptr, path, 32768);
  if (n == 0 || n >= 32768) return {};
  return win32_utf8(path);
}

std::string platform_local_appdata_folder() {
  char path[MAX_PATH] = {};
  if (FAILED(SHGetFolderPathA(nullptr, CSIDL_LOCAL_APPDATA, nullptr, 0, path))) return {};
  return path;
}

void platform_process_setup() {
  // winmm from the system folder, only for its timer resolution; without it nothing changes.
  if (HMODULE winmm = LoadLibraryExW(L"winmm.dll", nullptr, LOAD_LIBRARY_SEARCH_SYSTEM32)) {
    using TimeBeginPeriodFn = UINT(WINAPI*)(UINT);
    auto begin = reinterpret_cast<TimeBeginPeriodFn>(reinterpret_cast<void*>(GetProcAddress(winmm, "timeBeginPeriod")));
    if (begin) begin(1);
  }
  CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED);
}
