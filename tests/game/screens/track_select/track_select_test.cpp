// The track selection screen through its routine table entry, as Control Central calls it: with
// the real tick, key, hot-spot, palette, car-option and look-up routines, the drawing and sound
// routines standing in through their contracts.
#include <gtest/gtest.h>

#include <algorithm>

#include "tests/game/screens/track_select/track_screen_fixture.h"

namespace {

using tracktest::kTsInside;

// What the screen is showing, for the reference drawing of a full redraw.
struct TsView {
  int32_t track = 3;
  int32_t hover = 0;
  int32_t variant = 1;
  bool flags = false;  // the mirrored or rally flag
  bool kmh = false;
  int32_t laps = 8;
  int32_t segment = 1;
  bool first = true;
};

// The reference drawing of one full redraw, from "begin menu" to the end of its first-frame steps.
std::vector<std::string> ts_reference_redraw(const TsView& v) {
  std::vector<std::string> out = {"begin menu", "placed back"};
  const std::string t = std::to_string(v.track);
  const int32_t marker = v.variant >= 0 && v.variant <= 2 ? v.variant : 1;
  if (v.track != 8 && !v.flags) out.push_back("keyed pm" + std::to_string(marker));
  const std::string unit = v.kmh ? "km" : "mi";
  if (v.track < 3) {
    out.push_back("text " + unit + t + "_" + std::to_string(v.segment) + " 200,339 B");
    out.push_back("text " + unit + t + "_0 175,362 B");
    out.push_back("placed sa" + std::to_string(v.segment));
    out.push_back("placed sb" + std::to_string(v.segment));
  } else {
    out.push_back("text " + unit + t + " 200,339 B");
    out.push_back("text " + std::to_string(v.laps) + "L 220,363 " + (v.hover == 7 ? "G" : "B"));
  }
  if (v.hover >= 0 && v.hover <= 7) out.push_back("keyed lit" + std::to_string(v.hover));
  if (v.hover == 9 && v.track != 8) {
    out.push_back("keyed litv");
    out.push_back("keyed lm" + std::to_string(marker));
  }
  if (v.first) out.push_back("pal 0+256 black");
  for (const char* s : {"back", "hide", "vblank", "placed menu", "present", "begin menu", "cursor"}) out.push_back(s);
  if (v.first) {
    out.push_back("speech spk" + t);
    out.push_back("fade in");
    out.push_back("colours");
    out.push_back("speech start");
  }
  return out;
}

class TrackSelectTest : public TrackScreenTest {
 protected:
  // Puts the mouse on item `item` at tick t (the pointer is visible after the first frame).
  void hover_at(uint32_t t, int32_t item) { mouse[t] = kTsInside[item]; }
  // Every full redraw in the log: from "begin menu" with the background to the cursor, with the
  // first frame's steps after it.
  std::vector<std::vector<std::string>> redraws() const {
    std::vector<std::vector<std::string>> out;
    for (size_t i = 0; i + 1 < log.size(); ++i) {
      if (log[i] != "begin menu" || log[i + 1] != "placed back") continue;
      std::vector<std::string> f;
      size_t k = i;
      while (k < log.size() && log[k] != "cursor") f.push_back(log[k++]);
      if (k < log.size()) f.push_back(log[k++]);
      while (k < log.size() && (log[k].rfind("speech spk", 0) == 0 || log[k] == "fade in" || log[k] == "colours" ||
                                log[k] == "speech start"))
        f.push_back(log[k++]);
      out.push_back(f);
    }
    return out;
  }
  // Activates item `item` at tick t: the mouse on it at t, a click at t + 2.
  void activate(uint32_t t, int32_t item) {
    hover_at(t, item);
    click(t + 2);
  }
};

TEST_F(TrackSelectTest, WithoutInputTheFirstFrameComesUpFromBlackAndTheIdleDeadlineEndsTheScreen) {
  const uint32_t result = run_screen(kScrTrackSelect);
  EXPECT_EQ(result, 1u);
  // Entered with the pointer hidden: the mouse goes to item 0's spot before anything is loaded.
  ASSERT_GE(log.size(), 3u);
  EXPECT_EQ(log[0], "mouse 60,450");
  EXPECT_EQ(log[1], "load frontend/art/trk3.fsh");
  EXPECT_EQ(log[2], "file trk3.cub");
  const std::vector<std::string> set_up = {"clear", "pal 0+256 of trk3", "cube build", "colours"};
  EXPECT_EQ(std::vector<std::string>(log.begin() + 3, log.begin() + 7), set_up);
  EXPECT_EQ(guest_r32(kInverseCubePointer), tracktest::kCubeBlocks + 16 * 3) << "the cube file's block handed on";
  // The first pass draws the whole screen on a black palette and fades in with the speech.
  ASSERT_EQ(redraws().size(), 1u);
  EXPECT_EQ(redraws()[0], ts_reference_redraw(TsView{}));
  // Nothing more is drawn until the deadline, 12000 ticks after the first frame (armed at tick 1,
  // after the fade-in's tick); the tear-down's fade takes one more.
  EXPECT_EQ(count("present"), 1u);
  EXPECT_EQ(now(), 1u + 12000u + 1u);
  EXPECT_EQ(sounds, std::vector<uint32_t>{72});
  const std::vector<std::string> tear_down = {"sound 72",   "speech stop", "speech free", "music fade", "fade out",
                                              "music close", "cube free",  "free"};
  ASSERT_GE(log.size(), tear_down.size());
  EXPECT_EQ(std::vector<std::string>(log.end() - static_cast<long>(tear_down.size()), log.end()), tear_down);
  EXPECT_EQ(freed, std::vector<uint32_t>{archive_of(3)});
  EXPECT_EQ(setting(kRsTrack), 3);
}

// The item the hover test finds under item `item`'s spot.
int32_t ts_hover_found(int32_t track, bool flags, int32_t item) {
  if (item == 7 && track < 3) return 8;
  if (item == 9 && (track == 8 || flags)) return 8;
  return item;
}

TEST_F(TrackSelectTest, FramesFollowTheReferenceDrawingForEachTrackVariantAndUnit) {
  struct Row {
    int32_t track, variant;
    bool flags, kmh;
    int32_t item;
  };
  const Row rows[] = {{0, 1, false, false, 4}, {1, 2, false, true, 6}, {2, 0, true, false, 9},  {2, 1, false, false, 7},
                      {3, 1, false, true, 7},  {5, 2, false, false, 9}, {8, 1, false, false, 9}, {4, 7, false, false, 3},
                      {6, 0, true, true, 1},   {7, -1, false, false, 9}};
  for (const Row& r : rows) {
    SCOPED_TRACE("track " + std::to_string(r.track) + " item " + std::to_string(r.item));
    TearDown();
    SetUp();
    guest_w32(kBonusTrackWord, 1);
    set_setting(kRsTrack, r.track);
    const int32_t laps = r.track >= 4 && r.track <= 7 ? 6 : 8;
    set_setting(kRsLaps, laps);
    guest_w32(kTrackArtVariants + 4 * static_cast<uint32_t>(r.track), static_cast<uint32_t>(r.variant));
    guest_w32(kMirroredFlag, r.flags ? 1 : 0);
    guest_w16(kSpeedUnitKmh, r.kmh ? 1 : 0);
    hover_at(3, r.item);
    click(40, 2);
    EXPECT_EQ(run_screen(kScrTrackSelect), 1u);
    const std::vector<std::vector<std::string>> frames = redraws();
    ASSERT_EQ(frames.size(), 2u) << "the first frame and the frame of the new hover";
    TsView v;
    v.track = r.track;
    v.variant = r.variant;
    v.flags = r.flags;
    v.kmh = r.kmh;
    v.laps = laps;
    v.hover = 0;
    EXPECT_EQ(frames[0], ts_reference_redraw(v)) << "the first frame";
    v.first = false;
    v.hover = ts_hover_found(r.track, r.flags, r.item);
    EXPECT_EQ(frames[1], ts_reference_redraw(v)) << "the hover's frame";
    EXPECT_EQ(sounds, (std::vector<uint32_t>{71, 72}));
  }
}

// The lap count of a race length choice on a track, as the settings define it.
int16_t ts_laps(int32_t length, int32_t track) {
  static constexpr int16_t kLaps[3][2] = {{4, 2}, {8, 6}, {16, 12}};
  const int32_t row = length == 0 ? 0 : length == 1 ? 1 : 2;
  return kLaps[row][track >= 4 && track <= 7 ? 1 : 0];
}

TEST_F(TrackSelectTest, TrackStepsFollowTheRulesOverTrackBonusWordRaceTypeAndRaceLength) {
  for (uint32_t bonus = 0; bonus < 2; ++bonus)
    for (int32_t type = 0; type < 4; ++type)
      for (int32_t length = 0; length < 3; ++length)
        for (int32_t track = 0; track < (bonus != 0 ? 9 : 8); ++track)
          for (int32_t item : {1, 2}) {
            SCOPED_TRACE("bonus " + std::to_string(bonus) + " type " + std::to_string(type) + " length " +
                         std::to_string(length) + " track " + std::to_string(track) + " item " + std::to_string(item));
            TearDown();
            SetUp();
            guest_w32(kBonusTrackWord, bonus);
            set_setting(kRsRaceType, type);
            set_setting(kRsSegmentChoice, length);
            set_setting(kRsTrack, track);
            set_setting(kRsLaps, 99);
            set_setting(kRsSetting144, 5);
            set_setting(kRsSetting134, 5);
            activate(3, item);
            click(40, 2);
            EXPECT_EQ(run_screen(kScrTrackSelect), 1u);
            const int32_t n = bonus != 0 ? 9 : 8;
            const int32_t expected = item == 2 ? (track + 1) % n : (track == 0 ? n - 1 : track - 1);
            ASSERT_EQ(setting(kRsTrack), expected);
            EXPECT_EQ(setting(kRsLaps), ts_laps(length, expected));
            EXPECT_EQ(setting(kRsSegmentChoice), length);
            if (type == 3) {
              const int32_t car = static_cast<int32_t>(tracktest::kCarChoiceOfTrack[expected]);
              EXPECT_EQ(setting(kRsCarChoice), car);
              EXPECT_EQ(setting(kRsOpponentCar), 10);
              EXPECT_EQ(setting(kRsSetting144), car < 4 ? 0 : 2);
              EXPECT_EQ(setting(kRsSetting134), car % 2 == 0 ? 2 : 1);
            } else {
              EXPECT_EQ(setting(kRsCarChoice), 6);
              EXPECT_EQ(setting(kRsOpponentCar), 7);
              EXPECT_EQ(setting(kRsSetting144), 5);
            }
            // The old track's speech, picture and cube released, the new picture loaded with the
            // music fed between its cube file and its palette.
            const std::string name = tracktest::track_name(static_cast<uint32_t>(expected));
            const std::vector<std::string> change = {
                "speech stop", "speech free", "fade out", "hide", "prebuffer", "free", "cube free",
                "load frontend/art/" + name + ".fsh", "file " + name + ".cub", "prebuffer", "clear",
                "pal 0+256 of " + name, "cube build", "colours"};
            auto at = std::find(log.begin(), log.end(), "speech stop");
            ASSERT_NE(at, log.end());
            EXPECT_EQ(std::vector<std::string>(at, std::min(at + static_cast<long>(change.size()), log.end())), change);
            EXPECT_EQ(count("load frontend/art/" + name + ".fsh"), expected == track ? 2u : 1u);
            EXPECT_EQ(count("speech spk" + std::to_string(expected)), 1u);
            ASSERT_EQ(freed.size(), 2u);
            EXPECT_EQ(freed[0], archive_of(static_cast<uint32_t>(track)));
            EXPECT_EQ(freed[1], archive_of(static_cast<uint32_t>(expected)));
          }
}

TEST_F(TrackSelectTest, TheRaceLengthItemStepsTheLengthAndTheLapsOutsideRaceType3) {
  for (int32_t type : {1, 3})
    for (int32_t track = 3; track < 9; ++track)
      for (int32_t length = 0; length < 3; ++length)
        for (int32_t clicks = 1; clicks <= 3; ++clicks) {
          SCOPED_TRACE("type " + std::to_string(type) + " track " + std::to_string(track) + " length " +
                       std::to_string(length) + " clicks " + std::to_string(clicks));
          TearDown();
          SetUp();
          guest_w32(kBonusTrackWord, 1);
          set_setting(kRsRaceType, type);
          set_setting(kRsTrack, track);
          set_setting(kRsSegmentChoice, length);
          set_setting(kRsLaps, ts_laps(length, track));
          hover_at(3, 7);
          for (int32_t k = 0; k < clicks; ++k) click(static_cast<uint32_t>(6 + 4 * k));
          click(40, 2);
          EXPECT_EQ(run_screen(kScrTrackSelect), 1u);
          const int32_t now_length = type == 3 ? length : (length + clicks) % 3;
          EXPECT_EQ(setting(kRsSegmentChoice), now_length);
          EXPECT_EQ(setting(kRsLaps), ts_laps(now_length, track));
          EXPECT_EQ(setting(kRsTrack), track);
          // The last frame shows the lap count in gold under the pointer.
          const auto frames = redraws();
          ASSERT_FALSE(frames.empty());
          const std::string laps_text = "text " + std::to_string(ts_laps(now_length, track)) + "L 220,363 G";
          EXPECT_NE(std::find(frames.back().begin(), frames.back().end(), laps_text), frames.back().end());
          EXPECT_EQ(count("load frontend/art/" + tracktest::track_name(static_cast<uint32_t>(track)) + ".fsh"), 1u);
        }
}

TEST_F(TrackSelectTest, EscRestoresTheRaceSettingsButNotAnArtVariantToggle) {
  for (int32_t type : {1, 3}) {
    SCOPED_TRACE("race type " + std::to_string(type));
    TearDown();
    SetUp();
    set_setting(kRsRaceType, type);
    std::vector<uint8_t> entry(kRaceSettingsBytes);
    guest_read(kRaceSettings, entry.data(), kRaceSettingsBytes);
    activate(3, 9);   // track 3: variant 1 -> its other value
    activate(10, 7);  // race length 1 -> 2 (not in race type 3)
    activate(20, 2);  // track 4
    activate(30, 2);  // track 5
    tap(60, tracktest::kTkEsc);
    EXPECT_EQ(run_screen(kScrTrackSelect), 1u);
    EXPECT_EQ(count("load frontend/art/trk5.fsh"), 1u) << "the steps were made";
    std::vector<uint8_t> after(kRaceSettingsBytes);
    guest_read(kRaceSettings, after.data(), kRaceSettingsBytes);
    EXPECT_EQ(after, entry);
    EXPECT_EQ(variant_of(3), static_cast<uint32_t>(tracktest::kOtherVariant[3]));
    EXPECT_EQ(sounds.back(), 72u);
  }
}

TEST_F(TrackSelectTest, EveryOtherWayOutKeepsTheEdits) {
  enum Way { kLeaveItem, kRightButton, kIdle };
  for (Way way : {kLeaveItem, kRightButton, kIdle}) {
    SCOPED_TRACE(static_cast<int>(way));
    TearDown();
    SetUp();
    activate(3, 2);  // track 4, 6 laps
    if (way == kLeaveItem) activate(30, 0);
    if (way == kRightButton) click(30, 2);
    EXPECT_EQ(run_screen(kScrTrackSelect), 1u);
    EXPECT_EQ(setting(kRsTrack), 4);
    EXPECT_EQ(setting(kRsLaps), 6);
    if (way == kIdle) {
      EXPECT_GE(now(), 12000u);
    }
    EXPECT_EQ(count("music close"), 1u);
    EXPECT_EQ(log.back(), "free");
  }
}

TEST_F(TrackSelectTest, ANonZeroFactsResultEndsBothScreensWithoutASecondTearDown) {
  activate(3, 3);                         // open the facts page
  mouse[12] = tracktest::kTfInside[2];    // its next-track button
  click(14);
  mouse[20] = tracktest::kTfInside[0];    // its exit button
  click(22);
  EXPECT_EQ(run_screen(kScrTrackSelect), 1u);
  EXPECT_EQ(setting(kRsTrack), 4) << "the facts page's step stays";
  EXPECT_EQ(setting(kRsLaps), 6);
  EXPECT_EQ(count("music close"), 1u) << "closed once, by the facts page";
  const std::vector<std::string> end = {"music fade", "fade out", "music close", "free", "cube free"};
  ASSERT_GE(log.size(), end.size());
  EXPECT_EQ(std::vector<std::string>(log.end() - static_cast<long>(end.size()), log.end()), end);
  // Before the page: the screen's speech, cube and picture released, faded out, music fed.
  const std::vector<std::string> before = {"speech stop", "speech free", "cube free", "free", "fade out", "prebuffer",
                                           "shapes trk3.fsh"};
  auto at = std::find(log.begin(), log.end(), "speech stop");
  ASSERT_NE(at, log.end());
  EXPECT_EQ(std::vector<std::string>(at, at + static_cast<long>(before.size())), before);
}

TEST_F(TrackSelectTest, TheFactsPagesBackButtonReturnsToTheScreenWithTheTrackItLeft) {
  activate(3, 3);
  mouse[12] = tracktest::kTfInside[1];  // previous track: 2
  click(14);
  mouse[20] = tracktest::kTfInside[3];  // back
  click(22);
  click(60, 2);
  EXPECT_EQ(run_screen(kScrTrackSelect), 1u);
  EXPECT_EQ(setting(kRsTrack), 2);
  EXPECT_EQ(setting(kRsLaps), 8);
  EXPECT_EQ(count("load frontend/art/trk2.fsh"), 2u) << "the facts page's and the screen's own";
  EXPECT_EQ(count("speech spk2"), 1u);
  EXPECT_EQ(count("music close"), 1u) << "only the screen's own tear-down closes the music";
  EXPECT_EQ(log.back(), "free");
  EXPECT_EQ(freed.back(), archive_of(2));
}

TEST_F(TrackSelectTest, AHeldEnterActsOnceAHeldArrowEvery26TicksAndAHeldButtonOnce) {
  // Enter held on the next-track item from tick 10 to 69: each pass takes it as an activation
  // (with its feedback) and so disarms the keys again; only the first acts.
  hover_at(3, 2);
  keys[10] = {tracktest::kTkEnter};
  keys[70] = {};
  click(100, 2);
  EXPECT_EQ(run_screen(kScrTrackSelect), 1u);
  EXPECT_EQ(setting(kRsTrack), 4);
  EXPECT_GE(count("feedback"), 55u) << "the feedback on every pass the key is held";

  // Down held from item 0 (circuit table: +1) from tick 10 to 69: moves at once and again each
  // time 26 ticks of holding have been counted.
  TearDown();
  SetUp();
  keys[10] = {tracktest::kTkDown};
  keys[70] = {};
  click(100, 2);
  EXPECT_EQ(run_screen(kScrTrackSelect), 1u);
  const std::vector<std::string> moves = lines("mouse ");
  ASSERT_EQ(moves.size(), 4u) << "the entry's and three moves";
  EXPECT_EQ(moves[3], "mouse 560,450") << "item 3";

  TearDown();
  SetUp();
  hover_at(3, 2);
  buttons[10] = 1;
  buttons[70] = 0;
  click(100, 2);
  EXPECT_EQ(run_screen(kScrTrackSelect), 1u);
  EXPECT_EQ(setting(kRsTrack), 4) << "a held button acts once";
}

TEST_F(TrackSelectTest, TheSegmentViewStaysWhenTheNextOpenRoadTrackComes) {
  set_setting(kRsTrack, 0);
  activate(3, 5);   // segment view 2
  activate(10, 2);  // track 1
  click(40, 2);
  EXPECT_EQ(run_screen(kScrTrackSelect), 1u);
  TsView v;
  v.track = 1;
  v.segment = 2;
  v.hover = 2;
  EXPECT_EQ(redraws().back(), ts_reference_redraw(v));
}

TEST_F(TrackSelectTest, TheArtVariantTogglesWithItsOtherValueAndNotOnTheBonusTrack) {
  struct Row {
    int32_t track, start, clicks;
    uint32_t expected;
  };
  const Row rows[] = {{5, 1, 1, 0}, {5, 1, 2, 1}, {4, 1, 1, 2}, {4, 0, 1, 1}, {4, 9, 1, 1}, {8, 1, 2, 1}};
  for (const Row& r : rows) {
    SCOPED_TRACE("track " + std::to_string(r.track) + " start " + std::to_string(r.start));
    TearDown();
    SetUp();
    guest_w32(kBonusTrackWord, 1);
    set_setting(kRsTrack, r.track);
    guest_w32(kTrackArtVariants + 4 * static_cast<uint32_t>(r.track), static_cast<uint32_t>(r.start));
    // On the bonus track the item is not offered: it is reached by Down from item 8 there.
    if (r.track == 8) {
      guest_w32(kTrackArtVariants + 4 * 8, 1);
      tap(5, tracktest::kTkDown);  // from item 0: item 1
      tap(8, tracktest::kTkEnter);
    } else {
      hover_at(3, 9);
      for (int32_t k = 0; k < r.clicks; ++k) click(static_cast<uint32_t>(6 + 4 * k));
    }
    click(40, 2);
    EXPECT_EQ(run_screen(kScrTrackSelect), 1u);
    EXPECT_EQ(variant_of(static_cast<uint32_t>(r.track)), r.expected);
  }
}

TEST_F(TrackSelectTest, ArrowKeysMoveByTheTablesAndStepPastAnArtVariantItemNotOffered) {
  struct Row {
    int32_t track;
    bool flags;
    int32_t from;
    uint32_t scan;
    int32_t expected;
  };
  using namespace tracktest;
  const Row rows[] = {
      {3, false, 0, kTkUp, 9},    {3, true, 0, kTkUp, 7},     {0, false, 2, kTkUp, 9},  {0, true, 2, kTkUp, 4},
      {8, false, 0, kTkUp, 7},    {3, false, 8, kTkDown, 9},  {3, true, 8, kTkDown, 0}, {1, true, 8, kTkDown, 1},
      {4, false, 3, kTkLeft, 6},  {4, true, 6, kTkLeft, 9},   {2, false, 3, kTkRight, 4}, {2, false, 2, kTkLeft, 1},
      {0, false, 6, kTkDown, 9},  {0, true, 6, kTkDown, 0},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE("track " + std::to_string(r.track) + " from " + std::to_string(r.from) + " scan " +
                 std::to_string(r.scan));
    TearDown();
    SetUp();
    guest_w32(kBonusTrackWord, 1);
    set_setting(kRsTrack, r.track);
    guest_w32(kRallyFlag, r.flags ? 1 : 0);
    hover_at(3, r.from);
    tap(8, r.scan);
    click(40, 2);
    EXPECT_EQ(run_screen(kScrTrackSelect), 1u);
    const std::vector<std::string> moves = lines("mouse ");
    ASSERT_EQ(moves.size(), 2u);
    const Point p = kTsInside[r.expected];
    EXPECT_EQ(moves[1], "mouse " + std::to_string(p.x) + "," + std::to_string(p.y));
  }
}

TEST_F(TrackSelectTest, ANameThatDoesNotFitItsBufferIsALoggedStopNamingIt) {
  struct Row {
    uint32_t address;
    std::string text;
    std::string named;
  };
  const std::string folder(72, 'f');
  const Row rows[] = {{path_entry(5), folder + "/", folder + "/trk0.fsh"}, {kTsSegmentPatternA, "seg%dabcd", "seg1abcd"}};
  for (const Row& r : rows) {
    SCOPED_TRACE(r.named);
    TearDown();
    SetUp();
    set_setting(kRsTrack, 0);
    guest_string_write(r.address, r.text.c_str());
    const std::string message = fatal_message_of([this] { run_screen(kScrTrackSelect); });
    EXPECT_NE(message.find("\"" + r.named + "\" does not fit"), std::string::npos) << message;
  }
}

TEST_F(TrackSelectTest, EnteredWithThePointerShownTheMouseStaysAndItsItemIsLitAtOnce) {
  guest_w16(kMenuPointerVisible, 1);
  mouse[0] = kTsInside[2];
  click(30, 2);
  EXPECT_EQ(run_screen(kScrTrackSelect), 1u);
  EXPECT_TRUE(lines("mouse ").empty()) << "the mouse is not moved";
  const auto frames = redraws();
  ASSERT_EQ(frames.size(), 1u);
  TsView v;
  v.hover = 2;
  EXPECT_EQ(frames[0], ts_reference_redraw(v));
}

TEST_F(TrackSelectTest, ActivatingNoItemGivesTheFeedbackAndChangesNothing) {
  std::vector<uint8_t> entry(kRaceSettingsBytes);
  guest_read(kRaceSettings, entry.data(), kRaceSettingsBytes);
  hover_at(3, 8);
  click(6);
  EXPECT_EQ(run_screen(kScrTrackSelect), 1u);
  EXPECT_EQ(count("feedback"), 1u);
  EXPECT_EQ(sounds, (std::vector<uint32_t>{71, 72, 72})) << "the move, the activation, the idle way out";
  // The activation re-armed the idle deadline: 12000 ticks after it, not after the last frame.
  const uint32_t activation_tick = 6;  // the button of tick 6 is polled in the pass of tick 6
  EXPECT_EQ(now(), activation_tick + 12000u + 1u);
  std::vector<uint8_t> after(kRaceSettingsBytes);
  guest_read(kRaceSettings, after.data(), kRaceSettingsBytes);
  EXPECT_EQ(after, entry);
  EXPECT_EQ(count("load frontend/art/trk3.fsh"), 1u);
}

}  // namespace
