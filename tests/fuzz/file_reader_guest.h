#pragma once
// What the fuzz targets of the game-file readers share: one guest memory made once, every code
// address answered by a no-op routine until a target enters the real routines and the fakes it
// needs, fatal stops thrown, a memory manager and a file layer over bytes held in the target, and
// checks that a run wrote guest memory only where it may. Any check that fails aborts: that is
// the finding libFuzzer reports.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <string>
#include <vector>

#include "game/lib/crt/crt_io.h"
#include "game/lib/crt/crt_text.h"
#include "game/lib/file/file_layer.h"
#include "game/lib/sys/sys_diag.h"
#include "game/lib/sys/sys_mem.h"
#include "host/runtime/dispatch.h"
#include "host/runtime/guest_memory.h"
#include "host/runtime/log.h"
#include "host/runtime/routine.h"
#include "host/runtime/routine_table.h"
#include "host/runtime/scheduler.h"

// Undefined behaviour stops the run as a finding, as the address sanitizer's errors do.
extern "C" const char* __ubsan_default_options() { return "halt_on_error=1:print_stacktrace=1"; }

namespace fuzz_reader {

// A stop: `meant` when the game's own fatal-error routine was called, else host_fatal's message.
struct Stop {
  bool meant;
  std::string message;
};

[[noreturn]] inline void finding(const char* what, uint32_t address = 0) {
  std::fprintf(stderr, "finding: %s (guest %08x)\n", what, address);
  std::abort();
}

inline void fatal_hook(const char* message) { throw Stop{false, message}; }
inline void game_fatal(GuestCpuState&) { throw Stop{true, "the game's fatal-error routine"}; }
inline void no_op(GuestCpuState& c) {
  c.eax = 0;
  ret(c);
}

// The image and data area every target compares, and where the register record's stack starts.
constexpr uint32_t kImageStart = 0x400000, kImageEnd = 0x540000;
constexpr uint32_t kStackTop = 0x10FFF00;
constexpr uint32_t kStackFence = 256;  // bytes above the stack top that nothing may write
constexpr uint32_t kCaller = 0x401234;

inline GuestCpuState& cpu() {
  static GuestCpuState c{};
  return c;
}

// Makes the guest memory and fills the dispatch table with the no-op routine, the game's fatal
// routine throwing; run once per process before a target enters its own rows.
inline void make_guest() {
  if (!guest_memory_make()) std::abort();
  for (uint32_t a = 0; a < kDispatchEntries; ++a) dispatch_table_set(0x401000 + a, no_op);
  dispatch_table_set(kDiagFatal, game_fatal);
  host_fatal_set_hook(fatal_hook);
}

inline void enter_rows(const RoutineRow* rows, size_t count) {
  for (size_t i = 0; i < count; ++i) dispatch_table_set(rows[i].address, rows[i].routine);
}

// A fresh register record with esp at the stack top, fenced above.
inline GuestCpuState& fresh_cpu() {
  GuestCpuState& c = cpu();
  c = GuestCpuState{};
  c.esp = kStackTop;
  c.fpu_control = 0x037F;
  guest_running = &c;
  guest_slice_budget = 0x7FFFFFFF;
  for (uint32_t i = 0; i < kStackFence; ++i) guest_w8(kStackTop + i, 0xA5);
  return c;
}

inline void check_stack(const GuestCpuState& c) {
  if (c.esp != kStackTop) finding("esp not balanced", c.esp);
  for (uint32_t i = 0; i < kStackFence; ++i)
    if (guest_r8(kStackTop + i) != 0xA5) finding("write above the caller's stack", kStackTop + i);
}

// The image area as it was set up; restored before every run so that each input starts alike.
struct ImageBaseline {
  std::vector<uint8_t> bytes;
  void take() {
    bytes.resize(kImageEnd - kImageStart);
    guest_read(kImageStart, bytes.data(), static_cast<uint32_t>(bytes.size()));
  }
  void restore() const { guest_write(kImageStart, bytes.data(), static_cast<uint32_t>(bytes.size())); }
};

// The image area at the start of one run (one buffer for the process: allocations this large
// are slow under the address sanitizer).
inline const ImageBaseline& image_at_run_start() {
  static ImageBaseline b;
  b.take();
  return b;
}

struct Range {
  uint32_t start, bytes;
};

// Every byte of the image area that differs from `before` must lie in one of `allowed`.
inline void check_image_writes(const ImageBaseline& before, std::initializer_list<Range> allowed) {
  constexpr uint32_t kChunk = 4096;
  const uint8_t* now = guest_ptr(kImageStart);
  for (uint32_t off = 0; off < before.bytes.size(); off += kChunk) {
    if (std::memcmp(now + off, before.bytes.data() + off, kChunk) == 0) continue;
    for (uint32_t i = off; i < off + kChunk; ++i) {
      if (now[i] == before.bytes[i]) continue;
      const uint32_t a = kImageStart + i;
      bool ok = false;
      for (const Range& r : allowed) ok = ok || (a >= r.start && a - r.start < r.bytes);
      if (!ok) finding("write outside the blocks the routine owns", a);
    }
  }
}

// The memory manager: blocks from an arena, each fenced on both sides; every block handed out
// must be given back whole.
struct Arena {
  static constexpr uint32_t kBase = 0x07000000;
  static constexpr uint32_t kFence = 64;
  static constexpr uint8_t kFenceByte = 0x5C;
  std::map<uint32_t, uint32_t> live;
  uint32_t next = kBase;

