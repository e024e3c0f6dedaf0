#include "host/win32/crc32.h"

#include "host/runtime/crc32.h"

// The standard form is the release check's register with the inversions at both ends.
uint32_t emu_crc32(const void* data, size_t n, uint32_t crc) {
  return ~crc32_update(~crc, static_cast<const uint8_t*>(data), n);
}
