#pragma once
// The 16.16 fixed-point helpers the camera, car, drawing and physics code share: rounded
// products of several factors, the Newton square root, the two-step division, integer
// conversions, the rotation by a 24-bit angle, the angle of a vector, the 3x3 transpose, the
// cross product and the table scale; and two small routines of the same stretch of the program
// (the car specification text loader and the track code test).
//
// R(a, b), the rounded product: bits 16..47 of the signed 64-bit product plus its bit 15.
// Registers the table below does not name as results are kept, except edx where noted.
#include <cstdint>

#include "game/car/car_record.h"

#include "host/runtime/cpu_state.h"
#include "game/scene/scene_track.h"

// eax = a, edx = b: eax = rounded unsigned product of a >> 1 and b >> 1 (logical), << 2;
// edx = the high 32 bits of that product.
constexpr uint32_t kFxMulHalved = 0x42EB40;
// eax = A (not negative), ebx = first estimate, edx = precision: eax = 16.16 square root.
constexpr uint32_t kFxSqrt = 0x42EB54;
// eax = x, edx = y: eax = the angle of (x, y) as a 24-bit angle.
constexpr uint32_t kFxAtan2_24bit = 0x42EBBC;
// eax = 16.16 value: eax = its 16.16 reciprocal, by the program's own x87 sequence.
constexpr uint32_t kFxReciprocal = 0x42EBCC;
// eax = destination Mat3, edx = source Mat3 (a different one): transpose; eax = destination.
constexpr uint32_t kMatTranspose = 0x42EC18;
// eax = out Vec3, edx = A, ebx = B: out = A x B.
constexpr uint32_t kVecCross = 0x42EC50;
// eax = value, edx = table index: eax = (value * table[index]) / 16 (32-bit product).
constexpr uint32_t kFxScaleByTable = 0x42ECD0;
// eax = x, edx = y, ebx = 24-bit angle, ecx = x result address, stack = y result address
// (removed on return): (x, y) turned by the angle.
constexpr uint32_t kFxRotateXy = 0x42ECE8;
// eax = car record, edx = file name: reads a car specification text; eax = 1 when one was read.
constexpr uint32_t kCarLoadSpecText = 0x431DFC;
// eax = integer: eax = eax << 16.
constexpr uint32_t kFxFromInt = 0x431E20;
// eax = 16.16: eax = its integer part, toward zero.
constexpr uint32_t kFxToInt = 0x431E24;
// eax, edx, ecx, ebx, one stack argument (removed): R(R(R(eax, edx), R(ecx, ebx)), arg).
constexpr uint32_t kFxMul5 = 0x431E78;
// eax, edx, ecx, ebx, two stack arguments (removed): R(R(R(eax, edx), R(ecx, ebx)), R(a1, a0)).
constexpr uint32_t kFxMul6 = 0x431EB4;
// eax = a, edx = b, ebx = c: eax = (a / b) / c as 16.16 divisions.
constexpr uint32_t kFxDiv2 = 0x431F00;
// no arguments: eax = 0 when the current track's two-letter code is one of the three listed.
constexpr uint32_t kGameMatchTrackCode = 0x449430;

// Game data these routines read.
constexpr uint32_t kFxScaleTable = 0x4BAD44;         // int32 entries
constexpr uint32_t kTrackCodeTexts[3] = {0x4B0638, 0x4B063C, 0x4B0640};
constexpr uint32_t kTrackCodeBufferBytes = 92;       // the local copy of the track name

// The x87 instructions of the reciprocal, and the instruction that stores its result.
constexpr uint32_t kFxReciprocalX87[7] = {0x42EBE4, 0x42EBE7, 0x42EBF4, 0x42EBF7,
                                          0x42EBF9, 0x42EBFB, 0x42EBFD};
constexpr uint32_t kFxReciprocalStore = 0x42EC08;

// The arithmetic of the routines, for the game's other native code and the tests.
int32_t fx_round_mul(int32_t a, int32_t b);                  // R(a, b)
// The 16.16 quotient trunc(a * 65536 / b) as the integer quotient shifted left 16 plus the
// remainder's 16 fraction bits; b = 0 gives the limit, 0x7FFFFFFF or 0x80000000 by a's sign
// (0 for a = 0).
int32_t fx_div16(int32_t a, int32_t b);
// The Newton square root; 0 for A = 0, for a negative A and for an estimate that reaches 0.
int32_t fx_sqrt_value(int32_t a, int32_t estimate, int32_t precision);

void fx_mul_halved(GuestCpuState& c);
void fx_sqrt(GuestCpuState& c);
void fx_atan2_24bit(GuestCpuState& c);
void fx_reciprocal(GuestCpuState& c);
void mat_transpose(GuestCpuState& c);
void vec_cross(GuestCpuState& c);
void fx_scale_by_table(GuestCpuState& c);
void fx_rotate_xy(GuestCpuState& c);
void car_load_spec_text(GuestCpuState& c);
void fx_from_int(GuestCpuState& c);
void fx_to_int(GuestCpuState& c);
void fx_mul5(GuestCpuState& c);
void fx_mul6(GuestCpuState& c);
void fx_div2(GuestCpuState& c);
void game_match_track_code(GuestCpuState& c);
