// The font check over the real memory manager: a font loaded into a named block of a heap made by
// the manager's own routines is bounded by that block, and a damaged one is refused naming it.
#include "game/lib/crt/crt_text.h"
#include "game/lib/sys/sys_mem_neighbours.h"
#include "tests/game/lib/gfx/text_fixture.h"
#include "tests/kit/contracts/sys_util_contracts.h"
#include "tests/kit/contracts/thread_contracts.h"

namespace {

constexpr uint32_t kPool = 0x2000000, kHeapStart = 0x2100000, kHeapBytes = 0x100000, kMutex = 0x1234;

class TextFontBlockTest : public TextTest {
 protected:
  void SetUp() override {
    TextTest::SetUp();
    install_routines(sys_mem_routines, sys_mem_routine_count);
    dispatch_table_set(kRtStrncpy, rt_strncpy);
    contract_fake_eax(kThreadCreateMutexContract, kMutex);
    lock = &contract_fake_eax(kThreadLockMutexContract, 1);
    unlock = &contract_fake_eax(kThreadUnlockMutexContract, 1);
    contract_fake_eax(kSysMemoryReportContract, 0x6000000);
    contract_fake_eax(kSysReturnZeroContract, 0);
    guest_string_write(kMemHeapName, "main");
    guest_string_write(kMemHeadNameFormat, "H:%s");
    guest_string_write(kMemTailNameFormat, "T:%s");
    guest_string_write(kMemGapName, "gap");
    guest_string_write(kMemDefaultName, "noname");
    guest_w32(kMemLowWater, 0x7FFFFFFF);
    guest_w32(kMemArenaBase, kPool);
    guest_w32(kMemArenaEnd, kHeapStart + kHeapBytes);
    guest_w32(kMemHeapMutex, kMutex);
    guest_w32(kMemHeapMutexPtr, kMemHeapMutex);
    call_routine(kMemInitRecordPool, {kPool, 64});
    call_routine(kHeapCreate, {kMemHeapName, 0, kHeapStart, kHeapStart + kHeapBytes, 16, 16, 0, 0});
  }

  // The bytes in a new block of the manager named `name`; answers the data address.
  uint32_t load(const std::string& name, const std::vector<uint8_t>& bytes) {
    const uint32_t record = call_routine(kMemTryAllocHandle, {text(name), static_cast<uint32_t>(bytes.size()), 0});
    const uint32_t data = guest_r32(record);
    guest_write(data, bytes.data(), static_cast<uint32_t>(bytes.size()));
    return data;
  }

  FakeRoutine* lock = nullptr;
  FakeRoutine* unlock = nullptr;
};

TEST_F(TextFontBlockTest, AFontInAManagerBlockIsBoundedByIt) {
  target(32);
  const fontfile::Font f = fontfile::gap_free_font(32, 60, 6, 7);
  load("OTHER.DAT", std::vector<uint8_t>(100, 1));
  std::vector<uint8_t> bytes = fontfile::font_bytes(f);
  const uint32_t good = load("MENU.FNT", bytes);
  load("AFTER.DAT", std::vector<uint8_t>(100, 2));
  const size_t locks = lock->calls.size(), unlocks = unlock->calls.size();
  set_font(good);
  EXPECT_EQ(ts(kTsFont), good);
  EXPECT_EQ(lock->calls.size(), locks + 1) << "the chains are walked under the heap mutex";
  EXPECT_EQ(unlock->calls.size(), unlocks + 1);
  // One glyph a row lower than the rows the file holds: the block after it does not count.
  bytes[fontfile::table_offset(f) + 11 * 7 + 6] = 1;
  const uint32_t bad = load("BAD.FNT", bytes);
  load("PAD.DAT", std::vector<uint8_t>(4096, 3));
  const std::string message = fatal_message_of([&] { set_font(bad); });
  EXPECT_NE(message.find("font file \"BAD.FNT\" is damaged: glyph pixels outside the font"), std::string::npos)
      << message;
}

}  // namespace
