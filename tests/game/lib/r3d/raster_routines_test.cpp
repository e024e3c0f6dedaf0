// The program's routine table carries the flat rasterizers under their names, so every caller
// that goes through the dispatch table by address reaches them.
#include <gtest/gtest.h>

#include <string>

#include "game/lib/r3d/r3d_raster.h"
#include "host/runtime/routine_components.h"

TEST(RasterRoutineTable, TheRasterizersAreInTheProgramsTable) {
  const RoutineTableView table = routine_table();
  auto name_at = [&](uint32_t address) -> std::string {
    for (size_t i = 0; i < table.count; ++i)
      if (table.rows[i].address == address) return table.rows[i].name;
    return "";
  };
  EXPECT_EQ(name_at(kRasterFillPolygon), "raster_fill_polygon");
  EXPECT_EQ(name_at(kRasterDrawLine), "raster_draw_line");
}
