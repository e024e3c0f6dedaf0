// The audio settings screen, driven by scripted keys, buttons and mouse moves: the sliders' closed
// forms (clicks at x 306, 307, 490, the volume-0 quirk), held arrows, the music step and its
// delayed start, the held test sound, the sound mode with the device opened again, the locked rows
// of the pause menu, and what cancel and Esc put back.
#include <algorithm>
#include <array>
#include <atomic>
#include <cmath>
#include <thread>

#include "devices/dsound/audio_thread.h"
#include "devices/dsound/dsound.h"
#include "game/frontend/fe_sound.h"
#include "game/lib/crt/crt_text.h"
#include "game/lib/file/file_load.h"
#include "game/lib/gfx/gfx_display.h"
#include "game/lib/sys/sys_fill.h"
#include "game/lib/sys/sys_mem.h"
#include "game/lib/sys/sys_start.h"
#include "game/lib/sys/sys_tick.h"
#include "game/lib/sys/sys_wnd.h"
#include "game/sound/banks/snd_bank.h"
#include "game/sound/mixer/mixer.h"
#include "game/sound/output/snd_output.h"
#include "game/sound/sound_neighbours.h"
#include "host/runtime/import_slots.h"
#include "platform/audio.h"
#include "tests/game/screens/options/options_fixture.h"
#include "tests/kit/data/sound_bank_writer.h"
#include "tests/kit/contracts/mem_handle_contracts.h"
#include "tests/kit/contracts/gfx_contracts.h"
#include "tests/kit/screen_kit.h"
#include "tests/kit/contract_fake.h"
#include "tests/kit/contracts/audio_contracts.h"
#include "tests/kit/contracts/frontend_contracts.h"
#include "tests/kit/contracts/sys_contracts.h"
#include "tests/kit/contracts/file_load_contracts.h"
#include "tests/kit/contracts/sys_mem_contracts.h"

using namespace options_test;

