// The per-step camera update and the routines it calls: the horizontal distance, the offset
// rotation into world space, the offset glide and the road plane's height.
#include "game/scene/scene_camera.h"
#include "game/scene/scene_camera_internal.h"
#include "game/scene/scene_view.h"
#include "host/runtime/scheduler.h"

using namespace scene_camera;

namespace {

// Angles on this scale hold one turn in 24 bits, so 0x400000 is a quarter turn. Sums may leave
// that range until the tail masks them with 0xFFFC00.
constexpr uint32_t kFullTurn = 0x1000000;
constexpr int32_t kHalfTurn = 0x800000;

int32_t sine16(GuestCpuState& c, uint32_t angle, uint32_t caller) { return x86_i32(call_args(c, kFxSin, caller, {angle})); }
int32_t cosine16(GuestCpuState& c, uint32_t angle, uint32_t caller) { return x86_i32(call_args(c, kFxCos, caller, {angle})); }

// cam_rotate_offset from `source` to `dest` (both guest Vec3 addresses).
void rotate(GuestCpuState& c, uint32_t source, uint32_t dest, int32_t pitch, int32_t roll, int32_t yaw, uint32_t caller) {
  push(c, x86_u32(yaw));  // removed by the routine
  call_regs(c, kCamRotateOffset, caller, source, dest, x86_u32(pitch), x86_u32(roll));
}

// The angle of (edx, eax) as fx_atan2_24bit measures it.
int32_t atan24(GuestCpuState& c, int32_t eax, int32_t edx, uint32_t caller) {
  return x86_i32(call_regs(c, kFxAtan2_24bit, caller, x86_u32(eax), x86_u32(edx)));
}

// Brings a heading difference into -0x800000..0x800000, so that the damping turns the short way
// round: 0xF00000 becomes -0x100000. Exactly half a turn keeps its sign.
int32_t wrap_half_turn(int32_t e) {
  while (e > kHalfTurn) {
    e = sub(e, kFullTurn);
    guest_loop_tick();
  }
  while (e < -kHalfTurn) {
    e = add(e, kFullTurn);
    guest_loop_tick();
  }
  return e;
}

// Rounds the 16.16 product to nearest by adding the highest bit the shift drops, so halves go
// upwards: raw 3 times 0x8000 is 1.5 and gives 2, raw -3 gives -1.
int64_t rounded_product(int32_t a, int32_t b) {
  const int64_t p = int64_t{a} * b;
  return (p >> 16) + ((p >> 15) & 1);
}

}  // namespace

void cam_horizontal_distance(GuestCpuState& c) {
  KeepAllRegisters keep(c, false);
  const V3 a = rd_vec(c.eax), b = rd_vec(c.edx);
  const int32_t dx = sub(a.x, b.x), dz = sub(a.z, b.z);
  // Differences of 3.0 and 4.0 sum to 25.0, raw 0x190000. The sum has one 32-bit word, so it must
  // stay below 65536.0 to keep its upper bits.
  const uint32_t sum = x86_u32(static_cast<int32_t>(rounded_product(dx, dx))) +
                       x86_u32(static_cast<int32_t>(rounded_product(dz, dz)));
  c.eax = call_regs(c, kFxSqrt, kCamHorizontalDistance, sum, 8, sum);
  ret(c);
}

