#include "game/flow/flow_fixed.h"

#include "game/flow/flow_fixed_neighbours.h"
#include "host/runtime/arith.h"
#include "host/runtime/guest_memory.h"
#include "host/runtime/routine.h"
#include "host/runtime/scheduler.h"
#include "host/runtime/x87.h"

namespace {

// Newton steps of the square root before it gives up on an estimate that alternates between
// two neighbouring values (possible at precision 16 and more); far more than any converging
// start needs (each step at least halves an estimate that is too large).
constexpr int kSqrtStepLimit = 256;

}  // namespace

int32_t fx_round_mul(int32_t a, int32_t b) { return x86_fxmul_round(a, b); }

int32_t fx_div16(int32_t a, int32_t b) {
  if (b == 0) return a > 0 ? INT32_MAX : (a < 0 ? INT32_MIN : 0);
  // INT32_MIN / -1 has the integer quotient 2^31, which the shift below wraps like any other.
  const int64_t q = int64_t{a} / b;
  const int64_t r = int64_t{a} % b;
  const uint32_t whole = static_cast<uint32_t>(q) << 16;
  const int64_t fraction = r * 65536 / b;  // |r| < |b|: always within 16 bits
  return static_cast<int32_t>(whole + static_cast<uint32_t>(fraction));
}

int32_t fx_sqrt_value(int32_t a, int32_t estimate, int32_t precision) {
  // A negative value has no root, and its iteration never ends: it gets the answer for 0.
  if (a <= 0) return 0;
  int32_t s = 16 - precision;
  if (s < 0) s = 0;
  if (s > 16) s = 16;
  int32_t x = estimate;
  int32_t next = x;
  for (int step = 0; step < kSqrtStepLimit; ++step) {
    // An estimate of 0 would be the processor's divide error.
    if (x == 0) return 0;
    const int32_t q = fx_div16(a, x);
    next = static_cast<int32_t>((static_cast<uint32_t>(x) + static_cast<uint32_t>(q)) >> 1);
    if ((static_cast<uint32_t>(x) - static_cast<uint32_t>(next)) >> s == 0) return next;
    x = next;
    guest_loop_tick();
  }
  return next;
}

void fx_mul_halved(GuestCpuState& c) {
  const uint64_t p = uint64_t{c.eax >> 1} * (c.edx >> 1);
  const uint32_t rounded = static_cast<uint32_t>(p >> 16) + (static_cast<uint32_t>(p >> 15) & 1u);
  c.eax = rounded << 2;
  c.edx = static_cast<uint32_t>(p >> 32);
  ret(c);
}

void fx_sqrt(GuestCpuState& c) {
  KeepAllButEax keep(c);
  c.eax = x86_u32(fx_sqrt_value(x86_i32(c.eax), x86_i32(c.ebx), x86_i32(c.edx)));
  ret(c);
}

void fx_atan2_24bit(GuestCpuState& c) {
  KeepAllButEax keep(c);
  const uint32_t angle = call_args(c, kFxAtan2, kFxAtan2_24bit, {c.edx, c.eax});
  c.eax = angle << 8;
  ret(c);
}

void fx_reciprocal(GuestCpuState& c) {
  KeepAllButEax keep(c);
  const uint32_t value = c.eax;
  uint32_t result_address;
  {
    // The fraction is placed first, then the integer part on top of it.
    GuestFrame operands(c, 16);
    guest_w64(operands.at(8), value & 0xFFFFu);
    guest_w64(operands.at(0), value >> 16);
    // The integer part is taken off the stack after the first two instructions: the fraction's
    // load at 0x42EBF4 has three bytes, room only for an operand at [esp]. No sequence of these
    // lengths that keeps both parts where they were placed can form the quotient.
    for (uint32_t i = 0; i < 7; ++i) {
      guest_x87_execute(c, kFxReciprocalX87[i]);
      if (i == 1) c.esp += 8;
    }
    call(c, kRtRoundTowardZero, kFxReciprocalStore);
    guest_x87_execute(c, kFxReciprocalStore);
    const uint32_t opcode = guest_r8(kFxReciprocalStore) == 0x9B ? kFxReciprocalStore + 1 : kFxReciprocalStore;
    result_address = guest_x87_operand_address(c, opcode + 1);
    c.esp -= 8;
  }
  c.eax = guest_r32(result_address);
  ret(c);
}

void mat_transpose(GuestCpuState& c) {
  KeepAllButEax keep(c);
  const uint32_t dest = c.eax;
  const uint32_t src = c.edx;
  for (uint32_t r = 0; r < 3; ++r)
    for (uint32_t col = 0; col < 3; ++col) guest_w32(dest + 12 * r + 4 * col, guest_r32(src + 12 * col + 4 * r));
  c.eax = dest;
  ret(c);
}

