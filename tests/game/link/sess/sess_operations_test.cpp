// The session operations' own paths: the caller check, set-up failures, the connection-type
// list, hosting limits, the service table's slots, opening channels and the close's wait for
// the channels on the session; and the default descriptor's seven routines.
#include <algorithm>

#include "tests/game/link/sess/sess_fixture.h"

namespace sess_test {
namespace {

class SessOperationsTest : public SessTest {};

// Each check is provoked alone: the display lock is released before the main thread's id is
// changed, so the second message can only come from the thread check. Word 1 of the recorded stack
// is the argument for %s, the name of the operation that was called.
TEST_F(SessOperationsTest, OperationsStopOffTheMainThreadAndWhileTheDisplayIsLocked) {
  run_guest([&](GuestCpuState&) {
    ASSERT_EQ(init(kSession[0], "a"), 1u);
    guest_w32(kDispLockCount, 1);
    EXPECT_EQ(fatal_message_of([&] { join(kSession[0], kSession[1]); }), "%s: called while the display is locked");
    EXPECT_EQ(fatal_->calls.back().stack[1], sess_tx(kTxOpJoin));
    guest_w32(kDispLockCount, 0);
    guest_w32(kThreadMainId, guest_r32(kThreadMainId) + 1);
    EXPECT_EQ(fatal_message_of([&] { op(kSessOpLeave, {kSession[0]}); }), "%s: must be called from the main thread");
    EXPECT_EQ(guest_text(fatal_->calls.back().stack[1]), "sess_op_leave");
  });
}

// The counters show how far each set-up got. An unknown type fails before anything is started, a
// failed start is not followed by a stop, and a failed open after a good start must be balanced by
// one stop. In all three cases no session is listed and no background routine remains.
TEST_F(SessOperationsTest, SetUpFailuresLeaveTheSessionUnlisted) {
  struct Case {
    const char* name;
    bool known_id, start_ok, open_ok;
    uint32_t starts, stops;
  } cases[] = {{"unknown type", false, true, true, 0, 0},
               {"start fails", true, false, true, 1, 0},
               {"open fails", true, true, false, 1, 1}};
  run_guest([&](GuestCpuState&) {
    for (const Case& k : cases) {
      SCOPED_TRACE(k.name);
      // The counters live in the shared loop network, so they are reset to keep one case's starts
      // and stops out of the next.
      loop_net().starts = loop_net().stops = 0;
      loop_net().start_ok = k.start_ok;
      loop_net().open_ok = k.open_ok;
      const uint32_t id = k.known_id ? kTypeId : kOtherId;
      EXPECT_EQ(op(kSessOpInit, {kSession[0], kAppId, id, text(0, "d"), text(1, "n")}), 0u);
      EXPECT_EQ(guest_r32(kSessOpenSessions + kPacketListCount), 0u);
      EXPECT_EQ(guest_r32(kSession[0] + kLsConnected), 0u);
      EXPECT_EQ(loop_net().starts, k.starts);
      EXPECT_EQ(loop_net().stops, k.stops);
      EXPECT_TRUE(background().empty());
    }
  });
}

TEST_F(SessOperationsTest, SetUpZeroesTheSessionAndKeepsItsTextsInTheirFields) {
  run_guest([&](GuestCpuState&) {
    // The record is filled with 0xCC first, so that the zeros found later prove the set-up cleared
    // it and do not merely show unused memory.
    for (uint32_t i = 0; i < kLinkSessionBytes; ++i) guest_w8(kSession[0] + i, 0xCC);
    // Both texts are longer than their fields: 60 characters come back as 52 and 30 as 20. Each
    // read below is given the field's size, because a full field leaves no room for a NUL.
    const std::string data(60, 'D'), name(30, 'N');
    EXPECT_EQ(op(kSessOpInit, {kSession[0], kAppId, kTypeId, text(0, data), text(1, name)}), 1u);
    EXPECT_EQ(guest_r32(kSession[0] + kLsConnected), 1u);
    EXPECT_EQ(guest_r32(kSession[0] + kLsTransportType), kLoopType);
    EXPECT_EQ(guest_r32(kSession[0] + kLsTransportHandle), loop_handle(1));
    EXPECT_EQ(guest_r32(kSession[0] + kLsHostedSession), 0u);
    EXPECT_EQ(guest_r32(kSession[0] + kLsPendingRequest), 0u);
    for (uint32_t i = kLsReserved; i < kLinkSessionBytes; ++i) EXPECT_EQ(guest_r8(kSession[0] + i), 0u) << i;
    EXPECT_EQ(guest_text(kSession[0] + kLsOwnPlayer + kPlayerData, kPlayerDataBytes), std::string(52, 'D'));
    EXPECT_EQ(guest_text(kSession[0] + kLsOwnPlayer + kPlayerRecordName, kPlayerRecordNameBytes),
              std::string(20, 'N'));
    EXPECT_EQ(guest_r8(kSession[0] + kLsAppId), guest_r8(kAppId));
    EXPECT_EQ(guest_r32(kSession[0] + kLsAppId + 12), guest_r32(kAppId + 12));
  });
}

TEST_F(SessOperationsTest, ConnectionTypesAreListedThenTheServiceTableAsked) {
  FakeRoutine& types = fake_routine(kEnumRoutine);
  uint32_t answer = 1;
  // The answer is captured by reference, so the test can change what the caller's routine returns
  // between listings.
  types.body = [&](GuestCpuState& c) { c.eax = answer; };
  FakeRoutine& slot13 = fake_routine(kSlotRoutine);
  slot13.eax = 7;
  run_guest([&](GuestCpuState&) {
    EXPECT_EQ(op(kSessOpEnumTypes, {kEnumRoutine, 9600, 100, 4}), 1u);
    ASSERT_EQ(types.calls.size(), 1u);
    // The routine is handed the address of the type's identifier, the name, 1 and 0. The first two
    // point into the type's own data.
    EXPECT_EQ(types.calls[0].stack[0], kLoopType + kTransportId);
    EXPECT_EQ(types.calls[0].stack[1], kLoopName);
    EXPECT_EQ(types.calls[0].stack[2], 1u);
    EXPECT_EQ(types.calls[0].stack[3], 0u);
    EXPECT_EQ(op(kSessOpEnumTypes, {kEnumRoutine, 9600, 100, 33}), 1u);
    EXPECT_EQ(types.calls.size(), 1u) << "33 players: no registered type";
    loop_net().available = false;
    EXPECT_EQ(op(kSessOpEnumTypes, {kEnumRoutine, 9600, 100, 4}), 1u);
    EXPECT_EQ(types.calls.size(), 1u) << "a type that is not available is not offered";
    loop_net().available = true;
    answer = 0;
    // An answer of 0 from the caller's routine also becomes the answer of the whole operation,
    // whereas a listing that ran to its end with slot 13 empty answered 1.
    EXPECT_EQ(op(kSessOpEnumTypes, {kEnumRoutine, 9600, 100, 2}), 0u);
    answer = 1;
    guest_w32(kSessTransportTable + 4 * 13, kSlotRoutine);
    // Asking for 33 players again keeps the registered type out of the listing, so the 7 can only
    // be slot 13's answer. The four arguments must reach the slot unchanged and in the same order.
    EXPECT_EQ(op(kSessOpEnumTypes, {kEnumRoutine, 9600, 100, 33}), 7u);
    ASSERT_EQ(slot13.calls.size(), 1u);
    EXPECT_EQ(slot13.calls[0].stack[0], kEnumRoutine);
    EXPECT_EQ(slot13.calls[0].stack[1], 9600u);
    EXPECT_EQ(slot13.calls[0].stack[2], 100u);
    EXPECT_EQ(slot13.calls[0].stack[3], 33u);
  });
}

// Goes through slot 12 in three states: empty, refusing with 0, and taking the session. Only in
// the last does set-up skip the registry's type, after which join and close are passed to the
// table's slots and an empty slot there answers 0.
TEST_F(SessOperationsTest, ServiceTableTakesASessionOnlyWhenItsSlotAnswers) {
  FakeRoutine& slots = fake_routine(kSlotRoutine);
  slots.body = [](GuestCpuState& c) {
    guest_w32(arg<0>(c) + kLsDelegated, 0x1234);  // a transport that takes a session marks it
    c.eax = 1;
  };
  run_guest([&](GuestCpuState&) {
    // Every slot empty: the registry's type, and the empty slots answer as not delegated.
    ASSERT_EQ(init(kSession[0], "a"), 1u);
    EXPECT_EQ(guest_r32(kSession[0] + kLsDelegated), 0u);
    EXPECT_EQ(op(kSessOpSlot0, {kSession[0], 1, 2}), 0u) << "the type has no slot-0 routine";
    // Slot 12 answering 0 changes nothing.
    FakeRoutine& refuse = fake_routine(kSlotRoutine + 0x40);
    guest_w32(kSessTransportTable + 4 * 12, kSlotRoutine + 0x40);
    ASSERT_EQ(init(kSession[1], "b"), 1u);
    EXPECT_EQ(refuse.calls.size(), 1u);
    EXPECT_EQ(guest_r32(kSession[1] + kLsTransportType), kLoopType);
    // Slot 12 taking the session: no registry type, and the operations go to their slots.
    guest_w32(kSessTransportTable + 4 * 12, kSlotRoutine);
    const uint32_t starts = loop_net().starts;
    ASSERT_EQ(init(kSession[2], "c"), 1u);
    // No further start, and kLsConnected at 0, show that the registry's type was left out, while
    // the player's name has still been filled in.
    EXPECT_EQ(loop_net().starts, starts);
    EXPECT_EQ(guest_r32(kSession[2] + kLsConnected), 0u);
    EXPECT_EQ(guest_text(kSession[2] + kLsOwnPlayer + kPlayerRecordName), "c");
    EXPECT_EQ(join(kSession[2], kSession[0]), 0) << "slot 3 empty: answers 0";
    guest_w32(kSessTransportTable + 4 * 3, kSlotRoutine);
    // Slot 3 uses the same fake as slot 12, which has already been called by the set-up, so the
    // join is counted from here.
    const size_t calls = slots.calls.size();
    EXPECT_EQ(join(kSession[2], kSession[0]), 1);
    ASSERT_EQ(slots.calls.size(), calls + 1);
    EXPECT_EQ(slots.calls.back().stack[0], kSession[2]);
    EXPECT_EQ(slots.calls.back().stack[1], kSession[0] + kLsOwnPlayer);
    // No add message may go out, since joining is now the slot's business.
    EXPECT_TRUE(loop_sent(kSessKindAdd).empty());
    ticks(3);  // the background pass leaves a delegated session alone
    EXPECT_EQ(op(kSessOpClose, {kSession[2]}), 0u) << "slot 10 empty";
    // 0xFFFFFFFF is -1, meaning not in the list. The session leaves the list of open sessions even
    // though its close slot was empty and the operation answered 0.
    EXPECT_EQ(op(kXportListIndexOf, {kSessOpenSessions, kSession[2]}), 0xFFFFFFFFu);
  });
}

TEST_F(SessOperationsTest, HostingLimitsAndFailures) {
  run_guest([&](GuestCpuState&) {
    ASSERT_EQ(init(kSession[0], "a"), 1u);
    // The description asks for a maximum of 0, which the operation replaces with 32 in the
    // caller's record. The block is sized from the replaced value: 48 + 100 x 32 = 3248 bytes.
    const uint32_t d = description(0, "x", 0);
    EXPECT_EQ(op(kSessOpHost, {kSession[0], d, text(20, ""), 0}), 1u);
    EXPECT_EQ(guest_r32(d + kDescMaximum), 32u) << "0 means 32, written back";
    ASSERT_EQ(alloc_->calls.size(), 1u);
    EXPECT_EQ(alloc_->calls[0].stack[1], 48u + 100 * 32) << "48 + 100 x maximum";
    EXPECT_EQ(alloc_->calls[0].stack[2], kSessDefaultMemoryFlags);
    EXPECT_EQ(op(kSessOpLeave, {kSession[0]}), 1u);
    EXPECT_TRUE(live_.empty());
    // 1 and 33 lie just outside the permitted range of 2 to 32. Both are reported as fatal errors
    // rather than as an answer of 0.
    EXPECT_EQ(fatal_message_of([&] { host(kSession[0], 1); }), "sess_op_host: a session needs at least 2 players");
    EXPECT_EQ(fatal_message_of([&] { host(kSession[0], 33); }), "sess_op_host: a session holds at most %d players");
    EXPECT_EQ(fatal_->calls.back().stack[1], 32u);
    alloc_fails_ = true;
    EXPECT_EQ(host(kSession[0], 4), 0u);
    alloc_fails_ = false;
    // Advertising fails only after the block has been allocated, so this path has to free the
    // block and clear the session's pointer to it. The failed allocation above has nothing to
    // free.
    loop_net().advertise_ok = false;
    EXPECT_EQ(host(kSession[0], 4), 0u);
    EXPECT_TRUE(live_.empty());
    EXPECT_EQ(hosted(kSession[0]), 0u);
    EXPECT_FALSE(member(kSession[0])) << "a failed host is no member of itself";
  });
}

TEST_F(SessOperationsTest, ListingStopsWhenThePlayerRoutineAnswersZero) {
  run_guest([&](GuestCpuState&) {
    for (uint32_t s : {kSession[0], kSession[1], kSession[2]}) ASSERT_EQ(init(s, "p"), 1u);
    ASSERT_EQ(host(kSession[0], 4), 1u);
    ASSERT_EQ(join(kSession[1], kSession[0]), 1);
    ASSERT_EQ(join(kSession[2], kSession[0]), 1);
    // The player routine ends the listing at its second call. The host lists from its own records,
    // while a member has to fetch each player with a get, which is why the same two calls lead to
    // different answers.
    player_stop_at_ = 2;
    EXPECT_EQ(op(kSessOpEnumPlayers, {kSession[0], 0, kPlayerRoutine}), 1u) << "on the host";
    EXPECT_EQ(player_calls_.size(), 2u);
    // Clearing the record lets the member's listing start its count afresh and stop at its second
    // player too.
    player_calls_.clear();
    EXPECT_EQ(op(kSessOpEnumPlayers, {kSession[1], 0, kPlayerRoutine}), 3u)
        << "the host, the player that stopped, and the get that then waited out its time";
    EXPECT_EQ(player_calls_.size(), 2u);
    // No host known: nothing to ask.
    EXPECT_EQ(op(kSessOpEnumPlayers, {kSession[3], 0, kPlayerRoutine}), 0u);
  });
}

// ---- the channels on the session's messages ----

constexpr uint32_t kChannelBlocks = 0x05106000;  // stand-in channel blocks: link, descriptor, endpoint

// Stands in for the channel layer with three fakes that share channels_, the list of open blocks.
// Opening is only recorded, visiting walks the list, and closing takes a block off it and runs the
// default descriptor's close, which lowers the session's channel count.
class SessChannelsTest : public SessTest {
 protected:
  void SetUp() override {
    SessTest::SetUp();
    open_ = &fake_routine(kSessOpenChannel);
    open_->eax = 1;
    // Six stack words are recorded because the call carries the endpoint, the descriptor and four
    // numbers.
    open_->stack_words = 6;
    visit_ = &fake_routine(kSessChannelsVisit);
    visit_->body = [this](GuestCpuState& c) {
      const uint32_t visitor = arg<0>(c);
      const uint32_t argument = arg<1>(c);
      for (uint32_t block : channels_) {
        // A visitor's 0 ends the walk. The list is walked in place, so a visitor that causes a
        // channel to be closed has to answer 0, because the erase invalidates the loop's
        // iterators.
        if (call_args(c, visitor, kCaller, {block, argument}) == 0) break;
      }
      c.eax = 0xFFFFFFFF;
    };
    close_ = &fake_routine(kSessCloseChannel);
    close_->body = [this](GuestCpuState& c) {
      const uint32_t endpoint = arg<0>(c);
      for (size_t i = 0; i < channels_.size(); ++i) {
        if (guest_r32(channels_[i] + 8) == endpoint) {
          channels_.erase(channels_.begin() + static_cast<long>(i));
          // The default close runs whatever descriptor the block names, so this fake suits
          // channels on the default descriptor.
          call_args(c, kSessDfltClose, kCaller, {endpoint});
          c.eax = 1;
          return;
        }
      }
      c.eax = 0;
    };
  }
  // An endpoint on `session` to machine `peer`, opened on the default descriptor, and its block.
  uint32_t channel(uint32_t index, uint32_t session, uint32_t peer, uint32_t descriptor = kSessDefaultDescriptor) {
    const uint32_t e = kEndpoints + 0x60 * index;
    for (uint32_t i = 0; i < 0x60; i += 4) guest_w32(e + i, 0);
    guest_w32(e + kEpDfltSession, session);
    loop_write_address(e + kEpDfltPeer, peer);
    const uint32_t block = kChannelBlocks + 0x20 * index;
    guest_w32(block + 4, descriptor);
    guest_w32(block + 8, e);
    if (descriptor == kSessDefaultDescriptor) {
      EXPECT_EQ(op(kSessDfltOpen, {e}), 1u);
    }
    channels_.push_back(block);
    return e;
  }
  FakeRoutine* open_ = nullptr;
  FakeRoutine* visit_ = nullptr;
  FakeRoutine* close_ = nullptr;
  std::vector<uint32_t> channels_;
};

TEST_F(SessChannelsTest, OpenChannelUsesTheDefaultDescriptor) {
  run_guest([&](GuestCpuState&) {
    ASSERT_EQ(init(kSession[0], "a"), 1u);
    const uint32_t e = kEndpoints;
    guest_w32(e + kEpDfltSession, kSession[0]);
    EXPECT_EQ(op(kSessOpOpenChannel, {e, 32, 0, 250, 6}), 1u);
    ASSERT_EQ(open_->calls.size(), 1u);
    // The caller gives five values and the operation inserts the default descriptor as the second,
    // leaving the others in order.
    EXPECT_EQ(open_->calls[0].stack, (std::vector<uint32_t>{e, kSessDefaultDescriptor, 32, 0, 250, 6}));
  });
}

TEST_F(SessChannelsTest, CloseWaitsForChannelsThatCloseThemselves) {
  run_guest([&](GuestCpuState&) {
    ASSERT_EQ(init(kSession[0], "a"), 1u);
    ASSERT_EQ(init(kSession[1], "b"), 1u);
    const uint32_t e0 = channel(0, kSession[0], 2);
    const uint32_t e1 = channel(1, kSession[0], 3);
    // This count is what the close waits on: it has to fall from 2 to 0 before the session can go.
    EXPECT_EQ(guest_r32(kSession[0] + kLsChannelCount), 2u);
    // As the channel layer does: a disconnected session's channels are lost at the next pass.
    after_pass_ = [&] {
      for (uint32_t e : {e0, e1}) {
        // The opened flag is tested first so that an endpoint already closed is not closed again
        // on a later pass. The alive routine answers 0 because the close has disconnected the
        // session before it starts to wait.
        if (guest_r32(e + kEpDfltOpened) != 0 && call_args(*guest_running, kSessDfltAlive, kCaller, {e}) == 0) {
          call_args(*guest_running, kSessDfltClose, kCaller, {e});
        }
      }
    };
    const uint32_t start = passes_;
    EXPECT_EQ(op(kSessOpClose, {kSession[0]}), 1u);
    EXPECT_EQ(passes_ - start, 1u);
    EXPECT_TRUE(close_->calls.empty()) << "nothing left to close by force";
  });
}

// Nothing closes the channels here, so the wait runs out after 2 x 60 = 120 passes, and the close
// then ends them itself. It may touch only endpoints that belong to its session and use the
// default descriptor, which leaves two of the four blocks.
TEST_F(SessChannelsTest, CloseEndsChannelsAPeerKeepsOpenAfterABoundedWait) {
  run_guest([&](GuestCpuState&) {
    ASSERT_EQ(init(kSession[0], "a"), 1u);
    ASSERT_EQ(init(kSession[1], "b"), 1u);
    const uint32_t e0 = channel(0, kSession[0], 2);
    channel(1, kSession[1], 1);  // another session's channel stays
    const uint32_t e2 = channel(2, kSession[0], 3);
    channel(3, kSession[0], 3, 0x4C7ACC);  // on another descriptor
    const uint32_t start = passes_;
    EXPECT_EQ(op(kSessOpClose, {kSession[0]}), 1u);
    EXPECT_EQ(passes_ - start, 2 * 60u) << "two seconds (at least kSessCloseWaitTicks)";
    ASSERT_EQ(close_->calls.size(), 2u);
    EXPECT_EQ(close_->calls[0].stack[0], e0);
    EXPECT_EQ(close_->calls[1].stack[0], e2);
    EXPECT_EQ(guest_r32(kSession[0] + kLsChannelCount), 0u);
    EXPECT_EQ(channels_.size(), 2u);
    EXPECT_EQ(guest_r32(kSession[1] + kLsChannelCount), 1u);
  });
}

// ---- the default descriptor ----

TEST_F(SessChannelsTest, DefaultDescriptorRecord) {
  // Reads the record as it stands in guest memory, without running any guest code. The packet size
  // must lie between 258 (a 250-byte message and 8 bytes more) and 280.
  const uint32_t d = kSessDefaultDescriptor;
  EXPECT_EQ(guest_r32(d + kDescriptorOpen), kSessDfltOpen);
  EXPECT_EQ(guest_r32(d + kDescriptorClose), kSessDfltClose);
  EXPECT_EQ(guest_r32(d + kDescriptorAlive), kSessDfltAlive);
  EXPECT_EQ(guest_r32(d + kDescriptorRoom), kSessDfltRoom);
  EXPECT_EQ(guest_r32(d + kDescriptorPending), kSessDfltPending);
  EXPECT_EQ(guest_r32(d + kDescriptorRead), kSessDfltRead);
  EXPECT_EQ(guest_r32(d + kDescriptorWrite), kSessDfltWrite);
  const uint32_t packet = guest_r32(d + kDescriptorPacketSize);
  EXPECT_GE(packet, 250u + 8) << "the game's 250-byte messages fit";
  EXPECT_LE(packet, 280u) << "no larger than one datagram's body";
  EXPECT_LE(guest_r32(d + kDescriptorLeastMessage), 250u);
  // The two flags read in opposite senses: the checksum is used when its bit is clear, whole
  // packets when theirs is set.
  EXPECT_EQ(guest_r8(d + kDescriptorFlags) & kDescriptorIntact, 0u) << "checksum on";
  EXPECT_NE(guest_r8(d + kDescriptorFlags) & kDescriptorPackets, 0u) << "whole packets";
}

TEST_F(SessChannelsTest, OpenCloseAliveRoomAndPending) {
  run_guest([&](GuestCpuState&) {
    ASSERT_EQ(init(kSession[0], "a"), 1u);
    const uint32_t e = kEndpoints;
    guest_w32(e + kEpDfltSession, kSession[1]);  // a session without a transport
    // The flag is set beforehand to show that a failed open writes 0 and does not just leave the
    // field alone.
    guest_w32(e + kEpDfltOpened, 1);
    EXPECT_EQ(op(kSessDfltOpen, {e}), 0u);
    EXPECT_EQ(guest_r32(e + kEpDfltOpened), 0u);

    guest_w32(e + kEpDfltSession, kSession[0]);
    loop_write_address(e + kEpDfltPeer, 2);
    loop_net().machines.resize(2);
    loop_net().machines[1].open = true;
    // The data is queued before the open, so that the open has something from the peer to mark as
    // current.
    loop_inject(1, 2, kSessKindDat, {1, 2, 3});
    EXPECT_EQ(op(kSessDfltOpen, {e}), 1u);
    EXPECT_EQ(guest_r32(e + kEpDfltOpened), 1u);
    EXPECT_EQ(guest_r32(kSession[0] + kLsChannelCount), 1u);
    EXPECT_TRUE(loop_net().machines[0].queue.front().current) << "the peer's data is marked current";
    EXPECT_EQ(op(kSessDfltAlive, {e}), 1u);
    EXPECT_EQ(op(kSessDfltPending, {e}), 1u);
    // Room is all or nothing: a full packet while the transport can send, otherwise 0.
    EXPECT_EQ(op(kSessDfltRoom, {e}), kSessDfltPacketSize);
    loop_net().can_send = false;
    EXPECT_EQ(op(kSessDfltRoom, {e}), 0u);
    // An open endpoint counts as alive only while its session is connected. The field is put back
    // afterwards so that the close below runs on a connected session.
    guest_w32(kSession[0] + kLsConnected, 0);
    EXPECT_EQ(op(kSessDfltAlive, {e}), 0u);
    guest_w32(kSession[0] + kLsConnected, 1);

    // The first close lowers the channel count and makes one marking call. The second finds the
    // endpoint closed and does neither, which keeps the count from dropping below zero.
    const uint32_t marks = loop_net().mark_calls;
    EXPECT_EQ(op(kSessDfltClose, {e}), 1u);
    EXPECT_EQ(guest_r32(e + kEpDfltOpened), 0u);
    EXPECT_EQ(guest_r32(kSession[0] + kLsChannelCount), 0u);
    EXPECT_EQ(loop_net().mark_calls, marks + 1);
    EXPECT_EQ(op(kSessDfltAlive, {e}), 0u);
    EXPECT_EQ(op(kSessDfltClose, {e}), 1u) << "a second close changes no count";
    EXPECT_EQ(loop_net().mark_calls, marks + 1);
  });
}

TEST_F(SessChannelsTest, WriteSendsOneDatMessageToThePeer) {
  run_guest([&](GuestCpuState&) {
    ASSERT_EQ(init(kSession[0], "a"), 1u);
    const uint32_t e = channel(0, kSession[0], 2);
    const uint8_t frame[5] = {0xFE, 4, 1, 0, 9};
    guest_write(kBuffers, frame, 5);
    // The answer is the number of bytes sent, or 0 when the transport refuses. The body is the
    // frame itself, with no id in front as requests have.
    EXPECT_EQ(op(kSessDfltWrite, {e, kBuffers, 5}), 5u);
    std::vector<LoopMessage> sent = loop_sent(kSessKindDat, 1, 2);
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_EQ(sent[0].body, std::vector<uint8_t>(frame, frame + 5));
    loop_net().send_ok = false;
    EXPECT_EQ(op(kSessDfltWrite, {e, kBuffers, 5}), 0u);
  });
}

// The read takes the member's messages until it finds data from the channel's own peer. Other
// kinds go through the session's state machine on the way, while data from another peer stays
// queued for the channel it belongs to.
TEST_F(SessChannelsTest, ReadPassesOtherKindsToTheSessionAndAnswersThePeersData) {
  run_guest([&](GuestCpuState&) {
    ASSERT_EQ(init(kSession[0], "h"), 1u);
    ASSERT_EQ(init(kSession[1], "m"), 1u);
    ASSERT_EQ(host(kSession[0], 4), 1u);
    ASSERT_EQ(join(kSession[1], kSession[0]), 1);
    const uint32_t e = channel(0, kSession[1], 1);  // the member's channel to its host
    // The countdown is lowered to 5 so that the refill by the host's ping can be seen.
    guest_w32(kSession[1] + kLsHostCountdown, 5);
    loop_inject(2, 3, kSessKindDat, {7, 7});  // data of another peer stays
    loop_inject(2, 1, kSessKindAck, {});      // a ping of the host
    loop_inject(2, 1, kSessKindDat, {1, 2, 3, 4});
    const uint32_t buffer = kBuffers;
    EXPECT_EQ(op(kSessDfltRead, {e, buffer, 0x100}), 4u);
    // The body bytes 1, 2, 3, 4 are copied in order, and read as one little-endian word they give
    // 0x04030201.
    EXPECT_EQ(guest_r32(buffer), 0x04030201u);
    EXPECT_EQ(guest_r32(kSession[1] + kLsHostCountdown), kSessDefaultPlayerTimeout) << "the ping was handled";
    EXPECT_EQ(loop_sent(kSessKindAck, 2, 1).size() >= 1, true) << "and answered";
    EXPECT_EQ(guest_r32(kSession[1] + kLsPendingRequest), 0u) << "the prepared request is gone again";
    EXPECT_EQ(loop_net().machines[1].queue.size(), 1u) << "the other peer's data waits";
    // Nothing for this channel: 0.
    EXPECT_EQ(op(kSessDfltRead, {e, buffer, 0x100}), 0u);
    // Other kinds without end: the read gives up after its bound and leaves the rest.
    for (uint32_t i = 0; i < kSessReadMostRounds + 10; ++i) loop_inject(2, 9, 0xEA7A7A7A, {});
    EXPECT_EQ(op(kSessDfltRead, {e, buffer, 0x100}), 0u);
    // The read uses up its bound of rounds, one message each. Of the unknown messages 10 are left,
    // and with the other peer's data still waiting that makes 11.
    EXPECT_EQ(loop_net().machines[1].queue.size(), 11u);
  });
}

// The endpoint was never opened, so the session counts no channels. The read then finds nothing,
// answers 0 and makes one marking call.
TEST_F(SessChannelsTest, ReadWithNoChannelsLeftMarksAllDataCurrent) {
  run_guest([&](GuestCpuState&) {
    ASSERT_EQ(init(kSession[0], "a"), 1u);
    const uint32_t e = kEndpoints;
    guest_w32(e + kEpDfltSession, kSession[0]);
    loop_write_address(e + kEpDfltPeer, 2);
    const uint32_t marks = loop_net().mark_calls;
    EXPECT_EQ(op(kSessDfltRead, {e, kBuffers, 0x100}), 0u);
    EXPECT_EQ(loop_net().mark_calls, marks + 1);
  });
}

}  // namespace
}  // namespace sess_test

