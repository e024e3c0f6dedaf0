#pragma once
// Vec3 and Mat3 in guest memory: three and nine int32 16.16 values, matrices row by row.
#include <cstdint>

#include "host/runtime/guest_memory.h"

struct CarVec3 {
  int32_t v[3];
};
struct CarMat3 {
  int32_t m[9];  // element (i, j) at m[3 * i + j]
};

inline CarVec3 car_read_vec3(uint32_t a) {
  return {{guest_rs32(a), guest_rs32(a + 4), guest_rs32(a + 8)}};
}
inline void car_write_vec3(uint32_t a, const CarVec3& v) {
  for (uint32_t i = 0; i < 3; ++i) guest_w32(a + 4 * i, static_cast<uint32_t>(v.v[i]));
}
inline CarMat3 car_read_mat3(uint32_t a) {
  CarMat3 m;
  for (uint32_t i = 0; i < 9; ++i) m.m[i] = guest_rs32(a + 4 * i);
  return m;
}
inline void car_write_mat3(uint32_t a, const CarMat3& m) {
  for (uint32_t i = 0; i < 9; ++i) guest_w32(a + 4 * i, static_cast<uint32_t>(m.m[i]));
}
