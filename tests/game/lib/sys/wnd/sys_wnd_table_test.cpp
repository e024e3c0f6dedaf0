// The handler table and the window procedure: sorted registration, the full table, the compare
// routine, dispatch to handlers with their register convention, the default procedure and the
// trace lines.
#include <algorithm>
#include <cstdint>
#include <vector>

#include "tests/game/lib/sys/wnd/sys_wnd_fixture.h"

namespace {
// Guest addresses that stand for handler routines. The registration tests only store them, while
// WndProcTest puts a fake routine at kHandlerA.
constexpr uint32_t kHandlerA = 0x4A0000;
constexpr uint32_t kHandlerB = 0x4A0100;

class WndTableTest : public WndTest {
 protected:
  uint32_t count() { return guest_r32(kWndHandlerCount); }
  // A table entry is eight bytes: the message id, then the handler address.
  uint32_t id_at(uint32_t i) { return guest_r32(kWndHandlerTable + 8 * i); }
  uint32_t handler_at(uint32_t i) { return guest_r32(kWndHandlerTable + 8 * i + 4); }
  // Answers 1 when the id is in the table afterwards, be it new or already there, and 0 when the
  // registration is refused.
  uint32_t reg(uint32_t message, uint32_t handler) { return call_routine(kWndRegisterHandler, {message, handler}); }
};

TEST_F(WndTableTest, RegistrationKeepsTheTableSortedAndCreatesTheMutexOnce) {
  const uint32_t ids[] = {0x83FF, 0x1C, 0x201, 0x02, 0x100, 0x0F};
  // Adding the id to the address gives each message its own handler, so a sort that moved ids
  // without their handlers would be noticed.
  for (uint32_t id : ids) EXPECT_EQ(reg(id, kHandlerA + id), 1u) << id;
  ASSERT_EQ(count(), 6u);
  std::vector<uint32_t> sorted(std::begin(ids), std::end(ids));
  std::sort(sorted.begin(), sorted.end());
  for (uint32_t i = 0; i < 6; ++i) {
    EXPECT_EQ(id_at(i), sorted[i]);
    EXPECT_EQ(handler_at(i), kHandlerA + sorted[i]);
  }
  // The first registration creates the input mutex and the later five find it. Each takes and
  // releases it once, leaving the depth at 0.
  EXPECT_EQ(create_mutex->calls.size(), 1u);
  EXPECT_NE(guest_r32(kInputMutex), 0u);
  EXPECT_EQ(lock_mutex->calls.size(), 6u);
  EXPECT_EQ(unlock_mutex->calls.size(), 6u);
  EXPECT_EQ(mutexes_[guest_r32(kInputMutex)].depth, 0);
}

TEST_F(WndTableTest, AnIdAlreadyPresentKeepsItsHandlerAndANullHandlerIsRefused) {
  EXPECT_EQ(reg(0x100, kHandlerA), 1u);
  // The first handler wins. Registering an id again reports success but does not replace anything.
  EXPECT_EQ(reg(0x100, kHandlerB), 1u);
  EXPECT_EQ(count(), 1u);
  EXPECT_EQ(handler_at(0), kHandlerA);
  EXPECT_EQ(reg(0x200, 0), 0u);
  EXPECT_EQ(count(), 1u);
}

TEST_F(WndTableTest, AFullTableRefusesAndStaysUnchanged) {
  // Descending ids make each new entry the smallest so far, so it has to move to the front past
  // all the others.
  for (uint32_t i = 0; i < kWndHandlerCapacity; ++i) ASSERT_EQ(reg(1000 - i, kHandlerA), 1u) << i;
  ASSERT_EQ(count(), kWndHandlerCapacity);
  std::vector<uint8_t> before(kWndHandlerCapacity * 8);
  guest_read(kWndHandlerTable, before.data(), static_cast<uint32_t>(before.size()));
  // The word right behind the table, kept to show that a refused registration does not write past
  // the end.
  uint32_t after_table = guest_r32(kWndHandlerTable + kWndHandlerCapacity * 8);
  EXPECT_EQ(reg(5, kHandlerB), 0u);
  // An id already present is accepted even in a full table, and its handler stays kHandlerA.
  EXPECT_EQ(reg(1000, kHandlerB), 1u);  // present
  std::vector<uint8_t> after(before.size());
  guest_read(kWndHandlerTable, after.data(), static_cast<uint32_t>(after.size()));
  EXPECT_EQ(after, before);
  EXPECT_EQ(guest_r32(kWndHandlerTable + kWndHandlerCapacity * 8), after_table);
  EXPECT_EQ(count(), kWndHandlerCapacity);
  // Strictly rising ids rule out duplicates as well as disorder.
  for (uint32_t i = 1; i < kWndHandlerCapacity; ++i) EXPECT_LT(id_at(i - 1), id_at(i));
}

struct CompareCase {
  uint32_t a, b, expected;
};
TEST_F(WndTableTest, CompareSubtractsTheIdsAsThirtyTwoBitWords) {
  // The sign of the difference gives the order: 3 - 5 is 0xFFFFFFFE, negative, so 3 sorts first.
  // This holds for ids less than 2^31 apart, and window message ids are far closer than that.
  const CompareCase cases[] = {{5, 3, 2}, {3, 5, 0xFFFFFFFE}, {0x83FF, 0x83FF, 0}, {0, 0x80000000, 0x80000000},
                               {0x80000000, 1, 0x7FFFFFFF}};
  for (const CompareCase& k : cases) {
    guest_w32(0x600200, k.a);
    guest_w32(0x600208, k.b);
    // The entry addresses go in through eax and edx rather than on the stack, so esp must come
    // back unchanged.
    cpu.eax = 0x600200;
    cpu.edx = 0x600208;
    cpu.ebx = 0x1234;
    uint32_t esp0 = cpu.esp;
    call(cpu, kWndCompareEntries, kKitEntryAddress);
    EXPECT_EQ(cpu.eax, k.expected) << k.a << " - " << k.b;
    EXPECT_EQ(cpu.esp, esp0);
    EXPECT_EQ(cpu.ebx, 0x1234u);
  }
}

// Adds one fake handler, registered for two messages, and a default procedure with a recognizable
// answer, so a test can tell from the return value which of them decided it.
class WndProcTest : public WndTableTest {
 protected:
  void SetUp() override {
    WndTableTest::SetUp();
    handler = &fake_routine(kHandlerA);
    // Four arguments travel in registers and the fifth, the address of the result word, on the
    // stack. The handler removes those four bytes itself.
    handler->pop_bytes = 4;
    handler->stack_words = 1;
    handler->body = [this](GuestCpuState& c) {
      // The result address sits just above the return address, at esp + 4. Both switches are read
      // when the handler runs, so a test can set them after SetUp.
      if (write_result) guest_w32(guest_r32(c.esp + 4), 0x5151);
      c.eax = handler_answer;
    };
    reg(0x100, kHandlerA);
    reg(0x0F, kHandlerA);
    api("DefWindowProcA").fn = [](uint32_t) { return 0xDEF0u; };
  }
  FakeRoutine* handler = nullptr;
  uint32_t handler_answer = 0;
  bool write_result = false;
};

TEST_F(WndProcTest, HandlerGetsTheWatcomRegistersAndTheResultWordAddress) {
  handler_answer = 1;
  write_result = true;
  // A nonzero handler answer means handled; the value returned to Windows is the result word,
  // 0x5151, and not the answer itself.
  EXPECT_EQ(call_proc(0x100, 0x1B, 0x00010001), 0x5151u);
  ASSERT_EQ(handler->calls.size(), 1u);
  const FakeCall& k = handler->calls[0];
  EXPECT_EQ(k.regs.eax, kDisplayObject);
  EXPECT_EQ(k.regs.edx, 0x100u);
  EXPECT_EQ(k.regs.ebx, 0x1Bu);
  EXPECT_EQ(k.regs.ecx, 0x00010001u);
  EXPECT_EQ(k.return_address, kWndProc);
  EXPECT_TRUE(api_calls("DefWindowProcA").empty());
}

TEST_F(WndProcTest, AHandlerAnsweringZeroAndAnUnknownMessageGetTheDefaultProcedure) {
  handler_answer = 0;
  // The handler writes 0x5151 but answers 0, so its result is discarded and the default
  // procedure's value returned. 0x555 has no table entry and goes straight there, with its
  // arguments unchanged.
  write_result = true;
  EXPECT_EQ(call_proc(0x100, 7, 8), 0xDEF0u);
  EXPECT_EQ(call_proc(0x555, 9, 10), 0xDEF0u);
  EXPECT_EQ(handler->calls.size(), 1u);
  ASSERT_EQ(api_calls("DefWindowProcA").size(), 2u);
  EXPECT_EQ(api_calls("DefWindowProcA")[0], (std::vector<uint32_t>{kGuestWindowHandle, 0x100, 7, 8}));
  EXPECT_EQ(api_calls("DefWindowProcA")[1], (std::vector<uint32_t>{kGuestWindowHandle, 0x555, 9, 10}));
}

TEST_F(WndProcTest, HandledMessageWithoutAResultAnswersZero) {
  handler_answer = 1;
  // The handler leaves the result word untouched, so the window procedure must have zeroed it
  // beforehand; otherwise leftover stack contents would be returned.
  EXPECT_EQ(call_proc(0x0F, 0, 0), 0u);
  EXPECT_TRUE(api_calls("DefWindowProcA").empty());
}

TEST_F(WndProcTest, KeepsTheCallersRegisters) {
  // Wipes the four registers a Windows callback has to preserve. Their survival then depends on
  // the window procedure saving them, not on a well-behaved handler.
  handler->body = [](GuestCpuState& c) {
    c.ebx = c.esi = c.edi = c.ebp = 0;
    c.eax = 1;
  };
  cpu.ebx = 1;
  cpu.esi = 2;
  cpu.edi = 3;
  cpu.ebp = 4;
  call_proc(0x100, 0, 0);
  EXPECT_EQ(cpu.ebx, 1u);
  EXPECT_EQ(cpu.esi, 2u);
  EXPECT_EQ(cpu.edi, 3u);
  EXPECT_EQ(cpu.ebp, 4u);
}

TEST_F(WndProcTest, TraceLinesOnlyWhileTheSwitchIsOn) {
  call_proc(0x100, 1, 2);
  EXPECT_TRUE(text_printf->calls.empty());
  EXPECT_TRUE(tick_now->calls.empty());
  guest_w32(kWndTraceSwitch, 1);
  call_proc(0x100, 0x11, 0x22);
  ASSERT_EQ(text_printf->calls.size(), 2u);
  // The second word is the tick value. The clock is read once for a traced message and not at all
  // while the switch is off.
  EXPECT_EQ(text_printf->calls[0].stack, (std::vector<uint32_t>{kWndTraceProcBegin, 4321, 0x100, 0x11, 0x22}));
  EXPECT_EQ(text_printf->calls[1].stack[0], kWndTraceProcEnd);
  EXPECT_EQ(tick_now->calls.size(), 1u);
}
}  // namespace
