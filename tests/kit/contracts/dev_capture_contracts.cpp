/*
 * Describes the screen capture through its failure path alone: the case sets up a complete drawing
 * target and a file name, makes the picture's allocation fail, and expects no result.
 */
#include "tests/kit/contracts/dev_capture_contracts.h"

#include "game/dev/dev_routines.h"
#include "game/lib/file/file_layer.h"
#include "game/lib/gfx/gfx_bitmap.h"
#include "game/lib/gfx/gfx_context.h"
#include "game/lib/sys/sys_util.h"
#include "host/runtime/guest_memory.h"

namespace {
constexpr uint32_t kDcCtName = 0x2450000;
const ContractCase kDevCaptureScreenCases[] = {
    {"no memory for the picture: nothing written",
     [](GuestCpuState& c) {
       guest_string_write(kDcCtName, "shot00.tga");
       guest_w32(kDrawContext + kBmpClipLeft, 0);
       guest_w32(kDrawContext + kBmpClipTop, 0);
       guest_w32(kDrawContext + kBmpClipRight, 640);
       guest_w32(kDrawContext + kBmpClipBottom, 480);
       guest_w32(kDrawContext + kBmpHeight, 480);
       guest_w8(kDrawContext + kBmpBits, 8);
       // A 0 from the allocator is the failure under test. The pixel, save and free routines are
       // replaced too, so a call to one of them would not run the real routine.
       fake_routine(kMemAllocChecked).eax = 0;
       for (uint32_t a : {kDevCapturePixels, kFileSave, kMemFreeChecked}) fake_routine(a);
       push(c, kDcCtName);
     },
     nullptr,
     {}},
};
}  // namespace

const RoutineContract kDevCaptureScreenContract = {kDevCaptureScreen, "dev_capture_screen", kCtCalleeSaved, 0, 0,
                                                   kDevCaptureScreenCases,
                                                   sizeof kDevCaptureScreenCases / sizeof kDevCaptureScreenCases[0]};
