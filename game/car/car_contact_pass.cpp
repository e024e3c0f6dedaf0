/*
 * Runs the collision work of a simulation step. coll_contacts_step walks the cars in road order,
 * tests human cars that are off the lanes against track-side objects, and hands nearby pairs to
 * collide_car_pair, which resolves them and starts sound and shaking. Object tests move a cursor
 * stored in the car through the node-ordered object list, so a search resumes where the last one
 * ended. Hit flags keep an object from being struck twice; they must be allocated for a track
 * before its objects can be hit. coll_init_race primes the counters before the first step.
 */
#include <string>

#include "game/car/car_body.h"
#include "game/car/car_calls.h"
#include "game/car/car_keep.h"
#include "game/car/car_neighbours.h"
#include "game/car/car_record.h"
#include "game/car/car_vec3.h"
#include "game/car/car_vecmat.h"
#include "game/flow/flow_fixed.h"
#include "host/runtime/guest_memory.h"
#include "host/runtime/log.h"
#include "host/runtime/routine.h"
#include "host/runtime/scheduler.h"
#include "host/runtime/arith.h"
#include "game/race/race_cars.h"

namespace {

constexpr int32_t kEndNode = -1;

bool contact_pass_is_human(uint32_t carp) {
  const int32_t number = guest_rs32(carp + car::kCarNumber);
  return number >= 0 && number < guest_rs32(kPlayerCount);
}
// Object entries are 16 bytes long and begin with their node number.
uint32_t object_entry(uint32_t k) { return guest_r32(kTrackFirstObjectPtr) + 16 * k; }
int32_t object_node(uint32_t k) { return guest_rs32(object_entry(k)); }
int32_t object_count() { return guest_rs32(guest_r32(kTsHeader) + kTrackHeaderObjectCount); }

// The hit flag of object k; an entry past the flags (a list longer than its header says) counts
// as hit, so it is neither tested nor written.
bool object_already_hit(uint32_t k) {
  // Without a flag table, objects count as hit, so none is tested before the allocation or after
  // the release.
  const uint32_t flags = guest_r32(kObjectHitFlags);
  if (flags == 0 || k >= static_cast<uint32_t>(object_count())) return true;
  return guest_r8(flags + 2 * k) != 0;
}

// A car's place in the object list, kept in the car record between calls. The node is stored
// beside the index, so both must be changed through move_to.
struct Cursor {
  uint32_t carp;
  uint32_t index() const { return guest_r32(carp + car::kObjectCursorIndex); }
  int32_t node() const { return guest_rs32(carp + car::kObjectCursorNode); }
  void move_to(uint32_t k) const {
    guest_w32(carp + car::kObjectCursorIndex, k);
    guest_w32(carp + car::kObjectCursorNode, x86_u32(object_node(k)));
  }
  // Looks one entry ahead for the end mark, so that a scan does not step onto it.
  bool next_is_end() const { return object_node(index() + 1) == kEndNode; }
};

// Tests object k at node g; on a hit marks it with the half-minute of the race.
bool test_object(GuestCpuState& c, uint32_t carp, uint32_t k, int32_t g) {
  // The object's position is its node's position plus three signed 16-bit offsets, shifted left by
  // 8: an offset of 0x100 adds 0x10000.
  const uint32_t node = guest_r32(kTrackNodeTable) + 36u * static_cast<uint32_t>(g);
  const uint32_t entry = object_entry(k);
  uint32_t p[3];
  for (uint32_t j = 0; j < 3; ++j)
    p[j] = guest_r32(node + 8 + 4 * j) + (static_cast<uint32_t>(guest_rs16(entry + 10 + 2 * j)) << 8);
  c.eax = carp;
  if (call_stdcall(c, kCollObjectHit, kCollTestObjects, {p[0], p[1], p[2]}) == 0) return false;
  const uint32_t flags = guest_r32(kObjectHitFlags);
  // The 1 added keeps the mark nonzero from the start of the race: clock 0 gives 1 and clock 3600
  // gives 3. Flags lie two bytes apart and the mark uses the first.
  guest_w8(flags + 2 * k, static_cast<uint8_t>(guest_rs32(kRaceClock) / 1800 + 1));
  car_call_eax(c, kTrackResetCachedChunks, k, kCollTestObjects);
  return true;
}

// Order positions whose pairs a step remembers (the car table holds 9 cars).
constexpr uint32_t kContactOrderCapacity = 32;

}  // namespace

