// Control Central in single play: the set-up, the composition against a model of the screen's
// rules, the idle time-out, the items by keys and mouse, the arrows' wraps, the typed codes, the
// race event with the screen built again after it, and the screens it opens.
#include "enhance/extra_track/extra_track_state.h"
#include "enhance/fixes/fix_unlock.h"
#include "host/config/host_switches.h"
#include "tests/game/screens/control/control_central_fixture.h"
#include "tests/kit/captured_log.h"

namespace {

class CcSingleTest : public ControlCentralTest {
 protected:
  void SetUp() override {
    ControlCentralTest::SetUp();
    set(kRsRaceType, 1);
    set(kRsTrack, 2);
    set(kRsCarChoice, 3);
    set(kRsOpponentCar, 4);
  }
  // What one composition draws for the settings now, as the screen's rules give it (no linked
  // play, pictures loaded as `pictures` names them, the highlight of `item` with `arrow`).
  std::vector<std::string> composition(const std::string& track_pic, const std::string& car_pic,
                                       const std::string& opp_pic, const std::string& type_pic, int item,
                                       int arrow) const {
    std::vector<std::string> out = {"begin 0", "ccmain.shp:back", "ccmain.shp:lonl", track_pic + ":pict",
                                    car_pic + ":pict", opp_pic + ":pict", type_pic + ":pict"};
    static const char* const kKeyed[4][3] = {{"o0hl", "o0lf", "o0rt"},
                                             {"c1hl", "c1lf", "c1rt"},
                                             {"t2hl", "t2lf", "t2rt"},
                                             {"r3hl", "r3lf", "r3rt"}};
    static const char* const kPlaced[10] = {"", "", "", "", "i4hl", "i5hl", "chat", "i7hl", "", "koth"};
    if (item >= 0 && item <= 3) {
      out.push_back(std::string("keyed ccmain.shp:") + kKeyed[item][0]);
      if (arrow > 0) out.push_back(std::string("keyed ccmain.shp:") + kKeyed[item][arrow]);
    } else if (item != 8) {
      out.push_back(std::string("ccmain.shp:") + kPlaced[item]);
    }
    return out;
  }
  static std::vector<std::string> slice(const std::vector<std::string>& v, size_t from, size_t n) {
    return std::vector<std::string>(v.begin() + static_cast<long>(from), v.begin() + static_cast<long>(from + n));
  }
};

TEST_F(CcSingleTest, WithoutInputTheScreenEnds12000TicksAfterItsFirstPresentation) {
  EXPECT_EQ(run(), kControlResultIdle);
  // Three service ticks in the set-up; the first pass presents at tick 3 (the present's vertical
  // blank takes a tick) and arms the deadline at tick 4.
  EXPECT_GE(now(), 4u + 12000u);
  EXPECT_LE(now(), 4u + 12001u) << "the end check of the pass that reaches the deadline";
  EXPECT_EQ(sounds, (std::vector<uint32_t>{71, 72})) << "the first pass's change, then the time-out";
  EXPECT_EQ(count("fade_in"), 1u);
  EXPECT_EQ(count("sounds_free"), 1u);
  EXPECT_EQ(count("fade_out"), 1u);
  EXPECT_EQ(count("free_cube"), 1u) << "the release frees the inverse colour cube";
  EXPECT_EQ(freed.size(), 5u) << "the four pictures and the main art";
  EXPECT_EQ(guest_r16(kPictureKeyTrack), static_cast<uint16_t>(kPictureKeyNone));
  EXPECT_EQ(setting(kRsLaps), 4) << "track 2, short";
}

TEST_F(CcSingleTest, TheFirstCompositionAndItsPresentationFollowTheScreensRules) {
  leave_at(10);
  EXPECT_EQ(run(), kControlResultLeft);
  ASSERT_GE(draws.size(), 14u);
  EXPECT_EQ(slice(draws, 0, 8), composition("art/trk2.shp", "art/car3.shp", "art/opp4.shp", "art/rty1.shp", 1, 0));
  EXPECT_EQ(draws[8], "bitmap 0") << "the screen bitmap on the back buffer";
  // The first pass's change (track and race type seen for the first time): the race item and the
  // item's second highlight (nothing for item 1) into the screen bitmap, then a new composition.
  EXPECT_EQ(draws[9], "begin 0");
  EXPECT_EQ(draws[10], "ccmain.shp:race");
  EXPECT_EQ(slice(draws, 11, 8), composition("art/trk2.shp", "art/car3.shp", "art/opp4.shp", "art/rty1.shp", 1, 0));
  // Pictures are loaded once while their keys match.
  size_t track_loads = 0;
  for (const std::string& f : files) track_loads += f == "art/trk2.shp";
  EXPECT_EQ(track_loads, 1u);
  EXPECT_EQ(files[0], "ccmain.shp");
  EXPECT_EQ(count("load cube.dat"), 1u);
  EXPECT_EQ(count("text_colours"), 1u);
  EXPECT_EQ(count("build_cube"), 1u);
}

TEST_F(CcSingleTest, HoverOverAnArrowDrawsItsShapeAndEachChangeSounds) {
  mouse_at = {{5, {315, 195}}, {8, {100, 150}}, {11, {470, 300}}, {14, {320, 470}}};
  leave_at(20);
  run();
  // Item 1's right arrow, item 1 without an arrow, item 2, nothing; then Esc.
  EXPECT_EQ(sounds, (std::vector<uint32_t>{71, 71, 71, 71, 72}));
  bool right_arrow = false;
  for (const std::string& d : draws) right_arrow |= d == "keyed ccmain.shp:c1rt";
  EXPECT_TRUE(right_arrow);
}

TEST_F(CcSingleTest, RaceType3NeverTimesOutAndEscLeaves) {
  set(kRsRaceType, 3);
  leave_at(13000);
  EXPECT_EQ(run(), kControlResultLeft);
  EXPECT_GE(now(), 13000u);
  EXPECT_LE(now(), 13003u);
  EXPECT_EQ(count("flush"), 1u);
}

TEST_F(CcSingleTest, TheSetUpAppliesTheUnlockLevelFromNothing) {
  struct Case {
    const char* name;
    int16_t level, track, car;
    uint32_t mirrored, rally, bonus;
    int16_t track_after, car_after;
  };
  const Case cases[] = {
      {"level 0 takes the bonus track and car 11 away", 0, 8, 11, 0, 0, 0, 0, 0},
      {"level 1", 1, 8, 5, 1, 0, 1, 8, 5},
      {"level 2", 2, 8, 11, 1, 1, 1, 8, 0},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.name);
    TearDown();
    SetUp();
    guest_w16(kUnlockLevel, static_cast<uint16_t>(k.level));
    set(kRsTrack, k.track);
    set(kRsCarChoice, k.car);
    guest_w32(kMirroredUnlock, 1);  // typed before: the set-up starts from nothing
    guest_w32(kRallyUnlock, 1);
    guest_w32(kRallyFlag, 1);
    guest_w32(kBonusTrackOpener, 1);
    leave_at(5);
    run();
    // The set-up gives the bonus-track word the level; race type 1 applied then opens it as 1.
    EXPECT_EQ(guest_r32(kMirroredUnlock), k.mirrored);
    EXPECT_EQ(guest_r32(kRallyUnlock), k.rally);
    EXPECT_EQ(guest_r32(kBonusTrackWord), k.bonus);
    EXPECT_EQ(guest_r32(kBonusTrackOpener), 0u);
    EXPECT_EQ(guest_r32(kRallyFlag), 0u);
    EXPECT_EQ(setting(kRsTrack), k.track_after);
    EXPECT_EQ(setting(kRsCarChoice), k.car_after);
    EXPECT_EQ(word(kSpecialCarWord), k.level > 0 ? 1 : 0);
  }
}

