#pragma once
// Fixture for the graphics library: every routine of the library registered at its address, the
// system library's memory manager, error word and moves faked over a test heap, the fatal-error
// routine throwing, and the game's pixel format table written where the game keeps it.
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "game/lib/crt/crt_io.h"
#include "game/lib/gfx/gfx_bitmap.h"
#include "game/lib/gfx/gfx_colour_tables.h"
#include "game/lib/gfx/gfx_context.h"
#include "game/lib/gfx/gfx_display.h"
#include "game/lib/gfx/gfx_neighbours.h"
#include "game/lib/gfx/gfx_palette.h"
#include "game/lib/gfx/gfx_rows.h"
#include "host/runtime/routine_table.h"
#include "tests/kit/contract_fake.h"
#include "tests/kit/contracts/mem_contracts.h"
#include "tests/kit/contracts/sys_contracts.h"
#include "tests/kit/contracts/sys_util_contracts.h"
#include "tests/kit/guest_test.h"
#include "tests/kit/contracts/sys_mem_contracts.h"

namespace gfxtest {

constexpr uint32_t kHeap = 0x8000000;     // the fake memory manager's blocks
constexpr uint32_t kHandles = 0x7F00000;  // its block records (the first word is the data address)
constexpr uint32_t kScratch = 0x3000000;  // test records and buffers

// One block of the fake memory manager.
struct Block {
  std::string name;
  uint32_t data;
  uint32_t size;
  uint32_t flags;
  bool freed;
};

}  // namespace gfxtest

class GfxTest : public GuestTest {
 protected:
  void SetUp() override {
    GuestTest::SetUp();
    install_routines(gfx_routines, gfx_routine_count);
    dispatch_table_set(kRtSprintf, rt_sprintf);
    install_memory_fakes();
    install_error_fakes();
    // The stop ends the process: the fake throws.
    fatal = &contract_fake(kDiagFatalContract, [](GuestCpuState&) { throw FatalStop{"diag_fatal"}; });
    fatal->stack_words = 6;
    write_pixel_format_bits();
  }

  // PixelFormatBits as the game's data holds it for the bitmap codes.
  static void write_pixel_format_bits() {
    const std::pair<uint8_t, uint8_t> rows[] = {{kFormat16, 16}, {kFormat1, 1},   {kFormat4, 4},  {kFormat8, 8},
                                                {kFormat32, 32}, {kFormat15, 15}, {kFormat24, 24}};
    for (auto [code, bits] : rows) guest_w8(kPixelFormatBits + (code & 0x7F), bits);
  }

  void install_memory_fakes() {
    auto alloc = [this](GuestCpuState& c, bool handle, bool may_fail) {
      const uint32_t size = arg<1>(c);
      if (may_fail && fail_allocations > 0) {
        --fail_allocations;
        c.eax = 0;
        return;
      }
      gfxtest::Block b{guest_c_string(arg<0>(c)), heap_next, size, arg<2>(c), false};
      heap_next = (heap_next + size + 64 + 15) & ~15u;
      std::memset(guest_ptr(b.data), 0xA5, size);  // not cleared, as the memory manager leaves it
      const uint32_t record = gfxtest::kHandles + kBlockRecordBytes * static_cast<uint32_t>(blocks.size());
      guest_w32(record, b.data);
      blocks.push_back(b);
      c.eax = handle ? record : b.data;
    };
    listed_fake(kMemAlloc, [alloc](GuestCpuState& c) { alloc(c, false, false); });
    contract_fake(kMemTryAllocContract, [alloc](GuestCpuState& c) { alloc(c, false, true); });
    contract_fake(kMemTryAllocHandleContract, [alloc](GuestCpuState& c) { alloc(c, true, true); });
    listed_fake(kMemFree, [this](GuestCpuState& c) {
      const uint32_t data = arg<0>(c);
      for (auto& b : blocks) {
        if (b.data == data && !b.freed) {
          b.freed = true;
          return;
        }
      }
      ADD_FAILURE() << "mem_free of " << std::hex << data << ", which is no block";
    });
    contract_fake(kMemLargestFreeMainContract, [](GuestCpuState& c) { mem_largest_free_main_answer(c, 0x12345); });
    listed_fake(kMemClear, mem_clear_answer);
    contract_fake(kMemMoveContract, mem_move_answer);
    contract_fake(kMemMoveSrcAlignedContract, mem_move_answer);
    listed_fake(kMemPutLe, mem_put_le_answer);
  }

  void install_error_fakes() {
    listed_fake(kDiagSetError, diag_set_error_answer);
    listed_fake(kDiagLastError, diag_last_error_answer);
  }

  static std::string guest_c_string(uint32_t a) {
    std::string s;
    for (uint32_t i = 0; a != 0 && i < 64 && guest_r8(a + i) != 0; ++i) s += static_cast<char>(guest_r8(a + i));
    return s;
  }

  // Blocks of the fake memory manager that are still held.
  size_t live_blocks() const {
    size_t n = 0;
    for (const auto& b : blocks) n += b.freed ? 0 : 1;
    return n;
  }

  // Guest scratch memory for a test's records, cleared.
  uint32_t scratch(uint32_t n) {
    const uint32_t a = scratch_next_;
    scratch_next_ += (n + 63) & ~15u;
    std::memset(guest_ptr(a), 0, n);
    return a;
  }

  // Calls a register routine as the game does and returns eax.
  uint32_t call_regs(uint32_t address, uint32_t eax, uint32_t edx = 0, uint32_t ebx = 0, uint32_t ecx = 0) {
    cpu.eax = eax;
    cpu.edx = edx;
    cpu.ebx = ebx;
    cpu.ecx = ecx;
    call(cpu, address, kKitEntryAddress);
    return cpu.eax;
  }

  std::vector<gfxtest::Block> blocks;
  uint32_t heap_next = gfxtest::kHeap;
  int fail_allocations = 0;  // the next n fallible allocations fail
  FakeRoutine* fatal = nullptr;

 private:
  uint32_t scratch_next_ = gfxtest::kScratch;
};
