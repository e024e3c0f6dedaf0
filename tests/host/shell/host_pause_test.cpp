/*
 * Checks how pause reasons, held as bits, combine into one paused state that stops the driven host
 * clock and changes the window title. The fixture installs a title recorder and a network-game
 * answer, both backed by file-level variables because the callbacks capture nothing. Tests add or
 * remove reasons, or change the network answer, then look at the clock, the stored reasons and the
 * titles. Reasons that are ignored for the moment stay stored, so a recompute can bring them into
 * force.
 */
#include "host/shell/host_pause.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "host/runtime/host_clock.h"
#include "host/config/host_switches.h"

namespace {

std::vector<std::string> g_titles;
bool g_network_game = false;

class HostPauseTest : public ::testing::Test {
 protected:
  void SetUp() override {
    host_clock_set_driven(true);
    host_pause_reset();
    host_switches() = HostSwitches{};
    g_titles.clear();
    g_network_game = false;
    host_pause_set_title_sink([](const char* t) { g_titles.push_back(t); });
    host_pause_set_network_test([] { return g_network_game; });
  }
  void TearDown() override {
    host_pause_reset();
    host_switches() = HostSwitches{};
    host_clock_reset();
  }
};

TEST_F(HostPauseTest, ReasonsPauseTheClockAndTheTitleSaysSo) {
  host_clock_advance(10);
  host_pause_add(kPauseInactive);
  EXPECT_TRUE(host_pause_active());
  EXPECT_EQ(host_clock_paused(), 1);
  // These 50 ms fall inside the pause, so the clock must still read the 10 ms from before it.
  host_clock_advance(50);
  EXPECT_DOUBLE_EQ(host_clock_ms(), 10);
  host_pause_add(kPauseDialog);  // already paused: no second title
  host_pause_remove(kPauseInactive);
  EXPECT_TRUE(host_pause_active());
  host_pause_remove(kPauseDialog);
  EXPECT_FALSE(host_pause_active());
  EXPECT_EQ(host_clock_paused(), 0);
  EXPECT_EQ(g_titles, (std::vector<std::string>{"Torvo: Pelvar (paused)", "Torvo: Pelvar"}));
}

TEST_F(HostPauseTest, IgnoredReasons) {
  struct Case {
    const char* label;
    bool network;
    bool no_pause;
    uint32_t reasons;
    bool paused;
  };
  const Case cases[] = {
      {"inactive", false, false, kPauseInactive, true},
      {"inactive, KVR_NOPAUSE", false, true, kPauseInactive, false},
      {"minimised, KVR_NOPAUSE", false, true, kPauseMinimised, true},
      {"inactive, network game", true, false, kPauseInactive, false},
      {"minimised, network game", true, false, kPauseMinimised, false},
      {"dialog, network game", true, true, kPauseDialog, true},
      {"menu loop, network game", true, true, kPauseMenuLoop, true},
  };
  for (const Case& c : cases) {
    host_pause_reset();
    // Installed anew after the reset, in the same order as SetUp, so that no row depends on a
    // callback outliving the reset.
    host_pause_set_network_test([] { return g_network_game; });
    g_network_game = c.network;
    host_switches().no_pause = c.no_pause;
    host_pause_add(c.reasons);
    EXPECT_EQ(host_pause_active(), c.paused) << c.label;
    EXPECT_EQ(host_pause_reasons(), c.reasons) << c.label;  // ignored reasons are still kept
  }
}

TEST_F(HostPauseTest, NetworkGameEndingLetsAnIgnoredReasonCountAgain) {
  g_network_game = true;
  host_pause_add(kPauseInactive);
  EXPECT_FALSE(host_pause_active());
  g_network_game = false;
  // The network answer is a plain variable here, so changing it tells the pause code nothing; the
  // recompute has to ask again.
  host_pause_recompute();
  EXPECT_TRUE(host_pause_active());
}

}  // namespace
