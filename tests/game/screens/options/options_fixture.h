#pragma once
// Fixture for the options screens: the screens' own routines, the real tick routines (deadline,
// lap, counter), the real mouse hit test and positioning, the real formatter, and the flow's real
// settings file routines over a temporary folder (from the flow's file fixture). The drawing and
// music services record their calls; the music pump moves the tick counter one tick on (so every
// pass of a screen is one tick); keys, buttons and the mouse follow scripts by tick. The screens
// the options screens open stand in through their contracts.
#include <cstdint>
#include <functional>
#include <map>
#include <set>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

#include "game/screens/options/options.h"
#include "game/screens/options/options_neighbours.h"
#include "host/runtime/routine_components.h"
#include "tests/game/flow/flow_file_fixture.h"
#include "tests/kit/contract_fake.h"
#include "tests/kit/contracts/fe_sound_contracts.h"
#include "tests/kit/contracts/frontend_contracts.h"
#include "tests/kit/contracts/link_contracts.h"
#include "tests/kit/contracts/menu_service_contracts.h"
#include "tests/kit/contracts/screens_contracts.h"
#include "tests/kit/contracts/snd_voice_contracts.h"
#include "tests/kit/contracts/sys_contracts.h"
#include "tests/kit/screen_kit.h"

namespace options_test {
constexpr uint32_t kArchive = 0x3000000;        // what the shape file loader hands out
constexpr uint32_t kCube = 0x3010000;           // what the colour-cube loader hands out (no block)
constexpr uint32_t kScreenBitmap = 0x3100000;   // the menu screen bitmap
constexpr uint32_t kScreenImage = 0x3100100;    // its image
constexpr uint32_t kSliderBitmap = 0x3200000;
constexpr uint32_t kSliderImage = 0x3200100;
constexpr uint32_t kHideRoutine = 0x4771E0;
constexpr uint32_t kPollRoutine = 0x4771F0;
constexpr uint32_t kTickLimit = 200000;         // a screen that has not left by then never will

// A drawing at given coordinates.
struct PlacedDraw {
  uint32_t shape, x, y;
};
}  // namespace options_test

