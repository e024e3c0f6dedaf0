// The per-step camera update and its helpers, against the formulas and against the geometry of a
// synthetic road: the offset turned into world space, the aim along the road, the glide and the
// heading damping of transitions, the snap to a far target, the side following, the height on the
// road's slope and above its surface, and the lateral limit.
#include <cmath>
#include <random>
#include <string>
#include <vector>

#include "tests/game/scene/camera_fixture.h"

using namespace camera_test;

namespace {

// Far enough from both ends of the circuit that the nodes 12 or 13 away need no wrap.
constexpr uint32_t kCarNode = 100;
// The aim direction is scaled with 8 fraction bits: up to 1/256 radian off, in 24-bit units.
constexpr int32_t kAimTolerance = 0x2C00;

// Gives each test a straight road along z and 14 identical mode rows: 2 up, 6 behind, aiming 20
// ahead, without side following or glides. A test then changes just the fields it is about.
class CameraUpdateTest : public CameraTest {
 protected:
  void wr_point(double x, double y, double z) {
    guest_w32(kScratch, x86_u32(fx(x)));
    guest_w32(kScratch + 4, x86_u32(fx(y)));
    guest_w32(kScratch + 8, x86_u32(fx(z)));
  }
  void SetUp() override {
    CameraTest::SetUp();
    // The circuit has to be open before lay_straight and the node writes of the tests, which fill
    // its 512 nodes.
    open_circuit(128);
    lay_straight(0);
    guest_w32(kCurrentCamera, kMainCamera);
    for (int32_t m = 0; m < 14; ++m) {
      set_row(m, kCmView, 0);
      set_row_vec(m, kCmOffset, 0, fx(2), fx(-6));
      set_row(m, kCmLookAhead, fx(20));
      set_row(m, kCmAimKind, 0);
      set_row(m, kCmSmoothing, 2);
      set_row(m, kCmGlideKind, 0);
      set_row(m, kCmTransition, 0);
      // A negative follow-up means that no other mode is entered when a transition ends.
      set_row(m, kCmFollowUp, -1);
      // The largest value keeps the forward limit out of reach; the transition cases lower it to
      // make it act.
      set_row(m, kCmForwardLimit, 0x7FFFFFFF);
    }
  }
  // The main camera following car 0 in `mode`, its offset the row's, no transition.
  void follow(int32_t mode, uint32_t car_node = kCarNode) {
    // This puts the car down anew, so tests that turn the car or move it off its node do so after
    // follow.
    put_car(0, car_node);
    set_cam(kCamMode, mode);
    guest_w32(kMainCamera + kCamTarget, car_at(0));
    guest_w32(kMainCamera + kCamAnchor, car_at(0));
    // The car keeps pitch, heading and roll at +12, +16 and +20, and the camera reads them through
    // this pointer.
    guest_w32(kMainCamera + kCamAnchorAngles, car_at(0) + 12);
    // The offset is copied from the row as it stands now. A test that changes the row later has to
    // set the camera's offset too, if the mode reads it from there.
    for (uint32_t i = 0; i < 3; ++i) set_cam(kCamOffset + 4 * i, guest_rs32(row(mode) + kCmOffset + 4 * i));
    // The camera starts on the car itself, so an aim taken from the previous position begins at
    // the car unless the test moves it.
    for (uint32_t i = 0; i < 3; ++i) set_cam(kCamPosition + 4 * i, guest_rs32(car_at(0) + 4 * i));
    set_cam(kCamNode, x86_i32(car_node));
    set_cam(kCamTransition, 0);
    set_cam(kCamHeading, 0);
  }
  void update() {
    cpu.eax = kMainCamera;
    // Marker values: the routine must hand ebx and esi back unchanged and return the camera record
    // in eax.
    cpu.ebx = 0x1234;
    cpu.esi = 0x5678;
    call_routine(kCamUpdate);
    EXPECT_EQ(cpu.eax, kMainCamera);
    EXPECT_EQ(cpu.ebx, 0x1234u);
    EXPECT_EQ(cpu.esi, 0x5678u);
  }
  double pos(uint32_t axis) const { return unfx(cam(kCamPosition + 4 * axis)); }
  // Folds an angle difference into half a turn either way: 0xFFFFF0 becomes -0x10. The remainder
  // keeps the sign of a, so both corrections are needed; 64 bits keep the caller's subtraction
  // from overflowing.
  static int32_t wrap24(int64_t a) {
    a %= 0x1000000;
    if (a > 0x800000) a -= 0x1000000;
    if (a < -0x800000) a += 0x1000000;
    return static_cast<int32_t>(a);
  }
};

// --- helpers ----------------------------------------------------------------------------------

TEST_F(CameraUpdateTest, HorizontalDistanceAgainstTheRoot) {
  struct Case {
    double ax, ay, az, bx, by, bz;
  };
  // The heights differ on purpose, by 150 in the first case, which must still give 5 from the
  // sides 3 and 4.
  const Case cases[] = {{3, 100, 4, 0, -50, 0}, {-7.25, 0, 2.5, 1.5, 0, -9}, {0.01, 0, 0.02, 0, 0, 0}, {60, 1, -80, 0, 0, 0},
                        {5, 1, 5, 5, 9, 5}};
  for (const Case& k : cases) {
    const uint32_t a = kScratch, b = kScratch + 12;
    const int32_t v[6] = {fx(k.ax), fx(k.ay), fx(k.az), fx(k.bx), fx(k.by), fx(k.bz)};
    for (uint32_t i = 0; i < 6; ++i) guest_w32(kScratch + 4 * i, x86_u32(v[i]));
    // The expected distance uses the values after conversion to fixed point, so their rounding is
    // not charged to the routine; that matters for inputs as small as 0.01.
    const double dx = unfx(v[0]) - unfx(v[3]), dz = unfx(v[2]) - unfx(v[5]);
    cpu.eax = a;
    cpu.edx = b;
    const double got = unfx(x86_i32(call_routine(kCamHorizontalDistance)));
    EXPECT_NEAR(got, std::sqrt(dx * dx + dz * dz), 4.0 / 256) << k.ax << " " << k.az;
    // The second pointer must survive the call in edx.
    EXPECT_EQ(cpu.edx, b);
  }
}

TEST_F(CameraUpdateTest, RotateOffsetIsTheInverseViewRotation) {
  std::mt19937 rng(7);
  std::uniform_int_distribution<int32_t> angle(-0x800000, 0x7FFFFF);
  std::uniform_real_distribution<double> coord(-40, 40);
  for (int i = 0; i < 40; ++i) {
    // The low byte is cleared because the sines work on 16-bit angles; otherwise the double
    // reference would turn by a slightly different angle.
    const int32_t p = angle(rng) & ~0xFF, r = angle(rng) & ~0xFF, y = angle(rng) & ~0xFF;
    const double v[3] = {coord(rng), coord(rng), coord(rng)};
    for (uint32_t k = 0; k < 3; ++k) guest_w32(kScratch + 4 * k, x86_u32(fx(v[k])));
    // v x RotX(-p) x RotZ(-r) x RotY(-y), row vectors, in double.
    const double cp = std::cos(-radians24(p)), sp = std::sin(-radians24(p));
    const double cr = std::cos(-radians24(r)), sr = std::sin(-radians24(r));
    const double cy = std::cos(-radians24(y)), sy = std::sin(-radians24(y));
    // The vector goes through X, then Z, then Y. Rotations do not commute, so another order would
    // give another point.
    double a[3] = {v[0], v[1] * cp + v[2] * sp, -v[1] * sp + v[2] * cp};                 // X: rows (1,0,0),(0,c,-s),(0,s,c)
    double b[3] = {a[0] * cr + a[1] * sr, -a[0] * sr + a[1] * cr, a[2]};                 // Z: rows (c,-s,0),(s,c,0),(0,0,1)
    const double w[3] = {b[0] * cy - b[2] * sy, b[1], b[0] * sy + b[2] * cy};            // Y: rows (c,0,s),(0,1,0),(-s,0,c)
    const uint32_t esp = cpu.esp;
    cpu.eax = kScratch;
    cpu.edx = kScratch + 16;
    cpu.ebx = x86_u32(p);
    cpu.ecx = x86_u32(r);
    // The yaw goes on the stack, the other two angles in ebx and ecx. The routine removes its
    // argument itself, which the check of esp below confirms.
    call_stdcall(cpu, kCamRotateOffset, 0x401000, {x86_u32(y)});
    EXPECT_EQ(cpu.esp, esp);
    for (uint32_t k = 0; k < 3; ++k)
      EXPECT_NEAR(unfx(guest_rs32(kScratch + 16 + 4 * k)), w[k], 0.02) << "case " << i << " axis " << k;
  }
}

TEST_F(CameraUpdateTest, OffsetMotionByDivisionOrShift) {
  struct Case {
    const char* name;
    int32_t target, offset;
    uint32_t n, kind;
    int32_t velocity;  // per component; unchanged (0x99) when n is 0
  };
  // Kind 1 divides toward zero: -100 / 3 is -33. Kind 0 shifts and rounds down: -100 >> 3 is -13,
  // not -12. A count of 33 acts as 1, so 64 becomes 32.
  const Case cases[] = {{"divide, truncating", 100, 0, 3, 1, 33},      {"divide negative", -100, 0, 3, 1, -33},
                        {"shift, arithmetic", -100, 0, 3, 0, -13},    {"shift count mod 32", 64, 0, 33, 0, 32},
                        {"n = 0 leaves the velocity", 100, 0, 0, 1, 0x99}};
  for (const Case& k : cases) {
    for (uint32_t i = 0; i < 3; ++i) {
      // The targets are one, two and three times the value, so a routine that reused the first
      // component for the others would be noticed.
      guest_w32(kScratch + 4 * i, x86_u32(k.target * (int32_t(i) + 1)));
      set_cam(kCamOffset + 4 * i, k.offset);
      // The marker tells an untouched velocity from one that was computed as zero.
      set_cam(kCamVelocity + 4 * i, 0x99);
    }
    cpu.eax = kMainCamera;
    cpu.edx = kScratch;
    cpu.ecx = k.n;
    cpu.ebx = k.kind;
    call_routine(kCamSetOffsetMotion);
    EXPECT_EQ(cam(kCamVelocity), k.velocity) << k.name;
    if (k.n == 3 && k.kind == 1) {
      // The third component is 300 / 3 = 100 for the first case and -100 for the second.
      EXPECT_EQ(cam(kCamVelocity + 8), k.target * 3 / 3) << k.name;
    }
  }
}

TEST_F(CameraUpdateTest, RoadHeightOnTheNodesPlane) {
  // Node 20 at the origin, node 21 one unit up and eight along z, the side vector half a unit
  // across and an eighth up: the plane through the three points.
  const uint32_t b = node(20), a = node(21);
  for (uint32_t i = 0; i < 3; ++i) guest_w32(b + kTnX + 4 * i, 0);
  guest_w32(a + kTnX, 0);
  guest_w32(a + kTnY, x86_u32(fx(1)));
  guest_w32(a + kTnZ, x86_u32(fx(8)));
  // A side component of 0x4000 stands for 0.5 and 0x1000 for 0.125. The point C then fits the
  // plane: 0.25 x 0.5 = 0.125, as A does with 0.125 x 8 = 1.
  guest_w16(b + kTnSideX, 0x4000);
  guest_w16(b + kTnSideY, 0x1000);
  guest_w16(b + kTnSideZ, 0);
  // Plane through B=(0,0,0), A=(0,1,8), C=(0.5,0.125,0): y = 0.25 x + 0.125 z.
  const double points[][2] = {{0, 0}, {2, 3}, {-4, 10}, {1.5, -6}};
  for (const auto& p : points) {
    // The point's own height of 77 must not matter; x and z alone select the place on the plane.
    wr_point(p[0], 77, p[1]);
    cpu.eax = 20;
    cpu.edx = kScratch;
    const double got = unfx(x86_i32(call_routine(kCamRoadHeight)));
    EXPECT_NEAR(got, 0.25 * p[0] + 0.125 * p[1], 1.0 / 1024) << p[0] << "," << p[1];
  }
  // A plane standing on edge (the side vector straight up) has no height.
  guest_w16(b + kTnSideX, 0);
  guest_w16(b + kTnSideY, 0x4000);
  wr_point(1, 0, 1);
  cpu.eax = 20;
  cpu.edx = kScratch;
  EXPECT_EQ(call_routine(kCamRoadHeight), kRoadHeightNone);
}

// --- the update --------------------------------------------------------------------------------

TEST_F(CameraUpdateTest, TrackFollowingPlacesAndAimsAlongTheRoad) {
  struct Case {
    const char* name;
    int16_t road_heading;  // 14-bit
    int32_t mode;
  };
  // Headings count 16384 to a turn: 0x0800 is an eighth, 45 degrees, and -0x0AAB is -60 degrees.
  const Case cases[] = {{"road along z, mode 4", 0, 4}, {"road at 45 degrees, mode 4", 0x0800, 4},
                        {"road at -60 degrees, mode 12", -0x0AAB, 12}, {"fallback mode turns by the aim pitch", 0x0400, 13}};
  for (const Case& k : cases) {
    // The road is laid first because follow then puts the car on its node.
    lay_straight(k.road_heading, fx(50), fx(-30));
    follow(k.mode);
    guest_w32(car_at(0) + 12, x86_u32(0x30000));  // the anchor's pitch and roll do not tilt these modes
    guest_w32(car_at(0) + 20, x86_u32(-0x20000));
    guest_w32(kReplayRollAdjust, 0x1400);
    const double h = k.road_heading * 2 * kPi / 16384.0;
    set_cam(kCamHeading, angle24(h));
    // The camera stood 5 above the car: the aim point, 20 ahead on the road, is looked down at.
    set_cam(kCamPosition + 4, guest_rs32(car_at(0) + 4) + fx(5));
    update();
    const double ax = unfx(guest_rs32(car_at(0))), ay = unfx(guest_rs32(car_at(0) + 4)), az = unfx(guest_rs32(car_at(0) + 8));
    const double aim_pitch = std::atan2(5.0, 20.0);
    // The offset (0, 2, -6) turned by the aim pitch in mode 13 only, then by the road's heading.
    const double p = k.mode == 13 ? aim_pitch : 0;
    // For mode 13 the pitch is about 14 degrees, so the offset (2 up, 6 back) becomes about 3.40
    // up and 5.34 back. In the other modes it stays 2 and 6.
    const double up = 2 * std::cos(p) + 6 * std::sin(p), back = 2 * std::sin(p) - 6 * std::cos(p);
    EXPECT_NEAR(pos(0), ax + back * std::sin(h), 0.01) << k.name;
    EXPECT_NEAR(pos(1), ay + up, 0.01) << k.name;
    EXPECT_NEAR(pos(2), az + back * std::cos(h), 0.01) << k.name;
    // The view looks from the previous position at the aim point: along the road (mode 13 takes
    // the camera heading, here the road's), down by the aim pitch; it does not roll with the car
    // but takes the replay's roll.
    EXPECT_LE(std::abs(wrap24(int64_t{cam(kCamViewAngles + 4)} - angle24(h))), kAimTolerance) << k.name;
    EXPECT_LE(std::abs(wrap24(int64_t{cam(kCamViewAngles)} - angle24(aim_pitch))), kAimTolerance) << k.name;
    EXPECT_EQ(cam(kCamViewAngles + 8), 0x1400) << k.name;
    EXPECT_EQ(cam(kCamAngles + 8), 0) << k.name;
    // The roll offset is the car's roll negated, which cancels it and leaves the camera level.
    EXPECT_EQ(cam(kCamAngle2), 0x20000) << k.name;
    for (uint32_t i = 0; i < 3; ++i) {
      EXPECT_EQ(cam(kCamViewPosition + 4 * i), cam(kCamPosition + 4 * i)) << k.name;
      EXPECT_EQ(cam(kCamAngles + 4 * i) & 0x3FF, 0) << k.name;
    }
  }
}

TEST_F(CameraUpdateTest, HeadingDampingWrapsTheDifference) {
  struct Case {
    const char* name;
    int32_t heading, target;
    uint32_t shift;
    int32_t expect;
  };
  // The step is the wrapped difference shifted down. For the second case 0 - 0x1900000 takes two
  // added turns to reach 0x700000, a quarter of which is 0x1C0000. The heading itself is not
  // wrapped, so 0x1AC0000 is expected.
  const Case cases[] = {
      {"0x900000 wraps to -0x700000", 0, 0x900000, 2, -0x700000 / 4},
      {"-0x1900000 wraps twice to 0x700000", 0x1900000, 0, 2, 0x1900000 + 0x700000 / 4},
      {"quarter of the way with shift 2", 0x100000, 0x500000, 2, 0x200000},
      {"half with shift 1", 0, -0x400000, 1, -0x200000},
      {"exactly half a turn stays", 0, 0x800000, 3, 0x100000},
  };
  for (const Case& k : cases) {
    follow(4);
    guest_w32(car_at(0) + 16, x86_u32(k.target));
    set_row(4, kCmSmoothing, x86_i32(k.shift));
    set_cam(kCamHeading, k.heading);
    // A counter of 5 leaves the transition running after this step, so the damped heading is seen
    // before the finish would replace it with the car's.
    set_cam(kCamTransition, 5);
    // Different speeds per axis: z must move by its own 0x300 in the one step.
    for (uint32_t i = 0; i < 3; ++i) set_cam(kCamVelocity + 4 * i, 0x100 * (int32_t(i) + 1));
    const int32_t z0 = cam(kCamOffset + 8);
    update();
    EXPECT_EQ(cam(kCamHeading), k.expect) << k.name;
    EXPECT_EQ(cam(kCamTransition), 4) << k.name;
    EXPECT_EQ(cam(kCamOffset + 8), z0 + 0x300) << k.name;
  }
}

TEST_F(CameraUpdateTest, TransitionsFinishAndEnterTheFollowUpMode) {
  // The mode change is recorded instead of carried out, so the test can see its arguments and the
  // record keeps what the update wrote.
  FakeRoutine& set_mode = fake_routine(kCamSetMode);
  struct Case {
    const char* name;
    uint32_t glide;
    int32_t z_gap, forward_limit, follow_up;
    uint32_t counter;
    bool finished;
  };
  // Three things end a transition: a small gap with glide kind 1, z past the forward limit, or the
  // counter running out. The limit case stands at -9, already past -10. A gap of 100 with glide
  // kind 0 is not enough.
  const Case cases[] = {
      {"within 6552 with division glide", 1, 6552, 0x7FFFFFFF, -1, 5, true},
      {"6553 away keeps gliding", 1, 6553, 0x7FFFFFFF, -1, 5, false},
      {"near but shift glide keeps gliding", 0, 100, 0x7FFFFFFF, -1, 5, false},
      {"forward limit reached", 0, fx(3), fx(-10), -1, 5, true},
      {"last update of the counter", 0, fx(3), 0x7FFFFFFF, -1, 1, true},
      {"follow-up mode entered", 1, 0, 0x7FFFFFFF, 11, 5, true},
  };
  for (const Case& k : cases) {
    set_mode.calls.clear();
    follow(4);
    guest_w32(car_at(0) + 16, x86_u32(0x123400));
    set_row(4, kCmGlideKind, x86_i32(k.glide));
    set_row(4, kCmForwardLimit, k.forward_limit);
    set_row(4, kCmFollowUp, k.follow_up);
    // Starts the offset behind its target of -6 by exactly the gap under test, in raw 16.16 units;
    // 6552 is just under 0.1.
    set_cam(kCamOffset + 8, fx(-6) - k.z_gap);
    // With zero velocity the step does not change the gap, so the boundary between 6552 and 6553
    // is tested exactly.
    for (uint32_t i = 0; i < 3; ++i) set_cam(kCamVelocity + 4 * i, 0);
    set_cam(kCamTransition, x86_i32(k.counter));
    // Differs from 11, so the check below shows that the follow-up replaced the requested mode.
    set_cam(kCamRequestedMode, 3);
    const int32_t view_before = cam(kCamViewAngles + 4);
    update();
    if (!k.finished) {
      // An unfinished glide leaves the gap as it was and uses up one count.
      EXPECT_EQ(cam(kCamOffset + 8), fx(-6) - k.z_gap) << k.name;
      EXPECT_EQ(cam(kCamTransition), x86_i32(k.counter) - 1) << k.name;
      continue;
    }
    // On finishing, the offset and the heading jump to their targets exactly, whatever was left of
    // the way.
    EXPECT_EQ(cam(kCamOffset + 8), fx(-6)) << k.name;
    EXPECT_EQ(cam(kCamHeading), 0x123400) << k.name;
    EXPECT_EQ(cam(kCamTransition), 0) << k.name;
    if (k.follow_up >= 0) {
      ASSERT_EQ(set_mode.calls.size(), 1u) << k.name;
      EXPECT_EQ(set_mode.calls[0].regs.edx, 11u) << k.name;
      EXPECT_EQ(cam(kCamRequestedMode), 11) << k.name;
      EXPECT_EQ(cam(kCamViewAngles + 4), view_before) << k.name << ": the update ends there";
    } else {
      EXPECT_TRUE(set_mode.calls.empty()) << k.name;
    }
  }
}

TEST_F(CameraUpdateTest, FarTargetsPullTheCameraAcrossTheCircuit) {
  // 128 chunks on a circle of radius 300: 512 nodes; the distance is taken around the circuit.
  for (uint32_t k = 0; k < 512; ++k) {
    const double a = 2 * kPi * k / 512;
    guest_w32(node(k) + kTnX, x86_u32(fx(300 * std::sin(a))));
    guest_w32(node(k) + kTnZ, x86_u32(fx(300 * std::cos(a))));
  }
  struct Case {
    const char* name;
    uint32_t chunks;  // the circuit length the distance is taken over
    uint32_t car_node, camera_node;
    bool snap;
  };
  // The shorter way round counts, with four nodes to a chunk. From 510 to 3 is 5 steps on 512
  // nodes, and from 398 to 3 is 5 on 400. A distance of 16 still follows; 17 snaps.
  const Case cases[] = {{"5 nodes across the start line", 128, 3, 510, false},
                        {"400 nodes: node 398 is 5 from node 3", 100, 3, 398, false},
                        {"16 nodes", 128, 200, 216, false},
                        {"17 nodes", 128, 200, 217, true},
                        {"far along the circuit", 128, 3, 300, true}};
  for (const Case& k : cases) {
    guest_w32(kTsChunkCount, k.chunks);
    follow(4, k.car_node);
    set_cam(kCamNode, x86_i32(k.camera_node));
    // The camera stands 40 units to the side, so the aim from there differs from the aim from the car.
    const double ax = unfx(guest_rs32(car_at(0))), az = unfx(guest_rs32(car_at(0) + 8));
    // The sideways shift makes the two outcomes visible: a snap moves the camera to the car before
    // aiming, which changes the yaw.
    set_cam(kCamPosition, guest_rs32(car_at(0)) + fx(40));
    update();
    // The aim point: 20 units along the chord between the nodes 12 behind and 12 ahead.
    const uint32_t ahead = node(k.car_node + 12), behind = node(k.car_node - 12);
    const double cx = unfx(guest_rs32(ahead + kTnX)) - unfx(guest_rs32(behind + kTnX));
    const double cz = unfx(guest_rs32(ahead + kTnZ)) - unfx(guest_rs32(behind + kTnZ));
    const double len = std::hypot(cx, cz);
    const double tx = ax + 20 * cx / len, tz = az + 20 * cz / len;
    const double from_x = k.snap ? ax : ax + 40;
    const int32_t expect_yaw = angle24(std::atan2(tx - from_x, tz - az));
    EXPECT_LE(std::abs(wrap24(int64_t{cam(kCamAngles + 4)} - expect_yaw)), kAimTolerance) << k.name;
  }
}

TEST_F(CameraUpdateTest, SideFollowingSetsTheRowsTargetOffset) {
  struct Case {
    const char* name;
    int32_t kind;
    double side;       // the car's distance right of its node
    uint8_t b0, b1;
    int16_t angle_b;
    double expect_x;   // row target offset x
  };
  // Kind 1 moves the offset against the car by 1.5 times its side distance, kind 2 by half of it.
  // In the third case the byte of 16 takes 1.0 off the side, leaving 1.0 and an offset of -1.5.
  const Case cases[] = {
      {"kind 1, side 2.0", 1, 2.0, 0, 0, 0, -3.0},
      {"kind 2, side 2.0", 2, 2.0, 0, 0, 0, -1.0},
      {"node bytes shift the side", 1, 2.0, 0, 16, 0, -(2.0 - 1.0) * 1.5},
      {"steep bank: no side offset", 1, 2.0, 0, 0, 64, 0.0},
  };
  for (const Case& k : cases) {
    follow(4);
    set_row(4, kCmAimKind, k.kind);
    // With glide kind 1 this is a divisor, so the velocity is a quarter of the way to the target:
    // -3.0 gives -0.75.
    set_row(4, kCmSmoothing, 4);
    set_row(4, kCmGlideKind, 1);
    set_row(4, kCmTransition, 0);
    const uint32_t n = node(kCarNode);
    guest_w8(n + kTnCameraByte0, k.b0);
    guest_w8(n + kTnCameraByte1, k.b1);
    guest_w16(n + kTnAngleB, static_cast<uint16_t>(k.angle_b));
    // The road runs along z, so moving the car in x moves it straight across.
    guest_w32(car_at(0), x86_u32(guest_rs32(n + kTnX) + fx(k.side)));
    // The update writes its target into the row, and follow would carry that into the next case.
    // Clearing the offset makes each velocity start from 0.
    for (uint32_t i = 0; i < 3; ++i) set_cam(kCamOffset + 4 * i, 0);
    update();
    EXPECT_EQ(guest_rs32(row(4) + kCmOffset), fx(k.expect_x)) << k.name;
    EXPECT_EQ(cam(kCamTransition), 1) << k.name << ": set to 2, then one glide step";
    EXPECT_EQ(cam(kCamVelocity), fx(k.expect_x) / 4) << k.name;
  }
}

TEST_F(CameraUpdateTest, LateralLimitPutsTheCameraBackOnTheSide) {
  struct Case {
    const char* name;
    int16_t heading;  // 14-bit
    double offset_x;  // camera frame
    bool clamped;
    double side;      // expected across-road coordinate when clamped
  };
  // Right side 16 / 8 = 2.0, left side 24 / 8 = 3.0.
  const Case cases[] = {{"1.0 beyond the right side", 0, 3.0, true, 2.0},
                        {"inside", 0, 1.5, false, 0},
                        {"beyond the left side", 0, -5.0, true, -3.0},
                        {"turned road, beyond the right", 0x0600, 3.0, true, 2.0},
                        {"turned road, beyond the left", -0x0900, -4.0, true, -3.0}};
  for (const Case& k : cases) {
    // The last two arguments are the left and right side in eighths of a unit, unequal so that a
    // swap of the sides would show.
    lay_straight(k.heading, fx(10), fx(5), 24, 16);
    // Set before follow, which copies the row's offset into the camera.
    set_row_vec(4, kCmOffset, fx(k.offset_x), fx(2), fx(-6));
    follow(4);
    update();
    // The limit applies at the node the camera ends up on, which lies behind the car, so the node
    // is read after the update.
    const uint32_t m = node(guest_r32(kMainCamera + kCamNode));
    const double a = -k.heading * 2 * kPi / 16384.0;
    const double dx = pos(0) - unfx(guest_rs32(m + kTnX)), dz = pos(2) - unfx(guest_rs32(m + kTnZ));
    // Projects onto the road's right-hand direction. For a heading h that is (cos h, -sin h),
    // hence the negated angle.
    const double across = dx * std::cos(a) + dz * std::sin(a);
    // Where the unclamped camera would stand: the car's position plus the turned offset.
    const double h = k.heading * 2 * kPi / 16384.0;
    const double free_x = unfx(guest_rs32(car_at(0))) + k.offset_x * std::cos(h) - 6 * std::sin(h);
    const double free_z = unfx(guest_rs32(car_at(0) + 8)) - k.offset_x * std::sin(h) - 6 * std::cos(h);
    const double fdx = free_x - unfx(guest_rs32(m + kTnX)), fdz = free_z - unfx(guest_rs32(m + kTnZ));
    const double along_free = fdz * std::cos(a) - fdx * std::sin(a);
    const double along = dz * std::cos(a) - dx * std::sin(a);
    if (k.clamped && k.heading == 0) {
      // On a road along z the sine is 0 and the cosine 1, so no rounding enters and the limit can
      // be checked to the bit.
      EXPECT_EQ(cam(kCamPosition) - guest_rs32(m + kTnX), fx(k.side)) << k.name << ": exactly on the limit";
    }
    if (k.clamped) {
      EXPECT_NEAR(across, k.side, 0.01) << k.name;
    } else {
      // An unclamped camera must stand exactly where the offset puts it, within rounding.
      EXPECT_NEAR(across, fdx * std::cos(a) + fdz * std::sin(a), 0.01) << k.name;
    }
    // The limit may move the camera across the road but not along it, so this holds with and
    // without a clamp.
    EXPECT_NEAR(along, along_free, 0.01) << k.name;
  }
}

TEST_F(CameraUpdateTest, HeightFollowsTheBlendedSlope) {
  struct Case {
    const char* name;
    int16_t angle_a0, angle_a1;  // 14-bit slopes of the car's node and the next
    int32_t progress;            // target +925
  };
  // In the third case a progress of 768 of 1536 weighs both nodes half: 0x0080 and 0x0180 blend to
  // 0x0100, the same slope as the first case.
  const Case cases[] = {{"climbing", 0x0100, 0x0100, 0}, {"falling", -0x0100, -0x0100, 0},
                        {"half way to a steeper node", 0x0080, 0x0180, 768 << 8}};
  for (const Case& k : cases) {
    follow(4);
    guest_w16(node(kCarNode) + kTnAngleA, static_cast<uint16_t>(k.angle_a0));
    guest_w16(node(kCarNode + 1) + kTnAngleA, static_cast<uint16_t>(k.angle_a1));
    guest_w32(car_at(0) + car::kWithinNode, x86_u32(k.progress));
    update();
    // The low eight bits of the progress are a fraction and do not take part in the blend.
    const double w = (k.progress >> 8) / 1536.0;
    const double slope16 = (k.angle_a0 * (1 - w) + k.angle_a1 * w) * 4;  // 16-bit angle
    // Climbing at 0x0100 gives 1024 x 0.75 = 768, a sine of about 0.0736 and a lift of -0.22, so
    // the camera stands about 1.78 above the car. Falling at the same slope gives about 2.44.
    const double g = slope16 > 0 ? slope16 * 0.75 : slope16 * 1.5;
    const double lift = 0.5 * std::sin(2 * kPi * g / 65536.0) * -6.0;
    // The sine is taken with 8 fraction bits before it scales the offset.
    EXPECT_NEAR(pos(1) - unfx(guest_rs32(car_at(0) + 4)), 2.0 + lift, 6.0 / 512 + 0.001) << k.name;
  }
}

TEST_F(CameraUpdateTest, CameraStaysAboveTheRoadOnlyWhereTheRoadHasAHeight) {
  struct Case {
    const char* name;
    int32_t motion;
    int16_t side_y;
    double offset_y;
    double expect_above_car;
  };
  // Flat road: the plane's height is 0 everywhere, so the limit is 6.0 above it.
  const Case cases[] = {{"on the road, high camera clamped", 4, 0, 10.0, 6.0},
                        {"on the road, low camera kept", 4, 0, 2.0, 2.0},
                        {"off the road: not clamped", 3, 0, 10.0, 10.0},
                        {"plane on edge: not clamped", 4, 0x4000, 10.0, 10.0}};
  for (const Case& k : cases) {
    // All nodes get the same side vector, because the camera's node is found by the update and
    // need not be the car's.
    for (uint32_t n = 0; n < 512; ++n) {
      guest_w16(node(n) + kTnSideX, k.side_y == 0 ? 0x4000 : 0);
      guest_w16(node(n) + kTnSideY, static_cast<uint16_t>(k.side_y));
      guest_w16(node(n) + kTnSideZ, 0);
    }
    set_row_vec(4, kCmOffset, 0, fx(k.offset_y), fx(-6));
    follow(4);
    guest_w32(car_at(0) + car::kMotionKind, x86_u32(k.motion));
    update();
    EXPECT_NEAR(pos(1), k.expect_above_car, 1.0 / 4096) << k.name;
  }
}

TEST_F(CameraUpdateTest, InCarCameraRidesWithTheBody) {
  follow(0);
  set_row_vec(0, kCmOffset, fx(0.5), fx(1.2), fx(0.25));
  // The camera's offset is written as well as the row, since follow has already copied the old
  // one.
  set_cam(kCamOffset, fx(0.5));
  set_cam(kCamOffset + 4, fx(1.2));
  set_cam(kCamOffset + 8, fx(0.25));
  const int32_t pitch = 0x40000, heading = 0x123400, roll = -0x30000;
  // The car is put down again, this time with its full attitude, which follow left out.
  put_car(0, kCarNode, pitch, heading, roll);
  guest_w32(kBodyMotionScale, x86_u32(fx(0.5)));
  guest_w32(car_at(0) + car::kBodyPitch, x86_u32(fx(2.0)));
  guest_w32(car_at(0) + car::kBodyRoll, x86_u32(fx(-4.0)));
  guest_w32(kHudDashShakeOffset, 0x1100);
  guest_w8(car_at(0) + car::kShakeTimerB, 3);
  guest_w8(car_at(0) + car::kShakeTimers, 5);
  guest_w32(car_at(0) + car::kShakeAmplitudeB, 80);
  guest_w32(car_at(0) + car::kShakeAmplitudeA, 48);
  // Each timer picks a table entry of four bytes: timer 3 reads +12 and timer 5 reads +20, so the
  // two shakes get the different scales 64 and 32.
  guest_w32(kFxScaleTable + 12, 64);
  guest_w32(kFxScaleTable + 20, 32);
  // Wrong on purpose: the in-car update has to set the node to the car's and the refresh bit
  // itself.
  set_cam(kCamNode, 7);
  set_cam(kCamRefresh, 0);
  update();
  // pitch offset = (0.5 >> 8)(2.0 >> 8) + dash pitch - 80 x 64 / 16; roll = (0.5 >> 9)(-4.0 >> 8) - 48 x 32 / 16.
  EXPECT_EQ(cam(kCamAngle0), 128 * 512 + 0x1100 - 320);
  // The body roll is scaled by one bit less than the pitch, 64 instead of 128, giving -65536 - 96
  // = -65632.
  EXPECT_EQ(cam(kCamAngle2), 64 * -1024 - 96);
  EXPECT_EQ(cam(kCamNode), x86_i32(kCarNode));
  EXPECT_EQ(cam(kCamRefresh) & 1, 1);
  // The heading is taken over at once, with no damping, so the view cannot lag behind the body.
  EXPECT_EQ(cam(kCamHeading), heading);
  // The eye point turns with the car's whole attitude: offset x RotX(-p) x RotZ(-r) x RotY(-h).
  const double cp = std::cos(-radians24(pitch)), sp = std::sin(-radians24(pitch));
  const double cr = std::cos(-radians24(roll)), sr = std::sin(-radians24(roll));
  const double cy = std::cos(-radians24(heading)), sy = std::sin(-radians24(heading));
  const double v[3] = {0.5, 1.2, 0.25};
  const double a[3] = {v[0], v[1] * cp + v[2] * sp, -v[1] * sp + v[2] * cp};
  const double b[3] = {a[0] * cr + a[1] * sr, -a[0] * sr + a[1] * cr, a[2]};
  const double w[3] = {b[0] * cy - b[2] * sy, b[1], b[0] * sy + b[2] * cy};
  for (uint32_t i = 0; i < 3; ++i)
    EXPECT_NEAR(pos(i) - unfx(guest_rs32(car_at(0) + 4 * i)), w[i], 0.01) << i;
  // Angles: anchor plus offsets, low bits cleared; no replay roll below mode 2.
  guest_w32(kReplayRollAdjust, 0x5000);
  update();
  // The offset is read back after the second update, so the sum is checked against the values that
  // update used.
  EXPECT_EQ(cam(kCamAngles), (pitch + cam(kCamAngle0)) & 0xFFFC00);
  EXPECT_EQ(cam(kCamAngles + 8), x86_i32(x86_u32(roll + cam(kCamAngle2)) & 0xFFFC00u));
  // The replay's roll of 0x5000 must leave no trace in this mode: both rolls have to be equal.
  EXPECT_EQ(cam(kCamViewAngles + 8), cam(kCamAngles + 8));
}

TEST_F(CameraUpdateTest, FixedOffsetModeAndWatchFallback) {
  follow(kModeFixed);
  // Written after follow, so the camera's own offset still holds the old row. The position checked
  // below has to come from the new one.
  set_row_vec(kModeFixed, kCmOffset, fx(3), fx(4), fx(26));
  // The car is turned by 0x300000, 67.5 degrees; a turned offset would miss the two position
  // checks by far.
  put_car(0, kCarNode, 0, 0x300000, 0);
  set_cam(kCamRefresh, 0);
  update();
  EXPECT_NEAR(pos(0), unfx(guest_rs32(car_at(0))) + 3, 1e-9);
  EXPECT_NEAR(pos(2), unfx(guest_rs32(car_at(0) + 8)) + 26, 1e-9) << "the offset is not turned";
  EXPECT_EQ(cam(kCamNode), x86_i32(kCarNode + 3)) << "26 units along: past the third node";
  EXPECT_EQ(cam(kCamRefresh), 1);

  // From here on the placement is recorded and not run, so a fallback shows as one call and leaves
  // the record alone.
  FakeRoutine& placement = fake_routine(kCamSetPlacement);
  struct Case {
    const char* name;
    int32_t mode;
    uint32_t in_range;
    int32_t watched_roll;
    bool fallback;
  };
  // The watched car is car 2 in mode 7 and car 1 in mode 6. The tilted case rolls it by 67.5
  // degrees while it is still in range, so the roll alone must trigger the fallback.
  const Case cases[] = {{"pursuer out of range", 7, 0, 0, true}, {"pursuer tilted", 7, 1, 0x300000, true},
                        {"pursuer fine", 7, 1, 0, false},       {"rival out of range", 6, 0, 0, true},
                        {"rival fine", 6, 1, 0, false}};
  for (const Case& k : cases) {
    placement.calls.clear();
    follow(k.mode);
    put_car(k.mode == 7 ? 2 : 1, kCarNode, 0, 0, k.watched_roll);
    // The local player is car 3, not the followed car 0, which shows whose car the fallback
    // attaches to.
    guest_w32(kLocalPlayerIndex, 3);
    pursuer->eax = k.in_range;
    rival->eax = k.in_range;
    // A marker for the view: if the fallback is taken the update ends early and must not overwrite
    // it.
    set_cam(kCamViewAngles + 4, 0x777);
    update();
    EXPECT_EQ(placement.calls.size(), k.fallback ? 1u : 0u) << k.name;
    if (k.fallback) {
      EXPECT_EQ(placement.calls[0].regs.edx, car_at(3)) << k.name;
      // The fallback asks for mode 13.
      EXPECT_EQ(placement.calls[0].regs.ebx, 13u) << k.name;
      EXPECT_EQ(cam(kCamViewAngles + 4), 0x777) << k.name;
    }
  }
}

TEST_F(CameraUpdateTest, PlacingTheCameraRunsModeAndUpdateTogether) {
  // The placement attaches, sets the mode and runs one update: the record is whole afterwards.
  lay_straight(0x0800, fx(20), fx(40));
  // The car's heading matches the road's 45 degrees, so the place behind the car and the aim along
  // the road can be checked with one angle.
  put_car(1, kCarNode, 0, angle24(kPi / 4), 0);
  for (uint32_t k = 0; k < 3; ++k) guest_w32(kViewDescriptors + kViewDescriptorBytes * k + kVdLayout, 0xFFFFFFFFu);
  set_row(4, kCmView, 1);
  set_cam(kCamMode, 4);
  // The camera starts on car 0, so ending on car 1 proves that the placement attached it.
  guest_w32(kMainCamera + kCamTarget, car_at(0));
  cpu.eax = kMainCamera;
  cpu.edx = car_at(1);
  cpu.ebx = 4;
  call_routine(kCamSetPlacement);
  EXPECT_EQ(guest_r32(kMainCamera + kCamTarget), car_at(1));
  EXPECT_EQ(cam(kCamMode), 4);
  EXPECT_EQ(guest_r32(kMainCamera + kCamPrimaryView), kViewDescriptorScreen);
  // 14-bit road units become 24-bit ones by a shift of 10: 0x200000 is an eighth of a turn.
  EXPECT_EQ(cam(kCamHeading), 0x0800 << 10);
  const double h = kPi / 4;
  const double ax = unfx(guest_rs32(car_at(1))), az = unfx(guest_rs32(car_at(1) + 8));
  EXPECT_NEAR(pos(0), ax - 6 * std::sin(h), 0.01);
  EXPECT_NEAR(pos(2), az - 6 * std::cos(h), 0.01);
  EXPECT_LE(std::abs(wrap24(int64_t{cam(kCamViewAngles + 4)} - angle24(h))), kAimTolerance);
  for (uint32_t i = 0; i < 3; ++i) EXPECT_EQ(cam(kCamViewPosition + 4 * i), cam(kCamPosition + 4 * i));
  EXPECT_EQ(guest_r32(kOverlayRedraw), 1u);
}

TEST_F(CameraUpdateTest, AimKindThreeTurnsWithTheCarsAttitude) {
  // Set before follow, so the camera already has the row's offset. With no gap left, glide kind 1
  // can finish within the single update.
  set_row_vec(4, kCmOffset, fx(0.5), fx(1.2), fx(-3));
  set_row(4, kCmAimKind, 3);
  set_row(4, kCmGlideKind, 1);
  const int32_t pitch = 0x50000, heading = 0x0A0000, roll = -0x40000;
  follow(4);
  put_car(0, kCarNode, pitch, heading, roll);
  // Starts slightly off the car's heading; damping alone would leave a remainder, so equality
  // below shows the finish.
  set_cam(kCamHeading, heading - 0x8000);
  // A marker that this aim kind has to leave in place, unlike aim kind 0, which writes the negated
  // roll here.
  set_cam(kCamAngle2, 0x777);
  guest_w32(kReplayRollAdjust, 0);
  update();
  EXPECT_EQ(cam(kCamHeading), heading) << "the glide finished on the car's heading";
  const double cp = std::cos(-radians24(pitch)), sp = std::sin(-radians24(pitch));
  const double cr = std::cos(-radians24(roll)), sr = std::sin(-radians24(roll));
  const double cy = std::cos(-radians24(heading)), sy = std::sin(-radians24(heading));
  const double v[3] = {0.5, 1.2, -3};
  const double a[3] = {v[0], v[1] * cp + v[2] * sp, -v[1] * sp + v[2] * cp};
  const double b[3] = {a[0] * cr + a[1] * sr, -a[0] * sr + a[1] * cr, a[2]};
  const double w[3] = {b[0] * cy - b[2] * sy, b[1], b[0] * sy + b[2] * cy};
  for (uint32_t i = 0; i < 3; ++i) EXPECT_NEAR(pos(i) - unfx(guest_rs32(car_at(0) + 4 * i)), w[i], 0.01) << i;
  // The view: the camera heading, five quarters of the car's pitch, the roll offset kept.
  EXPECT_EQ(cam(kCamAngle1), 0);
  // For the pitch 0x50000 five quarters are 0x64000, which leaves 0x14000 as the offset from the
  // car.
  EXPECT_EQ(cam(kCamAngle0), pitch * 5 / 4 - pitch);
  EXPECT_EQ(cam(kCamAngle2), 0x777);
  EXPECT_EQ(cam(kCamViewAngles), (pitch * 5 / 4) & 0xFFFC00);
  // The sum -0x40000 + 0x777 wraps to 0xFC0777, and clearing the low ten bits gives 0xFC0400.
  EXPECT_EQ(cam(kCamViewAngles + 8), x86_i32(x86_u32(roll + 0x777) & 0xFFFC00u));
}

}  // namespace