TEST_F(CcSingleTest, WithTheNoDrivingFlagTheScreenStartsOnItem5) {
  guest_w16(kLinkWatchOnly, 1);
  leave_at(5);
  run();
  ASSERT_GE(moves.size(), 2u);
  EXPECT_EQ(moves[0], (std::pair<int32_t, int32_t>{170, 214}));
  EXPECT_EQ(moves[1], (std::pair<int32_t, int32_t>{item_x[5], item_y[5]}));
  bool notice = false;
  for (const Text& t : texts) notice |= t.x == 32 && t.y == 122 && t.colour == kTextSelectRed;
  EXPECT_TRUE(notice) << "the red notice over the car picture";
}

TEST_F(CcSingleTest, UpAndDownRunTheTablesBlocksAndAForeignEntryRunsTheImagesCode) {
  // From item 1: Down (0x436312) gives 3, Down (0x436687) gives 4, Up (0x43644E) gives 3,
  // Up (0x43635C) gives 1, Right on item 5 runs the image's own code.
  press(5, kMenuKeyDown);
  press(10, kMenuKeyDown);
  press(15, kMenuKeyUp);
  press(20, kMenuKeyUp);
  leave_at(30);
  run();
  std::vector<std::pair<int32_t, int32_t>> expected = {{170, 214}, {item_x[1], item_y[1]}};
  for (int item : {3, 4, 3, 1}) expected.push_back({item_x[item], item_y[item]});
  EXPECT_EQ(moves, expected);
  EXPECT_EQ(count("pointer_hide"), 4u);
  EXPECT_TRUE(foreign->calls.empty());

  TearDown();
  SetUp();
  guest_w16(kLinkWatchOnly, 1);  // starts on item 5
  press(5, kMenuKeyRight);
  leave_at(10);
  run();
  ASSERT_EQ(foreign->calls.size(), 1u);
  EXPECT_EQ(foreign->calls[0].return_address, kScrControlCentral);
}

