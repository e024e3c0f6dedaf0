// The in-car dashboard: the needles' end points and widths for tables of engine speeds and road
// speeds (past the end of both gauges too), the digital speed readout, the order of a frame's
// calls in both layouts and the view modes, steering levels and frame sets, the view's shake,
// the radar lamps, the panel painter and the mirror rectangle.
#include "tests/game/race/hud/hud_frame_fixture.h"

namespace {

using hud_frame_test::kCar;
using hud_frame_test::kSpecA;
using V = std::vector<std::string>;

// Tachometer marks 0..6 and the pivot; speedometer marks 0..5 and the pivot.
constexpr int32_t kTachoMarks[][2] = {{100, 300}, {110, 290}, {125, 283}, {133, 281}, {150, 275}, {149, 290}, {170, 300}, {140, 320}};
// The last entry is the pivot. The marks move both up and down in x and y, so the expected tips
// depend on how negative differences are rounded.
constexpr int32_t kSpeedoMarks[][2] = {{400, 300}, {395, 280}, {410, 266}, {433, 260}, {460, 270}, {470, 295}, {440, 320}};

// Fills both dials, the redline and the needle widths with known values, and holds the arithmetic
// from which the tests work out the expected needle calls.
class HudDashTest : public HudFrameFixture {
 protected:
  void SetUp() override {
    HudFrameFixture::SetUp();
    // Each point is a pair of 32-bit words, x then y, so point i lies 8 * i bytes into the list.
    for (uint32_t i = 0; i < 8; ++i) {
      guest_w32(kHudLeftDialPoints + 8 * i, static_cast<uint32_t>(kTachoMarks[i][0]));
      guest_w32(kHudLeftDialPoints + 8 * i + 4, static_cast<uint32_t>(kTachoMarks[i][1]));
    }
    for (uint32_t i = 0; i < 7; ++i) {
      guest_w32(kHudRightDialPoints + 8 * i, static_cast<uint32_t>(kSpeedoMarks[i][0]));
      guest_w32(kHudRightDialPoints + 8 * i + 4, static_cast<uint32_t>(kSpeedoMarks[i][1]));
    }
    // The counts include the pivot as the last point: 8 means seven tachometer marks and a pivot,
    // 7 means six speedometer marks and a pivot.
    guest_w32(kHudLeftDialPointCount, 8);
    guest_w32(kHudRightDialPointCount, 7);
    guest_w32(kSpecA + kHudSpecRedline, 5500);
    // Gives each model its own pair of widths, so a needle drawn with another model's row shows in
    // the expected text.
    for (uint32_t model = 0; model < 12; ++model) {
      guest_w32(kHudNeedleWidths + kHudNeedleWidthRowBytes * model, 0x20000 + 0x1000 * model);
      guest_w32(kHudNeedleWidthRowBytes * model + kHudNeedleWidths + 4, 0x18000 + 0x100 * model);
    }
  }
  // Whole mph or km/h: the product rounded to 16.16, then its whole part.
  static int32_t speed_shown(int32_t speed, bool kmh) {
    // Widened to 64 bits before the absolute value, since the most negative 32-bit speed has no
    // positive 32-bit counterpart. Driving backwards shows the same number as driving forwards.
    const uint64_t size = static_cast<uint64_t>(std::llabs(int64_t{speed}));
    const uint64_t p = size * (kmh ? 0x39999u : 0x23D70u);
    // The product of two 16.16 numbers has 32 fraction bits. The first shift rounds it back to
    // 16.16 and the second drops the fraction: a speed of 0x50000 in mph is 5 * 2.24, about 11.2,
    // and shows as 11.
    return static_cast<int32_t>(((p + 0x8000) >> 16) >> 16);
  }
  // Rounds towards minus infinity, where plain C++ division rounds towards zero. The tachometer's
  // expected tips need this when the next mark lies to the left or higher up.
  static int64_t floor_div(int64_t a, int64_t b) { return a >= 0 ? a / b : -((-a + b - 1) / b); }
  // Builds the text recorded for one needle. The pivot is given in whole pixels and shifted to
  // 16.16 here, but the tip must already be in 16.16.
  static std::string walk(const int32_t pivot[2], int64_t tip_x, int64_t tip_y, int32_t w0, int32_t w1) {
    return "walk:" + std::to_string(pivot[0] << 16) + "," + std::to_string(pivot[1] << 16) + "," +
           std::to_string(static_cast<int32_t>(tip_x)) + "," + std::to_string(static_cast<int32_t>(tip_y)) + ",shade," +
           std::to_string(w0) + "," + std::to_string(w1);
  }
};

TEST_F(HudDashTest, NeedlesFollowEngineAndRoadSpeed) {
  struct Case {
    int32_t engine, speed;
    bool kmh, second_language, hires;
    uint32_t model;
  };
  const Case cases[] = {
      {0, 0, false, false, true, 2},          {1024, 0x50000, false, false, true, 2},
      {512, -0x50000, false, false, true, 2}, {2048 + 700, 0xB0000, true, false, true, 4},
      {4100, 0x120000, false, true, true, 4}, {5500 + 980, 0x1B0000, false, false, false, 7},
      {30000, 0x7FFFFFFF, true, false, true, 0}, {6000, 0x140000, true, true, false, 9},
      {3333, 0x94000, false, false, true, 5},
  };
  for (const Case& k : cases) {
    guest_w32(kRaceHighResolution, k.hires ? 1 : 0);
    guest_w32(kCar + car::kEngineSpeed, static_cast<uint32_t>(k.engine));
    guest_w32(kCar + car::kForwardVelocity, static_cast<uint32_t>(k.speed));
    guest_w16(kSpeedUnitKmh, k.kmh ? 1 : 0);
    guest_w16(kLanguageFlag, k.second_language ? 1 : 0);
    guest_w32(kCar + car::kCarModel, k.model);
    reg_call(kHudDrawGaugeNeedles, kCar);
    // Low resolution takes 1.0 in 16.16 off both widths: model 7 goes from 0x27000 to 0x17000 for
    // the first.
    const int32_t w0 = 0x20000 + 0x1000 * static_cast<int32_t>(k.model) - (k.hires ? 0 : 0x10000);
    const int32_t w1 = 0x18000 + 0x100 * static_cast<int32_t>(k.model) - (k.hires ? 0 : 0x10000);
    // The tachometer: marks every 1024, held at the redline + 980.
    const int32_t e = std::min(k.engine, 5500 + 980);
    // An engine speed of 2748 lies 700 / 1024 of the way from mark 2 to mark 3. That gives x = 125
    // + 5 = 130 and y = 283 - 2 = 281; rounding towards zero would give 282.
    const int32_t mark = e / 1024, f = e % 1024;
    const int64_t tx = kTachoMarks[mark][0] + floor_div(int64_t{f} * (kTachoMarks[mark + 1][0] - kTachoMarks[mark][0]), 1024);
    const int64_t ty = kTachoMarks[mark][1] + floor_div(int64_t{f} * (kTachoMarks[mark + 1][1] - kTachoMarks[mark][1]), 1024);
    // The speedometer: marks every 10 (20 in the second language), held on the last mark.
    const int32_t n = speed_shown(k.speed, k.kmh), step = k.second_language ? 20 : 10;
    int32_t a = n / step, r = n % step;
    // The remainder is dropped along with the clamp. Otherwise a speed of 60 or more would swing
    // the needle on from the last mark towards the pivot entry that follows it.
    if (a >= 5) a = 5, r = 0;
    const int32_t* p = kSpeedoMarks[a];
    // On an exact mark the next point is not used, which keeps the last mark from reading beyond
    // itself.
    const int32_t* q = r != 0 ? kSpeedoMarks[a + 1] : p;
    // Unlike the tachometer, this division rounds towards zero. At 11 mph the tip is one tenth
    // past mark 1: x = 395 + 1 = 396 and y = 280 - 1 = 279, where rounding down would give 278.
    const int64_t sx = p[0] + (q[0] - p[0]) * r / step, sy = p[1] + (q[1] - p[1]) * r / step;
    // Tips are worked out in whole pixels and only then shifted, so the needles carry no fraction.
    // The tachometer's needle comes first.
    const V expected = {walk(kTachoMarks[7], tx << 16, ty << 16, w0, w1), walk(kSpeedoMarks[6], sx << 16, sy << 16, w0, w1)};
    EXPECT_EQ(hud_frame_join(take()), hud_frame_join(expected)) << k.engine << " revs, speed " << k.speed << " (" << n << ")";
  }
}

TEST_F(HudDashTest, NeedlesStayAmongTheDialsPoints) {
  // Engine speeds below 0 and past every mark, and dial point counts of 0, 1 and past the lists'
  // 30 points: each needle reads only points of its own list, and a dial with fewer than two
  // points draws nothing.
  constexpr int32_t kFar[2] = {7777, 8888};  // the 30th point of each list
  // Puts a recognisable pivot at index 29 of both lists, the last place a needle may read from
  // when the count is too large.
  for (uint32_t list : {kHudLeftDialPoints, kHudRightDialPoints}) {
    guest_w32(list + 8 * 29, static_cast<uint32_t>(kFar[0]));
    guest_w32(list + 8 * 29 + 4, static_cast<uint32_t>(kFar[1]));
  }
  // The right list follows the left one; after it, words no needle may reach.
  for (uint32_t i = 0; i < 64; ++i) guest_w32(kHudRightDialPoints + 8 * 30 + 4 * i, 0x7FFFFFFF);
  struct Case {
    const char* what;
    int32_t engine, redline, tacho_count, speedo_count;
    int32_t tacho_tip[2];  // -1: no tachometer needle
    // Null when the dial is expected to draw nothing; the tip is then ignored.
    const int32_t* tacho_pivot;
    bool speedo;
  };
  // With a redline of INT32_MAX, adding 980 wraps to a negative limit, which pulls the engine
  // speed below 0 and leaves the needle on mark 0. A redline of 100000 lets 60000 through, which
  // would be mark 58, so there the number of points has to stop the needle.
  const Case cases[] = {
      {"engine below 0", -5000, 5500, 8, 7, {100, 300}, kTachoMarks[7], true},
      {"engine at the most negative", INT32_MIN, 5500, 8, 7, {100, 300}, kTachoMarks[7], true},
      {"engine past the marks", 60000, 100000, 8, 7, {170, 300}, kTachoMarks[7], true},
      {"redline wrapping past the top", INT32_MAX, INT32_MAX, 8, 7, {100, 300}, kTachoMarks[7], true},
      {"no tachometer points", 3000, 5500, 0, 7, {-1, -1}, nullptr, true},
      {"one tachometer point", 3000, 5500, 1, 7, {-1, -1}, nullptr, true},
      {"no speedometer points", 0, 5500, 8, 0, {100, 300}, kTachoMarks[7], false},
      {"tachometer count past the list", 60000, 100000, 100, 7, {0, 0}, kFar, true},
  };
  for (const Case& k : cases) {
    guest_w32(kRaceHighResolution, 1);
    guest_w32(kCar + car::kEngineSpeed, static_cast<uint32_t>(k.engine));
    guest_w32(kSpecA + kHudSpecRedline, static_cast<uint32_t>(k.redline));
    guest_w32(kCar + car::kForwardVelocity, 0);
    guest_w16(kSpeedUnitKmh, 0);
    guest_w16(kLanguageFlag, 0);
    guest_w32(kCar + car::kCarModel, 2);
    guest_w32(kHudLeftDialPointCount, static_cast<uint32_t>(k.tacho_count));
    guest_w32(kHudRightDialPointCount, static_cast<uint32_t>(k.speedo_count));
    reg_call(kHudDrawGaugeNeedles, kCar);
    // The widths of model 2 from SetUp, at high resolution: 0x20000 + 2 * 0x1000 and 0x18000 + 2 *
    // 0x100.
    const int32_t w0 = 0x22000, w1 = 0x18200;
    V expected;
    if (k.tacho_pivot != nullptr) {
      // Past the list the needle is held on mark 28, the 29th point.
      int32_t tip[2] = {k.tacho_tip[0], k.tacho_tip[1]};
      // A count of 100 is cut to 30 points, so index 29 is the pivot and index 28 the last mark.
      // The test does not set that mark, so its value is read back from memory in place of the
      // zeros in the table.
      if (k.tacho_pivot == kFar) tip[0] = static_cast<int32_t>(guest_r32(kHudLeftDialPoints + 8 * 28)), tip[1] = static_cast<int32_t>(guest_r32(kHudLeftDialPoints + 8 * 28 + 4));
      expected.push_back(walk(k.tacho_pivot, int64_t{tip[0]} << 16, int64_t{tip[1]} << 16, w0, w1));
    }
    // The road speed is 0 in all the cases, so a speedometer needle can only point at mark 0.
    if (k.speedo) expected.push_back(walk(kSpeedoMarks[6], int64_t{kSpeedoMarks[0][0]} << 16, int64_t{kSpeedoMarks[0][1]} << 16, w0, w1));
    EXPECT_EQ(hud_frame_join(take()), hud_frame_join(expected)) << k.what;
  }
}

TEST_F(HudDashTest, DigitalReadoutBlanksLeadingZerosAndDropsThousands) {
  guest_w32(kHudDigitalSpeedo, 1);
  guest_w16(kSpeedUnitKmh, 1);
  struct Case {
    int32_t shown;
    uint32_t model;
    bool hires;
    V digits;
  };
  // Three digits are drawn each time, with blanks in place of leading zeros: 5 gives blank, blank,
  // 5, while 105 keeps its inner 0. A speed of 0 still shows its last digit, and 1005 loses the
  // thousands and reads as 5. Model 11 draws its digits with the keyed call.
  const Case cases[] = {
      {5, 2, true, {"draw2:sblank@176,235", "draw2:sblank@190,235", "draw2:s5@204,235"}},
      {105, 3, true, {"draw2:s1@305,365", "draw2:s0@314,365", "draw2:s5@323,365"}},
      {1005, 11, true, {"keyed:sblank@176,235", "keyed:sblank@190,235", "keyed:s5@204,235"}},
      {0, 3, false, {"draw2:sblank@153,152", "draw2:sblank@157,152", "draw2:s0@161,152"}},
      {40, 1, false, {"draw2:sblank@88,98", "draw2:s4@95,98", "draw2:s0@102,98"}},
  };
  for (const Case& k : cases) {
    guest_w32(kRaceHighResolution, k.hires ? 1 : 0);
    guest_w32(kCar + car::kCarModel, k.model);
    // A road speed that shows as the wanted number.
    int32_t speed = static_cast<int32_t>(k.shown / 3.6 * 65536) - 2000;
    while (speed_shown(speed, true) < k.shown) speed += 64;
    // The search starts a little low and climbs by 64, which moves the shown value by about 0.004,
    // so it cannot step over the wanted number. For 0 the start of -2000 already shows as 0 and is
    // used as it is.
    ASSERT_EQ(speed_shown(speed, true), k.shown);
    guest_w32(kCar + car::kForwardVelocity, static_cast<uint32_t>(speed));
    reg_call(kHudDrawGaugeNeedles, kCar);
    V got = take();
    ASSERT_FALSE(got.empty());
    // Once it is removed only the digits may remain, which also shows that no speedometer needle
    // is drawn beside the digital readout.
    got.erase(got.begin());  // the tachometer needle
    EXPECT_EQ(hud_frame_join(got), hud_frame_join(k.digits)) << k.shown;
  }
}

// Replaces the panel, needles, radar and lap times with recorders, so a dashboard frame is seen as
// a list of calls without their inner drawing.
class HudDashFrameTest : public HudDashTest {
 protected:
  void SetUp() override {
    HudDashTest::SetUp();
    fake_own(kHudDrawDashPanel, "dash_panel");
    fake_own(kHudDrawGaugeNeedles, "needles");
    rec(kHudDrawRadarDetector, "radar");
    fake_own(kHudDrawLapTimes, "lap_times");
    guest_w32(kHudDashPoints, 200);
    guest_w32(kHudDashPoints + 4, 20);
    // Four different values, so the number after "runs:" in the expected text tells which of the
    // lists was drawn.
    for (uint32_t i = 0; i < 4; ++i) guest_w32(kHudDashRunlists + 4 * i, 3000 + i);
    guest_w32(kHudDashRunlistBlock, 0x07000000);
    // The rectangles hold x, y, width and height, while a clip is recorded as left, right, top,
    // bottom. The left dial's 100, 110, 120, 130 therefore appears as clip:100,220,110,240.
    const uint32_t rects[] = {kHudLeftDialRect, kHudRightDialRect};
    for (uint32_t j = 0; j < 2; ++j)
      for (uint32_t w = 0; w < 4; ++w) guest_w32(rects[j] + 4 * w, 100 * (j + 1) + 10 * w);
    guest_w32(kFeRaceColours + 36, 33);
    // No steering level reaches 99, so the first frame always sees a change and draws the wheel.
    guest_w32(kHudDrawnSteerLevel, 99);
  }
};

TEST_F(HudDashFrameTest, CallOrderOfADashboardFrame) {
  struct Case {
    const char* what;
    uint32_t race_mode, notice, low_res, full, strip, view_mode, refresh, view_set, phase, inset, model, masks;
    V expected;
  };
  // The run of calls shared by the high-resolution frames. The model 11 case spells out the first
  // five itself, because its speedometer is drawn by a different call, and takes the rest from
  // index 5 on.
  const V wheel_to_gauges = {"keyed_placed:wheelB0", "begin:scene", "clip:0,640,0,480", "placed2:tacho", "placed2:speedo",
                             "needles:car", "keyed_placed:handB10", "keyed_placed:handB20", "begin_screen",
                             "clip:100,220,110,240", "placed:scene.image", "clip:200,420,210,440", "placed:scene.image",
                             "gear_lever:car", "radar", "keys", "lap_times:car"};
  auto join = [](std::initializer_list<V> parts) {
    V v;
    for (const V& p : parts) v.insert(v.end(), p.begin(), p.end());
    return v;
  };
  // The first case sets a stop notice too and still expects no calls, so the race being over is
  // tested before the notice.
  const Case cases[] = {
      {"race over", 1, 1, 0, 1, 0, 0, 0, 0, 1, 0, 0, 1, {}},
      {"stop notice", 0, 1, 0, 0, 0, 0, 0, 0, 1, 0, 0, 1, {"notice:car,edx0", "panel"}},
      {"live race after a full redraw request",
       0, 0, 0, 1, 0, 0, 0, 1, 1, 0, 0, 1,
       join({{"reload:hold1,ecx1,edx0", "dash_panel:car", "begin_screen", "runs:scene.image,3001", "end", "begin_screen",
              "mirror:200,20", "end", "begin_screen", "view_clip:0,0,518,480"},
             wheel_to_gauges, {"panel"}})},
      {"replay viewing, strip redraw, model 11, the inset",
       0, 0, 0, 0, 1, 0, 0, 2, 2, 1, 11, 1,
       join({{"reload:hold1,ecx1,edx0", "dash_panel:car", "begin_screen", "runs:scene.image,3002", "end", "begin_screen",
              "mirror:200,20", "end", "begin_screen", "view_clip:0,0,518,448", "keyed_placed:wheelB0", "begin:scene",
              "clip:0,640,0,480", "placed2:tacho", "keyed_placed2:speedo"},
             V(wheel_to_gauges.begin() + 5, wheel_to_gauges.end()), {"draw:inset.image@518,304", "panel"}})},
      {"bordered window rebuilt, no masks",
       0, 0, 0, 0, 0, 3, 1, 1, 1, 0, 0, 0,
       join({{"reload:hold1,ecx1,edx0", "begin_screen", "begin:scene", "clip:0,640,0,480", "fill:33", "begin_screen", "end",
              "begin_screen", "mirror:200,20", "end", "begin_screen", "view_clip:0,0,518,480"},
             wheel_to_gauges, {"panel"}})},
      {"bordered window, 320x200",
       0, 0, 1, 0, 0, 3, 0, 1, 2, 1, 0, 1,
       join({{"reload:hold1,ecx1,edx0", "begin:overlay", "runs:scene.image,3003", "mirror:200,20", "view_clip:0,0,258,180",
              "keyed_placed:wheelB0", "begin:scene", "clip:0,320,0,200", "placed2:tacho", "placed2:speedo", "needles:car",
              "keyed_placed:handB10", "keyed_placed:handB20", "begin:overlay", "clip:100,220,110,240", "placed:scene.image",
              "clip:200,420,210,440", "placed:scene.image", "gear_lever:car", "radar", "keys", "lap_times:car",
              "draw:inset.image@259,126", "panel"}})},
      {"bordered window rebuilt, 320x200",
       0, 0, 1, 0, 0, 3, 1, 0, 1, 0, 0, 1,
       join({{"reload:hold1,ecx1,edx0", "begin:overlay", "begin:scene", "clip:0,320,0,200", "fill:33", "begin:overlay",
              "runs:scene.image,3002", "runs:scene.image,3003", "mirror:200,20", "view_clip:0,0,258,200"},
             {"keyed_placed:wheelB0", "begin:scene", "clip:0,320,0,200", "placed2:tacho", "placed2:speedo", "needles:car",
              "keyed_placed:handB10", "keyed_placed:handB20", "begin:overlay", "clip:100,220,110,240", "placed:scene.image",
              "clip:200,420,210,440", "placed:scene.image", "gear_lever:car", "radar", "keys", "lap_times:car", "panel"}})},
  };
  for (const Case& k : cases) {
    guest_w32(kRaceStateWord, k.race_mode);
    guest_w32(kHudStopNoticeB, k.notice);
    guest_w32(kRaceLowResolution, k.low_res);
    guest_w32(kRaceHighResolution, k.low_res ? 0 : 1);
    guest_w32(kRaceScreenWidth, k.low_res ? 320 : 640);
    guest_w32(kRaceScreenHeight, k.low_res ? 200 : 480);
    guest_w32(kHudFullRedrawRequest, k.full);
    guest_w32(kHudStripRedrawRequest, k.strip);
    guest_w8(kRaceViewSetByte, static_cast<uint8_t>(k.view_mode));
    guest_w8(kViewSetThree, static_cast<uint8_t>(k.refresh));
    guest_w32(kViewSet, k.view_set);
    guest_w32(kRacePhase, k.phase);
    guest_w32(kHudInsetShown, k.inset);
    guest_w32(kCar + car::kCarModel, k.model);
    guest_w32(kHudDashRunlistBlock, k.masks ? 0x07000000 : 0);
    // Set again for each case, because a drawn frame stores its level here and the next frame
    // would then leave the wheel out.
    guest_w32(kHudDrawnSteerLevel, 99);
    guest_w32(kHudStopNoticeTime, 5);
    reg_call(kHudDrawDashboard, kCar);
    EXPECT_EQ(hud_frame_join(take()), hud_frame_join(k.expected)) << k.what;
    const bool drawn = k.race_mode == 0 && k.notice == 0;
    // Three outcomes: a stop notice asks for a full redraw of the next frame, a drawn frame uses
    // the request up, and a race that is over leaves the word as it was.
    EXPECT_EQ(guest_r32(kHudFullRedrawRequest), k.race_mode == 0 && k.notice ? 1u : drawn ? 0u : k.full) << k.what;
    EXPECT_EQ(guest_r32(kHudStripRedrawRequest), drawn ? 0u : k.strip) << k.what;
    EXPECT_EQ(guest_rs32(kHudStopNoticeTime), drawn ? kHudNoticeWaiting : 5) << k.what;
    // The reload is recorded with the hold at 1, so this checks that the hold is released again
    // before the frame ends.
    EXPECT_EQ(guest_r32(kTimerHold), 0u) << k.what;
    if (drawn) {
      EXPECT_EQ(guest_r8(kViewSetThree), 0u) << k.what;
    }
  }
}

TEST_F(HudDashFrameTest, SteeringLevelsPickTheFramesAndTheWheelRedrawsOnlyOnChange) {
  struct Case {
    bool hires;
    int32_t steering;
    uint32_t mirrored;
    int32_t level;  // signed
    const char* side;
  };
  // The values sit on both sides of the steps between levels: at high resolution 0x21998 is still
  // level 0 and 0x21999 is level 1. Low resolution has its own steps and goes from level 2
  // straight to 4 between 0x74CCB and 0x74CCC. Side A belongs to negative levels, and the mirrored
  // word swaps the sides.
  const Case cases[] = {
      {true, 0, 0, 0, "B"},          {true, 0x21998, 0, 0, "B"},     {true, 0x21999, 0, 1, "B"},
      {true, -0x70000, 0, -2, "A"},  {true, 0xC7FFF, 0, 2, "B"},     {true, 0x133332, 1, 3, "A"},
      {true, 0x1AFFFF, 0, 4, "B"},   {true, -0x1B0000, 1, -5, "B"},  {true, 0x7FFFFFFF, 0, 5, "B"},
      {false, 0x26665, 0, 0, "B"},   {false, 0x66665, 0, 1, "B"},    {false, 0x74CCB, 0, 2, "B"},
      {false, 0x74CCC, 0, 4, "B"},   {false, 0x100000, 0, 4, "B"},   {false, -0x154CCC, 0, -5, "A"},
      {false, 0x1C6665, 1, 5, "A"},  {false, 0x1C6666, 0, 6, "B"},   {false, static_cast<int32_t>(0x80000000u), 0, -6, "A"},
  };
  for (const Case& k : cases) {
    guest_w32(kRaceHighResolution, k.hires ? 1 : 0);
    guest_w32(kRaceLowResolution, k.hires ? 0 : 1);
    guest_w32(kCar + car::kSteering, static_cast<uint32_t>(k.steering));
    guest_w32(rc(kRcWord796), k.mirrored);
    guest_w32(kHudDrawnSteerLevel, 99);
    // The second pass repeats the same steering. The wheel must then be missing, because its level
    // is already drawn, while both hands are drawn again.
    for (int pass = 0; pass < 2; ++pass) {
      reg_call(kHudDrawDashboard, kCar);
      V wheels, hands;
      for (const std::string& s : take()) {
        // Cuts off the 13 characters of "keyed_placed:" and leaves the name of the picture.
        if (s.rfind("keyed_placed:wheel", 0) == 0) wheels.push_back(s.substr(13));
        if (s.rfind("keyed_placed:hand", 0) == 0) hands.push_back(s.substr(13));
      }
      const std::string level = std::to_string(std::abs(k.level));
      const std::string side = k.side;
      EXPECT_EQ(hud_frame_join(wheels), pass == 0 ? "wheel" + side + level + "\n" : "") << k.steering << " pass " << pass;
      EXPECT_EQ(hud_frame_join(hands), hud_frame_join({"hand" + side + "1" + level, "hand" + side + "2" + level})) << k.steering;
      // The stored level keeps its sign although the picture names use only its size; without the
      // sign, a change from -2 to 2 would look like no change.
      EXPECT_EQ(guest_rs32(kHudDrawnSteerLevel), k.level) << k.steering;
    }
  }
}

TEST_F(HudDashFrameTest, RoughRunningShakesTheView) {
  struct Case {
    int32_t trigger;
    uint32_t rough;
    int32_t speed;
    int32_t offset;
  };
  rand_answer = 3;
  // A trigger of 2 or 5 gives the fixed offset whatever the surface and speed. Below that, the
  // shake needs rough ground and a speed above 0x10000 in either direction: 0x10001 shakes and
  // 0x10000 does not. The random answer 3 then gives 3 * 256 - 64 = 704.
  const Case cases[] = {{2, 1, 0x100000, -0x8000}, {1, 1, 0x10001, 3 * 256 - 64}, {0, 1, -0x20000, 3 * 256 - 64},
                        {0, 1, 0x10000, 0},        {0, 0, 0x100000, 0},         {5, 0, 0, -0x8000}};
  for (const Case& k : cases) {
    guest_w32(kHudDashShakeTrigger, static_cast<uint32_t>(k.trigger));
    guest_w32(kCar + car::kSurfaceSlides, k.rough);
    guest_w32(kCar + car::kForwardVelocity, static_cast<uint32_t>(k.speed));
    // A leftover value, so that an expected offset of 0 proves the word was written and not just
    // left alone.
    guest_w32(kHudDashShakeOffset, 12345);
    reg_call(kHudDrawDashboard, kCar);
    const V got = take();
    EXPECT_EQ(std::count(got.begin(), got.end(), "rand:128"), k.offset > 0 ? 1 : 0) << k.speed;
    EXPECT_EQ(guest_rs32(kHudDashShakeOffset), k.offset) << k.trigger << "," << k.rough << "," << k.speed;
  }
}

// Built on the frame fixture directly, so the radar and panel routines that HudDashFrameTest
// replaces run themselves here.
class HudDashRadarTest : public HudFrameFixture {
 protected:
  void SetUp() override {
    HudFrameFixture::SetUp();
    // Point i is (10 * i, 5 + i), so a position in the expected text names its point: 20,7 is
    // point 2, used for the base, and the lamps take points 3 to 7.
    for (uint32_t i = 0; i < 8; ++i) {
      guest_w32(kHudDashPoints + 8 * i, 10 * i);
      guest_w32(kHudDashPoints + 8 * i + 4, 5 + i);
    }
  }
  static V lamps(int lit) {
    V v;
    for (int i = 0; i < 5; ++i) v.push_back(std::string(i < lit ? "draw2:lit" : "draw2:unlit") + "@" +
                                            std::to_string(10 * (i + 3)) + "," + std::to_string(5 + i + 3));
    return v;
  }
};

TEST_F(HudDashRadarTest, LampsFollowTheLevelAndTheBaseBlinks) {
  struct Step {
    int32_t level;
    uint32_t blink;
    int lit;  // -1: no lamps drawn
    const char* base;
  };
  // The order matters, since each step is compared with the level the one before it left. Lamps
  // are redrawn only when the level changes, even from 6 to 5 where the same five are lit. With an
  // unchanged level a blink redraws just the base, and at level 0 not even that.
  const Step steps[] = {{0, 0, -1, nullptr},  {2, 0, 2, "base"}, {2, 1, -1, "blinkbase"}, {6, 0, 5, "base"},
                        {5, 0, 5, "base"},    {1, 1, 1, "blinkbase"}, {0, 0, 0, "base"},   {0, 1, -1, nullptr}};
  guest_w32(kHudDrawnRadarLevel, 0);
  for (const Step& s : steps) {
    guest_w32(kSfxWarningLevel, static_cast<uint32_t>(s.level));
    guest_w32(kWarningBlink, s.blink);
    reg_call(kHudDrawRadarDetector);
    V expected;
    if (s.base != nullptr) expected.push_back(std::string("draw2:") + s.base + "@20,7");
    if (s.lit >= 0) {
      const V l = lamps(s.lit);
      expected.insert(expected.end(), l.begin(), l.end());
    }
    EXPECT_EQ(hud_frame_join(take()), hud_frame_join(expected)) << "level " << s.level;
    // The level is stored as it came, so 6 stays 6 although only five lamps exist.
    EXPECT_EQ(guest_rs32(kHudDrawnRadarLevel), s.level);
  }
}

TEST_F(HudDashRadarTest, MirrorRectangleGoesThroughTheFourAddresses) {
  constexpr uint32_t out = 0x06500000;
  GuestCpuState& c = *guest_running;
  // The four registers carry the addresses for x, y, right-hand value and bottom value in that
  // order; the 7 in esi is there to show that the register is left alone.
  c.eax = out, c.edx = out + 4, c.ebx = out + 8, c.ecx = out + 12, c.esi = 7;
  call(c, kHudGetMirrorRect, hud_frame_test::kCaller);
  EXPECT_EQ(guest_r32(out), 0u);
  EXPECT_EQ(guest_r32(out + 4), 5u);
  EXPECT_EQ(guest_r32(out + 8), 10u);
  EXPECT_EQ(guest_r32(out + 12), 6u);
  // Only eax changes, ending with the last value written; the other address registers must come
  // back intact.
  EXPECT_EQ(c.eax, 6u);
  EXPECT_EQ(c.edx, out + 4);
  EXPECT_EQ(c.ebx, out + 8);
  EXPECT_EQ(c.ecx, out + 12);
  EXPECT_EQ(c.esi, 7u);
}

TEST_F(HudDashRadarTest, PanelPainterRepaintsAndDarkensTheInsetBackground) {
  for (bool hires : {true, false}) {
    guest_w32(kRaceHighResolution, hires ? 1 : 0);
    guest_w32(kRaceLowResolution, hires ? 0 : 1);
    guest_w32(kHudInsetBackgroundReady, 0);
    guest_w32(kHudFullRedrawRequest, 1);
    // Any real level will do here; the 99 expected afterwards shows that the painter forgets it,
    // so the next dashboard frame draws the wheel over the fresh panel.
    guest_w32(kHudDrawnSteerLevel, 3);
    reg_call(kHudDrawDashPanel);
    const std::string begin = hires ? "begin_screen" : "begin:overlay";
    const std::string shade = hires ? "shade:4,0,0,112,0,112,139,0,139" : "shade:4,0,0,56,0,56,59,0,59";
    // The same shade is expected twice in a row, so the inset background is darkened in two
    // passes, before the strip is drawn.
    const V expected = {begin, "strip_clip", "keyed_at:dash@0,0",
                        hires ? "draw_place:dashinset.image@520,306" : "draw_place:dashinset.image@260,127",
                        "begin:dashinset", shade, shade, begin, "strip", "reset"};
    EXPECT_EQ(hud_frame_join(take()), hud_frame_join(expected)) << hires;
    EXPECT_EQ(guest_r32(kHudInsetBackgroundReady), 1u);
    EXPECT_EQ(guest_r32(kHudFullRedrawRequest), 0u);
    EXPECT_EQ(guest_r32(kHudDrawnSteerLevel), 99u);
  }
}

}  // namespace
