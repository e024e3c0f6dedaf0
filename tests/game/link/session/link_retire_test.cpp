// Retirements, absent players and the chat question.
#include "game/race/race_timing.h"
#include "tests/game/link/session/link_session_fixture.h"

namespace link_session_test {

// Checks how players are marked out of a race, by retiring one or by finding those without a live
// endpoint, and how the question whether anyone is in chat is answered. The two marking routines
// share the out-flag words and the race times, where 999999 stands for a player who is out, and
// both send the flags as one message that the fixture captures in sent_. SetUp prepares a race of
// type 1 with player 0 as the local one; the tests choose the link mode themselves.
class LinkRetireTest : public LinkSessionFixture {
 protected:
  void SetUp() override {
    LinkSessionFixture::SetUp();
    guest_w16(rs(kRsRaceType), 1);
    guest_w32(rc(kRcPlayers), 4);
    guest_w32(rc(kRcRacingCars), 6);
    guest_w32(kLocalPlayerIndex, 0);
  }
  static int32_t race_time(uint32_t p) { return guest_rs32(car_timing(p) + kCtRaceTime); }
  static uint16_t out(uint32_t p) { return guest_r16(kLinkOutFlags + 2 * p); }
};

TEST_F(LinkRetireTest, RetireSetsTheOutFlagAndSendsTheFlagsInLinkedPlay) {
  // The last three columns are the expected results: the out flag is set, one flags message goes
  // out, and the race time becomes 999999. The time is written only in rows where host is 1.
  struct Case {
    const char* name;
    uint16_t mode, race_type, watch, already_out;
    uint32_t host, player;
    int32_t local_time;
    bool flagged, sent, timed;
  } cases[] = {
      {"no link", 0, 1, 0, 0, 1, 0, 0, true, false, true},
      {"no link, not the race host", 0, 1, 0, 0, 0, 2, 0, true, false, false},
      {"network", 1, 1, 0, 0, 1, 2, 0, true, true, true},
      {"network guest", 1, 1, 0, 0, 0, 0, 0, true, true, false},
      {"network, already out", 1, 1, 0, 1, 1, 2, 0, true, false, false},
      {"cable, already out: sent again", 2, 1, 0, 1, 1, 2, 0, true, true, true},
      {"modem, already out: sent again", 3, 1, 0, 1, 0, 1, 0, true, true, false},
      {"race type 0", 1, 0, 0, 0, 1, 1, 0, false, false, false},
      {"watcher", 1, 1, 1, 0, 1, 1, 0, false, false, false},
      {"the local player has finished", 1, 1, 0, 0, 1, 0, 3000, false, false, false},
      {"a number past the race's players", 1, 1, 0, 0, 1, 4, 0, false, false, false},
      {"a number past the eight flags", 1, 1, 0, 0, 1, 11, 0, false, false, false},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.name);
    sent_.clear();
    for (uint32_t p = 0; p < 9; ++p) guest_w32(car_timing(p) + kCtRaceTime, 0);
    // Clears nine words, one more than there are flags, so that a write just past the end shows up
    // in out(8).
    for (uint32_t p = 0; p < 9; ++p) guest_w16(kLinkOutFlags + 2 * p, 0);
    guest_w16(kLinkOutFlagsMessage, 0);
    guest_w16(kLinkModeWord, k.mode);
    guest_w16(rs(kRsRaceType), k.race_type);
    guest_w16(kLinkWatchOnly, k.watch);
    guest_w32(kRaceHosting, k.host);
    // Written after the loop that clears the times. A time other than zero means the local player
    // has finished, and the 3000 row expects that to block the retirement.
    guest_w32(car_timing(0) + kCtRaceTime, static_cast<uint32_t>(k.local_time));
    // Numbers from 8 up have no flag word, so the rows with 11 must not plant one.
    if (k.player < 8) guest_w16(kLinkOutFlags + 2 * k.player, k.already_out);
    run(kLinkRetirePlayer, k.player);
    if (k.player < 8) {
      EXPECT_EQ(out(k.player), k.flagged || k.already_out ? 1u : 0u);
    }
    EXPECT_EQ(out(8), 0u);  // the word after the eight flags
    ASSERT_EQ(sent_.size(), k.sent ? 1u : 0u);
    if (k.sent) {
      ASSERT_EQ(sent_[0].bytes.size(), 18u);
      EXPECT_EQ(word_at(sent_[0], 0), 10);
      // The message is the kind word and eight flag words, 2 + 8 * 2 = 18 bytes; player 2's flag
      // is at byte 6.
      EXPECT_EQ(word_at(sent_[0], 2 + 2 * k.player), 1);
      EXPECT_EQ(sent_[0].destination, 0u);
    }
    if (k.player < 9 && k.player != 0) {
      EXPECT_EQ(race_time(k.player), k.timed ? 999999 : 0);
    }
    // Player 0 is checked apart from the others because the finished row plants a time for it
    // beforehand.
    if (k.player == 0 && k.local_time == 0) {
      EXPECT_EQ(race_time(0), k.timed ? 999999 : 0);
    }
  }
}

