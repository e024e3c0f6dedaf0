#pragma once
// The 16.16 vector and matrix routines of the rigid-body code: lengths with range protection,
// dot product, vector times matrix, matrix product, the elementary rotations and rotations from
// three angles and back, the rotation about an axis, re-orthonormalising; and the normalisers
// and horizontal length.
//
// Vectors are row vectors (v x M); row i of an orientation is body axis i in world coordinates.
// Angles are 24-bit (0x1000000 = one turn).
#include <cstdint>

#include "host/runtime/cpu_state.h"

constexpr uint32_t kVecLength = 0x41D3B8;          // eax = vector: eax = length
constexpr uint32_t kVecLengthSquared = 0x41D570;   // eax = vector: eax = squared length
constexpr uint32_t kDot3 = 0x41DF00;               // eax = A, edx = B: eax = A . B
constexpr uint32_t kVecMulMatrix = 0x41DF3C;       // eax = out, edx = v, ebx = M
constexpr uint32_t kVecArrayMulMatrix = 0x41E1F8;  // eax = out, edx = source, ebx = M, ecx = count
constexpr uint32_t kMatrixMultiply = 0x41DFF4;     // eax = destination, edx = A, ebx = B
constexpr uint32_t kRotateX = 0x41D90C;            // eax = destination, edx = angle
constexpr uint32_t kRotateY = 0x41D8A4;
constexpr uint32_t kRotateZ = 0x41D83C;
constexpr uint32_t kMatFromAnglesZxy = 0x41DD40;   // eax = destination, edx = z, ebx = x, ecx = y
constexpr uint32_t kMatFromAnglesYxz = 0x41DD78;   // eax = destination, edx = y, ebx = x, ecx = z
constexpr uint32_t kMatFromAnglesXzy = 0x41DDB0;   // eax = destination, edx = x, ebx = z, ecx = y
constexpr uint32_t kMatToAnglesZxy = 0x41DB74;     // eax = matrix; [edx] = z, [ebx] = x, [ecx] = y
constexpr uint32_t kMatToAnglesXzy = 0x41DC58;     // eax = matrix; [edx] = x, [ebx] = z, [ecx] = y
constexpr uint32_t kMatAxisRotation = 0x41D974;    // eax = destination, edx = angle, ebx = axis
constexpr uint32_t kMatOrthonormalize = 0x41D664;  // eax = matrix, in place
constexpr uint32_t kMatrixIdentity = 0x41D7FC;     // eax = matrix

constexpr uint32_t kVecNormalizeDiv = 0x41D07C;    // eax = vector: in place; eax = new z or 0
constexpr uint32_t kVecNormalizeXz = 0x41D1D4;     // eax = vector: x and z in place
constexpr uint32_t kVecNormalize = 0x41D2A0;       // eax = vector: in place, precise
constexpr uint32_t kVecNormalizeFast = 0x41D33C;   // eax = vector: in place, 8-bit; eax = r or 0
constexpr uint32_t kVecLengthXz = 0x41D4B8;        // eax = vector: eax = sqrt(x^2 + z^2)

// The fixed-point forms of the rigid-body code.
inline int32_t car_coarse_mul(int32_t a, int32_t b) {  // (a >> 8) * (b >> 8), 32-bit
  return static_cast<int32_t>(static_cast<uint32_t>(a >> 8) * static_cast<uint32_t>(b >> 8));
}
inline int32_t car_wrap_add(int32_t a, int32_t b) {
  return static_cast<int32_t>(static_cast<uint32_t>(a) + static_cast<uint32_t>(b));
}
inline int32_t car_wrap_sub(int32_t a, int32_t b) {
  return static_cast<int32_t>(static_cast<uint32_t>(a) - static_cast<uint32_t>(b));
}
inline int32_t car_wrap_neg(int32_t a) { return static_cast<int32_t>(0u - static_cast<uint32_t>(a)); }
inline int32_t car_wrap_mul(int32_t a, int32_t b) {
  return static_cast<int32_t>(static_cast<uint32_t>(a) * static_cast<uint32_t>(b));
}
// The quarter product (a * (b >> 2)) >> 14 with a 32-bit product.
inline int32_t car_quarter_mul(int32_t a, int32_t b) { return car_wrap_mul(a, b >> 2) >> 14; }

void vec_length(GuestCpuState& c);
void vec_length_squared(GuestCpuState& c);
void dot3(GuestCpuState& c);
void vec_mul_matrix(GuestCpuState& c);
void vec_array_mul_matrix(GuestCpuState& c);
void matrix_multiply(GuestCpuState& c);
void rotate_x(GuestCpuState& c);
void rotate_y(GuestCpuState& c);
void rotate_z(GuestCpuState& c);
void mat_from_angles_zxy(GuestCpuState& c);
void mat_from_angles_yxz(GuestCpuState& c);
void mat_from_angles_xzy(GuestCpuState& c);
void mat_to_angles_zxy(GuestCpuState& c);
void mat_to_angles_xzy(GuestCpuState& c);
void mat_axis_rotation(GuestCpuState& c);
void mat_orthonormalize(GuestCpuState& c);
void matrix_identity(GuestCpuState& c);

void vec_normalize_div(GuestCpuState& c);
void vec_normalize_xz(GuestCpuState& c);
void vec_normalize(GuestCpuState& c);
void vec_normalize_fast(GuestCpuState& c);
void vec_length_xz(GuestCpuState& c);
