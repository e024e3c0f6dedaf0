#include "platform/memory.h"

#include <windows.h>

#include <cstdio>
#include <cstring>

uint8_t* platform_memory_reserve(size_t reserve_bytes, size_t commit_bytes) {
  void* base = VirtualAlloc(nullptr, reserve_bytes, MEM_RESERVE, PAGE_NOACCESS);
  if (!base) return nullptr;
  if (!VirtualAlloc(base, commit_bytes, MEM_COMMIT, PAGE_READWRITE)) {
    VirtualFree(base, 0, MEM_RELEASE);
    return nullptr;
  }
  return static_cast<uint8_t*>(base);
}

void platform_memory_zero(uint8_t* base, size_t commit_bytes) {
  // Freshly committed pages are demand-zero, so only the pages that were touched cost anything.
  if (!VirtualFree(base, commit_bytes, MEM_DECOMMIT)) {
    std::memset(base, 0, commit_bytes);
    return;
  }
  if (!VirtualAlloc(base, commit_bytes, MEM_COMMIT, PAGE_READWRITE)) {
    // The range was given back and the system will not let us have it again: every later guest
    // access would fault, so stop here with a reason rather than at some unrelated access.
    std::fprintf(stderr, "platform: cannot recommit guest memory (error %lu)\n", GetLastError());
    std::fflush(stderr);
    TerminateProcess(GetCurrentProcess(), 3);
  }
}
