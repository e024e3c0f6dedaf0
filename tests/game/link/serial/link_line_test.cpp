// Opening a line link: the line channel's record, the opening without a device (the system's
// case) and with the cable on the scripted device, the name message's handler and the Esc check;
// the program's routines throughout.
#include "game/flow/flow_config.h"
#include "game/flow/flow_main.h"
#include "game/flow/flow_race_config.h"
#include "game/frontend/fe_keys.h"
#include "game/frontend/fe_screen.h"
#include "game/link/session/link_session.h"
#include "game/link/session/sess_chan_stand_in.h"
#include "game/link/session/sess_channel_entries.h"
#include "game/race/replay/vcr.h"
#include "tests/game/link/serial/serial_fixture.h"
#include "tests/kit/contracts/frontend_contracts.h"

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
// link_line_connect on one machine: its popups (the program's texts in the language chosen), the
// sound-on flag held at 0 and given back, and what it leaves in the link words on the paths that
// need no other machine (the pair of programs on a cable shows the linked path and the role
// clash).
constexpr uint32_t kLineEscRelease = 0x4ACC40;  // the tests' guest thread that lets Esc go

class LinkLineConnectTest : public LinkLineTest {
 protected:
  void SetUp() override {
    LinkLineTest::SetUp();
    sess_channels_stand_in_write();
    link_session_stand_in_write();
    const std::pair<uint32_t, const char*> texts[] = {
        {kLineTextStart, "Opening"},    {kLineTextStartSecond, "opening"}, {kLineTextSuccess, "Linked"},
        {kLineTextSuccessSecond, "linked"}, {kLineTextEsc, "Given up"},     {kLineTextEscSecond, "given up"},
        {kLineTextFailed, "No link"},   {kLineTextFailedSecond, "no link"},
    };
    for (const auto& t : texts) guest_string_write(t.first, t.second);
    // The ports asked for: every call of the device open.
    FakeStub& open = *stubs_["CreateFileA"];
    open.fn = [this, inner = open.fn](uint32_t args) {
      ++opens;
      return inner(args);
    };
    contract_fake(kMenuPopupMessageContract, [this](GuestCpuState& c) {
      char text[40];
      guest_string_read(c.eax, text, sizeof text);
      popups.push_back({text, c.edx, guest_r16(kSoundOn)});
      if (c.edx != 0xFFFFFFFFu) {
        guest_w16(kMenuMouseButtons, 0);
        c.edx = 0;
      }
    });
  }
  struct Popup {
    std::string text;
    uint32_t ticks;
    uint32_t sound;  // the sound-on flag while it shows
    bool operator==(const Popup& o) const { return text == o.text && ticks == o.ticks && sound == o.sound; }
  };
  uint32_t connect() {
    GuestCpuState& c = *guest_running;
    c.ecx = 0xC1;
    c.edi = 0xD1;
    c.ebp = 0xBB00;
    const uint32_t eax = reg_call(kLinkLineConnect, 0xE0);
    EXPECT_EQ(c.ecx, 0xC1u);
    EXPECT_EQ(c.edi, 0xD1u);
    EXPECT_EQ(c.ebp, 0xBB00u);
    return eax;
  }
  // The words of a game without a link, which every failed opening leaves.
  void expect_no_link() {
    EXPECT_EQ(guest_r16(kLinkModeWord), 0u);
    EXPECT_EQ(guest_r16(kLinkAbort), 0u) << "cleared as no link stands";
    EXPECT_EQ(guest_r16(kLineNetworkGame), 1u) << "even when the player chose to dial";
    EXPECT_EQ(guest_r32(kRaceHosting), 1u);
    EXPECT_EQ(guest_r32(kLocalPlayerIndex), 0u);
    EXPECT_EQ(guest_r32(kLinkConnectionCount), 0u);
    EXPECT_EQ(guest_r32(kLinkRoleClash), 0u);
  }
  std::vector<Popup> popups;
  size_t opens = 0;
};

TEST_F(LinkLineConnectTest, WithoutADeviceEveryOpeningEndsOnTheFailureText) {
  serial_world().devices_exist = false;
  struct Case {
    int16_t type;       // 1 cable, 0 modem, 2 none
    uint16_t language;
    uint16_t sound;
    bool opens;         // a port is asked for
  };
  const Case cases[] = {{1, 0, 1, true}, {0, 1, 1, true}, {2, 0, 0, false}, {1, 1, 0, true}};
  run_guest([&](GuestCpuState&) {
    call_routine(kThreadModuleInit, {0});
    for (const Case& k : cases) {
      SCOPED_TRACE(::testing::Message() << "type " << k.type << " language " << k.language);
      popups.clear();
      guest_w16(kLinkSettings + kLsConnectionType, static_cast<uint16_t>(k.type));
      guest_w16(kLanguageFlag, k.language);
      guest_w16(kSoundOn, k.sound);
      guest_w16(kLineNetworkGame, 0);  // the player chose to dial
      guest_w32(kLinkConnectionCount, 5);
      guest_w32(kLinkRoleClash, 1);
      guest_w32(kLinkEscAbort, 1);
      guest_w16(kLinkNameReceived, 1);  // heard in an earlier opening
      const size_t asked = opens;
      EXPECT_EQ(connect(), 0u);
      EXPECT_EQ(opens, asked + (k.opens ? 1 : 0));
      const bool first = k.language != 0;
      EXPECT_EQ(popups, (std::vector<Popup>{{first ? "Opening" : "opening", 0xFFFFFFFFu, k.sound},
                                            {first ? "No link" : "no link", 200, 0}}));
      EXPECT_EQ(guest_r16(kSoundOn), k.sound) << "the sound-on flag given back";
      EXPECT_EQ(guest_r32(kLinkEscAbort), 0u);
      EXPECT_EQ(guest_r16(kLinkNameReceived), 0u);
      expect_no_link();
    }
  });
}

// Esc held while the channel waits for the other machine: the channel's wait asks the Esc check,
// which waits for the key to go up (another guest thread lets it go) and gives the opening up.
TEST_F(LinkLineConnectTest, EscWhileTheChannelWaitsEndsOnTheEscText) {
  guest_w16(kLanguageFlag, 0);
  guest_w16(kSoundOn, 1);
  guest_w16(kLineNetworkGame, 1);
  guest_w8(kVcrEscScan, 1);
  FakeRoutine& release = fake_routine(kLineEscRelease);
  release.body = [](GuestCpuState&) {
    for (uint32_t i = 0; i < 100000 && guest_r32(kLinkEscAbort) == 0; ++i) guest_yield_now();
    guest_w8(kVcrEscScan, 0);
  };
  uint32_t answer = 1;
  run_guest([&](GuestCpuState&) {
    call_routine(kThreadModuleInit, {0});
    ASSERT_NE(guest_thread_create(kLineEscRelease, 0, nullptr, false, false), nullptr);
    answer = connect();
    call_routine(kSerialCloseAll);
  });
  EXPECT_EQ(answer, 0u);
  EXPECT_EQ(opens, 1u) << "the cable's port opened";
  EXPECT_EQ(guest_r8(kVcrEscScan), 0u);
  EXPECT_EQ(guest_r32(kLinkEscAbort), 1u);
  EXPECT_EQ(popups, (std::vector<Popup>{{"opening", 0xFFFFFFFFu, 1}, {"given up", 200, 0}}));
  EXPECT_EQ(guest_r16(kSoundOn), 1u);
  expect_no_link();
}
}  // namespace