TEST_F(CcSingleTest, AHeldArrowRepeatsAfter25TicksAndEnterDoesNot) {
  // Right on item 1 steps the car; held from tick 10 to 200. Only ticks that pass between the
  // blink's lap and the key's lap count toward the repeat: here the vertical blank of each
  // recomposition that a step asks for.
  guest_w16(kUnlockLevel, 1);  // the special car after car 7
  set(kRsCarChoice, 6);
  keys = {{10, kMenuKeyRight}, {200, 0}};
  leave_at(210);
  run();
  ASSERT_GE(option_ticks.size(), 2u);
  EXPECT_GE(option_ticks[0], 10u);
  EXPECT_LE(option_ticks[0], 12u);
  for (size_t i = 1; i < option_ticks.size(); ++i) EXPECT_GT(option_ticks[i] - option_ticks[i - 1], 25u) << i;
  EXPECT_LE(option_ticks.size(), 8u);
  static constexpr int16_t kCycle[9] = {6, 7, 11, 0, 1, 2, 3, 4, 5};
  EXPECT_EQ(setting(kRsCarChoice), kCycle[option_ticks.size() % 9]);

  TearDown();
  SetUp();
  set(kRsRaceType, 2);
  mouse_at = {{4, {200, 150}}};  // on item 1, not its arrows: Enter opens the showcase
  keys = {{10, kMenuKeyEnter}, {70, 0}};
  leave_at(80);
  run();
  EXPECT_EQ(showcase->calls.size(), 1u) << "Enter held does not repeat";
  EXPECT_GT(count("click"), 20u) << "the feedback shows on every pass the key is held";
}

