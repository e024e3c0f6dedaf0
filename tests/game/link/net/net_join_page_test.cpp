// Two programs on this machine meet through the find, host and join page: the first hosts a game
// with the link code's own host routine; the second (a forked child) opens the page, whose search
// finds the game among the LAN's games, and joins it by scripted keys (Down to its row, Enter).
// Both end with each other in the link code's player list, and the page's panel shows the host's
// players. Then both talk: the guest sends its lines to the host as the chat screen does, the host
// sends its own and stores them; every line a guest sends comes back through the host, so both
// programs' rings of the last nine lines hold the same lines in one order.
//
// Only drawing, sounds, the pointer and the keys stand in (through their contracts); the search,
// the join, the admission, the player list and the chat lines are the product's, over real UDP on
// loopback on each program's real clock.

#include <gtest/gtest.h>

#ifndef _WIN32
#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <deque>
#include <string>
#include <vector>

#include "game/controls/controls_keys.h"
#include "game/flow/flow_config.h"
#include "game/flow/flow_race_config.h"
#include "game/frontend/fe_cursor.h"
#include "game/frontend/fe_keys.h"
#include "game/frontend/fe_screen.h"
#include "game/frontend/fe_sound.h"
#include "game/frontend/fe_text.h"
#include "game/lib/gfx/gfx_bitmap.h"
#include "game/lib/gfx/gfx_context.h"
#include "game/lib/gfx/gfx_present.h"
#include "game/lib/gfx/gfx_shape.h"
#include "game/lib/gfx/gfx_text.h"
#include "game/lib/sys/sys_thread.h"
#include "game/link/session/link_calls.h"
#include "game/link/session/link_session.h"
#include "game/screens/link/link_screens.h"
#include "host/runtime/placement.h"
#include "host/runtime/scheduler.h"
#include "tests/game/link/net/net_program_fixture.h"
#include "tests/kit/contract_fake.h"
#include "tests/kit/synthetic_pe.h"

namespace net_test {
namespace join_page {
namespace {

constexpr uint32_t kJpBitmaps = 0x05400000;  // bitmaps the page makes (never drawn into)
constexpr uint32_t kJpScreen = 0x05480000;
constexpr uint32_t kJpGameName = 0x05108000;
constexpr uint32_t kJpMessage = 0x05109000;  // a ChatMessage
constexpr char kJpGo = 'g', kJpJoined = 'J', kJpSent = 'S', kJpReport = 'r';
constexpr uint32_t kJpLines = 2;  // lines each program sends: nine ring lines in all

enum JoinGuestResult : int {
  kJpOk = 0,
  kJpNoOrder = 10,
  kJpStartFailed = 11,
  kJpPageFailed = 12,
  kJpNoLastLine = 13,
  kJpReportLost = 14,
};

// What the guest program reports once it has joined, then once the chat has settled.
struct JoinReport {
  uint32_t page_result;
  int16_t racers, watchers, receiver;
  char names[4][9];
  uint32_t rows_shown;  // the page drew the host's game in its list
  uint32_t panel_host;  // the page's panel drew the host's player
};
struct ChatReport {
  int16_t next_slot;
  char lines[kChatLineCount][kChatLineBytes];
};

std::string jp_text(uint32_t a, uint32_t most) { return net_text(a, most); }

// The i-th chat line of a side: the guest's odd ones take a second text line.
struct ChatLineText {
  std::string first, second;
};
ChatLineText jp_line(bool host, uint32_t i) {
  if (host) return {"host says " + std::to_string(i), ""};
  if (i % 2) return {"guest line " + std::to_string(i), "and its second text " + std::to_string(i)};
  return {"guest line " + std::to_string(i), ""};
}

class NetJoinPage : public NetProgramTest {
 protected:
  void SetUp() override {
    NetProgramTest::SetUp();
    game_name_ = "Join " + std::to_string(getpid());
    stand_ins();
  }

