// The race routine through fakes of everything it calls: the set-up, start block, loop and
// tear-down order, the step targets and frames of the loop by replay state and link mode, the
// catch-up hold, the failed race-start barrier and the end of the race.
#include <functional>

#include "game/frontend/fe_palette.h"
#include "game/lib/crt/crt_io.h"
#include "game/lib/gfx/gfx_context.h"
#include "game/lib/gfx/gfx_pointer.h"
#include "game/lib/gfx/gfx_shape.h"
#include "host/runtime/dispatch.h"
#include "tests/game/race/race_main_fixture.h"
#include "tests/kit/stand_in_shapes.h"
#include "tests/kit/contracts/controls_ff_contracts.h"
#include "tests/kit/contracts/controls_ring_contracts.h"
#include "tests/kit/contracts/file_layer_contracts.h"
#include "tests/kit/contracts/fe_palette_contracts.h"
#include "tests/kit/contracts/fe_pointer_contracts.h"
#include "tests/kit/contracts/file_load_contracts.h"
#include "tests/kit/contracts/gfx_sprite_contracts.h"
#include "tests/kit/contracts/fe_race_colours_contracts.h"
#include "tests/kit/contracts/gfx_contracts.h"
#include "tests/kit/contracts/control_contracts.h"
#include "tests/kit/contracts/hud_contracts.h"
#include "tests/kit/contracts/race_contracts.h"
#include "tests/kit/contracts/race_replay_command_contracts.h"
#include "tests/kit/contracts/scene_contracts.h"
#include "tests/kit/contracts/car_free_contracts.h"
#include "tests/kit/contracts/fe_race_end_contracts.h"
#include "tests/kit/contracts/scene_free_contracts.h"
#include "tests/kit/contracts/scene_race_objects_contracts.h"
#include "tests/kit/contracts/scene_replay_contracts.h"
#include "tests/kit/contracts/settings_screen_contracts.h"
#include "tests/kit/contracts/sys_contracts.h"
#include "tests/kit/contracts/sys_mem_contracts.h"
#include "tests/kit/contracts/sound_contracts.h"

