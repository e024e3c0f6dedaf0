/*
 * Advances a car that is moving as a rigid body by one step, and takes it out of that state when
 * the crash or tumble is over. The step integrates the body, tests it against planes at the road's
 * edges and surface, damps it when nearly at rest, then lets the body's crash timer and its motion
 * decide whether it goes on. The body's frame has z reversed against the car record, so road
 * vectors are flipped on the way in and the result is flipped back when it is copied to the
 * record. All state lives in guest memory; arguments and results of the routines travel in the
 * guest registers. Two small routines at the end derive an airborne time from the body's upward
 * speed and set the spin to match it.
 */
#include "game/car/car_body.h"
#include "game/car/car_placement.h"
#include "game/car/car_calls.h"
#include "game/car/car_keep.h"
#include "game/car/car_neighbours.h"
#include "game/car/car_record.h"
#include "game/car/car_vec3.h"
#include "game/car/car_vecmat.h"
#include "game/flow/flow_fixed.h"
#include "host/runtime/guest_memory.h"
#include "host/runtime/routine.h"
#include "host/runtime/scheduler.h"

namespace {

// One unit below 1.5 in 16.16; the tests use a strict comparison, so exactly 1.5 already counts as
// moving.
constexpr int32_t kMoving = 0x17FFF;      // a component above this still moves
constexpr int32_t kUpright = 0xF70B;      // 0.965
constexpr int32_t kFlat = 0x8F4;          // 0.035
constexpr int32_t kFacingBack = -0xB334;  // -0.7
constexpr uint32_t kCarTableEntries = 9;

uint32_t crash_step_body_of(uint32_t carp) { return guest_r32(carp + car::kBodyPointer); }
int32_t crash_step_magnitude(int32_t v) { return v < 0 ? car_wrap_neg(v) : v; }
int32_t coarse_dot(const CarVec3& a, const CarVec3& b) {
  int32_t s = 0;
  for (int j = 0; j < 3; ++j) s = car_wrap_add(s, car_coarse_mul(a.v[j], b.v[j]));
  return s;
}
// Rows are three 32-bit words, 12 bytes apart. Row 1 is compared with the road's up vector and row
// 2 with its forward vector.
CarVec3 row(uint32_t b, uint32_t i) { return car_read_vec3(b + body::kOrientation + 12 * i); }
CarVec3 z_flipped(const CarVec3& v) { return {{v.v[0], v.v[1], car_wrap_neg(v.v[2])}}; }
CarVec3 along(const CarVec3& base, int32_t k, const CarVec3& dir) {
  return {{car_wrap_add(base.v[0], car_coarse_mul(k, dir.v[0])), car_wrap_add(base.v[1], car_coarse_mul(k, dir.v[1])),
           car_wrap_add(base.v[2], car_coarse_mul(k, dir.v[2]))}};
}
CarVec3 negated(const CarVec3& v) { return {{car_wrap_neg(v.v[0]), car_wrap_neg(v.v[1]), car_wrap_neg(v.v[2])}}; }

bool is_human_index(uint32_t carp) {
  const int32_t index = guest_rs32(carp + car::kCarIndex);
  return index >= 0 && index < guest_rs32(kPlayerCount);
}
bool crash_is_watched_car(uint32_t carp) {
  return guest_r32(kCarTable + 4 * guest_r32(kWatchedCarIndex)) == carp;
}
// Node records are 36 bytes apart. The default extra mask changes nothing, and the node mask is
// applied in either case before the index reaches the table.
uint32_t node_of(uint32_t carp, uint32_t extra_mask = 0xFFFFFFFFu) {
  const uint32_t index = guest_r32(carp + car::kNode) & extra_mask & guest_r32(kTsNodeMask);
  return guest_r32(kTrackNodeTable) + 36 * index;
}

// A selector of 0 is left as it is; any other value becomes 2.
void set_gear_selector_neutral(uint32_t carp) {
  if (guest_r32(carp + car::kGearSelector) != 0) guest_w32(carp + car::kGearSelector, 2);
}

void clear_smoke_bit(uint32_t carp) { guest_w8(carp + car::kFlags373, guest_r8(carp + car::kFlags373) & ~0x02u); }

// The call writes three angle words through edx, ecx and ebx. car_fix_body_angles must then run
// exactly once, because it negates two of them and a second pass would turn them back.
void angles_from_body(GuestCpuState& c, uint32_t carp, uint32_t from) {
  c.eax = crash_step_body_of(carp) + body::kOrientation;
  c.edx = carp + car::kAngles;
  c.ecx = carp + car::kAngles + 4;
  c.ebx = carp + car::kAngles + 8;
  call(c, kMatToAnglesXzy, from);
  car_fix_body_angles(carp);
}

// The road vectors at the car's node, in the body's frame: up, lateral, forward, centre point.
struct Road {
  CarVec3 up, lateral, forward, point;
};
// These are copies, so a later change to the car's road vectors does not reach a Road already
// taken.
Road road_of(uint32_t carp) {
  return {z_flipped(car_read_vec3(carp + car::kRoadUp)), z_flipped(car_read_vec3(carp + car::kRoadLateral)),
          z_flipped(car_read_vec3(carp + car::kRoadForward)), z_flipped(car_read_vec3(carp + car::kRoadPoint))};
}

// One plane test; the largest impulse of the step so far runs on in `impact`.
void plane(GuestCpuState& c, uint32_t b, const CarVec3& normal, const CarVec3& point, int32_t& impact,
           uint32_t scratch) {
  // The scratch block needs 24 bytes: the normal in the first 12, the point on the plane in the
  // next 12.
  car_write_vec3(scratch, normal);
  car_write_vec3(scratch + 12, point);
  c.eax = b;
  c.edx = scratch;
  c.ebx = scratch + 12;
  c.ecx = x86_u32(impact);
  call(c, kBoxPlaneTest, kCarWorldContact);
  // The result comes back in a global word, not in a register, and is folded into the running
  // maximum that the next test receives in ecx.
  const int32_t impulse = guest_rs32(kPlaneContactImpulse);
  if (impulse > impact) impact = impulse;
}

// Clears six consecutive words, from kVelocity to kVelocity + 20.
void clear_track_velocity(uint32_t carp) {
  for (uint32_t offset = car::kVelocity; offset <= car::kVelocity + 20; offset += 4) guest_w32(carp + offset, 0);
}

// A crashed human player's car put back on its node's first lane, heading along the road.
void replace_on_road(GuestCpuState& c, uint32_t carp, const Road& road) {
  const uint32_t b = crash_step_body_of(carp);
  guest_w32(carp + car::kCrashed, 0);
  call(c, kAiResetComputerCars, kCarWorldContact);
  CarMat3 m;
  for (uint32_t i = 0; i < 9; ++i) m.m[i] = guest_rs32(carp + car::kRoadLateral + 4 * i);
  // Same sign pattern as in copy_back, applied the other way: it turns the road's matrix into the
  // body's frame.
  for (int i : {2, 5, 6, 7}) m.m[i] = car_wrap_neg(m.m[i]);
  car_write_mat3(b + body::kOrientation, m);
  CarVec3 p = car_read_vec3(b + body::kPosition);
  const CarVec3 rel = {{car_wrap_sub(p.v[0], road.point.v[0]), car_wrap_sub(p.v[1], road.point.v[1]),
                        car_wrap_sub(p.v[2], road.point.v[2])}};
  const uint32_t node = node_of(carp);
  const int32_t half_lane = ai_lane_width(node) >> 1;  // the 8.8 entry times 128
  // Shifts the car sideways only, to half a lane on the positive side of the node line. With a
  // lane of 4.0 and an offset of -1.0, d is (2.0 + 1.0) >> 8 = 0x300; times a unit lateral
  // component of 0x100 that gives 0x30000, a move of 3.0.
  const int32_t d = car_wrap_sub(half_lane, coarse_dot(rel, road.lateral)) >> 8;
  for (int j = 0; j < 3; ++j) p.v[j] = car_wrap_add(p.v[j], car_wrap_mul(road.lateral.v[j] >> 8, d));
  car_write_vec3(b + body::kPosition, p);
  // Has to follow the write of the new matrix, since the angles are computed from it.
  angles_from_body(c, carp, kCarWorldContact);
  guest_w32(kCrashViewTimer, 0);
  car_call_eax(c, kFxpClearPool, kParticlePool, kCarWorldContact);
  guest_w32(carp + car::kThrottle, 0);
  guest_w32(carp + car::kBrake, 0);
  guest_w32(carp + car::kEngineSpeed, 700);
  guest_w32(carp + car::kWheelEngineSpeed, 0);
  clear_track_velocity(carp);
  guest_w32(carp + car::kYawRate, 0);
  guest_w32(carp + car::kDrivenWheelSpeed, 0);
  guest_w16(carp + car::kFrontSliding, 0);
  guest_w32(carp + car::kClutch, 0);
  guest_w32(carp + car::kGear, 0xFFFFFFFFu);
  guest_w32(carp + car::kGearTimer, 0xFFFFFFFFu);
  guest_w32(carp + car::kSavedThrottle, 0);
  guest_w32(carp + car::kThrottleCut, 0);
  clear_smoke_bit(carp);
  guest_w32(carp + car::kSteering, 0);
  set_gear_selector_neutral(carp);
  const bool racing = guest_r32(kRacePhase) == 1;
  if (racing) guest_w32(kHudImageWordsA, 30);
  c.eax = carp;
  c.edx = 2;
  call(c, kCarLeaveBodyModel, kCarWorldContact);
  guest_w32(carp + car::kOrientationValid, 0);
  c.eax = carp;
  c.edx = 0;
  call(c, kCarVerticalStep, kCarWorldContact);
  // Yaw rate and velocity are cleared a second time so that nothing the two calls above may have
  // written there carries into normal driving.
  guest_w32(carp + car::kYawRate, 0);
  clear_track_velocity(carp);
  guest_w32(carp + car::kSpeedShown, 0);
  const uint32_t race_type = guest_r32(rstate(kRsRaceTypeWord));
  // The car's crash count goes up only in race phase 1, and not for race types 2 and 3.
  if (racing && race_type != 2 && race_type != 3) {
    const uint32_t timing = kCarTimingRecords + kCarTimingBytes * guest_r32(carp + car::kCarIndex) + kCarTimingCrashCount;
    guest_w32(timing, guest_r32(timing) + 1);
  }
  guest_w32(kReplayCrashFlag, 1);
}

// A faster racing car close behind keeps a crashed car in its crash one step at a time.
bool racing_car_closing_in(uint32_t carp) {
  const int32_t racing = guest_rs32(kRacingCars);
  for (int32_t i = 0; i < racing && i < static_cast<int32_t>(kCarTableEntries); ++i) {
    const uint32_t k = guest_r32(kCarTable + 4 * static_cast<uint32_t>(i));
    if (k == 0 || i == guest_rs32(carp + car::kCarIndex)) continue;
    const int32_t speed = guest_rs32(k + car::kRoadSpeed);
    // A plain difference of node numbers: a negative value means the other car is ahead, and it is
    // skipped. The speed condition is a fixed 9.0, not a comparison with the crashed car's own
    // speed.
    const int32_t d = car_wrap_sub(guest_rs32(carp + car::kNode), guest_rs32(k + car::kNode));
    if (speed <= 0x90000 || d < 0) continue;
    // Counts 6.0 of distance per node and asks whether the other car covers the gap in less than
    // 1.0 of time. Three nodes at speed 20.0 give 18 / 20 = 0.9, which is true; at 18.0 the
    // quotient is 1.0 and the car does not count.
    if (car_quotient_limited(car_wrap_mul(d, 0x60000), speed) <= 0xFFFF) return true;
  }
  return false;
}

// Runs on each body step of a human player's car, so throttle, brake and steering set in between
// do not last. Engine speed runs down by 200 a step and stops at zero: 700, 500, 300, 100, 0.
void clear_driving_state(uint32_t carp) {
  guest_w32(carp + car::kThrottle, 0);
  guest_w32(carp + car::kBrake, 0);
  const int32_t engine = guest_rs32(carp + car::kEngineSpeed);
  guest_w32(carp + car::kEngineSpeed, engine < 201 ? 0u : x86_u32(engine - 200));
  // Offset 112 is left out of this run and keeps its value.
  for (uint32_t offset : {96u, 100u, 104u, 108u, 116u}) guest_w32(carp + offset, 0);
  guest_w16(carp + car::kFrontSliding, 0);
  guest_w32(carp + car::kClutch, 0);
  guest_w32(carp + car::kGear, 0xFFFFFFFFu);
  set_gear_selector_neutral(carp);
  guest_w32(carp + car::kGearTimer, 0xFFFFFFFFu);
  guest_w32(carp + car::kSavedThrottle, 0);
  guest_w32(carp + car::kThrottleCut, 0);
  guest_w32(carp + car::kSteering, 0);
}

void contact_sounds(GuestCpuState& c, uint32_t carp, int32_t impact) {
  const uint32_t b = crash_step_body_of(carp);
  // 0x3333 is about 0.2. At that distance or more the car is not touching, so the front skid level
  // is dropped and no sound is considered; the rear skid word stays as it was.
  if (guest_rs32(kPlaneContactDistance) >= 0x3333) {
    guest_w32(carp + car::kFrontSkid, 0);
    return;
  }
  if (guest_rs32(kPlaneContactImpulse) > 0) {
    const CarVec3 u = car_read_vec3(kPlaneContactVelocity);
    // Skid level is 30 times the sideways speed |x| + |z|, silent below 35.0 and capped at 700.0.
    // A speed of 1.0 gives 30 and becomes 0, 2.0 gives 60, and 24.0 gives 720 and becomes 700.
    int32_t level = car_wrap_mul(30, car_wrap_add(crash_step_magnitude(u.v[0]), crash_step_magnitude(u.v[2])));
    if (level < 0x230000) level = 0;
    if (level > 0x2BC0000) level = 0x2BC0000;
    guest_w32(carp + car::kFrontSkid, x86_u32(level));
  }
  // The word tested is the y component of the body's up row. From about 0.8 the kind is 4 and the
  // skid word 0x401; a car tilted further gets 2 and 0x201.
  const uint32_t kind = guest_rs32(b + body::kOrientation + 16) >= 0xCCCD ? 4 : 2;
  guest_w32(carp + car::kRearSkid, kind * 256 + 1);
  // An impact sounds only if it beats the threshold, which then rises to that impact plus 0.5, so
  // contacts of similar strength on following steps do not retrigger it.
  if (guest_rs32(kContactSoundThreshold) < impact) {
    GuestFrame where(c, 8);
    c.eax = carp + car::kPosition;
    c.edx = where.at(0);
    c.ebx = where.at(4);
    call(c, kSfxSourceAngleDistance, kCarWorldContact);
    // Bodies with a mass of 8.0 or more skip the sound, but still raise the threshold and restart
    // the countdown below.
    if (guest_rs32(b + body::kMass) <= 0x7FFFF) {
      c.eax = 0xFFFFFFFFu;
      c.ecx = x86_u32(impact);
      c.edx = kind;
      c.ebx = 1;
      call_stdcall(c, kSfxPlayContact, kCarWorldContact, {guest_r32(where.at(4)), guest_r32(where.at(0))});
    }
    guest_w32(kContactSoundThreshold, x86_u32(car_wrap_add(impact, 0x8000)));
    guest_w32(kContactSoundCountdown, 10);
  }
}

// Writes position, velocity and orientation from the body to the car record. The body's position
// is its centre, so the record's point lies h below it along the body's own up row: a level car
// with its centre at y 1.5 and h 0.5 gets y 1.0.
void copy_back(GuestCpuState& c, uint32_t carp) {
  const uint32_t b = crash_step_body_of(carp);
  const int32_t h = guest_rs32(carp + car::kBodyCentreHeight);
  const CarVec3 centre = car_read_vec3(b + body::kPosition), up = row(b, 1);
  CarVec3 p;
  for (int j = 0; j < 3; ++j) p.v[j] = car_wrap_sub(centre.v[j], car_coarse_mul(up.v[j], h));
  car_write_vec3(carp + car::kPosition, z_flipped(p));
  CarVec3 v = car_read_vec3(b + body::kVelocity);
  v.v[0] = car_wrap_neg(v.v[0]);
  v.v[2] = car_wrap_neg(v.v[2]);
  car_write_vec3(carp + car::kVelocity, v);
  const uint32_t timer = guest_r32(b + body::kCrashTimer);
  // While the timer runs, the matrix is squared up only when its low two bits are 2, one count in
  // four; at zero it is done on every step. It must come before the read below so the record gets
  // the corrected matrix.
  if (timer == 0 || (timer & 3) == 2) car_call_eax(c, kMatOrthonormalize, b + body::kOrientation, kCarWorldContact);
  CarMat3 m = car_read_mat3(b + body::kOrientation);
  // Flipping z negates elements 2, 5 and 8, and reversing row 2 negates 6, 7 and 8. Element 8 is
  // negated twice and so is left alone.
  for (int i : {2, 5, 6, 7}) m.m[i] = car_wrap_neg(m.m[i]);
  car_write_mat3(carp + car::kOrientation, m);
}

}  // namespace