  // Drawing, sounds, pointer and keys, as the page's own tests stand in for them.
  void stand_ins() {
    for (uint32_t a : {kFePointerWake, kFePointerHide, kFeCursorDraw, kFeClickFeedback, kGfxBegin, kGfxBeginBack,
                       kGfxVblankSync, kGfxPresent, kSysPrePresentNop, kShapeDrawAndPlace, kShapeDraw, kBmpDestroy,
                       kMouseSetArea, kTextSelectColour, kShapeDrawPlaced, kShapeDrawKeyedPlaced, kFePlaySound,
                       kMenuPopupMessage})
      listed_fake(a, [](GuestCpuState&) {});
    listed_fake(kBmpCreate, [this](GuestCpuState& c) {
      const uint32_t b = kJpBitmaps + 0x100 * (made_++ % 64);
      guest_w32(b + 44, b + 0x80);
      c.eax = b;
    });
    listed_fake(kShapeFind, [](GuestCpuState& c) { c.eax = guest_r32(c.esp + 8); });
    listed_fake(kFontTextWidth, [](GuestCpuState& c) {
      char t[128] = {};
      guest_string_read(guest_r32(c.esp + 4), t, sizeof t);
      c.eax = 10 * static_cast<uint32_t>(std::strlen(t));
    });
    listed_fake(kTextDrawFitted, [this](GuestCpuState& c) {
      char t[128] = {};
      guest_string_read(c.eax, t, sizeof t);
      rows_.push_back(t);
    });
    listed_fake(kTextDrawDirect, [this](GuestCpuState& c) {
      char t[128] = {};
      guest_string_read(c.eax, t, sizeof t);
      panel_.push_back(t);
    });
    listed_fake(kFeMouseSetPosition, [](GuestCpuState& c) {
      guest_w32(kCursorX, c.eax);
      guest_w32(kCursorY, c.edx);
    });
    listed_fake(kFePointerPoll, [](GuestCpuState& c) { c.eax = 0; });
    listed_fake(kMenuReadKey, [this](GuestCpuState& c) { c.eax = next_key(); });
    // The page's pass waits for the music pump: here it gives the other guest threads their turn.
    listed_fake(kFeMusicPump, [this](GuestCpuState&) {
      if (net_seconds_since(page_begun_) > 90.0) throw FatalStop{"the page never ended"};
      usleep(200);
      guest_yield_point();
    });
  }

  // The scripted keys: nothing until the page's list shows the host's game; then Down to its row;
  // Enter once the panel, drawn after the next refresh, shows that game's players. Each key is
  // pressed for one read and released for the next.
  uint32_t next_key() {
    if (!keys_.empty()) {
      const uint32_t k = keys_.front();
      keys_.pop_front();
      if (keys_.empty()) panel_mark_ = panel_.size();
      return k;
    }
    if (entered_) return 0;
    if (moved_) {
      for (size_t i = panel_mark_; i < panel_.size(); ++i) {
        if (panel_[i] == "Host") {
          panel_host_ = 1;
          entered_ = true;
          keys_.push_back(kMenuKeyEnter);
          return 0;
        }
      }
      return 0;
    }
    const uint32_t games = guest_r32(kLinkFoundGames + 2);
    int32_t row = -1;
    for (uint32_t i = 0; games != 0 && i < guest_r16(kLinkFoundGames) && i < kFoundGameSlots; ++i) {
      if (jp_text(games + kFoundGameBytes * i + kFgName, 32) == game_name_) row = static_cast<int32_t>(i);
    }
    bool shown = false;
    for (const std::string& r : rows_) shown = shown || r == game_name_;
    if (row < 0 || !shown) return 0;
    rows_shown_ = 1;
    moved_ = true;
    panel_mark_ = panel_.size();
    for (int32_t i = 0; i < row; ++i) {
      keys_.push_back(kMenuKeyDown);
      keys_.push_back(0);
    }
    return 0;
  }