  void reset() {
    live.clear();
    next = kBase;
  }
  uint32_t alloc(uint32_t size) {
    if (size > (16u << 20)) finding("an allocation larger than any game file", size);
    const uint32_t block = next + kFence;
    for (uint32_t i = 0; i < kFence; ++i) {
      guest_w8(block - kFence + i, kFenceByte);
      guest_w8(block + size + i, kFenceByte);
    }
    live[block] = size;
    next = (block + size + kFence + 15) & ~15u;
    return block;
  }
  void check_fences(uint32_t block, uint32_t size) const {
    for (uint32_t i = 0; i < kFence; ++i)
      if (guest_r8(block - kFence + i) != kFenceByte || guest_r8(block + size + i) != kFenceByte)
        finding("write past a memory block", block);
  }
  void release(uint32_t block) {
    auto it = live.find(block);
    if (it == live.end()) finding("freed a block that was not handed out", block);
    check_fences(block, it->second);
    live.erase(it);
  }
  void check_all_given_back() const {
    if (!live.empty()) finding("a memory block kept after the routine returned", live.begin()->first);
  }
};

inline Arena& arena() {
  static Arena a;
  return a;
}

// The file layer over files held here: file_try_open (name, handle*, offset*, size*), file_read
// (handle, buffer, count) giving at most `read_limit` bytes per file, file_close, and the
// run-time remove (eax = name).
struct Files {
  static constexpr uint32_t kHandle = 0x99;
  std::map<std::string, std::vector<uint8_t>> files;
  std::vector<std::string> removed;
  std::string open_name;
  size_t read_at = 0;
  uint32_t read_limit = 0xFFFFFFFFu;
  int open_count = 0;

