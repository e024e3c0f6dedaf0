// The race options screen entered through its routine table as the options hub, the session
// options menu (eax 0) and the in-race menu (eax 1) enter it, with held keys and the mouse
// scripted by tick: what it draws (against the pictures the rows and values must show), the value
// rules, the locked resolution row, the function keys only while it runs, and the ways out that
// keep or restore the settings block.
#include <algorithm>
#include <array>
#include <string>
#include <vector>

#include "game/screens/race_options/race_options.h"
#include "tests/game/screens/settings_screens_fixture.h"
#include "tests/kit/screen_kit.h"

namespace {

using namespace setscr;

constexpr int16_t kRoAnchorY[8] = {70, 170, 220, 270, 324, 376, 450, 450};
constexpr int16_t kRoAnchorX[8] = {320, 320, 320, 320, 320, 320, 160, 480};

class RaceOptionsTest : public SettingsScreenTest {
 protected:
  void SetUp() override {
    SettingsScreenTest::SetUp();
    for (uint32_t i = 0; i < 8; ++i) {
      guest_w16(kRaceOptionsAnchorX + 2 * i, static_cast<uint16_t>(kRoAnchorX[i]));
      guest_w16(kRaceOptionsAnchorY + 2 * i, static_cast<uint16_t>(kRoAnchorY[i]));
    }
    name_at(kRaceOptionsPalette, "RPAL");
    name_at(kRaceOptionsBackground, "RBAK");
    name_at(kRaceOptionsCover, "RCOV");
    for (uint32_t r = 0; r < 8; ++r) {
      name_at(kRaceOptionsLit + 8 * r, "RL" + std::to_string(r) + "_");
      name_at(kRaceOptionsPlain + 8 * r, "RP" + std::to_string(r) + "_");
    }
    for (uint32_t r = 0; r < kRaceOptionsRows; ++r) {
      value_table(kRaceOptionsLitValues[r], kRaceOptionsValueEntries[r], "H" + std::to_string(r));
      value_table(kRaceOptionsPlainValues[r], kRaceOptionsValueEntries[r], "N" + std::to_string(r));
    }
    value_table(kRaceOptionsLockedValues, 2, "LK");
    guest_string_write(kRaceOptionsShapes, "ROPTS.FSH");
    guest_string_write(kRaceOptionsCube, "ROPTS.CUB");
    guest_string_write(kRaceOptionsEventShapes, "ROPTE.FSH");
    guest_string_write(kRaceOptionsEventCube, "ROPTE.CUB");
    lay_archive("RPAL");
    // A settings block of distinct bytes, the six rows' words in range.
    for (uint32_t i = 0; i < kRaceOptionsBackupBytes; ++i) guest_w8(kRaceSettings + i, static_cast<uint8_t>(i * 13 + 1));
    set_row(0, 0);
    set_row(1, 0);
    set_row(2, 3);
    set_row(3, 1);
    set_row(4, 0);
    set_row(5, 1);
    mouse[0] = {320, 70, 0};
  }

  static void set_row(uint32_t row, int32_t v) { guest_w16(rs(kRaceOptionsField[row]), static_cast<uint16_t>(v)); }
  static int32_t row_value(uint32_t row) { return guest_rs16(rs(kRaceOptionsField[row])); }
  static std::array<uint8_t, kRaceOptionsBackupBytes> block() {
    std::array<uint8_t, kRaceOptionsBackupBytes> b{};
    guest_read(kRaceSettings, b.data(), kRaceOptionsBackupBytes);
    return b;
  }
  uint32_t run(uint32_t eax = 0) {
    devices_at_tick();
    return enter(kScrRaceOptions, eax);
  }
  void press(uint32_t tick, uint32_t scan, uint32_t ticks = 1) {
    keys[tick] = {scan};
    keys[tick + ticks] = {};
  }