namespace race_main_test {

class RaceMainTest : public RaceMainFixture {
 protected:
  struct Named {
    uint32_t address;
    const char* name;
  };
  void SetUp() override {
    RaceMainFixture::SetUp();
    const Named calls[] = {
        {kDispSetMode, "disp_set_mode"},        {kRaceShowLoadingPicture, "loading_picture"},
        {kFfEnableForces, "ff_enable"},         {kFfClearForces, "ff_clear"},
        {kFfDisableForces, "ff_disable"},       {kViewSetScreenSize, "screen_size"},
        {kSceneLoadBackdropSettings, "backdrop"}, {kSceneRaceObjectsInit, "objects_init"},
        {kReplayBufferAlloc, "replay_alloc"},   {kRaceSetupCars, "setup_cars"},
        {kFxpLoadArt, "fxp_load"},              {kCollInitRace, "coll_init"},
        {kViewSetupRace, "view_setup"},         {kAiSetupCars, "ai_setup"},
        {kRaceBuildCarPalette, "car_palette"},  {kFePointerLoadRace, "pointer_load"},
        {kFeCursorLoad, "cursor_load"},         {kHudAddPalettePiece, "hud_palette"},
        {kRaceLoadMiscArt, "misc_art"},         {kGfxClearScreens, "clear_screens"},
        {kGfxVblankSync, "vblank"},             {kFePaletteListApply, "palette_apply"},
        {kHudRaceStartSetup, "hud_setup"},      {kRaceRemapCarArt, "remap_car_art"},
        {kFeRaceColoursBuild, "race_colours"},  {kFeRemapListApply, "remap_apply"},
        {kFePaletteSetGrey255, "grey255"},      {kFeMouseConfineRace, "mouse_confine"},
        {kSndPlayRaceMusic, "race_music"},      {kFeMusicPrebuffer, "prebuffer"},
        {kGfxBeginBack, "begin_back"},          {kGfxSetClip, "set_clip"},
        {kShapeDrawPlaced, "wait_shape"},
        {kGfxPresent, "present"},               {kHudDrawWaitPicture, "wait_picture"},
        {kCtlResetInputRing, "ring_reset"},     {kCtlPrimeInputRing, "ring_prime"},
        {kFeMemoryMovableTotal, "memory_total"},
        {kFePointerFreeRace, "pointer_free"},   {kViewTeardownRace, "view_teardown"},
        {kRaceFreeMiscArt, "misc_free"},        {kHudFreeRaceBlocks, "hud_free"},
        {kTrackFreeArtBuffer, "track_art_free"}, {kCollFreeObjectFlags, "coll_free"},
        {kReplayBufferRelease, "replay_release"}, {kRaceReleaseCars, "release_cars"},
        {kFxpFreeArt, "fxp_free"},              {kSceneRaceObjectsFree, "objects_free"},
        {kMouseHideRoutine, "mouse_hide"},
    };
    // The answers of the routines whose contracts have one (the force feedback off, a race of one
    // machine; the race colours matched in the palette copy as it stands).
    const std::pair<uint32_t, void (*)(GuestCpuState&)> answers[] = {{kFfClearForces, ff_clear_forces_answer},
                                                                     {kCtlResetInputRing, ctl_reset_input_ring_answer},
                                                                     {kCtlPrimeInputRing, ctl_prime_input_ring_answer},
                                                                     {kFePaletteSetGrey255, fe_palette_set_grey255_answer},
                                                                     {kCollFreeObjectFlags, coll_free_object_flags_answer},
                                                                     {kTrackFreeArtBuffer, track_free_art_buffer_answer},
                                                                     {kFxpFreeArt, fxp_free_art_answer},
                                                                     {kFeMouseConfineRace, fe_mouse_confine_race_answer},
                                                                     {kFeMemoryMovableTotal, fe_memory_movable_total_answer},
                                                                     {kHudAddPalettePiece, hud_add_palette_piece_answer},
                                                                     {kReplayBufferRelease, replay_buffer_release_answer},
                                                                     {kFePointerFreeRace, fe_pointer_free_race_answer},
                                                                     {kViewSetScreenSize, view_set_screen_size_answer},
                                                                     {kFePaletteListApply, fe_palette_list_apply_answer},
                                                                     {kFeRemapListApply, fe_remap_list_apply_answer},
                                                                     {kCollInitRace, coll_init_race_answer},
                                                                     {kHudFreeRaceBlocks, hud_free_race_blocks_answer},
                                                                     {kReplayBufferAlloc, replay_buffer_alloc_answer},
                                                                     {kSceneRaceObjectsInit, scene_race_objects_init_answer},
                                                                     {kSceneRaceObjectsFree, scene_race_objects_free_answer},
                                                                     {kViewTeardownRace, view_teardown_race_answer},
                                                                     {kFeRaceColoursBuild, fe_race_colours_build_answer},
                                                                     {kFePointerLoadRace, fe_pointer_load_race_answer}};
    // What those answers call: the grey entry's palette call, the releases' mem_free, the mouse's
    // area and cursor, and the memory queries of a machine whose heap holds nothing.
    contract_fake(kPalSetEntries6bitContract);
    contract_fake(kFePaletteListAddContract, fe_palette_list_add_answer);
    contract_fake(kFeShapeRemapContract, fe_shape_remap_answer);
    contract_fake(kPalFreeInverseCubeContract);  // no inverse cube in force
    // (Beyond its contract: the particles' blend table is left unbuilt; no test here draws one.)
    contract_fake(kFxpBuildBlendTableContract);
    contract_fake(kMemFreeContract);
    // The heap gives the effects buffer its block; the tyre marks start afresh.
    contract_fake(kMemAllocContract, [](GuestCpuState& c) { c.eax = kEffectsBlock; });
    contract_fake(kSceneResetSkidMarksContract, scene_reset_skid_marks_answer);
    contract_fake_eax(kFileCloseContract, 0);  // the track's file is not open
    // The race's pointer file: a whole archive of the palette and the pointer shapes, looked up
    // by the graphics library's own finders and handed to the sprite layer's contract; its remap
    // entry is added to the list.
    pointer_archive_ = guest_heap_alloc(kPointerArchiveBytes);
    pointer_shapes_.write(pointer_archive_, {kFePointerPaletteName, kFePointerNameList, kFePointerNameList + 4,
                                             kFePointerNameList + 8});
    guest_w8(kFePointerNameList + 12, 0);
    dispatch_table_set(kRtSprintf, rt_sprintf);
    contract_fake_eax(kFileLoadContract, pointer_archive_);
    contract_fake_eax(kMemBlockSizeContract, kPointerArchiveBytes);
    dispatch_table_set(kShapeFind, shape_find);
    dispatch_table_set(kShapeFindList, shape_find_list);
    contract_fake(kCursorSetShapesContract, cursor_set_shapes_answer);
    contract_fake(kFeRemapListAddContract, fe_remap_list_add_answer);
    // The remap of that file builds its colour map on a draw context without a pixel format,
    // where every colour's pixel is 0.
    contract_fake(kPalBuildColourMap6bitContract, [](GuestCpuState& c) {
      EXPECT_EQ(gfx_context_bits(), 0u);
      pal_build_colour_map_6bit_answer(c, [](uint32_t) { return uint8_t{0}; });
    });
    contract_fake(kMouseSetAreaContract);
    contract_fake(kMouseMoveCursorContract);
    contract_fake(kMemLargestFreeMainContract, [](GuestCpuState& c) { mem_largest_free_main_answer(c, 0); });
    contract_fake(kMemFixedTotalContract, [](GuestCpuState& c) { mem_fixed_total_answer(c, 0); });
    for (const Named& n : calls) {
      void (*answer)(GuestCpuState&) = nullptr;
      for (const auto& [address, helper] : answers)
        if (address == n.address) answer = helper;
      logged(n.address, n.name, answer);
    }
    // The race's sound on a machine whose sound is off. (Beyond its contract where a player's
    // sound flag is set: the banks' stand-in loads none.)
    logged(kSfxInitChannelsContract, "sfx_init", sfx_init_channels_answer);
    logged(kSfxLoadRaceBanksContract, "sfx_banks");
    logged(kSfxFreeRaceBanksContract, "sfx_free", sfx_free_race_banks_answer);
    logged(kSfxStartLoopsContract, "sfx_start_loops", sfx_start_loops_answer);
    logged(kSfxResumeLoopsContract, "sfx_resume_loops", sfx_resume_loops_answer);
    // (Beyond its contract: the wait's own service tick and deadline are left out.)
    logged(kLinkStartWaitContract, "start_wait");
    logged(kLinkMarkAbsentPlayersContract, "mark_absent", link_mark_absent_players_answer);
    guest_w32(kMouseSlotHide2, kMouseHideRoutine);
    logged(kTickService, "tick", [this](GuestCpuState& c) {
      EXPECT_EQ(guest_r32(c.esp + 4), 0u);
      if (on_tick) on_tick();
    });
    logged(kRaceInitState, "init_state", [this](GuestCpuState& c) {
      log_.back() += " " + std::to_string(static_cast<int32_t>(c.eax)) + " " + std::to_string(c.edx);
    });
    logged(kRaceUpdateWorld, "world", [this](GuestCpuState&) {
      if (++worlds_ == 3 && on_started) on_started();
    });
    logged(kRaceStep, "step", [this](GuestCpuState& c) {
      log_.back() += " " + std::to_string(c.eax) + (guest_r32(kTimerHold) ? " held" : "");
      if (on_step) on_step(c);
    });
    logged(kSceneDrawFrameEntry, "frame", [this](GuestCpuState& c) {
      log_.back() += " " + std::to_string(c.eax);
      if (on_frame) on_frame(++frames_);
    });
    logged(kLinkWaitAllPlayersContract, "barrier", [this](GuestCpuState& c) {
      log_.back() += " " + std::to_string(c.eax);
      c.eax = barrier_answer;
    });
    guest_w32(kPlayerCount, 2);
    guest_w32(kTsCircuit, 1);
    guest_w32(kTsChunkCount, 25);
    guest_w32(rc(kRcLaps), 3);
  }

