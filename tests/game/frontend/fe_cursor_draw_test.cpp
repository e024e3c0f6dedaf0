// The menu cursor over a model of the graphics routines: a small 8-bit screen, bitmaps whose
// images the draw routines copy to and from it. The background saved under the cursor comes
// back byte for byte after moves and erases; the pressed flash lasts its 20 ticks.
#include <array>

#include "game/flow/flow_session.h"

#include "tests/game/frontend/fe_sound_fixture.h"
#include "tests/kit/contracts/gfx_contracts.h"
#include "tests/kit/contracts/gfx_screen_contracts.h"

namespace {

// One byte per pixel with rows 64 bytes apart and no padding, so pixel (x, y) lies at y * 64 + x
// and the whole screen takes 3072 bytes.
constexpr uint32_t kFeCursorTestScreen = 0x3000000;  // 64 x 48 pixels
constexpr int32_t kFeCursorTestScreenW = 64, kFeCursorTestScreenH = 48;
constexpr uint32_t kFeCursorTestBitmaps = 0x3100000;  // bitmap records, 0x100 apart, image at +0x40
constexpr uint32_t kFeCursorTestOverlay = 0x3180000;  // the race overlay's bitmap
constexpr uint32_t kFeCursorTestOverlayPixels = 0x3190000;
// The fakes step through image pixels with these constants and never read the width and height
// words in the image, so both have to change together.
constexpr int32_t kFeCursorTestCurW = 5, kFeCursorTestCurH = 4;


// The begin and end fakes keep `target` as the currently open drawing surface, and the draw fakes
// work directly on guest memory, so a test can compare whole screens as well as the order of calls
// in `log`.
class FeCursorTest : public FeSoundTest {
 protected:
  void SetUp() override {
    FeSoundTest::SetUp();
    // Neighbouring pixels differ, so a patch put back one column or row off shows up: (0, 0) holds
    // 3, (1, 0) holds 10, and (0, 1) holds 64 * 7 + 3 = 451, cut to 195.
    for (int32_t i = 0; i < kFeCursorTestScreenW * kFeCursorTestScreenH; ++i) guest_w8(kFeCursorTestScreen + i, static_cast<uint8_t>(i * 7 + 3));
    record(kGfxBeginScreen, "begin_screen");
    answer(kGfxBeginScreen, [this](GuestCpuState&) { target = kFeCursorTestScreen; });
    // A bitmap other than the overlay gives 1, which is neither closed (0) nor the screen, so a
    // draw onto it fails the check in blit.
    answer(kGfxBegin, [this](GuestCpuState& c) { target = arg<0>(c) == kFeCursorTestOverlay ? kFeCursorTestOverlayPixels : 1; });
    log_names[kGfxBegin] = "begin";
    answer(kGfxEnd, [this](GuestCpuState&) { target = 0; });
    log_names[kGfxEnd] = "end";
    answer(kShapeDraw, [this](GuestCpuState& c) { blit(arg<0>(c), arg<1, int32_t>(c), arg<2, int32_t>(c), false); });
    log_names[kShapeDraw] = "restore";
    answer(kShapeDrawKeyedCentred, [this](GuestCpuState& c) {
      const uint32_t image = arg<0>(c);
      // The image's centre, two signed words at +8 and +10, is subtracted from the position.
      // with_cursor leaves the centre out, so the expected screens hold only for images whose
      // centre is (0, 0).
      blit(image, arg<1, int32_t>(c) - guest_rs16(image + 8), arg<2, int32_t>(c) - guest_rs16(image + 10), true);
    });
    log_names[kShapeDrawKeyedCentred] = "cursor";
    // Captures the screen under the cursor into the image, then writes the position into the words
    // at +12 and +14. Off-screen pixels are captured as 0 by pixel(), and blit clips them when the
    // patch goes back.
    answer(kShapeDrawAndPlace, [this](GuestCpuState& c) {
      const uint32_t image = arg<0>(c);
      const int32_t x = arg<1, int32_t>(c), y = arg<2, int32_t>(c);
      for (int32_t r = 0; r < kFeCursorTestCurH; ++r)
        for (int32_t q = 0; q < kFeCursorTestCurW; ++q) guest_w8(image + 16 + r * kFeCursorTestCurW + q, pixel(x + q, y + r));
      guest_w16(image + 12, static_cast<uint32_t>(x));
      guest_w16(image + 14, static_cast<uint32_t>(y));
    });
    log_names[kShapeDrawAndPlace] = "save";
    // Record 0 is the save-under and records 1 to 3 are the cursor images, with their addresses in
    // four consecutive pointers.
    for (uint32_t k = 0; k < 4; ++k) {
      const uint32_t bmp = kFeCursorTestBitmaps + 0x100 * k, image = bmp + 0x40;
      guest_w32(bmp + kBmpImage, image);
      guest_w16(image + 4, kFeCursorTestCurW);
      guest_w16(image + 6, kFeCursorTestCurH);
      guest_w32(kCursorArtSaveUnder + 4 * k, bmp);
      // Cursor image k: a cross of colour 200 + k on key colour 0.
      if (k > 0)
        for (int32_t r = 0; r < kFeCursorTestCurH; ++r)
          for (int32_t q = 0; q < kFeCursorTestCurW; ++q) guest_w8(image + 16 + r * kFeCursorTestCurW + q, (r == 1 || q == 2) ? 199 + k : 0);
    }
    guest_w32(kFeCursorTestOverlay + kBmpImage, kFeCursorTestOverlayPixels);
    guest_w32(kRaceOverlayBitmap, kFeCursorTestOverlay);
    fake(kMouseMoveCursor);
    fake(kMouseSetArea);
    // Has to be taken before anything is drawn, since with_cursor and the checks after an erase
    // use it as the clean screen.
    background = screen();
  }

