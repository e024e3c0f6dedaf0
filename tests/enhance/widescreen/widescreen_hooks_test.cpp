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
#include "game/lib/r3d/r3d_raster.h"
#include "game/scene/scene_race.h"
#include "host/runtime/routine_table.h"
#include "tests/kit/data/shape_archive_writer.h"
#include "tests/enhance/widescreen/wide_fixture.h"

namespace wide_test {
namespace {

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
    for (uint32_t k = 0; k <= 256u; ++k) {
      guest_w32(kSineTable + 4 * k, static_cast<uint32_t>(std::lround(std::sin(k * M_PI / 512.0) * 65536.0)));
      guest_w32(kAtanTable + 4 * k, static_cast<uint32_t>(std::lround(std::atan(k / 256.0) / (2 * M_PI) * 65536.0)));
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

}  // namespace
}  // namespace wide_test