class OptionsScreenTest : public FlowFileTest {
 protected:
  void SetUp() override {
    FlowFileTest::SetUp();
    using namespace options_test;
    install_routines(options_routines, options_routine_count);
    install_routines(sys_tick_routines, sys_tick_routine_count);
    install_routines(fe_screen_routines, fe_screen_routine_count);  // the hit test and positioning
    tree.folder("user/gamedata/config");
    guest_w32(kMenuScreenBitmap, kScreenBitmap);
    guest_w32(kScreenBitmap + kOptBitmapImage, kScreenImage);
    guest_w32(kSliderBitmap + kOptBitmapImage, kSliderImage);
    guest_w32(kMouseSlotHide2, kHideRoutine);
    guest_w32(kMouseSlotPoll, kPollRoutine);
    guest_w16(kMenuPointerVisible, 1);
    guest_w16(kSoundOn, 1);
    guest_w16(kSoundCapability, 1);
    for (uint32_t a :
         {kFeFadeIn, kFeFadeOut, kFeMusicPrebuffer, kFePointerWake, kFePointerHide, kFeCursorDraw, kFeClickFeedback,
          kFeMouseNotePosition, kGfxBeginBack, kGfxVblankSync, kGfxPresent, kPalFreeInverseCube, kSysPrePresentNop,
          kHideRoutine, kTextInitColours, kFeMusicFadeOut, kFeMusicClose, kFeMusicStopNow, kSndPlayMenuMusic,
          kSndPlayRaceMusic, kFeSoundsFree, kFeSoundsLoad, kFeSoundOpen, kFeSoundStopHeld, kFeApplyCarOptions,
          kBmpDestroy})
      log_calls(a);
    for (uint32_t a : {kFeMusicFadeTo, kFeMusicSetVolume, kFeSoundSetVolume, kFeMusicStart, kMenuPopupDraw})
      log_calls_eax(a);
    listed_fake(kMouseMoveCursor, [this](GuestCpuState& c) { moves.push_back(arg<1, int32_t>(c)); });
    tick_service = &contract_fake(kTickServiceContract, [this](GuestCpuState& c) {
      note("tick_service");
      tick_service_answer(c);
    });
    // No voice of the audio library is playing here: every id has no voice record.
    listed_fake(kSndSetVolume, [this](GuestCpuState& c) {
      note("snd_set_volume " + std::to_string(c.eax) + " " + std::to_string(c.edx));
      snd_set_volume_answer(c, 0);
    });
    listed_fake(kFeEffectsVolume, fe_effects_volume_answer);
    listed_fake(kGfxBegin, [this](GuestCpuState& c) { target = arg<0>(c); });
    listed_fake(kShapeDrawPlaced, [this](GuestCpuState& c) {
      draws.push_back(arg<0>(c));
      note("draw " + std::to_string(arg<0>(c)));
    });
    listed_fake(kShapeDrawKeyedPlaced, [this](GuestCpuState& c) { keyed.push_back(arg<0>(c)); });
    listed_fake(kShapeDraw, [this](GuestCpuState& c) {
      placed.push_back({arg<0>(c), arg<1>(c), arg<2>(c)});
    });
    listed_fake(kGfxSetClip, [this](GuestCpuState& c) {
      clips.push_back({arg<0>(c), arg<1>(c), arg<2>(c), arg<3>(c)});
    });
    listed_fake(kBmpCreate, [this](GuestCpuState& c) {
      created.push_back({arg<0>(c), arg<1>(c), arg<2>(c)});
      c.eax = options_test::kSliderBitmap;
    });
    listed_fake(kShapeFind, [this](GuestCpuState& c) {
      EXPECT_EQ(live_archives.count(arg<0>(c)), 1u) << "a shape looked up in a shape file not loaded";
      c.eax = arg<1>(c);  // beyond its contract: the name's address stands for the shape
    });
    listed_fake(kFeLoadShapeFile, [this](GuestCpuState& c) {
      note("load shapes " + std::to_string(c.eax));
      archive_now = options_test::kArchive + 0x100 * static_cast<uint32_t>(shape_loads++);
      live_archives.insert(archive_now);
      c.eax = archive_now;
    });
    listed_fake(kFeLoadFile, [this](GuestCpuState& c) {
      note("load file " + std::to_string(c.eax));
      c.eax = options_test::kCube;
    });
    listed_fake(kFePaletteLoad, [this](GuestCpuState& c) {
      note("palette");
      palette_args.push_back({c.eax, c.edx, c.ebx, c.ecx});
    });
    free_block->body = [this](GuestCpuState& c) {
      const uint32_t block = arg<0>(c);
      if (live_blocks.erase(block) == 0) {
        note("mem_free " + std::to_string(block));
        EXPECT_EQ(live_archives.erase(block), 1u) << "freed something that is not a loaded shape file";
      }
    };
    contract_fake(kFePlaySoundContract, [this](GuestCpuState& c) {
      sounds.push_back(c.eax & 0xFFFF);
      note("sound " + std::to_string(c.eax & 0xFFFF));
    });
    // The audio library's check of the held effect answers `held_finished` (beyond the play
    // sound's contract, the held effect's start leaves no sound id here: the routine answers 1).
    listed_fake(kFeSoundHeldPlaying,
                [this](GuestCpuState& c) { fe_sound_held_playing_answer(c, held_finished ? 1 : 0); });
    listed_fake(kFePointerPoll, [this](GuestCpuState& c) { c.eax = at(buttons); });
    fake_routine(options_test::kPollRoutine).body = [this](GuestCpuState& c) {
      note("poll slot");
      c.eax = at(buttons);
    };
    for (uint32_t a : {kMenuReadKey, kMenuReadKeyAudio}) {
      listed_fake(a, [this, a](GuestCpuState& c) {
        reads.push_back({a, guest_return_address(c)});
        if (a == kMenuReadKeyAudio) {
          menu_read_key_audio_answer(c, at(keys));
        } else {
          c.eax = at(keys);
        }
      });
    }
    for (uint32_t a : {kFeMusicPump, kFeMusicPumpRace}) {
      listed_fake(a, [this, a](GuestCpuState&) {
        pumps.push_back(a);
        const uint32_t t = guest_r32(kTickCounter) + 1;
        guest_w32(kTickCounter, t);
        guest_w32(kMusicNumberCounter, guest_r32(kMusicNumberCounter) + 1);  // the game's tick callback
        if (t > options_test::kTickLimit) throw std::runtime_error("a screen that never ends");
        auto m = mouse.find(t);
        if (m != mouse.end()) {
          guest_w32(kCursorX, static_cast<uint32_t>(m->second.first));
          guest_w32(kCursorY, static_cast<uint32_t>(m->second.second));
        }
        auto l = link_barrier_at.find(t);
        if (l != link_barrier_at.end()) guest_w16(kLinkHostBarrier, 1);
        if (on_tick) on_tick(t);
      });
    }
    link_sync = &contract_fake(kLinkSyncRaceSettingsContract);
    race_options = &contract_fake(kScrRaceOptionsContract, [this](GuestCpuState& c) {
      note("race options " + std::to_string(c.eax));
      c.eax = 1;
    });
    keys_screen = &contract_fake(kScrKeyAssignmentContract,
                                 [this](GuestCpuState& c) { note("key assignment " + std::to_string(c.eax)); });
    load_save = &contract_fake(kScrLoadSaveContract, [this](GuestCpuState& c) {
      note("load save " + std::to_string(c.eax));
      if (on_load_save) on_load_save();
    });
    load_save_series = &contract_fake(kScrLoadSaveSeriesContract, [this](GuestCpuState& c) {
      note("load save series " + std::to_string(c.eax));
    });
    guest_w32(kCursorX, 320);
    guest_w32(kCursorY, 10);
  }

