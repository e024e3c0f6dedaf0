// A linked race's control exchange between programs on this machine: the first hosts, the others
// (forked children) join over IPX; every program opens the game's channel with the link code's
// own endpoint set-up (its receive, lost and wait routines) and primes its rings as the race does;
// then the lockstep runs: every control tick each program reads its player's control word from
// its scripted keys through the controls' own reading and hands it to the link code's tick (a
// guest sends it to the host, the host puts its own and broadcasts every racer's word), and every
// race step takes every player's word out of the rings. Every message crosses real UDP on loopback
// on the real clock of each program.
//
// The reference is the same race in one program without a link: every script's words fed
// straight into the rings and taken by the same step. Host and guests take identical words at
// every step; they are the reference's once shifted by the two primed slots (neutral words first).
// Two racers, three racers, a racer killed mid-race (out flag and 999999 on the host and the other
// guest, the lost word for it from then on, the others' words unchanged), a guest that throws
// every kind of malformed message at the host between its words (the words unchanged, one log
// line), and a guest that takes no steps while the host keeps broadcasting (its ring overruns and
// it gives the link up).
#include <gtest/gtest.h>

#ifndef _WIN32
#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <array>
#include <cstdio>
#include <functional>
#include <string>

#include "game/controls/controls_car_fields.h"
#include "game/controls/controls_drive.h"
#include "game/controls/controls_keys.h"
#include "game/flow/flow_config.h"
#include "game/flow/flow_race_config.h"
#include "game/lib/sys/sys_thread.h"
#include "game/link/session/link_calls.h"
#include "game/link/session/link_session.h"
#include "tests/game/link/lockstep_race.h"
#include "tests/game/link/net/net_program_fixture.h"
#include "tests/kit/captured_log.h"
#include "tests/kit/synthetic_pe.h"

