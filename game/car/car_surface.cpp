/*
 * Fills the guest's three surface records, turns a car's specification into the constants its
 * physics step reads, and adds the load of road shape and speed to the axle grip limits.
 * car_derive_spec_constants runs car_build_surface_table first, then writes its results to the car
 * record and partly back into the specification. car_vertical_load raises the grip limits in
 * place, so this step's base limits must be stored before it runs.
 */
#include "game/car/car_surface.h"

#include "game/car/car_calls.h"
#include "game/car/car_keep.h"
#include "game/car/car_neighbours.h"
#include "game/car/car_record.h"
#include "game/car/car_vecmat.h"
#include "game/flow/flow_fixed.h"
#include "host/runtime/guest_memory.h"
#include "host/runtime/routine.h"
#include "host/runtime/arith.h"
#include "game/lib/r3d/r3d_fixed.h"

namespace {

struct Surface {
  int32_t grip, drag, rolling;
  int32_t slide;  // -1 keeps the record's flag
};

void write_surface(uint32_t k, const Surface& s) {
  const uint32_t r = kSurfaceTable + 16 * k;
  guest_w32(r, x86_u32(s.grip));
  guest_w32(r + 4, x86_u32(s.drag));
  guest_w32(r + 8, x86_u32(s.rolling));
  if (s.slide >= 0) guest_w32(r + 12, x86_u32(s.slide));
}

// fd(a, b): the 16.16 quotient; a zero divisor (a specification with a zero length, where the
// game stops with a divide error) gives 0.
int32_t quotient_or_zero(int32_t a, int32_t b) { return b == 0 ? 0 : fx_div16(a, b); }

// Folds the upper half of a turn to negative without masking first: 0xFFFC00 gives -0x400, while
// 0x800000 and values already negative pass unchanged.
int32_t surface_signed_24(int32_t v) { return v > 0x800000 ? v - 0x1000000 : v; }

}  // namespace

void car_build_surface_table(GuestCpuState& c) {
  const int32_t track = guest_rs32(kRaceTrack), segment = guest_rs32(kRaceSegment);
  const Surface road = {256, 256, 0x3333, 0};
  const Surface grass = {204, 3840, 0x5999, 1};
  write_surface(0, road);
  if (track == 2 && segment == 2) {
    write_surface(1, {76, 256, 0x1999, 1});
    // The -1 leaves record 2 with whatever slide flag it held before this call.
    write_surface(2, {76, 256, 0x1999, -1});
  } else if (track == 3) {
    write_surface(1, {256, 5120, 0x3333, 1});
    write_surface(2, {256, 5120, 0x3333, 1});
  } else if (track > 3) {
    write_surface(1, {307, 256, 0x3333, 1});
    write_surface(2, {307, 256, 0x3333, 1});
  } else {
    write_surface(1, grass);
    write_surface(2, grass);
  }
  // Comes last so that a rally replaces all three records, whatever the track chose above.
  if (guest_r32(kRaceRallyFlag) != 0)
    for (uint32_t k = 0; k < 3; ++k) write_surface(k, {384, 128, 0x1999, 1});
  c.eax = 1;
  ret(c);
}

