// Checked copies and fills, byte-order stores and guarded blocks, against host references.
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "game/lib/sys/sys_util.h"
#include "game/lib/sys/sys_util_neighbours.h"
#include "tests/kit/contracts/sys_contracts.h"
#include "tests/kit/contracts/sys_util_contracts.h"
#include "tests/kit/contracts/thread_contracts.h"
#include "tests/kit/guest_test.h"

namespace {

// Runs the guest memory routines through the dispatch table and compares the whole test area, byte
// for byte, with a copy that the host changed on its own, so a store outside the target shows up
// as well. The move and fill cores are installed behind recorders, which lets the tests see both
// the result and whether the word path was taken. Set-up empties the recorders and writes a fixed
// pattern. Tests that loop over cases must clear the recorders themselves. The second fixture adds
// fakes for the allocator below the guarded blocks.
constexpr uint32_t kArea = 0x3000000;  // 32-byte aligned
constexpr uint32_t kAreaSize = 0x2000;

// Registers on entry to a core. For a move they hold source, destination, count and leading bytes;
// for a fill they hold destination, pattern, count and leading bytes.
struct CoreCall {
  uint32_t eax, edx, ebx, ecx;
};
std::vector<CoreCall> g_move_core_calls;
std::vector<CoreCall> g_set_core_calls;

class SysUtilMemoryTest : public GuestTest {
 protected:
  void SetUp() override {
    GuestTest::SetUp();
    g_move_core_calls.clear();
    g_set_core_calls.clear();
    dispatch_table_set(kMemMove, mem_move);
    dispatch_table_set(kMemMoveSrcAligned, mem_move_src_aligned);
    // The recorder takes the registers before the core runs, because the core may change them. A
    // lambda without captures is used, so the record goes to a namespace-level vector.
    dispatch_table_set(kMemMoveCore, [](GuestCpuState& c) {
      g_move_core_calls.push_back({c.eax, c.edx, c.ebx, c.ecx});
      mem_move_core(c);
    });
    dispatch_table_set(kMemSet, mem_set);
    dispatch_table_set(kMemClear, mem_clear);
    dispatch_table_set(kMemSetCore, [](GuestCpuState& c) {
      g_set_core_calls.push_back({c.eax, c.edx, c.ebx, c.ecx});
      mem_set_core(c);
    });
    dispatch_table_set(kMemPutBe, mem_put_be);
    dispatch_table_set(kMemPutLe, mem_put_le);
    fatal = &contract_fake(kDiagFatalContract);  // returns: as while a fatal stop is already under way
    // Two stack words are recorded for each call: the message address and its argument, such as
    // the rejected count.
    fatal->stack_words = 2;
    fill_area();
  }

  void fill_area() {
    std::vector<uint8_t> bytes(kAreaSize);
    // The fixed seed makes each refill write the same bytes, so a failing case can be repeated
    // alone. Bits 16 to 23 are taken because the low bits of such a generator repeat after short
    // periods.
    uint32_t x = 0x12345678;
    for (auto& b : bytes) {
      x = x * 1103515245u + 12345u;
      b = static_cast<uint8_t>(x >> 16);
    }
    guest_write(kArea, bytes.data(), kAreaSize);
  }

  static std::vector<uint8_t> area() {
    std::vector<uint8_t> bytes(kAreaSize);
    guest_read(kArea, bytes.data(), kAreaSize);
    return bytes;
  }

  // Calls a stack routine and checks that it keeps ebx, esi, edi, ebp and the stack.
  uint32_t run(uint32_t address, std::initializer_list<uint32_t> args) {
    // Four different marker values, so that a register restored from the wrong stack slot is
    // noticed as well as one that is lost.
    cpu.ebx = 0x11111111;
    cpu.esi = 0x22222222;
    cpu.edi = 0x33333333;
    cpu.ebp = 0x44444444;
    const uint32_t esp = cpu.esp;
    const uint32_t eax = call_routine(address, args);
    EXPECT_EQ(cpu.esp, esp);
    EXPECT_EQ(cpu.ebx, 0x11111111u);
    EXPECT_EQ(cpu.esi, 0x22222222u);
    EXPECT_EQ(cpu.edi, 0x33333333u);
    EXPECT_EQ(cpu.ebp, 0x44444444u);
    return eax;
  }

