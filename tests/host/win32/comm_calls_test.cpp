// The emulated serial ports: the comm calls and overlapped ReadFile and WriteFile over a
// pseudo-terminal named by the port's setting, the test holding the far end.
#include "host/win32/comm_calls.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "host/config/host_settings.h"
#include "host/win32/exports.h"
#include "host/win32/file_calls.h"
#include "host/win32/handles.h"
#include "host/win32/kernel_objects.h"
#include "tests/kit/guest_test.h"

#if !defined(_WIN32)
#include <fcntl.h>
#include <poll.h>
#include <stdlib.h>
#include <sys/ioctl.h>
#include <termios.h>
#include <unistd.h>
#endif

namespace {
// Fixed guest addresses for whatever the calls read or write, spaced so that no block runs into
// the next: the longest argument list, seven words for CreateFileA, takes 28 of the 256 bytes
// before the name.
constexpr uint32_t kCommArgs = 0x03000000;
constexpr uint32_t kCommName = 0x03000100;
constexpr uint32_t kCommOverlapped = 0x03000200;
// A second OVERLAPPED, so that a test can start another operation while the first is still
// pending.
constexpr uint32_t kCommOverlapped2 = 0x03000240;
constexpr uint32_t kCommWord = 0x03000280;
constexpr uint32_t kCommBlock = 0x03000300;  // DCB, COMMTIMEOUTS
constexpr uint32_t kCommBuffer = 0x03001000;

// Calls an emulated function directly, without stub or stack: the words are laid out upwards from
// the first argument and the function gets their address. Each call overwrites the previous one's
// arguments, even while a read started by it is pending.
uint32_t comm_call(uint32_t (*fn)(uint32_t), std::initializer_list<uint32_t> words) {
  uint32_t at = kCommArgs;
  for (uint32_t w : words) guest_w32(at, w), at += 4;
  return fn(kCommArgs);
}

// Shared by the tests with and without a port. Handles, settings and the last error are global, so
// they are put back around each test.
class CommCallsTest : public GuestTest {
 protected:
  void SetUp() override {
    GuestTest::SetUp();
    emu_handles_reset();
    emu_last_error = 0;
  }
  void TearDown() override {
    // Closes the port while the handle table still knows it, so this must come before the reset
    // below. A test that closes the port itself has to set `handle` back to kInvalidHandleValue.
    if (handle != kInvalidHandleValue) comm_call(CloseHandle, {handle});
    host_settings() = HostSettings{};
    emu_handles_reset();
    GuestTest::TearDown();
  }
  // Returns the handle without keeping it; a test that wants TearDown to close the port must store
  // it in `handle`.
  uint32_t open(const char* name) {
    guest_string_write(kCommName, name);
    return comm_call(CreateFileA, {kCommName, 0xC0000000u, 0, 0, 3, 0x40000080u, 0});
  }
  // An unnamed event that starts unsignalled and is reset by hand, so looking at it does not
  // change it.
  uint32_t event() { return comm_call(CreateEventA, {0, 1, 0, 0}); }
  // Clears the four words before the event handle, which an OVERLAPPED holds at offset 16. The
  // event is what a pending operation signals when it ends.
  void overlapped(uint32_t at, uint32_t ev) {
    for (uint32_t i = 0; i < 4; ++i) guest_w32(at + 4 * i, 0);
    guest_w32(at + 16, ev);
  }
  uint32_t handle = kInvalidHandleValue;
};

// A port name may carry the device prefix and one closing colon, in either case. 0 means no port,
// so COM0 gives 0 as well, and a path that merely ends in COM1 is an ordinary file.
TEST(CommCallsNames, PortNumbersOfNames) {
  struct Case {
    const char* name;
    uint32_t port;
  };
  const Case cases[] = {
      {"COM1", 1}, {"com2", 2}, {"COM3:", 3}, {"\\\\.\\COM4", 4}, {"COM12", 12}, {"COM", 0},
      {"COM0", 0}, {"COM1x", 0}, {"COMX", 0}, {"CON", 0}, {"C:\\KVR\\COM1", 0}, {"COM1:x", 0},
  };
  for (const Case& c : cases) EXPECT_EQ(emu_comm_port_of_name(c.name), c.port) << c.name;
}

TEST_F(CommCallsTest, WithoutASettingEveryPortFailsAsAMissingFile) {
  for (const char* name : {"COM1", "COM2", "COM3", "COM4", "COM5"}) {
    // Cleared in each round, so an error left by the previous name cannot satisfy the check.
    emu_last_error = 0;
    EXPECT_EQ(open(name), kInvalidHandleValue) << name;
    EXPECT_EQ(emu_last_error, kErrorFileNotFound) << name;
  }
  // Index 0 is COM1. A setting whose device cannot be opened must look to the game just like no
  // setting at all.
  host_settings().serial_port[0] = "/dev/kvrpv-no-such-tty";
  EXPECT_EQ(open("COM1"), kInvalidHandleValue);
  EXPECT_EQ(emu_last_error, kErrorFileNotFound);
  // The comm calls on a handle that is no port fail as an invalid handle.
  const uint32_t ev = event();
  EXPECT_EQ(comm_call(GetCommState, {ev, kCommBlock}), 0u);
  EXPECT_EQ(emu_last_error, kErrorInvalidHandle);
  EXPECT_EQ(comm_call(GetOverlappedResult, {ev, kCommOverlapped, kCommWord, 0}), 0u);
  EXPECT_EQ(comm_call(EscapeCommFunction, {0x1000, 5}), 0u);
}

#if defined(_WIN32)
TEST_F(CommCallsTest, OverAPseudoTerminal) {
  GTEST_SKIP() << "the Windows build runs under Wine, which has no pseudo-terminal pair to stand for a COM port";
}
#else
// The test holds the controlling side of a pseudo-terminal in `far`, and COM2 is set to the path
// of the other side. What one side writes, the other can read, as over a cable.
class CommPtyTest : public CommCallsTest {
 protected:
  void SetUp() override {
    CommCallsTest::SetUp();
    far = posix_openpt(O_RDWR | O_NOCTTY);
    ASSERT_GE(far, 0);
    // The terminal side has to be granted and unlocked before it can be opened, so both steps
    // precede the opening of COM2.
    ASSERT_EQ(grantpt(far), 0);
    ASSERT_EQ(unlockpt(far), 0);
    // Non-blocking, so that a read in far_take cannot hang the test when there is nothing to take.
    fcntl(far, F_SETFL, fcntl(far, F_GETFL) | O_NONBLOCK);
    // Index 1 is COM2. The setting must be in place before the port is opened, since that is when
    // the name is turned into a device.
    host_settings().serial_port[1] = ptsname(far);
    handle = open("COM2");
    ASSERT_NE(handle, kInvalidHandleValue);
  }
  void TearDown() override {
    // Also runs when SetUp stopped halfway, hence the check. A test that closes the far end early
    // sets `far` to -1 so that it is not closed twice.
    if (far >= 0) close(far);
    CommCallsTest::TearDown();
  }
  // Takes a length because the data may contain zero bytes.
  void far_send(const char* bytes, size_t n) { ASSERT_EQ(write(far, bytes, n), static_cast<ssize_t>(n)); }
  // May return fewer bytes than wanted once its rounds are used up; the caller's comparison then
  // fails instead of the test hanging.
  std::string far_take(size_t want) {
    std::string out;
    char buf[256];
    // Bounded: waits for the far end to become readable, never for a time.
    for (int i = 0; i < 1000 && out.size() < want; ++i) {
      pollfd p{far, POLLIN, 0};
      if (poll(&p, 1, 10) <= 0) continue;
      const ssize_t n = read(far, buf, sizeof buf);
      if (n > 0) out.append(buf, static_cast<size_t>(n));
    }
    return out;
  }
  // Waits (bounded) until the terminal end holds `n` bytes to read: the kernel hands what the far
  // end writes to the terminal end a moment later. A second descriptor of the terminal end counts
  // them without taking them.
  void settle(size_t n) {
    // The global open is named explicitly, because the fixture's own `open` would hide it.
    const int peek = ::open(host_settings().serial_port[1].c_str(), O_RDONLY | O_NOCTTY | O_NONBLOCK);
    ASSERT_GE(peek, 0);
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
    EXPECT_TRUE(there) << "the kernel handed the far end's " << n << " bytes over";
  }
  // Of the five words of COMMTIMEOUTS only the constant part of the total read time-out, at offset
  // 8, is set. With the multiplier 0, a read ends after that many milliseconds however many bytes
  // it asked for.
  void set_read_timeout(uint32_t constant) {
    for (uint32_t i = 0; i < 5; ++i) guest_w32(kCommBlock + 4 * i, 0);
    guest_w32(kCommBlock + 8, constant);
    ASSERT_EQ(comm_call(SetCommTimeouts, {handle, kCommBlock}), 1u);
  }
  int far = -1;
};

TEST_F(CommPtyTest, LineSettingsOfTheDcbReachTheTerminal) {
  ASSERT_EQ(comm_call(GetCommState, {handle, kCommBlock}), 1u);
  EXPECT_EQ(guest_r32(kCommBlock), 28u);
  EXPECT_EQ(guest_r32(kCommBlock + 4), 9600u);
  EXPECT_EQ(guest_r8(kCommBlock + 18), 8);
  // Changes two fields of the block that GetCommState has just filled, so the rest goes back as it
  // was. The DCB holds the rate at offset 4, the data bits at 18, the parity at 19 and the stop
  // bits at 20.
  guest_w32(kCommBlock + 4, 19200);
  guest_w8(kCommBlock + 20, 2);  // two stop bits
  ASSERT_EQ(comm_call(SetCommState, {handle, kCommBlock}), 1u);
  // Read through the far end, which shows the settings of the shared terminal and not just what
  // the port remembers.
  termios t{};
  ASSERT_EQ(tcgetattr(far, &t), 0);
  EXPECT_EQ(cfgetospeed(&t), static_cast<speed_t>(B19200));
  EXPECT_NE(t.c_cflag & CSTOPB, 0u);
  // Read into a second block, so that the values cannot be those the test itself wrote into the
  // first.
  ASSERT_EQ(comm_call(GetCommState, {handle, kCommBlock + 64}), 1u);
  EXPECT_EQ(guest_r32(kCommBlock + 64 + 4), 19200u);
  EXPECT_EQ(guest_r8(kCommBlock + 64 + 20), 2);
  struct Bad {
    uint32_t rate;
    uint8_t size, parity, stop;
  };
  // Each entry spoils a single field and leaves the others valid, so each check is tested on its
  // own.
  for (const Bad& b : {Bad{0, 8, 0, 0}, Bad{9600, 9, 0, 0}, Bad{9600, 4, 0, 0}, Bad{9600, 8, 5, 0}, Bad{9600, 8, 0, 3}}) {
    guest_w32(kCommBlock + 4, b.rate);
    guest_w8(kCommBlock + 18, b.size);
    guest_w8(kCommBlock + 19, b.parity);
    guest_w8(kCommBlock + 20, b.stop);
    emu_last_error = 0;
    EXPECT_EQ(comm_call(SetCommState, {handle, kCommBlock}), 0u);
    EXPECT_EQ(emu_last_error, kErrorInvalidParameter);
  }
  ASSERT_EQ(tcgetattr(far, &t), 0);
  EXPECT_EQ(cfgetospeed(&t), static_cast<speed_t>(B19200));  // a refused state changes nothing
}

TEST_F(CommPtyTest, AnOverlappedReadPendsUntilItsTimeOutOnTheDrivenClock) {
  set_read_timeout(25);
  const uint32_t ev = event();
  overlapped(kCommOverlapped, ev);
  // A value the call must replace: a read that stays pending reports 0 bytes.
  guest_w32(kCommWord, 77);
  EXPECT_EQ(comm_call(ReadFile, {handle, kCommBuffer, 16, kCommWord, kCommOverlapped}), 0u);
  EXPECT_EQ(emu_last_error, kErrorIoPendingWord);
  EXPECT_EQ(guest_r32(kCommWord), 0u);
  EXPECT_FALSE(emu_handle_signalled(ev, nullptr));
  EXPECT_EQ(comm_call(GetOverlappedResult, {handle, kCommOverlapped, kCommWord, 0}), 0u);
  EXPECT_EQ(emu_last_error, kErrorIoIncomplete);

  far_send("hello", 5);
  settle(5);
  // The time-out runs on the driven clock from the ReadFile call, so the real time spent in settle
  // does not count. 24 ms is one short of the 25, and the next step reaches it.
  host_clock_advance(24);
  EXPECT_FALSE(emu_handle_signalled(ev, nullptr));  // 5 of 16 bytes, 24 ms: still waiting
  host_clock_advance(1);
  EXPECT_TRUE(emu_handle_signalled(ev, nullptr));
  EXPECT_EQ(comm_call(GetOverlappedResult, {handle, kCommOverlapped, kCommWord, 0}), 1u);
  // Running out of time is no failure: the read succeeds with the 5 of 16 bytes that came.
  EXPECT_EQ(guest_r32(kCommWord), 5u);
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(guest_ptr(kCommBuffer)), 5), "hello");

  // Nothing arrives: the read ends empty when its time-out passes.
  EXPECT_EQ(comm_call(ReadFile, {handle, kCommBuffer, 16, kCommWord, kCommOverlapped}), 0u);
  EXPECT_FALSE(emu_handle_signalled(ev, nullptr));
  // The new read counts its 25 ms from its own start, not from that of the first.
  host_clock_advance(25);
  EXPECT_TRUE(emu_handle_signalled(ev, nullptr));
  EXPECT_EQ(comm_call(GetOverlappedResult, {handle, kCommOverlapped, kCommWord, 0}), 1u);
  EXPECT_EQ(guest_r32(kCommWord), 0u);
}