// Brings the three angles into the car record's form, with 0x1000000 as a full turn. The first two
// are negated; then the first and third end in -0x400000 .. 0xBFFFFF and the second in 0 ..
// 0xFFFFFF. An input of 0x100000 becomes 0xF00000, stored as -0x100000 in the first word but as
// 0xF00000 in the second.
void car_fix_body_angles(uint32_t carp) {
  int32_t a[3];
  for (uint32_t i = 0; i < 3; ++i) a[i] = guest_rs32(carp + car::kAngles + 4 * i);
  a[0] = car_wrap_neg(a[0]);
  a[1] = car_wrap_neg(a[1]);
  for (int i = 0; i < 3; ++i) a[i] = static_cast<int32_t>(static_cast<uint32_t>(a[i]) & 0xFFFFFFu);
  for (int i : {0, 2})
    if (a[i] >= 0xC00000) a[i] -= 0x1000000;
  for (uint32_t i = 0; i < 3; ++i) guest_w32(carp + car::kAngles + 4 * i, x86_u32(a[i]));
}

// eax is the car, edx its index. The ways out are: motion kind 6, which leaves the body model at
// once; a crashed human car put back on the road; another car set upright, which copies back but
// skips the contact sounds; and the full path through both.
void car_world_contact(GuestCpuState& c) {
  CarKeepRegisters keep(c);
  // Taken out of the registers first, because the calls below reuse eax and edx for their own
  // arguments.
  const uint32_t carp = c.eax, index = c.edx;
  const uint32_t b = crash_step_body_of(carp);
  if (guest_r32(carp + car::kMotionKind) == 6) {
    c.eax = carp;
    c.edx = 3;
    call(c, kCarLeaveBodyModel, kCarWorldContact);
    ret(c);
    return;
  }
  guest_w32(carp + car::kOrientationValid, 1);
  if (carp == guest_r32(rstate(kRsRivalCar))) {
    const int32_t engine = guest_rs32(carp + car::kEngineSpeed);
    // Moves the engine speed an eighth of the way to 1500 each step, so 700 becomes 800. The
    // division truncates, so it stops once within 7 of the target.
    guest_w32(carp + car::kEngineSpeed, x86_u32(car_wrap_add(engine, car_wrap_sub(1500, engine) / 8)));
  }
  c.eax = carp;
  c.edx = index;
  call(c, kRaceUpdateLapProgress, kCarWorldContact);
  if (c.eax != 0) car_call_eax(c, kPlaceCarOnRoad, carp, kCarWorldContact);
  // Read after the lap progress and placement calls, so that the step works with the road vectors
  // as they leave them.
  const Road road = road_of(carp);
  car_call_eax(c, kBodyIntegrate, b, kCarWorldContact);

  GuestFrame scratch(c, 24);
  int32_t impact = 0;
  {
    const CarVec3 p = car_read_vec3(b + body::kPosition);
    const CarVec3 rel = {{car_wrap_sub(p.v[0], road.point.v[0]), car_wrap_sub(p.v[1], road.point.v[1]),
                          car_wrap_sub(p.v[2], road.point.v[2])}};
    const uint32_t node = node_of(carp);
    const uint32_t kinds = guest_r8(node + 5), node_class = guest_r8(node + 7);
    // Only the edge on the car's side of the node line is tested; an offset of zero counts as the
    // negative side. The edge byte is in eighths, so 40 means 5.0, and a margin is added. Both
    // normals point towards the road.
    if (coarse_dot(rel, road.lateral) < 1) {
      const bool plain = (kinds >> 4) == 0 || node_class == 5;
      const int32_t margin = guest_rs32(plain ? kEdgeMarginNarrow : kEdgeMarginWide);
      const int32_t k = car_wrap_neg(car_wrap_add(static_cast<int32_t>(guest_r8(node + 2)) * 0x2000, margin));
      plane(c, b, road.lateral, along(road.point, k, road.lateral), impact, scratch.at(0));
    } else {
      const bool plain = (kinds & 0x0Fu) == 0 || node_class == 5;
      const int32_t margin = guest_rs32(plain ? kEdgeMarginNarrow : kEdgeMarginWide);
      const int32_t k = car_wrap_add(static_cast<int32_t>(guest_r8(node + 3)) * 0x2000, margin);
      plane(c, b, negated(road.lateral), along(road.point, k, road.lateral), impact, scratch.at(0));
    }
    // Nodes of class 4 also get a plane 7.0 above the road, facing down.
    if (guest_r8(node_of(carp, 0x3FFFFFFFu) + 7) == 4)
      plane(c, b, negated(road.up), along(road.point, 7 << 16, road.up), impact, scratch.at(0));
    // The road surface is tested last, so the contact distance and impulse read further down are
    // those left by this test and not by an edge.
    plane(c, b, road.up, road.point, impact, scratch.at(0));
  }
  const bool human = is_human_index(carp);
  if (human) {
    angles_from_body(c, carp, kCarWorldContact);
    clear_driving_state(carp);
  }
  {
    const CarVec3 v = car_read_vec3(b + body::kVelocity), w = car_read_vec3(b + body::kAngularVelocity);
    const int32_t speed_limit = guest_rs32(kRestSpeedLimit), spin_limit = guest_rs32(kRestSpinLimit);
    bool resting = guest_rs32(kPlaneContactDistance) <= 0x3332;
    for (int j = 0; j < 3; ++j) resting = resting && crash_step_magnitude(v.v[j]) < speed_limit && crash_step_magnitude(w.v[j]) < spin_limit;
    if (resting) {
      const int32_t tilt = guest_rs32(kSettlingTiltLimit);
      const int32_t u = crash_step_magnitude(coarse_dot(road.up, row(b, 1)));
      // Damps only when |up| is near 0 or near 1, that is with the car on its side, wheels or
      // roof. In between it is still balanced at an angle and must be left to fall.
      if (!(tilt <= u && u <= 0x10000 - tilt)) {
        // Halves each word from kVelocity up to kGravity and drops the low seven bits, so a small
        // positive value reaches exact zero: 0x100, 0x80, 0.
        for (uint32_t offset = body::kVelocity; offset < body::kGravity; offset += 4)
          guest_w32(b + offset, static_cast<uint32_t>(guest_rs32(b + offset) >> 1) & 0xFFFFFF80u);
      }
    }
  }
  if (human && guest_r32(carp + car::kCrashed) != 0) {
    const uint8_t flags = guest_r8(carp + car::kFlags373);
    if (flags & 0x02u) {
      c.eax = kParticlePool;
      c.edx = kStepTime;
      call(c, kFxpUpdate, kCarWorldContact);
    }
    int32_t amount = 0;
    if (guest_r8(carp + car::kFlags373) & 0x02u) {
      amount = kStepTime;
    } else {
      const CarVec3 v = car_read_vec3(b + body::kVelocity);
      // Smoke starts once the speed components add up to less than 8.0. That step emits a first
      // amount of 0x5555; later steps find the bit set, update the pool first and then emit
      // kStepTime.
      if (car_wrap_add(car_wrap_add(crash_step_magnitude(v.v[0]), crash_step_magnitude(v.v[1])), crash_step_magnitude(v.v[2])) <= 0x7FFFF) {
        guest_w8(carp + car::kFlags373, guest_r8(carp + car::kFlags373) | 0x02u);
        amount = 0x5555;
      }
    }
    if (amount != 0) {
      c.eax = kParticlePool;
      c.edx = carp;
      c.ebx = x86_u32(amount);
      call(c, kFxpEmit, kCarWorldContact);
    }
    guest_w32(kCrashViewTimer, 60);
    // A timer of 1 gets past the replacement below and is then counted down to 0, so the same
    // question is put again on the next step until the road behind is clear.
    if (guest_r32(b + body::kCrashTimer) == 0 && guest_rs32(kRacingCars) >= 1 && racing_car_closing_in(carp))
      guest_w32(b + body::kCrashTimer, 1);
    if (guest_r32(b + body::kCrashTimer) == 0) {
      replace_on_road(c, carp, road);
      ret(c);
      return;
    }
    guest_w32(carp + car::kSpeedShown, x86_u32(crash_step_magnitude(guest_rs32(carp + car::kRoadSpeed))));
    uint32_t timer = guest_r32(b + body::kCrashTimer) - 1;
    guest_w32(b + body::kCrashTimer, timer);
    const CarVec3 v = car_read_vec3(b + body::kVelocity), w = car_read_vec3(b + body::kAngularVelocity);
    // The timer must be nonzero here because the branch counts it down again, and it is unsigned:
    // going below zero would wrap to a huge count.
    if (timer != 0 && crash_step_magnitude(v.v[1]) <= kMoving && crash_step_magnitude(w.v[2]) <= kMoving) {
      const int32_t up = coarse_dot(road.up, row(b, 1));
      if (crash_step_magnitude(v.v[0]) <= kMoving && crash_step_magnitude(v.v[2]) <= kMoving && crash_step_magnitude(w.v[0]) <= kMoving &&
          crash_step_magnitude(w.v[1]) <= kMoving) {
        // A car that has stopped moving uses up its timer faster: one count a step while moving,
        // two when still, three when still and flat on wheels, roof or side. From 30, such a step
        // leaves 27.
        guest_w32(b + body::kCrashTimer, --timer);
        const int32_t forward = coarse_dot(road.forward, row(b, 2));
        // The body's row 2 is reversed against the car record's, so -0.7 or lower means the car
        // points along the road. Upright as well, it can drive on at once without waiting for the
        // timer.
        if (up >= kUpright && forward <= kFacingBack) {
          car_call_eax(c, kCarEndCrash, carp, kCarWorldContact);
        } else if ((up >= kUpright || up <= -kUpright || crash_step_magnitude(up) <= kFlat) && timer != 0) {
          guest_w32(b + body::kCrashTimer, --timer);
        }
      } else if (coarse_dot(row(b, 2), road.up) >= 0xE667 && up >= kUpright) {
        car_call_eax(c, kCarEndCrash, carp, kCarWorldContact);
      }
    }
  } else {
    const int32_t up = coarse_dot(road.up, row(b, 1));
    const bool police = (guest_r8(carp + car::kFlags372) & 0x08u) != 0;
    bool go_on = true;
    // With the timer at zero the car is set upright and released, unless it is tilted and a human
    // can see it; then it goes on tumbling so that it does not snap upright in view. Visibility is
    // asked only for a tilted car.
    if (guest_r32(b + body::kCrashTimer) == 0 &&
        !(up < kUpright && car_call_eax(c, kAiCarVisible, carp, kCarWorldContact) != 0)) {
      car_write_vec3(scratch.at(0), road.up);
      c.eax = b + body::kOrientation;
      c.edx = scratch.at(0);
      call(c, kCarOrientUpright, kCarWorldContact);
      if (police) car_call_eax(c, kAiEndPursuit, 0, kCarWorldContact);
      c.eax = carp;
      c.edx = 5;
      call(c, kCarLeaveBodyModel, kCarWorldContact);
      go_on = false;
    }
    if (go_on) {
      uint32_t timer = guest_r32(b + body::kCrashTimer);
      if (timer != 0) guest_w32(b + body::kCrashTimer, --timer);
      const CarVec3 v = car_read_vec3(b + body::kVelocity), w = car_read_vec3(b + body::kAngularVelocity);
      // A car leaning between flat and upright counts as moving even if its speeds are low,
      // because it has yet to fall one way or the other.
      bool moving = crash_step_magnitude(up) > kFlat && crash_step_magnitude(up) < kUpright;
      for (int j = 0; j < 3; ++j) moving = moving || crash_step_magnitude(v.v[j]) > kMoving || crash_step_magnitude(w.v[j]) > kMoving;
      if (moving) {
        // Holds the timer at 60 .. 63 while keeping its low two bits, so copy_back still meets its
        // one step in four. On successive steps it runs 62, 61, 60, then 59 becomes 63.
        guest_w32(b + body::kCrashTimer, (timer & 3u) | 0x3Cu);
        if (police) car_call_eax(c, kAiEndPursuit, 0, kCarWorldContact);
      }
      if (guest_rs32(b + body::kHalfExtents + 8) > 0x30000 && guest_r32(carp + car::kCrashed) == 0) {
        // Long vehicles only yaw about the road normal.
        car_write_vec3(scratch.at(0), road.up);
        c.eax = b + body::kOrientation;
        c.edx = scratch.at(0);
        call(c, kCarOrientUpright, kCarWorldContact);
        // Keeps only the part of the spin about the road's up vector. Both factors are shifted to
        // 8 fraction bits so the product is 16.16 again: with up (0, 1, 0) and a spin of (0.5,
        // 2.0, 0), s is 0x200 and the result is (0, 2.0, 0).
        const int32_t s = coarse_dot(car_read_vec3(b + body::kAngularVelocity), road.up) >> 8;
        car_write_vec3(b + body::kAngularVelocity, {{car_wrap_mul(road.up.v[0] >> 8, s), car_wrap_mul(road.up.v[1] >> 8, s),
                                                     car_wrap_mul(road.up.v[2] >> 8, s)}});
      }
    }
    if (!go_on) {
      copy_back(c, carp);
      ret(c);
      return;
    }
  }
  contact_sounds(c, carp, impact);
  copy_back(c, carp);
  ret(c);
}