TEST_F(CcSingleTest, TheArrowsWrapAsTheRulesSay) {
  struct Case {
    const char* name;
    int16_t race_type, track, item;
    uint32_t key;
    int16_t special;
    uint32_t offset;  // the word stepped
    std::vector<int16_t> from, to;
  };
  const Case cases[] = {
      {"opponent next, race type 2", 2, 2, 0, kMenuKeyRight, 0, kRsOpponentCar, {7, 8, 11}, {8, 0, 0}},
      {"opponent next, race type 1", 1, 2, 0, kMenuKeyRight, 0, kRsOpponentCar, {6, 7, 11}, {7, 0, 0}},
      {"opponent previous, race type 2", 2, 2, 0, kMenuKeyLeft, 0, kRsOpponentCar, {0, 11, 5}, {8, 8, 4}},
      {"opponent previous, race type 1", 1, 2, 0, kMenuKeyLeft, 0, kRsOpponentCar, {0, 11, 5}, {7, 7, 4}},
      {"car next with the special car", 1, 2, 1, kMenuKeyRight, 1, kRsCarChoice, {7, 11, 5}, {11, 0, 6}},
      {"car next without it", 1, 2, 1, kMenuKeyRight, 0, kRsCarChoice, {7}, {0}},
      {"car previous with the special car", 1, 2, 1, kMenuKeyLeft, 1, kRsCarChoice, {0, 11}, {11, 7}},
      {"car previous without it", 1, 2, 1, kMenuKeyLeft, 0, kRsCarChoice, {0}, {7}},
      {"race type 3, track 4: cars 3..5", 3, 4, 1, kMenuKeyRight, 0, kRsCarChoice, {3, 4, 5}, {4, 5, 3}},
      {"race type 3, track 4, back", 3, 4, 1, kMenuKeyLeft, 0, kRsCarChoice, {3}, {5}},
      {"race type 3, track 0, back", 3, 0, 1, kMenuKeyLeft, 0, kRsCarChoice, {0}, {2}},
      {"race type 3, track 6, next", 3, 6, 1, kMenuKeyRight, 0, kRsCarChoice, {7}, {6}},
      {"race type 3, track 6, back", 3, 6, 1, kMenuKeyLeft, 0, kRsCarChoice, {6}, {7}},
  };
  for (const Case& k : cases) {
    for (size_t i = 0; i < k.from.size(); ++i) {
      SCOPED_TRACE(std::string(k.name) + " from " + std::to_string(k.from[i]));
      TearDown();
      SetUp();
      set(kRsRaceType, k.race_type);
      set(kRsTrack, k.track);
      mouse_at = {{4, {item_x[k.item], item_y[k.item]}}};
      // After the first passes (the race type applied), the word is set and the key pressed.
      at_tick[5] = [&k, i] {
        guest_w16(kSpecialCarWord, static_cast<uint16_t>(k.special));
        guest_w16(rs(k.offset), static_cast<uint16_t>(k.from[i]));
      };
      press(7, k.key);
      at_tick[11] = [this, &k] { seen = setting(k.offset); };
      leave_at(13);
      run();
      EXPECT_EQ(seen, k.to[i]);
    }
  }
}

TEST_F(CcSingleTest, ClickingThePicturesOpensTheirScreensUnderTheirConditions) {
  // The track picture opens the track selection, but not on track 9.
  mouse_at = {{4, {440, 270}}};
  click(10);
  leave_at(20);
  run();
  EXPECT_EQ(track_select->calls.size(), 1u);
  EXPECT_EQ(count("fade_in"), 2u) << "the screen is faded in again after it";
  EXPECT_EQ(count("free_cube"), 2u) << "the track selection's, then the release";
  EXPECT_EQ(count("load cube.dat"), 2u);

  TearDown();
  SetUp();
  guest_w32(kTenthTrackWord, 1);
  set(kRsTrack, 9);
  mouse_at = {{4, {440, 270}}};
  click(10);
  leave_at(20);
  run();
  EXPECT_TRUE(track_select->calls.empty());
  EXPECT_EQ(files[1], "art/trk9.shp");

  // The race type picture opens the standings only with a series result.
  for (const bool raced : {false, true}) {
    TearDown();
    SetUp();
    if (raced) guest_w16(kTracksCompleted + 2 * 5, 1);
    mouse_at = {{4, {200, 320}}};
    click(10);
    leave_at(20);
    run();
    EXPECT_EQ(standings->calls.size(), raced ? 1u : 0u);
    if (raced) {
      EXPECT_EQ(standings->calls[0].regs.eax, 0u);
    }
  }
}

