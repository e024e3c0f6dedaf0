// The host serial device over a pseudo-terminal pair: the device under test is the terminal end,
// the test holds the far (controlling) end.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "platform/comm.h"

#if !defined(_WIN32)
#include <fcntl.h>
#include <poll.h>
#include <stdlib.h>
#include <sys/ioctl.h>
#include <termios.h>
#include <unistd.h>
#endif

namespace {
TEST(PlatformComm, OpeningAMissingDeviceFails) {
#if defined(_WIN32)
  EXPECT_EQ(platform_comm_open("COM250"), nullptr);
#else
  EXPECT_EQ(platform_comm_open("/dev/kvrpv-no-such-tty"), nullptr);
#endif
  EXPECT_EQ(platform_comm_open(""), nullptr);
  EXPECT_EQ(platform_comm_open(nullptr), nullptr);
  platform_comm_close(nullptr);
}

#if defined(_WIN32)
TEST(PlatformComm, PseudoTerminalPair) {
  GTEST_SKIP() << "Windows has no pseudo-terminal pair to stand for a COM port, and Wine maps COM "
                  "ports onto host ttys the test cannot make";
}
#else
struct CommPtyPair {
  int far = -1;
  std::string name;
  CommPtyPair() {
    far = posix_openpt(O_RDWR | O_NOCTTY);
    if (far < 0 || grantpt(far) != 0 || unlockpt(far) != 0) return;
    const char* n = ptsname(far);
    if (n) name = n;
    fcntl(far, F_SETFL, fcntl(far, F_GETFL) | O_NONBLOCK);
  }
  ~CommPtyPair() { close_far(); }
  void close_far() {
    if (far >= 0) close(far);
    far = -1;
  }
  // Waits (bounded) until the terminal end holds `n` bytes to read: the kernel hands what the far
  // end writes to the terminal end a moment later. A second descriptor of the terminal end counts
  // them without taking them; the wait is on that descriptor becoming readable.
  bool settle(size_t n) const {
    const int peek = ::open(name.c_str(), O_RDONLY | O_NOCTTY | O_NONBLOCK);
    if (peek < 0) return false;
    bool there = false;
    for (int i = 0; i < 1000 && !there; ++i) {
      int ready = 0;
      there = ioctl(peek, FIONREAD, &ready) == 0 && static_cast<size_t>(ready) >= n;
      if (!there) {
        pollfd p{peek, POLLIN, 0};
        poll(&p, 1, 1);
      }
    }
    ::close(peek);
    return there;
  }
  // Waits (bounded) until `want` bytes the device sent can be read at the far end, and takes them.
  std::string take(size_t want) {
    std::string out;
    for (int i = 0; i < 1000 && out.size() < want; ++i) {
      pollfd p{far, POLLIN, 0};
      if (poll(&p, 1, 10) > 0) out += drain();
    }
    return out;
  }
  // Everything the device has sent so far.
  std::string drain() {
    std::string out;
    char buf[256];
    for (;;) {
      const ssize_t n = read(far, buf, sizeof buf);
      if (n <= 0) break;
      out.append(buf, static_cast<size_t>(n));
    }
    return out;
  }
};

speed_t rate_code_of(uint32_t rate) {
  switch (rate) {
    case 2400: return B2400;
    case 9600: return B9600;
    case 19200: return B19200;
    case 38400: return B38400;
    case 57600: return B57600;
    case 115200: return B115200;
    default: return B0;
  }
}

class PlatformCommPty : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_GE(pty.far, 0);
    ASSERT_FALSE(pty.name.empty());
    comm = platform_comm_open(pty.name.c_str());
    ASSERT_NE(comm, nullptr);
  }
  void TearDown() override { platform_comm_close(comm); }
  CommPtyPair pty;
  PlatformComm* comm = nullptr;
};

TEST_F(PlatformCommPty, BytesBothWaysUnchangedAndReadsNeverWait) {
  char buf[64];
  EXPECT_EQ(platform_comm_read(comm, buf, sizeof buf), 0);  // nothing yet: answers at once
  // Raw mode: line ends, control characters and the top bit pass as they are.
  const char sent[] = "ATZ\r\n\x03\x11\x13\x7f\xff\x00end";
  ASSERT_EQ(write(pty.far, sent, sizeof sent), static_cast<ssize_t>(sizeof sent));
  ASSERT_TRUE(pty.settle(sizeof sent));
  std::string got;
  for (int32_t n = 1; n > 0 && got.size() < sizeof sent;) {
    n = platform_comm_read(comm, buf, sizeof buf);
    ASSERT_GE(n, 0);
    got.append(buf, static_cast<size_t>(n));
  }
  EXPECT_EQ(got, std::string(sent, sizeof sent));
  EXPECT_EQ(platform_comm_read(comm, buf, sizeof buf), 0);

  const char back[] = "OK\r\n\x00\x80\x1b";
  ASSERT_EQ(platform_comm_write(comm, back, sizeof back), static_cast<int32_t>(sizeof back));
  EXPECT_EQ(pty.take(sizeof back), std::string(back, sizeof back));
}

TEST_F(PlatformCommPty, ReadsAreBoundedByTheBuffer) {
  ASSERT_EQ(write(pty.far, "0123456789", 10), 10);
  ASSERT_TRUE(pty.settle(10));
  char buf[4] = {};
  ASSERT_EQ(platform_comm_read(comm, buf, 3), 3);
  EXPECT_EQ(std::string(buf, 3), "012");
  EXPECT_EQ(platform_comm_read(comm, buf, 0), 0);
}

