// Finding the road node nearest a position, walking from the node last found, and placing the
// main camera at a node.
#include "game/scene/scene_neighbours.h"
#include "game/scene/scene_track.h"
#include "game/scene/scene_track_internal.h"
#include "host/runtime/arith.h"
#include "host/runtime/routine.h"
#include "host/runtime/scheduler.h"

using scene_track::call_eax;

namespace {

struct Vec3 {
  uint32_t x, y, z;
};

Vec3 read_vec(uint32_t a) { return {guest_r32(a), guest_r32(a + 4), guest_r32(a + 8)}; }

uint32_t square(uint32_t v) { return v * v; }

// Squared horizontal distance in units of 1/256 world unit, as 32-bit unsigned numbers, from the
// differences b - a (the shift rounds down, so the order of the difference counts).
uint32_t dist_xz(const Vec3& a, const Vec3& b) {
  return square(x86_sar32(b.z - a.z, 8)) + square(x86_sar32(b.x - a.x, 8));
}

Vec3 node_position(uint32_t k) { return read_vec(scene_track::node_address(k) + kTnX); }

// (a + b) >> 1 per component, as the search forms it.
Vec3 mid_shift(const Vec3& a, const Vec3& b) {
  return {x86_sar32(a.x + b.x, 1), x86_sar32(a.y + b.y, 1), x86_sar32(a.z + b.z, 1)};
}

// (a + b) / 2 toward zero, as the placement forms it.
uint32_t half_toward_zero(uint32_t a, uint32_t b) {
  const int32_t s = static_cast<int32_t>(a + b);
  return static_cast<uint32_t>(s / 2);
}

// On an open road the node index is not masked: the table's 2,400 nodes are all there are.
bool node_exists(int32_t k) { return guest_r32(kTsCircuit) != 0 || (k >= 0 && k < static_cast<int32_t>(kTrackMaxNodes)); }

}  // namespace

void track_distance_sq_xz(GuestCpuState& c) {
  c.eax = dist_xz(read_vec(c.eax), read_vec(c.edx));
  ret(c);
}

void track_find_node(GuestCpuState& c) {
  const Vec3 p = read_vec(c.eax);
  const uint32_t word = c.edx;
  const uint32_t mask = guest_r32(kTsNodeMask);
  const bool circuit = guest_r32(kTsCircuit) != 0;
  const uint32_t start = guest_r32(word);
  uint32_t i = start;
  // The search's distance takes the differences P - Q.
  auto mid_dist = [&](uint32_t a, uint32_t b) { return dist_xz(mid_shift(node_position(a & mask), node_position(b & mask)), p); };
  if (i != 0xFFFFFFFFu && node_exists(static_cast<int32_t>(i)) && node_exists(static_cast<int32_t>(i + 1))) {
    for (;;) {
      const uint32_t g = i;
      const uint32_t d1 = mid_dist(g, g + 1);
      if (node_exists(static_cast<int32_t>(g + 2)) && mid_dist(g + 1, g + 2) < d1) {
        i = g + 1;
      } else if ((static_cast<int32_t>(g) > 0 || circuit) && mid_dist(g, g - 1) < d1) {
        i = g - 1;
      }
      if (i == g) break;
      guest_loop_tick();
    }
  }
  uint32_t result = i != start ? 1 : 0;
  if ((i & ~mask) != 0) {
    i &= mask;
    result = 1;
  }
  guest_w32(word, i);
  c.eax = result;
  ret(c);
}

void track_find_chunk(GuestCpuState& c) {
  KeepRegisters keep(c);
  const uint32_t position = c.eax, word = c.edx;
  const int32_t chunk = guest_rs32(word);
  GuestFrame frame(c, 4);
  guest_w32(frame.at(0), static_cast<uint32_t>(chunk) * 4);
  call_eax(c, kTrackFindNode, kTrackFindChunk, position, frame.at(0));
  const int32_t found = guest_rs32(frame.at(0)) / 4;
  guest_w32(word, static_cast<uint32_t>(found));
  c.eax = found != chunk ? 1 : 0;
  ret(c);
}

