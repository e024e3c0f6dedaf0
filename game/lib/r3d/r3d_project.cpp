// The perspective projection: the view window and focal scales, the reciprocal-of-depth table,
// projection of points and lengths through it, and the projection by true division.
#include <algorithm>

#include "game/lib/r3d/r3d_fixed.h"
#include "game/lib/r3d/r3d_neighbours.h"
#include "host/runtime/arith.h"
#include "host/runtime/routine.h"

using namespace r3d;

namespace {

// The flag is only ever or-ed in here, so after a run of points bit 0 tells that at least one of
// them was behind; the coordinates tell which.
void mark_behind(uint32_t out) {
  guest_w32(out, kScreenPointBehind);
  guest_w32(out + 4, kScreenPointBehind);
  guest_w8(kProjBehind, static_cast<uint8_t>(guest_r8(kProjBehind) | 1u));
}

// value >> s with the highest discarded bit added (half up). Counts of 32 and more, which depths
// of 2^24 and beyond reach, are shifted in full, so such points still scale by 1 / 2^s.
int32_t shift_round(int64_t value, uint32_t s) {
  // Handled apart because the rounding below would shift by s - 1, which is undefined for 0.
  if (s == 0) return static_cast<int32_t>(static_cast<uint32_t>(static_cast<uint64_t>(value)));
  s = std::min(s, 63u);
  const uint64_t u = static_cast<uint64_t>(value);
  const uint64_t shifted = static_cast<uint64_t>(value >> s);
  // Halves go towards positive infinity: with s = 4, 24 gives 1 + 1 = 2 and -24 gives -2 + 1 = -1.
  return static_cast<int32_t>(static_cast<uint32_t>(shifted + ((u >> (s - 1)) & 1u)));
}

// One point through the reciprocal table with the shift count starting at `base`.
void project_point(uint32_t point, uint32_t out, uint32_t base) {
  const Vec p = vec_read(point);
  if (p.v[2] <= guest_rs32(kProjectionNearLimit)) {
    mark_behind(out);
    return;
  }
  // Depth becomes a table index below 1024, and each bit dropped from it is added to the shift.
  // With base 16, z = 327680 gives o = 1280, s = 24, then o = 640, s = 25; the entry focal * 65536
  // / 640 shifted by 25 is focal / 327680.
  uint32_t z = static_cast<uint32_t>(p.v[2]), o = 0, s = base;
  if (z < 0x10000u) {
    o = z;
  } else if ((z >> 8) < 0x10000u) {
    o = z >> 8;
    s += 8;
  } else {
    o = z >> 16;
    s += 16;
  }
  if (o >= 4096) o >>= 4, s += 4;
  if (o >= 2048) o >>= 2, s += 2;
  if (o >= 1024) o >>= 1, s += 1;
  const int32_t r = guest_rs32(guest_r32(kProjTable) + 4 * o);
  const int32_t x = wrap_add(guest_rs32(kProjCentreX), shift_round(int64_t{p.v[0]} * r, s));
  // Subtracted because the table holds the positive horizontal scale for both axes; larger y must
  // give a smaller screen y.
  const int32_t y = wrap_sub(guest_rs32(kProjCentreY), shift_round(int64_t{p.v[1]} * r, s));
  guest_w32(out, static_cast<uint32_t>(x));
  guest_w32(out + 4, static_cast<uint32_t>(y));
}

// The depth index and shift of the sub-pixel forms. Depths of 2^24 and more leave an index past
// the table's 1024 entries after the three steps; they are halved further until the index fits.
struct DepthIndex {
  uint32_t index;
  uint32_t shift;
};
// Index times 2^shift approximates z: 5000 gives {312, 4}, and 2^24 passes 65536, 4096 and 1024
// before ending at {512, 15}.
DepthIndex depth_index(uint32_t z) {
  uint32_t shift = 0;
  if (z > 0xFFFFu) z /= 256, shift += 8;
  if (z > 4095u) z /= 16, shift += 4;
  if (z > 1023u) z /= 4, shift += 2;
  while (z > 1023u) z /= 2, shift += 1;
  return {z, shift};
}

int32_t table_entry(uint32_t index) { return guest_rs32(guest_r32(kProjTable) + 4 * index); }

void project_subpixel(uint32_t point, uint32_t out) {
  const Vec p = vec_read(point);
  if (p.v[2] <= guest_rs32(kProjectionNearLimit)) {
    // Unlike mark_behind, this leaves kProjBehind untouched, so callers have to look for the
    // marker in the output.
    guest_w32(out, kScreenPointBehind);
    guest_w32(out + 4, kScreenPointBehind);
    return;
  }
  const DepthIndex d = depth_index(static_cast<uint32_t>(p.v[2]));
  const int32_t r = table_entry(d.index);
  // The table's 16 fraction bits are kept, so the centre is raised to 16.16 to match. The product
  // is 32 bits wide and wraps, so coordinate times entry has to fit. With focal 256 and z = 512
  // the entry is 32768, and x = 100 lands 50.0 right of the centre.
  const int32_t x = wrap_add(sar(wrap_mul(p.v[0], r), d.shift), wrap_mul(guest_rs32(kProjCentreX), 0x10000));
  const int32_t y = wrap_sub(wrap_mul(guest_rs32(kProjCentreY), 0x10000), sar(wrap_mul(p.v[1], r), d.shift));
  guest_w32(out, static_cast<uint32_t>(x));
  guest_w32(out + 4, static_cast<uint32_t>(y));
}

void set_window(uint32_t width, uint32_t height) {
  const uint32_t half_width = width >> 1, half_height = height >> 1;
  guest_w32(kProjHalfWidth, half_width);
  guest_w32(kProjCentreX, guest_r32(kProjOriginX) + half_width);
  guest_w32(kProjHalfHeight, half_height);
  guest_w32(kProjCentreY, guest_r32(kProjOriginY) + half_height);
}

// The vertical scale derived from the horizontal one when no vertical angle is given.
void derive_vertical(GuestCpuState& c, uint32_t self, uint32_t focal) {
  // About 13/16 of the horizontal scale: 320 gives 320 - 40 - 20 = 260. It is stored negated, like
  // the scale from an explicit angle.
  const uint32_t k = focal - (focal >> 3) - (focal >> 4);
  guest_w32(kProjFocalY, 0u - k);
  guest_w32(kProjAngleV, call_args(c, kFxAtan2_10, self, {k, guest_r32(kProjHalfHeight)}));
}

// half size x cos / sin of a 10-bit angle; `wide` keeps the product's high part (the
// 1024ths form), otherwise it is dropped.
uint32_t focal_scale(GuestCpuState& c, uint32_t self, uint32_t half, uint32_t angle, bool wide) {
  // A full turn is 1024, so at 128 sine and cosine match and the result equals `half`. The
  // division is unsigned and needs a non-zero sine, which limits useful angles to 1..256.
  const uint32_t cosine = call_args(c, kFxCos10, self, {angle});
  const uint32_t sine = call_args(c, kFxSin10, self, {angle});
  const uint64_t product = x86_mul64(half, cosine);
  c.eax = static_cast<uint32_t>(product);
  c.edx = wide ? static_cast<uint32_t>(product >> 32) : 0;
  x86_div32(c, sine, self);
  return c.eax;
}

// Width and height come from the caller's own stack arguments 2 and 3, so both entries must share
// that layout. The window is set before the scales because they read its halves. The reciprocal
// table is not refilled; fx_proj_build_table has to run afterwards for the table projections to
// follow.
void set_fov(GuestCpuState& c, uint32_t self, uint32_t h, uint32_t v, bool wide) {
  KeepRegisters keep(c);
  const uint32_t width = arg<2>(c), height = arg<3>(c);
  guest_w32(kProjAngleH, h);
  guest_w32(kProjAngleV, v);
  set_window(width, height);
  const uint32_t focal = focal_scale(c, self, guest_r32(kProjHalfWidth), h, wide);
  guest_w32(kProjFocalX, focal);
  if (v != 0) {
    guest_w32(kProjFocalY, 0u - focal_scale(c, self, guest_r32(kProjHalfHeight), v, wide));
  } else {
    derive_vertical(c, self, focal);
  }
}

}  // namespace

