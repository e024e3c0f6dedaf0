// The race frame: the order of its calls through fakes of every routine it uses, compared with a
// list built from the rules for a table of situations; the draw depth it sets or follows, the
// mirror on alternate frames, the view-change flag carried to the next frame, the odd-row lines,
// the linked-play wait, and the frame entry's redraw requests.
#include <functional>

#include "game/lib/gfx/gfx_bitmap.h"
#include "tests/game/scene/scene_race_fixture.h"
#include "tests/kit/contract_fake.h"
#include "tests/kit/contracts/gfx_contracts.h"
#include "tests/kit/contracts/gfx_shape_contracts.h"
#include "tests/kit/contracts/hud_frame_contracts.h"
#include "tests/kit/contracts/link_contracts.h"
#include "tests/kit/contracts/r3d_raster_contracts.h"
#include "tests/kit/contracts/sys_contracts.h"
#include "tests/kit/contracts/sys_tick_contracts.h"

namespace {

// The addresses below are distinct, so a fake that compares its argument with one of them can tell
// whether the frame passed the right object. The bitmaps lie 0x100 apart, and their images are
// later placed 0x1000 above the bitmap that points to them.
constexpr uint32_t kRaceFrameCamera = kMainCamera;
constexpr uint32_t kRaceFrameMainDescriptor = 0x06100000;
constexpr uint32_t kRaceFrameWindow = 0x06100100;
constexpr uint32_t kRaceFrameBitmap = 0x06100200, kRaceFrameMirror = 0x06100300, kRaceFrameHud = 0x06100400;
constexpr uint32_t kRaceFrameViewed = 0x06110000, kRaceFrameWatched = 0x06120000;

// What a frame starts from.
struct RaceFrameSetup {
  // The defaults describe a plain in-car frame, so a table row sets just the fields that make its
  // situation different. A pending value of -1 stands for no depth request, and mode 0 with
  // overlay 0 is the in-car case.
  const char* what = "";
  bool hold = false, first = false, linked = false, no_wait = false, link_ok = true;
  int32_t pending = -1;
  bool auto_on = false;
  int32_t rate = 0, target = 0, drawn = 20;
  uint32_t mirror_word = 0, mirror_state = 0;
  int32_t mirror_allowed = 0;
  uint8_t detail = 0;
  uint32_t restore = 0, changed = 0, vis_pass = 0, debug = 0;
  uint8_t view_set_byte = 0;
  uint32_t mode = 0, overlay = 0, dash_shown = 0, hud = 0, music = 0;
  int32_t height = 480;
};

// Four different small values, so a number that turns up in the wrong log entry shows. The lap
// ticks, for example, must appear as "measure 9" and again in kFrameTicks.
constexpr uint32_t kRaceFrameNode = 77, kRaceFrameLayout = 3, kRaceFrameViewSet = 2, kRaceFrameLapTicks = 9;

// The calls of one frame as the rules give them.
std::vector<std::string> race_frame_reference(const RaceFrameSetup& s) {
  // The result is built from the setup alone and never reads guest memory, so it stays independent
  // of the routine it is compared with.
  std::vector<std::string> v;
  auto add = [&](const std::string& x) { v.push_back(x); };
  const std::string node = std::to_string(kRaceFrameNode);
  // Working copies, because the frame changes these words while it runs: a first frame sets
  // changed, a view change sets restore, and later steps depend on the new values.
  uint32_t changed = s.changed, restore = s.restore, state = s.mirror_state;
  if (s.hold || s.first) add("cam_update");
  // A first frame counts as a view change even when the flag was 0, so the layout and the centred
  // shapes follow below. In linked play the wait is placed here, before any drawing, unless the
  // replay word suppresses it.
  if (s.first) {
    changed = 1;
    add("mirror_bitmap");
    if (s.linked && !s.no_wait) {
      add("start_wait -1");
      add("wait_all 8");
    }
  }
  add("pending_seek");
  // A pending depth drops the cached chunks before the camera is followed, and the same frame
  // already walks with the new depth: with pending 18 and drawn 20, the walk entry further down
  // reads "walk 18,77".
  if (s.pending != -1) add("reset_cached");
  for (const char* x : {"follow", "select 0", "tick", "begin frame"}) add(x);
  // The restore asked for by the previous frame uses the current view set, giving "apply 3,2", and
  // is then used up. It comes before the change test, so a frame with both words set applies the
  // layout twice, "apply 3,2" and then "apply 3,0".
  if (restore) {
    add("apply " + std::to_string(kRaceFrameLayout) + "," + std::to_string(kRaceFrameViewSet));
    restore = 0;
  }
  // Any value other than 0 counts as a change; the table uses 5. It becomes 1 because the layout
  // routine writes 1 into the flag, and that is the value the overlay receives. Setting restore
  // makes the next frame apply the layout with its view set again.
  if (changed) {
    add("apply " + std::to_string(kRaceFrameLayout) + ",0");
    add("centred");
    restore = 1;
    changed = 1;
  }
  for (const std::string& x : {std::string("tick"), std::string("view_matrix"), std::string("transform"), std::string("tick"),
                               "mark_nodes " + node, "car_tables " + node, std::string("tick")})
    add(x);
  // Bit 0 is set first and the whole state is then compared with 1. State 0 becomes 1 and the
  // mirror is drawn; state 2 becomes 3 and it is skipped for this frame. The pass ends with
  // "select 0", so the main view is active again for the drawing that follows.
  if (s.mirror_word != 0) {
    state |= 1;
    if (state == 1 && s.mirror_allowed <= 1) {
      for (const char* x : {"select 1", "mirror_transform", "begin mirror", "mirror_bg", "mirror_chunks 4", "shape_mirror", "select 0"})
        add(x);
    }
  }
  for (const char* x : {"chunk_frame", "tick", "begin frame", "clip 8,108,4,54", "sky"}) add(x);
  if (s.vis_pass) add("fill 255");
  // The walk is given the pending depth when there is one and the drawn depth otherwise, followed
  // by the camera's node.
  add("walk " + std::to_string(s.pending != -1 ? s.pending : s.drawn) + "," + node);
  add("road_display");
  // The text sits 16 rows above the bottom edge, at y 464 for a height of 480, and the mode is
  // shown as a letter: mode 2 gives 'C'.
  if (s.debug) {
    add("begin_back");
    add("colours 5,0");
    add("printf 0," + std::to_string(s.height - 16) + "," + node + "," + std::string(1, static_cast<char>('A' + s.mode)));
  }
  // The dashboard needs both mode 0 and no overlay. When the last frame did not show it, a full
  // redraw is requested first; the row with dash_shown set expects that request to be absent.
  if (s.mode == 0 && s.overlay == 0) {
    if (s.dash_shown == 0) add("full_redraw");
    add("dashboard viewed");
  } else {
    // Here restore is 1 just when this frame handled a view change, since an older request was
    // cleared above. The lines therefore appear on the frame of the change, and the clip is set
    // again before them.
    if (restore && s.view_set_byte == 3) {
      add("begin frame");
      add("clip 8,108,4,54");
      for (int32_t y = 1; y < s.height; y += 2) add("line 0," + std::to_string(y) + ",640," + std::to_string(y) + ",6");
    }
    add("overlay watched," + std::to_string(changed) + ",0");
  }
  // Two ways to finish the frame: with the word set, the overlay shape is placed on the back
  // buffer and presented; otherwise the drawing is simply ended.
  if (s.hud) {
    for (const char* x : {"begin_back", "placed", "pre_present", "present"}) add(x);
  } else {
    add("end");
  }
  // The measured 9 is what the faked lap timer answers. Ticks and laps come in pairs around the
  // optional music call, so the music step lies between the two laps.
  for (const char* x : {"tick", "tick_lap", "measure 9"}) add(x);
  if (s.music) add("music");
  add("tick");
  add("tick_lap");
  return v;
}

class RaceViewFrameTest : public RaceSceneTest {
 protected:
  // The table tests also call this by hand for each row, so it has to leave a complete starting
  // state: fakes installed, objects written and the log empty.
  void SetUp() override {
    RaceSceneTest::SetUp();
    log.clear();
    // An unknown address gives "?", which matches no expected entry, so a begin on the wrong
    // bitmap fails the comparison of the logs.
    auto name_of_bitmap = [](uint32_t b) {
      return std::string(b == kRaceFrameBitmap ? "frame" : b == kRaceFrameMirror ? "mirror" : "?");
    };
    // Details that check an argument return an empty string when it is right, which logs the bare
    // name, and "?" when it is wrong, which logs "cam_update ?" and breaks the comparison.
    rec(kCamUpdate, "cam_update", [](GuestCpuState& c) { return c.eax == kRaceFrameCamera ? "" : "?"; });
    rec(kViewMirrorCreate, "mirror_bitmap");
    // (Beyond its contract: the wait's own service tick and deadline are left out.)
    rec(kLinkStartWaitContract, "start_wait", [](GuestCpuState& c) { return std::to_string(static_cast<int32_t>(c.eax)); });
    // The hold words are sampled inside the call because the frame clears them again before it
    // returns. The argument is turned into text before eax is overwritten with the answer.
    rec(kLinkWaitAllPlayersContract, "wait_all", [this](GuestCpuState& c) {
      holds_during_wait = guest_r32(kTimerHold) == 1 && guest_r32(kPacingStop) == 1;
      const std::string s = std::to_string(c.eax);
      c.eax = link_ok ? 1 : 0;
      return s;
    });
    rec(kCamApplyPendingPlacement, "pending_seek");
    rec(kTrackResetCachedChunks, "reset_cached");
    rec(kTrackUpdateForCamera, "follow", [](GuestCpuState& c) { return c.eax == kRaceFrameCamera ? "" : "?"; });
    rec(kViewActivate, "select", [](GuestCpuState& c) { return c.eax == kRaceFrameCamera ? std::to_string(c.edx) : "?"; });
    rec(kTickService, "tick", [](GuestCpuState& c) { return arg<0>(c) == 0 ? "" : "?"; });
    rec(kGfxBegin, "begin", [name_of_bitmap](GuestCpuState& c) { return name_of_bitmap(arg<0>(c)); });
    rec(kViewApplyLayoutCurrent, "apply", [](GuestCpuState& c) {
      guest_w32(kViewChangedFlag, 1);  // as the layout routine does
      return std::to_string(c.eax) + "," + std::to_string(c.edx);
    });
    rec(kHudDrawCentredShapes, "centred");
    rec(kCamBuildViewMatrices, "view_matrix");
    rec(kTrackPrepareViewPoints, "transform");
    rec(kSceneBuildMarkNodes, "mark_nodes", [](GuestCpuState& c) { return std::to_string(c.eax); });
    rec(kSceneBuildCarTables, "car_tables", [](GuestCpuState& c) { return std::to_string(c.eax); });
    rec(kViewMirrorPreparePoints, "mirror_transform");
    rec(kViewMirrorDrawBackdrop, "mirror_bg");
    rec(kViewMirrorWalkChunks, "mirror_chunks", [](GuestCpuState& c) { return std::to_string(c.eax); });
    // The mirror routine must be given the image that the bitmap points to at offset 44, not the
    // bitmap itself.
    rec(kShapeMirror, "shape_mirror", [](GuestCpuState& c) { return arg<0>(c) == kRaceFrameMirror + 0x1000 ? "" : "?"; });
    rec(kTrackObjectsBeginFrame, "chunk_frame", [](GuestCpuState& c) { return c.eax == kRaceFrameCamera ? "" : "?"; });
    rec(kGfxSetClip, "clip", [](GuestCpuState& c) {
      return std::to_string(arg<0>(c)) + "," + std::to_string(arg<1>(c)) + "," + std::to_string(arg<2>(c)) + "," +
             std::to_string(arg<3>(c));
    });
    rec(kSceneDrawBackdropFrame, "sky", [](GuestCpuState& c) { return c.eax == kRaceFrameCamera ? "" : "?"; });
    rec(kRasterFillClipRect, "fill", [](GuestCpuState& c) { return std::to_string(arg<0>(c)); });
    rec(kWalkChunkRing, "walk", [](GuestCpuState& c) { return std::to_string(c.eax) + "," + std::to_string(c.edx); });
    rec(kHudDrawRoadDisplay, "road_display");  // the inset hidden: it draws nothing
    rec(kGfxBeginBack, "begin_back");
    rec(kFontSetColours, "colours", [](GuestCpuState& c) { return std::to_string(arg<0>(c)) + "," + std::to_string(arg<1>(c)); });
    // The arguments are x, y, format, node and mode letter. The format address is checked by
    // adding a "?" to the entry when it differs.
    FakeRoutine& printf_fake = rec(kFontPrintfAt, "printf", [](GuestCpuState& c) {
      return std::to_string(arg<0>(c)) + "," + std::to_string(arg<1>(c)) + "," + std::to_string(arg<3>(c)) + "," +
             std::string(1, static_cast<char>(arg<4>(c))) + (arg<2>(c) == kDebugReadoutFormat ? "" : "?");
    });
    printf_fake.stack_words = 5;
    rec(kHudRequestFullRedraw, "full_redraw");
    // The HUD's drawers, called with the race state word not 0 (below), draw nothing.
    rec(kHudDrawDashboardContract, "dashboard", [](GuestCpuState& c) { return c.eax == kRaceFrameViewed ? "viewed" : "?"; });
    // The five words are read straight from the stack, starting 4 bytes above esp to step over the
    // return address: both end points and then the colour, as in "0,1,640,1,6".
    FakeRoutine& line = rec(kRasterDrawLine, "line", [](GuestCpuState& c) {
      std::string s;
      for (uint32_t i = 0; i < 5; ++i) s += (i ? "," : "") + std::to_string(guest_r32(c.esp + 4 + 4 * i));
      return s;
    });
    line.stack_words = 5;
    // The logged values are the car in eax, the change flag in edx and ebx, which the reference
    // expects to be 0. They are taken before the view-change flag may be overwritten.
    rec(kHudDrawOverlayContract, "overlay", [this](GuestCpuState& c) {
      const std::string s = std::string(c.eax == kRaceFrameWatched ? "watched" : "?") + "," + std::to_string(c.edx) + "," +
                            std::to_string(c.ebx);
      // (Beyond its contract: the overlay here sets the hold value, as the HUD's key handling does.)
      if (overlay_sets_999) guest_w32(kViewChangedFlag, 999);
      return s;
    });
    rec(kShapeDrawPlaced, "placed", [](GuestCpuState& c) { return arg<0>(c) == kRaceFrameHud + 0x1000 ? "" : "?"; });
    rec(kSysPrePresentNop, "pre_present");
    rec(kGfxPresent, "present");
    rec(kGfxEnd, "end");
    rec(kTickLap, "tick_lap");
    rec(kTrackMeasureFrameRate, "measure", [](GuestCpuState& c) { return std::to_string(c.eax); });
    rec(kFeMusicPrebuffer, "music");
    // The camera, its main view descriptor and the current view window.
    guest_w32(kCurrentCamera, kRaceFrameCamera);
    guest_w32(kRaceFrameCamera + kCamNode, kRaceFrameNode);
    guest_w32(kRaceFrameCamera + kCamMainView, kRaceFrameMainDescriptor);
    guest_w32(kRaceFrameMainDescriptor + kVdLayout, kRaceFrameLayout);
    guest_w32(kCurrentViewDescriptor, kRaceFrameMainDescriptor);
    guest_w32(kRaceFrameMainDescriptor + kVdWindowPtr, kRaceFrameWindow);
    // The clip call takes left, right, top and bottom, so this window gives 8, 8 + 100 = 108, 4
    // and 4 + 50 = 54, the "clip 8,108,4,54" of the reference.
    guest_w32(kRaceFrameWindow + kVwLeft, 8);
    guest_w32(kRaceFrameWindow + kVwTop, 4);
    guest_w32(kRaceFrameWindow + kVwDrawnWidth, 100);
    guest_w32(kRaceFrameWindow + kVwDrawnHeight, 50);
    // The view set is 2, unlike the 0 used after a view change, so the log tells the two layout
    // calls apart.
    guest_w32(kViewSet, kRaceFrameViewSet);
    guest_w32(kRaceViewBitmap, kRaceFrameBitmap);
    guest_w32(kMirrorBitmap, kRaceFrameMirror);
    guest_w32(kRaceFrameMirror + 44, kRaceFrameMirror + 0x1000);
    // The mirror's image: 8 bits a pixel (as the format table gives), unpacked, 16 x 8.
    guest_w8(kPixelFormatBits + (kFormat8 & 0x7F), 8);
    guest_w8(kRaceFrameMirror + 0x1000, kFormat8);
    guest_w16(kRaceFrameMirror + 0x1000 + kShapeWidth, 16);
    guest_w16(kRaceFrameMirror + 0x1000 + kShapeHeight, 8);
    guest_w32(kRaceOverlayBitmap, kRaceFrameHud);
    guest_w32(kRaceFrameHud + 44, kRaceFrameHud + 0x1000);
    // The mirror has a draw depth of its own, seen as "mirror_chunks 4"; the main depth of 20 must
    // not reach that call.
    guest_w32(kTsMirrorDrawn, 4);
    guest_w32(kRaceScreenWidth, 640);
    guest_w32(kRaceTextColour, 5);
    // Entry 9 of the colour table, 4 bytes an entry, supplies the last number of the line entries.
    guest_w32((kFeRaceColours + 4 * 9), 6);
    // The car table holds 4-byte pointers, so index 1 is read at offset 4 and index 3 at offset
    // 12. Two different cars show that the dashboard uses the local player and the overlay the
    // watched car.
    guest_w32(kLocalPlayerIndex, 1);
    guest_w32(kWatchedCarIndex, 3);
    guest_w32(kCarTable + 4, kRaceFrameViewed);
    guest_w32(kCarTable + 12, kRaceFrameWatched);
    guest_w32(kRaceStateWord, 1);
  }

