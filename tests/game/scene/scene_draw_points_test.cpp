// The view points of the drawable window against references written from the rules: the clamp
// and the near pull in exact integers (the 16.16 quotient truncated, the products rounded half
// up), the rotation and projection in double precision; the single-point projection; the draw
// depth requests and the frame-rate measurement.
#include <cmath>
#include <vector>

#include "tests/game/scene/scene_draw_fixture.h"

namespace {

using scene_test::Point;

// The pull of the rules in 64-bit integers: q = trunc((d - z) 65536 / dz), x + floor(q dx / 65536 + 1/2).
Point points_ref_pull(Point p, int32_t d, const Point& dir) {
  // Moves a point along `dir` until its depth is d. For z = 0x10000, d = 0x40000 and dir.z =
  // 0x50000 the quotient is 0.6, truncated to 39321; with dir.x = 0x8000, x then moves by 19661.
  // dir.z must not be zero, which holds for the directions used here.
  const int64_t q64 = (int64_t{d} - p.z) * 65536 / dir.z;
  // The quotient is cut to its low 32 bits before the products, and the moved coordinates wrap in
  // the same way. The exact comparisons depend on following this.
  const int32_t q = static_cast<int32_t>(static_cast<uint32_t>(q64));
  auto move = [&](int32_t v, int32_t k) {
    return static_cast<int32_t>(static_cast<uint32_t>(v + draw_test::floor_div(int64_t{q} * k + 32768, 65536)));
  };
  return {move(p.x, dir.x), move(p.y, dir.y), d};
}

int32_t points_ref_clamp(int32_t v, int32_t limit) { return v > limit ? limit : (v < -limit ? -limit : v); }

// Fixture for the point tests. The masks describe 128 chunks and 512 nodes, four nodes to a chunk.
// The chunk reset is faked, so a test can count how often the cached window is dropped without
// rebuilding one.
class TrackDrawPointsTest : public TrackDrawTest {
 protected:
  void SetUp() override {
    TrackDrawTest::SetUp();
    reset_chunks = &fake_routine(kTrackResetCachedChunks);
    guest_w32(kTsChunkMask, 127);
    guest_w32(kTsNodeMask, 511);
  }
  // Lays `points` into the track point buffer with chunk 0 of `camera_count` points and the first
  // four chunks holding `near_count`.
  void lay(const std::vector<Point>& points, uint16_t camera_count, uint16_t near_count) {
    for (uint32_t i = 0; i < points.size(); ++i) write_point(kTrackPointBuffer + 12 * i, points[i]);
    guest_w32(kTrackPointTotal, static_cast<uint32_t>(points.size()));
    guest_w16(kTrackChunks + kTcCount, camera_count);
    // The first point of chunk 4 is where the near group ends: points before near_count are
    // clamped and pulled to the near depth, and those from there on are pulled to eight times that
    // depth.
    guest_w16(kTrackChunks + 6 * 4 + kTcFirst, near_count);
    guest_w32(kTsWindowFirstChunk, 0);
  }
  FakeRoutine* reset_chunks = nullptr;
};

// Checks the clamp and the pull in exact integers for several road directions. With the eye at the
// origin, no yaw and no shift, the view points equal the input, so a difference can only come from
// the steps under test.
TEST_F(TrackDrawPointsTest, NearestPointsAreHeldInsideTheLimitsAndPulledOntoTheNearDepth) {
  constexpr int32_t kNear = 0x40000, kLateral = 0x100000, kVertical = 0x80000;
  guest_w8(kDepthShift, 0);
  guest_w32(kNearDepthUnshifted, kNear);
  guest_w32(kNearLateralLimit, kLateral);
  guest_w32(kNearVerticalLimit, kVertical);
  guest_w32(kMainCamera + kCamNode, 2);
  set_yaw(0.0);
  set_eye(0, 0, 0);
  struct Direction {
    Point d;
    int32_t stored_z;
  };
  // The road's depth change across the camera's chunk; below 0.1 either way it becomes +0.1.
  const Direction directions[] = {{{0x8000, 0x1000, 0x50000}, 0x50000},
                                  {{-0x3000, 0x200, 100}, 6553},
                                  {{0x1000, 0, -100}, 6553},
                                  {{0x1000, -0x800, -6552}, 6553},
                                  {{0x1000, 0x800, 6553}, 6553},
                                  {{0x2000, 0x800, -0x50000}, -0x50000}};
  for (const Direction& dc : directions) {
    SCOPED_TRACE(dc.d.z);
    const Point p0{0, 0, 3 * 0x10000};
    // The first eight points form the near group and the last four the second group. The camera's
    // chunk has two points, so the third entry, p0 plus the direction, starts the next chunk and
    // fixes the direction the routine must find.
    const std::vector<Point> in = {
        p0,
        {0x200000, 0x10000, 5 * 0x10000},       // between near and twice near: a quarter of the lateral limit
        {p0.x + dc.d.x, p0.y + dc.d.y, p0.z + dc.d.z},
        {-0x200000, -0x100000, 9 * 0x10000},    // beyond twice near: the whole limit, vertical clamp
        {0x30000, 0x20000, 0x10000},            // nearer than near: pulled
        {-0x50000, 0x90000, -0x20000},          // behind the eye: clamped and pulled
        {0x3FFFF, -0x7FFFF, 0x7FFFF},           // just inside twice near
        {0x50000, 0, 0x80000},                  // at twice near
        {0x500000, 0x500000, 0x10000},          // second group: never clamped, pulled onto 8 x near
        {-0x40000, 0x300000, 0x1FFFFF},         // just nearer than 8 x near
        {0x40000, 0x10000, 0x200000},           // at 8 x near: left
        {0x123456, -0x654321, 0x900000},
    };
    lay(in, 2, 8);
    call_routine(kTrackPrepareViewPoints);
    EXPECT_EQ(guest_rs32(kViewDescriptors + kVdNearDepth), kNear);
    const Point dir{dc.d.x, dc.d.y, dc.stored_z};
    EXPECT_EQ(read_point(kChunkDirectionVector), dir);
    for (uint32_t i = 0; i < in.size(); ++i) {
      SCOPED_TRACE(i);
      // The pulled points go to a buffer of their own, so the true depths remain available after
      // the pull.
      EXPECT_EQ(read_point(kTrackViewPoints + 12 * i), in[i]) << "the view points stay unpulled";
      Point want = in[i];
      if (i < 8) {
        // Below depth 0x80000 the lateral limit is a quarter, 0x40000, so x = 0x200000 at depth 5
        // is cut to 0x40000; the one at depth 9 keeps up to 0x100000.
        want.x = points_ref_clamp(want.x, want.z < 2 * kNear ? kLateral / 4 : kLateral);
        want.y = points_ref_clamp(want.y, kVertical);
        // The clamp comes first and uses the depth before the pull. The point behind the eye goes
        // from x = -0x50000 to -0x40000 and is only then moved along the direction, so a pulled
        // point may end up outside the limits.
        if (want.z < kNear) want = points_ref_pull(want, kNear, dir);
      } else if (want.z < 8 * kNear) {
        want = points_ref_pull(want, 8 * kNear, dir);
      }
      EXPECT_EQ(read_point(kTrackPulledPoints + 12 * i), want);
      const double v[3] = {want.x / 65536.0, want.y / 65536.0, want.z / 65536.0};
      double x, y;
      project(v, x, y);
      EXPECT_NEAR(guest_rs32(kTrackScreenPoints + 8 * i), x, 1.0);
      EXPECT_NEAR(guest_rs32(kTrackScreenPoints + 8 * i + 4), y, 1.0);
    }
  }
}

// The direction runs from the camera chunk's first point to the point `count` places later. The
// count comes from track data, so it is held between 0 and the window's last point to avoid
// reading outside the buffer.
TEST_F(TrackDrawPointsTest, TheCameraChunksPointCountIsHeldToThePointsOfTheWindow) {
  guest_w8(kDepthShift, 0);
  guest_w32(kNearDepthUnshifted, 0x8000);
  guest_w32(kNearLateralLimit, 0x7FFFFFFF);
  guest_w32(kNearVerticalLimit, 0x7FFFFFFF);
  guest_w32(kMainCamera + kCamNode, 0);
  set_yaw(0.0);
  set_eye(0, 0, 0);
  const std::vector<Point> in = {
      {0x10000, 0x8000, 0x30000}, {0x20000, 0, 0x50000}, {0x30000, 0x10000, 0x70000}, {0x50000, 0x20000, 0x90000}};
  struct Case {
    int16_t count;
    Point dir;
  };
  // Four points are laid out, so a count of 2 uses the third point, while 4 and 0x7FFF both use
  // the fourth. A count of -3 must be read as signed; it falls back to the first point, and the
  // zero depth change becomes 6553.
  const Case cases[] = {
      {2, {0x20000, 0x8000, 0x40000}},         // inside: the first point of the next chunk
      {4, {0x40000, 0x18000, 0x60000}},        // one past the window: its last point
      {0x7FFF, {0x40000, 0x18000, 0x60000}},
      {-3, {0, 0, 6553}},                      // below: the first point itself, no depth change
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.count);
    lay(in, static_cast<uint16_t>(k.count), 4);
    call_routine(kTrackPrepareViewPoints);
    EXPECT_EQ(read_point(kChunkDirectionVector), k.dir);
  }
}

