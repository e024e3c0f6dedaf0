// The finish and checkpoint menus with their callees recorded: keys scripted by tick (each pass
// pumps the music, which moves the tick counter and the timer's blink clock one tick on), the
// hit test and the tick routines real, the pointer moved where the menu puts it; the replays and
// the event driver run on the product's routine table, the race and the replay file's head
// standing in through their contracts.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <map>
#include <stdexcept>
#include <string>
#include <vector>

#include "game/flow/flow_neighbours.h"
#include "game/race/race_main_neighbours.h"
#include "game/race/race_timing.h"
#include "game/race/replay/replay.h"
#include "game/scene/scene_race.h"
#include "game/frontend/fe_screen.h"
#include "game/lib/gfx/gfx_text.h"
#include "game/lib/sys/sys_mem.h"
#include "game/lib/sys/sys_start.h"
#include "game/lib/sys/sys_util.h"
#include "game/screens/results/results_break_menu.h"
#include "game/screens/results/results_entries.h"
#include "game/screens/results/results_session_options.h"
#include "host/runtime/routine_components.h"
#include "tests/kit/captured_log.h"
#include "tests/kit/data/font_writer.h"
#include "tests/kit/contracts/control_contracts.h"
#include "tests/kit/contracts/frontend_contracts.h"
#include "tests/kit/contracts/gfx_contracts.h"
#include "tests/kit/contracts/sound_contracts.h"
#include "tests/kit/contracts/sys_contracts.h"
#include "tests/kit/contracts/link_contracts.h"
#include "tests/kit/contracts/race_contracts.h"
#include "tests/kit/contracts/results_contracts.h"
#include "tests/kit/contracts/screens_contracts.h"
#include "tests/kit/guest_test.h"
#include "tests/kit/program_start.h"
#include "tests/kit/stand_in_shapes.h"

namespace {

constexpr uint32_t kBrkArchive = 0x3000000;
constexpr uint32_t kBrkScreenBitmap = 0x3100000, kBrkNewBitmap = 0x3200000;
constexpr uint32_t kBrkCube = 0x3300000;
constexpr uint32_t kBrkReplayHead = 0x3400000;  // the race configuration the replay file holds
constexpr uint32_t kBrkMenuFont = 0x3500000;    // the front end's font
constexpr uint32_t kBrkTrackNames = 0x3600000;  // the track names' texts
constexpr uint32_t kBrkHideRoutine = 0x4771E0, kBrkShowRoutine = 0x4771E4, kBrkPollRoutine = 0x4771E8;
constexpr uint32_t kBrkAnchorX = 700;  // outside every band: only keys move the highlight
uint32_t brk_anchor_y(uint32_t item) { return 1000 + item; }

class ResultsBreakMenuTest : public GuestTest {
 protected:
  // The product's routine table with its import slots and the memory manager, for the fixtures
  // that run the launcher and the event driver with their callees as in the program.
  void install_product_table() {
    program_start_install();
    // An arena that holds the track art buffer of every race a test runs (the tear-down that frees
    // it stands in), above the test's own words.
    ASSERT_NE(program_start_memory(cpu, 0x3000000), 0u);
    ASSERT_GE(guest_r32(kMemArenaBase), 0x3700000u);
    guest_string_write(kTrackArtBlockName, "trackart");  // the image's block name (a stand-in)
  }
  // The real routines under the menu's stand-ins.
  virtual void install_tables() {
    install_routines(results_routines, results_routine_count);
    install_routines(sys_tick_routines, sys_tick_routine_count);
    install_routines(fe_screen_routines, fe_screen_routine_count);  // the hit test among them
    install_routines(crt_io_routines, crt_io_routine_count);        // rt_sprintf
    install_routines(gfx_shape_routines, gfx_shape_routine_count);  // shape_find
    install_routines(flow_routines, flow_routine_count);            // the race session launcher
  }

