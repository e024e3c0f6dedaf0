/*
 * Gives a set of quad, triangle and polygon drawers one case each to be run on. A case's setup
 * writes the clip rectangle, image and points into guest memory, stands in for the inner drawer
 * the routine hands its work to, and pushes the arguments last first, so the first one ends on top
 * of the stack. The contract then ties the routine's address and name to the registers it keeps
 * and to its case array. The cases carry neither an answer function nor a list of memory words,
 * since these routines answer nothing.
 */
#include "tests/kit/contracts/r3d_texmap_contracts.h"

#include "game/lib/gfx/gfx_bitmap.h"
#include "game/lib/gfx/gfx_context.h"
#include "game/lib/gfx/gfx_shape.h"
#include "game/lib/r3d/r3d_raster.h"
#include "game/lib/r3d/r3d_tex_raster.h"
#include "game/lib/r3d/r3d_texmap.h"
#include "host/runtime/guest_memory.h"
#include "host/runtime/routine.h"

namespace {
constexpr uint32_t kTmCtImage = 0x2445000, kTmCtTexture = 0x2446000, kTmCtPoints = 0x2447000;

// A clip rectangle of (10, 20) to (330, 220), an 8-bit image of 16 x 16 in the context's own
// format, and a quad (or, for the triangle entries, its first three corners) inside the clip.
void tm_ct_image(bool whole_numbers) {
  // The quad spans x 20 to 120 and y 30 to 90, so it lies wholly within these bounds and no edge
  // is cut. Moving either one has to keep that, or the cases no longer match their names.
  guest_w32(kDrawContext + kBmpClipLeft, 10);
  guest_w32(kDrawContext + kBmpClipTop, 20);
  guest_w32(kDrawContext + kBmpClipRight, 330);
  guest_w32(kDrawContext + kBmpClipBottom, 220);
  guest_w8(kPixelFormatBits + 1, 8);
  guest_w8(kTmCtImage + kShapeType, 1);
  // Has to equal the image's type byte above; the two together put the image in the context's own
  // format.
  guest_w8(kDrawContext + kBmpFormat, 1);
  guest_w16(kTmCtImage + kShapeWidth, 16);
  guest_w16(kTmCtImage + kShapeHeight, 16);
  const int32_t screen[8] = {20, 30, 120, 30, 120, 90, 20, 90};
  const int32_t texture[8] = {0, 0, 15, 0, 15, 15, 0, 15};
  for (uint32_t i = 0; i < 8; ++i) {
    guest_w32(kTmCtPoints + 4 * i, static_cast<uint32_t>(screen[i]));
    // Corner 15, the last pixel of a 16-pixel side, goes in as 15 for whole numbers and as 15 <<
    // 16 = 0xF0000 for 16.16.
    guest_w32(kTmCtTexture + 4 * i, static_cast<uint32_t>(whole_numbers ? texture[i] : texture[i] << 16));
  }
}
// Without with_texture the texture points are still written but not passed, as the whole-image
// drawers take only the image and the screen points.
void tm_ct_quad(GuestCpuState& c, uint32_t inner, bool with_texture) {
  tm_ct_image(false);
  fake_routine(inner);
  push(c, kTmCtPoints);
  if (with_texture) push(c, kTmCtTexture);
  push(c, kTmCtImage);
}
// The triangle entries take whole-number texture points, so the image is set up with true here,
// unlike for the quads.
void tm_ct_triangle(GuestCpuState& c, uint32_t inner) {
  tm_ct_image(true);
  fake_routine(inner);
  push(c, kTmCtPoints);
  push(c, kTmCtTexture);
  push(c, kTmCtImage);
}

const ContractCase kTexQuadKeyedCases[] = {
    {"an image on a quad inside the clip rectangle",
     [](GuestCpuState& c) { tm_ct_quad(c, kRasterSpanTexKeyed, true); }, nullptr, {}},
};
// The inner routine is the whole-number keyed entry, which has its own contract below, so this
// case goes only one level down.
const ContractCase kShapeTrisKeyedCases[] = {
    {"an image on a quad inside the clip rectangle",
     [](GuestCpuState& c) { tm_ct_quad(c, kRasterTexTriangleKeyedInt, false); }, nullptr, {}},
};
const ContractCase kShapeQuadCases[] = {
    {"an image on a quad inside the clip rectangle", [](GuestCpuState& c) { tm_ct_quad(c, kRasterTexQuad, false); },
     nullptr, {}},
};
const ContractCase kShapeQuadKeyedCases[] = {
    {"an image on a quad inside the clip rectangle",
     [](GuestCpuState& c) { tm_ct_quad(c, kRasterTexQuadKeyed, false); }, nullptr, {}},
};
const ContractCase kFillQuadCases[] = {
    {"a quad inside the clip rectangle",
     [](GuestCpuState& c) {
       tm_ct_image(false);
       fake_routine(kRasterFillPolygon);
       push(c, kTmCtPoints);
       push(c, 0x37);
     },
     nullptr, {}},
};
const ContractCase kTriangleIntCases[] = {
    {"an image on a triangle inside the clip rectangle",
     [](GuestCpuState& c) { tm_ct_triangle(c, kRasterTexTriangle); }, nullptr, {}},
};
const ContractCase kTriangleKeyedIntCases[] = {
    {"an image on a triangle inside the clip rectangle",
     [](GuestCpuState& c) { tm_ct_triangle(c, kRasterTexTriangleKeyed); }, nullptr, {}},
};
// The count of 4 matches the four corners written and is pushed last because it is the first
// argument. No image is passed.
const ContractCase kShadePolygonListCases[] = {
    {"a quad inside the clip rectangle",
     [](GuestCpuState& c) {
       tm_ct_image(false);
       fake_routine(kRasterShadePolygon);
       push(c, kTmCtPoints);
       push(c, 4);
     },
     nullptr, {}},
};
// Fills two neighbouring contract fields, the case array and its length, from one name. It needs a
// real array: sizeof on a pointer would give a wrong count.
#define TM_CT(name) name, sizeof name / sizeof name[0]
}  // namespace

