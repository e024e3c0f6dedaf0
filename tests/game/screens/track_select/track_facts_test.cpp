// The track facts and records page through its routine table entry, as the track selection
// screen calls it: the real formatters, C run-time, keys, hot spots and look-ups, the drawing
// routines standing in through their contracts.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>

#include "tests/game/screens/track_select/track_screen_fixture.h"

namespace {

using tracktest::kTfInside;

// One record entry as a test wants it in guest memory. The defaults describe an entry of zeros
// apart from its present flag: such a row shows an empty name, "-" as its value, car0 and race
// type 0.
struct TfEntry {
  std::string name;
  int32_t car = 0;
  int32_t present = 1;
  // In sixtieths of a second, as tf_time_text divides it.
  int32_t time = 0;
  // 16.16 fixed point: the whole part is in the upper half, the fraction in the lower.
  int32_t speed = 0;
  int32_t race_type = 0;
};

void tf_write_entry(uint32_t at, const TfEntry& e) {
  // Fills the whole name field, padding with zeros, so nothing of an earlier name stays behind. A
  // name of kReNameBytes or more is cut and gets no terminator.
  for (uint32_t k = 0; k < kReNameBytes; ++k) guest_w8(at + k, k < e.name.size() ? static_cast<uint8_t>(e.name[k]) : 0);
  guest_w32(at + kReCar, static_cast<uint32_t>(e.car));
  guest_w32(at + kReEntered, static_cast<uint32_t>(e.present));
  guest_w32(at + kReTime, static_cast<uint32_t>(e.time));
  guest_w32(at + kReSecond, static_cast<uint32_t>(e.speed));
  guest_w32(at + kReRaceType, static_cast<uint32_t>(e.race_type));
}

// Guest address of row i in one of a track's top-ten tables; the tables lie one after another
// inside the track's record.
uint32_t tf_table_entry(uint32_t track, uint32_t table, uint32_t i) {
  return track_record(track) + kTrTopTen + kTrTopTenBytes * table + kRecordEntryBytes * i;
}

// The fixture's time and speed patterns, formatted from the values as the settings define them.
std::string tf_time_text(int32_t t) {
  char b[64];
  // Zero, negative times and the two values 99999 and 999999 count as no time, so this check must
  // come before any division.
  if (t <= 0 || t == 99999 || t == 999999) return "-";
  if (t < 3600) {
    // Under a minute: whole seconds and a truncated tenth, six sixtieths to the tenth. 65 gives
    // "1.0" and 3599 gives "59.9".
    std::snprintf(b, sizeof b, "%d.%d", t / 60, (t % 60) / 6);
  } else {
    // From a minute up the seconds take two digits: 3600 gives "1:00.0", and 3700 gives "1:01.6"
    // (100 left over is 1 second, 40 / 6 is 6).
    std::snprintf(b, sizeof b, "%d:%02d.%d", t / 3600, (t % 3600) / 60, (t % 60) / 6);
  }
  return b;
}
std::string tf_speed_text(int32_t v, bool kmh) {
  char b[64];
  // The limit lies just below 10.0 in 16.16 (655360); anything lower shows as a dash.
  if (v < 655351) return "-";
  const int32_t n = v >> 16, t = ((v & 0xFFFF) * 10) >> 16;
  // The whole part is scaled in integers, truncated and raised by 1, while the tenth comes from
  // the unscaled fraction. For 0x2A8000, n is 42 and t is 5: 42 * 224 / 100 + 1 makes "95.5M", and
  // 42 * 360 / 100 + 1 makes "152.5K".
  std::snprintf(b, sizeof b, kmh ? "%d.%dK" : "%d.%dM", n * (kmh ? 360 : 224) / 100 + 1, t);
  return b;
}

// The reference drawing of one row.
void tf_row(std::vector<std::string>& out, const TfEntry& e, int32_t y, const std::string& value, bool second_language) {
  const std::string at = "," + std::to_string(y) + " ";
  out.push_back("fitted " + e.name + " 8" + at + "w270 G");
  out.push_back("text " + value + " 280" + at + "G");
  // A car outside 0 to 7 leaves its column empty; likewise a race type other than 0 or 1 below.
  // The rest of the row is still drawn.
  if (e.car >= 0 && e.car < 8) out.push_back("text car" + std::to_string(e.car) + " 480" + at + "G");
  if (e.race_type == 0 || e.race_type == 1)
    out.push_back("text R" + std::to_string(e.race_type) + (second_language ? "a" : "b") + " 590" + at + "G");
}

// The reference drawing of the page's first frame, from "begin menu" to its text colours.
std::vector<std::string> tf_reference_page(const std::vector<TfEntry>& rows, const TfEntry* top_speed, bool kmh,
                                           bool second_language, int32_t item) {
  // The strings must match the fixture's log word for word and in order, since the tests compare
  // whole vectors.
  std::vector<std::string> out = {"begin menu", "placed back"};
  for (size_t i = 0; i < rows.size(); ++i)
    tf_row(out, rows[i], 115 + 22 * static_cast<int32_t>(i), tf_time_text(rows[i].time), second_language);
  // A null top_speed means the line is absent altogether, not drawn as a dash.
  if (top_speed != nullptr) tf_row(out, *top_speed, 380, tf_speed_text(top_speed->speed, kmh), second_language);
  static const char* const kLit[4] = {"placed lit0", "placed fl1", "placed fl2", "placed fl3"};
  // Any item outside 0 to 3 stands for no lit button and adds no line.
  if (item >= 0 && item < 4) out.push_back(kLit[item]);
  for (const char* s : {"pal 0+256 black", "back", "hide", "vblank", "placed menu", "present", "begin menu", "cursor",
                        "fade in", "colours"})
    out.push_back(s);
  return out;
}

// Adds to the screen fixture a way to cut its drawing log into pages and a way to press one of the
// page's buttons.
class TrackFactsTest : public TrackScreenTest {
 protected:
  // The pages drawn, each from "begin menu" with the background to the text colours after its fade-in.
  std::vector<std::vector<std::string>> pages() const {
    std::vector<std::vector<std::string>> out;
    for (size_t i = 0; i + 1 < log.size(); ++i) {
      // Only a full build draws the background straight after "begin menu"; a hover redraw also
      // begins the menu bitmap but goes on with a button, so it is not counted as a page.
      if (log[i] != "begin menu" || log[i + 1] != "placed back") continue;
      size_t k = i;
      while (k < log.size() && log[k] != "fade in") ++k;
      // Two past "fade in" takes in that line and the one after it, the text colours. The clamp
      // covers a log that stops before them.
      out.emplace_back(log.begin() + static_cast<long>(i), log.begin() + static_cast<long>(std::min(k + 2, log.size())));
    }
    return out;
  }
  // Puts the pointer on the item at t and clicks at t + 2, so the item is already hovered when the
  // click arrives.
  void activate(uint32_t t, int32_t item) {
    mouse[t] = kTfInside[item];
    click(t + 2);
  }
};

TEST_F(TrackFactsTest, ThePageShowsTheTopTenOfTheRaceLengthsTableAndTheTopSpeed) {
  struct Row {
    uint32_t track;
    int32_t length;
    bool kmh, second_language, top_speed;
  };
  // Tracks 0 and 2 are given a non-zero length on purpose: below track 3 the first table must be
  // shown whatever the length setting says.
  const Row rows[] = {{5, 2, false, false, true}, {4, 0, true, true, true}, {0, 2, false, true, false},
                      {8, 1, true, false, true},  {2, 1, false, false, true}};
  for (const Row& r : rows) {
    SCOPED_TRACE("track " + std::to_string(r.track) + " length " + std::to_string(r.length));
    // gtest has already run SetUp once, so each row tears that down and starts from a fresh
    // fixture; log and settings do not carry over.
    TearDown();
    SetUp();
    set_setting(kRsTrack, static_cast<int32_t>(r.track));
    set_setting(kRsSegmentChoice, r.length);
    guest_w16(kSpeedUnitKmh, r.kmh ? 1 : 0);
    guest_w16(kLanguageFlag, r.second_language ? 1 : 0);
    const uint32_t table = r.track >= 3 ? static_cast<uint32_t>(r.length) : 0;
    // Covers the no-time values and both sides of the one-minute step, 3599 and 3600.
    const int32_t times[10] = {0, 65, 359, 3599, 3600, 3700, 99999, 999999, 215999, -5};
    const int32_t cars[10] = {0, 1, 2, 7, 8, 9, -1, 3, 12, 5};
    std::vector<TfEntry> shown;
    for (uint32_t l = 0; l < 3; ++l)
      for (uint32_t i = 0; i < 10; ++i) {
        TfEntry e;
        // The name carries track, table and row, such as "T5L2r0", so a row read from the wrong
        // table shows up in the comparison.
        e.name = "T" + std::to_string(r.track) + "L" + std::to_string(l) + "r" + std::to_string(i);
        e.time = times[i];
        e.car = cars[i];
        e.race_type = static_cast<int32_t>(i % 4);
        e.present = i == 2 ? 0 : 1;  // the rows are drawn whatever their flag
        tf_write_entry(tf_table_entry(r.track, l, i), e);
        if (l == table) shown.push_back(e);
      }
    TfEntry best;
    best.name = "Fast";
    best.car = 4;
    best.speed = 0x2A8000;
    best.race_type = 1;
    // Unlike the table rows, the top speed entry obeys its flag: with 0 its line must be missing,
    // although the record is filled in.
    best.present = r.top_speed ? 1 : 0;
    tf_write_entry(track_record(r.track) + kTrBest, best);
    tap(5, tracktest::kTkEsc);
    EXPECT_EQ(run_screen(kScrTrackFacts), 0u);
    ASSERT_EQ(pages().size(), 1u);
    // Item 3 is lit because the pointer starts hidden and is moved onto that button on entry.
    EXPECT_EQ(pages()[0], tf_reference_page(shown, r.top_speed ? &best : nullptr, r.kmh, r.second_language, 3));
    EXPECT_EQ(log[0], "mouse 560,450") << "the pointer hidden: put on the back button";
    EXPECT_EQ(log[1], "shapes " + tracktest::track_name(r.track) + ".fsh");
    EXPECT_EQ(log[2], "file " + tracktest::track_name(r.track) + ".cub");
  }
}

TEST_F(TrackFactsTest, TrackStepsFollowTheRulesAndBuildThePageAgain) {
  for (uint32_t bonus = 0; bonus < 2; ++bonus)
    for (int32_t type : {1, 3})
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
            activate(3, item);
            tap(30, tracktest::kTkEsc);
            EXPECT_EQ(run_screen(kScrTrackFacts), 0u);
            // The ninth track joins the cycle only with the bonus word set. Stepping back from
            // track 0 thus gives 7 without it and 8 with it; stepping on from the last track gives
            // 0.
            const int32_t n = bonus != 0 ? 9 : 8;
            const int32_t expected = item == 2 ? (track + 1) % n : (track == 0 ? n - 1 : track - 1);
            ASSERT_EQ(setting(kRsTrack), expected);
            // Indexed by length, then by whether the new track is one of 4 to 7, which run fewer
            // laps: length 1 gives 6 laps on track 5 but 8 on track 3.
            static constexpr int16_t kLaps[3][2] = {{4, 2}, {8, 6}, {16, 12}};
            EXPECT_EQ(setting(kRsLaps), kLaps[length][expected >= 4 && expected <= 7 ? 1 : 0]);
            // With race type 3 the car follows the new track through a table and the opponent is
            // fixed at 10; with type 1 the pair is 6 and 7 on every track.
            if (type == 3) {
              EXPECT_EQ(setting(kRsCarChoice), static_cast<int32_t>(tracktest::kCarChoiceOfTrack[expected]));
              EXPECT_EQ(setting(kRsOpponentCar), 10);
            } else {
              EXPECT_EQ(setting(kRsCarChoice), 6);
              EXPECT_EQ(setting(kRsOpponentCar), 7);
            }
            const std::string name = tracktest::track_name(static_cast<uint32_t>(expected));
            EXPECT_EQ(count("load frontend/art/" + name + ".fsh"), 1u);
            EXPECT_EQ(count("file " + name + ".cub"), expected == track ? 2u : 1u);
            EXPECT_EQ(pages().size(), 2u);
            // One archive per page built: the old track's goes first, at the step, and the new
            // one's when the page is left. The assertion guards the indexing below.
            ASSERT_EQ(freed.size(), 2u);
            EXPECT_EQ(freed[0], archive_of(static_cast<uint32_t>(track)));
            EXPECT_EQ(freed[1], archive_of(static_cast<uint32_t>(expected)));
            // The button stays lit on the new page.
            const std::string lit = item == 1 ? "placed fl1" : "placed fl2";
            EXPECT_NE(std::find(pages()[1].begin(), pages()[1].end(), lit), pages()[1].end());
          }
}