  void SetUp() override {
    GuestTest::SetUp();
    install_tables();
    for (uint32_t i = 0; i < 7; ++i) {
      guest_w16(kFinishAnchorX + 2 * i, static_cast<uint16_t>(kBrkAnchorX));
      guest_w16(kCheckpointAnchorX + 2 * i, static_cast<uint16_t>(kBrkAnchorX));
    }
    // The y tables follow the x tables; write them after.
    for (uint32_t i = 0; i < 7; ++i) {
      if (i < 6) guest_w16(kFinishAnchorY + 2 * i, static_cast<uint16_t>(brk_anchor_y(i)));
      guest_w16(kCheckpointAnchorY + 2 * i, static_cast<uint16_t>(brk_anchor_y(i)));
    }
    guest_string_write(kBreakReplayName, "LASTRACE");
    guest_w32(kMenuScreenBitmap, kBrkScreenBitmap);
    guest_w32(kBrkScreenBitmap + 44, kBrkScreenBitmap + 0x100);
    guest_w32(kBrkNewBitmap + 44, kBrkNewBitmap + 0x100);
    guest_w32(kMouseSlotHide2, kBrkHideRoutine);
    guest_w32(kMouseSlotPoll, kBrkPollRoutine);
    guest_w32(kMouseSlotShow, kBrkShowRoutine);
    guest_w32(kCursorX, kBrkAnchorX);
    guest_w32(kCursorY, 0);
    // The menus' shapes in an archive the real shape_find reads.
    std::vector<uint32_t> names = {kBreakPalettePicture, kBreakBackground, kBreakChatIndicator};
    for (uint32_t n : kBreakLinkOverlays) names.push_back(n);
    for (const uint32_t* table : {kBreakHighlighted, kBreakPlain})
      for (uint32_t i = 0; i < 7; ++i)
        if (std::find(names.begin(), names.end(), table[i]) == names.end()) names.push_back(table[i]);
    shapes.write(kBrkArchive, names);
    for (auto [a, n] : std::vector<std::pair<uint32_t, std::string>>{
             {kFePaletteClear, "palette_clear"}, {kFeFadeOut, "fade_out"}, {kFeSoundsLoad, "sounds_load"},
             {kFeSoundsFree, "sounds_free"}, {kFeMusicPrebuffer, "prebuffer"}, {kFePointerWake, "wake"},
             {kFePointerHide, "pointer_hide"}, {kFeMouseNotePosition, "note_position"}, {kGfxBegin, "begin"},
             {kGfxBeginBack, "begin_back"}, {kGfxVblankSync, "vblank_sync"}, {kGfxVblankWait, "vblank_wait"},
             {kGfxPresent, "present"}, {kPalFreeInverseCube, "free_cube"}, {kSysPrePresentNop, "nop"},
             {kMemFree, "mem_free"}, {kTextInitColours, "text_colours"}, {kFeMusicFadeOut, "music_fade_out"},
             {kFeMusicClose, "music_close"}, {kBmpDestroy, "bmp_destroy"}, {kFeBlankScreen, "blank"},
             {kPalSetEntries6bit, "black_palette"}, {kFeCursorLoad, "cursor_load"}, {kSndPlayMenuMusic, "menu_music"},
             {kMenuPopupDraw, "popup_draw"}, {kShapeDrawKeyedPlaced, "chat_indicator"}})
      log_as(a, n);
    log_as(kFeFadeIn, "fade_in", fe_fade_in_answer);
    log_as(kFeCursorDraw, "cursor_draw", fe_cursor_draw_answer);
    log_as(kFeClickFeedback, "click", fe_click_feedback_answer);
    log_as(kDispSetMode, "set_mode", [](GuestCpuState& c) { c.eax = 1; });
    // The MouseRoutines slots hold the test's own routines.
    for (auto [a, n] : std::vector<std::pair<uint32_t, std::string>>{{kBrkHideRoutine, "hide"},
                                                                     {kBrkPollRoutine, "poll_slot"}})
      fake_routine(a).body = [this, n](GuestCpuState&) { log.push_back(n); };
    fake_routine(kBrkShowRoutine);
    contract_fake(kMouseSetAreaContract, [this](GuestCpuState& c) {
      log.push_back("area " + std::to_string(guest_r32(c.esp + 4)) + "," + std::to_string(guest_r32(c.esp + 8)) +
                    "," + std::to_string(guest_r32(c.esp + 12)) + "," + std::to_string(guest_r32(c.esp + 16)));
    });
    contract_fake(kBmpCreateContract, [this](GuestCpuState& c) {
      log.push_back("bmp_create " + std::to_string(guest_r32(c.esp + 4)) + "x" + std::to_string(guest_r32(c.esp + 8)));
      c.eax = kBrkNewBitmap;
    });
    contract_fake(kShapeDrawPlacedContract,
                  [this](GuestCpuState& c) { draws.push_back(shapes.name_of(guest_r32(c.esp + 4))); });
    contract_fake(kFeLoadShapeFileContract, [this](GuestCpuState& c) {
      log.push_back("load_shapes " + std::to_string(c.eax));
      c.eax = kBrkArchive;
    });
    contract_fake(kFeLoadFileContract, [this](GuestCpuState& c) {
      log.push_back("load_cube " + std::to_string(c.eax));
      c.eax = kBrkCube;
    });
    contract_fake(kFePaletteLoadContract, [this](GuestCpuState&) { log.push_back("palette"); });
    contract_fake(kFeMouseSetPositionContract, [this](GuestCpuState& c) {
      fe_mouse_set_position_answer(c);
      if (c.edx >= 1000) moves.push_back(c.edx - 1000);
    });
    contract_fake(kFePlaySoundContract, [this](GuestCpuState& c) { sounds.push_back(c.eax & 0xFFFF); });
    contract_fake(kFePointerPollContract, [this](GuestCpuState& c) { c.eax = at(buttons_at); });
    contract_fake(kMenuReadKeyContract, [this](GuestCpuState& c) { c.eax = at(keys); });
    contract_fake(kFeMusicPumpContract, [this](GuestCpuState&) {
      guest_w32(kTickCounter, guest_r32(kTickCounter) + 1);
      guest_w32(kMusicNumberCounter, guest_r32(kMusicNumberCounter) + 1);
      if (leave_at != 0 && guest_r32(kTickCounter) >= leave_at) guest_w16(kLinkHostBarrier, 1);
      if (guest_r32(kTickCounter) > 100000) throw std::runtime_error("a menu that never ends");
    });
    contract_fake(kLinkSyncRaceSettingsContract);
    chat = &contract_fake(kLinkAnyPlayerInChatContract, link_any_player_in_chat_answer);
    contract_fake(kLinkStartWaitContract, [this](GuestCpuState& c) {
      log.push_back("start_wait");
      guest_w32(kLinkWaitDeadline, 0xFFFFFFFFu);
      (void)c;
    });
    wait_all = &contract_fake(kLinkWaitAllPlayersContract, [this](GuestCpuState& c) {
      log.push_back("wait_all " + std::to_string(c.eax));
      c.eax = barrier_answer;
    });
    popup = &contract_fake(kMenuPopupChooseContract, [this](GuestCpuState& c) {
      log.push_back("question " + std::to_string(c.eax));
      menu_popup_choose_answer(c, popup_answer);
    });
    page_fake(kScrRaceSummaryContract, "summary");
    page_fake(kScrRaceOutcomeContract, "outcome");
    page_fake(kScrSeriesStandingsContract, "standings");
    page_fake(kScrSessionOptionsContract, "options");
    page_fake(kScrLinkChatContract, "chat");
    page_fake(kScrRaceResultsContract, "results");
  }

