// The camera record's mode routines: whether a car may be followed, setting a mode, attaching to
// a car, choosing the next mode and target, and the main camera's node and heading.
#include <array>
#include <cstring>
#include <vector>

#include "tests/game/scene/camera_fixture.h"

using namespace camera_test;

namespace {

// Drives the camera record's routines the way guest code does, with arguments in registers, and
// checks the record, the preserved registers and the calls passed on. The base fixture gives a
// straight road along heading 0 with the main camera on car 0, so a car put on a node with zero
// angles counts as usable. The per-frame update and the layout routine are faked throughout. Tests
// of attaching, placing and picking also fake the next routine down the chain, so that each link
// is judged alone: picking calls placement, placement calls attach, and attach calls set mode. A
// derived fixture adds the mode cycle for the picking tests.
class CameraModesTest : public CameraTest {
 protected:
  void SetUp() override {
    CameraTest::SetUp();
    open_circuit(32);
    lay_straight(0);
    update = &fake_routine(kCamUpdate);
    apply_layout = &fake_routine(kViewApplyLayout);
    guest_w32(kCurrentCamera, kMainCamera);
    // The target is a guest address kept in a signed field accessor, hence the cast. Setting a
    // mode looks at this car's angles.
    set_cam(kCamTarget, x86_i32(car_at(0)));
    // Descriptors without a current layout unless a test gives one.
    for (uint32_t k = 0; k < 3; ++k) guest_w32(kViewDescriptors + kViewDescriptorBytes * k + kVdLayout, 0xFFFFFFFFu);
    // Gives each of the 14 mode rows a valid view index, 0 to 2, so that setting a mode picks one
    // of the three descriptors prepared above.
    for (int32_t m = 0; m < 14; ++m) set_row(m, kCmView, m % 3);
  }
  // Copies the whole record, so a test can show that a routine left every byte of it as it was.
  std::array<uint8_t, kCameraRecordBytes> record() const {
    std::array<uint8_t, kCameraRecordBytes> r;
    guest_read(kMainCamera, r.data(), kCameraRecordBytes);
    return r;
  }
  FakeRoutine *update = nullptr, *apply_layout = nullptr;
};

TEST_F(CameraModesTest, TargetUsableByHeadingRollAndPitch) {
  struct Case {
    const char* name;
    int16_t node_heading;  // 14-bit
    int32_t heading, roll, pitch;
    uint32_t usable;
  };
  // The node's 14-bit heading is shifted left by 10 to match the car's. In the last wrapping case
  // 0x3C00 becomes 0xF00000, and -0x100000 minus that is -0x1000000, a whole turn, so the
  // difference is 0. A heading of 0xFF0000 over a node at 0 wraps to -0x10000, well inside the
  // limit.
  const Case cases[] = {
      {"aligned", 0, 0, 0, 0, 1},
      {"just inside the heading limit", 0, 0x1DFFFF, 0, 0, 1},
      {"heading difference exactly the limit", 0, 0x1E0000, 0, 0, 0},
      {"negative difference at the limit", 0, -0x1E0000, 0, 0, 0},
      {"node heading counts, shifted by 10", 0x400, 0x100000 + 0x1DFFFF, 0, 0, 1},
      {"45 degrees off", 0, 0x200000, 0, 0, 0},
      {"difference above half a turn wraps", 0, 0xFF0000, 0, 0, 1},
      {"difference below minus half a turn wraps", 0x3C00, -0x100000, 0, 0, 1},
      {"roll exactly the limit", 0, 0, 0x240000, 0, 1},
      {"roll below minus the limit", 0, 0, -0x240001, 0, 0},
      {"pitch one above the limit", 0, 0, 0, 0x240001, 0},
      {"pitch at minus the limit", 0, 0, 0, -0x240000, 1},
  };
  for (const Case& k : cases) {
    guest_w16(node(5) + kTnHeading, static_cast<uint16_t>(k.node_heading));
    // put_car takes pitch, heading, roll, while the table lists heading, roll, pitch.
    put_car(3, 5, k.pitch, k.heading, k.roll);
    cpu.eax = car_at(3);
    // The routine must hand back ebx, ecx and edx as it got them, so each holds a distinct marker.
    cpu.ebx = 0x1111;
    cpu.ecx = 0x2222;
    cpu.edx = 0x3333;
    EXPECT_EQ(call_routine(kCamTargetUsable), k.usable) << k.name;
    EXPECT_EQ(cpu.ebx, 0x1111u) << k.name;
    EXPECT_EQ(cpu.ecx, 0x2222u) << k.name;
    EXPECT_EQ(cpu.edx, 0x3333u) << k.name;
  }
}

// Modes 0 to 3, 10 and 11 need a usable target. With the car 45 degrees off its node they all end
// in the fallback mode, and the camera heading is taken from the node: 0x0123 << 10 = 0x48C00.
TEST_F(CameraModesTest, SetModeFallsBackToTrackCameraForATiltedOrTurnedTarget) {
  guest_w16(node(7) + kTnHeading, 0x0123);
  put_car(0, 7, 0, (0x0123 << 10) + 0x200000);  // 45 degrees off its node
  // A transition of 0 makes the row's offset take effect at once, so the value 33 in the record
  // shows that the fallback's row was loaded and not the row asked for.
  set_row(kModeFallback, kCmTransition, 0);
  set_row_vec(kModeFallback, kCmOffset, 11, 22, 33);
  for (int32_t mode : {0, 1, 2, 3, 10, 11}) {
    // Cleared before each mode, so that the node's heading must be written again every time.
    set_cam(kCamHeading, 0);
    cpu.eax = kMainCamera;
    cpu.edx = x86_u32(mode);
    call_routine(kCamSetMode);
    EXPECT_EQ(cam(kCamMode), kModeFallback) << mode;
    EXPECT_EQ(cam(kCamHeading), 0x0123 << 10) << mode;
    EXPECT_EQ(cam(kCamOffset + 8), 33) << mode;
  }
  // Modes that do not need a usable target keep the mode and the heading.
  set_cam(kCamHeading, 77);
  cpu.eax = kMainCamera;
  cpu.edx = 4;
  call_routine(kCamSetMode);
  EXPECT_EQ(cam(kCamMode), 4);
  EXPECT_EQ(cam(kCamHeading), 77);
}

// While either hold word is set, mode 0 turns into 1 and mode 10 into 11, and the requested mode
// is overwritten with the substitute. Mode 4 passes through, and then the requested mode keeps its
// old value.
TEST_F(CameraModesTest, SetModeSubstitutesWhileTheControlsAreHeld) {
  // The car sits straight on its node, so the fallback for an unusable target cannot hide the
  // substitution.
  put_car(0, 3);
  struct Case {
    const char* name;
    uint16_t hold;
    uint32_t moved;
    int32_t asked, mode, requested;
  };
  const Case cases[] = {
      {"link hold, in-car", 1, 0, 0, 1, 0x55},  {"link hold, chase", 1, 0, 10, 11, 0x55},
      {"set-up flag, in-car", 0, 1, 0, 1, 0x55}, {"no hold", 0, 0, 0, 0, 0x55},
      {"hold, other mode", 1, 0, 4, 4, 0x55},
  };
  for (const Case& k : cases) {
    guest_w16(kLinkWatchOnly, k.hold);
    guest_w32(kViewMovedWord, k.moved);
    set_cam(kCamRequestedMode, 0x55);
    cpu.eax = kMainCamera;
    cpu.edx = x86_u32(k.asked);
    call_routine(kCamSetMode);
    EXPECT_EQ(cam(kCamMode), k.mode) << k.name;
    const bool substituted = k.mode != k.asked;
    EXPECT_EQ(cam(kCamRequestedMode), substituted ? k.mode : k.requested) << k.name;
  }
}

TEST_F(CameraModesTest, SetModeLoadsTheRowAndRunsOneUpdate) {
  put_car(0, 3);
  set_row(4, kCmView, 2);
  set_row(4, kCmRowCopy, 0x777);
  set_row(4, kCmTransition, 6);
  set_row_vec(4, kCmOffset, 100, 200, 300);
  set_cam(kCamOffset, 1);
  set_cam(kCamOffset + 4, 2);
  set_cam(kCamOffset + 8, 3);
  // These fields start with values that differ from the expected ones, so the checks below prove
  // that they were written. The refresh count must end at 1 whatever it held, here 6.
  set_cam(kCamCleared8, 9);
  set_cam(kCamRefresh, 6);
  set_cam(kCamAngle0, 5);
  set_cam(kCamAngle1, 5);
  set_cam(kCamAngle2, 5);
  guest_w32(kOverlayRedraw, 0);
  cpu.eax = kMainCamera;
  cpu.edx = 4;
  cpu.esi = 0xABCD;
  call_routine(kCamSetMode);
  EXPECT_EQ(cpu.esi, 0xABCDu);
  EXPECT_EQ(cpu.eax, kMainCamera);
  EXPECT_EQ(cam(kCamMode), 4);
  EXPECT_EQ(cam(kCamCleared8), 0);
  EXPECT_EQ(guest_r32(kOverlayRedraw), 1u);
  // The row's view index 2 times the 32 bytes of a descriptor gives the offset 64.
  EXPECT_EQ(guest_r32(kMainCamera + kCamPrimaryView), kViewDescriptors + 64);
  EXPECT_EQ(guest_r32(kMainCamera + kCamSecondaryView), kViewDescriptorRear);
  EXPECT_EQ(cam(kCamRefresh), 1);
  EXPECT_EQ(cam(kCamRowCopy), 0x777);
  EXPECT_EQ(cam(kCamTransition), 6);
  EXPECT_EQ(cam(kCamOffset), 1) << "a transition leaves the offset to glide";
  EXPECT_EQ(cam(kCamAngle0) | cam(kCamAngle1) | cam(kCamAngle2), 0);
  ASSERT_EQ(update->calls.size(), 1u);
  EXPECT_EQ(update->calls[0].regs.eax, kMainCamera);
  EXPECT_TRUE(apply_layout->calls.empty()) << "no current layout";

  // A cut puts the row's offset in place at once; a current layout is re-applied to the current
  // camera's primary descriptor with the current view set.
  set_row(4, kCmTransition, 0);
  // Any layout other than the 0xFFFFFFFF from SetUp counts as current. The layout routine then
  // gets the descriptor in eax, this layout number in edx and the view set in ebx.
  guest_w32(kViewDescriptors + 64 + kVdLayout, 3);
  guest_w32(kViewSet, 2);
  cpu.eax = kMainCamera;
  cpu.edx = 4;
  call_routine(kCamSetMode);
  EXPECT_EQ(cam(kCamOffset), 100);
  EXPECT_EQ(cam(kCamOffset + 4), 200);
  EXPECT_EQ(cam(kCamOffset + 8), 300);
  ASSERT_EQ(apply_layout->calls.size(), 1u);
  EXPECT_EQ(apply_layout->calls[0].regs.eax, kViewDescriptors + 64);
  EXPECT_EQ(apply_layout->calls[0].regs.edx, 3u);
  EXPECT_EQ(apply_layout->calls[0].regs.ebx, 2u);
}

// The glide starts from the row's alternate offset only if all conditions hold: the row allows it,
// the mode really changes, the old mode is an in-car one or the new mode is 8, no crash hold runs,
// and the local player's car is not tilted.
TEST_F(CameraModesTest, SetModeStartsFromTheAlternateOffsetOnlyWhenAllowed) {
  put_car(0, 3);
  put_car(2, 4);
  // The local player's car is 2 while the camera's target is car 0, so the tilted case proves that
  // the tilt is read from the local car. Its roll of 0x300000 is 67.5 degrees, over the 0x240000
  // limit.
  guest_w32(kLocalPlayerIndex, 2);
  struct Case {
    const char* name;
    int32_t old, mode;
    uint32_t allowed, crash;
    int32_t local_roll;
    bool alternate;
  };
  const Case cases[] = {
      {"from an in-car mode", 1, 5, 1, 0, 0, true},
      {"into mode 8 from any mode", 6, 8, 1, 0, 0, true},
      {"from a mode of 4 or more", 6, 5, 1, 0, 0, false},
      {"row does not allow it", 1, 5, 0, 0, 0, false},
      {"same mode again", 5, 5, 1, 0, 0, false},
      {"crash hold running", 1, 5, 1, 30, 0, false},
      {"local player's car tilted", 1, 5, 1, 0, 0x300000, false},
  };
  for (const Case& k : cases) {
    // A nonzero transition keeps the row's normal offset from being copied, so the offset stays 1
    // unless the alternate one, -7, is taken.
    set_row(k.mode, kCmTransition, 4);
    set_row(k.mode, kCmAltAllowed, x86_i32(k.allowed));
    set_row_vec(k.mode, kCmAltOffset, -7, -8, -9);
    guest_w32(car_at(2) + 20, x86_u32(k.local_roll));
    guest_w32(kCrashViewTimer, k.crash);
    set_cam(kCamMode, k.old);
    set_cam(kCamOffset, 1);
    cpu.eax = kMainCamera;
    cpu.edx = x86_u32(k.mode);
    call_routine(kCamSetMode);
    EXPECT_EQ(cam(kCamOffset), k.alternate ? -7 : 1) << k.name;
    if (k.alternate) {
      EXPECT_EQ(cam(kCamOffset + 8), -9) << k.name;
    }
  }
}

TEST_F(CameraModesTest, AttachTakesTheAnchorAndSetsTheMode) {
  // With set mode faked, what the record holds afterwards is attach's own work.
  FakeRoutine& set_mode = fake_routine(kCamSetMode);
  guest_w16(node(9) + kTnHeading, 0x0800);
  put_car(4, 9, 0x1400, 0x2400, 0x3400);
  const uint32_t pos = car_at(4), angles = car_at(4) + 12;
  // Fills the record with a pattern, so that an expected 0 has to be a real write and not memory
  // that was clear before.
  for (uint32_t off = 0; off < kCameraRecordBytes; off += 4) set_cam(off, 0x5A5A5A5A);
  // A different old target makes this attach a change of car, which is what makes it take the
  // heading from node 9: 0x0800 << 10 = 0x200000.
  set_cam(kCamTarget, x86_i32(car_at(1)));
  const uint32_t esp = cpu.esp;
  cpu.eax = kMainCamera;
  cpu.edx = pos;
  cpu.ebx = angles;
  cpu.ecx = car_at(4);
  // The mode, 12, goes on the stack because all four registers are in use for the camera,
  // position, angles and car.
  call_stdcall(cpu, kCamAttach, 0x401000, {12});
  EXPECT_EQ(cpu.esp, esp) << "the routine removes its stack argument";
  EXPECT_EQ(guest_r32(kMainCamera + kCamAnchor), pos);
  EXPECT_EQ(cam(kCamPosition), guest_rs32(pos));
  EXPECT_EQ(cam(kCamPosition + 8), guest_rs32(pos + 8));
  EXPECT_EQ(guest_r32(kMainCamera + kCamAnchorAngles), angles);
  for (uint32_t i = 0; i < 3; ++i) {
    EXPECT_EQ(guest_r32(kMainCamera + kCamAngles + 4 * i), guest_r32(angles + 4 * i));
    EXPECT_EQ(guest_r32(kMainCamera + kCamViewAngles + 4 * i), guest_r32(angles + 4 * i));
    EXPECT_EQ(cam(kCamOffsetX + 4 * i), 0);
    EXPECT_EQ(cam(kCamAngle0 + 4 * i), 0);
  }
  EXPECT_EQ(cam(kCamNode), 9);
  EXPECT_EQ(cam(kCamRefresh), 1);
  EXPECT_EQ(cam(kCamCleared8), 0);
  EXPECT_EQ(cam(kCamRequestedMode), 12);
  EXPECT_EQ(cam(kCamHeading), 0x0800 << 10);
  EXPECT_EQ(guest_r32(kMainCamera + kCamTarget), car_at(4));
  ASSERT_EQ(set_mode.calls.size(), 1u);
  EXPECT_EQ(set_mode.calls[0].regs.eax, kMainCamera);
  EXPECT_EQ(set_mode.calls[0].regs.edx, 12u);

  // The same target again keeps the heading.
  set_cam(kCamHeading, 5);
  cpu.eax = kMainCamera;
  cpu.edx = pos;
  cpu.ebx = angles;
  cpu.ecx = car_at(4);
  call_stdcall(cpu, kCamAttach, 0x401000, {3});
  EXPECT_EQ(cam(kCamHeading), 5);
}

// Placement turns a car address and a mode into an attach call: the car itself is the position,
// the car plus 12 the angles, and the mode moves from ebx to the stack. A car address of 0 makes
// it return with the record untouched and without attaching.
TEST_F(CameraModesTest, SetPlacementAttachesToTheCarOrDoesNothing) {
  FakeRoutine& attach = fake_routine(kCamAttach);
  // The fake must remove its one stack word as the real attach does, or the stack pointer would
  // not match at the end.
  attach.pop_bytes = 4;
  const auto before = record();
  const uint32_t esp = cpu.esp;
  cpu.eax = kMainCamera;
  cpu.edx = 0;
  cpu.ebx = 4;
  call_routine(kCamSetPlacement);
  EXPECT_TRUE(attach.calls.empty());
  EXPECT_EQ(record(), before);
  cpu.eax = kMainCamera;
  cpu.edx = car_at(5);
  cpu.ebx = 7;
  call_routine(kCamSetPlacement);
  EXPECT_EQ(cpu.esp, esp);
  ASSERT_EQ(attach.calls.size(), 1u);
  EXPECT_EQ(attach.calls[0].regs.eax, kMainCamera);
  EXPECT_EQ(attach.calls[0].regs.edx, car_at(5));
  EXPECT_EQ(attach.calls[0].regs.ebx, car_at(5) + 12);
  EXPECT_EQ(attach.calls[0].regs.ecx, car_at(5));
  EXPECT_EQ(attach.calls[0].stack.at(0), 7u);
}

// Sets up the choice of the next mode and car. Placement and set mode are faked, so a pick shows
// up as their recorded arguments and the record changes only where the picking routine itself
// writes.
class PickTargetTest : public CameraModesTest {
 protected:
  void SetUp() override {
    CameraModesTest::SetUp();
    placement = &fake_routine(kCamSetPlacement);
    set_mode = &fake_routine(kCamSetMode);
    // Every row leads to mode 4 by each of its three cycle fields, so a test only has to write the
    // links it is about, and a walk through other rows ends at a mode that is taken without a
    // range question.
    for (int32_t m = 0; m < 14; ++m) {
      set_row(m, kCmNextRacing, 4);
      set_row(m, kCmNextIdle, 4);
      set_row(m, kCmNextRacingOwn, 4);
    }
  }
  void pick() {
    cpu.eax = kMainCamera;
    call_routine(kCamPickTarget);
  }
  FakeRoutine *placement = nullptr, *set_mode = nullptr;
};

// In the racing phase the next mode comes from one of two fields of the current row. The own-car
// field, giving 3, is used only when the watched car is the local one and neither hold word is
// set; otherwise the other field gives 5. With a crash hold running, the candidate 3 is dropped
// and nothing is placed, set or written.
TEST_F(PickTargetTest, RacingTakesTheRowsCycle) {
  struct Case {
    const char* name;
    uint32_t watched, local;
    uint16_t hold;
    uint32_t moved, crash;
    int32_t expect;           // mode placed and set; -1 none
    uint32_t placed_camera;   // camera given to the placement
  };
  const Case cases[] = {
      {"own car: +36", 0, 0, 0, 0, 0, 3, kMainCamera},
      {"watching another car: +28", 1, 0, 0, 0, 0, 5, kMainCamera},
      {"link hold: +28", 0, 0, 1, 0, 0, 5, kMainCamera},
      {"set-up flag: +28", 0, 0, 0, 1, 0, 5, kMainCamera},
      {"crash hold keeps an in-car candidate", 0, 0, 0, 0, 9, -1, 0},
  };
  for (const Case& k : cases) {
    placement->calls.clear();
    set_mode->calls.clear();
    guest_w32(kRacePhase, 1);
    set_cam(kCamMode, 2);
    set_cam(kCamRequestedMode, 0x44);
    set_row(2, kCmNextRacingOwn, 3);
    set_row(2, kCmNextRacing, 5);
    guest_w32(kWatchedCarIndex, k.watched);
    guest_w32(kLocalPlayerIndex, k.local);
    guest_w16(kLinkWatchOnly, k.hold);
    guest_w32(kViewMovedWord, k.moved);
    guest_w32(kCrashViewTimer, k.crash);
    // Cleared before each pick, so a 1 afterwards comes from this pick. It is expected only when
    // the chosen mode is kModeWatchArm.
    guest_w32(kWatchLatch, 0);
    pick();
    if (k.expect < 0) {
      EXPECT_TRUE(placement->calls.empty()) << k.name;
      EXPECT_TRUE(set_mode->calls.empty()) << k.name;
      EXPECT_EQ(cam(kCamRequestedMode), 0x44) << k.name;
      EXPECT_EQ(cam(kCamMode), 2) << k.name;
      continue;
    }
    ASSERT_EQ(placement->calls.size(), 1u) << k.name;
    EXPECT_EQ(placement->calls[0].regs.eax, k.placed_camera) << k.name;
    EXPECT_EQ(placement->calls[0].regs.edx, car_at(k.watched)) << k.name;
    EXPECT_EQ(x86_i32(placement->calls[0].regs.ebx), k.expect) << k.name;
    ASSERT_EQ(set_mode->calls.size(), 1u) << k.name;
    EXPECT_EQ(x86_i32(set_mode->calls[0].regs.edx), k.expect) << k.name;
    EXPECT_EQ(guest_r32(kWatchLatch), k.expect == kModeWatchArm ? 1u : 0u) << k.name;
  }
}

// Outside the racing phase a set latch lets a watch mode go ahead of the row's cycle. A pursuer in
// range gives mode 7 on car 2, and a rival in range gives mode 6 on the other one of cars 0 and 1.
// Taking either clears the latch.
TEST_F(PickTargetTest, WatchModesWhenNotRacing) {
  struct Case {
    const char* name;
    int32_t current, idle_next;
    uint32_t offered, pursuit, latch;
    uint32_t pursuer_answer, rival_answer;
    uint32_t local;
    int32_t expect;
    uint32_t expect_car;
    uint32_t latch_after;
  };
  // In the first two cases only the latch differs: with 1 the pursuer wins and mode 7 is placed,
  // with 0 the row's mode 4 is. From mode 10 the rival is passed over and the latch stays set. A
  // row that leads to 7 with no pursuit offered ends in mode 0.
  const Case cases[] = {
      {"pursuer in range takes mode 7", 2, 4, 1, 1, 1, 1, 0, 0, 7, 2, 0},
      {"latch clear: cycle row", 2, 4, 1, 1, 0, 1, 0, 0, 4, 0, 0},
      {"rival in range takes mode 6, car 1", 2, 4, 0, 0, 1, 0, 1, 0, 6, 1, 0},
      {"rival for the second player is car 0", 2, 4, 0, 0, 1, 0, 1, 1, 6, 0, 0},
      {"rival not offered from mode 10", 10, 4, 0, 0, 1, 0, 1, 0, 4, 0, 1},
      {"mode 7 not offered becomes 0", 2, 7, 0, 0, 0, 0, 0, 0, 0, 0, 0},
      {"idle cycle into 5 arms the latch", 2, 5, 0, 0, 0, 0, 0, 0, 5, 0, 1},
  };
  for (const Case& k : cases) {
    placement->calls.clear();
    set_mode->calls.clear();
    guest_w32(kRacePhase, 0);
    guest_w32(kCrashViewTimer, 0);
    set_cam(kCamMode, k.current);
    set_row(k.current, kCmNextIdle, k.idle_next);
    guest_w32(kRacePursuitOffered, k.offered);
    guest_w32(kRacePursuitFlag, k.pursuit);
    guest_w32(kWatchLatch, k.latch);
    guest_w32(kWatchedCarIndex, 0);
    guest_w32(kLocalPlayerIndex, k.local);
    pursuer->eax = k.pursuer_answer;
    rival->eax = k.rival_answer;
    pick();
    ASSERT_EQ(placement->calls.size(), 1u) << k.name;
    EXPECT_EQ(x86_i32(placement->calls[0].regs.ebx), k.expect) << k.name;
    EXPECT_EQ(placement->calls[0].regs.edx, car_at(k.expect_car)) << k.name;
    EXPECT_EQ(guest_r32(kWatchLatch), k.latch_after) << k.name;
    ASSERT_EQ(set_mode->calls.size(), 1u) << k.name;
    EXPECT_EQ(x86_i32(set_mode->calls[0].regs.edx), k.expect) << k.name;
    // Puts back the default link from SetUp, so a special successor such as 7 or 5 does not stay
    // in the row for later cases.
    set_row(k.current, kCmNextIdle, 4);
  }
  // The range questions are asked with the bounds of the rules.
  ASSERT_FALSE(pursuer->calls.empty());
  // The bounds are signed, -1 to 12 for the pursuer and -10 to 12 for the rival. The calls are not
  // cleared between cases, so index 0 is the first question asked in the whole table.
  EXPECT_EQ(x86_i32(pursuer->calls[0].regs.eax), -1);
  EXPECT_EQ(x86_i32(pursuer->calls[0].regs.edx), 12);
  ASSERT_FALSE(rival->calls.empty());
  EXPECT_EQ(x86_i32(rival->calls[0].regs.eax), -10);
  EXPECT_EQ(x86_i32(rival->calls[0].regs.edx), 12);
}

// Follows the links 2 to 6 to 7 to 12. Mode 6 is refused because no rival is in range and mode 7
// because no pursuer is, and each refused mode is stored as the current one so that its own row
// gives the next candidate. Mode 12 is then placed and set once.
TEST_F(PickTargetTest, AnUnavailableWatchModePassesOnToTheNextRow) {
  guest_w32(kRacePhase, 1);
  guest_w32(kWatchedCarIndex, 0);
  guest_w32(kLocalPlayerIndex, 0);
  set_cam(kCamMode, 2);
  set_row(2, kCmNextRacingOwn, 6);
  set_row(6, kCmNextRacingOwn, 7);
  set_row(7, kCmNextRacingOwn, 12);
  guest_w32(kRacePursuitFlag, 1);
  rival->eax = 0;
  pursuer->eax = 0;
  pick();
  EXPECT_EQ(cam(kCamMode), 7) << "each unavailable candidate became the current mode in turn";
  ASSERT_EQ(placement->calls.size(), 1u);
  EXPECT_EQ(x86_i32(placement->calls[0].regs.ebx), 12);
  ASSERT_EQ(set_mode->calls.size(), 1u);
  EXPECT_EQ(x86_i32(set_mode->calls[0].regs.edx), 12);
}

// Rows 6 and 7 point at each other and both are refused, so the walk would never finish by itself.
// The routine has to notice this and return, leaving the requested mode at 9 and calling neither
// placement nor set mode.
TEST_F(PickTargetTest, ACycleOfOnlyUnavailableWatchModesEndsWithoutAChange) {
  guest_w32(kRacePhase, 1);
  set_cam(kCamMode, 6);
  set_cam(kCamRequestedMode, 9);
  set_row(6, kCmNextRacingOwn, 7);
  set_row(7, kCmNextRacingOwn, 6);
  guest_w32(kRacePursuitFlag, 1);
  rival->eax = 0;
  pursuer->eax = 0;
  pick();
  EXPECT_TRUE(placement->calls.empty());
  EXPECT_TRUE(set_mode->calls.empty());
  EXPECT_EQ(cam(kCamRequestedMode), 9);
}

TEST_F(CameraModesTest, MainNodeHeadingAndViewReset) {
  // The node heading is read as a signed 16-bit value: 0xFFF0 is -16, and shifted left by 10 it
  // becomes -16384. Reading it as unsigned would give a large positive heading instead.
  guest_w16(node(17) + kTnHeading, 0xFFF0);
  set_cam(kCamNode, 17 + 128);  // the node is masked before it indexes the table
  cpu.ebx = 0x77;
  call_routine(kCamAlignToTrack);
  EXPECT_EQ(cam(kCamHeading), x86_i32(0xFFFFFFF0u << 10));
  EXPECT_EQ(cpu.ebx, 0x77u);

  // Setting the main node does something only when the node changes. Then it stores the node and
  // adds one to the refresh count, here from 4 to 5.
  set_cam(kCamNode, 5);
  set_cam(kCamRefresh, 4);
  cpu.eax = 5;
  call_routine(kCamSetMainNode);
  EXPECT_EQ(cam(kCamRefresh), 4) << "same node: nothing";
  cpu.eax = 6;
  call_routine(kCamSetMainNode);
  EXPECT_EQ(cam(kCamNode), 6);
  EXPECT_EQ(cam(kCamRefresh), 5);

  std::vector<std::string> order;
  // Aligning is faked only now, after the real routine has been checked above. The shared list
  // records the order across four routines, which separate call lists could not show: the heading
  // is aligned and the views set up before the projection and the activation use them.
  fake_routine(kCamAlignToTrack).body = [&](GuestCpuState&) { order.push_back("align"); };
  fake_routine(kViewSetupAll).body = [&](GuestCpuState&) { order.push_back("setup"); };
  fake_routine(kSetViewProjection).body = [&](GuestCpuState& c) {
    order.push_back("projection " + std::to_string(c.eax - kViewDescriptors) + " " + std::to_string(c.edx));
  };
  fake_routine(kViewActivate).body = [&](GuestCpuState& c) {
    order.push_back("activate " + std::to_string(c.eax == kMainCamera) + " " + std::to_string(c.edx));
  };
  // Points the primary view at the second descriptor, so the projection's expected 32 can only
  // come from the camera record.
  guest_w32(kMainCamera + kCamPrimaryView, kViewDescriptors + 32);
  call_routine(kCamResetMainView);
  EXPECT_EQ(order, (std::vector<std::string>{"align", "setup", "projection 32 0", "activate 1 0"}));
}

}  // namespace

namespace {

// Needs no guest memory, since it only reads the table that ties each address to a routine's name.
// It pins which routine answers at addresses that are easy to mix up.
TEST(CameraRoutineTable, TheCameraAndViewRoutinesAreInTheProgramsTable) {
  const RoutineTableView table = routine_table();
  // The first row with the address wins. An address that is not in the table gives an empty name,
  // so the comparison fails with a readable message.
  auto name_at = [&](uint32_t address) -> std::string {
    for (size_t i = 0; i < table.count; ++i)
      if (table.rows[i].address == address) return table.rows[i].name;
    return "";
  };
  // The entry some callers name view_apply_layout is the one taking the current camera's view.
  EXPECT_EQ(name_at(kViewApplyLayoutCurrent), "view_apply_layout_current");
  EXPECT_EQ(name_at(kViewApplyLayout), "view_apply_layout");
  // The widescreen view's hook takes the camera mode routine's place; it runs the routine itself.
  EXPECT_EQ(name_at(kCamSetMode), "wide_cam_set_mode");
}

}  // namespace
