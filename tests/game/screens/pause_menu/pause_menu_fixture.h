#pragma once
// The in-race menu with its own routine and the cheap real neighbours (the tick lap, the hit
// test, the palette clear, the pointer wake, rt_sprintf, the replay command, the menu stamp, the
// link words' routines outside linked play) and every other callee recorded. Each loop pass pumps
// the music, which moves the tick counter and the blink counter one tick on; keys and buttons are
// scripted by tick; the pointer goes where the menu puts it. Shape lookups answer the name's
// address, so every draw names its shape.
#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <map>
#include <stdexcept>
#include <string>
#include <vector>

#include "game/screens/pause_menu/pause_menu.h"
#include "game/scene/scene_view.h"
#include "game/screens/pause_menu/pause_menu_neighbours.h"
#include "host/runtime/routine_components.h"
#include "tests/kit/contracts/controls_ff_contracts.h"
#include "tests/kit/contracts/fe_race_contracts.h"
#include "tests/kit/contracts/frontend_contracts.h"
#include "tests/kit/contracts/hud_panel_contracts.h"
#include "tests/kit/contracts/hud_release_contracts.h"
#include "tests/kit/contracts/link_contracts.h"
#include "tests/kit/contracts/race_step_contracts.h"
#include "tests/kit/contracts/scene_view_contracts.h"
#include "tests/kit/contracts/screens_contracts.h"
#include "tests/kit/guest_test.h"
#include "tests/kit/screen_kit.h"

