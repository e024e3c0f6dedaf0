/*
 * Describes gfx_clear_screens to tests that replace it. The single case runs the routine with its
 * six callees stood in for and checks that the callee-saved registers survive; its null answer and
 * empty watch list mean that no register answer and no memory change are promised.
 */
#include "tests/kit/contracts/gfx_clear_contracts.h"

#include "game/lib/gfx/gfx_context.h"
#include "game/lib/gfx/gfx_present.h"
#include "game/lib/r3d/r3d_raster.h"
#include "game/lib/sys/sys_tick.h"
#include "host/runtime/guest_memory.h"
#include "host/runtime/routine.h"

namespace {
const ContractCase kGfxClearScreensCases[] = {
    {"both pages cleared to black",
     [](GuestCpuState& c) {
       for (uint32_t a : {kGfxSaveContext, kGfxBeginBack, kRasterFillClipRect, kSysPrePresentNop, kGfxPresent,
                          kGfxRestoreContext})
         fake_routine(a);
       push(c, 0);
       c.ecx = 0xA1;
     },
     nullptr, {}},
};
}  // namespace

const RoutineContract kGfxClearScreensContract = {kGfxClearScreens, "gfx_clear_screens", kCtCalleeSaved, 0, 0,
                                                  kGfxClearScreensCases,
                                                  sizeof kGfxClearScreensCases / sizeof kGfxClearScreensCases[0]};
