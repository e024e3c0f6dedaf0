// The modem command layer against a Hayes-type modem of the tests' own at the far end of a port
// opened on the scripted device, with the reader thread on the guest scheduler and the service
// tick advancing the tick counter.
#include <string>
#include <vector>

#include "game/lib/sys/sys_tick.h"
#include "tests/game/link/serial/serial_fixture.h"
#include "tests/kit/contract_fake.h"
#include "tests/kit/contracts/sys_contracts.h"

namespace {
using namespace serial_test;

using ModemCommandsTest = SerialModemTest;

// A command answers 1 when its echo matches or never comes, and 0 when the echo comes back wrong.
// The answer speaks only of the echo: the modem receives the command in all four cases.
TEST_F(ModemCommandsTest, CommandsAreEchoedWithEchoOnOrOff) {
  struct Case {
    bool echo, garble;
    uint32_t echo_limit;
    uint32_t answer;
  };
  // The third case sets the echo limit to 3 for a six-character command and still expects 1; only
  // the garbled echo gives 0.
  const Case cases[] = {{true, false, 1000, 1}, {false, false, 1000, 1}, {true, false, 3, 1}, {true, true, 1000, 0}};
  run([&] {
    for (const Case& k : cases) {
      SCOPED_TRACE(::testing::Message() << "echo " << k.echo << " garble " << k.garble << " limit " << k.echo_limit);
      HayesModem m;
      m.echo = k.echo;
      m.garble_echo = k.garble;
      m.echo_limit = k.echo_limit;
      m.result_delay = 30;  // the answer comes after the echo window
      fresh_modem(m);
      EXPECT_EQ(command("ATS0=0"), k.answer);
      EXPECT_EQ(modem.commands, (std::vector<std::string>{"ATS0=0"}));
      // The modem's OK is still there to be read after the command returns, even after a garbled
      // echo, and OK has the number 0.
      EXPECT_EQ(result(), 0);
    }
  });
}

TEST_F(ModemCommandsTest, CommandsOfSeventyNineCharactersGoOutAndEightyAreRefused) {
  run([&] {
    // Two characters and 77 more make 79, the longest text accepted; the S added below makes the
    // refused 80.
    const std::string long79 = "AT" + std::string(77, 'S');
    EXPECT_EQ(command(long79), 1u);
    EXPECT_EQ(modem.commands.back(), long79);
    const size_t before = dev->written.size();
    EXPECT_EQ(command(long79 + "S", 1), 0u);
    EXPECT_EQ(dev->written.size(), before) << "nothing is written";
    EXPECT_TRUE(dev->escapes.empty()) << "a refused command prepares nothing";
  });
}

TEST_F(ModemCommandsTest, AnswersBecomeResultNumbers) {
  struct Case {
    const char* sent;
    bool short_seen_before;
    int32_t number;
    bool short_seen_after;
  };
  const Case cases[] = {
      {"\r\nOK\r\n", false, 0, false},
      {"\r\nCONNECT 9600\r\n", false, 12, false},
      {"noise\r\nBUSY\r\n", false, 7, false},
      {"\r12\r", false, 12, true},                  // numeric form, through the short texts
      {"\r0\r", false, 0, true},
      {"\r23\r", true, 1, true},                    // bare digits of 10 and above give 1
      {"\r9\r", true, 9, true},
      {"\r23\r", false, -1, false},                 // not without the short forms seen
      {"\r\nCONNECT 31200\r\n", false, -1, false},  // no entry: -1 at the line's end, after silence
      {"", false, -1, false},                       // silence
  };
  run([&] {
    for (const Case& k : cases) {
      SCOPED_TRACE(::testing::PrintToString(std::string(k.sent)));
      fresh_modem(HayesModem{});
      // Set anew for each case because reading a result can itself turn the flag on: "\r12\r"
      // starts with 0 and leaves 1. The flag also decides whether "\r23\r" gives 1 or -1.
      guest_w32(kModemShortResultsSeen, k.short_seen_before ? 1 : 0);
      send(k.sent);
      EXPECT_EQ(result(30), k.number);
      EXPECT_EQ(guest_r32(kModemShortResultsSeen), k.short_seen_after ? 1u : 0u);
    }
  });
}

TEST_F(ModemCommandsTest, FortyOneUnmatchedCharactersAnswerMinusOneWhileTheModemSends) {
  run([&] {
    // 60 characters are sent and the reader gives up after 41, so 60 - 41 = 19 must remain in the
    // port's receive queue.
    send(std::string(60, 'x'));
    EXPECT_EQ(result(), -1);
    EXPECT_EQ(call_routine(kSerialRxAvailable, {0}), 19u) << "the rest is still waiting";
  });
}

TEST_F(ModemCommandsTest, TheConnectPollTurnsAnswersIntoWaitConnectOrFailure) {
  struct Case {
    const char* sent;
    uint32_t answer;
  };
  // RING, OK and silence all become 0, which means keep polling. BUSY and NO CARRIER both become
  // 4, although BUSY read as a plain result is 7. A connect answer keeps its own result number.
  const Case cases[] = {{"\r\nRING\r\n", 0}, {"\r\nBUSY\r\n", 4}, {"\r\nCONNECT 9600\r\n", 12}, {"\r\nCONNECT\r\n", 1},
                        {"\r\nNO CARRIER\r\n", 4}, {"\r\nOK\r\n", 0}, {"", 0}, {"\r\nCONNECT 1200\r\n", 5}};
  run([&] {
    for (const Case& k : cases) {
      SCOPED_TRACE(::testing::PrintToString(std::string(k.sent)));
      fresh_modem(HayesModem{});
      send(k.sent);
      EXPECT_EQ(call_routine(kModemPollConnect, {0}), k.answer);
    }
  });
}

TEST_F(ModemCommandsTest, SetUpSendsTheEscapeTheAttentionAndItsCommands) {
  run([&] {
    guest_string_write(kData + 0x900, "AT&F");
    // The second argument is the address of a last command of the caller's choice; it goes out
    // after the five fixed ones. The answer 0 means success, where a failed set-up gives 4.
    EXPECT_EQ(call_routine(kModemSetup, {0, kData + 0x900}), 0u);
    EXPECT_EQ(modem.commands, (std::vector<std::string>{"AT", "ATE1", "ATV1", "ATQ0", "ATX4", "AT&F"}));
    // The escape is looked for in the raw bytes because it does not appear in the modem's list of
    // commands.
    EXPECT_EQ(written().substr(0, 3), "+++");
    EXPECT_EQ(dev->escapes.front(), 5u) << "DTR raised";
  });
}

TEST_F(ModemCommandsTest, SetUpStopsAtTheFirstCommandWhoseEchoFails) {
  run([&] {
    // The modem garbles its echo from the second set-up command on.
    dev->on_write = [this](uint8_t b) {
      // The count is read before the byte is taken. It reaches 2 once AT and ATE1 are complete, so
      // the echo goes wrong from the first character of ATV1.
      modem.garble_echo = modem.commands.size() >= 2;
      modem.take(b);
    };
    EXPECT_EQ(call_routine(kModemInit, {0}), 4u);
    // ATV1 is listed because the modem did receive it; ATQ0 and ATX4 must not follow.
    EXPECT_EQ(modem.commands, (std::vector<std::string>{"AT", "ATE1", "ATV1"}));
  });
}

TEST_F(ModemCommandsTest, DiallingAndAnswering) {
  run([&] {
    guest_string_write(kData + 0x900, "5551234");
    guest_string_write(kData + 0x940, "ATX3D");
    // The dial text is joined from prefix, letter and number: "ATX3D" + "T" + "5551234". The last
    // argument picks the letter, 1 for T and 0 for P.
    EXPECT_EQ(call_routine(kModemDial, {0, kData + 0x900, kData + 0x940, 1}), 1u);
    EXPECT_EQ(modem.commands.back(), "ATX3DT5551234");
    EXPECT_EQ(modem.commands[modem.commands.size() - 2], "ATH0") << "hung up first";
    EXPECT_EQ(call_routine(kModemPollConnect, {0}), 0u);   // the dial's OK
    // Each poll takes one answer from the line, so the connect text is seen only by the second
    // poll, after the OK.
    const uint32_t polled = call_routine(kModemPollConnect, {0});
    EXPECT_EQ(polled, 12u) << written() << "|" << std::string(dev->incoming.begin(), dev->incoming.end());  // CONNECT 9600
    guest_string_write(kData + 0x940, "");
    EXPECT_EQ(call_routine(kModemDial, {0, kData + 0x900, kData + 0x940, 0}), 1u);
    EXPECT_EQ(modem.commands.back(), "P5551234") << "an empty prefix leaves the letter and the number";
    // Drops what the dial left unread, so that the two polls after ATA see only the answers to
    // ATA.
    call_routine(kSerialFlushRx, {0});
    EXPECT_EQ(call_routine(kModemAnswer, {0}), 1u);
    EXPECT_EQ(modem.commands.back(), "ATA");
    EXPECT_EQ(call_routine(kModemPollConnect, {0}), 0u);   // RING keeps waiting
    EXPECT_EQ(call_routine(kModemPollConnect, {0}), 13u);  // CONNECT 14400
    // A joined dial command above 79 characters is refused without writing.
    guest_string_write(kData + 0x900, std::string(40, '9').c_str());
    // 40 digits, one dial letter and 39 prefix characters make 80, one more than a command may
    // hold.
    guest_string_write(kData + 0x940, std::string(39, 'A').c_str());
    const size_t before = modem.commands.size();
    EXPECT_EQ(call_routine(kModemDial, {0, kData + 0x900, kData + 0x940, 1}), 0u);
    // The hang-up comes before the length is judged, so even a refused dial sends AT and ATH0.
    EXPECT_EQ(modem.commands.size(), before + 2) << "only the hang-up's attention and hang-up went out";
  });
}

// On a port that is not open every serial call answers 0 at once.
TEST_F(ModemCommandsTest, OnAClosedPortTheLayerAnswersAsTheDriverLetsIt) {
  run_guest([&](GuestCpuState&) {
    EXPECT_EQ(command("ATZ"), 1u) << "no echo counts as a match";
    EXPECT_EQ(result(), -1);
    // Hanging up and setting up answer 4 here, the same number as a set-up stopped by a bad echo,
    // although a single command answers 1.
    EXPECT_EQ(call_routine(kModemHangUp, {3}), 4u);
    EXPECT_EQ(call_routine(kModemSetup, {3, kModemDefaultFinalText}), 4u);
    // This is the same 0 that RING or silence gives, so a poll does not tell a closed port from
    // one still waiting.
    EXPECT_EQ(call_routine(kModemPollConnect, {3}), 0u);
    EXPECT_EQ(call_routine(kModemAnswer, {3}), 1u);
  });
}
}  // namespace
