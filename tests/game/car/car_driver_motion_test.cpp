// The motion step and driving decision of computer-driven cars against an independent model of
// their rules, over many driven steps of opponents, police and traffic on the straight road.
#include <algorithm>
#include <array>
#include <cstdint>
#include <random>

#include "tests/game/car/car_driver_fixture.h"
#include "tests/kit/captured_log.h"
#include "tests/kit/contracts/car_contracts.h"
#include "tests/kit/contracts/race_contracts.h"
#include "tests/kit/contracts/race_replay_contracts.h"

namespace {

// Negates through unsigned arithmetic, so the lowest int32 value has no signed overflow:
// 0x80000000 comes back as itself, still negative, instead of being undefined.
int32_t mref_abs(int32_t v) { return v < 0 ? static_cast<int32_t>(0u - static_cast<uint32_t>(v)) : v; }
// Adds modulo 2^32. The model needs wrapping sums because signed overflow is undefined in C++; the
// subtraction and multiplication helpers below work the same way.
int32_t mref_add(int32_t a, int32_t b) { return static_cast<int32_t>(static_cast<uint32_t>(a) + static_cast<uint32_t>(b)); }
int32_t mref_sub(int32_t a, int32_t b) { return static_cast<int32_t>(static_cast<uint32_t>(a) - static_cast<uint32_t>(b)); }
int32_t mref_mul(int32_t a, int32_t b) { return static_cast<int32_t>(static_cast<uint32_t>(a) * static_cast<uint32_t>(b)); }
// A 16.16 product that drops the low 8 bits of each factor before multiplying, so the product
// needs no shift afterwards. For example 0x18FF times 1.0 is 0x18 * 0x100 = 0x1800: the 0xFF is
// lost. It is not interchangeable with ref_rmul, because expect_same compares exact values.
int32_t mref_coarse(int32_t a, int32_t b) { return mref_mul(a >> 8, b >> 8); }

using MrefMat = std::array<int32_t, 9>;
// Row-major product a * b. Each term is scaled back to 16.16 by ref_rmul before it is added, so
// rounding happens per term; summing first and scaling once could give other low bits.
MrefMat mref_matmul(const MrefMat& a, const MrefMat& b) {
  MrefMat out{};
  for (int i = 0; i < 3; ++i)
    for (int j = 0; j < 3; ++j) {
      int32_t s = 0;
      for (int k = 0; k < 3; ++k) s = mref_add(s, ref_rmul(a[3 * i + k], b[3 * k + j]));
      out[3 * i + j] = s;
    }
  return out;
}
// A turn about the y axis as a row-major matrix. Callers multiply it from the left onto the
// orientation, whose rows are the body's axes, so the turn mixes the first and third axis rows and
// leaves the middle one alone.
MrefMat mref_rotate_y(int32_t angle) {
  const int32_t c = ref_cos24(angle), s = ref_sin24(angle);
  return {c, 0, -s, 0, 0x10000, 0, s, 0, c};
}

// The model's world: the road's lane width 3.0, lanes 1 .. 6 usable, walls at 8.0, a circuit of
// 128 nodes 6.0 apart; the human car's node; the planning code's lateral rate stand-in.
struct MrefWorld {
  // Distances and speeds here are 16.16 fixed point: the lane width is 3.0 and the edges are 8.0
  // either side. The edges therefore lie inside the outermost lanes 1 and 6, which span 6.0 to 9.0
  // from the centre.
  int32_t lane_w = 0x30000;
  int32_t left_lane = 1, right_lane = 6;
  int32_t left_edge = -0x80000, right_edge = 0x80000;
  int32_t human_node = 0;
  int32_t human_speed = 0;
  uint32_t human_kind = 2;
  int32_t human_position = 0;
  int32_t track_base = 0;  // track position = node + base
  int32_t clock = 1000;
  int32_t race_type = 2;
  int32_t slowdown = 0x5999;
  bool circuit = true;
  int32_t chunk_speed = 45;
  // Catch-up factors for race type 1 and for the other types. load_world reads them back from the
  // parameter block after the defaults routine has filled it, so the model scales gains by the
  // same numbers as the routine under test.
  std::array<int32_t, 21> ladder_c{}, ladder_d{};
};

// A quarter of the lateral error plus 1/64 of the speed, held within 2.5 either way. An error of
// 4.0 at speed 16.0 gives 1.0 + 0.25 = 1.25. The fixture installs this same function behind
// kAiLateralRate, so model and routine work from equal rates.
int32_t mref_lateral_rate(int32_t e, int32_t speed) {
  const int32_t r = e / 4 + (speed >> 6);
  return std::clamp(r, -0x28000, 0x28000);
}

// The model's copy of the car state. store writes it into a guest record, mref_step advances it,
// and expect_same compares it with the record, so a new field that the step reads or writes
// belongs in all three places.
struct MrefCar {
  int32_t pos[3]{}, yaw = 0, tyaw = 0, orient_valid = 0;
  MrefMat orient{};
  int32_t node = 0, tpos = 0, vel[3]{}, lat_speed = 0, shown = 0, yaw_rate = 0, offset = 0;
  int32_t road_speed = 0, target_speed = 0, target_lat = 0, bias = 0, brake = 0, on_ground = 1;
  int32_t slide_a = 0, slide_b = 0;  // +1029, +1033
  uint8_t f372 = 0, f373 = 0, f374 = 0;
  uint32_t kind = 3;
  int32_t gains[100]{};
  // All three are counts of steps or decisions. countdown reaches 0 when a decision is due and
  // doubles as the crash timer. align runs down while the yaw settles. lock blocks speed gains
  // while it is above 0, then passes through negative values back to 0.
  int32_t countdown = 0, align = 0, lock = 0;
  int32_t top = 0;
  int traffic_checks = 0, crashes = 0;

