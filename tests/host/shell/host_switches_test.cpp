/*
 * Checks how KVR_ environment variables become host switches, and how forced switches combine with
 * the saved settings into run options. A fake environment backed by a map answers the lookups and
 * records the names asked for, so the tests see both the values and the order of reading. Start
 * switches and forcing switches are read by separate calls. Forced options show in the run options
 * and leave the settings themselves alone.
 */
#include "host/config/host_switches.h"

#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

namespace {

std::map<std::string, std::string> g_env;
std::vector<std::string> g_asked;

// Keeps undefined apart from empty: a missing name gives null, a name with an empty value gives a
// pointer to an empty string. The pointer belongs to g_env and holds until that entry is changed
// or removed.
const char* fake_environment(const char* name) {
  g_asked.push_back(name);
  auto it = g_env.find(name);
  return it == g_env.end() ? nullptr : it->second.c_str();
}

class HostSwitchesTest : public ::testing::Test {
 protected:
  void SetUp() override {
    g_env.clear();
    g_asked.clear();
    host_switches() = HostSwitches{};
    host_switches_set_environment(fake_environment);
  }
  void TearDown() override {
    host_switches_set_environment(nullptr);
    host_switches() = HostSwitches{};
  }
};

TEST_F(HostSwitchesTest, StartSwitchesAreReadInTheirOrder) {
  host_switches_read_start();
  EXPECT_EQ(g_asked, (std::vector<std::string>{"KVR_DIAG", "KVR_NOPAUSE", "KVR_AUTOPILOT", "KVR_WIN_DUMP",
                                               "KVR_RUN_S", "KVR_KEYS"}));
  const HostSwitches& s = host_switches();
  EXPECT_FALSE(s.diag);
  EXPECT_FALSE(s.no_pause);
  EXPECT_FALSE(s.autopilot);
  EXPECT_EQ(s.dump_ms, 0);
  // Without the variable the run time is negative, because 0 is a time that can be asked for.
  EXPECT_LT(s.run_seconds, 0.0);
  EXPECT_TRUE(s.keys_path.empty());
}

TEST_F(HostSwitchesTest, AFlagIsOnWhenDefinedEvenEmpty) {
  // Being defined is what counts for a flag, so even "0" turns KVR_NOPAUSE on.
  g_env = {{"KVR_DIAG", ""}, {"KVR_NOPAUSE", "0"}, {"KVR_AUTOPILOT", "yes"}, {"KVR_KEYS", "keys.txt"}};
  host_switches_read_start();
  EXPECT_TRUE(host_switches().diag);
  EXPECT_TRUE(host_switches().no_pause);
  EXPECT_TRUE(host_switches().autopilot);
  EXPECT_EQ(host_switches().keys_path, "keys.txt");
}

TEST_F(HostSwitchesTest, NumbersOfTheDumpIntervalAndTheRunTime) {
  struct Case {
    const char* dump;
    int32_t dump_ms;
    const char* run;
    double run_seconds;
  };
  // A leading number is used and the rest dropped, so "16ms" gives 16. Negative or unreadable dump
  // intervals become 0 and too large ones stop at the 32-bit maximum, while an unreadable run time
  // becomes -1.
  const Case cases[] = {
      {"250", 250, "0.5", 0.5}, {"0", 0, "3", 3.0},        {"-40", 0, "-1", -1.0},
      {"abc", 0, "soon", -1.0}, {"99999999999", 0x7FFFFFFF, "0", 0.0}, {"16ms", 16, "2.25s", 2.25},
  };
  for (const Case& c : cases) {
    g_env = {{"KVR_WIN_DUMP", c.dump}, {"KVR_RUN_S", c.run}};
    host_switches_read_start();
    EXPECT_EQ(host_switches().dump_ms, c.dump_ms) << c.dump;
    EXPECT_DOUBLE_EQ(host_switches().run_seconds, c.run_seconds) << c.run;
  }
}

TEST_F(HostSwitchesTest, ForcingSwitchesTurnOptionsOnWithoutTouchingTheSettings) {
  HostSettings settings;
  settings.ff_strength = 150;
  settings.enhanced = 1;
  g_env = {{"KVR_KMH", ""}, {"KVR_ARCADE", "1"}};
  host_switches_read_forced();
  HostRunOptions o = host_run_options(settings, host_switches());
  EXPECT_TRUE(o.kmh);
  EXPECT_TRUE(o.arcade_mode);
  EXPECT_FALSE(o.unlock_all);
  EXPECT_TRUE(o.enhanced);
  EXPECT_FALSE(o.widescreen);
  EXPECT_TRUE(o.force_feedback);
  // The strength is a percentage, so 150 gives a gain of 1.5.
  EXPECT_DOUBLE_EQ(o.ff_gain, 1.5);
  EXPECT_EQ(settings.kmh, 0);
  EXPECT_EQ(host_settings_text(settings).find("kmh=1"), std::string::npos);

  settings.unlock_all = 1;
  // Reading again with nothing defined must take back the earlier forcing, so kmh falls back to
  // the setting, which is still 0.
  g_env.clear();
  host_switches_read_forced();
  o = host_run_options(settings, host_switches());
  EXPECT_FALSE(o.kmh);
  EXPECT_TRUE(o.unlock_all);
}

}  // namespace