TEST_F(TrackFactsTest, OnlyTheExitButtonEndsWith1AndClosesTheMusic) {
  enum Way { kExit, kBack, kEsc, kRight, kIdle };
  // kIdle gives no input at all, so that run can end only by the page's own time limit.
  for (Way way : {kExit, kBack, kEsc, kRight, kIdle}) {
    SCOPED_TRACE(static_cast<int>(way));
    TearDown();
    SetUp();
    if (way == kExit) activate(3, 0);
    if (way == kBack) activate(3, 3);
    if (way == kEsc) tap(5, tracktest::kTkEsc);
    if (way == kRight) click(5, 2);
    const uint32_t result = run_screen(kScrTrackFacts);
    EXPECT_EQ(result, way == kExit ? 1u : 0u);
    // The two endings differ in the music: the exit button fades and closes it, the other ways
    // leave it open and prebuffer. Both free the archive and the cube data last.
    const std::vector<std::string> closing = {"music fade", "fade out", "music close", "free", "cube free"};
    const std::vector<std::string> keeping = {"fade out", "prebuffer", "free", "cube free"};
    const std::vector<std::string>& end = way == kExit ? closing : keeping;
    ASSERT_GE(log.size(), end.size());
    EXPECT_EQ(std::vector<std::string>(log.end() - static_cast<long>(end.size()), log.end()), end);
    EXPECT_EQ(sounds.back(), 72u);
    if (way == kIdle) {
      EXPECT_EQ(now(), 1u + 12000u + 1u) << "armed after the fade-in's tick, the tear-down's fade after";
    }
    // No way sets a track, so 3 is the fixture's starting one; its archive must be freed exactly
    // once.
    EXPECT_EQ(freed, std::vector<uint32_t>{archive_of(3)});
  }
}

