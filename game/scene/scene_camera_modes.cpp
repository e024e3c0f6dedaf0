// Choosing and setting the race camera's mode, attaching it to a car, and the small routines
// around the main camera's node and heading.
#include "game/scene/scene_camera.h"
#include "game/scene/scene_camera_internal.h"
#include "game/scene/scene_view.h"
#include "host/runtime/scheduler.h"

using namespace scene_camera;

namespace {

bool usable(GuestCpuState& c, uint32_t car, uint32_t caller) {
  return call_regs(c, kCamTargetUsable, caller, car) != 0;
}

// The bounds travel as two's complement words in eax and edx, so negative limits such as -10
// survive. Only an answer of exactly 1 counts as in range.
bool in_range(GuestCpuState& c, uint32_t routine, int32_t low, int32_t high, uint32_t caller) {
  return call_regs(c, routine, caller, x86_u32(low), x86_u32(high)) == 1;
}

bool controls_held() { return guest_r16(kLinkWatchOnly) != 0 || guest_r32(kViewMovedWord) != 0; }

// Runs the whole chain: cam_set_placement, cam_attach, then cam_set_mode, so the mode is already
// set on return. A car of 0 leaves the camera untouched.
void place(GuestCpuState& c, uint32_t camera, uint32_t car, int32_t mode, uint32_t caller) {
  call_regs(c, kCamSetPlacement, caller, camera, car, x86_u32(mode));
}

}  // namespace

// Both trapped cases are undefined in C++: a zero divisor, and INT32_MIN / -1, whose quotient 2^31
// does not fit in 32 bits.
int32_t scene_camera::idiv(int32_t a, int32_t b, uint32_t site) {
  if (b == 0 || (a == INT32_MIN && b == -1)) guest_trap(site, "divide error");
  return a / b;
}

// Answers 1 when the car points roughly along its road node and is not tipped too far. Angles are
// 24-bit, 0x1000000 being a full turn, so the heading may differ by less than 0x1E0000 (about 42
// degrees) while roll and pitch may reach 0x240000 (about 51 degrees) inclusive.
void cam_target_usable(GuestCpuState& c) {
  KeepAllRegisters keep(c, false);
  const uint32_t car = c.eax;
  int32_t d = sub(guest_rs32(car + car::kHeading), node_heading24(node_at(guest_r32(car + car::kNode))));
  // Takes the short way round the circle: heading 0xFF0000 against node heading 0x010000 gives
  // 0xFE0000, which becomes -0x20000.
  if (d < -0x800000) d = add(d, 0x1000000);
  else if (d >= 0x800001) d = sub(d, 0x1000000);
  // Widened to 64 bits because negating INT32_MIN would overflow in 32.
  const auto mag = [](int32_t v) { return v < 0 ? -int64_t{v} : int64_t{v}; };
  const bool ok = mag(d) < 0x1E0000 && mag(guest_rs32(car + car::kRoll)) <= 0x240000 &&
                  mag(guest_rs32(car + car::kPitch)) <= 0x240000;
  c.eax = ok ? 1 : 0;
  ret(c);
}