  void note(const std::string& entry) {
    log.push_back(entry);
    log_ticks.push_back(guest_r32(kTickCounter));
  }
  // Ticks at which `entry` was logged.
  std::vector<uint32_t> ticks_of(const std::string& entry) const {
    std::vector<uint32_t> out;
    for (size_t i = 0; i < log.size(); ++i)
      if (log[i] == entry) out.push_back(log_ticks[i]);
    return out;
  }
  // A recorded call, answered as the routine's contract has it where the kit gives an answer.
  void log_calls(uint32_t address) {
    void (*answer)(GuestCpuState&) = nullptr;
    if (address == kFeFadeIn) answer = fe_fade_in_answer;
    if (address == kFeCursorDraw) answer = fe_cursor_draw_answer;
    if (address == kFeClickFeedback) answer = fe_click_feedback_answer;
    if (address == kFeApplyCarOptions) answer = fe_apply_car_options_answer;
    // A device of both formats, opened again in the chosen kind's mode.
    if (address == kFeSoundOpen) answer = [](GuestCpuState& c) { fe_sound_open_answer(c, 3, 3); };
    listed_fake(address, [this, address, answer](GuestCpuState& c) {
      note(name_of(address));
      if (answer != nullptr) answer(c);
    });
  }
  void log_calls_eax(uint32_t address) {
    listed_fake(address, [this, address](GuestCpuState& c) {
      note(name_of(address) + " " + std::to_string(static_cast<int32_t>(c.eax)));
      if (address == kFeMusicStart) music_start_returns.push_back(guest_return_address(c));
    });
  }
  static std::string name_of(uint32_t address) {
    static const std::map<uint32_t, const char*> names = {
        {kFeFadeIn, "fade_in"}, {kFeFadeOut, "fade_out"}, {kFeMusicPrebuffer, "prebuffer"},
        {kFePointerWake, "wake"}, {kFePointerHide, "pointer_hide"}, {kFeCursorDraw, "cursor"},
        {kFeClickFeedback, "click"}, {kFeMouseNotePosition, "note_position"}, {kGfxBeginBack, "begin_back"},
        {kGfxVblankSync, "vblank"}, {kGfxPresent, "present"}, {kPalFreeInverseCube, "free_cube"},
        {kSysPrePresentNop, "pre_present"}, {options_test::kHideRoutine, "hide"}, {kTextInitColours, "text_colours"},
        {kFeMusicFadeOut, "music_fade_out"}, {kFeMusicClose, "music_close"}, {kFeMusicStopNow, "music_stop"},
        {kSndPlayMenuMusic, "menu_music"}, {kSndPlayRaceMusic, "race_music"}, {kFeSoundsFree, "sounds_free"},
        {kFeSoundsLoad, "sounds_load"}, {kFeSoundOpen, "sound_open"}, {kFeSoundStopHeld, "stop_held"},
        {kFeApplyCarOptions, "car_options"}, {kBmpDestroy, "bmp_destroy"}, {kMouseMoveCursor, "move_cursor"},
        {kTickService, "tick_service"}, {kFeMusicFadeTo, "fade_to"}, {kFeMusicSetVolume, "set_music_volume"},
        {kFeSoundSetVolume, "set_effects_volume"}, {kFeMusicStart, "music_start"}, {kMenuPopupDraw, "popup"},
    };
    auto it = names.find(address);
    return it == names.end() ? std::to_string(address) : it->second;
  }

