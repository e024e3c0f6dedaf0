// Lengths through the vector's angle: the length of (a, b) is |a| / cos or |b| / sin of its
// 10-bit angle, whichever side of the diagonal the angle lies.
#include "game/lib/r3d/r3d_fixed.h"
#include "game/lib/r3d/r3d_neighbours.h"
#include "host/runtime/arith.h"
#include "host/runtime/routine.h"

using namespace r3d;

void fx_hypot_10bit(GuestCpuState& c) {
  KeepRegisters keep(c);
  const int32_t a = arg<0, int32_t>(c), b = arg<1, int32_t>(c);
  // The angle of (a, b) measured from the a axis.
  int32_t phi = static_cast<int32_t>(call_args(c, kFxAtan2_10, kFxHypot10,
                                               {static_cast<uint32_t>(b), static_cast<uint32_t>(a)}));
  if (phi < 0) phi = wrap_neg(phi);
  if (phi >= 257) phi = 512 - phi;
  const uint32_t angle = static_cast<uint32_t>(phi);
  uint32_t result = 0;
  if (phi <= 128) {
    const uint32_t magnitude = static_cast<uint32_t>(a < 0 ? wrap_neg(a) : a) << 16;
    result = x86_udiv32(magnitude, call_args(c, kFxCos10, kFxHypot10, {angle}), kFxHypot10);
  } else {
    const uint32_t magnitude = static_cast<uint32_t>(b < 0 ? wrap_neg(b) : b) << 16;
    result = x86_udiv32(magnitude, call_args(c, kFxSin10, kFxHypot10, {angle}), kFxHypot10);
  }
  ret_eax(c, result);
}

void vec_length_by_angles(GuestCpuState& c) {
  KeepRegisters keep(c);
  const Vec v = vec_read(arg<0>(c));
  const uint32_t flat = call_args(c, kFxHypot10, kVecLengthByAngles,
                                  {static_cast<uint32_t>(v.v[0]), static_cast<uint32_t>(v.v[1])});
  ret_eax(c, call_args(c, kFxHypot10, kVecLengthByAngles, {flat, static_cast<uint32_t>(v.v[2])}));
}

void vec_distance(GuestCpuState& c) {
  KeepRegisters keep(c);
  const Vec a = vec_read(arg<0>(c)), b = vec_read(arg<1>(c));
  GuestFrame frame(c, kVec3Bytes);
  Vec d{};
  for (int k = 0; k < 3; ++k) d.v[k] = wrap_sub(a.v[k], b.v[k]);
  vec_write(frame.at(0), d);
  ret_eax(c, call_args(c, kVecLengthByAngles, kVecDistance, {frame.at(0)}));
}