  static uint8_t pixel(int32_t x, int32_t y) {
    if (x < 0 || y < 0 || x >= kFeCursorTestScreenW || y >= kFeCursorTestScreenH) return 0;
    return guest_r8(kFeCursorTestScreen + y * kFeCursorTestScreenW + x);
  }
  // Copies one image to the screen, clipped at all four edges. Keyed drawing skips pixels of value
  // 0; the unkeyed restore must copy them too, because 0 is also a valid background colour.
  void blit(uint32_t image, int32_t x, int32_t y, bool keyed) {
    ASSERT_EQ(target, kFeCursorTestScreen) << "drawn on the screen";
    for (int32_t r = 0; r < kFeCursorTestCurH; ++r) {
      for (int32_t q = 0; q < kFeCursorTestCurW; ++q) {
        const uint8_t v = guest_r8(image + 16 + r * kFeCursorTestCurW + q);
        if (keyed && v == 0) continue;
        if (x + q >= 0 && y + r >= 0 && x + q < kFeCursorTestScreenW && y + r < kFeCursorTestScreenH) guest_w8(kFeCursorTestScreen + (y + r) * kFeCursorTestScreenW + x + q, v);
      }
    }
  }
  static std::vector<uint8_t> screen() {
    std::vector<uint8_t> s(kFeCursorTestScreenW * kFeCursorTestScreenH);
    guest_read(kFeCursorTestScreen, s.data(), static_cast<uint32_t>(s.size()));
    return s;
  }
  // The background with cursor image k drawn keyed at (x, y): the expected screen.
  std::vector<uint8_t> with_cursor(uint32_t k, int32_t x, int32_t y) const {
    std::vector<uint8_t> s = background;
    // The + 1 steps over the save-under, so cursor image 0 is record 1, drawn in colour 200.
    const uint32_t image = kFeCursorTestBitmaps + 0x100 * (k + 1) + 0x40;
    for (int32_t r = 0; r < kFeCursorTestCurH; ++r)
      for (int32_t q = 0; q < kFeCursorTestCurW; ++q) {
        const uint8_t v = guest_r8(image + 16 + r * kFeCursorTestCurW + q);
        // Only the right and bottom edges are clipped, so callers must pass x and y of at least 0.
        if (v != 0 && x + q < kFeCursorTestScreenW && y + r < kFeCursorTestScreenH) s[(y + r) * kFeCursorTestScreenW + x + q] = v;
      }
    return s;
  }
  // Changes only the current position words. The noted menu position stays as it was until a
  // routine under test updates it, and that difference is what counts as a move.
  static void move_mouse(int32_t x, int32_t y) {
    guest_w32(kCursorX, static_cast<uint32_t>(x));
    guest_w32(kCursorY, static_cast<uint32_t>(y));
  }

  // 0 while no drawing is open, otherwise the pixel address of the open surface, or 1 for an
  // unrelated bitmap.
  uint32_t target = 0;
  std::vector<uint8_t> background;
};

}  // namespace

