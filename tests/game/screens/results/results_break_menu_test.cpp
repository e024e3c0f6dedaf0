// The finish and checkpoint menus with their callees recorded: keys scripted by tick (each pass
// pumps the music, which moves the tick counter and the timer's blink clock one tick on), the
// hit test and the tick routines real, the pointer moved where the menu puts it; the replays run
// the real race session launcher over a stand-in race.
#include <gtest/gtest.h>

#include <cstdint>
#include <map>
#include <stdexcept>
#include <string>
#include <vector>

#include "game/flow/flow_neighbours.h"
#include "game/screens/results/results_break_menu.h"
#include "game/screens/results/results_entries.h"
#include "game/screens/results/results_session_options.h"
#include "host/runtime/routine_components.h"
#include "tests/kit/captured_log.h"
#include "tests/kit/contracts/frontend_contracts.h"
#include "tests/kit/contracts/results_contracts.h"
#include "tests/kit/guest_test.h"

namespace {

constexpr uint32_t kBrkArchive = 0x3000000;
constexpr uint32_t kBrkScreenBitmap = 0x3100000, kBrkNewBitmap = 0x3200000;
constexpr uint32_t kBrkCube = 0x3300000;
constexpr uint32_t kBrkHideRoutine = 0x4771E0, kBrkPollRoutine = 0x4771E8;
constexpr uint32_t kBrkAnchorX = 700;  // outside every band: only keys move the highlight
uint32_t brk_anchor_y(uint32_t item) { return 1000 + item; }

class ResultsBreakMenuTest : public GuestTest {
 protected:
  void SetUp() override {
    GuestTest::SetUp();
    install_routines(results_routines, results_routine_count);
    install_routines(sys_tick_routines, sys_tick_routine_count);
    install_routines(fe_screen_routines, fe_screen_routine_count);  // the hit test among them
    install_routines(crt_io_routines, crt_io_routine_count);        // rt_sprintf
    install_routines(flow_routines, flow_routine_count);            // the race session launcher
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
    guest_w32(kCursorX, kBrkAnchorX);
    guest_w32(kCursorY, 0);
    for (auto [a, n] : std::vector<std::pair<uint32_t, std::string>>{
             {kFePaletteClear, "palette_clear"}, {kFeFadeIn, "fade_in"}, {kFeFadeOut, "fade_out"},
             {kFeSoundsLoad, "sounds_load"}, {kFeSoundsFree, "sounds_free"}, {kFeMusicPrebuffer, "prebuffer"},
             {kFePointerWake, "wake"}, {kFePointerHide, "pointer_hide"}, {kFeCursorDraw, "cursor_draw"},
             {kFeClickFeedback, "click"}, {kFeMouseNotePosition, "note_position"}, {kGfxBegin, "begin"},
             {kGfxBeginBack, "begin_back"}, {kGfxVblankSync, "vblank_sync"}, {kGfxVblankWait, "vblank_wait"},
             {kGfxPresent, "present"}, {kPalFreeInverseCube, "free_cube"}, {kSysPrePresentNop, "nop"},
             {kMemFree, "mem_free"}, {kBrkHideRoutine, "hide"}, {kBrkPollRoutine, "poll_slot"},
             {kTextInitColours, "text_colours"}, {kFeMusicFadeOut, "music_fade_out"}, {kFeMusicClose, "music_close"},
             {kBmpDestroy, "bmp_destroy"}, {kFeBlankScreen, "blank"}, {kPalSetEntries6bit, "black_palette"},
             {kDispSetMode, "set_mode"}, {kFeCursorLoad, "cursor_load"}, {kSndPlayMenuMusic, "menu_music"},
             {kMenuPopupDraw, "popup_draw"}, {kShapeDrawKeyedPlaced, "chat_indicator"}})
      log_as(a, n);
    fake_routine(kMouseSetArea).body = [this](GuestCpuState& c) {
      log.push_back("area " + std::to_string(guest_r32(c.esp + 4)) + "," + std::to_string(guest_r32(c.esp + 8)) +
                    "," + std::to_string(guest_r32(c.esp + 12)) + "," + std::to_string(guest_r32(c.esp + 16)));
    };
    fake_routine(kBmpCreate).body = [this](GuestCpuState& c) {
      log.push_back("bmp_create " + std::to_string(guest_r32(c.esp + 4)) + "x" + std::to_string(guest_r32(c.esp + 8)));
      c.eax = kBrkNewBitmap;
    };
    fake_routine(kShapeDrawPlaced).body = [this](GuestCpuState& c) { draws.push_back(guest_r32(c.esp + 4)); };
    fake_routine(kFeLoadShapeFile).body = [this](GuestCpuState& c) {
      log.push_back("load_shapes " + std::to_string(c.eax));
      c.eax = kBrkArchive;
    };
    fake_routine(kFeLoadFile).body = [this](GuestCpuState& c) {
      log.push_back("load_cube " + std::to_string(c.eax));
      c.eax = kBrkCube;
    };
    fake_routine(kShapeFind).body = [](GuestCpuState& c) { c.eax = guest_r32(c.esp + 8); };
    FakeRoutine& palette = fake_routine(kFePaletteLoad);
    palette.pop_bytes = 4;
    palette.body = [this](GuestCpuState&) { log.push_back("palette"); };
    fake_routine(kFeMouseSetPosition).body = [this](GuestCpuState& c) {
      guest_w32(kCursorX, c.eax);
      guest_w32(kCursorY, c.edx);
      if (c.edx >= 1000) moves.push_back(c.edx - 1000);
    };
    contract_fake(kFePlaySoundContract, [this](GuestCpuState& c) { sounds.push_back(c.eax & 0xFFFF); });
    fake_routine(kFePointerPoll).body = [this](GuestCpuState& c) { c.eax = at(buttons_at); };
    fake_routine(kMenuReadKey).body = [this](GuestCpuState& c) { c.eax = at(keys); };
    fake_routine(kFeMusicPump).body = [this](GuestCpuState&) {
      guest_w32(kTickCounter, guest_r32(kTickCounter) + 1);
      guest_w32(kMusicNumberCounter, guest_r32(kMusicNumberCounter) + 1);
      if (leave_at != 0 && guest_r32(kTickCounter) >= leave_at) guest_w16(kLinkHostBarrier, 1);
      if (guest_r32(kTickCounter) > 100000) throw std::runtime_error("a menu that never ends");
    };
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
    popup = &fake_routine(kMenuPopupChoose);
    popup->body = [this](GuestCpuState& c) {
      log.push_back("question " + std::to_string(c.eax));
      c.eax = popup_answer;
    };
    page_fake(kScrRaceSummaryContract, "summary");
    page_fake(kScrRaceOutcomeContract, "outcome");
    page_fake(kScrSeriesStandingsContract, "standings");
    page_fake(kScrSessionOptionsContract, "options");
    page_fake(kScrLinkChatContract, "chat");
    // The race results page is not the subject here: a stand-in with the page's registers.
    FakeRoutine& results = fake_routine(kScrRaceResults);
    results.body = [this](GuestCpuState& c) { log.push_back("results " + std::to_string(c.eax)); };
  }

  void page_fake(const RoutineContract& contract, const std::string& name) {
    contract_fake(contract, [this, name](GuestCpuState& c) {
      log.push_back(name + " " + std::to_string(c.eax));
      if (on_page) on_page(name);
    });
  }
  void log_as(uint32_t address, const std::string& name) {
    fake_routine(address).body = [this, name](GuestCpuState&) { log.push_back(name); };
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
  uint32_t barrier_answer = 1, popup_answer = 0;
  uint32_t leave_at = 0;  // the tick at which the link partner leaves (0 never)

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
