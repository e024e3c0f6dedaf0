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

// A Hayes modem: echoes what it is sent when echo is on, takes a command at its carriage return
// and answers with a result in word form ("\r\nOK\r\n") or numeric form ("0\r").
struct HayesModem {
  bool echo = true, verbose = true;
  bool garble_echo = false;        // echoes the first character wrong
  uint32_t echo_limit = 1000;      // characters of each line echoed at most
  std::string line;
  std::vector<std::string> commands;  // every command line taken
  std::string dial_result = "CONNECT 9600";
  std::vector<std::string> answer_results = {"RING", "CONNECT 14400"};
  std::vector<std::pair<uint32_t, uint8_t>> out;  // what it sends back (from which tick), pumped
  uint32_t result_delay = 0;       // ticks before a result goes out (after the echo window)

  static uint32_t code_of(const std::string& word) {
    const char* words[] = {"OK", "CONNECT", "RING", "NO CARRIER", "ERROR", "CONNECT 1200", "NO DIALTONE",
                           "BUSY", "NO ANSWER", "", "CONNECT 2400", "CONNECT 4800", "CONNECT 9600",
                           "CONNECT 14400", "CONNECT 19200", "CONNECT 28800"};
    for (uint32_t i = 0; i < 16; ++i)
      if (word == words[i]) return i;
    return 4;
  }
  void result(const std::string& word) {
    const std::string text = verbose ? "\r\n" + word + "\r\n" : std::to_string(code_of(word)) + "\r";
    const uint32_t from = guest_r32(kTickCounter) + result_delay;
    for (char ch : text) out.push_back({from, static_cast<uint8_t>(ch)});
  }
  void take(uint8_t b) {
    if (echo && line.size() < echo_limit) out.push_back({0, garble_echo && line.empty() && b != '\r' ? uint8_t('#') : b});
    if (b != '\r') {
      line.push_back(static_cast<char>(b));
      if (line == "+++") {
        line.clear();
        result("OK");
      }
      return;
    }
    const std::string cmd = line;
    line.clear();
    commands.push_back(cmd);
    if (cmd.rfind("AT", 0) != 0) return;
    const std::string rest = cmd.substr(2);
    if (rest == "E0") echo = false;
    if (rest == "E1") echo = true;
    if (rest == "V0") verbose = false;
    if (rest == "V1") verbose = true;
    if (rest.find('D') != std::string::npos) {
      result("OK");
      result(dial_result);
      return;
    }
    if (rest == "A") {
      for (const std::string& r : answer_results) result(r);
      return;
    }
    result("OK");
  }
};

class ModemCommandsTest : public SerialTest {
 protected:
  void SetUp() override {
    SerialTest::SetUp();
    contract_fake(kTickServiceContract, [this](GuestCpuState& c) {
      tick_service_answer(c);
      guest_w32(kTickCounter, guest_r32(kTickCounter) + 1);
      host_clock_advance(10);
      pump();
      guest_yield_now();
    });
  }
  // Opens port 0 on the scripted device with the modem at its far end (in the guest thread).
  void open_modem() {
    call_routine(kSerialOpen, {0});
    dev = &serial_world().devices.at(serial_world().names.at("COM1"));
    dev->live = true;
    dev->on_write = [this](uint8_t b) { modem.take(b); };
  }
  void pump() {
    if (dev == nullptr) return;
    std::vector<uint8_t> bytes;
    const uint32_t now = guest_r32(kTickCounter);
    size_t n = 0;
    while (n < modem.out.size() && static_cast<int32_t>(now - modem.out[n].first) >= 0) bytes.push_back(modem.out[n++].second);
    modem.out.erase(modem.out.begin(), modem.out.begin() + static_cast<long>(n));
    if (!bytes.empty()) deliver(*dev, bytes);
  }
  void run(const std::function<void()>& body) {
    run_guest([&](GuestCpuState&) {
      open_modem();
      body();
      call_routine(kSerialCloseAll);
    });
  }
  // Between the cases of one run: a fresh modem, and whatever the last one sent read away.
  void fresh_modem(const HayesModem& m) {
    while (call_routine(kSerialReadWait, {0, 1, kData + 0xF00, 10}) != 0) {
    }
    modem = m;
  }
  uint32_t command(const std::string& text, uint32_t prepare = 0) {
    guest_string_write(kData + 0x800, text.c_str());
    GuestCpuState& c = *guest_running;
    c.eax = 0;
    c.edx = kData + 0x800;
    c.ebx = prepare;
    c.esi = 0x5151;
    call(c, kModemCommand, 0x401000);
    EXPECT_EQ(c.ebx, prepare);
    EXPECT_EQ(c.esi, 0x5151u);
    return c.eax;
  }
  int32_t result(uint32_t ticks = 150) { return static_cast<int32_t>(call_routine(kModemReadResult, {0, ticks})); }
  // Bytes the modem sends of its own accord.
  void send(const std::string& text) {
    for (char ch : text) modem.out.push_back({0, static_cast<uint8_t>(ch)});
  }
  std::string written() const { return std::string(dev->written.begin(), dev->written.end()); }

