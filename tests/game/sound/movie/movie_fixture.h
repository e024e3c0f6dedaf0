#pragma once
// Fixture for the movie decoder and player: their routines at their addresses with the game's
// real unpacker and memory move, a stand-in memory manager that hands out fenced blocks and
// records what is allocated and freed, a driven tick counter, and chunks placed in guest memory.
#include <algorithm>
#include <cstring>
#include <map>
#include <string>
#include <vector>

#include "game/lib/file/file_unpack.h"
#include "game/lib/gfx/gfx_bitmap.h"
#include "game/lib/sys/sys_diag.h"
#include "game/lib/sys/sys_mem.h"
#include "game/lib/sys/sys_tick.h"
#include "game/lib/sys/sys_util.h"
#include "game/sound/movie/snd_movie.h"
#include "tests/kit/contracts/bitmap_format_contracts.h"
#include "tests/kit/contracts/sys_contracts.h"
#include "tests/kit/contracts/sys_util_contracts.h"
#include "tests/kit/data/movie_writer.h"
#include "tests/kit/guest_test.h"

class MovieTest : public GuestTest {
 protected:
  static constexpr uint32_t kHeap = 0x5000000;    // the stand-in memory manager's blocks
  static constexpr uint32_t kChunks = 0x4800000;  // where tests place chunks
  static constexpr uint32_t kFence = 64;          // guard bytes around every block
  static constexpr uint8_t kGuard = 0xE7;

  struct Block {
    uint32_t name, size;
    bool freed = false;
  };

  void SetUp() override {
    GuestTest::SetUp();
    struct Table {
      const RoutineRow* rows;
      size_t count;
    };
    for (const Table& t : {Table{snd_movie_routines, snd_movie_routine_count},
                           Table{file_unpack_routines, file_unpack_routine_count},
                           Table{sys_util_routines, sys_util_routine_count}}) {
      for (size_t i = 0; i < t.count; ++i) dispatch_table_set(t.rows[i].address, t.rows[i].routine);
    }
    blocks.clear();
    freed.clear();
    heap_top_ = kHeap;
    alloc = &contract_fake(kMemAllocContract, [this](GuestCpuState& c) {
      const uint32_t size = arg<1>(c);
      const uint32_t at = heap_top_ + kFence;
      std::memset(guest_ptr(heap_top_), kGuard, size + 2 * kFence);
      heap_top_ = (at + size + kFence + 15) & ~15u;
      blocks[at] = Block{arg<0>(c), size};
      c.eax = at;
    });
    free = &contract_fake(kMemFreeContract, [this](GuestCpuState& c) {
      const uint32_t at = arg<0>(c);
      auto it = blocks.find(at);
      ASSERT_NE(it, blocks.end()) << "freed what was never allocated: " << std::hex << at;
      ASSERT_FALSE(it->second.freed) << "freed twice: " << std::hex << at;
      it->second.freed = true;
      freed.push_back(at);
    });
    format = &contract_fake(kGfxFormatForBitsContract, gfx_format_for_bits_answer);
    fatal = &contract_fake(kDiagFatalContract);
    tick = &contract_fake(kTickNowContract, [this](GuestCpuState& c) { c.eax = ticks; });  // the counter at `ticks`
    next_chunk_ = kChunks;
  }

  // Places a chunk (16 bytes apart from the last); answers its address.
  uint32_t put_chunk(const std::vector<uint8_t>& bytes) {
    const uint32_t at = next_chunk_;
    guest_write(at, bytes.data(), static_cast<uint32_t>(bytes.size()));
    next_chunk_ = (at + static_cast<uint32_t>(bytes.size()) + 31) & ~15u;
    return at;
  }

  uint32_t open_decoder() { return call_routine(kTgvOpen); }
  uint32_t decode(uint32_t decoder, const std::vector<uint8_t>& chunk) {
    return call_routine(kTgvDecodeFrame, {decoder, put_chunk(chunk)});
  }

  // The picture of a frame image: the pixels after its 16-byte header.
  static std::vector<uint8_t> picture_of(uint32_t image) {
    const uint32_t w = guest_r16(image + 4), h = guest_r16(image + 6);
    return std::vector<uint8_t>(guest_ptr(image + 16), guest_ptr(image + 16) + w * h);
  }

  // Every block's fences are whole: nothing was written outside a block.
  void expect_fences_whole() const {
    for (const auto& [at, b] : blocks) {
      for (uint32_t i = 1; i <= kFence; ++i) {
        ASSERT_EQ(guest_r8(at - i), kGuard) << "before block " << std::hex << at;
        ASSERT_EQ(guest_r8(at + b.size + i - 1), kGuard) << "after block " << std::hex << at;
      }
    }
  }

  std::map<uint32_t, Block> blocks;
  std::vector<uint32_t> freed;
  FakeRoutine* alloc = nullptr;
  FakeRoutine* free = nullptr;
  FakeRoutine* format = nullptr;
  FakeRoutine* fatal = nullptr;
  FakeRoutine* tick = nullptr;
  uint32_t ticks = 0;

 private:
  uint32_t heap_top_ = kHeap;
  uint32_t next_chunk_ = kChunks;
};
