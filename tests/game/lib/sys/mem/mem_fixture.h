#pragma once
// Fixture for the memory manager: its routines registered, the neighbours faked (mutex calls
// counted, the fatal report recorded, memory moves and byte stores done for real), a heap walker
// that checks every structural rule of a heap.
#include <cstdint>
#include <cstring>
#include <set>
#include <string>
#include <vector>

#include "game/lib/crt/crt_io.h"
#include "game/lib/crt/crt_text.h"
#include "game/lib/sys/sys_mem.h"
#include "game/lib/sys/sys_mem_neighbours.h"
#include "host/runtime/routine_table.h"
#include "tests/kit/contract_fake.h"
#include "tests/kit/contracts/sys_contracts.h"
#include "tests/kit/contracts/sys_util_contracts.h"
#include "tests/kit/contracts/thread_contracts.h"
#include "tests/kit/guest_test.h"

namespace memtest {

constexpr uint32_t kMutexHandle = 0x1234;
constexpr uint32_t kPool = 0x2000000;      // record pool of the test heaps
constexpr uint32_t kPoolCount = 64;
constexpr uint32_t kHeapStart = 0x2100000;  // heap 0 of the fixed layout
constexpr uint32_t kNotifyRoutine = 0x4A5000;
constexpr uint32_t kCrcTable = 0x4F39B0;

// What the fatal report was called with: the message address and the values after it.
struct FatalReport {
  uint32_t message;
  std::vector<uint32_t> values;
};

// Thrown by the fatal fake when a test wants the report not to return.
struct DiagStop {
  uint32_t message;
};

class MemTest : public GuestTest {
 protected:
  void SetUp() override {
    GuestTest::SetUp();
    install_routines(sys_mem_routines, sys_mem_routine_count);
    dispatch_table_set(kRtSprintf, rt_sprintf);
    dispatch_table_set(kRtStrncpy, rt_strncpy);

    // A fatal stop that throws stands for the process's end; one that returns, for a stop
    // already under way.
    fatal_ = &contract_fake(kDiagFatalContract, [this](GuestCpuState&) {
      if (fatal_throws) throw DiagStop{fatal_->calls.back().stack[0]};
    });
    fatal_->stack_words = 6;
    create_mutex_ = &contract_fake(kThreadCreateMutexContract, [](GuestCpuState& c) { c.eax = kMutexHandle; });
    lock_ = &contract_fake(kThreadLockMutexContract, [this](GuestCpuState& c) {
      EXPECT_EQ(arg<0>(c), kMutexHandle);
      ++lock_depth;
      c.eax = 1;
    });
    unlock_ = &contract_fake(kThreadUnlockMutexContract, [this](GuestCpuState& c) {
      EXPECT_EQ(arg<0>(c), kMutexHandle);
      EXPECT_GT(lock_depth, 0) << "release of a mutex not held";
      --lock_depth;
      c.eax = 1;
    });
    memory_report_ = &contract_fake_eax(kSysMemoryReportContract, 0x6000000);
    contract_fake(kSysReturnZeroContract, sys_return_zero_answer);
    move_ = &contract_fake(kMemMoveContract, [](GuestCpuState& c) {
      const uint32_t n = arg<2>(c);
      std::memmove(guest_ptr(arg<1>(c)), guest_ptr(arg<0>(c)), n);
    });
    listed_fake(kMemPutBe, mem_put_be_answer);
    crc_ = &contract_fake(kCrc16Contract, crc16_answer);
    notify_ = &fake_routine(kNotifyRoutine);
    notify_->stack_words = 1;

    guest_string_write(kMemHeapName, "main");
    guest_string_write(kMemHeadNameFormat, "H:%s");
    guest_string_write(kMemTailNameFormat, "T:%s");
    guest_string_write(kMemGapName, "gap");
    guest_string_write(kMemDefaultName, "noname");
    guest_string_write(kMemResizeTempName, "resize");
    guest_w32(kMemNotifyHook, kNotifyRoutine);
    guest_w32(kMemLowWater, 0x7FFFFFFF);
  }