void vec_cross(GuestCpuState& c) {
  KeepAllButEax keep(c);
  const uint32_t out = c.eax;
  const int32_t ax = guest_rs32(c.edx), ay = guest_rs32(c.edx + 4), az = guest_rs32(c.edx + 8);
  const int32_t bx = guest_rs32(c.ebx), by = guest_rs32(c.ebx + 4), bz = guest_rs32(c.ebx + 8);
  const uint32_t x = x86_u32(fx_round_mul(ay, bz)) - x86_u32(fx_round_mul(az, by));
  const uint32_t y = x86_u32(fx_round_mul(az, bx)) - x86_u32(fx_round_mul(ax, bz));
  const uint32_t z = x86_u32(fx_round_mul(ax, by)) - x86_u32(fx_round_mul(ay, bx));
  guest_w32(out, x);
  guest_w32(out + 4, y);
  guest_w32(out + 8, z);
  ret(c);
}

void fx_scale_by_table(GuestCpuState& c) {
  KeepAllButEax keep(c, false);
  const uint32_t factor = guest_r32(kFxScaleTable + 4 * c.edx);
  const int32_t p = x86_i32(c.eax * factor);
  c.eax = x86_u32(p / 16);
  ret(c);
}

void fx_rotate_xy(GuestCpuState& c) {
  KeepAllButEax keep(c, false);
  const int32_t x = x86_i32(c.eax);
  const int32_t y = x86_i32(c.edx);
  const uint32_t table_angle = x86_sar32(c.ebx, 8);
  const uint32_t x_out = c.ecx;
  const uint32_t y_out = arg<0>(c);
  const int32_t cosine = x86_i32(call_args(c, kFxCos, kFxRotateXy, {table_angle}));
  const int32_t sine = x86_i32(call_args(c, kFxSin, kFxRotateXy, {table_angle}));
  guest_w32(x_out, x86_u32(fx_round_mul(x, cosine)) - x86_u32(fx_round_mul(y, sine)));
  guest_w32(y_out, x86_u32(fx_round_mul(x, sine)) + x86_u32(fx_round_mul(y, cosine)));
  ret(c, 4);
}

void car_load_spec_text(GuestCpuState& c) {
  KeepAllButEax keep(c);
  const uint32_t car = c.eax;
  c.eax = c.edx;
  call(c, kCarReadSpecText, kCarLoadSpecText);
  const uint32_t spec = c.eax;
  guest_w32(car + car::kSpec, spec);
  c.eax = spec != 0 ? 1u : 0u;
  ret(c);
}

void fx_from_int(GuestCpuState& c) {
  c.eax <<= 16;
  ret(c);
}

void fx_to_int(GuestCpuState& c) {
  c.eax = x86_u32(x86_i32(c.eax) / 65536);
  ret(c);
}

void fx_mul5(GuestCpuState& c) {
  KeepAllButEax keep(c, false);
  const int32_t first = fx_round_mul(x86_i32(c.eax), x86_i32(c.edx));
  const int32_t second = fx_round_mul(x86_i32(c.ecx), x86_i32(c.ebx));
  c.eax = x86_u32(fx_round_mul(fx_round_mul(first, second), arg<0, int32_t>(c)));
  ret(c, 4);
}

void fx_mul6(GuestCpuState& c) {
  KeepAllButEax keep(c, false);
  const int32_t first = fx_round_mul(x86_i32(c.eax), x86_i32(c.edx));
  const int32_t second = fx_round_mul(x86_i32(c.ecx), x86_i32(c.ebx));
  const int32_t third = fx_round_mul(arg<1, int32_t>(c), arg<0, int32_t>(c));
  c.eax = x86_u32(fx_round_mul(fx_round_mul(first, second), third));
  ret(c, 8);
}

void fx_div2(GuestCpuState& c) {
  KeepAllButEax keep(c);
  const int32_t t = fx_div16(x86_i32(c.eax), x86_i32(c.edx));
  c.eax = x86_u32(fx_div16(t, x86_i32(c.ebx)));
  ret(c);
}

void game_match_track_code(GuestCpuState& c) {
  KeepAllButEax keep(c);
  GuestFrame name(c, kTrackCodeBufferBytes);
  const uint32_t buffer = name.at(0);
  // The copy is bounded by the buffer (a longer name is cut); the rest of the buffer is cleared.
  for (uint32_t i = 0; i < kTrackCodeBufferBytes; ++i) guest_w8(buffer + i, 0);
  for (uint32_t i = 0; i + 1 < kTrackCodeBufferBytes; ++i) {
    const uint8_t ch = guest_r8(kTrackName + i);
    if (ch == 0) break;
    guest_w8(buffer + i, ch);
    guest_loop_tick();
  }
  guest_w8(buffer + 4, guest_r8(buffer + 4) | 0x20u);
  guest_w8(buffer + 5, guest_r8(buffer + 5) | 0x20u);
  guest_w8(buffer + 6, 0);
  uint32_t result = 1;
  for (uint32_t code : kTrackCodeTexts) {
    c.eax = buffer + 4;
    c.edx = code;
    call(c, kRtStrcmp, kGameMatchTrackCode);
    result = c.eax;
    if (result == 0) break;
    guest_loop_tick();
  }
  c.eax = result;
  ret(c);
}