namespace net_test {
namespace link_race {
namespace {

using namespace lockstep_race;  // the race's script, steps and hashes

constexpr char kGo = 'g', kOpen = 'o', kRace = 'r', kOverrun = 'v', kLie = 'y', kKill = 'k';
constexpr char kJoined = 'J', kOpened = 'O', kRaced = 'R', kGaveUp = 'G', kKilled = 'K';
constexpr uint32_t kRaceKillTick = 12;  // the killed racer's last word is the one before

enum GuestResult : int {
  kGuestOk = 0,
  kGuestNoOrder = 10,
  kGuestStartFailed = 11,
  kGuestNotFound = 12,
  kGuestJoinRefused = 13,
  kGuestChannelRefused = 14,
  kGuestNoBroadcast = 15,
  kGuestLogNotSent = 16,
  kGuestDidNotGiveUp = 17,
  kGuestStopped = 99,
};

// What a lying guest sends to the host besides its words: every kind with lengths its kind does
// not take, the kinds only the host sends (a configuration chunk numbered 9, a player list naming
// receiver 40, the whole settings block, every racer's words), and kinds 11 and -1.
std::vector<std::vector<uint8_t>> race_lies() {
  auto message = [](int16_t kind, uint32_t length) {
    std::vector<uint8_t> m(length, 0);
    for (uint32_t i = 2; i < length; ++i) m[i] = static_cast<uint8_t>(0x5A + 7 * i);
    if (length >= 1) m[0] = static_cast<uint8_t>(kind);
    if (length >= 2) m[1] = static_cast<uint8_t>(static_cast<uint16_t>(kind) >> 8);
    return m;
  };
  const uint32_t right[kLinkKindCount] = {kPlayerSetupBytes, 2, 4, 8, 4, 4, 223, 6, kLinkPlayerListBytes, 13,
                                          kLinkOutFlagsBytes};
  std::vector<std::vector<uint8_t>> lies;
  for (uint32_t k = 0; k < kLinkKindCount; ++k) {
    const auto kind = static_cast<int16_t>(k);
    for (uint32_t length : {1u, 3u, right[k] - 1, right[k] + 1, 250u}) {
      if (k == kKindRaceConfig && length >= 4) continue;  // a chunk's length: sent below as the host's kind
      if (k == kKindRaceSettings && length == kLinkSettingsBytes - 1) continue;
      lies.push_back(message(kind, length));
    }
  }
  std::vector<uint8_t> chunk = message(kKindRaceConfig, 12);
  chunk[2] = 9;  // chunk 9
  lies.push_back(chunk);
  std::vector<uint8_t> list = message(kKindPlayerList, kLinkPlayerListBytes);
  for (uint32_t i = 0; i < kLinkPlayerListBytes - 6; ++i) list[2 + i] = static_cast<uint8_t>(i % 9 == 8 ? 0 : 'a' + i % 9);
  list[kPlRacers] = 2;
  list[kPlWatchers] = 1;
  list[kPlReceiver] = 40;
  lies.push_back(list);
  lies.push_back(message(kKindRaceSettings, kLinkSettingsBytes));
  lies.push_back(message(kKindControls, 18));
  lies.push_back(message(11, 4));
  lies.push_back(message(-1, 4));
  lies.push_back(message(-1, 250));
  return lies;
}

// What a guest reports at the end: its steps, and every player's out flag and race time.
struct GuestLog {
  RaceLog steps;
  uint32_t out_flag[kRaceMostPlayers];
  uint32_t race_time[kRaceMostPlayers];
};

class NetLinkRace : public NetProgramTest {
 protected:
  // Other programs on this machine may host sessions of their own at the same time: this one's
  // name is its own, and the search stops only at it.
  void SetUp() override {
    NetProgramTest::SetUp();
    name_ = "Link race " + std::to_string(getpid());
    FakeRoutine& found = fake_routine(kFoundRoutine);
    found.body = [this](GuestCpuState& c) {
      const bool ours = net_text(arg<1>(c) + kDescName, kDescNameBytes) == name_;
      if (ours) guest_write(kFoundAddress, net_bytes(arg<3>(c), kSessAddressBytes).data(), kSessAddressBytes);
      c.eax = ours ? 0 : 1;
    };
  }
  uint32_t race_description() const {
    const uint32_t d = description(4);
    for (uint32_t i = 0; i < kDescNameBytes; ++i) guest_w8(d + kDescName + i, 0);
    guest_string_write(d + kDescName, name_.c_str());
    return d;
  }

  // The program's start-up with the link code's session: the machinery as the other network
  // programs start it, the link code's three mutexes, the session set up on the game's one
  // LinkSession.
  uint32_t start_link(const std::string& name) {
    if (call_routine(kMemInit, {64, 0x200000, 0, 0, 0}) == 0) return 0;
    call_routine(kThreadModuleInit, {0});
    call_routine(kTickStart, {kTicksPerSecond});
    op(kSessChannelsInit, {});
    guest_w32(kSessPlayerTimeout, 5 * kTicksPerSecond);
    guest_w32(kSessPingInterval, kTicksPerSecond / 2);
    guest_w32(kSessKeepaliveTicks, 30 * kTicksPerSecond);
    guest_w32(kNetLogEcho, 0);
    GuestCpuState& c = *guest_running;
    c.eax = text(15, "IPX network");
    call_routine(kXportRegisterIpx, {});
    for (uint32_t handle : {kLinkMutex, kLinkChatMutex, kLinkControlMutex}) {
      guest_w32(handle, call_routine(kThreadCreateMutex, {}));
      if (guest_r32(handle) == 0) return 0;
    }
    // The program image's table of the kinds' receive routines, bound as the loader binds it.
    for (uint32_t k = 0; k < kLinkKindCount; ++k) guest_w32(kLinkKindHandlers + 4 * k, kSyntheticKindHandlers[k]);
    placement_bind_image(link_session_image_bound, link_session_image_bound_count);
    link_session_stand_in_write();
    return op(kSessOpInit, {kLinkSession, kAppId, kIpxTransportType + kTransportId, text(0, "d" + name), text(1, name)});
  }
  static uint32_t link_hosted() { return guest_r32(kLinkSession + kLsHostedSession); }

