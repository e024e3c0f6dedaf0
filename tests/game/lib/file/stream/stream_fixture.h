#pragma once
// The fixture of the streaming reader tests: every stream routine at its address, the reader on a
// real guest thread under the scheduler, events and mutexes from the emulated kernel objects, an
// allocator that hands out guarded guest memory, a byte-moving mem_move, and files held in memory
// behind the unbuffered file routines.
#include <cstdint>
#include <cstring>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "game/lib/crt/crt_text.h"
#include "game/lib/file/file_raw.h"
#include "game/lib/file/file_stream.h"
#include "game/lib/file/file_stream_neighbours.h"
#include "host/runtime/routine_table.h"
#include "host/win32/handles.h"
#include "host/win32/kernel_objects.h"
#include "tests/kit/contracts/file_layer_contracts.h"
#include "tests/kit/contracts/sys_contracts.h"
#include "tests/kit/contracts/sys_util_contracts.h"
#include "tests/kit/contracts/thread_contracts.h"
#include "tests/kit/guest_test.h"

namespace stream_test {

constexpr uint32_t kHeapBase = 0x06000000;
constexpr uint32_t kGuardBytes = 64;
constexpr uint8_t kGuardByte = 0xEE;
constexpr uint8_t kFreshByte = 0xCD;
constexpr uint32_t kTexts = 0x05F00000;  // names the tests hand in
constexpr uint32_t kInfinite = 0xFFFFFFFF;
constexpr uint32_t kHandleBase = 0x7100;

// Block ids as the files carry them (their four characters in file order).
constexpr uint32_t id_of(const char (&s)[5]) {
  return static_cast<uint32_t>(static_cast<uint8_t>(s[0])) | static_cast<uint32_t>(static_cast<uint8_t>(s[1])) << 8 |
         static_cast<uint32_t>(static_cast<uint8_t>(s[2])) << 16 | static_cast<uint32_t>(static_cast<uint8_t>(s[3])) << 24;
}
constexpr uint32_t kVideo = id_of("kVGT");
constexpr uint32_t kSound = id_of("1SNd");
constexpr uint32_t kMusic = id_of("MUSd");
constexpr uint32_t kEnd = id_of("SCEl");
static_assert(kEnd == kChunkEndOfFile);

constexpr uint32_t kSoundValue = 0x31;
constexpr uint32_t kSoundMask = 0xFF;

// Texts of the messages at the game's message addresses.
constexpr const char* kTextThreadFailed = "stand-in: no reader thread";
constexpr const char* kTextNoChannel = "stand-in: not in the list";
constexpr const char* kTextBadBlock = "stand-in: bad block %d for ring %d";
constexpr const char* kTextNoSlot = "stand-in: no free request slot";
constexpr const char* kTextSeekName = "sk";  // three bytes before the channel block name

struct Block {
  uint32_t id;
  uint32_t length;
};

// A file of blocks laid back to back; data bytes follow from their file offset. A block whose
// length word claims more than 4 MB gets no more data than that.
struct StreamFile {
  std::vector<uint8_t> bytes;
  std::vector<uint32_t> offsets;  // of each block
  std::vector<Block> blocks;
};

inline uint8_t data_byte(uint32_t offset, uint32_t seed) {
  uint32_t x = offset * 2654435761u + seed * 40503u;
  return static_cast<uint8_t>(x >> 13);
}

constexpr uint32_t kMostFileBytes = 4u << 20;

inline StreamFile make_file(const std::vector<Block>& blocks, uint32_t seed = 1, uint32_t lead = 0) {
  StreamFile f;
  for (uint32_t i = 0; i < lead; ++i) f.bytes.push_back(data_byte(i, seed + 99));
  for (const Block& b : blocks) {
    const uint32_t at = static_cast<uint32_t>(f.bytes.size());
    f.offsets.push_back(at);
    f.blocks.push_back(b);
    for (uint32_t i = 0; i < 4; ++i) f.bytes.push_back(static_cast<uint8_t>(b.id >> (8 * i)));
    for (uint32_t i = 0; i < 4; ++i) f.bytes.push_back(static_cast<uint8_t>(b.length >> (8 * i)));
    const uint32_t data_end = b.length < kMostFileBytes ? b.length : kMostFileBytes;
    for (uint32_t i = 8; i < data_end; ++i) f.bytes.push_back(data_byte(at + i, seed));
  }
  return f;
}

struct FileRead {
  uint32_t handle, buffer, units;
};

struct FatalRecord {
  std::string message;
  uint32_t value0, value1;
  bool on_reader;
};

struct MemBlock {
  uint32_t address, size, name, flags;
};

// The streaming reader's world outside the stream routines: guest threads made by the thread
// routine's stand-in (real guest threads under the scheduler), events and mutexes from the emulated
// kernel objects, and files held in memory behind the unbuffered file routines. A fixture that runs
// the reader on a real thread installs these beside its own stand-ins.
class ReaderWorld {
 protected:
  // Forgets the threads, files and reads of an earlier test (with the emulated handles).
  void reset_reader_world() {
    emu_handles_reset();
    threads.clear();
    files.clear();
    open_files.clear();
    reads.clear();
    thread_create_succeeds = true;
  }

