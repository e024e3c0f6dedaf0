// Merging component and hook tables into the sorted routine table.
#include <vector>

#include "host/runtime/routine_table.h"
#include "tests/kit/guest_test.h"

namespace {
void r1(GuestCpuState&) {}
void r2(GuestCpuState&) {}
void r3(GuestCpuState&) {}
void hook(GuestCpuState&) {}

class RoutineTableTest : public GuestTest {};

TEST_F(RoutineTableTest, ComponentsMergeSortedAndHooksTakeTheirRoutinesPlace) {
  // These rows are given out of order, 0x403000 before 0x401000, and the gfx row belongs between
  // them, so simply joining the tables would fail the check.
  const RoutineRow sys[] = {{0x403000, r3, "r3"}, {0x401000, r1, "r1"}};
  const RoutineRow gfx[] = {{0x402000, r2, "r2"}};
  // The first hook shares the address 0x402000 with r2 and replaces it; the second has an address
  // no component uses and becomes a row of its own. Three component rows and two hooks therefore
  // give 4 rows, not 5.
  const RoutineRow hooks[] = {{0x402000, hook, "hook"}, {0x404000, hook, "hook_new"}};
  const RoutineTableSource components[] = {{sys, 2}, {gfx, 1}};
  const RoutineTableSource hook_tables[] = {{hooks, 2}};
  std::vector<RoutineRow> out;
  routine_table_merge(components, 2, hook_tables, 1, out);
  ASSERT_EQ(out.size(), 4u);
  const uint32_t want[] = {0x401000, 0x402000, 0x403000, 0x404000};
  const GuestRoutine fns[] = {r1, hook, r3, hook};
  for (size_t i = 0; i < 4; ++i) {
    EXPECT_EQ(out[i].address, want[i]) << i;
    EXPECT_EQ(out[i].routine, fns[i]) << i;
  }
  dispatch_table_build(out.data(), out.size());
  EXPECT_EQ(dispatch_table_get(0x402000), hook);
  // The lookup matches entry addresses exactly: one byte past an entry gives null.
  EXPECT_EQ(dispatch_table_get(0x402001), nullptr);
}

TEST_F(RoutineTableTest, TwoRoutinesAtOneAddressAreFatal) {
  const RoutineRow a[] = {{0x401000, r1, "first"}};
  const RoutineRow b[] = {{0x401000, r2, "second"}};
  const RoutineTableSource components[] = {{a, 1}, {b, 1}};
  std::vector<RoutineRow> out;
  // The message names the two rows in the order of their components, with the address as eight hex
  // digits.
  EXPECT_EQ(fatal_message_of([&] { routine_table_merge(components, 2, nullptr, 0, out); }),
            "routine 00401000 defined twice (first, second)");
}

TEST_F(RoutineTableTest, ProgramTableIsSortedAndHoldsTheGameEntry) {
  RoutineTableView t = routine_table();
  ASSERT_GT(t.count, 0u);
  bool entry = false;
  for (size_t i = 0; i < t.count; ++i) {
    // Strictly less, so two rows at one address fail here as well as rows out of order.
    if (i > 0) {
      EXPECT_LT(t.rows[i - 1].address, t.rows[i].address) << t.rows[i].name;
    }
    EXPECT_NE(t.rows[i].routine, nullptr) << t.rows[i].name;
    const bool in_image = t.rows[i].address >= kGuestCodeStart && t.rows[i].address < kGuestCodeEnd;
    // An entry in the placed range must also lie on a multiple of 4; one in the image range may
    // have any alignment.
    const bool placed = t.rows[i].address >= kGuestPlacedCodeStart && t.rows[i].address < kGuestPlacedCodeEnd &&
                        (t.rows[i].address & 3) == 0;
    EXPECT_TRUE(in_image || placed) << t.rows[i].name;
    if (t.rows[i].address == 0x48C802) entry = true;
  }
  EXPECT_TRUE(entry);
}
}  // namespace
