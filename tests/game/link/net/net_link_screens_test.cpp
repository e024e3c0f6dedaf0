// Two programs on this machine set up a linked game from their network link screens, each with
// keys on the host's way in: the first goes down to the find, host and join item, opens the page
// (which finds no game) and accepts its host button, so the page hosts through the link code;
// the second (a forked child) opens its page once the game is up, whose search finds the game,
// and joins it. Both screens return 0; what they leave in the link words and both player lists
// are checked on both programs.
//
// Three programs chat: a host and two guests that found and joined its game through the link
// code send their messages at once, as the chat screen sends them; every line a guest sends
// comes back through the host, so all three rings of the last nine lines hold each line once, in
// one order. A lying guest's message whose fields have no end is stored cut at each field's end,
// on the host and on the other guest it reaches through the host, and nothing is written behind.

#include "tests/game/link/net/net_link_screens_fixture.h"

#ifndef _WIN32

namespace net_test {
namespace link_screens {
namespace {

constexpr char kLsGo = 'g', kLsDone = 'd';

enum LsGuestResult : int {
  kLsOk = 0,
  kLsNoOrder = 10,
  kLsStartFailed = 11,
  kLsReportLost = 14,
};

// What the guest reports once its screen has returned.
struct LsJoinReport {
  LsWords words;
  uint32_t rows_shown, panel_host, presses, art_loads, bitmaps_left;
};

class NetLinkScreenPair : public NetLinkScreensTest {
 protected:
  void SetUp() override {
    NetLinkScreensTest::SetUp();
    host_name_ = "H" + std::to_string(getpid() % 100000);
  }

  // The keys of either program on its network link screen: Down to the page's item, Enter to open
  // it (the pointer there first).
  void screen_keys() {
    script_.push_back({kLsVkDown, [] { return true; }});
    script_.push_back({kLsVkEnter, [] { return guest_r32(kCursorY) == static_cast<uint32_t>(kLsItemY[1]); }});
  }

  int guest_main(int orders, int reports) {
    char go = 0;
    if (read(orders, &go, 1) != 1 || go != kLsGo) return kLsNoOrder;
    fcntl(orders, F_SETFL, O_NONBLOCK);
    int result = kLsOk;
    try {
      run_guest([&](GuestCpuState&) {
        result = [&]() -> int {
          if (!start_program("Guest")) return kLsStartFailed;
          empty_ring();
          begun_ = std::chrono::steady_clock::now();
          screen_keys();
          // On the page: Enter once the host's game is listed, drawn and is the first row (the
          // page opens on the first row when its search found a game), and the panel, drawn
          // after the next refresh, shows the game's players.
          script_.push_back({kLsVkEnter, [this] {
                               return page_ready() && row_shows(host_name_) && found_row(host_name_) == 0 &&
                                      panel_shows(host_name_);
                             }});
          LsJoinReport r{};
          const uint32_t screen = call_routine(kScrLinkNetwork, {});
          r.words = ls_words(screen);
          r.rows_shown = row_shows(host_name_) ? 1 : 0;
          for (const std::string& p : panel_) r.panel_host |= p == host_name_ ? 1u : 0u;
          r.presses = presses_;
          r.art_loads = art_loads_;
          r.bitmaps_left = static_cast<uint32_t>(page_bitmaps_);
          if (write(reports, &r, sizeof r) != static_cast<ssize_t>(sizeof r)) return kLsReportLost;
          if (next_order(orders, 120.0) != kLsDone) return kLsNoOrder;
          return kLsOk;
        }();
      });
    } catch (const FatalStop& f) {
      std::fprintf(stderr, "guest: %s\n", f.message.c_str());
      return 99;
    }
    return result;
  }

