/*
 * Supplies answers and contracts for drawing shapes about their centre, clearing the screens and
 * looking up a list of shapes. The two answers pass their work on, one to shape_draw_keyed and the
 * other to a lookup the test provides, so a test sees the same positions or output words as with
 * the real routine. The cases fake the callees and share one small image whose centre has a
 * negative y.
 */
#include "tests/kit/contracts/gfx_screen_contracts.h"

#include "game/lib/gfx/gfx_bitmap.h"
#include "game/lib/gfx/gfx_context.h"
#include "game/lib/gfx/gfx_present.h"
#include "game/lib/gfx/gfx_shape.h"
#include "game/lib/r3d/r3d_raster.h"
#include "game/lib/sys/sys_tick.h"
#include "host/runtime/guest_memory.h"
#include "host/runtime/routine.h"
#include "tests/kit/contracts/gfx_contracts.h"

void shape_draw_keyed_centred_answer(GuestCpuState& c) {
  const uint32_t image = arg<0>(c);
  // The centre is read as signed 16-bit and taken from the position. For the case's image at (66,
  // 77) with centre (3, -2), shape_draw_keyed gets (63, 79).
  call_args(c, kShapeDrawKeyed, kShapeDrawKeyedCentred,
            {image, arg<1>(c) - static_cast<uint32_t>(guest_rs16(image + kShapeXCentre)),
             arg<2>(c) - static_cast<uint32_t>(guest_rs16(image + kShapeYCentre))});
}

void shape_find_list_answer(GuestCpuState& c, const std::function<uint32_t(uint32_t name)>& find) {
  uint32_t name = arg<1>(c), out = arg<2>(c);
  // Only the first byte of a name is tested for the end, and the end itself stores nothing, so an
  // empty list leaves out untouched.
  for (; guest_r8(name) != 0; name += 4, out += 4) guest_w32(out, find(name));
}

namespace {
constexpr uint32_t kGsCtImage = 0x2451000, kGsCtDrawn = 0x2451100, kGsCtArchive = 0x2452000;
constexpr uint32_t kGsCtNames = 0x2453000, kGsCtOut = 0x2453100;

// An 8-bit image of 8 x 4 with its centre at (3, -2), and the position (66, 77) pushed.
void gs_ct_image(GuestCpuState& c) {
  guest_w8(kGsCtImage, 0x7B);
  guest_w16(kGsCtImage + kShapeWidth, 8);
  guest_w16(kGsCtImage + kShapeHeight, 4);
  guest_w16(kGsCtImage + kShapeXCentre, 3);
  guest_w16(kGsCtImage + kShapeYCentre, static_cast<uint16_t>(-2));
  // Last argument first, so the image ends up on top of the stack as argument 0.
  push(c, 77);
  push(c, 66);
  push(c, kGsCtImage);
}

const ContractCase kShapeDrawCentredCopyCases[] = {
    {"an image about its centre",
     [](GuestCpuState& c) {
       fake_routine(kShapeDrawImage);
       gs_ct_image(c);
     },
     nullptr,
     {{kGsCtImage + kShapeXCentre, 2}, {kGsCtImage + kShapeYCentre, 2}}},
};
const ContractCase kShapeDrawKeyedCentredCases[] = {
    {"an image about its centre",
     [](GuestCpuState& c) {
       contract_fake(kShapeDrawKeyedContract, [](GuestCpuState& f) {
         // The word at esp is the return address, so the three arguments start at esp + 4. Copying
         // them to guest memory lets the position passed on be compared.
         for (uint32_t i = 0; i < 3; ++i) guest_w32(kGsCtDrawn + 4 * i, guest_r32(f.esp + 4 + 4 * i));
       });
       gs_ct_image(c);
     },
     shape_draw_keyed_centred_answer,
     {{kGsCtDrawn}, {kGsCtDrawn + 4}, {kGsCtDrawn + 8}}},
};
const ContractCase kGfxClearScreensCases[] = {
    {"both pages cleared",
     [](GuestCpuState& c) {
       for (const uint32_t a :
            {kGfxSaveContext, kGfxBeginBack, kRasterFillClipRect, kSysPrePresentNop, kGfxPresent, kGfxRestoreContext})
         fake_routine(a);
       push(c, 0x2A);
     },
     nullptr,
     {}},
};
// Names "aaaa", "bbbb", then an empty one; shape_find answers 0x100 plus the name's first letter.
uint32_t gs_ct_found(uint32_t name) { return 0x100 + guest_r8(name); }
const ContractCase kShapeFindListCases[] = {
    {"two names",
     [](GuestCpuState& c) {
       guest_string_write(kGsCtNames, "aaaabbbb");
       // The names run together without separators, four bytes each; this zero word at +8 is the
       // empty name that ends the list.
       guest_w32(kGsCtNames + 8, 0);
       // The third output word starts with a marker that must survive, as two names fill just two
       // words: 0x161 for "aaaa" and 0x162 for "bbbb".
       guest_w32(kGsCtOut + 8, 0x5A5A5A5A);
       contract_fake(kShapeFindContract, [](GuestCpuState& f) { f.eax = gs_ct_found(arg<1>(f)); });
       push(c, kGsCtOut);
       push(c, kGsCtNames);
       push(c, kGsCtArchive);
     },
     [](GuestCpuState& c) { shape_find_list_answer(c, gs_ct_found); },
     {{kGsCtOut}, {kGsCtOut + 4}, {kGsCtOut + 8}}},
};
// Yields two initializers, the case array and its length, so it must be given the array itself and
// not a pointer.
#define GS_CT(name) name, sizeof name / sizeof name[0]
}  // namespace

const RoutineContract kShapeDrawCentredCopyContract = {kShapeDrawCentredCopy, "shape_draw_centred", kCtCalleeSaved, 0, 0,
                                                       GS_CT(kShapeDrawCentredCopyCases)};
const RoutineContract kShapeDrawKeyedCentredContract = {kShapeDrawKeyedCentred, "shape_draw_keyed_centred", kCtCalleeSaved,
                                                        0, 0, GS_CT(kShapeDrawKeyedCentredCases)};
const RoutineContract kGfxClearScreensContract = {kGfxClearScreens, "gfx_clear_screens", kCtCalleeSaved, 0, 0,
                                                  GS_CT(kGfxClearScreensCases)};
const RoutineContract kShapeFindListContract = {kShapeFindList, "shape_find_list", kCtCalleeSaved, 0, 0,
                                                GS_CT(kShapeFindListCases)};
#undef GS_CT