// One step for the whole field: sound countdown, driver planning, then a pass over the cars.
void coll_contacts_step(GuestCpuState& c) {
  KeepRegisters keep(c);
  const uint32_t ecx = c.ecx, edx = c.edx;
  const int32_t countdown = guest_rs32(kContactSoundCountdown);
  if (countdown != 0) {
    guest_w32(kContactSoundCountdown, x86_u32(countdown - 1));
  } else {
    // Back to the basic loudness threshold once the countdown set by a sounding contact has run
    // out.
    guest_w32(kContactSoundThreshold, 0x6666);
  }
  const int32_t plan = guest_rs32(kAiPlanCountdown) - 1;
  guest_w32(kAiPlanCountdown, x86_u32(plan));
  // coll_init_race starts the countdown at 1, so the first step plans, and then every fourth. A
  // start at 0 would pass to -1 and miss this test.
  if (plan == 0) {
    call(c, kPlanAiDrivers, kCollContactsStep);
    guest_w32(kAiPlanCountdown, 4);
  }
  const int32_t n = guest_rs32(kCarsInRace);
  const int32_t nodes = car_wrap_mul(guest_rs32(kTsChunkCount), 4);
  auto car_at = [](int32_t i) { return race_car_at(guest_r32(kRoadOrder + 4 * static_cast<uint32_t>(i))); };
  // Near the end of the node range the partners are counted round the order table, which with few
  // cars comes back to the car itself and to partners already tested: each pair collides once a step.
  uint32_t tested[kContactOrderCapacity] = {};
  // True the first time two order positions meet. The pair is noted under both positions, so (1,
  // 0) is refused after (0, 1). Positions outside the table are not remembered and are accepted.
  auto first_test_of = [&tested](int32_t a, int32_t b) {
    if (a == b) return false;
    if (a >= static_cast<int32_t>(kContactOrderCapacity) || b >= static_cast<int32_t>(kContactOrderCapacity)) return true;
    const uint32_t bit = 1u << b;
    if ((tested[a] & bit) != 0) return false;
    tested[a] |= bit;
    tested[b] |= 1u << a;
    return true;
  };
  for (int32_t i = 0; i < n; ++i) {
    const uint32_t carp = car_at(i);
    if (contact_pass_is_human(carp)) {
      car_call_eax(c, kCollSteerToPolice, carp, kCollContactsStep);
      const uint32_t node = guest_r32(kTrackNodeTable) + 36 * (guest_r32(carp + car::kNode) & guest_r32(kTsNodeMask));
      const uint32_t lanes = guest_r8(node + 4);
      // The low four bits count the lanes on the positive side and the high four those on the
      // negative side. A byte of 0x21 with lane width w allows offsets from -2w to w; beyond that
      // the car may meet objects.
      const int32_t lo = static_cast<int32_t>(lanes & 0x0Fu), hi = static_cast<int32_t>(lanes >> 4);
      const int32_t w = ai_lane_width(node);
      const int32_t offset = guest_rs32(carp + car::kLateralOffset);
      if (offset > car_wrap_mul(w, lo) || offset < car_wrap_neg(car_wrap_mul(w, hi)))
        car_call_eax(c, kCollTestObjects, carp, kCollContactsStep);
    }
    // The leading car needs bits 1 and 2 of the active flags, while its partner below needs bits 0
    // and 2.
    if (guest_r32(carp + car::kMotionKind) != 6 && (guest_r8(carp + car::kActiveFlags) & 6u) == 6u) {
      const int32_t own_node = guest_rs32(carp + car::kNode);
      // Within the last three nodes the search runs four positions past the end of the order, back
      // to the cars at its start. With 9 cars, position 8 then meets positions 0 to 3.
      const int32_t end = car_wrap_sub(nodes, own_node) < 4 ? n + 4 : n;
      for (int32_t j = i + 1; j < end; ++j) {
        const uint32_t other = car_at(j % n);
        // Stops at the first car more than two nodes ahead, which is valid because the order
        // follows the nodes. Close to the end of the node range the rule is off, since the numbers
        // start again from 0 there.
        if (guest_rs32(other + car::kNode) > car_wrap_add(own_node, 2) && car_wrap_sub(nodes, own_node) > 4) break;
        if ((guest_r8(other + car::kActiveFlags) & 5u) == 5u && first_test_of(i, j % n)) {
          // The body radii give a cheap square test on x and z before the costly one: with a sum
          // of 5, distances of 4 and 4 pass although the true distance is about 5.7. Height is
          // ignored.
          const int32_t r = car_wrap_add(guest_rs32(guest_r32(carp + car::kBodyPointer) + body::kRadius),
                                         guest_rs32(guest_r32(other + car::kBodyPointer) + body::kRadius));
          const int32_t dx = x86_abs32(car_wrap_sub(guest_rs32(carp + car::kPosition), guest_rs32(other + car::kPosition)));
          const int32_t dz =
              x86_abs32(car_wrap_sub(guest_rs32(carp + car::kPosition + 8), guest_rs32(other + car::kPosition + 8)));
          if (dx < r && dz < r) {
            c.eax = carp;
            c.edx = other;
            call(c, kCollideCarPair, kCollContactsStep);
          }
        }
        guest_loop_tick();
      }
    }
    guest_loop_tick();
  }
  // Puts back ecx and edx, which the calls above may have changed.
  c.ecx = ecx;
  c.edx = edx;
  ret(c);
}

