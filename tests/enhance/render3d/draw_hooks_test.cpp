// The draw routine hooks as rows of the program's routine table: with Enhanced 3D out of force each
// leaves pixels, registers and stack as the game's routine does; the capture kinds skip the routine
// when the capture takes the primitive; the reporting kinds hand their rows to the capture; the
// span copy stores what the game's routine stores, in groups, with its register results.
#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <vector>

#include "enhance/render3d/draw_hooks.h"
#include "enhance/render3d/draw_stats.h"
#include "game/lib/gfx/gfx_colour_tables.h"
#include "game/lib/gfx/gfx_span.h"
#include "game/lib/gfx/gfx_sprite.h"
#include "game/lib/r3d/r3d_raster.h"
#include "game/lib/r3d/r3d_texmap.h"
#include "tests/enhance/render3d/capture_fixture.h"

namespace render3d_test {
namespace {

constexpr uint32_t kArgs = kData + 0x2000;

class DrawHooksTest : public CaptureTest {
 protected:
  void SetUp() override {
    CaptureTest::SetUp();
    RoutineTableView t = routine_table();
    install_routines(t.rows, t.count);
    guest_w8(kDrawContext + kBmpBits, 8);
    // The solid row routines the fills and lines draw with (game data).
    const uint32_t solid[] = {kRasterSolidRow8, kRasterSolidRow16, kRasterSolidRow24, kRasterSolidRow32};
    for (uint32_t i = 0; i < 4; ++i) guest_w32(kSolidDrawMode + 4 + 4 * i, solid[i]);
    guest_w8(kPixelFormatBits + 0x7B, 8);  // the test images' format: 8 bits a texel (game data)
    enh_draw_kind_time_clear();
  }