  // Runs the race routine; checks the registers it keeps.
  void race(uint32_t ebx = 0) {
    log_.clear();
    worlds_ = frames_ = 0;
    guest_w32(kRaceStateWord, 0);  // the race state set-up is a fake here
    cpu.ebx = ebx;
    cpu.ecx = 0xC1C1C1C1;
    cpu.edx = 0xD2D2D2D2;
    cpu.esi = 0x51515151;
    cpu.edi = 0xD1D1D1D1;
    cpu.ebp = 0xB9B9B9B9;
    const uint32_t esp = cpu.esp;
    call_routine(kRaceMain, {});
    EXPECT_EQ(cpu.esp, esp);
    EXPECT_EQ(cpu.ebx, ebx);
    EXPECT_EQ(cpu.ecx, 0xC1C1C1C1u);
    EXPECT_EQ(cpu.edx, 0xD2D2D2D2u);
    EXPECT_EQ(cpu.esi, 0x51515151u);
    EXPECT_EQ(cpu.edi, 0xD1D1D1D1u);
    EXPECT_EQ(cpu.ebp, 0xB9B9B9B9u);
  }
  // The entries of the log from the first loop pass (after "mark_absent") to the tear-down.
  std::vector<std::string> loop_log() const {
    std::vector<std::string> out;
    bool in = false;
    for (const std::string& s : log_) {
      if (s == "ff_clear" && in) break;
      if (in && s != "tick") out.push_back(s);
      if (s == "mark_absent") in = true;
    }
    return out;
  }