// The near depth becomes 0x8000 >> 2 = 0x2000, or 0.125, and eight times that is 1.0. The nearest
// point lies at 10 / 4 = 2.5, so nothing is pulled and the screen points can be compared with the
// plain projection.
TEST_F(TrackDrawPointsTest, ShiftedPointsTurnedIntoTheViewAgainstADoubleReference) {
  constexpr uint32_t kShift = 2;
  guest_w8(kDepthShift, 0x20 | kShift);  // only the low five bits count
  guest_w32(kNearDepthUnshifted, 0x8000);
  guest_w32(kNearLateralLimit, 0x7FFFFFFF);
  guest_w32(kNearVerticalLimit, 0x7FFFFFFF);
  guest_w32(kMainCamera + kCamNode, 0);
  const int32_t eye[3] = {camera_test::fx(100.3), camera_test::fx(1.5), camera_test::fx(-40.25)};
  set_eye(eye[0], eye[1], eye[2]);
  set_yaw(0.5);
  std::vector<Point> in;
  for (int32_t k = 0; k < 40; ++k) {
    const double along = 10.0 + 7.5 * k, side = (k % 5 - 2) * 3.25;
    // Points ahead of the eye along the view's z axis, in world space (the inverse of the yaw).
    const double vx = side, vz = along, vy = (k % 3) * 0.75 - 1.5;
    const double wx = vx * std::cos(0.5) + vz * std::sin(0.5), wz = vz * std::cos(0.5) - vx * std::sin(0.5);
    in.push_back({eye[0] + camera_test::fx(wx), eye[1] + camera_test::fx(vy), eye[2] + camera_test::fx(wz)});
  }
  lay(in, 10, 20);
  call_routine(kTrackPrepareViewPoints);
  EXPECT_EQ(guest_rs32(kViewDescriptors + kVdNearDepth), 0x8000 >> kShift);
  for (uint32_t i = 0; i < in.size(); ++i) {
    SCOPED_TRACE(i);
    double shifted[3], v[3];
    const int32_t w[3] = {in[i].x, in[i].y, in[i].z};
    // Here the point and the negated eye are shifted each on its own, both rounding down, unlike
    // the single-point projection tested below, which shifts their difference once.
    for (int a = 0; a < 3; ++a) shifted[a] = ((w[a] >> kShift) + ((-eye[a]) >> kShift)) / 65536.0;
    rotate(shifted, v);
    const Point got = read_point(kTrackViewPoints + 12 * i);
    EXPECT_NEAR(got.x / 65536.0, v[0], 4 / 65536.0);
    EXPECT_NEAR(got.y / 65536.0, v[1], 4 / 65536.0);
    EXPECT_NEAR(got.z / 65536.0, v[2], 4 / 65536.0);
    double x, y;
    project(v, x, y);
    EXPECT_NEAR(guest_rs32(kTrackScreenPoints + 8 * i), x, 1.0);
    EXPECT_NEAR(guest_rs32(kTrackScreenPoints + 8 * i + 4), y, 1.0);
  }
}