namespace {
constexpr int32_t kAudSpotYs[kAudRowCount] = {68, 158, 200, 240, 288, 330, 374, 440, 440};
constexpr int32_t kAudSpotXs[kAudRowCount] = {320, 320, 320, 320, 320, 320, 320, 160, 480};
constexpr uint32_t kBarYs[3] = {155, 198, 240};  // inside each bar area

class AudioSettingsTest : public OptionsScreenTest {
 protected:
  void SetUp() override {
    OptionsScreenTest::SetUp();
    for (uint32_t i = 0; i < kAudRowCount; ++i) {
      guest_w16(kAudSpotX + 2 * i, static_cast<uint16_t>(kAudSpotXs[i]));
      guest_w16(kAudSpotY + 2 * i, static_cast<uint16_t>(kAudSpotYs[i]));
    }
    for (uint32_t v = 0; v < 16; ++v) guest_w32(kAudMusicTable + 4 * v, music_shape(v));
    const uint32_t tables[7] = {kAudModeLit, kAudSpeechLit, kAudRaceSoundLit, kAudModePlain,
                                kAudSpeechPlain, kAudRaceSoundPlain, kAudModeLocked};
    for (uint32_t t = 0; t < 7; ++t)
      for (uint32_t v = 0; v < 3; ++v) guest_w32(tables[t] + 4 * v, 0x4B2000 + 0x40 * t + 4 * v);
    guest_string_write(kAudLinkMessagePattern, "Nicht im Netz %c");
    guest_string_write(kAudLinkMessageFirst, "Not in linked play");
    guest_w16(rs(kRsSoundDevice), 1);
    guest_w16(rs(kRsMusicOn), 2);
    guest_w16(rs(kRsVolume108), 100);
    guest_w16(rs(kRsMusicVolume), 100);
    guest_w16(rs(kRsVolume112), 127);
    guest_w16(rs(kRsSpeech114), 1);
    guest_w16(rs(kRsSound116), 0);
    guest_w32(kCursorX, 320);
    guest_w32(kCursorY, 68);
  }
  static uint32_t music_shape(uint32_t v) { return 0x4B1800 + 4 * v; }
  uint32_t run(uint32_t caller = 0) { return run_screen(kScrAudioSettings, caller); }
  void hover(uint32_t t, uint32_t row) { mouse[t] = {kAudSpotXs[row], kAudSpotYs[row]}; }
  void press(uint32_t t, uint32_t key) {
    keys[t] = key;
    keys[t + 1] = 0;
  }
  void click(uint32_t t) { buttons = {{t, 1}, {t + 1, 0}}; }
  void leave_by_right_button(uint32_t t) { buttons[t] = 2, buttons[t + 1] = 0; }
  int16_t rsw(uint32_t offset) const { return guest_rs16(rs(offset)); }
  // The x at which the bar of slider i (0..2) was drawn by the last full redraw.
  uint32_t last_bar_x(uint32_t i) const {
    std::vector<uint32_t> xs;
    for (const PlacedDraw& d : placed)
      if (d.shape == kAudSliderBar) xs.push_back(d.x);
    return xs.size() >= 3 ? xs[xs.size() - 3 + i] : 0xDEAD;
  }
  // The rows shown selected by the full redraws' highlight frames, one per change.
  std::vector<uint32_t> rows_selected() const {
    std::vector<uint32_t> out;
    for (uint32_t d : draws)
      for (uint32_t r = 0; r < kAudRowCount; ++r)
        if (d == kAudFrameLit + 8 * r && (out.empty() || out.back() != r)) out.push_back(r);
    return out;
  }
};

TEST(AudioSliderArithmetic, TheWorkedExamplesHold) {
  EXPECT_EQ(audio_slider_position(127), 184);
  EXPECT_EQ(audio_slider_position(100), 144);
  EXPECT_EQ(audio_slider_position(0), 0);
  EXPECT_EQ(audio_slider_volume(0), 0);
  EXPECT_EQ(audio_slider_volume(1), 1) << "position 1 is volume 1";
  EXPECT_EQ(audio_slider_volume(2), 1);
  EXPECT_EQ(audio_slider_volume(183), 126);
  EXPECT_EQ(audio_slider_volume(184), 127);
  for (int32_t v = 0; v <= 127; ++v) {
    const int32_t p = audio_slider_position(v);
    EXPECT_GE(p, 0);
    EXPECT_LE(p, 184);
    EXPECT_LE(audio_slider_volume(p), v == 1 ? 1 : v) << v;
  }
}

TEST_F(AudioSettingsTest, WithoutInputItLeavesAfter12000TicksKeepingEverything) {
  EXPECT_EQ(run(), 0u);
  EXPECT_GE(now(), 12000u);
  EXPECT_LE(now(), 12002u);
  EXPECT_EQ(sounds, std::vector<uint32_t>{72});
  ASSERT_EQ(created.size(), 1u);
  EXPECT_EQ(created[0], (std::vector<uint32_t>{kAudSliderWidth, kAudSliderHeight, 0}));
  EXPECT_EQ(count("bmp_destroy"), 1u);
  EXPECT_EQ(count("sound_open"), 0u) << "the mode was not changed";
  EXPECT_EQ(count("race_music"), 0u) << "music setting 2 from the hub: the playing music goes on";
  EXPECT_EQ(guest_r32(kInverseCubePointer), kCube);
  // The entry positions: 100, 100, 127 give 144, 144, 184; bars at position - 178, row 6.
  EXPECT_EQ(last_bar_x(0), static_cast<uint32_t>(144 - 178));
  EXPECT_EQ(last_bar_x(1), static_cast<uint32_t>(144 - 178));
  EXPECT_EQ(last_bar_x(2), static_cast<uint32_t>(184 - 178));
  ASSERT_FALSE(clips.empty());
  EXPECT_EQ(clips[0], (std::vector<uint32_t>{6, 200, 0, 100}));
  // The slider bitmap drawn at x 300 and the rows' y.
  std::vector<uint32_t> ys;
  for (const PlacedDraw& d : placed)
    if (d.shape == kSliderImage) ys.push_back(d.y);
  ASSERT_GE(ys.size(), 3u);
  EXPECT_EQ(ys[0], 141u);
  EXPECT_EQ(ys[1], 184u);
  EXPECT_EQ(ys[2], 227u);
  EXPECT_EQ(count("fade_to 100"), 1u) << "the menu music volume at exit";
  // Before the first drawing has faded in, the race music pump and its key reader serve.
  EXPECT_EQ(pumps.front(), kFeMusicPumpRace);
  EXPECT_EQ(reads.front().first, kMenuReadKeyAudio);
}

TEST_F(AudioSettingsTest, AClickOnABarSetsTheVolumeOfTheMouseX) {
  struct Case {
    uint32_t row;
    int32_t x;
    int16_t before, after;
    const char* applied;  // the call that makes it heard, "" when nothing changes
  };
  const Case cases[] = {
      {3, 306, 127, 0, "set_effects_volume 0"},  {3, 307, 127, 1, "set_effects_volume 1"},
      {3, 490, 64, 127, "set_effects_volume 127"}, {3, 492, 64, 127, "set_effects_volume 127"},
      {3, 305, 64, 0, "set_effects_volume 0"},   {3, 490, 127, 127, ""},
      {1, 398, 100, 63, "fade_to 63"},            {2, 398, 100, 63, "fade_to 63"},
      {3, 307, 0, 0, ""},  // the volume-0 quirk: position 1 compares as volume 0
  };
  for (const Case& k : cases) {
    SCOPED_TRACE("row " + std::to_string(k.row) + " x " + std::to_string(k.x) + " from " + std::to_string(k.before));
    fresh_run();
    const uint32_t offsets[3] = {kRsVolume108, kRsMusicVolume, kRsVolume112};
    guest_w16(rs(offsets[k.row - 1]), static_cast<uint16_t>(k.before));
    mouse[2] = {k.x, static_cast<int32_t>(kBarYs[k.row - 1])};
    click(20);
    hover(60, 4);  // a full redraw after the click
    leave_by_right_button(100);
    run();
    EXPECT_EQ(rsw(offsets[k.row - 1]), k.after);
    const int32_t position = std::min(std::max(k.x - 306, 0), 184);
    EXPECT_EQ(last_bar_x(k.row - 1), static_cast<uint32_t>(position - 178)) << "the bar follows the mouse";
    if (k.applied[0] != 0) {
      size_t before_exit = 0;
      for (size_t i = 0; i < find("fade_out"); ++i) before_exit += log[i] == k.applied;
      EXPECT_EQ(before_exit, 1u);
    } else {
      EXPECT_EQ(count("set_effects_volume 0") + count("set_effects_volume 127"), 0u) << "nothing applied";
    }
    guest_w16(rs(offsets[k.row - 1]), 100);
  }
}

TEST_F(AudioSettingsTest, ClickingABarWhileMutedUnmutesFirst) {
  guest_w16(kMuteFlag, 1);
  guest_w16(kMutedVolume, 90);
  guest_w16(kMutedMusicVolume, 80);
  guest_w16(kMutedMusicVolume + 2, 70);
  guest_w16(rs(kRsVolume108), 0);
  guest_w16(rs(kRsMusicVolume), 0);
  guest_w16(rs(kRsVolume112), 0);
  guest_w32(kMenuLastSoundId, 31);
  guest_w32(kMenuHeldSoundId, 32);
  mouse[2] = {398, static_cast<int32_t>(kBarYs[0])};
  click(20);
  leave_by_right_button(100);
  // Before the click the bars show the kept volumes.
  on_tick = [this](uint32_t t) {
    if (t == 10) {
      EXPECT_EQ(last_bar_x(0), static_cast<uint32_t>(90 * 184 / 127 - 178));
      EXPECT_EQ(last_bar_x(1), static_cast<uint32_t>(80 * 184 / 127 - 178));
      EXPECT_EQ(last_bar_x(2), static_cast<uint32_t>(70 * 184 / 127 - 178));
    }
  };
  run();
  EXPECT_EQ(guest_r16(kMuteFlag), 0u);
  EXPECT_EQ(rsw(kRsMusicVolume), 80);
  EXPECT_EQ(rsw(kRsVolume112), 70);
  EXPECT_EQ(rsw(kRsVolume108), 63) << "then the click's volume";
  EXPECT_EQ(count("snd_set_volume 31 70"), 1u);
  EXPECT_EQ(count("snd_set_volume 32 70"), 1u);
  EXPECT_EQ(count("snd_set_volume 4 105"), 1u) << "the speech voice at the effects volume x 3 / 2";
  EXPECT_EQ(count("fade_to 63"), 1u);
}

TEST_F(AudioSettingsTest, AHeldArrowStepsOnceThenEvery26Ticks) {
  hover(2, 1);
  keys = {{20, kMenuKeyRight}, {110, 0}};
  leave_by_right_button(300);
  run();
  const std::vector<uint32_t> t = ticks_of("pointer_hide");
  ASSERT_EQ(t.size(), 4u);
  EXPECT_EQ(t[0], 20u);
  for (size_t i = 1; i < t.size(); ++i) EXPECT_EQ(t[i] - t[i - 1], 26u) << i;
  EXPECT_EQ(last_bar_x(0), static_cast<uint32_t>(148 - 178));
  EXPECT_EQ(rsw(kRsVolume108), 148 * 127 / 184);
  // Every step is applied and marks the row changed: sound 71 each time.
  size_t moved = 0;
  for (uint32_t s : sounds) moved += s == 71;
  EXPECT_EQ(moved, 1u + 4u);
}

TEST_F(AudioSettingsTest, TheLeftArrowAtPositionZeroAppliesTheVolumeAgain) {
  guest_w16(rs(kRsVolume112), 0);
  hover(2, 3);
  press(20, kMenuKeyLeft);
  leave_by_right_button(100);
  run();
  EXPECT_EQ(count("set_effects_volume 0"), 1u);
  EXPECT_EQ(rsw(kRsVolume112), 0);
}

TEST_F(AudioSettingsTest, SteppingTheMusicStartsItOnly101TicksAfterTheLastStep) {
  struct Case {
    int16_t before;
    std::vector<uint32_t> steps;  // ticks of the Enter presses
    int16_t after;
    bool started;
  };
  const Case cases[] = {{3, {10}, 4, true}, {1, {10}, 2, true}, {15, {10}, 0, false}, {3, {10, 50, 90}, 6, true}};
  for (const Case& k : cases) {
    SCOPED_TRACE(k.before);
    fresh_run();
    guest_w16(rs(kRsMusicOn), static_cast<uint16_t>(k.before));
    for (uint32_t s : k.steps) press(s, kMenuKeyEnter);
    leave_by_right_button(400);
    run();
    EXPECT_EQ(rsw(kRsMusicOn), k.after);
    EXPECT_EQ(count("music_stop"), k.steps.size());
    std::vector<uint32_t> started = ticks_of("race_music");
    if (k.before > 3) {
      ASSERT_FALSE(started.empty());
      EXPECT_EQ(started.front(), 0u) << "a fixed piece: the race music started at entry";
      started.erase(started.begin());
    }
    if (k.started) {
      ASSERT_EQ(started.size(), 1u);
      EXPECT_EQ(started[0], k.steps.back() + 101);
    } else {
      EXPECT_TRUE(started.empty());
    }
    EXPECT_EQ(drawn(music_shape(static_cast<uint32_t>(k.after))) > 0, true);
  }
  // Enter held on row 0 steps the setting in every pass.
  fresh_run();
  guest_w16(rs(kRsMusicOn), 1);
  keys = {{10, kMenuKeyEnter}, {15, 0}};
  buttons.clear();
  leave_by_right_button(400);
  run();
  EXPECT_EQ(rsw(kRsMusicOn), 6);
}

TEST_F(AudioSettingsTest, TheTestSoundPlaysWhileTheEffectsRowIsSelected) {
  hover(2, 3);
  hover(40, 4);
  leave_by_right_button(100);
  held_finished = true;
  run();
  size_t tests = 0;
  for (uint32_t s : sounds) tests += s == kFeHeldEffect;
  EXPECT_GE(tests, 35u);
  EXPECT_LE(tests, 40u);
  EXPECT_GE(count("stop_held"), 1u);
  const std::vector<uint32_t> stops = ticks_of("stop_held");
  EXPECT_GE(stops.front(), 40u);
  EXPECT_LE(stops.front(), 42u);
}

TEST_F(AudioSettingsTest, TheSoundModeStepsAndTheDeviceIsOpenedAgain) {
  struct Case {
    const char* what;
    int16_t mode;
    uint16_t capability, sound_on;
    uint32_t leave;  // 0 done, 1 cancel
    int16_t after;
    size_t opens_in_pass, opens_at_exit;
  };
  const Case cases[] = {
      {"0 to 1, done", 0, 1, 1, 0, 1, 1, 0},
      {"2 to 0, done", 2, 1, 1, 0, 0, 1, 0},
      {"2 to 1 without the capability", 2, 0, 1, 0, 1, 1, 0},
      {"cancelled after the step", 1, 1, 1, 1, 2, 1, 1},
      {"sound off: no re-open", 0, 1, 0, 0, 1, 0, 0},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.what);
    fresh_run();
    guest_w16(rs(kRsSoundDevice), static_cast<uint16_t>(k.mode));
    guest_w16(kSoundCapability, k.capability);
    guest_w16(kSoundOn, k.sound_on);
    hover(2, 5);
    press(20, kMenuKeyEnter);
    if (k.leave == 0) {
      hover(60, 7);
    } else {
      hover(60, 8);
    }
    press(100, kMenuKeyEnter);
    uint16_t during = 0xFFFF;
    on_tick = [&during](uint32_t t) {
      if (t == 50) during = guest_r16(rs(kRsSoundDevice));
    };
    run();
    EXPECT_EQ(static_cast<int16_t>(during), k.after);
    EXPECT_EQ(rsw(kRsSoundDevice), k.leave == 1 ? k.mode : k.after);
    const size_t exit_at = find("fade_out");
    size_t in_pass = 0, at_exit = 0;
    for (size_t i = 0; i < log.size(); ++i)
      if (log[i] == "sound_open") (i < exit_at ? in_pass : at_exit)++;
    EXPECT_EQ(in_pass, k.opens_in_pass);
    EXPECT_EQ(at_exit, k.opens_at_exit);
    if (k.opens_in_pass != 0) {
      const size_t open = find("sound_open");
      EXPECT_EQ(log[open - 4], "popup " + std::to_string(kAudReopenFirst));
      EXPECT_EQ(log[open - 3], "music_stop");
      EXPECT_EQ(log[open - 2], "sounds_free");
      EXPECT_EQ(log[open - 1], "music_close");
      EXPECT_EQ(log[open + 1], "race_music") << "music setting 2";
      EXPECT_EQ(log[open + 2], "prebuffer");
      EXPECT_EQ(log[open + 3], "sounds_load");
    }
    if (k.opens_at_exit != 0) {
      const size_t open = find("sound_open", exit_at);
      EXPECT_EQ(log[open + 1], "sounds_load");
      EXPECT_EQ(log[open + 2], "menu_music");
    }
  }
}

