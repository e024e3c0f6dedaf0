// Memory calls: global and local blocks come from the guest heap; their handles are their
// addresses.
#include "host/runtime/guest_memory.h"
#include "host/runtime/log.h"
#include "host/win32/exports.h"
#include "host/win32/process_calls.h"

// (flags, size): flags are ignored; the block is zero-filled.
uint32_t GlobalAlloc(uint32_t args) {
  uint32_t size = emu_arg(args, 1);
  uint32_t address = guest_heap_alloc(size);
  host_log("GlobalAlloc %u -> %08x", size, address);
  return address;
}

uint32_t LocalAlloc(uint32_t args) {
  uint32_t size = emu_arg(args, 1);
  uint32_t address = guest_heap_alloc(size);
  host_log("LocalAlloc %u -> %08x", size, address);
  return address;
}

uint32_t GlobalLock(uint32_t args) { return emu_arg(args, 0); }

// A machine of 64 MB, as the game expects to find.
uint32_t GlobalMemoryStatus(uint32_t args) {
  static constexpr uint32_t kStatus[kMemoryStatusBytes / 4] = {
      kMemoryStatusBytes, 10, 0x4000000, 0x3000000, 0x8000000, 0x6000000, 0x7FF00000, 0x76C00000,
  };
  uint32_t record = emu_arg(args, 0);
  for (uint32_t i = 0; i < kMemoryStatusBytes / 4; ++i) guest_w32(record + 4 * i, kStatus[i]);
  return 0;
}
