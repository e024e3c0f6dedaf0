// Buffered files over the C run-time streams.
#include "game/lib/file/file_buffered.h"

#include "game/lib/crt/crt_io.h"
#include "game/lib/file/file_layer_neighbours.h"
#include "host/runtime/guest_memory.h"
#include "host/runtime/routine.h"

namespace {
// Keeps each open file as one guest-memory record: the stream, the caller's position, the size and
// a 4096-byte read-ahead. The two opens build the record, and the address they return is what the
// read, write, seek and close routines take. Reads are served from the buffer and refill it,
// writes go straight to the stream, and a seek stays inside the buffer when it can. While reading,
// the stream stands ahead of the recorded position by the unread bytes, so position, next and
// unread have to change together.
constexpr uint32_t kSeekSet = 0, kSeekEnd = 2;
constexpr uint32_t kModeReading = 0, kModeWriting = 1;

// A register-convention run-time routine reached by address.
uint32_t rt_call(GuestCpuState& c, uint32_t target, uint32_t routine, uint32_t eax, uint32_t edx = 0,
                 uint32_t ebx = 0, uint32_t ecx = 0) {
  c.eax = eax;
  c.edx = edx;
  c.ebx = ebx;
  c.ecx = ecx;
  call(c, target, routine);
  return c.eax;
}

// The run-time's stream positioning has no entry address of its own: called as a routine.
uint32_t rt_call_direct(GuestCpuState& c, void (*fn)(GuestCpuState&), uint32_t routine, uint32_t eax,
                        uint32_t edx = 0, uint32_t ebx = 0) {
  c.eax = eax;
  c.edx = edx;
  c.ebx = ebx;
  // fn is entered directly, so the routine's address is pushed where a call would leave the return
  // address.
  push(c, routine);
  fn(c);
  return c.eax;
}

bool stream_seek(GuestCpuState& c, uint32_t routine, uint32_t stream, uint32_t offset, uint32_t origin) {
  return rt_call_direct(c, rt_fseek, routine, stream, offset, origin) == 0;
}

void stream_close(GuestCpuState& c, uint32_t routine, uint32_t stream) { rt_call(c, kRtFclose, routine, stream); }

int32_t field(uint32_t record, uint32_t offset) { return static_cast<int32_t>(guest_r32(record + offset)); }
void set_field(uint32_t record, uint32_t offset, int32_t value) {
  guest_w32(record + offset, static_cast<uint32_t>(value));
}
// The sum is formed unsigned because signed overflow is undefined in C++; this way it wraps at 32
// bits.
int32_t add32(int32_t a, int32_t b) {
  return static_cast<int32_t>(static_cast<uint32_t>(a) + static_cast<uint32_t>(b));
}
int32_t sub32(int32_t a, int32_t b) {
  return static_cast<int32_t>(static_cast<uint32_t>(a) - static_cast<uint32_t>(b));
}

void empty_buffer(uint32_t record) {
  guest_w32(record + kBufferedFileNext, record + kBufferedFileBuffer);
  guest_w32(record + kBufferedFileUnread, 0);
}

// Allocates and fills a record for an open stream; 0 (stream closed) when there is no memory.
uint32_t make_record(GuestCpuState& c, uint32_t routine, uint32_t stream, int32_t size, uint32_t mode) {
  uint32_t record = rt_call(c, kMemAllocChecked, routine, kBufferedFileBytes);
  if (record == 0) {
    // Nothing else holds the stream yet, so it would stay open if it were not closed here.
    stream_close(c, routine, stream);
    return 0;
  }
  guest_w32(record + kBufferedFileStream, stream);
  set_field(record, kBufferedFileBase, 0);
  set_field(record, kBufferedFilePosition, 0);
  set_field(record, kBufferedFileSize, size);
  empty_buffer(record);
  guest_w32(record + kBufferedFileMode, mode);
  return record;
}
}  // namespace

void bfile_open_read(GuestCpuState& c) {
  KeepAllButEax keep(c);
  uint32_t name = c.eax;
  uint32_t stream = rt_call(c, kRtFopen, kBfileOpenRead, name, kBfileModeRead);
  if (stream == 0) {
    ret_eax(c, 0);
    return;
  }
  bool ok = stream_seek(c, kBfileOpenRead, stream, 0, kSeekEnd);
  auto size = static_cast<int32_t>(rt_call_direct(c, rt_ftell, kBfileOpenRead, stream));
  // The seek stands left of && so that it runs even when the first one failed.
  ok = stream_seek(c, kBfileOpenRead, stream, 0, kSeekSet) && ok;
  // A size of 0 or less covers both ftell's -1 and an empty file, so an empty file answers 0 just
  // like a missing one.
  if (!ok || size <= 0) {
    stream_close(c, kBfileOpenRead, stream);
    ret_eax(c, 0);
    return;
  }
  ret_eax(c, make_record(c, kBfileOpenRead, stream, size, kModeReading));
}

void bfile_open_write(GuestCpuState& c) {
  KeepAllButEax keep(c);
  uint32_t name = c.eax;
  uint32_t stream = rt_call(c, kRtFopen, kBfileOpenWrite, name, kBfileModeWrite);
  if (stream == 0) {
    ret_eax(c, 0);
    return;
  }
  ret_eax(c, make_record(c, kBfileOpenWrite, stream, 0, kModeWriting));
}

void bfile_close(GuestCpuState& c) {
  KeepAllButEax keep(c);
  uint32_t record = c.eax;
  if (record != 0) {
    // The stream is read out of the record, so this has to come before the record is freed.
    stream_close(c, kBfileClose, guest_r32(record + kBufferedFileStream));
    rt_call(c, kMemFreeChecked, kBfileClose, record);
  }
  ret_eax(c, 1);
}