// Takes the cars in eax and edx and answers the result of test_car_contact. Both cars must be in
// the body model before that test, since it works on the bodies.
void collide_car_pair(GuestCpuState& c) {
  CarKeepRegisters keep(c);
  const uint32_t a = c.eax, b = c.edx;
  for (uint32_t carp : {a, b})
    if (guest_r32(carp + car::kMotionKind) != kMotionKindBody) car_call_eax(c, kCarEnterBodyModel, carp, kCollideCarPair);
  c.eax = a;
  c.edx = b;
  call(c, kTestCarContact, kCollideCarPair);
  const uint32_t hit = c.eax;
  const int32_t impact = guest_rs32(kPairImpactStrength);
  // The strength is looked at only after a hit, because without an applied impulse it still
  // belongs to an earlier contact.
  if (hit != 0 && impact >= guest_rs32(kContactSoundThreshold)) {
    const uint32_t watched = guest_r32(kCarTable + 4 * guest_r32(kWatchedCarIndex));
    {
      GuestFrame where(c, 8);
      // The sound comes from the car that is not being watched, or from the first car if neither
      // is.
      c.eax = a == watched ? b : a;
      c.edx = where.at(0);
      c.ebx = where.at(4);
      call(c, kSfxSourceAngleDistance, kCollideCarPair);
      c.eax = 0xFFFFFFFFu;
      c.ecx = x86_u32(impact);
      c.edx = 2;
      c.ebx = 2;
      call_stdcall(c, kSfxPlayContact, kCollideCarPair, {guest_r32(where.at(4)), guest_r32(where.at(0))});
    }
    // For the next ten steps a contact must be stronger by 0x8000 to sound again. An impact of
    // 0x9000 raises the threshold to 0x11000, so one of 0x10000 that follows stays silent.
    guest_w32(kContactSoundThreshold, x86_u32(car_wrap_add(impact, 0x8000)));
    guest_w32(kContactSoundCountdown, 10);
    // The shake grows with the impact up to 0xA0000. The first amplitude has opposite signs in the
    // two cars and the second the same sign, with random draws choosing the directions.
    const int32_t m = impact < 0xA0000 ? impact : 0xA0000;
    const int32_t s = car_call_eax(c, kRandBelow, 10, kCollideCarPair) < 6 ? m : car_wrap_neg(m);
    guest_w32(a + car::kShakeAmplitudeA, x86_u32(s));
    guest_w32(b + car::kShakeAmplitudeA, x86_u32(car_wrap_neg(s)));
    const int32_t t = car_call_eax(c, kRandBelow, 10, kCollideCarPair) < 6 ? s : car_wrap_neg(s);
    guest_w32(a + car::kShakeAmplitudeB, x86_u32(t));
    guest_w32(b + car::kShakeAmplitudeB, x86_u32(t));
    // Sets two byte-sized timers to 28 with one 16-bit write.
    for (uint32_t carp : {a, b}) guest_w16(carp + car::kShakeTimers, 28 | (28 << 8));
  }
  c.eax = hit;
  ret(c);
}

