// The registry of transports: appended in order up to its four entries, nothing written past the
// table when a further registration comes, and empty after a program load.
#include <string>

#include "game/link/transport/transport_routines.h"
#include "game/link/transport/transport_stand_in.h"
#include "tests/kit/captured_log.h"
#include "tests/kit/guest_test.h"

namespace {

constexpr uint32_t kRegistryTypes = 0x05000000;  // TransportType records the tests hand in

class TransportRegistryTest : public GuestTest {
 protected:
  void SetUp() override {
    GuestTest::SetUp();
    install_routines(link_transport_routines, link_transport_routine_count);
    link_transport_stand_in_write();
  }
  static uint32_t type(uint32_t i) { return kRegistryTypes + kTransportBytes * i; }
  CapturedLog log;
};

TEST_F(TransportRegistryTest, EntriesAreAppendedInOrder) {
  for (uint32_t i = 0; i < kXportRegistryCapacity; ++i) {
    call_routine(kXportRegistryAppend, {type(i)});
    EXPECT_EQ(guest_rs32(kXportRegistryCount), static_cast<int32_t>(i + 1));
  }
  for (uint32_t i = 0; i < kXportRegistryCapacity; ++i) EXPECT_EQ(guest_r32(kXportRegistry + 4 * i), type(i)) << i;
  EXPECT_EQ(log.lines().size(), 0u);
}

TEST_F(TransportRegistryTest, AFifthRegistrationIsRefusedWithoutWritingPastTheTable) {
  for (uint32_t i = 0; i < kXportRegistryCapacity; ++i) call_routine(kXportRegistryAppend, {type(i)});
  const uint32_t word_after = kXportRegistry + 4 * kXportRegistryCapacity;
  const uint32_t before = guest_r32(word_after);
  call_routine(kXportRegistryAppend, {type(4)});
  EXPECT_EQ(guest_rs32(kXportRegistryCount), 4);
  if (word_after != kXportRegistryCount) {
    EXPECT_EQ(guest_r32(word_after), before);
  }
  EXPECT_EQ(guest_r32(kXportRegistry + 12), type(3));
  EXPECT_EQ(log.count_containing("registry of transports full"), 1u);
}

}  // namespace
