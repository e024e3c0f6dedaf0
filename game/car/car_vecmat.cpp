/*
 * Does the 16.16 vector and matrix arithmetic of the cars on operands held in guest memory. Each
 * routine takes addresses and angles in registers; the composite ones build elementary rotations
 * in a guest stack frame and combine them through calls to the matrix product. Operands are read
 * in full before a result is written, which lets the product overwrite one of its own inputs. The
 * conversions back to angles undo the same rotations one at a time, so they depend on the sign
 * layout in write_rotation.
 */
#include "game/car/car_vecmat.h"

#include "game/car/car_calls.h"
#include "game/car/car_keep.h"
#include "game/car/car_prescale.h"
#include "game/car/car_vec3.h"
#include "game/flow/flow_fixed.h"
#include "host/runtime/arith.h"
#include "host/runtime/guest_memory.h"
#include "host/runtime/routine.h"
#include "host/runtime/scheduler.h"

namespace {

// Each product is rounded to 16.16 before it is added, and the sum wraps at 32 bits. The result is
// a separate value, so the inputs stay intact until the caller stores it.
CarMat3 mat_product(const CarMat3& a, const CarMat3& b) {
  CarMat3 out;
  for (int i = 0; i < 3; ++i)
    for (int j = 0; j < 3; ++j) {
      int32_t sum = 0;
      for (int k = 0; k < 3; ++k) sum = car_wrap_add(sum, fx_round_mul(a.m[3 * i + k], b.m[3 * k + j]));
      out.m[3 * i + j] = sum;
    }
  return out;
}

enum class Axis { kX, kY, kZ };

// The signs suit row vectors: at a quarter turn, 0x400000, the Z matrix takes (1, 0, 0) to (0, 1,
// 0), the X matrix takes (0, 1, 0) to (0, 0, 1), and the Y matrix takes (1, 0, 0) to (0, 0, -1).
// The angle extraction below relies on these signs.
void write_rotation(GuestCpuState& c, uint32_t dest, int32_t angle, Axis axis, uint32_t from) {
  const int32_t co = car_call_cos(c, angle, from);
  const int32_t si = car_call_sin(c, angle, from);
  const int32_t ns = car_wrap_neg(si);
  CarMat3 m;
  switch (axis) {
    case Axis::kX: m = {{0x10000, 0, 0, 0, co, si, 0, ns, co}}; break;
    case Axis::kY: m = {{co, 0, ns, 0, 0x10000, 0, si, 0, co}}; break;
    case Axis::kZ: m = {{co, si, 0, ns, co, 0, 0, 0, 0x10000}}; break;
  }
  car_write_mat3(dest, m);
}

void rotate(GuestCpuState& c, Axis axis, uint32_t entry) {
  CarKeepRegisters keep(c, false);
  write_rotation(c, c.eax, x86_i32(c.edx), axis, entry);
  ret(c);
}

// destination = first(a) x second(b) x third(d): the first built in the destination, the others
// in a local matrix, each multiplied in with matrix_multiply.
void mat_from_angles(GuestCpuState& c, uint32_t first, uint32_t second, uint32_t third, uint32_t entry) {
  CarKeepRegisters keep(c, false, false);
  const uint32_t dest = c.eax;
  const uint32_t a = c.edx, b = c.ebx, d = c.ecx;
  // Nine 4-byte elements; the one matrix is reused for the second and the third rotation.
  GuestFrame local(c, 36);
  car_call_3(c, first, dest, a, 0, entry);
  car_call_3(c, second, local.at(0), b, 0, entry);
  // The destination is also the left operand, which works because matrix_multiply reads both
  // operands before it writes.
  car_call_3(c, kMatrixMultiply, dest, dest, local.at(0), entry);
  car_call_3(c, third, local.at(0), d, 0, entry);
  car_call_3(c, kMatrixMultiply, dest, dest, local.at(0), entry);
  ret(c);
}

}  // namespace