  static constexpr uint32_t kMouseHideRoutine = 0x4A0F00;
  static constexpr uint32_t kEffectsBlock = 0x6400000;
  static constexpr uint32_t kPointerArchiveBytes = 0x1000;
  StandInShapes pointer_shapes_;
  uint32_t pointer_archive_ = 0;  // the race's pointer file
  std::function<void()> on_tick, on_started;
  std::function<void(GuestCpuState&)> on_step;
  std::function<void(int)> on_frame;
  uint32_t barrier_answer = 1;
  int worlds_ = 0, frames_ = 0;
};

TEST_F(RaceMainTest, SetUpStartLoopAndTearDownInOrder) {
  on_started = [] { guest_w32(kRaceTimerTick, 2); };
  on_frame = [](int) { guest_w32(kRaceStateWord, 1); };
  guest_w16(rs(kRsMusicOn), 1);
  guest_w32(kRaceLowResolution, 1);
  guest_w32(kDrawContext, 320);
  guest_w32(kDrawContext + 4, 200);
  auto& picture = logged(kRaceShowLoadingPicture, "loading_picture");
  race(1);
  ASSERT_EQ(picture.calls.size(), 1u);
  EXPECT_EQ(picture.calls[0].regs.eax, 1u);  // the entry ebx: forget the pictures shown
  const std::vector<std::string> want = {
      "tick", "disp_set_mode", "loading_picture", "tick", "ff_enable", "ff_clear", "tick", "sfx_init", "sfx_banks",
      "sfx_start_loops", "sfx_resume_loops", "tick", "screen_size", "backdrop", "tick", "objects_init", "tick",
      "replay_alloc", "setup_cars", "fxp_load", "coll_init", "tick", "view_setup", "tick", "ai_setup", "tick",
      "car_palette", "pointer_load", "cursor_load", "tick", "hud_palette", "tick", "misc_art", "clear_screens",
      "vblank", "palette_apply", "tick", "hud_setup", "remap_car_art", "race_colours", "remap_apply", "tick",
      "grey255", "mouse_confine", "race_music", "prebuffer", "tick", "begin_back", "set_clip", "clear_screens",
      // start block
      "ring_reset", "ring_prime", "ring_reset", "ring_prime", "init_state 100 3", "world", "world", "world",
      "memory_total", "mark_absent",
      // one pass: two steps, one frame; the race mode word ends the race
      "tick", "tick", "step 0", "tick", "step 1", "frame 2",
      // tear-down
      "ff_clear", "ff_disable", "mouse_hide", "cursor_load", "pointer_free", "view_teardown", "misc_free", "hud_free",
      "track_art_free", "coll_free", "replay_release", "release_cars", "fxp_free", "objects_free", "sfx_free"};
  EXPECT_EQ(log_, want);
}

TEST_F(RaceMainTest, SetUpArgumentsAndStartWords) {
  auto& mode = logged(kDispSetMode, "disp_set_mode");
  mode.stack_words = 3;
  auto& picture = logged(kRaceShowLoadingPicture, "loading_picture");
  auto& size = logged(kViewSetScreenSize, "screen_size");
  size.pop_bytes = 4;
  auto& backdrop = logged(kSceneLoadBackdropSettings, "backdrop");
  auto& cursor = logged(kFeCursorLoad, "cursor_load");
  auto& clip = logged(kGfxSetClip, "set_clip");
  auto& rings = logged(kCtlPrimeInputRing, "ring_prime");
  auto& fxp = logged(kFxpLoadArt, "fxp_load");
  guest_w32(kRaceHighResolution, 1);
  guest_w32(kRaceLowResolution, 1);
  guest_w32(kDrawContext, 320);
  guest_w32(kDrawContext + 4, 200);
  guest_w32(kPlayerCount, 3);
  for (uint32_t a = kStartLightSounds; a < kStartLightSounds + 12; a += 2) guest_w16(a, 0);
  for (uint32_t p = 0; p < 8; ++p) guest_w32(kInputRings + kInputRingBytes * p, 0);
  guest_w32(kRaceClock, 999);
  guest_w32(kViewMovedWord, 1);
  guest_w32(kCrashViewTimer, 9);
  guest_w32(kPacingStop, 1);
  guest_w32(kSnapshotCountdown, 5);
  guest_w32(kLinkWaitingShown, 1);
  on_started = [this] {
    // The race's pointer file is held with its palette noted and its first image handed over.
    EXPECT_EQ(guest_r32(kFePointerRaceFile), pointer_archive_);
    EXPECT_EQ(guest_r32(kFePointerRacePalette), pointer_shapes_.shape_of(kFePointerPaletteName) + kShapeHeaderBytes);
    EXPECT_EQ(guest_r32(kPointerShapes), pointer_shapes_.shape_of(kFePointerNameList));
    EXPECT_EQ(guest_r32(kTimerHold), 1u);
    EXPECT_EQ(guest_r32(kRacePhase), 0u);
    EXPECT_EQ(guest_r32(kRaceStarted), 0u);
    EXPECT_EQ(guest_r32(kStepPhaseMask), 0xFFFFFFFFu);
    guest_w32(kRaceStateWord, 2);
  };
  race(0);
  EXPECT_EQ(mode.calls[0].stack, (std::vector<uint32_t>{640, 480, 8}));
  EXPECT_EQ(picture.calls[0].regs.eax, 0u);
  EXPECT_EQ(size.calls[0].regs.eax, 1u);
  // Its other arguments, kept in its words (ecx the camera mode request), and its stack argument: 0.
  EXPECT_EQ(size.calls[0].regs.ecx, 0u);
  EXPECT_EQ(size.calls[0].regs.edx, 0u);
  EXPECT_EQ(size.calls[0].regs.ebx, 0u);
  ASSERT_FALSE(size.calls[0].stack.empty());
  EXPECT_EQ(size.calls[0].stack[0], 0u);
  EXPECT_EQ(backdrop.calls[0].regs.eax, 0x4FB7C6u);
  EXPECT_EQ(cursor.calls[0].regs.eax, 1u);
  EXPECT_EQ(cursor.calls[1].regs.eax, 0u);
  EXPECT_EQ(fxp.calls[0].regs.eax, 0x5146ACu);
  EXPECT_EQ(std::vector<uint32_t>(clip.calls[0].stack.begin(), clip.calls[0].stack.begin() + 4),
            (std::vector<uint32_t>{0, 320, 0, 200}));
  ASSERT_EQ(rings.calls.size(), 3u);
  for (uint32_t p = 0; p < 3; ++p) EXPECT_EQ(rings.calls[p].regs.eax, kInputRings + kInputRingBytes * p);
  for (uint32_t p = 0; p < 8; ++p) EXPECT_EQ(guest_r32(kInputRings + kInputRingBytes * p), 1u);
  for (uint32_t a = kStartLightSounds; a < kStartLightSounds + 12; a += 2) EXPECT_EQ(guest_r16(a), 1u);
  EXPECT_EQ(guest_r32(kRaceClock), 0u);
  EXPECT_EQ(guest_r32(kViewMovedWord), 0u);
  EXPECT_EQ(guest_r32(kCrashViewTimer), 0u);
  EXPECT_EQ(guest_r32(kRaceStarted), 1u);
  EXPECT_EQ(guest_r32(kRacePhase), 1u);
  EXPECT_EQ(guest_r32(kSnapshotCountdown), 0u);
  EXPECT_EQ(guest_r32(kLinkWaitingShown), 0u);
  EXPECT_EQ(guest_r32(kRaceRunning), 0u);
  // The tear-down holds the timer and stops the pacing.
  EXPECT_EQ(guest_r32(kTimerHold), 1u);
  EXPECT_EQ(guest_r32(kPacingStop), 1u);
}

TEST_F(RaceMainTest, OpenRoadFinishNodeAndTheTrackThreeStart) {
  guest_w32(kTsCircuit, 0);
  guest_w32(kTsHeader, 0x6200000);
  guest_w32(0x6200004, 0xFF9C1234);  // high half -100: 4 x -100 - 181
  guest_w32(kRaceType, 0);
  guest_w32(rc(kRcTrack), 3);
  set(0, car::kPositionZ, 7);
  on_started = [] { guest_w32(kRaceStateWord, 2); };
  race();
  EXPECT_NE(std::find(log_.begin(), log_.end(), "init_state -581 1"), log_.end());
  EXPECT_EQ(get(0, car::kNode), 5);
  EXPECT_EQ(get(0, car::kTrackPosition), 5);
  EXPECT_EQ(get(0, car::kPositionZ), 0x1E0000);
  guest_w32(rc(kRcTrack), 2);
  set(0, car::kNode, 0);
  race();
  EXPECT_EQ(get(0, car::kNode), 0);
}

TEST_F(RaceMainTest, LiveLoopChasesTheTimerAndHoldsItWhenFarBehind) {
  on_started = [] { guest_w32(kRaceTimerTick, 3); };
  on_frame = [](int n) {
    if (n == 1) guest_w32(kRaceTimerTick, 20);
    if (n == 2) guest_w32(kRaceStateWord, 2);
  };
  race();
  std::vector<std::string> want = {"step 0", "step 1", "step 2", "frame 3"};
  // Lag 17 at sim 3: held while 15 or more slots behind.
  for (uint32_t t = 3; t < 20; ++t) want.push_back("step " + std::to_string(t) + (20 - t >= 15 ? " held" : ""));
  want.push_back("frame 20");
  EXPECT_EQ(loop_log(), want);
  EXPECT_EQ(guest_r32(kSimulatedTick), 20u);
}

TEST_F(RaceMainTest, LiveLoopStopsOnStateOutcomeAndAbort) {
  struct Case {
    const char* name;
    uint32_t step_sets;  // what the second step writes
    std::vector<std::string> want;
    uint32_t sim_after;
  };
  const Case cases[] = {
      {"playback begins: frame with the step's eax", 2, {"step 0", "step 1", "frame 4242"}, 1},
      {"seek begins: no frame", 3, {"step 0", "step 1"}, 1},
      {"outcome: no frame", 16, {"step 0", "step 1"}, 1},
      {"abort: no frame", 99, {"step 0", "step 1"}, 1},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.name);
    guest_w16(kLinkAbort, 0);
    guest_w32(kRaceEndWord, 0);
    on_started = [] { guest_w32(kRaceTimerTick, 5); };
    int steps = 0;
    on_step = [&](GuestCpuState& c) {
      if (++steps != 2) return;
      if (k.step_sets == 2 || k.step_sets == 3) guest_w32(kRacePhase, k.step_sets);
      if (k.step_sets == 16) {
        guest_w32(kRaceEndWord, 16);
        guest_w32(kRaceStateWord, 16);
      }
      if (k.step_sets == 99) guest_w16(kLinkAbort, 1);
      if (k.step_sets == 3) guest_w32(kRaceStateWord, 32);  // ends the race after this pass
      c.eax = 4242;
    };
    on_frame = [](int) { guest_w32(kRaceStateWord, 2); };
    race();
    auto got = loop_log();
    if (k.step_sets == 2) {
      // The next pass is in playback: it ends the race through the frame.
      got.resize(std::min<size_t>(got.size(), 3));
    }
    if (k.step_sets == 16) {
      EXPECT_EQ(guest_r32(kRaceEndWord), 16u);
    }
    if (k.step_sets == 99) {
      EXPECT_EQ(guest_r32(kRaceStateWord), 2u);
    }
    EXPECT_EQ(got, k.want);
    EXPECT_EQ(guest_r32(kSimulatedTick), k.sim_after);
  }
}