  // The program's start-up for the link screens: the machinery the other network programs start,
  // the link code's mutexes and table of kinds, the player's name, the connection types.
  bool start_program(const std::string& player) {
    if (call_routine(kMemInit, {64, 0x200000, 0, 0, 0}) == 0) return false;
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
      if (guest_r32(handle) == 0) return false;
    }
    for (uint32_t k = 0; k < kLinkKindCount; ++k) guest_w32(kLinkKindHandlers + 4 * k, kSyntheticKindHandlers[k]);
    placement_bind_image(link_session_image_bound, link_session_image_bound_count);
    link_session_stand_in_write();
    for (uint32_t i = 0; i < 16; ++i) guest_w8(kLinkAppId + i, static_cast<uint8_t>(0x31 + 5 * i));
    for (uint32_t i = 0; i < 9; ++i) guest_w8(kPlayerName + i, 0);
    guest_string_write(kPlayerName, player.c_str());
    // The page's places: the screen bitmap, the shape file's archive and its frame names.
    guest_w32(kMenuScreenBitmap, kJpScreen);
    guest_w32(kJpScreen + 44, kJpScreen + 0x100);
    guest_w16(kMenuPointerVisible, 1);
    for (uint32_t i = 0; i < 12; ++i) {
      guest_w16(kGamesPointerX + 2 * i, 600);
      guest_w16(kGamesPointerX + 24 + 2 * i, static_cast<uint16_t>(100 + 10 * i));
    }
    c.eax = 0;
    return call_routine(kLinkResetConnections, {}) != 0;
  }

  // The chat screen's send of a line typed here: to every machine (a guest's goes to the host
  // only), stored here only where the network-game flag is set.
  void say(const ChatLineText& line) {
    for (uint32_t i = 0; i < kChatMessageBytes; ++i) guest_w8(kJpMessage + i, 0);
    guest_w16(kJpMessage + kCmKind, kKindChat);
    guest_string_write(kJpMessage + kCmName, jp_text(kPlayerName, 8).c_str());
    guest_string_write(kJpMessage + kCmFirst, line.first.c_str());
    if (!line.second.empty()) guest_string_write(kJpMessage + kCmSecond, line.second.c_str());
    GuestCpuState& c = *guest_running;
    c.eax = 0;
    c.edx = kJpMessage;
    c.ebx = kChatMessageBytes;
    call_routine(kLinkSend, {});
    if (guest_r16(rs(kRsNetworkGame)) != 0) {
      c.eax = 0;
      c.edx = kJpMessage;
      call_routine(kAddChatLine, {});
    }
  }
  static bool ring_holds(const std::string& text) {
    for (uint32_t s = 0; s < kChatLineCount; ++s) {
      if (jp_text(kChatLines + kChatLineBytes * s, kChatLineBytes).find(text) != std::string::npos) return true;
    }
    return false;
  }
  static ChatReport ring() {
    ChatReport r{};
    r.next_slot = guest_rs16(kChatNextSlot);
    for (uint32_t s = 0; s < kChatLineCount; ++s) {
      std::snprintf(r.lines[s], kChatLineBytes, "%s", jp_text(kChatLines + kChatLineBytes * s, kChatLineBytes - 1).c_str());
    }
    return r;
  }
  static void empty_ring() {
    for (uint32_t i = 0; i < kChatLineCount * kChatLineBytes; ++i) guest_w8(kChatLines + i, 0);
    guest_w16(kChatNextSlot, 0);
  }
  static JoinReport list_report() {
    JoinReport r{};
    r.racers = guest_rs16(kLinkPlayerList + kPlRacers);
    r.watchers = guest_rs16(kLinkPlayerList + kPlWatchers);
    r.receiver = guest_rs16(kLinkPlayerList + kPlReceiver);
    for (uint32_t p = 0; p < 4; ++p) {
      std::snprintf(r.names[p], sizeof r.names[p], "%s", jp_text(kLinkPlayerList + kPlRacerNames + 9 * p, 8).c_str());
    }
    return r;
  }

