// The popups: the two-answer question answered by keys, letters of both language sets, the mouse
// and the joystick's keys; the message boxes with and without a time-out; the player-name box;
// and for each the darkened, framed box on the display and the screen restored byte for byte.
#include <cstdint>
#include <algorithm>
#include <map>
#include <string>
#include <vector>

#include "tests/game/frontend/fe_keys_fixture.h"

namespace {

// Drives each popup from a script keyed by tick: maps say which keys are held, where the mouse is
// and which buttons are down, and the fixture applies them as the popup's own loop advances the
// tick counter. A popup therefore runs to its end inside one call, and the tests then look at the
// result, the end tick, the sounds, the recorded texts and the pixels. Pictures are compared with
// a computed pattern, both in the screen bitmap and on the display, since a popup may change one
// and not the other. Tests with several rows reset the tick counter and input state before each
// run.
constexpr uint32_t kPopupEscScan = 0x01, kPopupEnterScan = 0x1C, kPopupSpaceScan = 0x39, kPopupLeftScan = 0x4B, kPopupRightScan = 0x4D;
constexpr uint32_t kPopupYScan = 0x15, kPopupNScan = 0x31, kPopupJScan = 0x24;
constexpr uint32_t kPopupMessageText = 0x00900000, kPopupNameBuffer = 0x00900100;
constexpr int32_t kPopupLeftX = 230, kPopupRightX = 420, kPopupAnswerY = 262;

// Neighbouring pixels differ by 7 across and 13 down, so a picture restored one pixel out of place
// is caught. It must give the same values as the fixture's painted screen. The sum wraps to a
// byte: at 150, 190 it is 3521, stored as 193.
uint8_t popup_original(uint32_t x, uint32_t y) { return static_cast<uint8_t>(x * 7 + y * 13 + 1); }

class FeKeysPopupTest : public FeKeysTest {
 protected:
  void SetUp() override {
    FeKeysTest::SetUp();
    write_string(kPopupLeftAnswerFirst, "Yes");
    write_string(kPopupRightAnswerFirst, "No");
    write_string(kPopupLeftAnswerSecond, "Ja");
    write_string(kPopupRightAnswerSecond, "Nein");
    write_string(kPopupTextTitleFirst, "Your name");
    write_string(kPopupTextTitleSecond, "Dein Name");
    // The first word of each pair belongs to the left answer and the second to the right one;
    // these are the places the pointer jumps to.
    guest_w16(kPopupPointerX, kPopupLeftX);
    guest_w16(kPopupPointerX + 2, kPopupRightX);
    guest_w16(kPopupPointerY, kPopupAnswerY);
    guest_w16(kPopupPointerY + 2, kPopupAnswerY);
    write_string(kPopupMessageText, "Quit?");
  }

  // The display as it was at the first cursor draw (just after a popup first showed).
  std::vector<uint8_t> shown;
  void keep_first_display() {
    contract_answer(*cursor_draw, kFeCursorDrawContract, [this](GuestCpuState& c) {
      // Only the first draw is kept, so a test that opens several popups must clear this picture
      // before each one.
      if (shown.empty()) shown = display;
      fe_cursor_draw_answer(c);
    });
  }

