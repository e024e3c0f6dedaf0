// The routine-writing kit, shown on a small routine written the way every game routine is.
#include <vector>

#include "tests/kit/guest_test.h"

namespace {

// Example: a routine at 0x410000 that sums `count` 32-bit words of a guest array by calling a
// helper routine (0x420000) for each word, with the running total kept in a local on the guest
// stack whose address the helper receives. Stack arguments: array, count; result in eax.
constexpr uint32_t kSumWords = 0x410000;
constexpr uint32_t kAddWordTo = 0x420000;  // (total*, value) -> adds value to *total

void sum_words(GuestCpuState& c) {
  KeepRegisters keep(c);
  uint32_t array = arg<0>(c);
  uint32_t count = arg<1>(c);
  GuestFrame frame(c, 4);
  uint32_t total = frame.at(0);
  guest_w32(total, 0);
  for (uint32_t i = 0; i < count; ++i) {
    c.esi = array + 4 * i;  // registers the helper may clobber are ours to lose
    call_args(c, kAddWordTo, kSumWords + 0x1C, {total, guest_r32(c.esi)});
    guest_loop_tick();
  }
  c.eax = guest_r32(total);
  ret(c);
}

// The helper's work; the fake that stands for it does the ret.
void add_word_to_body(GuestCpuState& c) {
  uint32_t p = arg<0>(c);
  guest_w32(p, guest_r32(p) + arg<1>(c));
  c.esi = 0xDEAD;  // clobbers a register the caller keeps through KeepRegisters
}

class RoutineKitTest : public GuestTest {};

TEST_F(RoutineKitTest, ExampleRoutineCallsThroughTheDispatchTableWithItsOwnFrame) {
  dispatch_table_set(kSumWords, sum_words);
  FakeRoutine& helper = fake_routine(kAddWordTo);
  helper.body = add_word_to_body;
  const uint32_t array = 0x4100000;
  for (uint32_t i = 0; i < 3; ++i) guest_w32(array + 4 * i, 10 * (i + 1));
  cpu.esi = 0x1234;
  uint32_t esp_before = cpu.esp;

  EXPECT_EQ(call_routine(kSumWords, {array, 3}), 60u);

  EXPECT_EQ(cpu.esp, esp_before);
  EXPECT_EQ(cpu.esi, 0x1234u);
  ASSERT_EQ(helper.calls.size(), 3u);
  // Each call saw the return address of its call site, the local's address and the word.
  // Call stack inside the example: kit return address, args (8 bytes) pushed at esp_before.
  uint32_t local = esp_before - 8 - 4 - 4;
  for (uint32_t i = 0; i < 3; ++i) {
    EXPECT_EQ(helper.calls[i].return_address, kSumWords + 0x1C);
    EXPECT_EQ(helper.calls[i].stack[0], local);
    EXPECT_EQ(helper.calls[i].stack[1], 10 * (i + 1));
  }
}

TEST_F(RoutineKitTest, ArgumentsAreReadAsTheirTypes) {
  dispatch_table_set(0x430000, [](GuestCpuState& c) {
    EXPECT_EQ((arg<0, int32_t>(c)), -5);
    EXPECT_EQ((arg<1, uint16_t>(c)), 0x5678);
    EXPECT_EQ((arg<2, bool>(c)), true);
    EXPECT_EQ((arg<3, int8_t>(c)), -1);
    ret_eax(c, 9, 16);  // removes its own four arguments
  });
  uint32_t esp_before = cpu.esp;
  EXPECT_EQ(call_stdcall(cpu, 0x430000, 0x4ACF00, {static_cast<uint32_t>(-5), 0x12345678, 2, 0xFF}), 9u);
  EXPECT_EQ(cpu.esp, esp_before);
}

TEST_F(RoutineKitTest, CallsThroughGuestPointersReachStubsAndRemoveTheirArguments) {
  FakeStub& stub = fake_stub("GetThing", 2);
  stub.fn = [](uint32_t args) { return guest_r32(args) * guest_r32(args + 4); };
  const uint32_t slot = 0x500000;  // an import slot in the image
  guest_w32(slot, stub.address);
  uint32_t esp_before = cpu.esp;
  push(cpu, 7);
  push(cpu, 6);
  push(cpu, 0x401234);  // return address
  guest_dispatch(cpu, guest_r32(slot));
  EXPECT_EQ(cpu.eax, 42u);
  EXPECT_EQ(cpu.esp, esp_before);
  ASSERT_EQ(stub.calls.size(), 1u);
  EXPECT_EQ(stub.calls[0][0], 6u);
}

TEST_F(RoutineKitTest, BackEdgesChargeTheSliceBudget) {
  guest_slice_budget = 3;
  guest_loop_tick();
  guest_loop_tick();
  EXPECT_EQ(guest_slice_budget, 1);
  guest_loop_tick();
  guest_loop_tick();  // below 0: the time-slice point refills the budget
  EXPECT_EQ(guest_slice_budget, kSliceBudget);
}

}  // namespace