TEST_F(FeCursorTest, TheSavedBackgroundComesBackByteForByteAfterMovesAndTheErase) {
  move_mouse(10, 10);
  run(kFeCursorDraw);
  run(kFeMouseNotePosition);
  EXPECT_EQ(guest_r16(kMenuPointerVisible), 1u);
  EXPECT_EQ(screen(), with_cursor(0, 10, 10));
  // Each poll moves the mouse; the cursor follows and the old place is whole again.
  const std::array<std::pair<int32_t, int32_t>, 5> path = {{{12, 11}, {40, 30}, {41, 30}, {0, 0}, {59, 44}}};
  // Declared outside the loop because the poll answer captures it by reference and reads the stop
  // for the current pass.
  size_t step = 0;
  answer(fesound::kPollRoutine, [&](GuestCpuState& c) {
    move_mouse(path[step].first, path[step].second);
    c.eax = 0xABCD0001;
  });
  // From (10, 10) to (12, 11) the old and new cursors overlap, so the old patch must go back
  // before the new one is saved, or cursor pixels would be saved as background. The last stop just
  // fits: 59 + 5 = 64 and 44 + 4 = 48.
  for (step = 0; step < path.size(); ++step) {
    SCOPED_TRACE(step);
    // The filled upper half shows that the full 32-bit answer survives the cursor redraw that
    // follows the poll.
    EXPECT_EQ(run(kFePointerPoll), 0xABCD0001u) << "the poll routine's answer";
    EXPECT_EQ(screen(), with_cursor(0, path[step].first, path[step].second));
    EXPECT_EQ(guest_rs16(kMenuMouseX), path[step].first);
    EXPECT_EQ(guest_rs16(kMenuMouseY), path[step].second);
  }
  run(kFeCursorErase);
  EXPECT_EQ(screen(), background);
  EXPECT_EQ(target, 0u) << "drawing ended";
}

TEST_F(FeCursorTest, AnUnmovedMouseDrawsNothingYetRewritesThePositionAndStamp) {
  move_mouse(20, 20);
  run(kFeCursorDraw);
  run(kFeMouseNotePosition);
  // Any value but -1 would do; it makes the rewrite visible even though nothing is drawn.
  guest_w32(kRaceCursorStamp, 5);
  log.clear();
  run(kFeCursorUpdate, 0, 0);
  EXPECT_EQ(log, fesound::Log{});
  EXPECT_EQ(guest_r32(kRaceCursorStamp), 0xFFFFFFFFu);
  // Forced, the same place is redrawn with the image asked for.
  run(kFeCursorUpdate, 1, 1);
  // The order matters: restoring first makes the screen whole, so the save that follows captures
  // pure background rather than the old cursor.
  EXPECT_EQ(log, (fesound::Log{"begin_screen", "restore", "save", "cursor", "end"}));
  EXPECT_EQ(screen(), with_cursor(1, 20, 20));
  // Mouse position words changed behind the cursor's back (no note): erase restores at the
  // current position, so the old place keeps the cursor.
  move_mouse(30, 30);
  run(kFeCursorErase);
  EXPECT_NE(screen(), background);
}

TEST_F(FeCursorTest, TheClickFlashShowsThePressedCursorForTwentyTicksWhilePumpingTheMusic) {
  for (uint32_t ticks_per_pump : {1u, 3u, 25u}) {
    SCOPED_TRACE(ticks_per_pump);
    move_mouse(8, 8);
    run(kFeCursorDraw);
    run(kFeMouseNotePosition);
    guest_w32(kTickCounter, 1000);
    std::vector<std::vector<uint8_t>> seen;
    FakeRoutine& pump = fake(kFeMusicPump);
    pump.calls.clear();
    // Nothing else advances the counter here, so the wait ends only through these calls. The
    // screen is captured before the ticks are added, while the flash is still waiting.
    pump.body = [&](GuestCpuState&) {
      seen.push_back(screen());
      guest_w32(kTickCounter, guest_r32(kTickCounter) + ticks_per_pump);
    };
    run(kFeClickFeedback);
    // Rounded up, since a pump starts whenever fewer than 20 ticks have passed: 1 tick per pump
    // gives 20 pumps, 3 gives 22 / 3 = 7, and 25 gives 44 / 25 = 1.
    const size_t pumps = (20 + ticks_per_pump - 1) / ticks_per_pump;
    ASSERT_EQ(pump.calls.size(), pumps);
    for (const FakeCall& call : pump.calls) EXPECT_EQ(call.regs.eax, 0u);
    for (const auto& s : seen) EXPECT_EQ(s, with_cursor(1, 8, 8)) << "the pressed cursor while waiting";
    EXPECT_GE(guest_r32(kTickCounter), 1020u);
    EXPECT_EQ(screen(), with_cursor(0, 8, 8)) << "image 0 left on screen";
    // Counted from the tick at which the flash ended, not from its start: with 3 ticks per pump
    // the counter stops at 1021, so the deadline is 13021.
    EXPECT_EQ(guest_r32(kTickDeadline), guest_r32(kTickCounter) + 12000);
    // Leaves a clean screen for the next pass, whose first draw would otherwise save this cursor
    // as background.
    run(kFeCursorErase);
    EXPECT_EQ(screen(), background);
  }
}