  // Every pixel of a 640 x 480 picture: inside the box at (bx, by) darkened by the factor and
  // framed twice in red, outside it the screen as it was.
  static void expect_box(const std::vector<uint8_t>& picture, uint32_t bx, uint32_t by, uint32_t w, uint32_t h,
                         uint32_t factor, const std::string& what) {
    ASSERT_EQ(picture.size(), size_t{kScreenW} * kScreenH) << what;
    uint32_t wrong = 0;
    for (uint32_t y = 0; y < kScreenH; ++y)
      for (uint32_t x = 0; x < kScreenW; ++x) {
        uint8_t expected = popup_original(x, y);
        // With a width and height of 0 no pixel passes this test, so the whole picture must equal
        // the original.
        if (x >= bx && x < bx + w && y >= by && y < by + h) {
          uint32_t u = x - bx, v = y - by;
          bool frame = false;
          // The two frames lie 2 and 3 pixels in from the edge. For a box 340 wide and 100 high
          // the red columns are 2, 3, 336 and 337 and the red rows 2, 3, 96 and 97; the two
          // outermost pixels are only darkened.
          for (uint32_t d : {2u, 3u}) {
            bool on_x = (u == d || u == w - 1 - d) && v >= d && v <= h - 1 - d;
            bool on_y = (v == d || v == h - 1 - d) && u >= d && u <= w - 1 - d;
            frame = frame || on_x || on_y;
          }
          expected = frame ? uint8_t{kFrameRed} : dark(expected, factor);
        }
        // Every wrong pixel is counted, but only the first three are reported, so a misplaced box
        // does not flood the log.
        if (picture[y * kScreenW + x] != expected && ++wrong <= 3)
          ADD_FAILURE() << what << ": pixel " << x << "," << y << " is " << int(picture[y * kScreenW + x])
                        << ", expected " << int(expected);
      }
    EXPECT_EQ(wrong, 0u) << what;
  }
  static void expect_screen_restored(const std::vector<uint8_t>& picture, const std::string& what) {
    expect_box(picture, 0, 0, 0, 0, 0, what);
  }
  void expect_all_destroyed() {
    // Equal counts catch a bitmap destroyed twice, and the search catches one left behind. Neither
    // list is cleared between the rows of a test, so the check covers all the popups opened so
    // far.
    EXPECT_EQ(created.size(), destroyed.size());
    for (uint32_t b : created) EXPECT_NE(std::find(destroyed.begin(), destroyed.end(), b), destroyed.end());
  }

  // Opens the question with the keys of tick 0 held (none unless the script says).
  uint32_t choose() {
    release_all();
    // The script is applied once before the call, so that keys listed for tick 0 are already down
    // when the popup opens.
    apply_script();
    return run(kMenuPopupChoose, kPopupMessageText);
  }
};

TEST_F(FeKeysPopupTest, TheQuestionIsAnsweredByKeys) {
  struct Row {
    const char* what;
    uint32_t language;
    // Maps a tick to the keys held from then on, and an empty list releases them. {2, Left}, {30,
    // none} holds Left from tick 2 up to tick 30.
    std::map<uint32_t, std::vector<uint32_t>> keys;
    // 1 is the left answer and 0 the right one, which is selected at the start.
    uint32_t result;
    uint32_t end_tick;
    // 71 sounds at the opening and again for each move of the selection, and 72 at the close: one
    // Left and then Enter gives 71, 71, 72.
    std::vector<uint32_t> sounds;
  };
  const Row rows[] = {
      {"Enter with the right answer selected", 0, {{2, {kPopupEnterScan}}}, 0, 2, {71, 72}},
      {"Space", 0, {{2, {kPopupSpaceScan}}}, 0, 2, {71, 72}},
      {"Left then Enter", 0, {{2, {kPopupLeftScan}}, {3, {}}, {5, {kPopupEnterScan}}}, 1, 5, {71, 71, 72}},
      {"Right moves too", 0, {{2, {kPopupRightScan}}, {3, {}}, {5, {kPopupSpaceScan}}}, 1, 5, {71, 71, 72}},
      {"held Left moves once", 0, {{2, {kPopupLeftScan}}, {30, {}}, {32, {kPopupEnterScan}}}, 1, 32, {71, 71, 72}},
      {"Left twice comes back", 0, {{2, {kPopupLeftScan}}, {3, {}}, {4, {kPopupLeftScan}}, {5, {}}, {6, {kPopupEnterScan}}}, 0, 6,
       {71, 71, 71, 72}},
      {"Esc", 0, {{2, {kPopupEscScan}}}, 0, 2, {71, 72}},
      {"N", 0, {{2, {kPopupNScan}}}, 0, 2, {71, 72}},
      {"N in the second language", 1, {{2, {kPopupNScan}}}, 0, 2, {71, 72}},
      {"Y in the first language", 0, {{2, {kPopupYScan}}}, 1, 2, {71, 72}},
      {"Y ignored in the second language", 1, {{2, {kPopupYScan}}, {3, {}}, {4, {kPopupEscScan}}}, 0, 4, {71, 72}},
      {"J in the second language", 1, {{2, {kPopupJScan}}}, 1, 2, {71, 72}},
      {"J ignored in the first language", 0, {{2, {kPopupJScan}}, {3, {}}, {4, {kPopupEscScan}}}, 0, 4, {71, 72}},
      {"a key must be released before the next counts", 0,
       {{2, {kPopupLeftScan}}, {3, {kPopupLeftScan, kPopupEnterScan}}, {7, {}}, {9, {kPopupEnterScan}}}, 1, 9, {71, 71, 72}},
      {"Enter held from the screen before is drained", 0,
       {{0, {kPopupEnterScan}}, {6, {}}, {10, {kPopupLeftScan}}, {11, {}}, {12, {kPopupEnterScan}}}, 1, 12, {71, 71, 72}},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.what);
    guest_w32(kTickCounter, 0);
    release_all();
    sounds.clear();
    guest_w16(kLanguageFlag, static_cast<uint16_t>(r.language));
    guest_w16(kMenuPointerVisible, 0);
    // The cursor rests on the right answer, so its position agrees with the selection the popup
    // starts with.
    guest_w32(kCursorX, kPopupRightX);
    guest_w32(kCursorY, kPopupAnswerY);
    keys = r.keys;
    EXPECT_EQ(choose(), r.result);
    EXPECT_EQ(now(), r.end_tick);
    EXPECT_EQ(sounds, r.sounds);
  }
  // Keyboard input is flushed once for each question asked.
  EXPECT_EQ(flush->calls.size(), std::size(rows));
  expect_all_destroyed();
}

