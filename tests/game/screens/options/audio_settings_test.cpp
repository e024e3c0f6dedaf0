// The audio settings screen, driven by scripted keys, buttons and mouse moves: the sliders' closed
// forms (clicks at x 306, 307, 490, the volume-0 quirk), held arrows, the music step and its
// delayed start, the held test sound, the sound mode with the device opened again, the locked rows
// of the pause menu, and what cancel and Esc put back.
#include "tests/game/screens/options/options_fixture.h"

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
