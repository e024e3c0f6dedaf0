// The road frame of a car's node with the chance of a new lateral bias, the upright rebuild of a
// matrix, the speed along the road, and the pushes that throw a car into the crash model.
#include <algorithm>

#include "game/car/car_body.h"
#include "game/car/car_calls.h"
#include "game/car/car_driver.h"
#include "game/car/car_driver_neighbours.h"
#include "game/car/car_keep.h"
#include "game/car/car_record.h"
#include "game/car/car_vec3.h"
#include "game/car/car_vecmat.h"
#include "game/flow/flow_fixed.h"
#include "host/runtime/arith.h"
#include "host/runtime/guest_memory.h"
#include "host/runtime/routine.h"

namespace {

// a x b with the coarse products (a >> 8)(b >> 8).
CarVec3 road_coarse_cross(const CarVec3& a, const CarVec3& b) {
  // Dropping eight bits from each factor keeps the product in 16.16: 0x10000 by 0x10000 gives
  // 0x100 * 0x100 = 0x10000. The order of the arguments sets the sign, so swapping them turns the
  // result round.
  return {{car_wrap_sub(car_coarse_mul(a.v[1], b.v[2]), car_coarse_mul(b.v[1], a.v[2])),
           car_wrap_sub(car_coarse_mul(a.v[2], b.v[0]), car_coarse_mul(b.v[2], a.v[0])),
           car_wrap_sub(car_coarse_mul(a.v[0], b.v[1]), car_coarse_mul(a.v[1], b.v[0]))}};
}

bool road_is_human(uint32_t carp) {
  const int32_t number = guest_rs32(carp + car::kCarNumber);
  return number >= 0 && number < guest_rs32(kPlayerCount);
}
bool road_is_opponent(uint32_t carp) { return (guest_r8(carp + car::kFlags372) & drv::kOpponentBit) != 0; }
// The profile of a racing opponent (its pointer slot, by the car index; nine slots).
uint32_t road_profile(uint32_t carp) {
  // The minimum is unsigned, so a negative index also lands on the last slot. ai_setup_cars leaves
  // a slot at 0 for a car without a profile, so test road_is_opponent before using the result as
  // an address.
  const uint32_t index = std::min<uint32_t>(guest_r32(carp + car::kCarIndex), kAiCarProfileSlots - 1);
  return guest_r32(kAiCarProfiles + 4 * index);
}

}  // namespace

// Takes the car in eax. The forward axis is the normalized step from this node to the next, the
// lateral axis comes from the node record, and the up axis is their cross product. car_road_speed
// later reads the forward axis stored here.
void place_car_on_road(GuestCpuState& c) {
  CarKeepRegisters keep(c, true);
  const uint32_t carp = c.eax;
  const uint32_t n = guest_r32(carp + car::kNode);
  // The mask makes the node after the last one the first. The car's own node is used unmasked, so
  // it must already lie inside the table.
  const uint32_t here = ai_node_address(n), next = ai_node_address((n + 1) & guest_r32(kTsNodeMask));
  const CarVec3 p = car_read_vec3(here + 8), q = car_read_vec3(next + 8);
  car_write_vec3(carp + car::kRoadPoint, p);
  // kVecNormalizeFast works on an address, so the difference is put in guest memory and read back
  // afterwards.
  GuestFrame frame(c, 12);
  const uint32_t f_at = frame.at(0);
  car_write_vec3(f_at, {{car_wrap_sub(q.v[0], p.v[0]), car_wrap_sub(q.v[1], p.v[1]), car_wrap_sub(q.v[2], p.v[2])}});
  car_call_eax(c, kVecNormalizeFast, f_at, kPlaceCarOnRoad);
  const CarVec3 f = car_read_vec3(f_at);
  // The node holds the axis in 16 bits at half scale: 0x7FFF becomes 0xFFFE, just under 1.0 in
  // 16.16.
  const CarVec3 l = {{2 * guest_rs16(here + 28), 2 * guest_rs16(here + 30), 2 * guest_rs16(here + 32)}};
  const CarVec3 u = road_coarse_cross(f, l);
  car_write_vec3(carp + car::kRoadLateral, l);
  car_write_vec3(carp + car::kRoadUp, u);
  car_write_vec3(carp + car::kRoadForward, f);
  if (!road_is_human(carp)) {
    const int32_t b = road_is_opponent(carp) ? guest_rs32(road_profile(carp) + ai_profile::kBiasChance)
                                             : guest_rs32(kAiBiasChanceOthers);
    const int32_t chance = car_wrap_mul(b, static_cast<int32_t>(ai_random_r16(ai_random_draw())));
    // The hit is a product whose upper half is exactly 1. With b = 4, a draw of 0x4000 gives
    // 0x10000 and hits, while 0x8000 gives 0x20000 and misses, so a larger b narrows the band of
    // draws that hit.
    if (chance >= 0x10000 && chance <= 0x1FFFF) car_call_eax(c, kAiDrawLateralBias, carp, kPlaceCarOnRoad);
  }
  ret(c);
}