// Turns a car with bit 0 of kFlags374 set towards the police car and takes its throttle away. The
// bit requires kRsPoliceCar to hold a valid car address.
void coll_steer_to_police(GuestCpuState& c) {
  CarKeepRegisters keep(c);
  const uint32_t carp = c.eax;
  if ((guest_r8(carp + car::kFlags374) & 1u) != 0) {
    const uint32_t police = guest_r32(rstate(kRsPoliceCar));
    // The z difference is passed first, so the angle is measured from the z axis like the car's
    // heading.
    const int32_t a = car_call_atan2_24(
        c, car_wrap_sub(guest_rs32(police + car::kPosition + 8), guest_rs32(carp + car::kPosition + 8)),
        car_wrap_sub(guest_rs32(police + car::kPosition), guest_rs32(carp + car::kPosition)), kCollSteerToPolice);
    // Reduces the difference to the shorter way round the 24-bit circle. A bearing of 0x010000 and
    // a heading of 0xFF0000 give 0x020000, a small turn across zero.
    int32_t d = static_cast<int32_t>(x86_u32(car_wrap_sub(a, guest_rs32(carp + car::kAngles + 4))) & 0xFFFFFFu);
    if (d > 0x800000) d -= 0x1000000;
    // Averages the old steering with the wanted turn, so the wheel moves over several steps, and
    // limits the result to 0x140000 either way.
    int32_t steering = car_wrap_add(guest_rs32(carp + car::kSteering) >> 1, d >> 1);
    if (steering > 0x140000) steering = 0x140000;
    if (steering < -0x140000) steering = -0x140000;
    guest_w32(carp + car::kSteering, x86_u32(steering));
    guest_w32(carp + car::kThrottle, 0);
  }
  ret(c);
}

// Looks for an object at the car's node that the car strikes, and answers 1 at the first hit. The
// cursor is left where the search stopped.
void coll_test_objects(GuestCpuState& c) {
  CarKeepRegisters keep(c);
  const uint32_t carp = c.eax;
  const Cursor cursor{carp};
  const int32_t g = guest_rs32(carp + car::kNode);
  const uint32_t limit = static_cast<uint32_t>(object_count());
  uint32_t result = 0;
  // Several objects can share a node, so the cursor first goes back before that group. With nodes
  // 3, 5, 5, 5, 8, 9 and the cursor on the last 5, it returns to the 3, and the forward scan then
  // tests all three.
  if (g == cursor.node()) {
    while (cursor.index() != 0) {
      cursor.move_to(cursor.index() - 1);
      guest_loop_tick();
      if (cursor.node() != g) break;
    }
  }
  // The car is behind the cursor, so the search runs backwards until the nodes fall below the
  // car's.
  if (g < cursor.node()) {
    if (cursor.index() != 0) {
      for (;;) {
        if (cursor.node() == g && !object_already_hit(cursor.index()) && test_object(c, carp, cursor.index(), g)) {
          result = 1;
          break;
        }
        cursor.move_to(cursor.index() - 1);
        if (cursor.node() < g || cursor.index() == 0) break;
        guest_loop_tick();
      }
    }
  } else if (!cursor.next_is_end() && cursor.index() + 1 < limit) {
    for (;;) {
      // The hit flag is checked first, so an object struck earlier costs no geometric test and is
      // not reported again.
      if (cursor.node() == g && !object_already_hit(cursor.index()) && test_object(c, carp, cursor.index(), g)) {
        result = 1;
        break;
      }
      cursor.move_to(cursor.index() + 1);
      // The scan also stops at the flags' end, whatever the list holds beyond it.
      if (cursor.node() > g || cursor.next_is_end() || cursor.index() + 1 >= limit) break;
      guest_loop_tick();
    }
  }
  c.eax = result;
  ret(c);
}

