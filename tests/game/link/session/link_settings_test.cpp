// The race settings exchange: no link touches nothing; a guest adopts the host's list and block
// and sends its own choices; the host sends the list and the block.
#include <cstring>

#include "game/race/race_results.h"
#include "tests/game/link/session/link_session_fixture.h"
#include "tests/kit/captured_log.h"
#include "tests/kit/contracts/menu_service_contracts.h"

namespace link_session_test {

// Checks the settings exchange in two parts: kLinkOnRaceSettings stores an arriving message in the
// shared settings block and raises the pending word, and kLinkSyncRaceSettings later acts on it.
// With kRsNetworkGame at 0 the machine is a guest, which adopts the host's list and block and
// sends its own car and chat words; at 1 it is the host, which gathers those choices and sends the
// whole block. The block has the layout of the 78-byte message, so the kSb offsets serve for both.
constexpr uint32_t kSettingsMessage = 0x600000;

class LinkSettingsTest : public LinkSessionFixture {
 protected:
  // Starts each test linked, with race type 1, track 2 and 3 laps; the host test later finds these
  // numbers in the block it sends. The player list routine is a fake, so it is only counted and
  // clears no flags.
  void SetUp() override {
    LinkSessionFixture::SetUp();
    reset_ = &contract_fake(kRaceResetSeriesContract, race_reset_series_answer);
    player_list_ = &fake_routine(kLinkSendPlayerList);
    guest_w16(kLinkModeWord, 1);
    guest_w16(rs(kRsRaceType), 1);
    guest_w16(rs(kRsTrack), 2);
    guest_w16(rs(kRsLaps), 3);
    guest_w16(rs(kRsSegmentChoice), 0);
  }
  static uint32_t sb(uint32_t offset) { return kLinkSettingsBlock + offset; }
  // Fills all nine bytes, with zeros after the text, so a name of up to eight letters has its end
  // mark.
  static void name(uint32_t at, const char* text) {
    for (uint32_t i = 0; i < 9; ++i) guest_w8(at + i, i < std::strlen(text) ? static_cast<uint8_t>(text[i]) : 0);
  }
  // A received list: racers, watchers, this machine's number.
  static void received_list(int16_t racers, int16_t watchers, int16_t number) {
    for (uint32_t i = 0; i < kLinkPlayerListBytes; ++i) guest_w8(kLinkPlayerListIn + i, 0);
    guest_w16(kLinkPlayerListIn, 8);
    // Names follow the kind word at 9-byte steps: racer 1's starts at byte 2 + 9 = 11.
    for (int16_t p = 0; p < racers; ++p) name(kLinkPlayerListIn + 2 + 9 * static_cast<uint32_t>(p), "RACER");
    guest_w16(kLinkPlayerListIn + kPlRacers, static_cast<uint16_t>(racers));
    guest_w16(kLinkPlayerListIn + kPlWatchers, static_cast<uint16_t>(watchers));
    guest_w16(kLinkPlayerListIn + kPlReceiver, static_cast<uint16_t>(number));
    // This word is what makes the next step look at the list; the step clears it whether the list
    // is adopted or refused.
    guest_w16(kLinkPlayersChanged, 1);
  }
  FakeRoutine* reset_ = nullptr;
  FakeRoutine* player_list_ = nullptr;
};

TEST_F(LinkSettingsTest, WithoutALinkTheStepTouchesNothing) {
  guest_w16(kLinkModeWord, 0);
  guest_w16(kLinkSettingsRefresh, 5);
  guest_w16(kLinkPlayersChanged, 1);
  guest_w16(kLinkSettingsPending, 1);
  // run loads edx from its argument, which is why 2 is passed again in the call; the step must
  // give both registers back unchanged.
  cpu.ecx = 1, cpu.edx = 2, cpu.esi = 3;
  run(kLinkSyncRaceSettings, 0, 2, 0);
  EXPECT_EQ(guest_r16(kLinkSettingsRefresh), 5u);
  EXPECT_EQ(guest_r16(kLinkPlayersChanged), 1u);
  EXPECT_EQ(ticks_, 0u);
  EXPECT_TRUE(sent_.empty());
  EXPECT_EQ(cpu.ecx, 1u);
  EXPECT_EQ(cpu.edx, 2u);
}

TEST_F(LinkSettingsTest, AGuestAdoptsASoundListAndGivesUpOnADamagedOne) {
  guest_w16(rs(kRsNetworkGame), 0);
  received_list(3, 1, 2);
  run(kLinkSyncRaceSettings);
  EXPECT_EQ(guest_r16(kLinkLocalPlayer), 2u);
  EXPECT_EQ(guest_r32(kLocalPlayerIndex), 2u);
  EXPECT_EQ(guest_r16(kLinkPlayerCount), 3u);
  EXPECT_EQ(guest_r16(kLinkPlayersChanged), 0u);
  EXPECT_EQ(guest_r16(kLinkSettingsRefresh), 1u);
  EXPECT_EQ(ticks_, 2u);
  // Equal counts show that no lock is left held when the step returns.
  EXPECT_EQ(lock_->calls.size(), unlock_->calls.size());
  // The rows go just past the limits: 0 and 9 racers where 1 to 8 can be listed, a fifth watcher,
  // and number 3 with three racers, whose numbers run from 0 to 2.
  struct Case {
    const char* name;
    int16_t racers, watchers, number;
    bool unended;
  } damaged[] = {{"no racers", 0, 0, 0, false},  {"nine racers", 9, 0, 1, false},
                 {"five watchers", 2, 5, 1, false}, {"number past the racers", 3, 0, 3, false},
                 {"negative number", 3, 0, -1, false}, {"a name without its end", 3, 0, 1, true}};
  for (const Case& k : damaged) {
    SCOPED_TRACE(k.name);
    CapturedLog log;
    // The row before left the abort word at 1, so without this the check below would prove
    // nothing.
    guest_w16(kLinkAbort, 0);
    received_list(k.racers, k.watchers, k.number);
    // Overwrites all nine bytes of racer 1's name, its closing zero included.
    if (k.unended) for (uint32_t i = 0; i < 9; ++i) guest_w8(kLinkPlayerListIn + 2 + 9 + i, 'X');
    run(kLinkSyncRaceSettings);
    EXPECT_EQ(guest_r16(kLinkAbort), 1u);
    // No damaged row uses number 2, so a list adopted in part would show here.
    EXPECT_EQ(guest_r16(kLinkLocalPlayer), 2u);  // the old list stays
    EXPECT_EQ(guest_r32(kLocalPlayerIndex), 2u);
    EXPECT_EQ(guest_r16(kLinkPlayersChanged), 0u);
    EXPECT_EQ(log.lines().size(), 1u);
  }
}

TEST_F(LinkSettingsTest, AGuestAdoptsTheHostsBlockAndStartsANewEventOnANewRaceType) {
  // A reset needs both a changed race type and the event flag: the first row keeps type 1, the
  // second changes it outside an event, and only the third expects a reset.
  struct Case {
    uint16_t race_type, event;
    size_t resets;
  } cases[] = {{1, 1, 0}, {3, 0, 0}, {3, 1, 1}};
  for (const Case& k : cases) {
    SCOPED_TRACE(testing::Message() << k.race_type << " " << k.event);
    reset_->calls.clear();
    guest_w16(rs(kRsNetworkGame), 0);
    // The row before may have left type 3 here; without going back to 1 the last row would see no
    // change of type.
    guest_w16(rs(kRsRaceType), 1);
    guest_w16(kLinkEventFlag, k.event);
    guest_w16(sb(kSbRaceType), k.race_type);
    guest_w16(sb(kSbTrack), 5);
    guest_w16(sb(kSbLaps), 7);
    guest_w16(sb(kSbSegmentChoice), 1);
    guest_w16(sb(kSbOption), 1);
    guest_w16(sb(kSbSetupWord), 0x44);
    guest_w32(sb(kSbMirrored), 1);
    guest_w32(sb(kSbSecondOption), 1);
    for (uint32_t p = 0; p < 8; ++p) {
      // Each player gets values of its own, such as car 4 and 30 points for player 3, so a shifted
      // or swapped copy is noticed.
      guest_w16(sb(kSbCars) + 2 * p, static_cast<uint16_t>(p + 1));
      guest_w16(sb(kSbSeriesPoints) + 2 * p, static_cast<uint16_t>(10 * p));
    }
    guest_w16(kLinkSettingsPending, 1);
    guest_w16(kLinkSettingsRefresh, 0);
    run(kLinkSyncRaceSettings);
    EXPECT_EQ(reset_->calls.size(), k.resets);
    EXPECT_EQ(guest_r16(rs(kRsRaceType)), k.race_type);
    EXPECT_EQ(guest_r16(rs(kRsTrack)), 5u);
    EXPECT_EQ(guest_r16(rs(kRsLaps)), 7u);
    EXPECT_EQ(guest_r16(rs(kRsSegmentChoice)), 1u);
    EXPECT_EQ(guest_r16(rs(kRsSetting164)), 1u);
    EXPECT_EQ(guest_r16(kLinkSetupWord), 0x44u);
    EXPECT_EQ(guest_r32(rc(kRcWord796)), 1u);
    EXPECT_EQ(guest_r32(rc(kRcWord800)), 1u);
    for (uint32_t p = 0; p < 8; ++p) {
      EXPECT_EQ(guest_r16(rs(148) + 2 * p), p + 1);
      EXPECT_EQ(guest_r16(kLinkSeriesPoints + 2 * p), 10 * p);
    }
    EXPECT_EQ(guest_r16(kLinkSettingsPending), 0u);
    EXPECT_EQ(guest_r16(kLinkSettingsRefresh), 1u);
  }
  // A damaged block: a track and a player's car beyond their tables take their defaults.
  CapturedLog log;
  guest_w16(sb(kSbTrack), 40);
  // Byte 6 is player 3's car word, at two bytes a player.
  guest_w16(sb(kSbCars) + 6, 0x7000);
  guest_w16(kLinkSettingsPending, 1);
  run(kLinkSyncRaceSettings);
  EXPECT_EQ(guest_r16(rs(kRsTrack)), 0u);
  // The last row left car 4 here, so 6 shows that a default was put in and not that the old car
  // was kept.
  EXPECT_EQ(guest_r16(rs(148) + 6), 6u);
  EXPECT_EQ(log.lines().size(), 2u);
}

TEST_F(LinkSettingsTest, AGuestSendsItsChoicesOnlyWhenTheyDiffer) {
  guest_w16(rs(kRsNetworkGame), 0);
  // As player 2 this guest compares its choices with the third entry of the block, whose car word
  // is still 0; car 6 therefore counts as a difference.
  guest_w16(kLinkLocalPlayer, 2);
  guest_w16(rs(kRsCarChoice), 6);
  guest_w16(kLinkLocalInChat, 0);
  guest_w16(kLinkSettingsRefresh, 3);
  run(kLinkSyncRaceSettings);
  ASSERT_EQ(sent_.size(), 1u);
  // A guest's message is three words: the kind 7, the car and the chat word.
  ASSERT_EQ(sent_[0].bytes.size(), 6u);
  EXPECT_EQ(word_at(sent_[0], 0), 7);
  EXPECT_EQ(word_at(sent_[0], 2), 6);
  EXPECT_EQ(word_at(sent_[0], 4), 0);
  // The sent car is also noted in the guest's own entry of the block, which is why the next step
  // finds nothing to send.
  EXPECT_EQ(guest_r16(sb(kSbCars) + 4), 6u);
  EXPECT_EQ(guest_r16(kLinkSettingsRefresh), 3u);
  run(kLinkSyncRaceSettings);  // nothing differs now
  EXPECT_EQ(sent_.size(), 1u);
  EXPECT_EQ(guest_r16(kLinkSettingsRefresh), 0u);
  guest_w16(kLinkLocalInChat, 1);  // only the chat word changed
  run(kLinkSyncRaceSettings);
  ASSERT_EQ(sent_.size(), 2u);
  EXPECT_EQ(word_at(sent_[1], 4), 1);
  guest_w16(kLinkWatchOnly, 1);
  // The chat word goes from 1 back to 0, a difference that a racer would send.
  guest_w16(kLinkLocalInChat, 0);
  guest_w16(kLinkSettingsRefresh, 3);
  run(kLinkSyncRaceSettings);  // a watcher never sends
  EXPECT_EQ(sent_.size(), 2u);
  EXPECT_EQ(guest_r16(kLinkSettingsRefresh), 0u);
}

TEST_F(LinkSettingsTest, TheHostSendsTheListOnAChangeAndTheBlockWhenSettingsDiffer) {
  guest_w16(rs(kRsNetworkGame), 1);
  list_counts(2, 0);
  guest_w16(kLinkPlayersChanged, 1);
  // All twelve chat words are set beforehand, to show that a changed list clears every one of
  // them.
  for (uint32_t p = 0; p < 12; ++p) guest_w16(sb(kSbInChat) + 2 * p, 1);
  run(kLinkSyncRaceSettings);
  EXPECT_EQ(player_list_->calls.size(), 1u);
  for (uint32_t p = 0; p < 12; ++p) EXPECT_EQ(guest_r16(sb(kSbInChat) + 2 * p), 0u);
  // The step that sends the list only marks the block as due; the block itself goes out with the
  // next call.
  EXPECT_EQ(guest_r16(kLinkSettingsPending), 1u);
  EXPECT_TRUE(sent_.empty());
  guest_w16(kLinkPlayersChanged, 0);  // (the list routine clears it)
  guest_w16(rs(kRsCarChoice), 4);
  guest_w16(sb(kSbCars) + 2, 9);  // racer 1's choice as it arrived
  guest_w16(sb(kSbCars) + 4, 3);  // beyond the two racers: not adopted
  // Zero here against the 3 in the block shows whether an entry past the racer count was copied.
  guest_w16(rs(148) + 4, 0);
  // Points of 20 + p let one look at player 3's word, 23 at byte 6 of the points, prove that they
  // come from the current table.
  for (uint32_t p = 0; p < 8; ++p) guest_w16(kLinkSeriesPoints + 2 * p, static_cast<uint16_t>(p + 20));
  guest_w16(kLinkSettingsRefresh, 0);
  run(kLinkSyncRaceSettings);
  ASSERT_EQ(sent_.size(), 1u);
  ASSERT_EQ(sent_[0].bytes.size(), 78u);
  EXPECT_EQ(sent_[0].destination, 0u);
  EXPECT_EQ(word_at(sent_[0], 0), 7);
  EXPECT_EQ(word_at(sent_[0], kSbRaceType), 1);
  EXPECT_EQ(word_at(sent_[0], kSbTrack), 2);
  EXPECT_EQ(word_at(sent_[0], kSbLaps), 3);
  EXPECT_EQ(word_at(sent_[0], kSbCars), 4);
  EXPECT_EQ(word_at(sent_[0], kSbSeriesPoints + 6), 23);
  // The host's own car comes from its choice word and racer 1's from the block.
  EXPECT_EQ(guest_r16(rs(148)), 4u);
  EXPECT_EQ(guest_r16(rs(148) + 2), 9u);
  EXPECT_EQ(guest_r16(rs(148) + 4), 0u);
  EXPECT_EQ(guest_r16(kLinkSettingsPending), 0u);
  EXPECT_EQ(guest_r16(kLinkSettingsRefresh), 2u);  // the pending send and the send
  run(kLinkSyncRaceSettings);  // nothing differs
  EXPECT_EQ(sent_.size(), 1u);
  EXPECT_EQ(guest_r16(kLinkSettingsRefresh), 0u);
  // While the races of an event follow one another the list is not rebuilt.
  guest_w16(kLinkRaceEventFlag, 1);
  // The list is marked as changed again, yet the count of list calls must stay at 1.
  guest_w16(kLinkPlayersChanged, 1);
  run(kLinkSyncRaceSettings);
  EXPECT_EQ(player_list_->calls.size(), 1u);
}

TEST_F(LinkSettingsTest, ReceivedChoicesGoToTheSendersEntriesOnlyForRacers) {
  guest_w16(rs(kRsNetworkGame), 1);
  list_counts(2, 1);
  const uint32_t racer = live_endpoint(0, 1);
  // Numbers 0 and 1 are the racers, so player 2 is the one watcher.
  const uint32_t watcher = live_endpoint(7, 2);
  guest_w16(kSettingsMessage, 7);
  guest_w16(kSettingsMessage + 2, 5);
  guest_w16(kSettingsMessage + 4, 1);
  // The arguments are the sender's endpoint, the message and its length. The message names no
  // player; the entry follows from where the endpoint is listed, here player 1.
  run(kLinkOnRaceSettings, racer, kSettingsMessage, 6);
  EXPECT_EQ(guest_r16(sb(kSbCars) + 2), 5u);
  EXPECT_EQ(guest_r16(sb(kSbInChat) + 2), 1u);
  // These entries are four bytes each, so + 4 is player 1 and + 8 below is player 2.
  EXPECT_EQ(guest_r32(kLinkChoicesHeard + 4), 1u);
  EXPECT_EQ(guest_r16(kLinkSettingsPending), 1u);
  // A watcher's message: its chat word only, no car choice.
  run(kLinkOnRaceSettings, watcher, kSettingsMessage, 6);
  EXPECT_EQ(guest_r16(sb(kSbInChat) + 4), 1u);
  EXPECT_EQ(guest_r16(sb(kSbCars) + 4), 0u);
  EXPECT_EQ(guest_r32(kLinkChoicesHeard + 8), 0u);
  // The host takes only guests' 6-byte choices.
  guest_w16(kSettingsMessage + 2, 8);
  run(kLinkOnRaceSettings, racer, kSettingsMessage, 78);
  EXPECT_EQ(guest_r16(sb(kSbCars) + 2), 5u);
  // A guest takes the host's whole block.
  guest_w16(rs(kRsNetworkGame), 0);
  guest_w16(kLinkSettingsPending, 0);
  // Each byte holds its own offset, so a copy that is shifted or cut short fails the comparison
  // below. The kind word is left as it is.
  for (uint32_t i = 2; i < 78; ++i) guest_w8(kSettingsMessage + i, static_cast<uint8_t>(i));
  // The length decides: a guest ignores the 6-byte form, and the pending word stays 0.
  run(kLinkOnRaceSettings, racer, kSettingsMessage, 6);
  EXPECT_EQ(guest_r16(kLinkSettingsPending), 0u);
  run(kLinkOnRaceSettings, racer, kSettingsMessage, 78);
  for (uint32_t i = 2; i < 78; ++i) EXPECT_EQ(guest_r8(kLinkSettingsBlock + i), i);
  EXPECT_EQ(guest_r16(kLinkSettingsPending), 1u);
  EXPECT_EQ(lock_->calls.size(), unlock_->calls.size());
}

}  // namespace link_session_test
