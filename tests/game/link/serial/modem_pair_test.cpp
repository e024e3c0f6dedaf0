// Two programs linked through a pair of Hayes modems: each program in a process of its own with its
// guest port on a pseudo-terminal, the test's process playing both modems at the terminals' far
// ends. The modems echo their commands and answer "OK" to the set-up; a dial on one side rings the
// other, and once that side answers both get the connect answer and the line carries the bytes
// between them. Both programs open the line with link_line_connect (the product's routines
// throughout: the serial driver over the emulated port, the modem command layer, the modem
// transport, the session channel, the link code) and end linked by modem with each other's names.
// A side whose line goes dead (its far end closed: its port shows no carrier) loses the channel;
// a link left with the carrier up hangs both modems up from the service tick after the close.
#include "tests/game/link/serial/cable_program.h"

#if defined(_WIN32)
TEST(ModemPair, TwoProgramsThroughTwoModems) {
  GTEST_SKIP() << "the Windows test programs run under Wine and cannot fork; Wine has no pseudo-terminals";
}
#else
namespace cable_test {
namespace {

constexpr uint32_t kModemNoTicks = 0xFFFFFFFFu;
constexpr const char* kModemConnectWord = "CONNECT 14400";

// What a program reports once the test has acted on the standing link.
struct ModemAfter {
  uint32_t abort = 0, connections = 0, mode_word = 0, hang_up_ports = 0, alive = 0;
  uint32_t abort_before = 0, alive_before = 0;  // as the order came
};

// One of the two modems the relay plays: command mode until connected, then online (bytes go to
// the other modem's side); "+++" alone in a read (the guard times' silence around it) while
// online brings it back to command mode.
struct RelayModem {
  bool online = false, echo = true, answering = false, calling = false;
  std::string line;
  std::vector<std::string> commands;
  std::vector<std::string> results;  // every answer it gave, in order
  std::string out;                   // bytes waiting to go to the program
};

class ModemPairTest : public CablePairTest {
 protected:
  // The program of one side: opens the line through its modem, reports, then acts on the orders:
  // 'c' waits (bounded) for the link to be lost, 'n' only reports, 'l' leaves the link; then
  // serves until 'q'.
  int modem_main(const CableRole& role, int reports, int orders) {
    CableReport r;
    ModemAfter a;
    try {
      run_guest([&](GuestCpuState&) {
        if (start() != 1) return;
        line_settings(role);
        guest_w16(kLinkSettings + kLsConnectionType, 0);
        guest_string_write(kLinkSettings + kLsInit, "AT&F");
        guest_string_write(kLinkSettings + kLsPrefix, "ATD");
        guest_string_write(kLinkSettings + kLsNumber, "5551234");
        bool kept = false;
        r.mode = static_cast<int32_t>(line_connect(&kept));
        r.kept = kept ? 1 : 0;
        report_link_words(r);
        if (role.race && r.mode == 3) {
          // The lockstep race over the modem line, once both programs' rings are ready.
          const uint32_t local = guest_r32(kLocalPlayerIndex);
          guest_w32(rc(kRcLinked), 1);
          guest_w32(kLinkedPlay, 1);
          race_prepare(2, role.host, local);
          fcntl(orders, F_SETFL, O_NONBLOCK);
          const char ready = 'R';
          if (write(reports, &ready, 1) != 1) return;
          char go = 0;
          if (!wait_order(orders, &go) || go != 'g') return;
          for (uint32_t k = 0; k < kRaceWords; ++k) {
            race_tick_controls(local, k);
            r.steps[k] = race_take_step(k, 2);
          }
          for (uint32_t s = kRaceWords; s < kRaceSteps; ++s) r.steps[s] = race_take_step(s, 2);
          r.raced = 1;
          r.abort_after_race = guest_r16(kLinkAbort);
        }
        const uint32_t ch = guest_r32(kLinkLineChannel + kEpChannel);
        if (ch != 0) r.frames_received = guest_r32(ch + kChFramesReceived);
        r.status = 0;
        const char tag = 'P';
        if (write(reports, &tag, 1) != 1 || write(reports, &r, sizeof r) != static_cast<ssize_t>(sizeof r)) return;
        fcntl(orders, F_SETFL, O_NONBLOCK);
        char o = 0;
        if (!wait_order(orders, &o)) return;
        a.abort_before = guest_r16(kLinkAbort);
        a.alive_before = guest_r32(kLinkLineChannel + kEpLineConnected);
        if (o == 'c') serve_until([] { return guest_r16(kLinkAbort) != 0; }, 30.0);
        if (o == 'l') call_routine(kLinkLeaveGame);
        a.abort = guest_r16(kLinkAbort);
        a.connections = guest_r32(kLinkConnectionCount);
        a.mode_word = guest_r16(kLinkModeWord);
        a.hang_up_ports = guest_r32(kModemHangUpPorts);
        a.alive = guest_r32(kLinkLineChannel + kEpLineConnected);
        const char after = 'A';
        if (write(reports, &after, 1) != 1 || write(reports, &a, sizeof a) != static_cast<ssize_t>(sizeof a)) return;
        wait_order(orders, &o);
      });
    } catch (const FatalStop& stop) {
      std::fprintf(stderr, "modem program stopped: %s\n", stop.message.c_str());
      return 3;
    } catch (...) {
      return 4;
    }
    return r.status == 0 ? 0 : 1;
  }

