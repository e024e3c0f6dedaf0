// The serial port driver and its reader thread over the emulated serial port calls and a host
// pseudo-terminal, with a Hayes modem answering at the far end from a host thread.
#include "tests/game/link/serial/serial_fixture.h"

#include <atomic>
#include <chrono>
#include <string>
#include <thread>

#include "host/config/host_settings.h"

#if !defined(_WIN32)
#include <fcntl.h>
#include <poll.h>
#include <stdlib.h>
#include <termios.h>
#include <unistd.h>
#endif

namespace {
using namespace serial_test;

#if defined(_WIN32)
TEST_F(SerialModemTest, DriverOverAPseudoTerminal) {
  GTEST_SKIP() << "the Windows build runs under Wine, which has no pseudo-terminal pair to stand for a COM port";
}
#else
// A Hayes modem on the far end of a pseudo-terminal: echoes, takes a command at its carriage
// return and answers in word form; a dial answers CONNECT. Touches only its own descriptor.
class PtyHayesModem {
 public:
  explicit PtyHayesModem(int fd) : fd_(fd), thread_([this] { run(); }) {}
  ~PtyHayesModem() { stop(); }
  void stop() {
    stop_ = true;
    if (thread_.joinable()) thread_.join();
  }
  std::string commands() const {
    std::string out;
    for (int i = 0; i < count_.load(); ++i) out += commands_[i] + "|";
    return out;
  }

 private:
  void send(const std::string& s) {
    size_t at = 0;
    while (at < s.size() && !stop_) {
      const ssize_t n = write(fd_, s.data() + at, s.size() - at);
      if (n > 0) {
        at += static_cast<size_t>(n);
      } else {
        pollfd q{fd_, POLLOUT, 0};  // the terminal full: wait until it takes more
        poll(&q, 1, 5);
      }
    }
  }
  void run() {
    std::string line;
    while (!stop_) {
      pollfd p{fd_, POLLIN, 0};
      if (poll(&p, 1, 5) <= 0 || !(p.revents & POLLIN)) continue;
      char buf[64];
      const ssize_t n = read(fd_, buf, sizeof buf);
      for (ssize_t i = 0; i < n; ++i) {
        send(std::string(1, buf[i]));  // echo on
        if (buf[i] != '\r') {
          line.push_back(buf[i]);
          continue;
        }
        if (count_.load() < kCommands) {
          commands_[count_.load()] = line;
          count_.fetch_add(1);
        }
        send(line.rfind("ATD", 0) == 0 ? "\r\nOK\r\n\r\nCONNECT 9600\r\n" : "\r\nOK\r\n");
        line.clear();
      }
    }
  }
  static constexpr int kCommands = 16;
  int fd_;
  std::atomic<bool> stop_{false};
  std::string commands_[kCommands];
  std::atomic<int> count_{0};
  std::thread thread_;
};

class SerialPtyTest : public SerialModemTest {
 protected:
  void SetUp() override {
    SerialModemTest::SetUp();
    // The comm imports bound to the emulated calls, as the loader binds them.
    uint32_t slot = kImportArea + 0x400;
    for (const char* name : {"CreateFileA", "ReadFile", "WriteFile", "SetCommTimeouts", "GetCommState", "SetCommState",
                             "EscapeCommFunction", "GetCommModemStatus", "PurgeComm", "GetOverlappedResult"}) {
      const EmuExport* row = emu_api_lookup("KERNEL32.dll", name);
      ASSERT_NE(row, nullptr) << name;
      import_slot_bind(slot, guest_stub_create(row->name, row->arg_count, row->function));
      guest_import_slot_record(name, slot);
      slot += 4;
    }
    far = posix_openpt(O_RDWR | O_NOCTTY);
    ASSERT_GE(far, 0);
    ASSERT_EQ(grantpt(far), 0);
    ASSERT_EQ(unlockpt(far), 0);
    fcntl(far, F_SETFL, fcntl(far, F_GETFL) | O_NONBLOCK);
    host_settings().serial_port[0] = ptsname(far);
  }
  void TearDown() override {
    modem_.reset();
    if (far >= 0) close(far);
    host_settings() = HostSettings{};
    SerialModemTest::TearDown();
  }
  // Reads from port 0 until `want` has come (bounded in real time: the far end answers from a host
  // thread), one byte at a time through the driver's timed read.
  std::string read_until(const std::string& want) {
    std::string got;
    const auto give_up = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (got.find(want) == std::string::npos && std::chrono::steady_clock::now() < give_up) {
      if (call_routine(kSerialReadWait, {0, 1, kData + 0xF00, 5}) == 1) got.push_back(static_cast<char>(guest_r8(kData + 0xF00)));
    }
    return got;
  }
  void write_text(const std::string& text) {
    guest_string_write(kData, text.c_str());
    ASSERT_EQ(call_routine(kSerialWriteWhole, {0, static_cast<uint32_t>(text.size()), kData}), text.size());
  }
  int far = -1;
  std::unique_ptr<PtyHayesModem> modem_;
};

TEST_F(SerialPtyTest, TheDriverTalksToAModemThroughTheEmulatedPort) {
  modem_ = std::make_unique<PtyHayesModem>(far);
  run_guest([&](GuestCpuState&) {
    call_routine(kSerialOpen, {0});
    ASSERT_NE(guest_r32(kSerialPortTable), 0u) << "the port opens over the pseudo-terminal";
    // Rate choice 11 (19200), no parity, one stop bit, 8 data bits: the terminal holds them.
    EXPECT_NE(call_routine(kSerialConfigure, {0, 11, 0, 0, 3}), 0u);
    termios t{};
    EXPECT_EQ(tcgetattr(far, &t), 0);
    EXPECT_EQ(cfgetospeed(&t), static_cast<speed_t>(B19200));
    EXPECT_EQ(call_routine(kSerialCarrier, {0}), 1u);

    write_text("AT\r");
    EXPECT_EQ(read_until("OK\r\n"), "AT\r\r\nOK\r\n");
    write_text("ATDT5551234\r");
    EXPECT_EQ(read_until("CONNECT 9600\r\n"), "ATDT5551234\r\r\nOK\r\n\r\nCONNECT 9600\r\n");
    // Nothing more comes: a timed read ends empty on the driven clock.
    EXPECT_EQ(call_routine(kSerialReadWait, {0, 1, kData + 0xF00, 50}), 0u);
    EXPECT_EQ(call_routine(kSerialRxAvailable, {0}), 0u);

    // The far end goes: carrier drops.
    modem_->stop();
    close(far);
    far = -1;
    EXPECT_EQ(call_routine(kSerialCarrier, {0}), 0u);
    call_routine(kSerialCloseAll);
    EXPECT_EQ(guest_r32(kSerialPortTable), 0u);
    EXPECT_EQ(guest_r32(kSerialOpenCount), 0u);
  });
  EXPECT_EQ(modem_->commands(), "AT|ATDT5551234|");
}

TEST_F(SerialPtyTest, WithoutTheSettingThePortDoesNotOpen) {
  host_settings().serial_port[0].clear();
  run_guest([&](GuestCpuState&) {
    call_routine(kSerialOpen, {0});
    EXPECT_EQ(guest_r32(kSerialPortTable), 0u);
    EXPECT_EQ(last_error_word(), 2u);
  });
}
#endif
}  // namespace