namespace sess_test {
namespace {

// The same call takes three ways: a type without a slot-0 routine answers 0, a type with one is
// called with its transport handle and the two arguments in registers, and a delegated session
// goes to the service table instead. The unchanged call count at the end shows that delegation
// bypasses the type's routine.
TEST_F(SessOperationsTest, SlotZeroGoesToTheTypesRoutineWithItsHandle) {
  FakeRoutine& slot0 = fake_routine(kSlotRoutine + 0x80);
  slot0.eax = 0x55;
  run_guest([&](GuestCpuState&) {
    ASSERT_EQ(init(kSession[0], "a"), 1u);
    EXPECT_EQ(op(kSessOpSlot0, {kSession[0], 3, 4}), 0u);
    guest_w32(kLoopType + kTransportSlot0, kSlotRoutine + 0x80);
    EXPECT_EQ(op(kSessOpSlot0, {kSession[0], 3, 4}), 0x55u);
    ASSERT_EQ(slot0.calls.size(), 1u);
    EXPECT_EQ(slot0.calls[0].regs.eax, loop_handle(1));
    EXPECT_EQ(slot0.calls[0].regs.edx, 3u);
    EXPECT_EQ(slot0.calls[0].regs.ebx, 4u);
    guest_w32(kSession[0] + kLsDelegated, 1);
    EXPECT_EQ(op(kSessOpSlot0, {kSession[0], 3, 4}), 0u) << "delegated, and the table's slot 0 is empty";
    EXPECT_EQ(slot0.calls.size(), 1u);
  });
}

}  // namespace
}  // namespace sess_test
