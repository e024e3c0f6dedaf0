// The network log: a ring of 64-byte records written without formatting, an optional echo of
// each record on the debug text screen, and a dump of the ring as text that stops the log.
#include <cstdint>

#include "game/link/transport/transport_neighbours.h"
#include "game/link/transport/transport_routines.h"
#include "game/link/transport/transport_stand_in.h"
#include "host/runtime/dispatch.h"
#include "host/runtime/guest_memory.h"
#include "host/runtime/routine.h"

namespace {
// At 64 bytes a record this caps the ring at 4 MiB, so the size multiplied out in xport_log_start
// cannot overflow 32 bits.
constexpr uint32_t kNetLogMostRecords = 0x10000;  // what a start may ask for
constexpr uint32_t kNetLogMemFlags = 32;

// The mutex handle is read from guest memory on each call, and `from` names the routine on whose
// behalf the call is made. Every lock here is paired with netlog_unlock in the same routine.
void netlog_lock(GuestCpuState& c, uint32_t from) {
  call_args(c, kThreadLockMutex, from, {guest_r32(kNetLogMutex)});
}
void netlog_unlock(GuestCpuState& c, uint32_t from) {
  call_args(c, kThreadUnlockMutex, from, {guest_r32(kNetLogMutex)});
}

// Length of a guest text, counted no further than `most`.
uint32_t netlog_text_length(uint32_t text, uint32_t most) {
  // The bound is tested before the byte is read, so a text without a terminator is never read past
  // `most` bytes.
  uint32_t n = 0;
  while (n < most && guest_r8(text + n) != 0) ++n;
  return n;
}

uint32_t netlog_alert_text(uint32_t flags) {
  return (flags & kNetLogFlagAlert) != 0 ? kNetLogAlertText : kNetLogQuietText;
}

// file_stream_write(record, bytes, count).
void netlog_write(GuestCpuState& c, uint32_t stream, uint32_t bytes, uint32_t count) {
  // This routine takes its arguments in registers, not on the stack as the call_args ones do.
  c.eax = stream;
  c.edx = bytes;
  c.ebx = count;
  call(c, kFileStreamWrite, kXportLogDump);
}
void netlog_write_text(GuestCpuState& c, uint32_t stream, uint32_t text) {
  netlog_write(c, stream, text, netlog_text_length(text, 0xFFFF));
}

// One record as one line: head, code, text, separator, data bytes, line end.
void netlog_dump_record(GuestCpuState& c, uint32_t stream, uint32_t record, uint32_t line, uint32_t text_copy,
                        uint32_t code_bytes) {
  const uint32_t flags = guest_r8(record + kNetLogFlags);
  const uint32_t channel = guest_r8(record + kNetLogChannel);
  const uint32_t tick = guest_r32(record + kNetLogTick);
  if (channel != 0) {
    call_args(c, kRtSprintf, kXportLogDump, {line, kNetLogHeadChannel, tick, netlog_alert_text(flags), channel});
  } else {
    call_args(c, kRtSprintf, kXportLogDump, {line, kNetLogHead, tick, netlog_alert_text(flags)});
  }
  // `line` is reused for each formatted piece, so a piece has to be written out before the next
  // sprintf overwrites it.
  netlog_write_text(c, stream, line);

  const uint32_t code = guest_r32(record + kNetLogCode);
  call_args(c, kMemPutBe, kXportLogDump, {code_bytes, code, 4});
  for (uint32_t i = 0; i < 4; ++i) {
    // The byte is compared as signed, so 0x80 to 0xFF count as negative and become '_' along with
    // the control characters: 0x9A reads as -102, below 0x20.
    if (guest_rs8(code_bytes + i) < 0x20) guest_w8(code_bytes + i, '_');
  }
  if ((flags & kNetLogFlagCode) != 0) {
    call_args(c, kRtSprintf, kXportLogDump,
              {line, kNetLogCodeFormat, code, guest_r8(code_bytes), guest_r8(code_bytes + 1), guest_r8(code_bytes + 2),
               guest_r8(code_bytes + 3)});
  } else {
    call_args(c, kRtSprintf, kXportLogDump, {line, kNetLogNoCode});
  }
  netlog_write_text(c, stream, line);

  const uint32_t data_length = guest_r8(record + kNetLogDataLength);
  // Data and text share one area with the data first, so the text can have no more than what the
  // data leaves. A data length that fills the area leaves 0.
  const uint32_t text_room = data_length < kNetLogAreaBytes ? kNetLogAreaBytes - data_length : 0;
  if ((flags & kNetLogFlagText) != 0) {
    c.eax = text_copy;
    c.edx = record + kNetLogArea + data_length;
    c.ebx = text_room;
    call(c, kRtStrncpy, kXportLogDump);
    // strncpy adds no terminator when the text fills its room, so one is placed here. text_copy
    // must therefore hold one byte more than the area.
    guest_w8(text_copy + text_room, 0);
    netlog_write_text(c, stream, text_copy);
  }
  netlog_write(c, stream, kNetLogSeparator, 1);
  if ((flags & kNetLogFlagData) != 0) {
    for (uint32_t i = 0; i < data_length && i < kNetLogAreaBytes; ++i) {
      call_args(c, kRtSprintf, kXportLogDump, {line, kNetLogByteFormat, guest_r8(record + kNetLogArea + i)});
      // The count is fixed at 3, so kNetLogByteFormat has to yield three characters for each byte.
      netlog_write(c, stream, line, 3);
      guest_loop_tick();
    }
  }
  netlog_write(c, stream, kNetLogLineEnd, 1);
}
}  // namespace