  std::string host_name_;
};

TEST_F(NetLinkScreenPair, OneHostsFromItsNetworkLinkScreenTheOtherJoinsFromItsOwnAndBothReturn0) {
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

  LsWords hosted{}, host_after{};
  LsJoinReport joined{};
  bool got_join = false;
  uint32_t host_presses = 0, host_art = 0;
  int32_t host_bitmaps = 0;
  bool host_rows_empty = true;
  run_guest([&](GuestCpuState&) {
    ASSERT_TRUE(start_program(host_name_));
    empty_ring();
    begun_ = std::chrono::steady_clock::now();
    screen_keys();
    // On the page, which found no game and so opens on its host button: Enter once it has opened.
    script_.push_back({kLsVkEnter, [this] { return page_ready(); }});
    hosted = ls_words(call_routine(kScrLinkNetwork, {}));
    host_presses = presses_;
    host_art = art_loads_;
    host_bitmaps = page_bitmaps_;
    for (const std::string& r : rows_) host_rows_empty = host_rows_empty && r != host_name_;
    ASSERT_TRUE(order(kLsGo));
    // The front end's settings step on every pass admits the joiner and sends it the list.
    got_join = serve_until(
        [&] {
          call_routine(kLinkSyncRaceSettings, {});
          const ssize_t r = read(reports[0], &joined, sizeof joined);
          return r == static_cast<ssize_t>(sizeof joined) || r == 0;
        },
        120.0);
    serve_until(
        [&] {
          call_routine(kLinkSyncRaceSettings, {});
          return guest_rs16(kLinkPlayerList + kPlRacers) == 2;
        },
        30.0);
    host_after = ls_words(hosted.result);
    ASSERT_TRUE(order(kLsDone));
    serve_for(0.5);
  });
  close(orders[1]);
  const bool ended = ls_child_ended(child, kLsOk, 60.0);
  close(reports[0]);
  sigaction(SIGPIPE, &kept, nullptr);
  EXPECT_TRUE(ended) << "the guest did not finish well";
  ASSERT_TRUE(got_join) << "the guest did not join";

  // The host's screen: three keys (Down, Enter, Enter on the page's host button), the page saw no
  // game, the art loaded once and freed, the page's bitmaps gone; result 0 with the game hosted.
  EXPECT_EQ(host_presses, 3u);
  EXPECT_EQ(host_art, 1u);
  EXPECT_EQ(host_bitmaps, 0);
  EXPECT_TRUE(host_rows_empty);
  EXPECT_EQ(hosted.result, 0u);
  EXPECT_EQ(hosted.network_game, 1u);
  EXPECT_EQ(hosted.hosting, 1u);
  EXPECT_EQ(hosted.mode, 1u);
  EXPECT_EQ(hosted.abort, 0u);
  EXPECT_EQ(hosted.watch_only, 0u) << "a hosted game keeps the spectator flag, clear here";
  // The guest's screen: Down, Enter, then Enter on the host's game; its page showed the game and
  // the panel the host's player; result 0, joined as player 1 and not a spectator.
  EXPECT_EQ(joined.presses, 3u);
  EXPECT_EQ(joined.art_loads, 1u);
  EXPECT_EQ(joined.bitmaps_left, 0u);
  EXPECT_EQ(joined.rows_shown, 1u);
  EXPECT_EQ(joined.panel_host, 1u);
  EXPECT_EQ(joined.words.result, 0u);
  EXPECT_EQ(joined.words.network_game, 0u);
  EXPECT_EQ(joined.words.hosting, 0u);
  EXPECT_EQ(joined.words.mode, 1u);
  EXPECT_EQ(joined.words.abort, 0u);
  EXPECT_EQ(joined.words.watch_only, 0u);
  // Both lists: the host and the guest as racers 0 and 1; the guest is number 1.
  for (const LsWords* w : {&host_after, &joined.words}) {
    EXPECT_EQ(w->racers, 2);
    EXPECT_EQ(w->watchers, 0);
    EXPECT_EQ(std::string(w->names[0]), host_name_);
    EXPECT_EQ(std::string(w->names[1]), "Guest");
  }
  EXPECT_EQ(joined.words.receiver, 1);
  EXPECT_EQ(host_after.network_game, 1u);
  EXPECT_EQ(host_after.abort, 0u);
}

constexpr char kLsChat = 'c', kLsJoined = 'J';

enum LsChatResult : int {
  kLsNotFound = 20,
  kLsJoinFailed = 21,
  kLsLinesMissing = 22,
};

// The message of each program: the host's, then each guest's; three ring lines apiece.
LsLine ls_chat_line(uint32_t program) {
  const std::string who = program == 0 ? "host" : "guest " + std::to_string(program);
  return {"first words of the " + who, "second words of the " + who};
}
std::string ls_chat_name(uint32_t program, const std::string& host) {
  return program == 0 ? host : "Guest" + std::to_string(program);
}
constexpr uint32_t kLsChatPrograms = 3;

class NetChatThree : public NetLinkScreensTest {
 protected:
  void SetUp() override {
    NetLinkScreensTest::SetUp();
    host_name_ = "C" + std::to_string(getpid() % 100000);
  }
  static bool all_lines_here() {
    for (uint32_t p = 0; p < kLsChatPrograms; ++p)
      if (!ring_holds(ls_chat_line(p).second)) return false;
    return true;
  }

  // A guest: finds the host's game and joins it through the link code, then sends its message
  // on the order and reports its ring once every message is in it.
  int guest_main(uint32_t program, int orders, int reports) { return guest_run(program, false, orders, reports); }

