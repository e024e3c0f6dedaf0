// The key readers, random picks and popups are in the program's merged routine table at their
// addresses (a host hook may take the place of a row), so every caller of those addresses reaches
// them.
#include <string>

#include "host/runtime/routine_components.h"
#include "host/runtime/routine_table.h"
#include "tests/kit/guest_test.h"

TEST(FeKeysRoutinesTest, EveryRowIsInTheMergedTableAtItsAddress) {
  const RoutineTableView table = routine_table();
  for (size_t i = 0; i < fe_keys_routine_count; ++i) {
    const RoutineRow& row = fe_keys_routines[i];
    const RoutineRow* found = nullptr;
    for (size_t k = 0; k < table.count; ++k) {
      if (table.rows[k].address == row.address) found = &table.rows[k];
    }
    ASSERT_NE(found, nullptr) << row.name;
    if (std::string(found->name).rfind("fix_", 0) == 0) continue;  // a host hook in its place
    EXPECT_EQ(found->routine, row.routine) << row.name;
    EXPECT_STREQ(found->name, row.name);
  }
}