// Halves the vector until its squares can be summed in 32 bits, and counts the halvings so that
// callers can scale back. (300.0, 0, 0) is halved once to 150.0, giving sum 22500.0 and halvings
// 1. Without with_y, y counts as zero, which gives the horizontal length.
CarPrescaled car_prescale(int32_t x, int32_t y, int32_t z, bool with_y) {
  CarPrescaled p{x, with_y ? y : 0, z, 0, 0};
  auto magnitude = [](int32_t v) { return v < 0 ? 0u - static_cast<uint32_t>(v) : static_cast<uint32_t>(v); };
  auto halve = [&p]() {
    p.x >>= 1;
    p.y >>= 1;
    p.z >>= 1;
    ++p.halvings;
  };
  // The components come down before squaring, since the square of a value above 256.0 does not fit
  // 32 bits in 16.16.
  while (magnitude(p.x) > 0x1000000u || magnitude(p.y) > 0x1000000u || magnitude(p.z) > 0x1000000u) {
    halve();
    guest_loop_tick();
  }
  for (;;) {
    const uint32_t xx = static_cast<uint32_t>(fx_round_mul(p.x, p.x));
    const uint32_t yy = static_cast<uint32_t>(fx_round_mul(p.y, p.y));
    const uint32_t zz = static_cast<uint32_t>(fx_round_mul(p.z, p.z));
    // The test adds quarters of the squares: three full squares could wrap and pass for a small
    // sum, three quarters cannot.
    if ((xx >> 2) + (yy >> 2) + (zz >> 2) <= 0x40000000u) {
      p.sum = xx + yy + zz;
      return p;
    }
    halve();
    guest_loop_tick();
  }
}

void vec_length(GuestCpuState& c) {
  CarKeepRegisters keep(c, true);
  const CarVec3 v = car_read_vec3(c.eax);
  const CarPrescaled p = car_prescale(v.v[0], v.v[1], v.v[2], true);
  const int32_t root = car_call_sqrt8(c, static_cast<int32_t>(p.sum), kVecLength);
  // Each halving halved the length, so the root is shifted back by the same count: 150.0 with one
  // halving gives 300.0. C++ leaves a shift by 32 or more undefined, hence the test.
  c.eax = p.halvings < 32 ? static_cast<uint32_t>(root) << p.halvings : 0u;
  ret(c);
}

void vec_length_squared(GuestCpuState& c) {
  CarKeepRegisters keep(c, true);
  const CarVec3 v = car_read_vec3(c.eax);
  const CarPrescaled p = car_prescale(v.v[0], v.v[1], v.v[2], true);
  // Each halving divides the square by four, so the shift is twice the count. The result keeps the
  // low 32 bits, so it is the true square for lengths below 256.0.
  c.eax = (2 * p.halvings) < 32 ? p.sum << (2 * p.halvings) : 0u;
  ret(c);
}

void dot3(GuestCpuState& c) {
  CarKeepRegisters keep(c);
  const CarVec3 a = car_read_vec3(c.eax), b = car_read_vec3(c.edx);
  int32_t sum = 0;
  for (int i = 0; i < 3; ++i) sum = car_wrap_add(sum, fx_round_mul(a.v[i], b.v[i]));
  c.eax = x86_u32(sum);
  ret(c);
}

// Component j is v times column j of M. Both inputs are read before the write, so the output
// address may equal that of v.
void vec_mul_matrix(GuestCpuState& c) {
  CarKeepRegisters keep(c);
  const CarVec3 v = car_read_vec3(c.edx);
  const CarMat3 m = car_read_mat3(c.ebx);
  CarVec3 out;
  for (int j = 0; j < 3; ++j) {
    int32_t sum = 0;
    for (int i = 0; i < 3; ++i) sum = car_wrap_add(sum, fx_round_mul(v.v[i], m.m[3 * i + j]));
    out.v[j] = sum;
  }
  car_write_vec3(c.eax, out);
  ret(c);
}

// Vectors lie 12 bytes apart, and a count of zero or less does nothing. The matrix is read again
// for each vector, so the output must not overlap it.
void vec_array_mul_matrix(GuestCpuState& c) {
  CarKeepRegisters keep(c, false, true, false);
  const uint32_t out = c.eax, source = c.edx, matrix = c.ebx;
  const int32_t count = x86_i32(c.ecx);
  for (int32_t i = 0; i < count; ++i) {
    const uint32_t offset = 12u * static_cast<uint32_t>(i);
    car_call_3(c, kVecMulMatrix, out + offset, source + offset, matrix, kVecArrayMulMatrix);
    guest_loop_tick();
  }
  ret(c);
}

void matrix_multiply(GuestCpuState& c) {
  CarKeepRegisters keep(c);
  car_write_mat3(c.eax, mat_product(car_read_mat3(c.edx), car_read_mat3(c.ebx)));
  ret(c);
}

void rotate_x(GuestCpuState& c) { rotate(c, Axis::kX, kRotateX); }
void rotate_y(GuestCpuState& c) { rotate(c, Axis::kY, kRotateY); }
void rotate_z(GuestCpuState& c) { rotate(c, Axis::kZ, kRotateZ); }