  // The lying guest's message: every byte after the kind a letter, so no field holds its end.
  static void lying_message() {
    guest_w16(kLsMessage + kCmKind, kKindChat);
    for (uint32_t i = kCmName; i < kChatMessageBytes; ++i) {
      guest_w8(kLsMessage + i, i < kCmFirst ? 'N' : i < kCmSecond ? 'a' : 'b');
    }
  }
  // The ring's slots filled with a mark, to see that nothing is written past a line's end.
  static void mark_ring() {
    for (uint32_t i = 0; i < kChatLineCount * kChatLineBytes; ++i) guest_w8(kChatLines + i, '#');
    guest_w16(kChatNextSlot, 0);
  }
  static bool lying_lines_here() { return ring_holds(std::string(105, 'b')); }

  int guest_run(uint32_t program, bool lying_peer, int orders, int reports) {
    char go = 0;
    if (read(orders, &go, 1) != 1 || go != kLsGo) return kLsNoOrder;
    fcntl(orders, F_SETFL, O_NONBLOCK);
    int result = kLsOk;
    try {
      run_guest([&](GuestCpuState& c) {
        result = [&]() -> int {
          if (!start_program(ls_chat_name(program, host_name_))) return kLsStartFailed;
          // The lying guest's name fills its 9-byte field without an end.
          if (lying_peer) guest_write(kPlayerName, std::string(kCmNameBytes, 'L').data(), kCmNameBytes);
          empty_ring();
          int32_t row = -1;
          for (uint32_t tries = 0; tries < 10 && row < 0; ++tries) {
            c.eax = kGamesSearchTicks;
            call_routine(kLinkFindGames, {});
            row = found_row(host_name_);
          }
          if (row < 0) return kLsNotFound;
          const uint32_t games = guest_r32(kLinkFoundGames + 2);
          c.eax = games + kFoundGameBytes * static_cast<uint32_t>(row) + kGameEntrySession;
          c.edx = games;
          if (call_routine(kLinkJoinGame, {}) == 0) return kLsJoinFailed;
          if (lying_peer_ring_marked_) mark_ring();
          if (write(reports, &kLsJoined, 1) != 1) return kLsReportLost;
          if (next_order(orders, 120.0) != kLsChat) return kLsNoOrder;
          if (lying_peer) {
            lying_message();
            c.eax = 0;
            c.edx = kLsMessage;
            c.ebx = kChatMessageBytes;
            call_routine(kLinkSend, {});
          } else if (lying_peer_ring_marked_) {
            if (!serve_until(lying_lines_here, 60.0)) return kLsLinesMissing;
            serve_for(0.3);
            std::vector<uint8_t> slots = net_bytes(kChatLines, kChatLineCount * kChatLineBytes);
            slots.push_back(static_cast<uint8_t>(guest_r16(kChatNextSlot)));
            const std::vector<uint8_t> names = net_bytes(kLinkPlayerList + kPlRacerNames, 3 * 9);
            slots.insert(slots.end(), names.begin(), names.end());
            if (write(reports, slots.data(), slots.size()) != static_cast<ssize_t>(slots.size())) return kLsReportLost;
          } else {
            say(ls_chat_line(program));
            if (!serve_until(all_lines_here, 60.0)) return kLsLinesMissing;
            serve_for(0.3);
            const LsRing r = ls_ring();
            if (write(reports, &r, sizeof r) != static_cast<ssize_t>(sizeof r)) return kLsReportLost;
          }
          if (next_order(orders, 120.0) != kLsDone) return kLsNoOrder;
          return kLsOk;
        }();
      });
    } catch (const FatalStop& f) {
      std::fprintf(stderr, "guest %u: %s\n", program, f.message.c_str());
      return 99;
    }
    return result;
  }

