// The key assignment screen entered through its routine table as the options hub (eax 0) and the
// session options menu (eax 1) enter it, over the real key names, binding reader and clash check,
// with held keys, typed keys and the mouse scripted by tick: the page it draws, the device steps
// (brute-forced against the device tables), the key capture with its refused codes, case and
// second-language letters, the 200-tick clash warning, the clash a row's own keys cannot remove,
// the joystick calibration, and the ways out that keep or restore the thirteen control words.
#include <algorithm>
#include <array>
#include <string>
#include <vector>

#include "game/screens/key_assignment/key_assignment.h"
#include "tests/game/screens/settings_screens_fixture.h"
#include "tests/kit/screen_kit.h"

namespace {

using namespace setscr;

constexpr int16_t kKaAnchorY[9] = {60, 156, 196, 236, 276, 316, 366, 440, 440};
constexpr int16_t kKaAnchorX[9] = {100, 100, 100, 100, 100, 100, 100, 160, 480};
constexpr int16_t kKaDefaults[13] = {0, 0, 0, 'Q', 'W', 'A', 'Z', 'X', 'C', 'V', 'B', 'N', 'M'};
const char* const kKaDeviceNames[6] = {"KEYS", "STICK", "STICK2", "BUTTONS", "MOUSE", "MOUSE2"};
const char* const kKaDeviceNamesSecond[6] = {"TASTEN", "KNUEPPEL", "KNUEPPEL2", "KNOEPFE", "MAUS", "MAUS2"};

class KeyAssignmentTest : public SettingsScreenTest {
 protected:
  void SetUp() override {
    SettingsScreenTest::SetUp();
    for (uint32_t i = 0; i < 9; ++i) {
      guest_w16(kKeyScreenAnchorX + 2 * i, static_cast<uint16_t>(kKaAnchorX[i]));
      guest_w16(kKeyScreenAnchorY + 2 * i, static_cast<uint16_t>(kKaAnchorY[i]));
    }
    for (uint32_t r = 0; r < 3; ++r) {
      value_table(kKeyScreenDeviceArt[r], 6, "D" + std::to_string(r));
      value_table(kKeyScreenDeviceArtLit[r], 6, "E" + std::to_string(r));
    }
    for (uint32_t k = 0; k < 6; ++k) {
      guest_string_write(kKeyScreenDeviceNames + 20 * k, kKaDeviceNames[k]);
      guest_string_write(kKeyScreenDeviceNamesSecond + 20 * k, kKaDeviceNamesSecond[k]);
    }
    name_at(kKeyScreenPalette, "KPAL");
    name_at(kKeyScreenBackground, "KBAK");
    for (uint32_t i = 0; i < 9; ++i) {
      name_at(kKeyScreenLitBar[i], "LB" + std::to_string(i));
      name_at(kKeyScreenBar[i], "NB" + std::to_string(i));
    }
    for (uint32_t i = 0; i < 3; ++i) {
      name_at(kKeyScreenLitLabel[i], "LL" + std::to_string(i));
      name_at(kKeyScreenLabel[i], "NL" + std::to_string(i));
      name_at(kKeyScreenFirstMarker[i], "FM" + std::to_string(i));
      name_at(kKeyScreenSecondMarker[i], "SM" + std::to_string(i));
    }
    name_at(kKeyScreenOneMarker, "OM_");
    name_at(kKeyScreenWarning, "WRN");
    name_at(kKeyScreenWarningEnd, "WEN");
    guest_string_write(kKeyScreenTwoKeys, "%s+%s");
    guest_string_write(kKeyScreenOneText, "%s");
    guest_string_write(kKeyScreenFirstKey, "%s+?");
    guest_string_write(kKeyScreenPrompt, "??");  // the prompt has 4 bytes before the next name
    guest_string_write(kKeyNameCharFormat, "%c");
    guest_string_write(kKeyScreenShapes, "KEYS.FSH");
    guest_string_write(kKeyScreenCube, "KEYS.CUB");
    guest_string_write(kKeyScreenSessionShapes, "KEYSR.FSH");
    guest_string_write(kKeyScreenSessionCube, "KEYSR.CUB");
    lay_archive("KPAL");
    set_words(kKaDefaults);
    guest_w16(kMouseAvailable, 1);
    guest_w32(kJoyInUse, 0);
    guest_w32(kJoyPresent, 0);
  }

