// The key ring: puts, reads with translation, wrap-around at the capacity, dropping the oldest
// entry, the ring size setter, and the input mutex around every change.
#include <cstdint>
#include <vector>

#include "tests/game/lib/sys/wnd/sys_wnd_fixture.h"

namespace {
// Drives the key ring through its put, read and resize routines and checks the entries and index
// words directly in guest memory. A put stores at the write index and a read takes from the read
// index; equal indexes mean empty, so one slot stays unused. Set-up must create the input mutex
// after the base fixture has installed its fakes, and then empties the ring at capacity 32.
// Entries with code 0 go through the translation fake when they are read, and the recorded lock
// calls show which operations take the mutex.
class KeyRingTest : public WndTest {
 protected:
  void SetUp() override {
    WndTest::SetUp();
    guest_w32(kInputMutex, call_routine(kThreadCreateMutex));
    ring_reset(32);
  }
  void put(uint32_t code, uint32_t scan, uint32_t extended = 0) { call_routine(kWndPutKey, {code, scan, extended}); }
  uint32_t entry(uint32_t i) { return guest_r32(kKeyRingEntries + 4 * i); }
};

TEST_F(KeyRingTest, PutWritesTheEntryLayoutAndAdvancesTheWriteIndex) {
  put(0x1234ABCD, 0x1C5, 0x101);  // only the low 16 bits, low byte and low byte count
  // An entry is 4 bytes: the extended flag, the scan code, then the 16-bit key code.
  EXPECT_EQ(guest_r8(kKeyRingEntries + 0), 0x01);
  EXPECT_EQ(guest_r8(kKeyRingEntries + 1), 0xC5);
  EXPECT_EQ(guest_r16(kKeyRingEntries + 2), 0xABCD);
  EXPECT_EQ(guest_r32(kKeyRingWrite), 1u);
  EXPECT_EQ(guest_r32(kKeyRingRead), 0u);
}

// A ring of 32 holds 31 keys. The next put wraps the write index from 31 to 0, where it meets the
// read index, so that moves on to 1 and key 1 is lost.
TEST_F(KeyRingTest, ThirtySecondPutIntoAFullRingDropsTheOldest) {
  for (uint32_t i = 1; i <= 31; ++i) put(i, 0);
  EXPECT_EQ(guest_r32(kKeyRingWrite), 31u);
  EXPECT_EQ(guest_r32(kKeyRingRead), 0u);
  put(32, 0);
  EXPECT_EQ(guest_r32(kKeyRingWrite), 0u);
  EXPECT_EQ(guest_r32(kKeyRingRead), 1u);
  std::vector<uint32_t> expected;
  for (uint32_t i = 2; i <= 32; ++i) expected.push_back(i);
  EXPECT_EQ(read_all_keys(), expected);
}

// With a single slot the next index is always 0 again, so each new key is dropped at once and the
// ring stays empty.
TEST_F(KeyRingTest, CapacityOneDropsEveryPut) {
  ring_reset(1);
  for (uint32_t i = 1; i <= 3; ++i) {
    put(0x41, 0x1E);
    EXPECT_EQ(guest_r32(kKeyRingRead), 0u);
    EXPECT_EQ(guest_r32(kKeyRingWrite), 0u);
  }
  EXPECT_EQ(call_routine(kWndReadKey), 0u);
}

TEST_F(KeyRingTest, ReadingWrapsAtTheCapacityAndNeverTouchesLaterSlots) {
  ring_reset(5);
  // Marks the slots behind the capacity, so a wrap at the full slot count instead of at 5 would be
  // noticed.
  for (uint32_t i = 5; i < kKeyRingSlots; ++i) guest_w32(kKeyRingEntries + 4 * i, 0xDEAD0000 + i);
  std::vector<uint32_t> got;
  // Twelve rounds carry both indexes through slots 0 to 4 twice and on into a third pass.
  for (uint32_t round = 0; round < 12; ++round) {
    put(0x100 + round, 0x10);
    EXPECT_LT(guest_r32(kKeyRingWrite), 5u);
    got.push_back(call_routine(kWndReadKey));
    EXPECT_LT(guest_r32(kKeyRingRead), 5u);
  }
  for (uint32_t round = 0; round < 12; ++round) EXPECT_EQ(got[round], 0x100 + round);
  for (uint32_t i = 5; i < kKeyRingSlots; ++i) EXPECT_EQ(entry(i), 0xDEAD0000 + i) << "slot " << i;
}

TEST_F(KeyRingTest, KeyDownEntriesAreTranslatedAndThoseGivingNothingSkipped) {
  translations = {{0x01, 0x1B}, {0x3A, 0}, {0x48, 0x4800}};
  put(0, 0x3A);          // Caps Lock: translates to 0, skipped
  put(0, 0x01);          // Escape
  put(0x61, 0x1E);       // a character: returned as stored
  put(0, 0x3A);          // skipped
  put(0, 0x48);          // an arrow key
  put(0, 0x3A);          // the last entry translates to 0: the read ends empty-handed
  // A read result of 0 ends this helper. Skipped entries must therefore be passed over within one
  // read, or the keys behind them would be missed.
  EXPECT_EQ(read_all_keys(), (std::vector<uint32_t>{0x1B, 0x61, 0x4800}));
  EXPECT_EQ(guest_r32(kKeyRingRead), guest_r32(kKeyRingWrite));
  std::vector<uint32_t> scans;
  for (const FakeCall& call : key_translate->calls) scans.push_back(call.stack[0]);
  // One translation for each entry stored with code 0; the character with scan code 0x1E never
  // gets there.
  EXPECT_EQ(scans, (std::vector<uint32_t>{0x3A, 0x01, 0x3A, 0x48, 0x3A}));
}

// The 16-bit code is widened as a signed value, so 0x8000 comes back as 0xFFFF8000 while 0x7FFF
// stays as it is.
TEST_F(KeyRingTest, StoredCodesAreSignExtended) {
  put(0x8000, 0);
  put(0xFFFF, 0);
  put(0x7FFF, 0);
  EXPECT_EQ(read_all_keys(), (std::vector<uint32_t>{0xFFFF8000, 0xFFFFFFFF, 0x7FFF}));
}

TEST_F(KeyRingTest, ExtendedFlagIsNotPassedToTheTranslation) {
  translations = {{0x1C, 0x0D}};
  put(0, 0x1C, 1);
  EXPECT_EQ(call_routine(kWndReadKey), 0x0Du);
  ASSERT_EQ(key_translate->calls.size(), 1u);
  EXPECT_EQ(key_translate->calls[0].stack[0], 0x1Cu);
}

TEST_F(KeyRingTest, EveryChangeRunsUnderTheInputMutexAndAnEmptyReadTakesNone) {
  uint32_t mutex = guest_r32(kInputMutex);
  EXPECT_EQ(call_routine(kWndReadKey), 0u);
  EXPECT_TRUE(lock_mutex->calls.empty());
  put(0x41, 0x1E);
  call_routine(kWndReadKey);
  // One lock for the put and one for the read that found a key; the empty read before them added
  // none.
  ASSERT_EQ(lock_mutex->calls.size(), 2u);
  ASSERT_EQ(unlock_mutex->calls.size(), 2u);
  for (const FakeCall& call : lock_mutex->calls) EXPECT_EQ(call.stack[0], mutex);
  for (const FakeCall& call : unlock_mutex->calls) EXPECT_EQ(call.stack[0], mutex);
  EXPECT_EQ(mutexes_[mutex].depth, 0);
}

TEST_F(KeyRingTest, PutAndReadKeepTheCallersRegisters) {
  cpu.ebx = 0x11111111;
  cpu.esi = 0x22222222;
  cpu.edi = 0x33333333;
  cpu.ebp = 0x44444444;
  uint32_t esp0 = cpu.esp;
  put(0x41, 0x1E);
  call_routine(kWndReadKey);
  EXPECT_EQ(cpu.ebx, 0x11111111u);
  EXPECT_EQ(cpu.esi, 0x22222222u);
  EXPECT_EQ(cpu.edi, 0x33333333u);
  EXPECT_EQ(cpu.ebp, 0x44444444u);
  EXPECT_EQ(cpu.esp, esp0);
}

TEST_F(KeyRingTest, IndexWordsOutsideTheRingStartAgainAtZero) {
  // 200 lies far beyond the capacity of 32. Used as it stands, it would put the entry 800 bytes
  // into memory; instead the put starts at slot 0 and leaves the write index at 1.
  guest_w32(kKeyRingWrite, 200);
  guest_w32(kKeyRingRead, 7);
  guest_w32(kKeyRingEntries + 4 * kKeyRingSlots, 0x5A5A5A5A);  // the first word after the ring
  put(0x41, 0x1E);
  EXPECT_EQ(guest_r32(kKeyRingWrite), 1u);
  EXPECT_EQ(guest_r16(kKeyRingEntries + 2), 0x41u);
  EXPECT_EQ(guest_r32(kKeyRingEntries + 4 * kKeyRingSlots), 0x5A5A5A5Au);
}

struct RingSizeCase {
  int32_t request;
  uint32_t capacity;
};
class KeyRingSizeTest : public KeyRingTest, public ::testing::WithParamInterface<RingSizeCase> {};

TEST_P(KeyRingSizeTest, RequestIsClampedAndTheRingEmptied) {
  // Unequal, nonzero indexes make the ring look filled, so the check for zero proves that the
  // resize emptied it.
  guest_w32(kKeyRingRead, 3);
  guest_w32(kKeyRingWrite, 9);
  // The request is passed in eax and not on the stack.
  cpu.eax = static_cast<uint32_t>(GetParam().request);
  uint32_t esp0 = cpu.esp;
  call(cpu, kWndSetKeyRingSize, kKitEntryAddress);
  EXPECT_EQ(cpu.esp, esp0);
  EXPECT_EQ(guest_r32(kKeyRingCapacity), GetParam().capacity);
  EXPECT_EQ(guest_r32(kKeyRingRead), 0u);
  EXPECT_EQ(guest_r32(kKeyRingWrite), 0u);
  EXPECT_TRUE(lock_mutex->calls.empty());
}

// Requests are limited to 1 through 32. The two extreme values show that the comparison is signed:
// INT32_MIN must give 1, where an unsigned one would give 32.
INSTANTIATE_TEST_SUITE_P(Requests, KeyRingSizeTest,
                         ::testing::Values(RingSizeCase{-5, 1}, RingSizeCase{0, 1}, RingSizeCase{1, 1},
                                           RingSizeCase{2, 2}, RingSizeCase{17, 17}, RingSizeCase{32, 32},
                                           RingSizeCase{33, 32}, RingSizeCase{0x7FFFFFFF, 32},
                                           RingSizeCase{INT32_MIN, 1}));
}  // namespace