  void answer(uint32_t side, const std::string& word) {
    modems_[side].results.push_back(word);
    modems_[side].out += "\r\n" + word + "\r\n";
  }
  void link_modems() {
    answer(answerer(), "RING");
    for (uint32_t s = 0; s < 2; ++s) {
      answer(s, kModemConnectWord);
      modems_[s].online = true;
      modems_[s].answering = modems_[s].calling = false;
      connected_ = true;
    }
  }
  uint32_t answerer() const { return modems_[0].answering ? 0 : 1; }
  void command(uint32_t side, const std::string& cmd) {
    RelayModem& m = modems_[side];
    RelayModem& other = modems_[1 - side];
    m.commands.push_back(cmd);
    if (cmd.rfind("AT", 0) != 0) return;
    const std::string rest = cmd.substr(2);
    if (rest == "E0") m.echo = false;
    if (rest == "E1") m.echo = true;
    if (rest == "H0" && other.online) {
      // The line drops: the other modem says so and leaves online mode.
      other.online = false;
      answer(1 - side, "NO CARRIER");
    }
    if (!rest.empty() && rest[0] == 'D') {
      m.calling = true;
      if (other.answering) link_modems();
      return;
    }
    if (rest == "A") {
      m.answering = true;
      if (other.calling) link_modems();
      return;
    }
    answer(side, "OK");
  }
  // Bytes the program of `side` wrote to its modem.
  void take(uint32_t side, const uint8_t* bytes, size_t n) {
    RelayModem& m = modems_[side];
    if (m.online) {
      if (n == 3 && std::memcmp(bytes, "+++", 3) == 0) {
        m.online = false;
        answer(side, "OK");
        return;
      }
      if (modems_[1 - side].online) modems_[1 - side].out.append(reinterpret_cast<const char*>(bytes), n);
      return;
    }
    for (size_t i = 0; i < n; ++i) {
      const char b = static_cast<char>(bytes[i]);
      if (m.echo) m.out.push_back(b);
      if (b != '\r') {
        m.line.push_back(b);
        if (m.line.size() >= 3 && m.line.compare(m.line.size() - 3, 3, "+++") == 0) {
          m.line.clear();
          answer(side, "OK");
        }
        continue;
      }
      const std::string cmd = m.line;
      m.line.clear();
      command(side, cmd);
    }
  }
  // One pass of both modems: what the programs wrote is taken, what waits for them goes out.
  void pump(int ms) {
    pollfd p[2] = {{pair_->far(0), POLLIN, 0}, {pair_->far(1), POLLIN, 0}};
    if (poll(p, 2, ms) > 0) {
      for (uint32_t s = 0; s < 2; ++s) {
        if (p[s].fd < 0 || (p[s].revents & POLLIN) == 0) continue;
        uint8_t buf[512];
        const ssize_t n = read(p[s].fd, buf, sizeof buf);
        if (n > 0) take(s, buf, static_cast<size_t>(n));
      }
    }
    for (uint32_t s = 0; s < 2; ++s) {
      RelayModem& m = modems_[s];
      if (pair_->far(s) < 0) {
        m.out.clear();
        continue;
      }
      while (!m.out.empty()) {
        const ssize_t w = write(pair_->far(s), m.out.data(), m.out.size());
        if (w <= 0) break;
        m.out.erase(0, static_cast<size_t>(w));
      }
    }
  }