// Multiplies three axis matrices, built from the negated angles, in the fixed order x, z, y;
// rotations do not commute, so the order matters. The source is read whole before dest is written,
// so both may be the same address.
void cam_rotate_offset(GuestCpuState& c) {
  KeepAllRegisters keep(c);
  constexpr uint32_t self = kCamRotateOffset;
  const uint32_t source = c.eax, dest = c.edx;
  const int32_t pitch = x86_i32(c.ebx), roll = x86_i32(c.ecx), yaw = arg<0, int32_t>(c);
  {
    GuestFrame frame(c, 5 * kMat3Bytes + 2 * kVec3Bytes);
    const uint32_t mx = frame.at(0), mz = frame.at(36), my = frame.at(72), xz = frame.at(108), r = frame.at(144);
    const uint32_t v = frame.at(180), out = frame.at(192);
    call_regs(c, kBuildAxisRotation, self, mx, x86_u32(neg(pitch)));
    call_regs(c, kBuildAxisRotationZ, self, mz, x86_u32(neg(roll)));
    call_regs(c, kBuildAxisRotationY, self, my, x86_u32(neg(yaw)));
    call_args(c, kMatMul, self, {mx, mz, xz});
    call_args(c, kMatMul, self, {xz, my, r});
    const V3 s = rd_vec(source);
    // The low eight bits are given up before the product and return as zeros: 6.0 goes in as
    // 0x600. Offsets made here are multiples of 1/256.
    wr_vec(v, {sar(s.x, 8), sar(s.y, 8), sar(s.z, 8)});
    call_args(c, kVecMulMat, self, {v, r, out});
    const V3 o = rd_vec(out);
    wr_vec(dest, {x86_i32(x86_u32(o.x) << 8), x86_i32(x86_u32(o.y) << 8), x86_i32(x86_u32(o.z) << 8)});
  }
  ret(c, 4);
}

// Sets only the speed of the glide towards the offset at edx; cam_update adds it once per step
// while kCamTransition is nonzero. Nonzero ebx divides the gap by ecx, zero shifts it right by
// ecx: a gap of 0x10000 with ecx 4 gives 0x4000 or 0x1000. A zero ecx leaves the old velocity in
// place.
void cam_set_offset_motion(GuestCpuState& c) {
  KeepAllRegisters keep(c);
  const uint32_t cam = c.eax;
  const int32_t n = x86_i32(c.ecx);
  if (n != 0) {
    const V3 t = rd_vec(c.edx), o = rd_vec(cam + kCamOffset);
    const int32_t d[3] = {sub(t.x, o.x), sub(t.y, o.y), sub(t.z, o.z)};
    V3 v;
    int32_t* out[3] = {&v.x, &v.y, &v.z};
    for (int i = 0; i < 3; ++i)
      *out[i] = c.ebx != 0 ? idiv(d[i], n, kCamSetOffsetMotion) : sar(d[i], x86_u32(n));
    wr_vec(cam + kCamVelocity, v);
  }
  ret(c);
}

// Solves the road plane for y at the x and z of the point at edx. When eax returns kRoadHeightNone
// there is no height, so callers must test for it first.
void cam_road_height(GuestCpuState& c) {
  KeepAllRegisters keep(c, false);
  constexpr uint32_t self = kCamRoadHeight;
  const uint32_t n = c.eax;
  const V3 p = rd_vec(c.edx);
  const uint32_t node_b = node_at(n);
  const V3 a = rd_vec(node_at(n + 1) + kTnX), b = rd_vec(node_b + kTnX);
  const V3 side = {guest_rs16(node_b + kTnSideX), guest_rs16(node_b + kTnSideY), guest_rs16(node_b + kTnSideZ)};
  // The third point of the plane, beside node n. Doubling the side vector scales the whole normal,
  // and that factor drops out in the division by normal.y.
  const V3 cpt = {add(b.x, 2 * side.x), add(b.y, 2 * side.y), add(b.z, 2 * side.z)};
  V3 normal;
  {
    GuestFrame frame(c, 3 * kVec3Bytes);
    const uint32_t u = frame.at(0), v = frame.at(12), out = frame.at(24);
    wr_vec(u, {sub(a.x, b.x), sub(a.y, b.y), sub(a.z, b.z)});
    wr_vec(v, {sub(cpt.x, b.x), sub(cpt.y, b.y), sub(cpt.z, b.z)});
    call_regs(c, kVecCross, self, out, u, v);
    normal = rd_vec(out);
  }
  // The plane equation through a, solved for the height difference. With a normal of (1.0, 2.0, 0)
  // and a point 4.0 along x from a, q is -4.0 and the height is a.y - 2.0.
  const int32_t q = neg(add(static_cast<int32_t>(rounded_product(normal.x, sub(p.x, a.x))),
                            static_cast<int32_t>(rounded_product(normal.z, sub(p.z, a.z)))));
  uint32_t result = kRoadHeightNone;
  if (normal.y != 0) {
    // (q << 16) / N.y; a plane standing on edge or a height beyond 32 bits gives no height.
    const int64_t quotient = (int64_t{q} * 65536) / normal.y;
    const int64_t height = int64_t{a.y} + quotient;
    if (quotient >= INT32_MIN && quotient <= INT32_MAX && height != int64_t{kRoadHeightNone})
      result = x86_u32(a.y) + x86_u32(static_cast<int32_t>(quotient));
  }
  c.eax = result;
  ret(c);
}

