// The VCR panel drawn through recording fakes of the shape drawers: which picture goes where for
// the pressed and selected buttons and both layouts, the clock readout, and the progress bar
// against the Part's positions.
#include <map>
#include <string>
#include <vector>

#include "tests/game/race/replay/vcr_fixture.h"
#include "tests/kit/contract_fake.h"
#include "tests/kit/contracts/fe_sound_contracts.h"
#include "tests/kit/contracts/gfx_contracts.h"
#include "tests/kit/contracts/hud_contracts.h"

namespace {

// Runs the replay panel's own routines over guest memory that the fixture has filled, with the
// drawing, cursor and mouse routines replaced by recorders. Each shape record gets a name when it
// is laid out, so a draw call comes back as a picture name and a position, and a whole screen can
// be compared in drawing order. A test sets the state words, calls the button routine or the whole
// panel through reg_call, then reads the recorded calls and the words the panel wrote back.
// Recordings pile up within a test, so a loop must clear the ones it counts.
constexpr uint32_t kVcrPanelShapes = 0x05200000;  // stand-in shape records, 32 bytes apart
constexpr uint32_t kVcrPanelPoll = 0x402100;

// One recorded draw. Equality lets EXPECT_EQ compare whole lists, order included, and the stream
// operator below prints a mismatch readably, for example S2_5@(300,450).
struct VcrDraw {
  std::string picture;
  int32_t x, y;
  bool operator==(const VcrDraw& o) const { return picture == o.picture && x == o.x && y == o.y; }
};
std::ostream& operator<<(std::ostream& os, const VcrDraw& d) {
  return os << d.picture << "@(" << d.x << "," << d.y << ")";
}

class VcrPanelTest : public VcrFixture {
 protected:
  void SetUp() override {
    VcrFixture::SetUp();
    install_routines(fe_screen_routines, fe_screen_routine_count);
    picture(kMiscVcrBackground, "bg", 0, 448);
    // Buttons count from 1, so entry 0 of each table is left alone here. They stand 70 pixels
    // apart: button 1 at x 20, button 5 at 20 + 70 * 4 = 300, button 6 at 370 and button 8 at 510.
    for (uint32_t k = 1; k <= 8; ++k) {
      const int16_t x = static_cast<int16_t>(20 + 70 * (k - 1));
      picture(kMiscVcrFirst + 4 * k, "S1_" + std::to_string(k), x, 450);
      picture(kMiscVcrSelected + 4 * k, "S2_" + std::to_string(k), x, 450);
      // The pressed picture's own record is one pixel lower than the other two, which is why a
      // pressed button is expected at 451 with no shift added by the panel.
      picture(kMiscVcrPressed + 4 * k, "S3_" + std::to_string(k), x, 451);
      const uint32_t r = kMiscVcrRects + 16 * k;
      guest_w32(r, static_cast<uint32_t>(x));
      guest_w32(r + 4, 450);
      guest_w32(r + 8, static_cast<uint32_t>(x + 60));
      guest_w32(r + 12, 475);
    }
    // The camera faces lie on button 8, whose x is also 510. The lit set starts one pixel further
    // right, so a position alone shows which set was used.
    for (uint32_t i = 0; i < 8; ++i) {
      picture(kMiscCameraFaces + 4 * i, "cam" + std::to_string(i), 510, 452);
      picture(kMiscCameraFacesLit + 4 * i, "CAM" + std::to_string(i), 511, 452);
    }
    // The speed faces lie on button 6 at x 370. Only faces 0 to 2 exist, which the case with speed
    // 3 depends on.
    for (uint32_t i = 0; i < 3; ++i) {
      picture(kMiscSpeedFaces + 4 * i, "spd" + std::to_string(i), 370, 452);
      picture(kMiscSpeedFacesLit + 4 * i, "SPD" + std::to_string(i), 371, 452);
    }
    auto record_placed = [this](GuestCpuState& c) {
      const uint32_t s = arg<0>(c);
      // This drawer gets no position from its caller, so the recorder reads it from the shape
      // record. The count check comes first because names[s] would insert an unknown address, and
      // picture() derives new addresses from the map's size.
      draws.push_back({names.count(s) != 0 ? names[s] : "?", guest_rs16(s + 12), guest_rs16(s + 14)});
    };
    contract_fake(kShapeDrawPlacedContract, record_placed);
    listed_fake(kShapeDraw, [this](GuestCpuState& c) {
      const uint32_t s = arg<0>(c);
      draws.push_back({names.count(s) != 0 ? names[s] : "?", arg<1, int32_t>(c), arg<2, int32_t>(c)});
    });
    clip = &contract_fake(kGfxSetClipContract);
    fill = &contract_fake(kRasterFillRectContract);
    // The fill takes five words on the stack: x, y, width, height and colour. The tests compare
    // all five.
    fill->stack_words = 5;
    time = &contract_fake(kHudDrawTimeContract, hud_draw_time_answer);
    time->stack_words = 1;
    erase = &contract_fake(kFeCursorEraseRaceContract);
    cursor = &contract_fake(kFeCursorDrawRaceContract, fe_cursor_draw_race_answer);
    poll = &fake_routine(kVcrPanelPoll);
    // The panel reaches the mouse poll through this slot, so the fake's address has to be stored
    // there as well as registered.
    guest_w32(kMouseSlotPoll, kVcrPanelPoll);
    guest_w32(kVcrBarPlayedColour, 11);
    guest_w32(kVcrBarRestColour, 22);
    guest_w32(kRaceHighResolution, 1);
  }
  void picture(uint32_t slot, const std::string& name, int16_t x, int16_t y) {
    // The number of names so far picks the next 32-byte record, so the address must be worked out
    // before the name goes into the map. The first picture gets the base address, the second the
    // base plus 32.
    const uint32_t s = kVcrPanelShapes + 32 * static_cast<uint32_t>(names.size());
    names[s] = name;
    guest_w16(s + 4, 60);
    guest_w16(s + 6, 25);
    guest_w16(s + 12, static_cast<uint16_t>(x));
    guest_w16(s + 14, static_cast<uint16_t>(y));
    guest_w32(slot, s);
  }
  // Puts the pointer one pixel inside the left edge of button k and at y 460, between the
  // rectangles' 450 and 475. For button 5 that is (301, 460). SetUp must have written the
  // rectangles first.
  void mouse_on(uint32_t k) {
    guest_w32(kCursorX, guest_r32(kMiscVcrRects + 16 * k) + 1);
    guest_w32(kCursorY, 460);
  }
  // The point (5, 300) is left of the first button and above the whole row, so it lies in no
  // rectangle.
  void mouse_off() {
    guest_w32(kCursorX, 5);
    guest_w32(kCursorY, 300);
  }
  std::map<uint32_t, std::string> names;
  std::vector<VcrDraw> draws;
  FakeRoutine *clip, *fill, *time, *erase, *cursor, *poll;
};

TEST_F(VcrPanelTest, ButtonsAndFacesGoWhereTheStateSays) {
  struct Case {
    const char* name;
    uint32_t tall;
    uint16_t language;
    uint32_t pressed, selected, camera, speed;
    int mouse;  // button the mouse is on, 0 none
    std::vector<VcrDraw> expected;
  };
  // The last field lists the draws in order. A selected button 5 or 8 shows its S2 picture only
  // with the mouse on it, while button 1 shows it with the mouse away. A lit face on a pressed
  // button moves one pixel right and down: CAM7 goes from (511, 452) to (512, 453). In the small
  // English layout button 1 moves ten pixels right, and its plain and pressed pictures also one
  // down, so S3_1 goes from (20, 451) to (30, 452).
  const Case cases[] = {
      {"nothing selected", 1, 0, 0, 0, 2, 0, 0,
       {{"bg", 0, 448}, {"cam2", 510, 452}, {"spd0", 370, 452}, {"S1_1", 20, 450}}},
      {"button 1 selected", 1, 0, 0, 1, 1, 1, 0,
       {{"bg", 0, 448}, {"S2_1", 20, 450}, {"cam1", 510, 452}, {"spd1", 370, 452}}},
      {"button 5 selected, mouse on it", 1, 0, 0, 5, 0, 0, 5,
       {{"bg", 0, 448}, {"S2_5", 300, 450}, {"cam0", 510, 452}, {"spd0", 370, 452}, {"S1_1", 20, 450}}},
      {"button 5 selected, mouse outside", 1, 0, 0, 5, 0, 0, 0,
       {{"bg", 0, 448}, {"cam0", 510, 452}, {"spd0", 370, 452}, {"S1_1", 20, 450}}},
      {"button 3 pressed", 1, 0, 3, 0, 4, 2, 3,
       {{"bg", 0, 448}, {"S3_3", 160, 451}, {"cam4", 510, 452}, {"spd2", 370, 452}, {"S1_1", 20, 450}}},
      {"camera button pressed, face 7", 1, 0, 8, 0, 7, 0, 8,
       {{"bg", 0, 448}, {"S3_8", 510, 451}, {"CAM7", 512, 453}, {"spd0", 370, 452}, {"S1_1", 20, 450}}},
      {"camera button selected, mouse on it", 1, 0, 0, 8, 6, 0, 8,
       {{"bg", 0, 448}, {"S2_8", 510, 450}, {"CAM6", 511, 452}, {"spd0", 370, 452}, {"S1_1", 20, 450}}},
      {"camera button selected, mouse away", 1, 0, 0, 8, 6, 0, 0,
       {{"bg", 0, 448}, {"cam6", 510, 452}, {"spd0", 370, 452}, {"S1_1", 20, 450}}},
      {"play pressed, slow 1", 1, 0, 6, 0, 1, 1, 6,
       {{"bg", 0, 448}, {"S3_6", 370, 451}, {"cam1", 510, 452}, {"SPD1", 372, 453}, {"S1_1", 20, 450}}},
      {"play selected, mouse on it", 1, 0, 0, 6, 1, 2, 6,
       {{"bg", 0, 448}, {"S2_6", 370, 450}, {"cam1", 510, 452}, {"SPD2", 371, 452}, {"S1_1", 20, 450}}},
      {"slow 3 has no face of its own", 1, 0, 0, 0, 1, 3, 0, {{"bg", 0, 448}, {"cam1", 510, 452}, {"S1_1", 20, 450}}},
      {"small English, button 1 selected", 0, 0, 0, 1, 1, 0, 0,
       {{"bg", 0, 448}, {"S2_1", 30, 450}, {"cam1", 510, 452}, {"spd0", 370, 452}}},
      {"small English, button 1 pressed", 0, 0, 1, 0, 1, 0, 1,
       {{"bg", 0, 448}, {"S3_1", 30, 452}, {"cam1", 510, 452}, {"spd0", 370, 452}, {"S1_1", 30, 451}}},
      {"small English, none", 0, 0, 0, 0, 1, 0, 0,
       {{"bg", 0, 448}, {"cam1", 510, 452}, {"spd0", 370, 452}, {"S1_1", 30, 451}}},
      {"small, other language, button 1 pressed", 0, 1, 1, 0, 1, 0, 1,
       {{"bg", 0, 448}, {"S3_1", 20, 451}, {"cam1", 510, 452}, {"spd0", 370, 452}}},
      {"small, other language, button 1 selected", 0, 1, 0, 1, 1, 0, 0,
       {{"bg", 0, 448}, {"S2_1", 20, 450}, {"cam1", 510, 452}, {"spd0", 370, 452}}},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.name);
    draws.clear();
    guest_w32(kRaceHighResolution, k.tall);
    guest_w16(kLanguageFlag, k.language);
    guest_w32(kVcrPressedButton, k.pressed);
    guest_w32(kVcrSelectedButton, k.selected);
    guest_w32(kVcrCameraFace, k.camera);
    guest_w32(kVcrSpeedFace, k.speed);
    if (k.mouse != 0) {
      mouse_on(static_cast<uint32_t>(k.mouse));
    } else {
      mouse_off();
    }
    reg_call(kReplayPanelDrawButtons);
    EXPECT_EQ(draws, k.expected);
  }
}

