// Race frames through the race frame hook with the program's bitmap, context and shape routines:
// the frame bitmap made by the real bitmap routine at the race view's call site, the 3D view drawn
// across the context the frame's clip set-up leaves, the HUD after the next drawing set-up, and the
// frame image copied to a fenced 640-wide screen surface with 104 spare columns on each side. The
// setting is switched between frames with F8 and the window menu; each frame is compared with a
// reference painter of the 848-wide layout.
#include "enhance/render3d/capture.h"
#include "enhance/render3d/draw_hooks.h"
#include "enhance/render3d/extra_frames.h"
#include "enhance/tools/race_step.h"
#include "game/call_sites.h"
#include "game/lib/gfx/gfx_rows.h"
#include "game/lib/sys/sys_thread.h"
#include "game/lib/gfx/gfx_display.h"
#include "game/lib/gfx/gfx_shape.h"
#include "host/runtime/routine_components.h"
#include "host/shell/host_window.h"
#include "platform/window.h"
#include "tests/enhance/widescreen/wide_fixture.h"
#include "tests/game/lib/gfx/gfx_fixture.h"
#include "tests/kit/contract_fake.h"
#include "tests/kit/contracts/scene_contracts.h"
#include "tests/kit/contracts/thread_contracts.h"

namespace wide_test {
namespace {

constexpr int32_t kWfViewBottom = 400;                // the 3D view: rows 0..399 of the 640 window
constexpr int32_t kWfHudLeft = 560, kWfHudTop = 380;  // the HUD box: columns 560..639, rows 380..419
constexpr int32_t kWfHudRight = 640, kWfHudBottom = 420;
constexpr uint8_t kWfHudColour = 250;
constexpr int32_t kWfF8 = 0x77;

// The 3D scene's colour at a column relative to the view's centre.
uint8_t wf_scene(int32_t from_centre, int32_t row, int32_t frame) {
  return static_cast<uint8_t>(1 + ((from_centre * 3 + row * 5 + frame * 11) % 200 + 200) % 200);
}

class WideFrameTest : public GfxTest {
 protected:
  void SetUp() override {
    GfxTest::SetUp();
    race_frame_reset();
    extra_frames_reset();
    race_step_reset();
    enh_capture_reset();
    host_options().widescreen = false;
    host_options().enhanced = false;
    install_routines(gfx_shape_routines, gfx_shape_routine_count);
    install_routines(scene_race_routines, scene_race_routine_count);
    install_routines(render3d_routines, render3d_routine_count);
    install_routines(widescreen_routines, widescreen_routine_count);
    guest_w32(kScreenDepth, 8);
    contract_fake_eax(kThreadIsCurrentContract, 1);  // the drawing runs on the game's main thread
    const uint32_t copies[] = {kGfxRowCopy4, kGfxRowCopy8, kGfxRowCopy16, kGfxRowCopy24, kGfxRowCopy32};
    for (uint32_t i = 0; i < 5; ++i) guest_w32(kDefaultDrawMode + 4 * i, copies[i]);
    guest_w8(kDefaultDrawMode + kDrawModeConversion, 1);
    guest_w32(kCurrentViewDescriptor, kViewDescriptorScreen);
    guest_w32(kViewDescriptorScreen + kVdLayoutPtr, kWtLayout);
    guest_w32(kViewDescriptorScreen + kVdWindowPtr, kWtWindow);
    guest_w32(kWtWindow + kVwDrawnWidth, 640);
    guest_w32(kWtLayout + 40, 0);
    guest_w32(kWtLayout + 48, static_cast<uint32_t>(kWfViewBottom));
    guest_w32(kScreenHeader + kBmpHeight, kWtHeight);
    guest_w32(kRaceScreenWidthCopy, 640);
    guest_w32(kCurrentCamera, kWtCamera);
    guest_w32(kWtCamera, 2);  // chase mode: not turned into another
    guest_write(kBmpNameFormat, "bmp %dx%dx%d", 13);
    guest_w32(kPoolSize, 8192);
    call_routine(kBmpPoolInit);
    // The frame bitmap, created as the race view set-up creates it.
    bitmap = call_args(cpu, kBmpCreate, kSiteRaceFrameBitmap, {640, 480, 0});
    guest_w32(kRaceViewBitmap, bitmap);
    // The game's frame routine: the drawing stages the widescreen view depends on. (Beyond its
    // contract: the frame draws only those stages and keeps none of its own words.)
    contract_fake(kDrawRaceFrameContract, [this](GuestCpuState& c) { frame_body(c); });
    WideTest::make_screen();
    // The program window: F8 and its menu switch the setting.
    wf_notices().clear();
    HostWindowServices services{};
    services.notice = [](const char* text, uint32_t) { wf_notices().push_back(text); };
    host_window_set_services(services);
    ASSERT_TRUE(host_window_create());
  }
  void TearDown() override {
    host_window_reset();
    host_window_set_services(HostWindowServices{});
    host_options().widescreen = false;
    GfxTest::TearDown();
  }
  static std::vector<std::string>& wf_notices() {
    static std::vector<std::string> v;
    return v;
  }

