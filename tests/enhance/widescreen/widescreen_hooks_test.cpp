// The widescreen hooks over the program's routine table: the widening formula's examples, the
// projection and backdrop columns run as the game's own routines with the widened arguments, the
// ring's extra panels, camera mode 0 turned into 1, the frame bitmap made 848 wide by the real
// bitmap routine, and race frames through the race frame hook at 848 and 640 with the setting
// switched between frames, compared with a reference painter of the 848 layout.
#include <cmath>
#include <map>

#include "enhance/render3d/capture.h"
#include "enhance/render3d/extra_frames.h"
#include "enhance/tools/race_step.h"
#include "game/lib/gfx/gfx_rows.h"
#include "game/lib/sys/sys_thread.h"
#include "game/lib/r3d/r3d_raster.h"
#include "game/scene/scene_race.h"
#include "host/runtime/routine_table.h"
#include "tests/kit/data/shape_archive_writer.h"
#include "tests/enhance/widescreen/wide_fixture.h"
#include "tests/kit/contract_fake.h"
#include "tests/kit/contracts/thread_contracts.h"

namespace wide_test {
namespace {

constexpr double kWhPi = 3.14159265358979323846;

TEST(WideFov, TheExamplesAndTheBackdropValue) {
  const std::pair<int32_t, int32_t> examples[] = {{30, 37}, {45, 53}, {60, 66}, {70, 75}, {79, 82}};
  for (auto [f, wide] : examples) EXPECT_EQ(wide_fov(f), wide) << f;
  EXPECT_EQ(wide_backdrop_derived(30), 5 * 42);
  EXPECT_EQ(wide_backdrop_derived(37), 5 * 52);
}

class WideHooksTest : public WideTest {
 protected:
  void SetUp() override {
    WideTest::SetUp();
    extra_frames_reset();
    race_step_reset();
    enh_capture_reset();
    RoutineTableView table = routine_table();  // the program's table, hooks included
    install_routines(table.rows, table.count);
    contract_fake_eax(kThreadIsCurrentContract, 1);  // the drawing runs on the game's main thread
    for (uint32_t k = 0; k <= 256u; ++k) {
      guest_w32(kSineTable + 4 * k, static_cast<uint32_t>(std::lround(std::sin(k * kWhPi / 512.0) * 65536.0)));
      guest_w32(kAtanTable + 4 * k, static_cast<uint32_t>(std::lround(std::atan(k / 256.0) / (2 * kWhPi) * 65536.0)));
    }
  }
  // A register call of `address` as the game makes it from `site`.
  void call_regs(uint32_t address, uint32_t site, uint32_t eax, uint32_t edx, uint32_t ebx, uint32_t ecx, uint32_t esi) {
    cpu.eax = eax;
    cpu.edx = edx;
    cpu.ebx = ebx;
    cpu.ecx = ecx;
    cpu.esi = esi;
    call(cpu, address, site);
  }
  static std::vector<uint8_t> bytes(uint32_t at, uint32_t n) { return {guest_ptr(at), guest_ptr(at) + n}; }
};

// The projection: in a wide frame the game's routine runs with the widened field of view and 848,
// the caller's arguments put back; every other case runs it as called.
TEST_F(WideHooksTest, ProjectionWidenedOnlyForTheMainViewInAWideFrame) {
  struct Case {
    const char* what;
    bool wide_frame;
    uint32_t view;
    int32_t f, width;
    int32_t want_f, want_width;
  };
  const Case cases[] = {
      {"wide frame", true, kViewDescriptorScreen, 30, 640, 37, 848},
      {"79 degrees", true, kViewDescriptorScreen, 79, 640, 82, 848},
      {"80 degrees", true, kViewDescriptorScreen, 80, 640, 80, 640},
      {"85 degrees", true, kViewDescriptorScreen, 85, 640, 85, 640},
      {"320 wide", true, kViewDescriptorScreen, 30, 320, 30, 320},
      {"not a wide frame", false, kViewDescriptorScreen, 30, 640, 30, 640},
      {"the rear view", true, kViewDescriptorRear, 30, 640, 30, 640},
  };
  constexpr uint32_t kWords = kProjHalfWidth, kWordBytes = kProjAngleV + 4 - kProjHalfWidth;
  for (const Case& k : cases) {
    wide_state().wide_frame = k.wide_frame;
    guest_w32(kCurrentViewDescriptor, k.view);
    const uint32_t args_at = cpu.esp - 16;
    call_routine(kFxProjSetFov, {static_cast<uint32_t>(k.f), 20, static_cast<uint32_t>(k.width), 480});
    const std::vector<uint8_t> got = bytes(kWords, kWordBytes);
    EXPECT_EQ(guest_rs32(args_at), k.f) << k.what << ": the argument put back";
    EXPECT_EQ(guest_rs32(args_at + 8), k.width) << k.what;
    std::memset(guest_ptr(kWords), 0, kWordBytes);
    cpu.esp -= 4;
    push(cpu, 480);
    push(cpu, static_cast<uint32_t>(k.want_width));
    push(cpu, 20);
    push(cpu, static_cast<uint32_t>(k.want_f));
    push(cpu, 0x401000);
    fx_proj_set_fov(cpu);
    cpu.esp += 20;
    EXPECT_EQ(got, bytes(kWords, kWordBytes)) << k.what;
  }
}

// The backdrop columns: for the main view in a wide frame the game's routine builds them for 848
// with the widened field of view; the arguments are kept for the frame steps.
TEST_F(WideHooksTest, BackdropColumnsAndTheirRebuildAtTheFrameStart) {
  const uint32_t table_bytes = 4 * 849;
  auto columns = [&] { return bytes(kBackdropColumnTable, table_bytes); };
  auto native = [&](uint32_t w, uint32_t f, uint32_t d) {
    std::memset(guest_ptr(kBackdropColumnTable), 0, table_bytes);
    cpu.eax = w;
    cpu.edx = f;
    cpu.ebx = d;
    cpu.ecx = 0x20000;
    cpu.esi = kViewDescriptorScreen;
    push(cpu, 0x401000);
    scene_setup_backdrop_columns(cpu);
    return columns();
  };
  const std::vector<uint8_t> narrow = native(640, 30, 210), wide = native(848, 37, 260);
  ASSERT_NE(narrow, wide);
  // Not a wide frame: as called, the arguments kept.
  std::memset(guest_ptr(kBackdropColumnTable), 0, table_bytes);
  call_regs(kSceneSetupBackdropColumns, 0x401000, 640, 30, 210, 0x20000, kViewDescriptorScreen);
  EXPECT_EQ(columns(), narrow);
  EXPECT_TRUE(wide_state().backdrop_args_valid);
  EXPECT_FALSE(wide_state().backdrop_wide);
  EXPECT_EQ(cpu.eax, 640u);
  // A wide frame: built for 848, the caller's registers as they were.
  wide_state().wide_frame = true;
  call_regs(kSceneSetupBackdropColumns, 0x401000, 640, 30, 210, 0x20000, kViewDescriptorScreen);
  EXPECT_EQ(columns(), wide);
  EXPECT_EQ(cpu.eax, 640u);
  EXPECT_EQ(cpu.edx, 30u);
  EXPECT_EQ(cpu.ebx, 210u);
  EXPECT_TRUE(wide_state().backdrop_wide);
  // Another view: unchanged, and the saved arguments no longer count.
  std::memset(guest_ptr(kBackdropColumnTable), 0, table_bytes);
  call_regs(kSceneSetupBackdropColumns, 0x401000, 640, 30, 210, 0x20000, kViewDescriptorRear);
  EXPECT_EQ(columns(), narrow);
  EXPECT_FALSE(wide_state().backdrop_args_valid);

  // The frame steps: widescreen on rebuilds the main view's columns once for 848, off once from
  // the saved arguments.
  wide_state() = WideState{};
  wide_state().wide_bitmap = kWtBitmap;
  call_regs(kSceneSetupBackdropColumns, 0x401000, 640, 30, 210, 0x20000, kViewDescriptorScreen);
  guest_w32(kCurrentCamera, kWtCamera);
  guest_w32(kWtCamera, 2);  // not mode 0
  wide_frame_begin();
  EXPECT_TRUE(wide_state().wide_frame);
  EXPECT_EQ(columns(), wide);
  EXPECT_TRUE(wide_state().backdrop_wide);
  wide_frame_end();
  std::memset(guest_ptr(kBackdropColumnTable), 0, table_bytes);
  wide_frame_begin();
  EXPECT_EQ(columns(), std::vector<uint8_t>(table_bytes, 0)) << "built once only";
  host_options().widescreen = false;
  wide_frame_begin();
  EXPECT_FALSE(wide_state().wide_frame);
  EXPECT_EQ(columns(), narrow);
  EXPECT_FALSE(wide_state().backdrop_wide);
}

// The ring: with the bitmap widened and 1..14 panels, the game's routine starts its arc a 1/16 turn
// further left (the sector it writes first) and draws two more panels; yaw and count put back.
TEST_F(WideHooksTest, BackdropRingExtraPanels) {
  constexpr uint32_t kRing = 0x3C00000;
  guest_w32(kRaceScreenWidth, 0);  // the routine's sector and points only, no drawing
  // The backdrop art the routine looks its shape up in: one 2 x 2 image.
  shapefile::Image art;
  art.name = {'b', 'k', 'd', 'p'};
  art.width = art.height = 2;
  art.pixels = {1, 2, 3, 4};
  const std::string archive = shapefile::archive_bytes({art});
  constexpr uint32_t kArt = 0x3D00000;
  guest_write(kArt, archive.data(), static_cast<uint32_t>(archive.size()));
  guest_w32(kArtSetExtra, kArt);
  guest_write(kBackdropShapeName, "bkdp", 4);
  struct Case {
    uint32_t n;
    bool widened;
    uint32_t want_sector;
  };
  // A yaw of 0x520000 is sector 2 ((yaw - 0x320000) / 0x100000); a 1/16 turn less is sector 1.
  const Case cases[] = {{6, true, 1}, {14, true, 1}, {15, true, 2}, {0, true, 2}, {6, false, 2}};
  for (const Case& k : cases) {
    guest_w32(kRing + kBrPanelCount, k.n);
    guest_w32(kRing + kBrFirstSector, 99);
    guest_w32(kMainCameraViewYaw, 0x520000);
    wide_state().widened = k.widened;
    call_regs(kSceneDrawBackdropRing, 0x401000, kRing, 0x3C10000, 0, 0, 0);
    EXPECT_EQ(guest_r32(kRing + kBrFirstSector), k.want_sector) << k.n << (k.widened ? " widened" : "");
    EXPECT_EQ(guest_r32(kRing + kBrPanelCount), k.n) << "put back";
    EXPECT_EQ(guest_r32(kMainCameraViewYaw), 0x520000u) << "put back";
  }
}

// Camera mode 0 of the current camera becomes mode 1 with widescreen on and the wide bitmap the
// race view's; other cameras, modes and widescreen off are left alone.
TEST_F(WideHooksTest, CameraModeZeroBecomesOne) {
  struct Case {
    const char* what;
    bool setting;
    uint32_t camera;
    uint32_t mode;
    uint32_t table_view;
    uint32_t want;
    uint32_t want_substitute;
  };
  const Case cases[] = {
      {"mode 0", true, kWtCamera, 0, 0, 1, 1},
      {"widescreen off", false, kWtCamera, 0, 0, 0, 7},
      {"mode 2", true, kWtCamera, 2, 0, 2, 7},
      {"mode 0 shows another view", true, kWtCamera, 0, 1, 0, 7},
      {"another camera", true, kWtCamera + 0x400, 0, 0, 0, 7},
  };
  for (const Case& k : cases) {
    host_options().widescreen = k.setting;
    guest_w32(kCurrentCamera, kWtCamera);
    guest_w32(kCameraModeRecords + kCmView, k.table_view);
    guest_w32(k.camera + kCamSubstituteMode, 7);
    for (uint32_t d = 0; d < 3; ++d) guest_w32(kViewDescriptors + kViewDescriptorBytes * d + kVdLayout, 0xFFFFFFFFu);
    call_regs(kCamSetMode, 0x401000, k.camera, k.mode, 0, 0, 0);
    EXPECT_EQ(guest_r32(k.camera), k.want) << k.what;
    EXPECT_EQ(guest_r32(k.camera + kCamSubstituteMode), k.want_substitute) << k.what;
  }
}


// The frame image's copy and the 32 x 32 tiles: a copy at x other than 0 is still moved 104
// columns left but takes no spare columns; a 32 x 32 tile drawn at x = 608 continues into the spare
// columns of a screen surface (pitch 848) and not on a bitmap (pitch 640).
TEST_F(WideHooksTest, FrameImageAtAnotherPlaceAndTheLastTileOfARow) {
  const uint32_t copies[] = {kGfxRowCopy4, kGfxRowCopy8, kGfxRowCopy16, kGfxRowCopy24, kGfxRowCopy32};
  for (uint32_t i = 0; i < 5; ++i) guest_w32(kDefaultDrawMode + 4 * i, copies[i]);
  guest_w8(kDefaultDrawMode + kDrawModeConversion, 1);
  guest_w8(kWtImage + kShapeType, kFormat8);
  guest_w8(kPixelFormatBits + (kFormat8 & 0x7F), 8);  // game data: 8 bits a pixel
  paint_bitmap();
  wide_state().wide_frame = true;
  // The frame image at x = 8: column 104 + c of the bitmap lands at screen column 8 + c.
  call_regs(kShapeDrawImage, 0x401000, kWtImage, 8, 0, kDefaultDrawMode, 0);
  EXPECT_TRUE(fences_intact());
  for (uint32_t r : {0u, 240u, 479u}) {
    const std::vector<uint8_t> row = screen_row(r);
    EXPECT_EQ(row[104 + 8], guest_r8(pixel(r, 104))) << r;
    EXPECT_EQ(row[104 + 639], guest_r8(pixel(r, 104 + 631))) << r;
    for (uint32_t x = 0; x < 104; ++x) {
      ASSERT_EQ(row[x], 0) << "row " << r << ": no spare columns";
      ASSERT_EQ(row[744 + x], 0) << "row " << r;
    }
  }
  // A 32 x 32 tile at x = 608, y = 64 on the screen surface: its rows continue into the spare
  // columns from 128 columns further in.
  constexpr uint32_t kTile = 0x3A00000;
  guest_w8(kTile + kShapeType, kFormat8);
  guest_w16(kTile + kShapeWidth, 32);
  guest_w16(kTile + kShapeHeight, 32);
  for (uint32_t i = 0; i < 32 * 32; ++i) guest_w8(kTile + 16 + i, static_cast<uint8_t>(7 + i % 97));
  make_screen();
  for (uint32_t r = 0; r < kWtHeight; ++r)
    for (uint32_t x = 0; x < 640; ++x) guest_w8(kWtScreenBase + 848 * r + x, static_cast<uint8_t>(x ^ r));
  call_regs(kShapeDrawImage, 0x401000, kTile, 608, 64, kDefaultDrawMode, 0);
  EXPECT_TRUE(fences_intact());
  for (uint32_t r = 0; r < kWtHeight; ++r) {
    const std::vector<uint8_t> row = screen_row(r);
    const bool tiled = r >= 64 && r < 96;
    for (uint32_t x = 0; x < 104; ++x) {
      ASSERT_EQ(row[x], tiled ? row[104 + 24 + x] : 0) << "row " << r << " column " << x;
      ASSERT_EQ(row[744 + x], tiled ? row[104 + 512 + x] : 0) << "row " << r << " column " << x;
    }
  }
  // The same on a bitmap target whose rows are 640 apart: nothing beyond the tile.
  for (uint32_t r = 0; r < kWtHeight; ++r) guest_w32(kWtScreenRows + 4 * r, 640 * r);
  std::memset(guest_ptr(kWtScreen), 0, 848 * kWtHeight);
  call_regs(kShapeDrawImage, 0x401000, kTile, 608, 64, kDefaultDrawMode, 0);
  EXPECT_TRUE(fences_intact());
  EXPECT_EQ(guest_r8(kWtScreen + 103), 0) << "no column before the first row's start";
  // Widescreen off: nothing beyond the tile either.
  for (uint32_t r = 0; r < kWtHeight; ++r) guest_w32(kWtScreenRows + 4 * r, 848 * r);
  make_screen();
  host_options().widescreen = false;
  call_regs(kShapeDrawImage, 0x401000, kTile, 608, 64, kDefaultDrawMode, 0);
  EXPECT_EQ(screen_row(70)[0], 0);
}

// The 3D view's clip is widened only for the race frame's own call with left 0 and right 640 on the
// wide bitmap, in a wide frame; the next drawing set-up narrows; the view set decides the present.
TEST_F(WideHooksTest, ClipWideningAndTheViewShown) {
  struct Case {
    const char* what;
    uint32_t site;
    int32_t left, right;
    bool wide_frame;
    bool widened;
  };
  const Case cases[] = {
      {"the race frame's clip", 0x44CF2C, 0, 640, true, true},
      {"another caller", 0x44CC74, 0, 640, true, false},
      {"left 8", 0x44CF2C, 8, 640, true, false},
      {"not a wide frame", 0x44CF2C, 0, 640, false, false},
  };
  for (const Case& k : cases) {
    wide_state().wide_frame = k.wide_frame;
    wide_state().widened = false;
    make_bitmap();
    // The frame bitmap as the drawing target, as the frame's drawing set-up leaves it.
    call_routine(kGfxBegin, {kWtBitmap});
    cpu.esp -= 16;
    guest_w32(cpu.esp, static_cast<uint32_t>(k.left));
    guest_w32(cpu.esp + 4, static_cast<uint32_t>(k.right));
    guest_w32(cpu.esp + 8, 0);
    guest_w32(cpu.esp + 12, 400);
    call(cpu, kGfxSetClip, k.site);
    cpu.esp += 16;
    EXPECT_EQ(wide_state().widened, k.widened) << k.what;
    EXPECT_EQ(guest_r32(kDrawContext + kBmpWidth), k.widened ? 848u : 640u) << k.what;
    EXPECT_EQ(guest_r32(kDrawContext + kBmpClipRight), k.widened ? 848u : static_cast<uint32_t>(k.right)) << k.what;
    EXPECT_EQ(guest_r32(kWtRows), k.widened ? 16u : 120u) << k.what;
    EXPECT_EQ(guest_r32(kRaceScreenWidthCopy), k.widened ? 848u : 640u) << k.what;
    EXPECT_EQ(guest_r32(kWtWindow + kVwDrawnWidth), k.widened ? 848u : 640u) << k.what;
    call_routine(kGfxBegin, {kWtBitmap});
    EXPECT_FALSE(wide_state().widened) << k.what;
    EXPECT_EQ(guest_r32(kWtRows), 120u) << k.what;
    EXPECT_EQ(guest_r32(kWtBitmap + kBmpWidth), 640u) << k.what;
    EXPECT_EQ(guest_r32(kWtWindow + kVwDrawnWidth), 640u) << k.what;
  }
  race_frame_state().in_race_frame = true;
  EXPECT_TRUE(wide_view_current());
  guest_w32(kViewSet, 1);
  EXPECT_FALSE(wide_view_current()) << "view set 1";
  guest_w32(kViewSet, 0);
  host_options().widescreen = false;
  EXPECT_FALSE(wide_view_current()) << "widescreen off";
  host_options().widescreen = true;
  guest_w32(kRaceViewBitmap, kWtBitmap + 0x100);
  EXPECT_FALSE(wide_view_current()) << "another race view bitmap";
  race_frame_state().in_race_frame = false;
}

}  // namespace
}  // namespace wide_test