void ai_draw_lateral_bias(GuestCpuState& c) {
  CarKeepRegisters keep(c, true);
  const uint32_t carp = c.eax;
  const uint32_t pick = ai_random_pick4(ai_random_draw());
  const uint32_t from = road_is_opponent(carp) ? road_profile(carp) + ai_profile::kLateralBiases
                                               : kAiParams + ai_params::kLateralBiases;
  // The pick is added unscaled, so it is a byte offset into the four biases and not an index.
  guest_w32(carp + car::kLateralBias, guest_r32(from + pick));
  ret(c);
}

// Takes the matrix in eax and the address of the up vector in edx. Row 0 is built from up and the
// old row at 24, then that row is rebuilt from row 0 and up, so the order cannot change. Up is
// stored as given, so it must have unit length and must not be parallel to the old row at 24,
// which would make the cross product zero.
void car_orient_upright(GuestCpuState& c) {
  CarKeepRegisters keep(c, true);
  const uint32_t m = c.eax;
  const CarVec3 up = car_read_vec3(c.edx);
  car_write_vec3(m + 12, up);
  car_write_vec3(m + 0, road_coarse_cross(up, car_read_vec3(m + 24)));
  car_call_eax(c, kVecNormalizeFast, m + 0, kCarOrientUpright);
  car_write_vec3(m + 24, road_coarse_cross(car_read_vec3(m + 0), up));
  ret(c);
}

void car_road_speed(GuestCpuState& c) {
  CarKeepRegisters keep(c, true);
  const uint32_t carp = c.eax;
  const CarVec3 v = car_read_vec3(carp + car::kVelocity), f = car_read_vec3(carp + car::kRoadForward);
  int32_t s = car_coarse_mul(v.v[2], f.v[2]);
  s = car_wrap_add(s, car_coarse_mul(v.v[1], f.v[1]));
  // The x term enters with the velocity's sign reversed, unlike y and z, so this is not a plain
  // dot product of the two stored vectors.
  s = car_wrap_add(s, car_coarse_mul(f.v[0], car_wrap_neg(v.v[0])));
  c.eax = x86_u32(s);
  ret(c);
}

void car_crash_push(GuestCpuState& c) {
  CarKeepRegisters keep(c, true);
  const uint32_t carp = c.eax;
  // The three amounts are copied out before the call below, which reuses the registers.
  const int32_t lateral = x86_i32(c.ecx), forward = x86_i32(c.ebx), up = x86_i32(c.edx);
  car_call_eax(c, kCarStartHardCrash, carp, kCarCrashPush);
  // The body pointer is read after the switch into the crash model, so the spin goes to the body
  // that is current then.
  const uint32_t b = guest_r32(carp + car::kBodyPointer);
  const CarMat3 r = car_read_mat3(b + body::kOrientation);
  CarVec3 w = car_read_vec3(b + body::kAngularVelocity);
  for (int j = 0; j < 3; ++j) {
    int32_t add = car_wrap_add(fx_round_mul(lateral, r.m[j]), fx_round_mul(forward, r.m[6 + j]));
    // The push is added to the existing spin along the matrix rows, with the up part subtracted.
    // With an identity matrix, 0xA0000 in all three amounts adds 10, -10 and 10 in 16.16.
    add = car_wrap_sub(add, fx_round_mul(up, r.m[3 + j]));
    w.v[j] = car_wrap_add(w.v[j], add);
  }
  car_write_vec3(b + body::kAngularVelocity, w);
  if (road_is_opponent(carp)) car_call_eax(c, kAiEndPursuit, 0, kCarCrashPush);
  ret(c);
}

void car_push_all_cars(GuestCpuState& c) {
  CarKeepRegisters keep(c, true);
  const int32_t cars = std::min(guest_rs32(kCarsInRace), 9);
  if (guest_rs32(kCarPushAllSwitch) == 4 && guest_rs32(kRaceClock) > 300 && cars > 1) {
    // Car 0 is left out, and the cap of nine above keeps the index inside the car table.
    for (int32_t i = 1; i < cars; ++i) {
      c.eax = guest_r32(kCarTable + 4 * static_cast<uint32_t>(i));
      c.ecx = c.ebx = c.edx = 0xA0000;
      call(c, kCarCrashPush, kCarPushAllCars);
      guest_loop_tick();
    }
  }
  ret(c);
}