  FakeRoutine* fatal = nullptr;
};

struct MoveRoutine {
  uint32_t address;
  const char* name;
  // Chooses whose address sets the number of leading single bytes: the source when true, the
  // destination when false.
  bool align_source;
};
constexpr MoveRoutine kMoves[] = {{kMemMove, "mem_move", false},
                                  {kMemMoveSrcAligned, "mem_move_src_aligned", true}};

TEST_F(SysUtilMemoryTest, MovesGiveTheSourceBytesAsTheyWereForEveryOverlapAndAlignment) {
  // The distances lie on both sides of the word size, of the 64-byte round and of zero, so the
  // ranges overlap in both directions or not at all, depending on the count. The furthest byte
  // touched is at 2003 + 300 + 1030 = 3333, well inside the area.
  const int32_t deltas[] = {-300, -65, -64, -17, -5, -4, -3, -2, -1, 0, 1, 2, 3, 4, 5, 17, 64, 65, 300};
  const uint32_t counts[] = {0, 1, 2, 3, 4, 5, 6, 7, 8, 15, 16, 17, 31, 63, 64, 65, 66, 100, 257, 1031};
  for (const MoveRoutine& routine : kMoves) {
    // Four neighbouring offsets starting at a multiple of 4 give each source alignment once; the
    // deltas then vary the destination alignment against it.
    for (uint32_t src_offset = 2000; src_offset < 2004; ++src_offset) {
      for (int32_t delta : deltas) {
        for (uint32_t count : counts) {
          SCOPED_TRACE(std::string(routine.name) + " src+" + std::to_string(src_offset) + " delta " +
                       std::to_string(delta) + " count " + std::to_string(count));
          fill_area();
          g_move_core_calls.clear();
          const uint32_t src = kArea + src_offset;
          const uint32_t dst = static_cast<uint32_t>(static_cast<int64_t>(src) + delta);
          std::vector<uint8_t> want = area();
          // The host's memmove gives the result as if the source had been copied aside first,
          // which is the rule both routines have to keep for overlapping ranges.
          std::memmove(want.data() + (dst - kArea), want.data() + src_offset, count);
          // The source comes first in the argument list and the destination second, the reverse of
          // memmove.
          run(routine.address, {src, dst, count});
          ASSERT_EQ(area(), want);
          // The word copy is used only where a forward copy is safe, aligned on the chosen side.
          const bool forward = src >= dst || dst >= src + count;
          // With delta 5, a count of 4 ends before the destination begins and goes to the core. A
          // count of 8 overlaps it from below and must be copied from the back, without the core.
          // Counts up to 3 stay out of the core in either direction.
          if (count > 3 && forward) {
            ASSERT_EQ(g_move_core_calls.size(), 1u);
            const CoreCall& k = g_move_core_calls[0];
            EXPECT_EQ(k.eax, src);
            EXPECT_EQ(k.edx, dst);
            EXPECT_EQ(k.ebx, count);
            // Bytes needed to reach the next multiple of 4: an address ending in binary 01 gives
            // 3, and one already aligned gives 0.
            EXPECT_EQ(k.ecx, (0u - (routine.align_source ? src : dst)) & 3u);
          } else {
            EXPECT_TRUE(g_move_core_calls.empty());
          }
        }
      }
    }
  }
  // A count of 0 is valid too: it copies nothing and raises no fatal error.
  EXPECT_TRUE(fatal->calls.empty());
}

TEST_F(SysUtilMemoryTest, ShortOverlappingMovesByOneByte) {
  // Source 10, destination 9 and the reverse, three bytes.
  const uint32_t base = kArea + 0x100;
  // Byte i holds 0xA0 + i, so a value read back names the position it came from.
  for (uint32_t i = 0; i < 16; ++i) guest_w8(base + i, 0xA0 + i);
  run(kMemMove, {base + 10, base + 9, 3});
  EXPECT_EQ(guest_r8(base + 9), 0xAAu);
  EXPECT_EQ(guest_r8(base + 10), 0xABu);
  EXPECT_EQ(guest_r8(base + 11), 0xACu);
  // Byte 12 lies behind the destination range 9 to 11, so it keeps its own 0xAC beside the copy of
  // it in byte 11.
  EXPECT_EQ(guest_r8(base + 12), 0xACu);
  for (uint32_t i = 0; i < 16; ++i) guest_w8(base + i, 0xA0 + i);
  run(kMemMove, {base + 9, base + 10, 3});
  EXPECT_EQ(guest_r8(base + 9), 0xA9u);
  // This direction must run from the back. Going front to back, byte 10 would become 0xA9 first
  // and that value would then spread through bytes 11 and 12.
  EXPECT_EQ(guest_r8(base + 10), 0xA9u);
  EXPECT_EQ(guest_r8(base + 11), 0xAAu);
  EXPECT_EQ(guest_r8(base + 12), 0xABu);
}

// The move core as the game's loop runs it: `first` bytes, the words in rounds of 16 (the first
// round taking the remainder, a back-edge before each further round), the tail bytes, front to
// back one at a time; `budget` charged as the scheduler's tick does (reset on a yield).
void sys_util_core_reference(std::vector<uint8_t>& bytes, uint32_t src, uint32_t dst, uint32_t count,
                             uint32_t first, int32_t& budget) {
  uint32_t i = 0;
  auto byte = [&] {
    bytes[dst + i] = bytes[src + i];
    ++i;
  };
  for (uint32_t k = 0; k < first; ++k) byte();
  // Needs first <= count, otherwise the unsigned subtraction wraps to a huge word count.
  uint32_t words = (count - first) / 4;
  // For 3000 bytes with no leading bytes there are 750 words: the first round takes 750 % 16 = 14
  // and 46 full rounds follow. An exact multiple of 16 starts with a full round rather than an
  // empty one.
  uint32_t in_round = words % 16 == 0 ? 16 : words % 16;
  while (words > 0) {
    for (uint32_t k = 0; k < in_round; ++k) {
      // The word is read completely before any of it is stored. With a destination 1 to 3 bytes
      // above the source, copying byte by byte would read bytes just written and give a different
      // result.
      uint8_t w[4];
      for (uint32_t b = 0; b < 4; ++b) w[b] = bytes[src + i + b];
      for (uint32_t b = 0; b < 4; ++b) bytes[dst + i + b] = w[b];
      i += 4;
    }
    words -= in_round;
    in_round = 16;
    // Charged between rounds and not after the last one, so 32 words in two rounds cost 1. A
    // budget of 0 drops to -1 at the first charge and starts again at the full slice.
    if (words > 0 && --budget < 0) budget = kSliceBudget;
  }
  while (i < count) byte();
}

// Calls the core directly, including overlaps that mem_move would never hand to it. There the
// outcome depends on the order of the loads and stores, so the reference loop is the measure and
// not memmove.
TEST_F(SysUtilMemoryTest, TheMoveCoreGivesTheLoopsBytesAndChargesForEveryOverlapAndBudget) {
  const int32_t budgets[] = {kSliceBudget, 0, 1, 2, 5, 17};
  const uint32_t base = 0x800;
  uint32_t n = 0;
  for (int32_t shift = -70; shift <= 70; shift += 3) {
    for (uint32_t count : {0u, 3u, 4u, 64u, 67u, 68u, 129u, 1024u, 1029u, 3000u}) {
      // The shift grows by 3 each time, so the number of leading bytes runs through 0, 3, 2, 1 and
      // is independent of the real alignment of either address.
      const uint32_t first = static_cast<uint32_t>(shift + 70) % 4;
      // More leading bytes than the whole count breaks the reference's precondition; this drops
      // cases such as count 0 with first 3.
      if (first > count) continue;
      // The index moves on only for cases that run, which spreads the six starting budgets over
      // the shifts and counts without multiplying the number of cases.
      const int32_t budget0 = budgets[n++ % 6];
      SCOPED_TRACE(testing::Message() << "destination " << shift << " from the source, count " << count
                                      << ", first " << first << ", budget " << budget0);
      fill_area();
      std::vector<uint8_t> want = area();
      const uint32_t src = base, dst = static_cast<uint32_t>(static_cast<int32_t>(base) + shift);
      int32_t budget = budget0;
      sys_util_core_reference(want, src, dst, count, first, budget);
      cpu.eax = kArea + src;
      cpu.edx = kArea + dst;
      cpu.ebx = count;
      cpu.ecx = first;
      // Set directly before the call so that nothing in the preparation can use up part of it.
      guest_slice_budget = budget0;
      call(cpu, kMemMoveCore, kKitEntryAddress);
      EXPECT_EQ(guest_slice_budget, budget);
      ASSERT_EQ(area(), want);
    }
  }
}

// Source and destination lie far apart here, so memmove is a valid reference. Their offsets 0x101
// and 0x1002 differ in alignment, and `first` is given freely, so the core must also cope with
// words at unaligned addresses.
TEST_F(SysUtilMemoryTest, CoresCopyAndStoreFirstBytesWordsAndTail) {
  for (uint32_t first = 0; first < 4; ++first) {
    for (uint32_t count : {4u, 5u, 7u, 8u, 63u, 64u, 65u, 67u, 130u}) {
      SCOPED_TRACE("first " + std::to_string(first) + " count " + std::to_string(count));
      fill_area();
      const uint32_t src = kArea + 0x101;
      const uint32_t dst = kArea + 0x1002;
      std::vector<uint8_t> want = area();
      std::memmove(want.data() + 0x1002, want.data() + 0x101, count);
      cpu.eax = src;
      cpu.edx = dst;
      cpu.ebx = count;
      cpu.ecx = first;
      cpu.esi = 0x22222222;
      call(cpu, kMemMoveCore, kKitEntryAddress);
      EXPECT_EQ(cpu.ebx, count);
      EXPECT_EQ(cpu.esi, 0x22222222u);
      ASSERT_EQ(area(), want);
    }
  }
  // The word part takes the whole pattern, the single bytes its low byte.
  fill_area();
  std::vector<uint8_t> want = area();
  // Thirteen bytes with 3 leading ones: three times 0x44, then (13 - 3) / 4 = 2 words stored low
  // byte first as 44 33 22 11, then a tail of two more 0x44.
  const uint8_t golden[] = {0x44, 0x44, 0x44, 0x44, 0x33, 0x22, 0x11, 0x44, 0x33, 0x22, 0x11, 0x44, 0x44};
  std::memcpy(want.data() + 0x201, golden, sizeof golden);
  cpu.eax = kArea + 0x201;
  // Four different bytes make the word stores distinguishable from the single ones. The fill
  // routines themselves pass one byte repeated four times, which would hide a mix-up.
  cpu.edx = 0x11223344;
  cpu.ebx = sizeof golden;
  cpu.ecx = 3;
  call(cpu, kMemSetCore, kKitEntryAddress);
  EXPECT_EQ(area(), want);
}

TEST_F(SysUtilMemoryTest, FillsStoreTheLowByteForEveryAlignmentAndLength) {
  const uint32_t counts[] = {0, 1, 2, 3, 4, 5, 7, 8, 63, 64, 65, 100, 1000};
  for (uint32_t offset = 0; offset < 4; ++offset) {
    for (uint32_t count : counts) {
      // 0x1234 shows that the upper bits are dropped and only 0x34 is stored. 0x80 and 0xFF have
      // the top bit set, so a sign extension would spoil the repeated pattern.
      for (uint32_t value : {0x1234u, 0xFFu, 0x80u, 0u}) {
        for (bool clear : {false, true}) {
          SCOPED_TRACE(std::string(clear ? "mem_clear" : "mem_set") + " offset " + std::to_string(offset) +
                       " count " + std::to_string(count) + " value " + std::to_string(value));
          fill_area();
          g_set_core_calls.clear();
          const uint32_t dst = kArea + 0x300 + offset;
          const uint8_t byte = clear ? 0 : static_cast<uint8_t>(value);
          std::vector<uint8_t> want = area();
          std::memset(want.data() + 0x300 + offset, byte, count);
          if (clear) {
            run(kMemClear, {dst, count});
          } else {
            // The count comes before the value here, the reverse of memset.
            run(kMemSet, {dst, count, value});
          }
          ASSERT_EQ(area(), want);
          if (count > 3) {
            ASSERT_EQ(g_set_core_calls.size(), 1u);
            EXPECT_EQ(g_set_core_calls[0].eax, dst);
            // The multiplication copies the byte into all four positions: 0x34 becomes 0x34343434.
            EXPECT_EQ(g_set_core_calls[0].edx, byte * 0x01010101u);
            EXPECT_EQ(g_set_core_calls[0].ebx, count);
            EXPECT_EQ(g_set_core_calls[0].ecx, (0u - dst) & 3u);
          } else {
            EXPECT_TRUE(g_set_core_calls.empty());
          }
        }
      }
    }
  }
}

// The count is signed, so values from 0x80000000 up are negative. Since the fatal fake returns,
// the routines must also leave on their own afterwards instead of going on to copy or fill.
TEST_F(SysUtilMemoryTest, NegativeCountsEndInTheFatalErrorAndTouchNothing) {
  struct Case {
    const char* name;
    uint32_t address;
    std::vector<uint32_t> args;
    uint32_t message;
    uint32_t count;
  };
  const uint32_t a = kArea + 0x40;
  const uint32_t b = kArea + 0x800;
  const Case cases[] = {
      {"mem_move", kMemMove, {a, b, 0xFFFFFFFF}, kMemMoveNegativeMessage, 0xFFFFFFFF},
      {"mem_move backwards", kMemMove, {b, a, 0x80000000}, kMemMoveNegativeMessage, 0x80000000},
      {"mem_move_src_aligned", kMemMoveSrcAligned, {a, b, 0xFFFFFFF0}, kMemMoveSrcAlignedNegativeMessage, 0xFFFFFFF0},
      {"mem_set", kMemSet, {a, 0xFFFFFFFE, 0x55}, kMemSetNegativeMessage, 0xFFFFFFFE},
      {"mem_clear", kMemClear, {a, 0x80000000}, kMemClearNegativeMessage, 0x80000000},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.name);
    fatal->calls.clear();
    g_move_core_calls.clear();
    g_set_core_calls.clear();
    const std::vector<uint8_t> before = area();
    // An initializer list has a length fixed in the source, so the two argument counts are written
    // out separately.
    if (k.args.size() == 3) {
      run(k.address, {k.args[0], k.args[1], k.args[2]});
    } else {
      run(k.address, {k.args[0], k.args[1]});
    }
    ASSERT_EQ(fatal->calls.size(), 1u);
    EXPECT_EQ(fatal->calls[0].stack[0], k.message);
    EXPECT_EQ(fatal->calls[0].stack[1], k.count);
    // The routine that rejects the count gives its own address as the return address of the fatal
    // call, which tells the routines apart.
    EXPECT_EQ(fatal->calls[0].return_address, k.address);
    EXPECT_TRUE(g_move_core_calls.empty());
    EXPECT_TRUE(g_set_core_calls.empty());
    EXPECT_EQ(area(), before);
  }
}

