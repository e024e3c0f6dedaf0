// The picture show: its drawing and fades, its wait's time-out at the exact tick under the driven
// clock, and the keys and buttons that end it early.
#include "tests/game/frontend/fe_title_fixture.h"

namespace {

constexpr uint32_t kFeTitleTestPicture = 0x3200000;

// Log of one load and draw without music. The tests insert into copies of it by position: index 3,
// right after palette_load, is where the first music prebuffer goes, so reordering this list also
// moves those insertions.
const std::vector<std::string> kFeTitleDrawn = {"load PIC.SHP", "find !pal", "palette_load", "begin", "find titl",
                                                 "draw_placed", "begin_back", "draw", "present"};

}  // namespace

// No key is scripted, so the deadline alone ends the wait. Presents take no ticks here and each
// key read adds one, so starting from 1000 the fade out has to come at 1000 plus the wait, after
// exactly that many reads. A non-zero ebx brings in the music calls and selects the other wait
// length.
TEST_F(FeTitleTest, PictureWaitTimesOutAtItsTick) {
  struct Case {
    uint32_t music, ticks;
  };
  use_picture_show();
  for (const Case k : {Case{0, kFePictureTicks}, Case{1, kFePictureTicksMusic}}) {
    SCOPED_TRACE(k.music);
    log.clear();
    guest_w32(kTickCounter, 1000);
    fetitle::put_text(kFeTitleTestPicture, "PIC.SHP");
    EXPECT_EQ(run(kFeShowPicture, kFeTitleTestPicture, 0, k.music), 0u);
    // One key read per tick: the deadline passes on the pass that finds the counter at its mark.
    EXPECT_EQ(ticks_at["fade_out"], 1000 + k.ticks);
    EXPECT_EQ(stand_in(kMenuReadKey).calls.size(), k.ticks);
    EXPECT_EQ(stand_in(kFeMusicPump).calls.size(), k.music != 0 ? k.ticks : 0);
    std::vector<std::string> expected = {"hide", "fill", "pre_present", "present"};
    expected.insert(expected.end(), kFeTitleDrawn.begin(), kFeTitleDrawn.end());
    // Position 7 skips the four black-out entries plus load, find and palette_load.
    if (k.music != 0) expected.insert(expected.begin() + 7, "prebuffer");
    expected.push_back("fade_in");
    expected.push_back("fade_out");
    if (k.music != 0) expected.push_back("prebuffer");
    expected.push_back("free");
    EXPECT_EQ(log_without({"key", "pump"}), expected);
    // The counts above are per case, so both lists start empty for the next one.
    stand_in(kMenuReadKey).calls.clear();
    stand_in(kFeMusicPump).calls.clear();
  }
  // These call lists were not cleared, so at(0) is the case without music. The fade has to receive
  // the same palette buffer that the palette load was given.
  EXPECT_EQ(stand_in(kFeFadeIn).calls.at(0).regs.ebx, stand_in(kFePaletteLoad).calls.at(0).regs.eax);
  EXPECT_EQ(stand_in(kFeFadeIn).calls.at(0).regs.edx, 256u);
  EXPECT_EQ(stand_in(kFeFadeOut).calls.at(0).regs.edx, 256u);
  EXPECT_EQ(stand_in(kMemFree).calls.at(0).stack.at(0), fetitle::kArchive);
  EXPECT_EQ(stand_in(kShapeDraw).calls.at(0).stack.at(0), fetitle::kScreenImage);
  EXPECT_EQ(stand_in(kGfxBegin).calls.at(0).stack.at(0), fetitle::kScreen);
  EXPECT_EQ(stand_in(kShapeDrawPlaced).calls.at(0).stack.at(0), fetitle::kImage);
}

