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
#include "game/lib/gfx/gfx_context.h"
#include "game/lib/gfx/gfx_pixel_read.h"
#include "game/lib/gfx/gfx_shape.h"
#include "game/lib/gfx/gfx_span.h"
#include "game/lib/gfx/gfx_sprite.h"
#include "game/lib/r3d/r3d_raster.h"
#include "game/lib/r3d/r3d_tex_raster.h"
#include "game/lib/r3d/r3d_texmap.h"
#include "game/lib/r3d/r3d_draw_kind.h"
#include "game/lib/r3d/r3d.h"
#include "game/lib/sys/sys_thread.h"
#include "game/scene/scene_backdrop.h"
#include "host/runtime/host_clock.h"
#include "tests/enhance/render3d/capture_fixture.h"
#include "tests/kit/contracts/thread_contracts.h"

// The edge-list and either-side fillers, the lock renewal and the clipping edge converter (their
// headers bring the display's names, which the DirectDraw fixture has too).
void raster_fill_polygon_any(GuestCpuState& c);
void raster_fill_polygon_args_any(GuestCpuState& c);
void raster_fill_edges_any(GuestCpuState& c);
void raster_fill_edges(GuestCpuState& c);
void disp_relock(GuestCpuState& c);

namespace render3d_test {
namespace {

constexpr uint32_t kHooksScanConvertClipped = 0x49F73F;  // (x0, y0, x1, y1, edge record) -> 0 when visible
// The display object's locked surface and the lock's mutex (game data).
constexpr uint32_t kHooksDisplayLockedSurface = 0x52CEA8 + 0x438;
constexpr uint32_t kHooksDisplayLockMutex = 0x4C7ABC;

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
    std::vector<uint8_t> data;  // the tests' data block and the game's data as the routine left them
    bool fences_kept;  // the 4 KiB before the frame and after it untouched
  };
  static constexpr uint32_t kFence = 4096;
  static constexpr uint8_t kFenceByte = 0xA5;
  // The guest words a routine may write besides the frame: the tests' images, points and tables,
  // and the game's data (drawing context, display object, edge and line state, offset tables).
  static constexpr uint32_t kDataBytes = 0x40000;
  static constexpr uint32_t kGameData = kGuestCodeEnd;
  static constexpr uint32_t kGameDataBytes = kGuestTrackTables - kGuestCodeEnd;
  static std::vector<uint8_t> watched() {
    std::vector<uint8_t> v(guest_ptr(kData), guest_ptr(kData) + kDataBytes);
    v.insert(v.end(), guest_ptr(kGameData), guest_ptr(kGameData) + kGameDataBytes);
    return v;
  }
  static void put_back(const std::vector<uint8_t>& v) {
    std::memcpy(guest_ptr(kData), v.data(), kDataBytes);
    std::memcpy(guest_ptr(kGameData), v.data() + kDataBytes, kGameDataBytes);
  }
  // Runs the routine at `address` as the game calls it, through the dispatch table or (direct) the
  // given native routine, on the state as it is; then puts the frame, stack and watched data back
  // as they were.
  Outcome run(uint32_t address, GuestRoutine direct, const std::vector<uint32_t>& args) {
    size_t n = static_cast<size_t>(kPitch) * kHeight;
    std::vector<uint8_t> frame0(guest_ptr(kBack), guest_ptr(kBack) + n);
    std::vector<uint8_t> data0 = watched();
    const uint32_t fences[2] = {kBack - kFence, kBack + static_cast<uint32_t>(n)};
    std::vector<uint8_t> fence0[2];
    for (int f = 0; f < 2; ++f) {
      fence0[f].assign(guest_ptr(fences[f]), guest_ptr(fences[f]) + kFence);
      std::memset(guest_ptr(fences[f]), kFenceByte, kFence);
    }
    GuestCpuState& c = *guest_running;
    GuestCpuState saved = c;
    for (size_t i = args.size(); i-- > 0;) push(c, args[i]);
    push(c, kGameReturnAddress);
    uint32_t low = c.esp - 256;
    std::vector<uint8_t> stack0(guest_ptr(low), guest_ptr(low) + 256);
    if (direct) {
      direct(c);
    } else {
      guest_dispatch(c, address);
    }
    Outcome o{c, std::vector<uint8_t>(guest_ptr(kBack), guest_ptr(kBack) + n),
              std::vector<uint8_t>(guest_ptr(low), guest_ptr(low) + 256), watched(), true};
    for (int f = 0; f < 2; ++f) {
      const uint8_t* at = guest_ptr(fences[f]);
      o.fences_kept = o.fences_kept && std::all_of(at, at + kFence, [](uint8_t b) { return b == kFenceByte; });
      std::memcpy(guest_ptr(fences[f]), fence0[f].data(), kFence);
    }
    std::memcpy(guest_ptr(kBack), frame0.data(), n);
    std::memcpy(guest_ptr(low), stack0.data(), 256);
    put_back(data0);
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
    EXPECT_TRUE(hook.data == game.data) << "the guest words written besides the frame";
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

// Edge records for the edge-list fillers, made by the game's clipping converter: edge i from point
// i to point i + 1 of the polygon.
std::vector<uint32_t> hooks_edge_records(uint32_t at, std::initializer_list<std::pair<int32_t, int32_t>> points) {
  std::vector<std::pair<int32_t, int32_t>> p(points);
  std::vector<uint32_t> records;
  for (size_t i = 0; i < p.size(); ++i) {
    const auto [x0, y0] = p[i];
    const auto [x1, y1] = p[(i + 1) % p.size()];
    records.push_back(at + 64 * static_cast<uint32_t>(i));
    const uint32_t words[] = {static_cast<uint32_t>(x0), static_cast<uint32_t>(y0), static_cast<uint32_t>(x1),
                              static_cast<uint32_t>(y1), records.back()};
    guest_call(kHooksScanConvertClipped, 5, words);
  }
  return records;
}

TEST_F(DrawHooksTest, OutOfForceTheHooksDoWhatTheGamesRoutinesDo) {
  enh_capture_force_in_force(0);
  polygon_args();
  // The edge-walking line's clip box (16.16) and a pen whose blend rows tell coverages apart.
  constexpr uint32_t kPen = kData + 0x20000;
  guest_w32(kLineWalkState + kLwClipLeft, 0);
  guest_w32(kLineWalkState + kLwClipTop, 0);
  guest_w32(kLineWalkState + kLwClipRight, static_cast<uint32_t>(kView << 16));
  guest_w32(kLineWalkState + kLwClipBottom, static_cast<uint32_t>(kHeight << 16));
  guest_w8(kPen, 0xC3);
  for (uint32_t c = 1; c <= 16; ++c)
    for (uint32_t d = 0; d < 256; ++d) guest_w8(kPen + kLinePenBlend + (c - 1) * 256 + d, static_cast<uint8_t>(d ^ (c * 17)));
  // Edge records of a pentagon for the edge-list fillers.
  const std::vector<uint32_t> edges =
      hooks_edge_records(kData + 0x24000, {{40, 20}, {400, 60}, {500, 300}, {200, 420}, {30, 200}});
  // A run list of two groups over an image of 64 columns.
  constexpr uint32_t kRunImage = kData + 0x28000, kRunList = kData + 0x2C000;
  image(kRunImage, 64, 60, 0x7B);
  for (uint32_t i = 0; i < 64 * 60; ++i) guest_w8(kRunImage + 16 + i, static_cast<uint8_t>(i * 5 + 1));
  guest_w32(kRelockPixels, 100000);
  {
    const struct {
      uint32_t source;
      uint16_t destination, count;
    } runs[2][3] = {{{0, 100, 30}, {200, 1000, 64}, {900, 40000, 17}}, {{1500, 300, 48}, {2000, 20000, 5}, {3000, 60000, 40}}};
    guest_w16(kRunList + kRunListGroups, 2);
    guest_w16(kRunList + kRunListPrepared, 200);
    guest_w32(kRunList + kRunListStep, 0x14000);
    uint32_t at = kRunList + kRunListFirstGroup;
    for (const auto& g : runs) {
      guest_w16(at, 3);
      at += 2;
      for (const auto& r : g) {
        guest_w32(at, r.source);
        guest_w16(at + 4, r.destination);
        guest_w16(at + 6, r.count);
        at += 8;
      }
    }
  }
  // An image to mirror in place.
  constexpr uint32_t kMirrorImage = kData + 0x30000;
  image(kMirrorImage, 9, 5);
  guest_w16(kMirrorImage + kShapeXCentre, 2);
  // A backdrop picture of 256 x 40 drawn 200 columns wide through its column and row tables.
  constexpr uint32_t kBackdrop = kData + 0x34000;
  image(kBackdrop, 256, 40);
  for (uint32_t i = 0; i < 256 * 40; ++i) guest_w8(kBackdrop + 16 + i, static_cast<uint8_t>(i * 7 + 3));
  guest_w32(kBackdropScale, 0x10000);
  guest_w32(kBackdropWidth, 200);
  for (uint32_t i = 0; i <= 200; ++i) guest_w32(kBackdropColumnTable + 4 * i, i + i / 3);
  for (uint32_t k = 0; k < kBackdropRowTableEntries; ++k) guest_w8(kBackdropRowTable + k, static_cast<uint8_t>(k % 40));
  const uint32_t backdrop_regs[4] = {kBackdrop, 0, 50, 10};  // eax shape, ebx row offset, ecx x, edx centre

  // A track quad of one tile at the subdivision limit, drawn by the textured quad routine of the
  // polygon table's slot 1.
  constexpr uint32_t kQuadCorners = kData + 0x38000, kQuadCornerList = kData + 0x38100, kQuadPoints = kData + 0x38200;
  {
    const int32_t points[4][2] = {{100, 100}, {400, 120}, {380, 300}, {120, 280}};
    for (uint32_t i = 0; i < 4; ++i) {
      pairs(kQuadCorners + kVec3Bytes * i, {points[i][0] << 4, points[i][1] << 4, 0x4000});
      guest_w32(kQuadCornerList + 4 * i, kQuadCorners + kVec3Bytes * i);
      pairs(kQuadPoints + kScreenPointBytes * i, {points[i][0], points[i][1]});
    }
  }
  guest_w32(kQuadLevelLimit, 0);
  guest_w32(kPolyRoutineTable + 4, kPolyTexQuad);
  const uint32_t quad_regs[4] = {kData, 0, 0, 0};  // eax texture, ebx level, ecx u index, edx u shift
  // An object's flat quad: polygon 0 of the draw state, filled in its material's colour.
  constexpr uint32_t kObjPolygons = kData + 0x3A000, kObjList = kData + 0x3A100, kObjScreen = kData + 0x3A200,
                     kObjMaterials = kData + 0x3A300;
  guest_w32(kDrawPolygons, kObjPolygons);
  pairs(kObjPolygons, {4 | kPolyNoFacing, static_cast<int32_t>(kObjList), 0});
  pairs(kObjList, {0, 1, 2, 3});
  guest_w32(kDrawSourceScreen, kObjScreen);
  pairs(kObjScreen, {200, 50, 450, 90, 420, 260, 230, 240});
  guest_w32(kDrawMaterials, kObjMaterials);
  pairs(kObjMaterials, {0, 0x66, 0, 0, 0});
  guest_w32(kDrawNearReject, 0);

  // The lock of the primary surface renewed, and the end of drawing unlocking it, on the game's
  // main thread; the system answers the time, the mutex's wait and its release.
  contract_fake_eax(kThreadIsCurrentContract, 1);
  auto system_call = [](const char* name, int32_t arg_count, uint32_t slot, uint32_t result) {
    FakeStub& f = fake_stub(name, arg_count);
    f.fn = [result](uint32_t) { return result; };
    import_slot_bind(slot, f.address);
  };
  system_call("GetTickCount", 0, kImportSlotGetTickCount, 5000);
  system_call("WaitForMultipleObjectsEx", 5, kImportSlotWaitForMultipleObjectsEx, 0);
  system_call("ReleaseMutex", 1, kImportSlotReleaseMutex, 1);
  guest_w32(kHooksDisplayLockMutex, 0x77);
  guest_w32(kHooksDisplayLockedSurface, primary);
  {
    uint32_t w, h, pitch;
    ddraw_primary_get(&w, &h, &pitch);
    guest_w32(kDrawContext + kBmpRowLength, pitch);  // the context's rows already fit the lock's pitch
  }

  // What each routine changes that shows it ran: frame pixels, guest words besides the frame, or
  // its answer in eax.
  enum Shows { kPixels, kWords, kAnswer };
  struct Row {
    const char* what;
    DrawKind kind;
    GuestRoutine game;
    std::vector<uint32_t> args;
    Shows shows;
    const uint32_t* regs = nullptr;  // eax, ebx, ecx, edx on entry, where the routine reads them
    int32_t nested = -1;  // the kind of a hooked routine it calls through the dispatcher, timed too
  };
  std::vector<uint32_t> edge_args{0x29, static_cast<uint32_t>(edges.size())};
  edge_args.insert(edge_args.end(), edges.begin(), edges.end());
  std::vector<uint32_t> edge_args_minmax = edge_args;
  edge_args_minmax[0] = 0x47;
  const Row rows[] = {
      {"textured triangle", kDrawKindTexTriangle, raster_tex_triangle, {kData, kData + 0x100, kData + 0x200}, kPixels},
      {"keyed textured triangle", kDrawKindTexTriangleKeyed, raster_tex_triangle_keyed,
       {kData, kData + 0x100, kData + 0x200}, kPixels},
      {"keyed textured quad", kDrawKindTexQuadKeyed, raster_tex_quad_keyed, {kData, kData + 0x100, kData + 0x300}, kPixels},
      {"textured quad", kDrawKindTexQuad, raster_tex_quad, {kData, kData + 0x100, kData + 0x300}, kPixels},
      {"run list", kDrawKindRunList, raster_draw_run_list, {kRunImage, kRunList}, kPixels},
      {"filled polygon, points as arguments", kDrawKindFillPolygonArgs, raster_fill_polygon_args,
       {7, 3, 20, 30, 300, 40, 100, 200}, kPixels},
      {"line", kDrawKindLine, raster_draw_line, {10, 400, 600, 3, 77}, kPixels},
      {"edge-walked line", kDrawKindLineWalk, raster_draw_line_walk,
       {20 << 16, 30 << 16, 500 << 16, 300 << 16, kPen, 3 << 16, 6 << 16}, kPixels},
      {"filled edge list", kDrawKindFillEdges, raster_fill_edges, edge_args, kPixels},
      {"translucent scaled image", kDrawKindScaledBlend, bmp_draw_scaled_blend, {40, 24, kData, 200, 100}, kPixels},
      {"keyed scaled image", kDrawKindScaledKeyed, bmp_draw_scaled_keyed,
       {static_cast<uint32_t>(-40), 24, kData, 300, 150}, kPixels},
      {"textured span polygon", kDrawKindTexturedSpanPolygon, textured_span_polygon,
       {kData, kData + 0x100, kData + 0x200}, kPixels},
      {"backdrop", kDrawKindBackdrop, scene_draw_backdrop, {100}, kPixels, backdrop_regs},
      {"track quad", kDrawKindTrackQuad, track_draw_quad, {0, kQuadCornerList, kQuadPoints, 0x100}, kPixels, quad_regs,
       kDrawKindTexQuad},
      {"object polygon", kDrawKindObject, draw_object, {0}, kPixels, nullptr, kDrawKindFillPolygon},
      {"image mirrored in place", kDrawKindShapeMirror, shape_mirror, {kMirrorImage}, kWords},
      {"pixel read", kDrawKindGetPixel, gfx_get_pixel, {300, 200}, kAnswer},
      {"shading polygon", kDrawKindShadePolygon, raster_shade_polygon, {9, 4, kData + 0x300}, kPixels},
      {"filled polygon", kDrawKindFillPolygon, raster_fill_polygon, {0x51, 4, kData + 0x300}, kPixels},
      {"filled edge list, either side", kDrawKindFillEdgesMinmax, raster_fill_edges_any, edge_args_minmax, kPixels},
      {"filled polygon, either side", kDrawKindFillPolygonMinmax, raster_fill_polygon_any, {0x62, 4, kData + 0x300},
       kPixels},
      {"filled polygon, points as arguments, either side", kDrawKindFillPolygonArgsMinmax,
       raster_fill_polygon_args_any, {0x73, 3, 300, 40, 20, 30, 100, 200}, kPixels},
      {"lock renewed", kDrawKindDispRelock, disp_relock, {}, kWords},
      {"drawing ended", kDrawKindGfxEnd, gfx_end, {}, kWords},
  };
  // Every hooked routine has its row.
  for (const DrawKindRow& k : kDrawKindRows)
    EXPECT_TRUE(std::any_of(std::begin(rows), std::end(rows), [&](const Row& r) { return r.kind == k.kind; })) << k.name;
  const std::vector<uint8_t> frame0(guest_ptr(kBack), guest_ptr(kBack) + static_cast<size_t>(kPitch) * kHeight);
  const std::vector<uint8_t> data0 = watched();
  for (const Row& row : rows) {
    SCOPED_TRACE(row.what);
    const uint32_t address = kDrawKindRows[row.kind].address;
    ASSERT_EQ(kDrawKindRows[row.kind].kind, row.kind);
    guest_running->eax = 0x5EED0000u + row.kind;
    if (row.regs) {
      guest_running->eax = row.regs[0];
      guest_running->ebx = row.regs[1];
      guest_running->ecx = row.regs[2];
      guest_running->edx = row.regs[3];
    }
    Outcome game = run(address, row.game, row.args);
    Outcome hook = run(address, nullptr, row.args);
    switch (row.shows) {
      case kPixels: {
        size_t changed = 0;
        for (size_t i = 0; i < frame0.size(); ++i) changed += game.frame[i] != frame0[i];
        EXPECT_GT(changed, 0u) << "pixels the routine changed";
        break;
      }
      case kWords:
        EXPECT_FALSE(game.data == data0) << "the routine wrote guest words";
        break;
      case kAnswer:
        EXPECT_NE(game.regs.eax, guest_running->eax) << "the routine answered";
        break;
    }
    expect_same(hook, game);

    // The hook's time under its kind and no other: with every clock reading 1 ms after the last,
    // the hook's two readings are at least 1000 us apart.
    enh_draw_kind_time_clear();
    host_clock_set_read_step(1.0);
    run(address, nullptr, row.args);
    host_clock_set_read_step(0.0);
    const uint64_t* t = enh_draw_kind_time_us();
    for (uint32_t k = 0; k < kDrawKindSlots; ++k) {
      if (k == row.kind || static_cast<int32_t>(k) == row.nested) {
        EXPECT_GE(t[k], 1000u) << "the time of the hook's own kind or the one it calls";
      } else {
        EXPECT_EQ(t[k], 0u) << "the time of kind " << k;
      }
    }
  }
  enh_draw_kind_time_clear();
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
