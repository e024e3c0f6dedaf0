// The axis rotations and scales, the current camera's two view matrices against a double-precision
// computation, and the chunk direction vector.
#include <array>
#include <cmath>
#include <random>

#include "tests/game/scene/camera_fixture.h"

using namespace camera_test;

namespace {

using M3 = std::array<std::array<double, 3>, 3>;

// Checks the guest's fixed-point matrix routines in two ways: entry by entry where the exact
// integers are known, and within a small tolerance against the same product worked out in doubles.
// The helpers here build the reference matrices, row by row, with the same sign layout as the
// guest's. The fixture links camera, view descriptor and window in guest memory, and its view
// helper writes the angles, vertical scale and mirror flag before running the build routine. The
// last test covers a separate routine that takes the vector between two points of a track chunk.
M3 mul(const M3& a, const M3& b) {
  M3 r{};
  for (int i = 0; i < 3; ++i)
    for (int j = 0; j < 3; ++j)
      for (int k = 0; k < 3; ++k) r[i][j] += a[i][k] * b[k][j];
  return r;
}
M3 rot_x(double a) { return {{{1, 0, 0}, {0, std::cos(a), -std::sin(a)}, {0, std::sin(a), std::cos(a)}}}; }
M3 rot_y(double a) { return {{{std::cos(a), 0, std::sin(a)}, {0, 1, 0}, {-std::sin(a), 0, std::cos(a)}}}; }
M3 rot_z(double a) { return {{{std::cos(a), -std::sin(a), 0}, {std::sin(a), std::cos(a), 0}, {0, 0, 1}}}; }
M3 diag(double x, double y, double z) { return {{{x, 0, 0}, {0, y, 0}, {0, 0, z}}}; }

class ViewMatricesTest : public CameraTest {
 protected:
  void SetUp() override {
    CameraTest::SetUp();
    guest_w32(kCurrentCamera, kMainCamera);
    guest_w32(kCurrentViewDescriptor, kViewDescriptors);
    // The build finds the vertical scale through the current descriptor's window pointer, so this
    // link must exist before view() writes a scale into the window.
    guest_w32(kViewDescriptors + kVdWindowPtr, kViewWindows);
  }
  // Matrices lie in guest memory as nine 32-bit values, row after row, 12 bytes to a row.
  static int32_t entry(uint32_t m, int i, int j) { return guest_rs32(m + 12 * i + 4 * j); }
  void expect_near(uint32_t m, const M3& e, double tolerance, const std::string& name) {
    for (int i = 0; i < 3; ++i)
      for (int j = 0; j < 3; ++j) EXPECT_NEAR(unfx(entry(m, i, j)), e[i][j], tolerance) << name << " [" << i << "][" << j << "]";
  }
  void expect_exact(uint32_t m, const std::array<int32_t, 9>& e, const std::string& name) {
    for (int i = 0; i < 9; ++i) EXPECT_EQ(entry(m, i / 3, i % 3), e[i]) << name << " entry " << i;
  }
  // Angles are 24-bit fractions of a turn, 0x1000000 being a full one, and vscale is 16.16. The
  // mirror flag is written on each call, so no state carries over from an earlier view. The marker
  // in ebx checks that the routine preserves that register.
  void view(int32_t pitch, int32_t yaw, int32_t roll, int32_t vscale, bool mirrored) {
    set_cam(kCamViewAngles, pitch);
    set_cam(kCamViewAngles + 4, yaw);
    set_cam(kCamViewAngles + 8, roll);
    guest_w32(kViewWindows + kVwVerticalScale, x86_u32(vscale));
    guest_w32(kMirroredTrack, mirrored ? 1 : 0);
    cpu.ebx = 0x31;
    call_routine(kCamBuildViewMatrices);
    EXPECT_EQ(cpu.ebx, 0x31u);
  }
};

TEST_F(ViewMatricesTest, AxisRotationsFromTheSineAndCosine) {
  // These cover zero, a quarter turn, an angle whose low byte gets dropped, a negative angle and
  // the largest positive one below half a turn.
  const int32_t angles[] = {0, 0x400000, 0x123456, -0x300000, 0x7FFFFF};
  for (int32_t a : angles) {
    // The shift keeps the sign: -0x300000 becomes -0x3000, the same direction as 0xD000 in 16
    // bits.
    const uint32_t a16 = x86_u32(a >> 8);
    const int32_t s = sin16(a16), c = cos16(a16);
    struct Which {
      uint32_t routine;
      std::array<int32_t, 9> e;
    };
    const Which routines[] = {{kBuildAxisRotation, {0x10000, 0, 0, 0, c, -s, 0, s, c}},
                              {kBuildAxisRotationY, {c, 0, s, 0, 0x10000, 0, -s, 0, c}},
                              {kBuildAxisRotationZ, {c, -s, 0, s, c, 0, 0, 0, 0x10000}}};
    for (const Which& w : routines) {
      cpu.eax = kScratch;
      cpu.edx = x86_u32(a);
      call_routine(w.routine);
      expect_exact(kScratch, w.e, "angle " + std::to_string(a));
    }
  }
  // A quarter turn about Y: row 0 = (0, 0, 1.0), row 2 = (-1.0, 0, 0).
  cpu.eax = kScratch;
  cpu.edx = 0x400000;
  call_routine(kBuildAxisRotationY);
  expect_exact(kScratch, {0, 0, 0x10000, 0, 0x10000, 0, -0x10000, 0, 0}, "quarter turn");
  cpu.eax = kScratch;
  // -0x8000 is -0.5 in 16.16, so this also shows that a negative scale keeps its sign; the y scale
  // below is 1.5.
  cpu.edx = x86_u32(-0x8000);
  call_routine(kMatScaleX);
  expect_exact(kScratch, {-0x8000, 0, 0, 0, 0x10000, 0, 0, 0, 0x10000}, "x scale");
  cpu.eax = kScratch;
  cpu.edx = 0x18000;
  call_routine(kMatScaleY);
  expect_exact(kScratch, {0x10000, 0, 0, 0, 0x18000, 0, 0, 0, 0x10000}, "y scale");
}

TEST_F(ViewMatricesTest, ViewMatricesAgainstDoublePrecision) {
  // The fixed seed makes each run use the same 60 views, so a failure can be repeated from the
  // index in its message.
  std::mt19937 rng(11);
  std::uniform_int_distribution<int32_t> angle(0, 0xFFFFFF);
  std::uniform_real_distribution<double> scale(0.5, 1.5);
  for (int i = 0; i < 60; ++i) {
    // The mask clears the low ten bits, so after the shift by 8 the 16-bit angles are multiples of
    // 4.
    const int32_t p = angle(rng) & 0xFFFC00, y = angle(rng) & 0xFFFC00, r = angle(rng) & 0xFFFC00;
    const int32_t vs = fx(scale(rng));
    const bool mirrored = i % 2 == 1;
    view(p, y, r, vs, mirrored);
    // The library's angles: 16-bit, from the 24-bit ones.
    const auto rad = [](int32_t a) { return 2 * kPi * ((a >> 8) & 0xFFFF) / 65536.0; };
    // The order is yaw, then roll, then pitch from left to right; rotations don't commute, so any
    // other order gives a different matrix.
    const M3 t = mul(mul(rot_y(rad(y)), rot_z(rad(r))), rot_x(rad(p)));
    // Multiplying on the right scales columns: the vertical scale affects only the middle column,
    // and mirroring negates the first. unfx(vs) feeds the doubles the same rounded scale the guest
    // reads.
    const M3 primary = mul(mul(t, diag(1, unfx(vs), 1)), diag(mirrored ? -1 : 1, 1, 1));
    // The rear view is the same orientation turned by half a turn about Y, which negates columns 0
    // and 2. It takes neither the vertical scale nor the mirroring.
    const M3 rear = mul(t, rot_y(kPi));
    // Five 16.16 products, each cut to 16 fraction bits.
    expect_near(kMainCamera + kCamPrimaryMatrix, primary, 8.0 / 65536, "primary " + std::to_string(i));
    expect_near(kMainCamera + kCamSecondaryMatrix, rear, 8.0 / 65536, "rear " + std::to_string(i));
  }
}

TEST_F(ViewMatricesTest, LevelViewsAndTheMirroredTrack) {
  view(0, 0, 0, 0x10000, false);
  expect_exact(kMainCamera + kCamPrimaryMatrix, {0x10000, 0, 0, 0, 0x10000, 0, 0, 0, 0x10000}, "level");
  expect_exact(kMainCamera + kCamSecondaryMatrix, {-0x10000, 0, 0, 0, 0x10000, 0, 0, 0, -0x10000}, "rear");
  view(0, 0, 0, 0x10000, true);
  expect_exact(kMainCamera + kCamPrimaryMatrix, {-0x10000, 0, 0, 0, 0x10000, 0, 0, 0, 0x10000}, "mirrored");
  expect_exact(kMainCamera + kCamSecondaryMatrix, {-0x10000, 0, 0, 0, 0x10000, 0, 0, 0, -0x10000}, "mirrored rear");
  // On a mirrored track only the primary matrix's first column is negated.
  view(0x123400, 0x345600, 0x0AB800, 0x14000, false);
  std::array<int32_t, 9> plain{}, plain_rear{};
  for (int i = 0; i < 9; ++i) {
    plain[i] = entry(kMainCamera + kCamPrimaryMatrix, i / 3, i % 3);
    plain_rear[i] = entry(kMainCamera + kCamSecondaryMatrix, i / 3, i % 3);
  }
  view(0x123400, 0x345600, 0x0AB800, 0x14000, true);
  std::array<int32_t, 9> flipped = plain;
  // Entries 0, 3 and 6 form the first column. Exact equality is required, so mirroring may change
  // signs but not a single low bit.
  for (int i = 0; i < 3; ++i) flipped[3 * i] = -plain[3 * i];
  expect_exact(kMainCamera + kCamPrimaryMatrix, flipped, "first column");
  expect_exact(kMainCamera + kCamSecondaryMatrix, plain_rear, "rear unchanged");
}

TEST_F(ViewMatricesTest, ChunkDirectionWithAFloorOnItsDepth) {
  struct Case {
    const char* name;
    uint32_t chunk;
    int16_t count;
    int32_t dx, dy, dz;
    int32_t z;
    uint32_t result;
  };
  // A depth whose size is below 6553 is replaced by +6553 even if it was negative, while the
  // result is the size of the original depth: -3000 gives z 6553 and result 3000. Larger depths
  // keep their sign.
  const Case cases[] = {{"dz -3000 floors to +6553", 5, 3, 100, -20, -3000, 6553, 3000},
                        {"dz 6553 kept", 6, 9, -5, 0, 6553, 6553, 6553},
                        {"dz -7000 kept negative", 7, 20, 0, 0, -7000, -7000, 7000},
                        {"far points, chunk masked", 7 + 128, 20, 1 << 20, 3, 0x50000, 0x50000, 0x50000}};
  guest_w32(kTsChunkMask, 127);
  for (const Case& k : cases) {
    // Chunk 135 must be reduced to 135 & 127 = 7 before its record is read, so the count is stored
    // only under the masked number.
    guest_w16(kTrackChunks + kTrackChunkBytes * (k.chunk & 127) + kTcCount, static_cast<uint16_t>(k.count));
    // The vector runs from point 0 to the point numbered by the count, at 12 bytes a point: a
    // count of 3 puts the end 36 bytes in. The points between are left unset, as they must not
    // matter.
    const uint32_t p0 = kViewPointBuffer, pe = kViewPointBuffer + 12 * k.count;
    // A start away from zero makes sure the routine subtracts the two points and doesn't just copy
    // the end.
    guest_w32(p0, 1000);
    guest_w32(p0 + 4, 2000);
    guest_w32(p0 + 8, 3000);
    guest_w32(pe, x86_u32(1000 + k.dx));
    guest_w32(pe + 4, x86_u32(2000 + k.dy));
    guest_w32(pe + 8, x86_u32(3000 + k.dz));
    cpu.eax = k.chunk;
    EXPECT_EQ(call_routine(kChunkDirection), k.result) << k.name;
    EXPECT_EQ(guest_rs32(kChunkDirectionVector), k.dx) << k.name;
    EXPECT_EQ(guest_rs32(kChunkDirectionVector + 4), k.dy) << k.name;
    EXPECT_EQ(guest_rs32(kChunkDirectionVector + 8), k.z) << k.name;
  }
}

}  // namespace