  // The game's channel to `peer` on racer endpoint `slot`, set up by the link code and opened.
  uint32_t open_game_channel(uint32_t peer, uint32_t slot) {
    GuestCpuState& c = *guest_running;
    c.eax = kLinkSession;
    c.edx = peer;
    c.ebx = slot;
    c.ecx = 1;
    call_routine(kLinkSetupEndpoint, {});
    const uint32_t endpoint = c.eax;
    if (endpoint != link_racer_endpoint(slot)) return 0;
    return op(kSessOpOpenChannel, {endpoint, 32, 0, 250, 6});
  }

  // The race's words as the flow and the race set them: the racers, this machine's role and
  // number, the rings reset and primed and in use, the scripted keys.
  void race_setup(bool linked, bool host, uint32_t local) {
    guest_w16(kLinkModeWord, linked ? 1 : 0);
    guest_w16(rs(130), host ? 1 : 0);
    guest_w32(kRaceHosting, host ? 1 : 0);
    guest_w16(kLinkAbort, 0);
    guest_w16(kLinkWatchOnly, 0);
    guest_w16(rs(kRsRaceType), 1);  // a single race: a lost racer is retired from it
    guest_w16(kLinkPlayerList + kPlRacers, static_cast<uint16_t>(players_));
    guest_w16(kLinkPlayerList + kPlWatchers, 0);
    guest_w16(kLinkPlayerList + kPlReceiver, static_cast<uint16_t>(local));
    guest_w32(kLocalPlayerIndex, local);
    guest_w32(rc(kRcPlayers), players_);
    guest_w32(rc(kRcRacingCars), players_);
    guest_w32(rc(kRcLinked), linked ? 1 : 0);
    guest_w32(kLinkedPlay, linked ? 1 : 0);
    guest_w32(kLinkDelaySetting, 0);
    for (uint32_t a : {kRaceTimerTick, kTimerHold, kPacingStop}) guest_w32(a, 0);
    for (uint32_t p = 0; p < kLinkMaxRacers; ++p) guest_w16(kLinkOutFlags + 2 * p, 0);
    if (linked && host) {
      for (uint32_t p = 1; p < players_; ++p) {
        guest_w32(kLinkPlacedWords + kLinkPlacedEndpoints + 4 * p, link_racer_endpoint(p - 1));
      }
      guest_w32(kLinkConnectionCount, players_ - 1);
      guest_w16(kLinkRacerSlotsTaken, static_cast<uint16_t>(players_));
    }
    GuestCpuState& c = *guest_running;
    for (uint32_t p = 0; p < kLinkMaxRacers; ++p) {
      c.eax = link_ring(p);
      call_routine(kCtlResetInputRing, {});
      c.eax = link_ring(p);
      call_routine(kCtlPrimeInputRing, {});
      guest_w32(link_race_time(p), 0);
    }
    for (uint32_t p = 0; p < players_; ++p) guest_w32(link_ring(p) + kRingInUse, 1);
    for (uint32_t p = 0; p < players_; ++p) {
      for (uint32_t d = 0; d < 3; ++d) guest_w32(kPlayerDevices + kPlayerDevicesBytes * p + 4 * d, 0);
      guest_w8(kPlayerTransmission + kPlayerSetupBytes * p, 1);
    }
    for (uint32_t s = 0; s < kRaceKeySlots; ++s) guest_w32(kKeyBindings + 4 * s, kRaceKeyScan + s);
  }
  static void hold_keys(uint32_t keys) {
    for (uint32_t s = 0; s < kRaceKeySlots; ++s) guest_w8(kKeyStateTable + kRaceKeyScan + s, (keys >> s) & 1);
    for (uint32_t scan : kRaceBothGearsScans) guest_w8(kKeyStateTable + scan, (keys >> kRaceKeySlots) & 1);
  }
  // The controls' reading of `player`'s word at tick k.
  uint32_t read_word(uint32_t player, uint32_t k) {
    hold_keys(race_keys(player, k));
    return call_routine(kCtlReadDrivingControls, {}) & 0xFFFF;
  }
  StepRecord take_step(uint32_t s) {
    GuestCpuState& c = *guest_running;
    c.eax = 2 * s;
    call_routine(kLinkWaitTickControls, {});
    StepRecord r{};
    for (uint32_t p = 0; p < players_; ++p) {
      r.word[p] = guest_r32(kStepControlWords + 4 * p);
      r.both[p] = guest_r32(kLinkBothFlags + 4 * p);
    }
    return r;
  }
  void tick_controls(uint32_t player, uint32_t k) {
    hold_keys(race_keys(player, k));
    call_routine(kLinkTickControls, {});
  }
  static uint32_t counter(uint32_t p) { return guest_r32(link_ring(p) + kRingCounter); }
  // The host's broadcast of tick k has reached this guest: every ring is one word further.
  static bool broadcast_in(uint32_t k) { return counter(0) >= 2 * (kRacePrimed + k + 1); }