  static void set_words(const int16_t (&w)[13]) {
    for (uint32_t i = 0; i < 13; ++i) guest_w16(kControlSettings + 2 * i, static_cast<uint16_t>(w[i]));
  }
  static int16_t word(uint32_t i) { return guest_rs16(kControlSettings + 2 * i); }
  static std::array<int16_t, 13> words() {
    std::array<int16_t, 13> a{};
    for (uint32_t i = 0; i < 13; ++i) a[i] = word(i);
    return a;
  }
  uint32_t run(uint32_t mode = 0) {
    devices_at_tick();
    return enter(kScrKeyAssignment, mode);
  }
  void press(uint32_t tick, uint32_t scan) {
    keys[tick] = {scan};
    keys[tick + 1] = {};
  }
  void leave_at(uint32_t tick) {
    at_tick[tick] = [] { guest_w16(kLinkHostBarrier, 1); };
  }
  // The texts drawn at once (prompts and captured names) in row k's field.
  std::vector<std::string> direct_texts(uint32_t k) const {
    std::vector<std::string> out;
    for (const Text& t : texts)
      if (t.routine == "direct" && t.x == 400 && t.y == static_cast<int32_t>(104 + 40 * k)) out.push_back(t.text);
    return out;
  }
  std::vector<std::string> shadowed_texts() const {
    std::vector<std::string> out;
    for (const Text& t : texts)
      if (t.routine == "shadowed" && t.x == 400) out.push_back(t.text);
    return out;
  }
};

TEST_F(KeyAssignmentTest, UntouchedItShowsTheBindingsAndLeavesAfter12000IdleTicksReleasingWhatItMade) {
  mouse[1] = {100, 60, 0};
  const auto before = words();
  EXPECT_EQ(run(), 1u);
  EXPECT_EQ(now(), 12000u);
  EXPECT_EQ(sounds, std::vector<uint32_t>{72});
  EXPECT_EQ(loaded, (std::vector<std::string>{"KEYS.FSH", "KEYS.CUB"}));
  EXPECT_EQ(words(), before);
  // Six field texts in beige, then the selected row's again.
  EXPECT_EQ(shadowed_texts(), (std::vector<std::string>{"Q+W", "A+Z", "X+C", "B", "V", "N", "Q+W"}));
  // The page: background, the six field backgrounds taken, the device pictures, the highlight.
  const std::vector<std::string> page = {"begin page", "draw KBAK",  "take bitmap0 400,104", "take bitmap1 400,144",
                                         "take bitmap2 400,184", "take bitmap3 400,224", "take bitmap4 400,264",
                                         "take bitmap5 400,304", "draw D00", "draw D10", "draw D20", "draw LB0",
                                         "draw E00", "palette6 0 256", "begin back", "draw page", "present",
                                         "cursor", "fade in", "text colours"};
  EXPECT_NE(std::search(log.begin(), log.end(), page.begin(), page.end()), log.end());
  EXPECT_EQ(count("fade in"), 2u) << "once at set-up, once after the first page";
  ASSERT_EQ(bitmaps.size(), 7u);
  EXPECT_EQ(destroyed, bitmaps) << "the six field bitmaps in order, then the scratch bitmap";
  EXPECT_EQ(freed, std::vector<uint32_t>{kArchive});
  EXPECT_EQ(guest_r32(kInverseCubePointer), 0u);
}

TEST_F(KeyAssignmentTest, EscAndTheCancelItemRestoreAllThirteenWordsOtherWaysOutKeepTheEdits) {
  const std::string ways[] = {"Esc", "cancel item", "accept item", "right button", "idle deadline", "link barrier"};
  for (const std::string& w : ways) {
    SetUp();
    const auto entry = words();
    mouse[1] = {100, 60, 0};
    press(5, kScanSpace);  // steering: keyboard -> mouse
    // Something else changes every word meanwhile, the tenth key too.
    at_tick[100] = [] {
      for (uint32_t i = 3; i < 13; ++i) guest_w16(kControlSettings + 2 * i, static_cast<uint16_t>(0x6100 + i));
    };
    if (w == "Esc") press(200, kScanEsc);
    if (w == "cancel item" || w == "accept item") {
      const int32_t x = w == "accept item" ? 100 : 500;
      mouse[150] = {x, 440, 0};
      mouse[200] = {x, 440, 1};
      mouse[210] = {x, 440, 0};
    }
    if (w == "right button") mouse[200] = {100, 60, 2};
    if (w == "link barrier") leave_at(200);
    EXPECT_EQ(run(), 1u) << w;
    if (w == "Esc" || w == "cancel item") {
      EXPECT_EQ(words(), entry) << w;
    } else {
      EXPECT_EQ(word(0), 4) << w;
      for (uint32_t i = 3; i < 13; ++i) EXPECT_EQ(word(i), static_cast<int16_t>(0x6100 + i)) << w << " word " << i;
    }
    EXPECT_EQ(now() >= 12000u, w == "idle deadline") << w;
    TearDown();
  }
  SetUp();
}

// The device tables, written out from the screen's rules: the new kind, and whether the step is
// one back to the keyboard that checks the bindings.
struct DeviceStep {
  int32_t to;
  bool check;
};
DeviceStep reference_step(uint32_t row, int32_t from, int32_t pedals, int32_t third, bool stick, bool mouse) {
  auto keyboard = DeviceStep{0, true};
  auto to = [](int32_t k) { return DeviceStep{k, false}; };
  if (row == 0) {
    if (from == 0) return stick ? to(1) : mouse ? to(4) : keyboard;
    if (from == 1) return mouse ? to(4) : keyboard;
    if (from == 4) return keyboard;
    return to(from);
  }
  if (row == 1) {
    if (from == 0) return stick ? to(2) : third == 5 ? to(0) : mouse ? to(5) : keyboard;
    if (from == 2) return third != 3 && stick ? to(3) : third == 5 ? keyboard : mouse ? to(5) : keyboard;
    if (from == 3) return third == 5 ? keyboard : mouse ? to(5) : keyboard;
    if (from == 5) return keyboard;
    return to(from);
  }
  if (from == 0) {
    if (pedals == 3) return mouse ? to(5) : keyboard;
    return stick ? to(3) : pedals == 5 ? to(0) : mouse ? to(5) : keyboard;
  }
  if (from == 3) return pedals == 5 ? keyboard : mouse ? to(5) : keyboard;
  if (from == 5) return keyboard;
  return to(from);
}

TEST_F(KeyAssignmentTest, DeviceStepsFollowTheTablesOverEveryKindStickMouseAndOtherRows) {
  uint32_t checked = 0, captured = 0;
  for (uint32_t row = 0; row < 3; ++row) {
    for (int32_t from = 0; from < 6; ++from) {
      for (int32_t other_a = 0; other_a < 6; ++other_a) {
        for (int32_t other_b = 0; other_b < 6; ++other_b) {
          for (uint32_t devices = 0; devices < 4; ++devices) {
            const bool stick = (devices & 1) != 0, has_mouse = (devices & 2) != 0;
            SetUp();
            int16_t w[13];
            std::copy(std::begin(kKaDefaults), std::end(kKaDefaults), w);
            // The row's own kind, and the other two rows' kinds in order.
            uint32_t o = 0;
            for (uint32_t r = 0; r < 3; ++r) w[r] = static_cast<int16_t>(r == row ? from : (o++ == 0 ? other_a : other_b));
            set_words(w);
            guest_w32(kJoyInUse, stick ? 1 : 0);
            guest_w16(kMouseAvailable, has_mouse ? 1 : 0);
            const DeviceStep expect = reference_step(row, from, w[1], w[2], stick, has_mouse);
            // The check after a step back finds the devices left equal (keys are all distinct).
            int16_t after[3] = {w[0], w[1], w[2]};
            after[row] = static_cast<int16_t>(expect.to);
            const bool clash = (after[0] != 0 && after[0] == after[1]) ||
                               (after[2] != 0 && ((after[0] != 0 && after[0] == after[2]) ||
                                                  (after[1] != 0 && after[1] == after[2])));
            const bool capture = expect.check && clash;
            mouse[1] = {100, kKaAnchorY[row], 0};  // left of the key column: Space steps the device
            press(5, kScanSpace);
            for (uint32_t t = 30; t < 80; ++t) typed[t] = {27};  // Esc answers any key request
            leave_at(capture ? 400 : 60);
            EXPECT_EQ(run(), 1u);
            const std::string what = "row " + std::to_string(row) + " from " + std::to_string(from) + " others " +
                                     std::to_string(other_a) + "," + std::to_string(other_b) + " stick " +
                                     std::to_string(stick) + " mouse " + std::to_string(has_mouse);
            EXPECT_EQ(word(row), expect.to) << what;
            EXPECT_EQ(direct_texts(row).empty(), !capture) << what << ": the keys are asked for after a clash";
            if (capture) {
              EXPECT_EQ(draw_ticks["draw WRN"].size(), 1u) << what << ": warned once, the clash not the row's";
              ++captured;
            }
            for (uint32_t r = 0; r < 13; ++r) {
              if (r != row) {
                EXPECT_EQ(word(r), w[r]) << what << " word " << r;
              }
            }
            ++checked;
            TearDown();
            if (HasFailure()) {
              SetUp();
              return;
            }
          }
        }
      }
    }
  }
  EXPECT_EQ(checked, 3u * 6 * 36 * 4);
  EXPECT_GT(captured, 0u);
  SetUp();
}

TEST_F(KeyAssignmentTest, AClickInTheKeyColumnAsksForTheKeysFurtherLeftItStepsTheDeviceEnterNeverSteps) {
  mouse[1] = {500, 120, 0};  // item 0, in the key column
  mouse[5] = {500, 120, 1};
  mouse[6] = {500, 120, 0};
  typed[40] = {'j'};
  typed[60] = {'l'};
  mouse[100] = {100, 120, 0};  // item 0, left of the key column
  mouse[105] = {100, 120, 1};  // steps to the mouse
  mouse[106] = {100, 120, 0};
  press(150, kScanEnter);      // a key request on a row off the keyboard: only the page redrawn
  leave_at(250);
  EXPECT_EQ(run(), 1u);
  EXPECT_EQ(word(kCsSteerLeftKey), 'J');
  EXPECT_EQ(word(kCsSteerRightKey), 'L');
  EXPECT_EQ(word(kCsSteeringDevice), 4);
  EXPECT_EQ(direct_texts(0).size(), 3u) << "one capture";
  const auto shown = shadowed_texts();
  ASSERT_GE(shown.size(), 7u);
  EXPECT_EQ(shown[shown.size() - 7], "MOUSE") << "the device's name, not its keys";
}

TEST_F(KeyAssignmentTest, TypedKeysRefusedCodesCaseAndSecondLanguageLetters) {
  struct Case {
    const char* what;
    bool second;
    std::vector<uint32_t> typed_keys;
    int16_t view_key;
    std::string shown;
  };
  const Case cases[] = {
      {"M, P, Tab and signs refused, a letter in upper case", false, {'M', 'P', 'm', 'p', 9, '!', '@', '_', 'k'}, 'K',
       "K"},
      {"a digit", false, {'7'}, '7', "7"},
      {"Esc keeps the old key", false, {27}, 'B', "B"},
      {"second language: grave refused, a letter in upper case", true, {96, 'y'}, 'Y', "Y"},
      {"second language: umlaut to upper case", true, {132}, 142, "\x8E"},
      {"second language: o umlaut", true, {148}, 153, "\x99"},
      {"second language: sharp s", true, {225}, 225, "\xE1"},
  };
  for (const Case& k : cases) {
    SetUp();
    guest_w16(kLanguageFlag, k.second ? 1 : 0);
    mouse[1] = {500, 236, 0};  // item 3 in the key column
    press(5, kScanEnter);
    uint32_t t = 40;
    for (uint32_t code : k.typed_keys) typed[t++] = {code};
    leave_at(200);
    EXPECT_EQ(run(), 1u) << k.what;
    EXPECT_EQ(word(kCsViewKey), k.view_key) << k.what;
    const auto shown = direct_texts(3);
    ASSERT_EQ(shown.size(), 2u) << k.what << ": the prompt, then the key's name";
    EXPECT_EQ(shown[0], "??") << k.what;
    EXPECT_EQ(shown[1], k.shown) << k.what;
    guest_w16(kLanguageFlag, 0);
    TearDown();
  }
  SetUp();
}

TEST_F(KeyAssignmentTest, ABindingThatClashesIsWarnedFor200TicksAndAskedAgain) {
  mouse[1] = {500, 236, 0};  // item 3, the view key
  press(5, kScanEnter);
  typed[40] = {'q'};   // steer left's key
  typed[260] = {27};   // cancelled: the clashing key stays, asked again
  typed[480] = {'k'};  // free
  leave_at(700);
  EXPECT_EQ(run(), 1u);
  EXPECT_EQ(word(kCsViewKey), 'K');
  const auto& warned = draw_ticks["draw WRN"];
  const auto& ended = draw_ticks["draw WEN"];
  ASSERT_EQ(warned.size(), 2u);
  ASSERT_EQ(ended.size(), 2u);
  EXPECT_EQ(ended[0] - warned[0], 200u);
  EXPECT_EQ(ended[1] - warned[1], 200u);
  EXPECT_EQ(direct_texts(3), (std::vector<std::string>{"??", "Q", "??", "Q", "??", "K"}));
  // The page shows the new name once the capture is over.
  const auto shown = shadowed_texts();
  ASSERT_GE(shown.size(), 7u);
  EXPECT_EQ(shown[shown.size() - 7 + 3], "K");
}

TEST_F(KeyAssignmentTest, ATwoKeyCaptureShowsTheFirstNameWhileTheSecondIsAwaited) {
  mouse[1] = {500, 120, 0};  // item 0 in the key column: Space asks for the keys
  press(5, kScanSpace);
  typed[40] = {'j'};
  typed[60] = {'l'};
  leave_at(200);
  EXPECT_EQ(run(), 1u);
  EXPECT_EQ(word(kCsSteerLeftKey), 'J');
  EXPECT_EQ(word(kCsSteerRightKey), 'L');
  EXPECT_EQ(direct_texts(0), (std::vector<std::string>{"??", "J+?", "J+L"}));
  EXPECT_EQ(draw_ticks["draw FM0"].size(), 1u);
  EXPECT_EQ(draw_ticks["draw SM0"].size(), 1u);
}

TEST_F(KeyAssignmentTest, AClashTheRowsOwnKeysCannotRemoveIsWarnedOnceAndTheCaptureEnds) {
  // A damaged settings file: pedals and the third control both on the joystick buttons, and the
  // flag-8 and flag-4 keys equal.
  const int16_t damaged[13] = {0, 3, 3, 'Q', 'W', 'A', 'Z', 'X', 'C', 'V', 'B', 'V', 'M'};
  set_words(damaged);
  mouse[1] = {500, 236, 0};  // item 3, the view key
  press(5, kScanEnter);
  typed[40] = {'k'};
  mouse[300] = {500, 120, 0};  // then the steering keys
  press(310, kScanEnter);
  typed[350] = {'j'};
  typed[380] = {'l'};  // the second read starts by emptying the ring
  leave_at(800);
  EXPECT_EQ(run(), 1u) << "the screen goes on";
  EXPECT_EQ(word(kCsViewKey), 'K');
  EXPECT_EQ(word(kCsSteerLeftKey), 'J');
  EXPECT_EQ(word(kCsSteerRightKey), 'L');
  EXPECT_EQ(draw_ticks["draw WRN"].size(), 2u) << "one warning for each capture";
  EXPECT_EQ(direct_texts(3), (std::vector<std::string>{"??", "K"}));
  EXPECT_EQ(direct_texts(0), (std::vector<std::string>{"??", "J+?", "J+L"}));
}

TEST_F(KeyAssignmentTest, ADeviceKindOutsideTheTablesShowsTheNearestKindAndTheSecondLanguageNames) {
  const int16_t damaged[13] = {9, -4, 5, 'Q', 'W', 'A', 'Z', 'X', 'C', 'V', 'B', 'N', 'M'};
  set_words(damaged);
  guest_w16(kLanguageFlag, 1);
  mouse[1] = {100, 60, 0};
  leave_at(50);
  EXPECT_EQ(run(), 1u);
  const auto shown = shadowed_texts();
  ASSERT_GE(shown.size(), 3u);
  EXPECT_EQ(shown[0], "MAUS2");
  EXPECT_EQ(shown[1], "TASTEN");
  EXPECT_EQ(shown[2], "MAUS2");
  EXPECT_GE(count("draw D05"), 1u);
  EXPECT_GE(count("draw D10"), 1u);
  EXPECT_GE(count("draw E05"), 1u);
  guest_w16(kLanguageFlag, 0);
}

TEST_F(KeyAssignmentTest, ArrowKeysWithAndWithoutAJoystick) {
  struct Case {
    bool stick;
    uint32_t from, scan, to;
  };
  const Case cases[] = {
      {false, 0, kScanUp, 7},   {false, 5, kScanDown, 7}, {false, 7, kScanUp, 5},   {false, 8, kScanUp, 5},
      {false, 7, kScanDown, 0}, {false, 8, kScanDown, 0}, {true, 5, kScanDown, 6},  {true, 7, kScanUp, 6},
      {true, 8, kScanUp, 6},    {true, 6, kScanDown, 7},  {false, 7, kScanRight, 8}, {false, 8, kScanLeft, 7},
      {false, 3, kScanLeft, 3},
  };
  for (const Case& k : cases) {
    SetUp();
    guest_w32(kJoyPresent, k.stick ? 1 : 0);
    mouse[1] = {kKaAnchorX[k.from], kKaAnchorY[k.from], 0};
    press(10, k.scan);
    leave_at(100);
    EXPECT_EQ(run(), 1u);
    const std::string what = std::to_string(k.from) + " -> " + std::to_string(k.to);
    EXPECT_EQ(moves.size(), k.from == k.to ? 1u : 2u) << what;
    if (moves.size() == 2) {
      EXPECT_EQ(moves[1].x, kKaAnchorX[k.to]) << what;
      EXPECT_EQ(moves[1].y, kKaAnchorY[k.to]) << what;
    }
    EXPECT_GE(count("draw LB" + std::to_string(k.to)), 1u) << what;
    TearDown();
  }
  SetUp();
}

TEST_F(KeyAssignmentTest, WithoutAJoystickTheCalibrationBandSelectsNothing) {
  mouse[1] = {100, 60, 0};
  mouse[10] = {100, 366, 0};
  leave_at(100);
  EXPECT_EQ(run(), 1u);
  EXPECT_EQ(count("draw LB6"), 0u);
  EXPECT_EQ(count("draw NB0"), 0u) << "item 0 never drawn back in its normal look";
}

TEST_F(KeyAssignmentTest, AHeldArrowMovesOnceThenEachTimeMoreThan25TicksHaveGathered) {
  mouse[1] = {100, 60, 0};
  keys[5] = {kScanDown};  // moves at ticks 5, 31 and 57
  keys[70] = {};
  leave_at(100);
  EXPECT_EQ(run(), 1u);
  ASSERT_EQ(moves.size(), 4u);
  EXPECT_EQ(moves[3].y, kKaAnchorY[3]);
}

TEST_F(KeyAssignmentTest, TheCalibrationRebuildsTheScreenAndTheStickIsThenOffered) {
  guest_w32(kJoyPresent, 1);
  // Beyond its contract's case, the stand-in does what the calibration screen does once it reads
  // a stick: the joystick is in use, and the cube pointer holds its own cube.
  contract_answer(*calibration, kJoyCalibrationScreenContract, [this](GuestCpuState& c) {
    EXPECT_EQ(c.eax, 1u);
    log.push_back("calibration");
    guest_w32(kJoyInUse, 1);  // it started reading the stick
    guest_w32(kInverseCubePointer, 0x3900000);
  });
  mouse[1] = {100, 316, 0};  // item 5
  press(10, kScanDown);      // to item 6, the pointer hidden
  press(40, kScanEnter);
  mouse[200] = {100, 156, 0};  // item 1, left of the key column
  press(210, kScanSpace);      // pedals: keyboard -> joystick
  leave_at(300);
  EXPECT_EQ(run(1), 1u);
  EXPECT_EQ(word(kCsPedalDevice), 2);
  EXPECT_EQ(loaded, (std::vector<std::string>{"KEYSR.FSH", "KEYSR.CUB", "KEYSR.CUB"}));
  const std::vector<std::string> rebuild = {"fade out", "free cube", "calibration", "clear screens", "text colours",
                                            "palette6 0 256"};
  EXPECT_NE(std::search(log.begin(), log.end(), rebuild.begin(), rebuild.end()), log.end());
  // The mouse back on item 6's anchor (the pointer was hidden), then the page faded in again.
  bool anchored = false;
  for (const Mouse& m : moves) anchored |= m.y == kKaAnchorY[6];
  EXPECT_TRUE(anchored);
  EXPECT_EQ(count("fade in"), 3u);
  EXPECT_EQ(count("palette6 0 256"), 3u) << "black before each faded page, the screen palette after calibrating";
}

TEST_F(KeyAssignmentTest, TheCalibrationScreenRunsOnAScriptedStickAndThePedalsThenTakeIt) {
  // The real calibration screen over a stick behind the winmm slot, its pictures in the screen's
  // shape file; the stick's button and axis maps off, so its readings count as they come.
  dispatch_table_set(kJoyCalibrationScreen, joy_calibration_screen);
  name_at(kJoyScreenPalette, "JPAL");
  name_at(kJoyScreenField, "JFLD");
  name_at(kJoyScreenCross, "JCRS");
  guest_string_write(kJoyScreenShapes, "JOY.FSH");
  guest_string_write(kJoyScreenCube, "JOY.CUB");
  lay_archive("KPAL");
  guest_w32(kJoyPresent, 1);
  guest_w32(kJoyDeviceId, 0);
  guest_w32(kJoyDeviceCount, 1);  // as the joystick start-up found it
  guest_w32(kJoyPresenceMask, 1);
  guest_w32(kJoyButtonMapIdle, 1);
  guest_w32(kJoyAxisMapIdle, 1);
  for (uint32_t t : {0x43D264u, 0x43D850u, 0x43D870u, 0x43D890u, 0x43D8B0u}) {
    const uint32_t base = t == 0x43D264u ? 0x43D2A0u : 0x43D700u + 0x40u * ((t - 0x43D850u) / 0x20u);
    for (uint32_t v = 1; v <= 8; ++v) {
      const bool code = v == 1 || v == 2 || v == 4 || v == 8;
      guest_w32(t + 4 * (v - 1), code ? base + 0x10 * v : 0x43D9F0u);
    }
  }
  // The stick by tick (the calibration begins at tick 31, after the click feedback): at rest, a
  // sweep to the four sides, button 1 half-way left (refused), button 1 near the middle, released.
  struct Reading {
    uint32_t from_tick, x, y, buttons;
  };
  const std::vector<Reading> readings = {{0, 1000, 1000, 0},  {40, 800, 1000, 0},  {45, 1200, 1000, 0},
                                         {50, 1000, 800, 0},  {55, 1000, 1200, 0}, {60, 900, 1000, 1},
                                         {65, 1003, 998, 1},  {70, 1003, 998, 0}};
  uint32_t reads = 0;
  winmm_stick->fn = [&](uint32_t args) {
    const uint32_t info = guest_r32(args + 4);
    Reading r = readings[0];
    for (const Reading& k : readings)
      if (now() >= k.from_tick) r = k;
    ++reads;
    const uint32_t values[][2] = {{kJoyInfoX, r.x}, {kJoyInfoY, r.y}, {kJoyInfoZ, 500}, {kJoyInfoR, 500},
                                  {kJoyInfoButtons, r.buttons}};
    for (const auto& v : values) guest_w32(info + v[0], v[1]);
    return 0u;
  };
  mouse[1] = {100, 366, 0};  // item 6
  press(10, kScanEnter);
  mouse[300] = {100, 156, 0};  // item 1, left of the key column
  press(310, kScanSpace);      // pedals: keyboard -> joystick
  leave_at(400);
  EXPECT_EQ(run(), 1u);
  EXPECT_GT(reads, 30u);
  EXPECT_EQ(guest_r32(kJoyInUse), 1u);
  EXPECT_EQ(static_cast<int32_t>(guest_r32(kJoyCal + kCalXCentre)), 1003);
  EXPECT_EQ(static_cast<int32_t>(guest_r32(kJoyCal + kCalYCentre)), 998);
  EXPECT_EQ(static_cast<int32_t>(guest_r32(kJoyCal + kCalXMin)), 800);
  EXPECT_EQ(static_cast<int32_t>(guest_r32(kJoyCal + kCalXMax)), 1200);
  EXPECT_EQ(count("no room"), 1u) << "its record offered to the save";
  EXPECT_EQ(loaded, (std::vector<std::string>{"KEYS.FSH", "KEYS.CUB", "JOY.FSH", "JOY.CUB", "KEYS.CUB"}));
  EXPECT_EQ(word(kCsPedalDevice), 2);
  EXPECT_EQ(count("fade in"), 4u) << "set-up, first page, the calibration's, the page after it";
}

}  // namespace

