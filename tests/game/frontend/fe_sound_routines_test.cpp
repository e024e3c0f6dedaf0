// The program's own routine table carries every routine of the front end's sound and cursor
// component at its entry address (a host hook may take an address's place).
#include <string>

#include "tests/game/frontend/fe_sound_fixture.h"

TEST(FeSoundRoutinesTest, EveryRowIsInTheProgramsTableAtItsAddress) {
  const RoutineTableView table = routine_table();
  for (size_t i = 0; i < fe_sound_routine_count; ++i) {
    const RoutineRow& row = fe_sound_routines[i];
    const RoutineRow* found = nullptr;
    for (size_t k = 0; k < table.count; ++k) {
      if (table.rows[k].address == row.address) found = &table.rows[k];
    }
    ASSERT_NE(found, nullptr) << row.name;
    const std::string name = found->name;
    if (name.rfind("fix_", 0) == 0 || name.rfind("enh_", 0) == 0) continue;
    EXPECT_EQ(found->routine, row.routine) << row.name;
    EXPECT_EQ(name, row.name);
  }
}
