// View descriptors, layouts and windows: the projection loaded for a window, making a camera's
// view current, applying and stepping layouts and view sets, fitting a window, the per-car
// heights and the race-start set-up.
#include <string>
#include <vector>

#include "tests/game/scene/camera_fixture.h"

using namespace camera_test;

namespace {

// Runs the guest's view routines against hand-filled descriptor, layout and window tables and
// checks both what they write back and which projection calls they make. Fakes stand in for the
// backdrop and projection routines, and each appends a line to one shared log, so a test can
// compare the calls, their arguments and their order with the lists that projection_of builds. A
// layout names one window per view set, a window supplies the rectangle and vertical scale, and a
// descriptor supplies the field of view and remembers its current layout and window. Tests clear
// the log just before the call they want to examine.
class ViewLayoutsTest : public CameraTest {
 protected:
  void SetUp() override {
    CameraTest::SetUp();
    // Set 1 is the active one, so expected pointers use layout(1, ...) and window(1, ...). Both
    // sets are filled with the same numbers, so only the pointer checks can tell a lookup in the
    // wrong set.
    guest_w32(kLayoutSet, 1);
    guest_w32(kCurrentCamera, kMainCamera);
    guest_w32(kMainCamera + kCamPrimaryView, d(0));
    const int32_t fovs[3] = {60, 50, 40};
    for (uint32_t k = 0; k < 3; ++k) {
      guest_w32(d(k) + kVdFov, x86_u32(fovs[k]));
      // Default layouts are 0, 2 and 4 for the three descriptors, which lets a test tell whose
      // default was used. The current layout starts at -1, meaning none applied yet.
      guest_w32(d(k) + kVdDefaultLayout, 2 * k);
      guest_w32(d(k) + kVdLayout, 0xFFFFFFFFu);
      guest_w32(d(k) + kVdTable, 0x4A0000 + k);
    }
    for (uint32_t set = 0; set < 2; ++set)
      for (uint32_t i = 0; i < 7; ++i) {
        const uint32_t l = layout(set, i);
        // The seven layouts form an open chain that ends in -1 after layout 6, unlike the windows
        // below, which form a closed ring.
        guest_w32(l + kVlNext, i + 1 < 7 ? i + 1 : 0xFFFFFFFFu);
        // Slot v holds the window for view set v. Stepping by 3 gives each set its own window:
        // layout 2 names windows 2, 5, 8 and 11.
        for (uint32_t v = 0; v < 4; ++v) guest_w32(l + kVlWindows + 4 * v, (i + 3 * v) % 17);
        // Wider than all the windows set up here, so the width limit plays no part unless a test
        // lowers it.
        guest_w32(l + kVlWidest, 1000);
      }
    for (uint32_t set = 0; set < 2; ++set)
      for (uint32_t j = 0; j < 17; ++j) {
        const uint32_t w = window(set, j);
        // Window 16 leads back to window 0, so following these links alone never reaches an end.
        guest_w32(w + kVwNext, (j + 1) % 17);
        // The scale runs from 1.0 at window 0 to 2.0 at window 16, so a scale taken from the wrong
        // window changes the expected backdrop arguments.
        guest_w32(w + kVwVerticalScale, x86_u32(fx(1.0 + j / 16.0)));
        guest_w32(w + kVwX, 10 * j);
        guest_w32(w + kVwY, 5 * j);
        guest_w32(w + kVwWidth, 320 + j);
        guest_w32(w + kVwHeight, 200 + 2 * j);
        guest_w32(w + kVwLeft, j);
        guest_w32(w + kVwTop, 2 * j);
        guest_w32(w + kVwDrawnWidth, 300);
        guest_w32(w + kVwDrawnHeight, 180);
      }
    contract_fake(kFxProjSetOriginContract, [this](GuestCpuState& c) {
      log.push_back("origin " + std::to_string(arg<0>(c)) + " " + std::to_string(arg<1>(c)));
      fx_proj_set_origin_answer(c);
    });
    contract_fake(kFxProjSetFovContract, [this](GuestCpuState& c) {
      log.push_back("fov " + std::to_string(arg<0>(c)) + " " + std::to_string(arg<1>(c)) + " " +
                    std::to_string(arg<2>(c)) + " " + std::to_string(arg<3>(c)));
      fx_proj_set_fov_window_answer(c);
    });
    guest_w32(kProjTable, 0x4C0000);  // the default table
    contract_fake(kFxProjSetTableContract, [this](GuestCpuState& c) {
      log.push_back("table " + std::to_string(arg<0>(c)));
      fx_proj_set_table_answer(c);
    });
    contract_fake(kFxProjBuildTableContract, [this](GuestCpuState&) { log.push_back("build"); });
    // The backdrop routine takes its arguments in registers. ebx is logged as signed, and esi as
    // an offset from the first descriptor, so the log line does not depend on the table's address.
    backdrop->body = [this](GuestCpuState& c) {
      log.push_back("backdrop " + std::to_string(c.eax) + " " + std::to_string(c.ecx) + " " + std::to_string(c.edx) +
                    " " + std::to_string(x86_i32(c.ebx)) + " " + std::to_string(c.esi - kViewDescriptors));
    };
  }
  static uint32_t d(uint32_t k) { return kViewDescriptors + kViewDescriptorBytes * k; }
  static uint32_t layout(uint32_t set, uint32_t i) { return kViewLayouts + kViewLayoutSetBytes * set + kViewLayoutBytes * i; }
  static uint32_t window(uint32_t set, uint32_t j) { return kViewWindows + kViewWindowSetBytes * set + kViewWindowBytes * j; }
  // The calls set_view_projection makes for descriptor k and window j of layout set 1.
  std::vector<std::string> projection_of(uint32_t k, uint32_t j) const {
    const uint32_t w = window(1, j);
    const int32_t fov = guest_rs32(d(k) + kVdFov);
    const int32_t width = guest_rs32(w + kVwWidth), vscale = guest_rs32(w + kVwVerticalScale);
    // The division comes before the multiplication by 5, and its fraction is lost: 60 degrees
    // gives 15360 / 360 = 42, then 210, whereas multiplying first would give 213.
    const int32_t step = static_cast<int16_t>(5 * ((fov * 256) / 360));
    // Field of view, width and vertical scale are read back from guest memory, so a test may
    // change them first. The origin and the height are rebuilt from the SetUp formulas, so a test
    // that alters a window's x, y, left, top or height can't use this list for it unchanged.
    return {"backdrop " + std::to_string(width) + " " + std::to_string(width * vscale / 320) + " " +
                std::to_string(fov / 2) + " " + std::to_string(step) + " " + std::to_string(32 * k),
            "origin " + std::to_string(10 * j + j) + " " + std::to_string(5 * j + 2 * j),
            "fov " + std::to_string(fov / 2) + " " + std::to_string(fov / 2) + " " + std::to_string(width) + " " +
                std::to_string(200 + 2 * j),
            "build"};
  }
  // One line per faked call, in call order. Comparing whole vectors therefore also catches extra,
  // missing or reordered calls.
  std::vector<std::string> log;
};

TEST_F(ViewLayoutsTest, SetViewProjectionGivesTheWindowAndLoadsItsProjection) {
  struct Case {
    uint32_t descriptor, window;
    int32_t fov;
  };
  // Odd fields of view test the halving, which rounds down (91 to 45, 127 to 63), and windows 0
  // and 16 are the two ends of the window set.
  const Case cases[] = {{0, 3, 60}, {2, 16, 91}, {1, 0, 127}};
  for (const Case& k : cases) {
    log.clear();
    guest_w32(d(k.descriptor) + kVdFov, x86_u32(k.fov));
    cpu.eax = d(k.descriptor);
    cpu.edx = k.window;
    // A marker value: the routine must hand esi back unchanged even though the backdrop call
    // inside it receives a different esi.
    cpu.esi = 0x99;
    call_routine(kSetViewProjection);
    EXPECT_EQ(cpu.esi, 0x99u);
    EXPECT_EQ(guest_r32(d(k.descriptor) + kVdWindow), k.window);
    EXPECT_EQ(guest_r32(d(k.descriptor) + kVdWindowPtr), window(1, k.window));
    EXPECT_EQ(log, projection_of(k.descriptor, k.window)) << k.fov;
  }
  // A field of view of 91 degrees gives 45 for both axes.
  EXPECT_EQ(log.size(), 4u);
  log.clear();
  cpu.eax = 200;
  cpu.edx = 100;
  cpu.ebx = 640;
  cpu.ecx = 480;
  // The bare window call takes x, y, width and height in eax, edx, ebx and ecx, and the field of
  // view on the stack. It sets origin and angles but neither draws the backdrop nor builds a
  // table.
  call_stdcall(cpu, kViewSetWindowProjection, 0x401000, {91});
  EXPECT_EQ(log, (std::vector<std::string>{"origin 200 100", "fov 45 45 640 480"}));
  log.clear();
  guest_w32(d(2) + kVdWindowPtr, window(1, 5));
  cpu.eax = d(2);
  call_routine(kViewLoadProjection);
  std::vector<std::string> expect = projection_of(2, 5);
  // Loading a projection uses the window pointer already in the descriptor and skips the backdrop
  // call, so the first expected line goes. Descriptor 2 still has the 91 degrees from the loop
  // above.
  expect.erase(expect.begin());
  EXPECT_EQ(log, expect);
}

TEST_F(ViewLayoutsTest, ActivateMakesAViewCurrent) {
  guest_w32(kMainCamera + kCamPrimaryView, d(1));
  guest_w32(kMainCamera + kCamSecondaryView, d(2));
  guest_w32(d(1) + kVdWindowPtr, window(1, 4));
  guest_w32(d(2) + kVdWindowPtr, window(1, 6));
  guest_w32(kScreenCentreOffsetX, 3);
  guest_w32(kScreenCentreOffsetY, x86_u32(-2));
  guest_w8(kScreenPointShift, 36);  // taken modulo 32
  // The loaded window sets the projection's origin and half sizes, and the screen centre is the
  // origin plus the half sizes (the main view's moved by the screen's offset).
  struct Case {
    uint32_t which;
    uint32_t descriptor, matrix, window;
    int32_t dx, dy;
  };
  const Case cases[] = {{0, d(1), kMainCamera + kCamPrimaryMatrix, 4, 3, -2},
                        {1, d(2), kMainCamera + kCamSecondaryMatrix, 6, 0, 0}};
  for (const Case& k : cases) {
    log.clear();
    const uint32_t w = window(1, k.window);
    // For the main view on window 4: 40 + 4 + 162 + 3 = 209, shifted left by 4 (36 modulo 32)
    // gives 3344. The secondary view on window 6 gives 60 + 6 + 163 = 229, so 3664, with no screen
    // offset.
    const uint32_t cx = (guest_r32(w + kVwX) + guest_r32(w + kVwLeft) + (guest_r32(w + kVwWidth) >> 1) + x86_u32(k.dx)) << 4;
    const uint32_t cy = (guest_r32(w + kVwY) + guest_r32(w + kVwTop) + (guest_r32(w + kVwHeight) >> 1) + x86_u32(k.dy)) << 4;
    cpu.eax = kMainCamera;
    cpu.edx = k.which;
    call_routine(kViewActivate);
    EXPECT_EQ(guest_r32(kCurrentViewDescriptor), k.descriptor);
    EXPECT_EQ(guest_r32(kCurrentViewMatrix), k.matrix);
    EXPECT_EQ(guest_r32(kProjCentreX), cx);
    EXPECT_EQ(guest_r32(kProjCentreY), cy);
    std::vector<std::string> expect = projection_of(k.which + 1, k.window);
    expect.erase(expect.begin());
    // Activation selects the table stored in the descriptor instead of building one, so "table"
    // takes the place of "build" as the last call.
    expect.back() = "table " + std::to_string(0x4A0000 + k.which + 1);
    EXPECT_EQ(log, expect) << k.which;
  }
}

TEST_F(ViewLayoutsTest, ApplyingAndSteppingLayouts) {
  guest_w32(kViewSet, 1);
  cpu.eax = d(0);
  cpu.edx = 3;
  cpu.ebx = 2;
  call_routine(kViewApplyLayout);
  EXPECT_EQ(guest_r32(d(0) + kVdLayout), 3u);
  EXPECT_EQ(guest_r32(d(0) + kVdLayoutPtr), layout(1, 3));
  // The window comes from the set passed in ebx, not from kViewSet: layout 3 with set 2 gives
  // window 9, while the stored set 1 would give 6.
  EXPECT_EQ(guest_r32(d(0) + kVdWindow), (3 + 3 * 2) % 17u);
  EXPECT_EQ(guest_r32(kViewChangedFlag), 1u);

  // A negative layout index changes nothing.
  guest_w32(kViewChangedFlag, 0);
  log.clear();
  cpu.eax = 0xFFFFFFFFu;
  cpu.edx = 0;
  EXPECT_EQ(call_routine(kViewApplyLayoutCurrent), 0u);
  EXPECT_TRUE(log.empty());
  EXPECT_EQ(guest_r32(kViewChangedFlag), 0u);
  cpu.eax = 5;
  cpu.edx = 0;
  // The return value tells the caller whether a layout was applied: 1 here, 0 for the negative
  // index above.
  EXPECT_EQ(call_routine(kViewApplyLayoutCurrent), 1u);
  EXPECT_EQ(guest_r32(d(0) + kVdLayout), 5u);
  EXPECT_EQ(guest_r32(d(0) + kVdWindow), 5u);

  // The next layout of the chain, with the current view set; the chain's end stays.
  call_routine(kViewNextLayout);
  EXPECT_EQ(guest_r32(d(0) + kVdLayout), 6u);
  // Stepping uses the stored view set 1, so layout 6 gives window 9, although the layout before it
  // was applied with set 0.
  EXPECT_EQ(guest_r32(d(0) + kVdWindow), (6 + 3) % 17u);
  log.clear();
  call_routine(kViewNextLayout);
  EXPECT_EQ(guest_r32(d(0) + kVdLayout), 6u);
  EXPECT_TRUE(log.empty());
  call_routine(kViewResetLayout);
  EXPECT_EQ(guest_r32(d(0) + kVdLayout), 0u);
  EXPECT_EQ(guest_r32(d(0) + kVdWindow), 3u);
  guest_w32(kViewSet, 2);
  call_routine(kViewReapplyLayout);
  // Reapplying keeps layout 0 and looks its window up again under the new set 2, which gives
  // window 6.
  EXPECT_EQ(guest_r32(d(0) + kVdWindow), 6u);
  log.clear();
  // With no layout applied (-1) there is nothing to reapply, and no projection call may be made.
  guest_w32(d(0) + kVdLayout, 0xFFFFFFFFu);
  call_routine(kViewReapplyLayout);
  EXPECT_TRUE(log.empty());
}

TEST_F(ViewLayoutsTest, ViewSetsSelectAndCycle) {
  // Layout 2 stays applied throughout the loop, so the window to expect depends on the resulting
  // set alone: 2, 5 or 8 for sets 0, 1 and 2.
  cpu.eax = 2;
  cpu.edx = 0;
  call_routine(kViewApplyLayoutCurrent);
  guest_w32(kViewSet, 0);
  struct Case {
    const char* name;
    uint32_t routine, arg, before, after;
    bool loads;
  };
  const Case cases[] = {{"5 selects set 2", kViewSelectSet, 5, 0, 2, true},
                        {"the current set loads nothing", kViewSelectSet, 1, 1, 1, false},
                        {"select 0", kViewSelectSet, 0, 2, 0, true},
                        {"cycle from 2 gives 0", kViewCycleSet, 0, 2, 0, true},
                        {"cycle from 0 gives 1", kViewCycleSet, 0, 0, 1, true}};
  for (const Case& k : cases) {
    guest_w32(kViewSet, k.before);
    log.clear();
    cpu.eax = k.arg;
    call_routine(k.routine);
    EXPECT_EQ(guest_r32(kViewSet), k.after) << k.name;
    if (k.loads) {
      EXPECT_EQ(log, projection_of(0, (2 + 3 * k.after) % 17)) << k.name;
    } else {
      EXPECT_TRUE(log.empty()) << k.name;
    }
  }
}

TEST_F(ViewLayoutsTest, ScreenLayoutOffsetAndState) {
  cpu.eax = 3;
  cpu.edx = 7;
  call_routine(kViewSetupLayouts);
  // The requested set 7 ends up as 2, the highest set. Wrapping by 3 would have given 1, so this
  // is a cap.
  EXPECT_EQ(guest_r32(kViewSet), 2u);
  EXPECT_EQ(guest_r32(d(0) + kVdLayout), 0u);
  EXPECT_EQ(guest_r32(d(0) + kVdWindow), 6u);
  // The screen layout offset 3 is added to descriptor 1's default layout 2, while descriptor 0
  // keeps its own default 0.
  EXPECT_EQ(guest_r32(d(1) + kVdLayout), 2u + 3u);
  EXPECT_EQ(guest_r32(d(1) + kVdLayoutPtr), layout(1, 5));
  EXPECT_EQ(guest_r32(d(1) + kVdWindow), (5 + 6) % 17u);
  EXPECT_EQ(guest_r32(kViewChangedFlag), 1u);
  cpu.eax = kScratch;
  cpu.edx = kScratch + 4;
  // The offset is both returned and stored through the pointer in eax; the view set goes through
  // the pointer in edx.
  EXPECT_EQ(call_routine(kViewGetState), 3u);
  EXPECT_EQ(guest_r32(kScratch), 3u);
  EXPECT_EQ(guest_r32(kScratch + 4), 2u);
}

TEST_F(ViewLayoutsTest, FitWindowWalksTheChainUntilAWindowFits) {
  cpu.eax = 1;
  cpu.edx = 0;
  call_routine(kViewApplyLayoutCurrent);  // window 1
  guest_w32(layout(1, 1) + kVlWidest, 300);
  for (uint32_t j : {2u, 3u}) guest_w32(window(1, j) + kVwWidth, 400);
  // Exactly the limit of layout 1, so this window must count as fitting. The walk from window 1
  // passes 2 and 3, which are 400 wide, and stops here.
  guest_w32(window(1, 4) + kVwWidth, 300);
  guest_w32(window(1, 5) + kVwWidth, 290);
  call_routine(kViewFitWindow);
  EXPECT_EQ(guest_r32(d(0) + kVdWindow), 4u);
  // The first step is always taken.
  call_routine(kViewFitWindow);
  EXPECT_EQ(guest_r32(d(0) + kVdWindow), 5u);
  // A chain in which no window fits ends (after visiting a layout set's windows) instead of
  // walking for ever.
  for (uint32_t j = 0; j < 17; ++j) guest_w32(window(1, j) + kVwWidth, 999);
  log.clear();
  call_routine(kViewFitWindow);
  // Each visited window has its projection loaded, which logs four calls, so 68 lines mean 17
  // windows were tried before the walk gave up.
  EXPECT_EQ(log.size(), 17u * 4u);
}

TEST_F(ViewLayoutsTest, ModelHeightsAndTheRaceStartSetUp) {
  guest_w32(kModelViewHeights + kModelViewHeightsSetBytes + kModelViewHeightsRowBytes * 3, x86_u32(-7));
  cpu.eax = 3;
  // Window 2 and the result get half the height, rounded toward zero: -7 gives -3, where an
  // arithmetic shift would give -4.
  EXPECT_EQ(call_routine(kViewSetModelHeights), x86_u32(-3));
  EXPECT_EQ(guest_rs32(window(1, 0) + kVwDrawnHeight), -7);
  EXPECT_EQ(guest_rs32(window(1, 1) + kVwDrawnHeight), -7);
  EXPECT_EQ(guest_rs32(window(1, 2) + kVwDrawnHeight), -3);

  // Race start.
  guest_w32(kLocalPlayerIndex, 2);
  guest_w32(car_at(2) + car::kCarModel, 5);
  guest_w32(kModelViewHeights + kModelViewHeightsSetBytes + kModelViewHeightsRowBytes * 5, 150);
  const uint32_t spec = guest_r32(car_at(2) + car::kSpec);
  guest_w32(spec + kCarSpecEyeHeight, x86_u32(fx(1.1)));
  // The value is stored with 108 added; the window positions checked at the end work with the
  // remaining 30.
  guest_w32(spec + kCarSpecViewWindow, 108 + 30);
  guest_w32(kViewScreenLayoutOffset, 1);
  log.clear();
  call_routine(kViewSetupAll);
  EXPECT_EQ(guest_r32(d(0) + kVdLayout), 0u);
  EXPECT_EQ(guest_r32(d(1) + kVdLayout), 3u) << "descriptor 1 takes the screen layout offset";
  EXPECT_EQ(guest_r32(d(2) + kVdLayout), 4u);
  EXPECT_EQ(guest_r32(d(2) + kVdLayoutPtr), layout(1, 4));
  EXPECT_EQ(guest_r32(kViewChangedFlag), 1u);
  std::vector<std::string> expect;
  for (auto [k, j] : {std::pair{0u, 0u}, {1u, 3u}, {2u, 4u}}) {
    auto p = projection_of(k, j);
    expect.insert(expect.end(), p.begin(), p.end());
  }
  auto p0 = projection_of(0, 0), p2 = projection_of(2, 4);
  // After the three full loads, descriptor 0's projection is loaded and built again, then the rear
  // table is selected before descriptor 2's is built. The order matters, as each build must follow
  // the selection of its table.
  expect.insert(expect.end(), p0.begin() + 1, p0.end());
  expect.push_back("table " + std::to_string(kRearProjectionTable));
  expect.insert(expect.end(), p2.begin() + 1, p2.end());
  EXPECT_EQ(log, expect);
  EXPECT_EQ(guest_r32(kSavedProjectionTable), 0x4C0000u);
  EXPECT_EQ(guest_r32(d(0) + kVdTable), 0x4C0000u);
  EXPECT_EQ(guest_r32(d(1) + kVdTable), 0x4C0000u);
  EXPECT_EQ(guest_r32(d(2) + kVdTable), kRearProjectionTable);
  EXPECT_EQ(guest_rs32(camera_mode_row(0) + kCmOffset + 4), fx(1.1));
  EXPECT_EQ(guest_rs32(camera_mode_row(10) + kCmOffset + 4), fx(1.1));
  EXPECT_EQ(guest_rs32(window(1, 0) + kVwDrawnHeight), 150);
  // The windows named by layout 0 of each set: y = height x 30 / 200 in set 0, and with
  // k2 = 30 x 480 / 200 = 72, y = height x 72 / 480 in set 1.
  for (uint32_t v = 0; v < 4; ++v) {
    const uint32_t j = (3 * v) % 17;
    // The origins expected in the log still use the old y values, so these positions must be
    // written after the projections are loaded. Window 0 moves from y 0 to 200 x 30 / 200 = 30.
    EXPECT_EQ(guest_rs32(window(0, j) + kVwY), guest_rs32(window(0, j) + kVwHeight) * 30 / 200) << v;
    EXPECT_EQ(guest_rs32(window(1, j) + kVwY), guest_rs32(window(1, j) + kVwHeight) * 72 / 480) << v;
  }
  EXPECT_EQ(guest_rs32(window(1, 1) + kVwY), 5) << "other windows keep their y";
}

}  // namespace