  // ---- guest threads, events, mutexes ----

  // An emulated kernel call with its argument words below the caller's stack.
  static uint32_t kcall(GuestCpuState& c, uint32_t (*fn)(uint32_t), std::initializer_list<uint32_t> words) {
    const uint32_t args = c.esp - 0x40;
    uint32_t i = 0;
    for (uint32_t w : words) guest_w32(args + 4 * i++, w);
    return fn(args);
  }

  void fake_threads() {
    thread_create = &contract_fake(kThreadCreateContract, [this](GuestCpuState& c) {
      if (!thread_create_succeeds) {
        c.eax = 0;
        return;
      }
      const uint32_t routine = arg<0>(c);
      const uint32_t record = arg<4>(c);
      uint32_t parameter = routine;
      GuestThread* t = guest_thread_create(routine, 1, &parameter, false, false);
      guest_thread_set_priority(t, arg<2, int32_t>(c));
      guest_w32(record + 0x0, guest_thread_handle(t));
      guest_w32(record + 0x4, arg<1>(c));
      guest_w32(record + 0x8, arg<2>(c));
      guest_w32(record + 0xC, 0);
      guest_w32(record + 0x10, static_cast<uint32_t>(guest_thread_number(t)));
      threads[record] = t;
      guest_yield_now();  // the new thread runs first when the scheduler prefers it
      c.eax = 1;
    });
    thread_create->stack_words = 5;
    // (Beyond its contract: the thread it ends is the guest thread this fixture's creation started.)
    thread_terminate = &contract_fake(kThreadTerminateContract, [this](GuestCpuState& c) {
      auto it = threads.find(arg<0>(c));
      if (it != threads.end() && !guest_thread_exited(it->second)) guest_thread_terminate(it->second);
      thread_terminate_answer(c);
    });
    create_event = &contract_fake(kThreadCreateEventContract, [](GuestCpuState& c) { c.eax = kcall(c, CreateEventA, {0, 0, 0, 0}); });
    set_event = &contract_fake(kThreadSetEventContract, [](GuestCpuState& c) { c.eax = kcall(c, SetEvent, {arg<1>(c)}); });
    wait_event = &contract_fake(kThreadWaitEventContract, [](GuestCpuState& c) {
      const uint32_t event = arg<0>(c);
      c.eax = kcall(c, WaitForSingleObject, {event, kInfinite}) == 0 ? event : 0;
    });
    close_handle = &contract_fake(kThreadCloseHandleContract, [](GuestCpuState& c) { c.eax = kcall(c, CloseHandle, {arg<0>(c)}); });
    create_mutex = &contract_fake(kThreadCreateMutexContract, [](GuestCpuState& c) { c.eax = kcall(c, CreateMutexA, {0, 0, 0}); });
    lock_mutex = &contract_fake(kThreadLockMutexContract, [](GuestCpuState& c) {
      c.eax = kcall(c, WaitForSingleObject, {arg<0>(c), kInfinite}) == 0 ? 1 : 0;
    });
    unlock_mutex = &contract_fake(kThreadUnlockMutexContract, [](GuestCpuState& c) { c.eax = kcall(c, ReleaseMutex, {arg<0>(c)}); });
  }