  HayesModem modem;
  SerialDevice* dev = nullptr;
};

TEST_F(ModemCommandsTest, CommandsAreEchoedWithEchoOnOrOff) {
  struct Case {
    bool echo, garble;
    uint32_t echo_limit;
    uint32_t answer;
  };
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
      EXPECT_EQ(result(), 0);
    }
  });
}

TEST_F(ModemCommandsTest, CommandsOfSeventyNineCharactersGoOutAndEightyAreRefused) {
  run([&] {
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
      guest_w32(kModemShortResultsSeen, k.short_seen_before ? 1 : 0);
      send(k.sent);
      EXPECT_EQ(result(30), k.number);
      EXPECT_EQ(guest_r32(kModemShortResultsSeen), k.short_seen_after ? 1u : 0u);
    }
  });
}

TEST_F(ModemCommandsTest, FortyOneUnmatchedCharactersAnswerMinusOneWhileTheModemSends) {
  run([&] {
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
    EXPECT_EQ(call_routine(kModemSetup, {0, kData + 0x900}), 0u);
    EXPECT_EQ(modem.commands, (std::vector<std::string>{"AT", "ATE1", "ATV1", "ATQ0", "ATX4", "AT&F"}));
    EXPECT_EQ(written().substr(0, 3), "+++");
    EXPECT_EQ(dev->escapes.front(), 5u) << "DTR raised";
  });
}

TEST_F(ModemCommandsTest, SetUpStopsAtTheFirstCommandWhoseEchoFails) {
  run([&] {
    // The modem garbles its echo from the second set-up command on.
    dev->on_write = [this](uint8_t b) {
      modem.garble_echo = modem.commands.size() >= 2;
      modem.take(b);
    };
    EXPECT_EQ(call_routine(kModemInit, {0}), 4u);
    EXPECT_EQ(modem.commands, (std::vector<std::string>{"AT", "ATE1", "ATV1"}));
  });
}

TEST_F(ModemCommandsTest, DiallingAndAnswering) {
  run([&] {
    guest_string_write(kData + 0x900, "5551234");
    guest_string_write(kData + 0x940, "ATX3D");
    EXPECT_EQ(call_routine(kModemDial, {0, kData + 0x900, kData + 0x940, 1}), 1u);
    EXPECT_EQ(modem.commands.back(), "ATX3DT5551234");
    EXPECT_EQ(modem.commands[modem.commands.size() - 2], "ATH0") << "hung up first";
    EXPECT_EQ(call_routine(kModemPollConnect, {0}), 0u);   // the dial's OK
    const uint32_t polled = call_routine(kModemPollConnect, {0});
    EXPECT_EQ(polled, 12u) << written() << "|" << std::string(dev->incoming.begin(), dev->incoming.end());  // CONNECT 9600
    guest_string_write(kData + 0x940, "");
    EXPECT_EQ(call_routine(kModemDial, {0, kData + 0x900, kData + 0x940, 0}), 1u);
    EXPECT_EQ(modem.commands.back(), "P5551234") << "an empty prefix leaves the letter and the number";
    call_routine(kSerialFlushRx, {0});
    EXPECT_EQ(call_routine(kModemAnswer, {0}), 1u);
    EXPECT_EQ(modem.commands.back(), "ATA");
    EXPECT_EQ(call_routine(kModemPollConnect, {0}), 0u);   // RING keeps waiting
    EXPECT_EQ(call_routine(kModemPollConnect, {0}), 13u);  // CONNECT 14400
    // A joined dial command above 79 characters is refused without writing.
    guest_string_write(kData + 0x900, std::string(40, '9').c_str());
    guest_string_write(kData + 0x940, std::string(39, 'A').c_str());
    const size_t before = modem.commands.size();
    EXPECT_EQ(call_routine(kModemDial, {0, kData + 0x900, kData + 0x940, 1}), 0u);
    EXPECT_EQ(modem.commands.size(), before + 2) << "only the hang-up's attention and hang-up went out";
  });
}

// On a port that is not open every serial call answers 0 at once.
TEST_F(ModemCommandsTest, OnAClosedPortTheLayerAnswersAsTheDriverLetsIt) {
  run_guest([&](GuestCpuState&) {
    EXPECT_EQ(command("ATZ"), 1u) << "no echo counts as a match";
    EXPECT_EQ(result(), -1);
    EXPECT_EQ(call_routine(kModemHangUp, {3}), 4u);
    EXPECT_EQ(call_routine(kModemSetup, {3, kModemDefaultFinalText}), 4u);
    EXPECT_EQ(call_routine(kModemPollConnect, {3}), 0u);
    EXPECT_EQ(call_routine(kModemAnswer, {3}), 1u);
  });
}
}  // namespace
