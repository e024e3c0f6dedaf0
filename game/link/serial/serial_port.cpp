// The serial port driver's caller side: the port table and its lock, opening and closing, line
// settings, the control and status lines, and the operations that move bytes between the caller
// and a port's rings. Transfers to and from the devices are the reader thread's
// (serial_reader.cpp); callers post a command word that wakes it.
#include "game/lib/crt/crt_io.h"
#include "game/lib/sys/sys_diag.h"
#include "game/lib/sys/sys_mem.h"
#include "game/lib/sys/sys_thread.h"
#include "game/lib/sys/sys_tick.h"
#include "game/lib/sys/sys_util.h"
#include "game/link/serial/serial_calls.h"
#include "host/runtime/import_slots.h"
#include "host/runtime/routine.h"

namespace {
// Keeps the table of open ports and moves bytes between callers and the rings under one shared
// lock. The first open creates the lock, the wake event and the reader thread, and the last close
// removes them, so the byte, count and control-line routines look the port up before they touch
// the lock and again once they hold it. Changes to a ring are followed by a posted command that
// lets the reader act on them. Posting takes the lock again while the caller already holds it, so
// the lock must admit its owner more than once.
constexpr uint32_t kDcbBytes = 28, kDcbBaudRate = 4, kDcbFlags = 8, kDcbByteSize = 18, kDcbParity = 19;
constexpr uint32_t kDcbStopBits = 20;
// In the Win32 COMMTIMEOUTS structure, five 4-byte words, offset 8 is ReadTotalTimeoutConstant.
constexpr uint32_t kCommTimeoutsBytes = 20, kCommTimeoutsReadConstant = 8;
constexpr uint32_t kEscapeSetDtr = 5, kEscapeClearDtr = 6;
constexpr uint32_t kModemStatusCarrier = 0x80;

uint32_t serial_port_arg(GuestCpuState& c) { return arg<0>(c); }

// Copies `n` bytes out of a ring from `start` (wrapping at its end) to `destination`.
void ring_copy_out(GuestCpuState& c, uint32_t ring, uint32_t start, uint32_t n, uint32_t destination, uint32_t self) {
  // Splits a copy that runs past the ring's end: start 500 with n 20 copies 12 bytes from offset
  // 500, then 8 from offset 0. Expects start below 512 and n at most 512.
  const uint32_t first = start + n <= kSerialRingBytes ? n : kSerialRingBytes - start;
  if (first > 0) call_args(c, kMemMove, self, {ring + start, destination, first});
  if (n > first) call_args(c, kMemMove, self, {ring, destination + first, n - first});
}

// Answers the ring operations for a port that is not open: 0.
bool serial_answer_closed(GuestCpuState& c, uint32_t record) {
  // Sets just eax; the calling routine still has to execute its own ret.
  if (record != 0) return false;
  c.eax = 0;
  return true;
}

// The body of the ring-count queries, under the lock.
void serial_count_query(GuestCpuState& c, uint32_t self, uint32_t (*answer)(uint32_t record)) {
  KeepRegisters keep(c);
  const uint32_t port = serial_port_arg(c);
  // Tested before locking because the lock exists only while the driver is in use; a closed port
  // answers 0 without touching it.
  if (serial_record(port) == 0) {
    c.eax = 0;
    ret(c);
    return;
  }
  serial_lock(c, self);
  // Looked up again because the port may have closed while this thread waited for the lock.
  const uint32_t record = serial_record(port);
  const uint32_t v = record != 0 ? answer(record) : 0;
  serial_unlock(c, self);
  // Set after the unlock call, which uses eax for its own answer.
  c.eax = v;
  ret(c);
}

// Shared body of the two DTR routines. It reads the port from the guest stack and executes the ret
// itself, so the wrappers add nothing after it. The answer is 0 whether or not the device call
// succeeds.
void serial_escape(GuestCpuState& c, uint32_t function, uint32_t self) {
  KeepRegisters keep(c);
  const uint32_t port = serial_port_arg(c);
  if (serial_record(port) != 0) {
    serial_lock(c, self);
    const uint32_t record = serial_record(port);
    if (record != 0 &&
        guest_import_call(c, "EscapeCommFunction", self, {guest_r32(record + kSpDevice), function}) == 0) {
      call(c, kDiagTakeOsError, self);
    }
    serial_unlock(c, self);
  }
  c.eax = 0;
  ret(c);
}

// Waits (running the service tick) until `ready` holds for the port, it closes, or the deadline
// passes (no deadline when `timed` is false).
template <typename Ready>
void serial_wait_for(GuestCpuState& c, uint32_t port, bool timed, uint32_t deadline, uint32_t self, Ready ready) {
  // The lock is not held here, so the reader can go on filling the ring while this loop polls the
  // count. The record is fetched anew on each pass, which is how a close during the wait is
  // noticed.
  for (;;) {
    const uint32_t record = serial_record(port);
    if (record == 0 || ready(record)) return;
    // The signed difference still works when the tick counter wraps: now 5 against deadline
    // 0xFFFFFFFE gives 7, so the time is up.
    if (timed && static_cast<int32_t>(call_args(c, kTickNow, self, {}) - deadline) >= 0) return;
    call_args(c, kTickService, self, {0});
    guest_loop_tick();
  }
}
}  // namespace