  void reset() {
    files.clear();
    removed.clear();
    open_name.clear();
    read_at = 0;
    read_limit = 0xFFFFFFFFu;
    open_count = 0;
  }
};

inline Files& files() {
  static Files f;
  return f;
}

inline std::string guest_text(uint32_t address, uint32_t limit = 260) {
  std::string s;
  for (uint32_t i = 0; i < limit; ++i) {
    const uint8_t ch = guest_r8(address + i);
    if (ch == 0) return s;
    s.push_back(static_cast<char>(ch));
  }
  finding("a file name with no end", address);
}

inline void fake_alloc(GuestCpuState& c) {
  c.eax = arena().alloc(arg<1>(c));
  ret(c);
}
inline void fake_free(GuestCpuState& c) {
  arena().release(arg<0>(c));
  ret(c);
}
inline void fake_block_size(GuestCpuState& c) {
  auto it = arena().live.find(arg<0>(c));
  c.eax = it == arena().live.end() ? 0 : it->second;
  ret(c);
}
inline void fake_try_open(GuestCpuState& c) {
  Files& f = files();
  const std::string name = guest_text(arg<0>(c));
  auto it = f.files.find(name);
  if (it == f.files.end() || f.open_count != 0) {
    c.eax = 0;
  } else {
    f.open_name = name;
    f.read_at = 0;
    ++f.open_count;
    guest_w32(arg<1>(c), Files::kHandle);
    guest_w32(arg<2>(c), 0);
    guest_w32(arg<3>(c), static_cast<uint32_t>(it->second.size()));
    c.eax = 1;
  }
  ret(c);
}
inline void fake_read(GuestCpuState& c) {
  Files& f = files();
  if (arg<0>(c) != Files::kHandle || f.open_count != 1) finding("a read of a file that is not open", arg<0>(c));
  const std::vector<uint8_t>& bytes = f.files[f.open_name];
  const uint32_t buffer = arg<1>(c), count = arg<2>(c);
  uint32_t n = 0;
  while (n < count && f.read_at < bytes.size() && n < f.read_limit) guest_w8(buffer + n++, bytes[f.read_at++]);
  c.eax = n;
  ret(c);
}
inline void fake_close(GuestCpuState& c) {
  Files& f = files();
  if (arg<0>(c) != Files::kHandle || f.open_count != 1) finding("a close of a file that is not open", arg<0>(c));
  --f.open_count;
  ret(c);
}
inline void fake_remove(GuestCpuState& c) {
  Files& f = files();
  const std::string name = guest_text(c.eax);
  if (f.open_count != 0) finding("a file removed while open", c.eax);
  f.removed.push_back(name);
  f.files.erase(name);
  c.eax = 0;
  ret(c);
}

inline void enter_file_and_memory_fakes() {
  dispatch_table_set(kMemAlloc, fake_alloc);
  dispatch_table_set(kMemFree, fake_free);
  dispatch_table_set(kMemBlockSize, fake_block_size);
  dispatch_table_set(kFileTryOpen, fake_try_open);
  dispatch_table_set(kFileRead, fake_read);
  dispatch_table_set(kFileClose, fake_close);
  dispatch_table_set(kRtRemove, fake_remove);
}

// After a run: every file closed, every block given back.
inline void check_files_and_memory() {
  if (files().open_count != 0) finding("a file left open");
  arena().check_all_given_back();
}

// The input taken byte by byte; zeros once it is used up.
struct Input {
  const uint8_t* data;
  size_t size, at = 0;
  uint8_t byte() { return at < size ? data[at++] : 0; }
  std::vector<uint8_t> rest() {
    std::vector<uint8_t> r(data + (at < size ? at : size), data + size);
    at = size;
    return r;
  }
  std::vector<uint8_t> take(size_t n) {
    std::vector<uint8_t> r;
    while (r.size() < n && at < size) r.push_back(data[at++]);
    return r;
  }
};

// A file's bytes as the input gives them, or fitted to `bytes` (cut, or padded with a repeat of
// what was given) so that the reader's size check passes and its content checks are reached.
inline std::vector<uint8_t> shaped(std::vector<uint8_t> given, bool fit, uint32_t bytes) {
  if (!fit) return given;
  const size_t n = given.size();
  given.resize(bytes);
  for (size_t i = n; i < bytes; ++i) given[i] = n == 0 ? 0 : given[i % n];
  return given;
}

inline void put_text(uint32_t address, const char* text) {
  guest_write(address, text, static_cast<uint32_t>(std::strlen(text) + 1));
}

}  // namespace fuzz_reader