  // The same for another component's routine, through its contract.
  FakeRoutine& rec(const RoutineContract& contract, const std::string& name,
                   std::function<std::string(GuestCpuState&)> detail = {}) {
    // The name and the detail function are captured by value because the fake runs long after this
    // call has returned. The detail runs first, so its effects on guest memory or eax happen
    // whether or not it yields text.
    return contract_fake(contract, [this, name, detail](GuestCpuState& c) {
      const std::string d = detail ? detail(c) : std::string();
      log.push_back(d.empty() ? name : name + " " + d);
    });
  }
  // A routine of the kit's list is stood in for through its contract and answers as it does on the
  // frame's state (the lap's ticks from the test's detail; the clip fill's own rectangle fill is
  // left out, as nothing here looks at pixels).
  FakeRoutine& rec(uint32_t address, const std::string& name, std::function<std::string(GuestCpuState&)> detail = {}) {
    // The answers are chosen by address before the detail runs. The details of these routines read
    // stack arguments. An address without an answer here is just logged.
    return listed_fake(address, [this, address, name, detail](GuestCpuState& c) {
      if (address == kTickService) tick_service_answer(c);
      if (address == kTickLap) tick_lap_after_answer(c, kRaceFrameLapTicks);
      if (address == kGfxEnd) gfx_end_answer(c);
      if (address == kRasterDrawLine) raster_draw_line_drawn_answer(c);
      if (address == kShapeMirror) shape_mirror_answer(c);
      const std::string d = detail ? detail(c) : std::string();
      log.push_back(d.empty() ? name : name + " " + d);
    });
  }