TEST_F(AudioSettingsTest, WithoutTheCapabilityMode0BecomesMode2AtOnce) {
  for (uint32_t leave_row : {7u, 8u}) {
    SCOPED_TRACE(leave_row);
    fresh_run();
    guest_w16(rs(kRsSoundDevice), 0);
    guest_w16(kSoundCapability, 0);
    hover(20, leave_row);
    press(50, kMenuKeyEnter);
    run();
    EXPECT_EQ(rsw(kRsSoundDevice), leave_row == 7 ? 2 : 0);
    EXPECT_EQ(count("sound_open"), leave_row == 7 ? 1u : 0u) << "done re-opens with mode 2; cancel restores 0";
  }
}

TEST_F(AudioSettingsTest, InLinkedPlayTheModeStaysAndAMessageExplainsIt) {
  for (uint16_t language : {0, 1}) {
    SCOPED_TRACE(language);
    fresh_run();
    guest_w16(kLinkModeWord, 1);
    guest_w16(kLanguageFlag, language);
    guest_w16(rs(kRsSoundDevice), 1);
    std::string shown;
    contract_fake(kMenuPopupDrawContract, [&shown, this](GuestCpuState& c) {
      shown = guest_string(c.eax);
      note("popup");
    });
    hover(2, 5);
    press(20, kMenuKeyEnter);
    leave_by_right_button(400);
    run();
    EXPECT_EQ(rsw(kRsSoundDevice), 1);
    EXPECT_EQ(count("sound_open"), 0u);
    EXPECT_EQ(shown, language != 0 ? std::string("Nicht im Netz \x84") : std::string("Not in linked play"));
    const std::vector<uint32_t> popup = ticks_of("popup");
    ASSERT_EQ(popup.size(), 1u);
    EXPECT_GE(link_sync->calls.size(), 1u) << "the exchange runs while no event runs";
    buttons.clear();
  }
  guest_w16(kLinkModeWord, 0);
}

