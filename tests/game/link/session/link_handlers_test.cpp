// The receive routines of the kinds, bound where the game's table of kinds points and reached
// through the message layer as a peer's message reaches them; and the host's list sending.
#include <algorithm>

#include "tests/game/link/session/link_layer_fixture.h"
#include "tests/kit/captured_log.h"
#include "tests/kit/synthetic_pe.h"

namespace link_session_test {

// Each test plays one machine, host or guest, and lets a peer's message arrive through receive(),
// so the message layer's own checks run before the bound routine does. SetUp first writes the
// table of kinds into guest memory and then binds the image against it. Results are read from
// three places: guest memory, the sends recorded in channel_sends_, and the calls recorded by the
// fakes. A sender is known by its endpoint: racer endpoint n belongs to player n+1, and watchers
// are numbered after the racers.
class LinkHandlersTest : public LinkLayerFixture {
 protected:
  void SetUp() override {
    LinkLayerFixture::SetUp();
    // The program image's table of kinds, as the synthetic program file holds it.
    for (uint32_t k = 0; k < kLinkKindCount; ++k) guest_w32(kLinkKindHandlers + 4 * k, kSyntheticKindHandlers[k]);
    // The binding checks the table entries written just above, so they must be in place first; an
    // entry outside the code makes it stop with a fatal message.
    placement_bind_image(link_session_image_bound, link_session_image_bound_count);
    // Putting a word into a ring is only recorded here, so the ring counters keep the values a
    // test gives them.
    ring_put_ = &fake_routine(kLinkRingPut);
    accept_ = &fake_routine(kLinkAcceptJoins);
  }
  // Builds a message from 16-bit words, low byte first: the word 500 (0x1F4) becomes the bytes F4
  // 01, and four words make an eight-byte message.
  static std::vector<uint8_t> words(std::initializer_list<uint16_t> ws) {
    std::vector<uint8_t> m;
    for (uint16_t w : ws) {
      m.push_back(static_cast<uint8_t>(w));
      m.push_back(static_cast<uint8_t>(w >> 8));
    }
    return m;
  }
  FakeRoutine* ring_put_ = nullptr;
  FakeRoutine* accept_ = nullptr;
};

TEST_F(LinkHandlersTest, TheBindingRefusesATableEntryOutsideTheCode) {
  // One wrong entry is enough to refuse the whole binding, and the message names the routine that
  // should have stood there.
  guest_w32(kLinkKindHandlers + 4 * kKindPlayerList, 0x520000);
  EXPECT_NE(fatal_message_of([] { placement_bind_image(link_session_image_bound, link_session_image_bound_count); })
                .find("link_on_player_list"),
            std::string::npos);
}

TEST_F(LinkHandlersTest, ThePlayerSetupOfARacerIsKeptAndMarked) {
  // Players 0 to 2 race and player 3 watches. Racer endpoint 1 is therefore player 2, and watcher
  // endpoint 0 is player 3.
  host_game(3, 1, false);
  std::vector<uint8_t> setup = message(kKindPlayerSetup, kPlayerSetupBytes);
  setup[2] = 'R';
  // Byte 74 is the last of the 75, so this shows that the set-up is kept to its end.
  setup[74] = 0x5A;
  receive(link_racer_endpoint(1), setup);
  EXPECT_EQ(guest_r8(player_setup(2) + 2), 'R');
  EXPECT_EQ(guest_r8(player_setup(2) + 74), 0x5A);
  // The barrier answers are one word per player, so player 2's word lies at byte 4 and player 3's
  // at byte 6.
  EXPECT_EQ(w16s(kLinkBarrierAnswers + 4), 4);
  // A watcher (player 3, not a racer of the race) has no set-up: nothing is written.
  setup[2] = 'W';
  receive(link_watcher_endpoint(0), setup);
  EXPECT_NE(guest_r8(player_setup(3) + 2), 'W');
  EXPECT_EQ(w16s(kLinkBarrierAnswers + 6), 0);
}

TEST_F(LinkHandlersTest, TheRaceConfigurationArrivesInChunksAndEndsWithTheOwnNumber) {
  guest_game(3, 2);
  std::vector<uint8_t> config(kRaceConfigBytes);
  // The pattern differs from byte to byte, so a chunk stored at a wrong offset shows up in the
  // comparison below.
  for (uint32_t i = 0; i < kRaceConfigBytes; ++i) config[i] = static_cast<uint8_t>(i * 7 + 1);
  config[36] = 3, config[37] = config[38] = config[39] = 0;  // players
  config[32] = 3, config[33] = config[34] = config[35] = 0;  // racing cars
  // The pattern has no zero inside these name fields, and a name without an end would make the
  // routine refuse the configuration. For player 1 the zero goes to byte 60 + 75 + 6 = 141.
  for (uint32_t p = 0; p < 3; ++p) config[60 + 75 * p + 2 + 4] = 0;  // names end
  // A chunk carries its number in byte 2 and up to 247 bytes of data from byte 3, which fills the
  // longest accepted message of 250 bytes. Chunk c belongs at offset 247 * c, so chunk 2 starts at
  // 494; the last chunk is shorter.
  for (uint32_t c = 0, at = 0; at < kRaceConfigBytes; ++c, at += 247) {
    const uint32_t n = std::min(247u, kRaceConfigBytes - at);
    std::vector<uint8_t> m = message(kKindRaceConfig, 3 + n);
    m[2] = static_cast<uint8_t>(c);
    std::copy(config.begin() + at, config.begin() + at + n, m.begin() + 3);
    receive(link_racer_endpoint(0), m);
  }
  std::vector<uint8_t> beyond = message(kKindRaceConfig, 250);  // chunk 9 would reach past the record
  beyond[2] = 9;
  receive(link_racer_endpoint(0), beyond);
  // Chunks alone do not complete the configuration, even when the whole record has come.
  EXPECT_EQ(w16s(kLinkPlacedWords + kLinkPlacedConfigReceived), 0);
  // A message of just the kind word ends the transfer; the record is checked then and the received
  // flag set.
  receive(link_racer_endpoint(0), message(kKindRaceConfig, 2));
  EXPECT_EQ(w16s(kLinkPlacedWords + kLinkPlacedConfigReceived), 1);
  for (uint32_t i = 0; i < 784; ++i) ASSERT_EQ(guest_r8(kRaceConfig + i), config[i]) << i;
  // The four bytes at 784 are replaced by the receiver's own player number, here 2. The
  // comparisons before and after therefore leave them out.
  EXPECT_EQ(guest_r32(rc(784)), 2u);
  for (uint32_t i = 788; i < kRaceConfigBytes; ++i) ASSERT_EQ(guest_r8(kRaceConfig + i), config[i]) << i;
  EXPECT_EQ(w16s(kLinkAbort), 0);
}

TEST_F(LinkHandlersTest, ADamagedRaceConfigurationGivesTheLinkUp) {
  struct Case {
    const char* what;
    int32_t players, cars;
    bool unended_name;
  };
  // In the last case there is one player, numbered 0, while this machine has number 2. The other
  // cases leave the receiver inside the range or break something else first.
  const Case cases[] = {{"no player", 0, 2, false}, {"nine players", 9, 9, false}, {"40 cars", 2, 40, false},
                        {"a name without its end", 2, 2, true}, {"the receiver not a player", 1, 1, false}};
  for (const Case& k : cases) {
    SCOPED_TRACE(k.what);
    guest_game(3, 2);
    // The previous case left the abort word set, and with it set the message layer takes a message
    // without calling its routine, so this case would test nothing.
    guest_w16(kLinkAbort, 0);
    guest_w16(kLinkPlacedWords + kLinkPlacedConfigReceived, 0);
    guest_w32(rc(kRcPlayers), static_cast<uint32_t>(k.players));
    guest_w32(rc(kRcRacingCars), static_cast<uint32_t>(k.cars));
    // Filling all nine bytes of the name leaves no room for a terminating zero.
    for (uint32_t i = 0; i < 9; ++i) guest_w8(player_setup(1) + kPsName + i, k.unended_name ? 'x' : 0);
    CapturedLog log;
    // No chunks are sent: the end message makes the routine judge the record as it now stands in
    // guest memory.
    receive(link_racer_endpoint(0), message(kKindRaceConfig, 2));
    EXPECT_EQ(w16s(kLinkAbort), 1);
    EXPECT_EQ(w16s(kLinkPlacedWords + kLinkPlacedConfigReceived), 0);
    EXPECT_EQ(log.count_containing("race configuration is damaged"), 1u);
  }
}

TEST_F(LinkHandlersTest, AGuestPutsTheHostsWordsOfEveryRacerIntoTheRings) {
  guest_game(3, 1);
  guest_w32(kLinkWordsAhead, 9);
  guest_w32(kLinkControlHold, 1);
  // The counter of ring 0, the host's own, becomes the guest's pacing target.
  guest_w32(link_ring(0) + kRingCounter, 24);
  // The host's form of the control message is the kind followed by eight words, one per player
  // number. Three players race, so the five trailing words cause no put.
  receive(link_racer_endpoint(0), words({2, 0x111, 0x222, 0x333, 0x444, 0, 0, 0, 0}));
  EXPECT_EQ(guest_r32(kLinkWordsAhead), 0u);
  EXPECT_EQ(guest_r32(kLinkControlHold), 0u);
  EXPECT_EQ(guest_r32(kLinkPacingTarget), 24u);
  ASSERT_EQ(ring_put_->calls.size(), 3u);
  for (uint32_t p = 0; p < 3; ++p) {
    EXPECT_EQ(ring_put_->calls[p].regs.eax, link_ring(p));
    // The word travels in the low half of edx, so the upper half is masked off. Player 2 gets
    // 0x333.
    EXPECT_EQ(ring_put_->calls[p].regs.edx & 0xFFFF, 0x111u * (p + 1));
  }
}

TEST_F(LinkHandlersTest, TheHostTakesAWordOnlyFromARacerOfTheRace) {
  host_game(3, 1, false);
  // A guest's form holds a single word and no player number. The ring is chosen by the channel it
  // came on, here ring 2.
  receive(link_racer_endpoint(1), words({2, 0x7A0}));
  ASSERT_EQ(ring_put_->calls.size(), 1u);
  EXPECT_EQ(ring_put_->calls[0].regs.eax, link_ring(2));
  receive(link_watcher_endpoint(0), words({2, 0x7A0}));  // a watcher drives nothing
  EXPECT_EQ(ring_put_->calls.size(), 1u);
  // A racer more than one word ahead of the host replaces its newest word.
  guest_w32(link_ring(0) + kRingCounter, 10);
  // The racer stands at 14 and the host at 10, which is more than one ahead. The new word
  // overwrites slot 6 of the ring, no put is made and the counter stays at 14.
  guest_w32(link_ring(1) + kRingCounter, 14);
  receive(link_racer_endpoint(0), words({2, 0x1234}));
  EXPECT_EQ(ring_put_->calls.size(), 1u);
  EXPECT_EQ(guest_r16(link_ring(1) + kRingWords + 2 * 6), 0x1234u);
  EXPECT_EQ(guest_r32(link_ring(1) + kRingCounter), 14u);
}

TEST_F(LinkHandlersTest, TheHostRelaysATimedEventDueAtOnceAndRunsItsOwnLater) {
  host_game(2, 0, false);
  // The tick has bits above the low 16 on purpose: timed events hold their time in one word, so
  // only 0x64 takes part in the sum below.
  guest_w32(kLinkRaceTick, 0x10064);
  // The words after the kind are the slot, the event's value and a time. The sender's time of 500
  // appears neither in the relayed message nor in the host's own entry.
  receive(link_racer_endpoint(0), words({3, 1, 77, 500}));
  ASSERT_EQ(channel_sends_.size(), 1u);
  EXPECT_EQ(channel_sends_[0].bytes, words({3, 1, 77, 1}));
  // Each slot takes four bytes, time first and value second, so slot 1 starts at byte 4. The
  // host's own time is 0x64 + 8 = 108.
  EXPECT_EQ(w16s(kLinkTimedEvents + 4), 0x64 + 8);
  EXPECT_EQ(w16s(kLinkTimedEvents + 6), 77);
  // The two slots are numbered 0 and 1. An event for another slot is neither kept nor relayed.
  receive(link_racer_endpoint(0), words({3, 2, 5, 9}));  // no slot 2
  EXPECT_EQ(channel_sends_.size(), 1u);
}

TEST_F(LinkHandlersTest, AGuestKeepsTheHostsTimedEventAsItCame) {
  guest_game(2, 1);
  // A guest stores time and value unchanged in slot 0 and passes nothing on; relaying is the
  // host's part.
  receive(link_racer_endpoint(0), words({3, 0, 4, 1}));
  EXPECT_EQ(w16s(kLinkTimedEvents), 1);
  EXPECT_EQ(w16s(kLinkTimedEvents + 2), 4);
  EXPECT_TRUE(channel_sends_.empty());
}

TEST_F(LinkHandlersTest, TheHandshakeAnswersStepByStepAndTheHostNotesTheLastAnswer) {
  guest_game(2, 1);
  // The guest answers step 0 with 1 and step 2 with 3. Step 7 gets no answer and sets the start
  // word instead, hence two sends for three messages.
  receive(link_racer_endpoint(0), words({4, 0}));
  receive(link_racer_endpoint(0), words({4, 2}));
  receive(link_racer_endpoint(0), words({4, 7}));
  ASSERT_EQ(channel_sends_.size(), 2u);
  EXPECT_EQ(channel_sends_[0].bytes, words({4, 1}));
  EXPECT_EQ(channel_sends_[1].bytes, words({4, 3}));
  EXPECT_EQ(w16s(kLinkPlacedWords + kLinkPlacedStartReached), 1);
  // The same fixture now plays the host. The guest's sends are still recorded, so the checks below
  // look at the last one.
  host_game(3, 0, false);
  guest_w32(kLinkTimerTicks, 321);
  receive(link_racer_endpoint(1), words({4, 1}));
  EXPECT_EQ(channel_sends_.back().bytes, words({4, 2}));
  EXPECT_EQ(channel_sends_.back().destination, link_racer_endpoint(1));
  receive(link_racer_endpoint(1), words({4, 3}));
  // The answer times are four bytes per player. Racer endpoint 1 is player 2, so its time lies at
  // byte 8 and holds the timer ticks set above.
  EXPECT_EQ(guest_r32(kLinkPlacedWords + kLinkPlacedAnswerTimes + 8), 321u);
}

TEST_F(LinkHandlersTest, TheHostsListIsKeptForTheNextSettingsStep) {
  guest_game(2, 1);
  std::vector<uint8_t> list = message(kKindPlayerList, kLinkPlayerListBytes);
  list[2] = 'H';
  list[110] = 3;
  // Byte 114 holds the number the host gives the receiver. It differs from this guest's present
  // number 1, so keeping the list and adopting it can be told apart.
  list[114] = 2;
  receive(link_racer_endpoint(0), list);
  EXPECT_EQ(w16s(kLinkPlayersChanged), 1);
  EXPECT_EQ(guest_r8(kLinkPlayerListIn + 2), 'H');
  EXPECT_EQ(w16s(kLinkPlayerListIn + kPlReceiver), 2);
  EXPECT_EQ(w16s(kLinkPlayerList + kPlReceiver), 1);  // adopted only by the settings step
  EXPECT_EQ(lock_->calls.size(), 1u);
}

TEST_F(LinkHandlersTest, AGuestTakesTheHostsOutFlagsAndMarksEveryOutPlayer) {
  guest_game(3, 1);
  // Eight flags follow the kind, one per player; the third belongs to player 2. An out player's
  // race time becomes 999999, and a guest retires nobody.
  receive(link_racer_endpoint(0), words({10, 0, 0, 1, 0, 0, 0, 0, 0}));
  EXPECT_EQ(w16s(kLinkOutFlags + 4), 1);
  EXPECT_EQ(race_time(2), 999999u);
  EXPECT_EQ(race_time(1), 0u);
  EXPECT_TRUE(retire_->calls.empty());
}

TEST_F(LinkHandlersTest, TheHostRetiresTheSenderOfOutFlags) {
  host_game(3, 0, false);
  // The sender on racer endpoint 0 is player 1, which is also the player flagged in the message.
  receive(link_racer_endpoint(0), words({10, 0, 1, 0, 0, 0, 0, 0, 0}));
  ASSERT_EQ(retire_->calls.size(), 1u);
  EXPECT_EQ(retire_->calls[0].regs.eax, 1u);
  EXPECT_EQ(w16s(kLinkOutFlags + 2), 0);  // the host's own flags are not replaced
}

TEST_F(LinkHandlersTest, TheHostSendsEachMachineTheListWithItsOwnNumber) {
  host_game(3, 2, true);
  run(kLinkSendPlayerList);
  EXPECT_EQ(accept_->calls.size(), 1u);
  ASSERT_EQ(channel_sends_.size(), 4u);
  const uint32_t expected_endpoints[] = {link_racer_endpoint(0), link_racer_endpoint(1), link_watcher_endpoint(0),
                                         link_watcher_endpoint(1)};
  // Racers are told their player numbers, while both watchers get 0.
  const uint16_t expected_numbers[] = {1, 2, 0, 0};
  for (uint32_t i = 0; i < 4; ++i) {
    SCOPED_TRACE(i);
    EXPECT_EQ(channel_sends_[i].destination, expected_endpoints[i]);
    ASSERT_EQ(channel_sends_[i].bytes.size(), kLinkPlayerListBytes);
    EXPECT_EQ(word_at(channel_sends_[i], 0), 8u);
    EXPECT_EQ(word_at(channel_sends_[i], kPlReceiver), expected_numbers[i]);
    EXPECT_EQ(word_at(channel_sends_[i], kPlRacers), 3u);
    EXPECT_EQ(word_at(channel_sends_[i], kPlWatchers), 2u);
  }
  // The receiver field differs from send to send, yet the host's own list must still name the
  // host, number 0, afterwards.
  EXPECT_EQ(w16s(kLinkPlayerList + kPlReceiver), 0);
}

// A joined watcher that lies: every kind with every length its kind does not have, kinds 11 and
// -1, a configuration chunk 9 and a list numbering it 40. The host's race state stays as it was.
TEST_F(LinkHandlersTest, ALyingWatcherChangesNothingOfTheHostsRace) {
  host_game(3, 1, false);
  // Known bytes are laid down first, because a stray write of zeros into zeroed memory would go
  // unnoticed.
  for (uint32_t i = 0; i < kRaceConfigBytes; ++i) guest_w8(kRaceConfig + i, static_cast<uint8_t>(i));
  // The pattern also overwrote the player count, which must be a usable number again.
  guest_w32(rc(kRcPlayers), 3);
  struct Block {
    uint32_t address, bytes;
  };
  const Block blocks[] = {{kRaceConfig, kRaceConfigBytes},       {kInputRings, kInputRingBytes * 8},
                          {kLinkOutFlagsMessage, kLinkOutFlagsBytes}, {kLinkSettingsBlock, kLinkSettingsBytes},
                          {kLinkBarrierAnswers, 24},              {kLinkTimedEvents, 8},
                          {kLinkPlayerList, kLinkPlayerListBytes}, {kLinkPlayerListIn, kLinkPlayerListBytes},
                          {car_timing(0), kCarTimingBytes * kCarTimingCount}};
  // The blocks are read byte by byte into one vector before and after, so a single comparison
  // covers them all.
  std::vector<uint8_t> before;
  for (const Block& b : blocks) {
    for (uint32_t i = 0; i < b.bytes; ++i) before.push_back(guest_r8(b.address + i));
  }
  // The shortest and longest length per kind, indexed by kind. The controls and the settings stand
  // here with the lengths a guest sends.
  const uint32_t valid[kLinkKindCount][2] = {{75, 75}, {2, 250}, {4, 4}, {8, 8}, {4, 4}, {4, 4},
                                             {223, 223}, {6, 6}, {116, 116}, {13, 13}, {18, 18}};
  const uint32_t watcher = link_watcher_endpoint(0);
  for (uint16_t kind = 0; kind < kLinkKindCount; ++kind) {
    for (uint32_t length : {0u, 1u, 2u, 3u, 5u, 7u, 17u, 18u, 19u, 74u, 76u, 78u, 115u, 117u, 222u, 224u, 250u}) {
      // A race configuration is wrong at any length when it comes from a guest, so none is skipped
      // for that kind. Of the lengths listed, only 18 for the out flags fits its kind and is left
      // out.
      const bool fits = kind == kKindRaceConfig ? false : length >= valid[kind][0] && length <= valid[kind][1];
      if (fits) continue;
      // The fills turn the words after the kind into 0, 0x0101 and -1, so an index or count read
      // from them would be zero, too large or negative.
      for (uint8_t fill : {uint8_t{0}, uint8_t{1}, uint8_t{0xFF}}) {
        std::vector<uint8_t> m = message(kind, length);
        for (size_t i = 2; i < m.size(); ++i) m[i] = fill;
        EXPECT_EQ(receive(watcher, m), 1u);
      }
    }
  }
  // As signed words the last two are -1 and -32768, so a check of the upper bound alone would let
  // them through to the table.
  for (uint16_t kind : {uint16_t{11}, uint16_t{0xFFFF}, uint16_t{0x8000}}) receive(watcher, message(kind, 4));
  std::vector<uint8_t> chunk = message(kKindRaceConfig, 250);
  chunk[2] = 9;
  receive(watcher, chunk);
  std::vector<uint8_t> list = message(kKindPlayerList, kLinkPlayerListBytes);
  // The length is right this time and only the receiver's number is out of range, and the sender
  // is not the host.
  list[114] = 40;
  receive(watcher, list);
  std::vector<uint8_t> after;
  for (const Block& b : blocks) {
    for (uint32_t i = 0; i < b.bytes; ++i) after.push_back(guest_r8(b.address + i));
  }
  EXPECT_EQ(after, before);
  // Memory alone would not show these effects: a relay, a retirement or a ring put is visible only
  // in the records of the fakes.
  EXPECT_TRUE(channel_sends_.empty());
  EXPECT_TRUE(retire_->calls.empty());
  EXPECT_TRUE(ring_put_->calls.empty());
  EXPECT_EQ(w16s(kLinkAbort), 0);
}

}  // namespace link_session_test