// ---- the pictures ----
// The page drawn by the graphics library's own shape routines and the front end's text routines
// over a font of the font writer, every presented frame (the back buffer's picture) compared with
// a reference painted from the screen's drawing rules: the background, the six field texts in
// beige with their shadows, the device pictures of the three device rows, and the selected item's
// highlighted look with its field text again in gold.
namespace {

constexpr uint32_t kKaPixBack = 0x3900000;
constexpr uint32_t kKaPixTables = 0x3A00000;  // row and column tables, 0x4000 apart
constexpr uint32_t kKaPixFields = 0x3C00000;  // the bitmaps bmp_create makes, 0x10000 apart
constexpr uint32_t kKaPixFont = 0x3E00000;
constexpr uint32_t kKaPixBlend = 0x3E10000;

class KeyAssignmentPixelTest : public KeyAssignmentTest {
 protected:
  void SetUp() override {
    KeyAssignmentTest::SetUp();
    made = 0;
    art = screenkit::MenuArt();
    screen.set_up(kPageBitmap, kKaPixBack, kKaPixTables);
    // The key fields' bitmaps and the scratch bitmap: real 240 x 40 bitmaps.
    contract_fake(kBmpCreateContract, [this](GuestCpuState& c) {
      const uint32_t b = kKaPixFields + 0x10000 * made;
      const uint32_t tables = kKaPixTables + 0x8000 + 0x2000 * made;
      screenkit::make_bitmap(b, arg<0, int32_t>(c), arg<1, int32_t>(c), tables, 5 + made);
      ++made;
      bitmaps.push_back(b);
      c.eax = b;
    });
    // The front end's text routines themselves, over the font routines and a font of the writer.
    for (size_t i = 0; i < fe_screen_routine_count; ++i) {
      const uint32_t a = fe_screen_routines[i].address;
      if (a == kTextDrawShadowed || a == kTextDrawDirect || a == kTextInitColours)
        dispatch_table_set(a, fe_screen_routines[i].routine);
    }
    // The colour-cube file the screen loads: the cube of the palette, which then draws the text.
    text.set_up(kPageBitmap, kKaPixFont, kKaPixBlend, kCube);
    // A picture for every name the page can draw, under the names the fixture gave them.
    uint32_t n = 0;
    auto add = [&](uint32_t name_at, int16_t w, int16_t h, int16_t x, int16_t y) {
      char name[5] = {};
      guest_read(name_at, name, 4);
      art.add(name_at, screenkit::pattern_image(name, w, h, x, y, n++));
    };
    add(kKeyScreenPalette, 1, 1, 0, 0);
    add(kKeyScreenBackground, 640, 480, 0, 0);
    for (uint32_t i = 0; i < 9; ++i) {
      const auto y = static_cast<int16_t>(i < 6 ? 100 + 40 * i : 340 + 30 * (i - 6));
      add(kKeyScreenLitBar[i], 380, 10, 10, y);
      add(kKeyScreenBar[i], 380, 10, 10, y);
    }
    for (uint32_t i = 0; i < 3; ++i) {
      add(kKeyScreenLitLabel[i], 90, 12, 20, static_cast<int16_t>(230 + 40 * i));
      add(kKeyScreenLabel[i], 90, 12, 20, static_cast<int16_t>(230 + 40 * i));
    }
    for (uint32_t r = 0; r < 3; ++r) {
      for (uint32_t k = 0; k < 6; ++k) {
        const auto y = static_cast<int16_t>(20 + 40 * r + 2 * k);
        add(guest_r32(kKeyScreenDeviceArt[r] + 4 * k), 120, 30, static_cast<int16_t>(120 + 3 * k), y);
        add(guest_r32(kKeyScreenDeviceArtLit[r] + 4 * k), 120, 30, static_cast<int16_t>(120 + 3 * k), y);
      }
    }
    for (uint32_t i = 0; i < 3; ++i) {
      add(kKeyScreenFirstMarker[i], 8, 8, 388, static_cast<int16_t>(108 + 40 * i));
      add(kKeyScreenSecondMarker[i], 8, 8, 388, static_cast<int16_t>(124 + 40 * i));
    }
    add(kKeyScreenOneMarker, 8, 8, 388, 230);
    add(kKeyScreenWarning, 200, 40, 220, 420);
    add(kKeyScreenWarningEnd, 200, 40, 220, 420);
    art.lay(kArchive);
  }

