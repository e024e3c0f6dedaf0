// The counted-list unlink, the table-driven checksum, the GUID text and the trivial routines.
#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "game/lib/crt/crt_io.h"
#include "game/lib/sys/sys_util.h"
#include "tests/kit/guest_test.h"

namespace {

// Start of the guest memory the tests use as scratch space. Each test writes what it needs here
// before calling a routine.
constexpr uint32_t kData = 0x3000000;

class SysUtilDataTest : public GuestTest {
 protected:
  void SetUp() override {
    GuestTest::SetUp();
    dispatch_table_set(kSysListRemove, sys_list_remove);
    dispatch_table_set(kCrc16, crc16);
    dispatch_table_set(kSysFormatGuid, sys_format_guid);
    dispatch_table_set(kSysReturnArg, sys_return_arg);
    dispatch_table_set(kSysEmptyStub1, sys_empty_stub1);
    dispatch_table_set(kSysEmptyStub2, sys_empty_stub2);
    dispatch_table_set(kSysCompareU16, sys_compare_u16);
    // No test calls this one directly. It is there for the GUID routine, whose format string is
    // written to guest memory below.
    dispatch_table_set(kRtSprintf, rt_sprintf);
  }

  uint32_t run(uint32_t address, std::initializer_list<uint32_t> args) {
    // A different marker in each register that a routine must preserve, so that two swapped
    // registers show as well as a lost one. EAX is left alone, which the test of the empty
    // routines relies on.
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
};

// ---- counted list ----

constexpr uint32_t kList = kData;
// Eight items of 0x20 bytes each. The first word of an item is the address of the next one, and 0
// ends the chain.
constexpr uint32_t kItems = kData + 0x100;  // item i at kItems + 0x20 * i
uint32_t item_at(uint32_t i) { return kItems + 0x20 * i; }

// Writes a list of the given items in order; every item starts with a stale next word.
void write_list(const std::vector<uint32_t>& items, uint8_t flags) {
  for (uint32_t i = 0; i < 8; ++i) guest_w32(item_at(i), 0xBADBAD00 + i);
  guest_w32(kList + kSysListCount, static_cast<uint32_t>(items.size()));
  guest_w8(kList + kSysListFlags, flags);
  guest_w32(kList + kSysListFirst, items.empty() ? 0 : items.front());
  guest_w32(kList + kSysListLast, items.empty() ? 0 : items.back());
  for (size_t i = 0; i < items.size(); ++i) guest_w32(items[i], i + 1 < items.size() ? items[i + 1] : 0);
}

std::vector<uint32_t> chain_of_list() {
  std::vector<uint32_t> out;
  // The limit of 16 ends the walk if a faulty unlink has made the chain circular. The result then
  // differs from the model instead of hanging the test.
  for (uint32_t p = guest_r32(kList + kSysListFirst); p != 0 && out.size() < 16; p = guest_r32(p)) out.push_back(p);
  return out;
}

TEST_F(SysUtilDataTest, ListRemovalMatchesAVectorModel) {
  const uint32_t a = item_at(0), b = item_at(1), c = item_at(2), d = item_at(3), stranger = item_at(5);
  struct Case {
    const char* name;
    std::vector<uint32_t> items;
    uint32_t remove;
  };
  const Case cases[] = {
      {"only item", {a}, a},
      {"first of several", {a, b, c}, a},
      {"middle", {a, b, c}, b},
      {"last of several", {a, b, c, d}, d},
      {"last of two", {a, b}, b},
      {"not in the list", {a, b, c}, stranger},
      {"item 0", {a, b}, 0},
      {"empty list", {}, a},
  };
  for (const Case& k : cases) {
    // Bit 0 is clear in both values, so its setting by a removal is visible: 0x00 becomes 0x01 and
    // 0xF6 becomes 0xF7, with the other bits kept.
    for (uint8_t flags : {uint8_t{0x00}, uint8_t{0xF6}}) {
      SCOPED_TRACE(std::string(k.name) + " flags " + std::to_string(flags));
      write_list(k.items, flags);
      // Item 0 stands in for a null item only to have a readable address. The value is not
      // compared in that case.
      const uint32_t stale_next = guest_r32(k.remove == 0 ? item_at(0) : k.remove);
      std::vector<uint32_t> model = k.items;
      auto it = std::find(model.begin(), model.end(), k.remove);
      const bool present = k.remove != 0 && it != model.end();
      if (present) model.erase(it);

      EXPECT_EQ(run(kSysListRemove, {kList, k.remove}), present ? 1u : 0u);
      EXPECT_EQ(guest_r32(kList + kSysListCount), model.size());
      EXPECT_EQ(chain_of_list(), model);
      EXPECT_EQ(guest_r32(kList + kSysListFirst), model.empty() ? 0u : model.front());
      // Removing the last item must move this pointer back to its predecessor, and removing the
      // only item must clear it.
      EXPECT_EQ(guest_r32(kList + kSysListLast), model.empty() ? 0u : model.back());
      EXPECT_EQ(guest_r8(kList + kSysListFlags), present ? (flags | 1u) : flags);
      if (present) {
        EXPECT_EQ(guest_r32(k.remove), 0u);
      } else if (k.remove != 0) {
        // An item that was not found keeps its next word, since it may belong to another list.
        EXPECT_EQ(guest_r32(k.remove), stale_next);
      }
    }
  }
}

TEST_F(SysUtilDataTest, ListWithAMissingFirstItemFindsNothing) {
  // A count without items: the walk ends at once.
  write_list({}, 0);
  // The count promises two items but the first pointer is 0, so the walk has to end on the pointer
  // and not on the count.
  guest_w32(kList + kSysListCount, 2);
  EXPECT_EQ(run(kSysListRemove, {kList, item_at(1)}), 0u);
  EXPECT_EQ(guest_r32(kList + kSysListCount), 2u);
  EXPECT_EQ(guest_r8(kList + kSysListFlags), 0u);
}

// ---- checksum ----

// Reflected table of a 16-bit polynomial (given bit-reversed), as the game data holds it.
void write_reflected_table(uint32_t poly) {
  for (uint32_t i = 0; i < 256; ++i) {
    uint32_t v = i;
    // Each entry is the effect of one byte after eight shifts. For 0xA001, index 128 is shifted
    // down to 1 in seven steps, and the eighth shifts out that bit and leaves 0xA001.
    for (int bit = 0; bit < 8; ++bit) v = (v & 1) ? (v >> 1) ^ poly : v >> 1;
    guest_w32(kCrc16Table + 4 * i, v);
  }
}

// Bit by bit, least significant bit first, initial 0xFBEA, no final inversion.
uint32_t crc16_bitwise(const std::vector<uint8_t>& bytes, uint32_t poly) {
  uint32_t crc = 0xFBEA;
  for (uint8_t b : bytes) {
    crc ^= b;
    for (int bit = 0; bit < 8; ++bit) crc = (crc & 1) ? (crc >> 1) ^ poly : crc >> 1;
  }
  return crc;
}

TEST_F(SysUtilDataTest, ChecksumMatchesABitwiseReferenceForTwoPolynomials) {
  // Long enough for the largest range used, offset 3 plus length 1096.
  std::vector<uint8_t> bytes(1100);
  uint32_t x = 99;
  for (auto& b : bytes) {
    x = x * 1664525u + 1013904223u;
    // The top byte is taken because the low bits of such a generator repeat after a short cycle.
    b = static_cast<uint8_t>(x >> 24);
  }
  for (uint32_t poly : {0xA001u, 0x8408u}) {
    write_reflected_table(poly);
    // Four offsets give every alignment to a 4-byte word, and the lengths lie around multiples of
    // 4 and 8. A routine that works in blocks would be caught at its edges.
    for (uint32_t offset = 0; offset < 4; ++offset) {
      for (uint32_t length : {0u, 1u, 2u, 3u, 4u, 5u, 7u, 8u, 9u, 255u, 256u, 1023u, 1096u}) {
        SCOPED_TRACE("poly " + std::to_string(poly) + " offset " + std::to_string(offset) + " length " +
                     std::to_string(length));
        const std::vector<uint8_t> range(bytes.begin() + offset, bytes.begin() + offset + length);
        if (length != 0) guest_write(kData + 0x1000 + offset, range.data(), length);
        EXPECT_EQ(run(kCrc16, {kData + 0x1000 + offset, length}), crc16_bitwise(range, poly));
      }
    }
  }
  // Ordinary text through the ARC polynomial.
  write_reflected_table(0xA001);
  const std::string text = "123456789";
  guest_write(kData, text.data(), 9);
  EXPECT_EQ(run(kCrc16, {kData, 9}), crc16_bitwise({text.begin(), text.end()}, 0xA001));
}

TEST_F(SysUtilDataTest, ChecksumOfNothingIsTheInitialValue) {
  write_reflected_table(0xA001);
  // The two large lengths are negative as signed numbers and count as empty. Read as unsigned they
  // would send the routine far past the data.
  for (uint32_t length : {0u, 0xFFFFFFFFu, 0x80000000u}) EXPECT_EQ(run(kCrc16, {kData, length}), 0xFBEAu) << length;
}

TEST_F(SysUtilDataTest, ChecksumResultKeepsSixteenBits) {
  // Table words with upper bits set contribute only their 16-bit value.
  write_reflected_table(0xA001);
  for (uint32_t i = 0; i < 256; ++i) guest_w32(kCrc16Table + 4 * i, guest_r32(kCrc16Table + 4 * i) | 0xABCD0000u);
  const std::vector<uint8_t> bytes = {1, 2, 3, 4, 5, 6, 7};
  guest_write(kData, bytes.data(), 7);
  EXPECT_EQ(run(kCrc16, {kData, 7}), crc16_bitwise(bytes, 0xA001));
}

// ---- GUID text ----

TEST_F(SysUtilDataTest, GuidTextMatchesTheHostFormatter) {
  // The guest's long has 32 bits, so its format uses %08lX. The host's long may be wider, so the
  // reference text below uses %08X for the same value.
  const char* format = "{%08lX-%04X-%04X-%02X%02X-%02X%02X%02X%02X%02X%02X}";
  guest_write(kSysGuidFormat, format, static_cast<uint32_t>(std::string(format).size() + 1));
  // The first three fields are little-endian numbers and the last eight bytes are printed in
  // order, so the first row gives {12345678-9ABC-DEF0-0123-456789ABCDEF}.
  const uint8_t guids[][16] = {
      {0x78, 0x56, 0x34, 0x12, 0xBC, 0x9A, 0xF0, 0xDE, 0x01, 0x23, 0x45, 0x67, 0x89, 0xAB, 0xCD, 0xEF},
      {0},
      {0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF},
  };
  for (const auto& g : guids) {
    const uint32_t guid = kData + 0x40;
    const uint32_t buffer = kData + 0x80;
    guest_write(guid, g, 16);
    char want[64];
    const int length = std::snprintf(want, sizeof want, "{%08X-%04X-%04X-%02X%02X-%02X%02X%02X%02X%02X%02X}",
                                     guest_r32(guid), guest_r16(guid + 4), guest_r16(guid + 6), g[8], g[9], g[10],
                                     g[11], g[12], g[13], g[14], g[15]);
    // This routine takes its arguments in EAX and EDX and not on the stack, so it is called
    // without the run helper.
    cpu.eax = guid;
    cpu.edx = buffer;
    cpu.esi = 0x22222222;
    const uint32_t esp = cpu.esp;
    call(cpu, kSysFormatGuid, kKitEntryAddress);
    EXPECT_EQ(cpu.esp, esp);
    EXPECT_EQ(cpu.esi, 0x22222222u);
    // The length does not count the terminating zero. It is 38 for each row, because every field
    // has a fixed width.
    EXPECT_EQ(cpu.eax, static_cast<uint32_t>(length));
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(guest_ptr(buffer))), want);
  }
}