TEST_F(SysUtilMemoryTest, ByteOrderStoresMatchShiftReferences) {
  struct Case {
    uint32_t value;
    int32_t n;
  };
  const Case cases[] = {{0x1234, 2}, {0x1234, 6}, {0x1234, 1}, {0x12345678, 4}, {0x12345678, 3},
                        {0xDEADBEEF, 9}, {0xFFFFFFFF, 0}, {0xFFFFFFFF, -1}, {0xFFFFFFFF, INT32_MIN}};
  for (const Case& k : cases) {
    for (bool big : {true, false}) {
      SCOPED_TRACE(std::to_string(k.value) + " n " + std::to_string(k.n) + (big ? " be" : " le"));
      fill_area();
      const uint32_t at = kArea + 0x501;
      std::vector<uint8_t> want = area();
      // For n of 0 or below the loop does not run, so the expected area stays as it was and the
      // routine must store nothing.
      for (int32_t i = 0; i < k.n; ++i) {
        // Positions past the fourth byte are zero padding. The test on i also keeps the shift
        // below 32, since a larger one is undefined in C++.
        const uint8_t byte = i < 4 ? static_cast<uint8_t>(k.value >> (8 * i)) : 0;  // byte i from the low end
        // For 0x1234 in 6 bytes, big-endian puts 0x34 at position 5 and 0x12 at position 4;
        // little-endian puts them at 0 and 1.
        const int32_t position = big ? k.n - 1 - i : i;
        want[0x501 + static_cast<uint32_t>(position)] = byte;
      }
      run(big ? kMemPutBe : kMemPutLe, {at, k.value, static_cast<uint32_t>(k.n)});
      ASSERT_EQ(area(), want);
    }
  }
  // The examples written out.
  const uint32_t at = kArea + 0x600;
  run(kMemPutBe, {at, 0x1234, 6});
  const uint8_t six[] = {0, 0, 0, 0, 0x12, 0x34};
  EXPECT_EQ(std::memcmp(guest_ptr(at), six, 6), 0);
  run(kMemPutLe, {at, 0x1234, 2});
  EXPECT_EQ(guest_r8(at), 0x34u);
  EXPECT_EQ(guest_r8(at + 1), 0x12u);
}

