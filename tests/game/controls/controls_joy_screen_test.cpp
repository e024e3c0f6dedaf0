// The joystick calibration screen over a stick at the winmm import slots: what it draws pass by
// pass (crosshair, bars), how the extremes widen, acceptance near the middle with button 1, Esc,
// and the record it derives and saves.
#include <cstdint>
#include <deque>
#include <string>
#include <vector>

#include "game/frontend/fe_keys.h"
#include "tests/game/controls/controls_joy_fixture.h"
#include "tests/kit/contract_fake.h"
#include "tests/kit/data/joystick_files.h"
#include "tests/kit/contracts/frontend_contracts.h"
#include "tests/kit/contracts/gfx_contracts.h"
#include "tests/kit/contracts/sys_tick_contracts.h"

namespace {

constexpr uint32_t kShapes = 0x3500000, kCube = 0x3600000;
constexpr uint32_t kPictureBitmap = 0x3700000, kPictureImage = 0x3700100;
// Only the low byte of the name counts, so the fake shape addresses stay within 256 steps of 0x100
// from kShapes.
uint32_t shape_of(uint32_t name) { return kShapes + 0x100 * (name & 0xFF); }

// What the stick reports for one position query.
struct Reading {
  uint32_t x, y, z, r, buttons;
};

// Runs the calibration screen against a script: `readings` feeds the stick, `keys` feeds the
// keyboard, and `log` keeps the drawing, music and freeing calls in the order they were made.
class JoyScreenTest : public JoyTest {
 protected:
  void SetUp() override {
    JoyTest::SetUp();
    plug(0, 1);
    count_devices();
    guest_w32(kJoyDeviceId, 0);
    guest_w32(kJoyPresent, 1);
    run(kJoyConfigLoad, 0, 1, 2, 3);  // default map
    // Each query uses up one reading. When the script runs out, slot 0 keeps the last values, so
    // the stick simply stays where it was. A query that fails because pos_answer is false still
    // uses a reading and is counted in `reads`.
    pos->fn = [this](uint32_t args) {
      if (!readings.empty()) {
        const Reading& n = readings.front();
        slots[0].x = n.x;
        slots[0].y = n.y;
        slots[0].z = n.z;
        slots[0].r = n.r;
        slots[0].buttons = n.buttons;
        readings.pop_front();
      }
      ++reads;
      return answer_pos(guest_r32(args), guest_r32(args + 4));
    };
    guest_w32(kMenuScreenBitmap, kPictureBitmap);
    guest_w32(kPictureBitmap + kBitmapImage, kPictureImage);
    // A marker byte at the start of the palette shape, which the sweep test looks for among the
    // arguments of the palette load.
    guest_w8(shape_of(kJoyScreenPalette), 0x24);
    // Each stand-in through its routine's contract; the menu key reader answers no key held (the
    // screen reads its keys through the window's key reader).
    auto logged = [this](uint32_t address, const std::string& what, uint32_t args) {
      // The values are captured by copy because the fake runs long after this call has returned.
      listed_fake(address, [this, address, what, args](GuestCpuState& c) {
        std::string line = what;
        // The word at esp is the return address, so the arguments start at esp + 4. A line then
        // reads like "clip 155 475 140 400".
        for (uint32_t i = 0; i < args; ++i) line += " " + std::to_string(guest_r32(c.esp + 4 + 4 * i));
        log.push_back(line);
        if (address == kMenuReadKey) c.eax = 0;
      });
    };
    logged(kGfxBegin, "begin", 1);
    logged(kGfxBeginBack, "back", 0);
    logged(kGfxPresent, "present", 0);
    logged(kGfxSetClip, "clip", 4);
    logged(kShapeDraw, "draw", 3);
    logged(kShapeDrawPlaced, "placed", 1);
    logged(kShapeDrawKeyed, "keyed", 3);
    logged(kPalFreeInverseCube, "free cube", 0);
    logged(kMemFree, "free", 1);
    logged(kFeFadeOut, "fade out", 0);
    logged(kFeMusicPrebuffer, "prebuffer", 0);
    logged(kFeMusicPump, "music", 0);
    logged(kMenuReadKey, "menu key", 0);
    contract_fake(kFePaletteClearContract);
    pal_set = &contract_fake(kPalSetEntries6bitContract);
    // Every shape file loads to the same address; which file was asked for is seen only in
    // `loaded`.
    listed_fake(kFeLoadShapeFile, [this](GuestCpuState& c) {
      loaded.push_back(c.eax);
      c.eax = kShapes;
    });
    listed_fake(kFeLoadFile, [this](GuestCpuState& c) {
      loaded.push_back(c.eax);
      c.eax = kCube;
    });
    listed_fake(kShapeFind, [](GuestCpuState& c) {
      EXPECT_EQ(arg<0>(c), kShapes);
      c.eax = shape_of(arg<1>(c));
    });
    palette_load = &contract_fake(kFePaletteLoadContract);
    fade_in = &contract_fake(kFeFadeInContract, fe_fade_in_answer);
    contract_fake(kTextInitColoursContract);
    select_colour = &contract_fake(kTextSelectColourContract);
    deadline = &contract_fake(kTickSetDeadlineContract, tick_set_deadline_answer);
    // One key is taken for each pass of the screen, and an empty queue means no key. The zeros in
    // a script therefore set the pass on which a final 27 (Esc) arrives.
    listed_fake(kWndReadKey, [this](GuestCpuState& c) {
      c.eax = 0;
      if (!keys.empty()) {
        c.eax = keys.front();
        keys.pop_front();
      }
    });
  }