// ---- trivial routines and the 16-bit comparison ----

TEST_F(SysUtilDataTest, TrivialRoutinesReturnAtOnce) {
  EXPECT_EQ(run(kSysReturnArg, {0xCAFEF00D}), 0xCAFEF00Du);
  // A marker that has to survive both empty routines, which return nothing.
  cpu.eax = 0x5555;
  run(kSysEmptyStub1, {});
  EXPECT_EQ(cpu.eax, 0x5555u);
  run(kSysEmptyStub2, {});
  EXPECT_EQ(cpu.eax, 0x5555u);
}

TEST_F(SysUtilDataTest, CompareTakesBothWordsUnsigned) {
  struct Case {
    uint16_t a, b;
  };
  const Case cases[] = {{0, 0}, {1, 0}, {0, 1}, {0xFFFF, 0}, {0, 0xFFFF}, {0x8000, 0x7FFF}, {0x1234, 0x1234}};
  for (const Case& k : cases) {
    // The upper half is filled with different values for the two words, so a 32-bit read would
    // spoil the result.
    guest_w32(kData, 0xEEEE0000u | k.a);  // the word beyond the key is not read
    guest_w32(kData + 0x10, 0x77770000u | k.b);
    cpu.eax = kData;
    cpu.edx = kData + 0x10;
    cpu.ebx = 0xB;
    cpu.ecx = 0xC;
    call(cpu, kSysCompareU16, kKitEntryAddress);
    // The result is the full difference and not just its sign. 0x8000 against 0x7FFF gives 1,
    // while signed words would give -65535.
    EXPECT_EQ(static_cast<int32_t>(cpu.eax), int32_t{k.a} - int32_t{k.b}) << k.a << " " << k.b;
    EXPECT_EQ(cpu.ebx, 0xBu);
    EXPECT_EQ(cpu.ecx, 0xCu);
    EXPECT_EQ(cpu.edx, kData + 0x10);
  }
}

}  // namespace
