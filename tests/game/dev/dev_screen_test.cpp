// The developer screens' shared routines: folded key reads (hotkeys live inside them), the page
// rows, the heap step with its wrap, the current heap's head, and the clear-and-show.
#include <cstdint>
#include <deque>
#include <vector>

#include "tests/game/dev/dev_hotkeys_fixture.h"
#include "tests/kit/contract_fake.h"
#include "tests/kit/contracts/dev_contracts.h"

namespace {

// Checks the routines by seeding guest state, calling them through run_keeping and comparing
// memory, registers or pixels afterwards. SetUp swaps the key read for a fake that pops codes from
// ring, so a test loads ring before it calls a routine that reads keys. context() copies the
// drawing header by value; taken before and after a call, it shows whether the routine gave the
// drawing back.
class DevScreenTest : public DevHotkeysTest {
 protected:
  void SetUp() override {
    DevHotkeysTest::SetUp();
    // Keys straight from a ring of codes (0 for a read that finds none).
    listed_fake(kWndReadKey, [this](GuestCpuState& c) {
      // Counted even when the ring is empty, so a test can tell how often a routine polled. An
      // empty ring keeps answering 0, so a script for the waiting read must hold a nonzero code.
      ++ring_reads;
      c.eax = ring.empty() ? 0 : ring.front();
      if (!ring.empty()) ring.pop_front();
    });
  }
  // Calls a routine with eax; checks it keeps every other register.
  uint32_t run_keeping(GuestCpuState& c, uint32_t address, uint32_t eax) {
    // eax carries both the argument and the result. The other registers get patterns that differ
    // from one another, so a swapped pair shows up as well as a lost value.
    c.eax = eax;
    c.ebx = 0xB0B0B0B0;
    c.ecx = 0xC0C0C0C0;
    c.edx = 0xD0D0D0D0;
    c.esi = 0x51515151;
    c.edi = 0xD1D1D1D1;
    c.ebp = 0xB9B9B9B9;
    const uint32_t esp = c.esp;
    call(c, address, kKitEntryAddress);
    EXPECT_EQ(c.esp, esp);
    EXPECT_EQ(c.ebx, 0xB0B0B0B0u);
    EXPECT_EQ(c.ecx, 0xC0C0C0C0u);
    EXPECT_EQ(c.edx, 0xD0D0D0D0u);
    EXPECT_EQ(c.esi, 0x51515151u);
    EXPECT_EQ(c.edi, 0xD1D1D1D1u);
    EXPECT_EQ(c.ebp, 0xB9B9B9B9u);
    return c.eax;
  }
  static std::vector<uint32_t> context() {
    std::vector<uint32_t> v;
    for (uint32_t i = 0; i < kBmpHeaderBytes; i += 4) v.push_back(guest_r32(kDrawContext + i));
    return v;
  }
  std::deque<uint32_t> ring;
  uint32_t ring_reads = 0;
};

TEST_F(DevScreenTest, KeyReadsFoldLettersToCapitalsOnlyAndGiveTheDrawingBack) {
  struct Row {
    uint32_t key, folded;
  };
  // '`' and '{' sit just outside 'a'..'z' and catch a range that is one too wide. 0x6100 has the
  // code of 'a' in its upper byte only, so a fold that looked there would change it.
  const Row rows[] = {{'a', 'A'},     {'A', 'A'},       {'z', 'Z'},       {'`', '`'},       {'{', '{'},
                      {'m', 'M'},     {'5', '5'},       {0x4800, 0x4800}, {0x6100, 0x6100}, {0x3B00, 0x3B00},
                      {13, 13},       {0, 0}};
  call_routine(kDevHotkeysInit);
  FakeRoutine& browser = contract_fake(kHeapBrowserScreenContract, [](GuestCpuState& c) { heap_browser_answer(c); });
  run_main([&](GuestCpuState& c) {
    screen_up(c, 8);
    ASSERT_NE(call_on(c, kGfxBeginScreen), 0u);
    // The clip is narrower than the screen, so a read that reset it to the full target would make
    // the header differ from the copy taken next.
    call_on(c, kGfxSetClip, {10, 200, 20, 100});
    const std::vector<uint32_t> drawing = context();
    for (const Row& r : rows) {
      ring = {r.key};
      EXPECT_EQ(run_keeping(c, kDevReadKeyUpper, 0), r.folded) << std::hex << r.key;
      EXPECT_EQ(context(), drawing) << std::hex << r.key;
    }
    // A hotkey runs inside the read, which then has no key.
    ring = {4, 27};  // the browser left with Esc
    EXPECT_EQ(run_keeping(c, kDevReadKeyUpper, 0), 0u);
    EXPECT_EQ(browser.calls.size(), 1u);
    // The waiting read takes reads until a key comes.
    ring = {0, 0, 0, 'q'};
    // Earlier reads were counted too. From zero, the three empty reads and the 'q' make exactly 4.
    ring_reads = 0;
    EXPECT_EQ(run_keeping(c, kDevWaitKeyUpper, 0), uint32_t{'Q'});
    EXPECT_EQ(ring_reads, 4u);
    EXPECT_EQ(context(), drawing);
    call_on(c, kGfxEnd);
  });
}

TEST_F(DevScreenTest, PageRowsAreTheTargetHeightOverEightOnTheGraphicsScreen) {
  struct Row {
    uint32_t mode, height, result, stored;
  };
  // In mode 0 the height is divided by 8 and truncated, and the quotient is both returned and
  // stored: 15 gives 1 and 7 gives 0. In the other modes tried, eax comes back unchanged and 25 is
  // stored whatever the height.
  const Row rows[] = {{0, 480, 60, 60}, {0, 200, 25, 25}, {0, 7, 0, 0}, {0, 15, 1, 1}, {1, 480, 1, 25}, {5, 480, 5, 25}};
  run_main([&](GuestCpuState& c) {
    for (const Row& r : rows) {
      guest_w32(kDrawContext + kBmpHeight, r.height);
      // No row expects this value, so a missing store cannot pass.
      guest_w32(kHbRowsPerPage, 0xFFFF);
      EXPECT_EQ(run_keeping(c, kDevSetPageRows, r.mode), r.result) << r.mode << " " << r.height;
      EXPECT_EQ(guest_r32(kHbRowsPerPage), r.stored) << r.mode << " " << r.height;
    }
  });
}

TEST_F(DevScreenTest, TheHeapStepSkipsUnusedHeapsWrapsAndClearsTheRows) {
  struct Row {
    std::vector<uint32_t> used;
    uint32_t current, step, next;
  };
  // A step of 0xFFFFFFFF is -1. From heap 15 a step of 1 wraps to 0; from 3 it passes the unused 4
  // to 14 and stops at 15. A lone heap 3 comes round to itself, and the current heap may itself be
  // unused, as 12 is in the last row.
  const Row rows[] = {
      {{0, 3, 15}, 15, 1, 0},  {{0, 3, 15}, 0, 0xFFFFFFFF, 15}, {{0, 3, 15}, 3, 1, 15}, {{0, 3, 15}, 0, 1, 3},
      {{3}, 3, 1, 3},          {{3}, 3, 0xFFFFFFFF, 3},         {{1, 2}, 1, 1, 2},     {{0, 9}, 12, 1, 0},
  };
  run_main([&](GuestCpuState& c) {
    for (const Row& r : rows) {
      for (uint32_t h = 0; h < 16; ++h) guest_w32(kDevHeapEntries + 24 * h, 0);
      // A nonzero first word of the 24-byte entry marks the heap as used. Each heap gets its own
      // value, so the head read back below identifies the heap: heap 3 gives 0x7000300.
      for (uint32_t h : r.used) guest_w32(kDevHeapEntries + 24 * h, 0x7000000 + 0x100 * h);
      guest_w32(kHbCurrentHeap, r.current);
      guest_w32(kHbFirstShownRow, 17);
      guest_w32(kHbSelectedRow, 21);
      // The step returns the entry's byte offset, not its index: heap 15 gives 360.
      EXPECT_EQ(run_keeping(c, kDevNextHeap, r.step), 24 * r.next) << r.current << " " << r.step;
      EXPECT_EQ(guest_r32(kHbCurrentHeap), r.next);
      EXPECT_EQ(guest_r32(kHbFirstShownRow), 0u);
      EXPECT_EQ(guest_r32(kHbSelectedRow), 0u);
      EXPECT_EQ(run_keeping(c, kDevHeapHead, 0), 0x7000000 + 0x100 * r.next);
    }
    // No heap in use (the memory manager always has its first): the step ends after one round.
    for (uint32_t h = 0; h < 16; ++h) guest_w32(kDevHeapEntries + 24 * h, 0);
    guest_w32(kHbCurrentHeap, 4);
    // Which offset comes back is left open; it only has to lie inside the 16 entries, below 384.
    EXPECT_LT(run_keeping(c, kDevNextHeap, 1), 24u * 16);
  });
}

TEST_F(DevScreenTest, ClearAndShowFillsTheClipAndLeavesTheRestAndTheDrawing) {
  run_main([&](GuestCpuState& c) {
    screen_up(c, 8);
    const std::vector<uint32_t> before = screen_pixels(c);
    ASSERT_NE(call_on(c, kGfxBeginScreen), 0u);
    call_on(c, kGfxSetClip, {30, 90, 40, 61});
    const std::vector<uint32_t> drawing = context();
    run_keeping(c, kDevClearAndShow, 0x5C);
    EXPECT_EQ(context(), drawing);
    call_on(c, kGfxEnd);
    const std::vector<uint32_t> after = screen_pixels(c);
    for (uint32_t y = 0; y < 480; ++y) {
      for (uint32_t x = 0; x < 640; ++x) {
        // The clip's right and bottom edges are exclusive: {30, 90, 40, 61} covers 60 by 21
        // pixels.
        const bool inside = x >= 30 && x < 90 && y >= 40 && y < 61;
        ASSERT_EQ(after[y * 640 + x], inside ? 0x5Cu : before[y * 640 + x]) << x << "," << y;
      }
    }
  });
}

}  // namespace