  struct Side {
    pid_t pid = -1;
    int orders = -1, reports = -1;
    bool ended = false;
    int status = -1;
    CableReport report;
    ModemAfter after;
    size_t got = 0, got_after = 0;
    char reading = 0;
    bool ready = false;
  };
  static void take_side(Side& p) {
    for (;;) {
      if (p.reading == 0 || (p.reading == 'P' && p.got == sizeof p.report) ||
          (p.reading == 'A' && p.got_after == sizeof p.after)) {
        if (p.reading == 'A') return;
        char tag = 0;
        if (read(p.reports, &tag, 1) != 1) return;
        if (tag == 'R') {
          p.ready = true;
          continue;
        }
        p.reading = tag;
        continue;
      }
      uint8_t* into = p.reading == 'P' ? reinterpret_cast<uint8_t*>(&p.report) + p.got
                                       : reinterpret_cast<uint8_t*>(&p.after) + p.got_after;
      const size_t want = p.reading == 'P' ? sizeof p.report - p.got : sizeof p.after - p.got_after;
      const ssize_t r = read(p.reports, into, want);
      if (r <= 0) return;
      (p.reading == 'P' ? p.got : p.got_after) += static_cast<size_t>(r);
    }
  }
  static void tell(Side& p, char o) {
    if (!p.ended && write(p.orders, &o, 1) != 1) p.ended = true;
  }

  // Runs both programs through the modems until both have linked and reported; then `act` runs
  // once (the test's doing on the standing link) and answers the orders for the two programs;
  // then until both have reported again and `done` holds, and both are told to end. At most
  // `seconds` in all.
  void run_modem_pair(const CableRole (&roles)[2], const std::function<std::array<char, 2>()>& act,
                      const std::function<bool()>& done, double seconds = 300.0) {
    ASSERT_TRUE(pair_->ok()) << "two pseudo-terminal pairs";
    struct sigaction ignore {}, kept {};
    ignore.sa_handler = SIG_IGN;
    sigaction(SIGPIPE, &ignore, &kept);
    for (uint32_t i = 0; i < 2; ++i) {
      int orders[2], reports[2];
      ASSERT_EQ(pipe(orders), 0);
      ASSERT_EQ(pipe(reports), 0);
      const pid_t child = fork();
      ASSERT_GE(child, 0);
      if (child == 0) {
        ::close(orders[1]);
        ::close(reports[0]);
        for (uint32_t j = 0; j < i; ++j) {
          ::close(sides_[j].orders);
          ::close(sides_[j].reports);
        }
        const std::string name = pair_->name(i);
        pair_->close_all();
        host_settings().serial_port[0] = name;
        _exit(modem_main(roles[i], reports[1], orders[0]));
      }
      ::close(orders[0]);
      ::close(reports[1]);
      fcntl(reports[0], F_SETFL, O_NONBLOCK);
      sides_[i].pid = child;
      sides_[i].orders = orders[1];
      sides_[i].reports = reports[0];
    }
    const auto begun = std::chrono::steady_clock::now();
    bool acted = false, ordered = false, started = false;
    while (cable_seconds_since(begun) < seconds) {
      pump(5);
      bool all_in = true, all_after = true, all_ended = true, all_ready = true;
      for (Side& p : sides_) {
        take_side(p);
        if (!p.ended) p.ended = waitpid(p.pid, &p.status, WNOHANG) == p.pid;
        all_in = all_in && (p.got == sizeof p.report || p.ended);
        all_after = all_after && (p.got_after == sizeof p.after || p.ended);
        all_ended = all_ended && p.ended;
        all_ready = all_ready && (p.ready || p.ended);  // only programs that race say they are ready
      }
      if (all_ready && !started) {
        for (Side& p : sides_) tell(p, 'g');
        started = true;
      }
      if (all_in && !acted) {
        acted = true;
        const std::array<char, 2> orders = act();
        for (uint32_t s = 0; s < 2; ++s) tell(sides_[s], orders[s]);
      }
      if (acted && all_after && !ordered && done()) {
        for (Side& p : sides_) tell(p, 'q');
        ordered = true;
      }
      if (all_ended) break;
    }
    for (Side& p : sides_) {
      if (!p.ended) {
        kill(p.pid, SIGKILL);
        waitpid(p.pid, &p.status, 0);
      }
      take_side(p);
      ::close(p.orders);
      ::close(p.reports);
    }
    sigaction(SIGPIPE, &kept, nullptr);
    for (uint32_t i = 0; i < 2; ++i) {
      const Side& p = sides_[i];
      SCOPED_TRACE(roles[i].name);
      EXPECT_TRUE(p.ended) << "the program ended by itself";
      EXPECT_TRUE(WIFEXITED(p.status) && WEXITSTATUS(p.status) == 0) << "status " << p.status;
      EXPECT_EQ(p.got, sizeof p.report) << "the program's report";
      EXPECT_EQ(p.got_after, sizeof p.after) << "the program's report after the test's doing";
    }
  }

