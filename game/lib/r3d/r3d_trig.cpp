// Table trigonometry: the 16-bit sine and cosine with a first-order correction between table
// entries, the plain 10-bit table forms and the two arctangents by octant.
#include "game/lib/r3d/r3d_fixed.h"
#include "game/lib/r3d/r3d_neighbours.h"
#include "host/runtime/arith.h"
#include "host/runtime/routine.h"

using namespace r3d;

namespace {

// The correction toward the next table step: f of 64 steps times the slope value D, with the
// factor 411774 / 2^32 standing for one angle unit in radians.
int32_t correction(uint32_t f, int32_t slope) {
  const int32_t scaled = static_cast<int32_t>(f * 411774u) >> 9;
  return wrap_mul(scaled, slope >> 2) >> 21;
}

int32_t sin16(uint32_t a) {
  const uint32_t i = (a >> 6) & 255u, f = a & 63u;
  const bool q14 = (a >> 14) & 1u, q15 = (a >> 15) & 1u;
  int32_t main = q14 ? sine_entry(256 - i) : sine_entry(i);
  if (q15) main = wrap_neg(main);
  int32_t slope = q14 ? sine_entry(i) : sine_entry(256 - i);
  if (q14 != q15) slope = wrap_neg(slope);
  return wrap_add(main, correction(f, slope));
}

int32_t cos16(uint32_t a) {
  const uint32_t i = (a >> 6) & 255u, f = a & 63u;
  const bool q14 = (a >> 14) & 1u, q15 = (a >> 15) & 1u;
  int32_t main = q14 ? sine_entry(i) : sine_entry(256 - i);
  if (q14 != q15) main = wrap_neg(main);
  int32_t slope = q14 ? sine_entry(256 - i) : sine_entry(i);
  if (!q15) slope = wrap_neg(slope);
  return wrap_add(main, correction(f, slope));
}

// Octant of (y, x): 4 when y < 0, plus 2 when x < 0, plus 1 when |y| > |x| (signed comparison
// of the magnitudes, so -2^31 compares as negative).
struct Octant {
  uint32_t o;
  uint32_t lo, hi;
  bool equal;
};
Octant octant_of(int32_t y, int32_t x) {
  const int32_t ay = y < 0 ? wrap_neg(y) : y;
  const int32_t ax = x < 0 ? wrap_neg(x) : x;
  Octant oc{(y < 0 ? 4u : 0u) + (x < 0 ? 2u : 0u), 0, 0, ay == ax};
  if (!oc.equal) {
    if (ay > ax) {
      oc.o += 1;
      oc.lo = static_cast<uint32_t>(ax);
      oc.hi = static_cast<uint32_t>(ay);
    } else {
      oc.lo = static_cast<uint32_t>(ay);
      oc.hi = static_cast<uint32_t>(ax);
    }
  }
  return oc;
}

// The angle of octant o from w, the angle of the ratio within the octant; quarter is a quarter
// turn in the result's unit.
int32_t by_octant(uint32_t o, int32_t w, int32_t quarter) {
  switch (o) {
    case 0: return w;
    case 1: return wrap_sub(quarter, w);
    case 2: return wrap_sub(2 * quarter, w);
    case 3: return wrap_add(quarter, w);
    case 4: return wrap_neg(w);
    case 5: return wrap_sub(w, quarter);
    case 6: return wrap_sub(w, 2 * quarter);
    default: return wrap_sub(wrap_neg(w), quarter);
  }
}

}  // namespace

void fx_sin(GuestCpuState& c) { ret_eax(c, static_cast<uint32_t>(sin16(arg<0>(c)))); }
void fx_cos(GuestCpuState& c) { ret_eax(c, static_cast<uint32_t>(cos16(arg<0>(c)))); }
void fx_sin_10bit(GuestCpuState& c) { ret_eax(c, static_cast<uint32_t>(table_sin10(arg<0>(c)))); }
void fx_cos_10bit(GuestCpuState& c) { ret_eax(c, static_cast<uint32_t>(table_cos10(arg<0>(c)))); }

void fx_sincos_10bit(GuestCpuState& c) {
  const uint32_t angle = arg<0>(c);
  guest_w32(arg<1>(c), static_cast<uint32_t>(table_sin10(angle)));
  guest_w32(arg<2>(c), static_cast<uint32_t>(table_cos10(angle)));
  ret(c);
}

void fx_atan2(GuestCpuState& c) {
  KeepRegisters keep(c);
  const Octant oc = octant_of(arg<0, int32_t>(c), arg<1, int32_t>(c));
  int32_t w = 0x2000;
  if (!oc.equal) {
    // lo x 2^32 as a 64-bit value, divided by hi with the library's 64-by-32 division.
    GuestFrame frame(c, 8);
    c.eax = oc.lo;
    c.edx = 32;
    c.esi = frame.at(0);
    call(c, kI64FromI32Shl, kFxAtan2);
    const uint32_t q = call_stdcall(c, kI64DivU32, kFxAtan2,
                                    {guest_r32(frame.at(0)), guest_r32(frame.at(4)), oc.hi});
    const uint32_t k = q >> 24, g = (q >> 8) & 0xFFFFu;
    const int32_t a0 = guest_rs32(kAtanTable + 4 * k), a1 = guest_rs32(kAtanTable + 4 * (k + 1));
    w = wrap_add(a0, static_cast<int32_t>((static_cast<uint32_t>(wrap_sub(a1, a0)) * g) >> 16));
  }
  ret_eax(c, static_cast<uint32_t>(by_octant(oc.o, w, 0x4000)));
}

void fx_atan2_10bit(GuestCpuState& c) {
  const Octant oc = octant_of(arg<0, int32_t>(c), arg<1, int32_t>(c));
  int32_t r = 128;
  if (!oc.equal) {
    c.edx = oc.lo;
    c.eax = 0;
    x86_div32(c, oc.hi, kFxAtan2_10);  // a magnitude of 2^31 makes the quotient overflow
    const uint32_t q = c.eax;
    r = guest_r8(kAtanByteTable + (q >> 24) + ((q >> 23) & 1u));
  }
  ret_eax(c, static_cast<uint32_t>(by_octant(oc.o, r, 256)));
}