TEST_F(AudioSettingsTest, LockedRowsAreSteppedOverAndTheirCoversDrawn) {
  struct Case {
    const char* what;
    uint32_t caller;
    uint16_t no_stereo;
    int16_t startup;
    std::vector<uint32_t> keys;
    std::vector<uint32_t> rows;  // rows selected in turn, the first being 4
  };
  const Case cases[] = {
      {"pause menu", 2, 0, 0, {kMenuKeyDown, kMenuKeyUp}, {4, 7, 4}},
      {"no stereo", 0, 1, 0, {kMenuKeyDown, kMenuKeyUp}, {4, 7, 4}},
      {"start-up sound word 5", 0, 0, 5, {kMenuKeyDown, kMenuKeyUp}, {4, 6, 4}},
      {"nothing locked", 0, 0, 0, {kMenuKeyDown, kMenuKeyDown, kMenuKeyUp, kMenuKeyUp}, {4, 5, 6, 5, 4}},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.what);
    fresh_run();
    guest_w16(kFeCapNoStereo, k.no_stereo);
    guest_w16(kSoundFlagWord, static_cast<uint16_t>(k.startup));
    guest_w16(rs(kRsMusicOn), 2);
    hover(2, 4);
    uint32_t t = 20;
    for (uint32_t key : k.keys) {
      press(t, key);
      t += 40;
    }
    hover(t + 10, 5);  // the mouse over row 5 selects it only while it is open
    leave_by_right_button(t + 60);
    run(k.caller);
    std::vector<uint32_t> expect = {0};  // the first drawing
    expect.insert(expect.end(), k.rows.begin(), k.rows.end());
    if (k.caller != 2 && k.no_stereo == 0 && k.startup != 5) expect.push_back(5);
    EXPECT_EQ(rows_selected(), expect);
    const bool locked = k.caller == 2 || k.no_stereo != 0;
    EXPECT_EQ(drawn(kAudRaceSoundCover) > 0, locked);
    EXPECT_EQ(drawn(kAudModeCover) > 0, locked || k.startup == 5);
    EXPECT_EQ(count("race_music") > 0, k.caller == 2) << "the pause menu's race music at entry";
    if (k.caller == 2) {
      const size_t exit_at = find("fade_out");
      EXPECT_LT(find("music_start " + std::to_string(kAudPauseMusic), exit_at), log.size());
      EXPECT_EQ(guest_r16(kMusicSmallBuffers), 1u);
    } else {
      EXPECT_EQ(count("music_start " + std::to_string(kAudPauseMusic)), 0u);
    }
  }
  guest_w16(kFeCapNoStereo, 0);
  guest_w16(kSoundFlagWord, 0);
}