void serial_post_command(GuestCpuState& c) {
  constexpr uint32_t self = kSerialPostCommand;
  KeepRegisters keep(c);
  const uint32_t port = arg<0>(c), command = arg<1>(c);
  serial_lock(c, self);
  const uint32_t record = serial_record(port);
  if (record != 0) {
    // The command is stored before the event is set, so that the woken reader finds it. A record
    // has one command word, so a newer command replaces the one stored there.
    guest_w32(record + kSpCommand, command);
    call_args(c, kThreadSetEvent, self, {kSerialReaderRecord, guest_r32(kSerialWakeEvent)});
  }
  serial_unlock(c, self);
  ret(c);
}

void serial_open(GuestCpuState& c) {
  constexpr uint32_t self = kSerialOpen;
  KeepRegisters keep(c);
  const uint32_t port = arg<0>(c);
  if (port >= kSerialPortCount) call_args(c, kDiagFatal, self, {kSerialMsgBadPort, port});
  // Opening a port that is already open changes nothing and does not raise the open count, so one
  // close is enough to undo it.
  if (serial_record(port) != 0) {
    ret(c);
    return;
  }
  const int32_t count = static_cast<int32_t>(guest_r32(kSerialOpenCount));
  guest_w32(kSerialOpenCount, static_cast<uint32_t>(count + 1));
  if (count == 0) {
    // Registers the close of every port for normal program exit. If the ports were already closed
    // by then, each serial_close returns at its first test.
    c.eax = kSerialCloseAll;
    push(c, self);
    rt_atexit(c);
    // The event and the lock are made before the thread, so both exist when the reader starts to
    // run.
    guest_w32(kSerialWakeEvent, call_args(c, kThreadCreateEvent, self, {}));
    guest_w32(kSerialPortLock, call_args(c, kThreadCreateMutex, self, {}));
    if (call_args(c, kThreadCreate, self, {kSerialReaderMain, 0, 2, 0xFFFFFFFFu, kSerialReaderRecord}) == 0) {
      // Without a reader no transfer could take place, so the set-up is undone; with the count
      // back at 0 the next open tries all of it again.
      call_args(c, kThreadCloseHandle, self, {guest_r32(kSerialWakeEvent)});
      call_args(c, kThreadCloseHandle, self, {guest_r32(kSerialPortLock)});
      guest_w32(kSerialOpenCount, guest_r32(kSerialOpenCount) - 1);
      ret(c);
      return;
    }
  }
  GuestFrame frame(c, kSerialNameBytes + kCommTimeoutsBytes);
  const uint32_t name = frame.at(0);
  const uint32_t timeouts = frame.at(kSerialNameBytes);
  call_args(c, kRtSprintf, self, {name, kSerialNamePattern, port + 1});
  // Opens an existing device for reading and writing, unshared, with FILE_FLAG_OVERLAPPED, which
  // the record's overlapped transfers need. Ports count from 0 but device names from 1, so port 0
  // is formatted as 1.
  const uint32_t device = guest_import_call(c, "CreateFileA", self, {name, 0xC0000000u, 0, 0, 3, 0x40000080u, 0});
  if (device == 0xFFFFFFFFu) {
    call(c, kDiagTakeOsError, self);
    ret(c);
    return;
  }
  const uint32_t record = call_args(c, kMemAlloc, self, {name, kSerialPortBytes, guest_r32(kSerialAllocFlags)});
  guest_w32(record + kSpReadPending, 0);
  guest_w32(record + kSpDevice, device);
  // Both events are manual-reset and start unsignalled, the kind overlapped transfers use.
  guest_w32(record + kSpRxEvent, guest_import_call(c, "CreateEventA", self, {0, 1, 0, 0}));
  guest_w32(record + kSpTxEvent, guest_import_call(c, "CreateEventA", self, {0, 1, 0, 0}));
  guest_w32(record + kSpCommand, 0);
  // Zero starts and counts make both rings empty; their bytes can stay as allocated, since readers
  // go by the count.
  for (uint32_t field : {kSpRxStart, kSpRxCount, kSpWritePending, kSpTxStart, kSpTxCount}) guest_w32(record + field, 0);
  call_args(c, kMemClear, self, {timeouts, kCommTimeoutsBytes});
  // With the other words 0, a device read ends after at most 25 ms with whatever has arrived, and
  // writes have no time limit.
  guest_w32(timeouts + kCommTimeoutsReadConstant, kSerialReadTimeoutMs);
  if (guest_import_call(c, "SetCommTimeouts", self, {device, timeouts}) == 0) call(c, kDiagTakeOsError, self);
  // The table entry goes in last: a nonzero entry means an open port to the other routines, so the
  // record must be complete by then. The service command then sets the reader to work on it.
  guest_w32(kSerialPortTable + 4 * port, record);
  call_args(c, kSerialPostCommand, self, {port, kSerialCmdService});
  ret(c);
}

