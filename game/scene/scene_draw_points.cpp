// The view points of the drawable window: the world points of the track and of its track-side
// objects shifted by the depth shift and moved to the camera, rotated into the current view, the
// chunk direction across the camera's chunk, the nearest points held inside the lateral and
// vertical limits and pulled onto the near depth, and all of them projected; one point at a time
// for the side walls and the cars. The draw depth's pending request and the frame-rate
// measurement of the automatic depth.
#include "game/scene/scene_draw_internal.h"

using namespace scene_draw;

namespace scene_draw {

V3 draw_near_pull(V3 p, int32_t d, const V3& dir, uint32_t site) {
  GuestCpuState t{};
  const int32_t num = sub(d, p.z);
  t.eax = x86_u32(num);
  t.edx = num < 0 ? 0xFFFFFFFFu : 0;
  x86_idiv32(t, x86_u32(dir.z), site);
  const uint32_t whole = t.eax;
  const int64_t fraction_dividend = int64_t{x86_i32(t.edx)} * 65536;
  t.eax = static_cast<uint32_t>(static_cast<uint64_t>(fraction_dividend));
  t.edx = static_cast<uint32_t>(static_cast<uint64_t>(fraction_dividend) >> 32);
  x86_idiv32(t, x86_u32(dir.z), site);
  const int32_t q = x86_i32(whole * 65536u + t.eax);
  p.x = add(p.x, x86_fxmul_round(q, dir.x));
  p.y = add(p.y, x86_fxmul_round(q, dir.y));
  p.z = d;
  return p;
}

void draw_set_walk_clip() {
  const uint32_t w = guest_r32(guest_r32(kCurrentViewDescriptor) + kVdWindowPtr);
  const uint32_t left = guest_r32(w + kVwLeft), top = guest_r32(w + kVwTop);
  guest_w32(kWalkClipLeft, left);
  guest_w32(kWalkClipTop, top);
  guest_w32(kWalkClipRight, left + guest_r32(w + kVwDrawnWidth));
  guest_w32(kWalkClipBottom, top + guest_r32(w + kVwDrawnHeight));
}

void draw_poly_slot(GuestCpuState& c, uint32_t slot, uint32_t caller, uint32_t texture, uint32_t edx, uint32_t ebx) {
  KeepAllRegisters keep(c);
  c.eax = texture;
  c.edx = edx;
  c.ebx = ebx;
  push(c, caller);
  guest_dispatch(c, guest_r32(kPolyRoutineTable + 4 * slot));
}

}  // namespace scene_draw

namespace {

uint32_t points_depth_shift() { return guest_r8(kDepthShift) & 31u; }

uint32_t points_capped(uint32_t n) { return n < kViewPointCapacity ? n : kViewPointCapacity; }

V3 points_at(uint32_t buffer, uint32_t i) { return rd_vec(buffer + kVec3Bytes * i); }

int32_t points_clamp(int32_t v, int32_t limit) {
  if (v > limit) return limit;
  if (v < neg(limit)) return neg(limit);
  return v;
}

int32_t points_clamp_depth(int32_t v) {
  if (v > kDrawDepthMax) return kDrawDepthMax;
  if (v < kDrawDepthMin + 1) return kDrawDepthMin;
  return v;
}

}  // namespace