  // The role bits choose periods and limits throughout the model: opponents have bit 4, police bit
  // 8, and a car with neither is traffic. Bit 0x10 of the next byte marks a car driving against
  // the road direction, whose road speed is negative.
  bool opp() const { return (f372 & 4) != 0; }
  bool police() const { return (f372 & 8) != 0; }
  bool against() const { return (f373 & 0x10) != 0; }
  // The resting value of the align counter. A car counts as aligning while the counter is neither
  // 0 nor this value, so a car that has just been reset is not aligning until the first count
  // down.
  int32_t align_reset() const { return opp() ? 100 : 160; }
};

// Numbers the lanes 1 to 6 from left to right, with 0 and 7 for 9.0 or more out. A boundary
// belongs to the lane further from the centre: -3.0 gives lane 2 and 3.0 gives lane 5, while
// exactly 0 is lane 4.
int mref_lane(const MrefWorld& w, int32_t a) {
  if (a < 0) {
    for (int k = 1; k <= 3; ++k)
      if (a > -k * w.lane_w) return 4 - k;
    return 0;
  }
  for (int k = 1; k <= 3; ++k)
    if (a < k * w.lane_w) return 3 + k;
  return 7;
}

// Tests a window on the 128-node ring that begins 20 nodes behind the human car. The node at the
// start gets offset 128 rather than 0 and so counts as unseen. With the human at node 40 the
// window is 20 to 94: node 21 has offset 1 and is seen, node 93 has offset 73 and is seen, node 94
// has offset 74 and is not.
bool mref_visible(const MrefWorld& w, const MrefCar& car) {
  const int32_t s = (w.human_node - 20) & 127, e = (w.human_node + 54) & 127, n = car.node & 127;
  const int32_t length = e - s + (e < s ? 128 : 0);
  const int32_t offset = n - s + (s >= n ? 128 : 0);
  return offset < length;
}

// Height above the road: the position relative to the node's road point, projected on the road's
// up vector. On this flat road that is simply the y coordinate, since the other terms are
// multiplied by 0.
int32_t mref_height(const MrefCar& car) {
  const int32_t p[3] = {car.pos[0], car.pos[1], mref_sub(car.pos[2], car.node * (6 << 16))};
  const int32_t up[3] = {0, 0x10000, 0};
  int32_t h = 0;
  for (int j = 0; j < 3; ++j) h = mref_add(h, ref_rmul(p[j], up[j]));
  return h;
}
// Lowers the car by its height, but with the coarse product, so the low 8 bits of the height
// remain. A height of 1639 loses 6 * 256 = 1536 and leaves 103 instead of 0.
void mref_drop(MrefCar& car, int32_t h) {
  const int32_t up[3] = {0, 0x10000, 0};
  for (int j = 0; j < 3; ++j) car.pos[j] = mref_sub(car.pos[j], mref_coarse(h, up[j]));
}

// The driving decision: new road speed, lateral speed, target yaw, ground contact and velocity.
// w_entry is the countdown as the step began. It is 0 when the period ran out and larger when a
// node change forced the decision early, so that changes per step are multiplied by the steps
// really taken.
void mref_decision(const MrefWorld& w, MrefCar& car, int32_t w_entry) {
  const int period = car.police() ? 6 : car.opp() ? 4 : 8;
  // The reciprocal of the period in 16.16: 65536 / 6 = 10922, 65536 / 4 = 0x4000 and 65536 / 8 =
  // 8192. It must change together with the period, because the lateral rate below uses it in place
  // of a division.
  const int32_t inverse = car.police() ? 10922 : car.opp() ? 0x4000 : 8192;
  const int32_t s_steps = period - w_entry;
  const bool aligning = car.align != 0 && car.align != car.align_reset();
  // The gain table is indexed by whole speed units. The cap at 98 keeps the second read, g + 1, on
  // the last of the 100 entries. Entry a is just tested for zero; entry b is the gain that is
  // applied.
  const int g = std::min(mref_abs(car.road_speed >> 16), 98);
  int32_t a = car.gains[g], b = car.gains[g + 1];
  int32_t r = 45875;
  if (car.opp()) {
    // Opponents skip the ladder when the leading human car is below 2.0 in motion kind 2, or is in
    // kind 4 at whatever speed. Otherwise the gains are scaled by the gap between the two cars.
    if (!((w.human_speed <= 0x1FFFF && w.human_kind == 2) || w.human_kind == 4)) {
      const int32_t d = car.tpos - w.human_position;
      int k = 20;
      // The gap in track positions picks one of 21 entries in bands of ten, and the division
      // truncates toward zero. So -25 gives -2 + 10 = 8, -9 gives 10 like 0 does, and 109 gives
      // 20. Gaps beyond 109 either way stay on the end entries.
      if (d < -109) k = 0;
      else if (d < 110) k = d / 10 + 10;
      const int32_t f = (w.race_type == 1 ? w.ladder_c : w.ladder_d)[static_cast<size_t>(k)];
      a = ref_rmul(a, f);
      b = ref_rmul(b, f);
    }
    r = w.slowdown;
  }
  // A car in the air neither gains nor loses speed by its engine or brakes, since both the gain
  // and the decrease become 0. Before race clock 310 just the gain is taken away, so a car can
  // still slow down.
  if (car.on_ground == 0) r = b = 0;
  if (w.clock < 310) b = 0;
  int32_t y = 0;
  // Speed lost by sliding, when the yaw is more than 6.0 off its target and the speed is above
  // 7.0. Each whole unit of deviation costs 0.05 for opponents and 0.09 for the others: an
  // opponent 10.4 off loses 10 * 3276 = 32760, about 0.5, once per decision.
  if (mref_abs(car.tyaw - car.yaw) >= 0x60001 && car.road_speed >= 0x70001)
    y = (mref_abs(car.yaw - car.tyaw) >> 16) * (car.opp() ? 3276 : 5957);
  // Taken before the lock is counted down, so the decision in which the lock runs out still gives
  // no gain. A lock of 1 goes to 0, is set to -20 and is at -19 when this decision ends. Negative
  // locks do not block gains.
  const bool may = car.offset >= w.left_edge && car.offset <= w.right_edge && car.lock < 1;  // zones: whole road
  if (car.lock > 0) {
    car.lock -= 1;
    if (car.lock == 0) car.lock = -20;
  }
  if (car.lock < 0) car.lock += 1;
  int32_t v = car.road_speed;
  const int32_t t = car.target_speed, inc = s_steps * r, gain = s_steps * b;
  // Cars driving against the road have negative speeds, so the comparisons are mirrored: a speed
  // below its target is too fast and rises toward it, and a gain makes the speed more negative.
  // The clamps stop either movement at the target.
  if (car.against()) {
    if (v < t) v = std::min(v + inc, t);
    else if (a == 0) v += inc;
    else if (may) v = std::max(v - gain, t);
  } else {
    if (t < v) {
      v = std::max(v - inc, t);
      // The brake value is set when the speed after this decision's decrease is still more than
      // 10.0 above the target. It fades by 4 per decision, and just in the branch that gains
      // speed, so a car that keeps slowing gently keeps its old value.
      if (car.opp() && car.kind == 3 && v - t > 0xA0000) car.brake = 17;
    } else if (a == 0) {
      v -= inc;
    } else if (may) {
      v = std::min(v + gain, t);
      if (car.opp()) car.brake = std::max(car.brake - 4, 0);
    }
  }
  // The sliding loss works toward 0 from either side and stops there, so it cannot reverse the
  // car's direction.
  if (y != 0) v = mref_abs(v) < y ? 0 : (v > 0 ? v - y : v + y);
  car.road_speed = v;
  // The top speed record ignores speeds above the chunk's speed. With the chunk at 45, a car at
  // 48.0 leaves the record as it was.
  if (car.top < v && (w.chunk_speed << 16) >= v) car.top = v;
  int32_t f[3];
  // An aligning car, or one less than 2.0 off its target yaw, moves along the road; a car turned
  // further moves where its body points. A car driving against the road has its forward row turned
  // round, so the row is negated here and the negative speed then gives the right direction.
  if (aligning || mref_abs(car.yaw - car.tyaw) < 0x20000) {
    f[0] = 0, f[1] = 0, f[2] = 0x10000;
  } else {
    for (int j = 0; j < 3; ++j) f[j] = car.against() ? -car.orient[6 + j] : car.orient[6 + j];
  }
  int32_t vel[3];
  for (int j = 0; j < 3; ++j) vel[j] = mref_coarse(v, f[j]);
  const int32_t e = car.target_lat - car.offset;
  const int lane = mref_lane(w, car.offset);
  const bool inner = lane != w.left_lane && lane != w.right_lane;
  // In an inner lane a car that is on its target, or 8.0 or more off its target yaw, does no
  // lateral steering, and its lateral speed and target yaw stay as they were. In the two outermost
  // usable lanes the steering runs regardless.
  if (!(inner && (e == 0 || mref_abs(car.yaw - car.tyaw) > 0x7FFFF))) {
    int32_t rate = mref_lateral_rate(e, mref_abs(v));
    // Limits the rate when one period at it would overshoot the remaining error, and replaces it
    // with the rate that just covers the error. For an opponent with an error of 0x1000 that is
    // 0x10 * 32 * 0x40 = 0x8000, and 0x8000 * 4 / 32 is 0x1000 again.
    if (mref_abs(e) < (mref_abs(rate * period) >> 5)) rate = (e >> 8) * 32 * (inverse >> 8);
    int32_t q = car.lat_speed;
    // The lateral speed moves toward the rate without passing it. If it already has the sign of
    // the movement it changes by 1/16 of the rate per step; from 0 or from the other sign it
    // changes by 0.7 per step, so a car changes sides quickly but builds up gently.
    if (rate > q) q = std::min(q + s_steps * (q > 0 ? mref_abs(rate) >> 4 : 45875), rate);
    else if (rate < q) q = std::max(q - s_steps * (q < 0 ? mref_abs(rate) >> 4 : 45875), rate);
    car.lat_speed = q;
    // One factor for each 5.0 of speed: 1.0, 1.55, 1.35 twice, 1.1 twice, 0.8 twice, 0.5 twice and
    // 0.3 twice. From 60.0 upward the target yaw is 0, and the faster a car goes above 10.0, the
    // less its body turns for the same lateral speed.
    static const int32_t kFactors[12] = {0x10000, 101580, 88473, 88473, 72089, 72089,
                                         52428,   52428,  32768, 32768, 19660, 19660};
    const int32_t u = (mref_abs(v) >> 16) / 5;
    car.tyaw = car.against() ? 0 : ref_rmul(u < 12 ? kFactors[u] : 0, q);
    vel[0] = mref_add(vel[0], ref_rmul(0x10000, q));
    vel[1] = mref_add(vel[1], ref_rmul(0, q));
    vel[2] = mref_add(vel[2], ref_rmul(0, q));
  }
  const int32_t h = mref_height(car);
  // A car leaves the ground just when all of these hold together: height above 1638 (about 0.025),
  // seen by the human car, past track position 100, an opponent, and faster than 27.0. In every
  // other case it is put back on the road, which also ends a flight at the next decision.
  if (h > 1638 && mref_visible(w, car) && car.tpos > 100 && car.opp() && car.road_speed > 0x1B0000) {
    car.on_ground = 0;
  } else {
    car.on_ground = 1;
    mref_drop(car, h);
  }
  if (car.on_ground == 1) {
    // While aligning, just the vertical part is replaced and the car keeps its old horizontal
    // velocity. The stored x velocity has the opposite sign to the x movement, which is why it is
    // negated here and subtracted in the position step. A car in the air skips this block and
    // keeps its velocity.
    if (aligning) {
      car.vel[1] = vel[1];
    } else {
      car.vel[0] = -vel[0];
      car.vel[1] = vel[1];
      car.vel[2] = vel[2];
    }
  }
  car.countdown = period;
}

// The distance moved in one step: 1/32 + 1/512 + 1/128 + 1/2048 = 85/2048 of the speed, about
// 1/24.1. Each shift rounds down on its own, so a speed of 1 moves nothing but a speed of -1 moves
// -4. A single division would not match.
int32_t mref_shifted(int32_t v) { return (v >> 5) + (v >> 9) + (v >> 7) + (v >> 11); }
int64_t motion_shift_sum(int32_t v) { return int64_t{v >> 5} + (v >> 9) + (v >> 7) + (v >> 11); }

// One step of the model in the order the routine is expected to work: shown speed, lap progress,
// skids and crash check, alignment, yaw, decision, edge, then movement. The order shows in the
// results, because later parts read the yaw, node and countdown changed by earlier ones.
void mref_step(const MrefWorld& w, MrefCar& car) {
  const int32_t w_entry = car.countdown;
  if (car.opp()) {
    const int32_t ax = mref_abs(car.vel[0]), az = mref_abs(car.vel[2]);
    // An estimate of the horizontal speed without a square root: the larger part plus a quarter of
    // the smaller. Parts of 4.0 and 3.0 give 4.75 where the true length is 5.0. It uses the
    // velocity left by the previous step.
    car.shown = std::max(ax, az) + (std::min(ax, az) >> 2);
  }
  car.orient_valid = 1;
  if (!(car.opp() && car.tpos > 1)) car.traffic_checks += 1;
  // The lap progress stand-in: the node under the car, its track position and lateral offset.
  const int32_t node = std::clamp(car.pos[2] / (6 << 16), 0, 127);
  const bool moved = node != car.node;
  car.node = node;
  car.tpos = node + w.track_base;
  car.offset = car.pos[0];
  // On a new node the orientation is rebuilt from the road frame and the yaw, which discards
  // rounding gathered by the small turns. A car driving against the road gets its lateral and
  // forward rows negated, a half turn about the up axis. The zero countdown forces a decision in
  // this same step.
  if (moved) {
    car.orient = {0x10000, 0, 0, 0, 0x10000, 0, 0, 0, 0x10000};
    if (car.against())
      for (int i : {0, 1, 2, 6, 7, 8}) car.orient[static_cast<size_t>(i)] = -car.orient[static_cast<size_t>(i)];
    if (car.yaw != 0) car.orient = mref_matmul(mref_rotate_y(car.yaw), car.orient);
    car.countdown = 0;
  }
  car.slide_b = 0;
  car.slide_a = 0;
  // Skids start from 0 in each step and are set when the yaw is more than 10.0 off its target at a
  // speed above 9.0. The front value grows with the deviation; the rear one depends on whether the
  // car is in or beyond an outermost usable lane.
  if (car.yaw != 0) {
    if (mref_abs(car.yaw - car.tyaw) >= 0xA0001 && mref_abs(car.road_speed) > 0x90000) {
      const int lane = mref_lane(w, car.offset);
      car.slide_b = lane <= w.left_lane || lane >= w.right_lane ? 1032 : 1025;
      car.slide_a = mref_abs(car.tyaw - car.yaw) * 20;
    }
    // The crash limits are 32.0 for opponents and 22.0 for the others, and the yaw must exceed
    // them. Bit 2 of f374 exempts a car whatever its yaw.
    const int32_t limit = (car.f372 & 4) != 0 ? 0x200000 : 0x160000;
    if (mref_abs(car.yaw) > limit && (car.f374 & 2) == 0) {
      // The crash model takes the car and sets the body's crash timer (the word the decision
      // countdown uses); the rest of the step still runs.
      car.crashes += 1;
      car.kind = 4;
      // This also overrides the 0 that a node change may have set just above, so no decision runs
      // in the step that crashes the car. The decrement further down leaves 59.
      car.countdown = 60;
    }
  }
  // The counter runs down to 0 and stays there while the car is on the ground, less than 15.0
  // turned and off its target yaw. As soon as one of these fails it returns to its resting value.
  if (car.yaw != car.tyaw && mref_abs(car.yaw) <= 0xEFFFF && car.on_ground != 0) {
    if (car.align > 0) car.align -= 1;
  } else {
    car.align = car.align_reset();
  }
  // Before track position 150 the yaw, its target and its rate are cleared in each step, so a car
  // near the start stays straight.
  if (car.tpos <= 149) car.yaw_rate = car.yaw = car.tyaw = 0;
  if (car.yaw_rate != 0) {
    if (mref_abs(car.yaw_rate) > 0x12C0000 || mref_abs(car.yaw) > 0x12C0000) car.yaw_rate = car.yaw = 0;
    // 1092 / 65536 is about 1/60, so a rate of -90.0 turns the car by about -1.5 in a step. The
    // same turn is applied to the yaw and to the matrix, which keeps the two in agreement between
    // node changes.
    const int32_t turn = ref_rmul(car.yaw_rate, 1092);
    car.yaw += turn;
    car.orient = mref_matmul(mref_rotate_y(turn), car.orient);
  }
  const int32_t step = car.opp() ? 0x23333 : 0x13333;
  const int32_t s = mref_abs(car.road_speed);
  if (car.yaw == car.tyaw) {
    car.yaw_rate = 0;
  } else if (car.yaw > car.tyaw) {
    // A rate still carrying the yaw away from its target is first worn down by a fixed amount per
    // step, 2.2 for opponents and 1.2 for others. After that, above speed 3.0, the rate becomes -9
    // times the yaw, and a yaw within 3.0 of the target snaps onto it. Slower cars keep their
    // rate.
    if (car.yaw_rate >= 1) {
      car.yaw_rate -= step;
    } else if (s >= 0x30001) {
      car.yaw_rate = -9 * car.yaw;
      if (car.yaw < car.tyaw + 0x30000) car.yaw_rate = 0, car.yaw = car.tyaw;
    }
  } else {
    if (car.yaw_rate < 0) {
      car.yaw_rate += step;
    } else if (s >= 0x30001) {
      car.yaw_rate = -9 * car.yaw;
      if (car.tyaw - 0x30000 < car.yaw) car.yaw_rate = 0, car.yaw = car.tyaw;
    }
  }
  if (car.countdown == 0) mref_decision(w, car, w_entry);
  // Runs after the decision has set the countdown to the full period, so a period of 4 reads as 3
  // at the end of the deciding step.
  car.countdown -= 1;
  if (!w.circuit) {
    const int lane = mref_lane(w, car.offset);
    // On an open road, a car in an outermost usable lane past position 70 loses about 1/256 of its
    // road speed per step. This comes after the decision, so it reaches the velocity at the next
    // decision.
    if ((lane == w.left_lane || lane == w.right_lane) && car.tpos > 70) car.road_speed = (car.road_speed >> 8) * 255;
  }
  if (car.offset < w.left_edge || car.offset > w.right_edge) {
    // Beyond an edge, a car with a lateral bias below -4.0 is stopped dead, with its target speed
    // cleared too. Other cars rebound and keep their road speed.
    if (car.bias < -0x40000) {
      car.target_speed = car.road_speed = car.vel[0] = car.vel[1] = car.vel[2] = 0;
    } else {
      // The rebound from the edge with the lateral row (1, 0, 0).
      auto normal = [&]() { return mref_coarse(car.vel[0], -0x10000); };
      // The outward speed is reversed at a quarter of its size by adding 1.25 times the normal
      // part. A correction that would push the car further out is dropped. If the car is then
      // still not moving inward at 1.0 or more, it gets a push of 1.0 toward the road.
      int32_t j = ref_rmul(normal(), 81920);
      if ((j > 0 && car.offset < 0) || (j < 0 && car.offset > 0)) j = 0;
      car.vel[0] += ref_rmul(j, 0x10000);
      const int32_t n2 = normal();
      if (car.offset > 0 && n2 >= -0xFFFF) car.vel[0] += 0x10000;
      if (car.offset < 0 && n2 <= 0xFFFF) car.vel[0] -= 0x10000;
    }
  }
  // A car in the air loses vertical speed before it moves, so the movement of this step already
  // includes the loss.
  if (car.on_ground == 0) car.vel[1] -= 26680;
  car.pos[0] -= mref_shifted(car.vel[0]);
  car.pos[1] += mref_shifted(car.vel[1]);
  car.pos[2] += mref_shifted(car.vel[2]);
  // An aligning car is put back on the road in each step instead of waiting for its next decision.
  if (car.align != 0 && car.align != car.align_reset()) mref_drop(car, mref_height(car));
}

class DriverMotionReferenceTest : public DriverFixture {
 protected:
  void SetUp() override {
    DriverFixture::SetUp();
    c_ = &fake_routine(kAiTrafficCheck);
    c_->eax = 1;
    // The lap progress on this world's straight track: the node, its answer; the world also
    // numbers track positions from a base and keeps the lateral offset as the x coordinate.
    contract_fake(kLapProgressContract, [this](GuestCpuState& c) {
      const uint32_t carp = c.eax;
      // The clamped node must match the formula in mref_step. The track position is derived from
      // kNode after the answer has run, so these lines cannot be reordered. world_.track_base is
      // read at each call, so a test can change it without loading the world again.
      lap_progress_answer(c, std::clamp(guest_rs32(carp + car::kPosition + 8) / (6 << 16), 0, 127));
      guest_w32(carp + car::kTrackPosition, x86_u32(guest_rs32(carp + car::kNode) + world_.track_base));
      guest_w32(carp + car::kLateralOffset, guest_r32(carp + car::kPosition));
    });
    FakeRoutine& place = fake_routine(kPlaceCarOnRoad);
    place.body = [this](GuestCpuState& c) { put_frame(c.eax, guest_r32(c.eax + car::kNode)); };
    FakeRoutine& rate = fake_routine(kAiLateralRate);
    rate.body = [](GuestCpuState& c) { c.eax = x86_u32(mref_lateral_rate(x86_i32(c.edx), x86_i32(c.ebx))); };
    crash_ = &contract_fake(kCarStartCrashContract, car_start_crash_answer);
    fake_routine(kAiEndPursuit);
    contract_fake(kReplayAddHighlightScoreContract, replay_add_highlight_score_answer);
  }