  int guest_main(int orders, int reports) {
    char go = 0;
    if (read(orders, &go, 1) != 1 || go != kJpGo) return kJpNoOrder;
    fcntl(orders, F_SETFL, O_NONBLOCK);
    int result = kJpOk;
    auto next_order = [&](double seconds) {
      char order = 0;
      serve_until([&] { return read(orders, &order, 1) >= 0; }, seconds);
      return order;
    };
    try {
      run_guest([&](GuestCpuState&) {
        result = [&]() -> int {
          if (!start_program("Guest")) return kJpStartFailed;
          empty_ring();
          page_begun_ = std::chrono::steady_clock::now();
          JoinReport joined{};
          joined.page_result = call_routine(kLinkGamesScreen, {});
          if (joined.page_result == 0) return kJpPageFailed;
          const JoinReport list = list_report();
          joined.racers = list.racers;
          joined.watchers = list.watchers;
          joined.receiver = list.receiver;
          std::memcpy(joined.names, list.names, sizeof joined.names);
          joined.rows_shown = rows_shown_;
          joined.panel_host = panel_host_;
          if (write(reports, &joined, sizeof joined) != static_cast<ssize_t>(sizeof joined)) return kJpReportLost;
          if (next_order(120.0) != kJpGo) return kJpNoOrder;
          for (uint32_t i = 0; i < kJpLines; ++i) say(jp_line(false, i));
          const char sent = kJpSent;
          if (write(reports, &sent, 1) != 1) return kJpReportLost;
          if (next_order(120.0) != kJpReport) return kJpNoOrder;
          // The host's last line is the last of all: once it is here, every line is.
          if (!serve_until([] { return ring_holds(jp_line(true, kJpLines - 1).first); }, 60.0)) return kJpNoLastLine;
          serve_for(0.3);
          const ChatReport r = ring();
          if (write(reports, &r, sizeof r) != static_cast<ssize_t>(sizeof r)) return kJpReportLost;
          serve_for(1.0);  // the last acknowledgements
          return kJpOk;
        }();
      });
    } catch (const FatalStop& f) {
      std::fprintf(stderr, "guest: %s\n", f.message.c_str());
      return 99;
    }
    return result;
  }

  bool read_bytes(int from, void* to, size_t n, double seconds) {
    size_t got = 0;
    auto* bytes = static_cast<uint8_t*>(to);
    serve_until(
        [&] {
          const ssize_t r = read(from, bytes + got, n - got);
          if (r > 0) got += static_cast<size_t>(r);
          return got == n || r == 0;
        },
        seconds);
    return got == n;
  }

  std::string game_name_;
  std::vector<std::string> rows_, panel_;
  std::deque<uint32_t> keys_;
  bool moved_ = false, entered_ = false;
  size_t panel_mark_ = 0;
  uint32_t panel_host_ = 0;
  uint32_t rows_shown_ = 0, made_ = 0;
  std::chrono::steady_clock::time_point page_begun_ = std::chrono::steady_clock::now();
};

TEST_F(NetJoinPage, AGuestFindsTheHostsGameOnItsPageJoinsItAndBothChatRingsAgree) {
  struct sigaction ignore {}, kept {};
  ignore.sa_handler = SIG_IGN;
  sigaction(SIGPIPE, &ignore, &kept);
  int orders[2], reports[2];
  ASSERT_EQ(pipe(orders), 0);
  ASSERT_EQ(pipe(reports), 0);
  const pid_t child = fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    close(orders[1]);
    close(reports[0]);
    _exit(guest_main(orders[0], reports[1]));
  }
  close(orders[0]);
  close(reports[1]);
  fcntl(reports[0], F_SETFL, O_NONBLOCK);
  auto order = [&](char o) { return write(orders[1], &o, 1) == 1; };

