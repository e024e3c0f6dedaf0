#pragma once
// Helpers the packed-data decoders share: header fields, the output window and the damage report.
#include <algorithm>
#include <cstdint>
#include <cstring>

#include "host/runtime/guest_memory.h"
#include "host/runtime/scheduler.h"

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

// The 24-bit big-endian number at `at`; bytes beyond the end of guest memory read as 0 (a header
// cut short by the end of memory).
inline uint32_t unpack_read_be24(uint32_t at) {
  auto byte = [](uint64_t a) { return a < kGuestMemorySize ? uint32_t{guest_r8(static_cast<uint32_t>(a))} : 0u; };
  return (byte(at) << 16) | (byte(uint64_t{at} + 1) << 8) | byte(uint64_t{at} + 2);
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

// The processor's forward byte move (rep movsb, as guest_copy_forward), for the decoders' many
// short copies: a destination strictly inside (src, src + n) repeats the source pattern, any other
// case is an ordinary move.
[[gnu::always_inline]] inline void unpack_copy_forward(const GuestView& m, uint32_t dst, uint32_t src, uint32_t n) {
  uint8_t* d = m.ptr(dst);
  const uint8_t* s = m.ptr(src);
  if (dst > src && dst - src < n) {
    const uint32_t distance = dst - src;
    if (distance == 1) {
      std::memset(d, s[0], n);
    } else if (distance >= 8) {
      // Every 8-byte piece reads only bytes already written.
      uint32_t i = 0;
      for (; i + 8 <= n; i += 8) std::memcpy(d + i, s + i, 8);
      if (i < n) std::memcpy(d + n - 8, s + n - 8, 8);
    } else {
      for (uint32_t i = 0; i < n; ++i) d[i] = s[i];
    }
    return;
  }
  const bool apart = uint64_t{dst} + n <= src || uint64_t{src} + n <= dst;
  if (apart && n > 16 && n <= 64) {
    // Sixteen bytes at a time, the last piece ending at the end.
    for (uint32_t i = 0; i + 16 < n; i += 16) std::memcpy(d + i, s + i, 16);
    std::memcpy(d + n - 16, s + n - 16, 16);
    return;
  }
  if (apart && n <= 16) {
    if (n >= 8) {
      std::memcpy(d, s, 8);
      std::memcpy(d + n - 8, s + n - 8, 8);
    } else if (n >= 4) {
      std::memcpy(d, s, 4);
      std::memcpy(d + n - 4, s + n - 4, 4);
    } else {
      for (uint32_t i = 0; i < n; ++i) d[i] = s[i];
    }
    return;
  }
  std::memmove(d, s, n);
}

// n bytes from host memory, the short copies without a call.
[[gnu::always_inline]] inline void unpack_put(const GuestView& m, uint32_t dst, const uint8_t* s, uint32_t n) {
  uint8_t* d = m.ptr(dst);
  if (n > 16) {
    std::memcpy(d, s, n);
  } else if (n >= 8) {
    uint64_t a, b;
    std::memcpy(&a, s, 8);
    std::memcpy(&b, s + n - 8, 8);
    std::memcpy(d, &a, 8);
    std::memcpy(d + n - 8, &b, 8);
  } else if (n >= 4) {
    uint32_t a, b;
    std::memcpy(&a, s, 4);
    std::memcpy(&b, s + n - 4, 4);
    std::memcpy(d, &a, 4);
    std::memcpy(d + n - 4, &b, 4);
  } else if (n != 0) {
    const uint8_t a = s[0], b = s[n / 2], c = s[n - 1];
    d[0] = a;
    d[n / 2] = b;
    d[n - 1] = c;
  }
}

// n bytes of one value, the short fills without a call.
[[gnu::always_inline]] inline void unpack_fill(const GuestView& m, uint32_t dst, uint8_t value, uint32_t n) {
  uint8_t* d = m.ptr(dst);
  if (n > 64) {
    std::memset(d, value, n);
  } else if (n > 16) {
    uint8_t pattern[16];
    std::memset(pattern, value, 16);
    for (uint32_t i = 0; i + 16 < n; i += 16) std::memcpy(d + i, pattern, 16);
    std::memcpy(d + n - 16, pattern, 16);
  } else if (n >= 8) {
    const uint64_t pattern = 0x0101010101010101ull * value;
    std::memcpy(d, &pattern, 8);
    std::memcpy(d + n - 8, &pattern, 8);
  } else if (n >= 4) {
    const uint32_t pattern = 0x01010101u * value;
    std::memcpy(d, &pattern, 4);
    std::memcpy(d + n - 4, &pattern, 4);
  } else if (n != 0) {
    d[0] = value;
    d[n / 2] = value;
    d[n - 1] = value;
  }
}

// Runs body(from, to) over [begin, end) in pieces, charging one loop back-edge per element at
// once: a piece ends where the per-element loop's time-slice point would fall, and that element's
// back-edge is charged alone, so the thread yields after the same element as it did.
template <typename Body>
inline void unpack_ticked(uint32_t begin, uint32_t end, Body&& body) {
  uint32_t a = begin;
  while (a < end) {
    const int32_t budget = guest_slice_budget;
    if (budget > 0) {
      const uint32_t k = std::min(end - a, static_cast<uint32_t>(budget));
      body(a, a + k);
      guest_slice_budget -= static_cast<int32_t>(k);
      a += k;
      continue;
    }
    body(a, a + 1);
    guest_loop_tick();
    ++a;
  }
}
