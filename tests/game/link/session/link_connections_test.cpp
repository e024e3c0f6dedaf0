// The connection set-up: the connection types, the search and the players list (bounded to their
// blocks), hosting, joining (the host's first list checked) and leaving.
#include "game/controls/controls_keys.h"
#include "game/frontend/fe_cursor.h"
#include "game/frontend/fe_screen.h"
#include "game/lib/sys/sys_mem.h"
#include "tests/game/link/session/link_layer_fixture.h"
#include "tests/kit/captured_log.h"
#include "tests/kit/contracts/frontend_contracts.h"
#include "tests/kit/contracts/sys_contracts.h"
#include "tests/kit/contracts/sys_tick_contracts.h"

namespace link_session_test {

// These cases take the set-up routines from listing connection types through searching, hosting,
// joining and leaving, with fakes answering the session, memory and tick calls. Helpers write
// names, addresses and records into guest memory and keep their locations in vectors that the
// fakes hand out, so a case prepares its answers and then runs the routine. Results are read back
// from the link's guest words, the returned lists and the calls the fakes recorded. The search
// cases run kLinkResetConnections first, so that a connection type is listed. A derived fixture
// adds the join answer and a first player list that arrives through the music pump.
class LinkConnectionsTest : public LinkLayerFixture {
 protected:
  void SetUp() override {
    LinkLayerFixture::SetUp();
    link_session_stand_in_write();
    next_block_ = 0x2800000;
    // A bump allocator: each block starts where the last one ended, with its size rounded up to 16
    // bytes, so next_block_ minus a block's address tells how much was handed out from that block
    // on.
    alloc_ = &contract_fake(kMemAllocContract, [this](GuestCpuState& c) {
      c.eax = next_block_;
      next_block_ += (arg<1>(c) + 15) & ~15u;
    });
    free_ = &contract_fake(kMemFreeContract);
    add_callback_ = &contract_fake(kTickAddServiceCallbackContract, tick_add_service_callback_answer);
    remove_callback_ = &contract_fake(kTickRemoveServiceCallbackContract, tick_remove_service_callback_answer);
    close_session_ = &contract_fake(kSessOpCloseContract);
    init_session_ = &contract_fake(kSessOpInitContract, [](GuestCpuState& c) { sess_op_init_answer(c, true); });
    // The vectors are read when the routine calls, not here, so a case may add entries after SetUp
    // or change them between two runs.
    enum_types_ = &contract_fake(kSessOpEnumTypesContract, [this](GuestCpuState& c) {
      sess_op_enum_types_answer(c, types_.data(), types_.size());
    });
    enum_sessions_ = &contract_fake(kSessOpEnumSessionsContract, [this](GuestCpuState& c) {
      sess_op_enum_sessions_answer(c, true, found_.data(), found_.size());
    });
    enum_players_ = &contract_fake(kSessOpEnumPlayersContract, [this](GuestCpuState& c) {
      sess_op_enum_players_answer(c, records_.data(), hosts_.data(), records_.size());
    });
    same_ = &contract_fake(kSessSameAddressContract, sess_same_address_answer);
    shutdown_ = &contract_fake(kSessChannelsShutdownContract);
    leave_ = &contract_fake(kSessOpLeaveContract, [](GuestCpuState& c) { c.eax = 1; });
    types_.clear();
    found_.clear();
    records_.clear();
    hosts_.clear();
  }
  // A connection type {identifier, name} in guest memory.
  void add_type(const char* name) {
    const uint32_t at = 0x2C00000 + 0x100 * static_cast<uint32_t>(types_.size());
    put_text(at, name);
    // The identifier bytes count up from the entry's index, so two types differ in each byte: type
    // 0 holds 0, 1, 2 and type 1 holds 1, 2, 3. The index is the vector's size before the push
    // below.
    for (uint32_t i = 0; i < 16; ++i) guest_w8(at + 0x80 + i, static_cast<uint8_t>(types_.size() + i));
    types_.push_back({at + 0x80, at});
  }
  // A game answering the search: a SessionDescription and the host's address.
  void add_found(const char* name, uint8_t address) {
    const uint32_t at = 0x2C80000 + 0x100 * static_cast<uint32_t>(found_.size());
    put_text(at, name);
    // One value fills the whole 20-byte address, so two answers given the same value come from the
    // same host, whatever their names.
    for (uint32_t i = 0; i < 20; ++i) guest_w8(at + 0x80 + i, address);
    found_.push_back({at, 2, at + 0x80});
  }
  // The tag is the first byte of the player's data, 'R' for a racer and 'V' for a watcher. The
  // host mark is kept apart in hosts_, which must stay the same length as records_.
  void add_record(const char* name, char tag, bool host) {
    const uint32_t at = 0x2CC0000 + 0x100 * static_cast<uint32_t>(records_.size());
    put_text(at + kPlayerRecordName, name);
    guest_w8(at + kPlayerData, static_cast<uint8_t>(tag));
    records_.push_back(at);
    hosts_.push_back(host ? 1 : 0);
  }
  static void put_text(uint32_t at, const char* text) {
    uint32_t i = 0;
    for (; text[i]; ++i) guest_w8(at + i, static_cast<uint8_t>(text[i]));
    guest_w8(at + i, 0);
  }
  static std::string text_at(uint32_t at) {
    std::string s;
    // The 80-byte limit ends the read even when a field has lost its terminator, so a bad string
    // fails the comparison instead of running on through guest memory.
    for (uint32_t i = 0; i < 80 && guest_r8(at + i) != 0; ++i) s += static_cast<char>(guest_r8(at + i));
    return s;
  }
  uint32_t next_block_ = 0;
  FakeRoutine *alloc_ = nullptr, *free_ = nullptr, *add_callback_ = nullptr, *remove_callback_ = nullptr;
  FakeRoutine *close_session_ = nullptr, *init_session_ = nullptr, *enum_types_ = nullptr;
  FakeRoutine *enum_sessions_ = nullptr, *enum_players_ = nullptr, *same_ = nullptr, *shutdown_ = nullptr;
  FakeRoutine* leave_ = nullptr;
  std::vector<SessTypeEntry> types_;
  std::vector<SessFoundEntry> found_;
  std::vector<uint32_t> records_, hosts_;
};

TEST_F(LinkConnectionsTest, WithoutAConnectionTypeThePopupShowsAndNextAsksAgain) {
  EXPECT_EQ(run(kLinkResetConnections), 0u);
  ASSERT_EQ(popup_->calls.size(), 1u);
  EXPECT_EQ(popup_->calls[0].regs.edx, 300u);
  EXPECT_EQ(text_at(popup_->calls[0].regs.eax), "No connection type is available.");
  EXPECT_EQ(free_->calls.size(), 1u);  // the empty list is not kept
  // With no list kept, Next has nothing to step through and enumerates again, which brings the
  // second enumeration and the second popup.
  EXPECT_EQ(run(kLinkNextConnection), 0u);
  EXPECT_EQ(enum_types_->calls.size(), 2u);
  EXPECT_EQ(popup_->calls.size(), 2u);
}

TEST_F(LinkConnectionsTest, NextAndPreviousCycleAndCloseASetUpSession) {
  add_type("IPX");
  add_type("Other");
  const uint32_t list = run(kLinkResetConnections);
  ASSERT_NE(list, 0u);
  EXPECT_EQ(enum_types_->calls[0].stack[1], 9600u);
  EXPECT_EQ(enum_types_->calls[0].stack[3], 12u);
  EXPECT_EQ(text_at(list), "IPX");
  // An entry is 89 bytes: a 73-byte name field, then the 16-byte identifier. Byte 1 of the first
  // type's identifier is 0 + 1.
  EXPECT_EQ(guest_r8(list + 73 + 1), 1u);
  EXPECT_EQ(w16s(kLinkConnTypeCount), 2);
  // The selection starts at entry 0, so Previous wraps to the last of the two, Next wraps back to
  // the first, and another Next reaches the second.
  EXPECT_EQ(run(kLinkPreviousConnection), list + 89);
  EXPECT_EQ(run(kLinkNextConnection), list);
  EXPECT_EQ(run(kLinkNextConnection), list + 89);
  EXPECT_TRUE(close_session_->calls.empty());
  // An open session belongs to the type being left, so changing the type must close it and clear
  // the flag. The moves above ran with the flag clear and closed nothing.
  guest_w16(kLinkSessionOpen, 1);
  run(kLinkNextConnection);
  EXPECT_EQ(close_session_->calls.size(), 1u);
  EXPECT_EQ(w16s(kLinkSessionOpen), 0);
}

TEST_F(LinkConnectionsTest, TheListTakesTenConnectionTypesAtMost) {
  for (int i = 0; i < 12; ++i) add_type("T");
  const uint32_t list = run(kLinkResetConnections);
  EXPECT_EQ(w16s(kLinkConnTypeCount), 10);
  EXPECT_EQ(enum_types_->calls.size(), 1u);
  // Ten entries of 89 bytes make 890, which the fake allocator rounds up to 896. The two extra
  // types must be dropped, not make the block larger.
  EXPECT_EQ(alloc_->calls[0].stack[1], 890u);
  EXPECT_EQ(next_block_ - list, 896u);  // nothing written past the block
}

TEST_F(LinkConnectionsTest, TheSearchListsEachHostOnceOrderedByNameAndTwentyAtMost) {
  add_type("IPX");
  run(kLinkResetConnections);
  add_found("Zeta", 1);
  add_found("alpha", 2);
  add_found("Beta", 3);
  add_found("Zeta again", 1);  // the same host answered twice
  const uint32_t list = run(kLinkFindGames, 100);
  ASSERT_EQ(list, kLinkFoundGames);
  EXPECT_EQ(w16s(list), 3);
  const uint32_t games = guest_r32(list + 2);
  // The order compares character codes, so capitals come before small letters and "alpha" ends up
  // last. The host that answered twice keeps the name of its first answer.
  EXPECT_EQ(text_at(games), "Beta");
  EXPECT_EQ(text_at(games + 84), "Zeta");
  EXPECT_EQ(text_at(games + 168), "alpha");
  // A found game takes 84 bytes, with the host's 20-byte address at offset 64. This is the second
  // entry, Zeta, whose address bytes are 1.
  EXPECT_EQ(guest_r8(games + 84 + 64), 1u);
  EXPECT_EQ(enum_sessions_->calls[0].stack[2], 100u);
  ASSERT_EQ(add_callback_->calls.size(), 1u);
  EXPECT_EQ(add_callback_->calls[0].stack[0], kLinkSearchStep);
  EXPECT_EQ(add_callback_->calls[0].stack[1], 4u);
  // The search step is registered for the length of the search only, so it must be gone once the
  // list is returned.
  EXPECT_EQ(remove_callback_->calls.size(), 1u);
  // Set up once, as a racer.
  ASSERT_EQ(init_session_->calls.size(), 1u);
  EXPECT_EQ(text_at(init_session_->calls[0].stack[3]), "RACER");
  found_.clear();
  // The addresses 10 to 34 all differ, so none of the 25 games is dropped as a repeated host and
  // the limit alone brings the count to 20.
  for (uint8_t i = 0; i < 25; ++i) add_found("G", static_cast<uint8_t>(10 + i));
  run(kLinkFindGames, 100);
  EXPECT_EQ(w16s(list), 20);
  EXPECT_EQ(init_session_->calls.size(), 1u);
  // A watcher's search sets the session up again with the watcher's tag.
  guest_w16(kLinkWatchOnly, 1);
  run(kLinkFindGames, 100);
  ASSERT_EQ(init_session_->calls.size(), 2u);
  EXPECT_EQ(text_at(init_session_->calls[1].stack[3]), "VIEWER");
  // The racer's session has to be closed before the watcher's is set up, because the tag is given
  // at initialisation.
  EXPECT_EQ(close_session_->calls.size(), 1u);
}

TEST_F(LinkConnectionsTest, AGameNameLongerThanItsFieldIsCutInsideIt) {
  add_type("IPX");
  run(kLinkResetConnections);
  add_found("A name far longer than the thirty-two bytes of its field", 1);
  run(kLinkFindGames, 100);
  const uint32_t games = guest_r32(kLinkFoundGames + 2);
  // The field holds 32 bytes with its terminator, so 31 characters remain and byte 31 is the zero.
  EXPECT_EQ(text_at(games).size(), 31u);
  EXPECT_EQ(guest_r8(games + 31), 0u);
}

TEST_F(LinkConnectionsTest, ThePlayersListSkipsWatchersAndHoldsEightAtMost) {
  add_record("Host", 'R', true);
  add_record("Viewer", 'V', false);
  for (int i = 0; i < 9; ++i) add_record("Racer", 'R', false);
  const uint32_t list = run(kLinkListPlayers, 0x2D80000);
  ASSERT_EQ(list, kLinkPlayerEntries);
  // Ten of the eleven records are racers, counting the host, so the list fills up at eight.
  EXPECT_EQ(w16s(list), 8);
  const uint32_t entries = guest_r32(list + 2);
  EXPECT_EQ(text_at(entries), "Host");
  EXPECT_EQ(guest_r32(entries + 72), 1u);
  // The watcher came second among the records but used no entry, so the first racer follows the
  // host directly. Entries are 96 bytes apart, with the host mark at offset 72.
  EXPECT_EQ(text_at(entries + 96), "Racer");
  EXPECT_EQ(guest_r32(entries + 96 + 72), 0u);
  EXPECT_EQ(enum_players_->calls[0].stack[1], 0x2D80000u);
}

TEST_F(LinkConnectionsTest, HostingOpensTheGameAndAFailureShutsTheChannelsDown) {
  FakeRoutine& host = contract_fake(kSessOpHostContract, [](GuestCpuState& c) { sess_op_host_answer(c, true); });
  put_text(kGameConfig, "Me");
  put_text(0x2D00000, "My game");
  // An abort left over from an earlier link must not end the new game, so hosting has to clear it.
  guest_w16(kLinkAbort, 1);
  EXPECT_EQ(run(kLinkHostGame, 0x2D00000), 1u);
  EXPECT_EQ(w16s(rs(130)), 1);
  EXPECT_EQ(guest_r32(kRaceHosting), 1u);
  EXPECT_EQ(w16s(kLinkAbort), 0);
  EXPECT_EQ(w16s(kLinkAccepting), 1);
  EXPECT_EQ(w16s(kLinkModeWord), 1);
  EXPECT_EQ(w16s(kLinkRacerSlotsTaken), 1);
  EXPECT_EQ(w16s(kLinkPlayerList + kPlRacers), 1);
  EXPECT_EQ(text_at(kLinkPlayerList + kPlRacerNames), "Me");
  EXPECT_EQ(text_at(kLinkDescription), "My game");
  EXPECT_EQ(guest_r32(kLinkDescription + 64), 12u);
  EXPECT_EQ(host.calls[0].stack[3], kLinkAcceptPlayer);
  EXPECT_EQ(init_->calls.size(), 1u);  // the message layer was reset
  EXPECT_EQ(popup_->calls.back().regs.edx, 200u);
  contract_answer(host, kSessOpHostContract, [](GuestCpuState& c) { sess_op_host_answer(c, false); });
  // The first run left both words set. Clearing them lets the checks below show that a failed
  // attempt does not leave the link mode on.
  guest_w16(kLinkModeWord, 0);
  guest_w16(kLinkAccepting, 0);
  EXPECT_EQ(run(kLinkHostGame, 0x2D00000), 0u);
  EXPECT_EQ(shutdown_->calls.size(), 1u);
  EXPECT_EQ(w16s(kLinkModeWord), 0);
  EXPECT_EQ(popup_->calls.back().regs.edx, 300u);
}

// Extends the connection fixture with a host that can accept or refuse. A case sets status_,
// list_racers_ or list_receiver_ before running the join, and the fakes read them when called.
class LinkJoinTest : public LinkConnectionsTest {
 protected:
  void SetUp() override {
    LinkConnectionsTest::SetUp();
    guest_w32(kSessKeepaliveTicks, 3000);
    join_ = &contract_fake(kSessOpJoinContract, [this](GuestCpuState& c) {
      sess_op_join_answer(c, status_);
      if (status_ == 1) guest_w32(kLinkSession + kLsHostCountdown, 1100);
    });
    open_ = &contract_fake(kSessOpOpenChannelContract, [](GuestCpuState& c) { sess_op_open_channel_answer(c, true, 0x3100000); });
    // The host's first list arrives while the guest waits for it.
    contract_answer(*music_, kFeMusicPumpContract, [this](GuestCpuState&) {
      // The block is cleared and filled before the changed flag is raised, so the waiting guest
      // finds a complete list once it sees the flag.
      for (uint32_t i = 0; i < kLinkPlayerListBytes; ++i) guest_w8(kLinkPlayerListIn + i, 0);
      guest_w16(kLinkPlayerListIn + kPlRacers, list_racers_);
      guest_w16(kLinkPlayerListIn + kPlWatchers, 1);
      guest_w16(kLinkPlayerListIn + kPlReceiver, list_receiver_);
      guest_w16(kLinkPlayersChanged, 1);
    });
    for (uint32_t i = 0; i < 20; ++i) guest_w8(0x2D00000 + i, 0x40 + i);
  }
  FakeRoutine *join_ = nullptr, *open_ = nullptr;
  int32_t status_ = 1;
  uint16_t list_racers_ = 3, list_receiver_ = 2;
};

TEST_F(LinkJoinTest, AJoinedRacerTakesTheHostsListAndItsNumber) {
  EXPECT_EQ(run(kLinkJoinGame, 0x2D00000), 1u);
  ASSERT_EQ(open_->calls.size(), 1u);
  EXPECT_EQ(open_->calls[0].stack[0], link_racer_endpoint(0));
  // The last of the 20 address bytes is checked, which shows that the host's address was copied to
  // its full length into the endpoint opened for it.
  EXPECT_EQ(guest_r8(link_racer_endpoint(0) + kEpDfltPeer + 19), 0x40u + 19);
  EXPECT_EQ(w16s(kLinkPlayerList + kPlReceiver), 2);
  // The receiver number in the host's list becomes this machine's player index, here 2.
  EXPECT_EQ(guest_r32(kLocalPlayerIndex), 2u);
  EXPECT_EQ(w16s(kLinkModeWord), 1);
  EXPECT_EQ(w16s(kLinkWatchOnly), 0);
  EXPECT_EQ(w16s(kLinkPlayersChanged), 0);
  EXPECT_EQ(w16s(rs(130)), 0);
  EXPECT_EQ(popup_->calls.back().regs.edx, 200u);
}

TEST_F(LinkJoinTest, AMachineNumberedZeroWatches) {
  // Number 0 is the host's own place among the racers, so a guest that receives it has no car and
  // becomes a watcher.
  list_receiver_ = 0;
  EXPECT_EQ(run(kLinkJoinGame, 0x2D00000), 1u);
  EXPECT_EQ(w16s(kLinkWatchOnly), 1);
}

TEST_F(LinkJoinTest, ADamagedFirstListGivesTheJoinUp) {
  // Nine racers are one more than the eight a list can hold, so the count must be refused before
  // it is used.
  list_racers_ = 9;
  CapturedLog log;
  EXPECT_EQ(run(kLinkJoinGame, 0x2D00000), 0u);
  EXPECT_EQ(log.count_containing("first player list is damaged"), 1u);
  EXPECT_EQ(w16s(kLinkModeWord), 0);
  EXPECT_EQ(w16s(kLinkAbort), 1);  // left again
  EXPECT_EQ(w16s(kLinkPlayerList + kPlRacers), 0);
}

TEST_F(LinkJoinTest, ARefusedJoinShowsThePopupAndOpensNothing) {
  // Only status 1 is a successful join. Zero and the negative answers must all end before a
  // channel is opened.
  for (int32_t status : {0, -1, -2, -3}) {
    status_ = status;
    EXPECT_EQ(run(kLinkJoinGame, 0x2D00000), 0u);
    EXPECT_EQ(popup_->calls.back().regs.edx, 300u);
  }
  EXPECT_TRUE(open_->calls.empty());
}

TEST_F(LinkConnectionsTest, LeavingWithoutAGameOnlyClearsTheOutFlags) {
  // Offset 6 is the 16-bit out flag of player 3. It is cleared even with no game to leave, while
  // the abort word and the channels stay untouched.
  guest_w16(kLinkOutFlags + 6, 1);
  run(kLinkLeaveGame);
  EXPECT_EQ(w16s(kLinkOutFlags + 6), 0);
  EXPECT_EQ(w16s(kLinkAbort), 0);
  EXPECT_TRUE(shutdown_->calls.empty());
  guest_w32(kLinkMessagesActive, 1);
  guest_w16(kLinkModeWord, 1);
  guest_w16(kLinkWatchOnly, 1);
  run(kLinkLeaveGame);
  EXPECT_EQ(shutdown_->calls.size(), 1u);
  EXPECT_EQ(leave_->calls.size(), 1u);
  EXPECT_EQ(w16s(kLinkAbort), 1);
  EXPECT_EQ(w16s(kLinkWatchOnly), 0);
  EXPECT_EQ(guest_r32(kLinkMessagesActive), 0u);
  EXPECT_EQ(w16s(kLinkModeWord), 1);  // the screens reset it
}

TEST_F(LinkConnectionsTest, TheSearchStepTurnsButtonsAndKeysIntoTheSearchKey) {
  // The pointer poll and the key reader answer the case's poll and key.
  FakeRoutine& poll = contract_fake_eax(kFePointerPollContract, 0);
  FakeRoutine& key = contract_fake_eax(kMenuReadKeyContract, 0);
  struct Case {
    uint16_t visible, buttons, polled, key, expected;
  };
  // With the pointer visible the polled buttons count: 1 gives 13 (Enter) and 2 gives 27 (Esc).
  // With it hidden the stored buttons word counts, so the third case gives 27 although the poll
  // says 1. A key goes through as it is, and with no input the old value 7 stays.
  const Case cases[] = {{1, 0, 1, 0, 13}, {1, 0, 2, 0, 27}, {0, 2, 1, 0, 27}, {1, 0, 0, 0x48, 0x48}, {0, 0, 0, 0, 7}};
  for (const Case& k : cases) {
    SCOPED_TRACE(testing::Message() << "visible " << k.visible << " polled " << k.polled);
    guest_w16(kLinkSearchKey, 7);
    guest_w16(kMenuState, k.visible);
    guest_w16(kMenuState + 2, k.buttons);
    poll.eax = k.polled;
    key.eax = k.key;
    EXPECT_EQ(run(kLinkSearchStep), 0u);
    EXPECT_EQ(w16s(kLinkSearchKey), k.expected);
  }
  // The music is pumped once in each of the five steps, so it keeps playing during a search.
  EXPECT_EQ(music_->calls.size(), 5u);
}

TEST_F(LinkConnectionsTest, TheOpensWaitGivesUpOnEscOrWhenTheSessionStopsPinging) {
  guest_w32(kLinkSession + kLsPingCountdown, 5);
  // An answer of 0 lets the open go on waiting, and 1 makes it give up.
  EXPECT_EQ(call_routine(kLinkWaitRoutine, {link_racer_endpoint(0)}), 0u);
  guest_w32(kLinkSession + kLsPingCountdown, 0);
  EXPECT_EQ(call_routine(kLinkWaitRoutine, {link_racer_endpoint(0)}), 1u);
  // The countdown is running again, so the next answer of 1 can come only from Esc.
  guest_w32(kLinkSession + kLsPingCountdown, 5);
  guest_w8(kKeyStateTable + kScanEsc, 1);
  contract_answer(*music_, kFeMusicPumpContract, [this](GuestCpuState&) {
    // The key is let go only inside a later pump, so the routine has to keep pumping until the
    // release. Otherwise the same key press could still be seen by the screen that follows.
    if (music_->calls.size() == 4) guest_w8(kKeyStateTable + kScanEsc, 0);  // released
  });
  EXPECT_EQ(call_routine(kLinkWaitRoutine, {link_racer_endpoint(0)}), 1u);
  EXPECT_EQ(guest_r8(kKeyStateTable + kScanEsc), 0u);
}

}  // namespace link_session_test