// Objects share the camera but not the pull: the one at depth 0x10000 is nearer than the near
// depth of 0x40000 and is still projected where it is.
TEST_F(TrackDrawPointsTest, ObjectPointsAreTurnedAndProjectedWithoutPullOnlyWhenObjectsWereEmitted) {
  guest_w8(kDepthShift, 0);
  guest_w32(kNearDepthUnshifted, 0x40000);
  guest_w32(kNearLateralLimit, 0x7FFFFFFF);
  guest_w32(kNearVerticalLimit, 0x7FFFFFFF);
  set_eye(0, 0, 0);
  lay({{0, 0, 0x100000}, {0, 0, 0x200000}}, 1, 1);
  const std::vector<Point> objects = {{0x10000, 0x20000, 0x10000}, {-0x50000, 0x10000, 0x300000}, {0, 0, -0x10000}};
  for (uint32_t i = 0; i < objects.size(); ++i) write_point(kObjectPointBuffer + 12 * i, objects[i]);
  guest_w32(kTsObjectPointCount, static_cast<uint32_t>(objects.size()));
  // The marker 7, 7, 7 shows whether the buffer was written. The point count is already 3 while no
  // object is counted, so it is the object count that decides whether the step runs.
  for (uint32_t i = 0; i < 3; ++i) write_point(kObjectViewPoints + 12 * i, {7, 7, 7});
  guest_w32(kTsObjectsHandled, 0);
  call_routine(kTrackPrepareViewPoints);
  for (uint32_t i = 0; i < 3; ++i) EXPECT_EQ(read_point(kObjectViewPoints + 12 * i), (Point{7, 7, 7})) << "no objects";

  // Two objects own the three points here, and all three must be turned: the loop runs over
  // points, not over objects.
  guest_w32(kTsObjectsHandled, 2);
  call_routine(kTrackPrepareViewPoints);
  for (uint32_t i = 0; i < objects.size(); ++i) {
    SCOPED_TRACE(i);
    EXPECT_EQ(read_point(kObjectViewPoints + 12 * i), objects[i]);
    // A point at or behind the eye cannot be divided by its depth, so its x word gets a marker
    // that later code can recognise.
    if (objects[i].z <= 0) {
      EXPECT_EQ(guest_r32(kObjectScreenPoints + 8 * i), kScreenPointBehind) << "not pulled: marked behind";
      continue;
    }
    const double v[3] = {objects[i].x / 65536.0, objects[i].y / 65536.0, objects[i].z / 65536.0};
    double x, y;
    project(v, x, y);
    EXPECT_NEAR(guest_rs32(kObjectScreenPoints + 8 * i), x, 1.0);
    EXPECT_NEAR(guest_rs32(kObjectScreenPoints + 8 * i + 4), y, 1.0);
  }
}

