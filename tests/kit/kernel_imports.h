#pragma once
// The game's kernel import slots that the system library's thread, event, mutex, wait and clock
// routines call through, and their binding to the real emulated calls, as the loader binds them.
#include <cstdint>

struct KitKernelImport {
  uint32_t slot;
  const char* name;
};
extern const KitKernelImport kKitKernelImports[];
extern const uint32_t kKitKernelImportCount;

// Binds every slot of kKitKernelImports to the emulated KERNEL32 call of its name (the test fails
// when one is missing).
void kit_bind_kernel_imports();