  // Copies world_ into guest memory. The defaults routine must run first, because the ladders are
  // read back from what it wrote. Changing most world_ members after this call alters the model
  // alone; the guest word must then be written as well.
  void load_world() {
    c_eax_params();
    const uint32_t human = make_car(0);
    w32(human, car::kNode, world_.human_node);
    w32(human, car::kTrackPosition, world_.human_position);
    w32(human, car::kSpeedShown, world_.human_speed);
    guest_w32(human + car::kMotionKind, world_.human_kind);
    guest_w32(kAiLeadingHumanCar, human);
    guest_w32(kRaceClock, x86_u32(world_.clock));
    guest_w32(kRaceType, x86_u32(world_.race_type));
    guest_w32(kAiOpponentSlowdown, x86_u32(world_.slowdown));
    guest_w32(kTsCircuit, world_.circuit ? 1 : 0);
    for (uint32_t k = 0; k < 3 * kDrvNodeCount / 4; ++k) guest_w8(kDrvChunkSpeeds + k, static_cast<uint8_t>(world_.chunk_speed));
    for (uint32_t k = 0; k < 21; ++k) {
      world_.ladder_c[k] = guest_rs32(kAiParams + ai_params::kLadderFactorHeadToHead + 4 * k);
      world_.ladder_d[k] = guest_rs32(kAiParams + ai_params::kLadderFactorOther + 4 * k);
    }
  }
  void c_eax_params() {
    cpu.eax = kAiParams;
    call(cpu, kAiSetDefaultParams, kKitEntryAddress);
  }