  void page_fake(const RoutineContract& contract, const std::string& name) {
    const bool summary = &contract == &kScrRaceSummaryContract;
    contract_fake(contract, [this, name, summary](GuestCpuState& c) {
      log.push_back(name + " " + std::to_string(c.eax) + (mark_points && points_awarded() ? " +points" : ""));
      if (summary) race_summary_answer(c);
      if (on_page) on_page(name);
    });
  }
  // A recording stand-in through the routine's contract, giving the contract's answer when it has one.
  void log_as(uint32_t address, const std::string& name, void (*answer)(GuestCpuState&) = nullptr) {
    const RoutineContract* contract = kit_contract_at(address);
    ASSERT_NE(contract, nullptr) << name << " has no contract";
    contract_fake(*contract, [this, name, answer](GuestCpuState& c) {
      log.push_back(name);
      if (answer != nullptr) answer(c);
    });
  }
  static uint32_t at(const std::map<uint32_t, uint32_t>& script) {
    const uint32_t t = guest_r32(kTickCounter);
    auto it = script.upper_bound(t);
    return it == script.begin() ? 0 : std::prev(it)->second;
  }
  // Keys pressed one after the other, each held one tick, with one tick up between them.
  void press(std::initializer_list<uint32_t> ks, uint32_t from = 5, uint32_t gap = 30) {
    uint32_t t = from;
    for (uint32_t k : ks) {
      keys[t] = k;
      keys[t + 1] = 0;
      t += gap;
    }
  }
  uint32_t run(uint32_t address) {
    cpu.ebx = 0xB0B0B0B0;
    cpu.ecx = 0xC0C0C0C0;
    cpu.edx = 0xD0D0D0D0;
    cpu.esi = 0x51515151;
    const uint32_t esp = cpu.esp;
    const uint32_t r = call_routine(address, {});
    EXPECT_EQ(cpu.esp, esp);
    EXPECT_EQ(cpu.ebx, 0xB0B0B0B0u);
    EXPECT_EQ(cpu.ecx, 0xC0C0C0C0u);
    EXPECT_EQ(cpu.edx, 0xD0D0D0D0u);
    EXPECT_EQ(cpu.esi, 0x51515151u);
    return r;
  }
  size_t count(const std::string& name) const {
    size_t n = 0;
    for (const auto& s : log) n += s == name;
    return n;
  }
  std::vector<std::string> pages_seen() const {
    std::vector<std::string> out;
    for (const auto& s : log)
      for (const char* p : {"summary ", "outcome ", "standings ", "results "})
        if (s.rfind(p, 0) == 0) out.push_back(s);
    return out;
  }
  // The log from the first entry equal to `first` on.
  std::vector<std::string> from(const std::string& first) const {
    for (size_t i = 0; i < log.size(); ++i)
      if (log[i] == first) return std::vector<std::string>(log.begin() + static_cast<long>(i), log.end());
    return {};
  }

  std::map<uint32_t, uint32_t> keys, buttons_at;
  std::vector<std::string> log;
  std::vector<uint32_t> sounds, draws, moves;
  std::function<void(const std::string&)> on_page;
  FakeRoutine* chat = nullptr;
  FakeRoutine* wait_all = nullptr;
  FakeRoutine* popup = nullptr;
  StandInShapes shapes;
  uint32_t barrier_answer = 1, popup_answer = 0;
  uint32_t leave_at = 0;  // the tick at which the link partner leaves (0 never)
  bool mark_points = false;  // the pages' log entries say whether race points are awarded yet

  // True once any racer holds race points.
  static bool points_awarded() {
    for (uint32_t k = 0; k < 8; ++k)
      if (guest_r16(car_timing(k) + kCtSeriesPoints) != 0) return true;
    return false;
  }
  // A fresh run of a menu in the same test: scripts, logs and the clock back to their start.
  void fresh() {
    keys.clear();
    buttons_at.clear();
    log.clear();
    sounds.clear();
    draws.clear();
    moves.clear();
    leave_at = 0;
    guest_w32(kTickCounter, 0);
    guest_w16(kLinkHostBarrier, 0);
    guest_w16(kLinkAbort, 0);
    guest_w32(kMenuScreenBitmap, kBrkScreenBitmap);
  }
};

TEST_F(ResultsBreakMenuTest, FinishMenuLeavesOnItemZeroAndReleasesEverything) {
  press({kMenuKeyEnter});
  EXPECT_EQ(run(kScrFinishMenu), 1u);
  EXPECT_EQ(count("load_shapes " + std::to_string(kFinishShapeFile)), 1u);
  EXPECT_EQ(count("load_cube " + std::to_string(kFinishCubeFile)), 1u);
  EXPECT_EQ(guest_r32(kInverseCubePointer), kBrkCube);
  EXPECT_EQ(count("fade_in"), 1u);
  EXPECT_EQ(sounds, (std::vector<uint32_t>{72}));
  const std::vector<std::string> end = {"mem_free", "free_cube", "sounds_free", "fade_out", "prebuffer", "bmp_destroy",
                                        "note_position"};
  ASSERT_GE(log.size(), end.size());
  EXPECT_EQ(std::vector<std::string>(log.end() - static_cast<long>(end.size()), log.end()), end);
  // The first drawing: background, item 0 highlighted, the screen bitmap's image presented.
  ASSERT_GE(draws.size(), 3u);
  EXPECT_EQ(draws[0], kBreakBackground);
  EXPECT_EQ(draws[1], kBreakHighlighted[0]);
  EXPECT_EQ(draws[2], kBrkScreenBitmap + 0x100);
}

// Up and Down skip the items that are not offered and wrap; the pointer follows to the anchors.
TEST_F(ResultsBreakMenuTest, NavigationOrdersOfBothMenusWithAndWithoutALink) {
  const uint32_t D = kMenuKeyDown, U = kMenuKeyUp;
  struct Case {
    const char* what;
    uint32_t menu;
    bool linked;
    std::vector<uint32_t> keys, highlights;
  };
  const Case cases[] = {
      {"finish, alone: down cycles 0..4", kScrFinishMenu, false, {D, D, D, D, D, U, U}, {1, 2, 3, 4, 0, 4, 3}},
      {"finish, linked: 0 3 4 5", kScrFinishMenu, true, {D, D, D, D, U, U, U}, {3, 4, 5, 0, 5, 4, 3}},
      {"finish, linked: up from 3 to 0", kScrFinishMenu, true, {D, U, U}, {3, 0, 5}},
      {"checkpoint, alone: chat skipped", kScrCheckpointMenu, false, {D, D, D, D, D, D, U, U}, {1, 2, 3, 4, 6, 0, 6, 4}},
      {"checkpoint, linked: 0 3 4 5 6", kScrCheckpointMenu, true, {D, D, D, D, D, U}, {3, 4, 5, 6, 0, 6}},
  };
  for (const Case& t : cases) {
    SCOPED_TRACE(t.what);
    fresh();
    guest_w16(kLinkModeWord, t.linked ? 1 : 0);
    uint32_t tick = 5;
    for (uint32_t k : t.keys) {
      keys[tick] = k;
      keys[tick + 1] = 0;
      tick += 30;
    }
    // Leave: Esc alone, the partner's leave word when linked.
    if (t.linked)
      leave_at = tick;
    else
      keys[tick] = kMenuKeyEsc;
    EXPECT_EQ(run(t.menu), 1u);
    std::vector<uint32_t> expected = {0};  // the set-up puts the pointer on item 0
    expected.insert(expected.end(), t.highlights.begin(), t.highlights.end());
    EXPECT_EQ(moves, expected);
  }
}

}  // namespace