const RoutineContract kRasterTexQuadKeyedContract = {kRasterTexQuadKeyed, "enh_raster_tex_quad_keyed", kCtCalleeSaved, 0, 0,
                                                     TM_CT(kTexQuadKeyedCases)};
const RoutineContract kRasterDrawShapeTrisKeyedContract = {kRasterDrawShapeTrisKeyed, "raster_draw_shape_tris_keyed",
                                                           kCtCalleeSaved, 0, 0, TM_CT(kShapeTrisKeyedCases)};
const RoutineContract kRasterDrawShapeQuadContract = {kRasterDrawShapeQuad, "raster_draw_shape_quad", kCtCalleeSaved, 0,
                                                      0, TM_CT(kShapeQuadCases)};
const RoutineContract kRasterDrawShapeQuadKeyedContract = {kRasterDrawShapeQuadKeyed, "raster_draw_shape_quad_keyed",
                                                           kCtCalleeSaved, 0, 0, TM_CT(kShapeQuadKeyedCases)};
const RoutineContract kRasterFillQuadContract = {kRasterFillQuad, "raster_fill_quad", kCtCalleeSaved, 0, 0,
                                                 TM_CT(kFillQuadCases)};
const RoutineContract kRasterTexTriangleIntContract = {kRasterTexTriangleInt, "raster_tex_triangle_int", kCtCalleeSaved,
                                                       0, 0, TM_CT(kTriangleIntCases)};
const RoutineContract kRasterTexTriangleKeyedIntContract = {kRasterTexTriangleKeyedInt, "raster_tex_triangle_keyed_int",
                                                            kCtCalleeSaved, 0, 0, TM_CT(kTriangleKeyedIntCases)};
const RoutineContract kRasterShadePolygonListContract = {kRasterShadePolygonList, "raster_shade_polygon_list",
                                                         kCtCalleeSaved, 0, 0, TM_CT(kShadePolygonListCases)};
#undef TM_CT
