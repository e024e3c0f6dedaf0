// 16.16 vectors and matrices: products, point arrays, rotation builders and the small vector
// helpers of the object pipeline.
#include "game/lib/r3d/r3d_fixed.h"
#include "game/lib/r3d/r3d_neighbours.h"
#include "host/runtime/arith.h"
#include "host/runtime/routine.h"

using namespace r3d;

namespace {

int32_t mat_at(uint32_t m, uint32_t r, uint32_t col) { return guest_rs32(m + 12 * r + 4 * col); }

// out = v x M, the three products summed in 64 bits and shifted once.
Vec mul_vec_mat(const Vec& v, uint32_t m) {
  Vec out{};
  for (uint32_t j = 0; j < 3; ++j) {
    const uint64_t sum = static_cast<uint64_t>(int64_t{v.v[0]} * mat_at(m, 0, j)) +
                         static_cast<uint64_t>(int64_t{v.v[1]} * mat_at(m, 1, j)) +
                         static_cast<uint64_t>(int64_t{v.v[2]} * mat_at(m, 2, j));
    out.v[j] = x86_fx_cut64(static_cast<int64_t>(sum));
  }
  return out;
}

void mul_array(GuestCpuState& c) {
  const uint32_t count = arg<0>(c), source = arg<1>(c), m = arg<2>(c), destination = arg<3>(c);
  for (uint32_t i = 0; i < count; ++i) {
    vec_write(destination + kVec3Bytes * i, mul_vec_mat(vec_read(source + kVec3Bytes * i), m));
    guest_loop_tick();
  }
  ret(c);
}

// A rotation from the table sine and cosine of a 10-bit angle; rows given as (c, s) patterns.
void rotation(GuestCpuState& c, uint32_t self, const int rows[9]) {
  KeepRegisters keep(c);
  const uint32_t m = arg<0>(c), angle = arg<1>(c);
  GuestFrame frame(c, 8);
  call_args(c, kFxSinCos10, self, {angle, frame.at(0), frame.at(4)});
  const int32_t s = guest_rs32(frame.at(0)), co = guest_rs32(frame.at(4));
  for (uint32_t k = 0; k < 9; ++k) {
    int32_t value = 0;
    switch (rows[k]) {
      case 1: value = 0x10000; break;
      case 2: value = co; break;
      case 3: value = s; break;
      case 4: value = wrap_neg(s); break;
      default: value = 0; break;
    }
    guest_w32(m + 4 * k, static_cast<uint32_t>(value));
  }
  c.eax = static_cast<uint32_t>(co);
}

}  // namespace

void mat_mul(GuestCpuState& c) {
  const uint32_t a = arg<0>(c), b = arg<1>(c), out = arg<2>(c);
  for (uint32_t i = 0; i < 3; ++i) {
    for (uint32_t j = 0; j < 3; ++j) {
      int32_t sum = 0;
      for (uint32_t k = 0; k < 3; ++k) sum = wrap_add(sum, x86_fxmul(mat_at(a, i, k), mat_at(b, k, j)));
      guest_w32(out + 12 * i + 4 * j, static_cast<uint32_t>(sum));  // stored as soon as computed
    }
  }
  ret(c);
}

void vec_mul_mat(GuestCpuState& c) {
  const Vec out = mul_vec_mat(vec_read(arg<0>(c)), arg<1>(c));
  vec_write(arg<2>(c), out);
  ret_eax(c, static_cast<uint32_t>(out.v[2]));
}

void vec_translate_array(GuestCpuState& c) {
  const uint32_t count = arg<0>(c), source = arg<1>(c), destination = arg<3>(c);
  const Vec offset = vec_read(arg<2>(c));
  for (uint32_t i = 0; i < count; ++i) {
    Vec p = vec_read(source + kVec3Bytes * i);
    for (int k = 0; k < 3; ++k) p.v[k] = wrap_add(p.v[k], offset.v[k]);
    vec_write(destination + kVec3Bytes * i, p);
    guest_loop_tick();
  }
  ret(c);
}

void vec_shift_add_array(GuestCpuState& c) {
  const uint32_t count = arg<0>(c), source = arg<1>(c), shift = arg<2>(c), destination = arg<4>(c);
  const Vec offset = vec_read(arg<3>(c));
  for (uint32_t i = 0; i < count; ++i) {
    Vec p = vec_read(source + kVec3Bytes * i);
    for (int k = 0; k < 3; ++k) p.v[k] = wrap_add(sar(p.v[k], shift), offset.v[k]);
    vec_write(destination + kVec3Bytes * i, p);
    guest_loop_tick();
  }
  ret(c);
}

// Each product is formed whole before it is stored, which is what the 12-byte temporary of the
// in-place case gives; separate arrays come out the same.
void vec_mul_mat_array(GuestCpuState& c) { mul_array(c); }
void vec_mul_mat_array_alt(GuestCpuState& c) { mul_array(c); }

// Row patterns: 0 zero, 1 one, 2 cosine, 3 sine, 4 minus sine.
void mat_from_angle(GuestCpuState& c) {
  static constexpr int rows[9] = {1, 0, 0, 0, 2, 3, 0, 4, 2};
  rotation(c, kMatFromAngle, rows);
  ret(c);
}
void mat_from_yaw(GuestCpuState& c) {
  static constexpr int rows[9] = {2, 0, 4, 0, 1, 0, 3, 0, 2};
  rotation(c, kMatFromYaw, rows);
  ret(c);
}
void mat_from_roll(GuestCpuState& c) {
  static constexpr int rows[9] = {2, 3, 0, 4, 2, 0, 0, 0, 1};
  rotation(c, kMatFromRoll, rows);
  ret(c);
}

void vec_add(GuestCpuState& c) {
  const Vec a = vec_read(arg<0>(c)), b = vec_read(arg<1>(c));
  Vec out{};
  for (int k = 0; k < 3; ++k) out.v[k] = wrap_add(a.v[k], b.v[k]);
  vec_write(arg<2>(c), out);
  ret_eax(c, arg<2>(c));
}

void vec_sub(GuestCpuState& c) {
  const Vec a = vec_read(arg<0>(c)), b = vec_read(arg<1>(c));
  Vec out{};
  for (int k = 0; k < 3; ++k) out.v[k] = wrap_sub(a.v[k], b.v[k]);
  vec_write(arg<2>(c), out);
  ret_eax(c, arg<2>(c));
}

void vec_scale(GuestCpuState& c) {
  const Vec v = vec_read(arg<0>(c));
  const int32_t s = arg<1, int32_t>(c);
  Vec out{};
  for (int k = 0; k < 3; ++k) out.v[k] = x86_fxmul_round(v.v[k], s);
  vec_write(arg<2>(c), out);
  ret_eax(c, arg<2>(c));
}
