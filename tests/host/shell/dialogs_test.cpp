/*
 * Checks the host's dialogs without a player, along with the arithmetic that sizes them. The
 * dialog tests put an answer or a folder in the platform's script, call the host function, then
 * compare its result and what the observer copied into g_shown. The script, the pause reasons, the
 * window and the folders outlive a single test, so the fixture resets them on both sides, and an
 * answer has to be queued before the dialog that takes it. The layout tests call dialog_layout
 * directly and need none of that state.
 */
#include "host/shell/dialogs.h"
#include "tests/host/shell/game_copy_fixture.h"

#include <gtest/gtest.h>

#include <iterator>
#include <string>
#include <vector>

#include "host/runtime/host_clock.h"
#include "host/config/host_folders.h"
#include "host/config/host_switches.h"
#include "host/shell/host_pause.h"
#include "platform/dialog_layout.h"
#include "platform/file.h"
#include "tests/kit/captured_log.h"

namespace {

// What one dialog looked like at the moment it was shown. The strings are owned copies, so later
// expectations do not depend on how long the dialog's own pointers stay valid.
struct Shown {
  int32_t icon;
  std::string title;
  std::string text;
  std::vector<std::string> labels;
  int32_t cancel_index;
  uint32_t pause_reasons;
  bool paused;
};
std::vector<Shown> g_shown;

void observe(const PlatformMessageDialog& d) {
  // The pause state has to be read inside this callback: a dialog's own pause reason is gone again
  // once the call returns. The initializer follows the field order of Shown, with the labels left
  // empty for the loop to fill.
  Shown s{d.icon, d.title, d.text, {}, d.cancel_index, host_pause_reasons(), host_pause_active()};
  for (int32_t i = 0; i < d.count; ++i) s.labels.push_back(d.labels[i]);
  g_shown.push_back(s);
}

// Only the address is used, as a non-null window for host_dialogs_set_window.
int g_window_stand_in = 0;

class DialogsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    host_clock_set_driven(true);
    host_switches() = HostSwitches{};  // KVR_NOPAUSE of an earlier test would keep the pause away
    host_pause_reset();
    host_dialogs_reset();
    platform_dialog_script_clear();
    platform_dialog_set_observer(observe);
    g_shown.clear();
    // Both folders reappear word for word in the texts that StopDialogTexts expects, so a change
    // here must be made there too.
    host_game_folder_set("C:\\Games\\Torvo");
    host_user_folder_set("C:\\kvrpv\\USER");
  }
  void TearDown() override {
    // Without this, dialogs shown by later tests would go on being appended to g_shown.
    platform_dialog_set_observer(nullptr);
    platform_dialog_script_clear();
    host_dialogs_reset();
    host_pause_reset();
    host_game_folder_set("");
    host_user_folder_set("");
    host_clock_reset();
  }
};

TEST_F(DialogsTest, MessageDialogAnswersTheButtonChosen) {
  const char* labels[] = {"Choose another folder...", "Start anyway", "Quit"};
  struct Case {
    int32_t scripted;
    int32_t answer;
  };
  // The cancel index is 2, so 7 and -1 both come back as 2, just like a real press of Quit. The
  // rows 0 and 1 show that a valid answer passes through unchanged.
  const Case cases[] = {{0, 0}, {1, 1}, {2, 2}, {7, 2}, {-1, 2}};  // out of range: as if closed
  for (const Case& c : cases) {
    platform_dialog_script_answer(c.scripted);
    EXPECT_EQ(host_message_dialog(nullptr, kPlatformIconWarning, "Problem\nsecond line", labels, 3, 2), c.answer)
        << c.scripted;
  }
  // ASSERT rather than EXPECT, because the lines below index g_shown[0]. There is one record for
  // each row of cases.
  ASSERT_EQ(g_shown.size(), 5u);
  EXPECT_EQ(g_shown[0].title, "Torvo: Pelvar");
  EXPECT_EQ(g_shown[0].text, "Problem\nsecond line");
  EXPECT_EQ(g_shown[0].labels, (std::vector<std::string>{"Choose another folder...", "Start anyway", "Quit"}));
  EXPECT_EQ(g_shown[0].icon, kPlatformIconWarning);
  EXPECT_EQ(g_shown[0].cancel_index, 2);
}

