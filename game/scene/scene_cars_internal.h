#pragma once
// Field offsets and small arithmetic helpers shared by the car drawing's routines.
#include <climits>
#include <cstdint>

#include "game/car/car_record.h"

#include "game/scene/scene_cars.h"
#include "game/scene/scene_cars_neighbours.h"
#include "host/runtime/arith.h"
#include "host/runtime/dispatch.h"
#include "host/runtime/guest_memory.h"
#include "host/runtime/routine.h"

inline int32_t cars_rs32(uint32_t a) { return guest_rs32(a); }
inline void cars_ws32(uint32_t a, int32_t v) { guest_w32(a, static_cast<uint32_t>(v)); }
// Arithmetic shift right of a 32-bit value, as sar does.
inline int32_t cars_sar(int32_t v, uint32_t n) { return v >> (n & 31); }
// 32-bit products and sums that wrap as the processor's.
inline int32_t cars_mul(int32_t a, int32_t b) {
  return static_cast<int32_t>(static_cast<uint32_t>(a) * static_cast<uint32_t>(b));
}
inline int32_t cars_add(int32_t a, int32_t b) {
  return static_cast<int32_t>(static_cast<uint32_t>(a) + static_cast<uint32_t>(b));
}
inline int32_t cars_sub(int32_t a, int32_t b) {
  return static_cast<int32_t>(static_cast<uint32_t>(a) - static_cast<uint32_t>(b));
}
// Signed division truncating toward zero; a zero divisor is the processor's divide error.
inline int32_t cars_div(int32_t a, int32_t b, uint32_t at) {
  if (b == 0 || (b == -1 && a == INT32_MIN)) guest_trap(at, "divide error");
  return a / b;
}

// The current camera's world position.
inline uint32_t cars_camera_position() { return guest_r32(kCurrentCamera) + kCamViewPosition; }
inline uint32_t cars_view_matrix() { return guest_r32(kCurrentViewMatrix); }

// The node count of the loaded road: 4 x the chunk count.
inline int32_t cars_node_count() { return cars_mul(4, cars_rs32(kTsChunkCount)); }