TEST_F(VcrPanelTest, AFullRedrawDrawsButtonsClockAndBarOnceAndClearsTheRequest) {
  for (uint32_t tall : {1u, 0u}) {
    SCOPED_TRACE(tall != 0 ? "640x480" : "320x200");
    draws.clear();
    clip->calls.clear();
    fill->calls.clear();
    time->calls.clear();
    guest_w32(kRaceHighResolution, tall);
    // The request alone must force the drawing, since the two clock words are equal. The panel has
    // to set it back to 0, or each later call would draw everything again.
    guest_w32(kVcrRedrawRequest, 1);
    guest_w32(kRaceClock, 1800);
    guest_w32(kVcrLastDrawnClock, 1800);  // unchanged clock: drawn all the same
    guest_w32(kReplayRecordingEnd, 3599);
    reg_call(kReplayPanelDraw);
    EXPECT_EQ(guest_r32(kVcrRedrawRequest), 0u);
    EXPECT_EQ(guest_r32(kVcrLastDrawnClock), 1800u);
    ASSERT_EQ(clip->calls.size(), 1u);
    // The clip bounds come as left, right, top, bottom, not as two corner points.
    const std::vector<uint32_t> strip = tall ? std::vector<uint32_t>{0, 640, 448, 480} : std::vector<uint32_t>{0, 320, 180, 200};
    EXPECT_EQ(clip->calls[0].stack, strip);
    EXPECT_FALSE(draws.empty());
    EXPECT_EQ(draws.front().picture, "bg");
    ASSERT_EQ(time->calls.size(), 1u);
    const GuestCpuState& t = time->calls[0].regs;
    EXPECT_EQ(t.eax, 1800u);
    EXPECT_EQ(t.edx, tall ? 65u : 45u);
    EXPECT_EQ(t.ebx, tall ? 453u : 186u);
    EXPECT_EQ(t.ecx, tall ? 13u : 6u);
    EXPECT_EQ(time->calls[0].stack, std::vector<uint32_t>{tall ? 7u : 2u});
    ASSERT_EQ(fill->calls.size(), 2u);
    const uint32_t full = tall ? 241 : 122;
    // The divisor is the recording's end plus one, 3599 + 1. The tall bar gives 1800 * 241 / 3600
    // = 120.5, cut to 120, and leaves 121 for the rest; the small bar splits 122 into 61 and 61.
    const uint32_t w = 1800 * full / 3600;
    const uint32_t x = tall ? 65 : 45, y = tall ? 472 : 195, h = tall ? 6 : 3;
    EXPECT_EQ(fill->calls[0].stack, (std::vector<uint32_t>{x, y, w, h, 11}));
    EXPECT_EQ(fill->calls[1].stack, (std::vector<uint32_t>{x + w, y, full - w, h, 22}));
  }
}