void serial_is_open(GuestCpuState& c) {
  c.eax = serial_record(arg<0>(c)) != 0 ? 1 : 0;
  ret(c);
}

// The port must already be open: the lock is taken without a first look at the table, and a
// missing record is fatal here instead of answering 0.
void serial_configure(GuestCpuState& c) {
  constexpr uint32_t self = kSerialConfigure;
  KeepRegisters keep(c);
  const uint32_t port = arg<0>(c);
  const int32_t rate = arg<1, int32_t>(c);
  const uint32_t parity = arg<2>(c), stop = arg<3>(c), data = arg<4>(c);
  serial_lock(c, self);
  const uint32_t record = serial_record(port);
  if (record == 0) call_args(c, kDiagFatal, self, {kSerialMsgConfigure, port});
  const uint32_t device = guest_r32(record + kSpDevice);
  GuestFrame frame(c, kDcbBytes);
  const uint32_t dcb = frame.at(0);
  uint32_t answer;
  if (guest_import_call(c, "GetCommState", self, {device, dcb}) == 0) {
    call(c, kDiagTakeOsError, self);
    answer = c.eax;
  } else {
    const uint32_t flags = guest_r32(dcb + kDcbFlags);
    // Keeps the CTS and DSR output flow settings, then sets binary mode and holds DTR and RTS on.
    // XON/XOFF and null stripping are cleared, as they would take bytes out of binary data.
    guest_w32(dcb + kDcbFlags, (flags & 0xFFFF0000u) | (flags & 0x808Cu) | 0x1011u);
    // A choice of 16 or less indexes the rate table (as a signed index); a larger one is the rate.
    const uint32_t bits = rate <= 16 ? guest_r32(kSerialRateTable + 4 * static_cast<uint32_t>(rate))
                                     : static_cast<uint32_t>(rate);
    guest_w32(dcb + kDcbBaudRate, bits);
    // The data argument counts up from five bits, so 3 means 8 data bits.
    guest_w8(dcb + kDcbByteSize, static_cast<uint8_t>((data & 0xFF) + 5));
    guest_w8(dcb + kDcbStopBits, stop == 1 ? 2 : 0);
    // Argument 3 becomes the DCB's even parity (2), 1 stays odd (1) and other values mean none.
    // Likewise a stop argument of 1 selects two stop bits, code 2, and others one.
    guest_w8(dcb + kDcbParity, parity == 3 ? 2 : parity == 1 ? 1 : 0);
    answer = guest_import_call(c, "SetCommState", self, {device, dcb});
    if (answer == 0) {
      call(c, kDiagTakeOsError, self);
      answer = c.eax;
    }
  }
  serial_unlock(c, self);
  c.eax = answer;
  ret(c);
}