// The routine takes the world point in eax and writes its view point to edx and its screen point
// to ebx. All three registers must come back unchanged, so a caller can go on using them.
TEST_F(TrackDrawPointsTest, OnePointIsProjectedPulledWhileItsViewPointStaysUnpulled) {
  constexpr uint32_t kWorld = 0x05710000, kView = 0x05710100, kScreen = 0x05710200;
  guest_w8(kDepthShift, 1);
  const int32_t eye[3] = {0x123456, -0x20000, 0x654321};
  set_eye(eye[0], eye[1], eye[2]);
  set_yaw(-0.3);
  const Point dir{0x6000, -0x2000, 0x30000};
  // Direction and near depth are written by hand, because this routine only reads them; in the
  // tests above they are results of kTrackPrepareViewPoints.
  write_point(kChunkDirectionVector, dir);
  const int32_t near = 0x10000;
  guest_w32(kViewDescriptors + kVdNearDepth, x86_u32(near));
  struct Case {
    double vx, vy, vz;  // where the point lies in the view, before the shift
  };
  // The shift halves the depths, and the near depth is 1.0. Depth 30 becomes 15 and stays; 1 and
  // -4 become 0.5 and -2 and are pulled; 2 becomes 1.0, right at the limit.
  for (const Case& k : {Case{2.0, 1.0, 30.0}, Case{-3.0, 0.5, 1.0}, Case{1.0, -2.0, -4.0}, Case{0.0, 0.0, 2.0}}) {
    SCOPED_TRACE(k.vz);
    const double wx = k.vx * std::cos(-0.3) + k.vz * std::sin(-0.3), wz = k.vz * std::cos(-0.3) - k.vx * std::sin(-0.3);
    const Point world{eye[0] + camera_test::fx(wx), eye[1] + camera_test::fx(k.vy), eye[2] + camera_test::fx(wz)};
    write_point(kWorld, world);
    cpu.eax = kWorld;
    cpu.edx = kView;
    cpu.ebx = kScreen;
    call_routine(kTrackProjectPoint);
    EXPECT_EQ(cpu.eax, kWorld);
    EXPECT_EQ(cpu.edx, kView);
    EXPECT_EQ(cpu.ebx, kScreen);
    double shifted[3], v[3];
    const int32_t w[3] = {world.x, world.y, world.z};
    for (int a = 0; a < 3; ++a) shifted[a] = ((w[a] - eye[a]) >> 1) / 65536.0;
    rotate(shifted, v);
    const Point got = read_point(kView);
    EXPECT_NEAR(got.z / 65536.0, v[2], 4 / 65536.0);
    EXPECT_NEAR(got.x / 65536.0, v[0], 4 / 65536.0);
    Point pulled = got;
    // The decision uses the routine's own depth, since rounding may leave the point at the limit
    // on either side. The pull goes to the near depth itself, not to eight times it.
    if (got.z < near) pulled = points_ref_pull(got, near, dir);
    const double pv[3] = {pulled.x / 65536.0, pulled.y / 65536.0, pulled.z / 65536.0};
    double x, y;
    project(pv, x, y);
    EXPECT_NEAR(guest_rs32(kScreen), x, 1.0);
    EXPECT_NEAR(guest_rs32(kScreen + 4), y, 1.0);
  }
}

