// The outside views' HUD: the order of its calls for the view modes (race over, stop notice,
// repaint after a notice in both layouts, the inset), the view copy through the run-list tables,
// the time shown by the lap readout for a table of laps and clocks, the readouts' positions, the
// rev needle against its formula, and the border of the view window.
#include <numbers>
#include <cmath>

#include "game/race/replay/vcr.h"
#include "tests/game/race/hud/hud_frame_fixture.h"

namespace {

using hud_frame_test::kCar;
using hud_frame_test::kLocalCar;
using hud_frame_test::kSpecA;
using hud_frame_test::kSpecB;
using hud_frame_test::kViewDesc;
using hud_frame_test::kViewRect;
using V = std::vector<std::string>;

// Isolates the overlay routine: its own sub-routines become logging fakes, so the log holds one
// line per part called and the parts' inner calls stay out of it.
class HudFrameOverlayTest : public HudFrameFixture {
 protected:
  void SetUp() override {
    HudFrameFixture::SetUp();
    // These replacements must follow the base SetUp, which installs the component's real routines;
    // installed earlier, they would be overwritten.
    fake_own(kHudPresentView, "present_view");
    fake_own(kHudDrawLapTimes, "lap_times");
    fake_own(kHudDrawOverlayRevNeedle, "needle");
    rec(kHudDrawCentredShapes, "border");
    // Shorter than the fixture's reload line, which also logs ecx and edx. The value of the timer
    // hold at the moment of the call is kept, so "hold1" shows that the reload runs with the timer
    // held.
    rec(kHudReload, "reload", [](GuestCpuState&) { return "hold" + std::to_string(guest_r32(kTimerHold)); });
  }
};

TEST_F(HudFrameOverlayTest, CallOrderFollowsTheViewModes) {
  struct Case {
    const char* what;
    // `rebuilt` goes to the overlay in edx and must come out unchanged as present_view's argument.
    // The odd value 999 shows that it is passed on and not reduced to a flag.
    uint32_t race_mode, notice_a, notice_b, repaint, low_res, inset, rebuilt;
    V expected;
    uint32_t repaint_after;
  };
  // The part of the sequence shared by the 640x480 cases. There an end and begin_screen pair
  // follows the readouts, the needle, the inset step and the panel; the 320x200 case has no such
  // pairs.
  const V tail_hi = {"keys", "lap_times:car", "end", "begin_screen", "needle:car", "end", "begin_screen"};
  auto join = [](std::initializer_list<V> parts) {
    V v;
    for (const V& p : parts) v.insert(v.end(), p.begin(), p.end());
    return v;
  };
  const V reload = {"reload:hold1"};
  // Race modes 2 and 5 make no calls and leave a pending repaint as it was. Either notice replaces
  // the frame by the notice, the layout and the panel, and sets the repaint flag. The next
  // ordinary frame then draws the border before the view copy and clears the flag. The inset goes
  // to 518,304 in 640x480 and to 259,126 in 320x200.
  const Case cases[] = {
      {"race over", 2, 0, 0, 0, 0, 0, 0, {}, 0},
      {"replay viewing with a notice", 5, 1, 0, 1, 0, 0, 0, {}, 1},
      {"notice a", 0, 1, 0, 0, 0, 0, 0, {"notice:car,edx0", "reapply", "panel"}, 1},
      {"notice b", 0, 0, 1, 0, 1, 1, 1, {"notice:car,edx0", "reapply", "panel"}, 1},
      {"normal frame",
       0, 0, 0, 0, 0, 0, 0,
       join({reload, {"present_view:0"}, tail_hi, {"end", "begin_screen", "panel", "end", "begin_screen"}}), 0},
      {"view rebuilt with the inset",
       0, 0, 0, 0, 0, 1, 999,
       join({reload, {"present_view:999"}, tail_hi,
             {"draw:inset.image@518,304", "end", "begin_screen", "panel", "end", "begin_screen"}}), 0},
      {"repaint after a notice, 640x480",
       0, 0, 0, 1, 0, 0, 0,
       join({reload, {"begin_screen", "border", "present_view:0"}, tail_hi,
             {"end", "begin_screen", "panel", "end", "begin_screen"}}), 0},
      {"repaint after a notice, 320x200 with the inset",
       0, 0, 0, 1, 1, 1, 1,
       join({reload,
             {"clear_screens", "begin:overlay", "border", "begin_back", "placed:overlay.image", "present",
              "present_view:1", "keys", "lap_times:car", "needle:car", "draw:inset.image@259,126", "panel"}}), 0},
  };
  // The whole state is written again for each case, because the routine itself changes the repaint
  // flag and the notice time.
  for (const Case& k : cases) {
    guest_w32(kRaceStateWord, k.race_mode);
    guest_w32(kHudStopNoticeA, k.notice_a);
    guest_w32(kHudStopNoticeB, k.notice_b);
    guest_w32(kHudNoticeRepaintPending, k.repaint);
    guest_w32(kRaceLowResolution, k.low_res);
    guest_w32(kRaceHighResolution, k.low_res ? 0 : 1);
    guest_w32(kHudInsetShown, k.inset);
    // 77 is a marker: finding it afterwards means the notice time was not touched, while a frame
    // that reloads must have replaced it with kHudNoticeWaiting.
    guest_w32(kHudStopNoticeTime, 77);
    guest_w32(kTimerHold, 0);
    reg_call(kHudDrawOverlay, kCar, k.rebuilt);
    EXPECT_EQ(hud_frame_join(take()), hud_frame_join(k.expected)) << k.what;
    EXPECT_EQ(guest_r32(kHudNoticeRepaintPending), k.repaint_after) << k.what;
    // The hold starts at 0 and the reload sees 1, so 0 here proves that the overlay releases what
    // it took, also in the cases that return early.
    EXPECT_EQ(guest_r32(kTimerHold), 0u) << k.what;
    // True for exactly those cases whose expected calls begin with the reload. A case with another
    // race mode must keep this condition in step with its expected list.
    const bool reloaded = k.race_mode == 0 && k.notice_a == 0 && k.notice_b == 0;
    EXPECT_EQ(guest_rs32(kHudStopNoticeTime), reloaded ? kHudNoticeWaiting : 77) << k.what;
  }
}

class HudFramePresentTest : public HudFrameFixture {
 protected:
  void SetUp() override {
    HudFrameFixture::SetUp();
    // Each run list gets a number that tells where it came from: thousands for the table, tens for
    // the row, units for the column. So 2021 is table B, row 2, column 1. A row is four words,
    // hence the step of 16 bytes.
    for (uint32_t r = 0; r < 3; ++r)
      for (uint32_t col = 0; col < 4; ++col) {
        guest_w32(kMiscRunlistsA + 16 * r + 4 * col, 1000 + 10 * r + col);
        guest_w32(kMiscRunlistsB + 16 * r + 4 * col, 2000 + 10 * r + col);
      }
    // The tenth colour word, given a value of its own so that the "fill:33" line proves which
    // entry clears the scene behind a bordered window.
    guest_w32(kFeRaceColours + 36, 33);
  }
};

TEST_F(HudFramePresentTest, CopiesThroughTheRunListOfTheWindowSizeAndViewSet) {
  struct Case {
    const char* what;
    uint32_t full;
    int32_t layout;
    uint32_t inset, view_mode, refresh, view_set, strip_request;
    V expected;
  };
  // The row is the layout less one, held within 0 to 2: layouts -1 and 1 give row 0, 3 gives row
  // 2, and 6 is held at row 2. The column is the view set, except that view mode 3 takes column 3.
  // The inset selects table B. A rebuilt bordered window clears the scene, then copies through
  // column 2 and column 3: 2012, then 2013.
  const Case cases[] = {
      {"full copy", 1, 2, 0, 0, 0, 1, 1,
       {"begin:scene", "keyed_placed:frame", "begin_screen", "strip_clip", "draw:scene.image@0,0"}},
      {"no layout", 0, -1, 0, 0, 0, 0, 1, {"begin_screen", "runs:scene.image,1000"}},
      {"first layout, view set 2", 0, 1, 0, 0, 0, 2, 0, {"begin_screen", "runs:scene.image,1002"}},
      {"third layout with the inset", 0, 3, 1, 1, 0, 1, 0, {"begin_screen", "runs:scene.image,2021"}},
      {"layout past the table", 0, 6, 0, 0, 0, 0, 0, {"begin_screen", "runs:scene.image,1020"}},
      {"bordered window", 0, 2, 0, 3, 0, 1, 0, {"begin_screen", "runs:scene.image,1013"}},
      {"bordered window rebuilt", 0, 2, 1, 3, 1, 1, 0,
       {"begin:scene", "clip:0,640,0,480", "fill:33", "begin_screen", "runs:scene.image,2012", "runs:scene.image,2013"}},
  };
  for (const Case& k : cases) {
    guest_w32(kViewDesc + kVdLayout, static_cast<uint32_t>(k.layout));
    guest_w32(kHudInsetShown, k.inset);
    guest_w8(kRaceViewSetByte, static_cast<uint8_t>(k.view_mode));
    guest_w8(kViewSetThree, static_cast<uint8_t>(k.refresh));
    guest_w32(kViewSet, k.view_set);
    guest_w32(kHudStripRedrawRequest, k.strip_request);
    reg_call(kHudPresentView, k.full);
    EXPECT_EQ(hud_frame_join(take()), hud_frame_join(k.expected)) << k.what;
    // The last case is the one that sets this byte beforehand, so it alone proves the clearing;
    // the others show that the byte stays 0.
    EXPECT_EQ(guest_r8(kViewSetThree), 0u) << k.what;
    // A full copy draws the strip area too and so uses up the request. A partial copy must leave
    // it pending, which the "no layout" case checks with a request of 1.
    EXPECT_EQ(guest_r32(kHudStripRedrawRequest), k.full ? 0u : k.strip_request) << k.what;
  }
}

class HudFrameLapTimesTest : public HudFrameFixture {
 protected:
  void SetUp() override {
    HudFrameFixture::SetUp();
    // The index must agree with timing() below, which addresses the timing record of car 2;
    // otherwise the lap marks would be written to a record the routine does not read.
    guest_w32(kCar + car::kCarIndex, 2);
    // With the strip hidden no readouts are drawn, and shown() would answer -1 throughout.
    guest_w32(kHudStatusStripShown, 1);
  }
  static uint32_t timing() { return car_timing(2); }
  // The value handed to the race time drawer, or -1 when it was not called.
  int32_t shown() {
    // Checked first because std::stoi throws on text that does not start with a number; answering
    // -1 turns a wrong register into an ordinary failed comparison.
    for (const std::string& s : log)
      if (s.rfind("race_time:car,", 0) == 0) return -1;  // a car instead of a time: wrong register
    // Ten characters are skipped, the length of "race_time:". std::stoi stops at the comma after
    // the time, so "race_time:5000,144,5,19,8" gives 5000.
    for (const std::string& s : log)
      if (s.rfind("race_time:", 0) == 0) return std::stoi(s.substr(10));
    return -1;
  }
};

TEST_F(HudFrameLapTimesTest, TimeShownFollowsTheLapAndTheClock) {
  // Lap marks of the car (entry L the end of lap L): 3000 after the first lap, 6000 after the second.
  struct Case {
    const char* what;
    uint32_t circuit, mode;
    int32_t lap, t, finish, node, race_time;
    int32_t segment;
    int32_t expected;
  };
  // Past the finish node the car's race time plus 300 is shown: 4321 + 300 = 4621. On a circuit a
  // crossing counts as mark + 300, and its time stays up for 240 ticks. With the mark at 3000 that
  // is 3300 until clock 3539; at 3540 the running lap appears, 3540 - 3000 = 540. In lap mode the
  // second crossing shows 6300 - 3000 = 3300, in race time mode 6300.
  const Case cases[] = {
      {"open road before the finish", 0, 0, 1, 5000, 900, 800, 4321, 0, 5000},
      {"open road past the finish", 0, 0, 1, 5000, 900, 901, 4321, 0, 4621},
      {"circuit, first lap", 1, 0, 1, 1000, 0, 0, 0, 0, 1000},
      {"first crossing, at the line", 1, 0, 2, 3300, 0, 0, 0, 0, 3300},
      {"first crossing, 239 after", 1, 0, 2, 3539, 0, 0, 0, 0, 3300},
      {"first crossing, 240 after", 1, 0, 2, 3540, 0, 0, 0, 0, 540},
      {"second crossing shows the lap just done", 1, 0, 3, 6400, 0, 0, 0, 0, 3300},
      {"second crossing, later", 1, 0, 3, 6600, 0, 0, 0, 0, 600},
      {"race time mode, at the line", 1, 1, 3, 6400, 0, 0, 0, 0, 6300},
      {"race time mode, later", 1, 1, 3, 6600, 0, 0, 0, 0, 6600},
      {"race time mode with earlier segments", 0, 1, 1, 5000, 900, 800, 0, 2, 5000 + 111 + 222},
      {"lap mode ignores the segments", 0, 0, 1, 5000, 900, 800, 0, 2, 5000},
  };
  guest_w32(timing() + kCtLapMarks + 4, 3000);
  guest_w32(timing() + kCtLapMarks + 8, 6000);
  // Three segment times are stored but the cases use segment 2 at most, so the sum must stop
  // before the current segment's entry: 111 + 222, without the 444.
  guest_w32(kSegmentRaceTimes, 111);
  guest_w32(kSegmentRaceTimes + 4, 222);
  guest_w32(kSegmentRaceTimes + 8, 444);
  for (const Case& k : cases) {
    guest_w32(kTsCircuit, k.circuit);
    guest_w32(kHudStatusMode, k.mode);
    guest_w32(kCar + car::kLap, static_cast<uint32_t>(k.lap));
    guest_w32(kRaceClock, static_cast<uint32_t>(k.t));
    guest_w32(rstate(kRsLapNodes), static_cast<uint32_t>(k.finish));
    guest_w32(kCar + car::kNode, static_cast<uint32_t>(k.node));
    guest_w32(timing() + kCtRaceTime, static_cast<uint32_t>(k.race_time));
    guest_w16(rc(kRcSegment), static_cast<uint16_t>(k.segment));
    reg_call(kHudDrawLapTimes, kCar);
    EXPECT_EQ(shown(), k.expected) << k.what;
    // shown() reads the log without emptying it and takes the first match, so a line left here
    // would answer for the next case.
    take();
  }
}

// Checks which readouts appear and where. Their time is 5000 in each case that draws them, so
// position and choice are what vary.
TEST_F(HudFrameLapTimesTest, ReadoutsByModeLayoutAndClock) {
  struct Case {
    const char* what;
    bool hires;
    uint32_t mode, circuit, strip, held, extra;
    int32_t t, countdown;
    V expected;
    uint32_t clear_request;
  };
  const std::string v = "5000";
  // The held notice comes before everything else, even the extra notice. The start lights run up
  // to clock 359; at 360 they are gone but the readouts have not started. In lap mode the last
  // readout is the distance on an open road and the lap on a circuit, and a running split
  // countdown puts the gap in the lap's place. Race time mode shows the gap without a countdown.
  const Case cases[] = {
      {"time held", true, 0, 0, 1, 1, 1, 5000, 0, {"placed2:held"}, 0},
      {"before the lights end", true, 0, 0, 1, 0, 1, 359, 0, {"lights"}, 0},
      {"at 360 nothing", true, 0, 0, 1, 0, 0, 360, 0, {}, 0},
      {"at 360 the extra notice", true, 0, 0, 1, 0, 1, 360, 0, {"placed2:extra"}, 0},
      {"strip hidden", true, 0, 0, 0, 0, 0, 5000, 0, {}, 0},
      {"open road, 640x480", true, 0, 0, 1, 0, 1, 5000, 0,
       {"speed:car,262,2,27", "gear:car,378,5", "position:580,5,19", "race_time:" + v + ",144,5,19,8",
        "distance:car,440,5,19,7", "placed2:extra"}, 1},
      {"circuit, 320x200", false, 0, 1, 1, 0, 0, 5000, 0,
       {"speed:car,122,1,14", "gear:car,186,1", "position:289,1,7", "race_time:" + v + ",72,1,8,3",
        "lap:car,222,1,8,245,1"}, 1},
      {"circuit, 640x480", true, 0, 1, 1, 0, 0, 5000, 0,
       {"speed:car,262,2,27", "gear:car,378,5", "position:580,5,19", "race_time:" + v + ",144,5,19,8",
        "lap:car,448,5,19,498,5"}, 1},
      {"split shown", true, 0, 1, 1, 0, 0, 5000, 1,
       {"speed:car,262,2,27", "gear:car,378,5", "position:580,5,19", "race_time:" + v + ",144,5,19,8",
        "gap:448,5,19,8"}, 1},
      {"race time mode, 320x200", false, 1, 0, 1, 0, 0, 5000, 0,
       {"speed:car,122,1,14", "gear:car,186,1", "position:289,1,7", "race_time:" + v + ",72,1,8,3",
        "gap:224,1,8,3"}, 1},
      {"test mode", true, 2, 0, 1, 0, 0, 5000, 0, {"test_readouts"}, 1},
      {"other mode", true, 3, 0, 1, 0, 0, 5000, 0, {}, 1},
  };
  for (const Case& k : cases) {
    guest_w32(kRaceHighResolution, k.hires ? 1 : 0);
    guest_w32(kHudStatusMode, k.mode);
    guest_w32(kTsCircuit, k.circuit);
    guest_w32(kHudStatusStripShown, k.strip);
    guest_w32(kHudTimeReadoutHeld, k.held);
    guest_w32(kHudExtraTimeShown, k.extra);
    guest_w32(kRaceClock, static_cast<uint32_t>(k.t));
    guest_w32(kSplitCountdown, static_cast<uint32_t>(k.countdown));
    // Lap 1 and a finish node far ahead keep the time readout on the plain clock, so the time
    // rules tested above do not come into play.
    guest_w32(kCar + car::kLap, 1);
    guest_w32(rstate(kRsLapNodes), 1000);
    guest_w32(kHudStripClearRequest, 0);
    reg_call(kHudDrawLapTimes, kCar);
    EXPECT_EQ(hud_frame_join(take()), hud_frame_join(k.expected)) << k.what;
    // The request is raised once the readout stage is reached, even by a mode that draws nothing
    // there; the notices, the lights and a hidden strip leave it at 0.
    EXPECT_EQ(guest_r32(kHudStripClearRequest), k.clear_request) << k.what;
  }
}

// The rev needle: the folding of the quarter-wave table written out from the rules, over a real
// sine table, checked also against the plain trigonometry of the angle.
class HudFrameRevNeedleTest : public HudFrameFixture {
 protected:
  void SetUp() override {
    HudFrameFixture::SetUp();
    // A quarter wave in 16.16, with 1024 angle units to the turn. Entry 256 is needed as well:
    // folding an angle of exactly a quarter turn reads index 256 - 0, whose value is 65536.
    for (uint32_t k = 0; k <= 256; ++k)
      guest_w32(kSineTable + 4 * k, static_cast<uint32_t>(std::lround(std::sin(k * std::numbers::pi / 512) * 65536)));
    guest_w32(kMiscDialCentreX, 100);
    guest_w32(kMiscDialCentreY, 400);
    guest_w32(kMiscDialRadiusX, 40);
    guest_w32(kMiscDialRadiusY, 30);
    // The local player sits in slot 1 with a different redline from the watched car in slot 0.
    // Reading the wrong one shows: at 3000 revs the needle turns 300 units against 6000, but 200
    // against 9000.
    guest_w32(kCarTable + 4, kLocalCar);
    guest_w32(kLocalPlayerIndex, 1);
    guest_w32(kSpecB + kHudSpecRedline, 6000);  // the local player's car
    guest_w32(kSpecA + kHudSpecRedline, 9000);  // the watched car: not used
    guest_w32(kFeRaceColours, 15);
  }
  // Rebuilds the full sine from the quarter wave: bit 256 mirrors the index, bit 512 negates the
  // value. For 681 the low byte is 169, the mirror bit is clear and the sign bit is set, giving
  // minus the sine of 169 units.
  static int32_t folded(int32_t x) {
    const int32_t i = x & 255;
    int32_t v = static_cast<int32_t>(std::lround(std::sin(((x & 256) ? 256 - i : i) * std::numbers::pi / 512) * 65536));
    return (x & 512) ? -v : v;
  }
  // A 16.16 product rounded to the nearest whole, halves going up: 3 times 32768 is 1.5 and gives
  // 2, while -1.5 gives -1. The 64-bit intermediate keeps the multiplication from overflowing.
  static int32_t product(int32_t a, int32_t b) {
    const int64_t p = int64_t{a} * b;
    return static_cast<int32_t>((p >> 16) + ((p >> 15) & 1));
  }
};

TEST_F(HudFrameRevNeedleTest, NeedleTurnsWithTheEngineSpeedUpToTheCap) {
  struct Case {
    int32_t engine;
    int32_t angle;  // a + 425 from the rules, worked out by hand
  };
  // The angle is 425 + revs * 600 / redline, with the revs capped at the redline + 980. So 20000
  // is treated as 6980, which adds 698 for an angle of 1123. There is no lower limit: -600
  // subtracts 60.
  const Case cases[] = {{0, 425}, {3000, 725}, {6000, 1025}, {6980, 425 + 6980 * 600 / 6000}, {20000, 425 + 6980 * 600 / 6000},
                        {-600, 365}};
  // The routine erases the needle stored by the previous call, so the test carries the old points
  // from case to case. These first values make x rise and y fall from tip to base, which exercises
  // the ordering of the clip edges.
  int32_t old_tip_x = 7, old_tip_y = 9, old_base_x = 11, old_base_y = 3;
  guest_w32(kHudRevNeedleTip, 7), guest_w32(kHudRevNeedleTip + 4, 9);
  guest_w32(kHudRevNeedleBase, 11), guest_w32(kHudRevNeedleBase + 4, 3);
  for (const Case& k : cases) {
    guest_w32(kCar + car::kEngineSpeed, static_cast<uint32_t>(k.engine));
    reg_call(kHudDrawOverlayRevNeedle, kCar);
    // Adding a quarter turn of 256 to the angle turns the sine into the cosine needed for x.
    const int32_t tx = 100 + product(40, folded(k.angle + 256)), ty = 400 + product(30, folded(k.angle));
    // The plain trigonometry: angle 0 points right, a quarter turn down.
    const double turn = 2 * std::numbers::pi * k.angle / 1024;
    // This checks the test's own reference, not the routine. One pixel of tolerance covers the
    // rounding to whole pixels.
    EXPECT_NEAR(tx, 100 + 40 * std::cos(turn), 1.0) << k.engine;
    EXPECT_NEAR(ty, 400 + 30 * std::sin(turn), 1.0) << k.engine;
    // The needle starts a quarter of the way from the centre to the tip, halved twice with the
    // fraction dropped each time. For angle 425 the tip is 66,415 and the base is 91,403.
    const int32_t bx = ((tx + 100) / 2 + 100) / 2, by = ((ty + 400) / 2 + 400) / 2;
    const int32_t mx = (old_tip_x + old_base_x) / 2, my = (old_tip_y + old_base_y) / 2;
    // Clip words run left, right, top, bottom. The two-pixel margin also covers the extra strokes
    // drawn one pixel right and one pixel down. For the first case the tip half of the old needle
    // gives 5,11,4,11.
    auto box = [](int32_t x0, int32_t y0, int32_t x1, int32_t y1) {
      return "clip:" + std::to_string(std::min(x0, x1) - 2) + "," + std::to_string(std::max(x0, x1) + 2) + "," +
             std::to_string(std::min(y0, y1) - 2) + "," + std::to_string(std::max(y0, y1) + 2);
    };
    auto line = [](int32_t a, int32_t b, int32_t c2, int32_t d) {
      return "line:" + std::to_string(a) + "," + std::to_string(b) + "," + std::to_string(c2) + "," + std::to_string(d) + ",15";
    };
    // The dial is drawn again through two small boxes, one for each half of the old needle, before
    // the clip is opened to the full screen and the new needle goes on top as three strokes.
    const V expected = {"begin_screen",        box(old_tip_x, old_tip_y, mx, my), "keyed_placed:dial",
                        box(mx, my, old_base_x, old_base_y), "keyed_placed:dial", "clip:0,640,0,480",
                        line(tx, ty, bx, by), line(tx + 1, ty, bx + 1, by), line(tx, ty + 1, bx, by + 1)};
    EXPECT_EQ(hud_frame_join(take()), hud_frame_join(expected)) << k.engine;
    EXPECT_EQ(guest_rs32(kHudRevNeedleTip), tx);
    EXPECT_EQ(guest_rs32(kHudRevNeedleTip + 4), ty);
    EXPECT_EQ(guest_rs32(kHudRevNeedleBase), bx);
    EXPECT_EQ(guest_rs32(kHudRevNeedleBase + 4), by);
    old_tip_x = tx, old_tip_y = ty, old_base_x = bx, old_base_y = by;
  }
}

// With a redline of 0 the angle stays at the resting 425 although the engine turns at 5000, so the
// routine must not divide by the redline.
TEST_F(HudFrameRevNeedleTest, LowResolutionWalksOneLineAndAZeroRedlineRests) {
  guest_w32(kRaceHighResolution, 0);
  guest_w32(kRaceLowResolution, 1);
  guest_w32(kRaceScreenWidth, 320);
  guest_w32(kRaceScreenHeight, 200);
  guest_w32(kSpecB + kHudSpecRedline, 0);
  guest_w32(kCar + car::kEngineSpeed, 5000);
  reg_call(kHudDrawOverlayRevNeedle, kCar);
  const int32_t tx = 100 + product(40, folded(425 + 256)), ty = 400 + product(30, folded(425));
  const int32_t bx = ((tx + 100) / 2 + 100) / 2, by = ((ty + 400) / 2 + 400) / 2;
  const V got = take();
  // Stops the test here if the log is short, since the lines below index up to entry 6.
  ASSERT_EQ(got.size(), 7u) << hud_frame_join(got);
  EXPECT_EQ(got[0], "begin:overlay");
  EXPECT_EQ(got[5], "clip:0,320,0,200");
  // One line walked from base to tip, the reverse of the high-resolution strokes, with 16.16 end
  // points and a width of 65536, one pixel, at both ends.
  EXPECT_EQ(got[6], "walk:" + std::to_string(bx << 16) + "," + std::to_string(by << 16) + "," + std::to_string(tx << 16) +
                        "," + std::to_string(ty << 16) + ",shade,65536,65536");
}

// The outside views' HUD with its own parts: the view copy, the readouts for the watched car and
// the needle for the watched car's revs against the local player's redline.
TEST_F(HudFrameRevNeedleTest, OverlayFrameRunsItsPartsForTheWatchedCar) {
  for (uint32_t col = 0; col < 4; ++col) guest_w32(kMiscRunlistsA + 4 * col, 1000 + col);
  guest_w32(kViewDesc + kVdLayout, 1);
  guest_w32(kViewSet, 1);
  // From here the state steers the real readouts to the plain clock: strip shown, lap mode, open
  // road, and a car at node 10, well before the finish at 900.
  guest_w32(kHudStatusStripShown, 1);
  guest_w32(kHudStatusMode, 0);
  guest_w32(kRaceClock, 5000);
  guest_w32(kVcrLastDrawnClock, 5000);  // the replay panel shows this clock already: it draws nothing
  guest_w32(kTsCircuit, 0);
  guest_w32(rstate(kRsLapNodes), 900);
  guest_w32(kCar + car::kNode, 10);
  guest_w32(kCar + car::kEngineSpeed, 3000);
  reg_call(kHudDrawOverlay, kCar, 0);
  const int32_t tx = 100 + product(40, folded(725 + 256)), ty = 400 + product(30, folded(725));
  const int32_t bx = ((tx + 100) / 2 + 100) / 2, by = ((ty + 400) / 2 + 400) / 2;
  const V got = take();
  V wanted = {"runs:scene.image,1001", "speed:car,262,2,27", "race_time:5000,144,5,19,8",
              "line:" + std::to_string(tx) + "," + std::to_string(ty) + "," + std::to_string(bx) + "," + std::to_string(by) + ",15",
              "panel"};
  // Matches the wanted lines as an ordered subsequence: other calls may lie between them, but a
  // missing or misplaced line leaves `at` short of the end and is named in the message.
  size_t at = 0;
  for (const std::string& s : got)
    if (at < wanted.size() && s == wanted[at]) ++at;
  EXPECT_EQ(at, wanted.size()) << "missing " << (at < wanted.size() ? wanted[at] : "") << " in\n" << hud_frame_join(got);
}

class HudFrameBorderTest : public HudFrameFixture {
 protected:
  void set_size(uint32_t name_address, int16_t w, int16_t h, int16_t cy = 0) {
    guest_w16(misc(name_address) + kShapeWidth, static_cast<uint16_t>(w));
    guest_w16(misc(name_address) + kShapeHeight, static_cast<uint16_t>(h));
    guest_w16(misc(name_address) + kShapeYCentre, static_cast<uint16_t>(cy));
  }
};

TEST_F(HudFrameBorderTest, BackgroundBorderAndCornersOfTheViewWindow) {
  guest_w32(kViewRect + kHudViewRectX, 100);
  guest_w32(kViewRect + kHudViewRectY, 60);
  guest_w32(kViewRect + kHudViewRectWidth, 441);
  guest_w32(kViewRect + kHudViewRectHeight, 333);
  set_size(kHudTileName, 300, 200);
  set_size(kHudBorderTopName, 20, 5);
  // A width that must not matter: the bottom pieces step with the top piece's 20, so 999 would
  // show at once if it were used.
  set_size(kHudBorderBottomName, 999, 5);
  set_size(kHudBorderLeftName, 6, 24, 12);
  set_size(kHudBorderRightName, 6, 30, 7);
  for (uint32_t layout_word : {1u, 0u}) {
    guest_w32(kLayoutSet, layout_word);
    reg_call(kHudDrawCentredShapes);
    const std::string yo = layout_word ? "32" : "13";
    V expected = {"draw:tileA0@0," + yo, "draw:tileA1@0," + std::to_string(200 + std::stoi(yo)),
                  "draw:tileB0@300," + yo, "draw:tileB1@300," + std::to_string(200 + std::stoi(yo)), "strip"};
    // The window covers columns 100 to 540 and rows 60 to 392, both ends included. Steps of 20
    // stop at 520, before the right edge, where the corners go.
    for (int32_t s = 100; s <= 520; s += 20) {
      expected.push_back("centred:top@" + std::to_string(s) + ",60");
      expected.push_back("centred:bottom@" + std::to_string(s) + ",392");
    }
    // Both sides step by the left piece's height of 24, not the right's 30. A further piece at 372
    // would reach 396, beyond the bottom row, so a closing pair is fitted to the bottom instead.
    for (int32_t s = 60; s <= 348; s += 24) {
      expected.push_back("centred:left@100," + std::to_string(s));
      expected.push_back("centred:right@540," + std::to_string(s));
    }
    // The closing pair ends on the window's bottom: 393 - 24 + 12 = 381 on the left and 393 - 24 +
    // 7 = 376 on the right, the left height serving both. The corners follow, so they lie over the
    // border pieces.
    for (const char* x : {"centred:left@100,381", "centred:right@540,376", "centred:tl@100,60", "centred:tr@540,60",
                          "centred:br@540,392", "centred:bl@100,392", "keyed_placed:frame", "reset"})
      expected.push_back(x);
    EXPECT_EQ(hud_frame_join(take()), hud_frame_join(expected)) << layout_word;
  }
}

TEST_F(HudFrameBorderTest, ShortWindowsAndPiecesOfNoSizeStillEnd) {
  guest_w32(kViewRect + kHudViewRectX, 10);
  guest_w32(kViewRect + kHudViewRectY, 20);
  guest_w32(kViewRect + kHudViewRectWidth, 3);
  guest_w32(kViewRect + kHudViewRectHeight, 10);
  // Pieces of size 0 would give loops that never advance. No tiles are drawn at all, and a top
  // piece of width 0 steps by one pixel, giving columns 10 and 11 before the right edge at 12.
  set_size(kHudTileName, 0, 0);
  set_size(kHudBorderTopName, 0, 5);
  set_size(kHudBorderLeftName, 6, 24, 12);
  set_size(kHudBorderRightName, 6, 30, 2);
  reg_call(kHudDrawCentredShapes);
  // Ten rows are too short for a side piece of 24, so just the closing pair appears, starting
  // above the window: 30 - 24 + 12 = 18 and 30 - 24 + 2 = 8.
  const V expected = {"strip",
                      "centred:top@10,20", "centred:bottom@10,29", "centred:top@11,20", "centred:bottom@11,29",
                      "centred:left@10,18", "centred:right@12,8",
                      "centred:tl@10,20", "centred:tr@12,20", "centred:br@12,29", "centred:bl@10,29",
                      "keyed_placed:frame", "reset"};
  EXPECT_EQ(hud_frame_join(take()), hud_frame_join(expected));
}

}  // namespace