void car_derive_spec_constants(GuestCpuState& c) {
  CarKeepRegisters keep(c, true);
  const uint32_t carp = c.eax;
  const uint32_t s = guest_r32(carp + car::kSpec);
  call(c, kCarBuildSurfaceTable, kCarDeriveSpecConstants);
  auto spec = [s](uint32_t offset) { return guest_rs32(s + offset); };
  auto put = [carp](uint32_t offset, int32_t v) { guest_w32(carp + offset, x86_u32(v)); };
  const int32_t front_stop = fx_round_mul(spec(20), spec(0)), rear_stop = fx_round_mul(spec(20), spec(4));
  put(car::kFrontStopShare, front_stop);
  put(car::kRearStopShare, rear_stop);
  // Scales the specification word in place, so a second run on the same specification would scale
  // it again. The downforce fields below are likewise replaced by values derived from themselves.
  guest_w32(s + 52, x86_u32(fx_round_mul(spec(20), spec(52))));
  put(car::kLoadTransfer, fx_round_mul(spec(68), spec(36)));
  const int32_t front_load = fx_round_mul(spec(732), fx_round_mul(front_stop, 642908));
  const int32_t rear_load = fx_round_mul(spec(736), fx_round_mul(rear_stop, 642908));
  put(car::kFrontStaticLoad, front_load);
  put(car::kRearStaticLoad, rear_load);
  put(car::kFrontGripLimit, front_load);
  put(car::kRearGripLimit, rear_load);
  const int32_t down_front = guest_rs16(carp + car::kDownforceFront);
  const int32_t down_rear = guest_rs16(carp + car::kDownforceRear);
  guest_w16(carp + car::kDragFront, static_cast<uint16_t>(2 * down_front));
  guest_w16(carp + car::kDragRear, static_cast<uint16_t>(2 * down_rear));
  // With spec(732) at 1.0 and a raw downforce of 100, 256 * 100 * 10 / 256 stores 1000.
  guest_w16(carp + car::kDownforceFront,
            static_cast<uint16_t>(car_wrap_mul(car_wrap_mul(spec(732) / 256, down_front), 10) / 256));
  guest_w16(carp + car::kDownforceRear,
            static_cast<uint16_t>(car_wrap_mul(car_wrap_mul(spec(736) / 256, down_rear), 10) / 256));
  const int32_t length = spec(64);
  // For a length of 2.0 the square is 4.0 and d becomes 3216, so kYawCoupling is 1608. A zero
  // length makes d zero as well, and all three quotients fall back to 0.
  const int32_t d = fx_round_mul(fx_round_mul(length, length), 804);
  put(car::kYawCoupling, quotient_or_zero(d, length));
  put(car::kFrontLever, quotient_or_zero(fx_round_mul(length, rear_stop), d));
  put(car::kRearLever, quotient_or_zero(fx_round_mul(length, front_stop), d));
  ret(c);
}

void car_vertical_load(GuestCpuState& c) {
  CarKeepRegisters keep(c, true);
  const uint32_t carp = c.eax;
  const uint32_t table = guest_r32(kTrackNodeTable), mask = guest_r32(kTsNodeMask);
  const uint32_t node = guest_r32(carp + car::kNode);
  const uint32_t here = table + 36 * (node & mask), next = table + 36 * ((node + 1) & mask);
  // The 32-bit read at +18, shifted by 6, puts the 16-bit value at +20 into bits 10 and up. The
  // mask clears the bits that come from the word at +18; p1 keeps them, but the shift by 14 below
  // discards bits that low.
  const int32_t p0 = surface_signed_24(static_cast<int32_t>(x86_u32(guest_rs32(here + 18) >> 6) & ~0x3FFu));
  const int32_t p1 = surface_signed_24(guest_rs32(next + 18) >> 6);
  const int32_t d = car_wrap_sub(p1, p0) >> 14;
  const int32_t forward = guest_rs32(carp + car::kForwardVelocity);
  const int32_t l = car_wrap_mul(4, fx_round_mul(r3d::table_sin10(static_cast<uint32_t>(d)), forward));
  // A positive l counts one and a half times: 1000 gives 1500, while -1000 stays -1000.
  const int32_t crest = car_wrap_add(l, (l > 0 ? l : 0) / 2);
  const int32_t roll = x86_abs32(surface_signed_24(guest_rs32(carp + car::kAngles + 8)));
  const int32_t bank = (fx_round_mul(roll, x86_abs32(forward)) >> 6) & ~1;
  int32_t load = car_wrap_add(crest, bank);
  auto raise = [carp](uint32_t offset, int32_t by) {
    const int32_t v = car_wrap_add(guest_rs32(carp + offset), by);
    guest_w32(carp + offset, x86_u32(v < 0 ? 0 : v));
  };
  raise(car::kFrontGripLimit, load);
  raise(car::kRearGripLimit, load);
  if (forward >= 1) {
    // Whole units of speed are squared, so a forward speed below 1.0 adds no downforce.
    const int32_t a = car_wrap_mul(forward >> 16, forward >> 16);
    const int32_t f = car_wrap_mul(a, guest_rs16(carp + car::kDownforceFront));
    const int32_t r = car_wrap_mul(a, guest_rs16(carp + car::kDownforceRear));
    guest_w32(carp + car::kFrontGripLimit, x86_u32(car_wrap_add(guest_rs32(carp + car::kFrontGripLimit), f)));
    guest_w32(carp + car::kRearGripLimit, x86_u32(car_wrap_add(guest_rs32(carp + car::kRearGripLimit), r)));
    const int32_t both = car_wrap_add(f, r);
    // Three eighths of the downforce joins the extra load: 800 adds 200 + 100.
    load = car_wrap_add(load, car_wrap_add(both / 4, both / 8));
  }
  guest_w32(carp + car::kExtraLoad, x86_u32(load));
  ret(c);
}