  // Both guests forked and their pipes open; `first_lies` makes guest 1 the lying one.
  void fork_guests(bool first_lies) {
    for (uint32_t g = 0; g < 2; ++g) {
      ASSERT_EQ(pipe(orders_[g]), 0);
      ASSERT_EQ(pipe(reports_[g]), 0);
      children_[g] = fork();
      ASSERT_GE(children_[g], 0);
      if (children_[g] == 0) {
        close(orders_[g][1]);
        close(reports_[g][0]);
        _exit(guest_run(g + 1, first_lies && g == 0, orders_[g][0], reports_[g][1]));
      }
      close(orders_[g][0]);
      close(reports_[g][1]);
      fcntl(reports_[g][0], F_SETFL, O_NONBLOCK);
    }
  }
  bool order(uint32_t g, char o) { return write(orders_[g][1], &o, 1) == 1; }
  // The host: hosts, and admits the guests one after the other.
  void host_and_admit(GuestCpuState& c, bool joined[2]) {
    ASSERT_TRUE(start_program(host_name_));
    empty_ring();
    c.eax = kGamesSearchTicks;
    call_routine(kLinkFindGames, {});
    c.eax = kPlayerName;
    ASSERT_EQ(call_routine(kLinkHostGame, {}), 1u);
    for (uint32_t g = 0; g < 2; ++g) {
      ASSERT_TRUE(order(g, kLsGo));
      char j = 0;
      joined[g] = serve_until(
          [&] {
            call_routine(kLinkSyncRaceSettings, {});
            const ssize_t r = read(reports_[g][0], &j, 1);
            return r == 1 || r == 0;
          },
          120.0) && j == kLsJoined;
      ASSERT_TRUE(joined[g]) << "guest " << g + 1 << " did not join";
    }
    serve_until(
        [&] {
          call_routine(kLinkSyncRaceSettings, {});
          return guest_rs16(kLinkPlayerList + kPlRacers) == 3;
        },
        30.0);
  }
  // Both guests ended by themselves with a good result.
  void end_guests(bool ended[2]) {
    for (uint32_t g = 0; g < 2; ++g) {
      close(orders_[g][1]);
      ended[g] = ls_child_ended(children_[g], kLsOk, 60.0);
      close(reports_[g][0]);
    }
  }

  std::string host_name_;
  bool lying_peer_ring_marked_ = false;
  int orders_[2][2] = {}, reports_[2][2] = {};
  pid_t children_[2] = {-1, -1};
};

// The lines a lying peer's message leaves in a ring marked with '#' before: the name cut at 8
// characters and each text at 105 behind the indent, each ended in its slot with the rest of the
// slot untouched, and nothing in the fourth slot.
void expect_lying_lines(const uint8_t* slots, uint32_t next_slot, const std::string& where) {
  SCOPED_TRACE(where);
  const std::string indent = net_text(kChatIndent, 4);
  const std::string want[3] = {std::string(8, 'N'), indent + std::string(105, 'a'), indent + std::string(105, 'b')};
  for (uint32_t s = 0; s < 3; ++s) {
    const uint8_t* slot = slots + kChatLineBytes * s;
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(slot), want[s].size()), want[s]) << "slot " << s;
    EXPECT_EQ(slot[want[s].size()], 0u) << "slot " << s << " ends";
    uint32_t touched = 0;
    for (uint32_t i = static_cast<uint32_t>(want[s].size()) + 1; i < kChatLineBytes; ++i) touched += slot[i] != '#';
    EXPECT_EQ(touched, 0u) << "slot " << s << " written behind its end";
  }
  uint32_t fourth = 0;
  for (uint32_t i = 0; i < kChatLineBytes; ++i) fourth += slots[3 * kChatLineBytes + i] != '#';
  EXPECT_EQ(fourth, 0u);
  EXPECT_EQ(next_slot, 3u);
}

TEST_F(NetChatThree, ALyingGuestsNameAndMessageWithoutEndsStopAtEachFieldOnTheHostAndTheOtherGuest) {
  struct sigaction ignore {}, kept {};
  ignore.sa_handler = SIG_IGN;
  sigaction(SIGPIPE, &ignore, &kept);
  lying_peer_ring_marked_ = true;
  fork_guests(true);
  std::vector<uint8_t> honest(kChatLineCount * kChatLineBytes + 1 + 3 * 9), host, host_names;
  bool joined[2] = {false, false}, reported = false;
  uint32_t host_next = 0;
  run_guest([&](GuestCpuState& c) {
    host_and_admit(c, joined);
    mark_ring();
    for (uint32_t g = 0; g < 2; ++g) ASSERT_TRUE(order(g, kLsChat));
    ASSERT_TRUE(serve_until(lying_lines_here, 60.0));
    reported = read_bytes(reports_[1][0], honest.data(), honest.size(), 90.0);
    host = net_bytes(kChatLines, kChatLineCount * kChatLineBytes);
    host_next = guest_r16(kChatNextSlot);
    host_names = net_bytes(kLinkPlayerList + kPlRacerNames, 3 * 9);
    for (uint32_t g = 0; g < 2; ++g) ASSERT_TRUE(order(g, kLsDone));
    serve_for(0.5);
  });
  bool ended[2];
  end_guests(ended);
  sigaction(SIGPIPE, &kept, nullptr);
  for (uint32_t g = 0; g < 2; ++g) EXPECT_TRUE(ended[g]) << "guest " << g + 1 << " did not finish well";
  ASSERT_TRUE(reported) << "the other guest sent no ring";
  ASSERT_EQ(host.size(), kChatLineCount * kChatLineBytes);
  const uint32_t ring_bytes = kChatLineCount * kChatLineBytes;
  expect_lying_lines(host.data(), host_next, "the host");
  expect_lying_lines(honest.data(), honest[ring_bytes], "the other guest, through the host");
  // The lying guest's name without an end: racer 1 in both lists, cut at 8 and ended in its field.
  const std::vector<uint8_t> guest_names(honest.begin() + ring_bytes + 1, honest.end());
  for (const std::vector<uint8_t>* names : {static_cast<const std::vector<uint8_t>*>(&host_names), &guest_names}) {
    const std::string second(reinterpret_cast<const char*>(names->data()) + 9, 9);
    EXPECT_EQ(second, std::string(8, 'L') + std::string(1, '\0'));
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(names->data()) + 18), "Guest2");
  }
  // The lying guest's chat name is the 9 letters of its message, cut at 8 as well.
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(host.data())), std::string(8, 'N'));
}

