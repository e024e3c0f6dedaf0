// The whole session from the run-time start-up on the generated copy, with no game routine faked:
// game_entry calls the main routine through the dispatch table, the start-up reads the host's
// options and paths files, the outer loop shows the title, the play mode screen answers Control
// Central, Control Central starts an event, the event runs one race through the launcher (the
// player changes the detail with F3 during it), the results and the finish menu follow, the
// settings file is written, and the play mode screen answers quit. Watchers in front of the
// screens, the race and the start-up note their calls and run each routine unchanged.
#include <array>
#include <cstdint>
#include <fstream>
#include <iterator>
#include <string>
#include <utility>
#include <vector>

#include "game/flow/flow_config.h"
#include "game/flow/flow_main.h"
#include "game/frontend/fe_title.h"
#include "game/lib/crt/crt_io.h"
#include "game/lib/sys/sys_start.h"
#include "game/race/race_main.h"
#include "game/race/race_results.h"
#include "game/screens/control/control_words.h"
#include "game/screens/results/results_entries.h"
#include "tests/game/flow/flow_session_fixture.h"

namespace {
using namespace flow_session;

constexpr uint32_t kVirtualKeyF3 = 0x72;  // the race's detail key

// The routines the watchers stand before, by the names the session's order lists.
struct E2eWatched {
  uint32_t address;
  const char* name;
};
const E2eWatched kE2eWatched[] = {
    {kSysInit, "sys_init"},
    {kFeSpeedTest, "speed_test"},
    {kFeTitleSequence, "title_sequence"},
    {kScrPlayMode, "play_mode"},
    {kRaceResetSeries, "reset_series"},
    {kScrControlCentral, "control_central"},
    {kRaceMain, "race_main"},
    {kScrRaceResults, "results"},
    {kScrRaceSummary, "summary"},
    {kScrCheckpointMenu, "checkpoint"},
    {kScrFinishMenu, "finish_menu"},
    {kRtExit, "exit"},
};
constexpr size_t kE2eWatchedCount = sizeof kE2eWatched / sizeof kE2eWatched[0];

struct E2eWatch {
  GuestRoutine inner[kE2eWatchedCount]{};
  std::vector<std::string> order;
  std::vector<uint32_t> play_mode_answers;
  uint8_t detail_after_race = 0xFF;  // the race's detail byte as the race left it
};
E2eWatch g_e2e;

template <size_t I>
void e2e_watched(GuestCpuState& c) {
  g_e2e.order.push_back(kE2eWatched[I].name);
  g_e2e.inner[I](c);
  if (kE2eWatched[I].address == kScrPlayMode) g_e2e.play_mode_answers.push_back(c.eax);
  if (kE2eWatched[I].address == kRaceMain) g_e2e.detail_after_race = guest_r8(kRaceDetailByte);
}
template <size_t... I>
constexpr std::array<GuestRoutine, sizeof...(I)> e2e_watchers(std::index_sequence<I...>) {
  return {e2e_watched<I>...};
}

class FlowSessionTest : public FlowSessionScenarioTest {
 protected:
  void watch() {
    static constexpr auto watchers = e2e_watchers(std::make_index_sequence<kE2eWatchedCount>());
    g_e2e = E2eWatch{};
    for (size_t i = 0; i < kE2eWatchedCount; ++i) {
      g_e2e.inner[i] = dispatch_table_get(kE2eWatched[i].address);
      ASSERT_NE(g_e2e.inner[i], nullptr) << kE2eWatched[i].name;
      dispatch_table_set(kE2eWatched[i].address, watchers[i]);
    }
  }
  static std::string guest_bytes(uint32_t address, uint32_t size) {
    std::string s(size, '\0');
    guest_read(address, s.data(), size);
    return s;
  }
  static std::string guest_text(uint32_t address) { return reinterpret_cast<const char*>(guest_ptr(address)); }
  std::string read_file(const fs::path& path) const {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  }
};

int16_t e2e_race_word(const std::string& file, uint32_t offset) {
  return static_cast<int16_t>(static_cast<uint8_t>(file[9 + offset]) | static_cast<uint8_t>(file[10 + offset]) << 8);
}

TEST_F(FlowSessionTest, TitlePlayModeOneRaceResultsAndQuit) {
  install(1);
  const std::string copy_config = read_file(root_ / "game" / generated_copy_config_file());
  ASSERT_EQ(copy_config.size(), kGameConfigBytes);
  ASSERT_FALSE(fs::exists(root_ / "user" / "gamedata" / "config" / "config.dat"));
  watch();
  const size_t from = log_.text().size();
  run(kSessionScript, {kVirtualKeyF3});
  const std::string log = log_.text().substr(from);
  ASSERT_EQ(g_session.stuck, "") << log;
  EXPECT_TRUE(g_session.race_ended);
  EXPECT_EQ(log.find("FATAL"), std::string::npos) << log;

  // The start-up, the title, play mode, Control Central, its race, the race's results and the
  // finish menu, Control Central left, play mode again and its quit, which ends the program
  // through the exit routine (which does not come back: the main routine's own exit never runs).
  // There was a settings file (the copy's): the defaults were not set, so the present speed test
  // did not run.
  const std::vector<std::string> expected = {
      "sys_init", "title_sequence", "play_mode",   "reset_series", "control_central", "race_main",
      "results",  "finish_menu",    "reset_series", "play_mode",   "exit"};
  EXPECT_EQ(g_e2e.order, expected);
  EXPECT_EQ(g_e2e.play_mode_answers, (std::vector<uint32_t>{0, 1})) << "Control Central, then quit";
  EXPECT_NE(log.find("ExitProcess(0)"), std::string::npos) << log;

  // The start-up took the host's options and folders.
  EXPECT_EQ(guest_r16(kSoundOn), 1u);
  EXPECT_EQ(guest_r16(kMovieSetting), 0u) << "the host's VIDEO is the copy's first movie word";
  EXPECT_EQ(guest_text(path_entry(8)), "gamedata/replay/");

  // Control Central's return saved the settings with what the race wrote back: the detail the
  // player chose with F3 in the race, the race view's layout, the event ended at the finish menu.
  const std::string file = read_file(root_ / "user" / "gamedata" / "config" / "config.dat");
  ASSERT_EQ(file.size(), kGameConfigBytes);
  EXPECT_TRUE(file == guest_bytes(kGameConfig, kGameConfigBytes));
  const int16_t detail_before = e2e_race_word(copy_config, kRsDetail);
  EXPECT_EQ(g_e2e.detail_after_race, (detail_before + 1) % 3) << "F3 steps the detail once";
  EXPECT_EQ(e2e_race_word(file, kRsDetail), (detail_before + 1) % 3) << "the detail the player chose in the race";
  EXPECT_EQ(e2e_race_word(file, kRsLayout), e2e_race_word(copy_config, kRsLayout)) << "the layout of the race view";
  EXPECT_EQ(e2e_race_word(file, kRsSegment), 0) << "the event ended at the finish menu";
  EXPECT_EQ(e2e_race_word(file, kRsRaceType), e2e_race_word(copy_config, kRsRaceType));
  EXPECT_EQ(file.substr(0, 7), std::string("Tester\0", 7)) << "the player's name from the copy's settings";
  EXPECT_FALSE(fs::exists(root_ / "user" / "gamedata" / "config" / "config.dat.new"));
}
}  // namespace
