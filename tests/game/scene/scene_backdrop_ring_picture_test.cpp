// The backdrop panel ring drawn through the real polygon routine and the real textured triangle
// rasterizer onto the fenced target, compared with the reference triangle drawer of the textured
// rasterizers' tests and the sky and ground rectangles by their rule; both pictures are written as
// BMP files when they differ.
#include <cmath>
#include <algorithm>
#include <vector>

#include "game/scene/scene_backdrop.h"
#include "game/scene/scene_backdrop_neighbours.h"
#include "host/runtime/arith.h"
#include "tests/game/lib/r3d/texmap_fixture.h"
#include "tests/kit/contract_fake.h"
#include "tests/kit/contracts/gfx_contracts.h"
#include "tests/kit/contracts/r3d_contracts.h"
#include "tests/kit/contracts/sys_contracts.h"

namespace backdrop_ring_picture_test {

// Builds a ring record with the real builder, draws it with the real drawer, and compares the
// target with a picture computed separately. Allocation, shape lookup, vector work and rectangle
// fills are faked, so the record and texture sit at known places and the projected points are
// whatever the case lists. The ring member feeds both the fake projection and the reference, so it
// must be filled before the draw. Each case makes its target, builds, sets the points and view
// values, draws, and only then computes the reference, which needs the first sector from the
// record.
constexpr uint32_t kRecord = 0x05700000;
constexpr uint32_t kArchive = 0x05300000;
constexpr uint32_t kCamera = 0x05310000;
constexpr uint32_t kDescriptor = 0x05320000;
constexpr uint32_t kWindow = 0x05320100;
constexpr uint32_t kMatrix = 0x05320200;
constexpr uint32_t kOffset = 0x05320300;
constexpr uint32_t kHorizon = 0x05320400;
// The width divides into eight parts of 32 texels, one per panel. Of the 64 rows the panels use 1
// to 62.
constexpr int32_t kTexW = 256, kTexH = 64;

struct ScreenPt {
  int32_t x, y;
};

class BackdropRingPictureTest : public TexmapTest {
 protected:
  void SetUp() override {
    reference_stand_ins_ = false;  // the 3D library's own routines draw
    TexmapTest::SetUp();
    install_routines(scene_backdrop_routines, scene_backdrop_routine_count);
    listed_fake(kFxSin, fx_sin_answer);
    listed_fake(kFxCos, fx_cos_answer);
    // The fixed answer lets the test pass the record to the drawer and read its fields without
    // asking the builder where it is.
    contract_fake_eax(kMemAllocContract, kRecord);
    contract_fake_eax(kShapeFindContract, texmap_test::kImage);
    // These two need no computed results, because the projection fake below ignores the vectors it
    // is given.
    contract_fake(kVecShiftAddArrayContract);
    contract_fake(kVecMulMatArrayContract);
    // Reads ring at the time of the call, so each case can replace it beforehand. The index is not
    // checked: ring must hold at least as many points as the drawer asks for, and the cases list
    // eight.
    listed_fake(kVecProjectArray, [this](GuestCpuState& c) {
      for (uint32_t i = 0; i < arg<0>(c); ++i) {
        guest_w32(arg<2>(c) + 8 * i, x86_u32(ring[i].x));
        guest_w32(arg<2>(c) + 8 * i + 4, x86_u32(ring[i].y));
      }
    });
    // Rectangles by their rule: the part inside the clip rectangle takes the colour.
    listed_fake(kRasterFillRect, [this](GuestCpuState& c) {
      const raster_test::Clip clip = context_clip();
      const int32_t x = arg<0, int32_t>(c), y = arg<1, int32_t>(c), w = arg<2, int32_t>(c), h = arg<3, int32_t>(c);
      // Right and bottom limits are exclusive: with a clip from 12 to 300 the last column painted
      // is 299.
      for (int32_t yy = std::max(y, clip.top); yy < std::min(y + h, clip.bottom); ++yy)
        for (int32_t xx = std::max(x, clip.left); xx < std::min(x + w, clip.right); ++xx) put(xx, yy, arg<4>(c) & 0xFF);
      raster_fill_rect_answer(c);
    });
    guest_w32(kArtSetExtra, kArchive);
    guest_w32(kCurrentCamera, kCamera);
    guest_w32(kCurrentViewMatrix, kMatrix);
    guest_w32(kCurrentViewDescriptor, kDescriptor);
    guest_w32(kDescriptor + kVdWindowPtr, kWindow);
    guest_w32(kWindow + kVwWidth, 320);
    guest_w32(kWindow + kVwVerticalScale, 0x10000);
    guest_w32(kWindow + kVwLeft, 0);
    guest_w32(kWindow + kVwTop, 0);
    guest_w32(kWindow + kVwDrawnWidth, 320);
    guest_w32(kWindow + kVwDrawnHeight, 200);
    guest_w32(kRaceScreenWidth, 320);
    guest_w32(kRaceScreenWidthCopy, 320);
    guest_w32(kViewBackdropWords, 0);
    guest_w32(kRingModeFlag, 1);
    guest_w32(kPanelDrop, 4);
    guest_w32(kPanelHalfHeight, 30);
    // Values run from 1 to 250 and change by 7 per column and 13 per row, modulo 250, so sampling
    // a neighbouring texel gives a different value.
    make_texture(texmap_test::kFormat8, kTexW, kTexH, [](int32_t x, int32_t y) { return static_cast<uint32_t>((x * 7 + y * 13) % 250 + 1); });
  }
  // The reference: sky and ground rectangles of a level ring, then each panel's two triangles.
  void reference(uint32_t first, ScreenPt hp, int32_t upper, int32_t lower, bool alternate) {
    const raster_test::Clip clip = context_clip();
    const uint32_t sky = texel(0), ground = texel(kTexW * kTexH - 1);
    // With upper 26 and lower 34 these become 21 and 29. For a horizon at y = 100 the sky then
    // stops above row 79 and the ground starts at row 129, so both reach a few rows behind the
    // panels.
    const int32_t up = upper - 1 - 4, down = lower - 1 - 4;
    const auto fill = [&](int32_t x, int32_t y, int32_t w, int32_t h, uint32_t v) {
      for (int32_t yy = std::max(y, clip.top); yy < std::min(y + h, clip.bottom); ++yy)
        for (int32_t xx = std::max(x, clip.left); xx < std::min(x + w, clip.right); ++xx) expected_.at(xx, yy) = v;
    };
    // For hp.x = 150 this is 170: the left pair covers columns 0 to 173 and the right pair starts
    // at 150. In the overlap the colours agree, and the right sky reaches three rows further down.
    const int32_t r = 320 - hp.x;
    fill(0, 0, r + 4, hp.y - up, sky);
    fill(0, hp.y + down, r + 4, 200 - (hp.y + down), ground);
    fill(hp.x, 0, r, hp.y - up + 3, sky);
    fill(hp.x, hp.y + down, r, 200 - (hp.y + down), ground);
    // Neighbouring points bound a panel, so eight points give seven panels. Writing j + 1 < size
    // also avoids unsigned wraparound for an empty ring.
    for (uint32_t j = 0; j + 1 < ring.size(); ++j) {
      const ScreenPt q[4] = {{ring[j].x, ring[j].y - upper}, {ring[j + 1].x, ring[j + 1].y - upper},
                             {ring[j + 1].x, ring[j + 1].y + lower}, {ring[j].x, ring[j].y + lower}};
      // A panel is left out when its top or bottom edge runs right to left, as from 60 to 40, or
      // when it lies wholly beyond one side. The limit of 3071 below drops both panels touching
      // the point at 3100.
      bool skip = q[0].x > q[1].x || q[3].x > q[2].x || (q[0].x > 320 && q[1].x > 320) || (q[2].x < 0 && q[3].x < 0);
      for (const ScreenPt& v : q) skip = skip || v.x < -3071 || v.x > 3071;
      if (skip) continue;
      // Part k of the picture (or part 7 - k mirrored), without its first and last rows.
      const uint32_t idx = first + j, k = idx % 8;
      const bool mirrored = alternate && (idx & 8) != 0;
      // A mirrored group of eight runs through the parts backwards, which keeps the picture
      // continuous at the seam. Sector 7 takes part 7 and ends at u = 255; sector 8 has k = 0,
      // takes part 7 mirrored and starts at 255 again.
      const int32_t part = kTexW / 8, lo = static_cast<int32_t>(mirrored ? 7 - k : k) * part, hi = lo + part - 1;
      const int32_t us[4] = {mirrored ? hi : lo, mirrored ? lo : hi, mirrored ? lo : hi, mirrored ? hi : lo};
      const int32_t vs[4] = {1, 1, kTexH - 2, kTexH - 2};
      const int order[2][3] = {{0, 1, 2}, {2, 3, 0}};
      for (const auto& tri : order) {
        texmap_test::Point16 p[3];
        for (int i = 0; i < 3; ++i) {
          const int n = tri[i];
          // Adding 0x8000 puts whole pixels and texels at their centres in 16.16: x = 40 becomes
          // 40.5.
          p[i] = {q[n].x * 65536 + 0x8000, q[n].y * 65536 + 0x8000, us[n] * 65536 + 0x8000, vs[n] * 65536 + 0x8000};
        }
        expect_texels(texmap_test::reference_triangle(p, kTexW, clip), false);
      }
    }
  }
  std::vector<ScreenPt> ring;
};

TEST_F(BackdropRingPictureTest, TheRingMatchesTheReference) {
  struct Case {
    const char* name;
    int32_t yaw;
    bool alternate;
    std::vector<ScreenPt> ring;
    raster_test::Clip clip;
  };
  const Case cases[] = {
      {"level ring across the view", 0x320000, false,
       {{-60, 90}, {-10, 92}, {40, 95}, {95, 99}, {150, 100}, {205, 99}, {260, 95}, {330, 90}}, {0, 0, 320, 200}},
      {"alternation from sector 6, clipped", 0x920000, true,
       {{-30, 120}, {20, 118}, {70, 110}, {120, 104}, {170, 100}, {220, 98}, {270, 97}, {310, 97}}, {12, 8, 300, 190}},
      {"a turned-back panel and one beyond the far limit", 0x320000, false,
       {{0, 100}, {60, 100}, {40, 100}, {100, 100}, {3100, 100}, {160, 100}, {220, 100}, {280, 100}}, {0, 0, 320, 200}},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.name);
    make_target(320, 200, 8, k.clip);
    cpu.eax = 1;
    cpu.edx = 900 << 16;
    call_routine(kSceneBuildBackdropRing);
    ring = k.ring;
    guest_w32(kPanelAlternation, k.alternate ? 1 : 0);
    guest_w32(kMainCameraViewYaw, x86_u32(k.yaw));
    const ScreenPt hp{150, 100};
    guest_w32(kHorizon, x86_u32(hp.x));
    guest_w32(kHorizon + 4, x86_u32(hp.y));
    cpu.eax = kRecord;
    cpu.edx = kOffset;
    cpu.ebx = kHorizon;
    // Reset right before the draw, so the count below belongs to this case alone.
    spans = 0;
    call_routine(kSceneDrawBackdropRing);
    EXPECT_GT(spans, 300);  // the panels' rows went through the span routine
    // The arguments 26 and 34 are the half height of 30 moved down by the drop of 4, so a panel
    // still spans 60 rows. The first sector is taken from the record as the drawer left it, not
    // worked out again from the yaw.
    reference(guest_r32(kRecord + kBrFirstSector), hp, 30 - 4, 30 + 4, k.alternate);
    expect_picture(k.name);
  }
}

}  // namespace backdrop_ring_picture_test