// The letters give both the product order and the angle order in edx, ebx and ecx. With row
// vectors the first rotation named is applied first.
void mat_from_angles_zxy(GuestCpuState& c) { mat_from_angles(c, kRotateZ, kRotateX, kRotateY, kMatFromAnglesZxy); }
void mat_from_angles_yxz(GuestCpuState& c) { mat_from_angles(c, kRotateY, kRotateX, kRotateZ, kMatFromAnglesYxz); }
void mat_from_angles_xzy(GuestCpuState& c) { mat_from_angles(c, kRotateX, kRotateZ, kRotateY, kMatFromAnglesXzy); }

// Undoes X(ax) x Z(az) x Y(ay). Row 0 of that product is (cos az cos ay, sin az, -cos az sin ay),
// which yields ay, then az from the horizontal length hl. As hl is not negative, az stays within a
// quarter turn either way.
void mat_to_angles_xzy(GuestCpuState& c) {
  CarKeepRegisters keep(c, false, false, false);
  const uint32_t entry = kMatToAnglesXzy;
  const CarMat3 m = car_read_mat3(c.eax);
  const uint32_t out_x = c.edx, out_z = c.ebx, out_y = c.ecx;
  const int32_t ay = car_call_atan2_24(c, m.m[0], car_wrap_neg(m.m[2]), entry);
  const int32_t hl = car_call_sqrt8(c, car_wrap_add(fx_round_mul(m.m[0], m.m[0]), fx_round_mul(m.m[2], m.m[2])), entry);
  const int32_t az = car_call_atan2_24(c, hl, m.m[1], entry);
  GuestFrame local(c, 36 * 2 + 24);
  const uint32_t l = local.at(0), r = local.at(36), row = local.at(72), w = local.at(84);
  // Multiplying by Y(-ay) x Z(-az) leaves X(ax) alone, whose row 2 is (0, -sin ax, cos ax). One
  // transformed row is therefore enough to read ax.
  car_call_3(c, kRotateY, l, x86_u32(car_wrap_neg(ay)), 0, entry);
  car_call_3(c, kRotateZ, r, x86_u32(car_wrap_neg(az)), 0, entry);
  car_call_3(c, kMatrixMultiply, l, l, r, entry);
  car_write_vec3(row, {{m.m[6], m.m[7], m.m[8]}});
  car_call_3(c, kVecMulMatrix, w, row, l, entry);
  const CarVec3 wv = car_read_vec3(w);
  const int32_t ax = car_call_atan2_24(c, wv.v[2], car_wrap_neg(wv.v[1]), entry);
  guest_w32(out_x, x86_u32(ax));
  guest_w32(out_z, x86_u32(az));
  guest_w32(out_y, x86_u32(ay));
  ret(c);
}

// The same method for Z(az) x X(ax) x Y(ay), starting from row 2, which is (cos ax sin ay, -sin
// ax, cos ax cos ay). After removing ay and ax, row 0 is (cos az, sin az, 0).
void mat_to_angles_zxy(GuestCpuState& c) {
  CarKeepRegisters keep(c, false, false, false);
  const uint32_t entry = kMatToAnglesZxy;
  const CarMat3 m = car_read_mat3(c.eax);
  const uint32_t out_z = c.edx, out_x = c.ebx, out_y = c.ecx;
  const int32_t ay = car_call_atan2_24(c, m.m[8], m.m[6], entry);
  const int32_t hl = car_call_sqrt8(c, car_wrap_add(fx_round_mul(m.m[6], m.m[6]), fx_round_mul(m.m[8], m.m[8])), entry);
  const int32_t ax = car_call_atan2_24(c, hl, car_wrap_neg(m.m[7]), entry);
  GuestFrame local(c, 36 * 2 + 24);
  const uint32_t l = local.at(0), r = local.at(36), row = local.at(72), w = local.at(84);
  car_call_3(c, kRotateY, l, x86_u32(car_wrap_neg(ay)), 0, entry);
  car_call_3(c, kRotateX, r, x86_u32(car_wrap_neg(ax)), 0, entry);
  car_call_3(c, kMatrixMultiply, l, l, r, entry);
  car_write_vec3(row, {{m.m[0], m.m[1], m.m[2]}});
  car_call_3(c, kVecMulMatrix, w, row, l, entry);
  const CarVec3 wv = car_read_vec3(w);
  const int32_t az = car_call_atan2_24(c, wv.v[0], wv.v[1], entry);
  guest_w32(out_z, x86_u32(az));
  guest_w32(out_x, x86_u32(ax));
  guest_w32(out_y, x86_u32(ay));
  ret(c);
}