  // What a full redraw must draw, from the settings and the selected row (the reference).
  static std::vector<std::string> full_redraw(uint32_t selected, bool locked) {
    auto clamp = [](uint32_t row) {
      int32_t v = row_value(row);
      if (v < 0) v = 0;
      if (v > kRaceOptionsHighest[row]) v = kRaceOptionsHighest[row];
      return std::to_string(v);
    };
    std::vector<std::string> out = {"begin page", "draw RBAK"};
    for (uint32_t r = 0; r < kRaceOptionsRows; ++r) {
      if (r == selected) out.push_back("draw RL" + std::to_string(r) + "_");
      out.push_back(std::string("draw ") + (r == selected ? "H" : "N") + std::to_string(r) + clamp(r));
    }
    if (selected >= 6) out.push_back("draw RL" + std::to_string(selected) + "_");
    if (locked) {
      out.push_back("draw RCOV");
      out.push_back("draw LK" + clamp(0));
    }
    for (const char* s : {"begin back", "hide", "draw page", "present", "cursor"}) out.push_back(s);
    return out;
  }
  // The full redraws logged, each from its "begin page" up to its cursor.
  std::vector<std::vector<std::string>> full_redraws() const {
    std::vector<std::vector<std::string>> out;
    for (size_t i = 0; i + 1 < log.size(); ++i) {
      if (log[i] != "begin page" || log[i + 1] != "draw RBAK") continue;
      std::vector<std::string> one;
      for (size_t j = i; j < log.size(); ++j) {
        one.push_back(log[j]);
        if (log[j] == "cursor") break;
      }
      out.push_back(one);
    }
    return out;
  }
};

TEST_F(RaceOptionsTest, UntouchedItDrawsEveryRowFadesInOnceAndLeavesAfter12000IdleTicks) {
  const auto before = block();
  EXPECT_EQ(run(), 1u);
  EXPECT_EQ(now(), 12000u) << "the first full redraw at tick 0 set the deadline";
  EXPECT_EQ(sounds, std::vector<uint32_t>{72});
  EXPECT_EQ(loaded, (std::vector<std::string>{"ROPTS.FSH", "ROPTS.CUB"}));
  const auto redraws = full_redraws();
  ASSERT_EQ(redraws.size(), 1u);
  EXPECT_EQ(redraws[0], full_redraw(0, false));
  EXPECT_EQ(count("fade in"), 1u);
  EXPECT_EQ(count("fade out"), 1u);
  EXPECT_EQ(count("prebuffer"), 2u);
  EXPECT_EQ(freed, std::vector<uint32_t>{kArchive});
  EXPECT_EQ(guest_r32(kInverseCubePointer), 0u) << "the cube in force freed on leaving";
  EXPECT_EQ(block(), before);
  EXPECT_EQ(guest_r16(kFunctionKeyFlag), 0u);
  // The palette buffer faded in holds the palette shape's 256 triplets.
  for (uint32_t b = 0; b < 768; b += 97) EXPECT_EQ(guest_r8(faded_in_to + b), static_cast<uint8_t>(b * 7 + 3));
}

TEST_F(RaceOptionsTest, WhileARaceEventRunsTheOtherArtIsLoadedAndTheLinkExchangeIsNotCalled) {
  FakeRoutine& sync = contract_fake(kLinkSyncRaceSettingsContract);
  guest_w16(kEventRunning, 1);
  mouse[100] = {320, 70, 2};
  EXPECT_EQ(run(), 1u);
  EXPECT_EQ(loaded, (std::vector<std::string>{"ROPTE.FSH", "ROPTE.CUB"}));
  EXPECT_EQ(sync.calls.size(), 0u);
  // Outside an event it runs once a pass from the first frame on: passes at ticks 1 to 100.
  SetUp();
  FakeRoutine& again = contract_fake(kLinkSyncRaceSettingsContract);
  mouse[100] = {320, 70, 2};
  EXPECT_EQ(run(), 1u);
  EXPECT_EQ(loaded, (std::vector<std::string>{"ROPTS.FSH", "ROPTS.CUB"}));
  EXPECT_EQ(again.calls.size(), 101u);
}

TEST_F(RaceOptionsTest, FunctionKeysReachTheScreenOnlyWhileItRunsAndAHeldOneRepeatsEvery26Ticks) {
  guest_w16(kFunctionKeyFlag, 0);
  uint32_t flag_inside = 0;
  at_tick[3] = [&flag_inside] { flag_inside = guest_r16(kFunctionKeyFlag); };
  keys[5] = {kScanF1};  // held to tick 40: steps at ticks 5 and 31
  keys[40] = {};
  mouse[100] = {320, 170, 2};
  EXPECT_EQ(run(), 1u);
  EXPECT_EQ(flag_inside, 1u);
  EXPECT_EQ(row_value(1), 2);
  EXPECT_EQ(guest_r16(kFunctionKeyFlag), 0u);
  // After the screen the reader no longer reports F1 to F4.
  guest_w8(kKeyStateTable + kScanF1, 1);
  EXPECT_EQ(call_routine(kMenuReadKey, {}) & 0xFFFF, 0u);
  guest_w16(kFunctionKeyFlag, 1);
  EXPECT_EQ(call_routine(kMenuReadKey, {}) & 0xFFFF, kMenuKeyF1) << "the reader's answer with the flag set";
  guest_w16(kFunctionKeyFlag, 0);
}

TEST_F(RaceOptionsTest, FunctionKeysChangeTheirRowsWhicheverIsSelectedAndMoveTheMouseThere) {
  keys[5] = {kScanF1};
  keys[60] = {};
  press(100, kScanF4);
  press(200, kScanF2);
  press(300, kScanF3);
  mouse[1] = {10, 460, 0};     // on the done button
  mouse[500] = {10, 460, 2};   // a right click leaves keeping
  EXPECT_EQ(run(), 1u);
  EXPECT_EQ(row_value(1), 0) << "F1 three times: 1, 2, 0";
  EXPECT_EQ(row_value(5), 0) << "F4 steps +128";
  EXPECT_EQ(row_value(4), 0) << "F4 leaves +126";
  EXPECT_EQ(row_value(2), 0) << "F2: 3 wraps to 0";
  EXPECT_EQ(row_value(3), 2);
  ASSERT_GE(moves.size(), 7u);
  const std::vector<int32_t> ys = {moves[1].y, moves[2].y, moves[3].y, moves[4].y, moves[5].y, moves[6].y};
  EXPECT_EQ(ys, (std::vector<int32_t>{170, 170, 170, 376, 220, 270}));
  // Each function key draws the new value into the menu picture at once, highlighted.
  const std::vector<std::string> f4 = {"begin page", "hide", "draw H50"};
  EXPECT_NE(std::search(log.begin(), log.end(), f4.begin(), f4.end()), log.end());
}

TEST_F(RaceOptionsTest, TheResolutionRowPullsTheViewSetDownAndRowTwoThenStepsTwoValues) {
  struct Case {
    const char* what;
    int32_t resolution, view_set;
    std::vector<uint32_t> accepts;  // rows accepted in turn (mouse on the row, Enter)
    int32_t resolution_after, view_set_after;
  };
  const Case cases[] = {
      {"to 320x200 with view set 3", 0, 3, {0}, 1, 1},
      {"to 320x200 with view set 2", 0, 2, {0}, 1, 1},
      {"to 320x200 with view set 1", 0, 1, {0}, 1, 1},
      {"to 320x200 with view set 0", 0, 0, {0}, 1, 0},
      {"back to 640x480 keeps the view set", 1, 1, {0}, 0, 1},
      {"row 2 at 320x200: 0, 1, 0", 1, 0, {2, 2}, 1, 0},
      {"row 2 at 320x200 from 1", 1, 1, {2}, 1, 0},
      {"row 2 at 640x480: 1, 2, 3", 0, 1, {2, 2}, 0, 3},
      {"row 2 at 640x480 wraps", 0, 3, {2}, 0, 0},
  };
  for (const Case& k : cases) {
    SetUp();
    set_row(0, k.resolution);
    set_row(2, k.view_set);
    uint32_t t = 10;
    for (uint32_t row : k.accepts) {
      mouse[t] = {320, kRoAnchorY[row], 0};
      press(t + 5, kScanEnter);
      t += 60;
    }
    mouse[t] = {10, 460, 0};
    press(t + 5, kScanEnter);  // the done button
    EXPECT_EQ(run(), 1u) << k.what;
    EXPECT_EQ(row_value(0), k.resolution_after) << k.what;
    EXPECT_EQ(row_value(2), k.view_set_after) << k.what;
    if (k.accepts[0] == 0 && k.resolution == 0 && k.view_set >= 2) {
      // Row 2's new value drawn plain, then row 0's highlighted, each after the second hide.
      const std::vector<std::string> order = {"hide", "draw N21", "hide", "draw H01"};
      EXPECT_NE(std::search(log.begin(), log.end(), order.begin(), order.end()), log.end()) << k.what;
    }
    TearDown();
  }
  SetUp();
}

TEST_F(RaceOptionsTest, FromARaceTheResolutionRowIsLockedNeverSelectedAndDrawnUnderItsCover) {
  mouse[5] = {320, 10, 0};  // over row 0, after the set-up put it on row 1: selects nothing
  set_row(0, 1);
  press(20, kScanUp);      // row 1 -> 6
  press(80, kScanDown);    // 6 -> 1
  press(140, kScanUp);
  press(200, kScanRight);  // 6 -> 7
  press(260, kScanDown);   // 7 -> 1
  press(320, kScanEnter);  // steps row 1
  mouse[400] = {320, 10, 2};
  const std::vector<std::string> first = full_redraw(1, true);
  EXPECT_EQ(run(1), 1u);
  EXPECT_EQ(row_value(0), 1) << "never changed";
  EXPECT_EQ(row_value(1), 1);
  const auto redraws = full_redraws();
  ASSERT_FALSE(redraws.empty());
  EXPECT_EQ(redraws[0], first) << "row 1 selected first";
  for (const auto& r : redraws) {
    EXPECT_EQ(std::count(r.begin(), r.end(), "draw RL0_"), 0) << "row 0 never highlighted";
    EXPECT_NE(std::find(r.begin(), r.end(), "draw LK1"), r.end()) << "its locked value";
  }
  ASSERT_GE(moves.size(), 6u);
  EXPECT_EQ(moves[0].y, 170) << "the mouse starts on row 1's anchor";
  const std::vector<int32_t> xs = {moves[1].x, moves[2].x, moves[3].x, moves[4].x, moves[5].x};
  const std::vector<int32_t> ys = {moves[1].y, moves[2].y, moves[3].y, moves[4].y, moves[5].y};
  EXPECT_EQ(ys, (std::vector<int32_t>{450, 170, 450, 450, 170}));
  EXPECT_EQ(xs, (std::vector<int32_t>{160, 320, 160, 480, 320}));
}

TEST_F(RaceOptionsTest, ArrowKeysInTheFrontEnd) {
  struct Case {
    uint32_t from, scan, to;
  };
  const Case cases[] = {
      {0, kScanUp, 6},   {1, kScanUp, 0},    {7, kScanUp, 5},    {6, kScanUp, 5},    {5, kScanDown, 6},
      {6, kScanDown, 0}, {7, kScanDown, 0},  {0, kScanDown, 1},  {6, kScanLeft, 7},  {7, kScanRight, 6},
      {3, kScanLeft, 3}, {3, kScanRight, 3},
  };
  for (const Case& k : cases) {
    SetUp();
    mouse[1] = {kRoAnchorX[k.from], kRoAnchorY[k.from], 0};  // after the set-up's move
    press(10, k.scan);
    mouse[100] = {kRoAnchorX[k.from], kRoAnchorY[k.from], 2};
    EXPECT_EQ(run(), 1u);
    const std::vector<std::string> lit = {"draw RL" + std::to_string(k.to) + "_"};
    const auto redraws = full_redraws();
    ASSERT_GE(redraws.size(), 1u);
    const auto& last = redraws.back();
    EXPECT_NE(std::find(last.begin(), last.end(), lit[0]), last.end()) << k.from << " -> " << k.to;
    EXPECT_EQ(moves.size(), k.from == k.to ? 1u : 2u) << k.from << " -> " << k.to;
    TearDown();
  }
  SetUp();
}

TEST_F(RaceOptionsTest, EscAndTheCancelButtonRestoreAllOfTheBlockOtherWaysOutKeepTheChanges) {
  const std::string ways[] = {"Esc", "cancel button", "done button", "right button", "idle deadline", "link barrier"};
  for (const std::string& w : ways) {
    SetUp();
    const auto entry = block();
    press(10, kScanF1);   // +120: 0 -> 1
    press(50, kScanF3);   // +124: 1 -> 2
    mouse[90] = {320, 70, 0};
    press(100, kScanEnter);  // row 0: +118 to 1, +122 from 3 to 1
    at_tick[120] = [] { guest_w16(rs(kRsTrack), 0x1111); };  // the linked exchange meanwhile
    if (w == "Esc") press(200, kScanEsc);
    if (w == "cancel button" || w == "done button") {
      const int32_t x = w == "done button" ? 10 : 600;
      mouse[150] = {x, 460, 0};
      mouse[200] = {x, 460, 1};
      mouse[230] = {x, 460, 0};
    }
    if (w == "right button") mouse[200] = {320, 70, 2};
    if (w == "link barrier") at_tick[200] = [] { guest_w16(kLinkHostBarrier, 1); };
    EXPECT_EQ(run(), 1u) << w;
    if (w == "Esc" || w == "cancel button") {
      EXPECT_EQ(block(), entry) << w << ": all 172 bytes as on entry";
    } else {
      EXPECT_EQ(row_value(0), 1) << w;
      EXPECT_EQ(row_value(1), 1) << w;
      EXPECT_EQ(row_value(2), 1) << w;
      EXPECT_EQ(row_value(3), 2) << w;
      EXPECT_EQ(guest_r16(rs(kRsTrack)), 0x1111u) << w;
    }
    EXPECT_EQ(now() >= 12000u, w == "idle deadline") << w;
    ASSERT_FALSE(sounds.empty()) << w;
    EXPECT_EQ(sounds.back(), 72u) << w;
    TearDown();
  }
  SetUp();
}

TEST_F(RaceOptionsTest, StoredValuesOutsideTheirRangesShowTheNearestValue) {
  set_row(1, 7);
  set_row(2, -3);
  set_row(3, 0x7FFF);
  set_row(5, 2);
  mouse[1] = {10, 460, 0};
  mouse[50] = {10, 460, 2};
  EXPECT_EQ(run(), 1u);
  const auto redraws = full_redraws();
  ASSERT_GE(redraws.size(), 1u);
  const auto& r = redraws.back();
  for (const char* name : {"draw N12", "draw N20", "draw N32", "draw N51"})
    EXPECT_NE(std::find(r.begin(), r.end(), name), r.end()) << name;
}

TEST_F(RaceOptionsTest, AnAcceptWithinTheRepeatDelayGivesFeedbackButChangesNothing) {
  keys[10] = {kScanF1};
  keys[11] = {kScanEnter};  // within the delay the F1 started
  keys[12] = {};
  mouse[0] = {320, 70, 0};
  mouse[100] = {320, 70, 2};
  EXPECT_EQ(run(), 1u);
  EXPECT_EQ(row_value(0), 0) << "the Enter came while disarmed";
  EXPECT_EQ(row_value(1), 1);
  EXPECT_EQ(feedbacks, 1u);
}

}  // namespace

