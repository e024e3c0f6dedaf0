// The race-start set-ups: locally without a link, the guest's set-up message, the host's
// gathering and its chunks of the race configuration.
#include <cstring>

#include "game/race/race_results.h"
#include "tests/game/link/session/link_session_fixture.h"
#include "tests/kit/contracts/race_results_contracts.h"

namespace link_session_test {

// Checks how the players' set-ups are gathered before a race and how the finished configuration is
// sent. Without a link the configuration is filled from the two set-ups given, and the send and
// receive routines do nothing. In a linked game a guest sends its own set-up, while the host waits
// for those of the live racers, copies the names to the results and sends the configuration in
// numbered chunks.
constexpr uint32_t kSetupLocal = 0x600000, kSetupSecond = 0x600100;

class LinkSetupsTest : public LinkSessionFixture {
 protected:
  // The two set-ups get different byte patterns and the configuration is filled with 0xCC, so a
  // copied set-up can be told from an untouched one. The fill has to come before the counts, which
  // lie inside the configuration.
  void SetUp() override {
    LinkSessionFixture::SetUp();
    fill_ = &contract_fake(kRaceFillRacerNamesContract, race_fill_racer_names_answer);
    for (uint32_t i = 0; i < kPlayerSetupBytes; ++i) {
      guest_w8(kSetupLocal + i, static_cast<uint8_t>(0x40 + i));
      guest_w8(kSetupSecond + i, static_cast<uint8_t>(0x90 + i));
    }
    for (uint32_t i = 0; i < kRaceConfigBytes; ++i) guest_w8(kRaceConfig + i, 0xCC);
    guest_w32(rc(kRcRacingCars), 2);
    guest_w32(rc(kRcOpenRoadSolo), 3);
    guest_w32(rc(kRcOpenRoadSix), 4);
    guest_w32(rc(kRcPlayers), 2);
    guest_w32(rc(kRcLinked), 0);
  }
  static bool setup_is(uint32_t p, uint32_t source) {
    for (uint32_t i = 0; i < kPlayerSetupBytes; ++i) {
      if (guest_r8(player_setup(p) + i) != guest_r8(source + i)) return false;
    }
    return true;
  }
  static void set_name(uint32_t at, const char* text, uint32_t bytes) {
    for (uint32_t i = 0; i < bytes; ++i) guest_w8(at + i, i < std::strlen(text) ? static_cast<uint8_t>(text[i]) : 0);
  }
  FakeRoutine* fill_ = nullptr;
};

TEST_F(LinkSetupsTest, WithoutALinkTheConfigurationIsFilledLocally) {
  run(kLinkCollectPlayerSetups, kRaceConfig, kSetupLocal, kSetupSecond);
  EXPECT_EQ(guest_r32(rc(44)), 9u);
  EXPECT_TRUE(setup_is(0, kSetupLocal));
  EXPECT_TRUE(setup_is(1, kSetupSecond));
  EXPECT_EQ(guest_r8(player_setup(2)), 0xCCu);
  EXPECT_EQ(ticks_, 1u);
  EXPECT_TRUE(fill_->calls.empty());
  // No second set-up given: player 1's stays.
  for (uint32_t i = 0; i < kPlayerSetupBytes; ++i) guest_w8(player_setup(1) + i, 0xCC);
  run(kLinkCollectPlayerSetups, kRaceConfig, kSetupLocal, 0);
  EXPECT_EQ(guest_r8(player_setup(1)), 0xCCu);
  // The copy after a lost link makes players 0 and 1 the same.
  guest_w32(rc(44), 0);
  run(kLinkCopyPlayerSetup, kRaceConfig, kSetupSecond);
  EXPECT_EQ(guest_r32(rc(44)), 9u);
  EXPECT_TRUE(setup_is(0, kSetupSecond));
  EXPECT_TRUE(setup_is(1, kSetupSecond));
  // Sending a set-up and the configuration does nothing without a link.
  run(kLinkSendPlayerSetup, kSetupLocal);
  run(kLinkSendRaceSetup, kRaceConfig);
  run(kLinkReceiveRaceSetup, kRaceConfig);
  EXPECT_TRUE(sent_.empty());
  // A linked send puts its kind word over the first two bytes of the set-up; without a link they
  // must stay.
  EXPECT_EQ(guest_r8(kSetupLocal), 0x40u);
}

TEST_F(LinkSetupsTest, AGuestSendsItsSetUpAsKindZeroUnlessItWatches) {
  guest_w16(kLinkModeWord, 1);
  guest_w16(kLinkWatchOnly, 1);
  run(kLinkSendPlayerSetup, kSetupLocal);
  EXPECT_TRUE(sent_.empty());
  guest_w16(kLinkWatchOnly, 0);
  run(kLinkSendPlayerSetup, kSetupLocal);
  ASSERT_EQ(sent_.size(), 1u);
  EXPECT_EQ(sent_[0].destination, 0u);
  ASSERT_EQ(sent_[0].bytes.size(), 75u);
  EXPECT_EQ(word_at(sent_[0], 0), 0);
  // The kind word replaces bytes 0 and 1, so byte 2 is the first to keep its pattern, 0x40 + 2.
  EXPECT_EQ(sent_[0].bytes[2], 0x42);
}

TEST_F(LinkSetupsTest, TheHostSendsTheConfigurationInChunksOf247) {
  guest_w16(kLinkModeWord, 1);
  guest_w32(rc(kRcLinked), 1);
  guest_w16(kLinkLocalPlayer, 0);
  // The pattern repeats only after 256 bytes, so chunks of 247 that were swapped or repeated would
  // not match. The first 100 bytes are left alone.
  for (uint32_t i = 100; i < kRaceConfigBytes; ++i) guest_w8(kRaceConfig + i, static_cast<uint8_t>(i * 7));
  run(kLinkSendRaceSetup, kRaceConfig);
  ASSERT_EQ(sent_.size(), 5u);
  // A full chunk is the kind word, an index byte and 247 bytes of data, 250 in all. Three of them
  // carry 741 bytes and the fourth the last 99, 840 together; the closing message is a kind word
  // alone.
  const size_t lengths[5] = {250, 250, 250, 102, 2};
  std::vector<uint8_t> config;
  for (uint32_t k = 0; k < 5; ++k) {
    SCOPED_TRACE(k);
    ASSERT_EQ(sent_[k].bytes.size(), lengths[k]);
    EXPECT_EQ(word_at(sent_[k], 0), 1);
    if (k < 4) {
      EXPECT_EQ(sent_[k].bytes[2], k);
      config.insert(config.end(), sent_[k].bytes.begin() + 3, sent_[k].bytes.end());
    }
  }
  ASSERT_EQ(config.size(), kRaceConfigBytes);
  for (uint32_t i = 0; i < kRaceConfigBytes; ++i) ASSERT_EQ(config[i], guest_r8(kRaceConfig + i)) << i;
  EXPECT_EQ(guest_r16(kRaceConfig), 1u);
  // The chunks matched the configuration as it stands now, so this word was cleared before the
  // chunk that holds it was sent.
  EXPECT_EQ(guest_r32(rc(784)), 0u);
  EXPECT_EQ(ticks_, 4u);
}

TEST_F(LinkSetupsTest, TheHostWaitsForEveryLiveRacersSetUpAndNamesTheResults) {
  guest_w16(kLinkModeWord, 1);
  guest_w32(rc(kRcLinked), 1);
  guest_w32(rc(kRcPlayers), 3);
  list_counts(3, 1);
  live_endpoint(0, 1);
  live_endpoint(1, 2);
  // The latest possible deadline, so that the wait ends through the answers and no player is
  // dropped.
  guest_w32(kLinkWaitDeadline, 0xFFFFFFFFu);
  set_name(kSetupLocal + kPsName, "HOSTNAME", 9);
  set_name(player_setup(1) + kPsName, "ONE", 9);
  for (uint32_t i = 0; i < 9; ++i) guest_w8(player_setup(2) + kPsName + i, 'Z');  // no end: cut to 8
  uint32_t polls = 0;
  // The pump stands for one round of the wait. Player 1's answer comes in round 2 and player 2's
  // in round 3, so a count of 3 shows that the host waited for both and then stopped.
  contract_answer(*music_, kFeMusicPumpContract, [&](GuestCpuState&) {
    ++polls;
    if (polls == 2) guest_w16(kLinkBarrierAnswers + 2, 4);
    if (polls == 3) guest_w16(kLinkBarrierAnswers + 4, 4);
  });
  run(kLinkCollectPlayerSetups, kRaceConfig, kSetupLocal, kSetupSecond);
  EXPECT_EQ(polls, 3u);
  // Answers are cleared once used, so they cannot satisfy a later wait.
  EXPECT_EQ(guest_r16(kLinkBarrierAnswers + 2), 0u);
  EXPECT_EQ(guest_r16(kLinkBarrierAnswers + 4), 0u);
  EXPECT_TRUE(drop_->calls.empty());
  EXPECT_STREQ(reinterpret_cast<const char*>(guest_ptr(race_result(0))), "HOSTNAME");
  EXPECT_STREQ(reinterpret_cast<const char*>(guest_ptr(race_result(1))), "ONE");
  EXPECT_STREQ(reinterpret_cast<const char*>(guest_ptr(race_result(2))), "ZZZZZZZZ");
  ASSERT_EQ(fill_->calls.size(), 1u);
  EXPECT_EQ(fill_->calls[0].regs.eax, 2u);
  // In a linked game the second set-up is not copied to player 1, whose entry belongs to the
  // guest.
  EXPECT_FALSE(setup_is(1, kSetupSecond));
}

}  // namespace link_session_test
