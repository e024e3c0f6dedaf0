// The axis rotations and scales built from 24-bit angles, the current camera's two view
// matrices, and the track direction of a chunk in view space.
#include "game/scene/scene_camera_internal.h"
#include "game/scene/scene_view.h"

using namespace scene_camera;

namespace {

// 1.0 in the 16.16 format of the matrix elements.
constexpr int32_t kOne = 0x10000;

// Elements are stored row by row as nine 32-bit words.
void write_matrix(uint32_t m, const int32_t (&v)[9]) {
  for (uint32_t i = 0; i < 9; ++i) guest_w32(m + 4 * i, x86_u32(v[i]));
}

// The sine and cosine of a 24-bit angle, one call each.
void sin_cos(GuestCpuState& c, int32_t angle, uint32_t caller, int32_t& s, int32_t& co) {
  // The low 8 bits are dropped to get a 16-bit angle: 0x800000, half a turn, becomes 0x8000.
  const uint32_t a16 = x86_u32(sar(angle, 8));
  s = x86_i32(call_args(c, kFxSin, caller, {a16}));
  co = x86_i32(call_args(c, kFxCos, caller, {a16}));
}

void identity_with(uint32_t m, uint32_t diagonal, int32_t v) {
  int32_t e[9] = {kOne, 0, 0, 0, kOne, 0, 0, 0, kOne};
  // Diagonal elements sit at 0, 4 and 8, so `diagonal` must be 0 to 2.
  e[4 * diagonal] = v;
  write_matrix(m, e);
}

}  // namespace

void build_axis_rotation(GuestCpuState& c) {
  KeepAllRegisters keep(c);
  int32_t s, co;
  // The target address is taken first because the sine and cosine calls return their values in
  // eax. The same holds for the y and z versions.
  const uint32_t m = c.eax;
  sin_cos(c, x86_i32(c.edx), kBuildAxisRotation, s, co);
  write_matrix(m, {kOne, 0, 0, 0, co, neg(s), 0, s, co});
  ret(c);
}

void build_axis_rotation_y(GuestCpuState& c) {
  KeepAllRegisters keep(c);
  int32_t s, co;
  const uint32_t m = c.eax;
  sin_cos(c, x86_i32(c.edx), kBuildAxisRotationY, s, co);
  write_matrix(m, {co, 0, s, 0, kOne, 0, neg(s), 0, co});
  ret(c);
}

void build_axis_rotation_z(GuestCpuState& c) {
  KeepAllRegisters keep(c);
  int32_t s, co;
  const uint32_t m = c.eax;
  sin_cos(c, x86_i32(c.edx), kBuildAxisRotationZ, s, co);
  write_matrix(m, {co, neg(s), 0, s, co, 0, 0, 0, kOne});
  ret(c);
}

void mat_scale_x(GuestCpuState& c) {
  // No registers need keeping here: identity_with writes memory and makes no guest call.
  identity_with(c.eax, 0, x86_i32(c.edx));
  ret(c);
}

void mat_scale_y(GuestCpuState& c) {
  identity_with(c.eax, 1, x86_i32(c.edx));
  ret(c);
}

void cam_build_view_matrices(GuestCpuState& c) {
  KeepAllRegisters keep(c);
  constexpr uint32_t self = kCamBuildViewMatrices;
  const uint32_t cam = guest_r32(kCurrentCamera);
  // Room for seven matrices of 36 bytes. The products alternate between t and u, so none is
  // written over one of its own inputs.
  GuestFrame frame(c, 7 * kMat3Bytes);
  const uint32_t mx = frame.at(0), mz = frame.at(36), my = frame.at(72), sy = frame.at(108), sx = frame.at(144);
  const uint32_t t = frame.at(180), u = frame.at(216);
  call_regs(c, kBuildAxisRotation, self, mx, guest_r32(cam + kCamViewAngles));
  call_regs(c, kBuildAxisRotationZ, self, mz, guest_r32(cam + kCamViewAngles + 8));
  call_regs(c, kBuildAxisRotationY, self, my, guest_r32(cam + kCamViewAngles + 4));
  const uint32_t window = guest_r32(guest_r32(kCurrentViewDescriptor) + kVdWindowPtr);
  identity_with(sy, 1, guest_rs32(window + kVwVerticalScale));
  identity_with(sx, 0, guest_r32(kMirroredTrack) != 0 ? -kOne : kOne);
  call_args(c, kMatMul, self, {my, mz, u});
  // t holds the bare rotation and must survive until the last product. The primary matrix adds the
  // vertical scale and the mirroring to it; the secondary adds a half turn about y and gets
  // neither.
  call_args(c, kMatMul, self, {u, mx, t});
  call_args(c, kMatMul, self, {t, sy, u});
  call_args(c, kMatMul, self, {u, sx, cam + kCamPrimaryMatrix});
  call_regs(c, kBuildAxisRotationY, self, my, 0x800000);
  call_args(c, kMatMul, self, {t, my, cam + kCamSecondaryMatrix});
  ret(c);
}

void chunk_direction(GuestCpuState& c) {
  KeepAllRegisters keep(c, false);
  const uint32_t chunk = c.eax & guest_r32(kTsChunkMask);
  const int32_t e = guest_rs16(kTrackChunks + kTrackChunkBytes * chunk + kTcCount);
  // The point buffer must already hold this chunk's points, up to the index given by its count.
  const V3 first = rd_vec(kViewPointBuffer), last = rd_vec(kViewPointBuffer + kVec3Bytes * x86_u32(e));
  const int32_t dz = sub(last.z, first.z);
  const uint32_t magnitude = dz < 0 ? 0u - x86_u32(dz) : x86_u32(dz);
  // The stored z is kept away from zero: a dz of -3000 is replaced by +6553, while -20000 stays.
  // eax returns the unraised size, 3000 or 20000.
  wr_vec(kChunkDirectionVector, {sub(last.x, first.x), sub(last.y, first.y), magnitude < 6553 ? 6553 : dz});
  c.eax = magnitude;
  ret(c);
}
