// The HUD keys over tables of held keys, the status strip's pages, the gear lever over gears and
// change phases against a model of the lever's rules, and the inset area repaint.
#include <cstdio>
#include <string>
#include <vector>

#include "game/car/car_record.h"
#include "game/lib/gfx/gfx_context.h"
#include "game/race/hud/hud_readouts.h"
#include "game/race/race_timing.h"
#include "tests/game/race/hud/hud_setup_fixture.h"
#include "tests/kit/contract_fake.h"
#include "tests/kit/contracts/bitmap_format_contracts.h"
#include "tests/kit/contracts/gfx_contracts.h"
#include "tests/kit/contracts/scene_contracts.h"

namespace {

using namespace hudsetup;

constexpr uint32_t kKeysCar = 0x3600000;

// One drawing call: what, which shape, where.
struct HudKeysDraw {
  std::string what;
  uint32_t shape;
  int32_t x, y;
  bool operator==(const HudKeysDraw&) const = default;
};
std::ostream& operator<<(std::ostream& o, const HudKeysDraw& d) {
  return o << d.what << " " << std::hex << d.shape << std::dec << " @" << d.x << "," << d.y;
}

// Runs the key handler a frame at a time on a guest key table. The strip draw, the area repaint
// and the camera's mode change are recorders, so a press is judged by the guest words it changes
// and the calls it causes.
class HudKeysTest : public HudSetupKit {
 protected:
  void SetUp() override {
    HudSetupKit::SetUp();
    strip_ = &fake_routine(kHudDrawStatusStrip);
    repaint_ = &fake_routine(kHudRepaintInsetArea);
    // (Beyond its contract: the camera's mode change is only recorded here.)
    camera_ = &contract_fake(kCamSetModeContract);
    // The latch starts open, so the first press of a test is accepted. The clock stands below the
    // hold time, which keeps the timed strip redraw from adding calls to those that the key tests
    // count.
    guest_w32(kHudKeysReleased, 1);
    guest_w32(kRaceClock, 1000);
    guest_w32(kHudStripHoldUntil, 5000);
    guest_w32(kKeyBindings + 36, 0x31);
  }
  // Clears all 128 entries before setting the given scan codes, so a key from the frame before
  // counts as let go unless it is named again.
  void hold(std::initializer_list<uint32_t> scans) {
    for (uint32_t i = 0; i < 128; ++i) guest_w8(kKeyStateTable + i, 0);
    for (uint32_t s : scans) guest_w8(kKeyStateTable + s, 1);
  }
  void frame(std::initializer_list<uint32_t> scans) {
    hold(scans);
    run(kHudHandleKeys);
  }
  FakeRoutine *strip_ = nullptr, *repaint_ = nullptr, *camera_ = nullptr;
};

TEST_F(HudKeysTest, TheStripPageChangesOncePerPressAndCyclesOnTheTestTrack) {
  struct Case {
    uint32_t track, type;
    std::vector<uint32_t> modes;
  };
  // Each list holds the mode after each press, starting from 0. Track 3 with type 0 goes 1, 2, 0,
  // 1; with type 1, or on track 2, page 2 is left out and the mode alternates.
  const Case cases[] = {{3, 0, {1, 2, 0, 1}}, {3, 1, {1, 0, 1, 0}}, {2, 0, {1, 0, 1, 0}}};
  for (const Case& k : cases) {
    guest_w32(kRaceTrack, k.track);
    guest_w32(kRaceType, k.type);
    guest_w32(kHudStatusMode, 0);
    guest_w32(kHudStatusStripShown, 0);
    std::vector<uint32_t> modes;
    for (size_t press = 0; press < k.modes.size(); ++press) {
      const size_t before = strip_->calls.size();
      // The key stays down for three frames, yet the mode may move only one step and the strip be
      // drawn once. The empty frame after the checks lets the next press count.
      for (int f = 0; f < 3; ++f) frame({kHudKeyStripPage});
      modes.push_back(guest_r32(kHudStatusMode));
      EXPECT_EQ(strip_->calls.size(), before + 1) << "one strip draw a press";
      EXPECT_EQ(guest_r32(kHudStatusStripShown), 1u);
      frame({});
    }
    EXPECT_EQ(modes, k.modes) << "track " << k.track << " type " << k.type;
  }
}

TEST_F(HudKeysTest, TheKeysTakeTurnsByPriorityAndNeedAllReleasedBetween) {
  guest_w32(kHudStatusStripShown, 1);
  frame({kHudKeyStripShown, kHudKeyStripPage});  // the page key wins
  EXPECT_EQ(guest_r32(kHudStatusStripShown), 1u);
  EXPECT_EQ(guest_r32(kHudStatusMode), 1u);
  frame({kHudKeyStripShown});  // still not released: nothing
  EXPECT_EQ(guest_r32(kHudStatusStripShown), 1u);
  frame({});
  frame({kHudKeyStripShown});
  EXPECT_EQ(guest_r32(kHudStatusStripShown), 0u);
  // One draw for the page press and one for the press that hid the strip, since hiding fills its
  // area; the frame with the latch closed added none.
  EXPECT_EQ(strip_->calls.size(), 2u);
  frame({});
  frame({kHudKeyStripShown});
  EXPECT_EQ(guest_r32(kHudStatusStripShown), 1u);
}

TEST_F(HudKeysTest, TheInsetKeyComesFromItsBindingOrTheJoysticksSecondButton) {
  struct Case {
    bool binding;
    uint32_t joystick, pedals, gears, buttons;
    bool toggles;
  };
  // Bit 1 of the buttons is the joystick's second button: 2 and 3 have it, 1 does not. It counts
  // only with the joystick in use and with neither pedals nor gears at 3, while the bound key
  // toggles whatever the devices say, as the last case shows.
  const Case cases[] = {
      {true, 0, 0, 0, 0, true},   {false, 0, 0, 0, 2, false}, {false, 1, 0, 0, 2, true},
      {false, 1, 1, 2, 3, true},  {false, 1, 3, 0, 2, false}, {false, 1, 0, 3, 2, false},
      {false, 1, 0, 0, 1, false}, {true, 1, 3, 3, 0, true},
  };
  // Player index 2 makes the handler look 24 bytes into the device table, 12 bytes a player, where
  // the loop writes the pedals and gears words.
  guest_w32(kLocalPlayerIndex, 2);
  for (const Case& k : cases) {
    guest_w32(kJoyInUse, k.joystick);
    guest_w32(kPlayerDevices + 24 + 4, k.pedals);
    guest_w32(kPlayerDevices + 24 + 8, k.gears);
    guest_w8(kJoyDrivingButtons, static_cast<uint8_t>(k.buttons));
    guest_w32(kHudInsetShown, 0);
    // No release frame is run between cases, so the latch that a toggling case closed has to be
    // opened by hand.
    guest_w32(kHudKeysReleased, 1);
    if (k.binding) {
      frame({0x31});
    } else {
      frame({});
    }
    EXPECT_EQ(guest_r32(kHudInsetShown), k.toggles ? 1u : 0u) << k.binding << k.joystick << k.pedals << k.gears << k.buttons;
    EXPECT_EQ(guest_r32(kHudKeysReleased), k.toggles ? 0u : 1u);
  }
}

TEST_F(HudKeysTest, SwitchingTheInsetOffAsksForARedrawAndRepaintsOutsideTheDashboard) {
  struct Case {
    uint32_t camera_mode, overlay;
    uint8_t view_mode;
    bool repaint, border;
  };
  // The repaint comes when the overlay is shown or the camera mode is 2. The border byte follows
  // the view byte alone: the last case has 3 there, so it gets the border byte and still no
  // repaint.
  const Case cases[] = {{0, 0, 0, false, false}, {0, 1, 0, true, false}, {2, 0, 3, true, true}, {0, 0, 3, false, true}};
  for (const Case& k : cases) {
    guest_w32(kMainCamera, k.camera_mode);
    guest_w32(kHudOverlayShown, k.overlay);
    guest_w8(kRaceViewSetByte, k.view_mode);
    guest_w8(kViewSetThree, 0);
    guest_w32(kHudFullRedrawRequest, 0);
    guest_w32(kHudInsetShown, 1);
    repaint_->calls.clear();
    frame({0x31});
    EXPECT_EQ(guest_r32(kHudInsetShown), 0u);
    EXPECT_EQ(guest_r32(kHudFullRedrawRequest), 1u);
    EXPECT_EQ(repaint_->calls.size(), k.repaint ? 1u : 0u) << k.camera_mode << " " << k.overlay;
    EXPECT_EQ(guest_r8(kViewSetThree), k.border ? 1u : 0u);
    frame({});
    // Switching it on again asks for nothing.
    guest_w32(kHudFullRedrawRequest, 0);
    frame({0x31});
    EXPECT_EQ(guest_r32(kHudInsetShown), 1u);
    EXPECT_EQ(guest_r32(kHudFullRedrawRequest), 0u);
    frame({});
  }
}

TEST_F(HudKeysTest, TheOverlayKeyWorksOnlyInTheFirstTwoCameraModesWithTheControlsRead) {
  struct Case {
    uint32_t camera_mode;
    uint16_t input_hold;
    uint32_t view_moved;
    bool toggles;
  };
  // Modes 0 and 1 let the key through. Mode 2, a nonzero input hold and a nonzero view-moved word
  // each block it on their own, one case for each.
  const Case cases[] = {{0, 0, 0, true}, {1, 0, 0, true}, {2, 0, 0, false}, {0, 1, 0, false}, {1, 0, 1, false}};
  for (const Case& k : cases) {
    guest_w32(kMainCamera, k.camera_mode);
    guest_w16(kLinkWatchOnly, k.input_hold);
    guest_w32(kViewMovedWord, k.view_moved);
    guest_w32(kHudOverlayShown, 0);
    guest_w32(kCameraModeRecords, 7);
    guest_w32(kViewChangedFlag, 0);
    // The latch starts closed here, so the first frame cannot toggle in any case and only tells
    // whether the held key is being looked at: a live key keeps the latch at 0, an ignored one
    // lets it go to 1.
    guest_w32(kHudKeysReleased, 0);
    camera_->calls.clear();
    frame({kHudKeyOverlay});
    // With the key ignored the latch opens as if nothing were held.
    EXPECT_EQ(guest_r32(kHudKeysReleased), k.toggles ? 0u : 1u);
    EXPECT_EQ(guest_r32(kHudOverlayShown), 0u);
    frame({});
    frame({kHudKeyOverlay});
    EXPECT_EQ(guest_r32(kHudOverlayShown), k.toggles ? 1u : 0u) << k.camera_mode;
    if (k.toggles) {
      EXPECT_EQ(guest_r32(kCameraModeRecords), 1u);
      ASSERT_EQ(camera_->calls.size(), 1u);
      EXPECT_EQ(camera_->calls[0].regs.eax, kMainCamera);
      EXPECT_EQ(camera_->calls[0].regs.edx, k.camera_mode);
      EXPECT_EQ(guest_r32(kViewChangedFlag), 999u);
    } else {
      EXPECT_TRUE(camera_->calls.empty());
      EXPECT_EQ(guest_r32(kCameraModeRecords), 7u);
    }
  }
}

TEST_F(HudKeysTest, TheStripIsRedrawnOnceTheHoldHasPassed) {
  // The comparison is strict: at 5000 with a hold of 5000 the strip waits, at 5001 it is drawn.
  // The last pair shows times below zero in the same order, -5 being past -10.
  for (auto [clock, hold, drawn] : {std::tuple{1000, 5000, false}, std::tuple{5000, 5000, false},
                                    std::tuple{5001, 5000, true}, std::tuple{-5, -10, true}}) {
    guest_w32(kRaceClock, static_cast<uint32_t>(clock));
    guest_w32(kHudStripHoldUntil, static_cast<uint32_t>(hold));
    guest_w32(kHudTimeReadoutHeld, 1);
    strip_->calls.clear();
    frame({});
    EXPECT_EQ(strip_->calls.size(), drawn ? 1u : 0u) << clock;
    EXPECT_EQ(guest_r32(kHudTimeReadoutHeld), drawn ? 0u : 1u);
  }
}

// The status strip, with the misc bank's names answered by stand-in shapes.
class HudKeysStripTest : public HudSetupKit {
 protected:
  void SetUp() override {
    HudSetupKit::SetUp();
    // Each name is four characters, the length that the shape lookup below reads as one 32-bit
    // word and that label() turns back into text.
    const std::pair<uint32_t, const char*> names[] = {
        {kHudStripBackgroundName, "strp"}, {kHudRecordTitleName, "recd"}, {kHudLapTitleName, "laps"},
        {kHudRaceTypeTitleName, "typa"}, {kHudRaceTypeTitleOtherName, "typb"}, {kHudDistanceLabelName, "dist"},
        {kHudLapLabelName, "lapl"}, {kHudGapLabelName, "gapl"}};
    for (auto [a, n] : names) name_at(a, n);
    listed_fake(kShapeFind, [](GuestCpuState& c) {
      EXPECT_EQ(arg<0>(c), 0x3700000u);
      c.eax = guest_r32(arg<1>(c));  // the name's four characters stand for the shape
    });
    guest_w32(kMiscShapeBank, 0x3700000);
    for (uint32_t e = 0; e < 15; ++e) guest_w32(kMiscReadoutDigits + 4 * e, 0x100 + e);
    guest_w32(kMiscTestPagePicture, 0x222);
    listed_fake(kShapeDrawPlaced, [this](GuestCpuState& c) { draws.push_back(label(arg<0>(c))); });
    listed_fake(kRasterFillRect, [this](GuestCpuState& c) {
      char buf[64];
      std::snprintf(buf, sizeof buf, "fill %u %u %u %u %u", arg<0>(c), arg<1>(c), arg<2>(c), arg<3>(c), arg<4>(c));
      draws.push_back(buf);
      raster_fill_rect_answer(c);
    });
    fake_routine(kHudDrawTime).body = [this](GuestCpuState& c) {
      char buf[64];
      std::snprintf(buf, sizeof buf, "time %d at %d,%d step %d gap %u", static_cast<int32_t>(c.eax),
                    static_cast<int32_t>(c.edx), static_cast<int32_t>(c.ebx), static_cast<int32_t>(c.ecx), arg<0>(c));
      draws.push_back(buf);
    };
    fake_routine(kHudDrawTestReadouts).body = [this](GuestCpuState&) { draws.push_back("test readouts"); };
    guest_w32(kHudStripColour, 9);
    // 400 is late enough for the full strip, where 359 is still too early. Track 1, segment 2 and
    // group 3 pick the record slots that the page test fills.
    guest_w32(kRaceClock, 400);
    guest_w32(kHudStatusStripShown, 1);
    guest_w32(kRaceTrack, 1);
    guest_w32(kRaceSegment, 2);
    guest_w32(kHudRecordGroup, 3);
  }
  static std::string label(uint32_t shape) {
    if (shape == 0x222) return "test page";
    if (shape >= 0x100 && shape < 0x10F) return "sign " + std::to_string(shape - 0x100);
    char buf[5] = {};
    std::memcpy(buf, &shape, 4);
    return buf;
  }
  std::vector<std::string> draws;
};

TEST_F(HudKeysStripTest, AHiddenOrEarlyStripIsOnlyFilled) {
  struct Case {
    uint32_t shown, tall;
    int32_t clock;
    const char* fill;
  };
  const Case cases[] = {{0, 1, 400, "fill 0 0 640 32 9"}, {1, 1, 359, "fill 0 0 640 32 9"},
                        {0, 0, 1000, "fill 0 0 320 16 9"}, {1, 0, -20, "fill 0 0 320 16 9"}};
  for (const Case& k : cases) {
    draws.clear();
    guest_w32(kHudStatusStripShown, k.shown);
    guest_w32(kRaceHighResolution, k.tall);
    guest_w32(kRaceClock, static_cast<uint32_t>(k.clock));
    guest_w32(kHudStripClearRequest, 0);
    guest_w32(kHudDrawnLap, 5);
    run(kHudDrawStatusStrip);
    EXPECT_EQ(draws, std::vector<std::string>{k.fill});
    // The early way out leaves the clear request and the drawn lap as they were, so the 5
    // survives; a full page sets the first and resets the second.
    EXPECT_EQ(guest_r32(kHudStripClearRequest), 0u);
    EXPECT_EQ(guest_r32(kHudDrawnLap), 5u);
  }
}

TEST_F(HudKeysStripTest, EachPageDrawsItsTitleTimeAndLabels) {
  struct Case {
    uint32_t mode, circuit, type, tall;
    int32_t gap, countdown;
    std::vector<std::string> draws;
  };
  // Track 1 moves one track's block of records on. The circuit record lies 390 bytes further per
  // group, so group 3 adds 1170, and the segment record 39 bytes further per segment, so segment 2
  // adds 78.
  const uint32_t record_open = kHudCircuitRecordTimes + kTrackRecordsBytes * 1;
  const uint32_t record_circuit = record_open + 390 * 3;
  const uint32_t segment_best = kHudSegmentRecordTimes + kTrackRecordsBytes * 1 + 39 * 2;
  // Four different times, so the number in the log tells which record was read. Each appears 300
  // higher, 1000 as 1300, since the time readout takes off the 300 units of the countdown.
  guest_w32(record_open, 1000);
  guest_w32(record_circuit, 2000);
  guest_w32(segment_best, 3000);
  guest_w32(rstate(kRsBestLap), 4000);
  // Mode 1 takes the circuit or the open record, mode 2 the test page, mode 0 the best lap on a
  // circuit and the segment record otherwise. In mode 0 off a circuit a split countdown of 89 puts
  // the gap label and sign where -1 gives the distance label. Types 0 and 1 get one race type
  // title, 2 and 3 the other.
  const Case cases[] = {
      {1, 0, 0, 1, 5, 0, {"strp", "recd", "time 1300 at 31,8 step 13 gap 7", "gapl", "sign 12", "typa"}},
      {1, 1, 2, 1, -5, 0, {"strp", "recd", "time 2300 at 31,8 step 13 gap 7", "gapl", "sign 13", "typb"}},
      {1, 1, 1, 0, 0, 0, {"strp", "recd", "time 2300 at 17,3 step 6 gap 2", "gapl", "sign 12", "typa"}},
      {2, 0, 0, 1, 0, 0, {"strp", "test page", "test readouts"}},
      {0, 1, 0, 1, 0, 0, {"strp", "laps", "lapl", "time 4300 at 31,8 step 13 gap 7", "typa"}},
      {0, 0, 3, 1, 0, -1, {"strp", "laps", "dist", "time 3300 at 31,8 step 13 gap 7", "typb"}},
      {0, 0, 0, 1, -1, 89, {"strp", "laps", "gapl", "sign 13", "time 3300 at 31,8 step 13 gap 7", "typa"}},
  };
  for (const Case& k : cases) {
    draws.clear();
    guest_w32(kHudStatusMode, k.mode);
    guest_w32(kTsCircuit, k.circuit);
    guest_w32(kRaceType, k.type);
    guest_w32(kRaceHighResolution, k.tall);
    guest_w32(kSplitDifference, static_cast<uint32_t>(k.gap));
    guest_w32(kSplitCountdown, static_cast<uint32_t>(k.countdown));
    guest_w32(kHudStripClearRequest, 0);
    guest_w32(kHudDrawnLap, 5);
    run(kHudDrawStatusStrip);
    EXPECT_EQ(draws, k.draws) << "mode " << k.mode << " circuit " << k.circuit;
    EXPECT_EQ(guest_r32(kHudStripClearRequest), 1u);
    EXPECT_EQ(guest_rs32(kHudDrawnLap), kHudRedraw) << "the strip ends with a reset";
  }
}

// The gear lever against a model written from its rules.
class HudKeysLeverTest : public HudSetupKit {
 protected:
  void SetUp() override {
    HudSetupKit::SetUp();
    // Nine points, 8 bytes apart, x then y. Point 1, for gear -1, is set apart at 107,50; the
    // other even points lie on row 30 and odd ones on row 71, so gear 1 is at 120,71 and gear 2 at
    // 140,30. The uneven distances leave remainders in the model's division by four.
    for (uint32_t i = 0; i < 9; ++i) {
      guest_w32(kHudGearGatePoints + 8 * i, 100 + 20 * (i / 2) + (i == 1 ? 7 : 0));
      guest_w32(kHudGearGatePoints + 8 * i + 4, i == 1 ? 50 : (i % 2 == 0 ? 30 : 71));
    }
    const uint32_t knobs = 0x3800000;
    for (uint32_t k = 0; k < 4; ++k) {
      guest_w32(kHudGearKnobFrames + 4 * k, knobs + 0x40 * k);
      guest_w16(knobs + 0x40 * k + 4, static_cast<uint16_t>(5 + 2 * k));
      guest_w16(knobs + 0x40 * k + 6, static_cast<uint16_t>(3 + k));
    }
    guest_w32(kHudGearGate, 0x3810000);
    guest_w32(kHudGearGateIdle, 0x3820000);
    guest_w32(kHudGearKnobCount, 4);
    listed_fake(kShapeDrawPlaced, [this](GuestCpuState& c) { draws.push_back({"placed", arg<0>(c), 0, 0}); });
    listed_fake(kShapeDrawKeyedAt, [this](GuestCpuState& c) {
      draws.push_back({"knob", arg<0>(c), static_cast<int32_t>(arg<1>(c)), static_cast<int32_t>(arg<2>(c))});
    });
    clip_ = &fake_routine(kHudSetStripClip);
    begin_ = &contract_fake(kGfxBeginScreenContract);
  }
  void car(int32_t gear, int32_t before, int32_t phase, int32_t hold) {
    guest_w32(kKeysCar + car::kGear, static_cast<uint32_t>(gear));
    guest_w32(kKeysCar + car::kGearBefore2, static_cast<uint32_t>(before));
    guest_w32(kKeysCar + car::kGearSoundTimer, static_cast<uint32_t>(phase));
    guest_w32(kKeysCar + car::kGearTimer, static_cast<uint32_t>(hold));
  }
  std::vector<HudKeysDraw> lever() {
    draws.clear();
    // Hands the car over in eax and puts a pattern in edx that the routine must give back
    // unchanged.
    GuestCpuState& c = *guest_running;
    c.eax = kKeysCar;
    c.edx = 0xD0D0D0D0;
    call(c, kHudDrawGearLever, kCaller);
    EXPECT_EQ(c.edx, 0xD0D0D0D0u);
    return draws;
  }