TEST_F(AudioSettingsTest, EscAndCancelPutTheWholeBlockBackDoneKeepsIt) {
  for (uint32_t way : {0u, 1u, 2u}) {
    SCOPED_TRACE(way);
    fresh_run();
    guest_w16(rs(kRsSpeech114), 1);
    guest_w16(rs(kRsSound116), 0);
    guest_w16(rs(kRsMusicVolume), 100);
    const std::string before = bytes_at(kRaceSettings, kRaceSettingsBytes);
    hover(2, 4);
    press(20, kMenuKeyEnter);  // the speech switch
    hover(40, 6);
    press(60, kMenuKeyEnter);  // the race sound option
    mouse[80] = {490, static_cast<int32_t>(kBarYs[1])};
    click(100);  // the menu music volume to 127
    if (way == 0) keys[200] = kMenuKeyEsc;
    if (way == 1) hover(180, 8), press(200, kMenuKeyEnter);
    if (way == 2) hover(180, 7), press(200, kMenuKeyEnter);
    run();
    if (way == 2) {
      EXPECT_EQ(rsw(kRsSpeech114), 0);
      EXPECT_EQ(rsw(kRsSound116), 1);
      EXPECT_EQ(rsw(kRsMusicVolume), 127);
    } else {
      EXPECT_TRUE(bytes_at(kRaceSettings, kRaceSettingsBytes) == before);
      EXPECT_GE(count("fade_to 100"), 1u) << "the music voice to the restored volume";
    }
  }
}
}  // namespace

namespace {
// Words no screen writes (a settings block from elsewhere) never index past the picture tables.
TEST_F(AudioSettingsTest, SettingsOutsideTheirTablesAreDrawnAsTheNearestEntry) {
  guest_w16(rs(kRsMusicOn), 40);
  guest_w16(rs(kRsSoundDevice), static_cast<uint16_t>(-3));
  guest_w16(rs(kRsSpeech114), 9);
  press(10, kMenuKeyEnter);  // the music step from a bad value starts from 0
  leave_by_right_button(300);
  run();
  EXPECT_GT(drawn(music_shape(15)), 0u);
  EXPECT_GT(drawn(0x4B2000 + 0x40 * 3 + 0), 0u) << "the plain mode picture of value 0";
  EXPECT_GT(drawn(0x4B2000 + 0x40 * 4 + 4), 0u) << "the plain speech picture of value 1";
  EXPECT_EQ(rsw(kRsMusicOn), 1);
  for (uint32_t d : draws) EXPECT_NE(d, 0u) << "no picture name read from outside a table";
}
}  // namespace

// ---- the audio settings heard ----
// The screen over the real front-end effects, the real audio library and the emulated DirectSound:
// the held test sound mixed by the library's tick service into the primary buffer, which the host's
// audio thread mixes for the scripted sink. Every pass of the screen is one tick of the tick
// thread (the sound service refills the buffer) and 10 ms of the device (one pass of the audio
// thread, stepped on this thread).
namespace {

double g_heard_now = 0;
double heard_now() { return g_heard_now; }
void heard_sleep(uint32_t ms) { g_heard_now += ms; }

constexpr uint32_t kHeardBank = 0x3800000;        // the front-end bank file's bytes
constexpr uint32_t kHeardBankRecord = 0x3880000;  // its memory block record
constexpr uint32_t kHeardChannels = 0x5D0000;     // the mixer's 16 channel records
constexpr int16_t kHeardAmplitude = 12000;        // the test sound: a square wave of this height

class AudioHeardTest : public AudioSettingsTest {
 protected:
  void SetUp() override {
    AudioSettingsTest::SetUp();
    // The audio library with its game data.
    const std::pair<const RoutineRow*, size_t> tables[] = {
        {snd_mixer_routines, snd_mixer_routine_count}, {snd_bank_routines, snd_bank_routine_count},
        {snd_output_routines, snd_output_routine_count}, {snd_queue_routines, snd_queue_routine_count},
        {crt_text_routines, crt_text_routine_count}, {sys_fill_routines, sys_fill_routine_count}};
    for (const auto& [rows, count] : tables) install_routines(rows, count);
    crt_random_reset();
    for (uint32_t n = 0; n < kMixChannelCount; ++n) {
      guest_w32(kMixChannelTable + 4 * n, kHeardChannels + kChanRecordBytes * n);
    }
    for (uint32_t k = 0; k < kMixCentsEntries; ++k) {
      guest_w32(kMixCentsTable + 4 * k, static_cast<uint32_t>(std::lround(65536.0 * std::exp2(k / 1200.0))));
    }
    guest_w32(kSndOnFlag, 1);
    guest_w32(kMix16BitMode, 0);
    for (uint32_t id = 0; id < kSndIdCount; ++id) guest_w32(kSndIdTable + 4 * id, 0xFFFFFFFFu);
    contract_fake(kSndStreamFlushContract, snd_stream_flush_answer);
    contract_fake(kSndStreamNextBlockContract, snd_stream_next_block_empty_answer);
    // The bank file is the one block the sound code looks up (its damage check).
    contract_fake(kMemFindBlockContract, [](GuestCpuState& c) {
      EXPECT_EQ(arg<0>(c), kHeardBank);
      mem_find_block_answer(c, kHeardBankRecord);
    });
    // The front end's effects, bank and device opening are real.
    for (const uint32_t a : {kFePlaySound, kFeSoundSetVolume, kFeSoundHeldPlaying, kFeSoundStopHeld, kFeEffectsVolume,
                             kFeSoundOpen, kFeSoundsLoad, kFeSoundsFree}) {
      for (size_t i = 0; i < fe_sound_routine_count; ++i) {
        if (fe_sound_routines[i].address == a) dispatch_table_set(a, fe_sound_routines[i].routine);
      }
    }
    // The bank file as the file layer hands it out, and its release.
    BankEffectSpec held;
    held.id = kFeHeldEffect;
    held.sample.size = 2;
    for (uint32_t f = 0; f < 4000; ++f) {
      const int16_t s = (f / 8) % 2 == 0 ? kHeardAmplitude : static_cast<int16_t>(-kHeardAmplitude);
      held.sample.data.push_back(static_cast<uint8_t>(s & 0xFF));
      held.sample.data.push_back(static_cast<uint8_t>((s >> 8) & 0xFF));
    }
    held.sample.loop_length = 4000;
    // The screen's move and choice sounds: short and silent, so that only the test sound is heard.
    std::vector<BankEffectSpec> effects{held};
    for (uint32_t id : {71u, 72u, 73u}) {
      BankEffectSpec quiet;
      quiet.id = id;
      quiet.sample.size = 2;
      quiet.sample.data.assign(200, 0);
      effects.push_back(quiet);
    }
    // Every load reads the file afresh (the library's registration works on the loaded bytes).
    contract_fake(kFileLoadHandleContract, [this, bank = sound_bank_bytes(effects)](GuestCpuState& c) {
      ++bank_loads;
      guest_write(kHeardBank, bank.data(), static_cast<uint32_t>(bank.size()));
      guest_w32(kHeardBankRecord + kBlockData, kHeardBank);
      guest_w32(kHeardBankRecord + kBlockSize, static_cast<uint32_t>(bank.size()));
      guest_write(kHeardBankRecord + kBlockName, "sounds", 7);
      file_load_handle_answer(c, kHeardBankRecord);
    });
    contract_fake(kMemFreeHandleContract, [this](GuestCpuState&) { ++bank_frees; });
    // The emulated DirectSound behind the game's import slot, the sound start-up's neighbours.
    dsound_reset();
    dispatch_table_set(kTickSetPriorityHook, tick_set_priority_hook);
    install_routines(sys_wnd_routines, sys_wnd_routine_count);
    const EmuExport& create = emu_dsound_exports[0];
    import_slot_bind(kImportDirectSoundCreate, guest_stub_create(create.name, create.arg_count, create.function));
    contract_fake(kSysOnExitContract, sys_on_exit_answer).stack_words = 1;
    guest_w32(kDisplayObject + kDispWindow, 0x00010042);
    contract_fake(kDispGetWindowContract, disp_get_window_answer);
    FakeStub& wave = fake_stub("waveOutGetNumDevs", 0);
    wave.fn = [](uint32_t) { return 0u; };
    import_slot_bind(kImportWaveOutGetNumDevs, wave.address);
    // The scripted device and the audio thread, stepped here.
    g_heard_now = 0;
    platform_audio_script_begin();
    platform_audio_script_plug(4096);
    audio_thread_set_hooks({heard_now, heard_sleep, nullptr, nullptr});
    audio_thread_begin();
    audio_thread_pass();
    ASSERT_TRUE(audio_thread_view().device_open);
    // The device opened and the bank loaded as the front end has them when the screen opens.
    run_plain(kFeSoundOpen);
    run_plain(kFeSoundsLoad);
    ASSERT_GE(static_cast<int32_t>(guest_r32(kMenuSoundBank)), 0);
    heard_frames = platform_audio_script_record().frames_written;
    on_tick = [this](uint32_t) { device_tick(); };
    guest_w16(kSoundCapability, 1);
    guest_w16(rs(kRsMusicOn), 0);  // no music: only the test sound is heard
  }
  void TearDown() override {
    if (stepped) audio_thread_end();
    audio_thread_set_hooks({nullptr, nullptr, nullptr, nullptr});
    platform_audio_script_end();
    dsound_reset();
    AudioSettingsTest::TearDown();
  }