// Has no effect; neither argument is read.
void serial_set_option(GuestCpuState& c) { ret(c); }

// The ring is not emptied here. The purge is left to the reader, so a count asked for straight
// afterwards may still include the old bytes.
void serial_flush_rx(GuestCpuState& c) {
  KeepRegisters keep(c);
  const uint32_t port = arg<0>(c);
  if (serial_record(port) != 0) call_args(c, kSerialPostCommand, kSerialFlushRx, {port, kSerialCmdPurgeRx});
  ret(c);
}

void serial_flush_tx(GuestCpuState& c) {
  KeepRegisters keep(c);
  const uint32_t port = arg<0>(c);
  if (serial_record(port) != 0) call_args(c, kSerialPostCommand, kSerialFlushTx, {port, kSerialCmdPurgeTx});
  ret(c);
}

void serial_raise_dtr(GuestCpuState& c) { serial_escape(c, kEscapeSetDtr, kSerialRaiseDtr); }
void serial_lower_dtr(GuestCpuState& c) { serial_escape(c, kEscapeClearDtr, kSerialLowerDtr); }

// A closed port answers 0, the same as a full ring; callers that must tell them apart need
// serial_is_open.
void serial_tx_free(GuestCpuState& c) {
  serial_count_query(c, kSerialTxFree, [](uint32_t r) { return kSerialRingBytes - guest_r32(r + kSpTxCount); });
}
void serial_tx_pending(GuestCpuState& c) {
  serial_count_query(c, kSerialTxPending, [](uint32_t r) { return guest_r32(r + kSpTxCount); });
}
void serial_rx_available(GuestCpuState& c) {
  serial_count_query(c, kSerialRxAvailable, [](uint32_t r) { return guest_r32(r + kSpRxCount); });
}

void serial_write(GuestCpuState& c) {
  constexpr uint32_t self = kSerialWrite;
  KeepRegisters keep(c);
  const uint32_t port = arg<0>(c), length = arg<1>(c), data = arg<2>(c);
  if (serial_answer_closed(c, serial_record(port))) {
    ret(c);
    return;
  }
  serial_lock(c, self);
  uint32_t n = 0;
  if (const uint32_t record = serial_record(port); record != 0) {
    const uint32_t count = guest_r32(record + kSpTxCount);
    // Takes what fits: with 500 bytes queued and a length of 20, n is 12. The caller has to
    // compare the answer with its length and send the rest later.
    n = count + length <= kSerialRingBytes ? length : kSerialRingBytes - count;
    // The free space begins where the queued bytes end: start 300 with 400 queued gives 700,
    // masked to 188. A copy from there may wrap, hence the two moves below.
    const uint32_t tail = (guest_r32(record + kSpTxStart) + count) & kSerialRingMask;
    const uint32_t ring = record + kSpTxRing;
    const uint32_t first = tail + n <= kSerialRingBytes ? n : kSerialRingBytes - tail;
    if (first > 0) call_args(c, kMemMove, self, {data, ring + tail, first});
    if (n > first) call_args(c, kMemMove, self, {data + first, ring, n - first});
    // A write only extends the count; the start of the queued bytes stays where it is.
    guest_w32(record + kSpTxCount, count + n);
    call_args(c, kSerialPostCommand, self, {port, kSerialCmdService});
  }
  serial_unlock(c, self);
  c.eax = n;
  ret(c);
}