namespace pause_menu_test {

constexpr uint32_t kMenuArt = 0x3200000, kMapArt = 0x3300000, kCube = 0x3400000;
constexpr uint32_t kRaceBitmap = 0x3000000, kNewBitmap = 0x3100000;
constexpr uint32_t kHideRoutine = 0x4A1000, kPollRoutine = 0x4A1010;
// Nine records of this size are entered in the car table, so car(1) is 0x2000800 and car(9) is the
// end of the block.
constexpr uint32_t kCars = 0x2000000, kCarBytes = 0x800;
constexpr uint32_t kMarkerNames = 0x4B0700;  // 8 names, 8 bytes apart
// The y values double as item names: tests move the pointer to one of them to select an item and
// look for them in `moves` afterwards.
constexpr int16_t kItemY[6] = {70, 171, 216, 265, 311, 400};
constexpr int16_t kItemX = 320;

// Each origin gets its own pair, so a draw made with the wrong index shows up in its coordinates:
// index 3 gives (103, 206).
inline int16_t origin_x(uint32_t i) { return static_cast<int16_t>(100 + i); }
inline int16_t origin_y(uint32_t i) { return static_cast<int16_t>(200 + 2 * i); }
inline uint32_t car(uint32_t i) { return kCars + kCarBytes * i; }

// One draw into the current target.
struct Draw {
  std::string what;  // "begin", "back", "placed", "keyed", "present"
  // For "begin" this holds the call's first stack argument instead of a shape, and "back" and
  // "present" leave it 0.
  uint32_t shape = 0;
  int32_t x = 0, y = 0;
  uint32_t tick = 0;  // not compared
  bool operator==(const Draw& o) const { return what == o.what && shape == o.shape && x == o.x && y == o.y; }
};
// Lets a failed gtest comparison print the draw readably. The switch back to std::dec matters
// because std::hex is sticky and would also change the coordinates.
inline std::ostream& operator<<(std::ostream& os, const Draw& d) {
  return os << d.what << " " << std::hex << d.shape << std::dec << " (" << d.x << "," << d.y << ")";
}

class PauseMenuTest : public GuestTest {
 protected:
  void SetUp() override {
    GuestTest::SetUp();
    install_routines(pause_menu_routines, pause_menu_routine_count);
    install_routines(sys_tick_routines, sys_tick_routine_count);
    install_routines(crt_io_routines, crt_io_routine_count);
    install_routines(fe_screen_routines, fe_screen_routine_count);  // the hit test, palette clear, wake
    install_routines(race_replay_routines, race_replay_routine_count);
    install_routines(race_main_routines, race_main_routine_count);   // the menu stamp
    install_routines(link_session_routines, link_session_routine_count);
    write_game_data();
    const std::pair<uint32_t, const char*> logged[] = {
        {kKeyNumLockOff, "num lock off"}, {kFfDisableForces, "forces off"}, {kFfEnableForces, "forces on"},
        {kFfClearForces, "forces cleared"}, {kHudRelease, "hud release"}, {kFontSet, "font"},
        {kViewGetState, "view state"}, {kPalGetEntries6bit, "palette saved"}, {kFeMusicStopNow, "music stop"},
        {kFeMusicClose, "music close"}, {kSfxStopAllChannels, "effects stop"}, {kFeFadeOut, "fade out"},
        {kPalFreeInverseCube, "cube free"}, {kGfxVblankWait, "vblank"}, {kPalSetEntries6bit, "palette set"},
        {kFeBlankScreen, "blank"}, {kDispSetMode, "mode"}, {kMouseSetArea, "mouse area"},
        {kBmpDestroy, "bitmap destroy"}, {kFeSoundsLoad, "sounds load"}, {kFeMusicStart, "music start"},
        {kFeMusicPrebuffer, "prebuffer"}, {kFeCursorLoad, "cursor"}, {kFeMouseNotePosition, "note position"},
        {kFeMemoryMovableTotal, "memory"}, {kMemFree, "free"}, {kMenuPopupMessage, "message"},
        {kLinkBeginRaceHost, "begin host"}, {kLinkStartWait, "start wait"}, {kFeClearScreens, "clear screens"},
        {kFeMusicFadeOut, "music fade"}, {kFeSoundsFree, "sounds free"}, {kHudRequestFullRedraw, "hud redraw"},
        {kCamSetMode, "camera"}, {kViewSetupLayouts, "layouts"}, {kSfxStartLoops, "loops start"},
        {kSfxResumeLoops, "loops resume"}, {kSfxStopLoops, "loops stop"}, {kSndPlayRaceMusic, "race music"},
        {kHudSetPanelFlag, "panel on"}, {kHudReload, "hud reload"}, {kHudClearPanelFlag, "panel off"},
        {kPalBuildInverseCube, "cube build"}, {kFeDimTableBuild, "dim table"}, {kFeMouseConfineRace, "confine"},
        {kFeSoundMuteToggle, "mute toggle"}, {kFeClickFeedback, "click"}, {kFePointerHide, "pointer hide"},
        {kFeCursorDraw, "cursor draw"}, {kTextInitColours, "text colours"}, {kFeFadeIn, "fade in"},
        {kFePlaySound, "sound"}, {kFeMouseSetPosition, "pointer to"}, {kFePaletteLoad, "palette load"},
        {kFeLoadShapeFile, "load shapes"}, {kFeLoadFile, "load file"}, {kMenuPopupChoose, "question"},
        {kShapeFind, "find"}, {kShapeDrawPlaced, "placed"}, {kShapeDrawKeyedCentred, "keyed"},
        {kGfxBegin, "begin"}, {kGfxBeginBack, "back"}, {kGfxPresent, "present"}, {kFePointerPoll, "poll"},
        {kMenuReadKey, "read key"}, {kFeMusicPump, "pump"}, {kBmpCreate, "bitmap create"},
        {kHideRoutine, "hide"}, {kPollRoutine, "mouse poll"}, {kLinkWaitAllPlayers, "barrier"},
    };
    // Each stand-in carries its routine's contract where the kit lists one (its kept registers and
    // argument bytes); the MouseRoutines stand-ins are the test's own.
    for (const auto& [address, name] : logged) {
      names_[address] = name;
      const RoutineContract* contract = kit_contract_at(address);
      if (contract != nullptr) {
        fakes_[address] = &contract_fake(*contract, [this, address](GuestCpuState& c) { answer(address, c); });
      } else {
        fakes_[address] = &fake_routine(address);
        fakes_[address]->body = [this, address](GuestCpuState& c) { answer(address, c); };
      }
    }
    audio_ = &contract_fake(kScrAudioSettingsContract, [this](GuestCpuState& c) {
      log.push_back("audio settings");
      audio_settings_answer(c, effects_volume, music_volume);
    });
    options_ = &contract_fake(kScrRaceOptionsContract, [this](GuestCpuState& c) {
      log.push_back("race options");
      race_options_answer(c, options_layout, options_view_set);
    });
    chat_ = &contract_fake(kScrLinkChatContract, [this](GuestCpuState& c) {
      log.push_back("chat");
      link_chat_answer(c);
    });
  }