  // ---- files ----

  static std::string held_name(uint32_t address) {
    std::string s;
    for (uint32_t a = address; guest_r8(a) != 0 && s.size() < 400; ++a) s.push_back(static_cast<char>(guest_r8(a)));
    return s;
  }

  void add_file(const std::string& name, const std::vector<uint8_t>& bytes, uint32_t unit, uint32_t data_start = 0) {
    files[name] = {bytes, unit, data_start};
  }
  void add_file(const std::string& name, const StreamFile& f, uint32_t unit = 512) { add_file(name, f.bytes, unit); }

  void fake_files() {
    // A missing file is the open's fatal report, which comes back in these tests (a stop already
    // under way): handle 0, answer 0.
    file_open = &contract_fake(kFileRawOpenContract, [this](GuestCpuState& c) {
      const std::string name = held_name(arg<0>(c));
      auto it = files.find(name);
      if (it == files.end()) {
        file_raw_open_failed_answer(c);
        return;
      }
      const uint32_t handle = kHandleBase + 4 * static_cast<uint32_t>(open_files.size());
      open_files.push_back({name, it->second.data_start, true});
      file_raw_open_answer(c, handle, static_cast<uint32_t>(it->second.bytes.size()) - it->second.data_start,
                           it->second.unit);
      // A data start other than 0 goes beyond the open's contract (no archive fallback): only the
      // test of the reader's own data-start arithmetic asks for one.
      if (it->second.data_start != 0) guest_w32(arg<2>(c), it->second.data_start);
    });
    file_open->stack_words = 5;
    file_read = &contract_fake(kFileRawReadContract, [this](GuestCpuState& c) {
      reads.push_back({arg<0>(c), arg<1>(c), arg<2>(c)});
      OpenFile* f = open_file(arg<0>(c));
      if (!f) {
        c.eax = 0;  // a handle not open: the read's fatal report came back
        return;
      }
      const HeldFile& h = files[f->name];
      const uint32_t want = arg<2>(c) * h.unit;
      const uint32_t size = static_cast<uint32_t>(h.bytes.size());
      const uint32_t have = f->position < size ? size - f->position : 0;
      const uint32_t n = want < have ? want : have;
      guest_write(arg<1>(c), h.bytes.data() + f->position, n);
      f->position += n;
      file_raw_read_answer(c, h.unit, n);
    });
    file_seek = &contract_fake(kFileRawSeekContract, [this](GuestCpuState& c) {
      OpenFile* f = open_file(arg<0>(c));
      if (!f) {
        c.eax = 0;  // a handle not open: the seek's fatal report came back, the tell answers 0
        return;
      }
      const uint32_t unit = files[f->name].unit;
      f->position = arg<1>(c) - arg<1>(c) % unit;
      file_raw_seek_answer(c, f->position);
    });
    file_close = &contract_fake(kFileRawCloseContract, [this](GuestCpuState& c) {
      OpenFile* f = open_file(arg<0>(c));
      const bool was_open = f != nullptr && f->open;
      if (f) f->open = false;
      file_raw_close_answer(c, was_open);
    });
  }

  struct HeldFile {
    std::vector<uint8_t> bytes;
    uint32_t unit;
    uint32_t data_start;
  };
  struct OpenFile {
    std::string name;
    uint32_t position;
    bool open;
  };
  OpenFile* open_file(uint32_t handle) {
    const uint32_t i = (handle - kHandleBase) / 4;
    if (handle < kHandleBase || i >= open_files.size() || !open_files[i].open) return nullptr;
    return &open_files[i];
  }