TEST_F(CcSingleTest, TheOpponentsShowcaseLendsItTheCarWord) {
  set(kRsRaceType, 2);  // applied in the first pass: the opponent word becomes the mark 8
  set(kRsCarChoice, 2);
  at_tick[5] = [] { guest_w16(rs(kRsOpponentCar), 5); };
  showcase->body = contract_body(kScrCarShowcaseContract, [this](GuestCpuState&) {
    shown = setting(kRsCarChoice);
    set(kRsCarChoice, 6);  // the player looked on to car 6
  });
  mouse_at = {{4, {450, 110}}};
  click(10);
  leave_at(20);
  run();
  ASSERT_EQ(showcase->calls.size(), 1u);
  EXPECT_EQ(shown, 5);
  EXPECT_EQ(setting(kRsOpponentCar), 6);
  EXPECT_EQ(setting(kRsCarChoice), 2);
  EXPECT_EQ(count("music_fade"), 1u);
  EXPECT_EQ(count("menu_music"), 1u);
}

TEST_F(CcSingleTest, TheOptionsRunBetweenARelaseAndARebuildAndAChangedRaceTypeIsApplied) {
  guest_w16(kLinkWatchOnly, 1);  // on item 5, which the stand-in image's table makes the options
  options->body = contract_body(kScrOptionsContract, [](GuestCpuState& c) {
    guest_w16(rs(kRsRaceType), 0);
    options_hub_answer(c);
  });
  press(5, kMenuKeyEnter);
  leave_at(15);
  run();
  ASSERT_EQ(options->calls.size(), 1u);
  EXPECT_EQ(setting(kRsOpponentCar), 9) << "race type 0 applied at once";
  EXPECT_EQ(count("load ccmain.shp"), 2u);
  EXPECT_EQ(count("fade_in"), 2u);
}

TEST_F(CcSingleTest, TheRaceEventRunsAndTheScreenIsBuiltAgain) {
  mouse_at = {{4, {item_x[4], item_y[4]}}};
  guest_w16(kMuteFlag, 1);
  guest_w16(kMutedVolume, 77);
  guest_w32(kMutedMusicVolume, 0x00420043);
  press(10, kMenuKeyEnter);
  race_event->body = contract_body(kGameRunRaceEventContract, [this](GuestCpuState&) {
    log.push_back("race_event");
    EXPECT_EQ(guest_r16(kEventWord), 1u);
    EXPECT_EQ(guest_r16(kVolumeSetting), 77u) << "the muted volumes were put back";
  });
  EXPECT_EQ(run(), kControlResultIdle);
  ASSERT_EQ(count("race_event"), 1u);
  EXPECT_EQ(guest_r16(kMuteFlag), 0u);
  EXPECT_EQ(guest_r32(kMusicVolumeSetting), 0x00420043u);
  EXPECT_EQ(count("bmp_destroy"), 1u);
  EXPECT_EQ(count("bmp_create 640x480"), 1u);
  EXPECT_EQ(guest_r32(kMenuScreenBitmap), kBitmaps + 0x100);
  EXPECT_EQ(count("sounds_load"), 2u);
  EXPECT_EQ(count("load ccmain.shp"), 2u);
  EXPECT_EQ(count("fade_in"), 2u);
  EXPECT_EQ(count("clear_screens"), 1u);
  EXPECT_EQ(guest_r16(kMenuPointerVisible), 1u);
  // The race event took ticks 6..; the deadline was armed again at the first presentation after it.
  bool rebuilt_drawn = false;
  for (const std::string& d : draws) rebuilt_drawn |= d == "begin 1";
  EXPECT_TRUE(rebuilt_drawn) << "the new screen bitmap is composed";
}

TEST_F(CcSingleTest, ARacedSeriesTrackShowsTheMessageAndStartsNoRace) {
  set(kRsRaceType, 3);
  set(kRsTrack, 4);
  guest_w16(kTracksCompleted + 2 * 4, 1);
  mouse_at = {{4, {item_x[4], item_y[4]}}};
  press(10, kMenuKeyEnter);
  leave_at(400);
  run();
  EXPECT_EQ(count("race_event"), 0u);
  ASSERT_FALSE(asked.empty());
  EXPECT_EQ(asked[0], kCcMsgRacedFirst);
  EXPECT_EQ(count("fade_in"), 2u) << "the screen is presented and faded in again";
  bool series_mark = false;
  for (const std::string& d : draws) series_mark |= d == "keyed ccmain.shp:sers";
  EXPECT_TRUE(series_mark);
}

