// Opening a line link: the line channel's record, the opening without a device (the system's
// case) and with the cable on the scripted device, the name message's handler and the Esc check;
// the program's routines throughout.
#include "game/flow/flow_config.h"
#include "game/flow/flow_race_config.h"
#include "game/link/session/link_session.h"
#include "game/link/session/sess_channel_entries.h"
#include "game/race/replay/vcr.h"
#include "tests/game/link/serial/serial_fixture.h"

namespace {
using namespace serial_test;

constexpr uint32_t kLineNetworkGame = kRaceSettings + kRsNetworkGame;
constexpr uint32_t kLineMessage = 0x05080000;

class LinkLineTest : public SerialTest {
 protected:
  void SetUp() override {
    SerialTest::SetUp();
    guest_string_write(kPlayerName, "Driver12");
    guest_w16(kLinkSettings + kLsRate, 11);
    guest_w16(kLinkSettings + kLsPort, 1);
    guest_w16(kLinkSettings + kLsInterrupt, 3);
    guest_w16(kLinkSettings + kLsTone, 1);
    guest_w16(kLinkSettings + kLsConnectionType, 1);
  }
  uint32_t reg_call(uint32_t address, uint32_t edx = 0) {
    GuestCpuState& c = *guest_running;
    c.edx = edx;
    c.ebx = 0xB1;
    c.esi = 0xE1;
    const uint32_t esp = c.esp;
    call(c, address, 0x401000);
    EXPECT_EQ(c.esp, esp);
    EXPECT_EQ(c.edx, edx);
    EXPECT_EQ(c.ebx, 0xB1u);
    EXPECT_EQ(c.esi, 0xE1u);
    return c.eax;
  }
  std::string linked_name(uint32_t player) {
    char b[16];
    guest_string_read(kLinkPlayerList + kPlRacerNames + 9 * player, b, sizeof b);
    return b;
  }
};

TEST_F(LinkLineTest, TheLineChannelRecordTakesTheLinkSettings) {
  for (const uint32_t hosting : {1u, 0u}) {
    SCOPED_TRACE(hosting);
    guest_w32(kRaceHosting, hosting);
    for (uint32_t i = 0; i < 84; ++i) guest_w8(kLinkLineChannel + i, 0xCC);
    reg_call(kLinkSetupLineChannel);
    const uint32_t want[21] = {0, 1, 25, 5, 10, kLinkLineEscCheck, kLinkChannelLost, kLinkReceive, 0, 0,
                               1, 1u << 3, 11, 0, 0, 3, 1, 1, kLinkSettings + 50, kLinkSettings + 110,
                               hosting ? 0u : kLinkSettings + 150};
    for (uint32_t i = 0; i < 21; ++i) EXPECT_EQ(guest_r32(kLinkLineChannel + 4 * i), want[i]) << "offset " << 4 * i;
  }
}

// No device: the cable's session opener fails, the roles go back to those of a game without a
// link.
TEST_F(LinkLineTest, WithoutADeviceTheOpeningFailsAndResetsTheRoles) {
  serial_world().devices_exist = false;
  for (const int16_t type : {int16_t{1}, int16_t{0}, int16_t{2}}) {
    SCOPED_TRACE(type);
    guest_w16(kLinkSettings + kLsConnectionType, static_cast<uint16_t>(type));
    guest_w16(kLineNetworkGame, 0);  // the player chose to dial
    guest_w16(kLinkModeWord, 7);
    run_guest([&](GuestCpuState&) {
      call_routine(kSessChannelsInit);
      EXPECT_EQ(reg_call(kLinkOpenLine), 0u);
    });
    EXPECT_EQ(guest_r16(kLinkModeWord), 0u);
    EXPECT_EQ(guest_r16(kLineNetworkGame), 1u);
    EXPECT_EQ(guest_r32(kRaceHosting), 1u);
    EXPECT_EQ(guest_r32(kLocalPlayerIndex), 0u);
    EXPECT_EQ(guest_r32(kLinkPlayerCount), 2u);
    EXPECT_EQ(linked_name(1), "Driver12") << "the joining machine's slot";
    break;  // one scheduler run per test
  }
}

TEST_F(LinkLineTest, TheNameMessageSetsTheOtherMachinesNameOrARoleClash) {
  struct Case {
    uint32_t hosting;
    uint16_t sender_flag;
    bool clash;
  };
  for (const Case& k : {Case{1, 0, false}, Case{0, 1, false}, Case{1, 1, true}, Case{0, 0, true}}) {
    SCOPED_TRACE(::testing::Message() << "hosting " << k.hosting << " sender " << k.sender_flag);
    guest_w32(kRaceHosting, k.hosting);
    guest_w16(kLinkAbort, 0);
    guest_w32(kLinkRoleClash, 0);
    guest_w16(kLinkNameReceived, 0);
    for (uint32_t i = 0; i < 18; ++i) guest_w8(kLinkPlayerList + kPlRacerNames + i, 'z');
    guest_string_write(kLinkLineChannelName, "old");
    guest_w16(kLineMessage, kKindNames);
    guest_w16(kLineMessage + 2, k.sender_flag);
    guest_string_write(kLineMessage + 4, "LongName9");  // nine characters: cut to eight
    reg_call(kLinkOnNameMessage, kLineMessage);
    EXPECT_EQ(guest_r16(kLinkAbort), k.clash ? 1u : 0u);
    EXPECT_EQ(guest_r32(kLinkRoleClash), k.clash ? 1u : 0u);
    EXPECT_EQ(guest_r16(kLinkNameReceived), k.clash ? 0u : 1u);
    if (!k.clash) {
      EXPECT_EQ(linked_name(k.hosting), "LongName");
      char b[16];
      guest_string_read(kLinkLineChannelName, b, sizeof b);
      EXPECT_EQ(std::string(b), k.hosting ? "LongName" : "old");
    }
  }
}

TEST_F(LinkLineTest, TheEscCheckAnswersZeroWhileEscIsUp) {
  EXPECT_EQ(reg_call(kLinkLineEscCheck), 0u);
  EXPECT_EQ(guest_r32(kLinkEscAbort), 0u);
}
}  // namespace