  // The same race in one program without a link: every script's words into the rings.
  // (Runs in the host program's guest run, before its start-up.)
  RaceLog reference() {
    RaceLog log{};
    GuestCpuState& c = *guest_running;
    race_setup(false, true, 0);
    for (uint32_t k = 0; k < kRaceWords; ++k) {
      for (uint32_t p = 0; p < players_; ++p) {
        guest_w32(kLocalPlayerIndex, p);
        const uint32_t w = read_word(p, k);
        c.eax = link_ring(p);
        c.edx = w;
        call_routine(kLinkRingPut, {});
      }
      guest_w32(kLocalPlayerIndex, 0);
      log[k] = take_step(k);
    }
    return log;
  }

  // A guest program, racer `number`: joins, opens the channel, races; writes its log to `reports`
  // at the end.
  int guest_main(uint32_t number, int orders, int reports) {
    char go = 0;
    if (read(orders, &go, 1) != 1 || go != kGo) return kGuestNoOrder;
    fcntl(orders, F_SETFL, O_NONBLOCK);
    int result = kGuestOk;
    auto report = [&](char r) { return write(reports, &r, 1) == 1; };
    auto next_order = [&](double seconds) {
      char order = 0;
      serve_until([&] { return read(orders, &order, 1) >= 0; }, seconds);
      return order;
    };
    try {
      run_guest([&](GuestCpuState&) {
        result = [&]() -> int {
          if (start_link("Guest" + std::to_string(number)) != 1) return kGuestStartFailed;
          found_.clear();
          if (op(kSessOpEnumSessions, {kLinkSession, kFoundRoutine, 20 * kTicksPerSecond}) != 1) return kGuestNotFound;
          if (static_cast<int32_t>(op(kSessOpJoin, {kLinkSession, kFoundAddress, text(3, "")})) != kSessJoined) {
            return kGuestJoinRefused;
          }
          report(kJoined);
          if (next_order(120.0) != kOpen) return kGuestNoOrder;
          if (open_game_channel(kLinkSession + kLsHostAddress, 0) != 1) return kGuestChannelRefused;
          report(kOpened);
          const char race = next_order(120.0);
          if (race != kRace && race != kOverrun && race != kLie && race != kKill) return kGuestNoOrder;
          race_setup(true, false, number);
          if (race == kOverrun) {
            // Words go out, the host's broadcasts come back, but no step takes them.
            for (uint32_t k = 0; k < 80 && !link_aborted(); ++k) {
              tick_controls(number, k);
              serve_until([&] { return link_aborted() || broadcast_in(k); }, 30.0);
            }
            if (!link_aborted()) return kGuestDidNotGiveUp;
            report(kGaveUp);
            serve_for(1.0);
            return kGuestOk;
          }
          GuestLog log{};
          const std::vector<std::vector<uint8_t>> lies = race_lies();
          for (uint32_t k = 0; k < kRaceWords; ++k) {
            if (race == kKill && k == kRaceKillTick) {
              report(kKilled);
              raise(SIGKILL);  // gone mid-race, without a word to anyone
            }
            if (race == kLie) {
              // Between its words, straight to the channel: the message layer would not send them.
              for (uint32_t i = k; i < lies.size(); i += kRaceWords) {
                guest_write(kMessage, lies[i].data(), static_cast<uint32_t>(lies[i].size()));
                op(kSessSend, {link_racer_endpoint(0), kMessage, static_cast<uint32_t>(lies[i].size())});
              }
            }
            tick_controls(number, k);
            if (!serve_until([&] { return broadcast_in(k); }, 60.0)) return kGuestNoBroadcast;
            log.steps[k] = take_step(k);
          }
          for (uint32_t s = kRaceWords; s < kRaceSteps; ++s) log.steps[s] = take_step(s);
          for (uint32_t p = 0; p < kRaceMostPlayers; ++p) {
            log.out_flag[p] = guest_r16(kLinkOutFlags + 2 * p);
            log.race_time[p] = guest_r32(link_race_time(p));
          }
          if (write(reports, &log, sizeof log) != static_cast<ssize_t>(sizeof log)) return kGuestLogNotSent;
          report(kRaced);
          serve_for(1.0);  // the last acknowledgements
          return kGuestOk;
        }();
      });
    } catch (const FatalStop& stop) {
      std::fprintf(stderr, "guest stopped: %s\n", stop.message.c_str());
      return kGuestStopped;
    } catch (...) {
      return kGuestStopped;
    }
    return result;
  }

