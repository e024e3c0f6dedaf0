// The orderly exit's first step, holding the game, while a fatal stop or a crash report may be
// ending the process: how long it waits for that stop, on a clock the test drives.
#include <gtest/gtest.h>

#include <cstdlib>

#include "host/runtime/log.h"
#include "host/runtime/scheduler.h"
#include "host/shell/host_exit.h"

namespace {

// A stop under way, as the test scripts it on its own clock (milliseconds; -1: never).
struct ExitHoldScript {
  const char* name;
  long dialog_opens_at;
  long dialog_closes_at;
  long process_ends_at;  // the stop's thread ends the process once its dialog has been answered
  long gives_up_at;      // when host_exit_hold_game is expected to give up (-1: it must not)
};

const ExitHoldScript* g_exit_hold_script = nullptr;
long g_exit_hold_now = 0;
struct ExitHoldProcessEnded {};

bool exit_hold_between(long t, long from, long to) { return from >= 0 && t >= from && (to < 0 || t < to); }

void exit_hold_apply_script() {
  const ExitHoldScript& s = *g_exit_hold_script;
  host_stop_dialog_open_set(exit_hold_between(g_exit_hold_now, s.dialog_opens_at, s.dialog_closes_at));
  if (s.process_ends_at >= 0 && g_exit_hold_now >= s.process_ends_at) throw ExitHoldProcessEnded{};
}

void exit_hold_pause(unsigned ms) {
  g_exit_hold_now += ms;
  exit_hold_apply_script();
}

class ExitHoldTest : public ::testing::Test {
 protected:
  void SetUp() override { host_exit_handlers_reset(); }
  void TearDown() override {
    host_exit_handlers_reset();
    guest_scheduler_reset();  // clears the quit flag the hold request set
    g_exit_hold_script = nullptr;
  }
};

TEST_F(ExitHoldTest, TheWaitForAStopRunsOnlyWhileNoDialogOfItIsOpen) {
  const ExitHoldScript scripts[] = {
      {"a stop that never shows its dialog", -1, -1, -1, 60000},
      {"a dialog open past the limit, then closed without the process ending", 0, 150000, -1, 210000},
      {"a stop that logs for a while before its dialog opens", 20000, 200000, -1, 260000},
      {"the player answers after five minutes and the stop ends the process", 0, 300000, 300010, -1},
      {"the dialog never closes", 0, -1, 3600000, -1},
  };
  for (const ExitHoldScript& s : scripts) {
    SCOPED_TRACE(s.name);
    host_exit_handlers_reset();
    g_exit_hold_script = &s;
    g_exit_hold_now = 0;
    host_process_stopping_set();
    exit_hold_apply_script();
    long gave_up_at = -1;
    try {
      bool held = host_exit_hold_game(exit_hold_pause);
      EXPECT_FALSE(held) << "held the game while a stop was under way";
      gave_up_at = g_exit_hold_now;
    } catch (const ExitHoldProcessEnded&) {
    }
    EXPECT_EQ(gave_up_at, s.gives_up_at);
  }
}

// Without a stop the game is held at once (the guest lock is then kept: a child process).
TEST(ExitHoldDeathTest, WithoutAStopTheGameIsHeldAtOnce) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_EXIT(
      {
        host_exit_handlers_reset();
        int rounds = 0;
        static int* counted = &rounds;
        bool held = host_exit_hold_game([](unsigned) { ++*counted; });
        std::exit(held && rounds == 0 && guest_quit_requested() ? 5 : 6);
      },
      ::testing::ExitedWithCode(5), "");
}

}  // namespace
