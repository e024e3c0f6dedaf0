/*
 * Checks sorting and binary search over 12-byte records laid out in guest memory, where a guest
 * compare routine decides the order. The fixture installs two fake compare routines, one taking
 * its element addresses from the stack and one from registers, and most of the randomized work
 * runs with both. Tests write records at kTable, run crt_qsort, rt_qsort or crt_bsearch, then read
 * the table or the returned address back. Expected results come from std::sort and
 * std::lower_bound, while other tests look at registers, recorded compare calls and tables that do
 * not fit.
 */
#include <algorithm>
#include <random>
#include <tuple>
#include <vector>

#include "tests/game/lib/crt/crt_text_fixture.h"

namespace {

constexpr uint32_t kTable = 0x700000;
constexpr uint32_t kKey = 0x6F0000;
constexpr uint32_t kCompareStack = 0x4A0000;     // compare routine reading its stack words
constexpr uint32_t kCompareRegisters = 0x4A0100;  // compare routine reading eax and edx

struct Record {  // 12-byte element: key, payload, filler
  int32_t key;
  uint32_t payload;
  uint32_t filler;
  bool operator==(const Record&) const = default;
};

class CrtSort : public CrtTextTest {
 protected:
  void SetUp() override {
    CrtTextTest::SetUp();
    FakeRoutine& by_stack = fake_routine(kCompareStack);
    // Kept so that tests can look at the calls recorded for this routine, so the reference has to
    // stay valid after the second routine is registered below.
    stack_fake = &by_stack;
    by_stack.stack_words = 2;
    by_stack.body = [](GuestCpuState& c) {
      // The word at esp is skipped; the two element addresses follow it at esp + 4 and esp + 8.
      int32_t a = guest_rs32(guest_r32(c.esp + 4));
      int32_t b = guest_rs32(guest_r32(c.esp + 8));
      c.eax = static_cast<uint32_t>(a < b ? -1 : (a > b ? 1 : 0));
      c.ebx = c.esi = c.edi = 0xDEAD;  // a guest routine may leave any scratch behind
    };
    FakeRoutine& by_registers = fake_routine(kCompareRegisters);
    by_registers.stack_words = 0;
    by_registers.body = [](GuestCpuState& c) {
      int32_t a = guest_rs32(c.eax);
      int32_t b = guest_rs32(c.edx);
      // Keys 5 and 3 give 7, keys 3 and 5 give -9, so a caller may rely on the sign alone. The
      // difference must fit in int32_t, which holds for the key ranges used here (-20 to 20 and
      // -1000 to 1000).
      c.eax = static_cast<uint32_t>(a - b > 0 ? 7 : (a == b ? 0 : -9));  // any sign-carrying value
      // Overwrites the argument registers, so a sort that expects them to survive a compare call
      // goes wrong here.
      c.ecx = c.edx = 0xBEEF;
    };
  }

  FakeRoutine* stack_fake = nullptr;