  struct Outcome {
    GuestCpuState regs;
    std::vector<uint8_t> frame;
    std::vector<uint8_t> stack;
    bool fences_kept;  // the 4 KiB before the frame and after it untouched
  };
  static constexpr uint32_t kFence = 4096;
  static constexpr uint8_t kFenceByte = 0xA5;
  // Runs the routine at `address` as the game calls it, through the dispatch table or (direct) the
  // given native routine, on the state as it is; then puts the frame and stack back as they were.
  Outcome run(uint32_t address, GuestRoutine direct, std::initializer_list<uint32_t> args) {
    size_t n = static_cast<size_t>(kPitch) * kHeight;
    std::vector<uint8_t> frame0(guest_ptr(kBack), guest_ptr(kBack) + n);
    const uint32_t fences[2] = {kBack - kFence, kBack + static_cast<uint32_t>(n)};
    std::vector<uint8_t> fence0[2];
    for (int f = 0; f < 2; ++f) {
      fence0[f].assign(guest_ptr(fences[f]), guest_ptr(fences[f]) + kFence);
      std::memset(guest_ptr(fences[f]), kFenceByte, kFence);
    }
    GuestCpuState& c = *guest_running;
    GuestCpuState saved = c;
    const uint32_t* a = args.begin();
    for (size_t i = args.size(); i-- > 0;) push(c, a[i]);
    push(c, kGameReturnAddress);
    uint32_t low = c.esp - 256;
    std::vector<uint8_t> stack0(guest_ptr(low), guest_ptr(low) + 256);
    if (direct) {
      direct(c);
    } else {
      guest_dispatch(c, address);
    }
    Outcome o{c, std::vector<uint8_t>(guest_ptr(kBack), guest_ptr(kBack) + n),
              std::vector<uint8_t>(guest_ptr(low), guest_ptr(low) + 256), true};
    for (int f = 0; f < 2; ++f) {
      const uint8_t* at = guest_ptr(fences[f]);
      o.fences_kept = o.fences_kept && std::all_of(at, at + kFence, [](uint8_t b) { return b == kFenceByte; });
      std::memcpy(guest_ptr(fences[f]), fence0[f].data(), kFence);
    }
    std::memcpy(guest_ptr(kBack), frame0.data(), n);
    std::memcpy(guest_ptr(low), stack0.data(), 256);
    c = saved;
    return o;
  }
  static void expect_same(const Outcome& hook, const Outcome& game) {
    EXPECT_EQ(hook.regs.esp, game.regs.esp);
    EXPECT_EQ(hook.regs.eax, game.regs.eax);
    EXPECT_EQ(hook.regs.ebx, game.regs.ebx);
    EXPECT_EQ(hook.regs.ecx, game.regs.ecx);
    EXPECT_EQ(hook.regs.edx, game.regs.edx);
    EXPECT_EQ(hook.regs.esi, game.regs.esi);
    EXPECT_EQ(hook.regs.edi, game.regs.edi);
    EXPECT_EQ(hook.regs.ebp, game.regs.ebp);
    EXPECT_TRUE(hook.frame == game.frame) << "the pixels";
    EXPECT_TRUE(hook.stack == game.stack) << "the stack below esp";
    EXPECT_TRUE(hook.fences_kept) << "the hook wrote beyond the frame";
    EXPECT_TRUE(game.fences_kept) << "the game's routine wrote beyond the frame";
  }
  void polygon_args() {
    image(kData, 8, 8);
    pairs(kData + 0x100, {0, 0, 7 << 16, 0, 7 << 16, 7 << 16, 0, 7 << 16});
    pairs(kData + 0x200, {20 << 16, 30 << 16, 300 << 16, 40 << 16, 100 << 16, 200 << 16});
    pairs(kData + 0x300, {20, 30, 300, 40, 280, 190, 30, 200});
    for (uint32_t i = 0; i < 256; ++i) guest_w8(kRemapTable + i, (i * 3) & 0xFF);
    // The blend table of the translucent images: row s mixes s with each destination.
    constexpr uint32_t kBlend = kData + 0x8000, kRows = kData + 0x10000;
    for (uint32_t s = 0; s < 256; ++s) {
      guest_w32(kBlend + 4 * s, kRows + 256 * s);
      for (uint32_t d = 0; d < 256; ++d) guest_w8(kRows + 256 * s + d, static_cast<uint8_t>((s + 3 * d) / 4));
    }
    guest_w32(kSpanBlendTable, kBlend);
    guest_w8(kDrawContext + kBmpFormat, 0x7B);
  }
};

TEST_F(DrawHooksTest, TheProgramsTableHoldsEveryHook) {
  RoutineTableView t = routine_table();
  auto name_at = [&](uint32_t address) -> std::string {
    for (size_t i = 0; i < t.count; ++i)
      if (t.rows[i].address == address) return t.rows[i].name;
    return "";
  };
  for (const DrawKindRow& row : kDrawKindRows) EXPECT_EQ(name_at(row.address).rfind("enh_", 0), 0u) << row.name;
  EXPECT_EQ(name_at(kBmpSpanOpaque), "enh_bmp_span_opaque");
  EXPECT_EQ(name_at(kRasterTexTriangle), "enh_raster_tex_triangle");
}

TEST_F(DrawHooksTest, OutOfForceTheHooksDoWhatTheGamesRoutinesDo) {
  enh_capture_force_in_force(0);
  polygon_args();
  struct Row {
    const char* what;
    uint32_t address;
    GuestRoutine game;
    std::vector<uint32_t> args;
  } rows[] = {
      {"textured triangle", kRasterTexTriangle, raster_tex_triangle, {kData, kData + 0x100, kData + 0x200}},
      {"keyed textured triangle", kRasterTexTriangleKeyed, raster_tex_triangle_keyed, {kData, kData + 0x100, kData + 0x200}},
      {"textured quad", kRasterTexQuad, raster_tex_quad, {kData, kData + 0x100, kData + 0x300}},
      {"keyed textured quad", kRasterTexQuadKeyed, raster_tex_quad_keyed, {kData, kData + 0x100, kData + 0x300}},
      {"translucent scaled image", kBmpDrawScaledBlend, bmp_draw_scaled_blend, {40, 24, kData, 200, 100}},
      {"keyed scaled image", kBmpDrawScaledKeyed, bmp_draw_scaled_keyed, {static_cast<uint32_t>(-40), 24, kData, 300, 150}},
      {"shading polygon", kRasterShadePolygon, raster_shade_polygon, {9, 4, kData + 0x300}},
      {"filled polygon, points as arguments", kRasterFillPolygonArgs, raster_fill_polygon_args,
       {7, 3, 20, 30, 300, 40, 100, 200}},
      {"line", kRasterDrawLine, raster_draw_line, {10, 400, 600, 3, 77}},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.what);
    auto list = [&](auto f) {
      switch (row.args.size()) {
        case 3: return f({row.args[0], row.args[1], row.args[2]});
        case 5: return f({row.args[0], row.args[1], row.args[2], row.args[3], row.args[4]});
        default:
          return f({row.args[0], row.args[1], row.args[2], row.args[3], row.args[4], row.args[5], row.args[6],
                    row.args[7]});
      }
    };
    Outcome game = list([&](std::initializer_list<uint32_t> a) { return run(row.address, row.game, a); });
    Outcome hook = list([&](std::initializer_list<uint32_t> a) { return run(row.address, nullptr, a); });
    EXPECT_FALSE(game.frame == std::vector<uint8_t>(guest_ptr(kBack), guest_ptr(kBack) + game.frame.size()))
        << "the routine drew something";
    expect_same(hook, game);
  }
}

TEST_F(DrawHooksTest, ATakenTriangleLeavesTheFrameAndReturnsAtOnce) {
  polygon_args();
  enh_capture_frame_begin();
  ASSERT_NE(enh_capture_primitive_new(), nullptr);  // opens the frame (and fills it)
  Outcome hook = run(kRasterTexTriangle, nullptr, {kData, kData + 0x100, kData + 0x200});
  EXPECT_TRUE(hook.frame == std::vector<uint8_t>(guest_ptr(kBack), guest_ptr(kBack) + hook.frame.size()));
  EXPECT_EQ(hook.regs.esp, guest_running->esp - 12) << "only the return address removed";
  EXPECT_EQ(hook.regs.eax, guest_running->eax);
  EXPECT_EQ(enh_capture_primitive_count(), 1);
  EXPECT_EQ(enh_capture_open_frame()->prims[0].vertex_count, 3);
  run(kRasterShadePolygon, nullptr, {9, 4, kData + 0x300});
  EXPECT_EQ(enh_capture_primitive_count(), 2);
  EXPECT_EQ(enh_capture_open_frame()->prims[1].kind, kCaptureShaded);
}

TEST_F(DrawHooksTest, SoftwareRoutinesReportTheirRows) {
  enh_capture_frame_begin();
  ASSERT_NE(enh_capture_primitive_new(), nullptr);
  GuestCpuState& c = *guest_running;
  uint32_t esp0 = c.esp;
  call_args(c, kRasterFillPolygonArgs, kKitEntryAddress, {7, 3, 20, 130, 300, 40, 100, 70});
  EXPECT_EQ(capture_state().dirty_first, 40);
  EXPECT_EQ(capture_state().dirty_last, 130);
  enh_capture_span_flush();
  call_args(c, kRasterDrawLine, kKitEntryAddress, {10, 400, 600, 3, 77});
  EXPECT_EQ(capture_state().dirty_first, 3);
  EXPECT_EQ(capture_state().dirty_last, 400);
  EXPECT_EQ(c.esp, esp0);
}

TEST_F(DrawHooksTest, AFillOfSeventyPointsReportsItsFirstSixtyFour) {
  enh_capture_frame_begin();
  ASSERT_NE(enh_capture_primitive_new(), nullptr);
  enh_capture_force_in_force(0);  // no capture: only the report is looked at
  GuestCpuState& c = *guest_running;
  uint32_t esp0 = c.esp;
  for (int32_t i = 69; i >= 0; --i) {
    push(c, static_cast<uint32_t>(i < 64 ? 100 + i : 5));  // y
    push(c, static_cast<uint32_t>(i < 64 ? 10 + i : 600));  // x
  }
  push(c, 70);
  push(c, 1);
  push(c, kKitEntryAddress);
  // The game's fill would run its 70 points; the y range handed on is that of the first 64.
  enh_raster_fill_polygon_args(c);
  c.esp = esp0;
  EXPECT_EQ(capture_state().dirty_first, 100);
  EXPECT_EQ(capture_state().dirty_last, 163);
}

class SpanCopyTest : public DrawHooksTest {
 protected:
  // The hook's eax after a span of `n` at `d`: the last store's bytes (a group of 4 or one pixel
  // into the low byte), from eax0 on entry.
  static uint32_t stored_eax(const Outcome& hook, uint32_t d, int32_t n, uint32_t eax0) {
    uint32_t want = eax0;
    const uint32_t dst = kBack + d;
    int32_t j = 0;
    auto px = [&](int32_t i) { return static_cast<uint32_t>(hook.frame[d + static_cast<uint32_t>(i)]); };
    if (n >= 16) {
      while (j < n && ((dst + static_cast<uint32_t>(j)) & 3) != 0) want = (want & ~0xFFu) | px(j++);
    }
    while (n - j >= 4) want = px(j) | px(j + 1) << 8 | px(j + 2) << 16 | px(j + 3) << 24, j += 4;
    while (j < n) want = (want & ~0xFFu) | px(j++);
    return want;
  }
};

TEST_F(SpanCopyTest, StoresWhatTheGamesRoutineStoresOverAlignmentsAndCounts) {
  constexpr uint32_t kTable = kData + 0x4000, kSource = kData + 0x6000;
  std::mt19937 rng(11);
  for (uint32_t i = 0; i < 64; ++i) guest_w32(kTable + 4 * i, rng() % 300);
  for (uint32_t i = 0; i < 300; ++i) guest_w8(kSource + i, rng());
  guest_w32(kDrawContext + kBmpImage, kBack);
  guest_w32(kSpanColumnTable, kTable);
  guest_w32(kSpanSourceBase, kSource - 5);
  GuestCpuState& c = *guest_running;
  c.eax = 0x12345678;
  for (uint32_t align = 0; align < 4; ++align) {
    for (int32_t n = 0; n <= 40; ++n) {
      SCOPED_TRACE(testing::Message() << "destination 4k+" << align << ", n " << n);
      uint32_t d = 1000 + align;
      Outcome game = run(kBmpSpanOpaque, bmp_span_opaque, {d, 5, static_cast<uint32_t>(n)});
      Outcome hook = run(kBmpSpanOpaque, nullptr, {d, 5, static_cast<uint32_t>(n)});
      EXPECT_TRUE(hook.frame == game.frame);
      EXPECT_TRUE(hook.fences_kept) << "the hook wrote beyond the frame";
      EXPECT_EQ(hook.regs.esp, game.regs.esp);
      EXPECT_EQ(hook.regs.ebx, game.regs.ebx);
      EXPECT_EQ(hook.regs.esi, game.regs.esi);
      EXPECT_EQ(hook.regs.edi, game.regs.edi);
      EXPECT_EQ(hook.regs.ebp, game.regs.ebp);
      EXPECT_EQ(hook.regs.ecx, 0xFFFFFFFFu);
      EXPECT_EQ(hook.regs.edx, kTable + 4 * static_cast<uint32_t>(n));
      EXPECT_EQ(hook.regs.eax, stored_eax(hook, d, n, c.eax));
      // The words the game's routine pushes stand below the return address.
      EXPECT_EQ(hook.stack[256 - 4], c.ebx & 0xFF);
    }
  }
}

TEST_F(SpanCopyTest, SourcesAtTheEndOfGuestMemoryAndWrappingSumsReadWhatTheGameReads) {
  // The source base plus a column wraps at 32 bits as the game's sum does; columns reaching the
  // last bytes of guest memory read exactly those bytes (no word past the end); columns close
  // together, far apart, going down.
  constexpr uint32_t kTable = kData + 0x4000;
  constexpr uint32_t kEnd = kGuestMemorySize;
  std::mt19937 rng(5);
  for (uint32_t a = kEnd - 64; a < kEnd; ++a) guest_w8(a, rng());
  for (uint32_t a = kData + 0x6000; a < kData + 0x6100; ++a) guest_w8(a, rng());
  guest_w32(kDrawContext + kBmpImage, kBack);
  guest_w32(kSpanColumnTable, kTable);
  struct Case {
    const char* what;
    uint32_t base;
    uint32_t first, step;  // column k = first + step * k % period
    uint32_t period;
  };
  const Case cases[] = {
      {"the last 40 bytes", kEnd - 40, 0, 1, 1000},
      {"the last byte again and again", kEnd - 1, 0, 0, 1000},
      {"words read up to the very last byte, no further", kEnd - 20, 0, 1, 17},
      {"windows read up to the very last byte, no further", kEnd - 40, 0, 1, 33},
      {"a base past 2^31 wrapping back", kData + 0x6000 + 0x80000000u, 0x80000000u, 3, 1000},
      {"a base near 2^32 wrapping to the source", 0xFFFFFFF0u, kData + 0x6000 + 0x10, 5, 1000},
      {"neighbouring columns past 2^31 wrapping back", kData + 0x6000 + 0x80000000u, 0x80000000u, 1, 1000},
      {"columns going down", kData + 0x6000, 200, 0xFFFFFFFFu, 1000},
      {"columns a window apart", kData + 0x6000, 0, 2, 8},
      {"columns a wide window apart", kData + 0x6000, 0, 4, 8},
      {"columns just over a wide window apart", kData + 0x6000, 0, 5, 8},
  };
  GuestCpuState& c = *guest_running;
  c.eax = 0x0BADF00D;
  for (const Case& k : cases) {
    SCOPED_TRACE(k.what);
    for (uint32_t i = 0; i < 40; ++i) guest_w32(kTable + 4 * i, k.first + k.step * (i % k.period));
    guest_w32(kSpanSourceBase, k.base);
    for (int32_t n : {8, 16, 39, 40}) {
      SCOPED_TRACE(n);
      Outcome game = run(kBmpSpanOpaque, bmp_span_opaque, {2001, 0, static_cast<uint32_t>(n)});
      Outcome hook = run(kBmpSpanOpaque, nullptr, {2001, 0, static_cast<uint32_t>(n)});
      EXPECT_TRUE(hook.frame == game.frame);
      EXPECT_EQ(hook.regs.eax, stored_eax(hook, 2001, n, c.eax));
      EXPECT_EQ(hook.regs.edx, kTable + 4 * static_cast<uint32_t>(n));
    }
  }
}

TEST_F(SpanCopyTest, DeeperTargetsAreLeftToTheGamesRoutine) {
  constexpr uint32_t kTable = kData + 0x4000, kSource = kData + 0x6000;
  for (uint32_t i = 0; i < 8; ++i) guest_w32(kTable + 4 * i, i);
  for (uint32_t i = 0; i < 32; ++i) guest_w8(kSource + i, i + 1);
  guest_w32(kDrawContext + kBmpImage, kBack);
  guest_w32(kSpanColumnTable, kTable);
  guest_w32(kSpanSourceBase, kSource);
  guest_w8(kDrawContext + kBmpBits, 16);
  Outcome game = run(kBmpSpanOpaque, bmp_span_opaque, {64, 0, 8});
  Outcome hook = run(kBmpSpanOpaque, nullptr, {64, 0, 8});
  expect_same(hook, game);
}

}  // namespace
}  // namespace render3d_test