namespace {

// Every row of the results pages the menus show again (item 4), by track kind, link and race type.
TEST_F(ResultsBreakMenuTest, ThePagesAgainByTrackLinkAndRaceType) {
  struct Row {
    uint32_t menu;
    int16_t track;
    bool linked;
    int16_t type;
    std::vector<std::string> pages;
  };
  const uint32_t F = kScrFinishMenu, C = kScrCheckpointMenu;
  const Row rows[] = {
      {F, 3, false, 3, {"results 0", "standings 1", "standings 0"}},
      {F, 8, false, 2, {"results 0", "standings 1"}},
      {F, 5, false, 0, {"results 0"}},
      {F, 4, false, 1, {"results 0"}},
      {F, 3, true, 3, {"standings 1", "standings 0"}},
      {F, 6, true, 2, {"standings 1"}},
      {F, 7, true, 0, {"results 0"}},
      {F, 7, true, 1, {"results 0"}},
      {F, 0, false, 3, {"summary 1", "standings 1", "outcome 0", "standings 0"}},
      {F, 1, false, 2, {"summary 1", "standings 1", "outcome 0"}},
      {F, 2, false, 0, {"summary 1", "outcome 0"}},
      {F, 2, false, 1, {"summary 1", "outcome 0"}},
      {F, 0, true, 3, {"standings 1", "standings 0"}},
      {F, 1, true, 2, {"standings 1"}},
      {F, 2, true, 0, {"summary 1", "outcome 0"}},
      {F, 2, true, 1, {"summary 1", "outcome 0"}},
      {C, 0, false, 3, {"summary 0", "standings 1"}},
      {C, 1, false, 2, {"summary 0", "standings 1"}},
      {C, 2, false, 1, {"summary 0"}},
      {C, 2, false, 0, {"summary 0"}},
      {C, 0, true, 3, {"standings 1"}},
      {C, 1, true, 2, {"standings 1"}},
      {C, 2, true, 1, {"summary 0"}},
      {C, 2, true, 0, {"summary 0"}},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(std::string(r.menu == F ? "finish" : "checkpoint") + " track " + std::to_string(r.track) +
                 (r.linked ? " linked" : " alone") + " type " + std::to_string(r.type));
    fresh();
    guest_w16(kLinkModeWord, r.linked ? 1 : 0);
    guest_w16(rs(kRsTrack), static_cast<uint16_t>(r.track));
    guest_w16(rs(kRsRaceType), static_cast<uint16_t>(r.type));
    // Down to the pages item (alone 0 1 2 3 4, linked 0 3 4), Enter; then leave.
    const std::vector<uint32_t> downs(r.linked ? 2 : 4, kMenuKeyDown);
    uint32_t tick = 5;
    for (uint32_t k : downs) {
      keys[tick] = k;
      keys[tick + 1] = 0;
      tick += 30;
    }
    keys[tick] = kMenuKeyEnter;
    keys[tick + 1] = 0;
    tick += 30;
    if (r.linked)
      leave_at = tick;
    else
      keys[tick] = kMenuKeyEsc;
    EXPECT_EQ(run(r.menu), 1u);
    EXPECT_EQ(pages_seen(), r.pages);
    // Around the pages: the menu's picture goes, the cube is loaded again and the menu fades in anew.
    const std::vector<std::string> tail = from("fade_out");
    ASSERT_GE(tail.size(), 3u);
    EXPECT_EQ(tail[1], "prebuffer");
    EXPECT_EQ(tail[2], "free_cube");
    EXPECT_EQ(count("load_cube " + std::to_string(r.menu == F ? kFinishCubeFile : kCheckpointCubeFile)), 2u);
    EXPECT_EQ(count("load_shapes " + std::to_string(r.menu == F ? kFinishShapeFile : kCheckpointShapeFile)), 1u);
    EXPECT_EQ(count("fade_in"), 2u);
  }
}

// The checkpoint's ways out: go on, Esc, and the question answered yes or no.
TEST_F(ResultsBreakMenuTest, CheckpointGoOnEscAndTheQuitQuestion) {
  struct Case {
    const char* what;
    std::vector<uint32_t> keys;
    uint32_t answer;
    uint32_t result;
    size_t questions;
    bool music_closed;
  };
  const uint32_t U = kMenuKeyUp, E = kMenuKeyEnter;
  const Case cases[] = {
      {"go on", {E}, 0, 1, 0, true},
      {"Esc goes on", {kMenuKeyEsc}, 0, 1, 0, true},
      {"quit, yes", {U, E}, 1, 0, 1, false},
      {"quit, no: the menu stays; then go on", {U, E, kMenuKeyDown, E}, 0, 1, 1, true},
  };
  for (const Case& t : cases) {
    SCOPED_TRACE(t.what);
    fresh();
    guest_w16(kLinkModeWord, 0);
    guest_w16(kLanguageFlag, 0);
    popup_answer = t.answer;
    uint32_t tick = 5;
    for (uint32_t k : t.keys) {
      keys[tick] = k;
      keys[tick + 1] = 0;
      tick += 30;
    }
    EXPECT_EQ(run(kScrCheckpointMenu), t.result);
    EXPECT_EQ(count("question " + std::to_string(kCheckpointQuitSecond)), t.questions);
    EXPECT_EQ(count("music_close"), t.music_closed ? 1u : 0u);
    EXPECT_EQ(count("music_fade_out"), t.music_closed ? 1u : 0u);
    EXPECT_EQ(count("bmp_destroy"), 1u);
    EXPECT_EQ(count("sounds_free"), 1u);
    EXPECT_EQ(guest_r16(kLinkAbort), 0u);
  }
}

// In linked play going on waits for every machine at the barrier and holds the popup 200 ticks;
// a failed barrier or a quit ends the event with the abort flag set.
TEST_F(ResultsBreakMenuTest, CheckpointBarrierInLinkedPlay) {
  struct Case {
    const char* what;
    std::vector<uint32_t> keys;
    uint32_t barrier, popup;
    uint16_t abort_before_barrier;
    uint32_t result;
    std::vector<std::string> popups;
    uint16_t abort_after;
  };
  const uint32_t E = kMenuKeyEnter, U = kMenuKeyUp;
  const Case cases[] = {
      {"go on, every machine there", {E}, 1, 0, 0, 1, {"popup_draw"}, 0},
      {"go on, the barrier fails", {E}, 0, 0, 0, 0, {"popup_draw", "popup_draw"}, 1},
      {"quit, yes", {U, E}, 1, 1, 0, 0, {}, 1},
  };
  for (const Case& t : cases) {
    SCOPED_TRACE(t.what);
    fresh();
    guest_w16(kLinkModeWord, 1);
    guest_w16(kLanguageFlag, 1);
    barrier_answer = t.barrier;
    popup_answer = t.popup;
    guest_w16(kLinkHostBarrier, 7);
    uint32_t tick = 5;
    for (uint32_t k : t.keys) {
      keys[tick] = k;
      keys[tick + 1] = 0;
      tick += 30;
    }
    uint32_t barrier_tick = 0;
    contract_answer(*wait_all, kLinkWaitAllPlayersContract, [&](GuestCpuState& c) {
      log.push_back("wait_all " + std::to_string(c.eax));
      barrier_tick = guest_r32(kTickCounter);
      c.eax = barrier_answer;
    });
    std::vector<uint32_t> texts;
    contract_fake(kMenuPopupDrawContract, [&](GuestCpuState& c) {
      log.push_back("popup_draw");
      texts.push_back(c.eax);
    });
    EXPECT_EQ(run(kScrCheckpointMenu), t.result);
    EXPECT_EQ(count("popup_draw"), t.popups.size());
    if (!t.popups.empty()) {
      EXPECT_EQ(texts[0], kCheckpointWaitFirst);
      EXPECT_EQ(count("start_wait"), 1u);
      EXPECT_EQ(count("wait_all 1"), 1u);
      // The popup stays 200 ticks after the barrier.
      EXPECT_GE(guest_r32(kTickCounter), barrier_tick + kCheckpointHoldTicks);
      EXPECT_LT(guest_r32(kTickCounter), barrier_tick + kCheckpointHoldTicks + 3);
      EXPECT_EQ(count("music_close"), t.barrier ? 1u : 0u);
    }
    if (t.popups.size() == 2) {
      EXPECT_EQ(texts[1], kCheckpointFailedFirst);
    }
    if (t.barrier == 1 && t.result == 1) {
      EXPECT_EQ(guest_r16(kLinkHostBarrier), 0u);
    }
    EXPECT_EQ(guest_r16(kLinkAbort), t.abort_after);
  }
}

// The idle deadline and the right button end the finish menu outside linked play only.
TEST_F(ResultsBreakMenuTest, FinishMenuIdleDeadlineAndRightButton) {
  fresh();
  guest_w16(kMenuPointerVisible, 0);
  EXPECT_EQ(run(kScrFinishMenu), 1u);
  EXPECT_GE(guest_r32(kTickCounter), 12000u);
  EXPECT_LT(guest_r32(kTickCounter), 12010u);

  fresh();
  guest_w16(kMenuPointerVisible, 1);
  buttons_at[50] = 2;
  EXPECT_EQ(run(kScrFinishMenu), 1u);
  EXPECT_LT(guest_r32(kTickCounter), 60u);
  EXPECT_TRUE(sounds.empty());

  // Linked: neither ends it; the partner's leave word does.
  fresh();
  guest_w16(kLinkModeWord, 1);
  guest_w16(kMenuPointerVisible, 1);
  buttons_at[50] = 2;
  leave_at = 13000;
  EXPECT_EQ(run(kScrFinishMenu), 1u);
  EXPECT_GE(guest_r32(kTickCounter), 13000u);
  guest_w16(kMenuPointerVisible, 0);
}

// When linked play ends with the chat item highlighted, the finish menu's highlight goes to the
// pages item (the menu has no item past the chat); the checkpoint's goes to its end-the-event item.
TEST_F(ResultsBreakMenuTest, ALinkRefreshOffTheChatItem) {
  for (uint32_t menu : {kScrFinishMenu, kScrCheckpointMenu}) {
    SCOPED_TRACE(menu == kScrFinishMenu ? "finish" : "checkpoint");
    fresh();
    guest_w16(kLinkModeWord, 1);
    press({kMenuKeyDown, kMenuKeyDown, kMenuKeyDown});  // 3, 4, 5
    // (Beyond its contract: the link ends inside the exchange.)
    contract_fake(kLinkSyncRaceSettingsContract, [](GuestCpuState&) {
      if (guest_r32(kTickCounter) == 120) {
        guest_w16(kLinkModeWord, 0);  // the link ended
        guest_w16(kLinkSettingsRefresh, 1);
      }
    });
    keys[150] = kMenuKeyEsc;
    EXPECT_EQ(run(menu), 1u);
    const uint32_t to = menu == kScrFinishMenu ? 4 : 6;
    EXPECT_EQ(moves, (std::vector<uint32_t>{0, 3, 4, 5, to}));
    EXPECT_EQ(guest_r16(kLinkSettingsRefresh), 0u);
    // The full drawing after the refresh highlights that item.
    EXPECT_EQ(draws.back() == kBrkScreenBitmap + 0x100 ? draws[draws.size() - 2] : draws.back(),
              kBreakHighlighted[to]);
    contract_fake(kLinkSyncRaceSettingsContract);
  }
}

// The chat indicator blinks every 31 timer ticks while another machine is in chat.
TEST_F(ResultsBreakMenuTest, TheChatIndicatorBlinksWhileAPlayerChats) {
  fresh();
  guest_w16(kLinkModeWord, 1);
  guest_w16(kLinkInChat + 2 * 3, 1);
  leave_at = 31 * 6 + 2;
  EXPECT_EQ(run(kScrFinishMenu), 1u);
  // Full drawings at set-up and at each 31-tick check: the indicator on every second one.
  EXPECT_EQ(count("chat_indicator"), 3u);
}

}  // namespace

