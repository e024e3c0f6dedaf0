// A whole object through the real pipeline (create, place, orient, transform, project, select,
// sort, draw) with a fill that records each polygon's points and order, against a reference that
// works the same steps in exact integer arithmetic, and against plain double-precision geometry
// for what must come out regardless of rounding: the visible faces and their order.
#include <algorithm>
#include <cmath>

#include "tests/game/lib/r3d/r3d_fixture.h"
#include "tests/kit/contract_fake.h"
#include "tests/kit/data/model_file_writer.h"

using namespace r3d_test;
namespace mf = model_file;

namespace {
constexpr uint32_t kTable = kScratch + 0x10000, kPipeMatrix = kScratch, kPipeVector = kScratch + 0x100;

struct Pt {
  int32_t x, y;
  bool operator==(const Pt&) const = default;
};

class R3dPipelineTest : public R3dTest {
 protected:
  void SetUp() override {
    R3dTest::SetUp();
    install_draw_fakes();
    // An 8-bit context whose palette the test picks (beyond the contract's direct-colour cases).
    listed_fake(kGfxRgbToPixel, [](GuestCpuState& c) { c.eax = arg<0>(c) & 0xFF; });
    put_words(kIdentityMatrix, {0x10000, 0, 0, 0, 0x10000, 0, 0, 0, 0x10000});
    put_vec(kObjectStartPosition, 0, 0, 0);
    guest_w32(kViewChanged, 0);
    call_routine(kFxProjSetOrigin, {0, 0});
    call_routine(kFxProjSetFov, {45, 0, 640, 480});
    call_routine(kFxProjSetTable, {kTable});
    call_routine(kFxProjBuildTable);
    call_routine(kObj3dSetNearDepth, {0x1000});
  }
};

std::vector<int32_t> mat_mul_ref(const std::vector<int32_t>& a, const std::vector<int32_t>& b) {
  std::vector<int32_t> c(9);
  for (int i = 0; i < 3; ++i)
    for (int j = 0; j < 3; ++j)
      for (int k = 0; k < 3; ++k) c[3 * i + j] += static_cast<int32_t>((int64_t{a[3 * i + k]} * b[3 * k + j]) >> 16);
  return c;
}
std::array<int32_t, 3> vec_mat_ref(const std::array<int32_t, 3>& v, const std::vector<int32_t>& m) {
  std::array<int32_t, 3> out{};
  for (int j = 0; j < 3; ++j)
    out[j] = static_cast<int32_t>((int64_t{v[0]} * m[j] + int64_t{v[1]} * m[3 + j] + int64_t{v[2]} * m[6 + j]) >> 16);
  return out;
}

TEST_F(R3dPipelineTest, CubeIsDrawnBackToFrontWithTheReferencePoints) {
  const mf::Model cube = mf::cube(0x10000);
  const uint32_t model = place_block(mf::write(cube));
  call_routine(kObj3dPrepareModel, {model, 0});
  cpu.eax = model;
  cpu.edx = 0;
  cpu.ebx = 0;
  const uint32_t obj = call_routine(kObj3dCreate);

  // The frame: view, placement, orientation, transform, projection, selection, sort, draw.
  call_routine(kMatFromAngle, {kPipeMatrix, 1000});  // the view looks slightly down
  call_routine(kObj3dSetViewMatrix, {kPipeMatrix});
  put_vec(kPipeVector, 0x2000, -0x1000, -0x10000);
  call_routine(kObj3dSetViewPosition, {kPipeVector});
  put_vec(kPipeVector, 0x4CCC, 0x3333, 0x50000);
  call_routine(kObj3dSetPosition, {obj, kPipeVector});
  call_routine(kObj3dSetYaw, {obj, 70});
  call_routine(kObj3dTransform, {obj});
  call_routine(kObj3dProject, {obj});
  call_routine(kObj3dSelectPolygons, {obj, 0xFFFFFFFF});
  call_routine(kObj3dSortPolygons, {obj});
  fills.clear();
  call_routine(kObj3dDrawPolygons, {obj});

  // Reference by the library's steps.
  const auto view = get_words(kViewMatrix, 9), orient = get_words(obj + kObjOrientation, 9);
  const auto combined = mat_mul_ref(orient, view);
  const std::array<int32_t, 3> t = vec_mat_ref({0x4CCC - 0x2000, 0x3333 + 0x1000, 0x50000 + 0x10000}, view);
  std::vector<std::array<int32_t, 3>> vs;
  std::vector<Pt> screen;
  for (const mf::Vertex& v : cube.vertices) {
    auto p = vec_mat_ref({v.x, v.y, v.z}, combined);
    for (int k = 0; k < 3; ++k) p[k] += t[k];
    vs.push_back(p);
    put_vec(kScratch + 0x200, p[0], p[1], p[2]);
    call_routine(kVecProject, {kScratch + 0x200, kScratch + 0x300});
    screen.push_back({guest_rs32(kScratch + 0x300), guest_rs32(kScratch + 0x304)});
    // The table projection against the true perspective (focal 320).
    EXPECT_NEAR(screen.back().x, 320 + 320.0 * p[0] / p[2], 1.0 + std::abs(320.0 * p[0] / p[2]) / 256);
    EXPECT_NEAR(screen.back().y, 240 - 320.0 * p[1] / p[2], 1.0 + std::abs(320.0 * p[1] / p[2]) / 256);
  }
  struct Face {
    int64_t key;
    uint32_t index;
  };
  std::vector<Face> order;
  for (uint32_t f = 0; f < 6; ++f) {
    const auto& idx = cube.polygons[f].vertices;
    const Pt a = screen[idx[0]], b = screen[idx[1]], c = screen[idx[2]];
    const int64_t area = int64_t{a.x - b.x} * (c.y - b.y) - int64_t{c.x - b.x} * (a.y - b.y);
    // Geometric oracle: the face is seen when its outward normal points toward the eye (origin).
    double centre[3] = {0, 0, 0}, e1[3], e2[3];
    for (int k = 0; k < 3; ++k) {
      for (uint32_t i : idx) centre[k] += vs[i][k] / 4.0;
      e1[k] = vs[idx[1]][k] - vs[idx[0]][k];
      e2[k] = vs[idx[2]][k] - vs[idx[1]][k];
    }
    const double normal[3] = {e1[1] * e2[2] - e1[2] * e2[1], e1[2] * e2[0] - e1[0] * e2[2], e1[0] * e2[1] - e1[1] * e2[0]};
    const double toward = -(normal[0] * centre[0] + normal[1] * centre[1] + normal[2] * centre[2]);
    const bool facing_screen = area > 0;
    EXPECT_EQ(facing_screen, toward < 0) << "face " << f;  // counter-clockwise outside, y flipped on screen
    if (facing_screen) order.push_back({int64_t{vs[idx[0]][2]} + vs[idx[1]][2], f});
  }
  std::sort(order.begin(), order.end(), [](const Face& a, const Face& b) { return a.key > b.key; });
  ASSERT_GE(order.size(), 2u);
  ASSERT_NE(order[0].key, order[1].key);
  ASSERT_EQ(fills.size(), order.size());
  for (size_t i = 0; i < order.size(); ++i) {
    const auto& idx = cube.polygons[order[i].index].vertices;
    EXPECT_EQ(fills[i].colour, (0x102030u * (order[i].index + 1)) & 0xFF) << i;
    std::vector<std::pair<int32_t, int32_t>> want;
    for (uint32_t v : idx) want.push_back({screen[v].x, screen[v].y});
    EXPECT_EQ(fills[i].points, want) << "face " << order[i].index;
  }
}

}  // namespace