// An argument of 0 only queries the current table; a new one is installed without being filled.
void fx_proj_set_table(GuestCpuState& c) {
  const uint32_t previous = guest_r32(kProjTable);
  if (arg<0>(c) != 0) guest_w32(kProjTable, arg<0>(c));
  ret_eax(c, previous);
}

// Entry k is the horizontal scale over k in 16.16. Entries 0 to 9 repeat entry 10, which avoids
// dividing by zero and caps the magnification.
void fx_proj_build_table(GuestCpuState& c) {
  const int32_t f = wrap_mul(guest_rs32(kProjFocalX), 0x10000);
  const uint32_t table = guest_r32(kProjTable);
  for (uint32_t k = 0; k < kProjTableEntries; ++k) {
    guest_w32(table + 4 * k, static_cast<uint32_t>(f / static_cast<int32_t>(std::max(k, 10u))));
    guest_loop_tick();
  }
  ret(c);
}

void vec_project(GuestCpuState& c) {
  project_point(arg<0>(c), arg<1>(c), 16);
  ret_eax(c, guest_r32(arg<1>(c) + 4));
}

// `base` is normally 16, which removes the table's fraction; 15 would double each point's offset
// from the centre and 17 would halve it.
void vec_project_array(GuestCpuState& c) {
  const uint32_t count = arg<0>(c), source = arg<1>(c), destination = arg<2>(c), base = arg<3>(c);
  for (uint32_t i = 0; i < count; ++i) {
    project_point(source + kVec3Bytes * i, destination + kScreenPointBytes * i, base);
    guest_loop_tick();
  }
  ret(c);
}