  // Writes the context's pixel at context column x of row r, as a rasterizer does.
  static void put(int32_t x, int32_t r, uint8_t v) {
    const uint32_t table = guest_r32(kDrawContext + kBmpRowTable);
    guest_w8(guest_r32(kDrawContext + kBmpImage) + guest_r32(table + 4 * static_cast<uint32_t>(r)) + static_cast<uint32_t>(x), v);
  }
  void frame_body(GuestCpuState& c) {
    call_args(c, kGfxBegin, kDrawRaceFrame, {bitmap});
    call_args(c, kGfxSetClip, kSiteRaceFrameClip, {0, 640, 0, static_cast<uint32_t>(kWfViewBottom)});
    view_shown.push_back(wide_view_current());
    // The 3D view across the clip, centred in the context.
    const int32_t left = guest_rs32(kDrawContext + kBmpClipLeft), right = guest_rs32(kDrawContext + kBmpClipRight);
    const int32_t width = guest_rs32(kDrawContext + kBmpWidth);
    context_widths.push_back(width);
    for (int32_t r = guest_rs32(kDrawContext + kBmpClipTop); r < guest_rs32(kDrawContext + kBmpClipBottom); ++r)
      for (int32_t x = left; x < right; ++x) put(x, r, wf_scene(x - width / 2, r, frame));
    // The HUD after the next drawing set-up, in the 640 layout.
    call_args(c, kGfxBegin, kDrawRaceFrame, {bitmap});
    context_widths.push_back(guest_rs32(kDrawContext + kBmpWidth));
    for (int32_t r = kWfHudTop; r < kWfHudBottom; ++r)
      for (int32_t x = kWfHudLeft; x < kWfHudRight; ++x) put(x, r, kWfHudColour);
    call(c, kGfxEnd, kDrawRaceFrame);
  }
  // One race frame, then its image copied to the screen surface at (0, 0).
  void run_frame() {
    call(cpu, kSceneDrawFrameEntry, 0x455A5C);
    WideTest::make_screen();
    cpu.eax = guest_r32(bitmap + kBmpImage);
    cpu.edx = 0;
    cpu.ebx = 0;
    cpu.ecx = kDefaultDrawMode;
    try { call(cpu, kShapeDrawImage, 0x44C940); } catch (const FatalStop& e) { ADD_FAILURE() << e.message; }
    ++frame;
  }

  // The reference: the 848-wide bitmap as the frame leaves it, drawn from the rules.
  void paint_reference(bool wide, std::vector<uint8_t>& ref) const {
    // At a wide frame's start, the ten rows below the 3D view whose centre is drawn continue the
    // middle of their row into the spare columns.
    for (uint32_t r = kWfViewBottom; wide && r < kWfViewBottom + 10u; ++r) {
      uint8_t* row = &ref[848 * r];
      if (row[424] == 255) continue;
      std::memmove(row, row + 384, 104);
      std::memmove(row + 744, row + 360, 104);
    }
    for (int32_t r = 0; r < kWfViewBottom; ++r)
      for (int32_t x = wide ? 0 : 104; x < (wide ? 848 : 744); ++x) ref[848 * static_cast<uint32_t>(r) + static_cast<uint32_t>(x)] = wf_scene(x - 424, r, frame);
    for (int32_t r = kWfHudTop; r < kWfHudBottom; ++r)
      for (int32_t x = kWfHudLeft; x < kWfHudRight; ++x) ref[848 * static_cast<uint32_t>(r) + 104 + static_cast<uint32_t>(x)] = kWfHudColour;
  }
  std::vector<uint8_t> bitmap_pixels() const {
    const uint8_t* p = guest_ptr(guest_r32(bitmap + kBmpImage) + 16);
    return std::vector<uint8_t>(p, p + 848 * kWtHeight);
  }
  void expect_layout_640(const char* when) const {
    EXPECT_EQ(guest_r32(bitmap + kBmpWidth), 640u) << when;
    EXPECT_EQ(guest_r32(bitmap + kBmpClipRight), 640u) << when;
    EXPECT_EQ(guest_r32(guest_r32(bitmap + kBmpRowTable)), 16u + 104) << when;
    EXPECT_EQ(guest_r32(guest_r32(bitmap + kBmpRowTable) + 4 * 479), 16u + 104 + 848 * 479) << when;
    EXPECT_EQ(guest_r32(kRaceScreenWidthCopy), 640u) << when;
    EXPECT_EQ(guest_r32(kWtWindow + kVwDrawnWidth), 640u) << when;
  }