  void write_game_data() {
    for (uint32_t i = 0; i < 6; ++i) {
      guest_w16(kPauseItemX + 2 * i, static_cast<uint16_t>(kItemX));
      guest_w16(kPauseItemY + 2 * i, static_cast<uint16_t>(kItemY[i]));
    }
    for (uint32_t i = 0; i < kPauseMapOrigins; ++i) {
      guest_w16(kPauseMapOriginX + 2 * i, static_cast<uint16_t>(origin_x(i)));
      guest_w16(kPauseMapOriginY + 2 * i, static_cast<uint16_t>(origin_y(i)));
    }
    // The argument differs per track, so the map's file name proves which entry was used: track 4,
    // set below, gives 14 and with the circuit format the path "C14.SHP".
    for (uint32_t t = 0; t < 9; ++t) guest_w32(kPauseMapNameArg + 4 * t, 10 + t);
    // The name addresses are 8 bytes apart, and as a shape lookup answers the name's address, each
    // car colour entry yields a marker that can be told from the others in `draws`.
    for (uint32_t c = 0; c < 8; ++c) guest_w32(kPauseCarMarkerNames + 4 * c, kMarkerNames + 8 * c);
    for (uint32_t k = 0; k < 6; ++k) {
      guest_w32(kPausePlainTable + 4 * k, kPausePlainCases[k]);
      guest_w32(kPauseHighlightTable + 4 * k, kPauseHighlightCases[k]);
    }
    guest_write(kPauseMapFormatOpenRoad, "R%d_%d", 6);
    guest_write(kPauseMapFormatCircuit, "C%d", 4);
    guest_write(kPauseMapSuffix, ".SHP", 5);
    guest_w8(kPausePaletteShape, 0);  // the palette shape's kind byte: 6-bit (find answers the name)
    for (uint32_t i = 0; i < 9; ++i) guest_w32(kCarTable + 4 * i, car(i));
    // Nonzero stands for a 640x480 race, in which the menu keeps the display mode; a test writes 0
    // to get the 320x200 path.
    guest_w32(kRaceHighResolution, 1);
    guest_w32(kRaceViewBitmap, kRaceBitmap);
    guest_w32(kRaceBitmap + kBmpImage, kRaceBitmap + 0x100);
    guest_w32(kNewBitmap + kBmpImage, kNewBitmap + 0x100);
    guest_w32(kMouseSlotHide2, kHideRoutine);
    guest_w32(kMouseSlotPoll, kPollRoutine);
    guest_w32(kRaceStateWord, 0);
    // Phase 1 counts as a running race, which leaves no stop command for the replay at the close.
    // Tests of that command write 0 here.
    guest_w32(kRacePhase, 1);
    guest_w16(kEsRaceSettings + kRsTrack, 4);
    // The pointer starts on item 0 (320, 70), which is why a bare Enter or left click means
    // continue.
    guest_w32(kCursorX, 320);
    guest_w32(kCursorY, 70);
  }

  // A fresh fixture for the next row of a table of cases.
  void restart() {
    // Pairs with the SetUp at the end, so the framework's own SetUp and TearDown calls stay
    // balanced. SetUp is virtual and also brings back a derived class's data. Answer values such
    // as question_answer and layout_out are not reset and keep what the test gave them.
    TearDown();
    keys.clear();
    buttons.clear();
    pointer_y.clear();
    on_tick = nullptr;
    log.clear();
    ticks.clear();
    sounds.clear();
    questions.clear();
    barriers.clear();
    moves.clear();
    paths.clear();
    finds.clear();
    created.clear();
    modes.clear();
    draws.clear();
    SetUp();
  }

  // The value a script holds at the current tick (the last entry at or before it).
  static uint32_t at(const std::map<uint32_t, uint32_t>& script) {
    return screenkit::script_value(script, guest_r32(kTickCounter));
  }
  static uint32_t now() { return guest_r32(kTickCounter); }
  // The Esc key's table byte follows the key script.
  void sync_esc() { guest_w8(kKeyStateTable + 1, at(keys) == kMenuKeyEsc ? 1 : 0); }

  void answer(uint32_t address, GuestCpuState& c) {
    log.push_back(names_[address]);
    // Taken before the answer runs, so a pump is noted with the tick it was called at, not the one
    // it moves on to.
    ticks.push_back(now());
    const size_t drawn = draws.size();
    answer_call(address, c);
    // The answers push draws without a time; whatever was added during this call is stamped here
    // in one place.
    for (size_t i = drawn; i < draws.size(); ++i) draws[i].tick = now();
  }

