// The serial reader thread: one guest thread for every open port. It waits until a transfer
// finishes or a caller posts a command, counts finished transfers into the rings, carries out
// purges and closes, and starts the next overlapped reads into each receive ring's free room and
// writes from each transmit ring.
#include "game/lib/sys/sys_thread.h"
#include "game/link/serial/serial_calls.h"
#include "host/runtime/import_slots.h"
#include "host/runtime/routine.h"

namespace {
constexpr uint32_t kPurgeRx = 0x0A, kPurgeTx = 0x05, kPurgeBoth = 0x0F;
// Room for the wake event plus a receive and a transmit event for each port, the most
// serial_wait_activity can list.
constexpr uint32_t kWaitListCapacity = 1 + 2 * kSerialPortCount;

// Clears the first four words only. In the 32-bit OVERLAPPED layout the event handle is the fifth,
// so it survives from one transfer to the next.
void clear_overlapped(uint32_t overlapped) {
  for (uint32_t i = 0; i < 4; ++i) guest_w32(overlapped + 4 * i, 0);
}

// Finishes one direction's outstanding transfer when its event is signalled; answers the byte
// count it reported as done (0 when it is still outstanding or failed).
uint32_t finish_one(GuestCpuState& c, uint32_t record, uint32_t pending, uint32_t overlapped, uint32_t event,
                    uint32_t count_word) {
  constexpr uint32_t self = kSerialFinishIo;
  // With no transfer outstanding the event's state means nothing, so it is not even tested.
  if (guest_r32(record + pending) != 1) return 0;
  if (call_args(c, kThreadTestEvent, self, {guest_r32(record + event)}) == 0) return 0;
  const uint32_t done = count_word;
  guest_w32(done, 0);
  if (guest_import_call(c, "GetOverlappedResult", self, {guest_r32(record + kSpDevice), record + overlapped, done, 0}) !=
      0) {
    guest_w32(record + pending, 0);
    return guest_r32(done);
  }
  const uint32_t err = guest_import_call(c, "GetLastError", self, {});
  // Still pending keeps the mark for a later pass. Any other error drops it and reports 0 bytes,
  // so the ring counts stay put and serial_start_io may issue the transfer again.
  guest_w32(record + pending, err == kErrorIoPending ? 1 : 0);
  return 0;
}
}  // namespace

// The reader also calls this while it already holds the serial lock, in its command branch, so the
// lock must let its owner take it again.
void serial_finish_io(GuestCpuState& c) {
  constexpr uint32_t self = kSerialFinishIo;
  KeepRegisters keep(c);
  const uint32_t record = arg<0>(c);
  GuestFrame frame(c, 4);
  serial_lock(c, self);
  const int32_t got = static_cast<int32_t>(finish_one(c, record, kSpReadPending, kSpRxOverlapped, kSpRxEvent, frame.at(0)));
  // Received bytes extend the ring's tail, so only the count grows; sent bytes leave from the
  // head, so below the count shrinks and the start moves on, wrapping by the mask.
  if (got > 0) guest_w32(record + kSpRxCount, guest_r32(record + kSpRxCount) + static_cast<uint32_t>(got));
  const int32_t sent = static_cast<int32_t>(finish_one(c, record, kSpWritePending, kSpTxOverlapped, kSpTxEvent, frame.at(0)));
  if (sent > 0) {
    guest_w32(record + kSpTxCount, guest_r32(record + kSpTxCount) - static_cast<uint32_t>(sent));
    guest_w32(record + kSpTxStart, (guest_r32(record + kSpTxStart) + static_cast<uint32_t>(sent)) & kSerialRingMask);
  }
  serial_unlock(c, self);
  ret(c);
}

