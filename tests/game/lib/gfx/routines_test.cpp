// The library lists the entries its neighbours call.
#include "tests/game/lib/gfx/gfx_fixture.h"

namespace {

class GfxRoutinesTest : public GfxTest {};

TEST_F(GfxRoutinesTest, TheLibraryListsTheEntriesItsNeighboursCall) {
  // The neighbours that call into the library reach these rows through the addresses the
  // library defines: the start-up's mode switch, the fatal path's teardown, the window layer's
  // re-activation, the service tick's saved contexts.
  for (uint32_t address : {kDispSetMode, kDispShutdown, kDispReactivate, kGfxSaveContext, kGfxRestoreContext, kGfxEnd,
                           kPalSetEntries, kGfxRgbToPixel}) {
    bool listed = false;
    for (size_t i = 0; i < gfx_routine_count; ++i) listed |= gfx_routines[i].address == address;
    EXPECT_TRUE(listed) << std::hex << address;
  }
}

}  // namespace
