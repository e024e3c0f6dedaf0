// The track selection screen through its routine table entry, as Control Central calls it: with
// the real tick, key, hot-spot, palette, car-option and look-up routines, the drawing and sound
// routines standing in through their contracts.
#include <gtest/gtest.h>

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
  // Nothing more is drawn until the deadline, 12000 ticks after the first frame (tick 0).
  EXPECT_EQ(count("present"), 1u);
  EXPECT_EQ(now(), 12000u);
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

}  // namespace
