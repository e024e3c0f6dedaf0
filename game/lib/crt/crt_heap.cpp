// malloc and free over the guest heap.
#include "game/lib/crt/crt_text.h"

#include "host/runtime/guest_memory.h"

// A request larger than the whole heap answers 0 instead of ending in the heap's fatal stop.
uint32_t crt_malloc(uint32_t n) {
  if (n > kGuestHeapEnd - kGuestHeapStart - 32) return 0;
  return guest_heap_alloc(n);
}

void crt_free(uint32_t address) {
  if (address != 0) guest_heap_free(address);
}
