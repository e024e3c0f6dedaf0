// Stream files over the emulated Windows file calls, so the guest file system's path mapping and
// user folder apply. A stream is a small guest record (handed out as the FILE*) followed by its
// read-ahead buffer; its state lives in a host table. Text mode (no 'b') reads CR LF as LF and
// writes LF as CR LF; positions are those of the file's bytes.
#include <cstring>
#include <initializer_list>
#include <string>

#include "game/lib/crt/crt_format.h"
#include "game/lib/crt/crt_io.h"
#include "host/runtime/guest_memory.h"
#include "host/runtime/routine.h"
#include "host/win32/file_calls.h"
#include "host/win32/kernel_objects.h"

namespace {

constexpr uint32_t kGenericRead = 0x80000000u;
constexpr uint32_t kFileBegin = 0, kFileCurrent = 1, kFileEnd = 2;
// The FILE record is followed directly by the read-ahead buffer, so one heap block of kRecordBytes
// + kRtStreamBufferBytes serves a stream.
constexpr uint32_t kRecordBytes = 16;

// Host-side state of one stream; a guest FILE* is matched to it by the record address alone.
// buf_pos never passes buf_len, and the two being equal means the buffer holds nothing unread.
struct Stream {
  bool open = false;
  uint32_t record = 0;  // guest FILE record; the buffer follows it
  uint32_t handle = 0;
  bool can_read = false, can_write = false, append = false, text = false, eof = false;
  uint32_t buf_pos = 0, buf_len = 0;  // unconsumed raw bytes are [buf_pos, buf_len)
};

Stream g_streams[kRtStreamCapacity];

// Finds the open stream that owns a guest FILE*. Null, closed or unknown addresses give nullptr,
// so callers test the result before they touch any state.
Stream* stream_of(uint32_t record) {
  if (record == 0) return nullptr;
  for (Stream& s : g_streams)
    if (s.open && s.record == record) return &s;
  return nullptr;
}

uint32_t buffer_of(const Stream& s) { return s.record + kRecordBytes; }

// Calls an emulated Windows call with its argument words on the guest stack below esp.
uint32_t win_call(GuestCpuState& c, uint32_t (*fn)(uint32_t), std::initializer_list<uint32_t> words) {
  GuestFrame frame(c, 8 * 4);
  uint32_t i = 0;
  for (uint32_t w : words) guest_w32(frame.at(4 * i++), w);
  return fn(frame.at(0));
}

// A guest copy of a host text for the calls that take names (on the guest stack).
struct GuestName {
  // Rounds the size with its terminator up to whole words: 3 characters take 4 bytes, 4 characters
  // take 8.
  GuestName(GuestCpuState& c, const std::string& s) : frame(c, (static_cast<uint32_t>(s.size()) + 4) & ~3u) {
    guest_write(frame.at(0), s.c_str(), static_cast<uint32_t>(s.size() + 1));
  }
  uint32_t at() const { return frame.at(0); }
  GuestFrame frame;
};

// ReadFile into guest memory; bytes read (0 at the end or on failure).
uint32_t read_raw(GuestCpuState& c, uint32_t handle, uint32_t dest, uint32_t count) {
  GuestFrame word(c, 4);
  // The count word must be guest memory because ReadFile stores through a guest address.
  guest_w32(word.at(0), 0);
  uint32_t ok = win_call(c, ReadFile, {handle, dest, count, word.at(0), 0});
  return ok ? guest_r32(word.at(0)) : 0;
}

uint32_t write_raw(GuestCpuState& c, uint32_t handle, uint32_t src, uint32_t count) {
  GuestFrame word(c, 4);
  guest_w32(word.at(0), 0);
  uint32_t ok = win_call(c, WriteFile, {handle, src, count, word.at(0), 0});
  return ok ? guest_r32(word.at(0)) : 0;
}

// Replaces the whole buffer, so callers must have consumed it first. A failed read looks the same
// as the end of the file: both give 0 bytes and set eof.
bool refill(GuestCpuState& c, Stream& s) {
  s.buf_pos = 0;
  s.buf_len = read_raw(c, s.handle, buffer_of(s), kRtStreamBufferBytes);
  if (s.buf_len == 0) s.eof = true;
  return s.buf_len != 0;
}

// The next character read (text-mode translated), or -1 at the end.
int32_t next_char(GuestCpuState& c, Stream& s) {
  if (s.buf_pos == s.buf_len && !refill(c, s)) return -1;
  uint8_t ch = guest_r8(buffer_of(s) + s.buf_pos++);
  if (s.text && ch == '\r') {
    // The CR may be the last byte buffered. It is already held in ch, so refilling loses nothing
    // and lets the next byte be examined. A CR at the very end of the file is returned as it is.
    if (s.buf_pos == s.buf_len && !refill(c, s)) return '\r';
    // Only peeks: a byte other than LF stays unread for the next call, and the lone CR is
    // returned.
    if (guest_r8(buffer_of(s) + s.buf_pos) == '\n') {
      ++s.buf_pos;
      return '\n';
    }
  }
  return ch;
}

// Gives back unconsumed read-ahead to the file so that writes and seeks see the true position.
void drop_read_ahead(GuestCpuState& c, Stream& s) {
  uint32_t unread = s.buf_len - s.buf_pos;
  // The file pointer stands after everything buffered, so it moves back by the unread count. With
  // buf_len 100 and buf_pos 30, the distance is 0u - 70, which is -70 as a signed value.
  if (unread) win_call(c, SetFilePointer, {s.handle, 0u - unread, 0, kFileCurrent});
  s.buf_pos = s.buf_len = 0;
}

// Takes a 64-bit byte count so that a product of element size and count cannot wrap before it is
// cut to the room left above the address.
uint32_t clamp_to_memory(uint32_t address, uint64_t bytes) {
  if (address >= kGuestMemorySize) return 0;
  uint64_t room = kGuestMemorySize - address;
  return static_cast<uint32_t>(bytes < room ? bytes : room);
}

// Returns the bytes stored at dest, after translation in text mode. Binary reads copy blocks; text
// reads go through next_char one character at a time, since a CR LF pair shrinks to one byte.
uint32_t stream_read(GuestCpuState& c, Stream& s, uint32_t dest, uint32_t count) {
  uint32_t got = 0;
  while (got < count) {
    guest_loop_tick();
    // A large binary read goes straight to the destination, but only once the buffer is empty,
    // because buffered bytes come before the file pointer's position.
    if (!s.text && s.buf_pos == s.buf_len && count - got >= kRtStreamBufferBytes) {
      uint32_t n = read_raw(c, s.handle, dest + got, count - got);
      if (n == 0) {
        s.eof = true;
        break;
      }
      got += n;
      continue;
    }
    if (!s.text) {
      if (s.buf_pos == s.buf_len && !refill(c, s)) break;
      uint32_t n = s.buf_len - s.buf_pos;
      if (n > count - got) n = count - got;
      guest_copy_forward(dest + got, buffer_of(s) + s.buf_pos, n);
      s.buf_pos += n;
      got += n;
      continue;
    }
    int32_t ch = next_char(c, s);
    if (ch < 0) break;
    guest_w8(dest + got++, static_cast<uint8_t>(ch));
  }
  return got;
}

}  // namespace

