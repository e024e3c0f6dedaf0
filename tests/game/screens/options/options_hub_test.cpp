// The options hub, driven by scripted keys, buttons and mouse moves: the three settings changed in
// place, the locked car options, the selection by keys (item 6 out of reach in linked play), the
// screens it opens, cancel and the race-type rules after a visit to the load and save screen.
#include "tests/game/screens/options/options_fixture.h"

using namespace options_test;

namespace {
// The items' rectangles' middle rows; the mouse spot table points there.
constexpr int32_t kHubSpotY[kOptItemCount] = {66, 150, 185, 220, 253, 288, 324, 365, 430, 430};
constexpr int32_t kHubSpotX[kOptItemCount] = {320, 320, 320, 320, 320, 320, 320, 320, 160, 480};
constexpr uint32_t kCredits = kScrCredits;

class OptionsHubTest : public OptionsScreenTest {
 protected:
  void SetUp() override {
    OptionsScreenTest::SetUp();
    for (uint32_t i = 0; i < kOptItemCount; ++i) {
      guest_w16(kOptSpotX + 2 * i, static_cast<uint16_t>(kHubSpotX[i]));
      guest_w16(kOptSpotY + 2 * i, static_cast<uint16_t>(kHubSpotY[i]));
    }
    // Value-shape tables: entry v of a table names the shape at table's own index + v.
    const uint32_t tables[6] = {kOptValueLit0, kOptValueLit1, kOptValueLit2, kOptValuePlain0, kOptValuePlain1, kOptValuePlain2};
    for (uint32_t t = 0; t < 6; ++t)
      for (uint32_t v = 0; v < 3; ++v) guest_w32(tables[t] + 4 * v, value_shape(t, v));
    audio = &contract_fake(kScrAudioSettingsContract, [this](GuestCpuState& c) { note("audio " + std::to_string(c.eax)); });
    credits = &contract_fake(kScrCreditsContract, [this](GuestCpuState& c) {
      note("credits " + std::to_string(c.eax));
      credits_answer(c);
    });
    guest_w32(kCursorX, 320);
    guest_w32(kCursorY, 66);
    guest_w16(rs(kRsMusicVolume), 90);
  }
  static uint32_t value_shape(uint32_t table, uint32_t v) { return 0x4B1000 + 0x40 * table + 4 * v; }
  uint32_t run() { return run_screen(kScrOptions, 0x1234); }
  // Moves the mouse to item k's spot at tick t.
  void hover(uint32_t t, uint32_t k) { mouse[t] = {kHubSpotX[k], kHubSpotY[k]}; }
  // A key pressed at tick t and let go one tick later.
  void press(uint32_t t, uint32_t key) {
    keys[t] = key;
    keys[t + 1] = 0;
  }
  // The items shown highlighted by the item-change repaints, in order.
  std::vector<uint32_t> highlighted() const {
    std::vector<uint32_t> out;
    for (size_t i = 0; i + 1 < draws.size(); ++i) {
      // an item change draws the previous item's plain look, then the selected item's lit look
      for (uint32_t k = 0; k < kOptItemCount; ++k)
        if (draws[i] == kOptItemPlain + 8 * k) {
          size_t j = i + 1;
          if (k < 3) ++j;  // its value shape
          for (uint32_t n = 0; j < draws.size() && n < kOptItemCount; ++n)
            if (draws[j] == kOptItemLit + 8 * n) out.push_back(n);
        }
    }
    return out;
  }
  int16_t rsw(uint32_t offset) const { return guest_rs16(rs(offset)); }
  FakeRoutine* audio = nullptr;
  FakeRoutine* credits = nullptr;
};

TEST_F(OptionsHubTest, WithoutInputItDrawsFadesInOnceAndLeavesAfter12000Ticks) {
  EXPECT_EQ(run(), 0u) << "eax is always 0";
  EXPECT_EQ(count("fade_in"), 1u);
  EXPECT_EQ(sounds, std::vector<uint32_t>{72}) << "no sound 71 for the first drawing";
  EXPECT_GE(now(), 12000u);
  EXPECT_LE(now(), 12002u);
  EXPECT_EQ(guest_r16(kLinkSettingsRefresh), 1u);
  EXPECT_EQ(moves.front(), kHubSpotY[0]) << "the mouse is put on item 0 first";
  // The first drawing: background, item 0 lit with its lit value, items 1 and 2 plain values.
  ASSERT_GE(draws.size(), 5u);
  EXPECT_EQ(draws[0], kOptBackground);
  EXPECT_EQ(draws[1], kOptItemLit);
  EXPECT_EQ(draws[2], value_shape(0, 0));
  EXPECT_EQ(draws[3], value_shape(4, 0));
  EXPECT_EQ(draws[4], value_shape(5, 0));
  EXPECT_EQ(draws[5], kScreenImage) << "then the screen bitmap goes to the back buffer";
  EXPECT_EQ(count("load file " + std::to_string(kOptCubeFile)), 1u);
  EXPECT_EQ(guest_r32(kInverseCubePointer), kCube);
  // Leaving: fade out, the cube and the shape file freed, the music filled ahead.
  const size_t out = find("fade_out");
  EXPECT_LT(out, find("free_cube", out));
  EXPECT_LT(find("free_cube", out), find("mem_free " + std::to_string(kArchive), out));
  EXPECT_LT(find("mem_free " + std::to_string(kArchive), out), find("prebuffer", out));
  EXPECT_EQ(link_sync->calls.size(), now()) << "every pass once the first drawing has faded in";
  for (const auto& r : reads) EXPECT_EQ(r.second, kSiteOptionsMenuKey);
}

TEST_F(OptionsHubTest, ChoosingTheValueItemsTogglesThemUnlessTheCarDoesNotOfferThem) {
  struct Case {
    uint32_t item;
    int16_t before;
    int16_t after_one, after_two;
  };
  const Case cases[] = {
      {0, 0, 1, 0}, {0, 1, 0, 1}, {1, 0, 1, 0}, {1, 2, 2, 2}, {2, 1, 0, 1}, {2, 2, 2, 2},
  };
  const uint32_t words[3] = {kRsSetting142, kRsSetting144, kRsSetting134};
  for (const Case& k : cases) {
    SCOPED_TRACE("item " + std::to_string(k.item) + " from " + std::to_string(k.before));
    fresh_run();
    guest_w16(rs(kRsSetting142), 0);
    guest_w16(rs(kRsSetting144), 0);
    guest_w16(rs(kRsSetting134), 0);
    guest_w16(rs(words[k.item]), static_cast<uint16_t>(k.before));
    guest_w16(rs(kRsSetting132), 7);
    hover(2, k.item);
    press(10, kMenuKeyEnter);
    std::vector<int16_t> seen;
    std::vector<int16_t> seen132;
    // Observe after each choice through the pump: at tick 40 and at tick 80.
    press(60, kMenuKeyEnter);
    keys[100] = kMenuKeyEsc;  // leaves: Esc cancels, so look before
    on_tick = [&, this](uint32_t t) {
      if (t == 40 || t == 80) {
        seen.push_back(rsw(words[k.item]));
        seen132.push_back(rsw(kRsSetting132));
      }
    };
    run();
    ASSERT_EQ(seen.size(), 2u);
    EXPECT_EQ(seen[0], k.after_one);
    EXPECT_EQ(seen[1], k.after_two);
    if (k.item == 0) {
      EXPECT_EQ(seen132[0], k.after_one == 0 ? 1 : 0) << "+132 is 1 while +142 is 0";
      EXPECT_EQ(seen132[1], k.after_two == 0 ? 1 : 0);
    } else {
      EXPECT_EQ(seen132[0], 7) << "+132 follows item 0 only";
    }
    // Esc put every word back.
    EXPECT_EQ(rsw(words[k.item]), k.before);
    EXPECT_EQ(rsw(kRsSetting132), 7);
    const bool offered = k.before != 2;
    // Sound 72 for each choice; sound 71 when a toggled value marks the item changed.
    size_t moves71 = 0;
    for (uint32_t s : sounds) moves71 += s == 71;
    EXPECT_EQ(moves71, (k.item == 0 ? 0u : 1u) + (offered ? 2u : 0u)) << "hover, then the redraw of each toggle";
    EXPECT_EQ(count("click"), 2u);
    if (offered) {
      // The new value at once, then by the item-change repaint and the full redraw after it.
      EXPECT_EQ(drawn(value_shape(k.item, static_cast<uint32_t>(k.after_one))), 3u);
    }
  }
}

TEST_F(OptionsHubTest, ArrowKeysWrapAndStepOverItemSixInLinkedPlay) {
  struct Case {
    bool linked;
    std::vector<uint32_t> keys;
    std::vector<uint32_t> path;  // items selected in turn
  };
  const Case cases[] = {
      {false, {kMenuKeyUp}, {8}},
      {false, {kMenuKeyUp, kMenuKeyRight, kMenuKeyUp}, {8, 9, 7}},
      {false, {kMenuKeyUp, kMenuKeyDown}, {8, 0}},
      {false, {kMenuKeyUp, kMenuKeyLeft, kMenuKeyDown}, {8, 9, 0}},
      {false, {kMenuKeyDown, kMenuKeyDown, kMenuKeyDown, kMenuKeyDown, kMenuKeyDown, kMenuKeyDown},
       {1, 2, 3, 4, 5, 6}},
      {false, {kMenuKeyLeft, kMenuKeyRight, kMenuKeyDown}, {1}},
      {true, {kMenuKeyDown, kMenuKeyDown, kMenuKeyDown, kMenuKeyDown, kMenuKeyDown, kMenuKeyDown, kMenuKeyUp,
              kMenuKeyUp},
       {1, 2, 3, 4, 5, 7, 5, 4}},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(::testing::PrintToString(k.keys) + (k.linked ? " linked" : ""));
    fresh_run();
    guest_w16(kLinkModeWord, k.linked ? 1 : 0);
    guest_w32(kCursorX, 320);
    guest_w32(kCursorY, 66);
    uint32_t t = 10;
    for (uint32_t key : k.keys) {
      press(t, key);
      t += 40;
    }
    keys[t] = kMenuKeyEsc;
    run();
    std::vector<uint32_t> lit = highlighted();
    EXPECT_EQ(lit, k.path);
    EXPECT_EQ(drawn(kOptLinkOverlay) > 0, k.linked);
  }
}

TEST_F(OptionsHubTest, InLinkedPlayTheMouseOverItemSixLeavesTheSelection) {
  guest_w16(kLinkModeWord, 1);
  hover(5, 5);
  hover(20, 6);
  hover(40, 7);
  keys[80] = kMenuKeyEsc;
  run();
  EXPECT_EQ(highlighted(), (std::vector<uint32_t>{5, 7}));
  guest_w16(kLinkModeWord, 0);
  fresh_run();
  guest_w32(kCursorY, 66);
  hover(5, 5);
  hover(20, 6);
  hover(40, 7);
  keys[80] = kMenuKeyEsc;
  run();
  EXPECT_EQ(highlighted(), (std::vector<uint32_t>{5, 6, 7}));
}

TEST_F(OptionsHubTest, AHeldKeyActsOnceThenEvery26TicksAndAHeldButtonOnce) {
  keys = {{10, kMenuKeyDown}, {100, 0}, {3000, kMenuKeyEsc}};
  run();
  EXPECT_EQ(highlighted(), (std::vector<uint32_t>{1, 2, 3, 4})) << "at ticks 10, 36, 62 and 88";
  const std::vector<uint32_t> t = ticks_of("pointer_hide");
  EXPECT_EQ(t, (std::vector<uint32_t>{10, 36, 62, 88}));

  // The left button held over item 0 toggles it once.
  fresh_run();
  guest_w32(kCursorY, 66);
  keys = {{3000, kMenuKeyEsc}};
  buttons = {{10, 1}, {200, 0}};
  std::vector<int16_t> at_end;
  on_tick = [&, this](uint32_t n) {
    if (n == 2999) at_end.push_back(rsw(kRsSetting142));
  };
  run();
  ASSERT_EQ(at_end.size(), 1u);
  EXPECT_EQ(at_end[0], 1);
}

TEST_F(OptionsHubTest, TheScreensItOpensGetEax0AndTheHubComesBackFadedIn) {
  struct Case {
    uint32_t item;
    std::string opened;
  };
  const Case cases[] = {{3, "audio 0"}, {4, "race options 0"}, {5, "key assignment 0"}};
  for (const Case& k : cases) {
    SCOPED_TRACE(k.opened);
    fresh_run();
    hover(2, k.item);
    keys = {{10, kMenuKeyEnter}, {11, 0}, {100, kMenuKeyEsc}};
    run();
    const size_t opened = find(k.opened);
    ASSERT_LT(opened, log.size());
    EXPECT_EQ(log[opened - 2], "fade_out");
    EXPECT_EQ(log[opened - 1], "free_cube");
    EXPECT_EQ(count("load file " + std::to_string(kOptCubeFile)), 2u) << "the cube again after the screen";
    EXPECT_EQ(count("fade_in"), 2u);
    EXPECT_EQ(count("palette"), 3u) << "set-up and each fade-in";
    EXPECT_EQ(shape_loads, 1) << "the shape file stays";
    shape_loads = 0;
  }
}

TEST_F(OptionsHubTest, TheCreditsGetTheirMusicFromTheHubsCallSite) {
  hover(2, 7);
  keys = {{10, kMenuKeyEnter}, {11, 0}, {100, kMenuKeyEsc}};
  run();
  const size_t start = find("music_start " + std::to_string(kOptCreditsMusic));
  ASSERT_LT(start, log.size());
  EXPECT_EQ(log[start - 4], "fade_out");
  EXPECT_EQ(log[start - 3], "free_cube");
  EXPECT_EQ(log[start - 2], "music_fade_out");
  EXPECT_EQ(log[start - 1], "music_close");
  EXPECT_EQ(log[start + 1], "credits 0");
  EXPECT_EQ(log[start + 2], "music_fade_out");
  EXPECT_EQ(log[start + 3], "music_close");
  EXPECT_EQ(log[start + 4], "menu_music");
  EXPECT_EQ(music_start_returns, std::vector<uint32_t>{kSiteCreditsMusic});
}

TEST_F(OptionsHubTest, CancelAndEscPutTheThreeSettingsBackButKeepWhatOtherScreensChanged) {
  for (uint32_t way : {0u, 1u}) {
    SCOPED_TRACE(way == 0 ? "cancel" : "Esc");
    fresh_run();
    guest_w16(rs(kRsSetting142), 1);
    guest_w16(rs(kRsSetting132), 0);
    guest_w16(rs(kRsSetting144), 0);
    guest_w16(rs(kRsSetting134), 1);
    audio->body = [](GuestCpuState&) { guest_w16(rs(kRsMusicVolume), 55); };
    hover(2, 0);
    press(10, kMenuKeyEnter);  // +142 and +132 flip
    hover(20, 1);
    press(30, kMenuKeyEnter);  // +144 flips
    hover(40, 2);
    press(50, kMenuKeyEnter);  // +134 flips
    hover(60, 3);
    press(70, kMenuKeyEnter);  // the audio screen changes the music volume
    if (way == 0) {
      hover(100, 9);
      press(110, kMenuKeyEnter);
    } else {
      keys[110] = kMenuKeyEsc;
    }
    run();
    EXPECT_EQ(rsw(kRsSetting142), 1);
    EXPECT_EQ(rsw(kRsSetting132), 0);
    EXPECT_EQ(rsw(kRsSetting144), 0);
    EXPECT_EQ(rsw(kRsSetting134), 1);
    EXPECT_EQ(rsw(kRsMusicVolume), 55);
    EXPECT_EQ(count("fade_to 55"), 1u);
    EXPECT_EQ(load_save->calls.size(), 0u);
  }
}

TEST_F(OptionsHubTest, AfterALoadTheRaceTypeRulesApplyOnEveryWayOutButCancel) {
  struct Case {
    const char* what;
    int16_t race_type, track, opponent;
    bool linked;
    uint32_t way;  // 0 done, 1 deadline, 2 right button, 3 link barrier, 4 cancel, 5 Esc, 6 done without a load
    int16_t opponent_after, car_after, laps_after, segment_after, word164_after;
  };
  guest_w16(kTrackDefaultCars + 2 * 5, 4);
  guest_w16(kTrackDefaultCars + 2 * 8, 6);
  const Case cases[] = {
      {"type 3 on track 5", 3, 5, 2, false, 0, 10, 4, 6, 1, 0},
      {"type 3 on track 8", 3, 8, 2, false, 0, 10, 6, 8, 1, 0},
      {"type 3 by the deadline", 3, 5, 2, false, 1, 10, 4, 6, 1, 0},
      {"type 3 by the right button", 3, 5, 2, false, 2, 10, 4, 6, 1, 0},
      {"type 3 by the barrier", 3, 5, 2, false, 3, 10, 4, 6, 1, 0},
      {"type 3 cancelled", 3, 5, 2, false, 4, 2, 1, 3, 0, 0},
      {"type 3 by Esc", 3, 5, 2, false, 5, 2, 1, 3, 0, 0},
      {"type 3 without a load", 3, 5, 2, false, 6, 2, 1, 3, 0, 0},
      {"type 0", 0, 2, 2, false, 0, 9, 1, 3, 0, 0},
      {"type 2", 2, 2, 2, false, 0, 8, 1, 3, 0, 0},
      {"type 2 linked", 2, 2, 2, true, 0, 2, 1, 3, 0, 8},
      {"type 1, opponent 9", 1, 2, 9, false, 0, 1, 1, 3, 0, 0},
      {"type 1, opponent 7", 1, 2, 7, false, 0, 7, 1, 3, 0, 0},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.what);
    fresh_run();
    guest_w16(kLinkModeWord, 0);
    guest_w16(rs(kRsCarChoice), 1);
    guest_w16(rs(kRsLaps), 3);
    guest_w16(rs(kRsSegmentChoice), 0);
    guest_w16(rs(kRsSetting164), 0);
    guest_w16(rs(kRsRaceType), 1);
    on_load_save = [&k] {
      guest_w16(rs(kRsRaceType), static_cast<uint16_t>(k.race_type));
      guest_w16(rs(kRsTrack), static_cast<uint16_t>(k.track));
      guest_w16(rs(kRsOpponentCar), static_cast<uint16_t>(k.opponent));
    };
    if (k.way == 6) {
      on_load_save();
    } else {
      hover(2, 6);
      press(10, kMenuKeyEnter);
    }
    // Linked play begins after the load (item 6 is out of reach in it).
    on_tick = [&k](uint32_t t) {
      if (t == 50 && k.linked) guest_w16(kLinkModeWord, 1);
    };
    const uint32_t leave = 200;
    switch (k.way) {
      case 0:
      case 6:
        hover(leave - 20, 8);
        press(leave, kMenuKeyEnter);
        break;
      case 2:
        buttons = {{leave, 2}, {leave + 1, 0}};
        break;
      case 3:
        link_barrier_at[leave] = true;
        break;
      case 4:
        hover(leave - 20, 9);
        press(leave, kMenuKeyEnter);
        break;
      case 5:
        keys[leave] = kMenuKeyEsc;
        break;
      default:
        break;
    }
    run();
    if (k.way != 6) {
      EXPECT_EQ(load_save->calls.size(), 1u);
      EXPECT_EQ(load_save->calls.back().regs.eax, 0u);
      EXPECT_EQ(shape_loads, 2) << "the shape file loaded again after the load and save screen";
    }
    load_save->calls.clear();
    EXPECT_EQ(rsw(kRsOpponentCar), k.opponent_after);
    EXPECT_EQ(rsw(kRsCarChoice), k.car_after);
    EXPECT_EQ(rsw(kRsLaps), k.laps_after);
    EXPECT_EQ(rsw(kRsSegmentChoice), k.segment_after);
    EXPECT_EQ(rsw(kRsSetting164), k.word164_after);
    EXPECT_EQ(count("car_options"), k.race_type == 3 && k.opponent_after == 10 ? 1u : 0u);
  }
}

