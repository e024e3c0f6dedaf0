#pragma once
// Fixture for the 3D library: its routines and the 64-bit helpers they use registered, the
// game's sine and arctangent tables written from libm, and fakes of the memory manager (a bump
// allocator that fills new blocks with 0xCD), the file loader (files kept by path), the colour
// conversion, the palette read, the shape look-up, the triangle area and the polygon fills.
#include <cmath>
#include <numbers>
#include <cstdint>
#include <cstring>
#include <map>
#include <string>
#include <vector>

#include "game/lib/crt/crt_text.h"
#include "game/lib/r3d/r3d.h"
#include "game/lib/r3d/r3d_neighbours.h"
#include "game/lib/sys/sys_int64.h"
#include "host/runtime/routine_table.h"
#include "tests/kit/guest_test.h"

namespace r3d_test {

__extension__ using Wide = __int128;  // exact references of 64-bit products and their sums

constexpr uint32_t kArena = 0x05000000;     // blocks of the memory manager fake
constexpr uint32_t kRecords = 0x04F00000;   // its block records (first word: the data address)
constexpr uint32_t kScratch = 0x06000000;   // test data
constexpr uint8_t kFreshByte = 0xCD;

// The game's tables as libm gives them: the quarter-wave sine in 16.16, the arctangent of k/256
// in 65536ths and in 1024ths of a turn, each rounded to the nearest.
inline int32_t table_sine(uint32_t k) { return static_cast<int32_t>(std::lround(std::sin(k * std::numbers::pi / 512.0) * 65536.0)); }
inline int32_t table_atan(uint32_t k) { return static_cast<int32_t>(std::lround(std::atan(k / 256.0) / (2 * std::numbers::pi) * 65536.0)); }
inline uint8_t table_atan_byte(uint32_t k) {
  return static_cast<uint8_t>(std::lround(std::atan(k / 256.0) / (2 * std::numbers::pi) * 1024.0));
}

struct Recorded {
  uint32_t colour;
  std::vector<std::pair<int32_t, int32_t>> points;
};

}  // namespace r3d_test

class R3dTest : public GuestTest {
 protected:
  void SetUp() override {
    GuestTest::SetUp();
    install_routines(r3d_routines, r3d_routine_count);
    install_routines(sys_int64_routines, sys_int64_routine_count);
    dispatch_table_set(kRtStrncpy, rt_strncpy);
    using namespace r3d_test;
    for (uint32_t k = 0; k <= 256; ++k) {
      guest_w32(kSineTable + 4 * k, static_cast<uint32_t>(table_sine(k)));
      guest_w32(kAtanTable + 4 * k, static_cast<uint32_t>(table_atan(k)));
      guest_w8(kAtanByteTable + k, table_atan_byte(k));
    }
    install_memory_fakes();
  }

  // --- memory manager fake -------------------------------------------------------------------
  void install_memory_fakes() {
    using namespace r3d_test;
    next_data_ = kArena;
    next_record_ = kRecords;
    blocks_.clear();
    fake_routine(kMemAlloc).body = [this](GuestCpuState& c) { c.eax = allocate(arg<0>(c), arg<1>(c)); };
    fake_routine(kMemAllocHandle).body = [this](GuestCpuState& c) {
      const uint32_t data = allocate(arg<0>(c), arg<1>(c));
      const uint32_t record = next_record_;
      next_record_ += 16;
      guest_w32(record, data);
      c.eax = record;
    };
    fake_routine(kMemFree).body = [this](GuestCpuState& c) { release(arg<0>(c)); };
    fake_routine(kMemFreeHandle).body = [this](GuestCpuState& c) { release(guest_r32(arg<0>(c))); };
    fake_routine(kMemBlockSize).body = [this](GuestCpuState& c) {
      auto it = blocks_.find(arg<0>(c));
      c.eax = it != blocks_.end() && it->second.live ? it->second.size : 0;
    };
  }
  uint32_t allocate(uint32_t name, uint32_t size) {
    const uint32_t data = next_data_;
    next_data_ += (size + 64 + 15) & ~15u;
    std::vector<uint8_t> fresh(size, r3d_test::kFreshByte);
    if (size != 0) guest_write(data, fresh.data(), size);
    blocks_[data] = {size, true, name != 0 ? read_text(name) : ""};
    return data;
  }
  void release(uint32_t data) {
    auto it = blocks_.find(data);
    ASSERT_TRUE(it != blocks_.end() && it->second.live) << "freeing " << std::hex << data;
    it->second.live = false;
  }
  bool live(uint32_t data) const {
    auto it = blocks_.find(data);
    return it != blocks_.end() && it->second.live;
  }
  uint32_t block_size(uint32_t data) const { return blocks_.at(data).size; }
  std::string block_name(uint32_t data) const { return blocks_.at(data).name; }
  // Places bytes in a new block of the fake, as a loader would.
  uint32_t place_block(const std::vector<uint8_t>& bytes) {
    const uint32_t data = allocate(0, static_cast<uint32_t>(bytes.size()));
    guest_write(data, bytes.data(), static_cast<uint32_t>(bytes.size()));
    return data;
  }