void bfile_read(GuestCpuState& c) {
  KeepAllButEax keep(c);
  uint32_t record = c.eax;
  uint32_t destination = c.edx;
  auto wanted = static_cast<int32_t>(c.ebx);
  uint32_t buffer = record + kBufferedFileBuffer;
  int32_t total = 0;
  // Read-ahead that does not lie inside the buffer (left by seeks of a file opened for writing)
  // is dropped rather than copied from outside the record.
  uint32_t next = guest_r32(record + kBufferedFileNext);
  int32_t unread = field(record, kBufferedFileUnread);
  if (unread < 0 || next < buffer || next - buffer > kBufferedFileBufferBytes ||
      static_cast<uint32_t>(unread) > kBufferedFileBufferBytes - (next - buffer))
    empty_buffer(record);
  // Alternates copying and refilling. A read of 5000 from the start of a 10000-byte file finds
  // nothing unread, fetches 4096, copies them, fetches 4096 more, copies 904 and leaves 3192
  // unread.
  while (wanted > 0) {
    next = guest_r32(record + kBufferedFileNext);
    unread = field(record, kBufferedFileUnread);
    int32_t n = wanted < unread ? wanted : unread;
    if (n > 0) {
      call_args(c, kMemMove, kBfileRead, {next, destination, static_cast<uint32_t>(n)});
      guest_w32(record + kBufferedFileNext, next + static_cast<uint32_t>(n));
      set_field(record, kBufferedFilePosition, add32(field(record, kBufferedFilePosition), n));
      set_field(record, kBufferedFileUnread, unread - n);
      destination += static_cast<uint32_t>(n);
      total += n;
      wanted -= n;
    }
    if (field(record, kBufferedFileUnread) == 0 && wanted > 0) {
      guest_w32(record + kBufferedFileNext, buffer);
      // With nothing unread, the position is also where the stream stands, so size minus position
      // is what is left to fetch.
      int32_t left = sub32(field(record, kBufferedFileSize), field(record, kBufferedFilePosition));
      if (left <= 0) break;
      uint32_t ask = static_cast<uint32_t>(left) < kBufferedFileBufferBytes ? static_cast<uint32_t>(left)
                                                                            : kBufferedFileBufferBytes;
      uint32_t got =
          rt_call(c, kRtFread, kBfileRead, buffer, 1, ask, guest_r32(record + kBufferedFileStream));
      // End of file or a read error ends the loop, and the caller gets the count copied so far.
      if (got == 0) break;
      set_field(record, kBufferedFileUnread, static_cast<int32_t>(got));
    }
    guest_loop_tick();
  }
  ret_eax(c, static_cast<uint32_t>(total));
}

void bfile_write(GuestCpuState& c) {
  KeepAllButEax keep(c);
  uint32_t record = c.eax;
  uint32_t source = c.edx;
  auto count = static_cast<int32_t>(c.ebx);
  // A negative count would write the rest of guest memory into the file.
  if (count >= 0) {
    int32_t position = add32(field(record, kBufferedFilePosition), count);
    set_field(record, kBufferedFilePosition, position);
    // Only a write past the old end grows the size: 100 bytes at position 50 of a 120-byte file
    // give 150, while 20 bytes there leave 120.
    if (position > field(record, kBufferedFileSize)) set_field(record, kBufferedFileSize, position);
    rt_call(c, kRtFwrite, kBfileWrite, source, 1, static_cast<uint32_t>(count),
            guest_r32(record + kBufferedFileStream));
  }
  ret_eax(c, 1);
}

void bfile_seek(GuestCpuState& c) {
  KeepAllButEax keep(c);
  uint32_t record = c.eax;
  auto position = static_cast<int32_t>(c.edx);
  uint32_t buffer = record + kBufferedFileBuffer;
  int32_t size = field(record, kBufferedFileSize);
  bool inside = true;
  if (position < 0 || position > size) {
    // An out-of-range position is clamped to the nearer end and the move is still made, but the
    // answer is 0.
    position = position < 0 ? 0 : size;
    inside = false;
    empty_buffer(record);
  } else {
    // Moves inside the read-ahead by shifting next and unread in opposite directions. With
    // position 100, next at buffer + 100 and 3996 unread, a seek to 300 gives buffer + 300 and
    // 3796.
    int32_t delta = sub32(position, field(record, kBufferedFilePosition));
    guest_w32(record + kBufferedFileNext, guest_r32(record + kBufferedFileNext) + static_cast<uint32_t>(delta));
    set_field(record, kBufferedFileUnread, sub32(field(record, kBufferedFileUnread), delta));
  }
  set_field(record, kBufferedFilePosition, position);
  uint32_t stream = guest_r32(record + kBufferedFileStream);
  auto target = static_cast<uint32_t>(add32(field(record, kBufferedFileBase), position));
  bool result = inside;
  if (guest_r32(record + kBufferedFileMode) == kModeReading) {
    int32_t unread = field(record, kBufferedFileUnread);
    // The read-ahead does not cover the target: a seek from 100 to 5000 turns 3996 unread into
    // -904, and one too far back puts next before the buffer. In reading mode the stream moves
    // only then.
    if (unread < 1 || unread > static_cast<int32_t>(kBufferedFileBufferBytes) ||
        guest_r32(record + kBufferedFileNext) < buffer) {
      bool ok = stream_seek(c, kBfileSeek, stream, target, kSeekSet);
      empty_buffer(record);
      result = ok && inside;
    }
  } else {
    // Writes bypass the buffer, so in writing mode the stream has to follow each seek.
    result = stream_seek(c, kBfileSeek, stream, target, kSeekSet) && inside;
  }
  ret_eax(c, result ? 1 : 0);
}