TEST_F(FeKeysPopupTest, TheQuestionBoxShowsDarkenedAndTheScreenComesBackByteForByte) {
  for (uint32_t language : {0u, 1u}) {
    SCOPED_TRACE(language);
    guest_w16(kLanguageFlag, static_cast<uint16_t>(language));
    guest_w32(kTickCounter, 0);
    release_all();
    // Emptied so that the second language's popup is captured too, instead of the first one's
    // picture being checked twice.
    shown.clear();
    texts.clear();
    guest_w16(kMenuPointerVisible, 0);  // the last question left the pointer shown
    keep_first_display();
    keys = {{2, {kPopupLeftScan}}, {3, {}}, {4, {kPopupEnterScan}}};
    EXPECT_EQ(choose(), 1u);
    // The box is centred: (640 - 340) / 2 = 150 and (480 - 100) / 2 = 190.
    expect_box(shown, 150, 190, 340, 100, 0x9000, "the box");
    expect_screen_restored(pixels(image_of(kScreenBmp)), "the screen bitmap");
    expect_screen_restored(display, "the display");
    const std::string left = language ? "Ja" : "Yes", right = language ? "Nein" : "No";
    struct Expect {
      uint32_t routine;
      std::string text;
      int32_t x, y;
      uint32_t colour;
    };
    // The first three texts are placed relative to the box and the later ones on the display
    // itself. The left answer at 60, 60 in the box is therefore at 150 + 60 = 210 and 190 + 60 =
    // 250 on the display. Gold marks the selected answer and beige the other.
    const Expect expected[] = {
        {kTextDrawCentred, "Quit?", 170, 20, kTextSelectRed},
        {kTextDrawShadowed, left, 60, 60, kTextSelectBeige},
        {kTextDrawShadowed, right, 250, 60, kTextSelectGold},
        {kTextDrawDirect, left, 210, 250, kTextSelectBeige},  // the first show: right selected
        {kTextDrawDirect, right, 400, 250, kTextSelectGold},
        {kTextDrawDirect, left, 210, 250, kTextSelectGold},  // after Left
        {kTextDrawDirect, right, 400, 250, kTextSelectBeige},
    };
    ASSERT_EQ(texts.size(), std::size(expected));
    for (size_t i = 0; i < texts.size(); ++i) {
      EXPECT_EQ(texts[i].routine, expected[i].routine) << i;
      EXPECT_EQ(texts[i].text, expected[i].text) << i;
      EXPECT_EQ(texts[i].x, expected[i].x) << i;
      EXPECT_EQ(texts[i].y, expected[i].y) << i;
      EXPECT_EQ(texts[i].colour, expected[i].colour) << i;
    }
  }
  expect_all_destroyed();
}