  static void put_records(const std::vector<Record>& r) {
    for (size_t i = 0; i < r.size(); ++i) {
      uint32_t a = kTable + static_cast<uint32_t>(12 * i);
      guest_w32(a, static_cast<uint32_t>(r[i].key));
      guest_w32(a + 4, r[i].payload);
      guest_w32(a + 8, r[i].filler);
    }
  }
  static std::vector<Record> get_records(size_t n) {
    std::vector<Record> r(n);
    for (size_t i = 0; i < n; ++i) {
      uint32_t a = kTable + static_cast<uint32_t>(12 * i);
      r[i] = {guest_rs32(a), guest_r32(a + 4), guest_r32(a + 8)};
    }
    return r;
  }
};

TEST_F(CrtSort, QsortSortsRandomTablesAsStdSort) {
  std::mt19937 rng(11);
  for (uint32_t compare : {kCompareStack, kCompareRegisters}) {
    for (size_t n : {0u, 1u, 2u, 3u, 7u, 16u, 100u, 513u}) {
      SCOPED_TRACE(n);
      // With only 41 possible keys, tables of 100 and 513 records are certain to hold duplicates.
      std::uniform_int_distribution<int32_t> key(-20, 20);  // many equal keys
      std::vector<Record> r(n);
      // The index as payload makes each record unique, so a lost or doubled record shows even
      // among equal keys.
      for (size_t i = 0; i < n; ++i) r[i] = {key(rng), static_cast<uint32_t>(i), static_cast<uint32_t>(rng())};
      put_records(r);
      // Must follow put_records and be renewed for each size, because a longer table covers the
      // previous guard. For n = 513 it sits at kTable + 6156, for n = 0 at kTable itself.
      guest_w32(kTable + static_cast<uint32_t>(12 * n), 0x5A5A5A5A);  // the word after the table
      crt_qsort(cpu, kTable, static_cast<uint32_t>(n), 12, compare);
      std::vector<Record> got = get_records(n);
      // Keys in order as std::sort gives them; equal keys in any order (no stability assumed), but
      // the records themselves intact: same multiset.
      std::vector<Record> want = r;
      std::sort(want.begin(), want.end(), [](const Record& a, const Record& b) { return a.key < b.key; });
      for (size_t i = 0; i < n; ++i) ASSERT_EQ(got[i].key, want[i].key) << i;
      // Ordering by all three fields cancels the free order of equal keys, so both lists line up
      // exactly when they hold the same records.
      auto full = [](const Record& a, const Record& b) {
        return std::tie(a.key, a.payload, a.filler) < std::tie(b.key, b.payload, b.filler);
      };
      std::sort(got.begin(), got.end(), full);
      std::sort(want.begin(), want.end(), full);
      EXPECT_EQ(got, want);
      EXPECT_EQ(guest_r32(kTable + static_cast<uint32_t>(12 * n)), 0x5A5A5A5Au);
    }
  }
}

TEST_F(CrtSort, RegisterQsortKeepsRegistersAndStack) {
  std::vector<Record> r = {{3, 0, 0}, {-1, 1, 0}, {2, 2, 0}, {-1, 3, 0}};
  put_records(r);
  // Register form of the call: table in eax, count in edx, element size in ebx, compare routine in
  // ecx.
  cpu.eax = kTable;
  cpu.edx = 4;
  cpu.ebx = 12;
  cpu.ecx = kCompareStack;
  cpu.esi = 1;
  cpu.edi = 2;
  cpu.ebp = 3;
  // Taken before the return address is pushed, so the later check also proves that rt_qsort
  // removed that word.
  uint32_t esp = cpu.esp;
  push(cpu, kCaller);
  rt_qsort(cpu);
  EXPECT_EQ(cpu.esp, esp);
  EXPECT_EQ(cpu.ebx, 12u);  // the compare routine's scratch does not leak out
  EXPECT_EQ(cpu.esi, 1u);
  EXPECT_EQ(cpu.edi, 2u);
  EXPECT_EQ(cpu.ebp, 3u);
  std::vector<int32_t> keys;
  for (const Record& x : get_records(4)) keys.push_back(x.key);
  EXPECT_EQ(keys, (std::vector<int32_t>{-1, -1, 2, 3}));
}

TEST_F(CrtSort, CompareCallsGetElementAddressesInBothPlaces) {
  put_records({{5, 0, 0}, {4, 0, 0}, {8, 0, 0}, {1, 0, 0}, {1, 0, 0}});
  uint32_t esp = cpu.esp;
  crt_qsort(cpu, kTable, 5, 12, kCompareStack);
  EXPECT_EQ(cpu.esp, esp);
  ASSERT_FALSE(stack_fake->calls.empty());
  for (const FakeCall& call : stack_fake->calls) {
    EXPECT_EQ(call.regs.eax, call.stack[0]);
    EXPECT_EQ(call.regs.edx, call.stack[1]);
    for (uint32_t a : {call.stack[0], call.stack[1]}) {
      EXPECT_GE(a, kTable);
      EXPECT_LT(a, kTable + 5 * 12);
      // Each address has to be the start of an element within the table, so the sort may not hand
      // out a temporary copy of a record.
      EXPECT_EQ((a - kTable) % 12, 0u);
    }
  }
  guest_w32(kKey, 8);
  // Drops the calls made by the sort, so that calls[0] below is the first compare of the search.
  stack_fake->calls.clear();
  uint32_t found = crt_bsearch(cpu, kKey, kTable, 5, 12, kCompareStack);
  // The sorted keys are 1, 1, 4, 5, 8, which puts 8 at index 4.
  EXPECT_EQ(found, kTable + 4 * 12);
  ASSERT_FALSE(stack_fake->calls.empty());
  EXPECT_EQ(stack_fake->calls[0].stack[0], kKey);  // the key comes first
  EXPECT_EQ(stack_fake->calls[0].regs.eax, kKey);
}

TEST_F(CrtSort, TablesOutsideGuestMemoryAreLeftAlone) {
  // Four records need 48 bytes but only 24 remain before the end of guest memory.
  crt_qsort(cpu, kGuestMemorySize - 24, 4, 12, kCompareStack);
  // 0x40000000 * 16 is 2^34, whose low 32 bits are zero, so a size check done in 32 bits would
  // take this table for an empty one.
  crt_qsort(cpu, kTable, 0x40000000, 16, kCompareStack);
  crt_qsort(cpu, kTable, 5, 0, kCompareStack);
  EXPECT_EQ(crt_bsearch(cpu, kKey, kGuestMemorySize - 24, 4, 12, kCompareStack), 0u);
}

TEST_F(CrtSort, BsearchFindsAsStdLowerBound) {
  std::mt19937 rng(5);
  for (uint32_t compare : {kCompareStack, kCompareRegisters}) {
    for (size_t n : {0u, 1u, 2u, 5u, 64u, 333u}) {
      std::vector<int32_t> keys;
      std::uniform_int_distribution<int32_t> key(-1000, 1000);
      // Keys are kept distinct so that each one present has exactly one correct address.
      while (keys.size() < n) {
        int32_t k = key(rng);
        if (std::find(keys.begin(), keys.end(), k) == keys.end()) keys.push_back(k);
      }
      std::sort(keys.begin(), keys.end());
      std::vector<Record> r;
      for (size_t i = 0; i < n; ++i) r.push_back({keys[i], static_cast<uint32_t>(i), 0});
      put_records(r);
      for (int probe = 0; probe < 200; ++probe) {
        // Odd probes pick a key that is in the table, even ones may hit or miss. Testing n first
        // keeps the empty table away from the modulo by zero.
        int32_t k = probe % 2 && n ? keys[static_cast<size_t>(rng()) % n] : key(rng);
        guest_w32(kKey, static_cast<uint32_t>(k));
        uint32_t got = crt_bsearch(cpu, kKey, kTable, static_cast<uint32_t>(n), 12, compare);
        auto it = std::lower_bound(keys.begin(), keys.end(), k);
        if (it != keys.end() && *it == k) {
          ASSERT_EQ(got, kTable + 12u * static_cast<uint32_t>(it - keys.begin())) << k;
        } else {
          ASSERT_EQ(got, 0u) << k;
        }
      }
    }
  }
}

TEST_F(CrtSort, BsearchWithEqualKeysAnswersAnEqualElement) {
  put_records({{1, 0, 0}, {2, 1, 0}, {2, 2, 0}, {2, 3, 0}, {9, 4, 0}});
  guest_w32(kKey, 2);
  uint32_t got = crt_bsearch(cpu, kKey, kTable, 5, 12, kCompareStack);
  ASSERT_NE(got, 0u);
  // Any of the three records with key 2 is accepted, since the search does not promise the first.
  EXPECT_EQ(guest_rs32(got), 2);
  EXPECT_EQ((got - kTable) % 12, 0u);
}

}  // namespace
