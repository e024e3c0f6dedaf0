#pragma once
// Fixture for the 3D library: its routines and the 64-bit helpers they use registered, the
// game's sine and arctangent tables written from libm, the real memory manager over a heap of the
// test's (new blocks filled with 0xCD), and fakes of the file loader (files kept by path), the colour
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
#include "game/lib/crt/crt_io.h"
#include "game/lib/sys/sys_diag.h"
#include "game/lib/sys/sys_int64.h"
#include "game/lib/sys/sys_mem_neighbours.h"
#include "game/lib/sys/sys_start.h"
#include "game/lib/sys/sys_thread.h"
#include "game/lib/sys/sys_tick.h"
#include "host/runtime/routine_components.h"
#include "host/runtime/routine_table.h"
#include "tests/kit/contract_fake.h"
#include "tests/kit/contracts/gfx_sprite_contracts.h"
#include "tests/kit/guest_test.h"

namespace r3d_test {

__extension__ using Wide = __int128;  // exact references of 64-bit products and their sums

constexpr uint32_t kArena = 0x05000000;     // the memory manager's heap
constexpr uint32_t kArenaBytes = 0x00800000;
constexpr uint32_t kRecords = 0x04F00000;   // its pool of block records
constexpr uint32_t kR3dHeapMutex = 0x1234;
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

  // --- the memory manager: the real one over a heap of the test's ---------------------------
  void install_memory_fakes() {
    using namespace r3d_test;
    install_routines(sys_mem_routines, sys_mem_routine_count);
    dispatch_table_set(kRtSprintf, rt_sprintf);
    listed_fake(kThreadCreateMutex, [](GuestCpuState& c) { c.eax = kR3dHeapMutex; });
    listed_fake(kThreadLockMutex, [](GuestCpuState& c) { c.eax = 1; });
    listed_fake(kThreadUnlockMutex, [](GuestCpuState& c) { c.eax = 1; });
    listed_fake(kSysMemoryReport, [](GuestCpuState& c) { c.eax = 0x6000000; });
    listed_fake(kSysReturnZero, [](GuestCpuState& c) { c.eax = 0; });
    guest_string_write(kMemHeapName, "main");
    guest_string_write(kMemHeadNameFormat, "H:%s");
    guest_string_write(kMemTailNameFormat, "T:%s");
    guest_string_write(kMemGapName, "gap");
    guest_string_write(kMemDefaultName, "noname");
    guest_w32(kMemLowWater, 0x7FFFFFFF);
    guest_w32(kMemArenaBase, kRecords);
    guest_w32(kMemArenaEnd, kArena + kArenaBytes);
    guest_w32(kMemHeapMutex, kR3dHeapMutex);
    guest_w32(kMemHeapMutexPtr, kMemHeapMutex);
    listed_fake(kDiagFatal, [](GuestCpuState&) { throw FatalStop{"memory manager fatal error"}; });
    // The names the library gives its blocks, as the image holds them.
    guest_string_write(kObjectBlockName, "obj3d");
    guest_string_write(kShadeTableName, "shade");
    call_routine(kMemInitRecordPool, {kRecords, 1024});
    call_routine(kHeapCreate, {kMemHeapName, 0, kArena, kArena + kArenaBytes, 16, 16, 0, 0});
  }
  // A block of the manager, named by the text at `name` (0: none), filled with kFreshByte.
  uint32_t allocate(uint32_t name, uint32_t size) {
    const uint32_t data = call_routine(kMemAlloc, {name, size, 0});
    std::vector<uint8_t> fresh(size, r3d_test::kFreshByte);
    if (size != 0) guest_write(data, fresh.data(), size);
    return data;
  }
  bool live(uint32_t data) const { return mem_block_record_of(data) != 0; }
  uint32_t block_size(uint32_t data) const { return guest_r32(record_of(data) + kBlockSize); }
  std::string block_name(uint32_t data) const {
    std::string n;
    for (uint32_t i = 0; i < kBlockNameBytes; ++i) {
      const uint8_t ch = guest_r8(record_of(data) + kBlockName + i);
      if (ch == 0) break;
      n += static_cast<char>(ch);
    }
    return n;
  }
  static uint32_t record_of(uint32_t data) {
    const uint32_t r = mem_block_record_of(data);
    EXPECT_NE(r, 0u) << "no block at " << std::hex << data;
    return r;
  }
  // Places bytes in a new block of the manager, as a loader would.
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
    contract_fake(kGfxTriSignedAreaContract, gfx_tri_signed_area_answer);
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
};
