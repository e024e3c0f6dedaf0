// The per-car dashboard shapes: loaded from stand-in dash files through the real memory manager
// and shape lookup; pictures, point records, the palette, the substitution of missing steering
// frames, the knob count, the digital speed readout, the reload, and damaged files.
#include "tests/game/race/hud/hud_setup_fixture.h"
#include "tests/kit/captured_log.h"

namespace {

using namespace hudsetup;

// Loads dashboard files written by the kit through the car loader and compares the state it fills
// with what the writer put in the file. put_dash serves the file, sets the layout word and keeps
// the written pictures, from which shape() and screen() derive the expected addresses and points.
// It keeps only the last file's pictures, so expectations must follow their own put_dash and load.
// load(1) is a first load and load(0) a reload. Loops whose loads succeed free the bank by hand
// after each round.
class HudSetupShapesTest : public HudSetupKit {};

TEST_F(HudSetupShapesTest, AFirstLoadFillsTheStateFromTheCarsFile) {
  put_dash(DashFile{});
  // Track 4 selects the word at 27 in the fifth track record and the road word at 4 * 4 = 16. The
  // load has to copy both out, the first as the best lap.
  guest_w32(kRaceTrack, 4);
  guest_w32(kTrackRecords + 27 + kTrackRecordsBytes * 4, 4321);
  guest_w32(kHudTrackRoadWords + 16, 0x77);
  guest_w32(rstate(kRsNewBestLap), 5);
  // These words start at 9, so the zeros checked at the end prove that the load wrote them.
  for (uint32_t a : {kHudStatusMode, kHudExtraTimeShown, kWarningBlink, kSfxWarningLevel, kHudDashShakeOffset,
                     kHudOverlayShown, kHudTestTime60, kHudTestBrake60, kCameraModeRecords}) {
    guest_w32(a, 9);
  }
  load(1);

  EXPECT_EQ(loaded, std::vector<std::string>{"dash\\zetah.fsh"});
  EXPECT_EQ(text_of(kHudCarName), "zeta");
  EXPECT_EQ(guest_r32(kRaceScreenWidth), 640u);
  EXPECT_EQ(guest_r32(kRaceScreenHeight), 480u);
  EXPECT_EQ(guest_r32(rstate(kRsBestLap)), 4321u);
  EXPECT_EQ(guest_r32(rstate(kRsNewBestLap)), 0u);
  EXPECT_EQ(guest_r32(kHudTrackRoadWord), 0x77u);

  EXPECT_EQ(guest_r32(kHudDashImage), shape("dash"));
  EXPECT_EQ(guest_r32(kHudLeftDial), shape("ldia"));
  EXPECT_EQ(guest_r32(kHudRightDial), shape("rdia"));
  for (uint32_t k = 0; k < 4; ++k) EXPECT_EQ(guest_r32(kHudRadarShapes + 4 * k), shape("rad" + std::to_string(k)));
  EXPECT_EQ(guest_r32(kHudGearGate), shape("gate"));
  EXPECT_EQ(guest_r32(kHudGearGateIdle), shape("idle"));
  // The order follows the table number in frame_name: table 0 is wheel a and table 5 is hand b2.
  const uint32_t tables[6] = {kHudWheelFramesA, kHudWheelFramesB, kHudHandFramesA1,
                              kHudHandFramesA2, kHudHandFramesB1, kHudHandFramesB2};
  for (uint32_t t = 0; t < 6; ++t) {
    for (uint32_t i = 0; i < 6; ++i) EXPECT_EQ(guest_r32(tables[t] + 4 * i), shape(frame_name(true, t, i))) << t << " " << i;
  }
  EXPECT_EQ(guest_r32(kHudGearKnobCount), 4u);
  EXPECT_EQ(guest_r32(kHudDigitalSpeedo), 0u);

  // The palette record of 8-bit components, made 6-bit in place.
  EXPECT_EQ(guest_r32(kHudPaletteSource), shape("hpal") + 16);
  // The colours start 16 bytes into the record, and 0xFF >> 2 = 0x3F.
  EXPECT_EQ(guest_r8(shape("hpal") + 16), 0x3Fu);
  // 256 colours of three parts are 768 bytes, so this is the last one: the conversion runs to the
  // end of the record.
  EXPECT_EQ(guest_r8(shape("hpal") + 16 + 767), 0x3Fu);

  // Rectangles from the dials' headers.
  for (auto [name, rect] : {std::pair{"ldia", kHudLeftDialRect}, std::pair{"rdia", kHudRightDialRect}}) {
    const shapefile::Image& im = images.at(name).image;
    EXPECT_EQ(guest_rs32(rect), im.x_pos);
    EXPECT_EQ(guest_rs32(rect + 4), im.y_pos);
    EXPECT_EQ(guest_rs32(rect + 8), im.width);
    EXPECT_EQ(guest_rs32(rect + 12), im.height);
  }
  // Points by the point rule; dash points 8 and 9 relative to points 2 and 3; right dial point 12
  // the midpoint of 11 and 13.
  for (uint32_t k = 0; k < 10; ++k) {
    std::array<int32_t, 2> want = screen("dash", dash.dash_points[k]);
    if (k >= 8) {
      // Both points carry the same picture offset, so it cancels out: point 8 at {57, 24} less
      // point 2 at {39, 36} gives {18, -12}.
      const auto base = screen("dash", dash.dash_points[k - 6]);
      want = {want[0] - base[0], want[1] - base[1]};
    }
    EXPECT_EQ(point_at(kHudDashPoints, k), want) << k;
  }
  EXPECT_EQ(guest_r32(kHudLeftDialPointCount), 8u);
  for (uint32_t k = 0; k < 8; ++k) EXPECT_EQ(point_at(kHudLeftDialPoints, k), screen("ldia", dash.left_points[k])) << k;
  EXPECT_EQ(guest_r32(kHudRightDialPointCount), 14u);
  for (uint32_t k = 0; k < 14; ++k) {
    // The load puts a midpoint here in place of the file's point. The next test checks its value.
    if (k == 12) continue;
    EXPECT_EQ(point_at(kHudRightDialPoints, k), screen("rdia", dash.right_points[k])) << k;
  }
  for (uint32_t k = 0; k < 9; ++k) EXPECT_EQ(point_at(kHudGearGatePoints, k), screen("gate", dash.gate_points[k])) << k;

  // The run lists from the formatted name.
  EXPECT_EQ(runlist_names, std::vector<std::string>{"dash\\zetah.run"});
  EXPECT_EQ(guest_r32(kHudDashRunlistBlock), kRunBlock);
  // The addresses come from the container's four slots, which start at its byte 8.
  for (uint32_t k = 0; k < 4; ++k) EXPECT_EQ(guest_r32(kHudDashRunlists + 4 * k), kRunBlock + 0x100 * (k + 1));

  // The words every load sets.
  EXPECT_EQ(guest_r32(kHudStatusMode), 0u);
  // This word and the next are the two of the group that a load sets to 1 and not to 0.
  EXPECT_EQ(guest_r32(kHudStatusStripShown), 1u);
  EXPECT_EQ(guest_r32(kHudStripClearRequest), 1u);
  EXPECT_EQ(guest_r32(kHudExtraTimeShown), 0u);
  EXPECT_EQ(guest_r32(kWarningBlink), 0u);
  EXPECT_EQ(guest_r32(kSfxWarningLevel), 0u);
  EXPECT_EQ(guest_r32(kHudDashShakeOffset), 0u);
  EXPECT_EQ(guest_r32(kHudOverlayShown), 0u);
  EXPECT_EQ(guest_r32(kCameraModeRecords), 0u);
  EXPECT_EQ(guest_r32(kHudTestTime60), 0u);
  EXPECT_EQ(guest_r32(kHudTestBrake60), 0u);
  EXPECT_TRUE(heap_ok());
}

TEST_F(HudSetupShapesTest, TheRightDialsMidpointTruncatesTowardZero) {
  DashFile f;
  f.right_points = default_points(14, 20);
  f.right_points[11] = {-3, 10};
  f.right_points[13] = {0, 11};
  put_dash(f);
  load(1);
  // Both points move by the same picture offset: compare with the rule applied to the screen points.
  const auto a = screen("rdia", f.right_points[11]), b = screen("rdia", f.right_points[13]);
  // rdia is the third picture written, so its offset is {33, 19} and the points land on {30, 29}
  // and {33, 30}. The midpoint is {63 / 2, 59 / 2} = {31, 29}, with both halves dropped.
  EXPECT_EQ(point_at(kHudRightDialPoints, 12), (std::array<int32_t, 2>{(a[0] + b[0]) / 2, (a[1] + b[1]) / 2}));
}

TEST_F(HudSetupShapesTest, MissingSteeringFramesTakeTheLastLevelFound) {
  DashFile f;
  // The first number of a name is the table, the second the level, so f0_3 is level 3 of wheel a.
  // The wheel decides which level stands in, and a missing hand frame takes that level's name from
  // its own table.
  f.leave_out = {frame_name(true, 0, 3), frame_name(true, 2, 3), frame_name(true, 0, 4), frame_name(true, 1, 5),
                 frame_name(true, 5, 5)};
  put_dash(f);
  load(1);
  // Wheel a: level 3 and 4 missing: level 2 stands in, and hand a1 of level 3 uses its name 2.
  EXPECT_EQ(guest_r32(kHudWheelFramesA + 12), shape(frame_name(true, 0, 2)));
  EXPECT_EQ(guest_r32(kHudWheelFramesA + 16), shape(frame_name(true, 0, 2)));
  EXPECT_EQ(guest_r32(kHudWheelFramesA + 20), shape(frame_name(true, 0, 5)));
  EXPECT_EQ(guest_r32(kHudHandFramesA1 + 12), shape(frame_name(true, 2, 2)));
  // Wheel b of level 5 missing: level 4 stands in for it and for hand b2 of level 5.
  EXPECT_EQ(guest_r32(kHudWheelFramesB + 20), shape(frame_name(true, 1, 4)));
  EXPECT_EQ(guest_r32(kHudHandFramesB2 + 20), shape(frame_name(true, 5, 4)));
  // Frame f4_5 is in the file, so this hand keeps its own level 5 although the wheel's is missing.
  EXPECT_EQ(guest_r32(kHudHandFramesB1 + 20), shape(frame_name(true, 4, 5)));
  // Wheel a has its level 5, so its last level is 5 in spite of the gap at 3 and 4. Wheel b ends
  // at 4.
  EXPECT_EQ(guest_r32(kHudLastFrameA), 5u);
  EXPECT_EQ(guest_r32(kHudLastFrameB), 4u);
}

// Wheel b has its level 2, so 2 is the last level found and the name that stands in for f5_2 is
// f5_2 again. That second lookup ends in the fatal stop.
TEST_F(HudSetupShapesTest, AFrameWhoseStandInIsMissingTooEndsInTheLookupsStop) {
  DashFile f;
  f.leave_out = {frame_name(true, 5, 2)};  // hand b2 of level 2, while wheel b of level 2 exists
  put_dash(f);
  EXPECT_THROW(load(1), memtest::DiagStop);
  EXPECT_EQ(last_fatal(), kShapeFindMsgMissing);
}

TEST_F(HudSetupShapesTest, TheSmallLayoutNeedsEverySevenLevels) {
  DashFile f;
  // With tall off, put_dash serves the file under the "l" ending and clears the high-resolution
  // word. The small screen, the "l" run list name and the seven levels follow from that word.
  f.tall = false;
  put_dash(f);
  load(1);
  EXPECT_EQ(loaded, std::vector<std::string>{"dash\\zetal.fsh"});
  EXPECT_EQ(guest_r32(kRaceScreenWidth), 320u);
  EXPECT_EQ(guest_r32(kRaceScreenHeight), 200u);
  // The seventh and last level of the last table: 6 * 4 = 24.
  EXPECT_EQ(guest_r32(kHudHandFramesB2 + 24), shape(frame_name(false, 5, 6)));
  EXPECT_EQ(runlist_names, std::vector<std::string>{"dash\\zetal.run"});

  DashFile g = f;
  // One frame out of the middle of one table is enough to stop the load.
  g.leave_out = {frame_name(false, 3, 4)};
  put_dash(g);
  EXPECT_THROW(load(1), memtest::DiagStop);
}

// The loader writes 0 for the first missing knob and counts that slot too. With knb2 and knb3 left
// out, the slots hold two shapes and a 0, and the count is 3. The count is 4 both with all knobs
// present and with knb3 alone missing, and only slot 3 tells the two apart.
TEST_F(HudSetupShapesTest, TheKnobCountIncludesTheFirstMissingSlot) {
  struct Case {
    std::set<std::string> leave_out;
    uint32_t count;
  };
  const Case cases[] = {{{}, 4}, {{"knb3"}, 4}, {{"knb2", "knb3"}, 3}, {{"knb1", "knb2", "knb3"}, 2}, {{"knb0"}, 1}};
  for (const Case& k : cases) {
    DashFile f;
    f.leave_out = k.leave_out;
    put_dash(f);
    // Neither 0 nor a shape's address, so a slot that the load did not write would show.
    for (uint32_t i = 0; i < 4; ++i) guest_w32(kHudGearKnobFrames + 4 * i, 0xEEEE);
    load(1);
    EXPECT_EQ(guest_r32(kHudGearKnobCount), k.count) << k.leave_out.size();
    for (uint32_t i = 0; i < k.count; ++i) {
      const std::string name = "knb" + std::to_string(i);
      EXPECT_EQ(guest_r32(kHudGearKnobFrames + 4 * i), k.leave_out.count(name) ? 0u : shape(name)) << name;
    }
    // Gives the bank back so that the rounds do not pile up in the test heap.
    call_routine(kMemFree, {guest_r32(kHudShapeBank)});
  }
}

TEST_F(HudSetupShapesTest, ThePaletteComesFromItsRecordOrAfterTheDashboardPicture) {
  struct Case {
    uint8_t type;
    uint8_t value;
    uint8_t want;
    bool own_record;
  };
  // 8-bit parts are shifted right by two: 0xFF becomes 0x3F and 0x81 becomes 0x20. A 6-bit record
  // stays as it is, and so does a palette attached to the dashboard picture, where 0xC4 is still
  // 0xC4.
  const Case cases[] = {{shapefile::kPalette8bit, 0xFF, 0x3F, true},
                        {shapefile::kPalette8bit, 0x81, 0x20, true},
                        {shapefile::kPalette6bit, 0x2A, 0x2A, true},
                        {0, 0xC4, 0xC4, false}};
  for (const Case& k : cases) {
    DashFile f;
    f.palette_type = k.type;
    f.palette_value = k.value;
    put_dash(f);
    load(1);
    const uint32_t src = guest_r32(kHudPaletteSource);
    if (k.own_record) {
      EXPECT_EQ(src, shape("hpal") + 16);
    } else {
      const uint32_t d = shape("dash");
      // The picture's first word has its type in the low byte and the distance to the attached
      // block in the upper 24 bits. Another 16 bytes skip that block's header. The writer attaches
      // the palette before the point list, so the first link leads to it.
      EXPECT_EQ(src, d + (guest_r32(d) >> 8) + 16);
    }
    EXPECT_EQ(guest_r8(src), k.want) << int{k.type};
    call_routine(kMemFree, {guest_r32(kHudShapeBank)});
  }
}

TEST_F(HudSetupShapesTest, OnlyModelsThreeAndElevenShowADigitalSpeed) {
  for (uint32_t model : {0u, 3u, 4u, 11u, 12u}) {
    put_dash(DashFile{});
    guest_w32(kCar + car::kCarModel, model);
    // For a model without the digital speed the load leaves the digit slots alone, so this value
    // must still be there afterwards.
    guest_w32(kHudSpeedDigitShapes, 0xEEEE);
    load(1);
    const bool digital = model == 3 || model == 11;
    EXPECT_EQ(guest_r32(kHudDigitalSpeedo), digital ? 1u : 0u) << model;
    EXPECT_EQ(guest_r32(kHudSpeedDigitShapes), digital ? shape("sd00") : 0xEEEEu) << model;
    if (digital) {
      // There are eleven shapes, sd00 to sd10, and the last one is at 10 * 4 = 40.
      EXPECT_EQ(guest_r32(kHudSpeedDigitShapes + 40), shape("sd10"));
    }
    call_routine(kMemFree, {guest_r32(kHudShapeBank)});
  }
  DashFile f;
  // For a digital model, one missing digit shape stops the load.
  f.leave_out = {"sd07"};
  put_dash(f);
  guest_w32(kCar + car::kCarModel, 11);
  EXPECT_THROW(load(1), memtest::DiagStop);
}

TEST_F(HudSetupShapesTest, AReloadKeepsTheFirstLoadsPointsAndFollowsTheOverlay) {
  put_dash(DashFile{});
  load(1);
  std::vector<uint32_t> kept;
  // The range runs from the dash points through the run list block's own word, hence the + 4, so
  // the points and all that lies between are compared at once.
  for (uint32_t a = kHudDashPoints; a < kHudDashRunlistBlock + 4; a += 4) kept.push_back(guest_r32(a));
  call_routine(kMemFree, {guest_r32(kHudShapeBank)});

  for (uint32_t overlay : {0u, 1u}) {
    DashFile other;
    // The second file has other positions and other dash points, so a reload that took them over
    // would change the compared range.
    other.shift = 33;
    other.dash_points = default_points(10, -90);
    put_dash(other);
    guest_w32(kHudOverlayShown, overlay);
    guest_w32(kHudTestTime100, 123);
    loaded.clear();
    // The name is read from the copy that the first load made, since a reload has no car record's
    // name at hand here.
    load(0, kHudCarName);
    EXPECT_EQ(loaded, std::vector<std::string>{"dash\\zetah.fsh"});
    std::vector<uint32_t> now;
    for (uint32_t a = kHudDashPoints; a < kHudDashRunlistBlock + 4; a += 4) now.push_back(guest_r32(a));
    EXPECT_EQ(now, kept);
    EXPECT_EQ(guest_r32(kHudDashImage), shape("dash"));
    // A reload gives the camera record the value of the overlay word and keeps that word, while a
    // first load sets both to 0.
    EXPECT_EQ(guest_r32(kCameraModeRecords), overlay);
    EXPECT_EQ(guest_r32(kHudOverlayShown), overlay);
    EXPECT_EQ(guest_r32(kHudTestTime100), 123u);
    // Still the one name from the first load: a reload does not ask for the run lists again.
    EXPECT_EQ(runlist_names.size(), 1u);
    call_routine(kMemFree, {guest_r32(kHudShapeBank)});
  }
}

TEST_F(HudSetupShapesTest, WithoutARunListFileTheSlotsStayEmpty) {
  runlists_present = false;
  put_dash(DashFile{});
  for (uint32_t k = 0; k < 4; ++k) guest_w32(kHudDashRunlists + 4 * k, 0xEEEE);
  load(1);
  EXPECT_EQ(guest_r32(kHudDashRunlistBlock), 0u);
  // Without a block there is nothing to look up slots in, so the lookup must not be called, and
  // the old 0xEEEE values must still give way to 0.
  EXPECT_TRUE(slot_->calls.empty());
  for (uint32_t k = 0; k < 4; ++k) EXPECT_EQ(guest_r32(kHudDashRunlists + 4 * k), 0u);
}

TEST_F(HudSetupShapesTest, ADialsPointsAreBoundedByItsTable) {
  CapturedLog log;
  DashFile f;
  f.left_points = default_points(40, 3);
  put_dash(f);
  guest_w32(kHudRightDialPoints, 0x5A5A5A5A);
  load(1);
  // The file has 40 points and the table takes 30, so points 30 to 39 are dropped. The load goes
  // on and leaves one log line.
  EXPECT_EQ(guest_r32(kHudLeftDialPointCount), 30u);
  // The last point kept is {83, -55} in the file. With ldia's offset of {22, 13} it lands on {105,
  // -42}.
  EXPECT_EQ(point_at(kHudLeftDialPoints, 29), screen("ldia", f.left_points[29]));
  // The right dial's table after the left one holds the right dial's own points.
  EXPECT_EQ(point_at(kHudRightDialPoints, 0), screen("rdia", dash.right_points[0]));
  EXPECT_EQ(log.count_containing("race: dash file \"dash\\zetah.fsh\": shape \"ldia\" has 40 points, 30 used"), 1u);
}

TEST_F(HudSetupShapesTest, DamagedFilesAreOneStopNamingTheFile) {
  struct Case {
    const char* what;
    DashFile file;
    std::string message;
  };
  DashFile short_gate;
  // The gate is the last record in the file and claims 9 points with 2 present, so its list runs
  // past the end of the file and not into another picture.
  short_gate.gate_last_short = true;
  std::vector<Case> cases = {
      {"points outside the file", short_gate,
       "race: dash file \"dash\\zetah.fsh\" is damaged: a point list outside the file"},
  };
  for (const Case& k : cases) {
    put_dash(k.file);
    EXPECT_EQ(fatal_message_of([&] { load(1); }), k.message) << k.what;
  }
  // A picture with no point record attached: the dial written without one.
  put_dash(DashFile{});
  std::string bytes = files.begin()->second;
  // The offset is used again after the next put_dash. It still holds there, because the same
  // DashFile gives the same layout.
  const uint32_t at = images.at("ldia").offset;
  bytes[at + 1] = bytes[at + 2] = bytes[at + 3] = 0;  // the dial's chain ends at the picture
  files.begin()->second = bytes;
  EXPECT_EQ(fatal_message_of([&] { load(1); }),
            "race: dash file \"dash\\zetah.fsh\" is damaged: shape \"ldia\" has no point record");
  // A chain that leaves the file is refused by the archive check.
  put_dash(DashFile{});
  bytes = files.begin()->second;
  // The top byte of the little-endian link: the distance becomes at least 0x700000, far past the
  // end of this small file.
  bytes[at + 3] = 0x70;
  files.begin()->second = bytes;
  EXPECT_EQ(fatal_message_of([&] { load(1); }),
            "race: dash file \"dash\\zetah.fsh\" is damaged: attached block outside the file");
}

}  // namespace