namespace {

constexpr int32_t kRoadTurn = 0x1000000, kRoadHalfTurn = 0x800000, kRoadQuarterTurn = 0x400000;

// An eighth of the way from m toward straight ahead (or straight back), as an angle in 0 .. turn.
int32_t road_eighth(int32_t m) {
  // For example 0x200000 gives 0x40000, and 0xE00000, as far to the other side, gives 0xFC0000,
  // which road_signed_angle turns into -0x40000.
  if (m > kRoadTurn) m -= kRoadTurn;
  return m < kRoadHalfTurn ? m / 8 : kRoadTurn - (kRoadTurn - m) / 8;
}
int32_t road_signed_angle(int32_t q) { return q > kRoadHalfTurn ? q - kRoadTurn : q; }

}  // namespace

// Takes the car in eax, the strength in ebx and the side on the stack, which the return pops. A
// weak or slow bump changes only yaw rate and steering; a strong one at speed goes through
// car_crash_push.
void car_bump_response(GuestCpuState& c) {
  CarKeepRegisters keep(c, true);
  const uint32_t carp = c.eax;
  const int32_t b = x86_i32(c.ebx);
  const uint32_t side = arg<0>(c);
  const int32_t a = guest_rs32(carp + car::kSteering);
  // Mirrors the steering angle within one turn: 0x100000 becomes 0xF00000, and a negative angle
  // just loses its sign.
  const int32_t a1 = a > 0 ? kRoadTurn - a : car_wrap_neg(a);
  const int32_t d = a1 <= kRoadHalfTurn ? a1 : kRoadTurn - a1;
  int32_t e = 0, m = 0;
  if (d <= kRoadQuarterTurn) {
    e = d;
    m = a1;
  } else {
    // Past a quarter turn the angle is measured from straight back. For a1 = 0x700000, e is
    // 0x100000 and m is 0xF00000; beyond a half turn e is negative.
    e = kRoadHalfTurn - a1;
    m = a1 + kRoadHalfTurn;
  }
  const int32_t q = road_signed_angle(road_eighth(m));
  if (b < 0x100000 || guest_rs32(carp + car::kSpeedShown) <= 0x200000) {
    if (side == 0) {
      const int32_t b8 = car_wrap_mul(b, 8);
      // The kick fades with the angle, since e >> 16 reaches 64 at a quarter turn. For b = 0x10000
      // and e = 0x200000, b8 is 0x80000 and u is half of it, 0x40000.
      const int32_t u = car_wrap_sub(b8, car_wrap_mul(e >> 16, b8) / 64);
      const int32_t rate = guest_rs32(carp + car::kYawRate);
      guest_w32(carp + car::kYawRate, x86_u32(q >= 0 ? car_wrap_add(rate, u) : car_wrap_sub(rate, u)));
      // The steering step below then takes an eighth of q, which is itself an eighth, so it is far
      // gentler than with a nonzero side.
      m = q;
    }
    if (e < 0x200000) guest_w32(carp + car::kSteering, x86_u32(car_wrap_add(a, road_eighth(m))));
  } else {
    const uint32_t strength = std::min<uint32_t>(static_cast<uint32_t>(b), 0x140000u);
    // This branch needs b of at least 0x100000, so v lies between 0xA0000 and 0xE0000.
    const int32_t v = static_cast<int32_t>(strength) - 0x60000;
    const int32_t w = car_wrap_mul(e >> 16, v) / 64;
    int32_t f = 0, h = 0;
    if (q > 0) {
      f = v - w;
      h = v;
    } else {
      f = -(v - w);
      h = 0x60000 - static_cast<int32_t>(strength);
    }
    const int32_t k = side != 0 ? -w : w;
    if (side == 0) f = -f;
    c.eax = carp;
    // With b = 0x140000, e = 0x200000, q > 0 and side 0, v is 0xE0000 and w is 0x70000, so the
    // push is 0x54000 lateral, -0x54000 forward and 0x38000 up.
    c.ecx = x86_u32(3 * k / 4);
    c.ebx = x86_u32(3 * f / 4);
    c.edx = x86_u32(h / 4);
    call(c, kCarCrashPush, kCarBumpResponse);
  }
  c.eax = carp;
  ret(c, 4);
}