TEST_F(PlatformCommPty, LineSettingsReachTheTerminal) {
  struct Case {
    PlatformCommLine line;
    uint32_t rate_held;  // what the terminal keeps
    tcflag_t size;
    bool parity, odd, two_stops;
  };
  const Case cases[] = {
      {{9600, 8, kPlatformCommParityNone, kPlatformCommStopOne}, 9600, CS8, false, false, false},
      {{19200, 7, kPlatformCommParityEven, kPlatformCommStopOne}, 19200, CS7, true, false, false},
      {{2400, 7, kPlatformCommParityOdd, kPlatformCommStopTwo}, 2400, CS7, true, true, true},
      {{115200, 5, kPlatformCommParityNone, kPlatformCommStopOneAndHalf}, 115200, CS5, false, false, true},
      {{57600, 6, kPlatformCommParityNone, kPlatformCommStopOne}, 57600, CS6, false, false, false},
      // Rates termios has no code for take the next higher one.
      {{14400, 8, kPlatformCommParityNone, kPlatformCommStopOne}, 19200, CS8, false, false, false},
      {{28800, 8, kPlatformCommParityNone, kPlatformCommStopOne}, 38400, CS8, false, false, false},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.line.rate);
    ASSERT_TRUE(platform_comm_set_line(comm, k.line));
    // The far end shares the terminal's settings: read them there, with the host C library.
    termios t{};
    ASSERT_EQ(tcgetattr(pty.far, &t), 0);
    EXPECT_EQ(cfgetospeed(&t), rate_code_of(k.rate_held));
    EXPECT_EQ((t.c_cflag & CSTOPB) != 0, k.two_stops);
    // Recent kernels keep a pseudo-terminal at 8 bits without parity whatever is asked; where the
    // kernel keeps the asked format, it must be the one asked.
    const bool forced = (t.c_cflag & CSIZE) == CS8 && (t.c_cflag & PARENB) == 0;
    if (!forced) {
      EXPECT_EQ(t.c_cflag & CSIZE, k.size);
      EXPECT_EQ((t.c_cflag & PARENB) != 0, k.parity);
      if (k.parity) {
        EXPECT_EQ((t.c_cflag & PARODD) != 0, k.odd);
      }
    }
    PlatformCommLine held;
    ASSERT_TRUE(platform_comm_get_line(comm, &held));
    EXPECT_EQ(held.rate, k.rate_held);
    EXPECT_EQ(held.stop_bits, k.two_stops ? kPlatformCommStopTwo : kPlatformCommStopOne);
    EXPECT_EQ(held.data_bits, forced ? 8 : k.line.data_bits);
    EXPECT_EQ(held.parity, forced ? kPlatformCommParityNone : k.line.parity);
  }
  EXPECT_FALSE(platform_comm_set_line(comm, {9600, 9, kPlatformCommParityNone, kPlatformCommStopOne}));
  EXPECT_FALSE(platform_comm_set_line(comm, {9600, 4, kPlatformCommParityNone, kPlatformCommStopOne}));
}

// Bytes that reached the terminal while no program had the port open (another descriptor kept the
// terminal, as a line left open between two sessions does) are not read by the next opening.
TEST(PlatformCommOpen, APortOpensWithAnEmptyReceiveQueue) {
  CommPtyPair pty;
  ASSERT_GE(pty.far, 0);
  const int held = ::open(pty.name.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK);
  ASSERT_GE(held, 0);
  termios t{};
  ASSERT_EQ(tcgetattr(held, &t), 0);
  cfmakeraw(&t);
  ASSERT_EQ(tcsetattr(held, TCSANOW, &t), 0);
  ASSERT_EQ(write(pty.far, "stale", 5), 5);
  ASSERT_TRUE(pty.settle(5));
  PlatformComm* comm = platform_comm_open(pty.name.c_str());
  ASSERT_NE(comm, nullptr);
  char buf[16];
  EXPECT_EQ(platform_comm_read(comm, buf, sizeof buf), 0) << "the bytes sent before the open are gone";
  ASSERT_EQ(write(pty.far, "fresh", 5), 5);
  ASSERT_TRUE(pty.settle(5));
  ASSERT_EQ(platform_comm_read(comm, buf, sizeof buf), 5);
  EXPECT_EQ(std::string(buf, 5), "fresh");
  platform_comm_close(comm);
  ::close(held);
}

TEST_F(PlatformCommPty, CarrierWhileTheFarEndIsOpen) {
  PlatformCommStatus s = platform_comm_status(comm);
  EXPECT_TRUE(s.carrier);
  EXPECT_TRUE(s.dsr);
  platform_comm_set_dtr(comm, false);  // a pseudo-terminal has no such line: nothing changes
  platform_comm_set_dtr(comm, true);
  EXPECT_TRUE(platform_comm_status(comm).carrier);
  pty.close_far();
  s = platform_comm_status(comm);
  EXPECT_FALSE(s.carrier);
  EXPECT_FALSE(s.dsr);
  // A dead line reads and writes nothing, and does not fail.
  char buf[8];
  EXPECT_EQ(platform_comm_read(comm, buf, sizeof buf), 0);
  EXPECT_GE(platform_comm_write(comm, "x", 1), 0);
}

TEST_F(PlatformCommPty, PurgeDropsWhatWaits) {
  ASSERT_EQ(write(pty.far, "stale", 5), 5);
  ASSERT_TRUE(pty.settle(5)) << "the stale bytes are at the terminal before the purge";
  platform_comm_purge(comm, true, false);
  ASSERT_EQ(write(pty.far, "new", 3), 3);
  ASSERT_TRUE(pty.settle(3));
  char buf[16];
  const int32_t n = platform_comm_read(comm, buf, sizeof buf);
  ASSERT_EQ(n, 3);
  EXPECT_EQ(std::string(buf, 3), "new");
}
#endif
}  // namespace