  // The model: state and knob centre from the phase; then the pictures a change of state draws.
  static std::array<int32_t, 2> gate(int32_t gear) {
    // The table begins at gear -2, so gear -1 is point 1 and gear 6 is point 8, the last.
    const auto i = static_cast<uint32_t>(gear + 2);
    return {guest_rs32(kHudGearGatePoints + 8 * i), guest_rs32(kHudGearGatePoints + 8 * i + 4)};
  }
  std::vector<HudKeysDraw> model(int32_t gear, int32_t before, int32_t phase, int32_t hold, int32_t drawn) {
    int32_t state = 0;
    std::array<int32_t, 2> p{};
    const bool always = guest_r32(kHudLeverAlwaysDrawn) != 0;
    if (always || phase > 0) {
      // The phase counts down through a change. From gear 1 to gear 2 the knob sits at 120,71 from
      // 14 up, at 120,50 at 13, at 140,50 at 12 and at 140,30 from 11 down. Up to 11 a hold above
      // zero leaves the state at 0, the idle gate, while from 12 on the hold is not looked at.
      if (phase <= 10 && hold <= 0) state = 1, p = gate(gear);
      else if (phase == 11 && hold <= 0) state = 5, p = gate(gear);
      else if (phase == 12) state = 4, p = {gate(gear)[0], gate(-1)[1]};
      else if (phase == 13) state = 3, p = {gate(before)[0], gate(-1)[1]};
      else if (phase >= 14) state = 2, p = gate(before);
    }
    std::vector<HudKeysDraw> v;
    if (state == 0) {
      if (drawn != 0) v.push_back({"placed", 0x3820000, 0, 0});
      return v;
    }
    // An unchanged state draws no pictures, even if the gear differs, because the state number is
    // all that is remembered.
    if (state == drawn) return v;
    v.push_back({"placed", 0x3810000, 0, 0});
    auto knob = [&](uint32_t k, int32_t cx, int32_t cy) {
      const uint32_t f = guest_r32(kHudGearKnobFrames + 4 * k);
      if (f != 0) v.push_back({"knob", f, cx - guest_rs16(f + 4) / 2, cy - guest_rs16(f + 6) / 2});
    };
    // With four frames the stick is built from the gear -1 point outwards, the base first and the
    // knob last on top. For gear 1 the quarter steps are 3 and 5, so frame 0 is centred at 107 +
    // 9, 50 + 15, or 116,65, and drawn at 114,64. Another count draws frame 0 alone, at the slot
    // itself.
    if (guest_r32(kHudGearKnobCount) == 4) {
      const auto r = gate(-1);
      const int32_t dx = (p[0] - r[0]) / 4, dy = (p[1] - r[1]) / 4;
      knob(3, r[0], r[1]);
      knob(2, r[0] + dx, r[1] + dy);
      knob(1, r[0] + 2 * dx, r[1] + 2 * dy);
      knob(0, r[0] + 3 * dx, r[1] + 3 * dy);
    } else {
      knob(0, p[0], p[1]);
    }
    return v;
  }
  std::vector<HudKeysDraw> draws;
  FakeRoutine *clip_ = nullptr, *begin_ = nullptr;
};

TEST_F(HudKeysLeverTest, EveryGearAndPhaseDrawsAsTheRulesSay) {
  for (uint32_t knobs : {4u, 1u, 2u}) {
    guest_w32(kHudGearKnobCount, knobs);
    for (uint32_t always : {0u, 1u}) {
      guest_w32(kHudLeverAlwaysDrawn, always);
      for (int32_t gear = -1; gear <= 6; ++gear) {
        for (int32_t phase : {-3, 0, 5, 10, 11, 12, 13, 14, 16}) {
          for (int32_t hold : {0, 2}) {
            for (int32_t drawn : {0, 1, 3}) {
              // The slot left is the next gear up, except from gear 6, where gear 7 would index
              // past the nine points.
              const int32_t before = gear == 6 ? 5 : gear + 1;
              car(gear, before, phase, hold);
              guest_w32(kHudDrawnGearLever, static_cast<uint32_t>(drawn));
              const std::vector<HudKeysDraw> want = model(gear, before, phase, hold, drawn);
              EXPECT_EQ(lever(), want) << "knobs " << knobs << " always " << always << " gear " << gear << " phase "
                                       << phase << " hold " << hold << " drawn " << drawn;
            }
          }
        }
      }
    }
  }
}

TEST_F(HudKeysLeverTest, AChangeShowsEachStepOnceFromTheOldSlotToTheNew) {
  guest_w32(kHudDrawnGearLever, 1);
  std::vector<int32_t> states;
  std::vector<size_t> drawn_pictures;
  for (int32_t phase = 16; phase >= 0; --phase) {
    car(2, 1, phase, 0);
    drawn_pictures.push_back(lever().size());
    states.push_back(guest_rs32(kHudDrawnGearLever));
  }
  // Seventeen frames from 16 to 0: three in the old slot, one each for 13, 12 and 11, ten at rest
  // in the new slot, and 0 once the phase runs out.
  const std::vector<int32_t> want_states = {2, 2, 2, 3, 4, 5, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 0};
  EXPECT_EQ(states, want_states);
  // A picture set (gate and four knob frames) at each change of state, and the idle gate at 0.
  const std::vector<size_t> want_draws = {5, 0, 0, 5, 5, 5, 5, 0, 0, 0, 0, 0, 0, 0, 0, 0, 1};
  EXPECT_EQ(drawn_pictures, want_draws);
}

TEST_F(HudKeysLeverTest, TheInsetCoversTheLeverAndTheOverlayTargetIsUsedIn320x200) {
  car(1, 0, 16, 0);
  guest_w32(kHudDrawnGearLever, 0);
  guest_w32(kHudInsetShown, 1);
  // The screen is begun even under the inset, but no clip is set, no shape is drawn and the drawn
  // state stays 0, so the lever comes up in full once the inset has gone.
  EXPECT_TRUE(lever().empty());
  EXPECT_TRUE(clip_->calls.empty());
  EXPECT_EQ(guest_r32(kHudDrawnGearLever), 0u);
  EXPECT_EQ(begin_->calls.size(), 1u);

  guest_w32(kHudInsetShown, 0);
  guest_w32(kRaceLowResolution, 1);
  guest_w32(kRaceOverlayBitmap, 0x3900000);
  FakeRoutine& begin = contract_fake(kGfxBeginContract);
  EXPECT_EQ(lever().size(), 5u);
  ASSERT_EQ(begin.calls.size(), 1u);
  EXPECT_EQ(begin.calls[0].stack[0], 0x3900000u);
  EXPECT_EQ(clip_->calls.size(), 1u);
}

TEST_F(HudKeysLeverTest, AStickWithAMissingFrameLeavesThatFrameOut) {
  guest_w32(kHudGearKnobFrames + 12, 0);  // three knob names found: count 4, the fourth slot empty
  car(3, 2, 16, 0);
  guest_w32(kHudDrawnGearLever, 0);
  const std::vector<HudKeysDraw> drawn = lever();
  // The gate and three of the four frames: the base at the gear -1 point is the one left out, and
  // the others keep the places they have in a full stick.
  ASSERT_EQ(drawn.size(), 4u);
  for (const HudKeysDraw& d : drawn) EXPECT_NE(d.shape, 0u);
  EXPECT_EQ(drawn, model(3, 2, 16, 0, 0));
}

// The inset area repaint: tiles below and beside the view window, then the frame pieces.
class HudKeysInsetTest : public HudSetupKit {};

TEST_F(HudKeysInsetTest, TheAreaIsTiledAndFramedAroundTheViewWindow) {
  const std::pair<uint32_t, const char*> names[] = {{kHudTileName, "tile"}, {kHudBorderTopName, "ftop"},
                                                    {kHudBorderLeftName, "flef"}, {kHudBorderBottomName, "fbot"},
                                                    {kHudBorderRightName, "frig"}, {kHudCornerBottomRightName, "fcor"}};
  for (auto [a, n] : names) name_at(a, n);
  name_at(kNames + 0x800, "t0a0");
  name_at(kNames + 0x808, "t0a1");
  for (uint32_t e = 0; e < 40; ++e) guest_w32(kHudInsetTileNames + 4 * e, kNames + 0x800 + 8 * (e & 1));
  const uint32_t shapes = 0x3A00000;
  std::map<std::string, uint32_t> by_name;
  auto make = [&](const char* n, int16_t w, int16_t h) {
    const uint32_t s = shapes + 0x20 * static_cast<uint32_t>(by_name.size());
    guest_w16(s + 4, static_cast<uint16_t>(w));
    guest_w16(s + 6, static_cast<uint16_t>(h));
    by_name[n] = s;
  };
  make("tile", 64, 48);
  make("ftop", 10, 3);
  make("flef", 3, 8);
  make("fbot", 1, 1);
  make("frig", 1, 1);
  make("fcor", 1, 1);
  make("t0a0", 64, 48);
  make("t0a1", 64, 48);
  listed_fake(kShapeFind, [&](GuestCpuState& c) {
    c.eax = by_name.at(std::string(reinterpret_cast<const char*>(guest_ptr(arg<1>(c))), 4));
  });
  std::vector<std::string> seen;
  auto shape_name = [&](uint32_t s) {
    for (auto& [n, a] : by_name) {
      if (a == s) return n;
    }
    return std::string("?");
  };
  listed_fake(kShapeDraw, [&](GuestCpuState& c) {
    seen.push_back(shape_name(arg<0>(c)) + " " + std::to_string(arg<1>(c)) + "," + std::to_string(arg<2>(c)));
  });
  listed_fake(kShapeDrawCentred, [&](GuestCpuState& c) {
    seen.push_back("centred " + shape_name(arg<0>(c)) + " " + std::to_string(arg<1>(c)) + "," + std::to_string(arg<2>(c)));
  });
  listed_fake(kGfxSetClip);
  contract_fake(kViewClipRectContract, [&](GuestCpuState& c) {
    seen.push_back("clip " + std::to_string(static_cast<int32_t>(c.eax)) + " " + std::to_string(static_cast<int32_t>(c.edx)) +
                   " " + std::to_string(c.ebx) + " " + std::to_string(c.ecx));
    view_clip_rect_answer(c);
  });
  contract_fake(kViewClipScreenContract, [&](GuestCpuState& c) {
    seen.push_back("clip screen");
    view_clip_screen_answer(c);
  });
  guest_w32(kRaceHighResolution, 1);
  guest_w32(kRaceScreenWidth, 640);
  guest_w32(kRaceScreenHeight, 480);
  guest_w32(kLayoutSet, 1);
  const uint32_t descriptor = 0x3B00000, window = 0x3B00100;
  guest_w32(kCurrentViewDescriptor, descriptor);
  // The view descriptor points to its window at offset 24. The window starts at 10,40 and is 500
  // by 250, which gives the edges used below: 10 + 500 - 1 = 509 and 40 + 250 - 1 = 289.
  guest_w32(descriptor + 24, window);
  guest_w32(window + 36, 10);
  guest_w32(window + 40, 40);
  guest_w32(window + 44, 500);
  guest_w32(window + 48, 250);
  run(kHudRepaintInsetArea);

  // The tiles: columns 5..9 and rows 5..9 of a 64 x 48 grid, 32 rows down; odd columns the
  // second name.
  std::vector<std::string> want = {"clip 518 292 116 155"};
  // The same 25 tiles are expected twice, once under each clip, because the grid is walked in full
  // and the clip decides what shows. Column 5, row 5 is the first, at 320,272.
  std::vector<std::string> tiles;
  for (int col = 5; col < 10; ++col) {
    for (int row = 5; row < 10; ++row) {
      tiles.push_back(std::string(col & 1 ? "t0a1 " : "t0a0 ") + std::to_string(64 * col) + "," + std::to_string(48 * row + 32));
    }
  }
  want.insert(want.end(), tiles.begin(), tiles.end());
  want.push_back("clip 512 304 116 132");
  want.insert(want.end(), tiles.begin(), tiles.end());
  want.push_back("clip screen");
  // right = 509, bottom = 289: bottom pieces from 460 by 10 below 509, right pieces from 257 by 8
  // up to 281.
  for (int x : {460, 470, 480, 490, 500}) want.push_back("centred fbot " + std::to_string(x) + ",289");
  // The pieces are one pixel in size here, yet they step by 10 and 8, the width of the top piece
  // and the height of the left piece made above. The right pieces sit one below each step, at 258
  // to 282.
  for (int y : {257, 265, 273, 281}) want.push_back("centred frig 509," + std::to_string(y + 1));
  want.push_back("centred fcor 509,289");
  EXPECT_EQ(seen, want);
}

}  // namespace