  struct GuestProgram {
    pid_t pid = -1;
    int orders = -1, reports = -1;
    bool ended = false;
    int status = -1;
    bool killed = false;  // its end is a kill, not an exit
  };
  // The address the host's session holds for the member named `name`; false when none.
  static bool member_address(const std::string& name, uint32_t to) {
    for (uint32_t i = 0; i < 3; ++i) {
      const uint32_t slot = link_hosted() + kHsSlots + kSlotBytes * i;
      if ((guest_r32(link_hosted() + kHsMask) & (1u << i)) == 0) continue;
      if (net_text(slot + kSlotRecord + kPlayerRecordName, kPlayerRecordNameBytes) != name) continue;
      guest_write(to, net_bytes(slot + kSlotRecord + kPlayerAddress, kSessAddressBytes).data(), kSessAddressBytes);
      return true;
    }
    return false;
  }

  // Hosts, forks players_-1 guests (one at a time: each opens its transport only once the one
  // before has joined), opens every channel; gives guest g the order `race_order(g)`; then runs
  // `race` in the host's guest run.
  template <typename Orders, typename Race>
  void with_guests(Orders race_order, Race race) {
    struct sigaction ignore {}, kept {};
    ignore.sa_handler = SIG_IGN;
    sigaction(SIGPIPE, &ignore, &kept);
    guests_.assign(players_ - 1, GuestProgram{});
    for (uint32_t g = 1; g < players_; ++g) {
      int orders[2], reports[2];
      ASSERT_EQ(pipe(orders), 0);
      ASSERT_EQ(pipe(reports), 0);
      const pid_t child = fork();
      ASSERT_GE(child, 0);
      if (child == 0) {
        close(orders[1]);
        close(reports[0]);
        for (uint32_t h = 1; h < g; ++h) {
          close(guests_[h - 1].orders);
          close(guests_[h - 1].reports);
        }
        _exit(guest_main(g, orders[0], reports[1]));
      }
      close(orders[0]);
      close(reports[1]);
      fcntl(reports[0], F_SETFL, O_NONBLOCK);
      guests_[g - 1].pid = child;
      guests_[g - 1].orders = orders[1];
      guests_[g - 1].reports = reports[0];
    }
    auto order = [&](uint32_t g, char o) { ASSERT_EQ(write(guests_[g - 1].orders, &o, 1), 1); };
    run_guest([&](GuestCpuState&) {
      if (before_) before_();
      ASSERT_EQ(start_link("Host"), 1u);
      ASSERT_EQ(op(kSessOpHost, {kLinkSession, race_description(), text(2, ""), 0}), 1u);
      ASSERT_NE(link_hosted(), 0u);
      for (uint32_t g = 1; g < players_; ++g) {
        order(g, kGo);
        ASSERT_EQ(next_report(g), kJoined) << "guest " << g;
      }
      for (uint32_t g = 1; g < players_; ++g) {
        ASSERT_TRUE(member_address("Guest" + std::to_string(g), kPeerAddress)) << "guest " << g;
        order(g, kOpen);
        ASSERT_EQ(open_game_channel(kPeerAddress, g - 1), 1u) << "guest " << g;
        ASSERT_EQ(next_report(g), kOpened) << "guest " << g;
      }
      race_setup(true, true, 0);
      for (uint32_t g = 1; g < players_; ++g) order(g, race_order(g));
      race();
    });
    for (GuestProgram& p : guests_) close(p.orders);
    for (GuestProgram& p : guests_) {
      for (int i = 0; i < 300 && !p.ended; ++i) {
        p.ended = waitpid(p.pid, &p.status, WNOHANG) == p.pid;
        if (!p.ended) usleep(100000);
      }
      if (!p.ended) {
        kill(p.pid, SIGKILL);
        waitpid(p.pid, &p.status, 0);
      }
      close(p.reports);
    }
    sigaction(SIGPIPE, &kept, nullptr);
    for (uint32_t g = 1; g < players_; ++g) {
      const GuestProgram& p = guests_[g - 1];
      SCOPED_TRACE(g);
      ASSERT_TRUE(p.ended) << "the guest did not finish";
      if (p.killed) {
        EXPECT_TRUE(WIFSIGNALED(p.status));
      } else {
        ASSERT_TRUE(WIFEXITED(p.status));
        EXPECT_EQ(WEXITSTATUS(p.status), kGuestOk);
      }
    }
  }
  // Reads `n` bytes of guest g's reports, serving meanwhile; false when they did not come.
  bool read_reports(uint32_t g, void* to, size_t n, double seconds = 120.0) {
    GuestProgram& p = guests_[g - 1];
    size_t got = 0;
    auto* bytes = static_cast<uint8_t*>(to);
    serve_until(
        [&] {
          const ssize_t r = read(p.reports, bytes + got, n - got);
          if (r > 0) got += static_cast<size_t>(r);
          if (got == n) return true;
          if (!p.ended) p.ended = waitpid(p.pid, &p.status, WNOHANG) == p.pid;
          return p.ended && r <= 0;
        },
        seconds);
    return got == n;
  }
  char next_report(uint32_t g, double seconds = 120.0) {
    char r = 0;
    return read_reports(g, &r, 1, seconds) ? r : 0;
  }