// Settles which mode really applies, loads that mode's table row into the camera, then updates it
// and applies the view's layout. The camera's target must be set beforehand for modes 0 to 3, 10
// and 11, and the mode must be a row index, 0 to 13.
void cam_set_mode(GuestCpuState& c) {
  KeepAllRegisters keep(c);
  constexpr uint32_t self = kCamSetMode;
  const uint32_t cam = c.eax;
  int32_t m = x86_i32(c.edx);
  if ((m >= 0 && m < 4) || m == kModeChase || m == kModeChaseHeld) {
    const uint32_t target = guest_r32(cam + kCamTarget);
    if (!usable(c, target, self)) {
      guest_w32(cam + kCamHeading, x86_u32(node_heading24(node_at(guest_r32(target + car::kNode)))));
      m = kModeFallback;
    }
  }
  // Comes after the usability test, so a camera sent to the fallback mode stays there. The held
  // variant is also written as the requested mode, which cam_pick_target reads back.
  if (controls_held()) {
    if (m == kModeInCar) {
      m = kModeInCarHeld;
      guest_w32(cam + kCamRequestedMode, x86_u32(m));
    } else if (m == kModeChase) {
      m = kModeChaseHeld;
      guest_w32(cam + kCamRequestedMode, x86_u32(m));
    }
  }
  // Saved before the overwrite because the alternative offset below depends on the mode being
  // left.
  const int32_t old = guest_rs32(cam + kCamMode);
  guest_w32(cam + kCamMode, x86_u32(m));
  guest_w32(cam + kCamCleared8, 0);
  guest_w32(kOverlayRedraw, 1);
  const uint32_t row = camera_mode_row(x86_u32(m));
  guest_w32(cam + kCamPrimaryView, kViewDescriptors + kViewDescriptorBytes * guest_r32(row + kCmView));
  guest_w32(cam + kCamSecondaryView, kViewDescriptorRear);
  guest_w32(cam + kCamRefresh, 1);
  guest_w32(cam + kCamRowCopy, guest_r32(row + kCmRowCopy));
  guest_w32(cam + kCamTransition, guest_r32(row + kCmTransition));
  // With a nonzero transition the camera keeps its present offset at this point.
  if (guest_r32(row + kCmTransition) == 0) wr_vec(cam + kCamOffset, rd_vec(row + kCmOffset));
  // Overrides the offset just chosen, but only on a real change of mode, outside the crash view,
  // and when coming from a mode below 4 or entering mode 8. The car tested is the local player's,
  // not the camera's target.
  if (guest_r32(row + kCmAltAllowed) != 0 && m != old && guest_r32(kCrashViewTimer) == 0 &&
      usable(c, race_car_at(guest_r32(kLocalPlayerIndex)), self) && (old < 4 || m == kModeAltAny))
    wr_vec(cam + kCamOffset, rd_vec(row + kCmAltOffset));
  guest_w32(cam + kCamAngle0, 0);
  guest_w32(cam + kCamAngle1, 0);
  guest_w32(cam + kCamAngle2, 0);
  call_regs(c, kCamUpdate, self, cam);
  const int32_t layout = guest_rs32(primary_view(cam) + kVdLayout);
  if (layout >= 0)
    call_regs(c, kViewApplyLayout, self, current_primary_view(), x86_u32(layout), guest_r32(kViewSet));
  ret(c);
}

// Stores the addresses of the position and angles as well as copies of their values, so both must
// stay valid while the camera is attached. The mode is the one stack argument, removed by the
// return.
void cam_attach(GuestCpuState& c) {
  KeepAllRegisters keep(c);
  constexpr uint32_t self = kCamAttach;
  const uint32_t cam = c.eax, pos = c.edx, angles = c.ebx, car = c.ecx;
  const uint32_t mode = arg<0>(c);
  guest_w32(cam + kCamAnchor, pos);
  wr_vec(cam + kCamPosition, rd_vec(pos));
  guest_w32(cam + kCamAnchorAngles, angles);
  wr_vec(cam + kCamAngles, rd_vec(angles));
  wr_vec(cam + kCamViewAngles, rd_vec(angles));
  wr_vec(cam + kCamOffsetX, {});
  guest_w32(cam + kCamAngle0, 0);
  guest_w32(cam + kCamAngle1, 0);
  guest_w32(cam + kCamAngle2, 0);
  guest_w32(cam + kCamNode, guest_r32(car + car::kNode));
  guest_w32(cam + kCamRefresh, 1);
  guest_w32(cam + kCamCleared8, 0);
  guest_w32(cam + kCamRequestedMode, mode);
  // Must precede the store of the new target. Attaching again to the same car keeps the camera's
  // heading; only a different car resets it to the road's.
  if (car != guest_r32(cam + kCamTarget))
    guest_w32(cam + kCamHeading, x86_u32(node_heading24(node_at(guest_r32(car + car::kNode)))));
  guest_w32(cam + kCamTarget, car);
  call_regs(c, kCamSetMode, self, cam, mode);
  ret(c, 4);
}

void cam_set_placement(GuestCpuState& c) {
  KeepAllRegisters keep(c);
  const uint32_t cam = c.eax, car = c.edx, mode = c.ebx;
  if (car != 0) {
    push(c, mode);  // removed by cam_attach
    call_regs(c, kCamAttach, kCamSetPlacement, cam, car + car::kPosition, car + car::kAngles, car);
  }
  ret(c);
}