TEST_F(CommPtyTest, AReadOfWhatHasArrivedFinishesAtOnceAndAFullReadBeforeItsTimeOut) {
  set_read_timeout(25);
  const uint32_t ev = event();
  overlapped(kCommOverlapped, ev);
  // Bytes that a terminal in its usual line mode could alter or hold back, such as the carriage
  // return turned into a newline. They must arrive unchanged, so the port has to run the terminal
  // raw.
  far_send("\x00\x01\xff\r", 4);
  settle(4);
  // All four bytes are already waiting, so the call returns 1 and signals the event at once
  // instead of going pending.
  ASSERT_EQ(comm_call(ReadFile, {handle, kCommBuffer, 4, kCommWord, kCommOverlapped}), 1u);
  EXPECT_EQ(guest_r32(kCommWord), 4u);
  EXPECT_TRUE(emu_handle_signalled(ev, nullptr));
  EXPECT_EQ(std::memcmp(guest_ptr(kCommBuffer), "\x00\x01\xff\r", 4), 0);

  EXPECT_EQ(comm_call(ReadFile, {handle, kCommBuffer, 3, kCommWord, kCommOverlapped}), 0u);
  EXPECT_EQ(emu_last_error, kErrorIoPendingWord);
  EXPECT_FALSE(emu_handle_signalled(ev, nullptr));  // the call resets the event
  far_send("abc", 3);
  settle(3);
  EXPECT_TRUE(emu_handle_signalled(ev, nullptr));  // full, no time passed
  EXPECT_EQ(comm_call(GetOverlappedResult, {handle, kCommOverlapped, kCommWord, 0}), 1u);
  EXPECT_EQ(guest_r32(kCommWord), 3u);
}