TEST_F(DialogsTest, AnswersOfAnUnattendedRunAreQueuedFromAList) {
  const char* labels[] = {"Choose another folder...", "Start anyway", "Quit"};
  struct Case {
    const char* list;
    std::vector<int32_t> answers;
  };
  // A list counts as a whole or not at all: "1,x" and "1,3" queue nothing, not even their valid
  // leading 1. An empty list, a missing one, a trailing comma and a leading space queue nothing
  // either.
  const Case cases[] = {
      {"2,0,1", {2, 0, 1}}, {"1", {1}}, {"", {}}, {nullptr, {}}, {"1,x", {}}, {"1,3", {}}, {"1,", {}}, {" 1", {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.list ? c.list : "(none)");
    platform_dialog_script_clear();
    host_dialog_answers_queue(c.list);
    // The 0 also marks the end of the list. It differs from the cancel answer 2, and had "1,x"
    // left its 1 in the queue, the last check would get 1 instead of 0.
    platform_dialog_script_answer(0);  // after the list's answers (a real dialog must not wait for a player)
    for (int32_t a : c.answers) EXPECT_EQ(host_message_dialog(nullptr, kPlatformIconWarning, "t", labels, 3, 2), a);
    EXPECT_EQ(host_message_dialog(nullptr, kPlatformIconWarning, "t", labels, 3, 2), 0) << "nothing more was queued";
  }
}

// Once an unattended run's answers are used up, every kind of dialog takes its cancel answer at
// once: the Windows dialogs would otherwise show and wait for a player who is not there.
TEST_F(DialogsTest, AnUnattendedRunWaitsForNoPlayerOnceItsAnswersAreUsedUp) {
  CapturedLog log;
  const char* three[] = {"Choose another folder...", "Start anyway", "Quit"};
  const char* two[] = {"Choose the folder...", "Quit"};
  const char* one[] = {"OK"};
  struct Case {
    const char* const* labels;
    int32_t count;
    int32_t cancel_index;
  };
  // The last row has three buttons but cancel index 0, which shows that the answer comes from the
  // argument and is not simply the last button.
  const Case cases[] = {{three, 3, 2}, {two, 2, 1}, {one, 1, 0}, {three, 3, 0}};
  const char* const lists[] = {"1", "1,x"};  // a list that is none answers nothing, but no player either
  for (const char* list : lists) {
    SCOPED_TRACE(list);
    platform_dialog_script_clear();
    g_shown.clear();
    host_dialog_answers_queue(list);
    const bool listed = std::string(list) == "1";
    if (listed) {
      // Uses up the single queued answer. The result 1 differs from the cancel index 2, so it must
      // have come from the list.
      EXPECT_EQ(host_message_dialog(nullptr, kPlatformIconWarning, "answered", three, 3, 2), 1);
    }
    for (const Case& c : cases) {
      EXPECT_EQ(host_message_dialog(nullptr, kPlatformIconWarning, "used up", c.labels, c.count, c.cancel_index),
                c.cancel_index)
          << c.labels[0];
    }
    EXPECT_EQ(host_stop_dialog("Abort", "MEMORY: out of blocks"), 1u);
    // A window is set so that the about dialog has something to pause for; the check below then
    // shows that no pause is left behind.
    host_dialogs_set_window(&g_window_stand_in);
    host_about_dialog();  // closes
    host_dialogs_set_window(nullptr);
    EXPECT_FALSE(host_pause_active());
    char folder[kPlatformFolderBytes] = {};
    EXPECT_FALSE(host_folder_picker("D:\\", folder, sizeof folder));
    // Four cases and the stop dialog make 5 records, and the answered dialog makes 6 for the list
    // "1". The about dialog and the folder picker do not reach the observer.
    EXPECT_EQ(g_shown.size(), std::size(cases) + (listed ? 2u : 1u));
    // A folder queued for the picker is still taken.
    platform_dialog_script_folder("D:\\");
    EXPECT_TRUE(host_folder_picker(nullptr, folder, sizeof folder));
    EXPECT_STREQ(folder, "D:\\");
  }
  // In each pass only the rows {three, 3, 2} and {two, 2, 1} cancel on Quit, so two passes give 4.
  // The other rows end on OK or on the first button.
  EXPECT_EQ(log.count("dialog answer: Quit"), 4);
  EXPECT_EQ(log.count("folder picker: cancelled"), 2);
  EXPECT_TRUE(log.has("dialog answers: \"1,x\" is not a list of button indexes; each dialog takes its cancel answer"));
}

// Shows four dialogs in turn, and g_shown keeps that order: no window yet, a window, an error
// icon, and pausing switched off. Only the second may carry kPauseDialog.
TEST_F(DialogsTest, DialogPausesTheGameWhileTheWindowExists) {
  const char* ok[] = {"OK"};
  platform_dialog_script_answer(0);
  host_message_dialog(nullptr, kPlatformIconInformation, "before the window", ok, 1, 0);

  host_dialogs_set_window(&g_window_stand_in);
  host_clock_advance(5);
  platform_dialog_script_answer(0);
  host_message_dialog(nullptr, kPlatformIconInformation, "with the window", ok, 1, 0);

  // An error dialog comes before the end of the run: the title does not say "(paused)" behind it.
  platform_dialog_script_answer(0);
  host_message_dialog(nullptr, kPlatformIconError, "the program file could not be loaded", ok, 1, 0);

  // The next dialog is a warning with the window still set, so this switch alone can keep its
  // pause away.
  host_dialogs_set_no_pause(true);
  platform_dialog_script_answer(0);
  host_message_dialog(nullptr, kPlatformIconWarning, "from the crash filter", ok, 1, 0);

  // Only the dialog's own reason is checked: a real window of an earlier test may report its focus.
  ASSERT_EQ(g_shown.size(), 4u);
  EXPECT_EQ(g_shown[0].pause_reasons & kPauseDialog, 0u);
  EXPECT_TRUE(g_shown[1].paused);
  EXPECT_EQ(g_shown[1].pause_reasons & kPauseDialog, static_cast<uint32_t>(kPauseDialog));
  EXPECT_EQ(g_shown[2].pause_reasons & kPauseDialog, 0u);
  EXPECT_EQ(g_shown[3].pause_reasons & kPauseDialog, 0u);
  EXPECT_EQ(host_pause_reasons() & kPauseDialog, 0u);
}

TEST_F(DialogsTest, DialogKeepsAnEarlierPause) {
  host_dialogs_set_window(&g_window_stand_in);
  host_pause_add(kPauseInactive);
  const char* ok[] = {"OK"};
  platform_dialog_script_answer(0);
  host_message_dialog(nullptr, kPlatformIconInformation, "x", ok, 1, 0);
  EXPECT_TRUE(host_pause_active());
  // Pause reasons are separate bits. The dialog may take back only its own, so the whole set must
  // again equal the one that was added before it.
  EXPECT_EQ(host_pause_reasons(), static_cast<uint32_t>(kPauseInactive));
}

TEST_F(DialogsTest, StopDialogTexts) {
  struct Case {
    const char* caption;
    const char* text;
    int32_t icon;
    // A std::string, because two of the expected texts are joined at run time from the platform's
    // path separator and shown_path().
    std::string shown;
  };
  // The Abort rows are wrapped with the game folder and the log path, while the Note row is shown
  // exactly as given. In the last row the path between the quotes is taken out of the message and
  // shown in upper case, and the original message is still repeated further down.
  const Case cases[] = {
      {"Abort", "MEMORY: out of blocks", kPlatformIconError,
       "The game stopped with this message:\n\n    MEMORY: out of blocks\n\nYour copy of the game:\n    "
       "C:\\Games\\Torvo\n\nThe log has the details:\n    C:\\kvrpv\\USER" + std::string(1, kPlatformPathSeparator) +
           "kvrpv.log"},
      {"Note", "Insert the CD", kPlatformIconInformation, "Insert the CD"},
      {"Abort", "OPEN FAILED ON `frontend/movie/title.tgv'", kPlatformIconError,
       "The game stopped: a file of the game is missing.\n\n    " + game_copy_test::shown_path("FRONTEND\\MOVIE\\TITLE.TGV") +
           "\n\nIt was looked for in "
       "your copy of the game:\n    C:\\Games\\Torvo\n\nCopy the complete FRONTEND and SIMDATA folders (and "
       "GAMEDATA) from the game's CD to that folder, or choose the CD itself.\n\n(The game's message: OPEN FAILED "
       "ON `frontend/movie/title.tgv')\n\nThe log has the details:\n    C:\\kvrpv\\USER" +
           std::string(1, kPlatformPathSeparator) + "kvrpv.log"},
  };
  EXPECT_FALSE(host_game_message_shown());
  for (const Case& c : cases) {
    platform_dialog_script_answer(0);
    // The result is 1 although button 0 was scripted, so it is not a button index.
    EXPECT_EQ(host_stop_dialog(c.caption, c.text), 1u);
    ASSERT_FALSE(g_shown.empty());
    EXPECT_EQ(g_shown.back().text, c.shown) << c.text;
    EXPECT_EQ(g_shown.back().icon, c.icon) << c.text;
    EXPECT_EQ(g_shown.back().labels, std::vector<std::string>{"OK"});
  }
  EXPECT_TRUE(host_game_message_shown());
}

TEST_F(DialogsTest, FolderPickerAnswersFromTheScript) {
  char folder[kPlatformFolderBytes] = {};
  platform_dialog_script_folder("D:\\");
  EXPECT_TRUE(host_folder_picker(nullptr, folder, sizeof folder));
  EXPECT_STREQ(folder, "D:\\");
  // A null folder in the script stands for a picker that was cancelled.
  platform_dialog_script_folder(nullptr);
  EXPECT_FALSE(host_folder_picker("D:\\", folder, sizeof folder));
  // With its terminator this path needs 261 bytes. The picker has to report failure rather than
  // succeed with a shortened path.
  std::string too_long(260, 'a');
  platform_dialog_script_folder(too_long.c_str());
  EXPECT_FALSE(host_folder_picker(nullptr, folder, sizeof folder));
}

TEST_F(DialogsTest, AboutDialogOpensAndCloses) {
  host_dialogs_set_window(&g_window_stand_in);
  platform_dialog_script_answer(0);  // closes it where a real dialog is shown
  host_about_dialog();
  // Drops the scripted answer in case the about dialog did not take it.
  platform_dialog_script_clear();
  EXPECT_FALSE(host_pause_active());
  EXPECT_NE(std::string(kHostLicenceText).find("GCC Runtime Library Exception"), std::string::npos);
}

// Worked through at 96 DPI: the text starts at 20 + 32 + 14 = 66, and its box adds 16 to the
// measured width and 4 to the height. The labels 40, 100 and 20 give buttons of 88, 128 and 88, a
// row of 320 with its two gaps, which fits in the client width of 402.
TEST(DialogLayout, SizesFollowTheSpecifiedRules) {
  int32_t labels[] = {40, 100, 20};
  DialogLayout l = dialog_layout(96, 300, 60, labels, 3);
  EXPECT_EQ(l.icon.x, 20);
  EXPECT_EQ(l.icon.y, 20);
  EXPECT_EQ(l.text.x, 66);
  EXPECT_EQ(l.text.w, 316);
  EXPECT_EQ(l.text.h, 64);
  EXPECT_EQ(l.content_h, 104);
  EXPECT_EQ(l.client_h, 104 + 12 + 28 + 12);
  EXPECT_EQ(l.buttons[0].w, 88);   // at least 88
  EXPECT_EQ(l.buttons[1].w, 128);  // label + 28
  EXPECT_EQ(l.client_w, 66 + 316 + 20);
  EXPECT_EQ(l.buttons[2].x + l.buttons[2].w, l.client_w - 20);  // right-aligned at the margin
  EXPECT_EQ(l.buttons[1].x, l.buttons[0].x + 88 + 8);
  EXPECT_EQ(l.buttons[0].y, 104 + 12);

  // A short text is centred on the icon and the box is at least 260 wide.
  DialogLayout small = dialog_layout(96, 50, 16, labels, 1);
  EXPECT_EQ(small.text.w, 260);
  // The text box is 16 + 4 = 20 high beside an icon of 32, so it moves down by 6 to y = 26.
  EXPECT_EQ(small.text.y, 20 + (32 - 20) / 2);
  EXPECT_EQ(small.content_h, 32 + 40);

  // Many wide buttons make the dialog wider than the text.
  int32_t wide[] = {300, 300, 300};
  DialogLayout buttons = dialog_layout(96, 50, 16, wide, 3);
  // Each button is 300 + 28 = 328 wide, which gives 1040 in all, where the text alone would need
  // only 66 + 260 + 20 = 346.
  EXPECT_EQ(buttons.client_w, 3 * 328 + 2 * 8 + 40);
}

TEST(DialogLayout, At150PercentEverySizeGrowsByHalf) {
  int32_t labels96[] = {40, 100};
  // Label and text sizes are passed in as already measured at the given DPI, so the test scales
  // them by 1.5 itself.
  int32_t labels144[] = {60, 150};
  DialogLayout a = dialog_layout(96, 300, 60, labels96, 2);
  DialogLayout b = dialog_layout(144, 450, 90, labels144, 2);
  // 402 becomes 603. The sizes compared this way are even at 96 DPI, so the integer division by 2
  // loses nothing.
  EXPECT_EQ(b.client_w, a.client_w * 3 / 2);
  EXPECT_EQ(b.client_h, a.client_h * 3 / 2);
  EXPECT_EQ(b.icon.w, 48);
  EXPECT_EQ(b.text.x, 99);
  for (int i = 0; i < 2; ++i) {
    EXPECT_EQ(b.buttons[i].x, a.buttons[i].x * 3 / 2) << i;
    EXPECT_EQ(b.buttons[i].w, a.buttons[i].w * 3 / 2) << i;
  }
  EXPECT_EQ(dialog_layout(0, 300, 60, labels96, 2).client_w, a.client_w);  // no DPI: 96
}

}  // namespace