// Long loops must use up part of the time slice, so that other guest threads get their turn. The
// first case has its destination one byte above the source and so takes the backward path; the
// second is far enough apart for the word core.
TEST_F(SysUtilMemoryTest, LongRunsChargeTheTimeSlice) {
  struct Case {
    const char* name;
    uint32_t address;
    std::vector<uint32_t> args;
  };
  const Case cases[] = {
      {"backward byte move", kMemMove, {kArea, kArea + 1, 2000}},
      {"word move", kMemMove, {kArea, kArea + 4000, 2000}},
      {"fill", kMemSet, {kArea, 4000, 7}},
      {"byte-order store", kMemPutLe, {kArea, 1, 1000}},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.name);
    guest_slice_budget = kSliceBudget;
    run(k.address, {k.args[0], k.args[1], k.args[2]});
    EXPECT_LT(guest_slice_budget, kSliceBudget);
  }
}

// Guarded blocks over a fake memory manager that hands out blocks from one area.
class SysUtilCheckedTest : public SysUtilMemoryTest {
 protected:
  void SetUp() override {
    SysUtilMemoryTest::SetUp();
    dispatch_table_set(kMemAllocChecked, mem_alloc_checked);
    dispatch_table_set(kMemFreeChecked, mem_free_checked);
    // The marks are read from guest memory, so the test writes its own there; three different
    // texts show which one stands in a header.
    guest_write(kMemCheckedFrontGuard, "FRNT", 4);
    guest_write(kMemCheckedBackGuard, "BACK", 4);
    guest_write(kMemCheckedFreedMark, "GONE", 4);
    // Each allocation is answered with the same block, so a later one writes its frame over the
    // remains of the one before.
    alloc = &contract_fake_eax(kMemAllocContract, kBlock);
    alloc->stack_words = 3;
    free_ = &contract_fake(kMemFreeContract);
    free_->stack_words = 1;
  }