// Ends a crash for the car in eax, leaving it where it stands, unlike replace_on_road, which moves
// it to a lane.
void car_end_crash(GuestCpuState& c) {
  CarKeepRegisters keep(c);
  const uint32_t carp = c.eax;
  if (crash_is_watched_car(carp)) {
    guest_w32(carp + car::kWatchedWordA, 0xFFFFFFFFu);
    guest_w32(carp + car::kWatchedWordB, 0xFFFFFFFFu);
    // Checked before kCarLeaveBodyModel is called below, while the record still shows the motion
    // kind the car had in the crash.
    if (guest_r32(carp + car::kMotionKind) == kMotionKindBody) {
      c.eax = carp;
      c.edx = guest_r32(kWatchedCarIndex);
      call(c, kSfxResumeLoops, kCarEndCrash);
    }
  }
  c.eax = carp;
  c.edx = 2;
  call(c, kCarLeaveBodyModel, kCarEndCrash);
  guest_w32(carp + car::kCrashed, 0);
  angles_from_body(c, carp, kCarEndCrash);
  guest_w32(kCrashViewTimer, 0);
  car_call_eax(c, kFxpClearPool, kParticlePool, kCarEndCrash);
  guest_w32(carp + car::kOrientationValid, 0);
  clear_smoke_bit(carp);
  set_gear_selector_neutral(carp);
  ret(c);
}