  // Key field k as the full draw takes it before any text: the background and the device pictures.
  screenkit::Picture field_background(uint32_t k) const {
    screenkit::Picture page = screenkit::picture_of(kPageBitmap);
    screenkit::paint_placed(page, art.at(kKeyScreenBackground));
    for (uint32_t r = 0; r < 3; ++r)
      screenkit::paint_placed(page, art.at(guest_r32(kKeyScreenDeviceArt[r] + 4 * kind(r))));
    screenkit::Picture f{240, 40, std::vector<uint8_t>(240 * 40)};
    const int32_t top = 104 + 40 * static_cast<int32_t>(k);
    for (int32_t y = 0; y < 40; ++y)
      for (int32_t x = 0; x < 240; ++x)
        f.px[static_cast<size_t>(y * 240 + x)] = page.px[static_cast<size_t>((top + y) * 640 + 400 + x)];
    return f;
  }
  static uint32_t kind(uint32_t row) { return static_cast<uint32_t>(guest_rs16(kControlSettings + 2 * row)); }

  // The full draw with `selected` lit, the field texts given.
  screenkit::Picture reference(uint32_t selected, const std::vector<std::string>& fields) const {
    screenkit::Picture want = screenkit::picture_of(kPageBitmap);
    auto placed = [&](uint32_t name) { screenkit::paint_placed(want, art.at(name)); };
    auto field = [&](uint32_t k, uint8_t ink) {
      text.paint_shadowed(want, fields[k], 400, 104 + 40 * static_cast<int32_t>(k), ink);
    };
    placed(kKeyScreenBackground);
    for (uint32_t r = 0; r < 3; ++r) placed(guest_r32(kKeyScreenDeviceArt[r] + 4 * kind(r)));
    for (uint32_t k = 0; k < 6; ++k) field(k, text.beige);
    placed(kKeyScreenLitBar[selected]);
    if (selected < 3) placed(guest_r32(kKeyScreenDeviceArtLit[selected] + 4 * kind(selected)));
    if (selected >= 3 && selected < 6) placed(kKeyScreenLitLabel[selected - 3]);
    if (selected < 6) field(selected, text.gold);
    return want;
  }

