// The movable-memory query: the largest-gap query first (for its packing), then the total.
#include <gtest/gtest.h>

#include <vector>

#include "game/frontend/fe_queries.h"
#include "game/lib/sys/sys_mem.h"
#include "host/runtime/routine_components.h"
#include "tests/kit/guest_test.h"
#include "tests/kit/contracts/sys_mem_contracts.h"

namespace {

class FeQueriesMemoryTest : public GuestTest {};

TEST_F(FeQueriesMemoryTest, AnswersTheTotalAfterTheGapQueryAndKeepsEcxAndEdx) {
  install_routines(fe_entry_routines, fe_entry_routine_count);
  std::vector<uint32_t> order;
  // The memory manager leaves ecx and edx undefined: the stand-ins change them.
  contract_fake(kMemLargestFreeMainContract, [&](GuestCpuState& c) {
    order.push_back(kMemLargestFreeMain);
    mem_largest_free_main_answer(c, 0x9999);
    c.ecx = 0xC1C1;
    c.edx = 0xD1D1;
  });
  contract_fake(kMemFixedTotalContract, [&](GuestCpuState& c) {
    order.push_back(kMemFixedTotal);
    mem_fixed_total_answer(c, 123456);
    c.edx = 123456;
  });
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
