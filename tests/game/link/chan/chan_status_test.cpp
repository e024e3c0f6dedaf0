// The channel status texts: the eight pieces of a live channel, the keys of its lists, and the
// cases that append nothing.
#include <string>

#include "tests/kit/chan_link_fixture.h"

using namespace chan_test;

namespace {

// Checks the two routines that append a channel's state to a text the caller already holds. Both
// helpers put a prefix in the guest buffer first and return the whole buffer, so a test sees what
// was added and that the prefix survived.
class ChanStatusTest : public ChanTest {
 protected:
  std::string describe(uint32_t endpoint, const std::string& before = "x:") {
    guest_string_write(kText, before.c_str());
    op(kSessChannelDescribe, {endpoint, kText});
    return text(kText);
  }
  std::string list_keys(uint32_t endpoint, uint32_t choice, const std::string& before = "k:") {
    guest_string_write(kText, before.c_str());
    op(kSessChannelListKeys, {endpoint, choice, kText});
    return text(kText);
  }
};

TEST_F(ChanStatusTest, ALiveChannelGetsItsKeysAndTheFourListCounts) {
  run_guest([&](GuestCpuState&) {
    start();
    connect(kPacketDescriptor);
    // Silences B before the sends, so nothing is acknowledged and the three messages stay on A's
    // sent list: 31 - 3 = 28 slots free, next key 4.
    b.killed = true;
    for (uint8_t i = 1; i <= 3; ++i) send(kEndpointA, {i});
    EXPECT_EQ(describe(kEndpointA), "x:S4 A0 f28 u3 D1 N32 r31 q0 ");
    EXPECT_EQ(list_keys(kEndpointA, 0), "k: 1 2 3");
    std::string receive = "k:";
    for (int k = 1; k <= 31; ++k) receive += " " + std::to_string(k);
    EXPECT_EQ(list_keys(kEndpointA, 1), receive);
    EXPECT_EQ(list_keys(kEndpointA, 2), "k:") << "an empty list appends nothing";
    EXPECT_EQ(list_keys(kEndpointA, 3), "k:") << "no fourth list";
    // B took in the three in order and sends one of its own.
    b.killed = false;
    send(kEndpointB, {9});
    tick();
    // Taking in three messages moved B's delivery key from 1 to 4 and its slot key from 32 to 35,
    // while all 31 receive slots are free again.
    EXPECT_EQ(describe(kEndpointB, ""), "S2 A0 f30 u1 D4 N35 r31 q0 ");
  });
}

TEST_F(ChanStatusTest, NoLiveChannelAppendsNothing) {
  run_guest([&](GuestCpuState&) {
    start();
    EXPECT_EQ(describe(0), "x:");
    EXPECT_EQ(list_keys(0, 0), "k:");
    EXPECT_EQ(describe(kEndpointA), "x:") << "life 0";
    EXPECT_EQ(list_keys(kEndpointA, 1), "k:");
    connect(kPacketDescriptor);
    a.alive = 0;
    tick();
    ASSERT_EQ(life(kEndpointA), 0);
    // The endpoint still names its channel, so it is the life of 0 that keeps both texts empty.
    EXPECT_NE(channel(kEndpointA), 0u);
    EXPECT_EQ(describe(kEndpointA), "x:") << "a lost channel";
    EXPECT_EQ(list_keys(kEndpointA, 0), "k:");
  });
}

}  // namespace
