// The race view: the screen size words, the set-up's calls in order for both screens against a
// list written from the rules, the settings it applies, the teardown's frees (twice in a row, with
// and without the full-screen HUD), the memory manager left as before by set-up and teardown, and
// the routines reached through the program's routine table.
#include <functional>
#include <sstream>

#include "tests/game/scene/scene_race_fixture.h"
#include "tests/kit/contract_fake.h"
#include "tests/kit/contracts/bitmap_format_contracts.h"
#include "tests/kit/contracts/gfx_contracts.h"

namespace {

// Guest address given to the local player's car. It comes back in the expected call list as
// 6100000, the second value of the camera placement.
constexpr uint32_t kRaceViewCar = 0x06100000;

class RaceViewTest : public RaceSceneTest {
 protected:
  void SetUp() override {
    RaceSceneTest::SetUp();
    log.clear();
    listed_fake(kBmpCreate, [this](GuestCpuState& c) {
      const uint32_t w = arg<0>(c), h = arg<1>(c);
      log.push_back("bmp " + std::to_string(w) + "x" + std::to_string(h) + " " + std::to_string(arg<2>(c)));
      c.eax = call_args(c, kMemAlloc, 0x4A0000, {text("bitmap"), 64, 0});
    });
    record(kFePaletteClear, "palette_clear", [](GuestCpuState& c) {
      for (uint32_t i = 0; i < 768; ++i) guest_w8(c.eax + i, 0);
      return std::string();
    });
    record(kGfxVblankWait, "vblank");
    // Logs first entry and count, such as "0,256", when all the colour bytes are 0. Any other byte
    // gives "not black", which matches no expected line and so fails the comparison.
    record(kPalSetEntries6bit, "palette", [](GuestCpuState& c) {
      for (uint32_t i = 0; i < 768; ++i)
        if (guest_r8(arg<2>(c) + i) != 0) return std::string("not black");
      return std::to_string(arg<0>(c)) + "," + std::to_string(arg<1>(c));
    });
    record(kGfxClearScreens, "clear");
    record(kDispSetMode, "mode", [](GuestCpuState& c) {
      return std::to_string(arg<0>(c)) + "x" + std::to_string(arg<1>(c)) + "x" + std::to_string(arg<2>(c));
    });
    record(kOpenTrack, "open_track", [](GuestCpuState& c) { return c.eax == kTrackName ? "name" : "?"; });
    record(kTrackLoadArt, "load_art");
    record(kCamSetPlacement, "placement", [](GuestCpuState& c) {
      return hex(c.eax) + "," + hex(c.edx) + "," + std::to_string(c.ebx);
    });
    record(kViewSetupAll, "init_descriptors");
    // Logs the word as it stands at the moment of the call. The expected "main_views 4" therefore
    // checks that it holds 4 by then, not merely at the end of the set-up.
    record(kCamResetMainView, "main_views", [](GuestCpuState&) { return std::to_string(guest_r32(kTsMirrorDrawn)); });
    record(kTrackSetTargetRate, "depth_target", [](GuestCpuState& c) { return std::to_string(c.eax); });
    record(kTrackSetAutoDepth, "auto_depth", [](GuestCpuState& c) { return std::to_string(c.eax); });
    record(kViewSetupLayouts, "layouts", [](GuestCpuState& c) { return std::to_string(c.eax) + "," + std::to_string(c.edx); });
    // (Beyond its contract: the backdrop ring's release is left out, as no frame built a ring.)
    record(kRaceFreeSceneBlock, "free_scene_block");
    record(kTrackClose, "close_track");
    guest_w32(kLocalPlayerIndex, 2);
    // The table has four bytes a car, so +8 is the slot of car 2, the local player chosen above.
    guest_w32(kCarTable + 8, kRaceViewCar);
  }

  static std::string hex(uint32_t v) {
    std::ostringstream s;
    s << std::hex << v;
    return s.str();
  }
  // A routine with a contract is stood in for through it and answers as it does: the vertical
  // blank came, the mode switch succeeded.
  void record(uint32_t address, const std::string& name, std::function<std::string(GuestCpuState&)> detail = {}) {
    // The detail is taken before the answer is written, so it shows the registers as the caller
    // left them. The two routines with answers need them because the set-up reads the outcome.
    listed_fake(address, [this, address, name, detail](GuestCpuState& c) {
      const std::string d = detail ? detail(c) : std::string();
      log.push_back(d.empty() ? name : name + " " + d);
      if (address == kGfxVblankWait) gfx_vblank_wait_answer(c);
      if (address == kDispSetMode) c.eax = 1;
    });
  }
  void screen(bool large, bool hud) {
    // ecx carries the camera mode request; 0 asks for none. The flags have to be stored before the
    // call and before the set-up that the tests run afterwards.
    cpu.ecx = 0;
    guest_w32(kRaceHighResolution, large ? 1 : 0);
    guest_w32(kRaceLowResolution, hud ? 1 : 0);
    cpu.eax = large ? 1 : 0;
    call_routine(kViewSetScreenSize, {0});
  }