// ---- the frames as pixels ----
// The screen's art laid as a shape file where the loader hands it out, drawn by the graphics
// library's real look-up and shape routines into the fenced menu screen bitmap, and each presented
// frame (the back buffer's picture) compared with a picture painted from the screen's drawing
// rules: the background, the selected row's lit look, every row's value picture (lit on the
// selected row), the done and cancel looks, the resolution row's cover when it is locked.
namespace {

constexpr uint32_t kRoPixBack = 0x3900000;
constexpr uint32_t kRoPixTables = 0x3A00000;  // the screen's and the back buffer's, 0x4000 apart

class RaceOptionsPixelTest : public RaceOptionsTest {
 protected:
  void SetUp() override {
    RaceOptionsTest::SetUp();
    art = screenkit::MenuArt();
    screen.set_up(kPageBitmap, kRoPixBack, kRoPixTables);
    // A picture for every name the screen can draw, under the names the fixture gave them.
    uint32_t n = 0;
    auto add = [&](uint32_t name_at, int16_t w, int16_t h, int16_t x, int16_t y) {
      char name[5] = {};
      guest_read(name_at, name, 4);
      art.add(name_at, screenkit::pattern_image(name, w, h, x, y, n++));
    };
    add(kRaceOptionsPalette, 1, 1, 0, 0);
    add(kRaceOptionsBackground, 600, 440, 20, 20);
    add(kRaceOptionsCover, 200, 40, 220, 150);
    for (uint32_t r = 0; r < 8; ++r) {
      const auto y = static_cast<int16_t>(50 + 52 * r);
      add(kRaceOptionsLit + 8 * r, 420, 8, 110, y);
      add(kRaceOptionsPlain + 8 * r, 420, 8, 110, y);
    }
    for (uint32_t r = 0; r < kRaceOptionsRows; ++r) {
      for (uint32_t v = 0; v < kRaceOptionsValueEntries[r]; ++v) {
        const auto x = static_cast<int16_t>(300 + 7 * v), y = static_cast<int16_t>(62 + 52 * r);
        add(guest_r32(kRaceOptionsLitValues[r] + 4 * v), 100, 24, x, y);
        add(guest_r32(kRaceOptionsPlainValues[r] + 4 * v), 100, 24, x, y);
      }
    }
    for (uint32_t v = 0; v < 2; ++v) add(guest_r32(kRaceOptionsLockedValues + 4 * v), 100, 24, 240, static_cast<int16_t>(160 + 3 * v));
    art.lay(kArchive);
  }