// Tests whether a point lies in the car's rectangle on the ground. The point comes as x, y, z on
// the stack, which the return removes, and y takes no part in the test.
void coll_object_hit(GuestCpuState& c) {
  CarKeepRegisters keep(c);
  const uint32_t carp = c.eax;
  // The stack arguments lie in order as a vector, so their address can serve as the position of
  // the sound source.
  const uint32_t position = c.esp + 4;
  const int32_t x = arg<0, int32_t>(c), z = arg<2, int32_t>(c);
  const int32_t h = guest_rs32(carp + car::kAngles + 4);
  const int32_t co = car_call_cos(c, h, kCollObjectHit), si = car_call_sin(c, h, kCollObjectHit);
  const int32_t dx = car_wrap_sub(x, guest_rs32(carp + car::kPosition));
  const int32_t dz = car_wrap_sub(z, guest_rs32(carp + car::kPosition + 8));
  // Turns the offset into the car's own axes; at heading 0, across is dx and along_car is dz.
  // Points exactly on the edge count as hits.
  const int32_t across = car_wrap_sub(fx_round_mul(co, dx), fx_round_mul(si, dz));
  uint32_t hit = 0;
  if (x86_abs32(across) <= guest_rs32(carp + car::kMeasuredWidth) >> 1) {
    const int32_t along_car = car_wrap_add(fx_round_mul(co, dz), fx_round_mul(si, dx));
    if (x86_abs32(along_car) <= guest_rs32(carp + car::kMeasuredLength) >> 1) {
      hit = 1;
      if (guest_r16(kFfFlag) != 0) {
        c.eax = carp;
        c.edx = x86_u32(across);
        call(c, kFfJoltCollision, kCollObjectHit);
      }
      const int32_t nodes_from_camera = car_wrap_sub(guest_rs32(carp + car::kNode), guest_rs32(kMainCameraNode));
      // The sound is played only from 8 nodes behind the camera's node to 9 ahead of it; the hit
      // counts regardless.
      if (nodes_from_camera >= -8 && nodes_from_camera <= 9) {
        GuestFrame where(c, 8);
        c.eax = position;
        c.edx = where.at(0);
        c.ebx = where.at(4);
        call(c, kSfxSourceAngleDistance, kCollObjectHit);
        c.eax = 0xFFFFFFFFu;
        c.edx = 2;
        c.ebx = 10;
        c.ecx = 0x10000;
        call_stdcall(c, kSfxPlayPositioned, kCollObjectHit, {guest_r32(where.at(4)), guest_r32(where.at(0))});
      }
    }
  }
  c.eax = hit;
  ret(c, 12);
}

// Moves the car's cursor towards the node in edx and answers whether it stopped on an object
// there. The cursor is the one coll_test_objects uses, and it stays moved even when nothing is
// found.
void coll_find_object_at_node(GuestCpuState& c) {
  CarKeepRegisters keep(c);
  const Cursor cursor{c.eax};
  const int32_t b = x86_i32(c.edx);
  const uint32_t limit = static_cast<uint32_t>(object_count());
  uint32_t found = 0;
  if (b < cursor.node()) {
    while (cursor.index() != 0) {
      cursor.move_to(cursor.index() - 1);
      if (cursor.node() == b && cursor.index() != 0) {
        found = 1;
        break;
      }
      if (cursor.node() < b) break;
      guest_loop_tick();
    }
  } else if (!cursor.next_is_end()) {
    if (cursor.node() == b) {
      found = 1;
    } else {
      while (cursor.index() + 1 < limit) {
        cursor.move_to(cursor.index() + 1);
        if (cursor.node() == b) {
          found = 1;
          break;
        }
        // Nodes rise along the list, so once the node is passed no later entry can match.
        if (cursor.node() > b || cursor.next_is_end()) break;
        guest_loop_tick();
      }
    }
  }
  c.eax = found;
  ret(c);
}

void coll_init_race(GuestCpuState& c) {
  guest_w32(kAiPlanCountdown, 1);
  guest_w32(kEdgeMarginNarrow, 0x10000);
  guest_w32(kEdgeMarginWide, 0x34000);
  ret(c);
}

// Allocates two bytes per object and clears the first of each pair. A nonzero pointer means the
// table exists, so a second call changes nothing.
void coll_alloc_object_flags(GuestCpuState& c) {
  CarKeepRegisters keep(c);
  if (guest_r32(kObjectHitFlags) == 0) {
    const int32_t count = object_count();
    // The count comes from the track data and sets the size of the allocation, so it is checked
    // before use.
    if (count < 0 || count > kTrackObjectLimit) {
      std::string name;
      for (uint32_t i = 0; i < 260 && guest_r8(kTrackName + i) != 0; ++i)
        name.push_back(static_cast<char>(guest_r8(kTrackName + i)));
      host_fatal("track: \"%s\" is damaged: %d track-side objects", name.c_str(), count);
    }
    const uint32_t flags = call_args(c, kMemAlloc, kCollAllocObjectFlags,
                                     {kObjectHitFlagsName, 2 * static_cast<uint32_t>(count), 0});
    for (int32_t k = 0; k < count; ++k) {
      guest_w8(flags + 2 * static_cast<uint32_t>(k), 0);
      guest_loop_tick();
    }
    // Stored last, after the flags have been cleared.
    guest_w32(kObjectHitFlags, flags);
  }
  ret(c);
}

void coll_free_object_flags(GuestCpuState& c) {
  CarKeepRegisters keep(c);
  call_args(c, kMemFree, kCollFreeObjectFlags, {guest_r32(kObjectHitFlags)});
  // The cleared pointer lets the next allocation take place and makes object_already_hit refuse
  // tests until then.
  guest_w32(kObjectHitFlags, 0);
  ret(c);
}
