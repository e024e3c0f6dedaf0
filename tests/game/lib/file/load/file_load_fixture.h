#pragma once
// Fixture for the whole-file loaders and the drive speed probe: the real file layer over real
// files (the layer's fixture), a memory manager fake that hands out guest memory between guard
// bytes, records names, sizes and flags, keeps a cache by base name and can move movable blocks
// on allocation, a fake unpacker of a small run/literal format that reports any write over packed
// bytes it has not read yet, and a tick counter fake with scripted laps.
#include <algorithm>
#include <cctype>
#include <cstring>
#include <deque>
#include <string>
#include <vector>

#include "game/lib/file/file_load.h"
#include "game/lib/file/file_load_neighbours.h"
#include "game/lib/file/file_probe.h"
#include "host/runtime/routine_components.h"
#include "tests/kit/contracts/mem_contracts.h"
#include "tests/kit/contracts/mem_handle_contracts.h"
#include "tests/kit/contracts/file_unpack_contracts.h"
#include "tests/kit/contracts/sys_contracts.h"
#include "tests/kit/file_layer_fixture.h"
#include "tests/kit/contracts/sys_tick_contracts.h"
#include "tests/kit/contracts/sys_mem_contracts.h"

namespace file_load_test {
constexpr uint32_t kRecords = 0x05800000;  // block records the memory manager fake hands out
constexpr uint32_t kArena = 0x07000000;    // block data
constexpr uint32_t kGuardBytes = 64;       // guard bytes before and after every block
constexpr uint8_t kGuard = 0xA5;
constexpr uint8_t kFresh = 0xDD;           // a new block's bytes
constexpr uint8_t kVacated = 0xEE;         // what a moved block leaves behind
constexpr uint32_t kHook = 0x4ABC00;       // the load hook routine
constexpr uint32_t kBuffer = 0x05A00000;   // the in-place loader's buffer

// The fake unpacker's format: kind 0x10, marker 0xFB, unpacked size 24 bits big-endian, then
// operations: 0x00..0x7F a literal of op + 1 bytes, 0x80..0xFF a run of op - 0x7D copies of the
// next byte.
constexpr uint8_t kKind = 0x10;
constexpr uint8_t kMarker = 0xFB;
constexpr uint32_t kHeaderBytes = 5;

inline std::string pack(const std::string& data) {
  std::string out;
  auto size = static_cast<uint32_t>(data.size());
  out += static_cast<char>(kKind);
  out += static_cast<char>(kMarker);
  out += static_cast<char>(size >> 16);
  out += static_cast<char>(size >> 8);
  out += static_cast<char>(size);
  size_t i = 0;
  auto run_at = [&](size_t at) {
    size_t n = 1;
    while (at + n < data.size() && data[at + n] == data[at] && n < 130) ++n;
    return n;
  };
  while (i < data.size()) {
    size_t run = run_at(i);
    if (run >= 3) {
      out += static_cast<char>(run + 0x7D);
      out += data[i];
      i += run;
      continue;
    }
    size_t start = i;
    while (i < data.size() && i - start < 128 && run_at(i) < 3) ++i;
    out += static_cast<char>(i - start - 1);
    out += data.substr(start, i - start);
  }
  return out;
}
}  // namespace file_load_test

class FileLoadTest : public FileLayerTest {
 protected:
  struct Block {
    uint32_t record;
    uint32_t data;
    uint32_t size;  // as allocated
    bool live;
  };

  void SetUp() override {
    FileLayerTest::SetUp();
    install_routines(file_load_routines, file_load_routine_count);
    dispatch_table_set(kRtStrcmp, rt_strcmp);
    fatal->stack_words = 4;
    mem_move->body = [this](GuestCpuState& c) {
      uint32_t src = arg<0>(c), dest = arg<1>(c), count = arg<2>(c);
      std::memmove(guest_ptr(dest), guest_ptr(src), count);
      events.push_back("move");
    };
    install_heap();
    install_unpacker();
    hook = &fake_routine(file_load_test::kHook);
    hook->body = [](GuestCpuState& c) { c.eax = arg<0>(c); };
  }

  // --- memory manager fake ------------------------------------------------------------------

