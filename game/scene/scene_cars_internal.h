#pragma once
// Field offsets and small arithmetic helpers shared by the car drawing's routines.
#include <climits>
#include <cstdint>

#include "game/scene/scene_cars.h"
#include "game/scene/scene_cars_neighbours.h"
#include "host/runtime/arith.h"
#include "host/runtime/dispatch.h"
#include "host/runtime/guest_memory.h"
#include "host/runtime/routine.h"

// The car record fields the car drawing reads and writes, beyond those of car_record.h.
namespace cars_f {
constexpr uint32_t kForwardSpeed = 104;
constexpr uint32_t kDrawnHeading = 849;
constexpr uint32_t kDrawnPoint = 857;   // Vec3
constexpr uint32_t kForward = 877;      // Vec3, as long as the car
constexpr uint32_t kSide = 889;         // Vec3, as wide as the car
constexpr uint32_t kBodyRoll = 869;
constexpr uint32_t kBodyPitch = 873;
constexpr uint32_t kViewPosition = 913;  // Vec3, view units
constexpr uint32_t kNodeProgress = 925;
constexpr uint32_t kFrontSkid = 1029;
constexpr uint32_t kRearSkid = 1033;
constexpr uint32_t kFrontSlide = 1061;  // byte
constexpr uint32_t kRearSlide = 1062;   // byte
constexpr uint32_t kSurface = 1186;
constexpr uint32_t kCarModel = 1162;
constexpr uint32_t kTableNodeAhead = 833;
constexpr uint32_t kTableNodeBehind = 837;
constexpr uint32_t kDetailedObject = 1326;
constexpr uint32_t kGroups = 1470;       // 4 x {selector, count, list}
constexpr uint32_t kWheelImages = 1518;  // 4 pointers
constexpr uint32_t kFrontMaterial = 1534, kFrontImage = 1538, kRearMaterial = 1542, kRearImage = 1546;
constexpr uint32_t kFrontPartA = 1550, kFrontPartB = 1554;
constexpr uint32_t kReferenceVertex = 1558;
constexpr uint32_t kLowObject = 1638;
constexpr uint32_t kLowDetail = 1934;
}  // namespace cars_f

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