TEST_F(FeKeysPopupTest, ThePointerStartsOnTheRightAnswerAndJumpsWithTheArrows) {
  guest_w16(kMenuPointerVisible, 1);
  keys = {{2, {kPopupLeftScan}}, {3, {}}, {4, {kPopupRightScan}}, {5, {}}, {6, {kPopupEscScan}}};
  guest_w32(kCursorX, 5);
  guest_w32(kCursorY, 5);
  EXPECT_EQ(choose(), 0u);
  // The pointer was shown: no jump at opening; each arrow hides it (poll and hide) and jumps,
  // the first to the left answer, the second to the right one; the redraw after each arrow draws
  // the pointer, which shows it again.
  ASSERT_EQ(move_cursor->calls.size(), 2u);
  EXPECT_EQ(move_cursor->calls[0].stack[0], uint32_t(kPopupLeftX));
  EXPECT_EQ(move_cursor->calls[0].stack[1], uint32_t(kPopupAnswerY));
  EXPECT_EQ(move_cursor->calls[1].stack[0], uint32_t(kPopupRightX));
  EXPECT_EQ(poll->calls.size(), 2u);
  EXPECT_EQ(guest_r32(kCursorX), uint32_t(kPopupRightX));
  // The menu's own copy of the mouse position must follow the jump as well, not just the cursor.
  EXPECT_EQ(guest_r16(kMenuMouseX), uint32_t(kPopupRightX));
  // With the pointer hidden the popup puts it on the right answer at once.
  move_cursor->calls.clear();
  guest_w32(kTickCounter, 0);
  guest_w16(kMenuPointerVisible, 0);
  keys = {{2, {kPopupEscScan}}};
  EXPECT_EQ(choose(), 0u);
  // Esc moves no selection, so this single jump can only be the one made at the opening.
  ASSERT_EQ(move_cursor->calls.size(), 1u);
  EXPECT_EQ(move_cursor->calls[0].stack[0], uint32_t(kPopupRightX));
  // The popup draws the pointer as it shows and as it closes: it is shown afterwards.
  EXPECT_EQ(guest_r16(kMenuPointerVisible), 1u);
}

TEST_F(FeKeysPopupTest, TheQuestionIsAnsweredByTheMouse) {
  struct Row {
    const char* what;
    std::map<uint32_t, std::pair<int32_t, int32_t>> mouse;
    std::map<uint32_t, std::vector<uint32_t>> keys;
    uint32_t buttons;  // pressed from tick 5
    // A right click gives 0 wherever the pointer is. The other buttons take the answer under the
    // pointer, or the selected one when the click falls outside both.
    uint32_t result;
  };
  const Row rows[] = {
      {"left click on the left answer", {{2, {220, 260}}}, {}, 1, 1},
      {"left click on the right answer", {{2, {220, 260}}, {3, {400, 270}}}, {}, 1, 0},
      {"right click on the left answer", {{2, {220, 260}}}, {}, 2, 0},
      {"left click outside with the right selected", {{2, {20, 20}}}, {}, 1, 0},
      // Left hides the pointer; moving the mouse afterwards shows it again.
      {"left click outside with the left selected", {{4, {20, 20}}}, {{2, {kPopupLeftScan}}, {3, {}}}, 1, 1},
      {"right click outside with the left selected", {{4, {20, 20}}}, {{2, {kPopupLeftScan}}, {3, {}}}, 2, 0},
      {"middle click on the left answer", {{2, {190, 245}}}, {}, 4, 1},
      {"hover edges: 261 is outside", {{2, {261, 260}}}, {}, 1, 0},
      {"hover edges: 280 is inside", {{2, {260, 280}}}, {}, 1, 1},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.what);
    guest_w32(kTickCounter, 0);
    release_all();
    buttons = 0;
    guest_w16(kMenuMouseButtons, 0);
    guest_w16(kMenuPointerVisible, 1);
    // This point is outside the box, so only the scripted mouse moves can bring the pointer onto
    // an answer.
    guest_w32(kCursorX, 600);
    guest_w32(kCursorY, 400);
    guest_w16(kMenuMouseX, 600);
    guest_w16(kMenuMouseY, 400);
    mouse_at = r.mouse;
    keys = r.keys;
    // The press lasts a single tick, and the popup must still notice it.
    buttons_at = {{5, r.buttons}, {6, 0}};
    click->calls.clear();
    sounds.clear();
    EXPECT_EQ(choose(), r.result);
    EXPECT_EQ(now(), 6u);  // the buttons of tick 5 are polled on the pass that ends at tick 6
    EXPECT_EQ(click->calls.size(), 1u);
    // Only the closing sound is checked, as the number of sounds before it is left open here.
    EXPECT_EQ(sounds.back(), 72u);
  }
}

