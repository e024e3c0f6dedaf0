/*
 * Handles a contact between two cars from the geometric test to its effect on play.
 * test_car_contact separates the bodies with collide_bodies, applies body_pair_impulse, and then
 * sorts the contact by the strength that routine left in kPairImpactStrength. A hard contact
 * leaves both cars in the body motion kind and may start a crash for human drivers; a mild one
 * returns cars to their former motion kind and derives their road speed from the body velocity.
 * The forward speed and the crash kick are also guest routines, called through the dispatch table.
 */
#include "game/car/car_body.h"
#include "game/car/car_calls.h"
#include "game/car/car_keep.h"
#include "game/car/car_neighbours.h"
#include "game/car/car_record.h"
#include "game/car/car_vec3.h"
#include "game/car/car_vecmat.h"
#include "host/runtime/guest_memory.h"
#include "host/runtime/routine.h"
#include "host/runtime/arith.h"

namespace {

uint32_t body_of(uint32_t carp) { return guest_r32(carp + car::kBodyPointer); }

// Human drivers have the car numbers from 0 up to, but not including, kPlayerCount.
bool is_human(uint32_t carp) {
  const int32_t number = guest_rs32(carp + car::kCarNumber);
  return number >= 0 && number < guest_rs32(kPlayerCount);
}

// Projects the body velocity on the car's road direction. The z component is negated first, so a
// velocity of -z along a forward vector of +z counts as positive speed.
int32_t forward_speed(uint32_t carp) {
  const uint32_t b = body_of(carp);
  const CarVec3 v = car_read_vec3(b + body::kVelocity), f = car_read_vec3(carp + car::kRoadForward);
  int32_t s = car_coarse_mul(v.v[1], f.v[1]);
  s = car_wrap_add(s, car_coarse_mul(v.v[0], f.v[0]));
  return car_wrap_add(s, car_coarse_mul(car_wrap_neg(v.v[2]), f.v[2]));
}

// The score table is indexed by 4 for a human, 2 for the rival and 1 for the police car, plus 8
// for a hard contact.
void add_highlight(GuestCpuState& c, uint32_t entry) {
  car_call_eax(c, kReplayAddHighlightScore, guest_r32(kContactScores + 4 * entry), kTestCarContact);
}

}  // namespace