TEST_F(CommPtyTest, WritesReachTheFarEnd) {
  const uint32_t ev = event();
  overlapped(kCommOverlapped2, ev);
  guest_string_write(kCommBuffer, "ATDT123\r");
  // A write finishes within the call, yet it still signals its event and can be asked for its
  // result afterwards.
  ASSERT_EQ(comm_call(WriteFile, {handle, kCommBuffer, 8, kCommWord, kCommOverlapped2}), 1u);
  EXPECT_EQ(guest_r32(kCommWord), 8u);
  EXPECT_TRUE(emu_handle_signalled(ev, nullptr));
  EXPECT_EQ(comm_call(GetOverlappedResult, {handle, kCommOverlapped2, kCommWord, 0}), 1u);
  EXPECT_EQ(guest_r32(kCommWord), 8u);
  EXPECT_EQ(far_take(8), "ATDT123\r");
}

TEST_F(CommPtyTest, CarrierAndDsrShowWhileTheFarEndIsOpen) {
  guest_w32(kCommWord, 0);
  ASSERT_EQ(comm_call(GetCommModemStatus, {handle, kCommWord}), 1u);
  EXPECT_EQ(guest_r32(kCommWord) & 0xB0u, 0xB0u);  // carrier, DSR, CTS
  EXPECT_EQ(comm_call(EscapeCommFunction, {handle, 5}), 1u);
  EXPECT_EQ(comm_call(EscapeCommFunction, {handle, 6}), 1u);
  // An unknown function code is refused even on a valid port.
  EXPECT_EQ(comm_call(EscapeCommFunction, {handle, 99}), 0u);
  EXPECT_EQ(emu_last_error, kErrorInvalidParameter);
  // Closing the far end is the hang-up: the port itself stays open and its status can still be
  // read, but carrier is gone.
  close(far);
  far = -1;
  ASSERT_EQ(comm_call(GetCommModemStatus, {handle, kCommWord}), 1u);
  EXPECT_EQ(guest_r32(kCommWord) & 0x80u, 0u);
}