// Stores one record in the ring while holding the log mutex. Text, code pointer and data may each
// be zero, and the flags byte tells the dump which of them the record has. With the log off
// nothing is stored and the answer is 0.
void xport_log(GuestCpuState& c) {
  KeepRegisters keep(c);
  const uint32_t text = arg<0>(c);
  const uint32_t code_pointer = arg<1>(c);
  const uint32_t data = arg<2>(c);
  const int32_t length = arg<3, int32_t>(c);
  const uint32_t alert = arg<4>(c);
  const uint32_t channel = arg<5>(c) & 0xFF;

  netlog_lock(c, kXportLog);
  if (const uint32_t ring = guest_r32(kNetLogRing); ring != 0) {
    const uint32_t capacity = guest_r32(kNetLogCapacity);
    if (capacity == 0) guest_trap(kXportLog, "divide error");
    const uint32_t oldest = guest_r32(kNetLogOldest);
    const uint32_t held = guest_r32(kNetLogHeld);
    // The next free slot follows the newest record, wrapping at the end: capacity 4, oldest 3,
    // held 2 gives 5 % 4 = slot 1.
    const uint32_t slot = (oldest + held) % capacity;
    // In a full ring the slot computed above is the oldest record's own, so it is overwritten and
    // the oldest moves on: capacity 4, oldest 3, held 4 gives slot 3, and oldest becomes 0.
    if (held == capacity) {
      guest_w32(kNetLogOldest, (oldest + 1) % capacity);
    } else {
      guest_w32(kNetLogHeld, held + 1);
    }
    const uint32_t record = ring + slot * kNetLogRecordBytes;

    // The text is measured first because it has priority: the data is cut to the room the text
    // leaves.
    const uint32_t text_length = text != 0 ? netlog_text_length(text, kNetLogAreaBytes) : 0;
    call(c, kTickNow, kXportLog);
    const uint32_t tick_value = c.eax;
    guest_w32(record + kNetLogTick, tick_value);
    uint32_t flags = alert != 0 ? kNetLogFlagAlert : 0;
    guest_w8(record + kNetLogChannel, channel);

    uint32_t stored = 0;
    if (data != 0) {
      const uint32_t room = kNetLogAreaBytes - text_length;
      // The signed test comes first, since a negative length cast to unsigned would look huge and
      // fill the whole room.
      stored = length <= 0 ? 0 : (static_cast<uint32_t>(length) < room ? static_cast<uint32_t>(length) : room);
    }
    // This is the stored count, not the one asked for, because the dump uses it to find where the
    // text starts.
    guest_w8(record + kNetLogDataLength, stored);
    if (code_pointer != 0) {
      guest_w32(record + kNetLogCode, guest_r32(code_pointer));
      flags |= kNetLogFlagCode;
    } else {
      // The slot may still hold an older record's code. The flag, not the zero, is what marks a
      // missing code.
      guest_w32(record + kNetLogCode, 0);
    }
    if (data != 0 && stored != 0) {
      flags |= kNetLogFlagData;
      guest_copy_forward(record + kNetLogArea, data, stored);
    }
    if (text != 0) {
      flags |= kNetLogFlagText;
      // Text starts right after the data: with 4 data bytes, "AB" goes to offsets 4 and 5 and its
      // terminator to 6.
      uint32_t at = stored;
      uint32_t i = 0;
      while (at < kNetLogAreaBytes && guest_r8(text + i) != 0) guest_w8(record + kNetLogArea + at++, guest_r8(text + i++));
      // A text that reaches the end of the area has no terminator, so readers must bound it by the
      // area size.
      if (at < kNetLogAreaBytes) guest_w8(record + kNetLogArea + at, 0);
    }
    guest_w8(record + kNetLogFlags, flags);

    // The echo runs with the mutex still held and shows the caller's full text and length, not the
    // shortened copies in the record.
    if (guest_r32(kNetLogEcho) != 0) {
      call_args(c, kDiagTextPrintf, kXportLog,
                {kNetLogEchoFormat, tick_value, guest_r8(kNetLogTag), channel, netlog_alert_text(flags),
                 guest_r32(record + kNetLogCode), text != 0 ? text : kNetLogNoText, static_cast<uint32_t>(length)});
    }
  }
  netlog_unlock(c, kXportLog);
  ret_eax(c, guest_r32(kNetLogRing) != 0 ? 1 : 0);
}

