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
// Two racers, three racers, three racers and a watcher (it drives nothing and takes every racer's
// words as they do), a watcher whose receive path loses a seeded share of the channel's datagrams
// (the channel sends them again: the same race), a racer killed mid-race (out flag and 999999 on
// the host and the other guest, the lost word for it from then on, the others' words unchanged), a
// guest that throws every kind of malformed message at the host between its words (the words
// unchanged, one log line), and a guest that takes no steps while the host keeps broadcasting (its
// ring overruns and it gives the link up). A host that drops off the network mid-race, and a
// watcher whose LAN loses every channel datagram from a tick on: the guests' channels to the host
// run out of life and each gives the link up (abort, the host out with 999999), its race steps
// going on with the absent words at once.
//
// The race start as the front end and then the launcher, the set-up and the race routine run it:
// the host's list of the machines giving each its number, barriers 2, 6 and 7,
// the handshake that sets the link delay from the slowest round trip, the set-ups and the host's
// configuration; with four programs (as many as the LAN transport lets run on one machine), and
// with twelve (the host, seven more racers and four watchers), each in a network namespace of its
// own, their transports' datagrams carried by the test's own segment (where the system lets a
// program take a namespace).
//
// The in-race menu's chat item on both machines: each line, typed through the host's key path,
// reaches the other's chat ring once; both meet at the barrier and race on in step.
//
// Between two races of an event the programs take the front end's settings steps: a racer's
// new car reaches the host's block and every machine's per-player cars (a watcher's too); a racer
// that leaves makes the host renumber the others, and every machine that stays ends with the same
// list, each racer's own series points and car under its new number; the next race's set-up chain
// then gives both the host's configuration with the racer's set-up and result name at that number.

#include <gtest/gtest.h>

#ifndef _WIN32
#include <fcntl.h>
#include <sched.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <array>
#include <cstdio>
#include <cstring>
#include <functional>
#include <random>
#include <string>

#include "devices/input/host_keys.h"
#include "devices/input/input_guest_pump.h"
#include "devices/net/ipx_socket.h"
#include "game/controls/controls_car_fields.h"
#include "game/controls/controls_drive.h"
#include "game/controls/controls_joy.h"
#include "game/controls/controls_keys.h"
#include "game/flow/flow_config.h"
#include "game/flow/flow_race_config.h"
#include "game/lib/sys/sys_thread.h"
#include "game/link/session/link_calls.h"
#include "game/lib/sys/sys_keyring.h"
#include "game/lib/sys/sys_wnd.h"
#include "game/link/session/link_session.h"
#include "game/link/session/sess_chan_routines.h"
#include "game/link/transport/transport_routines.h"
#include "game/screens/link/link_screens.h"
#include "game/screens/pause_menu/pause_menu.h"
#include "game/screens/pause_menu/pause_menu_neighbours.h"
#include "game/screens/results/results_entries.h"
#include "game/screens/results/results_neighbours.h"
#include "game/screens/results/results_session_options.h"
#include "tests/game/link/lockstep_race.h"
#include "tests/game/link/net/net_program_fixture.h"
#include "host/win32/message_queue.h"
#include "tests/kit/captured_log.h"
#include "tests/kit/contract_fake.h"
#include "tests/kit/contracts/controls_ff_contracts.h"
#include "tests/kit/contracts/fe_race_contracts.h"
#include "tests/kit/contracts/frontend_contracts.h"
#include "tests/kit/contracts/hud_panel_contracts.h"
#include "tests/kit/contracts/hud_release_contracts.h"
#include "tests/kit/contracts/scene_view_contracts.h"
#include "tests/kit/contract_fake.h"
#include "tests/kit/synthetic_pe.h"

