// The text entry fields and the queries are in the program's merged routine table at their
// addresses, so every caller of those addresses reaches them.
#include <set>
#include <string>

#include "host/runtime/routine_components.h"
#include "host/runtime/routine_table.h"
#include "tests/kit/guest_test.h"

TEST(FeEntryRoutinesTest, EveryRowIsInTheMergedTableAtItsAddress) {
  const RoutineTableView table = routine_table();
  std::set<std::string> names;
  for (size_t i = 0; i < fe_entry_routine_count; ++i) {
    const RoutineRow& row = fe_entry_routines[i];
    names.insert(row.name);
    const RoutineRow* found = nullptr;
    for (size_t k = 0; k < table.count; ++k) {
      if (table.rows[k].address == row.address) found = &table.rows[k];
    }
    ASSERT_NE(found, nullptr) << row.name;
    EXPECT_EQ(found->routine, row.routine) << row.name;
    EXPECT_STREQ(found->name, row.name);
  }
  for (const char* name : {"text_entry_run", "text_entry_modem_field", "text_entry_digits", "text_entry_phone_number",
                           "fe_string_length", "fe_race_flags_clear", "fe_disk_has_space", "fe_memory_movable_total"})
    EXPECT_EQ(names.count(name), 1u) << name;
}