// Writes the records oldest first, emptying the ring as it goes. Without a name, or when the file
// does not open, the records are dropped, but the log is still turned off and its ring freed; the
// answer is then 0.
void xport_log_dump(GuestCpuState& c) {
  KeepRegisters keep(c);
  const uint32_t name = arg<0>(c);
  GuestFrame frame(c, 256 + 64 + 8);
  const uint32_t line = frame.at(0);
  const uint32_t text_copy = frame.at(256);
  const uint32_t code_bytes = frame.at(256 + 64);

  const uint32_t ring = guest_r32(kNetLogRing);
  uint32_t stream = 0;
  if (ring != 0 && name != 0) {
    c.eax = name;
    call(c, kFileOpenStream, kXportLogDump);
    stream = c.eax;
  }
  guest_w32(kNetLogRing, 0);  // writers from now on find the log off
  if (stream != 0) {
    const uint32_t capacity = guest_r32(kNetLogCapacity);
    if (capacity == 0) guest_trap(kXportLogDump, "divide error");
    // The count is read as signed, so zero or a negative value ends the loop.
    while (guest_rs32(kNetLogHeld) > 0) {
      const uint32_t oldest = guest_r32(kNetLogOldest);
      guest_w32(kNetLogOldest, (oldest + 1) % capacity);
      guest_w32(kNetLogHeld, guest_r32(kNetLogHeld) - 1);
      netlog_dump_record(c, stream, ring + (oldest % capacity) * kNetLogRecordBytes, line, text_copy, code_bytes);
      guest_loop_tick();
    }
    c.eax = stream;
    call(c, kFileStreamClose, kXportLogDump);
  }
  // The local copy of the address is needed here, as the ring word is already cleared.
  if (ring != 0) call_args(c, kMemFree, kXportLogDump, {ring});
  ret_eax(c, stream != 0 ? 1 : 0);
}

// Gives the log a fresh ring of `capacity` records (1 to 65536): creates the log mutex when there
// is none, then sets capacity, oldest and count before the ring. A log already on, or a capacity
// out of range, changes nothing; answers 1 when the log was started.
void xport_log_start(GuestCpuState& c) {
  KeepRegisters keep(c);
  const uint32_t capacity = arg<0>(c);
  if (capacity == 0 || capacity > kNetLogMostRecords || guest_r32(kNetLogRing) != 0) {
    ret_eax(c, 0);
    return;
  }
  // The dump leaves the mutex in place, so a later start uses the same one again.
  if (guest_r32(kNetLogMutex) == 0) {
    call(c, kThreadCreateMutex, kXportLogStart);
    guest_w32(kNetLogMutex, c.eax);
  }
  const uint32_t ring =
      call_args(c, kMemAlloc, kXportLogStart, {kNetLogRingName, capacity * kNetLogRecordBytes, kNetLogMemFlags});
  netlog_lock(c, kXportLogStart);
  guest_w32(kNetLogCapacity, capacity);
  guest_w32(kNetLogOldest, 0);
  guest_w32(kNetLogHeld, 0);
  guest_w32(kNetLogRing, ring);
  netlog_unlock(c, kXportLogStart);
  ret_eax(c, 1);
}