// Only the host table is forgotten here; closing handles and freeing records is done by
// crt_stream_close_all.
void crt_io_reset_streams() {
  for (Stream& s : g_streams) s = Stream{};
}

// Returns how many source characters were written, not counting added CRs, or -1 when the stream
// is unknown or not writable. rt_fwrite and rt_fprintf both write through it.
int32_t crt_stream_write(GuestCpuState& c, uint32_t stream, const char* data, uint32_t count) {
  Stream* s = stream_of(stream);
  if (!s || !s->can_write) return -1;
  // Must come before staging: it puts the file pointer at the logical position and empties the
  // buffer that the loop below overwrites.
  drop_read_ahead(c, *s);
  // Done on each call, so appended data goes to the end even after a seek elsewhere.
  if (s->append) win_call(c, SetFilePointer, {s->handle, 0, 0, kFileEnd});
  // Staged through the stream's buffer, translated in text mode.
  uint32_t taken = 0;
  while (taken < count) {
    guest_loop_tick();
    uint32_t fill = 0, from = taken;
    // One byte is kept spare because an LF can add two bytes in a single pass.
    while (taken < count && fill < kRtStreamBufferBytes - 1) {
      char ch = data[taken++];
      if (s->text && ch == '\n') guest_w8(buffer_of(*s) + fill++, '\r');
      guest_w8(buffer_of(*s) + fill++, static_cast<uint8_t>(ch));
    }
    uint32_t wrote = write_raw(c, s->handle, buffer_of(*s), fill);
    // After a short write only the earlier, complete blocks are counted, since staged bytes do not
    // map one to one to source characters in text mode.
    if (wrote != fill) return static_cast<int32_t>(from);
  }
  return static_cast<int32_t>(taken);
}