TEST_F(CcSingleTest, EscDuringAnEventAsksAndTheRightButtonAsksToLeave) {
  guest_w16(kEventWord, 1);
  answer = 0;
  press(5, kMenuKeyEsc);
  buttons_at = {{10, 2}, {12, 0}};
  at_tick[11] = [this] { answer = 1; };
  EXPECT_EQ(run(), kControlResultLeft);
  ASSERT_EQ(asked.size(), 2u);
  EXPECT_EQ(asked[0], kCcMsgEventFirst);
  EXPECT_EQ(asked[1], kCcMsgLeaveFirst);
}

// ---- typed codes ----

class CcCodesTest : public CcSingleTest {};

TEST_F(CcCodesTest, CodesTypedLetterByLetterUnlockUnderEitherStoredOffset) {
  for (const int offset : {1, 3}) {
    SCOPED_TRACE(offset);
    TearDown();
    SetUp();
    control_codes_reset();
    write_codes(offset);
    uint32_t t = type(5, "MIRRORQ");
    t = type(t, "RALLYQ");
    t = type(t, "SHOVEQ");
    t = type(t, "BOOSTQ");
    t = type(t, "FLAGS");
    leave_at(t + 5);
    run();
    EXPECT_EQ(guest_r32(kMirroredUnlock), 1u);
    EXPECT_EQ(guest_r32(kRallyUnlock), 1u);
    EXPECT_EQ(guest_r32(kRallyFlag), 1u) << "the rally code switches to the rally variant";
    EXPECT_EQ(guest_r32(kMirroredFlag), 0u);
    EXPECT_EQ(guest_r32(kShoveEnable), 1u);
    EXPECT_EQ(guest_r32(kBoostUnlock), 1u);
    EXPECT_EQ(guest_r32(kRaceFlagsWord) & kCcRaceFlagCode7, kCcRaceFlagCode7);
    size_t done = 0;
    for (uint32_t s : sounds) done += s == kCcSoundAccept;
    EXPECT_EQ(done, 5u + 1u) << "one for each code and Esc";
  }
}

TEST_F(CcCodesTest, AHeldLetterStepsOnceAndAWrongOneStartsAgain) {
  letters = {{5, "M"}, {40, ""}};  // M held for many passes: one step
  uint32_t t = type(46, "I");
  at_tick[t] = [this] { seen = static_cast<int16_t>(guest_r32(0x4BAF90)); };
  t = type(t, "XRROR");  // X breaks the match: RROR alone is no code
  at_tick[t] = [this] { track_seen = static_cast<int16_t>(guest_r32(kMirroredUnlock)); };
  t = type(t, "QMIRROR");
  leave_at(t + 2);
  run();
  EXPECT_EQ(seen, 2) << "M held counted once, then I";
  EXPECT_EQ(track_seen, 0);
  EXPECT_EQ(guest_r32(kMirroredUnlock), 1u) << "typed again from its first letter";
}

TEST_F(CcCodesTest, Code8RaisesTheLevelTo1Then2ThenBackTo1) {
  uint32_t t = 5;
  std::vector<int16_t> levels;
  for (int i = 0; i < 3; ++i) {
    t = type(t, "LEVELUPXY");
    at_tick[t] = [&levels] { levels.push_back(guest_rs16(kUnlockLevel)); };
    t = type(t, "Q");
  }
  leave_at(t + 2);
  run();
  EXPECT_EQ(levels, (std::vector<int16_t>{1, 2, 1}));
  EXPECT_EQ(guest_r32(kRallyUnlock), 1u);
  EXPECT_EQ(guest_r32(kBonusTrackWord), 1u) << "taken from the first new level";
  EXPECT_EQ(word(kSpecialCarWord), 1);
}

TEST_F(CcCodesTest, InRaceType3OnlyTheVariantCodesUnlockAndTheyDoNotSwitch) {
  set(kRsRaceType, 3);
  uint32_t t = type(5, "MIRRORQ");
  t = type(t, "SHOVEQ");
  t = type(t, "SPECIALCAQ");
  t = type(t, "LEVELUPXY");
  leave_at(t + 2);
  run();
  EXPECT_EQ(guest_r32(kMirroredUnlock), 1u);
  EXPECT_EQ(guest_r32(kMirroredFlag), 0u);
  EXPECT_EQ(guest_r32(kShoveEnable), 0u);
  EXPECT_EQ(word(kSpecialCarWord), 0);
  EXPECT_EQ(guest_rs16(kUnlockLevel), 0);
}