  // The full redraw with `selected` lit, over the screen's bitmap as it was.
  void reference(screenkit::Picture& want, uint32_t selected, bool locked) const {
    auto placed = [&](uint32_t name) { screenkit::paint_placed(want, art.at(name)); };
    auto value_of = [](uint32_t table, uint32_t row) {
      const int32_t v = std::clamp(row_value(row), 0, kRaceOptionsHighest[row]);
      return guest_r32(table + 4 * static_cast<uint32_t>(v));
    };
    placed(kRaceOptionsBackground);
    for (uint32_t row = 0; row < kRaceOptionsRows; ++row) {
      if (row == selected) placed(kRaceOptionsLit + 8 * row);
      placed(value_of(row == selected ? kRaceOptionsLitValues[row] : kRaceOptionsPlainValues[row], row));
    }
    if (selected == 6 || selected == 7) placed(kRaceOptionsLit + 8 * selected);
    if (locked) {
      placed(kRaceOptionsCover);
      placed(value_of(kRaceOptionsLockedValues, 0));
    }
  }

  screenkit::PixelScreen screen;
  std::vector<screenkit::Picture>& presented = screen.presented;
  screenkit::MenuArt art;
};

TEST_F(RaceOptionsPixelTest, TheFirstFrameIsTheReferenceFromTheFrontEndAndFromARace) {
  struct Case {
    uint32_t eax;
    uint32_t selected;
    bool locked;
  };
  for (const Case& k : {Case{0, 0, false}, Case{1, 1, true}}) {
    SCOPED_TRACE(k.eax);
    if (k.eax != 0) SetUp();
    screenkit::Picture want = screenkit::picture_of(kPageBitmap);
    reference(want, k.selected, k.locked);
    mouse[100] = {320, 70, 2};  // the right button leaves
    run(k.eax);
    ASSERT_FALSE(presented.empty());
    screenkit::expect_picture(presented.front(), want, "race options first frame eax " + std::to_string(k.eax));
    EXPECT_TRUE(screen.fences_intact());
  }
}

TEST_F(RaceOptionsPixelTest, AValueSteppedByEnterIsPresentedOnItsRowLit) {
  // The mouse over row 2 from tick 5, Enter at tick 20: at 640x480 its value wraps from 3 to 0.
  mouse[5] = {320, kRoAnchorY[2], 0};
  press(20, kScanEnter);
  mouse[100] = {320, kRoAnchorY[2], 2};
  run();
  ASSERT_GE(presented.size(), 2u);
  EXPECT_EQ(row_value(2), 0) << "the value stepped";
  // The last frame: the whole screen redrawn with row 2 lit and its new value.
  screenkit::Picture want = presented.front();
  reference(want, 2, false);
  screenkit::expect_picture(presented.back(), want, "race options after the step");
  EXPECT_TRUE(screenkit::fence_intact(kPageBitmap));
}

}  // namespace