  // Heap 0 over [kHeapStart, kHeapStart + bytes) with a pool of kPoolCount records, as mem_init
  // lays it out but at fixed addresses, and the heap mutex in place.
  void make_heap(uint32_t bytes, bool guarded = true, uint32_t align1 = 16, uint32_t align2 = 16) {
    guest_w32(kMemArenaBase, kPool);
    guest_w32(kMemArenaEnd, kHeapStart + bytes);
    guest_w32(kMemHeapMutex, kMutexHandle);
    guest_w32(kMemHeapMutexPtr, kMemHeapMutex);
    call_routine(kMemInitRecordPool, {kPool, kPoolCount});
    call_routine(kHeapCreate, {kMemHeapName, 0, kHeapStart, kHeapStart + bytes, align1, align2, 0, guarded ? 1u : 0u});
    pool_count = kPoolCount;
    pool_base = kPool;
  }

  static uint32_t rec(uint32_t r, uint32_t field) { return guest_r32(r + field); }
  static void set_rec(uint32_t r, uint32_t field, uint32_t v) { guest_w32(r + field, v); }
  static uint32_t entry(uint32_t n) { return kHeapTable + kHeapEntryBytes * n; }
  static uint32_t head(uint32_t n = 0) { return guest_r32(entry(n) + kHeapHead); }
  static uint32_t tail(uint32_t n = 0) { return guest_r32(entry(n) + kHeapTail); }
  static std::string name_of(uint32_t r) {
    char buf[13] = {};
    guest_read(r + kBlockName, buf, 12);
    return buf;
  }

  // Name strings for requests live in a scratch area.
  uint32_t text(const std::string& s) {
    const uint32_t a = 0x3000000 + text_used_;
    guest_string_write(a, s.c_str());
    text_used_ += static_cast<uint32_t>(s.size()) + 1;
    return a;
  }

  uint32_t alloc_handle(const std::string& name, uint32_t size, uint32_t flags = 0) {
    return call_routine(kMemTryAllocHandle, {text(name), size, flags});
  }

  // Records of heap n from head to tail.
  static std::vector<uint32_t> chain(uint32_t n = 0) {
    std::vector<uint32_t> out;
    for (uint32_t r = head(n); r != 0 && out.size() < 10000; r = rec(r, kBlockNext)) out.push_back(r);
    return out;
  }
  // Non-sentinel records of heap n in address order.
  static std::vector<uint32_t> blocks(uint32_t n = 0) {
    std::vector<uint32_t> out;
    for (uint32_t r : chain(n)) {
      if ((rec(r, kBlockFlags) & kMemFlagSentinel) == 0) out.push_back(r);
    }
    return out;
  }
  static uint32_t pool_length() {
    uint32_t n = 0;
    for (uint32_t r = guest_r32(kMemPoolHead); r != 0 && n < 100000; r = rec(r, kBlockNext)) ++n;
    return n;
  }