  // Both programs linked by modem: the link words of a two-machine modem link, the names, the
  // popups; the modems saw the set-up, the dial and the answer, the answering side heard the ring.
  void expect_linked() {
    for (uint32_t i = 0; i < 2; ++i) {
      const CableReport& r = sides_[i].report;
      const bool host = i == 0;
      SCOPED_TRACE(host ? "host" : "joining machine");
      EXPECT_EQ(r.mode, 3) << "linked by modem";
      EXPECT_EQ(r.kept, 1u);
      EXPECT_EQ(r.mode_word, 3u);
      EXPECT_EQ(r.abort, 0u);
      EXPECT_EQ(r.sound, 1u);
      EXPECT_EQ(r.connections, 1u);
      EXPECT_EQ(r.clash, 0u);
      EXPECT_EQ(r.player_count, 2u);
      EXPECT_EQ(r.hosting, host ? 1u : 0u);
      EXPECT_EQ(r.local_index, host ? 0u : 1u);
      EXPECT_STREQ(r.names[0], "Amy");
      EXPECT_STREQ(r.names[1], "Bartholo");
      if (host) {
        EXPECT_STREQ(r.channel_name, "Bartholo");
      }
      EXPECT_EQ(popups_of(r), (std::vector<CablePopup>{{"opening", kModemNoTicks}, {"linked", 200}}));
      EXPECT_GT(r.frames_received, 0u);
      // Up to the link: the escape's and the set-up's commands, then the dial or the answer last.
      const std::vector<std::string>& cmds = link_commands_[i];
      ASSERT_GE(cmds.size(), 7u);
      const std::vector<std::string> setup = {"AT", "ATE1", "ATV1", "ATQ0", "ATX4", "AT&F"};
      EXPECT_TRUE(std::search(cmds.begin(), cmds.end(), setup.begin(), setup.end()) != cmds.end());
      EXPECT_EQ(cmds.back(), host ? "ATA" : "ATDT5551234");
      const std::vector<std::string>& res = link_results_[i];
      ASSERT_GE(res.size(), 1u);
      EXPECT_EQ(res.back(), kModemConnectWord);
      if (host) {
        ASSERT_GE(res.size(), 2u);
        EXPECT_EQ(res[res.size() - 2], "RING") << "the ring came before the connect answer";
      }
    }
  }
  // The test's doing on the standing link starts here: what the modems took so far is kept.
  void mark_link() {
    for (uint32_t s = 0; s < 2; ++s) {
      link_commands_[s] = modems_[s].commands;
      link_results_[s] = modems_[s].results;
    }
  }
  static bool hung_up_after(const std::vector<std::string>& cmds, size_t from) {
    // The hang-up service: the attention, the hang-up command, then the modem set up again.
    const std::vector<std::string> seq = {"AT", "ATH0", "AT", "ATE1", "ATV1", "ATQ0", "ATX4", "AT&C1&D2"};
    return from <= cmds.size() && std::search(cmds.begin() + static_cast<long>(from), cmds.end(), seq.begin(), seq.end()) != cmds.end();
  }