TEST_F(FeKeysPopupTest, AButtonHeldAtOpeningMustBeReleasedFirst) {
  guest_w16(kMenuPointerVisible, 1);
  // The button is down from before the popup opens, is let go at tick 6 and pressed again at tick
  // 8. Only the second press may answer, which ends the popup at tick 9, one tick after the press.
  buttons = 1;
  buttons_at = {{6, 0}, {8, 1}};
  mouse_at = {{1, {220, 260}}};
  EXPECT_EQ(choose(), 1u);
  EXPECT_EQ(now(), 9u);
  // A click seen without a released button first makes the click feedback, nothing else.
  guest_w32(kTickCounter, 0);
  guest_w16(kMenuPointerVisible, 0);
  guest_w16(kMenuMouseButtons, 0);
  buttons = 0;
  buttons_at = {{3, 1}};
  mouse_at = {{1, {100, 100}}};  // moved: the pointer shows
  // The click at 100, 100 is outside both answers, so it takes the right one, selected from the
  // start.
  EXPECT_EQ(choose(), 0u);
  EXPECT_EQ(guest_r16(kMenuPointerVisible), 1u);
}

TEST_F(FeKeysPopupTest, TheDrawnMessageBoxStaysOnTheScreen) {
  struct Row {
    const char* what;
    uint32_t text_width;
    uint32_t x, w;
  };
  // The box is the text width plus 20, and starts at 320 less half its width, rounded down. For a
  // text of 45 that is 65 wide, 65 / 2 = 32, and a left edge of 288.
  const Row rows[] = {{"empty", 0, 310, 20}, {"even", 40, 290, 60}, {"odd", 45, 288, 65}};
  for (const Row& r : rows) {
    SCOPED_TRACE(r.what);
    // This popup leaves its box on the screen, so each row needs a newly painted one.
    paint_screen();
    text_width = int32_t(r.text_width);
    texts.clear();
    run(kMenuPopupDraw, kPopupMessageText, 0x3D3D3D3D);
    expect_box(pixels(image_of(kScreenBmp)), r.x, 210, r.w, 60, 0x9000, "screen");
    expect_box(display, r.x, 210, r.w, 60, 0x9000, "display");
    ASSERT_EQ(texts.size(), 1u);
    // The text is placed relative to the box, at half its width: 32 for the box of 65.
    EXPECT_EQ(texts[0].x, int32_t(r.w / 2));
    EXPECT_EQ(texts[0].y, 18);
    EXPECT_EQ(texts[0].colour, kTextSelectRed);
    expect_all_destroyed();
  }
}

TEST_F(FeKeysPopupTest, TheMessageWaitsForATimeOutAKeyOrAButton) {
  struct Row {
    const char* what;
    uint32_t timeout;
    std::map<uint32_t, std::vector<uint32_t>> keys;
    uint32_t pointer_visible;
    std::map<uint32_t, uint32_t> buttons;
    // The first tick passes before the wait begins, and 10 more follow whatever ends it. A
    // time-out of 300 ends at 311, and a key pressed at tick 50 ends at 60. A button pressed at
    // tick 40 is seen at 41, so it ends at 51.
    uint32_t end_tick;
  };
  const Row rows[] = {
      {"time-out", 300, {}, 0, {}, 1 + 300 + 10},
      {"time-out 100", 100, {}, 1, {}, 1 + 100 + 10},
      {"a key", 300, {{50, {kPopupSpaceScan}}}, 0, {}, 50 + 10},
      {"a key held from before", 300, {{0, {kPopupEnterScan}}}, 0, {}, 1 + 10},
      {"a button", 300, {}, 1, {{40, 1}}, 41 + 10},
      // The message draws the pointer before it waits, which shows a pointer hidden before: its
      // buttons are polled.
      {"a button with the pointer hidden before", 300, {}, 0, {{40, 1}}, 41 + 10},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.what);
    guest_w32(kTickCounter, 0);
    release_all();
    buttons = 0;
    // Buttons left over from earlier would otherwise end the wait at once, and the time-out rows
    // would finish too early.
    guest_w16(kMenuMouseButtons, 3);  // cleared when the wait starts
    guest_w16(kMenuPointerVisible, static_cast<uint16_t>(r.pointer_visible));
    keys = r.keys;
    buttons_at = r.buttons;
    // Puts the tick 0 keys down before the call, which the row with a key held from before depends
    // on.
    apply_script();
    presents = 0;
    run(kMenuPopupMessage, kPopupMessageText, r.timeout, false);
    EXPECT_EQ(cpu.edx, 0u);
    EXPECT_EQ(now(), r.end_tick);
    EXPECT_EQ(presents, 2u);  // the box, then the screen without it
    expect_screen_restored(pixels(image_of(kScreenBmp)), "screen");
    expect_screen_restored(display, "display");
  }
  expect_all_destroyed();
}