  // The value a script holds at the current tick (the last entry at or before it).
  static uint32_t at(const std::map<uint32_t, uint32_t>& script) {
    return screenkit::script_value(script, guest_r32(kTickCounter));
  }
  static uint32_t now() { return guest_r32(kTickCounter); }
  size_t count(const std::string& entry) const {
    size_t n = 0;
    for (const std::string& s : log) n += s == entry;
    return n;
  }
  // Index of the first log entry equal to `entry` at or after `from`; log.size() when none.
  size_t find(const std::string& entry, size_t from = 0) const {
    for (size_t i = from; i < log.size(); ++i)
      if (log[i] == entry) return i;
    return log.size();
  }
  static std::string draw_of(uint32_t name) { return "draw " + std::to_string(name); }
  size_t drawn(uint32_t name) const {
    size_t n = 0;
    for (uint32_t d : draws) n += d == name;
    return n;
  }

  // A fresh start for the next run of a table of cases: the clock, the tick routines' words and
  // every script and record back to empty.
  void fresh_run() {
    guest_w32(kTickCounter, 0);
    guest_w32(kTickLapStart, 0);
    guest_w32(kTickDeadline, 0);
    guest_w16(kLinkHostBarrier, 0);
    log.clear();
    log_ticks.clear();
    sounds.clear();
    draws.clear();
    keyed.clear();
    pumps.clear();
    reads.clear();
    placed.clear();
    clips.clear();
    moves.clear();
    music_start_returns.clear();
    keys.clear();
    buttons.clear();
    mouse.clear();
    link_barrier_at.clear();
    on_tick = nullptr;
    shape_loads = 0;
    live_archives.clear();
  }

  // Runs a screen routine with eax as given; checks the kept registers and the stack.
  uint32_t run_screen(uint32_t entry, uint32_t eax) {
    GuestCpuState& c = *guest_running;
    c.ebx = 0xB0B0B0B0;
    c.ecx = 0xC0C0C0C0;
    c.edx = 0xD0D0D0D0;
    c.esi = 0x51515151;
    c.edi = 0xD1D1D1D1;
    c.ebp = 0xBBBBBBBB;
    const uint32_t esp = c.esp;
    c.eax = eax;
    call(c, entry, file_layer_test::kCaller);
    EXPECT_EQ(c.esp, esp);
    EXPECT_EQ(c.ebx, 0xB0B0B0B0u);
    EXPECT_EQ(c.ecx, 0xC0C0C0C0u);
    EXPECT_EQ(c.edx, 0xD0D0D0D0u);
    EXPECT_EQ(c.esi, 0x51515151u);
    EXPECT_EQ(c.edi, 0xD1D1D1D1u);
    EXPECT_EQ(c.ebp, 0xBBBBBBBBu);
    return c.eax;
  }

  std::map<uint32_t, uint32_t> keys, buttons;
  std::map<uint32_t, std::pair<int32_t, int32_t>> mouse;  // tick: where the mouse goes
  std::map<uint32_t, bool> link_barrier_at;
  std::vector<std::string> log;
  std::vector<uint32_t> log_ticks;
  std::vector<int32_t> moves;
  std::vector<uint32_t> music_start_returns;  // y of every pointer move
  std::vector<uint32_t> sounds, draws, keyed, pumps;
  std::vector<std::pair<uint32_t, uint32_t>> reads;  // reader, return address
  std::vector<options_test::PlacedDraw> placed;
  std::vector<std::vector<uint32_t>> clips, created, palette_args;
  uint32_t target = 0, archive_now = 0;  // the shape file loaded last
  std::set<uint32_t> live_archives;
  int shape_loads = 0;
  bool held_finished = true;
  std::function<void()> on_load_save;
  std::function<void(uint32_t)> on_tick;  // after each pump, with the new tick
  FakeRoutine* link_sync = nullptr;
  FakeRoutine* tick_service = nullptr;
  FakeRoutine* race_options = nullptr;
  FakeRoutine* keys_screen = nullptr;
  FakeRoutine* load_save = nullptr;
  FakeRoutine* load_save_series = nullptr;
};