TEST_F(TrackFactsTest, ArrowsSelectButtonsByTheTablesAndUpOrDownOnlyFromNone) {
  struct Row {
    int32_t from;
    uint32_t scan;
    int32_t expected;  // -1: no move
  };
  using namespace tracktest;
  // Position 4 lies on no button. From there up and down go to 0, right to 1 and left to 2; from a
  // button only left and right move, wrapping between 0 and 3.
  const Row rows[] = {{4, kTkUp, 0},   {4, kTkDown, 0},  {2, kTkUp, -1}, {1, kTkDown, -1},
                      {3, kTkLeft, 2}, {0, kTkLeft, 3},  {3, kTkRight, 0}, {4, kTkRight, 1}, {4, kTkLeft, 2}};
  for (const Row& r : rows) {
    SCOPED_TRACE("from " + std::to_string(r.from) + " scan " + std::to_string(r.scan));
    TearDown();
    SetUp();
    // The pointer arrives well before the key at 8, so the arrow acts on the chosen starting item.
    mouse[3] = kTfInside[r.from];
    tap(8, r.scan);
    tap(30, kTkEsc);
    EXPECT_EQ(run_screen(kScrTrackFacts), 0u);
    const std::vector<std::string> moves = lines("mouse ");
    // The first line is the move onto the back button at entry; a second appears only if the arrow
    // moved the pointer.
    ASSERT_EQ(moves.size(), r.expected < 0 ? 1u : 2u);
    if (r.expected >= 0) {
      const Point p = kTfInside[r.expected];
      EXPECT_EQ(moves[1], "mouse " + std::to_string(p.x) + "," + std::to_string(p.y));
    }
  }
}