TEST_F(RaceMainTest, StepTargetsByLinkMode) {
  struct Case {
    uint16_t link;
    uint32_t host;
    int32_t link_target, delay;
    std::vector<std::string> first_pass;
  };
  // Timer tick 6 at the first pass.
  const Case cases[] = {
      {1, 1, 0, 0, {"step 0", "step 1", "step 2", "step 3", "step 4", "step 5", "frame 6"}},
      {1, 0, 0, 0, {"step 0", "step 1", "frame 2"}},  // link target not above the simulated tick
      {1, 0, 4, 0, {"step 0", "step 1", "step 2", "step 3", "frame 4"}},
      {2, 0, 0, 3, {"step 0", "step 1", "step 2", "frame 3"}},
      {2, 0, 0, 9, {}},  // target -3: nothing this pass
      {3, 0, 0, 9, {"step 0", "step 1", "frame 2"}},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(testing::Message() << "link " << k.link << " host " << k.host << " delay " << k.delay);
    guest_w16(kLinkModeWord, k.link);
    guest_w32(kRaceHosting, k.host);
    guest_w32(rc(kRcLinkDelay), static_cast<uint32_t>(k.delay));
    on_started = [&] {
      guest_w32(kRaceTimerTick, 6);
      guest_w32(kLinkPacingTarget, static_cast<uint32_t>(k.link_target));
    };
    int passes = 0;
    on_tick = [&] {
      if (guest_r32(kRaceStarted) == 1 && ++passes > 40) guest_w32(kRaceStateWord, 2);
    };
    on_frame = [](int) { guest_w32(kRaceStateWord, 2); };
    race();
    EXPECT_EQ(loop_log(), k.first_pass);
    for (const std::string& s : loop_log()) EXPECT_EQ(s.find("held"), std::string::npos);  // no hold when linked
  }
}

