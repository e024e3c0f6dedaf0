// The DirectPlay transport's set-up side: this system's DirectPlay (no provider, create fails), the
// service table it installs, the choice of providers, the session search and the player listing.
#include <string>

#include "tests/game/link/dplay/dplay_fixture.h"

namespace dplay_test {
namespace {

TEST_F(DplayTest, InstallingWritesTheFourteenSlotsInOrder) {
  call_routine(kXportInstallDirectplay);
  // The table is called by position, so the order matters as much as the contents: two routines
  // swapped would both be reached under the wrong operation. Slot i lies at byte offset 4 * i.
  const uint32_t expected[kSessOpSlotCount] = {
      kDplaySlot0,       kDplayRemovePlayer, kDplayHost,       kDplayJoin,        kDplayEnumSessions,
      kDplayOpenChannel, kDplayReopen,       kDplayCloseJoins, kDplayEnumPlayers, kDplaySameAddress,
      kDplayClose,       kDplayLeave,        kDplayInit,       kDplayEnumTypes};
  for (uint32_t i = 0; i < kSessOpSlotCount; ++i) EXPECT_EQ(guest_r32(kSessTransportTable + 4 * i), expected[i]) << i;
}

// This system's DirectPlay, bound as the program's import binding binds it.
TEST_F(DplayTest, OnThisSystemTheSetUpFailsWithTheLowHalfOfEFailAndNoProviderIsListed) {
  bind_product_directplay();
  EXPECT_EQ(init_session(kHostSession, "Cedric"), 0u);
  // Only the low 16 bits of the DirectPlay result are kept: 0x80004005 becomes 0x4005.
  EXPECT_EQ(last_error(), 0x4005u);
  ASSERT_NE(state(), 0u) << "the state record is made by the first set-up";
  // The failed set-up leaves the record in place but is not counted as a user of it.
  EXPECT_EQ(guest_r32(state() + kDpsUsers), 0u);
  EXPECT_EQ(guest_r32(kHostSession + kDlsInterface), 0u);
  const uint32_t first = state();
  EXPECT_EQ(init_session(kGuestSession, "Mara"), 0u);
  EXPECT_EQ(state(), first) << "one state record for the program";

  // Finding no provider is not an error: the listing answers 1 and simply never calls the routine.
  EXPECT_EQ(call_routine(kDplayEnumTypes, {kTypeRoutine, 9600, 0, 12}), 1u);
  EXPECT_TRUE(type_->calls.empty());
}

TEST_F(DplayTest, ASetUpOnAWorkingProviderTakesTheSessionAndCloseGivesTheStateBack) {
  bind_fake_directplay();
  // A nonzero value is put in first, so the zero expected after the set-up shows that the set-up
  // itself clears the field.
  guest_w32(kHostSession + kDlsNoType, 0x1234);
  ASSERT_EQ(init_session(kHostSession, "Cedric"), 1u);
  EXPECT_EQ(guest_r32(kHostSession + kDlsInterface), kObjects);
  EXPECT_EQ(guest_r32(kHostSession + kDlsNoType), 0u);
  EXPECT_EQ(guest_r32(state() + kDpsUsers), 1u);
  ASSERT_EQ(init_session(kGuestSession, "Mara"), 1u);
  EXPECT_EQ(guest_r32(state() + kDpsUsers), 2u);

  // The session set up first is closed first. The record must outlive it, because the count only
  // falls from 2 to 1; the second close brings it to 0 and frees the record.
  EXPECT_EQ(call_routine(kDplayClose, {kHostSession}), 1u);
  EXPECT_EQ(guest_r32(kHostSession + kDlsInterface), 0u);
  EXPECT_EQ(dp_net().machines[0].released, 1u);
  ASSERT_NE(state(), 0u);
  EXPECT_EQ(call_routine(kDplayClose, {kGuestSession}), 1u);
  EXPECT_EQ(state(), 0u) << "the last user frees the state record";
}

// The three limits are the arguments of the listing call, and 0 means that no limit is asked. The
// provider's figures are, in order, its most players, its speed in hundreds of bits a second and
// its latency, then optional failure results for the create and capability calls.
struct ProviderCase {
  const char* what;
  uint32_t min_speed, max_latency, players;
  DpProvider provider;
  bool listed;
};

TEST_F(DplayTest, ProvidersAreListedOnlyWhenTheirCapabilitiesQualify) {
  // The rows sit on either side of each limit. Players: one place is kept for the host, so 12 need
  // a provider of at least 13. Speed: the limit is divided by 100 with the remainder dropped, so
  // 9699 becomes 96 and passes against 96, while 9600 fails against 95. Latency: 200 passes and
  // 201 fails, but a figure of 0 counts as unknown and passes.
  const ProviderCase cases[] = {
      {"no limits asked", 0, 0, 0, {2, 1, 900}, true},
      {"12 players on a 16-player provider", 9600, 0, 12, {16, 96, 0}, true},
      {"12 players on a 12-player provider (one is the host's own)", 0, 0, 12, {12, 96, 0}, false},
      {"12 players on a 13-player provider", 0, 0, 12, {13, 96, 0}, true},
      {"9600 bits a second on a 9599 one", 9600, 0, 0, {16, 95, 0}, false},
      {"speed compared in hundreds", 9699, 0, 0, {16, 96, 0}, true},
      {"latency within the limit", 0, 200, 0, {16, 96, 200}, true},
      {"latency over the limit", 0, 200, 0, {16, 96, 201}, false},
      {"a provider without a latency figure", 0, 200, 0, {16, 96, 0}, true},
      {"a provider whose create fails", 0, 0, 0, {16, 96, 0, 0x80004005}, false},
      {"a provider whose capabilities fail", 0, 0, 0, {16, 96, 0, 0, 0x80004001}, false},
  };
  bind_fake_directplay();
  for (const ProviderCase& k : cases) {
    SCOPED_TRACE(k.what);
    dp_net().providers = {k.provider};
    // Cleared for each row, so that machines[0] below is the interface created to try this row's
    // provider.
    dp_net().machines.clear();
    type_->calls.clear();
    EXPECT_EQ(call_routine(kDplayEnumTypes, {kTypeRoutine, k.min_speed, k.max_latency, k.players}), 1u);
    ASSERT_EQ(type_->calls.size(), k.listed ? 1u : 0u);
    if (k.listed) {
      EXPECT_EQ(type_->calls[0].stack[0], kTypeId);
      EXPECT_EQ(type_->calls[0].stack[2], 1u);
    }
    // A failed create leaves no interface to release. The row whose capability call fails does
    // pass this test, so the release is checked on that early way out too.
    if (k.provider.create_result == 0) {
      ASSERT_EQ(dp_net().machines.size(), 1u);
      EXPECT_EQ(dp_net().machines[0].released, 1u) << "the trial interface is released";
    }
  }
}

TEST_F(DplayTest, AProviderRoutineAnsweringZeroStopsTheListing) {
  bind_fake_directplay();
  dp_net().providers = {{16, 96, 0}, {16, 96, 0}, {16, 96, 0}};
  // The routine's answer decides whether the listing goes on. All three providers qualify, so a
  // single call shows that the 0 ended it, and the listing as a whole still answers 1.
  type_->eax = 0;
  EXPECT_EQ(call_routine(kDplayEnumTypes, {kTypeRoutine, 0, 0, 0}), 1u);
  EXPECT_EQ(type_->calls.size(), 1u);
}

TEST_F(DplayTest, TheSessionSearchReportsDirectPlaysCountsLessOneAndEndsAtItsDeadline) {
  bind_fake_directplay();
  ASSERT_EQ(init_session(kGuestSession, "Mara"), 1u);
  dp_net().session_max = 8;
  dp_net().session_current = 3;
  guest_w32(kTickCounter, 500);
  std::string name, text;
  std::vector<uint32_t> words;
  // Copies out everything the search hands over: name at offset 0, text at 32, four user words at
  // 48, the player maximum at 64 and the session id at 68. The last word pushed records whether
  // the address argument points into the record itself, at offset 68, or somewhere else.
  found_->body = [&](GuestCpuState& c) {
    const uint32_t record = arg<1>(c);
    char b[40];
    guest_string_read(record, b, sizeof b);
    name = b;
    guest_string_read(record + 32, b, sizeof b);
    text = b;
    for (uint32_t i = 0; i < 4; ++i) words.push_back(guest_r32(record + 48 + 4 * i));
    words.push_back(guest_r32(record + 64));
    words.push_back(arg<2>(c));
    words.push_back(guest_r32(arg<3>(c)));
    words.push_back(arg<3>(c) == record + 68 ? 1 : 0);
    c.eax = 1;
  };
  // The last argument is how long to search, in ticks. Starting from tick 500, a search of 20 must
  // end at 520, the deadline checked below.
  EXPECT_EQ(call_routine(kDplayEnumSessions, {kGuestSession, kFoundRoutine, 20}), 1u);
  ASSERT_EQ(found_->calls.size(), 1u);
  EXPECT_EQ(found_->calls[0].stack[0], kGuestSession);
  EXPECT_EQ(name, "Cedric's race");
  EXPECT_EQ(text, "laps 3");
  // The user words, maximum players less one, players less one, the session id behind the record.
  EXPECT_EQ(words, (std::vector<uint32_t>{10, 11, 12, 13, 7, 2, kFakeSessionId, 1}));
  EXPECT_EQ(guest_r32(state() + kDpsSearchDeadline), 520u);
  EXPECT_EQ(dp_net().timeout_calls, 20u) << "time-out calls go on until the tick count reaches the deadline";
}

TEST_F(DplayTest, NoSessionsIsASuccessfulSearchAndAnyOtherFailureIsRecorded) {
  bind_fake_directplay();
  ASSERT_EQ(init_session(kGuestSession, "Mara"), 1u);
  // This one failure code means that the search ran and found nothing, so the answer is still 1.
  // The other code makes the answer 0, and its low half, 0x0082, is kept as the last error.
  dp_net().enum_sessions_result = kDpErrNoSessions;
  EXPECT_EQ(call_routine(kDplayEnumSessions, {kGuestSession, kFoundRoutine, 5}), 1u);
  EXPECT_TRUE(found_->calls.empty());
  dp_net().enum_sessions_result = 0x88770082;
  EXPECT_EQ(call_routine(kDplayEnumSessions, {kGuestSession, kFoundRoutine, 5}), 0u);
  EXPECT_EQ(last_error(), 0x0082u);
}

TEST_F(DplayTest, ListingTheOwnSessionWithoutTheOwnPlayerMarksTheMachineDropped) {
  bind_fake_directplay();
  ASSERT_EQ(init_session(kHostSession, "Cedric"), 1u);
  // This machine's own id is 0x222, which the first group lacks and the second has. Nothing else
  // differs between the two listings.
  guest_w32(kHostSession + kDlsOwnId, 0x222);
  guest_w32(kHostSession + kDlsHostId, 0x111);
  guest_w32(kHostSession + kDlsState, 1);
  dp_net().group = {0x111, 0x333};
  // An address of 0 asks for the players of the session this machine is in. The count is returned
  // as usual; the only sign that the machine was dropped is the state going to 0.
  EXPECT_EQ(call_routine(kDplayEnumPlayers, {kHostSession, 0, kPlayerRoutine}), 2u);
  ASSERT_EQ(player_->calls.size(), 2u);
  EXPECT_EQ(player_->calls[0].stack[0], kHostSession);
  EXPECT_EQ(guest_r32(kHostSession + kDlsState), 0u);

  // The first listing cleared the state, so it has to be set again before showing that a listing
  // which includes the own player leaves it alone.
  guest_w32(kHostSession + kDlsState, 1);
  dp_net().group = {0x111, 0x222};
  EXPECT_EQ(call_routine(kDplayEnumPlayers, {kHostSession, 0, kPlayerRoutine}), 2u);
  EXPECT_EQ(guest_r32(kHostSession + kDlsState), 1u);
}

TEST_F(DplayTest, PlayerEntriesCarryTheHostFlagTheIdAndBothNames) {
  bind_fake_directplay();
  ASSERT_EQ(init_session(kHostSession, "Cedric"), 1u);
  // No session was hosted here, so the fake's player id, names and group are filled in by hand.
  dp_net().machines[0].player = 0x111;
  dp_net().machines[0].friendly = "Cedric";
  dp_net().machines[0].formal = "R";
  dp_net().group = {0x111};
  guest_w32(kHostSession + kDlsHostId, 0x111);
  std::vector<uint32_t> words;
  // An entry is a flag word followed by a player record, which is why each record offset below has
  // 4 added to it. The names are reduced to 1 or 0 so that the whole entry can be compared as one
  // list of words.
  player_->body = [&words](GuestCpuState& c) {
    const uint32_t entry = arg<1>(c);
    words = {guest_r32(entry), guest_r32(entry + 4 + kPlayerAddress)};
    char b[24];
    guest_string_read(entry + 4 + kPlayerRecordName, b, sizeof b);
    words.push_back(std::string(b) == "Cedric" ? 1u : 0u);
    guest_string_read(entry + 4 + kPlayerData, b, sizeof b);
    words.push_back(std::string(b) == "R" ? 1u : 0u);
    c.eax = 1;
  };
  // Here the session to list is given by its id, unlike the listing of the own session with
  // address 0.
  guest_w32(kHostAddress, kFakeSessionId);
  EXPECT_EQ(call_routine(kDplayEnumPlayers, {kHostSession, kHostAddress, kPlayerRoutine}), 1u);
  EXPECT_EQ(words, (std::vector<uint32_t>{1, 0x111, 1, 1}));
}

TEST_F(DplayTest, AddressesAreTheSameWhenTheirFirstWordsAre) {
  // Two addresses 20 bytes apart share the first word 7 but differ in the second, and still count
  // as the same. Changing one first word to 8 is enough to make them different.
  guest_w32(kScratch, 7);
  guest_w32(kScratch + 4, 1);
  guest_w32(kScratch + 20, 7);
  guest_w32(kScratch + 24, 2);
  EXPECT_EQ(call_routine(kDplaySameAddress, {kHostSession, kScratch, kScratch + 20}), 1u);
  guest_w32(kScratch + 20, 8);
  EXPECT_EQ(call_routine(kDplaySameAddress, {kHostSession, kScratch, kScratch + 20}), 0u);
  EXPECT_EQ(call_routine(kDplaySlot0, {kHostSession, 1, 2}), 0u);
}

TEST_F(DplayTest, OnlyTheHostClosesReopensAndRemoves) {
  bind_fake_directplay();
  ASSERT_EQ(init_session(kHostSession, "Cedric"), 1u);
  // The state field decides much of what follows: 0 is not running, 1 is running and open to
  // joins, and -1 is running with joins closed. Closing and reopening move it between 1 and -1,
  // and a call that does not fit the current state answers 0.
  EXPECT_EQ(call_routine(kDplayCloseJoins, {kHostSession, 0}), 0u) << "not running";
  EXPECT_EQ(call_routine(kDplayRemovePlayer, {kHostSession, kScratch}), 0u) << "not running";
  guest_w32(kHostSession + kDlsState, 1);
  guest_w32(kHostSession + kDlsOwnId, 0x111);
  guest_w32(kHostSession + kDlsHostId, 0x111);
  EXPECT_EQ(call_routine(kDplayReopen, {kHostSession}), 0u) << "already open";
  EXPECT_EQ(call_routine(kDplayCloseJoins, {kHostSession, 0}), 1u);
  EXPECT_EQ(guest_rs32(kHostSession + kDlsState), -1);
  EXPECT_EQ(call_routine(kDplayReopen, {kHostSession}), 1u);
  EXPECT_EQ(guest_rs32(kHostSession + kDlsState), 1);
  dp_net().group = {0x111, 0x222};
  guest_w32(kScratch, 0x222);
  // Removing a player takes one DirectPlay destroy call, after which the group holds the host
  // alone.
  EXPECT_EQ(call_routine(kDplayRemovePlayer, {kHostSession, kScratch}), 1u);
  EXPECT_EQ(dp_net().group, (std::vector<uint32_t>{0x111}));
  EXPECT_EQ(dp_net().count(kDpDestroyPlayer), 1u);

  // A host removing itself is treated as a programming error that stops the program, not as a call
  // that answers 0.
  guest_w32(kScratch, 0x111);
  EXPECT_NE(fatal_message_of([&] { call_routine(kDplayRemovePlayer, {kHostSession, kScratch}); }).find("itself"),
            std::string::npos);
  // Another id as host turns this machine into a guest while its session still runs. Closing joins
  // and removing a player then stop the program.
  guest_w32(kHostSession + kDlsHostId, 0x333);
  EXPECT_NE(fatal_message_of([&] { call_routine(kDplayCloseJoins, {kHostSession, 0}); }).find("only the host"),
            std::string::npos);
  guest_w32(kScratch, 0x222);
  EXPECT_NE(fatal_message_of([&] { call_routine(kDplayRemovePlayer, {kHostSession, kScratch}); }).find("only the host"),
            std::string::npos);
  // With joins marked closed, reopening can no longer be turned down as already open, so the 0
  // comes from this machine not being the host.
  guest_w32(kHostSession + kDlsState, static_cast<uint32_t>(-1));
  EXPECT_EQ(call_routine(kDplayReopen, {kHostSession}), 0u) << "a guest cannot reopen, and no stop";
}

}  // namespace
}  // namespace dplay_test