  void answer_call(uint32_t address, GuestCpuState& c) {
    switch (address) {
      case kFeMusicPump:
        // The tick goes up before anything else in this case, because the key byte, the pointer
        // script and on_tick all have to see the new tick.
        guest_w32(kTickCounter, now() + 1);
        guest_w32(kMusicNumberCounter, guest_r32(kMusicNumberCounter) + 1);
        sync_esc();
        // Applied on the exact tick only, unlike keys and buttons, so the pointer can be moved by
        // the menu afterwards without the script pulling it back.
        if (auto it = pointer_y.find(now()); it != pointer_y.end()) guest_w32(kCursorY, it->second);
        if (on_tick) on_tick(now());
        // Turns a loop that no script ends into a failed test instead of a hang.
        if (now() > 20000) throw std::runtime_error("a menu that never ends");
        break;
      case kMenuReadKey:
        sync_esc();
        c.eax = at(keys);
        break;
      case kFePointerPoll:
      case kPollRoutine:
        // Both ways of asking for the buttons read one script, so they cannot disagree within a
        // tick. The mask is 1 for left, 2 for right and 3 for both.
        c.eax = at(buttons);
        break;
      case kFeMouseSetPosition:
        // The position is written back to the cursor words so that the real hit test finds the
        // pointer where the menu has just put it.
        guest_w32(kCursorX, c.eax);
        guest_w32(kCursorY, c.edx);
        moves.push_back(static_cast<int32_t>(c.edx));
        break;
      case kFePlaySound:
        sounds.push_back(c.eax);
        break;
      case kFeLoadShapeFile:
        // The file name's address tells the menu's art from the track map. Only other names reach
        // `paths`, and the name is read before eax is overwritten with the result.
        if (c.eax == kPauseMenuArtFile) {
          c.eax = kMenuArt;
        } else {
          paths.push_back(guest_string(c.eax));
          c.eax = kMapArt;
        }
        break;
      case kFeLoadFile:
        c.eax = kCube;
        break;
      case kShapeFind:  // beyond its contract: the name's address stands for the shape, so draws name it
        finds.push_back({guest_r32(c.esp + 4), guest_r32(c.esp + 8)});
        c.eax = guest_r32(c.esp + 8);
        break;
      case kShapeDrawPlaced:
        // Only the shape is kept; x and y stay 0 for a placed draw, so an expected value must
        // leave them 0 too.
        draws.push_back({"placed", guest_r32(c.esp + 4)});
        break;
      case kShapeDrawKeyedCentred:
        draws.push_back({"keyed", guest_r32(c.esp + 4), guest_rs32(c.esp + 8), guest_rs32(c.esp + 12)});
        break;
      case kGfxBegin:
        draws.push_back({"begin", guest_r32(c.esp + 4)});
        break;
      case kGfxBeginBack:
        draws.push_back({"back"});
        break;
      case kGfxPresent:
        draws.push_back({"present"});
        break;
      case kBmpCreate:
        created.push_back({guest_r32(c.esp + 4), guest_r32(c.esp + 8)});
        // Every create answers the same address, so two bitmaps made in one run are told apart by
        // the order of calls and by the sizes in `created`, not by pointer.
        c.eax = kNewBitmap;
        break;
      case kDispSetMode:
        modes.push_back({guest_r32(c.esp + 4), guest_r32(c.esp + 8)});
        break;
      case kViewSetupLayouts:
        view_setup_layouts_answer(c);
        break;
      case kViewGetState:
        view_get_state_answer(c);
        break;
      case kHudRequestFullRedraw:
        hud_request_full_redraw_answer(c);
        break;
      case kHudSetPanelFlag:
        hud_set_panel_flag_answer(c);
        break;
      case kHudRelease:
        hud_release_answer(c);
        break;
      case kHudClearPanelFlag:
        hud_clear_panel_flag_answer(c);
        break;
      case kFfClearForces:
        ff_clear_forces_answer(c);
        break;
      case kFeMemoryMovableTotal:  // no heap in the test's memory: no fixed block
        fe_memory_movable_total_answer(c, 0);
        break;
      case kFeCursorDraw:
        fe_cursor_draw_answer(c);
        break;
      case kFeFadeIn:
        fe_fade_in_answer(c);
        break;
      case kFeClickFeedback:
        fe_click_feedback_answer(c);
        break;
      case kMenuPopupChoose:
        // eax carries the question's text on entry and is noted first, because the answer is about
        // to replace the registers.
        questions.push_back(c.eax);
        menu_popup_choose_answer(c, question_answer);
        break;
      case kLinkWaitAllPlayers:
        barriers.push_back(c.eax);
        c.eax = barrier_answer;
        break;
      case kFeSoundMuteToggle:
        // An arbitrary value that is easy to recognise if the menu hands the toggle's result on as
        // its own.
        c.eax = 12345;
        break;
      // The remaining routines are only logged; the menu gets no result from them here.
      default:
        break;
    }
  }