TEST_F(FeCursorTest, TheRaceCursorRestoresOnlyWhileTheRaceStateIsUnchanged) {
  guest_w32(kRacePhase, 4);
  move_mouse(16, 16);
  run(kFeCursorDrawRace, 2);
  EXPECT_EQ(target, kFeCursorTestScreen) << "drawing is left open for the caller";
  // The draw stores the current race phase as its stamp; the erase restores only if the phase
  // still equals it.
  EXPECT_EQ(guest_r32(kRaceCursorStamp), 4u);
  EXPECT_EQ(screen(), with_cursor(2, 16, 16));
  move_mouse(30, 2);  // the remembered place is restored, not the mouse's
  run(kFeCursorEraseRace);
  EXPECT_EQ(screen(), background);

  run(kFeCursorDrawRace, 0);
  guest_w32(kRacePhase, 5);
  log.clear();
  run(kFeCursorEraseRace);
  // The stamp is 4 and the phase now 5, so the saved patch is stale and is not put back. The
  // screen is still opened for drawing, and the cursor stays visible.
  EXPECT_EQ(log, fesound::Log{"begin_screen"});
  EXPECT_EQ(screen(), with_cursor(0, 30, 2));
  // The front-end cursor's stamp -1 never matches.
  run(kFeCursorUpdate, 0, 0);
  guest_w32(kRacePhase, 0xFFFFFFFF - 0);
  log.clear();
  guest_w32(kRacePhase, 5);
  run(kFeCursorEraseRace);
  EXPECT_EQ(log, fesound::Log{"begin_screen"});
  // With the overlay up, the overlay bitmap is the target.
  guest_w32(kRaceLowResolution, 1);
  log.clear();
  // The stamp still does not match, so the overlay is opened but no restore follows; blit would
  // reject one, as it accepts only the screen.
  run(kFeCursorEraseRace);
  EXPECT_EQ(log, fesound::Log{"begin"});
  EXPECT_EQ(calls_of(kGfxBegin).back().stack[0], kFeCursorTestOverlay);
}

TEST_F(FeCursorTest, MovingAndConfiningTheMouse) {
  run(kFeMouseMove, 123, 45);
  EXPECT_EQ(calls_of(kMouseMoveCursor).back().stack[0], 123u);
  EXPECT_EQ(calls_of(kMouseMoveCursor).back().stack[1], 45u);
  EXPECT_EQ(guest_r32(kCursorX), 123u);
  EXPECT_EQ(guest_r32(kCursorY), 45u);
  struct Case {
    uint32_t layout;
    std::array<uint32_t, 4> area;
    std::array<uint32_t, 2> at;
  };
  // The x of 160 is midway between 32 and 288 in both layouts. The y is not derived alike: it
  // equals the area's second value, 479, in the first case but its fourth, 200, in the second.
  for (const Case& k : {Case{1, {32, 479, 288, 480}, {160, 479}}, Case{0, {32, 199, 288, 200}, {160, 200}}}) {
    guest_w32(kRaceHighResolution, k.layout);
    run(kFeMouseConfineRace);
    const FakeCall& area = calls_of(kMouseSetArea).back();
    EXPECT_EQ((std::array<uint32_t, 4>{area.stack[0], area.stack[1], area.stack[2], area.stack[3]}), k.area);
    const FakeCall& at = calls_of(kMouseMoveCursor).back();
    EXPECT_EQ((std::array<uint32_t, 2>{at.stack[0], at.stack[1]}), k.at);
  }
}