// Turns the axis onto X, rotates about X by the angle, and turns back. Y(a1) brings the axis to z
// = 0 and Z(-a2) then brings y to 0; just the axis direction matters, so it need not have unit
// length.
void mat_axis_rotation(GuestCpuState& c) {
  CarKeepRegisters keep(c, false, false);
  const uint32_t entry = kMatAxisRotation;
  const uint32_t dest = c.eax, axis = c.ebx;
  const int32_t angle = x86_i32(c.edx);
  const CarVec3 v = car_read_vec3(axis);
  GuestFrame local(c, 36 * 5);
  const uint32_t m1 = local.at(0), m2 = local.at(36), m3 = local.at(72), m4 = local.at(108), m5 = local.at(144);
  const int32_t a1 = car_call_atan2_24(c, v.v[0], v.v[2], entry);
  car_call_3(c, kRotateY, m1, x86_u32(a1), 0, entry);
  const int32_t h = car_call_eax(c, kVecLengthXz, axis, entry);
  const int32_t a2 = car_call_atan2_24(c, h, v.v[1], entry);
  car_call_3(c, kRotateZ, m2, x86_u32(car_wrap_neg(a2)), 0, entry);
  car_call_3(c, kMatrixMultiply, m3, m1, m2, entry);
  car_call_3(c, kRotateX, m4, x86_u32(angle), 0, entry);
  // The transpose of a rotation is its inverse, so m5 undoes m3. m1 is free for reuse once m3 is
  // built.
  car_call_3(c, kMatTranspose, m5, m3, 0, entry);
  car_call_3(c, kMatrixMultiply, m1, m3, m4, entry);
  car_call_3(c, kMatrixMultiply, dest, m1, m5, entry);
  ret(c);
}

// Row 0 keeps its direction, row 2 is rebuilt as row 0 x row 1, and row 1 last as row 2 x row 0.
// The old row 2 is ignored, and row 1 must keep its old value until row 2 is done.
void mat_orthonormalize(GuestCpuState& c) {
  CarKeepRegisters keep(c, true);
  const uint32_t matrix = c.eax;
  CarMat3 m = car_read_mat3(matrix);
  int32_t* r0 = &m.m[0];
  int32_t* r1 = &m.m[3];
  int32_t* r2 = &m.m[6];
  auto normalise = [&c](int32_t* row) {
    // Scales by 2 / (1 + length squared), which is close to 1 / length near 1.0 and needs no root:
    // length 1.1 becomes about 0.995, but 2.0 becomes 0.8. It suits rows that have drifted
    // slightly; the 32-bit quarter products also need results below 2.0.
    int32_t s = 0x10000;
    for (int j = 0; j < 3; ++j) s = car_wrap_add(s, car_quarter_mul(row[j], row[j]));
    const int32_t k = car_call_reciprocal(c, s >> 1, kMatOrthonormalize);
    for (int j = 0; j < 3; ++j) row[j] = car_quarter_mul(k, row[j]);
  };
  normalise(r0);
  r2[0] = car_wrap_sub(car_quarter_mul(r0[1], r1[2]), car_quarter_mul(r0[2], r1[1]));
  r2[1] = car_wrap_sub(car_quarter_mul(r0[2], r1[0]), car_quarter_mul(r0[0], r1[2]));
  r2[2] = car_wrap_sub(car_quarter_mul(r0[0], r1[1]), car_quarter_mul(r0[1], r1[0]));
  normalise(r2);
  r1[0] = car_wrap_sub(car_quarter_mul(r2[1], r0[2]), car_quarter_mul(r2[2], r0[1]));
  r1[1] = car_wrap_sub(car_quarter_mul(r2[2], r0[0]), car_quarter_mul(r2[0], r0[2]));
  r1[2] = car_wrap_sub(car_quarter_mul(r2[0], r0[1]), car_quarter_mul(r2[1], r0[0]));
  car_write_mat3(matrix, m);
  ret(c);
}

void matrix_identity(GuestCpuState& c) {
  CarKeepRegisters keep(c, true);
  car_write_mat3(c.eax, {{0x10000, 0, 0, 0, 0x10000, 0, 0, 0, 0x10000}});
  ret(c);
}
