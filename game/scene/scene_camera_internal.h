#pragma once
// What the camera and view files share: register calls, Vec3 access, angle forms and the
// register keeping of routines that return nothing or only eax.
#include <cstdint>

#include "game/scene/scene_camera_neighbours.h"
#include "host/runtime/arith.h"
#include "host/runtime/cpu_state.h"
#include "host/runtime/guest_memory.h"
#include "host/runtime/routine.h"
#include "game/race/race_cars.h"

namespace scene_camera {

inline uint32_t call_regs(GuestCpuState& c, uint32_t target, uint32_t caller, uint32_t eax, uint32_t edx = 0,
                          uint32_t ebx = 0, uint32_t ecx = 0) {
  c.eax = eax;
  c.edx = edx;
  c.ebx = ebx;
  c.ecx = ecx;
  call(c, target, caller);
  return c.eax;
}

struct V3 {
  int32_t x = 0, y = 0, z = 0;
};
inline V3 rd_vec(uint32_t a) { return {guest_rs32(a), guest_rs32(a + 4), guest_rs32(a + 8)}; }
inline void wr_vec(uint32_t a, const V3& v) {
  guest_w32(a, x86_u32(v.x));
  guest_w32(a + 4, x86_u32(v.y));
  guest_w32(a + 8, x86_u32(v.z));
}

inline int32_t add(int32_t a, int32_t b) { return x86_i32(x86_u32(a) + x86_u32(b)); }
inline int32_t sub(int32_t a, int32_t b) { return x86_i32(x86_u32(a) - x86_u32(b)); }
inline int32_t mul(int32_t a, int32_t b) { return x86_i32(x86_u32(a) * x86_u32(b)); }
inline int32_t neg(int32_t a) { return x86_i32(0u - x86_u32(a)); }
inline int32_t sar(int32_t a, uint32_t n) { return x86_i32(x86_sar32(x86_u32(a), n)); }
// p . q: (p >> 8) x (q >> 8) in 32 bits.
inline int32_t coarse(int32_t p, int32_t q) { return mul(sar(p, 8), sar(q, 8)); }
// A signed division toward zero as the processor does it, trapping where it would fault.
int32_t idiv(int32_t a, int32_t b, uint32_t site);

// Address of road node k (masked with the node mask).
inline uint32_t node_at(uint32_t k) { return guest_r32(kTrackNodeTable) + kTrackNodeBytes * (k & guest_r32(kTsNodeMask)); }
// A node's heading as a 24-bit angle: the word at +22 shifted right by 6 with the low 10 bits clear.
inline int32_t node_heading24(uint32_t node) { return x86_i32(x86_sar32(guest_r32(node + kTnAngleB), 6) & ~0x3FFu); }

inline uint32_t primary_view(uint32_t camera) { return guest_r32(camera + kCamPrimaryView); }
inline uint32_t current_primary_view() { return primary_view(guest_r32(kCurrentCamera)); }
inline uint32_t layout_at(uint32_t index) {
  return kViewLayouts + kViewLayoutSetBytes * guest_r32(kLayoutSet) + kViewLayoutBytes * index;
}
inline uint32_t window_at(uint32_t index) {
  return kViewWindows + kViewWindowSetBytes * guest_r32(kLayoutSet) + kViewWindowBytes * index;
}

}  // namespace scene_camera