TEST_F(NetChatThree, AHostAndTwoGuestsTalkingAtOnceHoldEachLineOnceInOneOrder) {
  struct sigaction ignore {}, kept {};
  ignore.sa_handler = SIG_IGN;
  sigaction(SIGPIPE, &ignore, &kept);
  fork_guests(false);
  LsRing rings[kLsChatPrograms] = {};
  bool joined[2] = {false, false}, reported[2] = {false, false};
  int16_t racers = 0;
  run_guest([&](GuestCpuState& c) {
    host_and_admit(c, joined);
    racers = guest_rs16(kLinkPlayerList + kPlRacers);
    // All three talk at once.
    for (uint32_t g = 0; g < 2; ++g) ASSERT_TRUE(order(g, kLsChat));
    say(ls_chat_line(0));
    for (uint32_t g = 0; g < 2; ++g) {
      reported[g] = read_bytes(reports_[g][0], &rings[g + 1], sizeof(LsRing), 90.0);
    }
    ASSERT_TRUE(all_lines_here());
    rings[0] = ls_ring();
    for (uint32_t g = 0; g < 2; ++g) ASSERT_TRUE(order(g, kLsDone));
    serve_for(0.5);
  });
  bool ended[2];
  end_guests(ended);
  sigaction(SIGPIPE, &kept, nullptr);
  for (uint32_t g = 0; g < 2; ++g) {
    EXPECT_TRUE(ended[g]) << "guest " << g + 1 << " did not finish well";
    ASSERT_TRUE(reported[g]) << "guest " << g + 1 << " sent no ring";
  }
  EXPECT_EQ(racers, 3);

  // Three messages of three lines: the ring's nine slots, filled from slot 0, hold each name once
  // and each text once, and all three rings hold them in the same order.
  for (uint32_t m = 0; m < kLsChatPrograms; ++m) {
    EXPECT_EQ(rings[m].next_slot, 0) << "program " << m;
    for (uint32_t s = 0; s < kChatLineCount; ++s) {
      EXPECT_STREQ(rings[m].lines[s], rings[0].lines[s]) << "program " << m << " slot " << s;
    }
  }
  auto count = [&](const std::string& text, bool whole) {
    uint32_t n = 0;
    for (uint32_t s = 0; s < kChatLineCount; ++s) {
      const std::string line = rings[0].lines[s];
      n += whole ? line == text : line.find(text) != std::string::npos;
    }
    return n;
  };
  for (uint32_t p = 0; p < kLsChatPrograms; ++p) {
    EXPECT_EQ(count(ls_chat_name(p, host_name_), true), 1u) << p;
    EXPECT_EQ(count(ls_chat_line(p).first, false), 1u) << p;
    EXPECT_EQ(count(ls_chat_line(p).second, false), 1u) << p;
  }
  // Each message's lines lie together: its name, then its two texts.
  for (uint32_t s = 0; s < kChatLineCount; s += 3) {
    uint32_t p = kLsChatPrograms;
    for (uint32_t q = 0; q < kLsChatPrograms; ++q)
      if (std::string(rings[0].lines[s]) == ls_chat_name(q, host_name_)) p = q;
    ASSERT_LT(p, kLsChatPrograms) << "slot " << s << " holds no name";
    EXPECT_NE(std::string(rings[0].lines[s + 1]).find(ls_chat_line(p).first), std::string::npos);
    EXPECT_NE(std::string(rings[0].lines[s + 2]).find(ls_chat_line(p).second), std::string::npos);
  }
}

}  // namespace
}  // namespace link_screens
}  // namespace net_test

#endif  // _WIN32
