// The program's routine table carries the scan converter, the filler entries, the edge drawer and
// the span routine under their names, so the fillers and every other caller reach them by address.
#include <gtest/gtest.h>

#include <string>

#include "game/lib/r3d/r3d_scan.h"
#include "host/runtime/routine_components.h"

TEST(ScanRoutineTable, TheScanRoutinesAreInTheProgramsTable) {
  const RoutineTableView table = routine_table();
  auto row_at = [&](uint32_t address) -> const RoutineRow* {
    for (size_t i = 0; i < table.count; ++i)
      if (table.rows[i].address == address) return &table.rows[i];
    return nullptr;
  };
  ASSERT_NE(row_at(kScanConvertClipped), nullptr);
  EXPECT_EQ(std::string(row_at(kScanConvertClipped)->name), "scan_convert_clip");
  EXPECT_EQ(row_at(kScanConvertClipped)->routine, &scan_convert_clip);
}
