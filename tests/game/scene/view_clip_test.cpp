// The race screen's clip rectangles, the walk clip rectangle, the facing and bounds tests of
// projected track quads against a direct computation over random quads, the fine point
// projection and the visibility tool's outline.
#include <random>
#include <string>
#include <vector>

#include "game/lib/gfx/gfx_bitmap.h"
#include "tests/game/scene/camera_fixture.h"
#include "tests/kit/contract_fake.h"
#include "tests/kit/contracts/bitmap_format_contracts.h"
#include "tests/kit/contracts/gfx_contracts.h"
#include "tests/kit/contracts/gfx_sprite_contracts.h"
#include "tests/kit/contracts/r3d_raster_contracts.h"

using namespace camera_test;

namespace {

// Checks the clip rectangles, the visibility tests of projected quads, the fine projection and the
// outline drawing, with the graphics calls replaced by fakes that record their arguments. For the
// quad tests put_quad() lays four corners in scratch memory, run() calls a routine on them, and
// area_of() with facing() works out the expected answer from the same corner triples that SetUp
// writes to guest memory. The outline test serves pixels from an image of its own and compares the
// whole sequence of drawing calls.
struct Pt {
  int32_t x, y;
};
using Quad = std::array<Pt, 4>;

// Twice the signed area of the triangle (i0, i1, i2), as the graphics library gives it.
int32_t tri_area(const Pt* p, uint32_t i0, uint32_t i1, uint32_t i2) {
  // The products are taken unsigned so that large coordinates wrap at 32 bits instead of
  // overflowing. For (10,10), (50,12), (40,60) the result is -40 * 48 - (-10 * -2) = -1940. With y
  // growing downwards, a triangle that runs clockwise on the screen is negative, and swapping i0
  // and i2 flips the sign.
  const uint32_t a = x86_u32(p[i0].x - p[i1].x) * x86_u32(p[i2].y - p[i1].y);
  const uint32_t b = x86_u32(p[i2].x - p[i1].x) * x86_u32(p[i0].y - p[i1].y);
  return x86_i32(a - b);
}

// Each triple, here and in the far table, takes the corners in ascending order, so the areas of a
// flat convex quad never have opposite signs. A folded quad can give mixed signs, which is why
// several triples are tested.
constexpr uint32_t kNearTriples[3][3] = {{0, 1, 2}, {0, 2, 3}, {1, 2, 3}};
constexpr uint32_t kFarTriples[2][3] = {{0, 1, 3}, {1, 2, 3}};

class ViewClipTest : public CameraTest {
 protected:
  void SetUp() override {
    CameraTest::SetUp();
    install_routines(r3d_raster_routines, r3d_raster_routine_count);
    area = &contract_fake(kGfxTriSignedAreaContract, gfx_tri_signed_area_answer);
    set_clip = &contract_fake(kGfxSetClipContract);
    // The routines read their triples from guest memory. These must stay equal to the tables
    // above, from which the expected areas are computed.
    for (uint32_t i = 0; i < 3; ++i)
      for (uint32_t j = 0; j < 3; ++j) guest_w32(kNearTestTriples[i] + 4 * j, kNearTriples[i][j]);
    for (uint32_t i = 0; i < 2; ++i)
      for (uint32_t j = 0; j < 3; ++j) guest_w32(kFarTestTriples[i] + 4 * j, kFarTriples[i][j]);
    // The limits that the near and bounds tests compare with; the expected conditions below repeat
    // 320 and 200 as plain numbers.
    guest_w32(kWalkClipLeft, 0);
    guest_w32(kWalkClipTop, 0);
    guest_w32(kWalkClipRight, 320);
    guest_w32(kWalkClipBottom, 200);
  }
  void put_quad(const Quad& q) {
    for (uint32_t i = 0; i < 4; ++i) {
      guest_w32(kScratch + 8 * i, x86_u32(q[i].x));
      guest_w32(kScratch + 8 * i + 4, x86_u32(q[i].y));
    }
  }
  uint32_t run(uint32_t routine, const Quad& q, int32_t kind = 0) {
    put_quad(q);
    cpu.eax = kScratch;
    cpu.edx = x86_u32(kind);
    // A marker in ecx, which the routines must hand back unchanged; it is checked on every call.
    cpu.ecx = 0xC1;
    const uint32_t r = call_routine(routine);
    EXPECT_EQ(cpu.ecx, 0xC1u);
    return r;
  }
  // Areas of the quad by the triples, reversed on a mirrored track.
  static int32_t area_of(const Quad& q, const uint32_t (&t)[3], bool mirrored) {
    return mirrored ? tri_area(q.data(), t[2], t[1], t[0]) : tri_area(q.data(), t[0], t[1], t[2]);
  }
  // One negative area is enough to face the viewer, and so is a quad whose areas are all zero:
  // {-1, 5, 5} and {0, 0, 0} pass, {0, 5, 0} does not.
  static bool facing(std::initializer_list<int32_t> areas, bool reversed) {
    bool any_negative = false, all_zero = true;
    for (int32_t a : areas) {
      // Negated in 64 bits because the lowest 32-bit value has no positive counterpart; cutting it
      // back to 32 bits then gives the same value again.
      const int64_t v = reversed ? -int64_t{a} : int64_t{a};
      // The OR of 32-bit values: negative when one is negative; zero only when all are.
      const int32_t w = x86_i32(x86_u32(static_cast<int32_t>(static_cast<uint32_t>(v))));
      if (w < 0) any_negative = true;
      if (w != 0) all_zero = false;
    }
    return any_negative || all_zero;
  }
  FakeRoutine *area = nullptr, *set_clip = nullptr;
};

TEST_F(ViewClipTest, ClipRectanglesOfTheRaceScreen) {
  guest_w32(kRaceScreenWidth, 640);
  guest_w32(kRaceScreenHeight, 480);
  call_routine(kViewClipScreen);
  cpu.eax = 10;
  cpu.edx = 20;
  cpu.ebx = 100;
  cpu.ecx = 50;
  call_routine(kViewClipRect);
  EXPECT_EQ(cpu.ebx, 100u);
  ASSERT_EQ(set_clip->calls.size(), 2u);
  // The clip call takes left, right, top, bottom, with the right and bottom worked out from the
  // size: 10 + 100 = 110 and 20 + 50 = 70.
  EXPECT_EQ(set_clip->calls[0].stack, (std::vector<uint32_t>{0, 640, 0, 480}));
  EXPECT_EQ(set_clip->calls[1].stack, (std::vector<uint32_t>{10, 110, 20, 70}));

  // The window lies 40 bytes into the table, so its values are found only by following the
  // descriptor's pointer. The walk clip again stores edges: 16 + 288 = 304 and 8 + 150 = 158.
  guest_w32(kCurrentViewDescriptor, kViewDescriptors);
  guest_w32(kViewDescriptors + kVdWindowPtr, kViewWindows + 40);
  guest_w32(kViewWindows + 40 + kVwLeft, 16);
  guest_w32(kViewWindows + 40 + kVwTop, 8);
  guest_w32(kViewWindows + 40 + kVwDrawnWidth, 288);
  guest_w32(kViewWindows + 40 + kVwDrawnHeight, 150);
  call_routine(kViewSetWalkClip);
  EXPECT_EQ(guest_r32(kWalkClipLeft), 16u);
  EXPECT_EQ(guest_r32(kWalkClipTop), 8u);
  EXPECT_EQ(guest_r32(kWalkClipRight), 304u);
  EXPECT_EQ(guest_r32(kWalkClipBottom), 158u);
}

TEST_F(ViewClipTest, FaceAreaReversesTheTripleOnAMirroredTrack) {
  const Quad q = {{{10, 10}, {50, 12}, {40, 60}, {5, 40}}};
  put_quad(q);
  // The same triple serves both passes: -1940 first, then 1940 on the mirrored track.
  for (bool mirrored : {false, true}) {
    guest_w32(kMirroredTrack, mirrored);
    const uint32_t triple = kNearTestTriples[0];
    const uint32_t before[3] = {guest_r32(triple), guest_r32(triple + 4), guest_r32(triple + 8)};
    const int32_t a = x86_i32(call_routine(kViewFaceArea, {kScratch, triple}));
    EXPECT_EQ(a, mirrored ? -tri_area(q.data(), 0, 1, 2) : tri_area(q.data(), 0, 1, 2));
    EXPECT_EQ(guest_r32(triple), before[0]) << "the game's triple is not changed";
    // Reversing exchanges the outer two entries, so these are the ones to compare; the middle one
    // keeps its place either way.
    EXPECT_EQ(guest_r32(triple + 8), before[2]);
  }
}

TEST_F(ViewClipTest, QuadVisibleEdgeCases) {
  struct Case {
    const char* name;
    Quad q;
    int32_t kind;
    uint32_t visible;
    bool areas;  // whether the facing test ran
  };
  // The clip here is 0 to 320 by 0 to 200. Only corners 0 and 3 decide whether a quad is below it,
  // and nothing is rejected for being above. The last case is the quad from "wholly above" again:
  // its areas are negative, so kind 0 shows it and kind 5, which reverses them, hides it.
  const Case cases[] = {
      {"all four left of the clip", {{{-5, 10}, {-1, 10}, {-2, 40}, {-9, 40}}}, 0, 0, false},
      {"three left goes on to the facing test", {{{-5, 10}, {-1, 10}, {2, 40}, {-9, 40}}}, 0, 1, true},
      {"all right of the clip", {{{321, 10}, {400, 10}, {330, 40}, {500, 40}}}, 0, 0, false},
      {"x on the right edge is not beyond it", {{{320, 10}, {400, 10}, {330, 40}, {500, 40}}}, 0, 1, true},
      {"below: y0 and y3 beyond the bottom", {{{10, 201}, {50, 150}, {40, 150}, {5, 250}}}, 0, 0, false},
      {"wholly above is not rejected", {{{10, -90}, {50, -90}, {50, -50}, {10, -50}}}, 0, 1, true},
      {"degenerate quad is visible", {{{10, 10}, {10, 10}, {10, 10}, {10, 10}}}, 0, 1, true},
      {"kind 5 faces the other way", {{{10, -90}, {50, -90}, {50, -50}, {10, -50}}}, 5, 0, true},
  };
  for (const Case& k : cases) {
    // Emptied for each case, because the number of area calls shows whether the quad was rejected
    // early (0) or reached the facing test (3).
    area->calls.clear();
    EXPECT_EQ(run(kViewQuadVisible, k.q, k.kind), k.visible) << k.name;
    EXPECT_EQ(area->calls.size(), k.areas ? 3u : 0u) << k.name;
  }
}

TEST_F(ViewClipTest, QuadTestsAgainstDirectComputationOverRandomQuads) {
  std::mt19937 rng(3);
  // The range reaches well past all four edges of the 320 by 200 clip, and kinds 0 to 9 fall half
  // on each side of the change at 5.
  std::uniform_int_distribution<int32_t> coord(-200, 520), positive(0, 400), kind(0, 9), flag(0, 1);
  // The drawing clip rectangle for the clipped test.
  guest_w32(kDrawContext + kBmpClipLeft, 20);
  guest_w32(kDrawContext + kBmpClipTop, 10);
  guest_w32(kDrawContext + kBmpClipRight, 300);
  guest_w32(kDrawContext + kBmpClipBottom, 190);
  int counted[2] = {0, 0};
  for (int i = 0; i < 3000; ++i) {
    const bool mirrored = flag(rng) != 0;
    guest_w32(kMirroredTrack, mirrored);
    const int32_t k = kind(rng);
    Quad q;
    for (Pt& p : q) p = {coord(rng), coord(rng)};
    // view_quad_visible
    bool rejected = (q[0].x > 320 && q[1].x > 320 && q[2].x > 320 && q[3].x > 320) ||
                    (q[0].x < 0 && q[1].x < 0 && q[2].x < 0 && q[3].x < 0) || (q[0].y > 200 && q[3].y > 200);
    // A rejected quad is hidden whatever its areas are, so the facing test counts only for the
    // others.
    const bool near = !rejected && facing({area_of(q, kNearTriples[0], mirrored), area_of(q, kNearTriples[1], mirrored),
                                           area_of(q, kNearTriples[2], mirrored)},
                                          k > 4);
    EXPECT_EQ(run(kViewQuadVisible, q, k), near ? 1u : 0u) << "near " << i;
    ++counted[near];
    // view_quad_in_bounds
    const bool out = (q[0].x < 0 && q[1].x < 0 && q[2].x < 0 && q[3].x < 0) ||
                     (q[0].x > 320 && q[1].x > 320 && q[2].x > 320 && q[3].x > 320) || (q[1].y > 200 && q[2].y > 200);
    // Unlike the visible test, this one judges "below" by corners 1 and 2 and does not look at the
    // facing.
    EXPECT_EQ(run(kViewQuadInBounds, q), out ? 0u : 1u) << "bounds " << i;
    // view_quad_visible_clipped, on points the clip codes take as they are
    for (Pt& p : q) p = {positive(rng), positive(rng)};
    // Each corner gets one bit per side it lies beyond, and the AND keeps the sides common to all
    // four. A quad with some corners left and others above keeps none and goes on. Here a point on
    // the right or bottom limit counts as outside: x = 300 is out, whereas 320 was still in for
    // the visible test.
    uint32_t shared = 15;
    for (const Pt& p : q)
      shared &= (p.x < 20 ? 1u : 0u) | (p.x >= 300 ? 2u : 0u) | (p.y < 10 ? 4u : 0u) | (p.y >= 190 ? 8u : 0u);
    const bool far = shared == 0 &&
                     facing({area_of(q, kFarTriples[0], mirrored), area_of(q, kFarTriples[1], mirrored)}, k >= 5);
    EXPECT_EQ(run(kViewQuadVisibleClipped, q, k), far ? 1u : 0u) << "far " << i;
  }
  // Both outcomes must occur often, or the comparison could pass while testing just one of them.
  EXPECT_GT(counted[0], 300);
  EXPECT_GT(counted[1], 300);
}

TEST_F(ViewClipTest, FineProjectionPassesSixteenFractionBits) {
  FakeRoutine& project = contract_fake(kVecProjectArrayContract);
  cpu.eax = 7;
  cpu.edx = 0x5000000;
  cpu.ebx = 0x5100000;
  call_routine(kViewProjectPointsFine);
  ASSERT_EQ(project.calls.size(), 1u);
  // The three registers become stack arguments in the order eax, edx, ebx, followed by the 16; eax
  // must still hold the 7 afterwards.
  EXPECT_EQ(project.calls[0].stack, (std::vector<uint32_t>{7, 0x5000000, 0x5100000, 16}));
  EXPECT_EQ(cpu.eax, 7u);
}

TEST_F(ViewClipTest, OutlineOfTheUncoveredArea) {
  constexpr int32_t w = 40, h = 30;
  guest_w32(kCurrentViewDescriptor, kViewDescriptors);
  guest_w32(kViewDescriptors + kVdWindowPtr, kViewWindows);
  guest_w32(kViewWindows + kVwWidth, w);
  guest_w32(kViewWindows + kVwHeight, h);
  guest_w32(kRaceViewBitmap, kScratch + 0x1000);
  // A recognisable image address: the copy must pass it twice, in edx and on the stack.
  guest_w32(kScratch + 0x1000 + kBmpImage, 0xABC0);
  std::vector<uint8_t> image(w * h, 7);
  std::vector<std::string> log;
  // Pixels outside the 40 by 30 view read as 0, which is not the 255 that marks an uncovered
  // pixel.
  listed_fake(kGfxGetPixel, [&](GuestCpuState& c) {
    const int32_t x = arg<0, int32_t>(c), y = arg<1, int32_t>(c);
    c.eax = x >= 0 && x < w && y >= 0 && y < h ? image[y * w + x] : 0;
  });
  contract_fake(kGfxBeginScreenContract, [&](GuestCpuState&) { log.push_back("screen"); });
  // Logs 1 when the bitmap passed is the race view, so drawing directed at another bitmap shows up
  // as "view 0".
  listed_fake(kGfxBegin, [&](GuestCpuState& c) { log.push_back("view " + std::to_string(arg<0>(c) == kScratch + 0x1000)); });
  listed_fake(kShapeDrawPlacedCopy, [&](GuestCpuState& c) {
    log.push_back("copy " + std::to_string(c.eax == kScratch + 0x1000) + " " + std::to_string(c.edx) + " " +
                  std::to_string(arg<0>(c)));
  });
  contract_fake(kRasterDrawLineContract, [&](GuestCpuState& c) {
    log.push_back("line " + std::to_string(arg<0, int32_t>(c)) + " " + std::to_string(arg<1, int32_t>(c)) + " " +
                  std::to_string(arg<2, int32_t>(c)) + " " + std::to_string(arg<3, int32_t>(c)) + " " +
                  std::to_string(arg<4>(c)));
    raster_draw_line_drawn_answer(c);
  });
  struct Case {
    const char* name;
    std::vector<Pt> marks;
  };
  // The first case spreads its marks so that different ones set each edge: x runs from 5 to 30 and
  // y from 3 to 25. The second puts a single mark in a corner, where left and right are both 39
  // and top and bottom both 0.
  const Case cases[] = {{"two patches", {{5, 7}, {6, 7}, {30, 20}, {12, 3}, {12, 25}}},
                        {"one pixel", {{39, 0}}},
                        {"none", {}}};
  for (const Case& k : cases) {
    std::fill(image.begin(), image.end(), 7);
    // The box starts inside out so that the first mark sets all four edges. With no mark it stays
    // that way, and the lines are still expected: right at 0, left at 39, bottom at 0 and top at
    // 29.
    int32_t left = w - 1, right = 0, top = h - 1, bottom = 0;
    for (const Pt& p : k.marks) {
      image[p.y * w + p.x] = 255;
      left = std::min(left, p.x);
      right = std::max(right, p.x);
      top = std::min(top, p.y);
      bottom = std::max(bottom, p.y);
    }
    log.clear();
    // The routine has to leave the stack pointer where it was, whatever number of arguments its
    // inner calls pushed.
    const uint32_t esp = cpu.esp;
    call_routine(kVisOutlineUncovered);
    EXPECT_EQ(cpu.esp, esp) << k.name;
    const std::string copy = "copy 1 " + std::to_string(0xABC0) + " " + std::to_string(0xABC0);
    const auto line = [](int32_t a, int32_t b, int32_t c2, int32_t d) {
      return "line " + std::to_string(a) + " " + std::to_string(b) + " " + std::to_string(c2) + " " + std::to_string(d) + " 16";
    };
    // The order is fixed too: the picture is copied to the screen and copied again before the
    // lines go on top, right, left, bottom, top, each across the full view. Drawing returns to the
    // view bitmap at the end.
    EXPECT_EQ(log, (std::vector<std::string>{"screen", copy, "view 1", "screen", copy, line(right, 0, right, h - 1),
                                             line(left, 0, left, h - 1), line(0, bottom, w - 1, bottom),
                                             line(0, top, w - 1, top), "view 1"}))
        << k.name;
  }
}

}  // namespace