  RelayModem modems_[2];
  Side sides_[2];
  bool connected_ = false;
  std::vector<std::string> link_commands_[2], link_results_[2];
};

const CableRole kModemHost{true, "Amy", 0, false};
const CableRole kModemGuest{false, "Bartholomew", 0, false};

TEST_F(ModemPairTest, LeftWithTheCarrierUpBothModemsAreHungUpAfterTheClose) {
  run_modem_pair(
      {kModemHost, kModemGuest},
      [&] {
        mark_link();
        return std::array<char, 2>{'l', 'l'};
      },
      [&] { return hung_up_after(modems_[0].commands, link_commands_[0].size()) &&
                   hung_up_after(modems_[1].commands, link_commands_[1].size()); });
  ASSERT_TRUE(connected_) << "the modems connected";
  expect_linked();
  for (uint32_t i = 0; i < 2; ++i) {
    SCOPED_TRACE(i);
    const ModemAfter& a = sides_[i].after;
    EXPECT_EQ(a.abort_before, 0u) << "the link stood until it was left";
    EXPECT_EQ(a.alive_before, 1u) << "the modem line was up until it was left";
    EXPECT_EQ(a.abort, 1u) << "the link left";
    EXPECT_EQ(a.alive, 0u) << "the line closed";
    // The close queues the first port for the hang-up service; the service tick may already have
    // served it by the time the program reads the word back (a slow build), so only the first
    // port may be queued, and the hang-up itself is checked on the modem's commands below.
    EXPECT_EQ(a.hang_up_ports & ~1u, 0u) << "only the first port waits for the hang-up service";
    EXPECT_TRUE(hung_up_after(modems_[i].commands, link_commands_[i].size())) << "the modem was hung up after the close";
  }
}

TEST_F(ModemPairTest, ASideWhoseCarrierDropsLosesTheChannel) {
  for (const uint32_t dropped : {1u, 0u}) {
    SCOPED_TRACE(dropped == 0 ? "the host's carrier drops" : "the joining machine's carrier drops");
    fresh_pair();
    for (RelayModem& m : modems_) m = RelayModem{};
    for (Side& s : sides_) s = Side{};
    connected_ = false;
    run_modem_pair(
        {kModemHost, kModemGuest},
        [&] {
          mark_link();
          pair_->close_side(dropped);
          std::array<char, 2> orders{'n', 'n'};
          orders[dropped] = 'c';
          return orders;
        },
        [] { return true; });
    ASSERT_TRUE(connected_);
    expect_linked();
    const ModemAfter& lost = sides_[dropped].after;
    EXPECT_EQ(lost.abort, 1u) << "the link was lost";
    EXPECT_EQ(lost.alive, 0u) << "the modem line closed";
    if (dropped == 0) {
      EXPECT_EQ(lost.connections, 0u) << "the host's one connection counted down";
    }
    const ModemAfter& other = sides_[1 - dropped].after;
    EXPECT_EQ(other.abort, 0u) << "the other side's carrier stands";
    EXPECT_EQ(other.mode_word, 3u);
  }
}

// A short lockstep race over the modem line: every step's words and both-flags equal, on both
// machines, those of the same race run in one program without a link (shifted by the two primed
// slots); the link stands after it.
TEST_F(ModemPairTest, TwoProgramsRaceInLockstepOverTheModemLine) {
  CableRole host = kModemHost, guest = kModemGuest;
  host.race = guest.race = true;
  run_modem_pair(
      {host, guest},
      [&] {
        mark_link();
        return std::array<char, 2>{'n', 'n'};
      },
      [] { return true; });
  ASSERT_TRUE(connected_);
  expect_linked();
  RaceLog ref{};
  run_guest([&](GuestCpuState&) { ref = race_reference(2); });
  EXPECT_TRUE(race_lively(ref, 2));
  const RaceLog want = race_shifted(ref, 2);
  for (uint32_t i = 0; i < 2; ++i) {
    SCOPED_TRACE(i == 0 ? "host" : "joining machine");
    const CableReport& r = sides_[i].report;
    ASSERT_EQ(r.raced, 1u);
    EXPECT_EQ(r.abort_after_race, 0u);
    EXPECT_GT(r.frames_received, kRaceWords) << "the other machine's words came through the modems";
    for (uint32_t s = 0; s < kRaceSteps; ++s) {
      EXPECT_TRUE(r.steps[s] == want[s]) << "step " << s << ": " << race_text(r.steps[s]) << " expected "
                                         << race_text(want[s]);
    }
    EXPECT_EQ(race_log_hash(r.steps), race_log_hash(want));
    EXPECT_EQ(sides_[i].after.abort, 0u) << "the link stands after the race";
  }
}

}  // namespace
}  // namespace cable_test
#endif