TEST_F(TrackFactsTest, AHoverChangeRedrawsTheTwoButtonsAndPresentsOnTheNextPass) {
  mouse[3] = kTfInside[1];
  tap(20, tracktest::kTkEsc);
  EXPECT_EQ(run_screen(kScrTrackFacts), 0u);
  // Button 3 is restored with its keyed plain shape before button 1 is lit. The next pass draws
  // the lit button again, then copies the menu bitmap to the back buffer and presents it.
  const std::vector<std::string> change = {"sound 71", "hide", "vblank", "begin menu", "keyed fp3", "placed fl1",
                                           "begin menu", "placed fl1", "back", "hide", "vblank", "placed menu",
                                           "present", "begin menu", "cursor"};
  auto at = std::find(log.begin(), log.end(), "sound 71");
  ASSERT_NE(at, log.end());
  EXPECT_EQ(std::vector<std::string>(at, std::min(at + static_cast<long>(change.size()), log.end())), change);
  // The sound belongs to the change of item, so resting on the button until the key at 20 must not
  // repeat it.
  EXPECT_EQ(count("sound 71"), 1u);
  // One for the page's first frame and one for the hover change; passes without a change present
  // nothing.
  EXPECT_EQ(count("present"), 2u);
}

TEST_F(TrackFactsTest, EnteredWithThePointerShownTheItemUnderItIsLitOnTheFirstPass) {
  guest_w16(kMenuPointerVisible, 1);
  mouse[0] = kTfInside[1];
  tap(10, tracktest::kTkEsc);
  EXPECT_EQ(run_screen(kScrTrackFacts), 0u);
  EXPECT_TRUE(lines("mouse ").empty()) << "the mouse is not moved";
  ASSERT_EQ(pages().size(), 1u);
  // No records are written here, so default entries stand for the ten rows, and the top speed line
  // is absent.
  EXPECT_EQ(pages()[0], tf_reference_page(std::vector<TfEntry>(10), nullptr, false, false, 1));
  EXPECT_EQ(sounds.front(), 71u);
  // The same pair as in a hover change away from item 3, although the pointer never rested there.
  const std::vector<std::string> lit = {"keyed fp3", "placed fl1"};
  auto at = std::find(log.begin(), log.end(), "keyed fp3");
  ASSERT_NE(at, log.end());
  EXPECT_EQ(std::vector<std::string>(at, at + 2), lit);
}

}  // namespace