// Each direction has one OVERLAPPED block, so a new transfer starts only when that direction has
// none pending. Transfers that finish at once are counted here and the loop goes on.
void serial_start_io(GuestCpuState& c) {
  constexpr uint32_t self = kSerialStartIo;
  KeepRegisters keep(c);
  const uint32_t record = arg<0>(c);
  const uint32_t device = guest_r32(record + kSpDevice);
  serial_lock(c, self);
  if (guest_r32(record + kSpReadPending) == 0) {
    while (guest_r32(record + kSpRxCount) < kSerialRingBytes) {
      const uint32_t start = guest_r32(record + kSpRxStart);
      const uint32_t pos = (start + guest_r32(record + kSpRxCount)) & kSerialRingMask;
      // One read covers one unbroken stretch. If the ring held 16 bytes, start 4 and count 5 give
      // pos 9 and end 16, so 7 bytes are asked for; start 14 and count 5 wrap to pos 3 and end 14,
      // so 11.
      const uint32_t end = start <= pos ? kSerialRingBytes : start;
      clear_overlapped(record + kSpRxOverlapped);
      if (guest_import_call(c, "ReadFile", self,
                            {device, record + kSpRxRing + pos, end - pos, record + kSpRxDone, record + kSpRxOverlapped}) != 0) {
        const uint32_t done = guest_r32(record + kSpRxDone);
        // A read that finishes at once with nothing (a device at its end) would be asked again
        // without end: the pass stops reading, and the next pass tries again.
        if (done == 0) break;
        guest_w32(record + kSpRxCount, guest_r32(record + kSpRxCount) + done);
        guest_loop_tick();
        continue;
      }
      const uint32_t err = guest_import_call(c, "GetLastError", self, {});
      // Any other error leaves the mark at 0, and the next pass tries the read again.
      if (err == 0 || err == kErrorIoPending) guest_w32(record + kSpReadPending, 1);
      break;
    }
  }
  if (guest_r32(record + kSpWritePending) == 0) {
    while (static_cast<int32_t>(guest_r32(record + kSpTxCount)) > 0) {
      const uint32_t start = guest_r32(record + kSpTxStart), count = guest_r32(record + kSpTxCount);
      // Stops at the ring's end. With a 16-byte ring, start 14 and count 5 send 2 bytes first,
      // then the remaining 3 from position 0.
      const uint32_t length = start + count <= kSerialRingBytes ? count : kSerialRingBytes - start;
      clear_overlapped(record + kSpTxOverlapped);
      if (guest_import_call(c, "WriteFile", self,
                            {device, record + kSpTxRing + start, length, record + kSpTxDone, record + kSpTxOverlapped}) != 0) {
        const uint32_t done = guest_r32(record + kSpTxDone);
        // A write that took nothing at once makes no progress either: end the pass.
        if (done == 0) break;
        guest_w32(record + kSpTxCount, count - done);
        guest_w32(record + kSpTxStart, (start + done) & kSerialRingMask);
      } else {
        const uint32_t err = guest_import_call(c, "GetLastError", self, {});
        // A failed write leaves start and count alone, so its bytes stay queued for a later pass.
        if (err != 0 && err != kErrorIoPending) break;
        guest_w32(record + kSpWritePending, 1);
      }
      if (guest_r32(record + kSpWritePending) == 1) break;
      guest_loop_tick();
    }
  }
  serial_unlock(c, self);
  ret(c);
}

// Waits on the wake event and the event of each pending transfer. Which one fired is not passed
// on, because the reader looks at every open port anyway.
void serial_wait_activity(GuestCpuState& c) {
  constexpr uint32_t self = kSerialWaitActivity;
  KeepRegisters keep(c);
  GuestFrame frame(c, 4 * kWaitListCapacity);
  const uint32_t list = frame.at(0);
  uint32_t n = 0;
  // Always listed, so a posted command can end the wait even when no transfer is pending.
  guest_w32(list + 4 * n++, guest_r32(kSerialWakeEvent));
  for (uint32_t port = 0; port < kSerialPortCount; ++port) {
    const uint32_t record = serial_record(port);
    if (record == 0) continue;
    if (guest_r32(record + kSpReadPending) == 1) guest_w32(list + 4 * n++, guest_r32(record + kSpRxEvent));
    if (guest_r32(record + kSpWritePending) == 1) guest_w32(list + 4 * n++, guest_r32(record + kSpTxEvent));
  }
  call_args(c, kThreadWaitAny, self, {n, list});
  ret(c);
}

// Never returns. For each open port the order is finish, command, then start, so new transfers see
// up-to-date counts.
void serial_reader_main(GuestCpuState& c) {
  constexpr uint32_t self = kSerialReaderMain;
  KeepRegisters keep(c);
  for (;;) {
    call_args(c, kSerialWaitActivity, self, {});
    for (uint32_t port = 0; port < kSerialPortCount; ++port) {
      const uint32_t record = serial_record(port);
      if (record == 0) continue;
      call_args(c, kSerialFinishIo, self, {record});
      if (guest_r32(record + kSpCommand) != 0) {
        serial_lock(c, self);
        // Read again under the lock, since the test above was made without it.
        const uint32_t command = guest_r32(record + kSpCommand);
        const uint32_t device = guest_r32(record + kSpDevice);
        if (command == kSerialCmdPurgeRx) {
          guest_import_call(c, "PurgeComm", self, {device, kPurgeRx});
          call_args(c, kSerialFinishIo, self, {record});
          // Reset only after serial_finish_io, which could otherwise add a finished read's bytes
          // to the emptied ring.
          guest_w32(record + kSpRxStart, 0);
          guest_w32(record + kSpRxCount, 0);
        } else if (command == kSerialCmdPurgeTx) {
          guest_import_call(c, "PurgeComm", self, {device, kPurgeTx});
          call_args(c, kSerialFinishIo, self, {record});
          guest_w32(record + kSpTxStart, 0);
          guest_w32(record + kSpTxCount, 0);
        }
        if (command == kSerialCmdClose) {
          guest_import_call(c, "PurgeComm", self, {device, kPurgeBoth});
          call_args(c, kSerialFinishIo, self, {record});
          guest_import_call(c, "CloseHandle", self, {device});
          call_args(c, kThreadCloseHandle, self, {guest_r32(record + kSpRxEvent)});
          call_args(c, kThreadCloseHandle, self, {guest_r32(record + kSpTxEvent)});
          guest_w32(record + kSpCommand, 0);
          // The table entry goes last, once the device and both events are closed.
          guest_w32(kSerialPortTable + 4 * port, 0);
        } else {
          guest_w32(record + kSpCommand, 0);
        }
        serial_unlock(c, self);
      }
      // Looked up afresh, because a close has just emptied this port's entry and its handles must
      // not be used again.
      if (serial_record(port) != 0) call_args(c, kSerialStartIo, self, {record});
      guest_loop_tick();
    }
    guest_loop_tick();
  }
}