  static std::string read_text(uint32_t address) {
    std::string s;
    for (uint8_t ch; (ch = guest_r8(address + static_cast<uint32_t>(s.size()))) != 0;) s += static_cast<char>(ch);
    return s;
  }
  static void write_text(uint32_t address, const std::string& s) {
    guest_write(address, s.c_str(), static_cast<uint32_t>(s.size() + 1));
  }

  // --- vectors -------------------------------------------------------------------------------
  static void put_vec(uint32_t at, int32_t x, int32_t y, int32_t z) {
    guest_w32(at, static_cast<uint32_t>(x));
    guest_w32(at + 4, static_cast<uint32_t>(y));
    guest_w32(at + 8, static_cast<uint32_t>(z));
  }
  static std::vector<int32_t> get_words(uint32_t at, uint32_t n) {
    std::vector<int32_t> w(n);
    for (uint32_t i = 0; i < n; ++i) w[i] = guest_rs32(at + 4 * i);
    return w;
  }
  static void put_words(uint32_t at, const std::vector<int32_t>& w) {
    for (size_t i = 0; i < w.size(); ++i) guest_w32(at + 4 * static_cast<uint32_t>(i), static_cast<uint32_t>(w[i]));
  }

  // --- drawing fakes -------------------------------------------------------------------------
  // The triangle area as the graphics library gives it, and fills that record their points.
  void install_draw_fakes() {
    fake_routine(kGfxTriSignedArea).body = [](GuestCpuState& c) {
      const uint32_t points = arg<0>(c), idx = arg<1>(c);
      auto px = [&](uint32_t i) { return int64_t{guest_rs32(points + 8 * guest_r32(idx + 4 * i))}; };
      auto py = [&](uint32_t i) { return int64_t{guest_rs32(points + 8 * guest_r32(idx + 4 * i) + 4)}; };
      c.eax = static_cast<uint32_t>((px(0) - px(1)) * (py(2) - py(1)) - (px(2) - px(1)) * (py(0) - py(1)));
    };
    fake_routine(kRasterFillPolygon).body = [this](GuestCpuState& c) {
      r3d_test::Recorded r{arg<0>(c), {}};
      for (uint32_t i = 0; i < arg<1>(c); ++i)
        r.points.push_back({guest_rs32(arg<2>(c) + 8 * i), guest_rs32(arg<2>(c) + 8 * i + 4)});
      fills.push_back(r);
      c.eax = 0x5F;
    };
    fake_routine(kRasterDrawLine).body = [this](GuestCpuState& c) {
      fills.push_back({arg<4>(c), {{arg<0, int32_t>(c), arg<1, int32_t>(c)}, {arg<2, int32_t>(c), arg<3, int32_t>(c)}}});
      c.eax = 0x6F;
    };
  }

  std::vector<r3d_test::Recorded> fills;

 private:
  struct Block {
    uint32_t size;
    bool live;
    std::string name;
  };
  uint32_t next_data_ = 0, next_record_ = 0;
  std::map<uint32_t, Block> blocks_;
};
