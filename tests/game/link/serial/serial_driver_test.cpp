// The serial port driver and its reader thread's steps: ring arithmetic, command replacement, line
// settings, status lines and the transfers, over the tests' scripted device; and the system's own
// case, where no communications device exists.
#include <cstring>

#include "game/lib/sys/sys_diag.h"
#include "tests/game/link/serial/serial_fixture.h"

namespace {
using namespace serial_test;

// Adds one helper to the shared serial fixture. The tests below set the ring words of a port
// record in guest memory, call a driver routine through call_routine, then check its answer, the
// record and what the scripted device saw.
class SerialDriverTest : public SerialTest {
 protected:
  // Writes n ascending bytes from seed into guest memory. The value wraps at 256, so a 600-byte
  // block repeats its pattern and checks must cast to uint8_t as well.
  void fill(uint32_t at, uint32_t n, uint8_t seed) {
    for (uint32_t i = 0; i < n; ++i) guest_w8(at + i, static_cast<uint8_t>(seed + i));
  }
};

// Each case runs twice on a freshly placed port, once through the partial write and once through
// the all-or-nothing one. They differ only when the block exceeds the free room, which is 512 less
// the waiting count.
TEST_F(SerialDriverTest, WritesQueueWhatFitsAndWrapAtTheRingsEnd) {
  struct Case {
    uint32_t start, count, length;
    uint32_t queued, whole;  // serial_write's and serial_write_whole's answers
  };
  // With 500 bytes waiting, 12 are free: a 20-byte write queues 12, the whole form queues none.
  // Start 511 with one byte waiting puts the next byte at (511 + 1) & 511 = 0. From start 500,
  // twenty bytes fill 500 to 511 and then 0 to 7.
  const Case cases[] = {
      {0, 0, 20, 20, 20},   {500, 0, 20, 20, 20},  {0, 0, 600, 512, 0},   {0, 0, 512, 512, 512},
      {100, 500, 20, 12, 0}, {511, 1, 511, 511, 511}, {300, 512, 1, 0, 0}, {7, 10, 0, 0, 0},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(::testing::Message() << "start " << k.start << " count " << k.count << " length " << k.length);
    for (const bool whole : {false, true}) {
      // The port is placed again for each variant because the first call changes the count and the
      // command word, and the refused case below expects that word to be still 0.
      const uint32_t r = place_port(0);
      guest_w32(r + kSpTxStart, k.start);
      guest_w32(r + kSpTxCount, k.count);
      fill(kData, k.length, 0x40);
      const uint32_t answer = call_routine(whole ? kSerialWriteWhole : kSerialWrite, {0, k.length, kData});
      const uint32_t n = whole ? k.whole : k.queued;
      EXPECT_EQ(answer, n) << (whole ? "whole" : "write");
      EXPECT_EQ(guest_r32(r + kSpTxCount), k.count + n);
      // Queueing moves only the count. The start belongs to the sending side, which advances it as
      // bytes leave.
      EXPECT_EQ(guest_r32(r + kSpTxStart), k.start);
      for (uint32_t i = 0; i < n; ++i) {
        const uint32_t at = (k.start + k.count + i) & kSerialRingMask;
        ASSERT_EQ(guest_r8(r + kSpTxRing + at), static_cast<uint8_t>(0x40 + i)) << "byte " << i;
      }
      // A write posts the service command even when it queued nothing; a refused whole block
      // posts nothing.
      EXPECT_EQ(guest_r32(r + kSpCommand), whole && kSerialRingBytes - k.count < k.length ? 0u : kSerialCmdService);
    }
  }
  // An overlong write fills the ring exactly: 512 of 600 bytes are queued, so nothing is free and
  // 512 are pending.
  const uint32_t r = place_port(0);
  call_routine(kSerialWrite, {0, 600, kData});
  EXPECT_EQ(call_routine(kSerialTxFree, {0}), 0u);
  EXPECT_EQ(call_routine(kSerialTxPending, {0}), 512u);
  EXPECT_EQ(guest_r32(r + kSpTxCount), 512u);
}

TEST_F(SerialDriverTest, ReadsTakeWhatIsWaitingAndWrap) {
  struct Case {
    uint32_t start, count, most;
    uint32_t taken;
  };
  // Start 508 with ten bytes reads 508 to 511 and then 0 to 5, leaving the start at 518 & 511 = 6.
  // A full ring read from 511 brings the start back to 511 with a count of 0.
  const Case cases[] = {{0, 10, 4, 4}, {0, 10, 40, 10}, {508, 10, 10, 10}, {511, 512, 512, 512}, {3, 0, 8, 0}};
  for (const Case& k : cases) {
    SCOPED_TRACE(::testing::Message() << "start " << k.start << " count " << k.count << " most " << k.most);
    const uint32_t r = place_port(1);
    // Seven is odd, so any 256 neighbouring positions hold different values and a read from a
    // wrong nearby offset shows up.
    for (uint32_t i = 0; i < kSerialRingBytes; ++i) guest_w8(r + kSpRxRing + i, static_cast<uint8_t>(i * 7));
    guest_w32(r + kSpRxStart, k.start);
    guest_w32(r + kSpRxCount, k.count);
    EXPECT_EQ(call_routine(kSerialRxAvailable, {1}), k.count);
    EXPECT_EQ(call_routine(kSerialPeek, {1, k.most, kData}), k.taken);
    EXPECT_EQ(guest_r32(r + kSpRxCount), k.count);
    EXPECT_EQ(guest_r32(r + kSpCommand), 0u) << "a peek posts nothing";
    // Wipes what the peek left, so the bytes checked next can only come from the read. It covers
    // 600 bytes so that the guard byte just past a full 512-byte read is also known.
    std::memset(guest_ptr(kData), 0xEE, 600);
    EXPECT_EQ(call_routine(kSerialRead, {1, k.most, kData}), k.taken);
    for (uint32_t i = 0; i < k.taken; ++i)
      ASSERT_EQ(guest_r8(kData + i), static_cast<uint8_t>(((k.start + i) & kSerialRingMask) * 7)) << "byte " << i;
    EXPECT_EQ(guest_r8(kData + k.taken), 0xEEu);
    EXPECT_EQ(guest_r32(r + kSpRxCount), k.count - k.taken);
    EXPECT_EQ(guest_r32(r + kSpRxStart), (k.start + k.taken) & kSerialRingMask);
    EXPECT_EQ(guest_r32(r + kSpCommand), k.taken > 0 ? kSerialCmdService : 0u) << "a read that takes nothing posts nothing";
  }
  const uint32_t r = place_port(1);
  // Asking for six with five waiting must take nothing; the exact read of five that follows
  // succeeds only if the refused one left the count alone.
  guest_w32(r + kSpRxCount, 5);
  EXPECT_EQ(call_routine(kSerialReadExact, {1, 6, kData}), 0u);
  EXPECT_EQ(call_routine(kSerialReadExact, {1, 5, kData}), 5u);
  EXPECT_EQ(guest_r32(r + kSpRxCount), 0u);
}

// A port has a single command word, so posting overwrites whatever the reader has not yet taken. A
// write after a receive flush leaves only the service command, and the purge is not kept beside
// it.
TEST_F(SerialDriverTest, ALaterCommandReplacesOneNotYetTaken) {
  struct Case {
    uint32_t first, second;  // 0 = a flush of that side, else the routine
    uint32_t left;
  };
  const uint32_t r = place_port(2);
  const Case cases[] = {
      {kSerialFlushRx, kSerialWrite, kSerialCmdService},
      {kSerialWrite, kSerialFlushTx, kSerialCmdPurgeTx},
      {kSerialFlushTx, kSerialFlushRx, kSerialCmdPurgeRx},
      {kSerialRead, kSerialFlushRx, kSerialCmdPurgeRx},
  };
  for (const Case& k : cases) {
    guest_w32(r + kSpCommand, 0);
    // A read posts its command only when it takes something, so bytes must be waiting before each
    // pair; an earlier flush or read may have used them up.
    guest_w32(r + kSpRxCount, 4);
    for (uint32_t routine : {k.first, k.second}) {
      if (routine == kSerialWrite || routine == kSerialRead) {
        call_routine(routine, {2, 1, kData});
      } else {
        call_routine(routine, {2});
      }
    }
    EXPECT_EQ(guest_r32(r + kSpCommand), k.left) << std::hex << k.first << " then " << k.second;
  }
}

// The routine stores its bytes at the receive start and also counts them as received, which is why
// an ordinary read gets all three back. The pattern begins 2, 0, 2.
TEST_F(SerialDriverTest, TheFillTestWritesItsPatternFromTheReceiveStart) {
  const uint32_t r = place_port(0);
  call_routine(kSerialFillTest, {0, 3});
  EXPECT_EQ(call_routine(kSerialRead, {0, 3, kData}), 3u);
  EXPECT_EQ(guest_r8(kData), 2u);
  EXPECT_EQ(guest_r8(kData + 1), 0u);
  EXPECT_EQ(guest_r8(kData + 2), 2u);
  // 600 lies outside the 512-byte ring. The routine stops with a fatal message naming the bad
  // start instead of wrapping it.
  guest_w32(r + kSpRxStart, 600);
  EXPECT_NE(fatal_message_of([&] { call_routine(kSerialFillTest, {0, 1}); }).find("receive start 600"), std::string::npos);
}

TEST_F(SerialDriverTest, LineSettingsReachTheDevice) {
  struct Case {
    int32_t rate;
    uint32_t parity, stop, data;
    uint32_t baud;
    uint8_t parity_byte, stop_byte, size_byte;
  };
  // Rates 0, 9 and 16 act as selectors for 50, 9600 and 256000 baud, while 17 and 9600 pass
  // through as plain numbers. The data selector is the size less five, so 3 gives 8 bits. Parity 3
  // becomes 2 (even), parity 2 becomes 0 (none), stop 1 becomes 2 (two stop bits) and stop 2
  // becomes 0 (one).
  const Case cases[] = {
      {16, 0, 0, 3, 256000, 0, 0, 8}, {17, 2, 2, 0, 17, 0, 0, 5}, {9600, 3, 1, 2, 9600, 2, 2, 7},
      {9, 1, 0, 3, 9600, 1, 0, 8},    {0, 0, 0, 1, 50, 0, 0, 6},
  };
  const uint32_t r = place_port(3);
  SerialDevice& d = device_of(r);
  for (const Case& k : cases) {
    SCOPED_TRACE(k.rate);
    // Starting with the low half all ones exposes any flag the routine should clear. The high half
    // must survive, and the low half must end as 0x808C | 0x1011 = 0x909D.
    d.dcb[2] = 0xABCDFFFF;
    EXPECT_NE(call_routine(kSerialConfigure, {3, static_cast<uint32_t>(k.rate), k.parity, k.stop, k.data}), 0u);
    EXPECT_EQ(d.dcb[1], k.baud);
    EXPECT_EQ(d.dcb[2], 0xABCD0000u | 0x808Cu | 0x1011u);
    EXPECT_EQ(d.dcb[4] & 0xFF, 0u) << "XonLim's low byte is left";
    // In a Windows DCB the byte size, parity and stop bits are single bytes at offsets 18, 19 and
    // 20, so they are read bytewise rather than through the dcb words.
    const uint8_t* b = reinterpret_cast<const uint8_t*>(d.dcb);
    EXPECT_EQ(b[18], k.size_byte);
    EXPECT_EQ(b[19], k.parity_byte);
    EXPECT_EQ(b[20], k.stop_byte);
  }
  // Failing to get the state and failing to set it are tried separately. Either way the answer is
  // the error code itself, 87 (ERROR_INVALID_PARAMETER).
  d.get_state_result = 0;
  EXPECT_EQ(call_routine(kSerialConfigure, {3, 9, 0, 0, 3}), 87u);
  EXPECT_EQ(last_error_word(), 87u);
  d.get_state_result = 1;
  d.set_state_result = 0;
  EXPECT_EQ(call_routine(kSerialConfigure, {3, 9, 0, 0, 3}), 87u);
  // Port 4 was never placed. Configuring a closed port is fatal, unlike the transfer and query
  // calls, which answer quietly.
  EXPECT_NE(fatal_message_of([&] { call_routine(kSerialConfigure, {4, 9, 0, 0, 3}); }).find("port 4"), std::string::npos);
}

TEST_F(SerialDriverTest, ControlAndStatusLines) {
  const uint32_t r = place_port(0);
  SerialDevice& d = device_of(r);
  call_routine(kSerialRaiseDtr, {0});
  call_routine(kSerialLowerDtr, {0});
  // 5 and 6 are the Windows escape codes SETDTR and CLRDTR.
  EXPECT_EQ(d.escapes, (std::vector<uint32_t>{5, 6}));
  d.escape_result = 0;
  call_routine(kSerialRaiseDtr, {0});
  EXPECT_EQ(last_error_word(), 31u);
  EXPECT_EQ(call_routine(kSerialCarrier, {0}), 1u);
  // 0x30 is clear-to-send plus data-set-ready without the carrier bit 0x80, so the answer drops to
  // 0 although other lines are up.
  d.modem_status = 0x30;
  EXPECT_EQ(call_routine(kSerialCarrier, {0}), 0u);
  d.status_result = 0;
  EXPECT_EQ(call_routine(kSerialCarrier, {0}), 1u) << "a failed status query answers carrier";
  EXPECT_EQ(call_routine(kSerialCarrier, {5}), 1u) << "a port that is not open answers carrier";
  // The four ring words get different values so that a swapped output pointer shows in the result.
  guest_w32(r + kSpRxStart, 11);
  guest_w32(r + kSpRxCount, 12);
  guest_w32(r + kSpReadPending, 1);
  guest_w32(r + kSpTxStart, 14);
  guest_w32(r + kSpTxCount, 15);
  guest_w32(r + kSpWritePending, 1);
  const uint32_t out = kScratch + 0x100;
  auto status = [&](uint32_t port) {
    // Presetting each output to 0x77 tells a word the routine wrote as 0 from one it never
    // touched.
    for (uint32_t i = 0; i < 6; ++i) guest_w32(out + 4 * i, 0x77);
    call_routine(kSerialStatus, {port, out, out + 4, out + 8, out + 12, out + 16, out + 20});
    std::vector<uint32_t> v;
    for (uint32_t i = 0; i < 6; ++i) v.push_back(guest_r32(out + 4 * i));
    return v;
  };
  EXPECT_EQ(status(0), (std::vector<uint32_t>{11, 12, 1, 14, 15, 1}));
  // For a closed port the starts and counts are zeroed, but the two pending flags are left as the
  // caller had them. A caller must preset those two itself.
  EXPECT_EQ(status(6), (std::vector<uint32_t>{0, 0, 0x77, 0, 0, 0x77}));
}

TEST_F(SerialDriverTest, ClosedPortsAnswerZero) {
  // Port 0 is merely unopened, while 8 and 0xFFFFFFFF are no valid ports at all. These calls give
  // both the same closed answer, whereas opening port 8 is fatal.
  for (uint32_t port : {0u, 7u, 8u, 0xFFFFFFFFu}) {
    SCOPED_TRACE(port);
    EXPECT_EQ(call_routine(kSerialIsOpen, {port}), 0u);
    EXPECT_EQ(call_routine(kSerialTxFree, {port}), 0u);
    EXPECT_EQ(call_routine(kSerialRxAvailable, {port}), 0u);
    EXPECT_EQ(call_routine(kSerialWrite, {port, 4, kData}), 0u);
    EXPECT_EQ(call_routine(kSerialWriteWhole, {port, 4, kData}), 0u);
    EXPECT_EQ(call_routine(kSerialRead, {port, 4, kData}), 0u);
    EXPECT_EQ(call_routine(kSerialReadWait, {port, 4, kData, 100}), 0u);
    EXPECT_EQ(call_routine(kSerialCarrier, {port}), 1u);
  }
  // The length check comes before the closed-port answer: port 0 is not open here, yet asking for
  // 513 bytes, more than the ring can ever hold, is still fatal.
  EXPECT_NE(fatal_message_of([&] { call_routine(kSerialReadWait, {0, 513, kData, 5}); }).find("512"), std::string::npos);
}

// The reader's steps on a placed port.
TEST_F(SerialDriverTest, ReadsAskForTheFreeRoomUpToTheRingsEndOrTheOldestByte) {
  struct Case {
    uint32_t start, count;
    uint32_t offset, length;
  };
  // The read lands at (start + count) & 511 and asks for the smaller of the free room and the
  // distance to the ring's end. Start 100 with 450 waiting gives offset 38 and 62 free. Start 5
  // with 500 waiting has 12 free but only 7 before the end, so it asks for 7.
  const Case cases[] = {{100, 450, 38, 62}, {0, 0, 0, 512}, {200, 0, 200, 312}, {0, 511, 511, 1}, {5, 500, 505, 7}};
  for (const Case& k : cases) {
    SCOPED_TRACE(::testing::Message() << "start " << k.start << " count " << k.count);
    const uint32_t r = place_port(0);
    SerialDevice& d = device_of(r);
    // A pending answer ends the pass after one request, so exactly one offset and length are
    // recorded for each case.
    d.reads.push_back({SerialTransfer::Pending, 0, 0});
    guest_w32(r + kSpRxStart, k.start);
    guest_w32(r + kSpRxCount, k.count);
    guest_w32(r + kSpRxOverlapped, 0x1234);
    call_routine(kSerialStartIo, {r});
    ASSERT_EQ(d.read_asks.size(), 1u);
    EXPECT_EQ(d.read_asks[0], std::make_pair(k.offset, k.length));
    EXPECT_EQ(guest_r32(r + kSpReadPending), 1u);
    EXPECT_EQ(guest_r32(r + kSpRxOverlapped), 0u) << "the OVERLAPPED words are cleared";
  }
}

TEST_F(SerialDriverTest, ReadsThatFinishAtOnceAreCountedAndTheNextOneStarts) {
  const uint32_t r = place_port(0);
  SerialDevice& d = device_of(r);
  d.incoming = {1, 2, 3, 4, 5};
  // Two reads finish at once and the third stays outstanding. Each finished read moves the next
  // request along: 3 bytes turn offset 0, length 512 into 3 and 509, then 2 more give 5 and 507.
  d.reads = {{SerialTransfer::Done, 3, 0}, {SerialTransfer::Done, 2, 0}, {SerialTransfer::Pending, 0, 0}};
  call_routine(kSerialStartIo, {r});
  EXPECT_EQ(guest_r32(r + kSpRxCount), 5u);
  EXPECT_EQ(d.read_asks, (std::vector<std::pair<uint32_t, uint32_t>>{{0, 512}, {3, 509}, {5, 507}}));
  EXPECT_EQ(guest_r32(r + kSpReadPending), 1u);
  // Received bytes can be taken while a further read is still outstanding.
  EXPECT_EQ(call_routine(kSerialRead, {0, 8, kData}), 5u);
  for (uint32_t i = 0; i < 5; ++i) EXPECT_EQ(guest_r8(kData + i), i + 1);
}

// A device that answers every read at once with nothing (a plain file at its end) ends the pass:
// one read per pass, no endless loop.
TEST_F(SerialDriverTest, AReadFinishingAtOnceWithNothingEndsThePass) {
  const uint32_t r = place_port(0);
  SerialDevice& d = device_of(r);
  call_routine(kSerialStartIo, {r});
  EXPECT_EQ(d.read_asks.size(), 1u);
  EXPECT_EQ(guest_r32(r + kSpReadPending), 0u);
  call_routine(kSerialStartIo, {r});
  EXPECT_EQ(d.read_asks.size(), 2u) << "the next pass tries again";
}

TEST_F(SerialDriverTest, ReadErrorsOtherThanPendingStopReadingForThePass) {
  struct Case {
    uint32_t error, pending;
  };
  // 997 is ERROR_IO_PENDING and counts as an outstanding read, and so does a failure with error
  // word 0. 5 (access denied) and 995 (operation aborted) leave no read pending. None of the four
  // causes a second request in the pass.
  for (const Case& k : {Case{0, 1}, Case{997, 1}, Case{5, 0}, Case{995, 0}}) {
    const uint32_t r = place_port(0);
    SerialDevice& d = device_of(r);
    d.reads.push_back({SerialTransfer::Fail, 0, k.error});
    call_routine(kSerialStartIo, {r});
    EXPECT_EQ(d.read_asks.size(), 1u) << k.error;
    EXPECT_EQ(guest_r32(r + kSpReadPending), k.pending) << k.error;
  }
}

TEST_F(SerialDriverTest, WaitingBytesGoOutUpToTheRingsEndThenFromItsStart) {
  const uint32_t r = place_port(0);
  SerialDevice& d = device_of(r);
  d.reads.push_back({SerialTransfer::Pending, 0, 0});
  // The first write stays outstanding and later reports 12 bytes; the second finishes at once with
  // 8. Together they carry the 20 queued bytes across the wrap.
  d.writes = {{SerialTransfer::Pending, 12, 0}, {SerialTransfer::Done, 8, 0}};
  for (uint32_t i = 0; i < 20; ++i) guest_w8(r + kSpTxRing + ((500 + i) & kSerialRingMask), static_cast<uint8_t>(i));
  guest_w32(r + kSpTxStart, 500);
  guest_w32(r + kSpTxCount, 20);
  call_routine(kSerialStartIo, {r});
  EXPECT_EQ(d.write_asks, (std::vector<std::pair<uint32_t, uint32_t>>{{500, 12}}));
  EXPECT_EQ(guest_r32(r + kSpWritePending), 1u);
  // Free room is 512 less this count, so keeping the bytes counted stops a new write from landing
  // on data the device is still sending.
  EXPECT_EQ(guest_r32(r + kSpTxCount), 20u) << "outstanding bytes still count as waiting";
  // Nothing finishes while the write event is clear.
  call_routine(kSerialFinishIo, {r});
  EXPECT_EQ(guest_r32(r + kSpWritePending), 1u);
  signal(guest_r32(r + kSpTxEvent));
  // Only now are the 12 bytes released: the start moves to (500 + 12) & 511 = 0 and the count
  // falls from 20 to 8.
  call_routine(kSerialFinishIo, {r});
  EXPECT_EQ(guest_r32(r + kSpWritePending), 0u);
  EXPECT_EQ(guest_r32(r + kSpTxStart), 0u);
  EXPECT_EQ(guest_r32(r + kSpTxCount), 8u);
  // This write completes inside the start step, so its 8 bytes are released there without an event
  // or a finish step.
  call_routine(kSerialStartIo, {r});
  EXPECT_EQ(d.write_asks.back(), std::make_pair(0u, 8u));
  EXPECT_EQ(guest_r32(r + kSpTxCount), 0u);
  EXPECT_EQ(guest_r32(r + kSpTxStart), 8u);
  std::vector<uint8_t> want;
  for (uint32_t i = 0; i < 20; ++i) want.push_back(static_cast<uint8_t>(i));
  EXPECT_EQ(d.written, want);
}

TEST_F(SerialDriverTest, AnOutstandingReadIsCountedWhenItsEventIsSignalled) {
  const uint32_t r = place_port(0);
  SerialDevice& d = device_of(r);
  d.incoming = {9, 8, 7};
  // The 3 is what the device reports on completion. Nothing is counted while the read is pending,
  // even though the request has been made.
  d.reads.push_back({SerialTransfer::Pending, 3, 0});
  call_routine(kSerialStartIo, {r});
  EXPECT_EQ(guest_r32(r + kSpRxCount), 0u);
  signal(guest_r32(r + kSpRxEvent));
  call_routine(kSerialFinishIo, {r});
  EXPECT_EQ(guest_r32(r + kSpReadPending), 0u);
  EXPECT_EQ(guest_r32(r + kSpRxCount), 3u);
  // An aborted one counts nothing.
  d.incoming = {1, 1};
  d.reads.push_back({SerialTransfer::Pending, 2, 0});
  call_routine(kSerialStartIo, {r});
  // Makes the query for the transfer's result fail. The pending flag must still be cleared, or no
  // later pass would start another read, while the count stays at 3.
  d.overlapped_ok = false;
  signal(guest_r32(r + kSpRxEvent));
  call_routine(kSerialFinishIo, {r});
  EXPECT_EQ(guest_r32(r + kSpReadPending), 0u);
  EXPECT_EQ(guest_r32(r + kSpRxCount), 3u);
}

// No communications device exists: the open fails with the error word 2, the port stays closed,
// the reader thread exists and every later open raises the count again.
TEST_F(SerialDriverTest, WithoutADeviceEveryOpenFails) {
  // The open count rises on a failed open too, so it does not tell how many ports are open;
  // kSerialIsOpen answers that. Error word 2 is ERROR_FILE_NOT_FOUND.
  serial_world().devices_exist = false;
  call_routine(kSerialOpen, {0});
  EXPECT_EQ(call_routine(kSerialIsOpen, {0}), 0u);
  EXPECT_EQ(last_error_word(), 2u);
  EXPECT_EQ(guest_r32(kSerialOpenCount), 1u);
  EXPECT_NE(guest_r32(kSerialReaderRecord + kThreadRecordHandle), 0u);
  EXPECT_NE(guest_r32(kSerialWakeEvent), 0u);
  EXPECT_NE(guest_r32(kSerialPortLock), 0u);
  call_routine(kSerialOpen, {0});
  EXPECT_EQ(guest_r32(kSerialOpenCount), 2u);
  EXPECT_EQ(call_routine(kSerialCarrier, {0}), 1u);
  EXPECT_EQ(call_routine(kSerialRxAvailable, {0}), 0u);
  call_routine(kSerialCloseAll);  // finds no open port
  EXPECT_EQ(guest_r32(kSerialOpenCount), 2u);
  EXPECT_NE(fatal_message_of([&] { call_routine(kSerialOpen, {8}); }).find("no such port 8"), std::string::npos);
}
}  // namespace