  // Draws a starting state for role 0 (opponent), 1 (police) or 2 (traffic, a quarter of it
  // driving against the road). The ranges reach past the road edges and the bias limit so that
  // those branches run. Each draw advances the shared generator, so adding or moving one changes
  // everything that follows for a seed.
  MrefCar random_car(std::mt19937& g, uint32_t role) {
    auto pick = [&g](int32_t lo, int32_t hi) { return std::uniform_int_distribution<int32_t>(lo, hi)(g); };
    MrefCar car;
    car.f372 = role == 0 ? 4 : role == 1 ? 8 : 0;
    car.f373 = (role == 2 && pick(0, 3) == 0) ? 0x10 : 0;
    car.f374 = pick(0, 5) == 0 ? 2 : 0;
    const bool against = (car.f373 & 0x10) != 0;
    car.pos[0] = pick(-0x90000, 0x90000);
    car.pos[1] = pick(0, 0x400);
    car.pos[2] = pick(12 << 16, 60 << 16);
    // Derived from the position, so the first step does not see a node change by accident. The yaw
    // drawn below stays within 16.0, under both crash limits.
    car.node = car.pos[2] / (6 << 16);
    car.orient = {0x10000, 0, 0, 0, 0x10000, 0, 0, 0, 0x10000};
    car.road_speed = against ? pick(-0x280000, 0) : pick(0, 0x300000);
    car.target_speed = against ? pick(-0x280000, 0) : pick(0, 0x300000);
    car.target_lat = pick(-0x70000, 0x70000);
    car.lat_speed = pick(-0x20000, 0x20000);
    car.yaw = pick(-0x100000, 0x100000);
    car.tyaw = pick(-0x80000, 0x80000);
    car.yaw_rate = pick(-0x40000, 0x40000);
    car.vel[2] = against ? -0x100000 : 0x100000;
    car.countdown = pick(0, 7);
    car.align = pick(0, 160);
    car.lock = pick(-20, 10);
    car.on_ground = pick(0, 4) == 0 ? 0 : 1;
    car.bias = pick(0, 3) == 0 ? -0x50000 : pick(-0x30000, 0x30000);
    car.brake = pick(0, 40);
    for (int k = 0; k < 100; ++k) car.gains[k] = pick(0, 0x3000);
    return car;
  }

  // Writes the model state into a record that make_car has just cleared. The lateral offset, track
  // position and road frame are derived from position and node rather than kept separately, and
  // the motion kind is set to 3 whatever the model holds.
  void store(uint32_t carp, const MrefCar& m) {
    car_write_vec3(carp + car::kPosition, {{m.pos[0], m.pos[1], m.pos[2]}});
    w32(carp, car::kSteering, m.yaw);
    w32(carp, car::kTargetYaw, m.tyaw);
    for (uint32_t i = 0; i < 9; ++i) w32(carp, car::kOrientation + 4 * i, m.orient[i]);
    w32(carp, car::kNode, m.node);
    w32(carp, car::kTrackPosition, m.node + world_.track_base);
    car_write_vec3(carp + car::kVelocity, {{m.vel[0], m.vel[1], m.vel[2]}});
    w32(carp, car::kLateralVelocity, m.lat_speed);
    w32(carp, car::kYawRate, m.yaw_rate);
    w32(carp, car::kLateralOffset, m.pos[0]);
    put_frame(carp, static_cast<uint32_t>(m.node));
    w32(carp, car::kRoadSpeed, m.road_speed);
    w32(carp, car::kTargetSpeed, m.target_speed);
    w32(carp, car::kTargetLateral, m.target_lat);
    w32(carp, car::kLateralBias, m.bias);
    w32(carp, car::kBrake, m.brake);
    w32(carp, car::kOnGround, m.on_ground);
    guest_w8(carp + car::kFlags372, m.f372);
    guest_w8(carp + car::kFlags373, m.f373);
    guest_w8(carp + car::kFlags374, m.f374);
    guest_w32(carp + car::kMotionKind, 3);
    for (uint32_t k = 0; k < 100; ++k) w32(carp, car::kSpeedGains + 4 * k, m.gains[k]);
    const uint32_t b = body_of(carp);
    w32(b, drv_body::kDecisionCountdown, m.countdown);
    w32(b, drv_body::kAlignCountdown, m.align);
    w32(b, drv_body::kAccelLock, m.lock);
  }