TEST_F(FeKeysPopupTest, TheMessageWithoutAWaitStaysOnTheDisplay) {
  guest_w32(kTickCounter, 0);
  text_width = 80;
  guest_w32(kTickDeadline, 1234);
  // A time-out with all bits set means no wait at all; the value is still in edx afterwards,
  // whereas a message that waited leaves 0 there.
  run(kMenuPopupMessage, kPopupMessageText, 0xFFFFFFFFu, false);
  EXPECT_EQ(cpu.edx, 0xFFFFFFFFu);
  EXPECT_EQ(now(), 1u);                         // one pump, no wait
  EXPECT_EQ(guest_r32(kTickDeadline), 1234u);  // the caller's deadline is kept
  // The bitmap is already back to the original while the display still shows the box, so the two
  // are expected to differ here.
  expect_screen_restored(pixels(image_of(kScreenBmp)), "screen");
  // A text of 80 gives a box 100 wide, starting at 320 - 50 = 270.
  expect_box(display, 270, 210, 100, 60, 0x9000, "display");
  expect_all_destroyed();
}

TEST_F(FeKeysPopupTest, TheNameBoxRunsTheTextEntryAndClearsTheCodeFlagsWhenAccepted) {
  for (uint32_t language : {0u, 1u}) {
    for (uint32_t accepted : {0u, 1u}) {
      SCOPED_TRACE(std::to_string(language) + " " + std::to_string(accepted));
      paint_screen();
      guest_w16(kLanguageFlag, static_cast<uint16_t>(language));
      write_string(kPopupNameBuffer, "OLD");
      // The bytes start out nonzero and different from one another, so both clearing them and
      // leaving them alone can be told apart.
      for (uint32_t i = 0; i < kCodeFlagBytes; ++i) guest_w8(kCodeFlagWords + i, static_cast<uint8_t>(0x11 + i));
      texts.clear();
      sounds.clear();
      text_entry->calls.clear();
      contract_answer(*text_entry, kTextEntryRunContract, [this, accepted](GuestCpuState& c) {
        EXPECT_EQ(c.eax, kPopupNameBuffer);
        EXPECT_EQ(c.edx, 8u);
        EXPECT_EQ(c.ebx, 320u);
        EXPECT_EQ(c.ecx, 230u);
        EXPECT_EQ(guest_r32(c.esp + 4), 1u);
        EXPECT_EQ(colour, kTextSelectGold);
        // The box has to be checked in here, while the entry is running, because the popup takes
        // it off the display before it returns. This box is 480 wide, so it starts at (640 - 480)
        // / 2 = 80.
        expect_box(display, 80, 190, 480, 100, 0x6000, "the name box");
        if (accepted) write_string(kPopupNameBuffer, "NEWNAME");
        // The popup returns this value as its own result.
        c.eax = accepted;
      });
      EXPECT_EQ(run(kMenuPopupText, kPopupNameBuffer), accepted);
      EXPECT_EQ(text_entry->calls.size(), 1u);
      EXPECT_EQ(read_string(kPopupNameBuffer), accepted ? "NEWNAME" : "OLD");
      for (uint32_t i = 0; i < kCodeFlagBytes; ++i)
        EXPECT_EQ(guest_r8(kCodeFlagWords + i), accepted ? 0u : 0x11u + i) << i;
      // The name box makes only the closing sound, without the 71 that opens a question.
      EXPECT_EQ(sounds, std::vector<uint32_t>{72});
      ASSERT_EQ(texts.size(), 1u);
      EXPECT_EQ(texts[0].text, language ? "Dein Name" : "Your name");
      EXPECT_EQ(texts[0].x, 240);
      EXPECT_EQ(texts[0].y, 10);
      EXPECT_EQ(texts[0].colour, kTextSelectRed);
      expect_screen_restored(pixels(image_of(kScreenBmp)), "screen");
      expect_screen_restored(display, "display");
      expect_all_destroyed();
    }
  }
}

}  // namespace
