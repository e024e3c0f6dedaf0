/*
 * Reserves address space, makes its first commit_bytes usable and later zeroes that part in place.
 * The pages after it stay PROT_NONE, so touching them faults.
 */
#include "platform/memory.h"

#include <sys/mman.h>

uint8_t* platform_memory_reserve(size_t reserve_bytes, size_t commit_bytes) {
  void* p = mmap(nullptr, reserve_bytes, PROT_NONE, MAP_PRIVATE | MAP_ANONYMOUS | MAP_NORESERVE, -1, 0);
  if (p == MAP_FAILED) return nullptr;
  if (mprotect(p, commit_bytes, PROT_READ | PROT_WRITE) != 0) {
    munmap(p, reserve_bytes);
    return nullptr;
  }
  return static_cast<uint8_t*>(p);
}

void platform_memory_zero(uint8_t* base, size_t commit_bytes) {
  // Anonymous private pages read back as zero after MADV_DONTNEED.
  madvise(base, commit_bytes, MADV_DONTNEED);
}