  void expect_same(uint32_t carp, const MrefCar& m, const std::string& where) {
    SCOPED_TRACE(where);
    for (uint32_t j = 0; j < 3; ++j) {
      EXPECT_EQ(r32(carp, car::kPosition + 4 * j), m.pos[j]) << "position " << j;
      EXPECT_EQ(r32(carp, car::kVelocity + 4 * j), m.vel[j]) << "velocity " << j;
    }
    for (uint32_t i = 0; i < 9; ++i) EXPECT_EQ(r32(carp, car::kOrientation + 4 * i), m.orient[i]) << "orientation " << i;
    EXPECT_EQ(r32(carp, car::kSteering), m.yaw);
    EXPECT_EQ(r32(carp, car::kTargetYaw), m.tyaw);
    EXPECT_EQ(r32(carp, car::kYawRate), m.yaw_rate);
    EXPECT_EQ(r32(carp, car::kRoadSpeed), m.road_speed);
    EXPECT_EQ(r32(carp, car::kTargetSpeed), m.target_speed);
    EXPECT_EQ(r32(carp, car::kLateralVelocity), m.lat_speed);
    EXPECT_EQ(r32(carp, car::kOnGround), m.on_ground);
    EXPECT_EQ(r32(carp, car::kBrake), m.brake);
    EXPECT_EQ(r32(carp, car::kFrontSkid), m.slide_a);
    EXPECT_EQ(r32(carp, car::kRearSkid), m.slide_b);
    EXPECT_EQ(r32(carp, car::kOrientationValid), 1);
    // The model computes the shown speed for opponents alone, so for other roles there is nothing
    // to compare.
    if (m.opp()) {
      EXPECT_EQ(r32(carp, car::kSpeedShown), m.shown);
    }
    EXPECT_EQ(guest_r32(carp + car::kMotionKind), m.kind);
    const uint32_t b = body_of(carp);
    EXPECT_EQ(r32(b, drv_body::kDecisionCountdown), m.countdown);
    EXPECT_EQ(r32(b, drv_body::kAlignCountdown), m.align);
    EXPECT_EQ(r32(b, drv_body::kAccelLock), m.lock);
    // The top speed is kept in the timing record of the car's index, not in the car record, so it
    // needs its own address.
    const uint32_t top = kCarTimingRecords + kCarTimingBytes * guest_r32(carp + car::kCarIndex) + kCarTimingTopSpeed;
    EXPECT_EQ(guest_rs32(top), m.top);
  }

  // Drives cars 1..8 (three opponents, a police car, four traffic cars) for `steps` steps, the
  // planning stand-in giving new targets every fourth step, and compares every step.
  void drive(uint32_t seed, int steps) {
    load_world();
    std::mt19937 g(seed);
    std::vector<MrefCar> model;
    for (uint32_t i = 1; i <= 8; ++i) {
      const uint32_t role = i <= 3 ? 0 : i == 4 ? 1 : 2;
      model.push_back(random_car(g, role));
      const uint32_t carp = make_car(i);
      store(carp, model.back());
      const uint32_t top = kCarTimingRecords + kCarTimingBytes * i + kCarTimingTopSpeed;
      // Timing records outlive a car record, and a test may call drive several times. Without this
      // the top speed of the previous seed would be compared with a fresh model.
      guest_w32(top, 0);
    }
    for (int s = 0; s < steps; ++s) {
      for (uint32_t i = 1; i <= 8; ++i) {
        MrefCar& m = model[i - 1];
        // A car that has crashed belongs to the crash model, which is not run here, so neither
        // side is stepped any further.
        if (m.kind != 3) continue;
        const uint32_t carp = drv_car(i);
        if (s % 4 == 0) {
          const bool against = m.against();
          m.target_speed = against ? -std::uniform_int_distribution<int32_t>(0, 0x280000)(g)
                                   : std::uniform_int_distribution<int32_t>(0, 0x300000)(g);
          m.target_lat = std::uniform_int_distribution<int32_t>(-0x70000, 0x70000)(g);
          w32(carp, car::kTargetSpeed, m.target_speed);
          w32(carp, car::kTargetLateral, m.target_lat);
        }
        mref_step(world_, m);
        reg_call(kAiMotionDrive, carp, i);
        expect_same(carp, m, "seed " + std::to_string(seed) + " step " + std::to_string(s) + " car " + std::to_string(i));
        // Stops at the first difference, since each later step would start from states that
        // already disagree and bury the useful message.
        if (HasFailure()) return;
      }
    }
  }

  MrefWorld world_;
  FakeRoutine* c_ = nullptr;
  FakeRoutine* crash_ = nullptr;
};

TEST_F(DriverMotionReferenceTest, CarsOnACircuitFollowTheModel) {
  world_.track_base = 160;  // past the start: yaw deviations run
  world_.human_node = 30;
  world_.human_position = 180;
  world_.human_speed = 0x100000;
  for (uint32_t seed : {1u, 2u, 3u}) {
    drive(seed, 120);
    if (HasFailure()) return;
  }
}

TEST_F(DriverMotionReferenceTest, CarsOnAnOpenRoadAtTheStartFollowTheModel) {
  world_.track_base = 40;   // before position 150 the yaw deviation stays 0
  world_.circuit = false;
  world_.race_type = 1;
  world_.clock = 200;       // no gain before clock 310
  world_.human_node = 100;
  world_.human_kind = 2;
  world_.human_speed = 0x8000;  // a stopped leader: no catch-up ladder
  drive(11, 100);
}

TEST_F(DriverMotionReferenceTest, OpponentsUseTheCatchUpLadderOfTheirGap) {
  world_.track_base = 200;
  world_.race_type = 1;
  world_.human_node = 60;
  world_.human_position = 235;  // the opponents are behind and ahead of it by up to 60 positions
  world_.human_speed = 0x200000;
  drive(21, 80);
}

}  // namespace