TEST_F(LinkRetireTest, MarkAbsentWithoutALinkClearsOnlyPlayerZero) {
  guest_w16(kLinkModeWord, 0);
  guest_w32(kRaceHosting, 1);
  // Flags of 1 and times of 55 tell an entry that was cleared from one that was left alone.
  for (uint32_t p = 0; p < 8; ++p) {
    guest_w16(kLinkOutFlags + 2 * p, 1);
    guest_w32(car_timing(p) + kCtRaceTime, 55);
  }
  run(kLinkMarkAbsentPlayers);
  EXPECT_EQ(out(0), 0u);
  EXPECT_EQ(race_time(0), 0);
  for (uint32_t p = 1; p < 8; ++p) {
    EXPECT_EQ(out(p), 1u);
    EXPECT_EQ(race_time(p), 55);
  }
  EXPECT_TRUE(sent_.empty());
  // Not the race host: nothing at all.
  guest_w32(kRaceHosting, 0);
  guest_w16(kLinkOutFlags, 1);
  run(kLinkMarkAbsentPlayers);
  EXPECT_EQ(out(0), 1u);
}

TEST_F(LinkRetireTest, MarkAbsentInANetworkGameMarksPlayersWithoutALiveEndpoint) {
  guest_w16(kLinkModeWord, 1);
  guest_w32(kRaceHosting, 1);
  guest_w32(rc(kRcRacingCars), 9);  // four players, five computer cars (the last has no flag)
  list_counts(4, 0);
  live_endpoint(0, 1);
  const uint32_t lost = live_endpoint(1, 2);
  // The endpoint stays listed for player 2; only its life word is zero, and that alone must count
  // as absent.
  guest_w32(lost, 0);  // its channel is lost
  live_endpoint(2, 3);
  for (uint32_t p = 0; p < 9; ++p) {
    guest_w16(kLinkOutFlags + 2 * p, 1);
    guest_w32(car_timing(p) + kCtRaceTime, 55);
  }
  run(kLinkMarkAbsentPlayers);
  for (uint32_t p = 0; p < 9; ++p) {
    SCOPED_TRACE(p);
    if (p < 8) {
      // Player 0 is the host itself and needs no endpoint, 1 and 3 have live ones, and 4 to 7 are
      // computer cars, so only player 2 stays out.
      EXPECT_EQ(out(p), p == 2 ? 1u : 0u);
    }
    EXPECT_EQ(race_time(p), p == 2 ? 999999 : 0);
  }
  EXPECT_EQ(guest_r16(kLinkOutFlags + 16), 1u);  // the word after the flags is not a ninth flag
  ASSERT_EQ(sent_.size(), 1u);
  EXPECT_EQ(sent_[0].bytes.size(), 18u);
  EXPECT_EQ(word_at(sent_[0], 0), 10);
  EXPECT_EQ(word_at(sent_[0], 2 + 4), 1);
  // In a two-machine link no one is absent.
  sent_.clear();
  // Player 2's flag is still 1 from the run above, so this run has to clear it.
  guest_w16(kLinkModeWord, 2);
  run(kLinkMarkAbsentPlayers);
  for (uint32_t p = 0; p < 8; ++p) EXPECT_EQ(out(p), 0u);
  EXPECT_EQ(sent_.size(), 1u);
}

TEST_F(LinkRetireTest, AnyPlayerInChatOnlyInLinkedPlay) {
  // Mode 0 answers 0 even with a chat word set; players 0 and 11 test both ends of the twelve
  // words.
  struct Case {
    uint16_t mode;
    int chat;  // player number whose word is set, -1 none
    uint32_t answer;
  } cases[] = {{0, 3, 0}, {1, -1, 0}, {1, 0, 1}, {1, 11, 1}, {2, 5, 1}};
  for (const Case& k : cases) {
    SCOPED_TRACE(testing::Message() << k.mode << " " << k.chat);
    for (uint32_t p = 0; p < 12; ++p) guest_w16(kLinkInChat + 2 * p, 0);
    guest_w16(kLinkInChat + 24, 1);  // the word after the twelve is not read
    if (k.chat >= 0) guest_w16(kLinkInChat + 2 * static_cast<uint32_t>(k.chat), 1);
    guest_w16(kLinkModeWord, k.mode);
    // run overwrites edx with its own argument, so 0xD is passed again below; ecx keeps the value
    // set here.
    cpu.ecx = 0xC, cpu.edx = 0xD;
    EXPECT_EQ(run(kLinkAnyPlayerInChat, 0, 0xD, 0xB), k.answer);
    EXPECT_EQ(cpu.ecx, 0xCu);
    EXPECT_EQ(cpu.edx, 0xDu);
  }
}

}  // namespace link_session_test
