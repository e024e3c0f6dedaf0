// The program's routine table carries the flat rasterizers under their names, so every caller
// that goes through the dispatch table by address reaches them.
#include <gtest/gtest.h>

#include <string>

#include "game/lib/r3d/r3d_raster.h"
#include "host/runtime/routine_components.h"

TEST(RasterRoutineTable, TheRasterizersAreInTheProgramsTable) {
  // The component's own rows (in the merged table the Enhanced 3D hooks stand at these two entries
  // and call them), and the merged table has a routine at each.
  auto name_at = [&](uint32_t address) -> std::string {
    for (size_t i = 0; i < r3d_raster_routine_count; ++i)
      if (r3d_raster_routines[i].address == address) return r3d_raster_routines[i].name;
    return "";
  };
  const RoutineTableView table = routine_table();
  for (uint32_t address : {kRasterFillPolygon, kRasterDrawLine}) {
    bool found = false;
    for (size_t i = 0; i < table.count; ++i) found = found || table.rows[i].address == address;
    EXPECT_TRUE(found) << std::hex << address;
  }
  EXPECT_EQ(name_at(kRasterFillPolygon), "raster_fill_polygon");
  EXPECT_EQ(name_at(kRasterDrawLine), "raster_draw_line");
}