// Takes the name in eax and the mode in edx, and answers the record address or 0. "r+b", for
// example, opens an existing file for reading and writing without translation.
void rt_fopen(GuestCpuState& c) {
  std::string name = crt_guest_text(c.eax, 260);
  std::string mode = crt_guest_text(c.edx, 16);
  c.eax = 0;
  Stream* slot = nullptr;
  for (Stream& s : g_streams)
    if (!s.open) {
      slot = &s;
      break;
    }
  // Checked before CreateFileA, so a full table or a bad mode cannot create or truncate a file.
  if (!slot || mode.empty() || (mode[0] != 'r' && mode[0] != 'w' && mode[0] != 'a')) {
    ret(c);
    return;
  }
  bool plus = mode.find('+') != std::string::npos;
  Stream s;
  s.text = mode.find('b') == std::string::npos;
  s.can_read = mode[0] == 'r' || plus;
  s.can_write = mode[0] != 'r' || plus;
  s.append = mode[0] == 'a';
  uint32_t access = (s.can_read ? kGenericRead : 0) | (s.can_write ? kGenericWrite : 0);
  uint32_t disposition = mode[0] == 'r' ? kOpenExisting : mode[0] == 'w' ? kCreateAlways : kOpenAlways;
  uint32_t handle;
  {
    GuestName guest_name(c, name);
    handle = win_call(c, CreateFileA, {guest_name.at(), access, 3, 0, disposition, 0x80, 0});
  }
  if (handle == kInvalidHandleValue) {
    ret(c);
    return;
  }
  s.handle = handle;
  s.record = guest_heap_alloc(kRecordBytes + kRtStreamBufferBytes);
  if (s.record == 0) {
    // Without a record the guest could never close this handle, so it is closed here. The slot is
    // still free, as it is filled only after every step has succeeded.
    win_call(c, CloseHandle, {handle});
    ret(c);
    return;
  }
  for (uint32_t i = 0; i < kRecordBytes; i += 4) guest_w32(s.record + i, 0);
  s.open = true;
  *slot = s;
  c.eax = s.record;
  ret(c);
}

void rt_fclose(GuestCpuState& c) {
  Stream* s = stream_of(c.eax);
  if (!s) {
    c.eax = 0xFFFFFFFFu;
    ret(c);
    return;
  }
  win_call(c, CloseHandle, {s->handle});
  guest_heap_free(s->record);
  *s = Stream{};
  c.eax = 0;
  ret(c);
}

void crt_stream_close_all(GuestCpuState& c) {
  for (Stream& s : g_streams) {
    if (!s.open) continue;
    win_call(c, CloseHandle, {s.handle});
    guest_heap_free(s.record);
    s = Stream{};
  }
}

void rt_fread(GuestCpuState& c) {
  uint32_t buffer = c.eax, size = c.edx, count = c.ebx;
  Stream* s = stream_of(c.ecx);
  c.eax = 0;
  // A zero size must stop here, because the result is divided by it.
  if (s && s->can_read && size != 0 && count != 0) {
    uint32_t bytes = clamp_to_memory(buffer, static_cast<uint64_t>(size) * count);
    // Counts whole elements only: 10 bytes read with size 4 answer 2, though all 10 bytes are
    // stored and consumed.
    c.eax = stream_read(c, *s, buffer, bytes) / size;
  }
  ret(c);
}