  // Writes the setup into the words the frame reads. It has to come after SetUp, and a word that a
  // test wants different, such as kLinkAbort, is written after it.
  void prepare(const RaceFrameSetup& s) {
    guest_w32(kWorldUpdateHold, s.hold);
    guest_w32(kViewFirstFrame, s.first);
    guest_w32(kLinkedPlay, s.linked);
    guest_w32(rs(kRsReplayMode), s.no_wait);
    link_ok = s.link_ok;
    guest_w32(kDrawDepthRequest, static_cast<uint32_t>(s.pending));
    guest_w32(kAutoDepth, s.auto_on);
    guest_w32(kMeasuredFrameRate, static_cast<uint32_t>(s.rate));
    guest_w32(kTargetFrameRate, static_cast<uint32_t>(s.target));
    guest_w32(kTsDrawn, static_cast<uint32_t>(s.drawn));
    guest_w32(kRaceFrameCamera + kCamMirrorWord, s.mirror_word);
    guest_w32(kMirrorShown, s.mirror_state);
    guest_w32(kHudMirrorAllowed, static_cast<uint32_t>(s.mirror_allowed));
    guest_w8(kRaceOptionByte787, s.detail);
    guest_w32(kFrameLayoutRestore, s.restore);
    guest_w32(kViewChangedFlag, s.changed);
    guest_w32(kVisPassFlag, s.vis_pass);
    guest_w32(kAltMByte, s.debug);
    guest_w8(kRaceViewSetByte, s.view_set_byte);
    // The view mode is the first word of the camera itself, so it is written at the camera's
    // address with no offset.
    guest_w32(kRaceFrameCamera, s.mode);
    guest_w32(kHudOverlayShown, s.overlay);
    guest_w32(kFrameDashboardShown, s.dash_shown);
    guest_w32(kRaceLowResolution, s.hud);
    guest_w32(rs(kRsMusicOn), s.music);
    guest_w32(kRaceScreenHeight, static_cast<uint32_t>(s.height));
  }
  // Clearing first means that the log holds the calls of the latest frame alone; tests that run
  // several frames count within one frame.
  void frame() {
    log.clear();
    call_routine(kDrawRaceFrame);
  }