// Runs one step: the mode check, the position, the angles relative to the anchor, then the common
// tail that publishes the view. In-car, fixed and following modes have a branch each. Two paths
// return before the tail: the placement in the fallback mode and the change to a follow-up mode.
void cam_update(GuestCpuState& c) {
  KeepAllRegisters keep(c);
  constexpr uint32_t self = kCamUpdate;
  const uint32_t cam = c.eax;
  const int32_t mode = guest_rs32(cam + kCamMode);
  const uint32_t row = camera_mode_row(x86_u32(mode));
  const uint32_t target = guest_r32(cam + kCamTarget);
  const uint32_t apos = guest_r32(cam + kCamAnchor), aang = guest_r32(cam + kCamAnchorAngles);
  const auto anchor_pitch = [&] { return guest_rs32(aang); };
  const auto anchor_yaw = [&] { return guest_rs32(aang + 4); };
  const auto anchor_roll = [&] { return guest_rs32(aang + 8); };
  // The aim heading lives on the guest stack: row +16 may point at it.
  GuestFrame frame(c, 4 + 2 * kVec3Bytes);
  const uint32_t th_word = frame.at(0), aim = frame.at(4), dir = frame.at(16);
  guest_w32(th_word, 0);

  // Aim kind 4 points the row at th_word, which is gone once that step's frame closes, so each
  // step first points it back at the car's heading.
  guest_w32(row + kCmTargetHeading, target + car::kHeading);
  // The second test runs only when the first returned 1. If either fails, the camera is placed on
  // the local player's car and the step ends.
  if (mode == kModePursuer || mode == kModeRival) {
    const bool pursuer = mode == kModePursuer;
    bool ok = call_regs(c, pursuer ? kRacePursuerInRange : kRaceRivalInRange, self, x86_u32(pursuer ? -1 : -10), 12) == 1;
    if (ok) ok = call_regs(c, kCamTargetUsable, self, race_car_at(pursuer ? 2 : 1)) != 0;
    if (!ok) {
      call_regs(c, kCamSetPlacement, self, cam, race_car_at(guest_r32(kLocalPlayerIndex)), x86_u32(kModeFallback));
      ret(c);
      return;
    }
  }

  if (mode == kModeInCar || mode == kModeInCarHeld) {
    const int32_t scale = guest_rs32(kBodyMotionScale);
    const int32_t pitch_table = x86_i32(call_regs(c, kFxScaleByTable, self, guest_r32(target + car::kShakeAmplitudeB),
                                                  guest_r8(target + car::kShakeTimerB)));
    // With a scale of 0x10000 the product is the body pitch with its low byte cleared. Roll below
    // shifts the scale by 9 instead of 8, so it counts half as much.
    guest_w32(cam + kCamAngle0,
              x86_u32(sub(add(mul(sar(scale, 8), sar(guest_rs32(target + car::kBodyPitch), 8)), guest_rs32(kHudDashShakeOffset)),
                          pitch_table)));
    const int32_t roll_table = x86_i32(call_regs(c, kFxScaleByTable, self, guest_r32(target + car::kShakeAmplitudeA),
                                                 guest_r8(target + car::kShakeTimers)));
    guest_w32(cam + kCamAngle2,
              x86_u32(sub(mul(sar(scale, 9), sar(guest_rs32(target + car::kBodyRoll), 8)), roll_table)));
    rotate(c, cam + kCamOffset, cam + kCamOffsetX, anchor_pitch(), anchor_roll(), anchor_yaw(), self);
    const V3 ap = rd_vec(apos), r = rd_vec(cam + kCamOffsetX);
    wr_vec(cam + kCamPosition, {add(ap.x, r.x), add(ap.y, r.y), add(ap.z, r.z)});
    call_regs(c, kCamSetMainNode, self, guest_r32(target + car::kNode));
    guest_w32(row + kCmTargetHeading, target + car::kHeading);
    guest_w32(cam + kCamHeading, guest_r32(target + car::kHeading));
    // Reloaded after use, so a change to the row's offset reaches the position one step later.
    wr_vec(cam + kCamOffset, rd_vec(row + kCmOffset));
  } else if (mode == kModeFixed) {
    const V3 o = rd_vec(row + kCmOffset);
    wr_vec(cam + kCamOffset, o);
    wr_vec(cam + kCamOffsetX, o);
    const V3 ap = rd_vec(apos);
    wr_vec(cam + kCamPosition, {add(ap.x, o.x), add(ap.y, o.y), add(ap.z, o.z)});
    const uint32_t moved = call_regs(c, kTrackFindNode, self, cam + kCamPosition, cam + kCamNode);
    guest_w32(cam + kCamRefresh, guest_r32(cam + kCamRefresh) | moved);
  } else {
    // Preparation and the snap to a far target.
    guest_w32(row + kCmTargetHeading, target + car::kHeading);
    const int32_t s = sar(guest_rs32(target + car::kWithinNode), 8);
    const int32_t n = guest_rs32(target + car::kNode);
    int64_t d = int64_t{guest_rs32(cam + kCamNode)} - n;
    if (d < 0) d = -d;
    // Node numbers run in a ring, so a large difference may be a short way across the seam. With
    // 400 nodes, camera 395 and car 5 differ by 390, which becomes -10 and needs no snap.
    if (d > 16) {
      const int32_t ring = mul(4, guest_rs32(kTsChunkCount));
      if (d > ring / 2) d -= ring;
      if (d > 16 || d < -16) {
        guest_w32(cam + kCamNode, x86_u32(n));
        wr_vec(cam + kCamPosition, rd_vec(target + car::kPosition));
      }
    }
    // The track chord twelve nodes either side of the car, blended by its progress.
    const uint32_t un = x86_u32(n);
    const V3 p12 = rd_vec(node_at(un + 12) + kTnX), m12 = rd_vec(node_at(un - 12) + kTnX);
    const V3 p13 = rd_vec(node_at(un + 13) + kTnX), m11 = rd_vec(node_at(un - 11) + kTnX);
    // Both chords span 24 nodes, the second one node further on. At s = 1536 the blend equals what
    // the next node gives at s = 0, so the heading does not jump between nodes.
    const int32_t ax = sub(p12.x, m12.x), az = sub(p12.z, m12.z);
    const int32_t bxx = sub(p13.x, m11.x), bzz = sub(p13.z, m11.z);
    const int32_t w0 = sub(1536, s);
    const int32_t bx = add(mul(sar(ax, 8), w0), mul(sar(bxx, 8), s)) / 1536;
    const int32_t bz = add(mul(sar(az, 8), w0), mul(sar(bzz, 8), s)) / 1536;
    const int32_t th = atan24(c, bz, bx, self);
    guest_w32(th_word, x86_u32(th));
    // The aim point ahead of the car.
    wr_vec(dir, {bx, 0, bz});
    call_regs(c, kVecNormalize, self, dir);
    const V3 u = rd_vec(dir), tp = rd_vec(target + car::kPosition);
    const int32_t look = guest_rs32(row + kCmLookAhead);
    const V3 t = {add(tp.x, sar(mul(sar(u.x, 8), look), 8)), add(tp.y, sar(mul(sar(u.y, 8), look), 8)),
                  add(tp.z, sar(mul(sar(u.z, 8), look), 8))};
    wr_vec(aim, t);
    V3 pos = rd_vec(cam + kCamPosition);
    // Both aim angles are measured from the camera's position before this step moves it, and are
    // not taken again afterwards.
    const int32_t ya = atan24(c, sub(t.z, pos.z), sub(t.x, pos.x), self);
    const int32_t horizontal = x86_i32(call_regs(c, kCamHorizontalDistance, self, aim, cam + kCamPosition));
    int32_t pa = neg(atan24(c, horizontal, sub(t.y, pos.y), self));
    // Following the car's side offset.
    const int32_t k = guest_rs32(row + kCmAimKind);
    if (k != 0) {
      const uint32_t node = node_at(un);
      if (k >= 1 && k <= 4) {
        int32_t side = 0;
        if (guest_r32(node + kTnAngleA) < 0x400000) {
          // The node's heading is scaled twice: 0x1000, a quarter turn, becomes 0x4000 for the
          // sine here and 0x400000 for the 24-bit rotation further down.
          const uint32_t h = x86_u32(guest_rs16(node + kTnHeading)) << 2;
          const int32_t dx = sub(guest_rs32(node + kTnX), tp.x), dz = sub(guest_rs32(node + kTnZ), tp.z);
          const int32_t sn = sine16(c, h, self), cs = cosine16(c, h, self);
          const int32_t b0 = guest_r8(node + kTnCameraByte0), b1 = guest_r8(node + kTnCameraByte1);
          side = sub(sub(coarse(sn, dz), coarse(cs, dx)), (b1 - b0) * 4096);
        }
        // Kinds 1 and 2 move the row's x offset against the side distance, by 1.5 and 0.5 of it:
        // 0x20000 gives -0x30000 or -0x10000. Kinds 3 and 4 choose the heading that the damping
        // follows.
        if (k == 1) guest_w32(row + kCmOffset, x86_u32(neg(add(side, sar(side, 1)))));
        else if (k == 2) guest_w32(row + kCmOffset, x86_u32(sar(neg(side), 1)));
        else if (k == 3) guest_w32(row + kCmTargetHeading, target + car::kHeading);
        else guest_w32(row + kCmTargetHeading, th_word);
        call_regs(c, kCamSetOffsetMotion, self, cam, row + kCmOffset, guest_r32(row + kCmGlideKind),
                  guest_r32(row + kCmSmoothing));
        // Set again on each step with these kinds, so the count below falls to 1 and does not end
        // the glide; reaching the goal or the forward limit does.
        guest_w32(cam + kCamTransition, 2);
      }
    }
    // The glide of a transition and the damping of the heading.
    if (guest_r32(cam + kCamTransition) != 0) {
      const V3 o = rd_vec(cam + kCamOffset), v = rd_vec(cam + kCamVelocity);
      const V3 no = {add(o.x, v.x), add(o.y, v.y), add(o.z, v.z)};
      wr_vec(cam + kCamOffset, no);
      // A difference of 0x100000 with smoothing 3 turns the heading by 0x20000 now and by less
      // next time, so it nears a steady goal without overshooting.
      const int32_t e = wrap_half_turn(sub(guest_rs32(guest_r32(row + kCmTargetHeading)), guest_rs32(cam + kCamHeading)));
      const uint32_t left = guest_r32(cam + kCamTransition) - 1;
      guest_w32(cam + kCamTransition, left);
      guest_w32(cam + kCamHeading, x86_u32(add(guest_rs32(cam + kCamHeading), sar(e, guest_r8(row + kCmSmoothing)))));
      // Nearness is judged on z alone, about 0.1 either way, and counts only for a nonzero glide
      // kind.
      const int64_t gap = int64_t{guest_rs32(row + kCmOffset + 8)} - no.z;
      const bool near = (gap <= 6552 && gap >= -6552) && guest_r32(row + kCmGlideKind) != 0;
      if (near || no.z >= guest_rs32(row + kCmForwardLimit) || left == 0) {
        wr_vec(cam + kCamOffset, rd_vec(row + kCmOffset));
        guest_w32(cam + kCamHeading, guest_r32(guest_r32(row + kCmTargetHeading)));
        guest_w32(cam + kCamTransition, 0);
        const int32_t follow = guest_rs32(row + kCmFollowUp);
        if (follow >= 0) {
          guest_w32(cam + kCamRequestedMode, x86_u32(follow));
          call_regs(c, kCamSetMode, self, cam, x86_u32(follow));
          ret(c);
          return;
        }
      }
    }
    // The offset into world space.
    const int32_t heading = guest_rs32(cam + kCamHeading);
    // Kind 3 ties the offset to the anchor's pitch and roll. The others have no roll, tilt by the
    // aim pitch in the fallback mode only, and swing with the track's heading unless kind 4 uses
    // the damped one.
    if (k == 3) rotate(c, cam + kCamOffset, cam + kCamOffsetX, anchor_pitch(), anchor_roll(), heading, self);
    else rotate(c, cam + kCamOffset, cam + kCamOffsetX, mode == kModeFallback ? pa : 0, 0, k == 4 ? heading : th, self);
    // Position and height on the road's slope.
    const V3 ap = rd_vec(apos);
    pos.x = add(ap.x, guest_rs32(cam + kCamOffsetX));
    int32_t a0 = x86_i32(x86_u32(guest_rs16(node_at(un) + kTnAngleA)) << 10);
    int32_t a1 = x86_i32(x86_u32(guest_rs16(node_at(un + 1) + kTnAngleA)) << 10);
    // Slopes just below a full turn are small negative ones: 0xFFC000 becomes -0x4000. Without
    // this, blending a small positive slope with a small negative one would land near half a turn.
    if (a0 >= 0x800001) a0 = sub(a0, kFullTurn);
    if (a1 >= 0x800001) a1 = sub(a1, kFullTurn);
    // Negative slopes end up counting 1.5 times and, after the halving, positive ones 0.75 times:
    // with a0 and a1 both 0x40000 the sine gets 0x300 instead of 0x400, and with both -0x40000 it
    // gets -0x600.
    int32_t g = sar(add(mul(sar(a0, 8), w0), mul(sar(a1, 8), s)), 2);
    if (g > 0) g = x86_i32(x86_u32(g) >> 1);
    g = sar(g, 8);
    const int32_t lift = mul(sar(sine16(c, x86_u32(g), self), 8), sar(guest_rs32(cam + kCamOffset + 8), 9));
    guest_w32(cam + kCamOffsetY, x86_u32(add(guest_rs32(cam + kCamOffsetY), lift)));
    pos.y = add(ap.y, guest_rs32(cam + kCamOffsetY));
    pos.z = add(ap.z, guest_rs32(cam + kCamOffsetZ));
    wr_vec(cam + kCamPosition, pos);
    // While the car tumbles in the crash model, the camera stays at most 6.0 above the road.
    const uint32_t record = guest_r32(target + car::kSelf);
    if (guest_rs32(record + car::kMotionKind) == cam_car::kMotionCrashModel) {
      // The node used here is the one from before this move; the search that updates kCamNode has
      // to wait until the height is settled.
      const uint32_t h = call_regs(c, kCamRoadHeight, self, guest_r32(cam + kCamNode), cam + kCamPosition);
      if (h != kRoadHeightNone) {
        const int32_t limit = add(x86_i32(h), 0x60000);
        if (pos.y > limit) pos.y = limit;
        wr_vec(cam + kCamPosition, pos);
      }
    }
    const uint32_t moved = call_regs(c, kTrackFindNode, self, cam + kCamPosition, cam + kCamNode);
    guest_w32(cam + kCamRefresh, guest_r32(cam + kCamRefresh) | moved);
    // Inside the road's sides at the camera's node.
    const uint32_t node = node_at(guest_r32(cam + kCamNode));
    const int32_t node_heading = guest_rs16(node + kTnHeading);
    const uint32_t a = 0u - (x86_u32(node_heading) << 2);
    const int32_t dx = sub(pos.x, guest_rs32(node + kTnX)), dz = sub(pos.z, guest_rs32(node + kTnZ));
    const int32_t ca = cosine16(c, a, self), sa = sine16(c, a, self);
    int32_t w = sar(add(mul(sar(dx, 8), ca), mul(sar(dz, 8), sa)), 8);
    // One unit of a side byte is 0x2000, an eighth, so a byte of 40 allows 5.0 on that side.
    const int32_t right = int32_t{guest_r8(node + kTnRightSide)} << 13;
    const int32_t left = -(int32_t{guest_r8(node + kTnLeftSide)} << 13);
    bool clamped = false;
    if (w > right) {
      w = right;
      clamped = true;
    } else if (w < left) {
      w = left;
      clamped = true;
    }
    if (clamped) {
      // The distance along the road is kept, so the limit moves the camera straight sideways. aim
      // and dir can serve as scratch because the aim angles were already taken.
      const int32_t along = sar(sub(mul(sar(dz, 8), ca), mul(sar(dx, 8), sa)), 8);
      wr_vec(aim, {w, 0, along});
      rotate(c, aim, dir, 0, 0, x86_i32(x86_u32(node_heading) << 10), self);
      const V3 r = rd_vec(dir);
      pos.x = add(guest_rs32(node + kTnX), r.x);
      pos.z = add(guest_rs32(node + kTnZ), r.z);
      wr_vec(cam + kCamPosition, pos);
    }
    // The angle offsets.
    int32_t yaw;
    if (k == 3 || k == 4) {
      yaw = guest_rs32(cam + kCamHeading);
      if (k == 3) pa = mul(anchor_pitch(), 5) / 4;
    } else {
      yaw = (mode == kModeChase || mode == kModeFallback) ? guest_rs32(cam + kCamHeading) : ya;
    }
    // Stored relative to the anchor because the tail adds the anchor's angles back. For kinds
    // other than 3, minus the anchor's roll makes that sum zero and keeps the view level.
    guest_w32(cam + kCamAngle1, x86_u32(sub(yaw, anchor_yaw())));
    guest_w32(cam + kCamAngle0, x86_u32(sub(pa, anchor_pitch())));
    if (k != 3) guest_w32(cam + kCamAngle2, x86_u32(neg(anchor_roll())));
  }

  // Common tail: the camera's angles and the published view.
  wr_vec(cam + kCamAngles, {x86_i32(x86_u32(add(anchor_pitch(), guest_rs32(cam + kCamAngle0))) & 0xFFFC00u),
                            x86_i32(x86_u32(add(anchor_yaw(), guest_rs32(cam + kCamAngle1))) & 0xFFFC00u),
                            x86_i32(x86_u32(add(anchor_roll(), guest_rs32(cam + kCamAngle2))) & 0xFFFC00u)});
  wr_vec(cam + kCamViewPosition, rd_vec(cam + kCamPosition));
  V3 view = rd_vec(cam + kCamAngles);
  // The adjustment goes into the published copy alone; kCamAngles keeps the roll without it.
  if (mode >= 2) view.z = add(view.z, guest_rs32(kReplayRollAdjust));
  wr_vec(cam + kCamViewAngles, view);
  ret(c);
}