  JoinReport joined{};
  JoinReport host_list{};
  ChatReport guest_ring{}, host_ring{}, settled_ring{};
  bool got_join = false, got_sent = false, got_ring = false;
  run_guest([&](GuestCpuState& c) {
    ASSERT_TRUE(start_program("Host"));
    empty_ring();
    // The host's own page searched once before its host action; then it hosts.
    c.eax = kGamesSearchTicks;
    call_routine(kLinkFindGames, {});
    guest_string_write(kJpGameName, game_name_.c_str());
    c.eax = kJpGameName;
    ASSERT_EQ(call_routine(kLinkHostGame, {}), 1u);
    ASSERT_EQ(guest_r16(rs(kRsNetworkGame)), 1u);
    ASSERT_TRUE(order(kJpGo));
    // The front end's settings step on every pass admits the joiner and sends it the list.
    got_join = serve_until(
        [&] {
          call_routine(kLinkSyncRaceSettings, {});
          const ssize_t r = read(reports[0], &joined, sizeof joined);
          return r == static_cast<ssize_t>(sizeof joined) || r == 0;
        },
        120.0);
    ASSERT_TRUE(got_join) << "the guest did not join";
    host_list = list_report();
    say(jp_line(true, 0));
    ASSERT_TRUE(order(kJpGo));
    for (uint32_t i = 1; i + 1 < kJpLines; ++i) say(jp_line(true, i));
    char sent = 0;
    got_sent = read_bytes(reports[0], &sent, 1, 60.0) && sent == kJpSent;
    ASSERT_TRUE(got_sent);
    // Every guest line has come through here before the host's last one goes.
    ASSERT_TRUE(serve_until([] { return ring_holds(jp_line(false, kJpLines - 1).second); }, 60.0));
    say(jp_line(true, kJpLines - 1));
    ASSERT_TRUE(order(kJpReport));
    got_ring = read_bytes(reports[0], &guest_ring, sizeof guest_ring, 90.0);
    host_ring = ring();
    // No line goes round again: the ring stays as it is.
    serve_for(1.0);
    settled_ring = ring();
  });
  close(orders[1]);
  int status = 0;
  bool ended = false;
  for (int i = 0; i < 300 && !ended; ++i) {
    ended = waitpid(child, &status, WNOHANG) == child;
    if (!ended) usleep(100000);
  }
  if (!ended) {
    kill(child, SIGKILL);
    waitpid(child, &status, 0);
  }
  close(reports[0]);
  sigaction(SIGPIPE, &kept, nullptr);
  ASSERT_TRUE(ended) << "the guest did not finish";
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), kJpOk);
  ASSERT_TRUE(got_join);

  // The page joined: its search showed the game, the panel the host's player.
  EXPECT_NE(joined.page_result, 0u);
  EXPECT_EQ(joined.rows_shown, 1u);
  EXPECT_EQ(joined.panel_host, 1u);
  // Both lists: the host and the guest as racers 0 and 1, the guest's number 1.
  EXPECT_EQ(host_list.racers, 2);
  EXPECT_EQ(host_list.watchers, 0);
  EXPECT_EQ(std::string(host_list.names[0]), "Host");
  EXPECT_EQ(std::string(host_list.names[1]), "Guest");
  EXPECT_EQ(joined.racers, 2);
  EXPECT_EQ(joined.watchers, 0);
  EXPECT_EQ(joined.receiver, 1);
  EXPECT_EQ(std::string(joined.names[0]), "Host");
  EXPECT_EQ(std::string(joined.names[1]), "Guest");

  // The chat: the same nine lines in the same order on both machines.
  ASSERT_TRUE(got_ring);
  EXPECT_EQ(guest_ring.next_slot, host_ring.next_slot);
  EXPECT_EQ(settled_ring.next_slot, host_ring.next_slot);
  for (uint32_t s = 0; s < kChatLineCount; ++s) {
    EXPECT_STREQ(guest_ring.lines[s], host_ring.lines[s]) << "slot " << s;
    EXPECT_STREQ(settled_ring.lines[s], host_ring.lines[s]) << "slot " << s;
  }
  // Four messages, nine lines: each line is stored once on each machine (a guest's own line only
  // comes back through the host), and the host's last line is the newest.
  EXPECT_EQ(host_ring.next_slot, 0);
  EXPECT_NE(std::string(host_ring.lines[kChatLineCount - 1]).find(jp_line(true, kJpLines - 1).first), std::string::npos);
  auto stored = [&](const std::string& text) {
    uint32_t n = 0;
    for (uint32_t s = 0; s < kChatLineCount; ++s) n += std::string(host_ring.lines[s]).find(text) != std::string::npos;
    return n;
  };
  auto named = [&](const std::string& name) {
    uint32_t n = 0;
    for (uint32_t s = 0; s < kChatLineCount; ++s) n += std::string(host_ring.lines[s]) == name;
    return n;
  };
  EXPECT_EQ(named("Host"), kJpLines);
  EXPECT_EQ(named("Guest"), kJpLines);
  for (bool host : {true, false}) {
    for (uint32_t i = 0; i < kJpLines; ++i) {
      const ChatLineText line = jp_line(host, i);
      EXPECT_EQ(stored(line.first), 1u) << line.first;
      if (!line.second.empty()) {
        EXPECT_EQ(stored(line.second), 1u) << line.second;
      }
    }
  }
}

}  // namespace
}  // namespace join_page
}  // namespace net_test

#endif  // _WIN32