  void run_plain(uint32_t routine) {
    GuestCpuState& c = *guest_running;
    const uint32_t esp = c.esp;
    call(c, routine, file_layer_test::kCaller);
    EXPECT_EQ(c.esp, esp);
  }

  // One tick: the tick thread's sound service, then 10 ms of the device and a pass of the audio
  // thread; what the sink heard goes into `heard`, with the effects volume of the tick.
  void device_tick() {
    GuestCpuState& c = *guest_running;
    const GuestCpuState saved = c;
    if (guest_r32(kTickPriorityHook) == kSndTickService) call(c, kSndTickService, kTickThread);
    c = saved;
    platform_audio_script_play(480);
    audio_thread_pass();
    const uint64_t now_written = platform_audio_script_record().frames_written;
    const auto n = static_cast<uint32_t>(now_written - heard_frames);
    std::vector<float> got(2 * size_t{n});
    EXPECT_EQ(platform_audio_script_samples(heard_frames, n, got.data()), n);
    heard_frames = now_written;
    Tick t{guest_rs16(rs(kRsVolume112)), 0};
    for (float s : got) t.peak = std::max(t.peak, std::fabs(s));
    heard.push_back(t);
  }

  struct Tick {
    int16_t volume;  // the effects setting after the tick's pass
    float peak;      // the largest level heard in the tick
  };
  // The level heard in ticks where the effects volume had been `volume` for the 6 ticks before.
  std::vector<float> settled_levels(int16_t volume) const {
    std::vector<float> out;
    for (size_t i = 6; i < heard.size(); ++i) {
      bool settled = true;
      for (size_t k = i - 6; k <= i; ++k) settled = settled && heard[k].volume == volume;
      if (settled) out.push_back(heard[i].peak);
    }
    return out;
  }