namespace {

// The edge cases of the motion step and the decision, one car at a time.
class DriverMotionEdgeTest : public DriverMotionReferenceTest {
 protected:
  void SetUp() override {
    DriverMotionReferenceTest::SetUp();
    world_.track_base = 200;
    world_.human_node = 60;
    world_.human_position = 260;
    world_.human_speed = 0x100000;
    load_world();
    decision_ = nullptr;
  }
  // A car on node 10, still, on the road, a decision 3 steps away.
  uint32_t plain_car(uint32_t i, uint8_t role, MrefCar* model = nullptr, uint8_t f374 = 0, int32_t yaw = 0) {
    MrefCar m;
    m.f372 = role;
    m.f374 = f374;
    m.yaw = m.tyaw = yaw;
    // Half a unit past the start of node 10, so that the division by the node spacing gives 10 and
    // a short movement causes no node change. With the track base of 200 the car stands at track
    // position 210.
    m.pos[2] = 10 * kDrvNodeSpacing + 0x8000;
    m.node = 10;
    m.orient = {0x10000, 0, 0, 0, 0x10000, 0, 0, 0, 0x10000};
    m.countdown = 3;
    // The resting value of the counter, so the car does not start out aligning.
    m.align = role == drv::kOpponentBit ? 100 : 160;
    // Every entry differs, so a result shows which index was read, not merely that some gain was
    // applied.
    for (int k = 0; k < 100; ++k) m.gains[k] = 0x1000 + k;
    const uint32_t carp = make_car(i);
    store(carp, m);
    if (model != nullptr) *model = m;
    return carp;
  }
  void step(uint32_t carp) { reg_call(kAiMotionDrive, carp, guest_r32(carp + car::kCarIndex)); }
  FakeRoutine* decision_;
};

TEST_F(DriverMotionEdgeTest, TheYawDeviationCrashesTheCarJustBeyondItsLimit) {
  struct Case {
    uint8_t role;
    uint8_t f374;
    int32_t yaw;
    bool crash;
  };
  // The limits are tested at the value itself and one unit beyond it, on both sides of 0. The
  // cases with f374 set to 2 stay uncrashed, even with the largest negative yaw used here.
  const Case cases[] = {{drv::kOpponentBit, 0, 0x200000, false}, {drv::kOpponentBit, 0, 0x200001, true},
                        {drv::kOpponentBit, 0, -0x200001, true}, {drv::kOpponentBit, 2, 0x200001, false},
                        {0, 0, 0x160000, false},                 {0, 0, 0x160001, true},
                        {drv::kPoliceBit, 0, 0x160001, true},    {0, 2, -0x7FFFFFFF, false}};
  for (const Case& k : cases) {
    crash_->calls.clear();
    c_->calls.clear();
    MrefCar m;
    const uint32_t carp = plain_car(1, k.role, &m, k.f374, k.yaw);
    step(carp);
    EXPECT_EQ(crash_->calls.size(), k.crash ? 1u : 0u) << std::hex << k.yaw << " role " << int(k.role);
    EXPECT_EQ(guest_r32(carp + car::kMotionKind), k.crash ? 4u : 3u);
    // The whole step runs, crash or not.
    mref_step(world_, m);
    EXPECT_EQ(m.crashes, k.crash ? 1 : 0);
    expect_same(carp, m, "after the crash check");
  }
  // From track position 150 the yaw deviation runs; before it nothing turns and nothing crashes.
  {
    world_.track_base = 140;  // node 10: track position 150
    const uint32_t carp = plain_car(1, 0);
    w32(carp, car::kSteering, 0x100000);
    w32(carp, car::kTargetYaw, 0x100000);
    step(carp);
    EXPECT_EQ(r32(carp, car::kTrackPosition), 150);
    EXPECT_EQ(r32(carp, car::kSteering), 0x100000);
  }
  world_.track_base = 100;
  const uint32_t carp = plain_car(1, 0);
  w32(carp, car::kTrackPosition, 140);
  w32(carp, car::kSteering, 0x100000);
  w32(carp, car::kYawRate, 0x40000);
  crash_->calls.clear();
  step(carp);
  EXPECT_EQ(r32(carp, car::kSteering), 0);
  EXPECT_EQ(r32(carp, car::kYawRate), 0);
  EXPECT_TRUE(crash_->calls.empty());
}

TEST_F(DriverMotionEdgeTest, ANodeChangeForcesADecisionThatCoversTheStepsTaken) {
  // An opponent with 2 of its 4 steps left enters node 11: the decision covers S = 2 steps.
  const uint32_t carp = plain_car(1, drv::kOpponentBit);
  guest_w32(body_of(carp) + drv_body::kDecisionCountdown, 2);
  car_write_vec3(carp + car::kPosition, {{0, 0, 11 * kDrvNodeSpacing + 0x100}});
  w32(carp, car::kRoadSpeed, 0x100000);
  w32(carp, car::kTargetSpeed, 0x200000);
  // At speed 16.0 the gain is entry 16 + 1.
  const int32_t gain = guest_rs32(carp + car::kSpeedGains + 4 * 17);  // B at 16 m/s
  world_.human_kind = 4;  // a crashing leader: no ladder
  guest_w32(drv_car(0) + car::kMotionKind, 4);
  step(carp);
  EXPECT_EQ(r32(carp, car::kNode), 11);
  EXPECT_EQ(r32(carp, car::kRoadSpeed), 0x100000 + 2 * gain);
  EXPECT_EQ(r32(body_of(carp), drv_body::kDecisionCountdown), 3);  // set to 4, less this step
  EXPECT_EQ(r32(carp, car::kPosition + 8), 11 * kDrvNodeSpacing + 0x100 + motion_shift_sum(r32(carp, car::kVelocity + 8)));
}

TEST_F(DriverMotionEdgeTest, SpeedsMoveTowardTheTargetByTheGainsOrTheDecrease) {
  struct Case {
    uint8_t role;
    int32_t speed, target;
    int32_t want;  // 0x7FFFFFFF: computed below
  };
  const uint32_t carp0 = plain_car(1, 0);
  // plain_car gives each car the same gain table, so the entry read from this first car holds for
  // all the cases below.
  const int32_t b20 = guest_rs32(carp0 + car::kSpeedGains + 4 * 21);
  const Case cases[] = {
      {0, 20 << 16, 40 << 16, (20 << 16) + 8 * b20},  // traffic below its target gains 8 x B
      {0, 40 << 16, 20 << 16, (40 << 16) - 8 * 45875}, // above it loses 8 x 0.7
      {0, (20 << 16) + 100, 20 << 16, 20 << 16},       // never below the target
      {drv::kPoliceBit, 40 << 16, 20 << 16, (40 << 16) - 6 * 45875},
  };
  for (const Case& k : cases) {
    const uint32_t carp = plain_car(1, k.role);
    guest_w32(body_of(carp) + drv_body::kDecisionCountdown, 0);  // W = 0: a whole period
    w32(carp, car::kRoadSpeed, k.speed);
    w32(carp, car::kTargetSpeed, k.target);
    step(carp);
    EXPECT_EQ(r32(carp, car::kRoadSpeed), k.want) << k.speed << " -> " << k.target << " role " << int(k.role);
  }
}

TEST_F(DriverMotionEdgeTest, OpponentsTakeTheLadderEntryOfTheirGap) {
  world_.race_type = 1;
  guest_w32(kRaceType, 1);
  // Distinct factors, so that each entry (and none beyond the ladder) shows.
  for (uint32_t k = 0; k < 21; ++k) guest_w32(kAiParams + ai_params::kLadderFactorHeadToHead + 4 * k, 0x10000 + 0x1000 * k);
  guest_w32(kAiParams + ai_params::kLadderFactorOther, 0x7000);
  struct Case {
    int32_t gap;
    uint32_t entry;
  };
  for (const Case& k : {Case{-25, 8}, Case{25, 12}, Case{110, 20}, Case{109, 20}, Case{-109, 0}, Case{-110, 0}, Case{0, 10}, Case{-9, 10}}) {
    const uint32_t carp = plain_car(1, drv::kOpponentBit);
    guest_w32(body_of(carp) + drv_body::kDecisionCountdown, 0);
    // The car is at position 200 + 10 = 210, so placing the leader at 210 - gap produces exactly
    // the wanted gap.
    guest_w32(drv_car(0) + car::kTrackPosition, x86_u32(210 - k.gap));
    w32(carp, car::kRoadSpeed, 10 << 16);
    w32(carp, car::kTargetSpeed, 30 << 16);
    step(carp);
    const int32_t f = guest_rs32(kAiParams + ai_params::kLadderFactorHeadToHead + 4 * k.entry);
    // A whole opponent period covers 4 steps, so the speed rises by 4 times the scaled entry 11.
    // The target of 30.0 is too far off to clamp it.
    const int32_t b = ref_rmul(guest_rs32(carp + car::kSpeedGains + 4 * 11), f);
    EXPECT_EQ(r32(carp, car::kRoadSpeed), (10 << 16) + 4 * b) << "gap " << k.gap;
  }
  // A stopped leader in the track model, or a crashing one: no ladder.
  for (uint32_t kind : {2u, 4u}) {
    const uint32_t carp = plain_car(1, drv::kOpponentBit);
    guest_w32(body_of(carp) + drv_body::kDecisionCountdown, 0);
    guest_w32(drv_car(0) + car::kMotionKind, kind);
    // For kind 2 the speed is the highest that still counts as stopped. For kind 4 it is high on
    // purpose, since a crashing leader switches the ladder off at any speed.
    guest_w32(drv_car(0) + car::kSpeedShown, kind == 2 ? 0x1FFFF : 0x900000);
    w32(carp, car::kRoadSpeed, 10 << 16);
    w32(carp, car::kTargetSpeed, 30 << 16);
    step(carp);
    EXPECT_EQ(r32(carp, car::kRoadSpeed), (10 << 16) + 4 * guest_rs32(carp + car::kSpeedGains + 4 * 11)) << kind;
  }
}

TEST_F(DriverMotionEdgeTest, BrakeLightsAndTheLateralSpeedStep) {
  // An opponent slowing to a target more than 10.0 below its new speed shows its brake lights.
  for (int32_t gap : {0xA0000, 0xA0001}) {
    const uint32_t carp = plain_car(1, drv::kOpponentBit);
    guest_w32(body_of(carp) + drv_body::kDecisionCountdown, 0);
    const int32_t slow = 4 * 0x5999;
    // The start speed includes the loss of one full period, so the speed after the decision is
    // exactly the gap above the target. At 10.0 the brake value stays at 3; one unit more sets it
    // to 17.
    w32(carp, car::kRoadSpeed, (20 << 16) + gap + slow);
    w32(carp, car::kTargetSpeed, 20 << 16);
    w32(carp, car::kBrake, 3);
    guest_w32(drv_car(0) + car::kTrackPosition, 210);
    step(carp);
    EXPECT_EQ(r32(carp, car::kRoadSpeed), (20 << 16) + gap);
    EXPECT_EQ(r32(carp, car::kBrake), gap > 0xA0000 ? 17 : 3) << gap;
  }
  // A lateral speed of the other sign moves toward the rate by 0.7 a step.
  const uint32_t carp = plain_car(1, drv::kOpponentBit);
  guest_w32(body_of(carp) + drv_body::kDecisionCountdown, 0);
  w32(carp, car::kRoadSpeed, 10 << 16);
  w32(carp, car::kTargetSpeed, 10 << 16);
  w32(carp, car::kTargetLateral, 0x200000);
  w32(carp, car::kLateralVelocity, -0x80000);
  w32(carp, car::kPosition, 0);
  guest_w32(drv_car(0) + car::kTrackPosition, 210);
  step(carp);
  // The rate is held at 2.5, opposite in sign to the lateral speed, so four steps of 0.7 apply:
  // -8.0 becomes about -5.2.
  EXPECT_EQ(r32(carp, car::kLateralVelocity), -0x80000 + 4 * 45875);
}

TEST_F(DriverMotionEdgeTest, TheTargetYawFollowsTheYawFactorOfTheSpeed) {
  struct Case {
    int32_t speed;
    int32_t factor;
  };
  // The speeds sit at band ends: 4 and 5 fall either side of the first boundary, 59 is in the last
  // band, and 60 is the first speed past the twelve entries.
  for (const Case& k : {Case{4 << 16, 0x10000}, Case{5 << 16, 101580}, Case{19 << 16, 88473}, Case{29 << 16, 72089},
                        Case{35 << 16, 52428}, Case{45 << 16, 32768}, Case{59 << 16, 19660}, Case{60 << 16, 0}, Case{62 << 16, 0}}) {
    const uint32_t carp = plain_car(1, 0);
    guest_w32(body_of(carp) + drv_body::kDecisionCountdown, 0);
    w32(carp, car::kRoadSpeed, k.speed);
    w32(carp, car::kTargetSpeed, k.speed);
    w32(carp, car::kTargetLateral, 0x40000);
    guest_w8(drv_car(0) + 1, 0);
    step(carp);
    const int32_t q = r32(carp, car::kLateralVelocity);
    EXPECT_NE(q, 0);
    EXPECT_EQ(r32(carp, car::kTargetYaw), ref_rmul(k.factor, q)) << (k.speed >> 16);
  }
}

TEST_F(DriverMotionEdgeTest, AYawFactorEntryNamingNoRuleGivesFactorZeroOnceLogged) {
  CapturedLog log;
  constexpr uint32_t kNoRule = 0x46FC84;  // inside the first rule, not its start
  // Entry 2 covers speeds from 10.0 up to 15.0, which is where the 12.0 used below falls.
  guest_w32(kAiYawFactorRules + 4 * 2, kNoRule);
  for (int pass = 0; pass < 2; ++pass) {
    const uint32_t carp = plain_car(1, 0);
    guest_w32(body_of(carp) + drv_body::kDecisionCountdown, 0);
    w32(carp, car::kRoadSpeed, 12 << 16);
    w32(carp, car::kTargetSpeed, 12 << 16);
    w32(carp, car::kTargetLateral, 0x40000);
    // A value other than 0, so that the 0 expected afterwards proves the target yaw was written.
    w32(carp, car::kTargetYaw, 0x1234);
    guest_w8(drv_car(0) + 1, 0);
    step(carp);
    EXPECT_NE(r32(carp, car::kLateralVelocity), 0);
    EXPECT_EQ(r32(carp, car::kTargetYaw), 0) << pass;
    EXPECT_EQ(r32(carp, car::kRoadSpeed), 12 << 16) << "the decision ran to its end";
  }
  EXPECT_EQ(log.count_containing("none of the seven rules"), 1u);
}

TEST_F(DriverMotionEdgeTest, APositionStepIsTheSumOfFourShifts) {
  const uint32_t carp = plain_car(1, 0);
  // Five steps remain until the next decision, so the velocity written below reaches the position
  // step unchanged.
  guest_w32(body_of(carp) + drv_body::kDecisionCountdown, 5);
  car_write_vec3(carp + car::kVelocity, {{0x10000, -0x10000, 0x7FFFFFFF}});
  const CarVec3 p0 = car_read_vec3(carp + car::kPosition);
  step(carp);
  const CarVec3 p1 = car_read_vec3(carp + car::kPosition);
  // The x position moves against the sign of the stored velocity: 0x800 + 0x80 + 0x200 + 0x20 =
  // 0xAA0, subtracted.
  EXPECT_EQ(p1.v[0] - p0.v[0], -0xAA0);
  EXPECT_EQ(p1.v[1] - p0.v[1], motion_shift_sum(-0x10000));
  EXPECT_EQ(static_cast<int64_t>(p1.v[2]) - p0.v[2], motion_shift_sum(0x7FFFFFFF));
}

// Outside the traffic zones of a head-to-head race the yaw deviation is dropped and a car beyond
// the road edge stops turning; inside them it rebounds from the edge.
TEST_F(DriverMotionEdgeTest, OutsideTheZonesTheYawIsDroppedAndTheEdgeOnlyStraightens) {
  guest_w32(kRacingCars, 2);
  for (uint32_t a = kTrafficZones; a < kTrafficZones + 24; a += 2) guest_w16(a, 0);
  guest_w16(kTrafficZones + zone::kStart, 50);
  guest_w16(kTrafficZones + zone::kEnd, 70);
  const uint32_t carp = plain_car(1, 0);
  w32(carp, car::kSteering, 0x180000);  // beyond the limit, but dropped first
  w32(carp, car::kTargetYaw, 0x10000);
  w32(carp, car::kYawRate, 0x30000);
  car_write_vec3(carp + car::kPosition, {{0x90000, 0, 10 * kDrvNodeSpacing + 0x8000}});
  car_write_vec3(carp + car::kVelocity, {{0x40000, 0, 0x100000}});
  step(carp);
  EXPECT_TRUE(crash_->calls.empty());
  EXPECT_EQ(r32(carp, car::kSteering), 0);
  EXPECT_EQ(r32(carp, car::kTargetYaw), 0);
  EXPECT_EQ(r32(carp, car::kVelocity), 0x40000);  // no rebound outside the zones
  // In a zone (node 60) beyond the right edge, moving outward: the rebound turns it back.
  const uint32_t inside = plain_car(2, 0);
  car_write_vec3(inside + car::kPosition, {{0x90000, 0, 60 * kDrvNodeSpacing + 0x8000}});
  w32(inside, car::kNode, 60);
  put_frame(inside, 60);
  car_write_vec3(inside + car::kVelocity, {{-0x40000, 0, 0x100000}});
  step(inside);
  // n = (vx >> 8)(-0x10000 >> 8) = 0x40000: j = 1.25 n; vx + j, then + lx when n' >= -0xFFFF.
  const int32_t n = (-0x40000 >> 8) * (-0x10000 >> 8), j = ref_rmul(n, 81920);
  // In numbers: n is 4.0, j is 5.0 and the velocity becomes 1.0. The new normal part is -0x10000,
  // just below -0xFFFF, so the extra push is not added and the result stays 0x10000.
  const int32_t vx1 = -0x40000 + j, n2 = (vx1 >> 8) * (-0x10000 >> 8);
  EXPECT_EQ(r32(inside, car::kVelocity), n2 >= -0xFFFF ? vx1 + 0x10000 : vx1);
  EXPECT_EQ(r32(inside, car::kVelocity), 0x10000);
  // With a bias far to the left the car stops at the edge instead.
  const uint32_t stop = plain_car(3, 0);
  car_write_vec3(stop + car::kPosition, {{-0x90000, 0, 60 * kDrvNodeSpacing + 0x8000}});
  w32(stop, car::kNode, 60);
  put_frame(stop, 60);
  // One unit past the limit of -4.0, which selects the stop instead of the rebound.
  w32(stop, car::kLateralBias, -0x40001);
  car_write_vec3(stop + car::kVelocity, {{0x40000, 0x1000, 0x100000}});
  w32(stop, car::kRoadSpeed, 0x100000);
  step(stop);
  EXPECT_EQ(r32(stop, car::kRoadSpeed), 0);
  EXPECT_EQ(r32(stop, car::kTargetSpeed), 0);
  EXPECT_EQ(car_read_vec3(stop + car::kVelocity).v[2], 0);
}

TEST_F(DriverMotionEdgeTest, TheEdgeReboundOnASlantedRoad) {
  // The rebound with a lateral row (0.8, 0, -0.6): the normal velocity part reversed by 1.25 and a
  // push of one lateral row back toward the road.
  struct Case {
    int32_t offset, vx, vz;
  };
  for (const Case& k : {Case{0x90000, -0x50000, 0x30000}, Case{0x90000, 0x50000, -0x30000}, Case{-0x90000, 0x20000, 0x60000},
                        Case{-0x90000, -0x80000, 0x10000}, Case{0, 0x10000, 0x10000}}) {
    const uint32_t carp = plain_car(1, 0);
    put_vec(carp + car::kRoadLateral, 0.8, 0, -0.6);
    w32(carp, car::kLateralOffset, k.offset);
    car_write_vec3(carp + car::kVelocity, {{k.vx, 0x777, k.vz}});
    reg_call(kAiReboundFromEdge, carp);
    const int32_t lx = double_to_fx(0.8), lz = double_to_fx(-0.6);
    // The x velocity is stored with its sign reversed, so its term uses -lx while z uses lz. In
    // the first case, (-5.0, 3.0) gives n = 4.0 - 1.8 = 2.2 and j = 2.75, hence a velocity of
    // (-2.8, 4.65) with normal part -0.55. That is short of -1.0, so the push makes it (-2.0,
    // 5.25).
    auto normal = [&](int32_t vx, int32_t vz) { return mref_coarse(vz, lz) + mref_coarse(vx, -lx); };
    int32_t j = ref_rmul(normal(k.vx, k.vz), 81920);
    if ((j > 0 && k.offset < 0) || (j < 0 && k.offset > 0)) j = 0;
    int32_t vx = k.vx + ref_rmul(j, lx), vz = k.vz - ref_rmul(j, lz);
    const int32_t n2 = normal(vx, vz);
    if (k.offset > 0 && n2 >= -0xFFFF) vx += lx, vz -= lz;
    if (k.offset < 0 && n2 <= 0xFFFF) vx -= lx, vz += lz;
    EXPECT_EQ(r32(carp, car::kVelocity), vx) << k.offset << " " << k.vx;
    EXPECT_EQ(r32(carp, car::kVelocity + 8), vz) << k.offset << " " << k.vx;
    EXPECT_EQ(r32(carp, car::kVelocity + 4), 0x777);
  }
}

TEST_F(DriverMotionEdgeTest, AFastOpponentInViewFliesOverACrest) {
  struct Case {
    uint8_t role;
    int32_t height, speed;
    int32_t human_node;
    bool flies;
  };
  // The first case meets every condition, and each later one breaks a single condition: height,
  // speed, view or role. With the human at node 20 the window starts at node 0 and holds node 10;
  // at node 50 it starts at 30 and does not.
  const Case cases[] = {{drv::kOpponentBit, 1639, 0x1B0001, 20, true},  {drv::kOpponentBit, 1638, 0x1B0001, 20, false},
                        {drv::kOpponentBit, 1639, 0x1B0000, 20, false}, {drv::kOpponentBit, 1639, 0x1B0001, 50, false},
                        {0, 1639, 0x1B0001, 20, false}};
  for (const Case& k : cases) {
    const uint32_t carp = plain_car(1, k.role);
    guest_w32(body_of(carp) + drv_body::kDecisionCountdown, 0);
    w32(drv_car(0), car::kNode, k.human_node);
    w32(carp, car::kPosition + 4, k.height);
    w32(carp, car::kRoadSpeed, k.speed);
    w32(carp, car::kTargetSpeed, k.speed);
    step(carp);
    EXPECT_EQ(r32(carp, car::kOnGround), k.flies ? 0 : 1) << k.height << " " << k.speed << " " << k.human_node;
    if (!k.flies) {
      // Putting the car down uses the coarse product, so the low 8 bits of the height are left
      // over.
      EXPECT_EQ(r32(carp, car::kPosition + 4), k.height - ((k.height >> 8) << 8));
    }
  }
}

}  // namespace

