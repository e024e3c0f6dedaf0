// The movable-memory query: the largest-gap query first (for its packing), then the total.
#include <gtest/gtest.h>

#include <vector>

#include "game/frontend/fe_queries.h"
#include "game/lib/sys/sys_mem.h"
#include "host/runtime/routine_components.h"
#include "tests/kit/guest_test.h"

namespace {

class FeQueriesMemoryTest : public GuestTest {};

TEST_F(FeQueriesMemoryTest, AnswersTheTotalAfterTheGapQueryAndKeepsEcxAndEdx) {
  install_routines(fe_entry_routines, fe_entry_routine_count);
  std::vector<uint32_t> order;
  FakeRoutine& gap = fake_routine(kMemLargestFreeMain);
  gap.body = [&](GuestCpuState& c) {
    order.push_back(kMemLargestFreeMain);
    c.eax = 0x9999;
    c.ecx = 0xC1C1;
    c.edx = 0xD1D1;
  };
  FakeRoutine& total = fake_routine(kMemFixedTotal);
  total.body = [&](GuestCpuState& c) {
    order.push_back(kMemFixedTotal);
    c.eax = 123456;
    c.edx = 123456;
  };
  GuestCpuState& c = *guest_running;
  c.ecx = 0x1234;
  c.edx = 0x5678;
  const uint32_t esp0 = c.esp;
  call(c, kFeMemoryMovableTotal, 0x401000);
  EXPECT_EQ(c.esp, esp0);
  EXPECT_EQ(c.eax, 123456u);
  EXPECT_EQ(c.ecx, 0x1234u);
  EXPECT_EQ(c.edx, 0x5678u);
  EXPECT_EQ(order, (std::vector<uint32_t>{kMemLargestFreeMain, kMemFixedTotal}));
}

}  // namespace