TEST_F(OptionsHubTest, TheBottomRowsGapAndItsLastLineAreAsTheHotSpotsSay) {
  // x 322 in the bottom row selects nothing; y 480 belongs to item 8 only.
  mouse[5] = {160, 430};
  mouse[20] = {322, 430};
  mouse[40] = {500, 480};
  mouse[60] = {300, 480};
  keys[100] = kMenuKeyEsc;
  run();
  EXPECT_EQ(highlighted(), (std::vector<uint32_t>{8}));
}
}  // namespace

namespace {
// The hub with the component's own audio screen and credits pages behind items 3 and 7.
TEST_F(OptionsHubTest, TheRealAudioScreenAndCreditsComeAndGo) {
  install_routines(options_routines, options_routine_count);
  for (uint32_t i = 0; i < kAudRowCount; ++i) {
    guest_w16(kAudSpotX + 2 * i, 320);
    guest_w16(kAudSpotY + 2 * i, 68);
  }
  dispatch_table_set(kRtSprintf, rt_sprintf);
  guest_string_write(kCreditsPagePattern, "p%d");
  guest_w16(rs(kRsMusicOn), 2);
  guest_w16(rs(kRsSpeech114), 1);
  hover(2, 3);
  press(10, kMenuKeyEnter);   // the audio screen
  press(40, kMenuKeyEnter);   // its row 0: the music steps to 3
  keys[80] = kMenuKeyEsc;     // and Esc puts it back
  keys[81] = 0;
  hover(120, 7);
  press(130, kMenuKeyEnter);  // the credits
  keys[170] = kMenuKeyEsc;    // leave them on page 1
  keys[171] = 0;
  keys[250] = kMenuKeyEsc;    // and the hub
  EXPECT_EQ(run(), 0u);
  EXPECT_EQ(rsw(kRsMusicOn), 2) << "Esc in the audio screen restored it";
  EXPECT_EQ(count("fade_in"), 3u + 1u + 1u) << "the hub three times, the audio screen and one page";
  EXPECT_EQ(music_start_returns, std::vector<uint32_t>{kSiteCreditsMusic});
  EXPECT_EQ(count("bmp_destroy"), 1u) << "the audio screen's slider bitmap";
  const size_t credits_end = find("note_position", find("music_start " + std::to_string(kOptCreditsMusic)));
  EXPECT_EQ(log[credits_end + 1], "music_fade_out");
  EXPECT_EQ(log[credits_end + 2], "music_close");
  EXPECT_EQ(log[credits_end + 3], "menu_music");
  EXPECT_EQ(guest_r16(kLinkSettingsRefresh), 1u);
}
}  // namespace