TEST_F(VcrPanelTest, TheBarFollowsTheClock) {
  struct Case {
    uint32_t tall;
    int32_t clock, end;
    uint32_t played;
  };
  // Played width is clock * full / (end + 1), rounded down, so even at the end one pixel stays in
  // the rest colour: 5000 * 241 / 5001 gives 240 of 241. An end of -1 would make the divisor 0,
  // and the expected played width there is 0.
  for (const Case& k : {Case{1, 0, 5000, 0}, Case{1, 240, 240, 240}, Case{1, 5000, 5000, 240},
                        Case{0, 121, 121, 121}, Case{0, 120, 120, 120}, Case{1, 2500, 4999, 120},
                        Case{1, 100, -1, 0}}) {
    fill->calls.clear();
    guest_w32(kRaceHighResolution, k.tall);
    guest_w32(kVcrRedrawRequest, 0);
    // No case uses this clock value, so the panel sees a changed clock each time and draws the bar
    // without a redraw request.
    guest_w32(kVcrLastDrawnClock, 0x7FFFFFFF);
    guest_w32(kRaceClock, static_cast<uint32_t>(k.clock));
    guest_w32(kReplayRecordingEnd, static_cast<uint32_t>(k.end));
    reg_call(kReplayPanelDraw);
    ASSERT_EQ(fill->calls.size(), 2u) << k.clock;
    EXPECT_EQ(fill->calls[0].stack[2], k.played) << "clock " << k.clock << " end " << k.end;
    EXPECT_EQ(fill->calls[1].stack[2], (k.tall != 0 ? 241u : 122u) - k.played) << k.clock;
    EXPECT_EQ(guest_rs32(kVcrLastDrawnClock), k.clock);
  }
}