namespace {

// A seeded race of computer cars replays identically: the road frame with its random lateral
// biases, decisions and motion, twice from the same seed, give the same cars byte for byte.
class DriverMotionDeterminismTest : public DriverFixture {
 protected:
  uint64_t run(uint32_t seed) {
    // Each run has to set up all the state it depends on, since the test calls it several times on
    // the same guest memory. The seed feeds both the game's random state and the generator for
    // starting values and targets.
    guest_w32(kRandomState, seed);
    guest_w32(kAiBiasChanceOthers, 3);
    guest_w32(kTsChunkCount, kDrvNodeCount / 4);
    cpu.eax = kAiParams;
    call(cpu, kAiSetDefaultParams, kKitEntryAddress);
    // Written after the defaults call, so these values stand whatever that call put there. They
    // are -0.75, -0.25, 0.25 and 0.75; the first two come from unsigned wrap-around.
    for (uint32_t k = 0; k < 4; ++k) guest_w32(kAiParams + ai_params::kLateralBiases + 4 * k, 0x8000 * k - 0xC000);
    fake_routine(kAiTrafficCheck).eax = 1;
    // The lap progress on this world's ring of nodes, which also wraps z around the ring,
    // numbers track positions from 300 and keeps the lateral offset as the x coordinate.
    contract_fake(kLapProgressContract, [](GuestCpuState& c) {
      const uint32_t carp = c.eax;
      int32_t z = guest_rs32(carp + car::kPosition + 8);
      const int32_t length = static_cast<int32_t>(kDrvNodeCount) * kDrvNodeSpacing;
      // The ring is 128 * 6.0 = 768.0 long. The position must be wrapped and written back before
      // the node is computed, so the node stays in range while the cars go round again and again.
      if (z >= length) z -= length;
      if (z < 0) z += length;
      guest_w32(carp + car::kPosition + 8, x86_u32(z));
      lap_progress_answer(c, z / kDrvNodeSpacing);
      guest_w32(carp + car::kTrackPosition, x86_u32(guest_rs32(carp + car::kNode) + 300));
      guest_w32(carp + car::kLateralOffset, guest_r32(carp + car::kPosition));
    });
    FakeRoutine& rate = fake_routine(kAiLateralRate);
    rate.body = [](GuestCpuState& c) { c.eax = x86_u32(std::clamp(x86_i32(c.edx) / 6, -0x30000, 0x30000)); };
    contract_fake(kCarStartCrashContract, car_start_crash_answer);
    fake_routine(kAiEndPursuit);
    contract_fake(kReplayAddHighlightScoreContract, replay_add_highlight_score_answer);
    std::mt19937 g(seed);
    auto pick = [&g](int32_t lo, int32_t hi) { return std::uniform_int_distribution<int32_t>(lo, hi)(g); };
    const uint32_t human = make_car(0);
    w32(human, car::kNode, 0);
    guest_w32(kAiLeadingHumanCar, human);
    guest_w32(human + car::kMotionKind, 2);
    for (uint32_t i = 1; i < 9; ++i) {
      const uint32_t carp = make_car(i);
      guest_w8(carp + car::kFlags372, i < 5 ? drv::kOpponentBit : 0);
      guest_w32(kAiCarProfiles + 4 * i, kAiProfileTable);
      guest_w32(carp + car::kMotionKind, 3);
      const int32_t z = pick(0, 120 * kDrvNodeSpacing);
      car_write_vec3(carp + car::kPosition, {{pick(-0x50000, 0x50000), 0, z}});
      w32(carp, car::kNode, z / kDrvNodeSpacing);
      put_frame(carp, static_cast<uint32_t>(z / kDrvNodeSpacing));
      car_write_mat3(carp + car::kOrientation, {{0x10000, 0, 0, 0, 0x10000, 0, 0, 0, 0x10000}});
      w32(carp, car::kRoadSpeed, pick(10 << 16, 30 << 16));
      w32(carp, car::kOnGround, 1);
      for (uint32_t k = 0; k < 100; ++k) w32(carp, car::kSpeedGains + 4 * k, 0x3000 + 0x10 * static_cast<int32_t>(k));
    }
    for (int s = 0; s < 3000; ++s) {
      for (uint32_t i = 1; i < 9; ++i) {
        const uint32_t carp = drv_car(i);
        if (s % 4 == 0) {
          w32(carp, car::kTargetSpeed, pick(12 << 16, 35 << 16));
          // The bias is added to the drawn target, so a random bias changes the car's path and
          // with it the hash.
          w32(carp, car::kTargetLateral, car_wrap_add(pick(-0x50000, 0x50000), r32(carp, car::kLateralBias)));
        }
        // A car that has crashed stands still from then on, but its targets are still drawn above.
        // The sequence of draws for the other cars therefore does not depend on who crashed.
        if (guest_r32(carp + car::kMotionKind) == 3) reg_call(kAiMotionDrive, carp, i);
      }
    }
    // Xor then multiply for each byte, which makes the result depend on order as well as content.
    // The random words are mixed in at the end, so a run that drew a different number of random
    // values would differ even if its cars looked the same.
    uint64_t h = 1469598103934665603ull;
    for (uint32_t i = 1; i < 9; ++i)
      for (uint32_t a = drv_car(i); a < drv_car(i) + car::kBytes; ++a) h = (h ^ guest_r8(a)) * 1099511628211ull;
    for (uint32_t a : {kRandomState, kRandomProduct}) h = (h ^ guest_r32(a)) * 1099511628211ull;
    return h;
  }
};

TEST_F(DriverMotionDeterminismTest, ASeededRaceReplaysIdentically) {
  const uint64_t first = run(0x4321);
  const uint64_t second = run(0x4321);
  EXPECT_EQ(first, second);
  EXPECT_NE(run(0x4322), first);
  // Printed so that the native and the Windows builds can be compared.
  std::printf("computer cars' state after 3000 steps: %016llx\n", static_cast<unsigned long long>(first));
  // The cars drove on: every one has moved along the road and some lateral biases were drawn.
  int biased = 0;
  // The records still hold the run with the other seed, so the first seed is run again before its
  // biases are examined. The count covers cars 5 to 8, the traffic cars.
  run(0x4321);
  for (uint32_t i = 5; i < 9; ++i) biased += r32(drv_car(i), car::kLateralBias) != 0 ? 1 : 0;
  EXPECT_GT(biased, 0);
}

}  // namespace
