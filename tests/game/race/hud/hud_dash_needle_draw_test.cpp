// The dashboard's needles drawn through the real edge-walking line drawer onto a fenced target,
// compared pixel for pixel with a reference band drawer written from the drawer's rules and end
// points worked out from the gauge rules: revs across the dial and past the redline, speeds across
// the speedometer and past its last mark.
#include <cstdlib>

#include "game/lib/gfx/gfx_pixel_read.h"
#include "game/lib/r3d/r3d_tex_raster.h"
#include "game/race/hud/hud_frame.h"
#include "game/race/hud/hud_frame_neighbours.h"
#include "tests/game/lib/r3d/line_band_reference.h"
#include "tests/game/lib/r3d/raster_fixture.h"
#include "tests/kit/contract_fake.h"
#include "tests/kit/contracts/r3d_contracts.h"

namespace {

using raster_test::Clip;

constexpr Clip kHudDashDrawClip{0, 0, 160, 120};
constexpr uint32_t kHudDashDrawPen = raster_test::kScratch;
constexpr uint8_t kHudDashDrawInk = 0xC3;
constexpr uint32_t kHudDashDrawCar = 0x05000000, kHudDashDrawSpec = 0x05010000;
// Tachometer marks 0..5 and the pivot; speedometer marks 0..3 and the pivot.
constexpr int32_t kHudDashDrawTacho[][2] = {{10, 90}, {14, 60}, {30, 40}, {55, 35}, {75, 50}, {78, 80}, {45, 70}};
constexpr int32_t kHudDashDrawSpeedo[][2] = {{90, 100}, {100, 20}, {150, 30}, {152, 110}, {125, 65}};

class HudDashNeedleDrawTest : public RasterTest {
 protected:
  void SetUp() override {
    reference_stand_ins_ = false;  // the library's own scan conversion and span fill run
    RasterTest::SetUp();
    install_routines(race_hud_frame_routines, race_hud_frame_routine_count);
    contract_fake(kRasterAbsContract, raster_abs_answer);
    listed_fake(kGfxGetPixel, [this](GuestCpuState& c) {
      const int32_t x = arg<0, int32_t>(c), y = arg<1, int32_t>(c);
      c.eax = context_clip().inside(x, y) ? get(x, y) : 0;
    });
    contract_fake(kRasterPutPixelContract, raster_put_pixel_answer);
    for (uint32_t i = 0; i < 7; ++i) {
      guest_w32(kHudLeftDialPoints + 8 * i, static_cast<uint32_t>(kHudDashDrawTacho[i][0]));
      guest_w32(kHudLeftDialPoints + 8 * i + 4, static_cast<uint32_t>(kHudDashDrawTacho[i][1]));
    }
    for (uint32_t i = 0; i < 5; ++i) {
      guest_w32(kHudRightDialPoints + 8 * i, static_cast<uint32_t>(kHudDashDrawSpeedo[i][0]));
      guest_w32(kHudRightDialPoints + 8 * i + 4, static_cast<uint32_t>(kHudDashDrawSpeedo[i][1]));
    }
    guest_w32(kHudLeftDialPointCount, 7);
    guest_w32(kHudRightDialPointCount, 5);
    guest_w32(kCarTable, kHudDashDrawCar);
    guest_w32(kHudDashDrawCar + car::kSpec, kHudDashDrawSpec);
    guest_w32(kHudDashDrawSpec + kHudSpecRedline, 4000);
    guest_w32(kHudDashDrawCar + car::kCarModel, 1);
    guest_w32(kHudNeedleWidths + kHudNeedleWidthRowBytes, 0x38000);      // 3.5 at the pivot
    guest_w32(kHudNeedleWidths + kHudNeedleWidthRowBytes + 4, 0x10000);  // 1 at the tip
    guest_w32(kHudShadeTable, kHudDashDrawPen);
    guest_w32(kRaceHighResolution, 1);
  }
  void reset() {
    make_target(160, 120, 8, kHudDashDrawClip, 0);
    guest_w32(kLineWalkState + kLwClipLeft, static_cast<uint32_t>(kHudDashDrawClip.left << 16));
    guest_w32(kLineWalkState + kLwClipTop, static_cast<uint32_t>(kHudDashDrawClip.top << 16));
    guest_w32(kLineWalkState + kLwClipRight, static_cast<uint32_t>(kHudDashDrawClip.right << 16));
    guest_w32(kLineWalkState + kLwClipBottom, static_cast<uint32_t>(kHudDashDrawClip.bottom << 16));
    guest_w8(kHudDashDrawPen, kHudDashDrawInk);
    for (uint32_t c = 1; c <= 16; ++c)
      for (uint32_t d = 0; d < 256; ++d)
        guest_w8(kHudDashDrawPen + kLinePenBlend + (c - 1) * 256 + d, static_cast<uint8_t>(d ^ (c * 17)));
  }
  uint8_t blend(int32_t c, uint32_t d) {
    return guest_r8(kHudDashDrawPen + kLinePenBlend + static_cast<uint32_t>(c - 1) * 256 + d);
  }
  // The band from the drawer's rules, half the width each side of the centre.
  void reference(int32_t x1, int32_t y1, int32_t x2, int32_t y2, int32_t w1, int32_t w2) {
    line_band_reference(x1, y1, x2, y2, w1, w2, -1, [&](int32_t x, int32_t y, int cover) {
      if (!kHudDashDrawClip.inside(x, y)) return;
      uint32_t& v = expected_.at(x, y);
      v = cover == 0 ? kHudDashDrawInk : blend(cover, v);
    });
  }
};

TEST_F(HudDashNeedleDrawTest, NeedlesMatchTheReferenceBandAcrossAndPastTheGauges) {
  struct Case {
    const char* name;
    int32_t engine;
    int32_t speed;  // 16.16 m/s, shown in mph
  };
  const Case cases[] = {
      {"at rest", 0, 0},
      {"on mark 2, 10 mph", 2048, 0x47000},        // 4.4375 m/s: 9.94 mph rounds to 10
      {"between marks, 25 mph", 2560, 0xB2A00},
      {"redline, 39 mph", 4000, 0x116000},
      {"past the cap, past the last mark", 9000, 0x300000},
      {"reversing, far past the last mark", 4980, -0x7FFF0000},
  };
  for (const Case& k : cases) {
    reset();
    guest_w32(kHudDashDrawCar + car::kEngineSpeed, static_cast<uint32_t>(k.engine));
    guest_w32(kHudDashDrawCar + car::kForwardVelocity, static_cast<uint32_t>(k.speed));
    GuestCpuState& c = *guest_running;
    c.eax = kHudDashDrawCar;
    call(c, kHudDrawGaugeNeedles, 0x401234);
    // The tachometer: a mark every 1024, held at the redline + 980.
    const int32_t e = std::min(k.engine, 4980), mark = e / 1024, f = e % 1024;
    const int32_t* p = kHudDashDrawTacho[mark];
    const int32_t* n = kHudDashDrawTacho[mark + 1];
    auto floor_div = [](int64_t a, int64_t b) { return a >= 0 ? a / b : -((-a + b - 1) / b); };
    const int32_t tx = static_cast<int32_t>(p[0] + floor_div(int64_t{f} * (n[0] - p[0]), 1024));
    const int32_t ty = static_cast<int32_t>(p[1] + floor_div(int64_t{f} * (n[1] - p[1]), 1024));
    reference(kHudDashDrawTacho[6][0] << 16, kHudDashDrawTacho[6][1] << 16, tx << 16, ty << 16, 0x38000, 0x10000);
    // The speedometer: whole mph, a mark every 10, held on the last mark (3).
    const uint64_t size = static_cast<uint64_t>(std::llabs(int64_t{k.speed}));
    const int32_t mph = static_cast<int32_t>(((size * 0x23D70 + 0x8000) >> 16) >> 16);
    int32_t a = mph / 10, r = mph % 10;
    if (a >= 3) a = 3, r = 0;
    const int32_t* sp = kHudDashDrawSpeedo[a];
    const int32_t* sn = r != 0 ? kHudDashDrawSpeedo[a + 1] : sp;
    const int32_t sx = sp[0] + (sn[0] - sp[0]) * r / 10, sy = sp[1] + (sn[1] - sp[1]) * r / 10;
    reference(kHudDashDrawSpeedo[4][0] << 16, kHudDashDrawSpeedo[4][1] << 16, sx << 16, sy << 16, 0x38000, 0x10000);
    expect_picture(k.name);
  }
}

}  // namespace