// Takes the car in eax and returns its body's y velocity times about 0.2039, in 16.16: an upward
// speed of 10.0 gives about 2.04. A falling body gives a negative time.
void body_airborne_time(GuestCpuState& c) {
  CarKeepRegisters keep(c, true);
  c.eax = x86_u32(fx_round_mul(guest_rs32(crash_step_body_of(c.eax) + body::kVelocity + 4), 0x3431));
  ret(c);
}

void body_spin_for_jump(GuestCpuState& c) {
  CarKeepRegisters keep(c);
  const uint32_t carp = c.eax, b = crash_step_body_of(carp);
  const int32_t t = car_call_eax(c, kBodyAirborneTime, carp, kBodySpinForJump);
  // No time in the air (the game's divide error): no spin.
  if (t == 0) {
    c.eax = 0;
    ret(c);
    return;
  }
  // 6.2832 divided by the airborne time; with t at 2.0 the rate is about 3.14.
  const int32_t rate = car_quotient_limited(0x6487E, t);
  const int32_t s = car_call_eax(c, kVecLength, b + body::kAngularVelocity, kBodySpinForJump);
  // Dividing by the old length and multiplying by the rate keeps the spin's axis and changes only
  // its size. A body without spin has no axis to keep and must not reach the division.
  if (s != 0) {
    CarVec3 w = car_read_vec3(b + body::kAngularVelocity);
    for (int j = 0; j < 3; ++j) w.v[j] = car_coarse_mul(rate, car_quotient_limited(w.v[j], s));
    car_write_vec3(b + body::kAngularVelocity, w);
  }
  // The caller gets the spin's length from before the change, not the new rate.
  c.eax = x86_u32(s);
  ret(c);
}