TEST_F(RaceMainTest, PlaybackPacingByRate) {
  struct Case {
    int32_t rate, factor;
    std::vector<std::string> want;
  };
  const Case cases[] = {
      {4, 1, {"step 0", "step 1", "step 2", "step 3", "frame 4", "step 4", "step 5", "frame 6"}},
      {0, 1, {"step 0", "step 1", "step 2", "step 3", "frame 4", "step 4", "step 5", "frame 6"}},
      {2, 2, {"step 0", "step 2", "frame 4", "step 4", "frame 6"}},
      {1, 3, {"step 0", "step 3", "frame 4"}},  // the second pass runs no step: no frame
      {-1, 0, {"step 0", "step 1", "step 2", "step 3", "frame 4", "step 4", "step 5", "frame 6"}},
      {5, 1, {}},  // not a rate the playback knows: left at once (below)
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(testing::Message() << "rate " << k.rate << " factor " << k.factor);
    on_started = [&] {
      guest_w32(kRaceTimerTick, 4);
      guest_w32(kReplayPlayRate, static_cast<uint32_t>(k.rate));
      guest_w32(kReplaySlowFactor, static_cast<uint32_t>(k.factor));
      guest_w32(kSlowMotionCountdown, 0);
    };
    int passes = 0;
    on_tick = [&] {
      if (guest_r32(kRaceStarted) != 1) return;
      if (guest_r32(kRacePhase) == 1) guest_w32(kRacePhase, 2);  // the start block set 1
      if (++passes == 3) guest_w32(kRaceTimerTick, 6);
      if (passes > 6) guest_w32(kRaceStateWord, 2);
    };
    guest_w32(kTimerHold, 0);
    race();
    // A frame in slow motion comes only in passes where a step ran.
    EXPECT_EQ(loop_log(), k.want);
  }
}