TEST_F(CcCodesTest, TheBonusAndSpecialCarCodesChooseTrack8AndCar11) {
  uint32_t t = type(5, "BONUSTRACQ");
  t = type(t, "SPECIALCA");
  at_tick[t] = [this] {
    track_seen = setting(kRsTrack);
    seen = setting(kRsCarChoice);
  };
  leave_at(t + 2);
  run();
  EXPECT_EQ(track_seen, 8);
  EXPECT_EQ(seen, 11);
  EXPECT_EQ(guest_r32(kBonusTrackWord), 1u);
  bool bonus_picture = false, special_picture = false;
  for (const std::string& f : files) {
    bonus_picture |= f == "art/trk8.shp";
    special_picture |= f == "art/car11.shp";
  }
  EXPECT_TRUE(bonus_picture);
  EXPECT_TRUE(special_picture);
}

TEST_F(CcCodesTest, CodesStoredInAnUnknownFormMatchNothing) {
  control_codes_reset();
  guest_w8(kExtraTrackCode.code + 2, 0);  // KESTO is no longer five letters
  uint32_t t = type(5, "MIRROR");
  leave_at(t + 2);
  run();
  EXPECT_EQ(guest_r32(kMirroredUnlock), 0u);
}

}  // namespace


namespace {
// The variant name tables hold nine tracks; the tenth track takes its plain name in every variant.
TEST_F(CcSingleTest, TheTenthTrackShowsItsPlainPictureInEveryVariant) {
  for (const uint32_t flag : {kMirroredFlag, kRallyFlag}) {
    SCOPED_TRACE(flag == kMirroredFlag ? "mirrored" : "rally");
    TearDown();
    SetUp();
    guest_w32(kTenthTrackWord, 1);
    set(kRsTrack, 9);
    at_tick[20] = [flag] {
      guest_w32(flag, 1);
      guest_w16(kPictureKeyTrack, static_cast<uint16_t>(kPictureKeyNone));
      guest_w16(kLinkSettingsRefresh, 1);  // outside linked play: cleared, and the screen recomposed
    };
    at_tick[30] = [] { guest_w16(rs(kRsTrack), 4); };
    leave_at(40);
    run();
    std::vector<std::string> tracks;
    for (const std::string& f : files)
      if (f.rfind("art/trk", 0) == 0 || f.rfind("art/mir", 0) == 0 || f.rfind("art/ral", 0) == 0) tracks.push_back(f);
    const std::string variant = flag == kMirroredFlag ? "art/mir4.shp" : "art/ral4.shp";
    EXPECT_EQ(tracks, (std::vector<std::string>{"art/trk9.shp", "art/trk9.shp", variant}));
  }
}
}  // namespace

namespace {
// With the extra track's hook in the code step's place, KESTO typed at Control Central opens the
// rally variants with one sound and one log line, however long the screen runs on.
TEST_F(CcCodesTest, KestoTypedAtControlCentralSoundsAndLogsOnce) {
  const HostRunOptions saved = host_options();
  host_options().unlock_all = false;
  extra_track_reset();
  fix_unlock_reset();
  install_routines(extra_track_routines, extra_track_routine_count);
  CapturedLog captured;
  uint32_t t = type(5, "KESTOQ");
  t = type(t, "KESTO");
  leave_at(t + 5);
  run();
  EXPECT_EQ(guest_r32(kRallyUnlock), 1u);
  EXPECT_EQ(captured.count("code KESTO"), 1);
  size_t done = 0;
  for (uint32_t s : sounds) done += s == kCcSoundAccept;
  EXPECT_EQ(done, 1u + 1u) << "KESTO once, then Esc";
  host_options() = saved;
  extra_track_reset();
  fix_unlock_reset();
}
}  // namespace
