#pragma once
// The fixture of the car simulation tests: the car routines and the fixed-point helpers
// registered, the 3D library's own sine and cosine over the game's quarter-wave table, its
// arctangent faked from libm, the x87 reciprocal faked by its definition (2^32 / value,
// truncated), and reference arithmetic.
#include <cmath>
#include <cstdint>
#include <random>

#include "game/car/car_neighbours.h"
#include "game/car/car_vec3.h"
#include "game/car/car_vecmat.h"
#include "game/lib/r3d/r3d.h"
#include "host/runtime/arith.h"
#include "tests/kit/contract_fake.h"
#include "tests/kit/contracts/flow_fixed_contracts.h"
#include "tests/kit/contracts/r3d_contracts.h"
#include "tests/kit/guest_test.h"

#include "host/runtime/routine_components.h"

// Every routine of the car and fixed-point components into the dispatch table.
inline void car_register_routines() {
  install_routines(car_routines, car_routine_count);
  install_routines(flow_fixed_routines, flow_fixed_routine_count);
}

constexpr double kPi = 3.14159265358979323846;

// R(a, b) from the exact product: floor((a * b + 0x8000) / 65536) in 32 bits.
inline int32_t ref_rmul(int32_t a, int32_t b) {
  const int64_t p = int64_t{a} * b + 0x8000;
  int64_t q = p / 65536;
  if (p % 65536 != 0 && p < 0) q -= 1;
  return static_cast<int32_t>(static_cast<uint32_t>(static_cast<uint64_t>(q)));
}
inline double fx_to_double(int32_t v) { return v / 65536.0; }
inline int32_t double_to_fx(double v) { return static_cast<int32_t>(std::lround(v * 65536.0)); }

// The game's quarter-wave table: 257 entries, the sine of k/256 of a quarter turn in 16.16.
inline int32_t ref_quarter_sine(uint32_t k) { return double_to_fx(std::sin(kPi / 2 * k / 256.0)); }
inline void write_quarter_sine_table() {
  for (uint32_t k = 0; k <= 256; ++k) guest_w32(kSineTable + 4 * k, x86_u32(ref_quarter_sine(k)));
}
// The sine and cosine of a 16-bit angle as the 3D library gives them over that table: the entry
// of the angle's 64-step below, plus f/64 of a step along the slope (the entry a quarter turn
// away), the step taken as 411774 / 2^32 of the slope per angle unit, in the library's shifts.
inline int32_t ref_table_step(uint32_t f, int32_t slope) {
  const int32_t scaled = static_cast<int32_t>(f * 411774u) >> 9;
  return static_cast<int32_t>(static_cast<uint32_t>(scaled) * static_cast<uint32_t>(slope >> 2)) >> 21;
}
inline int32_t ref_sin16(uint32_t a) {
  const uint32_t i = (a >> 6) & 255u, f = a & 63u;
  const bool q14 = (a >> 14) & 1u, q15 = (a >> 15) & 1u;
  int32_t main = ref_quarter_sine(q14 ? 256 - i : i);
  if (q15) main = -main;
  int32_t slope = ref_quarter_sine(q14 ? i : 256 - i);
  if (q14 != q15) slope = -slope;
  return main + ref_table_step(f, slope);
}
inline int32_t ref_cos16(uint32_t a) { return ref_sin16((a + 0x4000) & 0xFFFF); }
// The 24-bit forms the rotations use.
inline int32_t ref_sin24(int32_t angle) { return ref_sin16(static_cast<uint32_t>(angle >> 8)); }
inline int32_t ref_cos24(int32_t angle) { return ref_cos16(static_cast<uint32_t>(angle >> 8)); }
// The 16.16 reciprocal the x87 sequence gives: 2^32 / v truncated (0x80000000 when it does not fit).
inline int32_t ref_reciprocal(int32_t v) {
  if (v == 0) return INT32_MIN;
  const int64_t q = (int64_t{1} << 32) / v;
  return q > INT32_MAX || q < INT32_MIN ? INT32_MIN : static_cast<int32_t>(q);
}

class CarTest : public GuestTest {
 protected:
  void SetUp() override {
    GuestTest::SetUp();
    car_register_routines();
    write_quarter_sine_table();
    dispatch_table_set(kFxSin, fx_sin);
    dispatch_table_set(kFxCos, fx_cos);
    // fx_atan2 (stack: y, x) need not keep ecx and edx: its stand-in spoils them.
    contract_fake(kFxAtan2Contract, [](GuestCpuState& c) {
      fx_atan2_answer(c);
      c.ecx = 0x5C5C5C5C;
      c.edx = 0x5D5D5D5D;
    });
    contract_fake(kFxReciprocalContract, fx_reciprocal_answer);
  }

  // Calls a register-argument routine (stack arguments pushed right to left); checks esi, edi
  // and ebp come back and esp is as before less what the routine removes.
  uint32_t reg_call(uint32_t address, uint32_t eax, uint32_t edx = 0, uint32_t ebx = 0, uint32_t ecx = 0,
                    std::initializer_list<uint32_t> stack = {}) {
    cpu.eax = eax;
    cpu.edx = edx;
    cpu.ebx = ebx;
    cpu.ecx = ecx;
    cpu.esi = 0x44444444;
    cpu.edi = 0x55555555;
    cpu.ebp = 0x66666666;
    const uint32_t esp = cpu.esp;
    const uint32_t* first = stack.begin();
    for (size_t i = stack.size(); i-- > 0;) push(cpu, first[i]);
    call(cpu, address, kKitEntryAddress);
    EXPECT_EQ(cpu.esp, esp) << "routine 0x" << std::hex << address;
    EXPECT_EQ(cpu.esi, 0x44444444u);
    EXPECT_EQ(cpu.edi, 0x55555555u);
    EXPECT_EQ(cpu.ebp, 0x66666666u);
    return cpu.eax;
  }

  void put_vec(uint32_t a, double x, double y, double z) {
    car_write_vec3(a, {{double_to_fx(x), double_to_fx(y), double_to_fx(z)}});
  }

  std::mt19937 rng{4242};
  double uniform(double lo, double hi) { return std::uniform_real_distribution<double>(lo, hi)(rng); }
  int32_t random_angle() { return static_cast<int32_t>(rng() & 0xFFFFFF); }
};