  std::vector<Tick> heard;
  bool stepped = true;  // the audio thread runs step by step on this thread
  uint64_t heard_frames = 0;
  uint32_t bank_loads = 0, bank_frees = 0;
};

TEST_F(AudioHeardTest, TheTestSoundIsHeardAtEachVolumeTheEffectsSliderIsSetTo) {
  // The effects row selected from tick 2 on (its test sound held), clicks on its bar at the x of
  // each volume, then the left arrow held.
  struct Step {
    uint32_t tick;
    int32_t x;
    int16_t volume;
  };
  const Step steps[] = {{12, 398, 63}, {32, 352, 31}, {52, 306, 0}, {72, 444, 95}, {92, 490, 127}};
  mouse[2] = {320, static_cast<int32_t>(kBarYs[2])};
  for (const Step& s : steps) {
    mouse[s.tick - 3] = {s.x, static_cast<int32_t>(kBarYs[2])};
    buttons[s.tick] = 1;
    buttons[s.tick + 1] = 0;
  }
  leave_by_right_button(115);
  run();
  ASSERT_GE(heard.size(), 110u);
  ASSERT_LE(platform_audio_script_record().frames_written, uint64_t{kPlatformAudioScriptRecordCap})
      << "everything heard is kept by the sink";
  std::map<int16_t, float> level;
  for (const Step& s : steps) {
    SCOPED_TRACE(s.volume);
    const std::vector<float> levels = settled_levels(s.volume);
    ASSERT_GE(levels.size(), 10u) << "the volume held for a while";
    for (float l : levels) EXPECT_EQ(l, levels.front()) << "one level while the volume stays";
    level[s.volume] = levels.front();
  }
  EXPECT_EQ(level[0], 0.0f) << "volume 0 is silent";
  EXPECT_GT(level[127], 0.2f) << "full volume is loud";
  // The level follows the volume: louder for every larger volume, in proportion within the
  // rounding of the mixer's 7-bit gains.
  EXPECT_LT(level[31], level[63]);
  EXPECT_LT(level[63], level[95]);
  EXPECT_LT(level[95], level[127]);
  for (int16_t v : {31, 63, 95}) {
    EXPECT_NEAR(level[v] / level[127], v / 127.0, 0.04) << v;
  }
  // Heard at once: the new level two ticks after the click's pass at the latest (the library
  // mixes 480 frames ahead of the play cursor, 2.2 ticks at 22050 Hz), the old one before it.
  int16_t before = 127;
  for (const Step& s : steps) {
    SCOPED_TRACE(s.volume);
    size_t first = s.tick - 2;
    while (first < heard.size() && heard[first].volume != s.volume) ++first;
    ASSERT_LT(first + 2, heard.size());
    EXPECT_EQ(heard[first - 1].peak, level[before]);
    EXPECT_EQ(heard[first + 2].peak, level[s.volume]);
    before = s.volume;
  }
}

// The sound mode stepped while the audio thread runs on its own thread, the device playing on a
// third: the library shut down and started again under the mixing, then the test sound heard once
// (not twice, not lost), as many DirectSound buffers in use as before, and the screen goes on.
TEST_F(AudioHeardTest, TheSoundDeviceOpensAgainWhileTheAudioThreadMixes) {
  audio_thread_end();
  stepped = false;
  audio_thread_set_hooks({nullptr, nullptr, nullptr, nullptr});
  audio_thread_peak_take();  // what earlier mixing left
  audio_thread_start();
  std::atomic<bool> playing{true};
  std::thread device([&playing] {
    while (playing.load()) {
      platform_audio_script_play(48);
      std::this_thread::yield();
    }
  });
  const uint32_t buffers = dsound_buffers_in_use();
  guest_w16(rs(kRsSoundDevice), 1);
  hover(2, 5);
  press(20, kMenuKeyEnter);  // the mode steps, the device is opened again
  hover(60, 3);              // the effects row: its test sound held
  leave_by_right_button(130);
  uint32_t buffers_after = 0;
  float before_test_sound = -1, with_test_sound = -1;
  on_tick = [&](uint32_t t) {
    GuestCpuState& c = *guest_running;
    const GuestCpuState saved = c;
    if (guest_r32(kTickPriorityHook) == kSndTickService) call(c, kSndTickService, kTickThread);
    c = saved;
    // The screen keeps pace with the audio thread: each tick waits until it has written again
    // (however fast this machine runs either).
    const uint64_t written = platform_audio_script_record().frames_written;
    while (platform_audio_script_record().frames_written == written) std::this_thread::yield();
    if (t == 55) {
      buffers_after = dsound_buffers_in_use();
      before_test_sound = static_cast<float>(audio_thread_peak_take());
    }
    if (t == 120) with_test_sound = static_cast<float>(audio_thread_peak_take());
  };
  run();
  playing = false;
  device.join();
  audio_thread_stop();
  EXPECT_TRUE(audio_thread_stopped());
  EXPECT_EQ(rsw(kRsSoundDevice), 2) << "the mode stepped";
  EXPECT_EQ(count("popup " + std::to_string(kAudReopenFirst)), 1u);
  EXPECT_EQ(bank_frees, 1u) << "the bank freed once for the re-open";
  EXPECT_EQ(bank_loads, 2u) << "loaded at the start and again after the re-open";
  EXPECT_EQ(guest_r32(kDsPlaying), 1u);
  EXPECT_NE(guest_r32(kDsPrimary), 0u);
  EXPECT_EQ(buffers_after, buffers) << "the old buffers released, no second set";
  EXPECT_EQ(before_test_sound, 0.0f) << "nothing heard before the test sound";
  // One voice of the test sound at full volume, within the mixer's 8-bit steps (two would be
  // twice as loud).
  EXPECT_NEAR(with_test_sound, static_cast<float>(kHeardAmplitude) / 32768.0f, 1.0f / 256.0f)
      << "the test sound once, at full volume";
}

}  // namespace

// ---- the audio settings screen's frames as pixels ----
// The screen's shape file laid where the loader hands it out, its pictures found and drawn by the
// graphics library's real shape routines into fenced 8-bit bitmaps (the menu screen, the slider
// bitmap and the back buffer), and each presented frame compared pixel for pixel with a picture
// painted here from the screen's drawing rules; a mismatch writes both pictures as BMP files.
namespace {

using screenkit::Picture;

constexpr uint32_t kApArchive = 0x3800000;   // where the shape file loader puts the screen's file
constexpr uint32_t kApBack = 0x3300000;      // the back buffer's bitmap
constexpr uint32_t kApTables = 0x3C00000;    // row and column tables, 0x4000 apart

std::string ap_name(uint32_t n) {
  return {'A', static_cast<char>('a' + n / 26 % 26), static_cast<char>('a' + n % 26), '_'};
}

class AudioPixelTest : public AudioSettingsTest {
 protected:
  void SetUp() override {
    AudioSettingsTest::SetUp();
    screen.set_up(kScreenBitmap, kApBack, kApTables);
    screenkit::make_bitmap(kSliderBitmap, kAudSliderWidth, kAudSliderHeight, kApTables + 0x8000, 3);
    lay_art();
    contract_fake(kFeLoadShapeFileContract, [this](GuestCpuState& c) {
      note("load shapes " + std::to_string(c.eax));
      art.lay(kApArchive);
      live_archives.insert(kApArchive);
      c.eax = kApArchive;
    });
  }