// Steps to the next mode by following the current row's links, skipping a rival or pursuer view
// whose car is out of range, and places the camera on the matching car.
void cam_pick_target(GuestCpuState& c) {
  KeepAllRegisters keep(c);
  constexpr uint32_t self = kCamPickTarget;
  const uint32_t cam = c.eax;
  const uint32_t previous = guest_r32(cam + kCamRequestedMode);
  // The rows' cycle must reach a mode other than an unavailable watch mode; a cycle that never
  // does (damaged rows) keeps the current mode after one pass over every row.
  for (uint32_t pass = 0;; ++pass) {
    if (pass > kCameraModes) {
      guest_w32(cam + kCamRequestedMode, previous);
      ret(c);
      return;
    }
    const int32_t current = guest_rs32(cam + kCamMode);
    const uint32_t row = camera_mode_row(x86_u32(current));
    int32_t cand;
    if (guest_rs32(kRacePhase) == 1) {
      const bool own = guest_r16(kLinkWatchOnly) == 0 &&
                       guest_r32(kWatchedCarIndex) == guest_r32(kLocalPlayerIndex) &&
                       guest_r32(kViewMovedWord) == 0;
      cand = guest_rs32(row + (own ? kCmNextRacingOwn : kCmNextRacing));
    } else {
      bool chosen = false;
      // The latch is set when mode 5 is requested and spent here, so one visit to mode 5 allows a
      // single jump to the pursuer or the rival. The pursuer is tried first.
      if (current != kModePursuer && guest_r32(kRacePursuitOffered) != 0 &&
          in_range(c, kRacePursuerInRange, -1, 12, self) && guest_r32(kWatchLatch) != 0) {
        guest_w32(kWatchLatch, 0);
        cand = kModePursuer;
        chosen = true;
      }
      if (!chosen && current != kModeRival && in_range(c, kRaceRivalInRange, -10, 12, self) &&
          guest_r32(kWatchLatch) != 0 && current != kModeChase) {
        guest_w32(kWatchLatch, 0);
        cand = kModeRival;
        chosen = true;
      }
      if (!chosen) {
        cand = guest_rs32(row + kCmNextIdle);
        if (cand == kModePursuer && guest_r32(kRacePursuitOffered) == 0) cand = 0;
      }
    }
    guest_w32(cam + kCamRequestedMode, x86_u32(cand));
    bool placed = false;
    if (cand == kModePursuer && guest_r32(kRacePursuitFlag) != 0) {
      if (in_range(c, kRacePursuerInRange, -1, 12, self)) {
        place(c, kMainCamera, race_car_at(2), kModePursuer, self);
        placed = true;
      }
    } else if (cand == kModeRival) {
      if (in_range(c, kRaceRivalInRange, -10, 12, self)) {
        place(c, kMainCamera, race_car_at(guest_r32(kLocalPlayerIndex) == 0 ? 1 : 0), kModeRival, self);
        placed = true;
      }
    } else {
      const uint32_t watched = race_car_at(guest_r32(kWatchedCarIndex));
      // Modes 0 to 3, 10 and 11 go to the camera passed in and are refused while the crash view
      // timer runs, restoring the earlier request; the others go to the main camera.
      if (cand >= 4 && cand != kModeChase && cand != kModeChaseHeld) {
        place(c, kMainCamera, watched, cand, self);
      } else if (guest_r32(kCrashViewTimer) != 0) {
        guest_w32(cam + kCamRequestedMode, previous);
        ret(c);
        return;
      } else {
        place(c, cam, watched, cand, self);
      }
      placed = true;
    }
    if (placed) break;
    // Makes the refused mode current so that the next pass follows its row's link instead of
    // proposing the same mode again.
    guest_w32(cam + kCamMode, guest_r32(cam + kCamRequestedMode));
    guest_loop_tick();
  }
  if (guest_rs32(cam + kCamRequestedMode) == kModeWatchArm) guest_w32(kWatchLatch, 1);
  // Reads the request back from the record because placing may have changed it: with controls
  // held, a candidate of 0 has become 1 by now.
  call_regs(c, kCamSetMode, self, cam, guest_r32(cam + kCamRequestedMode));
  ret(c);
}

void cam_align_to_track(GuestCpuState& c) {
  guest_w32(kMainCamera + kCamHeading, x86_u32(node_heading24(node_at(guest_r32(kMainCamera + kCamNode)))));
  ret(c);
}

// Raises only the lowest refresh bit and keeps the others; setting the same node again asks for no
// refresh.
void cam_set_main_node(GuestCpuState& c) {
  if (c.eax != guest_r32(kMainCamera + kCamNode)) {
    guest_w32(kMainCamera + kCamNode, c.eax);
    guest_w32(kMainCamera + kCamRefresh, guest_r32(kMainCamera + kCamRefresh) | 1u);
  }
  ret(c);
}

void cam_reset_main_view(GuestCpuState& c) {
  KeepAllRegisters keep(c);
  constexpr uint32_t self = kCamResetMainView;
  call(c, kCamAlignToTrack, self);
  call(c, kViewSetupAll, self);
  // The view descriptor is fetched after the setup call, so the projection uses whatever the
  // camera holds by then.
  call_regs(c, kSetViewProjection, self, primary_view(kMainCamera), 0);
  call_regs(c, kViewActivate, self, kMainCamera, 0);
  ret(c);
}
