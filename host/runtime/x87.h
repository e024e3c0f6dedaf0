#pragma once
// The x87 interpreter: carries out single floating-point instructions read from guest memory on
// the register-stack model of GuestCpuState (eight doubles, a top index, condition bits, the
// control word's rounding control).
#include <cstdint>

#include "host/runtime/cpu_state.h"

constexpr uint16_t kX87C0 = 0x0100;
constexpr uint16_t kX87C2 = 0x0400;
constexpr uint16_t kX87C3 = 0x4000;
constexpr uint16_t kX87ControlInit = 0x037F;

// Executes the instruction whose first byte (an optional 0x9B wait, then D8..DF) is at guest
// `address`. Changes only the x87 fields of `c`, ax for FNSTSW AX, and the stored memory operand;
// any form outside the supported set is a fatal stop.
void guest_x87_execute(GuestCpuState& c, uint32_t address);

// The 32-bit guest address of the memory operand whose ModRM byte is at `modrm_address`, formed
// from c's general registers (ModRM below 0xC0; SIB and displacements follow the ModRM byte).
uint32_t guest_x87_operand_address(const GuestCpuState& c, uint32_t modrm_address);

// ST(0) rounded to an integral double by rounding control `rc` (0 nearest-even, 1 down, 2 up,
// 3 toward zero); infinities and values of 2^52 or more pass unchanged, a NaN comes back quiet,
// zero keeps its sign.
double guest_x87_round(double v, uint32_t rc);
// Rounds by `rc` and converts; NaN and values out of range give the integer-indefinite value.
int32_t guest_x87_to_i32(double v, uint32_t rc);
int64_t guest_x87_to_i64(double v, uint32_t rc);