void rt_fwrite(GuestCpuState& c) {
  uint32_t buffer = c.eax, size = c.edx, count = c.ebx;
  uint32_t stream = c.ecx;
  c.eax = 0;
  if (size != 0 && count != 0) {
    uint32_t bytes = clamp_to_memory(buffer, static_cast<uint64_t>(size) * count);
    // Copied in chunks so a large write needs no large host copy.
    constexpr uint32_t kChunk = 65536;
    std::string data;
    uint32_t done = 0;
    while (done < bytes) {
      guest_loop_tick();
      uint32_t n = bytes - done < kChunk ? bytes - done : kChunk;
      data.resize(n);
      guest_read(buffer + done, data.data(), n);
      int32_t wrote = crt_stream_write(c, stream, data.data(), n);
      if (wrote > 0) done += static_cast<uint32_t>(wrote);
      // A short or failed chunk ends the loop; a result of -1 adds nothing to done.
      if (wrote != static_cast<int32_t>(n)) break;
    }
    c.eax = done / size;
  }
  ret(c);
}

// Reads at most size - 1 characters, keeps the LF that ends a line, and terminates the text. A
// size of 5 therefore stores up to 4 characters and a zero.
void rt_fgets(GuestCpuState& c) {
  uint32_t buffer = c.eax;
  int32_t size = static_cast<int32_t>(c.edx);
  Stream* s = stream_of(c.ebx);
  c.eax = 0;
  if (!s || !s->can_read || size <= 0 || buffer >= kGuestMemorySize) {
    ret(c);
    return;
  }
  uint32_t room = clamp_to_memory(buffer, static_cast<uint32_t>(size));
  uint32_t n = 0;
  while (n + 1 < room) {
    guest_loop_tick();
    int32_t ch = next_char(c, *s);
    if (ch < 0) break;
    guest_w8(buffer + n++, static_cast<uint8_t>(ch));
    if (ch == '\n') break;
  }
  // With room for only the terminator the loop never runs, yet that is no end of file: an empty
  // string is stored and the buffer returned. At a real end the buffer is left untouched and eax
  // stays 0.
  if (n == 0 && room > 1) {
    ret(c);  // nothing read: the end of the file
    return;
  }
  guest_w8(buffer + n, 0);
  c.eax = buffer;
  ret(c);
}

void rt_fseek(GuestCpuState& c) {
  Stream* s = stream_of(c.eax);
  uint32_t offset = c.edx, origin = c.ebx;
  c.eax = 0xFFFFFFFFu;
  if (s && origin <= kFileEnd) {
    // The caller's position lies behind the file pointer by the unread bytes. With the pointer at
    // 100, 70 bytes unread and an offset of 10, the move is -60, giving 40, which is 30 + 10.
    if (origin == kFileCurrent) offset -= s->buf_len - s->buf_pos;
    s->buf_pos = s->buf_len = 0;
    uint32_t method = origin == 0 ? kFileBegin : origin == 1 ? kFileCurrent : kFileEnd;
    uint32_t at = win_call(c, SetFilePointer, {s->handle, offset, 0, method});
    if (at != 0xFFFFFFFFu) {
      s->eof = false;
      c.eax = 0;
    }
  }
  ret(c);
}

void rt_ftell(GuestCpuState& c) {
  Stream* s = stream_of(c.eax);
  c.eax = 0xFFFFFFFFu;
  if (s) {
    uint32_t at = win_call(c, SetFilePointer, {s->handle, 0, 0, kFileCurrent});
    // Subtracts the bytes read ahead but not consumed: a pointer at 100 with 70 unread answers 30.
    if (at != 0xFFFFFFFFu) c.eax = at - (s->buf_len - s->buf_pos);
  }
  ret(c);
}

void rt_remove(GuestCpuState& c) {
  std::string name = crt_guest_text(c.eax, 260);
  uint32_t ok;
  {
    GuestName guest_name(c, name);
    ok = win_call(c, DeleteFileA, {guest_name.at()});
  }
  c.eax = ok ? 0 : 0xFFFFFFFFu;
  ret(c);
}