namespace {

// The real race session launcher and its callees from the product's table, with the race itself
// and the replay file's head standing in through their contracts: the stand-in race changes the
// event's results, the race's points and the end word as a replayed race would.
class ResultsBreakReplayTest : public ResultsBreakMenuTest {
 protected:
  // The product's routine table with its import slots under the menu's stand-ins: the launcher
  // and its callees run as in the program, only the race and the replay file stand in.
  void install_tables() override { install_product_table(); }
  void SetUp() override {
    ResultsBreakMenuTest::SetUp();
    // The replay file's head: a sound configuration, or one whose track no race has.
    for (uint32_t i = 0; i < kRaceConfigBytes; ++i) guest_w8(kBrkReplayHead + i, guest_r8(kRaceConfig + i));
    const char name[10] = "trk";
    guest_write(kBrkReplayHead + kRcTrackName, name, 10);
    guest_w32(kBrkReplayHead + kRcPlayers, 2);
    guest_w32(kBrkReplayHead + race_nb::kRcCarCount, 2);
    guest_w32(kBrkReplayHead + (kRaceConfigLocalPlayer - kRaceConfig), 0);
    contract_fake(kReplayReadRaceConfigContract, [this](GuestCpuState& c) {
      log.push_back("read_replay");
      guest_w32(kBrkReplayHead + kRcTrack, 4);
      replay_read_race_config_answer(c, damaged ? 0 : kBrkReplayHead);
    });
    // The race: it keeps every register as race_main does; beyond its contract, it changes the
    // end word, the race's points and the event's results as a replayed race would.
    contract_fake(kRaceMainContract, [this](GuestCpuState&) {
      log.push_back("race");
      selector_seen = guest_r16(rs(kRsReplayMode));
      guest_w16(kRaceEndWord, race_end);
      for (uint32_t k = 0; k < 8; ++k) guest_w16(car_timing(k) + kCtSeriesPoints, static_cast<uint16_t>(100 + k));
      for (uint32_t i = 0; i < kEventSaveBytes; i += 7) guest_w8(kEventSave + i, 0xEE);
    });
    guest_string_write(kReplayPathPattern, "%s%s");
    guest_string_write(path_entry(8), "gamedata/replay/");
    guest_w16(rs(kRsMusicOn), 0);
    guest_w32(rc(kRcLinked), 0);
    for (uint32_t i = 0; i < kEventSaveBytes; ++i) guest_w8(kEventSave + i, static_cast<uint8_t>(i * 13 + 1));
    for (uint32_t k = 0; k < 8; ++k) guest_w16(car_timing(k) + kCtSeriesPoints, static_cast<uint16_t>(k * 3));
  }
  // Down to the replay item `way`, Enter, and Esc once the menu is back.
  void replay_keys(uint32_t way) {
    uint32_t tick = 5;
    for (uint32_t i = 0; i < way; ++i) {
      keys[tick] = kMenuKeyDown;
      keys[tick + 1] = 0;
      tick += 30;
    }
    keys[tick] = kMenuKeyEnter;
    keys[tick + 1] = 0;
    keys[tick + 60] = kMenuKeyEsc;
  }
  bool damaged = false;
  uint16_t race_end = 1;
  uint16_t selector_seen = 0xFFFF;
};

TEST_F(ResultsBreakReplayTest, AReplayLeavesTheEventItsPointsAndACompletedEndStateAsTheyWere) {
  struct Case {
    const char* what;
    uint32_t way;
    uint16_t end_before, end_in_replay, end_after;
    uint32_t command;
  };
  const Case cases[] = {
      {"first way, a completed race", 1, 1, 5, 1, 4},
      {"second way, a completed race", 2, 1, 0, 1, 5},
      {"first way, a race not completed: the replay's end state stays", 1, 0, 3, 3, 4},
  };
  for (const Case& t : cases) {
    SCOPED_TRACE(t.what);
    fresh();
    guest_w16(kRaceEndCopy, t.end_before);
    race_end = t.end_in_replay;
    std::vector<uint8_t> event(kEventSaveBytes);
    guest_w16(kEventSave + 10, t.end_before);  // inside the block, so the copy is the one kept
    guest_read(kEventSave, event.data(), kEventSaveBytes);
    std::vector<uint16_t> points;
    for (uint32_t k = 0; k < 8; ++k) points.push_back(guest_r16(car_timing(k) + kCtSeriesPoints));
    replay_keys(t.way);
    EXPECT_EQ(run(kScrFinishMenu), 1u);
    ASSERT_EQ(count("race"), 1u);
    EXPECT_EQ(guest_r32(kReplayPendingCommand), t.command);
    EXPECT_EQ(selector_seen, t.way);
    EXPECT_EQ(guest_r16(rs(kRsReplayMode)), 0u);
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(guest_base + rs(kRsReplayName))), "LASTRACE");
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(guest_base + kReplayPlaybackPath)),
              "gamedata/replay/LASTRACE");
    std::vector<uint8_t> after(kEventSaveBytes);
    guest_read(kEventSave, after.data(), kEventSaveBytes);
    EXPECT_TRUE(after == event);
    for (uint32_t k = 0; k < 8; ++k) EXPECT_EQ(guest_r16(car_timing(k) + kCtSeriesPoints), points[k]) << k;
    EXPECT_EQ(guest_r16(kRaceEndCopy), t.end_after);
  }
}