  uint32_t bitmap = 0;
  int32_t frame = 0;
  std::vector<bool> view_shown;
  std::vector<int32_t> context_widths;
};

TEST_F(WideFrameTest, TheFrameBitmapIsMade848WideAndPresentedAs640) {
  ASSERT_NE(bitmap, 0u);
  EXPECT_EQ(wide_state().wide_bitmap, bitmap);
  EXPECT_EQ(guest_r16(guest_r32(bitmap + kBmpImage) + kShapeWidth), 848);
  expect_layout_640("after creation");
  for (uint32_t r = 0; r < kWtHeight; r += 97) {
    const uint32_t row = guest_r32(bitmap + kBmpImage) + 16 + 848 * r;
    for (uint32_t x = 0; x < 104; ++x) {
      ASSERT_EQ(guest_r8(row + x), 0) << r;
      ASSERT_EQ(guest_r8(row + 744 + x), 0) << r;
    }
  }
  // Any other bitmap, and a 320-wide race view, are made as asked.
  const uint32_t other = call_args(cpu, kBmpCreate, 0x401000, {640, 48, 0});
  EXPECT_EQ(guest_r16(guest_r32(other + kBmpImage) + kShapeWidth), 640);
  const uint32_t small = call_args(cpu, kBmpCreate, kSiteRaceFrameBitmap, {320, 200, 0});
  EXPECT_EQ(guest_r16(guest_r32(small + kBmpImage) + kShapeWidth), 320);
  EXPECT_EQ(wide_state().wide_bitmap, bitmap) << "the 320 view is not the wide bitmap";
}

// Frames at 848 and 640 with the setting switched between them (F8, the menu): the bitmap, the
// screen with its spare columns, the layout after each frame, and the fences.
TEST_F(WideFrameTest, FramesSwitchedBetween848And640MatchTheReference) {
  struct Step {
    const char* switch_by;  // how the setting is changed before the frame, or nullptr
    bool wide;
  };
  const Step steps[] = {{nullptr, false}, {"F8", true}, {nullptr, true}, {"menu", false}, {"menu", true}, {"F8", false}};
  std::vector<uint8_t> ref = bitmap_pixels();  // what the bitmap routine left: spare columns 0
  for (const Step& s : steps) {
    if (s.switch_by != nullptr && s.switch_by[0] == 'F') {
      platform_window_send(host_window(), {kWindowKey, kWfF8, 1, 0, 0});
      platform_window_send(host_window(), {kWindowKey, kWfF8, 0, 0, 0});
    }
    if (s.switch_by != nullptr && s.switch_by[0] == 'm')
      platform_window_send(host_window(), {kWindowSysCommand, static_cast<int32_t>(kMenuWidescreen), 0, 0, 0});
    if (s.switch_by != nullptr) {
      ASSERT_FALSE(wf_notices().empty());
      EXPECT_EQ(wf_notices().back(), s.wide ? "Widescreen on" : "Widescreen off");
    }
    ASSERT_EQ(host_options().widescreen, s.wide) << "frame " << frame;
    const int32_t this_frame = frame;
    paint_reference(s.wide, ref);
    run_frame();
    const std::string what = "frame " + std::to_string(this_frame) + (s.wide ? " at 848" : " at 640");
    EXPECT_EQ(view_shown.back(), s.wide) << what;
    EXPECT_EQ(context_widths[context_widths.size() - 2], s.wide ? 848 : 640) << what << ": the 3D view's context";
    EXPECT_EQ(context_widths.back(), 640) << what << ": the HUD's context";
    EXPECT_EQ(wide_state().wide_frame, s.wide) << what;
    expect_layout_640(what.c_str());
    EXPECT_FALSE(wide_view_current()) << what << ": outside a race frame";
    const std::vector<uint8_t> got = bitmap_pixels();
    for (size_t i = 0; got != ref && i < got.size(); ++i) {
      ASSERT_EQ(got[i], ref[i]) << what << ": bitmap row " << i / 848 << " column " << i % 848;
    }
    ASSERT_TRUE(WideTest::fences_intact()) << what;
    for (uint32_t r = 0; r < kWtHeight; ++r) {
      const std::vector<uint8_t> row = WideTest::screen_row(r);
      std::vector<uint8_t> want(ref.begin() + 848 * r, ref.begin() + 848 * (r + 1));
      if (!s.wide) {
        std::fill(want.begin(), want.begin() + 104, 0);
        std::fill(want.begin() + 744, want.end(), 0);
      }
      for (uint32_t x = 0; row != want && x < 848; ++x) {
        ASSERT_EQ(row[x], want[x]) << what << " screen row " << r << " column " << x;
      }
    }
  }
}

// Widescreen switched on in the middle of a frame: the frame that began narrow stays narrow.
TEST_F(WideFrameTest, TheSettingIsReadAtTheFrameStart) {
  contract_fake(kDrawRaceFrameContract, [this](GuestCpuState& c) {
    host_options().widescreen = true;  // as the main thread's F8 between the frame's steps
    frame_body(c);
  });
  run_frame();
  EXPECT_EQ(context_widths.front(), 640);
  EXPECT_FALSE(wide_state().wide_frame);
  run_frame();
  EXPECT_TRUE(wide_state().wide_frame);
}

}  // namespace
}  // namespace wide_test