// Queues all of the data or none. The lock is held over both the room check and the write, so
// another writer cannot use up the room in between. A length above 512 can never fit and answers
// 0.
void serial_write_whole(GuestCpuState& c) {
  constexpr uint32_t self = kSerialWriteWhole;
  KeepRegisters keep(c);
  const uint32_t port = arg<0>(c), length = arg<1>(c), data = arg<2>(c);
  if (serial_answer_closed(c, serial_record(port))) {
    ret(c);
    return;
  }
  serial_lock(c, self);
  uint32_t n = 0;
  if (call_args(c, kSerialTxFree, self, {port}) >= length) n = call_args(c, kSerialWrite, self, {port, length, data});
  serial_unlock(c, self);
  c.eax = n;
  ret(c);
}

void serial_write_wait(GuestCpuState& c) {
  constexpr uint32_t self = kSerialWriteWait;
  KeepRegisters keep(c);
  const uint32_t port = arg<0>(c), length = arg<1>(c), data = arg<2>(c), ticks = arg<3>(c);
  if (serial_answer_closed(c, serial_record(port))) {
    ret(c);
    return;
  }
  const uint32_t deadline = call_args(c, kTickNow, self, {}) + ticks;
  // Locks just long enough to read the count, leaving the lock free between polls so that the ring
  // can drain during the wait.
  auto free_room = [&]() {
    serial_lock(c, self);
    const uint32_t record = serial_record(port);
    const uint32_t room = record != 0 ? kSerialRingBytes - guest_r32(record + kSpTxCount) : 0;
    serial_unlock(c, self);
    return room;
  };
  for (;;) {
    if (free_room() >= length) break;
    if (static_cast<int32_t>(call_args(c, kTickNow, self, {}) - deadline) >= 0) break;
    call_args(c, kTickService, self, {0});
    guest_loop_tick();
  }
  serial_lock(c, self);
  uint32_t n = 0;
  const uint32_t record = serial_record(port);
  // Reached after a timeout as well, and the room may have changed since the last poll, so it is
  // checked again under the lock that also covers the write. If it is still too small, nothing is
  // queued and the answer is 0.
  if (record != 0 && kSerialRingBytes - guest_r32(record + kSpTxCount) >= length)
    n = call_args(c, kSerialWrite, self, {port, length, data});
  serial_unlock(c, self);
  c.eax = n;
  ret(c);
}

namespace {
// serial_peek and serial_read: copies up to `most` received bytes; `take` removes them.
void serial_take(GuestCpuState& c, bool take, uint32_t self) {
  KeepRegisters keep(c);
  const uint32_t port = arg<0>(c), most = arg<1>(c), destination = arg<2>(c);
  if (serial_answer_closed(c, serial_record(port))) {
    ret(c);
    return;
  }
  serial_lock(c, self);
  uint32_t n = 0;
  if (const uint32_t record = serial_record(port); record != 0) {
    const uint32_t count = guest_r32(record + kSpRxCount), start = guest_r32(record + kSpRxStart);
    // Asking for more than has arrived is not an error; the answer says how many bytes were
    // copied, possibly 0.
    n = most < count ? most : count;
    ring_copy_out(c, record + kSpRxRing, start, n, destination, self);
    // Taking moves the start past the copied bytes, wrapping it: start 500 and n 20 give 8. The
    // service command tells the reader there is room again. A peek skips all this, so the next
    // call returns the same bytes.
    if (take && n > 0) {
      guest_w32(record + kSpRxCount, count - n);
      guest_w32(record + kSpRxStart, (start + n) & kSerialRingMask);
      call_args(c, kSerialPostCommand, self, {port, kSerialCmdService});
    }
  }
  serial_unlock(c, self);
  c.eax = n;
  ret(c);
}
}  // namespace

void serial_peek(GuestCpuState& c) { serial_take(c, false, kSerialPeek); }
void serial_read(GuestCpuState& c) { serial_take(c, true, kSerialRead); }