TEST_F(FeTitleTest, PictureWaitEndsOnItsKeysAndButtons) {
  struct Case {
    const char* what;
    std::vector<uint32_t> keys;
    // pointer_visible decides whether the poll routine is called at all; buttons_before is the
    // button word already in memory when the show starts.
    int16_t pointer_visible, buttons_before;
    std::vector<uint32_t> buttons;
    uint32_t reads;  // key reads before the fade out; 0 for the full wait
  };
  // A script that has run out answers 0, which ends nothing. Enter after two zeros therefore takes
  // three reads, and a button on the fourth poll takes four. With the pointer hidden nothing
  // refreshes the button word, so an old 1 ends the wait on the first pass; with it showing, the
  // first poll overwrites that 1 with 0 and the wait runs its full length.
  const std::vector<Case> cases = {
      {"Enter", {0, 0, 13}, 0, 0, {}, 3},
      {"Escape", {27}, 0, 0, {}, 1},
      {"Space", {0, 32}, 0, 0, {}, 2},
      {"other keys do not end it", {'a', 9, 0x2D00, 0x011B}, 0, 0, {}, 0},
      {"a button while the pointer shows", {}, 1, 0, {0, 0, 0, 2}, 4},
      {"buttons left by an earlier screen, pointer hidden", {}, 0, 1, {}, 1},
      {"the poll clears old buttons while the pointer shows", {}, 1, 1, {}, 0},
  };
  use_picture_show();
  for (const Case& k : cases) {
    SCOPED_TRACE(k.what);
    log.clear();
    guest_w32(kTickCounter, 0);
    keys.assign(k.keys.begin(), k.keys.end());
    buttons.assign(k.buttons.begin(), k.buttons.end());
    guest_w16(kMenuPointerVisible, static_cast<uint16_t>(k.pointer_visible));
    guest_w16(kMenuMouseButtons, static_cast<uint16_t>(k.buttons_before));
    fetitle::put_text(kFeTitleTestPicture, "PIC.SHP");
    const uint32_t stopped = run(kFeShowPicture, kFeTitleTestPicture, 0, 0);
    const uint32_t reads = k.reads != 0 ? k.reads : kFePictureTicks;
    EXPECT_EQ(stopped, k.reads != 0 ? 1u : 0u);
    EXPECT_EQ(stand_in(kMenuReadKey).calls.size(), reads);
    EXPECT_EQ(stand_in(fetitle::kPollRoutine).calls.size(), k.pointer_visible != 0 ? reads : 0);
    // The counter started at 0 and moves once per read, so the tick of the fade out equals the
    // number of reads.
    EXPECT_EQ(ticks_at["fade_out"], reads);
    EXPECT_EQ(log.back(), "free");
    stand_in(kMenuReadKey).calls.clear();
    stand_in(fetitle::kPollRoutine).calls.clear();
  }
}

// The whole log is compared, without dropping key or pump entries, so a single pass of the wait
// loop would fail either comparison.
TEST_F(FeTitleTest, PictureShowOnlyAndInPlaceModesDoNotWait) {
  use_picture_show();
  fetitle::put_text(kFeTitleTestPicture, "PIC.SHP");
  // Mode 3: drawn over whatever is on the display, no black-out, no fade, no wait.
  EXPECT_EQ(run(kFeShowPicture, kFeTitleTestPicture, kFePictureInPlace, 1), 0u);
  std::vector<std::string> expected = kFeTitleDrawn;
  expected.insert(expected.begin() + 3, "prebuffer");
  expected.insert(expected.end(), {"prebuffer", "free"});
  EXPECT_EQ(log, expected);
  // Any other non-zero mode (dx only: -1 too): blacked out, faded in, left on screen.
  for (uint32_t mode : {1u, 2u, 0xFFFFu}) {
    SCOPED_TRACE(mode);
    log.clear();
    EXPECT_EQ(run(kFeShowPicture, kFeTitleTestPicture, mode, 0), 0u);
    expected = {"hide", "fill", "pre_present", "present"};
    expected.insert(expected.end(), kFeTitleDrawn.begin(), kFeTitleDrawn.end());
    expected.insert(expected.end(), {"fade_in", "free"});
    EXPECT_EQ(log, expected);
  }
  EXPECT_TRUE(stand_in(kMenuReadKey).calls.empty());
}

// With 3 ticks per present, the two presents before the fade move the counter from 40 to 46. The
// result must be the frame count times 3, so counting either of them, or the starting value, would
// show up as a wrong number.
TEST_F(FeTitleTest, SpeedTestTimesTheHundredPresentsAfterTheFade) {
  fetitle::put_text(kFeSpeedTestPictureName, "SPEED.SHP");
  guest_w32(kTickCounter, 40);
  present_ticks = 3;
  // The presents before the fade (the blank page and the first picture) are outside the interval.
  EXPECT_EQ(run(kFeSpeedTest), kFeSpeedTestFrames * 3);
  std::vector<std::string> expected = {"hide", "fill", "pre_present", "present", "hide"};
  expected.insert(expected.end(), {"load SPEED.SHP", "find !pal", "palette_load"});
  // Each frame looks the image shape up again and draws it through both stages, while the file and
  // palette are loaded just once, ahead of the fade.
  const std::vector<std::string> draw = {"begin", "find titl", "draw_placed", "begin_back", "draw", "present"};
  expected.insert(expected.end(), draw.begin(), draw.end());
  expected.push_back("fade_in");
  for (uint32_t i = 0; i < kFeSpeedTestFrames; ++i) expected.insert(expected.end(), draw.begin(), draw.end());
  expected.push_back("free");
  EXPECT_EQ(log, expected);
  EXPECT_EQ(stand_in(kFeFadeIn).calls.at(0).regs.ebx, stand_in(kFePaletteLoad).calls.at(0).regs.eax);
}