  void screen(uint32_t mode) { run(kJoyCalibrationScreen, mode, 1, 2, 3); }
  // The calls of one kind, in order.
  std::vector<std::string> calls(const std::string& what) {
    std::vector<std::string> out;
    for (const std::string& l : log)
      if (l.rfind(what + " ", 0) == 0 || l == what) out.push_back(l);
    return out;
  }
  static std::string keyed(int32_t x, int32_t y) {
    return "keyed " + std::to_string(shape_of(kJoyScreenCross)) + " " + std::to_string(x) + " " + std::to_string(y);
  }

  std::deque<Reading> readings;
  std::deque<uint32_t> keys;
  std::vector<std::string> log;
  std::vector<uint32_t> loaded;
  uint32_t reads = 0;
  FakeRoutine *pal_set = nullptr, *palette_load = nullptr, *fade_in = nullptr, *select_colour = nullptr;
  FakeRoutine* deadline = nullptr;
};

// The screen returns before it loads, reads or draws, and even the in-use flag keeps its old
// value.
TEST_F(JoyScreenTest, WithoutAStickNothingHappens) {
  guest_w32(kJoyPresent, 0);
  guest_w32(kJoyInUse, 1);
  screen(0);
  EXPECT_TRUE(log.empty());
  EXPECT_TRUE(loaded.empty());
  EXPECT_EQ(reads, 0u);
  EXPECT_EQ(guest_r32(kJoyInUse), 1u);
}

TEST_F(JoyScreenTest, AFirstReadThatFailsLeavesAtOnce) {
  slots[0].pos_answer = false;
  guest_w32(kJoyInUse, 1);
  screen(0);
  // The shapes and the cube are loaded before the first read, so they have to be freed on this way
  // out too. The exact match also shows that nothing was drawn and no fade was run.
  EXPECT_EQ(log, (std::vector<std::string>{"free cube", "free " + std::to_string(kShapes)}));
  EXPECT_EQ(guest_r32(kJoyInUse), 0u);
  EXPECT_EQ(guest_r32(kInverseCubePointer), kCube);
  EXPECT_TRUE(files.empty());
}

TEST_F(JoyScreenTest, ASweepThenButtonOneNearTheMiddleMakesAndSavesTheCalibration) {
  // The first reading is taken before the loop and the other six by one pass each. The press at x
  // 900 is refused because it is half-way to the left end, and the press at 1003, 998 is accepted.
  readings = {
      {1000, 1000, 500, 500, 0},  // at rest, at the start
      {800, 1000, 500, 500, 0},   {1200, 1000, 500, 500, 0}, {1000, 800, 500, 500, 0},
      {1000, 1200, 500, 500, 0},  {900, 1000, 500, 500, 1},  // button 1, but half-way left
      {1003, 998, 500, 500, 1},
  };
  screen(0);
  EXPECT_EQ(loaded, (std::vector<uint32_t>{kJoyScreenShapes, kJoyScreenCube}));
  EXPECT_EQ(guest_r32(kInverseCubePointer), kCube);
  ASSERT_EQ(palette_load->calls.size(), 1u);
  // The colours are passed from 16 bytes into the palette shape, and the marker byte planted in
  // SetUp arrives as the stack argument.
  EXPECT_EQ(palette_load->calls[0].regs.ecx, shape_of(kJoyScreenPalette) + 16);
  EXPECT_EQ(palette_load->calls[0].regs.ebx, 256u);
  EXPECT_EQ(palette_load->calls[0].stack[0], 0x24u);
  EXPECT_EQ(pal_set->calls[0].stack[1], 256u);
  EXPECT_EQ(deadline->calls[0].stack[0], 12000u);
  EXPECT_EQ(fade_in->calls[0].regs.edx, 256u);
  EXPECT_EQ(select_colour->calls[0].regs.eax, 1u);
  // The crosshair: home first, then each pass's position drawn at the start of the next pass.
  EXPECT_EQ(calls("keyed"), (std::vector<std::string>{keyed(270, 220), keyed(162, 220), keyed(375, 220),
                                                      keyed(270, 143), keyed(270, 297), keyed(216, 220)}));
  // The first picture and five frames; the pass that accepts shows nothing.
  EXPECT_EQ(calls("present").size(), 6u);
  EXPECT_EQ(calls("clip"), std::vector<std::string>(5, "clip 155 475 140 400"));
  // The first picture has no clip; every frame is the picture shown through the back buffer.
  std::vector<std::string> first(log.begin(), log.begin() + 6);
  EXPECT_EQ(first, (std::vector<std::string>{"begin " + std::to_string(kPictureBitmap),
                                             "placed " + std::to_string(shape_of(kJoyScreenField)), keyed(270, 220),
                                             "back", "placed " + std::to_string(kPictureImage), "present"}));
  // Then the save, through a block of its own.
  std::vector<std::string> tail(log.end() - 4, log.end());
  // 0x3400000 is the first block the allocation fake hands out, here the one used for saving, and
  // it is freed after the screen's own data.
  EXPECT_EQ(tail, (std::vector<std::string>{"free cube", "free " + std::to_string(kShapes), "fade out",
                                            "free " + std::to_string(0x3400000)}));
  EXPECT_EQ(guest_r32(kJoyInUse), 1u);
  // The record: extremes, centres taken at acceptance, and what derives from them.
  JoystickCalibrationFile want{};
  want.x_min = 800, want.x_centre = 1003, want.x_max = 1200;
  // A scale is 35 * 65536 divided by the length of the half plus one, cut to a whole number:
  // 2293760 / (1003 - 800 + 1) = 11243. The menu thresholds are the middles of the halves, again
  // cut: (800 + 1003) / 2 = 901 and (1003 + 1200) / 2 = 1101.
  want.x_neg_scale = 11243, want.x_pos_scale = 11584, want.x_low = 901, want.x_high = 1101;
  want.y_min = 800, want.y_centre = 998, want.y_max = 1200;
  want.y_neg_scale = 11526, want.y_pos_scale = 11299, want.y_low = 899, want.y_high = 1099;
  // z and r stay at 500 throughout, yet their ends are 499 and 501, because the range opens one
  // step to each side of the first reading.
  want.z_min = 499, want.z_centre = 500, want.z_max = 501, want.z_neg_scale = 1, want.z_pos_scale = 1;
  want.z_pedal_scale = 0, want.r_min = 499, want.r_max = 501, want.r_pedal_scale = 0;
  // Stops the test if the file is missing; the lookup below would otherwise add an empty entry.
  ASSERT_EQ(files.count(calibration_name()), 1u);
  EXPECT_EQ(files[calibration_name()], joystick_calibration_file(want));
}

TEST_F(JoyScreenTest, ButtonOneDoesNothingUntilTheHalvesSpanFourOrWithLeftShift) {
  // x and y only reach 998 and 1002, two steps to each side of 1000, so even the press exactly at
  // the middle is refused.
  readings = {{1000, 1000, 500, 500, 1}, {1000, 1000, 500, 500, 1}, {1000, 1000, 500, 500, 1},
              {1002, 1000, 500, 500, 1}, {998, 1002, 500, 500, 1},  {998, 998, 500, 500, 1},
              {1000, 1000, 500, 500, 1}};
  keys = {0, 0, 0, 0, 0, 0, 27};
  screen(0);
  EXPECT_EQ(reads, 8u);  // the start, and seven passes until Esc
  // Leaving by Esc clears the in-use flag, although the record is still saved.
  EXPECT_EQ(guest_r32(kJoyInUse), 0u);
  EXPECT_EQ(files.count(calibration_name()), 1u) << "Esc still writes the file";
  // Swept far enough, but with the left Shift key held.
  log.clear();
  // The counter runs on across calls of the screen, so it is reset before each script.
  reads = 0;
  readings = {{1000, 1000, 500, 500, 0}, {900, 900, 500, 500, 0}, {1100, 1100, 500, 500, 0},
              {1000, 1000, 500, 500, 1}, {1000, 1000, 500, 500, 1}};
  keys = {0, 0, 0, 27};
  hold(kScanLeftShift);
  screen(0);
  EXPECT_EQ(reads, 5u);
  EXPECT_EQ(guest_r32(kJoyInUse), 0u);
  // And without Shift the same sweep is accepted at once.
  release_all();
  reads = 0;
  readings = {{1000, 1000, 500, 500, 0}, {900, 900, 500, 500, 0}, {1100, 1100, 500, 500, 0},
              {1010, 990, 500, 500, 1}};
  screen(0);
  // The start and three passes: the press is accepted on the pass that reads it, with no key
  // needed.
  EXPECT_EQ(reads, 4u);
  EXPECT_EQ(guest_r32(kJoyInUse), 1u);
  // The centre is the position at the press, not the middle of the range, which would be 1000 on
  // both axes.
  EXPECT_EQ(static_cast<int32_t>(guest_r32(kJoyCal + kCalXCentre)), 1010);
  EXPECT_EQ(static_cast<int32_t>(guest_r32(kJoyCal + kCalYCentre)), 990);
}

TEST_F(JoyScreenTest, PedalBarsFollowZAndR) {
  guest_w32(kJoyHasZ, 1);
  guest_w32(kJoyHasR, 1);
  // After the start each row gives z and r for one pass. The last row falls on the Esc pass and
  // gets no bars.
  readings = {{1000, 1000, 500, 500, 0}, {1000, 1000, 1000, 0, 0}, {1000, 1000, 0, 1000, 0},
              {1000, 1000, 0, 1000, 0},  {1000, 1000, 1000, 0, 0}, {1000, 1000, 500, 970, 0},
              {1000, 1000, 500, 500, 0}};
  keys = {0, 0, 0, 0, 0, 27};
  screen(0);
  std::vector<std::string> clips = calls("clip");
  std::vector<std::string> bars;
  for (const std::string& c : clips)
    if (c != "clip 155 475 140 400") bars.push_back(c);
  // Only the top edge moves: 147 shows the whole bar, 333 leaves nothing, and 240 is half, since
  // (147 + 333) / 2 = 240.
  auto bar = [](int bar_index, int top) {
    uint32_t left = bar_index == 0 ? 536 : 578;
    return "clip " + std::to_string(left) + " " + std::to_string(left + 17) + " " + std::to_string(top) + " 333";
  };
  // The bars come in pairs, one pair for each frame. With z at 500 and r at 970 the first bar is
  // empty and the second half full, so they show which pedal leads and by how much, not each axis
  // on its own.
  EXPECT_EQ(bars, (std::vector<std::string>{bar(0, 147), bar(1, 333), bar(0, 333), bar(1, 147), bar(0, 333),
                                            bar(1, 147), bar(0, 147), bar(1, 333), bar(0, 333), bar(1, 240)}));
  const std::string panel = "draw " + std::to_string(shape_of(kJoyScreenPanel)) + " 535 96";
  // The bar is drawn in full at a fixed place on every frame; the clip set before it decides how
  // much is seen.
  const std::string bar1 = "draw " + std::to_string(shape_of(kJoyScreenBar)) + " 536 147";
  const std::string bar2 = "draw " + std::to_string(shape_of(kJoyScreenBar)) + " 578 147";
  size_t panels = 0, bars1 = 0, bars2 = 0;
  for (const std::string& l : log) {
    panels += l == panel;
    bars1 += l == bar1;
    bars2 += l == bar2;
  }
  EXPECT_EQ(panels, 6u);  // the first picture and five frames
  // One fewer than the panels, because the first picture shows the panel without bars.
  EXPECT_EQ(bars1, 5u);
  EXPECT_EQ(bars2, 5u);
  // With Z only, the bar above or below the centre shows how far z is from it.
  guest_w32(kJoyHasR, 0);
  // The first run's clips would otherwise be counted again.
  log.clear();
  readings = {{1000, 1000, 500, 500, 0}, {1000, 1000, 0, 500, 0}, {1000, 1000, 1000, 500, 0},
              {1000, 1000, 750, 500, 0}, {1000, 1000, 250, 500, 0}};
  keys = {0, 0, 0, 0, 27};
  screen(0);
  bars.clear();
  for (const std::string& c : calls("clip"))
    if (c != "clip 155 475 140 400") bars.push_back(c);
  // z 0 with the centre at 250 (then 500): below it fully; z 1000 above fully; 750 half above, 250 half below.
  EXPECT_EQ(bars, (std::vector<std::string>{bar(0, 333), bar(1, 147), bar(0, 147), bar(1, 333), bar(0, 240),
                                            bar(1, 333), bar(0, 333), bar(1, 240)}));
}

TEST_F(JoyScreenTest, FromTheKeyAssignmentScreenTheMusicAndMenuKeysRunAndTheEventArtIsUsed) {
  guest_w16(kEventRunning, 1);
  // The start and two passes, the second ended by Esc. The music and the menu key reader run on
  // both passes, while the prebuffering is done once.
  readings = {{1000, 1000, 500, 500, 0}, {1000, 1000, 500, 500, 0}, {1000, 1000, 500, 500, 0}};
  keys = {0, 27};
  screen(1);
  // With kEventRunning set, both the shapes and the cube come from the event files.
  EXPECT_EQ(loaded, (std::vector<uint32_t>{kJoyScreenShapesEvent, kJoyScreenCubeEvent}));
  EXPECT_EQ(calls("prebuffer").size(), 1u);
  EXPECT_EQ(calls("music").size(), 2u);
  EXPECT_EQ(calls("menu key").size(), 2u);
}

}  // namespace