  void install_heap() {
    alloc = &contract_fake(kMemAllocHandleExContract, [this](GuestCpuState& c) {
      uint32_t name_at = arg<0>(c), size = arg<1>(c), flags = arg<2>(c), fatal_flag = arg<3>(c);
      if (size > alloc_limit) {
        events.push_back("alloc-failed");
        if (fatal_flag != 0 && !mem_fatal_returns) throw FatalStop{"memory manager"};
        c.eax = 0;
        return;
      }
      if (move_on_alloc) {
        for (size_t i = 0; i < blocks.size(); ++i)
          if (blocks[i].live && (flags_of(i) & kMemFlagMovableBit)) relocate(i);
      }
      c.eax = new_block(guest_string(name_at), size, flags);
      events.push_back("alloc#" + std::to_string(index_of_record(c.eax)));
    });
    alloc_plain = &contract_fake(kMemAllocContract, [this](GuestCpuState& c) {
      uint32_t record = new_block(guest_string(arg<0>(c)), arg<1>(c), arg<2>(c));
      c.eax = guest_r32(record + kFileBlockRecordData);
    });
    // The fixture's cached blocks are movable (cache): taken back in their own records.
    reclaim = &contract_fake(kMemReclaimNamedContract, [this](GuestCpuState& c) {
      int i = cached_index(arg<0>(c));
      mem_reclaim_named_answer(c, i < 0 ? 0 : blocks[static_cast<size_t>(i)].record);
      events.push_back(i < 0 ? "reclaim-none" : "reclaim#" + std::to_string(i));
    });
    take_cached = &contract_fake(kMemTakeCachedContract, [this](GuestCpuState& c) {
      int i = cached_index(arg<0>(c));
      mem_take_cached_answer(c, i < 0 ? 0 : blocks[static_cast<size_t>(i)].record);
      events.push_back(i < 0 ? "take-none" : "take#" + std::to_string(i));
    });
    block_size = &contract_fake(kMemBlockSizeContract, [this](GuestCpuState& c) {
      int i = index_of_data(arg<0>(c));
      EXPECT_GE(i, 0) << "size of no block";
      c.eax = i < 0 ? 0 : size_of(static_cast<size_t>(i));
    });
    free_data = &contract_fake(kMemFreeContract, [this](GuestCpuState& c) { release(index_of_data(arg<0>(c)), "free"); });
    free_handle = &contract_fake(kMemFreeHandleContract, [this](GuestCpuState& c) { release(index_of_record(arg<0>(c)), "free"); });
    set_movable = &contract_fake(kMemSetMovableContract, [this](GuestCpuState& c) {
      uint32_t r = arg<0>(c);
      guest_w32(r + kFileBlockRecordFlags, guest_r32(r + kFileBlockRecordFlags) | kMemFlagMovableBit);
      events.push_back("movable#" + std::to_string(index_of_record(r)));
      c.eax = r;
    });
    clear_movable = &contract_fake(kMemClearMovableContract, [this](GuestCpuState& c) {
      uint32_t r = arg<0>(c);
      guest_w32(r + kFileBlockRecordFlags, guest_r32(r + kFileBlockRecordFlags) & ~kMemFlagMovableBit);
      events.push_back("fixed#" + std::to_string(index_of_record(r)));
      c.eax = r;
    });
    resize = &contract_fake(kMemResizeHandleContract);
    resize->stack_words = 3;
    contract_answer(*resize, kMemResizeHandleContract, [this](GuestCpuState& c) {
      const uint32_t r = arg<0>(c);
      EXPECT_LE(arg<1>(c), guest_r32(r + kFileBlockRecordSize)) << "the loaders only shrink";
      mem_resize_handle_answer(c);
      events.push_back("resize#" + std::to_string(index_of_record(r)));
    });
    // The packing is recorded only: the fixture's blocks move where a test moves them (relocate).
    compact_up = &contract_fake(kMemCompactUpContract, [this](GuestCpuState&) { events.push_back("compact-up"); });
    compact_down = &contract_fake(kMemCompactDownContract, [this](GuestCpuState&) { events.push_back("compact-down"); });
  }

  static constexpr uint32_t kMemFlagMovableBit = 0x10;
  static constexpr uint32_t kMemFlagCachedBit = 0x08;

  static std::string base_name(const std::string& name) {
    size_t cut = name.find_last_of("\\/:");
    std::string base = cut == std::string::npos ? name : name.substr(cut + 1);
    for (char& ch : base) ch = static_cast<char>(std::tolower(static_cast<unsigned char>(ch)));
    return base.substr(0, 12);
  }