TEST_F(RaceMainTest, SeekingRunsStepsAtTickZeroWithoutFrames) {
  int steps = 0;
  on_started = [] { guest_w32(kRaceTimerTick, 10); };
  bool first = true;
  on_tick = [&] {
    if (guest_r32(kRaceStarted) == 1 && first) {
      first = false;
      guest_w32(kRacePhase, 3);  // the start block has set 1
    }
  };
  on_step = [&](GuestCpuState&) {
    if (++steps == 5) {
      guest_w32(kRacePhase, 2);
      guest_w32(kReplayPlayRate, 4);
    }
  };
  on_frame = [](int) { guest_w32(kRaceStateWord, 2); };
  guest_w32(kTimerHold, 1);
  race();
  auto got = loop_log();
  ASSERT_GE(got.size(), 6u);
  EXPECT_EQ(std::vector<std::string>(got.begin(), got.begin() + 6),
            (std::vector<std::string>{"step 0", "step 0", "step 0", "step 0", "step 0", "step 0"}));
  // The frame after the seek is drawn by the next pass, in playback.
  EXPECT_EQ(got.back(), "frame 10");
}

TEST_F(RaceMainTest, AFailedStartBarrierEndsTheRaceAtTheFifthTick) {
  guest_w32(rc(kRcLinked), 1);
  barrier_answer = 0;
  on_started = [] { guest_w32(kRaceTimerTick, 2); };
  on_frame = [](int) { guest_w32(kRaceTimerTick, guest_r32(kRaceTimerTick) + 2); };
  race();
  // Only the first barrier runs: after it failed the second is skipped.
  EXPECT_EQ(std::count(log_.begin(), log_.end(), "barrier 6"), 1);
  EXPECT_EQ(std::count(log_.begin(), log_.end(), "barrier 7"), 0);
  EXPECT_EQ(guest_r32(kRaceLinkLost), 1u);
  EXPECT_EQ(guest_r16(kLinkAbort), 1u);
  EXPECT_EQ(guest_r32(kSimulatedTick), 6u);
  EXPECT_EQ(loop_log(), (std::vector<std::string>{"step 0", "step 1", "frame 2", "step 2", "step 3", "frame 4",
                                                  "step 4", "step 5", "frame 6"}));
  // The end test after the abort: race mode word 2 on the next... the running flag is already 0.
  guest_w32(kRaceLinkLost, 0);
  guest_w16(kLinkAbort, 0);
  barrier_answer = 1;
  guest_w32(kRaceStateWord, 0);
  on_frame = [](int) { guest_w32(kRaceStateWord, 2); };
  guest_w16(rs(kRsReplayMode), 0);
  race();
  EXPECT_EQ(std::count(log_.begin(), log_.end(), "barrier 7"), 1);
  EXPECT_EQ(std::count(log_.begin(), log_.end(), "wait_picture"), 1);
  guest_w16(rs(kRsReplayMode), 1);
  race();
  EXPECT_EQ(std::count(log_.begin(), log_.end(), "barrier 6"), 0);
}

