#pragma once
// A function of a system library, looked up at run time (nullptr when the library or the function
// is not there).
#include <windows.h>

template <typename Fn>
Fn system_function(const wchar_t* module, const char* name) {
  HMODULE m = GetModuleHandleW(module);
  if (!m) m = LoadLibraryW(module);
  return m ? reinterpret_cast<Fn>(reinterpret_cast<void*>(GetProcAddress(m, name))) : nullptr;
}