namespace net_test {
namespace link_race {
namespace {

using namespace lockstep_race;  // the race's script, steps and hashes

constexpr char kGo = 'g', kOpen = 'o', kRace = 'r', kOverrun = 'v', kLie = 'y', kKill = 'k';
constexpr char kWatch = 'w', kWatchLossy = 'l';  // a watcher's orders: as it is, or losing datagrams
// The front end's orders between two races of an event: take settings steps, pick another car and
// take steps, leave the game, take steps as a watcher; then the end of the steps.
constexpr char kSettle = 's', kChangeCar = 'c', kLeave = 'x', kSettleWatch = 'z', kFinish = 'f';
constexpr char kLeft = 'L', kSettled = 'S', kReady = 'E', kBegin = 'b';
constexpr char kRaceSetup = 'p';  // after the settings: the next race's set-ups and configuration
constexpr int16_t kChangedCar = 11;  // the car a racer changes to
constexpr char kJoined = 'J', kOpened = 'O', kRaced = 'R', kGaveUp = 'G', kKilled = 'K';
constexpr char kMenu = 'm', kCheckpoint = 'q';  // the in-race menu or the checkpoint menu in the race
constexpr char kMenuClosed = 'M';
// A racer whose host drops off the network mid-race; a watcher whose LAN loses every channel
// datagram from a tick of the race on (it says when its loss began).
constexpr char kHostGone = 'h', kWatchHostGone = 'H', kWatchCut = 'u', kCutBegun = 'C';
constexpr uint32_t kRaceHostGoneTick = 15;  // the host's last broadcast is the one before
constexpr uint32_t kRaceCutTick = 17;       // the watcher's first broadcast lost
constexpr char kChat = 't';  // the in-race menu's chat item on both machines
// The race start of the launcher, the set-up and the race routine before the race: a racer's, a
// watcher's.
constexpr char kStart = 'a', kWatchStart = 'A';
constexpr uint32_t kStartDelayUnset = 0x7777;  // the link delay before the handshake sets it
constexpr uint32_t kRaceGiveUpKeepalive = 8;  // seconds of channel silence a guest that may give up allows
constexpr uint32_t kRaceKillTick = 12;  // the killed racer's last word is the one before
// The in-race menu's places: its art (never drawn), the race bitmap, the pointer layer's routines.
constexpr uint32_t kMenuArt = 0x05200000, kMenuBitmap = 0x05300000;
constexpr uint32_t kMenuHideRoutine = 0x404500, kMenuPollRoutine = 0x404600;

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
  kGuestNotSettled = 18,
  kGuestMenuFailed = 19,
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

constexpr uint32_t kRaceWatcherLossSeed = 0x5EED1E55;
// What a machine holds after the race start.
struct StartLog {
  uint32_t barrier[3];  // barriers 2, 6 and 7
  uint32_t handshake;
  uint32_t delay, primed;
  uint32_t local_number;
  uint64_t hash;  // the configuration but its local player number
  uint8_t setup_cars[8];
  uint32_t answer_times[12];  // the host's record of each machine's last handshake step
  uint32_t aborted, connections;
  // The settings steps before: the list adopted, its counts and names, this machine's number.
  uint32_t listed, racers, watchers, number;
  uint64_t names_hash;
};
constexpr uint32_t kRcLinkDelayOffset = 780;
// What a machine saw of the chat from its in-race menu.
struct ChatLog {
  uint32_t result;  // the menu's end (the race goes on, or what it saw)
  uint32_t chat_opened, chat_closed, left_by_key, saw_other_in_chat;
  uint32_t own_name, other_name, own_line, other_line, lines;  // each line's count in the chat ring
};
// What a guest reports at the end: its steps, and every player's out flag and race time.
struct GuestLog {
  RaceLog steps;
  uint32_t out_flag[kRaceMostPlayers];
  uint32_t race_time[kRaceMostPlayers];
  uint32_t lost_datagrams;  // what the watcher's loss filter took away
  uint32_t passed_datagrams;
  uint32_t watch_only;
  // The link given up: the tick at which the race found it (kRaceWords: never), what it left.
  uint32_t gave_up_at;
  uint32_t aborted, host_ring_lost, host_race_time;
  uint32_t silent_ticks;  // tick service ticks from the last host broadcast to the give-up
};

// What a machine holds of the settings exchange once it has settled: the list of machines, the
// per-player cars, the series points and the block as it last adopted or sent it.
struct SettingsLog {
  int16_t racers, watchers, number;
  uint32_t local_player;  // the race configuration's number of the local player
  int16_t cars[8];        // RaceSettings' per-player cars
  int16_t points[8];      // the event's series points
  int16_t block_cars[8];
  char names[8][9];       // the list's racer names
  uint16_t watch_only, aborted;
};
// What a machine holds once the next race's set-up chain has run: the configuration (its players'
// names and cars) and the event's result records that name them.
struct ConfigLog {
  uint32_t players, local_number, linked;
  uint64_t hash;  // the whole configuration but the local player number
  char setup_names[3][9];
  uint8_t setup_cars[3];
  char result_names[3][9];
};
constexpr uint32_t kRaceLocalSetup = 0x05106000;  // the local player's PlayerSetup
constexpr uint32_t kRaceConfigLocalNumber = 784;

constexpr int16_t race_car_of(uint32_t player) { return static_cast<int16_t>(3 + player); }
constexpr int16_t race_points_of(uint32_t player) { return static_cast<int16_t>(10 * (player + 1)); }

// The watcher's receive path: the emulated recvfrom, then a seeded filter that loses a share of
// the channel's datagrams (the session messages that carry channel frames) as if the LAN had; the
// session's own messages pass. A lost datagram reads as "no datagram waiting".
struct LossFilter {
  std::mt19937 rng{kRaceWatcherLossSeed};
  double share = 0;
  uint32_t lost = 0, passed = 0;
};
LossFilter race_loss;

uint32_t race_lossy_recvfrom(uint32_t args) {
  static const EmuExport* real = emu_api_lookup("WSOCK32.dll", "recvfrom");
  const uint32_t n = real->function(args);
  if (n == 0xFFFFFFFFu || n < 4) return n;
  const uint32_t buffer = guest_r32(args + 4);
  const uint32_t kind = static_cast<uint32_t>(guest_r8(buffer)) << 24 | static_cast<uint32_t>(guest_r8(buffer + 1)) << 16 |
                        static_cast<uint32_t>(guest_r8(buffer + 2)) << 8 | guest_r8(buffer + 3);
  if (kind != kSessKindDat) return n;
  if (std::uniform_real_distribution<double>(0.0, 1.0)(race_loss.rng) >= race_loss.share) {
    ++race_loss.passed;
    return n;
  }
  ++race_loss.lost;
  ipx_last_error = 10035;  // would block
  return 0xFFFFFFFFu;
}

// A network segment of its own for programs that each run in a network namespace of their own
// (the LAN transport binds the first free port of its four on every machine, so more than four
// programs need a machine each): under every program's LAN transport the datagrams travel
// through a local datagram socket per program. Program i is machine 10.77.0.(i + 1); a broadcast
// reaches every other program once, a datagram to a machine reaches that machine.
constexpr uint32_t kSegmentBase = 0x0A4D0001;
constexpr uint32_t kSegmentMost = 12;
struct Segment {
  int sockets[kSegmentMost] = {};
  sockaddr_un names[kSegmentMost] = {};
  uint32_t programs = 0;
  uint32_t self = 0;
};
Segment race_segment;

int32_t segment_send(PlatformUdp*, uint32_t ipv4, uint16_t port, const void* data, uint32_t length) {
  Segment& g = race_segment;
  uint8_t frame[4 + 2048];
  if (length > sizeof frame - 4) return -1;
  std::memcpy(frame, &g.self, 4);
  std::memcpy(frame + 4, data, length);
  auto to = [&](uint32_t i) {
    sendto(g.sockets[g.self], frame, length + 4, MSG_DONTWAIT, reinterpret_cast<const sockaddr*>(&g.names[i]),
           sizeof g.names[i]);
  };
  if (ipv4 == kPlatformUdpBroadcast || ipv4 == kPlatformUdpLoopback) {
    // The transport broadcasts on each of its ports: the segment carries one copy.
    if (port == kLanPortFirst) {
      for (uint32_t i = 0; i < g.programs; ++i) {
        if (i != g.self) to(i);
      }
    }
    return static_cast<int32_t>(length);
  }
  const uint32_t i = ipv4 - kSegmentBase;
  if (i >= g.programs || port != kLanPortFirst) return -1;
  to(i);
  return static_cast<int32_t>(length);
}

PlatformUdpReceive segment_receive(PlatformUdp*, void* buffer, uint32_t size) {
  Segment& g = race_segment;
  uint8_t frame[4 + 2048];
  const ssize_t n = recv(g.sockets[g.self], frame, sizeof frame, MSG_DONTWAIT);
  if (n < 4) return PlatformUdpReceive{kPlatformUdpEmpty, 0, 0, 0};
  uint32_t from = 0;
  std::memcpy(&from, frame, 4);
  const auto bytes = static_cast<uint32_t>(n - 4);
  if (bytes > size) return PlatformUdpReceive{kPlatformUdpTruncated, size, kSegmentBase + from, kLanPortFirst};
  std::memcpy(buffer, frame + 4, bytes);
  return PlatformUdpReceive{kPlatformUdpReceived, bytes, kSegmentBase + from, kLanPortFirst};
}

// Makes the segment's sockets for `programs` programs; false when the system has none.
bool segment_open(uint32_t programs, const std::string& folder) {
  Segment& g = race_segment;
  g = Segment{};
  g.programs = programs;
  for (uint32_t i = 0; i < programs; ++i) {
    g.sockets[i] = socket(AF_UNIX, SOCK_DGRAM, 0);
    if (g.sockets[i] < 0) return false;
    g.names[i].sun_family = AF_UNIX;
    std::snprintf(g.names[i].sun_path, sizeof g.names[i].sun_path, "%s/%u", folder.c_str(), i);
    unlink(g.names[i].sun_path);
    if (bind(g.sockets[i], reinterpret_cast<const sockaddr*>(&g.names[i]), sizeof g.names[i]) != 0) return false;
    const int buffer = 1 << 20;
    setsockopt(g.sockets[i], SOL_SOCKET, SO_RCVBUF, &buffer, sizeof buffer);
  }
  return true;
}
void segment_close() {
  Segment& g = race_segment;
  for (uint32_t i = 0; i < g.programs; ++i) {
    if (g.sockets[i] > 0) close(g.sockets[i]);
    unlink(g.names[i].sun_path);
  }
  g = Segment{};
}
// This program joins the segment as program `self`: the LAN transport's datagrams go through it.
void segment_join(uint32_t self) {
  race_segment.self = self;
  lan_set_send(segment_send);
  lan_set_receive(segment_receive);
}
// Whether this system lets a program take a network namespace of its own (a probe in a child).
bool segment_namespaces() {
  const pid_t child = fork();
  if (child < 0) return false;
  if (child == 0) _exit(unshare(CLONE_NEWNET) == 0 ? 0 : 1);
  int status = 0;
  waitpid(child, &status, 0);
  return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

void expect_streams(const RaceLog& ref, const RaceLog& host, const std::vector<GuestLog>& logs,
                    const std::vector<bool>& got, uint32_t players, uint32_t killed);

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
    const uint32_t d = description(kLinkMaxMachines);  // as the game hosts: the host and eleven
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
  uint32_t open_game_channel(uint32_t peer, uint32_t slot, bool racer = true) {
    GuestCpuState& c = *guest_running;
    c.eax = kLinkSession;
    c.edx = peer;
    c.ebx = slot;
    c.ecx = racer ? 1 : 0;
    call_routine(kLinkSetupEndpoint, {});
    const uint32_t endpoint = c.eax;
    if (endpoint != (racer ? link_racer_endpoint(slot) : link_watcher_endpoint(slot))) return 0;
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
    guest_w16(kLinkPlayerList + kPlWatchers, static_cast<uint16_t>(linked ? watchers_ : 0));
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
      for (uint32_t w = 0; w < watchers_; ++w) {
        guest_w32(kLinkPlacedWords + kLinkPlacedEndpoints + 4 * (players_ + w), link_watcher_endpoint(w));
      }
      guest_w32(kLinkConnectionCount, players_ - 1 + watchers_);
      guest_w16(kLinkRacerSlotsTaken, static_cast<uint16_t>(players_));
      guest_w16(kLinkWatcherSlotsTaken, static_cast<uint16_t>(watchers_));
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
  // Between two races of an event, the same on every machine: the list of machines, the host's
  // block as every machine last adopted it, the per-player cars and series points it carries, each
  // racer's own car choice; the host admits nobody now.
  void settings_setup(bool host, uint32_t number, bool watcher) {
    guest_w16(kLinkAccepting, 0);
    for (uint32_t a : {kLinkSettingsPending, kLinkPlayersChanged, kLinkSettingsRefresh, kLinkLocalInChat}) guest_w16(a, 0);
    guest_w16(kLinkEventFlag, 1);
    guest_w16(kLinkRaceEventFlag, 0);
    guest_w16(kLinkWatchOnly, watcher ? 1 : 0);
    guest_string_write(kGameConfig, host ? "Host" : ("Guest" + std::to_string(number)).c_str());
    for (uint32_t p = 0; p < players_; ++p) {
      for (uint32_t k = 0; k < 9; ++k) guest_w8(kLinkPlayerList + kPlRacerNames + 9 * p + k, 0);
      guest_string_write(kLinkPlayerList + kPlRacerNames + 9 * p, p == 0 ? "Host" : ("Guest" + std::to_string(p)).c_str());
    }
    for (uint32_t w = 0; w < watchers_; ++w) {
      guest_string_write(kLinkPlayerList + kPlWatcherNames + 9 * w, ("Guest" + std::to_string(players_ + w)).c_str());
    }
    if (host) {
      for (uint32_t p = 1; p < players_; ++p) guest_string_write(link_peer_name(p - 1), ("Guest" + std::to_string(p)).c_str());
      for (uint32_t w = 0; w < watchers_; ++w) {
        guest_string_write(link_peer_name(kLinkRacerEndpoints + w), ("Guest" + std::to_string(players_ + w)).c_str());
      }
    }
    for (uint32_t i = 0; i < kLinkSettingsBytes; ++i) guest_w8(kLinkSettingsBlock + i, 0);
    guest_w16(kLinkSettingsBlock, 7);
    guest_w16(kLinkSettingsBlock + kSbRaceType, guest_r16(rs(kRsRaceType)));
    for (uint32_t p = 0; p < kLinkMaxRacers; ++p) {
      const bool racing = p < players_;
      guest_w16(rs(148) + 2 * p, racing ? race_car_of(p) : 0);
      guest_w16(kLinkSettingsBlock + kSbCars + 2 * p, racing ? race_car_of(p) : 0);
      guest_w16(kLinkSeriesPoints + 2 * p, racing ? race_points_of(p) : 0);
      guest_w16(kLinkSettingsBlock + kSbSeriesPoints + 2 * p, racing ? race_points_of(p) : 0);
    }
    guest_w16(rs(kRsCarChoice), watcher ? 0 : race_car_of(host ? 0 : number));
  }
  // One frame of a front-end screen in linked play: one settings step, then the frame's wait.
  void settings_step() {
    call_routine(kLinkSyncRaceSettings, {});
    call_routine(kTickDelay, {1});
  }
  template <typename Ready>
  bool step_until(Ready ready, double seconds) {
    const auto begun = std::chrono::steady_clock::now();
    while (!ready()) {
      if (net_seconds_since(begun) > seconds) return false;
      settings_step();
    }
    return true;
  }
  static SettingsLog settings_log() {
    SettingsLog log{};
    log.racers = guest_rs16(kLinkPlayerCount);
    log.watchers = guest_rs16(kLinkPlayerList + kPlWatchers);
    log.number = guest_rs16(kLinkLocalPlayer);
    log.local_player = guest_r32(kLocalPlayerIndex);
    for (uint32_t p = 0; p < 8; ++p) {
      log.cars[p] = guest_rs16(rs(148) + 2 * p);
      log.points[p] = guest_rs16(kLinkSeriesPoints + 2 * p);
      log.block_cars[p] = guest_rs16(kLinkSettingsBlock + kSbCars + 2 * p);
      for (uint32_t k = 0; k < 8; ++k) log.names[p][k] = static_cast<char>(guest_r8(kLinkPlayerList + kPlRacerNames + 9 * p + k));
    }
    log.watch_only = guest_r16(kLinkWatchOnly);
    log.aborted = guest_r16(kLinkAbort);
    return log;
  }
  // The next race's configuration as the launcher leaves it for the set-up chain: the racers of
  // the list, a linked race; the local player's set-up with its name and car.
  void config_setup(const std::string& name, int16_t car) {
    guest_w32(rc(kRcPlayers), static_cast<uint32_t>(guest_rs16(kLinkPlayerCount)));
    guest_w32(rc(kRcRacingCars), static_cast<uint32_t>(guest_rs16(kLinkPlayerCount)));
    guest_w32(rc(kRcLinked), 1);
    for (uint32_t i = 0; i < kPlayerSetupBytes; ++i) guest_w8(kRaceLocalSetup + i, static_cast<uint8_t>(0x20 + i));
    for (uint32_t k = 0; k < 9; ++k) guest_w8(kRaceLocalSetup + kPsName + k, 0);
    guest_string_write(kRaceLocalSetup + kPsName, name.c_str());
    guest_w8(kRaceLocalSetup + kPsCar, static_cast<uint8_t>(car));
  }
  static ConfigLog config_log() {
    ConfigLog log{};
    log.players = guest_r32(rc(kRcPlayers));
    log.local_number = guest_r32(rc(kRaceConfigLocalNumber));
    log.linked = guest_r32(rc(kRcLinked));
    uint64_t h = kRaceHashStart;
    for (uint32_t i = 0; i < kRaceConfigBytes; ++i) {
      if (i >= kRaceConfigLocalNumber && i < kRaceConfigLocalNumber + 4) continue;
      h = (h ^ guest_r8(rc(0) + i)) * 0x100000001B3ull;
    }
    log.hash = h;
    for (uint32_t p = 0; p < 3; ++p) {
      for (uint32_t k = 0; k < 8; ++k) {
        log.setup_names[p][k] = static_cast<char>(guest_r8(player_setup(p) + kPsName + k));
        log.result_names[p][k] = static_cast<char>(guest_r8(race_result(p) + kRrName + k));
      }
      log.setup_cars[p] = guest_r8(player_setup(p) + kPsCar);
    }
    return log;
  }
  static bool settings_quiet() {
    return guest_r16(kLinkSettingsRefresh) == 0 && guest_r16(kLinkSettingsPending) == 0 &&
           guest_r16(kLinkPlayersChanged) == 0;
  }

  // A guest's side of the front end: settings steps until this machine holds what `settled_` asks
  // for, its state to the host, then steps until the host ends them.
  int guest_settings(uint32_t number, char order, int orders, int reports) {
    const bool watcher = order == kSettleWatch;
    race_setup(true, false, watcher ? 0 : number);
    settings_setup(false, number, watcher);
    // Every machine holds the same state before any of them changes it.
    {
      const char r = kReady;
      if (write(reports, &r, 1) != 1) return kGuestLogNotSent;
      char o = 0;
      if (!serve_until([&] { return read(orders, &o, 1) == 1; }, 120.0) || o != kBegin) return kGuestNoOrder;
    }
    if (order == kLeave) {
      // Gone between two races: the channel closed and the session left.
      op(kSessCloseChannel, {link_racer_endpoint(0)});
      op(kSessOpLeave, {kLinkSession});
      const char r = kLeft;
      if (write(reports, &r, 1) != 1) return kGuestLogNotSent;
      serve_for(1.0);
      return kGuestOk;
    }
    if (order == kChangeCar) guest_w16(rs(kRsCarChoice), static_cast<uint16_t>(kChangedCar));
    if (!step_until([&] { return settings_quiet() && settled_(false, number); }, 90.0)) return kGuestNotSettled;
    const SettingsLog log = settings_log();
    if (write(reports, &log, sizeof log) != static_cast<ssize_t>(sizeof log)) return kGuestLogNotSent;
    const char r = kSettled;
    if (write(reports, &r, 1) != 1) return kGuestLogNotSent;
    char o = 0;
    step_until([&] { return read(orders, &o, 1) == 1 && (o == kFinish || o == kRaceSetup); }, 120.0);
    if (o == kRaceSetup) {
      // The race set-up of a guest: its set-up to the host, then the host's configuration.
      config_setup("Guest" + std::to_string(number), guest_rs16(rs(kRsCarChoice)));
      GuestCpuState& c = *guest_running;
      c.eax = kRaceLocalSetup;
      call_routine(kLinkSendPlayerSetup, {});
      c.eax = rc(0);
      call_routine(kLinkReceiveRaceSetup, {});
      const ConfigLog config = config_log();
      if (write(reports, &config, sizeof config) != static_cast<ssize_t>(sizeof config)) return kGuestLogNotSent;
      step_until([&] { return read(orders, &o, 1) == 1 && o == kFinish; }, 120.0);
    }
    return kGuestOk;
  }

  // The host's side: steps until every guest that stays has settled and the host itself has, then
  // ends the guests' steps. Guest g takes `order(g)`; the logs come back in `logs` (0: the host's).
  template <typename Orders>
  void host_settings(Orders race_order, std::vector<SettingsLog>& logs, std::vector<ConfigLog>* configs = nullptr) {
    const uint32_t programs = players_ + watchers_;
    logs.assign(programs, SettingsLog{});
    with_guests(race_order, [&] {
      settings_setup(true, 0, false);
      for (uint32_t g = 1; g < programs; ++g) EXPECT_EQ(next_report(g), kReady) << "guest " << g;
      for (uint32_t g = 1; g < programs; ++g) {
        const char b = kBegin;
        EXPECT_EQ(write(guests_[g - 1].orders, &b, 1), 1);
      }
      for (uint32_t g = 1; g < programs; ++g) {
        if (race_order(g) == kLeave) {
          char r = 0;
          EXPECT_TRUE(step_until([&] { return read(guests_[g - 1].reports, &r, 1) == 1; }, 60.0) && r == kLeft)
              << "guest " << g << " leaves";
          continue;
        }
        size_t got = 0;
        auto* bytes = reinterpret_cast<uint8_t*>(&logs[g]);
        char r = 0;
        EXPECT_TRUE(step_until(
            [&] {
              if (got < sizeof logs[g]) {
                const ssize_t n = read(guests_[g - 1].reports, bytes + got, sizeof logs[g] - got);
                if (n > 0) got += static_cast<size_t>(n);
                return false;
              }
              return read(guests_[g - 1].reports, &r, 1) == 1;
            },
            120.0))
            << "guest " << g << " settles";
        EXPECT_EQ(r, kSettled) << "guest " << g;
      }
      EXPECT_TRUE(step_until([&] { return settings_quiet() && settled_(true, 0); }, 60.0)) << "the host settles";
      logs[0] = settings_log();
      if (configs != nullptr) {
        // The next race's set-up chain: every guest that stays sends its set-up, the host gathers
        // them and sends the whole configuration.
        configs->assign(programs, ConfigLog{});
        for (uint32_t g = 1; g < programs; ++g) {
          if (race_order(g) == kLeave) continue;
          const char o = kRaceSetup;
          EXPECT_EQ(write(guests_[g - 1].orders, &o, 1), 1);
        }
        config_setup("Host", guest_rs16(rs(kRsCarChoice)));
        GuestCpuState& c = *guest_running;
        c.eax = rc(0);
        c.edx = kRaceLocalSetup;
        c.ebx = 0;
        call_routine(kLinkCollectPlayerSetups, {});
        c.eax = rc(0);
        call_routine(kLinkSendRaceSetup, {});
        (*configs)[0] = config_log();
        for (uint32_t g = 1; g < programs; ++g) {
          if (race_order(g) == kLeave) continue;
          EXPECT_TRUE(read_reports(g, &(*configs)[g], sizeof(ConfigLog))) << "guest " << g << "'s configuration";
        }
      }
      for (uint32_t g = 1; g < programs; ++g) {
        if (race_order(g) == kLeave) continue;
        const char f = kFinish;
        EXPECT_EQ(write(guests_[g - 1].orders, &f, 1), 1);
      }
      for (int i = 0; i < 20; ++i) settings_step();
    });
  }

  static uint32_t counter(uint32_t p) { return guest_r32(link_ring(p) + kRingCounter); }
  // The host's broadcast of tick k has reached this guest: every ring is one word further.
  static bool broadcast_in(uint32_t k) { return counter(0) >= 2 * (kRacePrimed + k + 1); }
  // The frames this machine sent on the endpoint's channel that the other end has not acknowledged.
  static uint32_t unacknowledged_frames(uint32_t endpoint) {
    const uint32_t ch = guest_r32(endpoint + kEpChannel);
    return ch == 0 ? 0 : guest_r32(ch + kChSent + kPacketListCount);
  }
  // At most half of the channel's send window waits for its acknowledgement. A host that runs its
  // ticks as fast as the racers' words come can fill a lossy watcher's window on a loaded machine,
  // where the game's timer would pace it; a broadcast sent into a full window is dropped.
  static bool send_window_half_free(uint32_t endpoint) {
    const uint32_t ch = guest_r32(endpoint + kEpChannel);
    return ch == 0 || 2 * unacknowledged_frames(endpoint) <= guest_r32(ch + kChSlotCount);
  }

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
          if (race == kSettle || race == kChangeCar || race == kLeave || race == kSettleWatch) {
            return guest_settings(number, race, orders, reports);
          }
          if (race != kRace && race != kOverrun && race != kLie && race != kKill && race != kWatch &&
              race != kWatchLossy && race != kMenu && race != kCheckpoint && race != kHostGone &&
              race != kWatchHostGone && race != kWatchCut && race != kChat && race != kStart &&
              race != kWatchStart) {
            return kGuestNoOrder;
          }
          const bool watcher =
              race == kWatch || race == kWatchLossy || race == kWatchCut || race == kWatchHostGone || race == kWatchStart;
          race_setup(true, false, watcher ? 0 : number);
          if (race == kChat) {
            // The chat from the menu, then the race from its first word.
            const ChatLog chat = run_chat(false);
            if (write(reports, &chat, sizeof chat) != static_cast<ssize_t>(sizeof chat)) return kGuestLogNotSent;
          }
          if (race == kMenu || race == kCheckpoint) {
            // The in-race menu or the checkpoint menu opened on this machine too; no key: the
            // host's barrier ends it.
            if ((race == kMenu ? run_menu(false) : run_checkpoint(false)) != kMenuRaceGoesOn) return kGuestMenuFailed;
            report(kMenuClosed);
            serve_for(1.0);  // the last acknowledgements
            return kGuestOk;
          }
          if (watcher) {
            // As the join leaves a watcher: the host's list names it receiver 0.
            guest_w16(kLinkWatchOnly, 1);
            guest_w16(kLinkPlayerList + kPlWatchers, static_cast<uint16_t>(watchers_));
          }
          if (race == kStart || race == kWatchStart) {
            const StartLog start = race_start(false, watcher);
            if (write(reports, &start, sizeof start) != static_cast<ssize_t>(sizeof start)) return kGuestLogNotSent;
          }
          if (race == kWatchLossy || race == kWatchCut) {
            race_loss.share = race == kWatchLossy ? watcher_loss_ : 0.0;
            FakeStub& lossy = fake_stub("recvfrom", 6);
            lossy.fn = race_lossy_recvfrom;
            import_slot_bind(guest_import_slot("recvfrom"), lossy.address);
          }
          // A watcher sends no words the host would wait for: it says when it is in the race, as
          // the race start's barriers would, so that no broadcast comes before it.
          if (watcher) report(kReady);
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
          // Orders under which the link may be given up mid-race: the race goes on without words.
          const bool may_give_up = race == kHostGone || race == kWatchHostGone || race == kWatchCut;
          if (may_give_up) {
            // The channel's silence this guest allows before it declares the host lost (the
            // channel's life is set so at the host's next frame).
            guest_w32(kSessKeepaliveTicks, kRaceGiveUpKeepalive * kTicksPerSecond);
          }
          GuestLog log{};
          log.gave_up_at = kRaceWords;
          uint32_t last_broadcast_tick = guest_r32(kTickCounter);
          const std::vector<std::vector<uint8_t>> lies = race_lies();
          for (uint32_t k = 0; k < kRaceWords; ++k) {
            if (race == kWatchCut && k == kRaceCutTick) {
              race_loss.share = 1.0;  // from here on the LAN loses every channel datagram
              report(kCutBegun);
            }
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
            if (!serve_until([&] { return broadcast_in(k) || (may_give_up && link_aborted()); }, 60.0)) {
              return kGuestNoBroadcast;
            }
            if (broadcast_in(k)) last_broadcast_tick = guest_r32(kTickCounter);
            if (link_aborted() && log.gave_up_at == kRaceWords) {
              log.gave_up_at = k;
              log.silent_ticks = guest_r32(kTickCounter) - last_broadcast_tick;
            }
            log.steps[k] = take_step(k);
          }
          for (uint32_t s = kRaceWords; s < kRaceSteps; ++s) log.steps[s] = take_step(s);
          for (uint32_t p = 0; p < kRaceMostPlayers; ++p) {
            log.out_flag[p] = guest_r16(kLinkOutFlags + 2 * p);
            log.race_time[p] = guest_r32(link_race_time(p));
          }
          log.lost_datagrams = race_loss.lost;
          log.passed_datagrams = race_loss.passed;
          log.watch_only = guest_r16(kLinkWatchOnly);
          log.aborted = guest_r16(kLinkAbort);
          log.host_ring_lost = guest_r32(link_ring(0) + kRingLost);
          log.host_race_time = guest_r32(link_race_time(0));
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
    for (uint32_t i = 0; i < kLinkMaxMachines - 1; ++i) {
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
    const uint32_t programs = players_ + watchers_;
    guests_.assign(programs - 1, GuestProgram{});
    for (uint32_t g = 1; g < programs; ++g) {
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
        if (segmented_) {
          // A machine of its own on the segment: its own network stack, so its transport takes
          // the first of its ports as every machine's does.
          if (unshare(CLONE_NEWNET) != 0) _exit(kGuestStartFailed);
          segment_join(g);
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
    if (segmented_) segment_join(0);
    run_guest([&](GuestCpuState&) {
      if (before_) before_();
      ASSERT_EQ(start_link("Host"), 1u);
      ASSERT_EQ(op(kSessOpHost, {kLinkSession, race_description(), text(2, ""), 0}), 1u);
      ASSERT_NE(link_hosted(), 0u);
      for (uint32_t g = 1; g < programs; ++g) {
        order(g, kGo);
        ASSERT_EQ(next_report(g), kJoined) << "guest " << g;
      }
      for (uint32_t g = 1; g < programs; ++g) {
        ASSERT_TRUE(member_address("Guest" + std::to_string(g), kPeerAddress)) << "guest " << g;
        order(g, kOpen);
        // Racers on the racer endpoints, then the watchers on the watcher endpoints.
        const bool racer = g < players_;
        ASSERT_EQ(open_game_channel(kPeerAddress, racer ? g - 1 : g - players_, racer), 1u) << "guest " << g;
        ASSERT_EQ(next_report(g), kOpened) << "guest " << g;
      }
      race_setup(true, true, 0);
      for (uint32_t g = 1; g < programs; ++g) order(g, race_order(g));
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
    for (uint32_t g = 1; g < programs; ++g) {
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
    logs.assign(players_ + watchers_, GuestLog{});
    got.assign(players_ + watchers_, false);
    with_guests(race_order, [&] {
      for (uint32_t g = players_; g < players_ + watchers_; ++g) EXPECT_EQ(next_report(g), kReady) << "watcher " << g;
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
        for (uint32_t w = 0; w < watchers_; ++w) {
          ASSERT_TRUE(serve_until([&] { return send_window_half_free(link_watcher_endpoint(w)); }, 60.0))
              << "watcher " << players_ + w << " acknowledges the host's frames";
        }
        tick_controls(0, k);
        host[k] = take_step(k);
      }
      for (uint32_t s = kRaceWords; s < kRaceSteps; ++s) host[s] = take_step(s);
      for (uint32_t g = 1; g < players_ + watchers_; ++g) {
        if (g == killed) continue;
        got[g] = read_reports(g, &logs[g], sizeof logs[g]);
        EXPECT_EQ(next_report(g), kRaced);
      }
    });
  }

  // ---- the in-race menu on a linked machine ----
  // The menu's callees outside the link code stand in quietly (the screen, sounds, art, HUD,
  // camera), those whose answers it reads answering as their routines do; the link code's
  // barriers, waits, settings exchange and begin-race are the program's own. Each pass of the
  // menu serves the program one tick of the real clock.
  static constexpr uint32_t kMenuRaceGoesOn = 0x600D;
  void menu_stand_ins(bool host) {
    const uint32_t quiet[] = {
        kKeyNumLockOff, kFfDisableForces, kFfEnableForces, kFfClearForces, kHudRelease, kFontSet, kPalGetEntries6bit,
        kFeMusicStopNow, kFeMusicClose, kSfxStopAllChannels, kFeFadeOut, kPalFreeInverseCube, kGfxVblankWait,
        kPalSetEntries6bit, kFeBlankScreen, kDispSetMode, kMouseSetArea, kBmpDestroy, kFeSoundsLoad, kFeMusicStart,
        kFeMusicPrebuffer, kFeCursorLoad, kFeMouseNotePosition, kFeMemoryMovableTotal, kMemFree, kMenuPopupMessage,
        kFeClearScreens, kFeMusicFadeOut, kFeSoundsFree, kHudRequestFullRedraw, kCamSetMode, kViewSetupLayouts,
        kSfxStartLoops, kSfxResumeLoops, kSfxStopLoops, kSndPlayRaceMusic, kHudSetPanelFlag, kHudReload,
        kHudClearPanelFlag, kPalBuildInverseCube, kFeDimTableBuild, kFeMouseConfineRace, kFeSoundMuteToggle,
        kFeClickFeedback, kFePointerHide, kFeCursorDraw, kTextInitColours, kFeFadeIn, kFePlaySound, kFePaletteLoad,
        kFeLoadShapeFile, kFeLoadFile, kShapeFind, kShapeDrawPlaced, kShapeDrawKeyedCentred, kGfxBegin, kGfxBeginBack,
        kGfxPresent, kFePointerPoll, kMenuReadKey, kFeMusicPump, kFeMouseSetPosition, kViewGetState, kMenuPopupChoose,
        kFePointerWake, kMenuHideRoutine, kMenuPollRoutine};
    menu_passes_ = 0;
    for (uint32_t a : quiet) {
      listed_fake(a, [this, a, host](GuestCpuState& c) {
        switch (a) {
          case kFeMusicPump: {
            ++menu_passes_;
            const GuestCpuState saved = c;
            call_routine(kTickDelay, {1});
            if (pass_hook_) pass_hook_();
            c = saved;
            break;
          }
          case kMenuReadKey:  // the host continues after a few passes; the guest presses nothing
            if (menu_key_) {
              c.eax = menu_key_();
              break;
            }
            c.eax = host && menu_passes_ >= 20 && menu_passes_ < 22 ? kMenuKeyEnter : 0;
            break;
          case kMenuPollRoutine:
            c.eax = 0;
            break;
          case kFePointerPoll:
            fe_pointer_poll_answer(c);
            break;
          case kFeMouseSetPosition:
            fe_mouse_set_position_answer(c);
            break;
          case kViewSetupLayouts:
            view_setup_layouts_answer(c);
            break;
          case kViewGetState:
            view_get_state_answer(c);
            break;
          case kHudRequestFullRedraw:
            hud_request_full_redraw_answer(c);
            break;
          case kHudSetPanelFlag:
            hud_set_panel_flag_answer(c);
            break;
          case kHudRelease:
            hud_release_answer(c);
            break;
          case kHudClearPanelFlag:
            hud_clear_panel_flag_answer(c);
            break;
          case kFfClearForces:
            ff_clear_forces_answer(c);
            break;
          case kFeMemoryMovableTotal: {  // the program's own heap's fixed blocks (not packed here)
            const GuestCpuState saved = c;
            const uint32_t total = call_routine(kMemFixedTotal, {});
            c = saved;
            fe_memory_movable_total_answer(c, total);
            break;
          }
          case kShapeFind:
            c.eax = guest_r32(c.esp + 8);
            break;
          case kFeLoadShapeFile:
          case kFeLoadFile:
            c.eax = kMenuArt;
            break;
          case kFeFadeIn:
            fe_fade_in_answer(c);
            break;
          case kFeClickFeedback:
            fe_click_feedback_answer(c);
            break;
          case kMenuPopupMessage:
            menu_popup_message_answer(c);
            break;
          case kMenuPopupChoose:  // no question is put in these races; one would be answered no
            menu_popup_choose_answer(c, 0);
            break;
          case kFeCursorDraw:
            fe_cursor_draw_answer(c);
            break;
          default:
            break;
        }
      });
    }
    guest_w32(kMouseSlotHide2, kMenuHideRoutine);
    guest_w32(kMouseSlotPoll, kMenuPollRoutine);
    guest_w32(kRaceHighResolution, 1);
    guest_w32(kRaceViewBitmap, kMenuBitmap);
    guest_w32(kMenuBitmap + kBmpImage, kMenuBitmap + 0x100);
    guest_w32(kRaceStateWord, 0);
    guest_w32(kRacePhase, 1);
    guest_w16(kLinkHostBarrier, 0);  // as the race's start barrier left it
    guest_w32(kCursorX, 320);
    guest_w32(kCursorY, 70);
  }
  // Runs the menu as the race's timed event runs it: kMenuRaceGoesOn when it ends with the race
  // going on (no abort, not abandoned, both barriers met), else what it saw.
  uint32_t run_menu(bool host) {
    menu_stand_ins(host);
    // The event's copy of the race settings, which the menu takes up, is the race's.
    for (uint32_t i = 0; i < kRaceSettingsBytes; ++i) guest_w8(kEsRaceSettings + i, guest_r8(kRaceSettings + i));
    call_routine(kScrPauseMenu, {});
    if (guest_r16(kLinkAbort) != 0) return 1;
    if (guest_r32(kRaceStateWord) == kPauseRaceAbandoned) return 2;
    if (guest_r16(kLinkHostBarrier) != 0) return 3;
    return kMenuRaceGoesOn;
  }
  uint32_t menu_passes_ = 0;

  // ---- the race start ----
  // What the launcher, the race set-up and the race routine run before the race on every machine:
  // barrier 2, the start handshake (the host sets the link delay from the slowest machine's round
  // trip), the player set-ups to the host and its configuration to every machine, barriers 6 and
  // 7, the rings primed from the link delay between the two. The race timer's tick routine runs on the tick
  // service as the game's start-up adds it: the link waits' clock.
  StartLog race_start(bool host, bool watcher) {
    StartLog log{};
    GuestCpuState& c = *guest_running;
    // The clock as a program that has run a while holds it (an answer time of 0 reads as none).
    guest_w32(kLinkTimerTicks, 1000);
    call_routine(kTickAddCallback, {kRaceTimerCallback});
    // The image's round-trip table (entries the rings prime two slots for).
    for (uint32_t n = 0; n < kLinkRoundTripEntries; ++n) guest_w32(kLinkRoundTrips + 4 * n, 2 + n % 4);
    guest_w32(rc(kRcLinkDelayOffset), kStartDelayUnset);
    auto barrier = [&](uint32_t b) {
      c.eax = 0xFFFFFFFFu;
      call_routine(kLinkStartWait, {});
      c.eax = b;
      call_routine(kLinkWaitAllPlayers, {});
      return c.eax & 0xFFFF;
    };
    // The front end's settings steps first: the host's list of the machines reaches every machine
    // and gives it its number (a guest's own list and number are gone until then).
    guest_w16(kLinkAccepting, 0);
    guest_w16(kLinkEventFlag, 0);
    guest_w16(kLinkRaceEventFlag, 0);
    guest_w16(kLinkLocalInChat, 0);
    const uint32_t number_given = guest_r16(kLinkPlayerList + kPlReceiver);
    if (host) {
      guest_string_write(kGameConfig, "Host");
      for (uint32_t p = 1; p < players_; ++p) guest_string_write(link_peer_name(p - 1), ("Guest" + std::to_string(p)).c_str());
      for (uint32_t w = 0; w < watchers_; ++w) {
        guest_string_write(link_peer_name(kLinkRacerEndpoints + w), ("Guest" + std::to_string(players_ + w)).c_str());
      }
      guest_w16(kLinkSettingsPending, 0);
      guest_w16(kLinkPlayersChanged, 1);  // the machines that came: the list to be sent
      log.listed = step_until([] { return settings_quiet() && guest_r16(kLinkSettingsRefresh) == 0; }, 60.0) ? 1 : 0;
    } else {
      // (The host's list may be in already: only the current list goes.)
      for (uint32_t i = 0; i < kLinkPlayerListBytes; ++i) guest_w8(kLinkPlayerList + i, 0);
      guest_w16(kLinkPlayerList + kPlReceiver, 0xFF);
      guest_w32(kLocalPlayerIndex, 0xFF);
      log.listed = step_until([&] { return guest_r32(kLocalPlayerIndex) != 0xFF && settings_quiet(); }, 60.0) ? 1 : 0;
    }
    log.racers = guest_r16(kLinkPlayerCount);
    log.watchers = guest_r16(kLinkPlayerList + kPlWatchers);
    log.number = guest_r32(kLocalPlayerIndex);
    log.names_hash = kRaceHashStart;
    for (uint32_t i = 0; i < kPlWatchers; ++i) log.names_hash = (log.names_hash ^ guest_r8(kLinkPlayerList + i)) * 0x100000001B3ull;
    if (!host && log.number != number_given) log.listed = 0;  // the number the host gave is the one the race uses
    log.barrier[0] = barrier(2);
    call_routine(kLinkSyncRaceStart, {});
    log.handshake = c.eax;
    const uint32_t number = guest_r16(kLinkPlayerList + kPlReceiver);
    config_setup(host ? "Host" : "Guest" + std::to_string(number), race_car_of(number));
    if (host) {
      c.eax = rc(0);
      c.edx = kRaceLocalSetup;
      c.ebx = 0;
      call_routine(kLinkCollectPlayerSetups, {});
      c.eax = rc(0);
      call_routine(kLinkSendRaceSetup, {});
    } else {
      if (!watcher) {
        c.eax = kRaceLocalSetup;
        call_routine(kLinkSendPlayerSetup, {});
      }
      c.eax = rc(0);
      call_routine(kLinkReceiveRaceSetup, {});
    }
    log.barrier[1] = barrier(6);
    // The race's preparation: the rings primed from the link delay; then the last barrier before
    // the race loop.
    for (uint32_t p = 0; p < kLinkMaxRacers; ++p) {
      c.eax = link_ring(p);
      call_routine(kCtlResetInputRing, {});
      c.eax = link_ring(p);
      call_routine(kCtlPrimeInputRing, {});
    }
    for (uint32_t p = 0; p < players_; ++p) guest_w32(link_ring(p) + kRingInUse, 1);
    log.primed = guest_r32(link_ring(0) + kRingCounter) / 2;
    log.barrier[2] = barrier(7);
    const ConfigLog config = config_log();
    log.hash = config.hash;
    log.local_number = config.local_number;
    log.delay = guest_r32(rc(kRcLinkDelayOffset));
    for (uint32_t p = 0; p < kLinkMaxRacers; ++p) log.setup_cars[p] = guest_r8(player_setup(p) + kPsCar);
    for (uint32_t p = 1; p < kLinkMaxMachines; ++p) log.answer_times[p] = guest_r32(kLinkPlacedWords + kLinkPlacedAnswerTimes + 4 * p);
    log.aborted = guest_r16(kLinkAbort);
    log.connections = guest_r32(kLinkConnectionCount);
    return log;
  }
  std::function<uint32_t()> menu_key_;  // the menu keys, when a scenario scripts them
  std::function<void()> pass_hook_;     // runs at every pass of the menu and its screens

  // ---- chat from the in-race menu ----
  // The keys go the host's way: host key events, the guest input pump, the key messages to the
  // game window's handlers, the game's key ring and its translation through the key tables.
  void chat_key_tables() {
    guest_w32(kKeyRingCapacity, kKeyRingSlots);
    call_routine(kKeyRawModeOn, {});  // as the game's start-up: the input mutex, raw key mode
    guest_w8(kKeyTables + input_scan_code(kVkEnter), static_cast<uint8_t>(kMenuKeyEnter));
    guest_w8(kKeyTables + input_scan_code(kVkEscape), static_cast<uint8_t>(kMenuKeyEsc));
    for (char ch = 'A'; ch <= 'Z'; ++ch) guest_w8(kKeyTables + input_scan_code(static_cast<uint32_t>(ch)), static_cast<uint8_t>(ch));
  }
  // One pass of the host's input: the due key events become messages for the window's handlers.
  static void chat_host_input() {
    input_guest_pump();
    GuestCpuState& c = *guest_running;
    GuestMessage m{};
    while (emu_message_queue_take(&m)) {
      const uint32_t handler = m.message == kWmKeyDown ? kWndOnKeyDown : m.message == kWmKeyUp ? kWndOnKeyUp : 0;
      if (handler == 0) continue;
      const GuestCpuState saved = c;
      c.eax = kDisplayObject;
      c.edx = m.message;
      c.ebx = m.wparam;
      c.ecx = m.lparam;
      call_stdcall(c, handler, kKitEntryAddress, {0});
      c = saved;
    }
  }
  static void chat_press(uint32_t vk) {
    host_key_event_push(vk, kKeySourceKeyboard, true);
    host_key_event_push(vk, kKeySourceKeyboard, false);
  }
  // The chat ring's lines, oldest slot first from the next slot.
  static std::vector<std::string> chat_ring() {
    std::vector<std::string> lines;
    for (uint32_t k = 0; k < kChatLineCount; ++k) {
      const uint32_t slot = kChatLines + kChatLineBytes * ((guest_r16(kChatNextSlot) + k) % kChatLineCount);
      const std::string line = net_text(slot, 64);
      if (!line.empty()) lines.push_back(line);
    }
    return lines;
  }
  static uint32_t chat_count(const std::string& line) {
    uint32_t n = 0;
    for (const std::string& l : chat_ring()) n += l == line ? 1 : 0;
    return n;
  }
  static std::string chat_name(bool host) { return host ? "HOST" : "GUEST"; }
  static std::string chat_said(bool host) { return host ? "HELLO" : "HI"; }
  // The chat screen's drawing callees stand in quietly; its text widths are those of a font of
  // 8 pixels a character.
  void chat_stand_ins() {
    for (uint32_t a : {kShapeDrawAndPlace, kShapeDraw, kShapeDrawCentred, kShapeDrawKeyedPlaced, kTextDrawShadowed,
                       kTextSelectColour, kGfxBeginScreen, kGfxVblankSync, kKeyFlush}) {
      listed_fake(a);
    }
    listed_fake(kJoyReadMenuKeys, [](GuestCpuState& c) { c.eax = 0; });
    listed_fake(kFontTextWidth, [](GuestCpuState& c) { c.eax = 8 * static_cast<uint32_t>(net_text(guest_r32(c.esp + 4), 256).size()); });
    listed_fake(kBmpCreate, [](GuestCpuState& c) {
      const uint32_t b = kMenuBitmap + 0x10000;
      guest_w32(b + kBmpImage, b + 0x100);
      c.eax = b;
    });
  }

  // The menu on a linked machine with its chat item: down to the chat item and Enter; in the chat
  // screen a line typed and sent; Esc once the other machine's line is in this machine's ring;
  // back in the menu the host goes up to continue and Enter, the guest presses nothing (the
  // host's barrier ends its menu). What it saw comes back.
  ChatLog run_chat(bool host) {
    ChatLog log{};
    menu_stand_ins(host);
    chat_stand_ins();
    chat_key_tables();
    // The menu's item drawing tables, as the program image holds them.
    for (uint32_t k = 0; k < kPauseItemCount; ++k) {
      guest_w32(kPausePlainTable + 4 * k, kPausePlainCases[k]);
      guest_w32(kPauseHighlightTable + 4 * k, kPauseHighlightCases[k]);
      // Where the keys put the pointer: on the item's hot spot.
      guest_w16(kPauseItemX + 2 * k, 320);
      guest_w16(kPauseItemY + 2 * k, static_cast<uint16_t>((kPauseHotSpots[k].top + kPauseHotSpots[k].bottom) / 2));
    }
    guest_string_write(kPlayerName, chat_name(host).c_str());
    guest_string_write(kChatIndent, "  ");
    for (uint32_t k = 0; k < kChatLineCount * kChatLineBytes; ++k) guest_w8(kChatLines + k, 0);
    guest_w16(kChatNextSlot, 0);
    const std::string own = "  " + chat_said(host), other = "  " + chat_said(!host);
    // Linked, the arrows pass over the instant replay: three from continue to the chat and back.
    const uint32_t before[] = {kMenuKeyDown, kMenuKeyDown, kMenuKeyDown, kMenuKeyEnter};
    const uint32_t after[] = {kMenuKeyUp, kMenuKeyUp, kMenuKeyUp, kMenuKeyEnter};
    uint32_t reads = 0, next_before = 0, next_after = 0, chat_passes = 0;
    bool in_chat = false, typed = false, left = false;
    menu_key_ = [&]() -> uint32_t {
      if (guest_r16(kLinkLocalInChat) != 0) return 0;
      if (++reads % 8 != 0) return 0;  // a key now and then, released in between
      if (!log.chat_opened) return next_before < 4 ? before[next_before++] : 0;
      if (!host) return 0;
      return next_after < 4 ? after[next_after++] : 0;
    };
    pass_hook_ = [&] {
      chat_host_input();
      if (guest_r16(kLinkLocalInChat) == 0) {
        if (in_chat) log.chat_closed = 1;
        in_chat = false;
        return;
      }
      in_chat = true;
      log.chat_opened = 1;
      ++chat_passes;
      if (!typed && chat_passes == 10) {
        for (char ch : chat_said(host)) chat_press(static_cast<uint32_t>(ch));
        chat_press(kVkEnter);
        typed = true;
      }
      if (typed && !left && chat_count(other) >= 1) {
        chat_press(kVkEscape);
        left = true;
      }
      if (guest_r16(kLinkInChat + 2 * (host ? 1 : 0)) != 0) log.saw_other_in_chat = 1;
    };
    log.result = run_menu(host);
    menu_key_ = nullptr;
    pass_hook_ = nullptr;
    log.own_name = chat_count(chat_name(host));
    log.other_name = chat_count(chat_name(!host));
    log.own_line = chat_count(own);
    log.other_line = chat_count(other);
    log.lines = static_cast<uint32_t>(chat_ring().size());
    log.left_by_key = left ? 1 : 0;
    return log;
  }

  // The checkpoint menu between two segments of a linked event, its callees outside the link
  // code and the tick routines standing in quietly (nothing under the pointer): ax 1 when the
  // event goes on with no abort and both machines met at barrier 1, else what it saw.
  uint32_t run_checkpoint(bool host) {
    const uint32_t quiet[] = {
        kBmpCreate, kBmpDestroy, kDispSetMode, kFeBlankScreen, kFeClickFeedback, kFeCursorDraw, kFeCursorLoad,
        kFeFadeIn, kFeFadeOut, kFeLoadFile, kFeLoadShapeFile, kFeMouseInRect, kFeMouseNotePosition,
        kFeMouseSetPosition, kFeMusicClose, kFeMusicFadeOut, kFeMusicPrebuffer, kFeMusicPump, kFePaletteClear,
        kFePlaySound, kFePointerHide, kFePointerPoll, kFePointerWake, kFeSoundsFree, kFeSoundsLoad, kGfxBegin,
        kGfxBeginBack, kGfxPresent, kGfxVblankSync, kGfxVblankWait, kMemFree, kMenuPopupChoose, kMenuPopupDraw,
        kMenuPopupMessage, kMenuReadKey, kMouseSetArea, kPalFreeInverseCube, kPalSetEntries, kShapeDrawKeyedPlaced,
        kShapeDrawPlaced, kShapeFind, kSndPlayMenuMusic, kSysPrePresentNop, kTextInitColours, kMenuHideRoutine,
        kMenuPollRoutine, kScrLinkChat, kScrRaceOutcome, kScrRaceResults, kScrRaceSummary, kScrSeriesStandings,
        kScrSessionOptions};
    menu_passes_ = 0;
    for (uint32_t a : quiet) {
      listed_fake(a, [this, a, host](GuestCpuState& c) {
        switch (a) {
          case kFeMusicPump: {
            ++menu_passes_;
            const GuestCpuState saved = c;
            call_routine(kTickDelay, {1});
            c = saved;
            break;
          }
          case kMenuReadKey:  // the host goes on after a few passes; the guest presses nothing
            c.eax = host && menu_passes_ >= 20 && menu_passes_ < 22 ? kMenuKeyEnter : 0;
            break;
          case kMenuPollRoutine:
            c.eax = 0;
            break;
          case kFePointerPoll:
            fe_pointer_poll_answer(c);
            break;
          case kFeMouseInRect:
            fe_mouse_in_rect_answer(c);
            break;
          case kShapeFind:
            c.eax = guest_r32(c.esp + 8);
            break;
          case kFeLoadShapeFile:
          case kFeLoadFile:
            c.eax = kMenuArt;
            break;
          case kFeFadeIn:
            fe_fade_in_answer(c);
            break;
          case kFeClickFeedback:
            fe_click_feedback_answer(c);
            break;
          case kMenuPopupMessage:
            menu_popup_message_answer(c);
            break;
          case kMenuPopupChoose:  // no question is put in these races; one would be answered no
            menu_popup_choose_answer(c, 0);
            break;
          case kBmpCreate:
            c.eax = kMenuBitmap;
            break;
          default:
            break;
        }
      });
    }
    guest_w32(kMouseSlotHide2, kMenuHideRoutine);
    guest_w32(kMouseSlotPoll, kMenuPollRoutine);
    guest_w16(kLinkHostBarrier, 0);
    call_routine(kScrCheckpointMenu, {});
    const uint32_t answer = guest_running->eax & 0xFFFF;
    if (guest_r16(kLinkAbort) != 0) return 1;
    if (answer != 1) return 2;
    if (guest_r16(kLinkHostBarrier) != 0) return 3;
    return kMenuRaceGoesOn;
  }

  // Every machine starts the race and races; the start and the race checked everywhere.
  void start_and_race() {
    RaceLog ref{}, host{};
    std::vector<GuestLog> logs(players_ + watchers_);
    std::vector<bool> got(players_ + watchers_, false);
    std::vector<StartLog> starts(players_ + watchers_);
    std::vector<bool> started(players_ + watchers_, false);
    before_ = [&] { ref = reference(); };
    with_guests([this](uint32_t g) { return g >= players_ ? kWatchStart : kStart; }, [&] {
      starts[0] = race_start(true, false);
      started[0] = true;
      for (uint32_t g = 1; g < players_ + watchers_; ++g) started[g] = read_reports(g, &starts[g], sizeof starts[g]);
      for (uint32_t g = players_; g < players_ + watchers_; ++g) EXPECT_EQ(next_report(g), kReady) << "watcher " << g;
      for (uint32_t k = 0; k < kRaceWords; ++k) {
        for (uint32_t g = 1; g < players_; ++g) {
          ASSERT_TRUE(serve_until([&] { return counter(g) >= 2 * (kRacePrimed + k + 1); }, 60.0))
              << "guest " << g << " word " << k;
        }
        tick_controls(0, k);
        host[k] = take_step(k);
      }
      for (uint32_t s = kRaceWords; s < kRaceSteps; ++s) host[s] = take_step(s);
      for (uint32_t g = 1; g < players_ + watchers_; ++g) {
        got[g] = read_reports(g, &logs[g], sizeof logs[g]);
        EXPECT_EQ(next_report(g), kRaced);
      }
    });
    // The host heard every machine's last step and took a delay of the round-trip table.
    const StartLog& h = starts[0];
    for (uint32_t p = 1; p < players_ + watchers_; ++p) EXPECT_NE(h.answer_times[p], 0u) << "machine " << p << " answered";
    EXPECT_NE(h.delay, kStartDelayUnset) << "the handshake set the delay";
    EXPECT_GE(h.delay, 2u);
    EXPECT_LE(h.delay, 5u);
    EXPECT_EQ(h.connections, players_ - 1 + watchers_) << "nobody dropped";
    for (uint32_t g = 0; g < players_ + watchers_; ++g) {
      SCOPED_TRACE(g);
      ASSERT_TRUE(started[g]) << "the machine's start log";
      const StartLog& s = starts[g];
      for (uint32_t b = 0; b < 3; ++b) EXPECT_EQ(s.barrier[b], 1u) << "barrier " << b;
      EXPECT_EQ(s.handshake, 1u);
      EXPECT_EQ(s.aborted, 0u);
      EXPECT_EQ(s.delay, h.delay) << "the host's link delay";
      EXPECT_EQ(s.primed, kRacePrimed);
      EXPECT_EQ(s.hash, h.hash) << "the host's configuration";
      EXPECT_EQ(s.local_number, g < players_ ? g : 0u);
      EXPECT_EQ(s.listed, 1u) << "the host's list adopted";
      EXPECT_EQ(s.racers, players_);
      EXPECT_EQ(s.watchers, watchers_);
      EXPECT_EQ(s.number, g < players_ ? g : 0u) << "the number the host's list gave";
      EXPECT_EQ(s.names_hash, h.names_hash) << "the host's names";
      for (uint32_t p = 0; p < players_; ++p) EXPECT_EQ(s.setup_cars[p], static_cast<uint8_t>(race_car_of(p))) << "player " << p;
    }
    expect_streams(ref, host, logs, got, players_, 0);
  }

  uint32_t players_ = 2;
  uint32_t watchers_ = 0;     // programs after the racers that join as watchers
  bool segmented_ = false;    // every program a machine of its own on the test's segment
  double watcher_loss_ = 0;   // the share of channel datagrams a lossy watcher loses
  // What a machine of a settings scenario waits for (host or not, its number).
  std::function<bool(bool, uint32_t)> settled_ = [](bool, uint32_t) { return true; };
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
  const auto programs = static_cast<uint32_t>(logs.size());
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
  for (uint32_t g = 1; g < programs; ++g) {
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

TEST_F(NetLinkRace, AWatcherTakesEveryRacersWordsAndTheSameRace) {
  SKIP_UNLESS_BROADCAST();
  players_ = 3;
  watchers_ = 1;
  RaceLog ref{}, host{};
  std::vector<GuestLog> logs;
  std::vector<bool> got;
  before_ = [&] { ref = reference(); };
  host_race([](uint32_t g) { return g == 3 ? kWatch : kRace; }, 0, host, logs, got);
  expect_streams(ref, host, logs, got, players_, 0);
  EXPECT_EQ(logs[3].watch_only, 1u);
  EXPECT_EQ(logs[1].watch_only, 0u);
  EXPECT_FALSE(link_aborted()) << "the host races on";
  for (uint32_t p = 0; p < players_; ++p) EXPECT_EQ(logs[3].out_flag[p], 0u);
}

TEST_F(NetLinkRace, AWatcherLosingDatagramsThroughASeededFilterStillTakesTheSameRace) {
  SKIP_UNLESS_BROADCAST();
  players_ = 2;
  watchers_ = 1;
  watcher_loss_ = 0.3;
  RaceLog ref{}, host{};
  std::vector<GuestLog> logs;
  std::vector<bool> got;
  before_ = [&] { ref = reference(); };
  host_race([](uint32_t g) { return g == 2 ? kWatchLossy : kRace; }, 0, host, logs, got);
  expect_streams(ref, host, logs, got, players_, 0);
  // The filter did take datagrams away, and the channel sent them again.
  EXPECT_GT(logs[2].lost_datagrams, 3u);
  EXPECT_GT(logs[2].passed_datagrams, logs[2].lost_datagrams);
  EXPECT_EQ(logs[1].lost_datagrams, 0u);
  EXPECT_FALSE(link_aborted());
}

std::string settings_name(const SettingsLog& log, uint32_t p) { return std::string(log.names[p], strnlen(log.names[p], 8)); }

TEST_F(NetLinkRace, AGuestsCarChangeReachesEveryMachine) {
  SKIP_UNLESS_BROADCAST();
  players_ = 3;
  watchers_ = 1;
  // Every machine waits until it holds racer 1's new car; the host also until its block has it.
  settled_ = [](bool, uint32_t) { return guest_rs16(rs(148) + 2) == kChangedCar; };
  std::vector<SettingsLog> logs;
  host_settings([](uint32_t g) { return g == 1 ? kChangeCar : g == 3 ? kSettleWatch : kSettle; }, logs);
  ASSERT_EQ(logs.size(), 4u);
  const int16_t expected[3] = {race_car_of(0), kChangedCar, race_car_of(2)};
  for (uint32_t g = 0; g < 4; ++g) {
    SCOPED_TRACE(g);
    const SettingsLog& log = logs[g];
    EXPECT_EQ(log.racers, 3);
    EXPECT_EQ(log.watchers, 1);
    EXPECT_EQ(log.aborted, 0u);
    for (uint32_t p = 0; p < 3; ++p) {
      EXPECT_EQ(log.cars[p], expected[p]) << "player " << p;
      EXPECT_EQ(log.block_cars[p], expected[p]) << "player " << p;
      EXPECT_EQ(log.points[p], race_points_of(p)) << "player " << p;
    }
  }
  EXPECT_EQ(logs[1].number, 1);
  EXPECT_EQ(logs[2].number, 2);
  EXPECT_EQ(logs[3].number, 0) << "a watcher's number in its list";
  EXPECT_EQ(logs[3].watch_only, 1u);
}

TEST_F(NetLinkRace, ARacerLeavingMidEventTakesItsPointsAndCarAwayAndTheOthersKeepTheirs) {
  SKIP_UNLESS_BROADCAST();
  players_ = 3;
  // Racer 1 leaves between two races of an event: racer 2 becomes racer 1 everywhere, with its
  // own series points and car.
  settled_ = [](bool, uint32_t) {
    return guest_rs16(kLinkPlayerCount) == 2 && guest_rs16(kLinkSeriesPoints + 2) == race_points_of(2) &&
           guest_rs16(rs(148) + 2) == race_car_of(2);
  };
  std::vector<SettingsLog> logs;
  std::vector<ConfigLog> configs;
  host_settings([](uint32_t g) { return g == 1 ? kLeave : kSettle; }, logs, &configs);
  ASSERT_EQ(logs.size(), 3u);
  ASSERT_EQ(configs.size(), 3u);
  for (uint32_t g : {0u, 2u}) {
    SCOPED_TRACE(g);
    const SettingsLog& log = logs[g];
    EXPECT_EQ(log.racers, 2);
    EXPECT_EQ(log.aborted, 0u);
    EXPECT_EQ(settings_name(log, 0), "Host");
    EXPECT_EQ(settings_name(log, 1), "Guest2");
    EXPECT_EQ(log.points[0], race_points_of(0));
    EXPECT_EQ(log.points[1], race_points_of(2));
    EXPECT_EQ(log.cars[0], race_car_of(0));
    EXPECT_EQ(log.cars[1], race_car_of(2));
    EXPECT_EQ(log.block_cars[1], race_car_of(2));
  }
  EXPECT_EQ(logs[2].number, 1) << "the guest that stayed is racer 1 now";
  EXPECT_EQ(logs[2].local_player, 1u);
  // The standings agree: each name with the same points on both machines.
  for (uint32_t p = 0; p < 2; ++p) {
    EXPECT_EQ(settings_name(logs[0], p), settings_name(logs[2], p));
    EXPECT_EQ(logs[0].points[p], logs[2].points[p]);
  }
  // The next race of the event: both machines race the host's configuration, two players, the
  // renumbered racer's set-up and name in its result record under its new number.
  const char* names[2] = {"Host", "Guest2"};
  for (uint32_t g : {0u, 2u}) {
    SCOPED_TRACE(g);
    const ConfigLog& k = configs[g];
    EXPECT_EQ(k.players, 2u);
    EXPECT_EQ(k.linked, 1u);
    for (uint32_t p = 0; p < 2; ++p) {
      EXPECT_STREQ(k.setup_names[p], names[p]) << "player " << p;
      EXPECT_STREQ(k.result_names[p], names[p]) << "player " << p;
      EXPECT_EQ(k.setup_cars[p], static_cast<uint8_t>(race_car_of(2 * p))) << "player " << p;
    }
  }
  EXPECT_EQ(configs[0].hash, configs[2].hash) << "the same configuration on both machines";
  EXPECT_EQ(configs[0].local_number, 0u);
  EXPECT_EQ(configs[2].local_number, 1u);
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

// The host's machine off the network: every datagram it sends goes nowhere. (What it hears
// still comes in.)
int32_t race_dead_send(PlatformUdp*, uint32_t, uint16_t, const void*, uint32_t length) {
  return static_cast<int32_t>(length);
}

// A guest that gave the link up at tick `at`: the steps before it are the host's, every step from
// it on takes the absent word for every player at once (the race step never blocks), the host is
// marked lost with the out race time and the link abort flag stays set.
void expect_given_up(const GuestLog& log, const RaceLog& host, uint32_t at, uint32_t players) {
  EXPECT_EQ(log.gave_up_at, at);
  EXPECT_EQ(log.aborted, 1u);
  EXPECT_EQ(log.host_ring_lost, 1u) << "the host marked lost";
  EXPECT_EQ(log.host_race_time, static_cast<uint32_t>(kLinkOutRaceTime));
  for (uint32_t s = 0; s < kRaceSteps; ++s) {
    SCOPED_TRACE(s);
    if (s < at) {
      EXPECT_TRUE(log.steps[s] == host[s]) << race_text(log.steps[s]) << " host " << race_text(host[s]);
      continue;
    }
    for (uint32_t p = 0; p < players; ++p) {
      EXPECT_EQ(log.steps[s].word[p], static_cast<uint32_t>(kControlAbsent)) << "player " << p;
      EXPECT_EQ(log.steps[s].both[p], 0u) << "player " << p;
    }
  }
}

// The host goes off the network after its broadcast of tick kRaceHostGoneTick - 1. Every guest,
// two racers and a watcher, waits in its race for the next broadcast; its channel to the host
// hears nothing for the channel's keep-alive and is lost, and each gives the link up: the abort
// flag, the host out with 999999; its race steps take the absent words without waiting and it
// ends its race. (While a channel is open, the session's own time-out of the host does not run.)
TEST_F(NetLinkRace, AHostLostMidRaceMakesEveryGuestGiveTheLinkUp) {
  SKIP_UNLESS_BROADCAST();
  players_ = 3;
  watchers_ = 1;
  RaceLog ref{}, host{};
  std::vector<GuestLog> logs(players_ + watchers_);
  std::vector<bool> got(players_ + watchers_, false);
  before_ = [&] { ref = reference(); };
  with_guests([](uint32_t g) { return g == 3 ? kWatchHostGone : kHostGone; }, [&] {
    EXPECT_EQ(next_report(3), kReady) << "the watcher";
    for (uint32_t k = 0; k < kRaceHostGoneTick; ++k) {
      for (uint32_t g = 1; g < players_; ++g) {
        ASSERT_TRUE(serve_until([&] { return counter(g) >= 2 * (kRacePrimed + k + 1); }, 60.0))
            << "guest " << g << " word " << k;
      }
      tick_controls(0, k);
      host[k] = take_step(k);
    }
    // The last broadcast reaches every guest before the host goes off the network: a frame still
    // waiting for its acknowledgement (the watcher, which sends no words, gives no other sign) may
    // have been lost on the way and would be resent into nothing.
    for (uint32_t g = 1; g < players_ + watchers_; ++g) {
      const uint32_t endpoint = g < players_ ? link_racer_endpoint(g - 1) : link_watcher_endpoint(g - players_);
      EXPECT_TRUE(serve_until([&] { return unacknowledged_frames(endpoint) == 0; }, 60.0))
          << "guest " << g << " acknowledged the host's frames";
    }
    lan_set_send(race_dead_send);
    for (uint32_t g = 1; g < players_ + watchers_; ++g) {
      got[g] = read_reports(g, &logs[g], sizeof logs[g]);
      EXPECT_EQ(next_report(g), kRaced) << "guest " << g << " ended its race";
    }
  });
  const RaceLog expected = race_shifted(ref, players_);
  for (uint32_t s = 0; s < kRaceHostGoneTick; ++s) EXPECT_TRUE(host[s] == expected[s]) << s;
  for (uint32_t g = 1; g < players_ + watchers_; ++g) {
    SCOPED_TRACE(g);
    ASSERT_TRUE(got[g]) << "the guest's log";
    expect_given_up(logs[g], host, kRaceHostGoneTick, players_);
    // Given up on the channel's own clock: not before its keep-alive's background passes.
    EXPECT_GE(logs[g].silent_ticks, kRaceGiveUpKeepalive * kTicksPerSecond - kTicksPerSecond / 2);
  }
  EXPECT_EQ(logs[3].watch_only, 1u);
}

// A watcher whose LAN loses every channel datagram from tick kRaceCutTick on: the host's
// broadcasts stop reaching it, the channel to the host stays silent for the channel's keep-alive
// and is lost, and the watcher gives the link up as a guest does. The host and the racer race on
// with the reference's words.
TEST_F(NetLinkRace, AWatcherThatLosesEveryDatagramGivesTheLinkUpAndTheRacersRaceOn) {
  SKIP_UNLESS_BROADCAST();
  players_ = 2;
  watchers_ = 1;
  RaceLog ref{}, host{};
  std::vector<GuestLog> logs(players_ + watchers_);
  std::vector<bool> got(players_ + watchers_, false);
  before_ = [&] { ref = reference(); };
  with_guests([](uint32_t g) { return g == 2 ? kWatchCut : kRace; }, [&] {
    EXPECT_EQ(next_report(2), kReady) << "the watcher";
    for (uint32_t k = 0; k < kRaceWords; ++k) {
      ASSERT_TRUE(serve_until([&] { return counter(1) >= 2 * (kRacePrimed + k + 1); }, 60.0)) << "word " << k;
      // The host's broadcast of the cut tick goes out only once the watcher's loss has begun.
      if (k == kRaceCutTick) {
        EXPECT_EQ(next_report(2), kCutBegun);
      }
      tick_controls(0, k);
      host[k] = take_step(k);
    }
    for (uint32_t s = kRaceWords; s < kRaceSteps; ++s) host[s] = take_step(s);
    for (uint32_t g = 1; g < players_ + watchers_; ++g) {
      got[g] = read_reports(g, &logs[g], sizeof logs[g]);
      EXPECT_EQ(next_report(g), kRaced) << "guest " << g;
    }
    EXPECT_FALSE(link_aborted()) << "the host races on";
  });
  // The host and the racer: the whole race (the watcher's steps are checked apart).
  expect_streams(ref, host, {logs[0], logs[1]}, {false, got[1]}, players_, 0);
  ASSERT_TRUE(got[2]) << "the watcher's log";
  expect_given_up(logs[2], host, kRaceCutTick, players_);
  EXPECT_GE(logs[2].silent_ticks, kRaceGiveUpKeepalive * kTicksPerSecond - kTicksPerSecond / 2);
  EXPECT_GT(logs[2].lost_datagrams, 0u);
  EXPECT_EQ(logs[1].aborted, 0u) << "the racer races on";
}

// The in-race menu on both machines of a linked race: the host continues with Enter, its
// begin-race settles the settings and calls barrier 1, which ends the guest's menu without a key;
// the guest meets it there, and both meet again at barrier 8 as the menus close. The race goes on
// on both, nothing abandoned, no abort.
TEST_F(NetLinkRace, TheMenuOnBothMachinesMeetsAtBarriersOneAndEight) {
  uint32_t host_result = 0;
  with_guests([](uint32_t) { return kMenu; }, [&] {
    host_result = run_menu(true);
    EXPECT_EQ(next_report(1), kMenuClosed) << "the guest's menu closed with the race going on";
  });
  EXPECT_EQ(host_result, kMenuRaceGoesOn);
  EXPECT_GE(menu_passes_, 20u) << "the host's menu ran until its Enter";
}

// The checkpoint menu on both machines of a linked event: the host goes on with Enter and waits
// at barrier 1; its announcement ends the guest's menu without a key, and the guest meets it
// there. Both go on to the next segment, no abort.
TEST_F(NetLinkRace, TheCheckpointMenuOnBothMachinesMeetsAtBarrierOne) {
  uint32_t host_result = 0;
  with_guests([](uint32_t) { return kCheckpoint; }, [&] {
    host_result = run_checkpoint(true);
    EXPECT_EQ(next_report(1), kMenuClosed) << "the guest's menu ended with the event going on";
  });
  EXPECT_EQ(host_result, kMenuRaceGoesOn);
  EXPECT_GE(menu_passes_, 20u) << "the host's menu ran until its Enter";
}

// Four programs, as many as the LAN transport lets run on one machine (a host, two racers and a
// watcher), take their numbers from the host's list in the front end's settings steps, then start
// a race as the launcher, the set-up and the race routine do: they meet at barrier 2, the host's
// handshake reaches every machine and sets the link delay from the slowest round trip, the
// racers' set-ups reach the host and its configuration with that delay every machine, each with
// its own number; they meet at barriers 6 and 7, prime their rings from the delay and race in
// step with the reference.
TEST_F(NetLinkRace, FourProgramsStartTheRaceWithTheSlowestMachinesDelayAndRaceInStep) {
  SKIP_UNLESS_BROADCAST();
  players_ = 3;
  watchers_ = 1;
  start_and_race();
}

// The game's largest: a host, seven more racers and four watchers, twelve programs, each a
// machine of its own on the test's segment, start the race together and race in step.
TEST_F(NetLinkRace, TwelveMachinesOnOneSegmentStartTheRaceTogetherAndRaceInStep) {
  if (!segment_namespaces()) GTEST_SKIP() << "no network namespace of its own for a program here";
  char folder[] = "/tmp/kvrpv-segment-XXXXXX";
  ASSERT_NE(mkdtemp(folder), nullptr);
  players_ = kLinkMaxRacers;
  watchers_ = kLinkMaxMachines - kLinkMaxRacers;
  segmented_ = true;
  ASSERT_TRUE(segment_open(kLinkMaxMachines, folder));
  start_and_race();
  segment_close();
  rmdir(folder);
}

// The chat item of the in-race menu on both machines of a linked race: each opens the chat
// screen from its menu, types a line through the host's key path and sends it with Enter; the
// guest's line goes to the host, which shows it and sends it on, the host's to the guest: each
// machine's ring holds both lines once. Each leaves with Esc once the other's line came; the host
// goes back to continue, its barrier ends the guest's menu and both meet as the menus close,
// the race going on, no abort. Then both race in step: the reference's words shifted by the
// primed slots on both.
TEST_F(NetLinkRace, TheMenusChatItemCarriesEachMachinesLineToTheOtherAndBothMeetAtTheBarrier) {
  ChatLog host{}, guest{};
  bool got = false;
  RaceLog ref{}, race{};
  std::vector<GuestLog> logs(2);
  std::vector<bool> raced(2, false);
  before_ = [&] { ref = reference(); };
  with_guests([](uint32_t) { return kChat; }, [&] {
    host = run_chat(true);
    got = read_reports(1, &guest, sizeof guest);
    for (uint32_t k = 0; k < kRaceWords; ++k) {
      ASSERT_TRUE(serve_until([&] { return counter(1) >= 2 * (kRacePrimed + k + 1); }, 60.0)) << "word " << k;
      tick_controls(0, k);
      race[k] = take_step(k);
    }
    for (uint32_t s = kRaceWords; s < kRaceSteps; ++s) race[s] = take_step(s);
    raced[1] = read_reports(1, &logs[1], sizeof logs[1]);
    EXPECT_EQ(next_report(1), kRaced);
  });
  ASSERT_TRUE(got) << "the guest's chat log";
  expect_streams(ref, race, logs, raced, players_, 0);
  EXPECT_FALSE(link_aborted());
  for (const ChatLog* log : {&host, &guest}) {
    SCOPED_TRACE(log == &host ? "host" : "guest");
    EXPECT_EQ(log->result, kMenuRaceGoesOn);
    EXPECT_EQ(log->chat_opened, 1u);
    EXPECT_EQ(log->chat_closed, 1u);
    EXPECT_EQ(log->own_name, 1u);
    EXPECT_EQ(log->other_name, 1u);
    EXPECT_EQ(log->own_line, 1u);
    EXPECT_EQ(log->other_line, 1u) << "the other machine's line, once";
    EXPECT_EQ(log->lines, 4u);
  }
  EXPECT_EQ(host.left_by_key, 1u);
  EXPECT_EQ(host.saw_other_in_chat, 1u) << "the guest's chat screen seen open on the host";
}

}  // namespace
}  // namespace link_race
}  // namespace net_test
#endif
