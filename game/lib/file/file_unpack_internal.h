#pragma once
// Helpers the packed-data decoders share: header fields, the output window and the damage report.
#include <cstdint>

#include "host/runtime/guest_memory.h"

// Size of the normal header, and of the extended one that carries three more bytes.
constexpr uint32_t kPackedHeaderBytes = 5;
constexpr uint32_t kPackedHeaderExtendedBytes = 8;

// Byte 0 then byte 1, big-endian.
inline uint32_t unpack_signature(uint32_t buffer) {
  return (static_cast<uint32_t>(guest_r8(buffer)) << 8) | guest_r8(buffer + 1);
}

inline bool unpack_is_marked(uint32_t buffer) {
  const uint8_t marker = guest_r8(buffer + 1);
  return marker == 0xFB || marker == 0x32;
}

// The 24-bit big-endian number at `at`.
inline uint32_t unpack_read_be24(uint32_t at) {
  return (static_cast<uint32_t>(guest_r8(at)) << 16) | (static_cast<uint32_t>(guest_r8(at + 1)) << 8) |
         guest_r8(at + 2);
}

// The unpacked size of a header of the given form.
inline uint32_t unpack_header_size(uint32_t buffer, bool extended) {
  return unpack_read_be24(buffer + (extended ? 5u : 2u));
}

// One past the last byte a decoder may write: the destination plus the unpacked size, never
// beyond guest memory.
inline uint32_t unpack_output_end(uint32_t destination, uint32_t size) {
  if (destination >= kGuestMemorySize) return destination;
  const uint64_t end = static_cast<uint64_t>(destination) + size;
  return end > kGuestMemorySize ? kGuestMemorySize : static_cast<uint32_t>(end);
}

// Logs why a decoder stopped on damaged data ("unpack: kind 10 at 00123456: ..."), with the
// offsets reached in the input (from the buffer's start) and the output.
void unpack_report_damage(uint32_t buffer, uint32_t input, uint32_t destination, uint32_t output,
                          const char* what);
