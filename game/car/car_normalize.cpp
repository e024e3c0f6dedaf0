/*
 * Scales vectors in guest memory to unit length in 16.16, and measures length in the XZ plane. The
 * normalisers read the vector, take a root of its squared length and write it back; a zero length
 * leaves it untouched and returns 0. They differ in how they trade range, precision and divisions.
 */
#include "game/car/car_calls.h"
#include "game/car/car_keep.h"
#include "game/car/car_prescale.h"
#include "game/car/car_vec3.h"
#include "game/car/car_vecmat.h"
#include "game/flow/flow_fixed.h"
#include "host/runtime/arith.h"
#include "host/runtime/routine.h"

namespace {

// The prescaled normalisers: each component used replaced by its halved value divided by the
// length of the halved vector; a zero length leaves the vector alone and gives 0.
void normalize_prescaled(GuestCpuState& c, bool with_y, uint32_t entry) {
  CarKeepRegisters keep(c, true);
  const uint32_t vector = c.eax;
  CarVec3 v = car_read_vec3(vector);
  const CarPrescaled p = car_prescale(v.v[0], v.v[1], v.v[2], with_y);
  const int32_t length = car_call_sqrt8(c, static_cast<int32_t>(p.sum), entry);
  if (length == 0) {
    c.eax = 0;
    ret(c);
    return;
  }
  // Halving cancels out of the quotient: (3.0, 0, 4.0) halved once has length 2.5 and still gives
  // 0.6 and 0.8.
  v.v[0] = fx_div16(p.x, length);
  if (with_y) v.v[1] = fx_div16(p.y, length);
  v.v[2] = fx_div16(p.z, length);
  car_write_vec3(vector, v);
  c.eax = x86_u32(v.v[2]);
  ret(c);
}

}  // namespace

void vec_normalize_div(GuestCpuState& c) { normalize_prescaled(c, true, kVecNormalizeDiv); }
void vec_normalize_xz(GuestCpuState& c) { normalize_prescaled(c, false, kVecNormalizeXz); }

void vec_normalize(GuestCpuState& c) {
  CarKeepRegisters keep(c, true);
  const uint32_t vector = c.eax;
  CarVec3 v = car_read_vec3(vector);
  int32_t sum = 0;
  for (int i = 0; i < 3; ++i) sum = car_wrap_add(sum, fx_round_mul(v.v[i], v.v[i]));
  const int32_t length = car_call_sqrt8(c, sum, kVecNormalize);
  if (length == 0) {
    c.eax = 0;
    ret(c);
    return;
  }
  // One division and three rounded products replace three divisions.
  const int32_t r = fx_div16(0x10000, length);
  for (int i = 0; i < 3; ++i) v.v[i] = fx_round_mul(v.v[i], r);
  car_write_vec3(vector, v);
  c.eax = x86_u32(v.v[2]);
  ret(c);
}

void vec_normalize_fast(GuestCpuState& c) {
  CarKeepRegisters keep(c, true);
  const uint32_t vector = c.eax;
  CarVec3 v = car_read_vec3(vector);
  int32_t sum = 0;
  for (int i = 0; i < 3; ++i) sum = car_wrap_add(sum, car_coarse_mul(v.v[i], v.v[i]));
  const int32_t length = car_call_sqrt8(c, sum, kVecNormalizeFast);
  if (length == 0) {
    c.eax = 0;
    ret(c);
    return;
  }
  // Both factors drop eight bits, so their product is 16.16 again: 4.0 over length 4.0 is 0x400 *
  // 0x40 = 0x10000. Unlike the others, this returns the shortened reciprocal, not z.
  const int32_t r = fx_div16(0x10000, length) >> 8;
  for (int i = 0; i < 3; ++i) v.v[i] = car_wrap_mul(v.v[i] >> 8, r);
  car_write_vec3(vector, v);
  c.eax = x86_u32(r);
  ret(c);
}

void vec_length_xz(GuestCpuState& c) {
  CarKeepRegisters keep(c, true);
  const CarVec3 v = car_read_vec3(c.eax);
  const CarPrescaled p = car_prescale(v.v[0], 0, v.v[2], false);
  const int32_t length = car_call_sqrt8(c, static_cast<int32_t>(p.sum), kVecLengthXz);
  // Undoes the halvings: 2.5 after two becomes 10.0. Shifting by 32 or more is undefined in C++,
  // hence the zero.
  c.eax = p.halvings < 32 ? static_cast<uint32_t>(length) << p.halvings : 0u;
  ret(c);
}
