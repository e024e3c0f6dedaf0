// The text entry fields and the queries the component lists as its routines.
#include <set>
#include <string>

#include "host/runtime/routine_components.h"
#include "tests/kit/guest_test.h"

TEST(FeEntryRoutinesTest, TheComponentListsTheEntryFieldsAndQueries) {
  std::set<std::string> names;
  for (size_t i = 0; i < fe_entry_routine_count; ++i) names.insert(fe_entry_routines[i].name);
  for (const char* name : {"text_entry_run", "text_entry_modem_field", "text_entry_digits", "text_entry_phone_number",
                           "fe_string_length", "fe_race_flags_clear", "fe_disk_has_space", "fe_memory_movable_total"})
    EXPECT_EQ(names.count(name), 1u) << name;
}