  // The host's side of the race with `race_order(g)` for guest g; the guests' logs come back.
  // Guest `killed` (0: none) ends at tick kRaceKillTick: from there on the host waits until it
  // knows the racer lost, then races on without its words.
  template <typename Orders>
  void host_race(Orders race_order, uint32_t killed, RaceLog& host, std::vector<GuestLog>& logs, std::vector<bool>& got) {
    logs.assign(players_, GuestLog{});
    got.assign(players_, false);
    with_guests(race_order, [&] {
      for (uint32_t k = 0; k < kRaceWords; ++k) {
        for (uint32_t g = 1; g < players_; ++g) {
          if (g == killed && k == kRaceKillTick) {
            EXPECT_EQ(next_report(g), kKilled);
            guests_[g - 1].killed = true;
            EXPECT_TRUE(serve_until([&] { return guest_r32(link_ring(g) + kRingLost) != 0; }, 60.0))
                << "the host learns that racer " << g << " is lost";
          }
          if (g == killed && k >= kRaceKillTick) continue;
          // Guest g's word of tick k in its ring before the host's own tick broadcasts it.
          ASSERT_TRUE(serve_until([&] { return counter(g) >= 2 * (kRacePrimed + k + 1); }, 60.0))
              << "guest " << g << " word " << k;
        }
        tick_controls(0, k);
        host[k] = take_step(k);
      }
      for (uint32_t s = kRaceWords; s < kRaceSteps; ++s) host[s] = take_step(s);
      for (uint32_t g = 1; g < players_; ++g) {
        if (g == killed) continue;
        got[g] = read_reports(g, &logs[g], sizeof logs[g]);
        EXPECT_EQ(next_report(g), kRaced);
      }
    });
  }