namespace {
using namespace serial_test;

// Two ports opened on the scripted device with the reader thread running on the guest scheduler:
// the open's time-outs, a write carried to the device by the reader thread, a received block
// counted into the ring, and the close of both that releases the driver once.
TEST_F(SerialDriverTest, TheReaderThreadCarriesBytesAndCloseAllReleasesTheDriverOnce) {
  // The body runs as a guest thread, so each one-millisecond sleep below gives the reader thread
  // its turn. Checks on the reader's work are valid only after such a sleep.
  run_guest([&](GuestCpuState&) {
    call_routine(kSerialOpen, {0});
    call_routine(kSerialOpen, {1});
    call_routine(kSerialOpen, {1});  // already open: nothing changes
    ASSERT_EQ(guest_r32(kSerialOpenCount), 2u);
    ASSERT_EQ(serial_world().devices.size(), 2u);
    const uint32_t h0 = serial_world().names.at("COM1"), h1 = serial_world().names.at("COM2");
    SerialDevice& d0 = serial_world().devices[h0];
    // In the order of the Windows COMMTIMEOUTS words, only the constant read time-out is set, at
    // 25 ms. A read can therefore end without data, and writes have no time limit.
    EXPECT_EQ(d0.timeouts, (std::vector<uint32_t>{0, 0, 25, 0, 0}));
    // Queued before the first sleep, so the reader's first pass finds a read that stays
    // outstanding on both ports.
    for (uint32_t h : {h0, h1}) serial_world().devices[h].reads.push_back({SerialTransfer::Pending, 0, 0});
    call_routine(kThreadSleepMs, {1});
    EXPECT_EQ(guest_r32(guest_r32(kSerialPortTable) + kSpReadPending), 1u) << "the first pass starts a read";
    fill(kData, 5, 0x61);
    EXPECT_EQ(call_routine(kSerialWriteWhole, {0, 5, kData}), 5u);
    call_routine(kThreadSleepMs, {1});
    EXPECT_EQ(d0.written, (std::vector<uint8_t>{0x61, 0x62, 0x63, 0x64, 0x65}));
    EXPECT_EQ(call_routine(kSerialTxPending, {0}), 0u);
    // The outstanding read finishes with three bytes.
    d0.incoming = {7, 8, 9};
    // The outstanding read was scripted with 0 bytes, so its final size is set here before the
    // event is signalled. The extra pending entry answers the read the reader starts once this one
    // is counted.
    d0.pending_read_bytes = 3;
    d0.reads.push_back({SerialTransfer::Pending, 0, 0});
    const uint32_t record0 = guest_r32(kSerialPortTable);
    signal(guest_r32(record0 + kSpRxEvent));
    call_routine(kThreadSleepMs, {1});
    EXPECT_EQ(call_routine(kSerialRxAvailable, {0}), 3u);
    // Closing the last open port also releases what the ports share, so the table entries, the
    // open count, the wake event and the lock must all read 0 afterwards.
    call_routine(kSerialCloseAll);
    EXPECT_EQ(guest_r32(kSerialPortTable), 0u);
    EXPECT_EQ(guest_r32(kSerialPortTable + 4), 0u);
    EXPECT_EQ(guest_r32(kSerialOpenCount), 0u);
    EXPECT_EQ(guest_r32(kSerialWakeEvent), 0u);
    EXPECT_EQ(guest_r32(kSerialPortLock), 0u);
    // 0x0F joins the four Windows purge flags: abort and clear, for both sending and receiving. It
    // must be the last purge each device sees.
    for (uint32_t h : {h0, h1}) EXPECT_EQ(serial_world().devices[h].purges.back(), 0x0Fu);
    call_routine(kSerialCloseAll);  // the driver is idle: nothing more happens
  });
}
}  // namespace