TEST_F(FeSoundTest, LoadingTheCursorTwiceReplacesAllFourBitmaps) {
  fesound::put_text(kCursorFormatMenus, "%sMENU.SHP");
  fesound::put_text(kCursorFormatRace, "%sRACE.SHP");
  const uint32_t shapes[] = {0x3300000, 0x3300100, 0x3300200};
  // The first shape's width and height, 24 by 18, set the size of all four bitmaps, as the create
  // calls below confirm.
  guest_w16(shapes[0] + 4, 24);
  guest_w16(shapes[0] + 6, 18);
  fake(kFileLoad).eax = 0x3200000;
  // The image's list of the three cursors' names (stand-ins), each found as the next shape.
  guest_string_write(kCursorNameList, "cur1cur2cur3");
  // The names are four characters each with no separators, and a zero word after the third ends
  // the list.
  guest_w32(kCursorNameList + 12, 0);
  contract_answer(fake(kShapeFindList), kShapeFindListContract, [&](GuestCpuState& c) {
    // Turns a name's address into its index: the second name lies at +4, so 4 / 4 = 1.
    shape_find_list_answer(c, [&](uint32_t name) { return shapes[(name - kCursorNameList) / 4]; });
  });
  uint32_t next = 0x3400000;
  contract_answer(fake(kBmpCreate), kBmpCreateContract, [&](GuestCpuState& c) {
    c.eax = next;
    next += 0x100;
  });
  FakeRoutine& destroy = fake(kBmpDestroy);
  fake(kGfxBegin);
  fake(kGfxEnd);
  FakeRoutine& draw = fake(kShapeDrawCentredCopy);
  struct Pass {
    uint32_t ax;
    const char* file;
  };
  // The low word picks the file. In the second pass the upper half is filled as well, and the race
  // file must still be chosen.
  for (const Pass& p : {Pass{0, "ART\\MENU.SHP"}, Pass{0xFFFF0001, "ART\\RACE.SHP"}}) {
    SCOPED_TRACE(p.file);
    const uint32_t first_new = next;
    std::vector<uint32_t> old;
    for (uint32_t k = 0; k < 4; ++k) old.push_back(guest_r32(kCursorArtSaveUnder + 4 * k));
    // The fakes keep their calls across passes, so these are emptied to let the indices below
    // count from this pass.
    destroy.calls.clear();
    draw.calls.clear();
    fake(kGfxBegin).calls.clear();
    run(kFeCursorLoad, p.ax);
    EXPECT_EQ(fesound::guest_text(calls_of(kFileLoad).back().stack[0]), p.file);
    EXPECT_EQ(calls_of(kShapeFindList).back().stack[1], kCursorNameList);
    std::vector<uint32_t> destroyed;
    for (const FakeCall& c : destroy.calls) destroyed.push_back(c.stack[0]);
    // On the first load the table holds zeros and nothing may be destroyed; on the second, the
    // four old bitmaps must go, in table order.
    if (old[0] == 0) {
      EXPECT_TRUE(destroyed.empty());
    } else {
      EXPECT_EQ(destroyed, old);
    }
    for (uint32_t k = 0; k < 4; ++k) EXPECT_EQ(guest_r32(kCursorArtSaveUnder + 4 * k), first_new + 0x100 * k);
    for (const FakeCall& c : calls_of(kBmpCreate)) {
      EXPECT_EQ(c.stack[0], 24u);
      EXPECT_EQ(c.stack[1], 18u);
      EXPECT_EQ(c.stack[2], 0u);
    }
    // Three draws for four bitmaps: the save-under receives no shape, so draw k goes to bitmap k +
    // 1.
    ASSERT_EQ(draw.calls.size(), 3u);
    for (uint32_t k = 0; k < 3; ++k) {
      EXPECT_EQ(calls_of(kGfxBegin)[k].stack[0], first_new + 0x100 * (k + 1));
      EXPECT_EQ(draw.calls[k].stack[0], shapes[k]);
      EXPECT_EQ(draw.calls[k].stack[1], static_cast<uint32_t>(-2));
      EXPECT_EQ(draw.calls[k].stack[2], static_cast<uint32_t>(-2));
    }
    // The loaded file is only needed while the shapes are drawn into the bitmaps, and its block is
    // released afterwards.
    EXPECT_EQ(calls_of(kMemFree).back().stack[0], 0x3200000u);
  }
}