// With equal clocks and no request the panel draws no picture, clip, readout or bar, but still
// erases the cursor, polls the mouse and draws the cursor again, once each. The 0 in eax is the
// cursor for no button held.
TEST_F(VcrPanelTest, AnUnchangedClockOnlyMovesTheCursor) {
  guest_w32(kRaceClock, 700);
  guest_w32(kVcrLastDrawnClock, 700);
  guest_w32(kVcrRedrawRequest, 0);
  guest_w32(kVcrPressedButton, 0);
  reg_call(kReplayPanelDraw);
  EXPECT_TRUE(draws.empty());
  EXPECT_TRUE(clip->calls.empty());
  EXPECT_TRUE(fill->calls.empty());
  EXPECT_TRUE(time->calls.empty());
  EXPECT_EQ(erase->calls.size(), 1u);
  EXPECT_EQ(poll->calls.size(), 1u);
  ASSERT_EQ(cursor->calls.size(), 1u);
  EXPECT_EQ(cursor->calls[0].regs.eax, 0u);
}

// The clock has moved from 700 to 704, so the readout is drawn, but without a redraw request the
// button pictures are not. The held button 3 stops the mouse poll and changes the cursor argument
// from 0 to 1.
TEST_F(VcrPanelTest, AHeldButtonKeepsThePointerStillAndShowsTheSecondCursor) {
  guest_w32(kRaceClock, 704);
  guest_w32(kVcrLastDrawnClock, 700);
  guest_w32(kVcrPressedButton, 3);
  reg_call(kReplayPanelDraw);
  EXPECT_TRUE(poll->calls.empty());
  EXPECT_EQ(time->calls.size(), 1u);
  EXPECT_TRUE(draws.empty()) << "only the readout and the bar";
  ASSERT_EQ(cursor->calls.size(), 1u);
  EXPECT_EQ(cursor->calls[0].regs.eax, 1u);
}

}  // namespace