  screenkit::PixelScreen screen;
  screenkit::MenuText text;
  screenkit::MenuArt art;
  uint32_t made = 0;
};

const std::vector<std::string> kKaPixFieldTexts = {"Q+W", "A+Z", "X+C", "B", "V", "N"};

TEST_F(KeyAssignmentPixelTest, TheFirstFrameIsTheReferencePage) {
  mouse[1] = {100, 60, 0};
  mouse[100] = {100, 60, 2};  // the right button leaves
  const screenkit::Picture want = reference(0, kKaPixFieldTexts);
  EXPECT_EQ(run(), 1u);
  ASSERT_FALSE(screen.presented.empty());
  screenkit::expect_picture(screen.presented.front(), want, "key assignment first frame");
  for (uint32_t b : bitmaps) EXPECT_TRUE(screenkit::fence_intact(b)) << std::hex << b;
  EXPECT_TRUE(screen.fences_intact());
}

TEST_F(KeyAssignmentPixelTest, EachArrowMoveIsPresentedAsTheReferencePageWithTheNewItemLit) {
  // From item 0 Down to items 1, 2 and 3, then Right has no effect on a key row, then Up to 2.
  mouse[1] = {100, 60, 0};
  press(20, kScanDown);
  press(60, kScanDown);
  press(100, kScanDown);
  press(140, kScanUp);
  leave_at(200);
  EXPECT_EQ(run(), 1u);
  const std::vector<screenkit::Picture> distinct = screen.distinct();
  const uint32_t order[] = {0, 1, 2, 3, 2};
  ASSERT_EQ(distinct.size(), std::size(order));
  for (size_t i = 0; i < std::size(order); ++i)
    screenkit::expect_picture(distinct[i], reference(order[i], kKaPixFieldTexts),
                              "key assignment item " + std::to_string(order[i]));
  for (uint32_t b : bitmaps) EXPECT_TRUE(screenkit::fence_intact(b)) << std::hex << b;
}

TEST_F(KeyAssignmentPixelTest, ADeviceRowShowsTheDeviceNameAndItsPicture) {
  // The steering on the second device kind, the pedals on the fourth.
  guest_w16(kControlSettings + 0, 1);
  guest_w16(kControlSettings + 2, 3);
  mouse[1] = {100, 60, 0};
  mouse[100] = {100, 60, 2};
  const screenkit::Picture want = reference(0, {"STICK", "BUTTONS", "X+C", "B", "V", "N"});
  EXPECT_EQ(run(), 1u);
  ASSERT_FALSE(screen.presented.empty());
  screenkit::expect_picture(screen.presented.front(), want, "key assignment device rows");
}

TEST_F(KeyAssignmentPixelTest, AOneKeyCaptureShowsThePromptThenTheNameOverItThenThePage) {
  // The pointer on the view key's field (item 3, in the key column), Space asks for its key, 'k'
  // typed: the field emptied with the row's marker and the prompt shown at once in gold, the
  // name drawn over the prompt, then the page again with the new name.
  mouse[1] = {500, 236, 0};
  press(30, kScanSpace);
  typed[80] = {'k'};
  leave_at(200);
  const std::vector<std::string> before = kKaPixFieldTexts;
  std::vector<std::string> after = kKaPixFieldTexts;
  after[3] = "K";
  const screenkit::Picture lit = reference(3, before), back = field_background(3);
  EXPECT_EQ(run(), 1u);
  EXPECT_EQ(word(kCsViewKey), 'K');
  screenkit::Picture prompt = lit;
  screenkit::paint_picture(prompt, back, 400, 224);
  screenkit::paint_placed(prompt, art.at(kKeyScreenOneMarker));
  text.paint_shadowed(prompt, "??", 400, 224, text.gold);
  screenkit::Picture named = prompt;
  text.paint_shadowed(named, "K", 400, 224, text.gold);
  const std::vector<screenkit::Picture> distinct = screen.distinct();
  ASSERT_GE(distinct.size(), 5u);
  size_t at = 0;
  while (at < distinct.size() && !(distinct[at] == lit)) ++at;
  ASSERT_LT(at, distinct.size()) << "the page with item 3 lit";
  ASSERT_LE(at + 3, distinct.size() - 1);
  screenkit::expect_picture(distinct[at + 1], prompt, "key assignment prompt");
  screenkit::expect_picture(distinct[at + 2], named, "key assignment name over the prompt");
  screenkit::expect_picture(distinct[at + 3], reference(3, after), "key assignment page after the capture");
  for (uint32_t b : bitmaps) EXPECT_TRUE(screenkit::fence_intact(b)) << std::hex << b;
}

}  // namespace