// Reads exactly count bytes or leaves the ring alone. An answer of 0 covers both a closed port and
// too few bytes. Holding the lock over check and read keeps another caller from taking bytes in
// between.
void serial_read_exact(GuestCpuState& c) {
  constexpr uint32_t self = kSerialReadExact;
  KeepRegisters keep(c);
  const uint32_t port = arg<0>(c), count = arg<1>(c), destination = arg<2>(c);
  if (serial_answer_closed(c, serial_record(port))) {
    ret(c);
    return;
  }
  serial_lock(c, self);
  uint32_t n = 0;
  const uint32_t record = serial_record(port);
  if (record != 0 && guest_r32(record + kSpRxCount) >= count) n = call_args(c, kSerialRead, self, {port, count, destination});
  serial_unlock(c, self);
  c.eax = n;
  ret(c);
}

void serial_read_wait(GuestCpuState& c) {
  constexpr uint32_t self = kSerialReadWait;
  KeepRegisters keep(c);
  const uint32_t port = arg<0>(c), count = arg<1>(c), destination = arg<2>(c), ticks = arg<3>(c);
  // The ring holds 512 bytes, so a larger count could never be reached.
  if (count > kSerialRingBytes) call_args(c, kDiagFatal, self, {kSerialMsgReadCount, kSerialRingBytes});
  if (serial_answer_closed(c, serial_record(port))) {
    ret(c);
    return;
  }
  const uint32_t deadline = call_args(c, kTickNow, self, {}) + ticks;
  serial_wait_for(c, port, true, deadline, self, [count](uint32_t r) { return guest_r32(r + kSpRxCount) >= count; });
  // Runs after a timeout too, so the answer can be short: waiting for 10 bytes with 6 received
  // returns those 6 and removes them from the ring.
  c.eax = call_args(c, kSerialRead, self, {port, count, destination});
  ret(c);
}

// Waits without a deadline, until count bytes have arrived or the port closes. The count must be
// at most 512, the most the ring can hold.
void serial_read_blocking(GuestCpuState& c) {
  constexpr uint32_t self = kSerialReadBlocking;
  KeepRegisters keep(c);
  const uint32_t port = arg<0>(c), count = arg<1>(c), destination = arg<2>(c);
  if (serial_answer_closed(c, serial_record(port))) {
    ret(c);
    return;
  }
  serial_wait_for(c, port, false, 0, self, [count](uint32_t r) { return guest_r32(r + kSpRxCount) >= count; });
  c.eax = call_args(c, kSerialRead, self, {port, count, destination});
  ret(c);
}

void serial_carrier(GuestCpuState& c) {
  constexpr uint32_t self = kSerialCarrier;
  KeepRegisters keep(c);
  const uint32_t port = arg<0>(c);
  // Only a successful query with the carrier bit clear gives 0; a closed port or a failed query
  // answers 1.
  uint32_t answer = 1;
  if (serial_record(port) != 0) {
    serial_lock(c, self);
    if (const uint32_t record = serial_record(port); record != 0) {
      GuestFrame frame(c, 4);
      const uint32_t status = frame.at(0);
      guest_w32(status, 0);
      if (guest_import_call(c, "GetCommModemStatus", self, {guest_r32(record + kSpDevice), status}) != 0) {
        answer = (guest_r32(status) & kModemStatusCarrier) != 0 ? 1 : 0;
      } else {
        call(c, kDiagTakeOsError, self);
      }
    }
    serial_unlock(c, self);
  }
  c.eax = answer;
  ret(c);
}

void serial_status(GuestCpuState& c) {
  constexpr uint32_t self = kSerialStatus;
  KeepRegisters keep(c);
  const uint32_t port = arg<0>(c);
  uint32_t out[6];
  // Offset 8 skips the return address and the port argument, so the six output addresses follow in
  // order.
  for (uint32_t i = 0; i < 6; ++i) out[i] = guest_r32(c.esp + 8 + 4 * i);
  if (serial_record(port) == 0) {
    // For a closed port the starts and counts become 0, but the two pending outputs, 2 and 5, are
    // left unwritten, so a caller must preset them if it reads them.
    for (uint32_t i : {0u, 1u, 3u, 4u}) guest_w32(out[i], 0);
    ret(c);
    return;
  }
  serial_lock(c, self);
  const uint32_t record = serial_record(port);
  if (record != 0) {
    const uint32_t fields[6] = {kSpRxStart, kSpRxCount, kSpReadPending, kSpTxStart, kSpTxCount, kSpWritePending};
    for (uint32_t i = 0; i < 6; ++i) guest_w32(out[i], guest_r32(record + fields[i]));
  } else {
    for (uint32_t i : {0u, 1u, 3u, 4u}) guest_w32(out[i], 0);
  }
  serial_unlock(c, self);
  ret(c);
}

