#pragma once
// The game library's 64-bit integer helpers. A 64-bit value is two dwords in guest memory, the
// low dword first; signed values are two's complement over the 64 bits. Results are built on the
// guest stack, then copied to the destination given in esi (ebx for the signed multiply).
#include <cstdint>

#include "host/runtime/cpu_state.h"

// eax = a, edx = b, esi = destination; [esi] = a * b unsigned; eax = destination.
constexpr uint32_t kI64MulU32 = 0x4A1600;
// eax = a, edx = b, ebx = destination; [ebx] = a * b signed; eax = destination.
constexpr uint32_t kI64MulS32 = 0x4A1688;
// stack low, high, d (removes 12 bytes); eax = 32-bit quotient; no fault on 0 (0xFFFFFFFF).
constexpr uint32_t kI64DivU32 = 0x4A1704;
// stack low, high, d signed (removes 12 bytes); eax = quotient truncated toward zero.
constexpr uint32_t kI64DivS32 = 0x4A174C;
// stack low, high, d (removes 12 bytes); eax = low dword of the remainder.
constexpr uint32_t kI64ModU32 = 0x4A17E4;
// stack low, high, d signed (removes 12 bytes); eax = remainder, sign of the dividend.
constexpr uint32_t kI64ModS32 = 0x4A18A4;
// stack low a, high a, low b, high b; esi = destination (removes 16 bytes); eax = destination.
constexpr uint32_t kI64Add = 0x4A1964;
// stack low, high, count 0..63; esi = destination (removes 12 bytes).
constexpr uint32_t kI64Shl = 0x4A19A4;
constexpr uint32_t kI64Shr = 0x4A1A08;
constexpr uint32_t kI64Sar = 0x4A1A70;
// stack low, high; esi = destination (removes 8 bytes); eax = destination.
constexpr uint32_t kI64Neg = 0x4A1AD8;
// eax = a signed, edx = count, esi = destination; [esi] = a sign-extended, shifted left.
constexpr uint32_t kI64FromI32Shl = 0x4A1B24;
// eax = a, edx = b signed; eax = the 16 fraction bits of a / b that follow its 16.16 quotient.
constexpr uint32_t kI64DivFrac16 = 0x4A1B84;

void i64_mul_u32(GuestCpuState& c);
void i64_mul_s32(GuestCpuState& c);
void i64_div_u32(GuestCpuState& c);
void i64_div_s32(GuestCpuState& c);
void i64_mod_u32(GuestCpuState& c);
void i64_mod_s32(GuestCpuState& c);
void i64_add(GuestCpuState& c);
void i64_shl(GuestCpuState& c);
void i64_shr(GuestCpuState& c);
void i64_sar(GuestCpuState& c);
void i64_neg(GuestCpuState& c);
void i64_from_i32_shl(GuestCpuState& c);
void i64_div_frac16(GuestCpuState& c);
