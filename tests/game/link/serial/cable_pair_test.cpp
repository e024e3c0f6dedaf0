// Two programs linked by a serial cable, each in a process of its own with its guest port on a
// pseudo-terminal, the relay between the terminals in the test's process: both open the line
// with link_line_connect (the product's routines throughout: the serial driver and its reader
// thread over the emulated port, the cable transport, the session channel, the link code), tell
// each other their names, the host sends its player list and the race settings; then a short
// lockstep race with the product's control exchange. Every step's words and both-flags equal, on
// both machines, those of the same race run in one program without a link (shifted by the two
// primed slots). Through a relay that drops and flips bytes the channel's checks reject what was
// spoiled and its resends bring it again: the same steps. When both machines answer, or both call,
// the link is given up, with the clash text where the other's choice was heard. A machine whose
// peer opens the line and says nothing gives up once the wait for the name runs out.
#include "tests/game/link/serial/cable_program.h"

#if defined(_WIN32)
TEST(CablePair, TwoProgramsOnAPseudoTerminalPair) {
  GTEST_SKIP() << "the Windows test programs run under Wine and cannot fork; Wine has no pseudo-terminals";
}
#else
namespace cable_test {
namespace {

constexpr uint32_t kNoTicks = 0xFFFFFFFFu;

class CableRaceTest : public CablePairTest {
 protected:
  RaceLog reference() {
    RaceLog ref{};
    run_guest([&](GuestCpuState&) { ref = race_reference(2); });
    return ref;
  }
  // What both programs of a linked pair left and took: the link words of a two-machine cable
  // link, the names, the popups, and the reference's steps.
  static void expect_linked_race(const CableReport (&reports)[2], const RaceLog& ref) {
    EXPECT_TRUE(race_lively(ref, 2));
    const RaceLog want = race_shifted(ref, 2);
    for (uint32_t i = 0; i < 2; ++i) {
      const CableReport& r = reports[i];
      const bool host = i == 0;
      SCOPED_TRACE(host ? "host" : "joining machine");
      EXPECT_EQ(r.mode, 2) << "linked by cable";
      EXPECT_EQ(r.kept, 1u);
      EXPECT_EQ(r.mode_word, 2u);
      EXPECT_EQ(r.abort, 0u);
      EXPECT_EQ(r.sound, 1u) << "the sound-on flag back";
      EXPECT_EQ(r.connections, 1u);
      EXPECT_EQ(r.clash, 0u);
      EXPECT_EQ(r.esc, 0u);
      EXPECT_EQ(r.player_count, 2u);
      EXPECT_EQ(r.network_game, host ? 1u : 0u);
      EXPECT_EQ(r.hosting, host ? 1u : 0u);
      EXPECT_EQ(r.local_index, host ? 0u : 1u);
      EXPECT_EQ(r.local_player, host ? 0u : 1u);
      EXPECT_STREQ(r.names[0], "Amy");
      EXPECT_STREQ(r.names[1], "Bartholo") << "a name of eight characters at most";
      if (host) {
        EXPECT_STREQ(r.channel_name, "Bartholo");
      }
      EXPECT_EQ(popups_of(r), (std::vector<CablePopup>{{"opening", kNoTicks}, {"linked", 200}}));
      EXPECT_GT(r.frames_received, kRaceWords) << "the other machine's words came through the channel";
      ASSERT_EQ(r.raced, 1u);
      EXPECT_EQ(r.abort_after_race, 0u);
      for (uint32_t s = 0; s < kRaceSteps; ++s) {
        EXPECT_TRUE(r.steps[s] == want[s]) << "step " << s << ": " << race_text(r.steps[s]) << " expected "
                                           << race_text(want[s]);
      }
      EXPECT_EQ(race_log_hash(r.steps), race_log_hash(want));
    }
  }
};

const CableRole kHost{true, "Amy"};
const CableRole kGuest{false, "Bartholomew"};

TEST_F(CableRaceTest, TwoProgramsLinkByCableAndTakeTheReferencesSteps) {
  run_pair({kHost, kGuest}, CableSpoiler{});
  for (uint32_t from = 0; from < 2; ++from) {
    EXPECT_GT(pair_->position(from), 0u);
    EXPECT_EQ(pair_->lost(from), 0u);
  }
  expect_linked_race({programs_[0].report, programs_[1].report}, reference());
}

// Bytes dropped and bytes with a bit flipped, both ways, from the line's first byte on: the
// opening, the names, the player list, the settings and the race's words all cross the spoiled
// line; what arrives spoiled fails the frame's checks and is sent again.
TEST_F(CableRaceTest, ARelayThatDropsAndFlipsBytesChangesNoStepOfTheRace) {
  struct Case {
    uint32_t seed, flip_every, drop_every;
  };
  // Rates at which a frame still gets through in a few tries: the resends needed grow
  // exponentially with the rate, and a test of many thousand resent bytes outlasts its deadline
  // on a loaded machine now and then.
  const Case cases[] = {{59, 83, 131}, {7, 41, 0}, {1996, 0, 67}};
  std::vector<std::array<CableReport, 2>> reports;
  for (const Case& k : cases) {
    SCOPED_TRACE(::testing::Message() << "seed " << k.seed);
    CableSpoiler spoil;
    spoil.seed = k.seed;
    spoil.flip_every = k.flip_every;
    spoil.drop_every = k.drop_every;
    fresh_pair();
    run_pair({kHost, kGuest}, spoil);
    for (uint32_t from = 0; from < 2; ++from) {
      if (k.flip_every != 0) {
        EXPECT_GT(pair_->flipped(from), 0u) << "direction " << from;
      }
      if (k.drop_every != 0) {
        EXPECT_GT(pair_->dropped(from), 0u) << "direction " << from;
      }
    }
    reports.push_back({programs_[0].report, programs_[1].report});
  }
  // The reference once every pair has ended (the programs are forked from a process that has not
  // run the guest yet).
  const RaceLog ref = reference();
  for (size_t i = 0; i < reports.size(); ++i) {
    SCOPED_TRACE(::testing::Message() << "seed " << cases[i].seed);
    expect_linked_race({reports[i][0], reports[i][1]}, ref);
  }
}

// Both machines made the same choice: a machine that hears the other's name message with its own
// host flag gives the link up with the clash text, then the failure text. The machine that hears
// it while its own channel still opens has its link aborted before it sends its own name: the
// other then sees only the link go, and ends on the failure text alone (a host once its wait for
// the name is over, on the game timer's clock, which the service tick keeps). Both end with the link
// mode 0, the abort flag clear and no connection; the roles stay those chosen, the local player
// index 0 once the link is left.
void expect_clash(const CablePairTest::Program (&programs)[2], bool host, const std::vector<CablePopup> (&clash)[2],
                  const std::vector<CablePopup> (&failed)[2]) {
  uint32_t clashes = 0;
  for (uint32_t i = 0; i < 2; ++i) {
    const CableReport& r = programs[i].report;
    SCOPED_TRACE(i);
    EXPECT_EQ(r.mode, 0);
    EXPECT_EQ(r.kept, 1u);
    EXPECT_EQ(r.mode_word, 0u);
    EXPECT_EQ(r.abort, 0u) << "cleared as no link stands";
    // A host that saw the link go has had the lost channel counted down from the count the
    // opening cleared, and waited out the name's wait: the link code's lost routine gives a
    // host's link up only with no connection left.
    EXPECT_EQ(static_cast<int32_t>(r.connections), r.clash == 0 && host ? -1 : 0);
    EXPECT_EQ(r.sound, 1u);
    EXPECT_EQ(r.network_game, host ? 1u : 0u);
    EXPECT_EQ(r.hosting, host ? 1u : 0u);
    EXPECT_EQ(r.local_index, 0u);
    EXPECT_EQ(r.esc, 0u);
    clashes += r.clash;
    EXPECT_EQ(CablePairTest::popups_of(r), r.clash != 0 ? clash[i] : failed[i]);
  }
  EXPECT_GE(clashes, 1u) << "at least one machine heard the other's choice";
}

TEST_F(CableRaceTest, BothMachinesAnsweringGiveTheLinkUp) {
  run_pair({CableRole{true, "Amy", 1, false}, CableRole{true, "Bob", 0, false}}, CableSpoiler{});
  // The first language's clash text is formed from its format and the character codes 225, 132.
  const std::vector<CablePopup> clash[2] = {
      {{"Opening the line", kNoTicks}, {"Both answer \xE1\x84", 400}, {"No link", 200}},
      {{"opening", kNoTicks}, {"both answer", 400}, {"no link", 200}},
  };
  const std::vector<CablePopup> failed[2] = {
      {{"Opening the line", kNoTicks}, {"No link", 200}},
      {{"opening", kNoTicks}, {"no link", 200}},
  };
  expect_clash(programs_, true, clash, failed);
}

TEST_F(CableRaceTest, BothMachinesCallingGiveTheLinkUp) {
  run_pair({CableRole{false, "Amy", 0, false}, CableRole{false, "Bob", 1, false}}, CableSpoiler{});
  const std::vector<CablePopup> clash[2] = {
      {{"opening", kNoTicks}, {"both call", 400}, {"no link", 200}},
      {{"Opening the line", kNoTicks}, {"Both call \xE1", 400}, {"No link", 200}},
  };
  const std::vector<CablePopup> failed[2] = {
      {{"opening", kNoTicks}, {"no link", 200}},
      {{"Opening the line", kNoTicks}, {"No link", 200}},
  };
  expect_clash(programs_, false, clash, failed);
}

// Linked and raced, both machines leave the link and open it again, both answering this time: the
// name heard in the first opening does not stand for the second one's, so the clash is seen as
// in a first opening and no machine reports a link.
TEST_F(CableRaceTest, ASecondOpeningWaitsForTheOtherMachinesNameAgain) {
  CableRole host = kHost, guest = kGuest;
  host.again_host = 1;
  guest.again_host = 1;
  run_pair({host, guest}, CableSpoiler{});
  uint32_t clashes = 0;
  for (uint32_t i = 0; i < 2; ++i) {
    const CableReport& r = programs_[i].report;
    SCOPED_TRACE(i);
    EXPECT_EQ(r.first_mode, 2) << "the first opening linked";
    EXPECT_EQ(r.raced, 1u);
    EXPECT_EQ(r.mode, 0) << "both answer the second time";
    EXPECT_EQ(r.mode_word, 0u);
    EXPECT_EQ(r.abort, 0u);
    clashes += r.clash;
    const std::vector<CablePopup> popups = CablePairTest::popups_of(r);
    ASSERT_FALSE(popups.empty());
    EXPECT_EQ(popups.back(), (CablePopup{"no link", 200}));
  }
  std::string seen;
  for (const Program& p : programs_) {
    for (const CablePopup& popup : CablePairTest::popups_of(p.report)) seen += " \"" + popup.text + "\"";
    seen += " /";
  }
  EXPECT_GE(clashes, 1u) << "the popups:" << seen;
}

// The other machine opens its line and says nothing: the wait for its name runs out (6000 ticks
// of the game timer, here counting ten to each service tick) and the link is left; the host still
// marks the player list as sent. The failure text follows; the link words are those of a game
// without a link but for the roles, which the opening kept.
TEST_F(CableRaceTest, ASilentMachineLetsTheWaitForItsNameRunOut) {
  for (const bool host : {true, false}) {
    SCOPED_TRACE(host ? "host" : "joining machine");
    fresh_pair();
    CableRole waiting{host, "Amy"};
    waiting.race = false;
    waiting.timer_rate = 10;
    CableRole silent{!host, "Bob"};
    silent.race = false;
    silent.silent = true;
    run_pair({waiting, silent}, CableSpoiler{});
    const CableReport& r = programs_[0].report;
    EXPECT_EQ(programs_[1].report.mode, 1) << "the silent machine's line opened";
    EXPECT_EQ(r.mode, 0);
    EXPECT_EQ(r.kept, 1u);
    EXPECT_EQ(r.mode_word, 0u);
    EXPECT_EQ(r.abort, 0u);
    EXPECT_EQ(r.clash, 0u);
    EXPECT_EQ(r.esc, 0u);
    EXPECT_EQ(r.connections, 0u);
    EXPECT_EQ(r.list_received, host ? 1u : 0u);
    EXPECT_EQ(r.hosting, host ? 1u : 0u);
    EXPECT_EQ(r.local_index, 0u) << "the link left";
    EXPECT_EQ(r.sound, 1u);
    EXPECT_EQ(CablePairTest::popups_of(r), (std::vector<CablePopup>{{"opening", kNoTicks}, {"no link", 200}}));
  }
}

}  // namespace
}  // namespace cable_test
#endif