  FakeRoutine* thread_create = nullptr;
  FakeRoutine* thread_terminate = nullptr;
  FakeRoutine* create_event = nullptr;
  FakeRoutine* set_event = nullptr;
  FakeRoutine* wait_event = nullptr;
  FakeRoutine* close_handle = nullptr;
  FakeRoutine* create_mutex = nullptr;
  FakeRoutine* lock_mutex = nullptr;
  FakeRoutine* unlock_mutex = nullptr;
  FakeRoutine* file_open = nullptr;
  FakeRoutine* file_read = nullptr;
  FakeRoutine* file_seek = nullptr;
  FakeRoutine* file_close = nullptr;
  bool thread_create_succeeds = true;
  std::map<uint32_t, GuestThread*> threads;
  std::map<std::string, HeldFile> files;
  std::vector<OpenFile> open_files;
  std::vector<FileRead> reads;
};

class StreamTest : public GuestTest, protected ReaderWorld {
 protected:
  void SetUp() override {
    GuestTest::SetUp();
    reset_reader_world();
    allocations.clear();
    fatals.clear();
    main_thread = nullptr;
    text_next = 0;
    install_routines(file_stream_routines, file_stream_routine_count);
    dispatch_table_set(kRtStrncpy, rt_strncpy);
    write_text(kMsgStreamThreadFailed, kTextThreadFailed);
    write_text(kMsgStreamNoChannel, kTextNoChannel);
    write_text(kMsgStreamBadBlock, kTextBadBlock);
    write_text(kMsgStreamNoSlot, kTextNoSlot);
    write_text(kStreamSeekName, kTextSeekName);
    fake_threads();
    fake_memory();
    fake_files();
    diag_fatal = &contract_fake(kDiagFatalContract, [this](GuestCpuState& c) {
      const bool reader = guest_current_thread() != nullptr && guest_current_thread() != main_thread;
      fatals.push_back({read_text(arg<0>(c)), arg<1>(c), arg<2>(c), reader});
      // The game's fatal stop ends the process; on the reader the fake comes back, so the tests
      // also see what the reader does should it return.
      if (!reader) throw FatalStop{read_text(arg<0>(c))};
    });
  }
  void TearDown() override {
    GuestTest::TearDown();
    emu_handles_reset();
  }

  // ---- memory ----

  void fake_memory() {
    heap_next = kHeapBase;
    mem_alloc = &contract_fake(kMemAllocContract, [this](GuestCpuState& c) {
      const uint32_t size = arg<1>(c);
      const uint32_t at = heap_next;
      for (uint32_t i = 0; i < size; ++i) guest_w8(at + i, kFreshByte);
      for (uint32_t i = 0; i < kGuardBytes; ++i) guest_w8(at + size + i, kGuardByte);
      heap_next = (at + size + kGuardBytes + 0xFF) & ~0xFFu;
      allocations.push_back({at, size, arg<0>(c), arg<2>(c)});
      c.eax = at;
    });
    mem_free = &contract_fake(kMemFreeContract);
    mem_move = &contract_fake(kMemMoveContract, [](GuestCpuState& c) {
      const uint32_t from = arg<0>(c), to = arg<1>(c), count = arg<2>(c);
      std::vector<uint8_t> tmp(count);
      guest_read(from, tmp.data(), count);
      guest_write(to, tmp.data(), count);
    });
  }

  // True when no byte after an allocated block was written.
  bool guards_intact() const {
    for (const MemBlock& b : allocations) {
      for (uint32_t i = 0; i < kGuardBytes; ++i) {
        if (guest_r8(b.address + b.size + i) != kGuardByte) return false;
      }
    }
    return true;
  }

  // ---- running ----

  void run(const std::function<void(GuestCpuState&)>& body) {
    run_guest([&](GuestCpuState& c) {
      main_thread = guest_current_thread();
      body(c);
    });
  }
  // Lets the reader (at a higher level) run until it waits.
  void pump(uint32_t ms = 1) { kcall(*guest_running, SleepEx, {ms, 1}); }

  uint32_t text(const std::string& s) {
    const uint32_t at = kTexts + text_next;
    write_text(at, s);
    text_next += static_cast<uint32_t>(s.size() + 1 + 15) & ~15u;
    return at;
  }
  static void write_text(uint32_t address, const std::string& s) {
    guest_write(address, s.c_str(), static_cast<uint32_t>(s.size() + 1));
  }
  static std::string read_text(uint32_t address) {
    std::string s;
    for (uint32_t a = address; guest_r8(a) != 0 && s.size() < 400; ++a) s.push_back(static_cast<char>(guest_r8(a)));
    return s;
  }