// A replay file that cannot be read: the reader leaves the command "missing" and the launcher,
// seeing the read refuse the file, plays nothing and adds no line to the read's own (which the
// read's stand-in here does not write); the menu gives back and rebuilds all it gave up.
TEST_F(ResultsBreakReplayTest, AnUnreadableReplayIsRefusedAndTheMenuRebuilds) {
  CapturedLog captured;
  damaged = true;
  guest_w16(kRaceEndCopy, 1);
  guest_w16(kMuteFlag, 1);
  guest_w16(kMutedVolume, 55);
  guest_w32(kMutedMusicVolume, 0x00420043);
  guest_w16(rs(kRsResolution), 1);
  std::vector<uint8_t> event(kEventSaveBytes);
  guest_read(kEventSave, event.data(), kEventSaveBytes);
  replay_keys(1);
  EXPECT_EQ(run(kScrFinishMenu), 1u);
  EXPECT_EQ(count("read_replay"), 1u);
  EXPECT_EQ(count("race"), 0u);
  EXPECT_EQ(guest_r32(kReplayPendingCommand), kReplayCommandMissing);
  EXPECT_EQ(captured.count_containing("is not played"), 0u);
  std::vector<uint8_t> after(kEventSaveBytes);
  guest_read(kEventSave, after.data(), kEventSaveBytes);
  EXPECT_TRUE(after == event);
  EXPECT_EQ(guest_r16(kRaceEndCopy), 1u);
  // The mute's volumes were put back before the replay.
  EXPECT_EQ(guest_r16(kMuteFlag), 0u);
  EXPECT_EQ(guest_r16(rs(kRsVolume108)), 55u);
  EXPECT_EQ(guest_r32(rs(kRsMusicVolume)), 0x00420043u);
  // What the menu gave up and rebuilt, in order (the pointer the cursor draw left visible hidden
  // before the screen is blanked).
  const std::vector<std::string> gave_up = {"music_fade_out", "fade_out", "music_close", "mem_free",
                                            "free_cube",      "bmp_destroy", "sounds_free", "hide",
                                            "blank",          "area 32,200,192,288"};
  std::vector<std::string> seq = from("music_fade_out");
  ASSERT_GE(seq.size(), gave_up.size());
  EXPECT_EQ(std::vector<std::string>(seq.begin(), seq.begin() + static_cast<long>(gave_up.size())), gave_up);
  const std::vector<std::string> rebuilt = {"area 0,0,640,480", "vblank_wait", "black_palette", "blank",
                                            "set_mode", "vblank_wait", "black_palette", "blank", "cursor_load",
                                            "bmp_create 640x480", "sounds_load", "menu_music",
                                            "load_shapes " + std::to_string(kFinishShapeFile),
                                            "load_cube " + std::to_string(kFinishCubeFile), "prebuffer"};
  seq = from("area 0,0,640,480");
  ASSERT_GE(seq.size(), rebuilt.size());
  EXPECT_EQ(std::vector<std::string>(seq.begin(), seq.begin() + static_cast<long>(rebuilt.size())), rebuilt);
  EXPECT_EQ(guest_r32(kMenuScreenBitmap), kBrkNewBitmap);
  EXPECT_EQ(count("fade_in"), 2u);  // the menu is shown again
  EXPECT_EQ(count("bmp_destroy"), 2u);  // and released at its end
}

}  // namespace

