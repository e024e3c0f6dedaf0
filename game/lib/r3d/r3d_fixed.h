#pragma once
// Small fixed-point helpers of the 3D library: 32-bit wrapping arithmetic as the processor does
// it, guest Vec3 access and the table reads of the trigonometry.
#include <cstdint>

#include "game/lib/r3d/r3d.h"
#include "host/runtime/guest_memory.h"

namespace r3d {

inline int32_t wrap_add(int32_t a, int32_t b) {
  return static_cast<int32_t>(static_cast<uint32_t>(a) + static_cast<uint32_t>(b));
}
inline int32_t wrap_sub(int32_t a, int32_t b) {
  return static_cast<int32_t>(static_cast<uint32_t>(a) - static_cast<uint32_t>(b));
}
inline int32_t wrap_neg(int32_t a) { return static_cast<int32_t>(0u - static_cast<uint32_t>(a)); }
inline int32_t wrap_mul(int32_t a, int32_t b) {
  return static_cast<int32_t>(static_cast<uint32_t>(a) * static_cast<uint32_t>(b));
}
// Arithmetic right shift (count taken mod 32, as sar does).
inline int32_t sar(int32_t v, uint32_t count) { return v >> (count & 31u); }

struct Vec {
  int32_t v[3];
};

inline Vec vec_read(uint32_t address) {
  return {{guest_rs32(address), guest_rs32(address + 4), guest_rs32(address + 8)}};
}
inline void vec_write(uint32_t address, const Vec& v) {
  guest_w32(address, static_cast<uint32_t>(v.v[0]));
  guest_w32(address + 4, static_cast<uint32_t>(v.v[1]));
  guest_w32(address + 8, static_cast<uint32_t>(v.v[2]));
}

// Entry k of the game's quarter-wave sine table.
inline int32_t sine_entry(uint32_t k) { return guest_rs32(kSineTable + 4 * k); }

// The table sine and cosine of a 10-bit angle (no correction term).
inline int32_t table_sin10(uint32_t angle) {
  const uint32_t i = angle & 255u;
  int32_t value = (angle & 0x100u) ? sine_entry(256 - i) : sine_entry(i);
  return (angle & 0x200u) ? wrap_neg(value) : value;
}
inline int32_t table_cos10(uint32_t angle) {
  const uint32_t i = angle & 255u;
  int32_t value = (angle & 0x100u) ? sine_entry(i) : sine_entry(256 - i);
  return (((angle >> 8) ^ (angle >> 9)) & 1u) ? wrap_neg(value) : value;
}

}  // namespace r3d