  static std::string guest_string(uint32_t a) {
    std::string s;
    for (uint8_t ch; (ch = guest_r8(a)) != 0; ++a) s.push_back(static_cast<char>(ch));
    return s;
  }

  uint32_t run() {
    // Done before entry because no pump has run yet: a key scripted at tick 0 must already look
    // held when the menu first checks the table.
    sync_esc();
    // The race's view: the screen view layout_out layouts past its default one, view set 1.
    guest_w32(kViewSet, 1);
    guest_w32(kViewDescriptorScreen + kVdDefaultLayout, 3);
    // The layout counts from the default one, so layout_out 2 is stored as 5 and should come out
    // as 2. These words are rewritten on each run, so a test changes layout_out, not the memory.
    guest_w32(kViewDescriptorScreen + kVdLayout, 3 + layout_out);
    // Distinct patterns in every register but eax show which one was lost or swapped if the menu
    // fails to restore it. eax is left out as it carries the result.
    cpu.ebx = 0xB0B0B0B0;
    cpu.ecx = 0xC0C0C0C0;
    cpu.edx = 0xD0D0D0D0;
    cpu.esi = 0x51515151;
    cpu.edi = 0xD1D1D1D1;
    cpu.ebp = 0xBBBBBBBB;
    const uint32_t esp = cpu.esp;
    const uint32_t r = call_routine(kScrPauseMenu, {});
    EXPECT_EQ(cpu.esp, esp);
    EXPECT_EQ(cpu.ebx, 0xB0B0B0B0u);
    EXPECT_EQ(cpu.ecx, 0xC0C0C0C0u);
    EXPECT_EQ(cpu.edx, 0xD0D0D0D0u);
    EXPECT_EQ(cpu.esi, 0x51515151u);
    EXPECT_EQ(cpu.edi, 0xD1D1D1D1u);
    EXPECT_EQ(cpu.ebp, 0xBBBBBBBBu);
    return r;
  }

  size_t count(const std::string& name) const {
    size_t n = 0;
    for (const std::string& s : log) n += s == name;
    return n;
  }
  // Tick of the first logged call of `name`, or -1.
  int64_t first_tick(const std::string& name) const {
    for (size_t i = 0; i < log.size(); ++i)
      if (log[i] == name) return ticks[i];
    return -1;
  }
  // Throws for an address outside the main table; the three sub-screens are reached through
  // audio_, options_ and chat_.
  FakeRoutine& fake(uint32_t address) { return *fakes_.at(address); }
  // The calls of `address` (register records as recorded).
  const std::vector<FakeCall>& calls(uint32_t address) { return fake(address).calls; }

  // Enter at tick `t` (held one tick): continue from item 0.
  void enter_at(uint32_t t) {
    keys[t] = kMenuKeyEnter;
    // Ends the press, and replaces any entry already scripted for that tick.
    keys[t + 1] = 0;
  }

  std::map<uint32_t, uint32_t> keys, buttons;
  std::map<uint32_t, uint32_t> pointer_y;  // the mouse moved to this y at that tick
  std::function<void(uint32_t)> on_tick;  // after each pump's tick
  std::vector<std::string> log;
  std::vector<uint32_t> ticks;
  std::vector<uint32_t> sounds, questions, barriers;
  std::vector<int32_t> moves;
  std::vector<std::string> paths;
  std::vector<std::pair<uint32_t, uint32_t>> finds, created, modes;
  std::vector<Draw> draws;
  uint32_t layout_out = 2;
  // 0 answers no and 1 answers yes to the leave question.
  uint32_t question_answer = 0;
  // 1 means all players met at the barrier; 0 makes the wait fail, which breaks the linked game
  // off.
  uint32_t barrier_answer = 1;
  int16_t effects_volume = 40, music_volume = 30;
  uint16_t options_layout = 1, options_view_set = 2;
  FakeRoutine* audio_ = nullptr;
  FakeRoutine* options_ = nullptr;
  FakeRoutine* chat_ = nullptr;

 private:
  std::map<uint32_t, const char*> names_;
  std::map<uint32_t, FakeRoutine*> fakes_;
};

}  // namespace pause_menu_test