void serial_fill_test(GuestCpuState& c) {
  constexpr uint32_t self = kSerialFillTest;
  KeepRegisters keep(c);
  const uint32_t port = arg<0>(c);
  uint32_t n = arg<1>(c);
  if (n > kSerialRingBytes) n = kSerialRingBytes;
  if (serial_record(port) != 0) {
    serial_lock(c, self);
    if (const uint32_t record = serial_record(port); record != 0) {
      uint32_t pos = guest_r32(record + kSpRxStart);
      if (pos > kSerialRingMask) call_args(c, kDiagFatal, self, {kSerialMsgFillStart, pos});
      // Raises the receive count to cover the pattern but does not lower it, so any bytes received
      // beyond n stay queued.
      if (guest_r32(record + kSpRxCount) < n) guest_w32(record + kSpRxCount, n);
      while (n > 0) {
        n -= 1;
        // Each byte mixes its ring position with the bytes still to go: from position 0 with n 3
        // the values are 2, 0, 2.
        guest_w8(record + kSpRxRing + pos, static_cast<uint8_t>(pos ^ n));
        pos = (pos + 1) & kSerialRingMask;
        guest_loop_tick();
      }
      call_args(c, kSerialPostCommand, self, {port, kSerialCmdService});
    }
    serial_unlock(c, self);
  }
  ret(c);
}

void serial_close(GuestCpuState& c) {
  constexpr uint32_t self = kSerialClose;
  KeepRegisters keep(c);
  const uint32_t port = arg<0>(c);
  // With no lock or no open port there is nothing to close, and the lock must not be used. This is
  // also the path taken by an exit-time close after everything has been shut.
  if (guest_r32(kSerialPortLock) == 0 || guest_r32(kSerialOpenCount) == 0) {
    ret(c);
    return;
  }
  serial_lock(c, self);
  const uint32_t record = serial_record(port);
  if (record != 0) call_args(c, kSerialPostCommand, self, {port, kSerialCmdClose});
  // The lock is released before the wait below, so that the reader can take it to finish the
  // close.
  serial_unlock(c, self);
  if (record == 0) {
    ret(c);
    return;
  }
  // Nothing in this routine clears the table entry; the loop relies on the reader doing so in
  // answer to the close command.
  while (serial_record(port) != 0) {
    call_args(c, kThreadSleepMs, self, {1});
    guest_loop_tick();
  }
  // The record is freed only once its table entry is 0, when lookups can no longer find it. The
  // address was saved earlier because the table no longer holds it.
  call_args(c, kMemFree, self, {record});
  const uint32_t count = guest_r32(kSerialOpenCount) - 1;
  guest_w32(kSerialOpenCount, count);
  // The last close stops the reader before closing the event and the lock it works with. Zeroing
  // both words makes later closes return at the first test.
  if (count == 0) {
    call_args(c, kThreadTerminate, self, {kSerialReaderRecord});
    call_args(c, kThreadCloseHandle, self, {guest_r32(kSerialWakeEvent)});
    call_args(c, kThreadCloseHandle, self, {guest_r32(kSerialPortLock)});
    guest_w32(kSerialWakeEvent, 0);
    guest_w32(kSerialPortLock, 0);
  }
  ret(c);
}

// Goes through all eight numbers whatever is open. Once the last open port is gone, the remaining
// calls return at once.
void serial_close_all(GuestCpuState& c) {
  KeepRegisters keep(c);
  for (uint32_t port = 0; port < kSerialPortCount; ++port) {
    call_args(c, kSerialClose, kSerialCloseAll, {port});
    guest_loop_tick();
  }
  ret(c);
}