  // Every picture the screen can name, at the name addresses of the game's data and of the value
  // tables the fixture points at.
  void lay_art() {
    uint32_t n = 0;
    auto add = [&](uint32_t name_at, int16_t w, int16_t h, int16_t x, int16_t y) {
      art.add(name_at, screenkit::pattern_image(ap_name(n), w, h, x, y, n));
      ++n;
    };
    add(kAudPaletteShape, 1, 1, 0, 0);
    add(kAudBackground, 600, 440, 20, 20);
    for (uint32_t i = 0; i < 3; ++i) {
      add(kAudSliderBackLit[i], kAudSliderWidth, kAudSliderHeight, 0, 0);
      add(kAudSliderBackPlain[i], kAudSliderWidth, kAudSliderHeight, 0, 0);
    }
    add(kAudSliderBar, 200, 17, 0, 0);
    for (uint32_t k = 0; k < kAudRowCount; ++k) add(kAudFrameLit + 8 * k, 300, 6, 170, static_cast<int16_t>(40 + 44 * k));
    for (uint32_t k = 0; k < 3; ++k) add(kAudFramePlainTop[k], 300, 6, 170, static_cast<int16_t>(40 + 44 * k));
    for (uint32_t k = 0; k < 5; ++k) add(kAudFramePlainLow + 8 * k, 300, 6, 170, static_cast<int16_t>(216 + 44 * k));
    add(kAudModeCover, 120, 30, 250, 320);
    add(kAudRaceSoundCover, 120, 30, 250, 360);
    for (uint32_t v = 0; v < 16; ++v) add(music_shape(v), 90, 24, 260, 50);
    for (uint32_t t = 0; t < 7; ++t) {
      for (uint32_t v = 0; v < 3; ++v) {
        add(0x4B2000 + 0x40 * t + 4 * v, 80, 20, static_cast<int16_t>(250 + 3 * t), static_cast<int16_t>(280 + 12 * t));
      }
    }
  }

  // ---- the reference painter ----
  void placed(uint32_t name) { screenkit::paint_placed(want, art.at(name)); }
  uint32_t entry(uint32_t table, uint32_t count, int32_t value) const {
    value = std::clamp(value, 0, static_cast<int32_t>(count) - 1);
    return guest_r32(table + 4 * static_cast<uint32_t>(value));
  }
  // The full redraw with row `selected` lit and the sliders at their positions (-1: the position
  // of the slider's volume), over the screen's bitmap as it was.
  void reference(uint32_t selected, std::array<int32_t, 3> positions = {-1, -1, -1}) {
    placed(kAudBackground);
    const uint32_t ys[3] = {141, 184, 227};
    const uint32_t offsets[3] = {kRsVolume108, kRsMusicVolume, kRsVolume112};
    for (uint32_t i = 0; i < 3; ++i) {
      Picture& s = slider;
      screenkit::paint(s, art.at(selected == 1 + i ? kAudSliderBackLit[i] : kAudSliderBackPlain[i]), 0, 0,
                       {0, s.w, 0, s.h});
      const int32_t position = positions[i] >= 0 ? positions[i] : audio_slider_position(rsw(offsets[i]));
      // The bar clipped to columns 6..199 of the slider (the clip's bottom lies below it).
      screenkit::paint(s, art.at(kAudSliderBar), position - 178, 6, {6, 200, 0, 100});
      screenkit::paint_picture(want, s, 300, static_cast<int32_t>(ys[i]));
    }
    placed(entry(kAudMusicTable, 16, rsw(kRsMusicOn)));
    if (selected <= 4) placed(kAudFrameLit + 8 * selected);
    placed(entry(selected == 4 ? kAudSpeechLit : kAudSpeechPlain, 2, rsw(kRsSpeech114)));
    if (selected == 5) placed(kAudFrameLit + 8 * 5);
    placed(entry(selected == 5 ? kAudModeLit : kAudModePlain, 3, rsw(kRsSoundDevice)));
    if (selected == 6) placed(kAudFrameLit + 8 * 6);
    placed(entry(selected == 6 ? kAudRaceSoundLit : kAudRaceSoundPlain, 2, rsw(kRsSound116)));
    if (selected == 7 || selected == 8) placed(kAudFrameLit + 8 * selected);
  }

  void expect_frame(const Picture& got, const std::string& what) {
    screenkit::expect_picture(got, want, "audio_settings " + what);
  }

  screenkit::PixelScreen screen;
  std::vector<Picture>& presented = screen.presented;
  screenkit::MenuArt art;
  Picture want, slider;
};

TEST_F(AudioPixelTest, EachFullRedrawIsTheReferencePictureWithItsRowLitAndItsSliders) {
  // The first frame with the music row lit; then the effects row under the pointer (its slider
  // lit), a click on its bar at x 398 (volume 63), and the frame after it.
  mouse[40] = {kAudSpotXs[3], kAudSpotYs[3]};
  mouse[80] = {398, static_cast<int32_t>(kBarYs[2])};
  buttons = {{100, 1}, {101, 0}};
  leave_by_right_button(200);
  want = screenkit::picture_of(kScreenBitmap);
  slider = screenkit::picture_of(kSliderBitmap);
  reference(0);
  run();
  ASSERT_GE(presented.size(), 3u);
  expect_frame(presented.front(), "first frame");
  EXPECT_EQ(rsw(kRsVolume112), 63);
  // The last frame before the exit: the effects row lit, its bar where the mouse clicked.
  reference(3, {-1, -1, 398 - 306});
  expect_frame(presented.back(), "after the click");
  for (uint32_t b : {kScreenBitmap, kSliderBitmap, kApBack}) EXPECT_TRUE(screenkit::fence_intact(b)) << std::hex << b;
}

}  // namespace