  uint32_t new_block(const std::string& name, uint32_t size, uint32_t flags) {
    uint32_t data = place(size);
    std::memset(guest_ptr(data), file_load_test::kFresh, size);
    uint32_t record = file_load_test::kRecords + static_cast<uint32_t>(blocks.size()) * kFileBlockRecordBytes;
    std::memset(guest_ptr(record), 0, kFileBlockRecordBytes);
    guest_w32(record + kFileBlockRecordData, data);
    std::string base = base_name(name);
    guest_write(record + 4, base.data(), static_cast<uint32_t>(base.size()));
    guest_w32(record + kFileBlockRecordSize, size);
    guest_w32(record + kFileBlockRecordFlags, flags & ~kMemFlagCachedBit);
    blocks.push_back({record, data, size, true});
    return record;
  }
  // Room for `size` bytes between guard bytes in the arena.
  uint32_t place(uint32_t size) {
    uint32_t at = arena_next + file_load_test::kGuardBytes;
    std::memset(guest_ptr(arena_next), file_load_test::kGuard, file_load_test::kGuardBytes);
    std::memset(guest_ptr(at + size), file_load_test::kGuard, file_load_test::kGuardBytes);
    areas.push_back({at, size});
    arena_next = (at + size + file_load_test::kGuardBytes + 15) & ~15u;
    return at;
  }
  // Moves a block as a compaction would: new place, same record.
  void relocate(size_t i) {
    uint32_t record = blocks[i].record;
    uint32_t old_data = guest_r32(record + kFileBlockRecordData);
    uint32_t size = size_of(i);
    uint32_t data = place(size);
    std::memcpy(guest_ptr(data), guest_ptr(old_data), size);
    std::memset(guest_ptr(old_data), file_load_test::kVacated, size);
    guest_w32(record + kFileBlockRecordData, data);
    blocks[i].data = data;
    events.push_back("relocate#" + std::to_string(i));
  }
  void release(int i, const char* what) {
    EXPECT_GE(i, 0) << what << " of no block";
    if (i < 0) return;
    EXPECT_TRUE(blocks[static_cast<size_t>(i)].live) << what << " of a freed block";
    blocks[static_cast<size_t>(i)].live = false;
    events.push_back(std::string(what) + "#" + std::to_string(i));
  }
  int cached_index(uint32_t name_at) const {
    std::string base = base_name(guest_string(name_at));
    for (size_t i = 0; i < blocks.size(); ++i) {
      if (!blocks[i].live || (flags_of(i) & kMemFlagCachedBit) == 0) continue;
      if (record_name(i) == base) return static_cast<int>(i);
    }
    return -1;
  }
  uint32_t take_from_cache(int i) {
    uint32_t record = blocks[static_cast<size_t>(i)].record;
    guest_w32(record + kFileBlockRecordFlags, guest_r32(record + kFileBlockRecordFlags) & ~kMemFlagCachedBit);
    return record;
  }
  // Hands a block back to the cache, as its owner would, movable: the memory manager takes a
  // movable block back in its own record.
  void cache(uint32_t record) {
    guest_w32(record + kFileBlockRecordFlags,
              guest_r32(record + kFileBlockRecordFlags) | kMemFlagCachedBit | kMemFlagMovableBit);
  }

  int index_of_record(uint32_t record) const {
    for (size_t i = 0; i < blocks.size(); ++i)
      if (blocks[i].record == record && blocks[i].live) return static_cast<int>(i);
    return -1;
  }
  int index_of_data(uint32_t data) const {
    for (size_t i = 0; i < blocks.size(); ++i)
      if (blocks[i].live && guest_r32(blocks[i].record + kFileBlockRecordData) == data) return static_cast<int>(i);
    return -1;
  }
  uint32_t flags_of(size_t i) const { return guest_r32(blocks[i].record + kFileBlockRecordFlags); }
  uint32_t size_of(size_t i) const { return guest_r32(blocks[i].record + kFileBlockRecordSize); }
  std::string record_name(size_t i) const {
    return std::string(reinterpret_cast<const char*>(guest_ptr(blocks[i].record + 4)), 12).c_str();
  }
  static uint32_t data_of(uint32_t record) { return guest_r32(record + kFileBlockRecordData); }
  static uint32_t size_field(uint32_t record) { return guest_r32(record + kFileBlockRecordSize); }
  static uint32_t flags_field(uint32_t record) { return guest_r32(record + kFileBlockRecordFlags); }
  int live_blocks() const {
    int n = 0;
    for (const Block& b : blocks) n += b.live ? 1 : 0;
    return n;
  }