  std::vector<std::string> log;
};

TEST_F(RaceViewTest, TheScreenSizeWordsFollowTheFlag) {
  struct Row {
    uint32_t flag, width, height;
  };
  // The flag 7 shows that anything other than 0 selects 640x480, while the layout word keeps the
  // number as given and is not reduced to 1.
  for (const Row r : {Row{0, 320, 200}, Row{1, 640, 480}, Row{7, 640, 480}}) {
    guest_w32(kViewBackdropWords, 5);
    guest_w32(kViewBackdropWords + 4, 6);
    guest_w32(kMainCamera + kCamSubstituteMode, 0x44);
    cpu.eax = r.flag;
    cpu.ecx = 3;
    cpu.edx = 4;
    cpu.ebx = 5;
    // Taken before the two pushes, the argument 9 and a return address. Equality afterwards means
    // the routine removed both, 8 bytes in all.
    const uint32_t esp = cpu.esp;
    push(cpu, 9);
    push(cpu, 0x4A0010);
    guest_dispatch(cpu, kViewSetScreenSize);
    EXPECT_EQ(cpu.esp, esp) << "the stack argument is removed";
    EXPECT_EQ(guest_r32(kLayoutSet), r.flag);
    for (uint32_t at : {kRaceScreenWidth, kRaceScreenWidthCopy}) EXPECT_EQ(guest_r32(at), r.width);
    for (uint32_t at : {kRaceScreenHeight, kRaceScreenHeightCopy}) EXPECT_EQ(guest_r32(at), r.height);
    EXPECT_EQ(guest_r32(kViewBackdropWords), 0u);
    EXPECT_EQ(guest_r32(kViewBackdropWords + 4), 0u);
    EXPECT_EQ(guest_r32(kViewCameraModeRequest), 3u);
    EXPECT_EQ(guest_r32(kViewKeptEdx), 4u);
    EXPECT_EQ(guest_r32(kViewKeptEbx), 5u);
    EXPECT_EQ(guest_r32(kViewKeptStack), 9u);
    EXPECT_EQ(guest_r32(kViewSavedSubstituteMode), 0x44u);
  }
}

// The set-up's calls, written from the rules for each screen and HUD choice.
std::vector<std::string> race_view_expected_setup(bool large, bool hud, uint32_t layout, uint32_t view_set) {
  std::vector<std::string> v;
  if (!large) {
    // The small screen alone needs a mode switch. The palette is blackened and the screens cleared
    // both before and after it, each time after waiting for the vertical blank.
    v = {"palette_clear", "vblank", "palette 0,256", "clear", "mode 320x200x8", "vblank", "palette 0,256", "clear"};
  }
  const std::string size = large ? "640x480" : "320x200";
  v.push_back("bmp " + size + " 0");
  // The two smaller bitmaps follow the screen size too, and the HUD adds a fourth one as large as
  // the screen. Their order counts, since the log is compared line by line.
  v.push_back(large ? "bmp 113x140 0" : "bmp 57x52 0");
  v.push_back(large ? "bmp 116x142 0" : "bmp 58x54 0");
  if (hud) v.push_back("bmp " + size + " 0");
  for (const char* s : {"open_track name", "load_art", "placement 4f801c,6100000,0", "init_descriptors", "main_views 4",
                        "depth_target 0", "auto_depth 0"})
    v.push_back(s);
  v.push_back("layouts " + std::to_string(layout) + "," + std::to_string(view_set));
  return v;
}

TEST_F(RaceViewTest, SetUpRunsItsStepsInOrderForEachScreen) {
  struct Row {
    bool large, hud;
  };
  for (const Row r : {Row{false, false}, Row{false, true}, Row{true, false}, Row{true, true}}) {
    SetUp();
    screen(r.large, r.hud);
    guest_w8(kRaceLayoutByte, 2);
    guest_w8(kRaceViewSetByte, 1);
    // This word and the ones after it are set to the opposite of what the set-up should leave, so
    // a step that is skipped shows up in the checks below.
    guest_w32(kViewFirstFrame, 0);
    guest_w32(kMirrorShown, 3);
    guest_w32(kVisSingleSweep, 0);
    guest_w32(kVisRunMode, 1);
    guest_w32(kVisPassFlag, 1);
    // Marker addresses, so that the four entries compared below must have been replaced by the
    // normal polygon routines.
    for (uint32_t i = 0; i < 4; ++i) guest_w32(kPolyRoutineTable + 4 * i, 0x400000 + i);
    cpu.ebx = 0x1B;
    cpu.ecx = 0x1C;
    cpu.edx = 0x1D;
    cpu.esi = 0x1E;
    EXPECT_EQ(call_routine(kViewSetupRace), 1u);
    EXPECT_EQ(cpu.ebx, 0x1Bu);
    EXPECT_EQ(cpu.ecx, 0x1Cu);
    EXPECT_EQ(cpu.edx, 0x1Du);
    EXPECT_EQ(cpu.esi, 0x1Eu);
    EXPECT_EQ(log, race_view_expected_setup(r.large, r.hud, 2, 1)) << "large " << r.large << " hud " << r.hud;
    EXPECT_EQ(guest_r32(kViewFirstFrame), 1u);
    EXPECT_EQ(guest_r32(kMirrorShown), 0u);
    EXPECT_EQ(guest_r32(kCurrentCamera), kMainCamera);
    EXPECT_EQ(guest_r32(kHudInsetShown), 1u);
    EXPECT_EQ(guest_r32(kHudInsetBackgroundReady), 0u);
    EXPECT_EQ(guest_r32(kVisSingleSweep), 1u);
    EXPECT_EQ(guest_r32(kVisRunMode), 0u);
    EXPECT_EQ(guest_r32(kVisPassFlag), 0u);
    for (uint32_t i = 0; i < 4; ++i) EXPECT_EQ(guest_r32(kPolyRoutineTable + 4 * i), kPolygonRoutinesNormal[i]);
    EXPECT_NE(guest_r32(kRaceViewBitmap), 0u);
    EXPECT_EQ(guest_r32(kRaceOverlayBitmap) != 0, r.hud);
    TearDown();
  }
}

TEST_F(RaceViewTest, TheDisplaySettingsChooseDepthAndViewSet) {
  struct Row {
    uint8_t depth, view_set;
    int32_t pending;  // -5: left as it was
    uint8_t flag3;
  };
  // Depth settings 0, 1 and 2 request 60, 18 and 13. Setting 3 requests nothing, and neither does
  // 200, so the -5 stored before the call survives. View set 3 is the one that raises the extra
  // flag.
  const Row rows[] = {{0, 0, 60, 0}, {1, 1, 18, 0}, {2, 2, 13, 0}, {3, 3, -5, 1}, {200, 3, -5, 1}};
  for (const Row& r : rows) {
    SetUp();
    screen(true, false);
    guest_w32(kDrawDepthRequest, static_cast<uint32_t>(-5));
    guest_w8(kRaceDetailByte, r.depth);
    guest_w8(kRaceViewSetByte, r.view_set);
    guest_w8(kViewSetThree, 0);
    call_routine(kViewSetupRace);
    EXPECT_EQ(guest_rs32(kDrawDepthRequest), r.pending) << "depth setting " << int(r.depth);
    EXPECT_EQ(guest_r8(kViewSetThree), r.flag3) << "view set " << int(r.view_set);
    EXPECT_EQ(log.back(), "layouts 0," + std::to_string(r.view_set));
    TearDown();
  }
}

TEST_F(RaceViewTest, AModeRequestBelowFourteenKeepsTheSubstituteMode) {
  const int32_t requests[] = {0, 1, 13, 14, 20, -1};
  for (const int32_t request : requests) {
    SetUp();
    guest_w32(kMainCamera + kCamSubstituteMode, 6);
    cpu.ecx = static_cast<uint32_t>(request);
    cpu.eax = 1;
    // This call stores ecx as the request and saves the substitute mode, 6 at this point. The
    // set-up later reads both, so the mode has to be in place before it.
    call_routine(kViewSetScreenSize, {0});
    // The placement changes the word; the request decides whether it comes back.
    fake_routine(kCamSetPlacement).body = [](GuestCpuState&) { guest_w32(kMainCamera + kCamSubstituteMode, 9); };
    call_routine(kViewSetupRace);
    // Requests 1, 13 and -1 bring the 6 back; 0, 14 and 20 leave the 9 written by the placement.
    // The -1 passes because the comparison is signed.
    const bool keep = request != 0 && request < 14;
    EXPECT_EQ(guest_r32(kMainCamera + kCamSubstituteMode), keep ? 6u : 9u) << "request " << request;
    TearDown();
  }
}

TEST_F(RaceViewTest, TeardownFreesWhatIsThereAndNothingTwice) {
  for (const bool hud : {false, true}) {
    SetUp();
    const race_scene_test::HeapStats before = heap_stats();
    screen(true, hud);
    call_routine(kViewSetupRace);
    guest_w32(kMirrorBitmap, call_routine(kMemAlloc, {text("mirror"), 32, 0}));  // as the first frame makes it
    // 0x1234 is no block of the memory manager, so the teardown must decide by the HUD flag. Going
    // by a word that is not 0 would hand it to the free routine.
    if (!hud) guest_w32(kRaceOverlayBitmap, 0x1234);  // not the race's: left alone without the flag
    // Drops the set-up's lines, so that the comparison below covers the teardown's calls alone.
    log.clear();
    call_routine(kViewTeardownRace);
    EXPECT_EQ(log, (std::vector<std::string>{"free_scene_block", "close_track"}));
    for (uint32_t at : {kMirrorBitmap, kRaceViewBitmap, kRoadPanelBitmap1, kRoadPanelBitmap2}) EXPECT_EQ(guest_r32(at), 0u);
    EXPECT_EQ(guest_r32(kRaceOverlayBitmap), hud ? 0u : 0x1234u);
    EXPECT_EQ(heap_stats(), before) << "hud " << hud;
    call_routine(kViewTeardownRace);  // nothing left to free
    EXPECT_EQ(heap_stats(), before);
    EXPECT_EQ(fatal_count(), 0u);
    EXPECT_TRUE(heap_ok());
    TearDown();
  }
}

TEST_F(RaceViewTest, TheCopyToTheScreenClipsToTheScreenOrTheView) {
  std::vector<std::vector<uint32_t>> clips;
  listed_fake(kGfxSetClip, [&](GuestCpuState& c) { clips.push_back({arg<0>(c), arg<1>(c), arg<2>(c), arg<3>(c)}); });
  fake_routine(kViewClipRect).body = [&](GuestCpuState& c) { clips.push_back({c.eax, c.edx, c.ebx, c.ecx}); };
  FakeRoutine& draw = contract_fake(kShapeDrawContract);
  contract_fake(kGfxBeginScreenContract);
  const uint32_t descriptor = 0x06200000, layout = 0x06200100, bitmap = 0x06200200;
  guest_w32(kCurrentViewDescriptor, descriptor);
  guest_w32(descriptor + kVdLayoutPtr, layout);
  // The layout's rectangle holds x 10, y 20, width 30 and height 40, starting 36 bytes in.
  for (uint32_t i = 0; i < 4; ++i) guest_w32(layout + 36 + 4 * i, 10 * (i + 1));
  guest_w32(kRaceViewBitmap, bitmap);
  guest_w32(bitmap + 44, 0x06300000);
  guest_w32(kRaceScreenWidth, 640);
  guest_w32(kRaceScreenHeight, 480);
  call_regs(kViewCopyFrameToScreen, 0, 0, 1);
  call_regs(kViewCopyFrameToScreen, 0, 0, 0);
  ASSERT_EQ(clips.size(), 2u);
  EXPECT_EQ(clips[0], (std::vector<uint32_t>{0, 0, 640, 480}));
  // 10 + 30 gives 40 and 20 + 40 gives 60. The order is that of the registers eax, edx, ebx and
  // ecx, and differs from the order used for the whole screen.
  EXPECT_EQ(clips[1], (std::vector<uint32_t>{10, 40, 20, 60}));  // x, x + w, y, y + h
  ASSERT_EQ(draw.calls.size(), 2u);
  EXPECT_EQ(draw.calls[1].stack[0], 0x06300000u);
  EXPECT_EQ(draw.calls[1].stack[1], 0u);
  EXPECT_EQ(draw.calls[1].stack[2], 0u);
}

// The program's routine table (what start-up loads into the dispatcher) holds every routine of
// the race scene at its address, and the launcher's call of the art buffer reaches it there.
TEST(RaceViewRoutineTable, TheRaceSceneRoutinesAreInTheProgramsTable) {
  const RoutineTableView table = routine_table();
  // Searches the table from its start and returns the first name at the address. A missing address
  // gives an empty string, so a failure prints as a difference between names.
  auto name_at = [&](uint32_t address) -> std::string {
    for (size_t i = 0; i < table.count; ++i)
      if (table.rows[i].address == address) return table.rows[i].name;
    return "";
  };
  EXPECT_EQ(name_at(kTrackAllocArtBuffer), "track_alloc_art_buffer");
  // The Enhanced 3D race frame hook stands at the frame entry and calls it.
  EXPECT_EQ(name_at(kSceneDrawFrameEntry), "enh_race_frame");
}

}  // namespace