namespace {

// The real event driver after a completed race, on the product's table with the race standing in
// (the real launcher, points award and series routines), with the real menus after its pages: every row of
// the driver's table of pages by track kind, segment counter, link and race type, then the menu
// (the checkpoint quit with a yes, the finish menu left at once).
class ResultsEventPagesTest : public ResultsBreakMenuTest {
 protected:
  void install_tables() override { install_product_table(); }
  void SetUp() override {
    ResultsBreakMenuTest::SetUp();
    // The race: it keeps every register as race_main does; beyond its contract, it completes.
    contract_fake(kRaceMainContract, [](GuestCpuState&) { guest_w32(kRaceEndWord, 1); });
    // No other machine is linked: the set-up exchange and the start's handshake stand in (beyond
    // their contracts in the linked rows) as they go without a link, the handshake reached at once.
    contract_fake(kLinkSyncRaceStartContract, link_sync_race_start_answer);
    contract_fake(kLinkSendPlayerSetupContract);
    contract_fake(kLinkReceiveRaceSetupContract);
    contract_fake(kLinkSendRaceSetupContract);
    contract_fake(kLinkCopyPlayerSetupContract, link_copy_player_setup_answer);
    contract_fake(kLinkCollectPlayerSetupsContract, link_collect_player_setups_answer);
    // The points a racer takes by place (stand-ins for the image's table): every place scores.
    for (uint32_t p = 0; p < 8; ++p) guest_w32(kSeriesPointsTable + 4 * p, 10 - p);
    mark_points = true;
    // The fonts the driver sets around the race (the image's and the front end's, stand-ins), the
    // font tags and the checked allocator's block name of the image.
    const std::vector<uint8_t> font = fontfile::font_bytes(fontfile::gap_free_font('A', 'Z', 3, 5));
    guest_write(kSysDefaultFont, font.data(), static_cast<uint32_t>(font.size()));
    guest_write(kBrkMenuFont, font.data(), static_cast<uint32_t>(font.size()));
    guest_w32(kMenuFontData, kBrkMenuFont);
    guest_write(kFontTags[0], "FNTA", 4);
    guest_string_write(kMemCheckedName, "checked");
    for (uint32_t t = 0; t < 9; ++t) {
      guest_string_write(kBrkTrackNames + 0x20 * t, ("trk" + std::to_string(t)).c_str());
      guest_w32(kTrackNameTable + 4 * t, kBrkTrackNames + 0x20 * t);
    }
    guest_string_write(kEventSegmentPattern, "%s%d");
    guest_string_write(kEventSlot0Pattern, "kvr");
  }
  // The pages and the menus in the order they came.
  std::vector<std::string> shown() const {
    std::vector<std::string> out;
    for (const auto& s : log) {
      for (const char* p : {"summary ", "outcome ", "standings ", "results "})
        if (s.rfind(p, 0) == 0) out.push_back(s);
      if (s == "load_shapes " + std::to_string(kFinishShapeFile)) out.push_back("finish");
      if (s == "load_shapes " + std::to_string(kCheckpointShapeFile)) out.push_back("checkpoint");
    }
    return out;
  }
};

TEST_F(ResultsEventPagesTest, EveryRowOfTheDriversPagesThenTheMenu) {
  struct Row {
    int16_t track, segments_before;
    bool linked;
    int16_t type;
    std::vector<std::string> shown;
  };
  // T0: the standings after the race's points are awarded (the only page that comes after them).
  const std::string S1 = "summary 1", O1 = "outcome 1", T1 = "standings 1", T0 = "standings 0 +points",
                    R1 = "results 1", F = "finish", C = "checkpoint";
  const Row rows[] = {
      {4, 0, false, 0, {R1, F}},          {5, 0, false, 1, {R1, F}},
      {6, 0, false, 2, {R1, T1, F}},      {7, 0, false, 3, {R1, T1, T0, F}},
      {8, 0, true, 0, {R1, F}},           {3, 0, true, 1, {R1, F}},
      {4, 0, true, 2, {T1, F}},           {5, 0, true, 3, {T1, T0, F}},
      {0, 0, false, 0, {S1, C}},          {1, 1, false, 1, {S1, C}},
      {2, 0, false, 2, {S1, T1, C}},      {0, 1, false, 3, {S1, T1, C}},
      {1, 0, true, 0, {S1, C}},           {2, 1, true, 1, {S1, C}},
      {0, 0, true, 2, {T1, C}},           {1, 1, true, 3, {T1, C}},
      {2, 2, false, 0, {S1, O1, F}},      {0, 2, false, 1, {S1, O1, F}},
      {1, 2, false, 2, {S1, T1, O1, F}},  {2, 2, false, 3, {S1, T1, O1, T0, F}},
      {0, 2, true, 0, {S1, O1, F}},       {1, 2, true, 1, {S1, O1, F}},
      {2, 2, true, 2, {T1, F}},           {0, 2, true, 3, {T1, T0, F}},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE("track " + std::to_string(r.track) + " segments " + std::to_string(r.segments_before) +
                 (r.linked ? " linked" : " alone") + " type " + std::to_string(r.type));
    fresh();
    for (uint32_t k = 0; k < 8; ++k) guest_w16(car_timing(k) + kCtSeriesPoints, 0);
    guest_w16(kLinkModeWord, r.linked ? 1 : 0);
    guest_w16(rs(kRsTrack), static_cast<uint16_t>(r.track));
    guest_w16(rs(kRsSegment), static_cast<uint16_t>(r.segments_before));
    guest_w16(rs(kRsRaceType), static_cast<uint16_t>(r.type));
    guest_w16(rs(kRsSegmentChoice), 0);
    const bool checkpoint = r.shown.back() == C;
    // The checkpoint: the question answered yes, which ends the event; the finish menu: item 0.
    popup_answer = 1;
    if (checkpoint) {
      keys[5] = kMenuKeyUp;
      keys[6] = 0;
      keys[35] = kMenuKeyEnter;
      keys[36] = 0;
    } else {
      keys[5] = kMenuKeyEnter;
      keys[6] = 0;
    }
    cpu.ebx = 0xB0B0B0B0;
    const uint32_t esp = cpu.esp;
    call_routine(kGameRunRaceEvent, {});
    EXPECT_EQ(cpu.esp, esp);
    EXPECT_EQ(cpu.ebx, 0xB0B0B0B0u);
    EXPECT_EQ(shown(), r.shown);
    EXPECT_EQ(count("question " + std::to_string(kCheckpointQuitSecond)), checkpoint ? 1u : 0u);
    // The menu released the front-end sounds and the bitmap the driver made for it.
    EXPECT_EQ(count("sounds_load"), count("sounds_free"));
    EXPECT_EQ(count("bmp_destroy"), 1u);
    EXPECT_EQ(guest_r16(rs(kRsSegment)), 0u);
    guest_w16(kLinkAbort, 0);
  }
}

}  // namespace