// Keeps centre = origin + half size, as set_window does, so origin and window can be set in either
// order.
void fx_proj_set_origin(GuestCpuState& c) {
  const uint32_t x = arg<0>(c), y = arg<1>(c);
  guest_w32(kProjOriginX, x);
  guest_w32(kProjCentreX, x + guest_r32(kProjHalfWidth));
  guest_w32(kProjOriginY, y);
  guest_w32(kProjCentreY, y + guest_r32(kProjHalfHeight));
  ret_eax(c, guest_r32(kProjCentreY));
}

void fx_proj_set_fov(GuestCpuState& c) {
  // Degrees become 1024ths of a turn, rounded down: 90 gives 256 and 60 gives 170. A vertical 0
  // stays 0 and selects the derived scale.
  const uint32_t h = (arg<0>(c) << 10) / 360u, v = (arg<1>(c) << 10) / 360u;
  set_fov(c, kFxProjSetFov, h, v, false);
  ret(c);
}

void fx_proj_set_fov_angles(GuestCpuState& c) {
  set_fov(c, kFxProjSetFovAngles, arg<0>(c), arg<1>(c), true);
  ret(c);
}

// Reads the focal scales directly, so it needs no table, and rejects depths of 0 or less instead
// of using the near limit.
void vec_project_divide(GuestCpuState& c) {
  const Vec p = vec_read(arg<0>(c));
  const uint32_t out = arg<1>(c);
  if (p.v[2] <= 0) {
    mark_behind(out);
    ret(c);
    return;
  }
  const auto divide = [&](int32_t value, int32_t scale) {
    const uint64_t product = static_cast<uint64_t>(int64_t{value} * scale);
    c.eax = static_cast<uint32_t>(product);
    c.edx = static_cast<uint32_t>(product >> 32);
    x86_idiv32(c, static_cast<uint32_t>(p.v[2]), kVecProjectDivide);
    return static_cast<int32_t>(c.eax);
  };
  const int32_t x = wrap_add(divide(p.v[0], guest_rs32(kProjFocalX)), guest_rs32(kProjCentreX));
  // Added, not subtracted, because kProjFocalY is already negative.
  const int32_t y = wrap_add(divide(p.v[1], guest_rs32(kProjFocalY)), guest_rs32(kProjCentreY));
  guest_w32(out, static_cast<uint32_t>(x));
  guest_w32(out + 4, static_cast<uint32_t>(y));
  ret(c);
}

// A length has no centre to add; the result is 16.16 at the horizontal scale, and 0 at or before
// the near limit.
void vec_project_length(GuestCpuState& c) {
  const Vec p = vec_read(arg<0>(c));
  const int32_t length = arg<1, int32_t>(c);
  if (p.v[2] <= guest_rs32(kProjectionNearLimit)) {
    ret_eax(c, 0);
    return;
  }
  const DepthIndex d = depth_index(static_cast<uint32_t>(p.v[2]));
  ret_eax(c, static_cast<uint32_t>(sar(wrap_mul(length, table_entry(d.index)), d.shift)));
}

void vec_project_subpixel(GuestCpuState& c) {
  project_subpixel(arg<0>(c), arg<1>(c));
  ret_eax(c, arg<1>(c));
}

void vec_project_array_subpixel(GuestCpuState& c) {
  const uint32_t count = arg<0>(c), source = arg<1>(c), destination = arg<2>(c);
  for (uint32_t i = 0; i < count; ++i) {
    project_subpixel(source + kVec3Bytes * i, destination + kScreenPointBytes * i);
    guest_loop_tick();
  }
  ret(c);
}
