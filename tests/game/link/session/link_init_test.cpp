// The link start-up: three mutexes in order, a fatal stop when one cannot be made, then the
// connection list.
#include "game/flow/flow_config.h"
#include "game/link/serial/serial_line.h"
#include "game/link/session/sess_channel_entries.h"
#include "game/link/session/sess_core.h"
#include "game/link/session/sess_op_entries.h"
#include "game/link/transport/dplay_transport.h"
#include "game/link/transport/transport_stand_in.h"
#include "tests/game/link/session/link_session_fixture.h"
#include "tests/kit/contracts/thread_contracts.h"
#include "tests/kit/contracts/transport_contracts.h"

namespace link_session_test {

// Runs the link's start-up routine on guest memory and checks what it leaves behind. The mutex
// maker, the connection reset and the IPX registration are fakes that record their calls, while
// the DirectPlay routines are installed from their own table. A test must first give the mutex
// maker a nonzero answer, since 0 means that no mutex could be made and stops the start-up. Words
// the start-up has to clear are set to 1 beforehand, so that a zero afterwards proves the write.
class LinkInitTest : public LinkSessionFixture {
 protected:
  void SetUp() override {
    LinkSessionFixture::SetUp();
    reset_ = &fake_routine(kLinkResetConnections);
    // The standing answer is 0, which is the failure value, so each test sets its own answer
    // before it runs the start-up.
    made_ = &contract_fake_eax(kThreadCreateMutexContract, 0);
    install_routines(link_dplay_routines, link_dplay_routine_count);
    register_ = &contract_fake(kXportRegisterIpxContract);
    link_session_stand_in_write();
  }
  FakeRoutine* register_ = nullptr;
  FakeRoutine* reset_ = nullptr;
  FakeRoutine* made_ = nullptr;
};

TEST_F(LinkInitTest, MakesTheLinkChatAndControlMutexesThenResetsTheConnections) {
  uint32_t next = 0x1000;
  // The handles come out as 0x1000, 0x1004 and 0x1008, so each stored value tells which call made
  // it. The check inside proves that the connections are not reset before the last mutex exists.
  contract_answer(*made_, kThreadCreateMutexContract, [&](GuestCpuState& c) {
    EXPECT_TRUE(reset_->calls.empty());
    c.eax = next;
    next += 4;
  });
  guest_w32(kModemTraceFlag, 1);
  run(kLinkInit);
  EXPECT_EQ(guest_r32(kSerialAllocFlags), 32u) << "the serial ports' memory flags";
  EXPECT_EQ(guest_r32(kModemTraceFlag), 0u) << "the modem trace off";
  EXPECT_EQ(guest_r32(kLinkMutex), 0x1000u);
  EXPECT_EQ(guest_r32(kLinkChatMutex), 0x1004u);
  EXPECT_EQ(guest_r32(kLinkControlMutex), 0x1008u);
  EXPECT_EQ(reset_->calls.size(), 1u);
  // No player has an endpoint yet; number 3 stands for the rest of the table.
  EXPECT_EQ(link_player_endpoint(3), 0u);
}

TEST_F(LinkInitTest, AMutexThatCannotBeMadeStopsTheProgram) {
  for (uint32_t failing = 0; failing < 3; ++failing) {
    SCOPED_TRACE(failing);
    uint32_t k = 0;
    // Counts the calls and answers 0 at the failing one. With failing = 1 the first call gets
    // 0x1001, as k has already gone up, and the second gets 0.
    contract_answer(*made_, kThreadCreateMutexContract, [&](GuestCpuState& c) { c.eax = k++ == failing ? 0 : 0x1000 + k; });
    reset_->calls.clear();
    EXPECT_NE(fatal_message_of([&] { run(kLinkInit); }).find("mutexes"), std::string::npos);
    // The stop comes before the connection reset, whichever of the three mutexes fails.
    EXPECT_TRUE(reset_->calls.empty());
  }
}

TEST_F(LinkInitTest, TheEndpointTableOfAnEarlierGuestMemoryIsNotTaken) {
  // One value serves for all three mutexes, since the start-up asks only that it is not zero.
  made_->eax = 0x1000;
  run(kLinkInit);
  live_endpoint(0, 1);
  EXPECT_NE(link_player_endpoint(1), 0u);
  // The start-up is not run again after the reset: the lookup itself must notice that its table
  // belonged to the old memory and answer 0.
  guest_memory_reset();
  EXPECT_EQ(link_player_endpoint(1), 0u);
}

TEST_F(LinkInitTest, SetsTheLibrarysTimingsAndTurnsTheLogsEchoOff) {
  made_->eax = 0x1000;
  guest_w32(kNetLogEcho, 1);
  run(kLinkInit);
  EXPECT_EQ(guest_r32(kSessKeepaliveTicks), 3000u);
  EXPECT_EQ(guest_r32(kSessPlayerTimeout), 1100u);
  EXPECT_EQ(guest_r32(kSessPingInterval), 50u);
  EXPECT_EQ(guest_r32(kNetLogEcho), 0u);
}

TEST_F(LinkInitTest, InstallsDirectPlaysSessionServiceThenRegistersIpxUnderTheLanguagesName) {
  made_->eax = 0x1000;
  for (uint16_t language : {0, 1}) {
    SCOPED_TRACE(language);
    // The start-up runs once per language in the same guest memory, so the earlier registration
    // must not be counted again.
    register_->calls.clear();
    guest_w16(kLanguageFlag, language);
    run(kLinkInit);
    // The table has four bytes per entry, so the two DirectPlay routines stand at bytes 48 and 52.
    EXPECT_EQ(guest_r32(kSessTransportTable + 4 * 12), kDplayInit);
    EXPECT_EQ(guest_r32(kSessTransportTable + 4 * 13), kDplayEnumTypes);
    ASSERT_EQ(register_->calls.size(), 1u);
    char name[40];
    // The registration gets the address of the name in eax, and the text is read back out of guest
    // memory.
    guest_string_read(register_->calls[0].regs.eax, name, sizeof name);
    EXPECT_STREQ(name, language == 0 ? "IPX network" : "IPX-Netzwerk");
  }
}

}  // namespace link_session_test