// Takes the cars in eax and edx. Answers 0 if the bodies do not touch or are already parting, in
// which case no crash or speed handling takes place, and 1 otherwise.
void test_car_contact(GuestCpuState& c) {
  CarKeepRegisters keep(c);
  const uint32_t a = c.eax, b = c.edx;
  const uint32_t watched = guest_r32(kCarTable + 4 * guest_r32(kWatchedCarIndex));
  GuestFrame contact(c, 24);
  const uint32_t normal = contact.at(0), point = contact.at(12);
  c.eax = body_of(a);
  c.edx = body_of(b);
  c.ecx = normal;
  c.ebx = point;
  c.esi = a;
  c.edi = b;
  call(c, kCollideBodies, kTestCarContact);
  if (c.eax == 0) {
    ret(c);
    return;
  }
  c.eax = a;
  c.edx = b;
  c.ecx = normal;
  c.ebx = point;
  call(c, kBodyPairImpulse, kTestCarContact);
  if (c.eax == 0) {
    ret(c);
    return;
  }
  // One human driver in the pair is enough to select the human threshold.
  int32_t threshold = guest_rs32(kContactHardnessComputer);
  const bool human_a = is_human(a), human_b = is_human(b);
  if (human_a || human_b) threshold = guest_rs32(kContactHardnessHuman);
  const uint32_t human = (human_a || human_b) ? 1 : 0;
  const bool hard = guest_rs32(kPairImpactStrength) > threshold;
  const uint32_t rival_car = guest_r32(rstate(kRsRivalCar)), police_car = guest_r32(rstate(kRsPoliceCar));
  const uint32_t rival = (a == rival_car || b == rival_car) ? 1 : 0;
  const uint32_t police = (a == police_car || b == police_car) ? 1 : 0;
  // A human touching the police car scores 4 + 1 = 5, or entry 13 when the contact is hard.
  const uint32_t score = 4 * human + 2 * rival + police;
  // A human car that has already crashed makes even a weak contact count as hard.
  if (hard || (human_a && guest_r32(a + car::kCrashed) == 1) || (human_b && guest_r32(b + car::kCrashed) == 1)) {
    add_highlight(c, 8 + score);
    // Must come before the motion kinds are overwritten, as it asks whether the watched car was
    // still driving normally.
    for (uint32_t carp : {a, b})
      if (carp == watched && guest_r32(carp + car::kMotionKind) != kMotionKindBody) call(c, kSfxStopLoops, kTestCarContact);
    guest_w32(a + car::kMotionKind, kMotionKindBody);
    guest_w32(b + car::kMotionKind, kMotionKindBody);
    for (uint32_t carp : {a, b}) {
      const uint32_t body_address = body_of(carp);
      const CarVec3 v = car_read_vec3(body_address + body::kVelocity);
      // One velocity component beyond 0x8000 in either direction is enough; slower cars keep the
      // timer they have.
      if (x86_abs32(v.v[0]) > 0x8000 || x86_abs32(v.v[1]) > 0x8000 || x86_abs32(v.v[2]) > 0x8000)
        guest_w32(body_address + body::kCrashTimer, 300);
    }
    for (uint32_t carp : {a, b}) {
      // Computer cars and cars already marked as crashed are skipped, so a further hit does not
      // place or kick the car again.
      if (!(carp == a ? human_a : human_b) || guest_r32(carp + car::kCrashed) != 0) continue;
      car_call_eax(c, kPlaceCarOnRoad, carp, kTestCarContact);
      guest_w32(carp + car::kCrashed, 1);
      car_call_eax(c, kCarBodyKick, carp, kTestCarContact);
    }
    c.eax = 1;
    ret(c);
    return;
  }
  for (uint32_t carp : {a, b}) {
    const uint32_t kind = guest_r32(carp + car::kMotionKind);
    // A car whose motion kind is already the body kind stays in the body model.
    if (kind == kMotionKindBody) continue;
    c.eax = carp;
    c.edx = kind;
    call(c, kCarLeaveBodyModel, kTestCarContact);
  }
  const int32_t speed_a = car_call_eax(c, kCarBodyForwardSpeed, a, kTestCarContact);
  guest_w32(a + car::kRoadSpeed, x86_u32(speed_a));
  const int32_t speed_b = car_call_eax(c, kCarBodyForwardSpeed, b, kTestCarContact);
  guest_w32(b + car::kRoadSpeed, x86_u32(speed_b));
  // A mild contact counts as a highlight only when both cars are still moving faster than
  // 0x100000, forwards or backwards.
  if (x86_abs32(speed_a) > 0x100000 && x86_abs32(speed_b) > 0x100000) add_highlight(c, score);
  c.eax = 1;
  ret(c);
}

void car_body_forward_speed(GuestCpuState& c) {
  CarKeepRegisters keep(c, true);
  c.eax = x86_u32(forward_speed(c.eax));
  ret(c);
}

// Throws a crashing car about: its spin is scaled by k0 and then gains turns about the road's
// lateral and forward axes, while k3 adds velocity along the body's up axis.
void car_body_kick(GuestCpuState& c) {
  CarKeepRegisters keep(c);
  const uint32_t carp = c.eax, b = body_of(carp);
  const int32_t k0 = guest_rs32(kBodyKickFactors), k1 = guest_rs32(kBodyKickFactors + 4),
                k2 = guest_rs32(kBodyKickFactors + 8), k3 = guest_rs32(kBodyKickFactors + 12);
  CarVec3 w = car_read_vec3(b + body::kAngularVelocity), v = car_read_vec3(b + body::kVelocity);
  const CarVec3 lateral = car_read_vec3(carp + car::kRoadLateral), forward = car_read_vec3(carp + car::kRoadForward);
  // Row 1 of the orientation, 12 bytes in, is the body's up axis.
  const CarVec3 up = car_read_vec3(b + body::kOrientation + 12);
  // The scaling comes first so that k0 does not affect the two terms added below.
  for (int j = 0; j < 3; ++j) w.v[j] = car_coarse_mul(k0, w.v[j]);
  for (int j = 0; j < 3; ++j) w.v[j] = car_wrap_add(w.v[j], car_coarse_mul(k1, lateral.v[j]));
  for (int j = 0; j < 3; ++j) w.v[j] = car_wrap_add(w.v[j], car_coarse_mul(k2, forward.v[j]));
  for (int j = 0; j < 3; ++j) v.v[j] = car_wrap_add(v.v[j], car_coarse_mul(k3, up.v[j]));
  car_write_vec3(b + body::kAngularVelocity, w);
  car_write_vec3(b + body::kVelocity, v);
  if (guest_r32(carp + car::kCarNumber) == guest_r32(kWatchedCarIndex) && guest_r16(kFfFlag) != 0)
    car_call_eax(c, kFfSetBuffeting, 1, kCarBodyKick);
  ret(c);
}