// A new draw depth is only noted when asked for and takes effect in the apply step, so the depth
// does not change while a frame is being drawn. Requests are held between 8 and 60.
TEST_F(TrackDrawPointsTest, DrawDepthRequestsAreClampedAndAppliedAtTheNextFrame) {
  struct Case {
    int32_t asked, request;
  };
  for (const Case& k : {Case{5, 8}, Case{8, 8}, Case{9, 9}, Case{28, 28}, Case{60, 60}, Case{61, 60}, Case{-3, 8}}) {
    cpu.eax = x86_u32(k.asked);
    EXPECT_EQ(x86_i32(call_routine(kTrackClampDrawDepth)), k.request) << k.asked;
    EXPECT_EQ(guest_rs32(kDrawDepthRequest), k.request) << k.asked;
  }
  struct Step {
    int32_t drawn, step, result, request;
  };
  // The result is the plain sum while the stored request is clamped: 8 - 1 returns 7 but requests
  // 8, and 60 + 1 returns 61 but requests 60.
  for (const Step& k : {Step{8, -1, 7, 8}, Step{20, 1, 21, 21}, Step{60, 1, 61, 60}, Step{30, -5, 25, 25}}) {
    guest_w32(kTsDrawn, x86_u32(k.drawn));
    cpu.eax = x86_u32(k.step);
    EXPECT_EQ(x86_i32(call_routine(kTrackAdjustDrawDepth)), k.result);
    EXPECT_EQ(guest_rs32(kDrawDepthRequest), k.request);
    EXPECT_EQ(guest_rs32(kTsDrawn), k.drawn) << "only requested";
  }
  guest_w32(kTsDrawn, 14);
  // -1 means that no request is pending. Applying one puts this value back, so the cached chunks
  // are dropped once per change and not on each frame.
  guest_w32(kDrawDepthRequest, 0xFFFFFFFFu);
  call_routine(kTrackApplyDrawDepth);
  EXPECT_EQ(guest_r32(kTsDrawn), 14u);
  EXPECT_TRUE(reset_chunks->calls.empty()) << "nothing pending";
  guest_w32(kDrawDepthRequest, 28);
  call_routine(kTrackApplyDrawDepth);
  EXPECT_EQ(guest_r32(kTsDrawn), 28u);
  EXPECT_EQ(guest_r32(kDrawDepthRequest), 0xFFFFFFFFu);
  EXPECT_EQ(reset_chunks->calls.size(), 1u) << "the cached window is dropped";
  cpu.eax = 33;
  call_routine(kTrackSetTargetRate);
  cpu.eax = 1;
  call_routine(kTrackSetAutoDepth);
  EXPECT_EQ(guest_r32(kTargetFrameRate), 33u);
  EXPECT_EQ(guest_r32(kAutoDepth), 1u);
}

// The rate is 100 * frames / ticks, truncated, worked out once the ticks exceed ten. Three frames
// of 4 ticks give 300 / 12 = 25, and one frame of 11 ticks gives 9.
TEST_F(TrackDrawPointsTest, FrameRateIsMeasuredOnceMoreThanTenTicksHavePassed) {
  struct Case {
    std::vector<uint32_t> ticks;
    int32_t rate;  // -1: not measured yet
    uint32_t frames_left, ticks_left;
  };
  // Ticks of 3, 3 and 4 add up to exactly ten, which is not enough: the rate stays at -1 and both
  // counters are kept for the next frame. After a measurement both go back to 0.
  const Case cases[] = {{{4, 4, 4}, 25, 0, 0}, {{11}, 9, 0, 0}, {{3, 3, 4}, -1, 3, 10}, {{10, 1}, 18, 0, 0},
                        {{2, 2, 2, 2, 2, 2}, 600 / 12, 0, 0}};
  for (const Case& k : cases) {
    guest_w32(kFramesCounted, 0);
    guest_w32(kTicksCounted, 0);
    guest_w32(kMeasuredFrameRate, 0xFFFFFFFFu);
    for (uint32_t t : k.ticks) {
      cpu.eax = t;
      call_routine(kTrackMeasureFrameRate);
    }
    EXPECT_EQ(guest_rs32(kMeasuredFrameRate), k.rate) << k.ticks.size();
    EXPECT_EQ(guest_r32(kFramesCounted), k.frames_left);
    EXPECT_EQ(guest_r32(kTicksCounted), k.ticks_left);
  }
}

}  // namespace