  uint32_t players_ = 2;
  std::string name_;  // the hosted session's name
  std::vector<GuestProgram> guests_;
  std::function<void()> before_;  // runs in the host's guest run before its start-up
};

// The script is not flat: the race's words change from tick to tick, the players differ and the
// both-flags come now and then.
void expect_lively(const RaceLog& ref, uint32_t players) {
  uint32_t changes = 0, boths = 0;
  for (uint32_t s = 1; s < kRaceWords; ++s) changes += ref[s].word[0] != ref[s - 1].word[0] ? 1 : 0;
  for (uint32_t s = 0; s < kRaceWords; ++s) {
    for (uint32_t p = 0; p < players; ++p) boths += ref[s].both[p];
  }
  EXPECT_GT(changes, kRaceWords / 2);
  EXPECT_GT(boths, 0u);
  for (uint32_t p = 1; p < players; ++p) EXPECT_NE(ref[0].word[0], ref[0].word[p]);
}

// Every guest's steps are the host's; the host's are the reference's shifted by the primed slots
// (neutral words first), the killed racer's from its last word on the lost word.
void expect_streams(const RaceLog& ref, const RaceLog& host, const std::vector<GuestLog>& logs,
                    const std::vector<bool>& got, uint32_t players, uint32_t killed) {
  expect_lively(ref, players);
  uint64_t host_hash = kRaceHashStart, expected_hash = kRaceHashStart;
  for (uint32_t s = 0; s < kRaceSteps; ++s) {
    SCOPED_TRACE(s);
    StepRecord expected{};
    for (uint32_t p = 0; p < players; ++p) {
      if (s < kRacePrimed) {
        expected.word[p] = kControlNeutral;
      } else if (killed != 0 && p == killed && s >= kRaceKillTick + kRacePrimed) {
        expected.word[p] = static_cast<uint32_t>(static_cast<int32_t>(static_cast<int16_t>(kControlLost)));
      } else {
        expected.word[p] = ref[s - kRacePrimed].word[p];
        expected.both[p] = ref[s - kRacePrimed].both[p];
      }
    }
    EXPECT_TRUE(host[s] == expected) << race_text(host[s]) << " expected " << race_text(expected);
    host_hash = race_hash(host[s], host_hash);
    expected_hash = race_hash(expected, expected_hash);
  }
  EXPECT_EQ(host_hash, expected_hash);
  for (uint32_t g = 1; g < players; ++g) {
    if (g == killed) continue;
    SCOPED_TRACE(g);
    ASSERT_TRUE(got[g]) << "the guest's log";
    uint64_t guest_hash = kRaceHashStart;
    for (uint32_t s = 0; s < kRaceSteps; ++s) {
      EXPECT_TRUE(logs[g].steps[s] == host[s]) << s << ": " << race_text(logs[g].steps[s]) << " host " << race_text(host[s]);
      guest_hash = race_hash(logs[g].steps[s], guest_hash);
    }
    EXPECT_EQ(guest_hash, host_hash);
  }
}

TEST_F(NetLinkRace, HostAndGuestTakeTheReferencesWordsShiftedByThePrimedSlots) {
  SKIP_UNLESS_BROADCAST();
  RaceLog ref{}, host{};
  std::vector<GuestLog> logs;
  std::vector<bool> got;
  before_ = [&] { ref = reference(); };
  host_race([](uint32_t) { return kRace; }, 0, host, logs, got);
  expect_streams(ref, host, logs, got, players_, 0);
  EXPECT_FALSE(guest_r16(kLinkAbort) != 0);
}

TEST_F(NetLinkRace, ThreeRacersTakeTheSameWords) {
  SKIP_UNLESS_BROADCAST();
  players_ = 3;
  RaceLog ref{}, host{};
  std::vector<GuestLog> logs;
  std::vector<bool> got;
  before_ = [&] { ref = reference(); };
  host_race([](uint32_t) { return kRace; }, 0, host, logs, got);
  expect_streams(ref, host, logs, got, players_, 0);
  for (uint32_t p = 0; p < players_; ++p) {
    EXPECT_EQ(logs[1].out_flag[p] + logs[2].out_flag[p], 0u);
    EXPECT_EQ(guest_r16(kLinkOutFlags + 2 * p), 0u);
  }
}

TEST_F(NetLinkRace, ARacerKilledMidRaceIsOutEverywhereAndTheOthersRaceOn) {
  SKIP_UNLESS_BROADCAST();
  players_ = 3;
  RaceLog ref{}, host{};
  std::vector<GuestLog> logs;
  std::vector<bool> got;
  before_ = [&] { ref = reference(); };
  host_race([](uint32_t g) { return g == 2 ? kKill : kRace; }, 2, host, logs, got);
  expect_streams(ref, host, logs, got, players_, 2);
  EXPECT_EQ(guest_r16(kLinkAbort), 0u) << "the host races on";
  EXPECT_EQ(guest_r16(kLinkOutFlags + 4), 1u);
  EXPECT_EQ(guest_r32(link_race_time(2)), static_cast<uint32_t>(kLinkOutRaceTime));
  EXPECT_EQ(guest_r16(kLinkOutFlags + 2), 0u);
  EXPECT_EQ(guest_r32(link_race_time(1)), 0u);
  // The host's out flags reached the other guest.
  EXPECT_EQ(logs[1].out_flag[2], 1u);
  EXPECT_EQ(logs[1].race_time[2], static_cast<uint32_t>(kLinkOutRaceTime));
  EXPECT_EQ(logs[1].out_flag[0] + logs[1].out_flag[1], 0u);
  EXPECT_EQ(logs[1].race_time[1], 0u);
}

TEST_F(NetLinkRace, ALyingGuestsMessagesChangeNoWordOfTheRaceAndAreLoggedOnce) {
  SKIP_UNLESS_BROADCAST();
  CapturedLog log;
  RaceLog ref{}, host{};
  std::vector<GuestLog> logs;
  std::vector<bool> got;
  before_ = [&] { ref = reference(); };
  host_race([](uint32_t) { return kLie; }, 0, host, logs, got);
  expect_streams(ref, host, logs, got, players_, 0);
  EXPECT_FALSE(race_lies().empty());
  // One line for the channel, however many it sent.
  EXPECT_EQ(log.count_containing("from channel 0 is dropped"), 1u) << log.text();
}

TEST_F(NetLinkRace, AGuestThatTakesNoStepsOverrunsItsRingAndGivesTheLinkUp) {
  SKIP_UNLESS_BROADCAST();
  with_guests([](uint32_t) { return kOverrun; }, [&] {
    uint32_t k = 0;
    bool gave_up = false;
    char r = 0;
    for (; k < 80 && !gave_up; ++k) {
      // Each guest word that arrives is answered by the host's tick; the host takes its steps.
      const bool came = serve_until(
          [&] {
            if (read(guests_[0].reports, &r, 1) == 1) gave_up = r == kGaveUp;
            return gave_up || counter(1) >= 2 * (kRacePrimed + k + 1);
          },
          30.0);
      if (gave_up || !came) break;
      tick_controls(0, k);
      take_step(k);
    }
    EXPECT_TRUE(gave_up) << "the guest gave the link up";
    // The ring's 64 slots: the primed two and 62 broadcasts fill it; the next broadcast overruns.
    EXPECT_EQ(k, kInputRingSlots - kRacePrimed + 1);
    EXPECT_FALSE(link_aborted()) << "the host races on";
  });
}

}  // namespace
}  // namespace link_race
}  // namespace net_test
#endif