void track_prepare_view_points(GuestCpuState& c) {
  KeepAllRegisters keep(c);
  constexpr uint32_t self = kTrackPrepareViewPoints;
  const uint32_t s = points_depth_shift();
  const int32_t near = sar(guest_rs32(kNearDepthUnshifted), s);
  guest_w32(guest_r32(kCurrentViewDescriptor) + kVdNearDepth, x86_u32(near));
  const uint32_t camera = guest_r32(kCurrentCamera);
  const V3 eye = rd_vec(camera + kCamViewPosition);
  GuestFrame frame(c, kVec3Bytes);
  const uint32_t offset = frame.at(0);
  wr_vec(offset, {sar(neg(eye.x), s), sar(neg(eye.y), s), sar(neg(eye.z), s)});
  const uint32_t n = points_capped(guest_r32(kTrackPointTotal));
  const bool objects = guest_rs32(kTsObjectsHandled) >= 1;
  const uint32_t object_points = points_capped(guest_r32(kTsObjectPointCount));
  const uint32_t matrix = guest_r32(kCurrentViewMatrix);
  call_args(c, kVecShiftAddArray, self, {n, kTrackPointBuffer, s, offset, kTrackPulledPoints});
  if (objects) call_args(c, kVecShiftAddArray, self, {object_points, kObjectPointBuffer, s, offset, kObjectShiftedPoints});
  call_args(c, kVecMulMatArray, self, {n, kTrackPulledPoints, matrix, kTrackViewPoints});
  if (objects) call_args(c, kVecMulMatArray, self, {object_points, kObjectShiftedPoints, matrix, kObjectViewPoints});
  call_args(c, kMemMove, self, {kTrackViewPoints, kTrackPulledPoints, n * kVec3Bytes});

  // The chunk direction: from the camera chunk's first point to the next chunk's first point.
  const int32_t k = guest_rs32(camera + kCamNode) / 4;
  // The count comes from the track file: held to the points of the window.
  int32_t m = guest_rs16(draw_track_chunk(x86_u32(k)) + kTcCount);
  if (m > static_cast<int32_t>(n) - 1) m = static_cast<int32_t>(n) - 1;
  if (m < 0) m = 0;
  const V3 first = points_at(kTrackViewPoints, 0), next = rd_vec(kTrackViewPoints + kVec3Bytes * x86_u32(m));
  V3 dir{sub(next.x, first.x), sub(next.y, first.y), sub(next.z, first.z)};
  if (dir.z < kChunkDirectionMinZ && dir.z > -kChunkDirectionMinZ) dir.z = kChunkDirectionMinZ;
  wr_vec(kChunkDirectionVector, dir);

  // The window's first four chunks: held inside the limits and pulled onto the near depth.
  uint32_t near_points = guest_r16(draw_track_chunk(guest_r32(kTsWindowFirstChunk) + 4) + kTcFirst);
  if (near_points > n) near_points = n;
  const int32_t lateral = guest_rs32(kNearLateralLimit), vertical = guest_rs32(kNearVerticalLimit);
  const int32_t twice = x86_i32(x86_u32(near) * 2u), eight = x86_i32(x86_u32(near) * 8u);
  for (uint32_t i = 0; i < near_points; ++i) {
    V3 p = points_at(kTrackPulledPoints, i);
    p.x = points_clamp(p.x, p.z < twice ? lateral / 4 : lateral);
    p.y = points_clamp(p.y, vertical);
    if (p.z < near) p = draw_near_pull(p, near, dir, self);
    wr_vec(kTrackPulledPoints + kVec3Bytes * i, p);
    guest_loop_tick();
  }
  // The rest are only pulled, onto eight times the near depth.
  for (uint32_t i = near_points; i < n; ++i) {
    const V3 p = points_at(kTrackPulledPoints, i);
    if (p.z < eight) wr_vec(kTrackPulledPoints + kVec3Bytes * i, draw_near_pull(p, eight, dir, self));
    guest_loop_tick();
  }
  call_args(c, kVecProjectArray, self, {n, kTrackPulledPoints, kTrackScreenPoints, 16});
  if (objects) call_args(c, kVecProjectArray, self, {object_points, kObjectViewPoints, kObjectScreenPoints, 16});
  ret(c);
}

void track_project_point(GuestCpuState& c) {
  KeepAllRegisters keep(c);
  constexpr uint32_t self = kTrackProjectPoint;
  const uint32_t world = c.eax, view = c.edx, screen = c.ebx;
  const uint32_t s = points_depth_shift();
  const V3 eye = rd_vec(guest_r32(kCurrentCamera) + kCamViewPosition);
  const V3 p = rd_vec(world);
  GuestFrame frame(c, 2 * kVec3Bytes);
  const uint32_t shifted = frame.at(0), pulled = frame.at(kVec3Bytes);
  wr_vec(shifted, {sar(sub(p.x, eye.x), s), sar(sub(p.y, eye.y), s), sar(sub(p.z, eye.z), s)});
  call_args(c, kVecMulMat, self, {shifted, guest_r32(kCurrentViewMatrix), view});
  const V3 v = rd_vec(view);
  const int32_t near = draw_near_depth();
  uint32_t source = view;
  if (v.z < near) {
    wr_vec(pulled, draw_near_pull(v, near, draw_chunk_direction(), self));
    source = pulled;
  }
  call_args(c, kVecProjectArray, self, {1, source, screen, 16});
  ret(c);
}

void track_clamp_draw_depth(GuestCpuState& c) {
  const int32_t request = points_clamp_depth(x86_i32(c.eax));
  guest_w32(kDrawDepthRequest, x86_u32(request));
  ret_eax(c, x86_u32(request));
}

void track_adjust_draw_depth(GuestCpuState& c) {
  const int32_t depth = add(guest_rs32(kTsDrawn), x86_i32(c.eax));
  guest_w32(kDrawDepthRequest, x86_u32(points_clamp_depth(depth)));
  ret_eax(c, x86_u32(depth));
}

void track_apply_draw_depth(GuestCpuState& c) {
  KeepAllRegisters keep(c);
  const uint32_t request = guest_r32(kDrawDepthRequest);
  if (request != 0xFFFFFFFFu) {
    guest_w32(kTsDrawn, request);
    call(c, kTrackResetCachedChunks, kTrackApplyDrawDepth);
    guest_w32(kDrawDepthRequest, 0xFFFFFFFFu);
  }
  ret(c);
}

void track_set_target_rate(GuestCpuState& c) {
  guest_w32(kTargetFrameRate, c.eax);
  ret(c);
}

void track_set_auto_depth(GuestCpuState& c) {
  guest_w32(kAutoDepth, c.eax);
  ret(c);
}

void track_measure_frame_rate(GuestCpuState& c) {
  KeepAllRegisters keep(c);
  int32_t ticks = add(guest_rs32(kTicksCounted), x86_i32(c.eax));
  int32_t frames = add(guest_rs32(kFramesCounted), 1);
  if (ticks > 10) {
    guest_w32(kMeasuredFrameRate, x86_u32(x86_sdiv32(x86_i32(x86_u32(frames) * 100u), ticks, kTrackMeasureFrameRate)));
    frames = 0;
    ticks = 0;
  }
  guest_w32(kFramesCounted, x86_u32(frames));
  guest_w32(kTicksCounted, x86_u32(ticks));
  ret(c);
}