TEST_F(CommPtyTest, APurgeAbortsThePendingReadAndCloseEndsThePort) {
  set_read_timeout(25);
  const uint32_t ev = event();
  overlapped(kCommOverlapped, ev);
  EXPECT_EQ(comm_call(ReadFile, {handle, kCommBuffer, 16, kCommWord, kCommOverlapped}), 0u);
  // A second read while one is outstanding is refused.
  overlapped(kCommOverlapped2, event());
  // The refused read has its own OVERLAPPED and event, so the first read's are left as they were.
  EXPECT_EQ(comm_call(ReadFile, {handle, kCommBuffer, 16, kCommWord, kCommOverlapped2}), 0u);
  EXPECT_EQ(emu_last_error, kErrorInvalidParameter);
  // The purge signals the event, so a game waiting on it wakes up, and the result call then tells
  // it that the read was aborted, not finished.
  ASSERT_EQ(comm_call(PurgeComm, {handle, 0x0F}), 1u);
  EXPECT_TRUE(emu_handle_signalled(ev, nullptr));
  EXPECT_EQ(comm_call(GetOverlappedResult, {handle, kCommOverlapped, kCommWord, 0}), 0u);
  EXPECT_EQ(emu_last_error, kErrorOperationAborted);
  EXPECT_EQ(comm_call(ClearCommError, {handle, kCommWord, kCommBlock}), 1u);
  EXPECT_EQ(comm_call(SetupComm, {handle, 4096, 4096}), 1u);

  ASSERT_EQ(comm_call(CloseHandle, {handle}), 1u);
  EXPECT_EQ(comm_call(ReadFile, {handle, kCommBuffer, 16, kCommWord, kCommOverlapped}), 0u);
  EXPECT_EQ(emu_last_error, kErrorInvalidHandle);
  handle = kInvalidHandleValue;
  // The port opens again.
  handle = open("COM2");
  // Opening the same port again works only if closing the handle also let go of the device.
  EXPECT_NE(handle, kInvalidHandleValue);
}
#endif
}  // namespace