TEST_F(RaceMainTest, ASeekThatNeverEndsLeavesTheRaceWithALogLine) {
  bool first = true;
  on_tick = [&] {
    if (guest_r32(kRaceStarted) == 1 && first) {
      first = false;
      guest_w32(kRacePhase, 3);
    }
  };
  uint32_t steps = 0;
  // A step that never ends the seek (and is not logged: there are many).
  fake_routine(kRaceStep).body = [&](GuestCpuState& c) {
    ++steps;
    EXPECT_EQ(c.eax, 0u);
  };
  testing::internal::CaptureStderr();
  race();
  const std::string err = testing::internal::GetCapturedStderr();
  EXPECT_NE(err.find("race: seeking went on for 1048576 race steps"), std::string::npos) << err;
  EXPECT_EQ(steps, 1u << 20);
  EXPECT_EQ(guest_r32(kRaceStateWord), 2u);
  EXPECT_EQ(log_.back(), "sfx_free");  // torn down as usual
}

using RaceMainTableTest = RaceMainFixture;

TEST_F(RaceMainTableTest, TheProgramsTableHoldsRaceControl) {
  const RoutineTableView table = routine_table();
  auto name_at = [&](uint32_t address) -> std::string {
    for (size_t i = 0; i < table.count; ++i) {
      if (table.rows[i].address == address) return table.rows[i].name;
    }
    return "";
  };
  EXPECT_EQ(name_at(0x455A5C), "race_main");
  EXPECT_EQ(name_at(0x43B9E8), "race_timer_callback");
  EXPECT_EQ(name_at(0x43B970), "race_pacing_tick");
}

TEST_F(RaceMainTableTest, OutOfRangeIndicesTouchNothingOutsideTheTables) {
  // A car index past the nine timing records: its finish is not checked.
  guest_w32(kRaceClock, 1000);
  set(0, car::kCarIndex, 12);
  const uint32_t beyond = car_timing(12) + kCtRaceTime;
  guest_w32(beyond, 0);
  contract_fake(kCarStageContract, [](GuestCpuState& c) { car_stage_answer(c, kStageFinished); });
  run(kRaceCheckCarFinish, car(0));
  EXPECT_EQ(guest_r32(beyond), 0u);
  // A player count past the car table: only the nine cars are held at the start.
  guest_w32(kPlayerCount, 30);
  guest_w32(kRacePhase, 2);
  for (uint32_t i = 0; i < 9; ++i) set(i, car::kNode, 3);
  const uint32_t after_table = guest_r32(kCarTable + 36);
  run(kRaceCheckStartArea);
  for (uint32_t i = 0; i < 9; ++i) EXPECT_EQ(get(i, car::kRearLock), 1);
  EXPECT_EQ(guest_r32(kCarTable + 36), after_table);
  EXPECT_EQ(guest_r32(after_table + car::kRearLock), 0u);
}

}  // namespace race_main_test
