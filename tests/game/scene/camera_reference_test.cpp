// The track-following branch of the camera update against a reference written from its formulas,
// bit for bit, over random cars on a sloping synthetic circuit. The reference uses the fakes'
// trigonometry and the 3D library's documented rounding (products cut to 16 fraction bits).
#include <cmath>
#include <random>

#include "game/flow/flow_fixed.h"
#include "tests/game/scene/camera_fixture.h"

using namespace camera_test;

namespace {

// Three raw 16.16 values, so 0x10000 is 1.0; the later shifts by 8 rely on this layout.
struct V {
  int32_t x, y, z;
};
using M = std::array<int32_t, 9>;

// The three helpers go through unsigned, so an overflow wraps as 32-bit registers do instead of
// being undefined for signed int.
int32_t wadd(int32_t a, int32_t b) { return x86_i32(x86_u32(a) + x86_u32(b)); }
int32_t wsub(int32_t a, int32_t b) { return x86_i32(x86_u32(a) - x86_u32(b)); }
int32_t wmul(int32_t a, int32_t b) { return x86_i32(x86_u32(a) * x86_u32(b)); }
// The shift rounds down, not toward zero: -1 >> 8 stays -1. Replacing it with a division would
// change low bits for negative values.
int32_t sr(int32_t a, int n) { return a >> n; }

M rot(int axis, int32_t angle24) {
  // Dropping 8 bits turns the 24-bit angle into the 16-bit one the sine takes, so angles that
  // differ in the low byte give the same matrix.
  const uint32_t a16 = x86_u32(angle24 >> 8);
  const int32_t s = sin16(a16), c = cos16(a16);
  if (axis == 0) return {0x10000, 0, 0, 0, c, -s, 0, s, c};
  if (axis == 1) return {c, 0, s, 0, 0x10000, 0, -s, 0, c};
  return {c, -s, 0, s, c, 0, 0, 0, 0x10000};
}
M mat_mul(const M& a, const M& b) {
  M r{};
  for (int i = 0; i < 3; ++i)
    for (int j = 0; j < 3; ++j) {
      int32_t sum = 0;
      // Each product is cut before it is added. Adding in 64 bits and cutting once, as rotate
      // does, can give a different last bit.
      for (int k = 0; k < 3; ++k) sum = wadd(sum, x86_fxmul(a[3 * i + k], b[3 * k + j]));
      r[3 * i + j] = sum;
    }
  return r;
}
// The offset turned into world space: ((v >> 8) x RotX(-p) RotZ(-r) RotY(-y)) << 8.
V rotate(const V& v, int32_t p, int32_t r, int32_t y) {
  const M m = mat_mul(mat_mul(rot(0, -p), rot(2, -r)), rot(1, -y));
  const int32_t s[3] = {v.x >> 8, v.y >> 8, v.z >> 8};
  int32_t o[3];
  for (int j = 0; j < 3; ++j) {
    // A row vector times the matrix, so the sum runs down column j. The 64-bit sum is cut once,
    // after all three products.
    const int64_t sum = int64_t{s[0]} * m[j] + int64_t{s[1]} * m[3 + j] + int64_t{s[2]} * m[6 + j];
    // Shifting back by 8 leaves the low byte of each result zero, matching the bits dropped from v
    // beforehand.
    o[j] = x86_i32(x86_u32(x86_fx_cut64(sum)) << 8);
  }
  return {o[0], o[1], o[2]};
}

class CameraReferenceTest : public CameraTest {
 protected:
  void SetUp() override {
    CameraTest::SetUp();
    open_circuit(128);
  }
  V node_pos(uint32_t k) const {
    const uint32_t n = node(k);
    return {guest_rs32(n + kTnX), guest_rs32(n + kTnY), guest_rs32(n + kTnZ)};
  }
};

TEST_F(CameraReferenceTest, TrackFollowingBitForBit) {
  // A fixed seed gives the same cars on each run, so the trial number printed by a failure can be
  // reproduced.
  std::mt19937 rng(21);
  // The ranges match across units: 0x60000 of a 24-bit turn and 0x180 of a 14-bit turn are both
  // about 8.4 degrees. The wiggle is up to 3.0 units.
  std::uniform_int_distribution<int32_t> small_angle(-0x60000, 0x60000), slope(-0x180, 0x180), wiggle(-0x30000, 0x30000);
  // The reference reads nodes from n - 12 to n + 13, so picks of 30 to 480 keep it within 18 to
  // 493, clear of the wrap at node 512.
  std::uniform_int_distribution<uint32_t> node_pick(30, 480), progress(0, 1535), mode_pick(0, 2);
  std::uniform_real_distribution<double> unit(-1, 1);
  // A circle of radius 300 with hills: each node's slope angle random.
  for (uint32_t k = 0; k < 512; ++k) {
    const double a = 2 * kPi * k / 512;
    const uint32_t n = node(k);
    guest_w32(n + kTnX, x86_u32(fx(300 * std::sin(a))));
    guest_w32(n + kTnY, x86_u32(fx(10 * std::sin(3 * a))));
    guest_w32(n + kTnZ, x86_u32(fx(300 * std::cos(a))));
    guest_w16(n + kTnHeading, static_cast<uint16_t>(16384 * k / 512));
    guest_w16(n + kTnAngleA, static_cast<uint16_t>(slope(rng)));
    guest_w8(n + kTnLeftSide, 60);
    guest_w8(n + kTnRightSide, 60);
  }
  const int32_t modes[3] = {4, 12, 13};
  for (int trial = 0; trial < 200; ++trial) {
    const int32_t mode = modes[mode_pick(rng)];
    const uint32_t n = node_pick(rng);
    const V np = node_pos(n);
    const uint32_t car = car_at(0);
    const V tp = {wadd(np.x, wiggle(rng)), wadd(np.y, wiggle(rng)), wadd(np.z, wiggle(rng))};
    const int32_t apitch = small_angle(rng), ayaw = x86_i32(x86_u32(angle24(-2 * kPi * n / 512 + unit(rng))) & 0xFFFFFF);
    const int32_t aroll = small_angle(rng);
    guest_w32(car + 0, x86_u32(tp.x));
    guest_w32(car + 4, x86_u32(tp.y));
    guest_w32(car + 8, x86_u32(tp.z));
    guest_w32(car + 12, x86_u32(apitch));
    guest_w32(car + 16, x86_u32(ayaw));
    guest_w32(car + 20, x86_u32(aroll));
    guest_w32(car + car::kNode, n);
    const int32_t s = static_cast<int32_t>(progress(rng));
    // The low byte 0x37 is a fraction that the reference leaves out, so the routine has to drop it
    // to match.
    guest_w32(car + car::kWithinNode, x86_u32(s << 8) + 0x37);
    const V offset = {fx(unit(rng)), fx(2 + unit(rng)), fx(-6 + unit(rng))};
    const int32_t look = fx(15 + 10 * unit(rng));
    set_row(mode, kCmView, 0);
    set_row_vec(mode, kCmOffset, offset.x, offset.y, offset.z);
    set_row(mode, kCmLookAhead, look);
    set_row(mode, kCmAimKind, 0);
    // With no transition and aim kind 0, neither a glide nor side following changes the offset
    // during the update.
    set_row(mode, kCmTransition, 0);
    const V prev = {wadd(tp.x, fx(3 * unit(rng))), wadd(tp.y, fx(2 + unit(rng))), wadd(tp.z, fx(3 * unit(rng)))};
    // Modes 4 and 12 must ignore this heading; mode 13 takes it as its yaw.
    const int32_t heading = angle24(unit(rng));
    set_cam(kCamMode, mode);
    guest_w32(kMainCamera + kCamTarget, car);
    guest_w32(kMainCamera + kCamAnchor, car);
    guest_w32(kMainCamera + kCamAnchorAngles, car + 12);
    set_cam(kCamOffset, offset.x);
    set_cam(kCamOffset + 4, offset.y);
    set_cam(kCamOffset + 8, offset.z);
    set_cam(kCamPosition, prev.x);
    set_cam(kCamPosition + 4, prev.y);
    set_cam(kCamPosition + 8, prev.z);
    // Starting on the car's own node keeps the camera near its target, so the far-target snap does
    // not move prev before the aim is taken.
    set_cam(kCamNode, x86_i32(n));
    set_cam(kCamTransition, 0);
    set_cam(kCamHeading, heading);
    guest_w32(kReplayRollAdjust, 0x2400);

    // --- the reference ---
    const int32_t w0 = 1536 - s;
    const V a12 = node_pos(n + 12), m12 = node_pos(n - 12), a13 = node_pos(n + 13), m11 = node_pos(n - 11);
    // A chord 24 nodes long is about 88 units here. Cut to 8 fraction bits it is some 22500, and
    // times 1536 it still fits 32 bits; at 16 fraction bits it would overflow. The division
    // truncates toward zero, unlike the shifts.
    const int32_t bx = wadd(wmul(sr(wsub(a12.x, m12.x), 8), w0), wmul(sr(wsub(a13.x, m11.x), 8), s)) / 1536;
    const int32_t bz = wadd(wmul(sr(wsub(a12.z, m12.z), 8), w0), wmul(sr(wsub(a13.z, m11.z), 8), s)) / 1536;
    // The forward part comes first and the side part second, so a road along +z has heading 0.
    const int32_t th = atan24(bz, bx);
    // (bx, 0, bz) normalised as vec_normalize does: the root of the rounded squares' sum, its
    // 16.16 reciprocal, and each component's rounded product with it.
    const auto round_mul = [](int32_t a, int32_t b) {
      const int64_t p = int64_t{a} * b;
      // Bit 15 is added to round to nearest: 3 x 0x8000 is 1.5 and becomes 2, while -1.5 becomes
      // -1.
      return x86_i32(x86_u32(static_cast<int32_t>(static_cast<uint64_t>(p) >> 16)) + static_cast<uint32_t>((p >> 15) & 1));
    };
    const uint32_t square_sum = x86_u32(round_mul(bx, bx)) + x86_u32(round_mul(bz, bz));
    const int32_t length = fx_sqrt_value(x86_i32(square_sum), x86_i32(square_sum), 8);
    // A length of 0x20000 (2.0) gives 0x8000 (0.5). A zero length skips the division, and the
    // vector is then used as it is.
    const int32_t reciprocal = length == 0 ? 0 : static_cast<int32_t>((int64_t{1} << 32) / length);
    const V u = length == 0 ? V{bx, 0, bz} : V{round_mul(bx, reciprocal), 0, round_mul(bz, reciprocal)};
    // The direction is cut to 8 fraction bits so that its product with a look-ahead of up to 25
    // units stays within 32 bits. u.y is 0, so the aim point lies at the car's height.
    const V t = {wadd(tp.x, sr(wmul(sr(u.x, 8), look), 8)), wadd(tp.y, sr(wmul(sr(u.y, 8), look), 8)),
                 wadd(tp.z, sr(wmul(sr(u.z, 8), look), 8))};
    const int32_t ya = atan24(wsub(t.z, prev.z), wsub(t.x, prev.x));
    const int64_t dx = wsub(t.x, prev.x), dz = wsub(t.z, prev.z);
    const auto sq = [](int64_t d) { const int64_t p = d * d; return x86_u32(static_cast<int32_t>((p >> 16) + ((p >> 15) & 1))); };
    const uint32_t sum = sq(dx) + sq(dz);
    const int32_t horizontal = fx_sqrt_value(x86_i32(sum), x86_i32(sum), 8);
    // The sign makes looking down positive: an aim point below the previous camera position gives
    // a positive pitch.
    const int32_t pa = -atan24(horizontal, wsub(t.y, prev.y));
    // Mode 13 alone tilts the offset by the aim pitch; the others turn it by the road's heading
    // and stay level.
    const V r = rotate(offset, mode == 13 ? pa : 0, 0, th);
    int32_t g0 = x86_i32(x86_u32(guest_rs16(node(n) + kTnAngleA)) << 10), g1 = x86_i32(x86_u32(guest_rs16(node(n + 1) + kTnAngleA)) << 10);
    // The fold brings an angle above half a turn to its negative equivalent. Slopes of at most
    // 0x180 become 0x60000 here, so they pass unchanged.
    if (g0 >= 0x800001) g0 -= 0x1000000;
    if (g1 >= 0x800001) g1 -= 0x1000000;
    int32_t g = wadd(wmul(g0 >> 8, w0), wmul(g1 >> 8, s)) >> 2;
    // The halving makes the factor 0.75 uphill and 1.5 downhill. A slope of 0x100 on both nodes is
    // 1024 in 16-bit units and ends as 768; -0x100 ends as -1536.
    if (g > 0) g >>= 1;
    g >>= 8;
    // Shifting by 9 instead of 8 takes half of the offset's z. It is the unturned z, not r.z, so
    // the lift does not depend on the road's heading.
    const int32_t lifted_y = wadd(r.y, wmul(sin16(x86_u32(g)) >> 8, offset.z >> 9));
    const V p = {wadd(tp.x, r.x), wadd(tp.y, lifted_y), wadd(tp.z, r.z)};

    cpu.eax = kMainCamera;
    call_routine(kCamUpdate);

    EXPECT_EQ(cam(kCamOffsetX), r.x) << trial;
    EXPECT_EQ(cam(kCamOffsetY), lifted_y) << trial;
    EXPECT_EQ(cam(kCamOffsetZ), r.z) << trial;
    // The lateral limit at the node the search found (wide sides: the camera stays inside).
    const uint32_t m = node(guest_r32(kMainCamera + kCamNode));
    const uint32_t a16 = 0u - (x86_u32(guest_rs16(m + kTnHeading)) << 2);
    const int32_t ldx = wsub(p.x, guest_rs32(m + kTnX)), ldz = wsub(p.z, guest_rs32(m + kTnZ));
    const int32_t across = wadd(wmul(ldx >> 8, cos16(a16)), wmul(ldz >> 8, sin16(a16))) >> 8;
    // Past 7.5 units (60 eighths) the update would move the camera back to the side, and the exact
    // positions below would no longer hold.
    ASSERT_LT(std::abs(across), 60 << 13) << trial;
    EXPECT_EQ(cam(kCamPosition), p.x) << trial;
    EXPECT_EQ(cam(kCamPosition + 4), p.y) << trial;
    EXPECT_EQ(cam(kCamPosition + 8), p.z) << trial;
    const int32_t yaw = mode == 13 ? heading : ya;
    // These three are stored relative to the car's angles, so adding the car's own angle gives
    // back the aim.
    EXPECT_EQ(cam(kCamAngle0), wsub(pa, apitch)) << trial;
    EXPECT_EQ(cam(kCamAngle1), wsub(yaw, ayaw)) << trial;
    EXPECT_EQ(cam(kCamAngle2), -aroll) << trial;
    // The mask wraps the angle into one turn and clears its low ten bits: 0x12345 becomes 0x12000.
    EXPECT_EQ(cam(kCamAngles), x86_i32(x86_u32(pa) & 0xFFFC00u)) << trial;
    EXPECT_EQ(cam(kCamAngles + 4), x86_i32(x86_u32(yaw) & 0xFFFC00u)) << trial;
    EXPECT_EQ(cam(kCamAngles + 8), 0) << trial;
    // The replay's roll goes into the view angles and must stay out of the camera's own roll,
    // checked as 0 above.
    EXPECT_EQ(cam(kCamViewAngles + 8), 0x2400) << trial;
    EXPECT_EQ(cam(kCamViewPosition + 4), p.y) << trial;
  }
}

}  // namespace
