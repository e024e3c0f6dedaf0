// The library's rows in the program's routine table, as the loader binds them.
#include "tests/game/lib/gfx/gfx_fixture.h"

namespace {

class GfxRoutinesTest : public GfxTest {};

TEST_F(GfxRoutinesTest, EveryRowIsInTheMergedTableAtItsAddress) {
  const RoutineTableView table = routine_table();
  for (size_t i = 0; i < gfx_routine_count; ++i) {
    const RoutineRow& row = gfx_routines[i];
    const RoutineRow* found = nullptr;
    for (size_t k = 0; k < table.count; ++k) {
      if (table.rows[k].address == row.address) found = &table.rows[k];
    }
    ASSERT_NE(found, nullptr) << row.name;
    EXPECT_EQ(found->routine, row.routine) << row.name;
    EXPECT_STREQ(found->name, row.name);
  }
  // The neighbours that call into the library reach these rows through the addresses the
  // library defines: the start-up's mode switch, the fatal path's teardown, the window layer's
  // re-activation, the service tick's saved contexts.
  dispatch_table_build(table.rows, table.count);
  for (uint32_t address : {kDispSetMode, kDispShutdown, kDispReactivate, kGfxSaveContext, kGfxRestoreContext, kGfxEnd,
                           kPalSetEntries, kGfxRgbToPixel}) {
    bool listed = false;
    for (size_t i = 0; i < gfx_routine_count; ++i) listed |= gfx_routines[i].address == address;
    EXPECT_TRUE(listed) << std::hex << address;
  }
}

}  // namespace
