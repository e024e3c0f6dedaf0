// The modem and serial-cable transports' routines, bound where the image's descriptors point, over
// the scripted device: the cable connect, the modem connect dialling and answering a Hayes modem,
// failed calls, the close and the hang-up service; and both connects without a device.
#include <algorithm>

#include "game/link/session/sess_chan_stand_in.h"
#include "game/link/session/sess_records.h"
#include "game/link/transport/transport_routines.h"
#include "tests/game/link/serial/serial_fixture.h"
#include "tests/kit/synthetic_pe.h"

namespace {
using namespace serial_test;

// Guest addresses picked by the tests. The 84 bytes cleared in SetUp end at 0x05070054, short of
// the texts at 0x05070200, so neither block overwrites the other.
constexpr uint32_t kLineEndpoint = 0x05070000;
constexpr uint32_t kLineTexts = 0x05070200;
constexpr uint32_t kLineWaitRoutine = 0x4ACC00;  // the endpoint's wait routine of these tests

// Each test works on one endpoint record in guest memory, filled by SetUp. A test changes the
// field that selects its case (the number, the connected word) or the wait routine's answer, then
// calls through a descriptor and reads the record, the device or the scripted modem.
class LineTransportsTest : public SerialModemTest {
 protected:
  void SetUp() override {
    SerialModemTest::SetUp();
    // The wait routine's answer steers the modem connect: with 0 it goes on waiting, with 1 it
    // gives up after that poll.
    wait = &fake_routine(kLineWaitRoutine);
    guest_string_write(kLineTexts, "AT&F");         // initialisation command
    guest_string_write(kLineTexts + 0x40, "ATD");   // dial prefix
    guest_string_write(kLineTexts + 0x80, "5550199");
    // Cleared before the fields are filled, since the other order would wipe them; a field not set
    // below starts at zero.
    for (uint32_t i = 0; i < 84; ++i) guest_w8(kLineEndpoint + i, 0);
    guest_w32(kLineEndpoint + kEpWaitRoutine, kLineWaitRoutine);
    guest_w32(kLineEndpoint + kEpLinePort, 0);
    // Rate choice 11 is 19200 baud, which the cable test reads back from the device.
    guest_w32(kLineEndpoint + kEpLineRate, 11);
    guest_w32(kLineEndpoint + kEpLineDataBits, 3);
    guest_w32(kLineEndpoint + kEpLineOptionSwitch, 1);
    guest_w32(kLineEndpoint + kEpLineTone, 1);
    guest_w32(kLineEndpoint + kEpLineInit, kLineTexts);
    guest_w32(kLineEndpoint + kEpLinePrefix, kLineTexts + 0x40);
    // A number here makes the modem connect dial; the host test stores 0 instead, and the connect
    // answers.
    guest_w32(kLineEndpoint + kEpLineNumber, kLineTexts + 0x80);
  }
  // The routine's address is read from the descriptor at each call, so a slot bound to the wrong
  // routine fails the tests too.
  uint32_t descriptor_call(uint32_t descriptor, uint32_t slot, std::initializer_list<uint32_t> args) {
    return call_routine(guest_r32(descriptor + slot), args);
  }
  uint32_t connected() const { return guest_r32(kLineEndpoint + kEpLineConnected); }
  FakeRoutine* wait = nullptr;
};

TEST_F(LineTransportsTest, WithoutADeviceBothConnectsFailAtOnce) {
  serial_world().devices_exist = false;
  guest_w32(kChannelLogLevel, 1);
  run_guest([&](GuestCpuState&) {
    for (uint32_t d : {kModemDescriptor, kSerDescriptor}) {
      // Preset to 1 so that the 0 read after the call shows that the failed open itself cleared
      // the word.
      guest_w32(kLineEndpoint + kEpLineConnected, 1);
      EXPECT_EQ(descriptor_call(d, kDescriptorOpen, {kLineEndpoint}), 0u) << std::hex << d;
      EXPECT_EQ(connected(), 0u);
      EXPECT_EQ(last_error_word(), 2u);
    }
    EXPECT_TRUE(wait->calls.empty()) << "no wait for a call";
    EXPECT_LE(guest_r32(kTickCounter), 1u) << "no modem exchange";
  });
}

TEST_F(LineTransportsTest, TheCableConnectOpensConfiguresAndPurges) {
  run_guest([&](GuestCpuState&) {
    EXPECT_EQ(descriptor_call(kSerDescriptor, kDescriptorOpen, {kLineEndpoint}), 1u);
    EXPECT_EQ(connected(), 1u);
    SerialDevice& d = serial_world().devices.at(serial_world().names.at("COM1"));
    EXPECT_EQ(d.dcb[1], 19200u);
    // The transmit purge is the command left for the reader (it replaced the receive one).
    EXPECT_EQ(guest_r32(guest_r32(kSerialPortTable) + kSpCommand), kSerialCmdPurgeTx);
    EXPECT_EQ(descriptor_call(kSerDescriptor, kDescriptorAlive, {kLineEndpoint}), 1u);
    EXPECT_EQ(descriptor_call(kSerDescriptor, kDescriptorRoom, {kLineEndpoint}), 512u);
    guest_string_write(kData, "frame");
    EXPECT_EQ(descriptor_call(kSerDescriptor, kDescriptorWrite, {kLineEndpoint, kData, 5}), 5u);
    // The room was 512 bytes before the first write, so 600 can never fit; the answer is 0 and not
    // the part that would have fitted.
    EXPECT_EQ(descriptor_call(kSerDescriptor, kDescriptorWrite, {kLineEndpoint, kData, 600}), 0u) << "whole or nothing";
    EXPECT_EQ(descriptor_call(kSerDescriptor, kDescriptorPending, {kLineEndpoint}), 0u);
    EXPECT_EQ(descriptor_call(kSerDescriptor, kDescriptorClose, {kLineEndpoint}), 1u);
    EXPECT_EQ(connected(), 0u);
    call_routine(kSerialCloseAll);
  });
}

TEST_F(LineTransportsTest, TheModemConnectDialsAndEndsConnected) {
  run([&] {
    wait->eax = 0;
    EXPECT_EQ(descriptor_call(kModemDescriptor, kDescriptorOpen, {kLineEndpoint}), 1u);
    EXPECT_EQ(connected(), 1u);
    ASSERT_GE(modem.commands.size(), 2u);
    // The prefix "ATD", a "T" for the tone setting of 1, and the number "5550199" make up the
    // command.
    EXPECT_EQ(modem.commands.back(), "ATDT5550199");
    EXPECT_NE(std::find(modem.commands.begin(), modem.commands.end(), "AT&F"), modem.commands.end());
    EXPECT_FALSE(wait->calls.empty());
    EXPECT_EQ(descriptor_call(kModemDescriptor, kDescriptorAlive, {kLineEndpoint}), 1u);
    // Only the device's status changes here, so the 0 that follows comes from the line and not
    // from a word the test rewrote.
    dev->modem_status = 0;  // carrier lost
    EXPECT_EQ(descriptor_call(kModemDescriptor, kDescriptorAlive, {kLineEndpoint}), 0u);
  });
}

TEST_F(LineTransportsTest, TheHostAnswersAndWaitsThroughTheRing) {
  guest_w32(kLineEndpoint + kEpLineNumber, 0);
  run([&] {
    EXPECT_EQ(descriptor_call(kModemDescriptor, kDescriptorOpen, {kLineEndpoint}), 1u);
    EXPECT_EQ(modem.commands.back(), "ATA");
    EXPECT_EQ(wait->calls.size(), 2u) << "the RING kept it waiting for one more poll";
  });
}

TEST_F(LineTransportsTest, ABusyLineCancelsAndSetsTheModemUpAgain) {
  run([&] {
    modem.dial_result = "BUSY";
    EXPECT_EQ(descriptor_call(kModemDescriptor, kDescriptorOpen, {kLineEndpoint}), 0u);
    EXPECT_EQ(connected(), 0u);
    // In the Hayes command set &C1 makes the carrier signal follow the real carrier and &D2 makes
    // the modem hang up when DTR drops.
    EXPECT_EQ(modem.commands.back(), "AT&C1&D2") << "set up again with the default final command";
  });
}

TEST_F(LineTransportsTest, AnAbandonedWaitPollsNothingAndCancels) {
  run([&] {
    wait->eax = 1;
    // Taken before the open, to show that ticks pass in the modem exchange even though the wait
    // routine is polled just once.
    const size_t ticks = guest_r32(kTickCounter);
    EXPECT_EQ(descriptor_call(kModemDescriptor, kDescriptorOpen, {kLineEndpoint}), 0u);
    EXPECT_EQ(wait->calls.size(), 1u);
    EXPECT_GT(guest_r32(kTickCounter), ticks);
    EXPECT_NE(std::find(dev->written.begin(), dev->written.end(), uint8_t('\r')), dev->written.end());
    EXPECT_EQ(modem.commands.back(), "AT&C1&D2");
  });
}

TEST_F(LineTransportsTest, ClosingAConnectedModemHandsThePortToTheHangUpService) {
  run([&] {
    EXPECT_EQ(descriptor_call(kModemDescriptor, kDescriptorClose, {kLineEndpoint}), 1u);
    EXPECT_EQ(guest_r32(kModemHangUpPorts), 0u) << "a modem that never connected is left alone";
    // Set by hand in place of a dialled call: the close decides by this word whether the port
    // needs hanging up.
    guest_w32(kLineEndpoint + kEpLineConnected, 1);
    EXPECT_EQ(descriptor_call(kModemDescriptor, kDescriptorClose, {kLineEndpoint}), 1u);
    EXPECT_EQ(connected(), 0u);
    EXPECT_EQ(guest_r32(kModemHangUpPorts), 1u);
    // Counted after the close, so the slice below holds only what the service sends.
    const size_t before = modem.commands.size();
    EXPECT_EQ(call_routine(kModemHangUpService), 0u);
    EXPECT_EQ(guest_r32(kModemHangUpPorts), 0u);
    const std::vector<std::string> sent(modem.commands.begin() + static_cast<long>(before), modem.commands.end());
    // Stops the test here if fewer than two commands came, since sent[1] would then read past the
    // end.
    ASSERT_GE(sent.size(), 2u);
    EXPECT_EQ(sent[1], "ATH0");
    EXPECT_EQ(sent.back(), "AT&C1&D2");
  });
}
}  // namespace