  // Every structural rule of the heaps and the pool: links both ways, ascending data with each
  // block inside its place, sentinels at both ends with span 0, spans rounded and large enough
  // for size and tag, intact tags, and every record of the pool either in a heap or free (never
  // both, never twice).
  ::testing::AssertionResult heap_ok(bool tags_intact = true) const {
    std::set<uint32_t> seen;
    for (uint32_t n = 0; n < kHeapCapacity; ++n) {
      const uint32_t h = head(n), t = tail(n);
      if (h == 0 && t == 0) continue;
      if (h == 0 || t == 0) return ::testing::AssertionFailure() << "heap " << n << " half set";
      const uint32_t mask1 = guest_r32(entry(n) + kHeapAlignMask1);
      const uint32_t guard = guest_r32(entry(n) + kHeapGuardSize);
      if (rec(h, kBlockPrev) != 0) return ::testing::AssertionFailure() << "head has a prev";
      if ((rec(h, kBlockFlags) & kMemFlagSentinel) == 0) return ::testing::AssertionFailure() << "head not a sentinel";
      if ((rec(t, kBlockFlags) & (kMemFlagSentinel | kMemFlagTop)) != (kMemFlagSentinel | kMemFlagTop))
        return ::testing::AssertionFailure() << "tail flags " << std::hex << rec(t, kBlockFlags);
      if (rec(t, kBlockNext) != 0) return ::testing::AssertionFailure() << "tail has a next";
      uint32_t r = h;
      uint32_t steps = 0;
      for (;;) {
        if (!seen.insert(r).second) return ::testing::AssertionFailure() << "record " << std::hex << r << " twice";
        if (r < pool_base || r >= pool_base + kBlockRecordBytes * pool_count || (r - pool_base) % kBlockRecordBytes)
          return ::testing::AssertionFailure() << "record " << std::hex << r << " outside the pool";
        const uint32_t f = rec(r, kBlockFlags);
        const uint32_t span = rec(r, kBlockSpan);
        if ((f & kMemFlagSentinel) != 0) {
          if ((r == h || r == t) && span != 0) return ::testing::AssertionFailure() << "sentinel span " << span;
        } else {
          if (span & mask1) return ::testing::AssertionFailure() << "span " << span << " not rounded";
          if (span < rec(r, kBlockSize) + guard)
            return ::testing::AssertionFailure() << "span " << span << " below size " << rec(r, kBlockSize);
          if (((f >> 8) & 0xF) != n) return ::testing::AssertionFailure() << "block of another heap";
          if (tags_intact && guard != 0 &&
              guest_r32(rec(r, kBlockData) + rec(r, kBlockSize)) != kMemGuardTagWord)
            return ::testing::AssertionFailure() << "tag of " << name_of(r) << " damaged";
        }
        if (r == t) break;
        const uint32_t nx = rec(r, kBlockNext);
        if (nx == 0) return ::testing::AssertionFailure() << "chain ends before the tail";
        if (rec(nx, kBlockPrev) != r) return ::testing::AssertionFailure() << "prev link broken at " << std::hex << nx;
        if (rec(r, kBlockData) > rec(nx, kBlockData))
          return ::testing::AssertionFailure() << "data not ascending at " << name_of(nx);
        if (rec(r, kBlockData) + span > rec(nx, kBlockData))
          return ::testing::AssertionFailure() << name_of(r) << " overlaps " << name_of(nx);
        r = nx;
        if (++steps > 100000) return ::testing::AssertionFailure() << "chain loops";
      }
    }
    uint32_t free_records = 0;
    for (uint32_t r = guest_r32(kMemPoolHead); r != 0; r = rec(r, kBlockNext)) {
      if (!seen.insert(r).second) return ::testing::AssertionFailure() << "pool record " << std::hex << r << " also used";
      if (++free_records > pool_count) return ::testing::AssertionFailure() << "pool loops";
    }
    if (seen.size() != pool_count)
      return ::testing::AssertionFailure() << seen.size() << " records accounted for, " << pool_count << " made";
    if (lock_depth != 0) return ::testing::AssertionFailure() << "heap mutex left held " << lock_depth;
    return ::testing::AssertionSuccess();
  }

  std::vector<FatalReport> fatals() const {
    std::vector<FatalReport> out;
    for (const FakeCall& call : fatal_->calls) {
      out.push_back({call.stack[0], std::vector<uint32_t>(call.stack.begin() + 1, call.stack.end())});
    }
    return out;
  }
  uint32_t fatal_count() const { return static_cast<uint32_t>(fatal_->calls.size()); }
  uint32_t last_fatal() const { return fatal_->calls.empty() ? 0 : fatal_->calls.back().stack[0]; }
  uint32_t fatal_value(size_t i) const { return fatal_->calls.back().stack[1 + i]; }

  bool fatal_throws = false;
  int lock_depth = 0;
  uint32_t pool_count = 0;
  uint32_t pool_base = 0;
  FakeRoutine* fatal_ = nullptr;
  FakeRoutine* create_mutex_ = nullptr;
  FakeRoutine* lock_ = nullptr;
  FakeRoutine* unlock_ = nullptr;
  FakeRoutine* memory_report_ = nullptr;
  FakeRoutine* move_ = nullptr;
  FakeRoutine* crc_ = nullptr;
  FakeRoutine* notify_ = nullptr;

 private:
  uint32_t text_used_ = 0;
};

}  // namespace memtest