void cam_place_at_node(GuestCpuState& c) {
  KeepRegisters keep(c);
  constexpr uint32_t self = kCamPlaceAtNode;
  const uint32_t n = c.eax & guest_r32(kTsNodeMask);
  const uint32_t height = c.edx, side = c.ebx, yaw = c.ecx;
  // A node outside an open road's table has no position to place the camera at.
  if (!node_exists(static_cast<int32_t>(n)) || !node_exists(static_cast<int32_t>(n + 1))) {
    ret(c);
    return;
  }
  const uint32_t cam = kMainCamera;
  guest_w32(cam + kCamNode, n);
  guest_w32(cam + kCamRefresh, 1);
  const uint32_t node = scene_track::node_address(n);
  const Vec3 a = node_position(n), b = node_position((n + 1) & guest_r32(kTsNodeMask));
  const Vec3 anchor = read_vec(guest_r32(cam + kCamAnchor));
  uint32_t x = half_toward_zero(a.x, b.x) - anchor.x;
  uint32_t y = half_toward_zero(a.y, b.y) - anchor.y + height;
  uint32_t z = half_toward_zero(a.z, b.z) - anchor.z;
  const uint32_t heading = static_cast<uint32_t>(static_cast<int32_t>(guest_rs16(node + kTnHeading)));
  const uint32_t angle_a = static_cast<uint32_t>(static_cast<int32_t>(guest_rs16(node + kTnAngleA)));
  const uint32_t angle_b = static_cast<uint32_t>(static_cast<int32_t>(guest_rs16(node + kTnAngleB)));
  if (side != 0) {
    const int32_t t = side == 1 ? -static_cast<int32_t>(guest_r8(node + kTnLeftSide)) * 8192
                                : static_cast<int32_t>(guest_r8(node + kTnRightSide)) * 8192;
    const int32_t cos_h = static_cast<int32_t>(call_args(c, kFxCos, self, {heading << 2}));
    const int32_t sin_h = static_cast<int32_t>(call_args(c, kFxSin, self, {heading << 2}));
    const int32_t sin_b = static_cast<int32_t>(call_args(c, kFxSin, self, {angle_b << 2}));
    x += static_cast<uint32_t>(x86_fx_round64(x86_imul64(t, cos_h)));
    z -= static_cast<uint32_t>(x86_fx_round64(x86_imul64(t, sin_h)));
    y -= static_cast<uint32_t>(x86_fx_round64(x86_imul64(t, sin_b)));
  }
  guest_w32(cam + kCamOffsetX, x);
  guest_w32(cam + kCamOffsetY, y);
  guest_w32(cam + kCamOffsetZ, z);
  guest_w32(cam + kCamAngle0, 0u - (angle_a << 10));
  guest_w32(cam + kCamAngle1, yaw + (heading << 10));
  guest_w32(cam + kCamAngle2, angle_b << 10);
  guest_w32(kPlacedOffset + 0, x);
  guest_w32(kPlacedOffset + 4, y);
  guest_w32(kPlacedOffset + 8, z);
  const uint32_t current = guest_r32(kCurrentCamera);
  call_eax(c, kCamUpdate, self, current);
  call_eax(c, kTrackUpdateForCamera, self, current);
  ret(c);
}

void cam_apply_pending_placement(GuestCpuState& c) {
  KeepRegisters keep(c);
  const int32_t node = guest_rs32(kPendingPlacement);
  if (node >= 0) {
    call_eax(c, kCamPlaceAtNode, kCamApplyPendingPlacement, static_cast<uint32_t>(node), 0x20000, 0, 0);
    guest_w32(kPendingPlacement, 0xFFFFFFFFu);
  }
  ret(c);
}