  // The size goes in and the data address comes back in eax, with no stack arguments, so this
  // calls the routine directly instead of through run.
  uint32_t alloc_checked(uint32_t size) {
    cpu.eax = size;
    cpu.ebx = 0x11111111;
    cpu.esi = 0x22222222;
    const uint32_t esp = cpu.esp;
    call(cpu, kMemAllocChecked, kKitEntryAddress);
    EXPECT_EQ(cpu.esp, esp);
    EXPECT_EQ(cpu.ebx, 0x11111111u);
    EXPECT_EQ(cpu.esi, 0x22222222u);
    return cpu.eax;
  }
  void free_checked(uint32_t data) {
    cpu.eax = data;
    const uint32_t esp = cpu.esp;
    call(cpu, kMemFreeChecked, kKitEntryAddress);
    EXPECT_EQ(cpu.esp, esp);
  }

  static constexpr uint32_t kBlock = kArea + 0x1000;
  FakeRoutine* alloc = nullptr;
  FakeRoutine* free_ = nullptr;
};

TEST_F(SysUtilCheckedTest, AllocationFramesTheDataWithGuardsAndSize) {
  const uint32_t p = alloc_checked(100);
  EXPECT_EQ(p, kBlock + 8);
  ASSERT_EQ(alloc->calls.size(), 1u);
  // The request is the data plus 12 bytes of frame: 4 front guard, 4 size word and 4 back guard,
  // so 100 becomes 112.
  EXPECT_EQ(alloc->calls[0].stack, (std::vector<uint32_t>{kMemCheckedName, 112, 0}));
  EXPECT_EQ(std::memcmp(guest_ptr(p - 8), "FRNT", 4), 0);
  EXPECT_EQ(guest_r32(p - 4), 100u);
  EXPECT_EQ(std::memcmp(guest_ptr(p + 100), "BACK", 4), 0);
  EXPECT_TRUE(fatal->calls.empty());

  free_checked(p);
  ASSERT_EQ(free_->calls.size(), 1u);
  // The allocator gets back the start of its block, 8 bytes below the data address that the caller
  // holds.
  EXPECT_EQ(free_->calls[0].stack[0], kBlock);
  // The release replaces the front guard with the freed mark. The fake leaves the memory alone, so
  // the second release below can still find it.
  EXPECT_EQ(std::memcmp(guest_ptr(p - 8), "GONE", 4), 0);
  EXPECT_TRUE(fatal->calls.empty());

  // A second release is told apart from damage.
  free_checked(p);
  EXPECT_EQ(free_->calls.size(), 1u);
  ASSERT_EQ(fatal->calls.size(), 1u);
  EXPECT_EQ(fatal->calls[0].stack[0], kMemCheckedFreedTwiceMessage);
}

