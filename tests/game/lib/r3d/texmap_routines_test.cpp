// The program's routine table carries the textured rasterizers under their names, at the entries
// the draw-kind numbering gives the four hooked ones, so every caller that goes through the
// dispatch table by address (the polygon dispatchers, the race scene, the whole-shape mappers)
// reaches them.
#include <gtest/gtest.h>

#include <string>

#include "game/lib/r3d/r3d_draw_kind.h"
#include "game/lib/r3d/r3d_texmap.h"
#include "host/runtime/routine_components.h"

TEST(TexmapRoutineTable, TheTexturedRasterizersAreInTheProgramsTable) {
  // The component's own rows: in the merged table the Enhanced 3D hooks stand at these entries.
  auto name_at = [&](uint32_t address) -> std::string {
    for (size_t i = 0; i < r3d_texmap_routine_count; ++i)
      if (r3d_texmap_routines[i].address == address) return r3d_texmap_routines[i].name;
    return "";
  };
  for (const auto& [kind, address] : {std::pair{kDrawKindTexTriangle, kRasterTexTriangle},
                                      std::pair{kDrawKindTexTriangleKeyed, kRasterTexTriangleKeyed},
                                      std::pair{kDrawKindTexQuadKeyed, kRasterTexQuadKeyed},
                                      std::pair{kDrawKindTexQuad, kRasterTexQuad}}) {
    EXPECT_EQ(draw_kind_of(address), static_cast<int32_t>(kind));
    EXPECT_EQ(name_at(address), kDrawKindRows[kind].name);
  }
}