  uint32_t start_reader(uint32_t ring, uint32_t read_size, uint32_t flags = 32) {
    return call_routine(kStreamStartReader, {ring, read_size, flags});
  }
  uint32_t create_tolerant(uint32_t ring, uint32_t read_size) {
    return call_routine(kStreamCreateTolerant, {ring, read_size, 0});
  }
  uint32_t open_channel(uint32_t ring, uint32_t value = kSoundValue, uint32_t mask = kSoundMask) {
    return call_routine(kStreamOpenChannel, {value, mask, ring, 0});
  }
  void queue_file(uint32_t stream, const std::string& name) { call_routine(kStreamQueueFile, {stream, text(name)}); }
  uint32_t next(uint32_t ring) { return call_routine(kStreamNextChunk, {ring}); }
  // The next chunk, letting the reader run while nothing is ready; 0 when none comes.
  uint32_t next_wait(uint32_t ring, int tries = 400) {
    for (int i = 0; i < tries; ++i) {
      const uint32_t r = next(ring);
      if (r != 0) return r;
      pump();
    }
    return 0;
  }
  void release(uint32_t ring, uint32_t chunk) { call_routine(kStreamReleaseChunk, {ring, chunk}); }

  static int32_t state_of(uint32_t stream) { return static_cast<int32_t>(guest_r32(stream + kRingState)); }
  static uint32_t field(uint32_t ring, uint32_t off) { return guest_r32(ring + off); }

  // True when the chunk at `chunk` holds the file's block `i` byte for byte.
  static bool holds_block(uint32_t chunk, const StreamFile& f, size_t i) {
    const uint32_t length = f.blocks[i].length;
    std::vector<uint8_t> got(length);
    guest_read(chunk, got.data(), length);
    return std::memcmp(got.data(), f.bytes.data() + f.offsets[i], length) == 0;
  }

  // Takes chunks from `ring` until it reports the end (-1) or -2, or nothing more comes, giving
  // each back at once; checks each chunk's bytes against the expected blocks in order.
  struct Expected {
    const StreamFile* file;
    size_t block;
  };
  struct Drained {
    std::vector<uint32_t> ids;
    std::vector<uint32_t> lengths;
    uint32_t ending = 0;  // -1, -2, or 0 when nothing came
    bool bytes_match = true;
  };
  Drained drain(uint32_t ring, const std::vector<Expected>& expected, int tries = 400) {
    Drained d;
    size_t k = 0;
    for (;;) {
      const uint32_t r = next_wait(ring, tries);
      if (r == 0 || r == kChunkWrapMark || r == kChunkReleased) {
        d.ending = r;
        if (k != expected.size()) d.bytes_match = false;
        return d;
      }
      d.ids.push_back(guest_r32(r));
      d.lengths.push_back(guest_r32(r + 4));
      if (k >= expected.size() || !holds_block(r, *expected[k].file, expected[k].block)) d.bytes_match = false;
      ++k;
      release(ring, r);
    }
  }
  // Every block of `f` whose id passes `keep`, in file order.
  static std::vector<Expected> blocks_of(const StreamFile& f, const std::function<bool(uint32_t)>& keep) {
    std::vector<Expected> v;
    for (size_t i = 0; i < f.blocks.size(); ++i) {
      if (keep(f.blocks[i].id)) v.push_back({&f, i});
    }
    return v;
  }
  static bool is_sound(uint32_t id) { return (id & kSoundMask) == kSoundValue; }

  // True when every read went into one of the rings and ended inside it.
  bool reads_inside(const std::vector<uint32_t>& rings, uint32_t unit) const {
    for (const FileRead& r : reads) {
      bool inside = false;
      for (uint32_t ring : rings) {
        const uint32_t start = guest_r32(ring + kRingStart), end = guest_r32(ring + kRingEnd);
        if (r.buffer >= start && r.buffer + r.units * unit <= end) inside = true;
      }
      if (!inside) return false;
    }
    return true;
  }

  FakeRoutine* mem_alloc = nullptr;
  FakeRoutine* mem_free = nullptr;
  FakeRoutine* mem_move = nullptr;
  FakeRoutine* diag_fatal = nullptr;

  std::vector<MemBlock> allocations;
  uint32_t heap_next = kHeapBase;
  std::vector<FatalRecord> fatals;
  GuestThread* main_thread = nullptr;
  uint32_t text_next = 0;
};

}  // namespace stream_test