TEST_F(SysUtilCheckedTest, BadSizesAndAFailedAllocationEndInTheirFatalErrors) {
  for (uint32_t size : {0u, 0xFFFFFFFFu, 0x80000000u}) {
    fatal->calls.clear();
    EXPECT_EQ(alloc_checked(size), 0u) << size;
    ASSERT_EQ(fatal->calls.size(), 1u);
    EXPECT_EQ(fatal->calls[0].stack[0], kMemCheckedSizeMessage);
    EXPECT_EQ(fatal->calls[0].stack[1], size);
  }
  // Sizes of zero or below are turned away before the allocator is asked.
  EXPECT_TRUE(alloc->calls.empty());
  fatal->calls.clear();
  alloc->eax = 0;
  EXPECT_EQ(alloc_checked(16), 0u);
  ASSERT_EQ(fatal->calls.size(), 1u);
  EXPECT_EQ(fatal->calls[0].stack[0], kMemCheckedNoMemoryMessage);
}

TEST_F(SysUtilCheckedTest, DamagedBlocksAreNotReleased) {
  struct Case {
    const char* name;
    // Added to a 32-bit address, so -8 wraps round to the front guard; 0 means that no byte is
    // changed.
    uint32_t offset;  // from the data address; byte overwritten
    uint32_t size_word;
  };
  const Case cases[] = {
      {"one byte past the data", 100, 100},
      {"front guard", static_cast<uint32_t>(-8), 100},
      {"size 0", 0, 0},
      {"size above the limit", 0, kMemCheckedSizeLimit + 1},
      {"size pointing elsewhere", 0, 99},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.name);
    fatal->calls.clear();
    free_->calls.clear();
    const uint32_t p = alloc_checked(100);
    // Flipping one bit is enough: at offset 100 the B of the back guard becomes b.
    if (k.offset != 0) guest_w8(p + k.offset, guest_r8(p + k.offset) ^ 0x20);
    // For the first two cases this writes the same 100 again. With 99 the back guard is looked for
    // one byte too early and does not match.
    guest_w32(p - 4, k.size_word);
    free_checked(p);
    EXPECT_TRUE(free_->calls.empty());
    ASSERT_EQ(fatal->calls.size(), 1u);
    EXPECT_EQ(fatal->calls[0].stack[0], kMemCheckedDamagedMessage);
  }
}

TEST_F(SysUtilCheckedTest, AddressesWhoseHeaderLiesOutsideMemoryCountAsDamaged) {
  // The header starts 8 bytes below the data. For 0 and 4 that wraps below address zero, and for
  // the last value it begins exactly at the end of memory.
  for (uint32_t data : {0u, 4u, kGuestMemorySize + 8}) {
    fatal->calls.clear();
    free_checked(data);
    EXPECT_TRUE(free_->calls.empty());
    ASSERT_EQ(fatal->calls.size(), 1u) << data;
    EXPECT_EQ(fatal->calls[0].stack[0], kMemCheckedDamagedMessage);
  }
  // A size that reaches past the end of memory is not followed.
  const uint32_t p = kGuestMemorySize - 0x100;
  guest_write(p - 8, "FRNT", 4);
  guest_w32(p - 4, 0x1000);
  fatal->calls.clear();
  free_checked(p);
  EXPECT_TRUE(free_->calls.empty());
  ASSERT_EQ(fatal->calls.size(), 1u);
  EXPECT_EQ(fatal->calls[0].stack[0], kMemCheckedDamagedMessage);
}

}  // namespace