  std::vector<std::string> log;
  bool link_ok = true;
  bool holds_during_wait = false;
  bool overlay_sets_999 = false;
};

// Each row runs one frame and compares the whole log, so a missing, extra or misplaced call fails
// as well as a wrong argument.
TEST_F(RaceViewFrameTest, TheCallsComeInTheOrderTheRulesGive) {
  auto with = [](const char* what, std::function<void(RaceFrameSetup&)> f) {
    RaceFrameSetup s;
    s.what = what;
    f(s);
    return s;
  };
  // Several rows differ in one field from a neighbour to pin one condition: mirror_state 2 against
  // 0, for instance, or mirror_allowed 2 against 0.
  const RaceFrameSetup rows[] = {
      with("a plain in-car frame", [](RaceFrameSetup&) {}),
      with("the race holds the world", [](RaceFrameSetup& s) { s.hold = true; }),
      with("the first frame", [](RaceFrameSetup& s) { s.first = true; }),
      with("the first frame in linked play", [](RaceFrameSetup& s) { s.first = s.linked = true; }),
      with("linked play without the wait", [](RaceFrameSetup& s) { s.first = s.linked = s.no_wait = true; }),
      with("a pending depth", [](RaceFrameSetup& s) { s.pending = 18; }),
      with("a mirror", [](RaceFrameSetup& s) { s.mirror_word = 1; }),
      with("a mirror kept this frame", [](RaceFrameSetup& s) { s.mirror_word = 1, s.mirror_state = 2; }),
      with("a mirror not allowed", [](RaceFrameSetup& s) { s.mirror_word = 1, s.mirror_allowed = 2; }),
      with("a view change", [](RaceFrameSetup& s) { s.changed = 5; }),
      with("a layout restored", [](RaceFrameSetup& s) { s.restore = 1; }),
      with("the visibility tool's pass", [](RaceFrameSetup& s) { s.vis_pass = 1; }),
      with("the debug readout", [](RaceFrameSetup& s) { s.debug = 1, s.mode = 2, s.overlay = 1; }),
      with("the dashboard again", [](RaceFrameSetup& s) { s.dash_shown = 1; }),
      with("the overlay", [](RaceFrameSetup& s) { s.mode = 3; }),
      with("the overlay flag in the in-car view", [](RaceFrameSetup& s) { s.overlay = 1; }),
      with("lines of view set 3 after a change", [](RaceFrameSetup& s) { s.mode = 1, s.changed = 1, s.view_set_byte = 3, s.height = 7; }),
      with("the full-screen HUD", [](RaceFrameSetup& s) { s.hud = 1; }),
      with("music", [](RaceFrameSetup& s) { s.music = 1; }),
  };
  for (const RaceFrameSetup& s : rows) {
    SetUp();
    prepare(s);
    // Different values in the five registers that the frame must hand back unchanged. The fakes
    // take arguments in some of them, so the routine has to save and restore them itself.
    cpu.ebx = 0x1B;
    cpu.ecx = 0x1C;
    cpu.edx = 0x1D;
    cpu.esi = 0x1E;
    cpu.edi = 0x1F;
    frame();
    EXPECT_EQ(log, race_frame_reference(s)) << s.what;
    // Checked apart from the reference: none of the setup's conditions adds or drops a service
    // tick, so the count is seven for all rows.
    EXPECT_EQ(std::count(log.begin(), log.end(), "tick"), 7) << s.what;
    EXPECT_EQ(cpu.ebx, 0x1Bu);
    EXPECT_EQ(cpu.ecx, 0x1Cu);
    EXPECT_EQ(cpu.edx, 0x1Du);
    EXPECT_EQ(cpu.esi, 0x1Eu);
    EXPECT_EQ(cpu.edi, 0x1Fu);
    EXPECT_EQ(guest_r32(kFrameTicks), kRaceFrameLapTicks) << s.what;
    // The word records what this frame showed, which decides whether the next one must ask for a
    // full redraw.
    EXPECT_EQ(guest_r32(kFrameDashboardShown), s.mode == 0 && s.overlay == 0 ? 1u : 0u) << s.what;
    TearDown();
  }
}

// With automatic depth on, a rate at least 2 away from the target moves the depth by one step. The
// new depth is stored as a request, so the frame that finds it still draws with the old one.
TEST_F(RaceViewFrameTest, TheDrawDepthIsAppliedOnceAndFollowsTheRate) {
  struct Row {
    bool on;
    int32_t rate, target, drawn, pending_after;
  };
  // Target 30: rates 29 and 31 leave the depth alone, 32 raises 20 to 21 and 28 lowers it to 19.
  // The range is 8 to 60; at either end a request is still stored, but with the same depth. The
  // last row has the automatic setting off, so even a rate of 50 asks for nothing.
  const Row rows[] = {
      {true, 31, 30, 20, -1}, {true, 29, 30, 20, -1}, {true, 32, 30, 20, 21}, {true, 40, 30, 59, 60},
      {true, 40, 30, 60, 60}, {true, 28, 30, 20, 19},  {true, 10, 30, 9, 8},  {true, 10, 30, 8, 8},
      {false, 50, 30, 20, -1},
  };
  for (const Row& r : rows) {
    SetUp();
    RaceFrameSetup s;
    s.auto_on = r.on, s.rate = r.rate, s.target = r.target, s.drawn = r.drawn;
    prepare(s);
    frame();
    EXPECT_EQ(guest_rs32(kDrawDepthRequest), r.pending_after) << "rate " << r.rate << " drawn " << r.drawn;
    EXPECT_EQ(guest_rs32(kTsDrawn), r.drawn);
    if (r.pending_after != -1) {
      frame();  // applied on the next frame, once
      EXPECT_EQ(guest_rs32(kTsDrawn), r.pending_after);
      EXPECT_EQ(std::count(log.begin(), log.end(), "reset_cached"), 1);
    }
    TearDown();
  }
  // A request made from outside, with the automatic setting off, takes effect in the very frame
  // that finds it and is reset to -1. The second frame must therefore not drop the cached chunks
  // again.
  SetUp();
  RaceFrameSetup s;
  s.pending = 13;
  prepare(s);
  frame();
  EXPECT_EQ(guest_rs32(kTsDrawn), 13);
  EXPECT_EQ(guest_rs32(kDrawDepthRequest), -1);
  frame();
  EXPECT_EQ(std::count(log.begin(), log.end(), "reset_cached"), 0);
}

// The alternation lives in kMirrorShown, which carries over between frames, so this test runs its
// frames in one fixture without a new SetUp.
TEST_F(RaceViewFrameTest, WithTheDetailSettingTheMirrorIsDrawnEveryOtherFrame) {
  RaceFrameSetup s;
  s.detail = 1;
  prepare(s);
  frame();  // a camera without a mirror: state 0, nothing drawn
  EXPECT_EQ(guest_r32(kMirrorShown), 0u);
  EXPECT_EQ(std::count(log.begin(), log.end(), "mirror_bg"), 0);
  // Giving the camera a mirror now starts the sequence from state 0, which is why the first of the
  // six frames draws it.
  guest_w32(kRaceFrameCamera + kCamMirrorWord, 1);
  std::vector<int> drawn;
  for (int f = 0; f < 6; ++f) {
    frame();
    drawn.push_back(static_cast<int>(std::count(log.begin(), log.end(), "mirror_bg")));
  }
  EXPECT_EQ(drawn, (std::vector<int>{1, 0, 1, 0, 1, 0}));
  // With the setting off the second of two frames must draw the mirror too. The count covers that
  // second frame alone, because frame() clears the log.
  guest_w8(kRaceOptionByte787, 0);
  frame();
  frame();
  EXPECT_EQ(std::count(log.begin(), log.end(), "mirror_bg"), 1);
}

// The flag ends at 1 if the overlay wrote 999 during the frame and at 0 otherwise, even though the
// layout fake wrote 1 into it on the way.
TEST_F(RaceViewFrameTest, TheViewChangeFlagCarriesOnlyTheHoldValue) {
  struct Row {
    uint32_t changed;
    bool set_999;
    uint32_t after, restore_after;
  };
  // Changes of 1 and 7 give the same result: flag 0 and a layout restore for the next frame. The
  // two rows with 999 show that the hold value leaves the flag at 1 without itself asking for a
  // restore.
  const Row rows[] = {{0, false, 0, 0}, {1, false, 0, 1}, {7, false, 0, 1}, {0, true, 1, 0}, {1, true, 1, 1}};
  for (const Row& r : rows) {
    SetUp();
    RaceFrameSetup s;
    s.mode = 1;  // the overlay, which here sets the hold value
    s.changed = r.changed;
    prepare(s);
    overlay_sets_999 = r.set_999;
    frame();
    EXPECT_EQ(guest_r32(kViewChangedFlag), r.after) << r.changed << " " << r.set_999;
    EXPECT_EQ(guest_r32(kFrameLayoutRestore), r.restore_after);
    TearDown();
  }
}

// The heights cover the edges of the loop: height 1 gives no line, 2 and 3 give row 1, and 6 gives
// rows 1, 3 and 5. A line at y equal to the height would lie below the last row.
TEST_F(RaceViewFrameTest, OddRowLinesStopBelowTheScreenHeight) {
  for (const int32_t height : {1, 2, 3, 6}) {
    SetUp();
    RaceFrameSetup s;
    s.mode = 1, s.changed = 1, s.view_set_byte = 3, s.height = height;
    prepare(s);
    frame();
    std::vector<std::string> lines;
    for (const std::string& x : log)
      if (x.rfind("line ", 0) == 0) lines.push_back(x);
    std::vector<std::string> want;
    for (int32_t y = 1; y < height; y += 2) want.push_back("line 0," + std::to_string(y) + ",640," + std::to_string(y) + ",6");
    EXPECT_EQ(lines, want) << "height " << height;
    TearDown();
  }
}

// The hold words and the first-frame flag must be cleared whether the wait succeeds or fails; the
// abort word is the one result that differs.
TEST_F(RaceViewFrameTest, AFailedLinkWaitRaisesTheAbortWord) {
  for (const bool ok : {true, false}) {
    SetUp();
    RaceFrameSetup s;
    s.first = s.linked = true;
    s.link_ok = ok;
    prepare(s);
    // Cleared beforehand so that the 1 found after a failed wait can have come from this frame
    // alone.
    guest_w16(kLinkAbort, 0);
    frame();
    EXPECT_TRUE(holds_during_wait);
    EXPECT_EQ(guest_r32(kTimerHold), 0u);
    EXPECT_EQ(guest_r32(kPacingStop), 0u);
    EXPECT_EQ(guest_r16(kLinkAbort), ok ? 0u : 1u);
    EXPECT_EQ(guest_r32(kViewFirstFrame), 0u);
    TearDown();
  }
}

// The entry compares the window's redraw counter with the count it last saw. A difference, here 5
// against 4, raises the redraw requests and stores the new count, so one change is answered once.
TEST_F(RaceViewFrameTest, TheEntryAsksForRedrawsWhenTheDisplayChanged) {
  for (const bool changed : {false, true}) {
    SetUp();
    prepare(RaceFrameSetup{});
    guest_w32(kWndRedrawCounter, 5);
    guest_w32(kFrameDisplayCount, changed ? 4 : 5);
    guest_w32(kVcrRedrawRequest, 0);
    guest_w32(kOverlayRedraw, 0);
    log.clear();
    cpu.ebx = 0x77;
    call_routine(kSceneDrawFrameEntry);
    EXPECT_EQ(cpu.ebx, 0x77u);
    const std::vector<std::string> frame_calls = race_frame_reference(RaceFrameSetup{});
    // The extra redraw comes before the frame's own calls. The plain frame already contains a
    // "full_redraw" because its dashboard was not shown before, so the changed case expects two of
    // them.
    std::vector<std::string> want = changed ? std::vector<std::string>{"full_redraw"} : std::vector<std::string>{};
    want.insert(want.end(), frame_calls.begin(), frame_calls.end());
    EXPECT_EQ(log, want);
    EXPECT_EQ(guest_r32(kVcrRedrawRequest), changed ? 1u : 0u);
    EXPECT_EQ(guest_r32(kOverlayRedraw), changed ? 1u : 0u);
    EXPECT_EQ(guest_r32(kFrameDisplayCount), 5u);
    TearDown();
  }
}

}  // namespace