  // Every guard byte of every area ever handed out is intact.
  ::testing::AssertionResult guards_intact() const {
    for (const auto& [data, size] : areas) {
      for (uint32_t k = 1; k <= file_load_test::kGuardBytes; ++k) {
        if (guest_r8(data - k) != file_load_test::kGuard)
          return ::testing::AssertionFailure() << "written before the block at " << std::hex << data;
        if (guest_r8(data + size + k - 1) != file_load_test::kGuard)
          return ::testing::AssertionFailure() << "written after the block at " << std::hex << data;
      }
    }
    return ::testing::AssertionSuccess();
  }

  // --- unpacker fake --------------------------------------------------------------------------

  static uint32_t header_size(uint32_t at) {
    if (guest_r8(at) != file_load_test::kKind || guest_r8(at + 1) != file_load_test::kMarker) return 0;
    return (uint32_t{guest_r8(at + 2)} << 16) | (uint32_t{guest_r8(at + 3)} << 8) | guest_r8(at + 4);
  }

  void install_unpacker() {
    unpack_size = &contract_fake(kUnpackSizeContract, unpack_size_answer);
    // Beyond what the contract covers: the stand-in decodes the fixture's own run encoding (of
    // kind 0x10's header) in place of the back-reference format; its answer is the contract's.
    unpack_data = &contract_fake(kUnpackDataContract, [this](GuestCpuState& c) {
      uint32_t src = arg<0>(c), dest = arg<1>(c);
      // The answer comes from the header, read before an in-place output overwrites it.
      unpack_data_answer(c);
      const uint32_t answer = c.eax;
      uint32_t total = header_size(src);
      uint32_t in = file_load_test::kHeaderBytes, out = 0;
      auto put_byte = [&](uint8_t b) {
        // In place, the output must stay below the packed bytes still to be read.
        if (dest <= src && dest + out >= src + in) ++overtaken;
        guest_w8(dest + out, b);
        ++out;
      };
      while (out < total) {
        uint8_t op = guest_r8(src + in++);
        if (op < 0x80) {
          for (uint32_t n = uint32_t{op} + 1; n > 0 && out < total; --n) {
            uint8_t b = guest_r8(src + in++);
            put_byte(b);
          }
        } else {
          uint8_t b = guest_r8(src + in++);
          for (uint32_t n = uint32_t{op} - 0x7D; n > 0 && out < total; --n) put_byte(b);
        }
      }
      events.push_back("unpack");
      c.eax = answer;
    });
    unpack_data->stack_words = 3;
  }

  // --- tick counter fake ----------------------------------------------------------------------

  void install_ticks(std::deque<uint32_t> laps) {
    lap_answers = std::move(laps);
    reads_at_lap.clear();
    if (lap != nullptr) return;
    // Each lap lasts the next of lap_answers (then 0): the counter moves that far between calls.
    lap = &contract_fake(kTickLapContract, [this](GuestCpuState& c) {
      reads_at_lap.push_back(count_calls("ReadFile"));
      tick_lap_after_answer(c, lap_answers.empty() ? 0 : lap_answers.front());
      if (!lap_answers.empty()) lap_answers.pop_front();
    });
  }

  // --- helpers -------------------------------------------------------------------------------

  // Writes a file of the game folder.
  void file(const std::string& rel, const std::string& bytes) { tree.write("game/" + rel, bytes); }

  FakeRoutine* alloc = nullptr;
  FakeRoutine* alloc_plain = nullptr;
  FakeRoutine* reclaim = nullptr;
  FakeRoutine* take_cached = nullptr;
  FakeRoutine* block_size = nullptr;
  FakeRoutine* free_data = nullptr;
  FakeRoutine* free_handle = nullptr;
  FakeRoutine* set_movable = nullptr;
  FakeRoutine* clear_movable = nullptr;
  FakeRoutine* resize = nullptr;
  FakeRoutine* compact_up = nullptr;
  FakeRoutine* compact_down = nullptr;
  FakeRoutine* unpack_size = nullptr;
  FakeRoutine* unpack_data = nullptr;
  FakeRoutine* hook = nullptr;
  FakeRoutine* lap = nullptr;

  std::vector<Block> blocks;
  std::vector<std::pair<uint32_t, uint32_t>> areas;  // data address, size of every placement
  uint32_t arena_next = file_load_test::kArena;
  std::vector<std::string> events;
  uint32_t alloc_limit = 0xFFFFFFFFu;  // larger requests fail
  bool mem_fatal_returns = false;      // a failed allocation with the fatal flag answers 0
  bool move_on_alloc = false;          // every allocation moves the movable blocks first
  int overtaken = 0;                   // bytes the unpacker wrote over packed bytes not yet read
  std::deque<uint32_t> lap_answers;
  std::vector<int> reads_at_lap;       // ReadFile calls made before each tick_lap
};
