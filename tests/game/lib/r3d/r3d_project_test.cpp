// The projection: window set-up, the reciprocal table, the table projections against an exact
// reference of their rounding and against double precision, and the projection by division.
#include <random>

#include "tests/game/lib/r3d/r3d_fixture.h"

using namespace r3d_test;

namespace {
constexpr uint32_t kProjectTable = kScratch + 0x10000;  // the caller's reciprocal table
constexpr uint32_t kP = kScratch, kOut = kScratch + 0x40, kArray = kScratch + 0x1000, kOutArray = kScratch + 0x4000;

class R3dProjectTest : public R3dTest {
 protected:
  void window(uint32_t width = 640, uint32_t height = 480, uint32_t h = 45, uint32_t v = 0) {
    call_routine(kFxProjSetOrigin, {0, 0});
    call_routine(kFxProjSetFov, {h, v, width, height});
    call_routine(kFxProjSetTable, {kProjectTable});
    call_routine(kFxProjBuildTable);
    guest_w32(kProjectionNearLimit, 0x4000 - 1);
  }
  int32_t entry(uint32_t k) { return guest_rs32(kProjectTable + 4 * k); }
  std::pair<int32_t, int32_t> project(int32_t x, int32_t y, int32_t z) {
    put_vec(kP, x, y, z);
    const int32_t ey = static_cast<int32_t>(call_routine(kVecProject, {kP, kOut}));
    EXPECT_EQ(ey, guest_rs32(kOut + 4));
    return {guest_rs32(kOut), guest_rs32(kOut + 4)};
  }
  // The table projection's rounding, exactly: index and shift from the depth, then
  // (v x r) >> s with the highest discarded bit added.
  std::pair<int32_t, int32_t> reference(int32_t x, int32_t y, int32_t z) {
    uint32_t o = static_cast<uint32_t>(z), s = 16;
    if (o >= 0x10000) {
      if ((o >> 8) < 0x10000) o >>= 8, s += 8;
      else o >>= 16, s += 16;
    }
    if (o >= 4096) o >>= 4, s += 4;
    if (o >= 2048) o >>= 2, s += 2;
    if (o >= 1024) o >>= 1, s += 1;
    const Wide r = entry(o);
    auto cut = [&](Wide p) { return static_cast<int64_t>((p >> s) + ((p >> (s - 1)) & 1)); };
    return {static_cast<int32_t>(guest_rs32(kProjCentreX) + cut(x * r)),
            static_cast<int32_t>(guest_rs32(kProjCentreY) - cut(y * r))};
  }
};

TEST_F(R3dProjectTest, FieldOfViewSetsWindowAndFocalScales) {
  guest_w32(kProjOriginX, 10);
  guest_w32(kProjOriginY, 20);
  call_routine(kFxProjSetFov, {45, 0, 640, 480});
  EXPECT_EQ(guest_r32(kProjAngleH), 128u);
  EXPECT_EQ(guest_r32(kProjHalfWidth), 320u);
  EXPECT_EQ(guest_r32(kProjHalfHeight), 240u);
  EXPECT_EQ(guest_r32(kProjCentreX), 330u);
  EXPECT_EQ(guest_r32(kProjCentreY), 260u);
  EXPECT_EQ(guest_rs32(kProjFocalX), 320);
  EXPECT_EQ(guest_rs32(kProjFocalY), -260);  // 320 - 40 - 20
  EXPECT_EQ(guest_r32(kProjAngleV), call_routine(kFxAtan2_10, {260, 240}));
  // A vertical angle of its own.
  call_routine(kFxProjSetFov, {45, 30, 640, 480});
  EXPECT_EQ(guest_r32(kProjAngleV), 30u * 1024 / 360);
  const uint32_t v = 30u * 1024 / 360;
  const uint32_t cosine = call_routine(kFxCos10, {v}), sine = call_routine(kFxSin10, {v});
  EXPECT_EQ(guest_rs32(kProjFocalY), -static_cast<int32_t>(240u * cosine / sine));
  // A horizontal scale of 256 gives -208 when derived.
  call_routine(kFxProjSetFov, {45, 0, 512, 480});
  EXPECT_EQ(guest_rs32(kProjFocalX), 256);
  EXPECT_EQ(guest_rs32(kProjFocalY), -208);
}

TEST_F(R3dProjectTest, FieldOfViewInTurnsMatchesItsWorkedExample) {
  call_routine(kFxProjSetOrigin, {4, 6});
  call_routine(kFxProjSetFovAngles, {128, 128, 640, 480});
  EXPECT_EQ(guest_r32(kProjHalfWidth), 320u);
  EXPECT_EQ(guest_r32(kProjHalfHeight), 240u);
  EXPECT_EQ(guest_rs32(kProjFocalX), 320);
  EXPECT_EQ(guest_rs32(kProjFocalY), -240);
  EXPECT_EQ(guest_r32(kProjCentreX), 324u);
  EXPECT_EQ(guest_r32(kProjCentreY), 246u);
  call_routine(kFxProjSetFovAngles, {128, 0, 640, 480});
  EXPECT_EQ(guest_rs32(kProjFocalY), -260);
  // A zero sine stops the game, in both forms.
  EXPECT_NE(fatal_message_of([&] { call_routine(kFxProjSetFovAngles, {0, 0, 640, 480}); }).find("divide error"),
            std::string::npos);
  EXPECT_NE(fatal_message_of([&] { call_routine(kFxProjSetFov, {0, 0, 640, 480}); }).find("divide error"),
            std::string::npos);
}

TEST_F(R3dProjectTest, ReciprocalTableAndTableSwitching) {
  window();
  const int32_t f = 320 << 16;
  for (uint32_t k = 0; k < 1024; ++k) ASSERT_EQ(entry(k), f / static_cast<int32_t>(std::max(k, 10u))) << k;
  EXPECT_EQ(call_routine(kFxProjSetTable, {0}), kProjectTable);  // 0 only reads
  EXPECT_EQ(guest_r32(kProjTable), kProjectTable);
  EXPECT_EQ(call_routine(kFxProjSetTable, {kProjectTable + 0x2000}), kProjectTable);
  EXPECT_EQ(guest_r32(kProjTable), kProjectTable + 0x2000);
}

TEST_F(R3dProjectTest, TableProjectionRoundsAsSpecifiedAndTracksTheTrueProjection) {
  window();
  std::mt19937 rng(5);
  std::uniform_int_distribution<int32_t> xy(-0x400000, 0x400000), depth(0x4000, 0xFFFFFF);
  for (int n = 0; n < 3000; ++n) {
    const int32_t x = xy(rng), y = xy(rng), z = depth(rng);
    const auto got = project(x, y, z);
    ASSERT_EQ(got, reference(x, y, z)) << x << " " << y << " " << z;
    // Against the true perspective: the table index keeps at least 9 significant bits of z (256
    // and more), so the offset from the centre is good to 1/256 of itself, plus the rounding.
    const double tx = 320 + 320.0 * x / z, ty = 240 - 320.0 * y / z;
    ASSERT_LE(std::abs(got.first - tx), 1.0 + std::abs(tx - 320) / 256.0) << x << " " << z;
    ASSERT_LE(std::abs(got.second - ty), 1.0 + std::abs(ty - 240) / 256.0) << y << " " << z;
  }
}

TEST_F(R3dProjectTest, NearLimitDepthIndexAndHalfUpEdges) {
  window();
  guest_w32(kProjBehind, 0);
  EXPECT_EQ(project(5, 5, 0x4000 - 1), std::make_pair(INT32_MIN, INT32_MIN));
  EXPECT_EQ(guest_r32(kProjBehind) & 1u, 1u);
  guest_w32(kProjBehind, 0);
  project(5, 5, 0x4000);
  EXPECT_EQ(guest_r32(kProjBehind), 0u);
  // Shallow depths up to 9 project as 10.
  guest_w32(kProjectionNearLimit, 0);
  EXPECT_EQ(project(0x10000, 0, 3), project(0x10000, 0, 10));
  struct Row {
    int32_t z;
    uint32_t index, shift;
  } rows[] = {{0xFFFF, 1023, 22}, {0x10000, 256, 24}, {1024, 512, 17}};
  for (const Row& r : rows) {
    const int32_t x = 0x3000;
    const auto got = project(x, -x, r.z);
    const Wide p = static_cast<Wide>(x) * entry(r.index);
    const int32_t dx = static_cast<int32_t>((p >> r.shift) + ((p >> (r.shift - 1)) & 1));
    EXPECT_EQ(got, std::make_pair(320 + dx, 240 + dx)) << r.z;
  }
  // An exact half rounds up on both axes: at z = 0x10000 (index 256, shift 24) an entry of 2^20
  // makes 8 x r / 2^24 = 0.5.
  put_words(kProjectTable + 4 * 256, {1 << 20});
  EXPECT_EQ(project(8, 8, 0x10000), std::make_pair(321, 239));
  EXPECT_EQ(project(7, 7, 0x10000), std::make_pair(320, 240));
}

TEST_F(R3dProjectTest, DeepPointsStillScaleByTheirDepth) {
  window();
  // 2^24 and beyond: the shift count passes 32; the point keeps its perspective.
  for (int32_t z : {0x1000000, 0x3000000, 0x7F000000}) {
    const int32_t x = z / 4;
    const auto got = project(x, x, z);
    EXPECT_NEAR(got.first, 320 + 80, 1) << z;
    EXPECT_NEAR(got.second, 240 - 80, 1) << z;
  }
}

TEST_F(R3dProjectTest, ArrayProjectionMatchesSinglePoints) {
  window();
  std::mt19937 rng(9);
  std::uniform_int_distribution<int32_t> xy(-0x100000, 0x100000), depth(0, 0x800000);
  std::vector<int32_t> pts;
  for (int i = 0; i < 20; ++i) pts.insert(pts.end(), {xy(rng), xy(rng), depth(rng)});
  put_words(kArray, pts);
  call_routine(kVecProjectArray, {20, kArray, kOutArray, 16});
  for (int i = 0; i < 20; ++i) {
    const auto one = project(pts[3 * i], pts[3 * i + 1], pts[3 * i + 2]);
    EXPECT_EQ(guest_rs32(kOutArray + 8 * i), one.first) << i;
    EXPECT_EQ(guest_rs32(kOutArray + 8 * i + 4), one.second) << i;
  }
}

TEST_F(R3dProjectTest, SubpixelProjectionAndLengths) {
  window();
  // z = 10.0: 0xA0000 / 256 = 2560, / 4 = 640, shift 10.
  put_vec(kP, 0x100, -0x200, 0xA0000);
  EXPECT_EQ(call_routine(kVecProjectSubpixel, {kP, kOut}), kOut);
  const int32_t r = entry(640);
  EXPECT_EQ(guest_rs32(kOut), ((0x100 * r) >> 10) + (320 << 16));
  EXPECT_EQ(guest_rs32(kOut + 4), (240 << 16) - ((-0x200 * r) >> 10));
  EXPECT_EQ(static_cast<int32_t>(call_routine(kVecProjectLength, {kP, 77})), (77 * r) >> 10);
  // At the near depth itself it still projects (the limit is one less); below it is marked.
  put_vec(kP, 1, 1, 0x4000);
  call_routine(kVecProjectSubpixel, {kP, kOut});
  EXPECT_NE(guest_r32(kOut), kScreenPointBehind);
  put_vec(kP, 1, 1, 0x3FFF);
  call_routine(kVecProjectSubpixel, {kP, kOut});
  EXPECT_EQ(guest_r32(kOut), kScreenPointBehind);
  EXPECT_EQ(guest_r32(kOut + 4), kScreenPointBehind);
  EXPECT_EQ(call_routine(kVecProjectLength, {kP, 77}), 0u);
  // A depth whose three steps leave an index past the table is halved on until it fits.
  // 0x7FFFFFFF: / 256, / 16, / 4 leave 131071; seven halvings more give index 1023, shift 21.
  put_vec(kP, 0, 0, 0x7FFFFFFF);
  EXPECT_EQ(static_cast<int32_t>(call_routine(kVecProjectLength, {kP, 1000})), (1000 * entry(1023)) >> 21);
  // The array form is the point form for each entry.
  put_words(kArray, {0x100, -0x200, 0xA0000, 5, 5, 1});
  call_routine(kVecProjectArraySubpixel, {2, kArray, kOutArray});
  put_vec(kP, 0x100, -0x200, 0xA0000);
  call_routine(kVecProjectSubpixel, {kP, kOut});
  EXPECT_EQ(get_words(kOutArray, 2), get_words(kOut, 2));
  EXPECT_EQ(guest_r32(kOutArray + 8), kScreenPointBehind);
}

TEST_F(R3dProjectTest, ProjectionByDivision) {
  window();
  guest_w32(kProjBehind, 0);
  put_vec(kP, 0, 5, 0);
  call_routine(kVecProjectDivide, {kP, kOut});
  EXPECT_EQ(guest_r32(kOut), kScreenPointBehind);
  EXPECT_EQ(guest_r32(kProjBehind) & 1u, 1u);
  put_vec(kP, 0, 0, 1);
  call_routine(kVecProjectDivide, {kP, kOut});
  EXPECT_EQ(guest_rs32(kOut), 320);
  std::mt19937 rng(3);
  std::uniform_int_distribution<int32_t> xy(-0x1000000, 0x1000000), depth(0x10000, 0x1000000);
  for (int n = 0; n < 500; ++n) {
    const int32_t x = xy(rng), y = xy(rng), z = depth(rng);
    put_vec(kP, x, y, z);
    call_routine(kVecProjectDivide, {kP, kOut});
    ASSERT_EQ(guest_rs32(kOut), static_cast<int32_t>(int64_t{x} * 320 / z + 320));
    ASSERT_EQ(guest_rs32(kOut + 4), static_cast<int32_t>(int64_t{y} * -260 / z + 240));
  }
  put_vec(kP, 0x7FFFFFFF, 0, 1);  // a quotient past 32 bits
  EXPECT_NE(fatal_message_of([&] { call_routine(kVecProjectDivide, {kP, kOut}); }).find("divide error"),
            std::string::npos);
}

TEST_F(R3dProjectTest, LengthsThroughTheAngle) {
  struct Row {
    int32_t a, b, length;
  } rows[] = {{3, 4, 5}, {0, 0, 0}, {4, 3, 5}, {-3, 4, 5}, {7, 0, 7}, {0, -9, 9}};
  for (const Row& r : rows)
    EXPECT_EQ(static_cast<int32_t>(call_routine(kFxHypot10, {static_cast<uint32_t>(r.a), static_cast<uint32_t>(r.b)})),
              r.length)
        << r.a << "," << r.b;
  // Against libm: the angle is good to under one 1024th of a turn (0.0061 rad), which moves
  // 1 / cos of an angle up to an eighth of a turn by at most tan(45 deg) x 0.0061: 0.7 % with
  // the table's rounding, plus the truncation of the quotient.
  std::mt19937 rng(4);
  std::uniform_int_distribution<int32_t> d(-65535, 65535);
  for (int n = 0; n < 500; ++n) {
    const int32_t a = d(rng), b = d(rng);
    const double want = std::hypot(a, b);
    const double got = static_cast<int32_t>(call_routine(kFxHypot10, {static_cast<uint32_t>(a), static_cast<uint32_t>(b)}));
    ASSERT_LE(got, want * 1.007 + 1) << a << "," << b;
    ASSERT_GE(got, want * 0.993 - 1) << a << "," << b;
  }
  put_vec(kP, 3, 4, 12);
  EXPECT_EQ(call_routine(kVecLengthByAngles, {kP}), 13u);
  put_vec(kOut, 4, 6, 15);
  EXPECT_EQ(call_routine(kVecDistance, {kOut, kP}), 3u);  // (1, 2, 3) -> sqrt(14) = 3.7, truncated
}

}  // namespace
