// The life of a channel: a killed peer declared lost after the keep-alive ticks of the driven
// clock, a link reported down, the disconnect frame (received, and lost on the way), and the
// machinery on the program's own background thread from start to shutdown.
#include <vector>

#include "tests/kit/chan_link_fixture.h"

using namespace chan_test;

namespace {

// These tests follow a channel between the open and the lost list and count the calls of the
// peer's lost and close routines, each of which may happen once at most.
class ChanLifeTest : public ChanTest {
 protected:
  // B's process is gone: nothing it wrote arrives and its channel is pumped no more.
  void kill_b() {
    b.killed = true;
    op(kXportListRemove, {kOpenChannels, channel(kEndpointB)});
  }
  // Counts the recorded exit registrations that name the shutdown routine. Recorded calls are not
  // taken back by a shutdown, so a start, a shutdown and another start make 2.
  size_t exit_registrations() const {
    size_t n = 0;
    for (const FakeCall& call : on_exit->calls) n += call.stack[0] == kSessChannelsShutdown;
    return n;
  }
  static bool listed(uint32_t list, uint32_t item) {
    for (uint32_t at : items(list))
      if (at == item) return true;
    return false;
  }
};

TEST_F(ChanLifeTest, AKilledPeerIsDeclaredLostAfterExactlyTheKeepAliveTicks) {
  run_guest([&](GuestCpuState&) {
    start();
    // The keep-alive has to be set before connecting, because the channel starts its life with
    // this value.
    guest_w32(kSessKeepaliveTicks, 3000);
    connect(kPacketDescriptor);
    const uint32_t cha = channel(kEndpointA);
    EXPECT_EQ(life(kEndpointA), 3000);
    kill_b();
    // One tick short of the limit: 3000 - 2999 leaves a life of 1, and the channel must still
    // accept a message.
    tick(2999);
    EXPECT_EQ(life(kEndpointA), 1);
    EXPECT_EQ(a.losts, 0u);
    EXPECT_EQ(send(kEndpointA, {7}), 1u) << "still open";
    tick();
    EXPECT_EQ(life(kEndpointA), 0);
    EXPECT_EQ(a.losts, 1u) << "the lost routine once";
    EXPECT_EQ(a.closes, 1u) << "the descriptor closed";
    EXPECT_FALSE(listed(kOpenChannels, cha));
    EXPECT_TRUE(listed(kLostChannels, cha));
    EXPECT_EQ(send(kEndpointA, {8}), 0u) << "a lost channel takes no message";
    EXPECT_EQ(op(kSessReceivePacket, {kEndpointA}), 0u);
    tick(100);
    EXPECT_EQ(a.losts, 1u);
    const size_t written = a.written.size();
    // A lost channel still belongs to its endpoint until it is closed. The close takes it off the
    // lost list and clears the endpoint's field, but must not repeat the disconnect or the
    // descriptor's close.
    EXPECT_EQ(op(kSessCloseChannel, {kEndpointA}), 1u);
    EXPECT_EQ(a.written.size(), written) << "no disconnect to a lost peer";
    EXPECT_EQ(a.closes, 1u) << "and no second close";
    EXPECT_EQ(channel(kEndpointA), 0u);
    EXPECT_EQ(count(kLostChannels), 0u);
  });
}

TEST_F(ChanLifeTest, ALinkReportedDownIsLostAtTheNextTimerPassButNotOnAReceivePass) {
  run_guest([&](GuestCpuState&) {
    start();
    connect(kPacketDescriptor);
    a.alive = 0;
    EXPECT_EQ(op(kSessReceivePacket, {kEndpointA}), 1u);
    EXPECT_NE(life(kEndpointA), 0) << "a pass without the timer work does not check the link";
    tick();
    EXPECT_EQ(life(kEndpointA), 0);
    EXPECT_EQ(a.losts, 1u);
    // Only A's link was reported down, so B is not lost in the same tick.
    EXPECT_EQ(b.losts, 0u);
  });
}

TEST_F(ChanLifeTest, TheDisconnectFrameMakesThePeerLostAtOnce) {
  run_guest([&](GuestCpuState&) {
    start();
    connect(kPacketDescriptor);
    // Emptied so that the first frame found after the close is the disconnect.
    b.written.clear();
    EXPECT_EQ(op(kSessCloseChannel, {kEndpointB}), 1u);
    ASSERT_FALSE(b.written.empty());
    const std::vector<uint8_t>& d = b.written.front();
    // Four header bytes and two of checksum, with no payload.
    ASSERT_EQ(d.size(), 6u);
    EXPECT_EQ(d[0], 0xFE);
    EXPECT_EQ(d[1], 0);
    EXPECT_EQ(d[2], 0xFF);
    EXPECT_LT(d[3], 0x80);
    EXPECT_EQ(b.closes, 1u);
    EXPECT_EQ(b.losts, 0u) << "closing is no loss";
    EXPECT_EQ(channel(kEndpointB), 0u);
    // The ticks of B's close ran A's pass, which read the disconnect.
    EXPECT_EQ(a.losts, 1u);
    EXPECT_EQ(life(kEndpointA), 0);
    tick(10);
    EXPECT_EQ(a.losts, 1u);
  });
}

TEST_F(ChanLifeTest, ADisconnectLostOnTheWayLeavesThePeerToTheKeepAlive) {
  run_guest([&](GuestCpuState&) {
    start();
    guest_w32(kSessKeepaliveTicks, 200);
    connect(kPacketDescriptor);
    // Large enough to swallow everything on its way to A, the disconnect included, however often
    // it is written.
    a.drop_next = 1000;
    op(kSessCloseChannel, {kEndpointB});
    EXPECT_EQ(a.losts, 0u);
    // The close above runs ticks of its own, which already count against A's 200. Stopping at 197
    // leaves slack for up to two of them, and the 3 that follow reach 200 in any case.
    tick(197);
    EXPECT_EQ(a.losts, 0u);
    tick(3);
    EXPECT_EQ(a.losts, 1u);
  });
}

TEST_F(ChanLifeTest, TheBackgroundThreadRunsThePassesFromStartToShutdown) {
  std::vector<std::vector<uint8_t>> to_b;
  // Message i is i bytes of value i, so no two are alike. The 40 of them exceed the window of 31,
  // so some can be sent only after acknowledgements have come back.
  for (uint8_t i = 1; i <= 40; ++i) to_b.push_back(std::vector<uint8_t>(i, i));
  run_guest([&](GuestCpuState&) {
    // Chosen before the start, as the start is what registers the tick routine with the background
    // thread.
    on_background_thread = true;
    start();
    EXPECT_EQ(guest_r32(kChannelsStarted), 1u);
    EXPECT_EQ(guest_r32(kBackgroundSlots), kSessChannelsTick) << "registered with the background thread";
    EXPECT_EQ(exit_registrations(), 1u);
    op(kSessChannelsInit, {});
    EXPECT_EQ(exit_registrations(), 1u) << "a second start does nothing";
    connect(kPacketDescriptor);
    size_t sent = 0;
    for (int t = 0; t < 400 && b.received.size() < to_b.size(); ++t) {
      while (sent < to_b.size() && send(kEndpointA, to_b[sent]) == 1) ++sent;
      tick();
    }
    EXPECT_EQ(b.received, to_b);
    op(kSessChannelsShutdown, {});
    EXPECT_EQ(guest_r32(kChannelsStarted), 0u);
    EXPECT_EQ(guest_r32(kBackgroundSlots), 0u);
    EXPECT_EQ(guest_r32(kBackgroundLock), 0u) << "the background thread stopped";
    EXPECT_EQ(channel(kEndpointA), 0u);
    EXPECT_EQ(channel(kEndpointB), 0u);
    EXPECT_EQ(count(kOpenChannels), 0u);
    EXPECT_EQ(count(kLostChannels), 0u);
    EXPECT_EQ(emu_handle_entry(guest_r32(kOpenChannels + kPacketListMutex)), nullptr) << "lists destroyed";
    // A shutdown with nothing started comes first, and the start after it must still work.
    op(kSessChannelsShutdown, {});
    op(kSessChannelsInit, {});
    EXPECT_EQ(exit_registrations(), 2u) << "a start after a shutdown registers the exit routine again";
  });
}

TEST_F(ChanLifeTest, CloseWaitsForAPassRunningOnAnotherThreadBeforeItFreesTheBlock) {
  run_guest([&](GuestCpuState&) {
    start();
    connect(kPacketDescriptor);
    const uint32_t chb = channel(kEndpointB);
    // A pass on another thread holds B's channel: it ends three service ticks later.
    guest_w32(chb + kChBusy, 1);
    uint32_t ticks_left = 3;
    bool freed_while_busy = false;
    // Runs at each service tick. It looks for a cleared endpoint field before counting down, so
    // the last tick with the flag still set is checked too. The flag is cleared on the third call.
    on_service_tick = [&] {
      if (channel(kEndpointB) == 0 && guest_r32(chb + kChBusy) == 1 && ticks_left != 0) freed_while_busy = true;
      if (ticks_left != 0 && --ticks_left == 0) guest_w32(chb + kChBusy, 0);
    };
    const size_t written = b.written.size();
    EXPECT_EQ(op(kSessCloseChannel, {kEndpointB}), 1u);
    EXPECT_FALSE(freed_while_busy);
    EXPECT_EQ(ticks_left, 0u) << "the close waited for the pass";
    EXPECT_EQ(channel(kEndpointB), 0u);
    EXPECT_GT(b.written.size(), written) << "then sent its disconnect";
    // A flag that never clears does not hold the close for ever.
    const uint32_t cha = channel(kEndpointA);
    // The hook is removed so that it cannot clear or watch anything during the second close, where
    // the flag has to stay set.
    on_service_tick = nullptr;
    guest_w32(cha + kChBusy, 1);
    const uint32_t before = service_ticks;
    EXPECT_EQ(op(kSessCloseChannel, {kEndpointA}), 1u);
    EXPECT_EQ(channel(kEndpointA), 0u);
    // The close gives up waiting only after the full wait has passed, then goes ahead although the
    // flag is still set.
    EXPECT_GE(service_ticks - before, kChanCloseWaitTicks);
  });
}

TEST_F(ChanLifeTest, ShutdownClosesTheChannelsOfBothListsAndOneWhoseEndpointForgotIt) {
  run_guest([&](GuestCpuState&) {
    start();
    connect(kPacketDescriptor);
    // Losing A moves it to the lost list while B stays open, so the shutdown finds one channel in
    // each.
    a.alive = 0;
    tick();
    ASSERT_EQ(count(kLostChannels), 1u);
    ASSERT_EQ(count(kOpenChannels), 1u);
    // B's owner cleared its endpoint's channel field while the channel was open.
    const uint32_t chb = channel(kEndpointB);
    // The address was saved just before, because the endpoint no longer leads to the channel after
    // this. The shutdown can reach it only through the open list, and must still take it off or
    // that list would never become empty.
    guest_w32(kEndpointB + kEpChannel, 0);
    op(kSessChannelsShutdown, {});
    EXPECT_EQ(count(kOpenChannels), 0u) << "the shutdown ended";
    EXPECT_EQ(count(kLostChannels), 0u);
    EXPECT_EQ(channel(kEndpointA), 0u);
    EXPECT_EQ(guest_r32(chb + kChLink), 0u);
  });
}

}  // namespace
