// A whole session on the generated copy with no game routine faked: the program's routine table,
// its start-up wiring and import binding, the generated copy's image values and files, the run-time
// start-up game_entry and everything after it. Only devices are scripted: the calendar time, the
// player's keys through the host's key path once the log shows a stage, and the driven clock with
// a busy step. The session goes from the title through play mode and Control Central into a race,
// out of it to the results and the finish menu, and back.
#include "tests/game/flow/flow_session_fixture.h"

namespace {
using namespace flow_session;

// What a session left behind.
struct SessionRun {
  std::string stuck;
  bool race_ended = false;
  uint64_t race_hash = 0;
  uint32_t frames = 0;
  std::string log;
  std::string config;  // the settings file in the user folder
};

class FlowSessionScenarioRuns : public FlowSessionScenarioTest {
 protected:
  SessionRun session(uint32_t seed) {
    TearDown();
    SetUp();
    install(seed);
    const size_t from = log_.text().size();
    run(kSessionScript);
    SessionRun r;
    r.stuck = g_session.stuck;
    r.race_ended = g_session.race_ended;
    r.race_hash = g_session.race_hash;
    r.frames = g_session.frames;
    r.log = log_.text().substr(from);
    std::ifstream in(root_ / "user" / "gamedata" / "config" / "config.dat", std::ios::binary);
    r.config.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    return r;
  }
};

// The stages a log passes through, in order, each after the one before.
size_t session_stages_in_order(const std::string& log, const std::vector<std::string>& stages) {
  size_t at = 0, n = 0;
  for (const std::string& s : stages) {
    const size_t found = log.find("\n" + s + "\n", at);
    if (found == std::string::npos) break;
    at = found + 1;
    ++n;
  }
  return n;
}

// The player's session from the program's start to its quit, and the race in it the same twice:
// its state after the same steps hashes alike (the hash the builds compare is printed).
TEST_F(FlowSessionScenarioRuns, TheSessionGoesFromTheMenusIntoARaceOutToTheResultsAndQuits) {
  const SessionRun first = session(1);
  const SessionRun second = session(1);
  const std::vector<std::string> stages = {"stage: title sequence", "stage: title",   "stage: play mode",
                                           "stage: Control Central", "stage: race",  "stage: results pages",
                                           "stage: finish menu",     "stage: play mode", "ExitProcess(0)"};
  for (const SessionRun* r : {&first, &second}) {
    EXPECT_EQ(r->stuck, "") << r->log;
    EXPECT_EQ(session_stages_in_order(r->log, stages), stages.size()) << r->log;
    EXPECT_TRUE(r->race_ended);
    EXPECT_EQ(r->log.find("FATAL"), std::string::npos) << r->log;
    EXPECT_EQ(r->log.find("dialog ("), std::string::npos) << r->log;
    EXPECT_EQ(r->log.find("not part of a copy"), std::string::npos) << r->log;
    // Menus and race drew their frames; Control Central's return saved the settings.
    EXPECT_GT(r->frames, 20u);
    ASSERT_EQ(r->config.size(), kGameConfigBytes);
    EXPECT_EQ(r->config.substr(0, 7), std::string("Tester\0", 7));
  }
  EXPECT_NE(first.race_hash, 0u);
  EXPECT_EQ(first.race_hash, second.race_hash);
  EXPECT_EQ(first.frames, second.frames);
  std::printf("session race state hash after %u steps: %016llx\n", kSessionRaceSteps,
              static_cast<unsigned long long>(first.race_hash));
}

}  // namespace
