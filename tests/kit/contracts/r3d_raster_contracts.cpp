/*
 * Defines contracts, answers and test cases for the rasteriser's clip test, fills, lines, textured
 * quads and shade table. Most set-ups begin from one clip rectangle written into the draw context,
 * then push arguments from last to first and fake the routines that would touch pixels. Where a
 * routine has a result or passes work on, its answer computes the result or makes the same calls;
 * the other cases carry no answer and check the routine alone. Fixed guest addresses are shared
 * between cases, so each set-up must write whatever its routine reads.
 */
#include "tests/kit/contracts/r3d_raster_contracts.h"

#include "game/lib/gfx/gfx_bitmap.h"
#include "game/lib/gfx/gfx_context.h"
#include "game/lib/gfx/gfx_shape.h"
#include "game/lib/r3d/r3d.h"
#include "game/lib/r3d/r3d_raster.h"
#include "game/lib/r3d/r3d_raster_neighbours.h"
#include "game/lib/r3d/r3d_tex_raster.h"
#include "game/lib/r3d/r3d_texmap.h"
#include "game/lib/sys/sys_mem.h"
#include "host/runtime/guest_memory.h"
#include "host/runtime/routine.h"
#include "game/lib/gfx/gfx_display.h"
#include "tests/kit/contracts/gfx_contracts.h"
#include "tests/kit/contracts/r3d_contracts.h"
#include "tests/kit/contracts/sys_contracts.h"

// Each bit marks one side the point lies beyond: 1 left, 2 right, 4 top, 8 bottom. The comparisons
// are unsigned, so a negative coordinate looks huge and falls on the right or bottom side instead
// of the left or top.
uint32_t raster_clip_outcode(uint32_t x, uint32_t y) {
  const uint32_t left = guest_r32(kDrawContext + kBmpClipLeft), top = guest_r32(kDrawContext + kBmpClipTop);
  const uint32_t right = guest_r32(kDrawContext + kBmpClipRight), bottom = guest_r32(kDrawContext + kBmpClipBottom);
  // Right and bottom are excluded: with right at 330, x = 329 gives 330 < 330 and no bit, while x
  // = 330 sets it. For x = -1 the sum wraps to 0, so neither side's bit is set. Rewriting the test
  // as a signed comparison would change both results.
  return (x < left ? 1u : 0u) | (right < x + 1 ? 2u : 0u) | (y < top ? 4u : 0u) | (bottom < y + 1 ? 8u : 0u);
}

// Ands the outcodes of all the points, so a bit survives only if every point lies beyond that same
// side. A nonzero result means the polygon can be rejected whole.
void raster_poly_outside_clip_answer(GuestCpuState& c) {
  const int32_t count = arg<0, int32_t>(c);
  const uint32_t points = arg<1>(c);
  uint32_t shared = 15;
  // The loop may stop at 0 because no later point can bring a bit back. The count is signed, so
  // zero or a negative count reads no point and answers 15.
  for (int32_t i = 0; i < count && shared != 0; ++i)
    shared &= raster_clip_outcode(guest_r32(points + 8 * static_cast<uint32_t>(i)),
                                  guest_r32(points + 8 * static_cast<uint32_t>(i) + 4));
  c.eax = shared;
}

// Gives the result for a line that was drawn; no pixel is written.
void raster_draw_line_drawn_answer(GuestCpuState& c) { c.eax = 0; }

namespace {

constexpr uint32_t kRrCtPoints = 0x2440000;

// A clip rectangle of (10, 20) to (330, 220).
void rr_ct_clip() {
  // The four edges all differ, so a routine that mixes them up gives a visibly different result.
  guest_w32(kDrawContext + kBmpClipLeft, 10);
  guest_w32(kDrawContext + kBmpClipTop, 20);
  guest_w32(kDrawContext + kBmpClipRight, 330);
  guest_w32(kDrawContext + kBmpClipBottom, 220);
}
// Lays the values out as x, y pairs of 8 bytes a point. The count is half the number of values and
// is pushed last, as argument 0; an odd number of values would lose the last one.
void rr_ct_points(GuestCpuState& c, std::initializer_list<int32_t> xy) {
  rr_ct_clip();
  uint32_t at = kRrCtPoints;
  for (const int32_t v : xy) {
    guest_w32(at, static_cast<uint32_t>(v));
    at += 4;
  }
  push(c, kRrCtPoints);
  push(c, static_cast<uint32_t>(xy.size() / 2));
}
// The coordinates are pasted into the lambda's own text, so it needs no capture. The list may be
// empty, which gives a count of 0.
#define RR_CT_OUTSIDE(name, ...) \
  {name, [](GuestCpuState& c) { rr_ct_points(c, {__VA_ARGS__}); }, raster_poly_outside_clip_answer, {}}
// The cases stand on the edge values. For (0, 30) and (400, 40) the outcodes are 1 and 2, which
// share nothing, so the answer is 0 although both points lie outside. The points (0, 0), (5, 5)
// and (9, 19) each give 1 + 4, so the answer is 5.
const ContractCase kRasterPolyOutsideClipCases[] = {
    RR_CT_OUTSIDE("a triangle inside", 10, 20, 329, 20, 100, 219),
    RR_CT_OUTSIDE("all beyond the left edge", 9, 30, 0, 40, 5, 200),
    RR_CT_OUTSIDE("all at or beyond the right edge", 330, 30, 400, 40, 331, 200),
    RR_CT_OUTSIDE("all above the top", 50, 19, 60, 0, 70, 3),
    RR_CT_OUTSIDE("all at or below the bottom", 50, 220, 60, 221, 70, 500),
    RR_CT_OUTSIDE("beyond the left and the right: not rejected", 0, 30, 400, 40, 0, 200),
    RR_CT_OUTSIDE("negative x beyond -1 counts as right of the clip", -10, 30, 400, 40, -2, 200),
    RR_CT_OUTSIDE("x = -1 lies beyond neither side", -10, 30, -1, 40, 400, 200),
    RR_CT_OUTSIDE("a corner shared by left and top", 0, 0, 5, 5, 9, 19),
    RR_CT_OUTSIDE("no points: all four bits", ),
};

// A quad filled through the span routine, which stands in for the drawing.
const ContractCase kRasterFillPolygonArgsCases[] = {
    {"a quad inside the clip rectangle",
     [](GuestCpuState& c) {
       rr_ct_clip();
       fake_routine(kRasterFillSpans);
       fake_routine(kRasterDrawEdge);
       // Argument 0 is 7 and argument 1 the count of 4, the same order as in the case without
       // points. The corners follow in memory as 30, 40, then 30, 300, then 200, 300, then 200,
       // 40; they lie inside the clip rectangle only when each pair is taken as y, x.
       for (const uint32_t v : {40u, 200u, 300u, 200u, 300u, 30u, 40u, 30u, 4u, 7u}) push(c, v);
     },
     nullptr,
     {}},
    {"no points: nothing drawn",
     [](GuestCpuState& c) {
       rr_ct_clip();
       push(c, 0);
       push(c, 7);
     },
     nullptr,
     {}},
};

const ContractCase kRasterDrawLineCases[] = {
    {"a line across the clip rectangle",
     [](GuestCpuState& c) {
       rr_ct_clip();
       fake_routine(kRasterDrawEdge);
       // From argument 0 the stack reads 50, 30, 150, 200, 9, so the ends (50, 30) and (150, 200)
       // both lie inside the clip rectangle.
       for (const uint32_t v : {9u, 200u, 150u, 30u, 50u}) push(c, v);
     },
     raster_draw_line_drawn_answer,
     {}},
};

// raster_fill_rect stood in for: its five arguments land in these words.
constexpr uint32_t kRrCtFill = 0x2105800;
// Records what the routine passes to raster_fill_rect instead of filling anything, so the position
// and size it works out can be compared word by word.
void rr_ct_fill_clip(GuestCpuState& c, uint32_t left, uint32_t top, uint32_t right, uint32_t bottom) {
  contract_fake(kRasterFillRectContract, [](GuestCpuState& f) {
    guest_w32(kRrCtFill, arg<0>(f));
    guest_w32(kRrCtFill + 4, arg<1>(f));
    guest_w32(kRrCtFill + 8, arg<2>(f));
    guest_w32(kRrCtFill + 12, arg<3>(f));
    guest_w32(kRrCtFill + 16, arg<4>(f));
  });
  // Filled beforehand so that an argument never recorded, or one left from an earlier case, cannot
  // pass for a right one.
  for (uint32_t i = 0; i < 5; ++i) guest_w32(kRrCtFill + 4 * i, 0xEEEEEEEEu);
  guest_w32(kDrawContext + kBmpClipLeft, left);
  guest_w32(kDrawContext + kBmpClipTop, top);
  guest_w32(kDrawContext + kBmpClipRight, right);
  guest_w32(kDrawContext + kBmpClipBottom, bottom);
  push(c, 0x2A);
  // The contract keeps ebx and edi, so they get known values that would show a loss.
  c.ebx = 0x41;
  c.edi = 0x42;
}
#define RR_CT_FILL_WORDS {{kRrCtFill}, {kRrCtFill + 4}, {kRrCtFill + 8}, {kRrCtFill + 12}, {kRrCtFill + 16}}
// On the whole screen the width equals the right edge, which would hide a routine that passes the
// edge itself. The inset tells them apart: 32, 400, 288, 470 must arrive as position 32, 400 and
// size 256 x 70.
const ContractCase kRasterFillClipRectCases[] = {
    {"the clip rectangle filled",
     [](GuestCpuState& c) {
       rr_ct_clip();
       contract_fake(kRasterFillRectContract, raster_fill_rect_answer);
       push(c, 0x55);
     },
     raster_fill_clip_rect_answer,
     {}},
    {"the whole screen", [](GuestCpuState& c) { rr_ct_fill_clip(c, 0, 0, 640, 480); }, raster_fill_clip_rect_answer,
     RR_CT_FILL_WORDS},
    {"an inset", [](GuestCpuState& c) { rr_ct_fill_clip(c, 32, 400, 288, 470); }, raster_fill_clip_rect_answer,
     RR_CT_FILL_WORDS},
};
#undef RR_CT_FILL_WORDS

// An 8-bit image of 16 x 16 and a quad over the clip rectangle; the span and triangle drawers the
// routines pass their rows to stand in for the drawing.
constexpr uint32_t kRrCtImage = 0x2441000, kRrCtTexture = 0x2442000;
// Lays out both the screen and the texture corners, though only the textured quad passes the
// latter. The bit count for format 1 is written too, since the image's depth is looked up through
// it.
void rr_ct_image() {
  rr_ct_clip();
  guest_w8(kPixelFormatBits + 1, 8);
  guest_w8(kRrCtImage + kShapeType, 1);
  guest_w8(kDrawContext + kBmpFormat, 1);  // the image's own format: drawn without conversion
  guest_w16(kRrCtImage + kShapeWidth, 16);
  guest_w16(kRrCtImage + kShapeHeight, 16);
  const int32_t screen[8] = {20, 30, 120, 30, 120, 90, 20, 90};
  // 0xF0000 is 15 in 16.16, the last column or row of a 16 x 16 image. The corners go round in the
  // same order as the screen corners, so corner i of one belongs to corner i of the other.
  const int32_t texture[8] = {0, 0, 0xF0000, 0, 0xF0000, 0xF0000, 0, 0xF0000};
  for (uint32_t i = 0; i < 8; ++i) {
    guest_w32(kRrCtPoints + 4 * i, static_cast<uint32_t>(screen[i]));
    guest_w32(kRrCtTexture + 4 * i, static_cast<uint32_t>(texture[i]));
  }
}
// From argument 0 the stack reads image, texture corners, screen corners. The span drawer is
// faked, so no texel has to be laid out.
const ContractCase kRasterTexQuadCases[] = {
    {"an image on a quad inside the clip rectangle",
     [](GuestCpuState& c) {
       rr_ct_image();
       fake_routine(kRasterSpanTex);
       push(c, kRrCtPoints);
       push(c, kRrCtTexture);
       push(c, kRrCtImage);
     },
     nullptr,
     {}},
};
// Only the image and the screen corners are passed, and the faked routine is the triangle drawer,
// not the span drawer.
const ContractCase kRasterDrawShapeTrisCases[] = {
    {"an image on a quad inside the clip rectangle",
     [](GuestCpuState& c) {
       rr_ct_image();
       fake_routine(kRasterTexTriangleInt);
       push(c, kRrCtPoints);
       push(c, kRrCtImage);
     },
     nullptr,
     {}},
};
// From argument 0 the stack reads 40, 30, 200, 90, 4: the two ends, then the width. The polygon
// the line turns into goes to the faked shading routine.
const ContractCase kRasterShadeThickLineCases[] = {
    {"a line four pixels wide",
     [](GuestCpuState& c) {
       rr_ct_clip();
       fake_routine(kRasterShadePolygonList);
       for (const uint32_t v : {4u, 90u, 200u, 30u, 40u}) push(c, v);
     },
     nullptr,
     {}},
};

constexpr uint32_t kRrCtLeft = 0x2443000, kRrCtRight = 0x2443100;
const ContractCase kRasterSpanFillCases[] = {
    {"three rows of spans",
     [](GuestCpuState& c) {
       rr_ct_clip();
       contract_fake(kRasterFillRectContract, raster_fill_rect_answer);
       // The rows differ in both ends, and the third has equal ends at 25, which covers a span
       // with no distance between its edges.
       const uint32_t left[3] = {20, 18, 25}, right[3] = {40, 41, 25};
       for (uint32_t i = 0; i < 3; ++i) {
         guest_w32(kRrCtLeft + 4 * i, left[i]);
         guest_w32(kRrCtRight + 4 * i, right[i]);
       }
       // The left array is argument 0 and the right array argument 1; 50, the row count 3 and 9
       // follow.
       for (const uint32_t v : {9u, 3u, 50u, kRrCtRight, kRrCtLeft}) push(c, v);
     },
     nullptr,
     {}},
};

// Gives a table and its length as two initialisers. It stays defined to the end of the file
// because the later tables use it too.
#define RR_CT(name) name, sizeof name / sizeof name[0]

}  // namespace

const RoutineContract kRasterPolyOutsideClipContract = {kRasterPolyOutsideClip, "raster_poly_outside_clip", kCtAllButEax,
                                                        kCtEax, 0, RR_CT(kRasterPolyOutsideClipCases)};
const RoutineContract kRasterFillPolygonArgsContract = {kRasterFillPolygonArgs, "enh_raster_fill_polygon_args",
                                                        kCtCalleeSaved, 0, 0, RR_CT(kRasterFillPolygonArgsCases)};
const RoutineContract kRasterDrawLineContract = {kRasterDrawLine, "enh_raster_draw_line", kCtCalleeSaved, kCtEax, 0,
                                                 RR_CT(kRasterDrawLineCases)};
// Turns the clip edges into a position and a size and passes the colour on. Right and bottom are
// excluded, so the plain difference is the size, with no 1 added. The call goes through
// raster_fill_rect's address, so a fake set there receives it.
void raster_fill_clip_rect_answer(GuestCpuState& c) {
  const uint32_t left = guest_r32(kDrawContext + kBmpClipLeft), top = guest_r32(kDrawContext + kBmpClipTop);
  const uint32_t right = guest_r32(kDrawContext + kBmpClipRight), bottom = guest_r32(kDrawContext + kBmpClipBottom);
  call_args(c, kRasterFillRect, kRasterFillClipRect, {left, top, right - left, bottom - top, arg<0>(c)});
}

const RoutineContract kRasterFillClipRectContract = {kRasterFillClipRect, "raster_fill_clip_rect", kCtCalleeSaved, 0, 0,
                                                     RR_CT(kRasterFillClipRectCases)};
const RoutineContract kRasterTexQuadContract = {kRasterTexQuad, "enh_raster_tex_quad", kCtCalleeSaved, 0, 0,
                                                RR_CT(kRasterTexQuadCases)};
const RoutineContract kRasterDrawShapeTrisContract = {kRasterDrawShapeTris, "raster_draw_shape_tris", kCtCalleeSaved, 0,
                                                      0, RR_CT(kRasterDrawShapeTrisCases)};
const RoutineContract kRasterShadeThickLineContract = {kRasterShadeThickLine, "raster_shade_thick_line", kCtCalleeSaved,
                                                       0, 0, RR_CT(kRasterShadeThickLineCases)};
// This is the routine the polygon fill case fakes, so its own behaviour is covered here.
const RoutineContract kRasterSpanFillContract = {kRasterFillSpans, "raster_span_fill", kCtCalleeSaved, 0, 0,
                                                 RR_CT(kRasterSpanFillCases)};

// The arguments come in registers: red, green and blue in eax, edx and ebx, the palette in ecx.
// They are copied out first because the calls below use the same register state.
void raster_build_shade_table_answer(GuestCpuState& c) {
  const uint32_t red = c.eax, green = c.edx, blue = c.ebx, palette = c.ecx;
  const uint32_t table = call_args(c, kMemAlloc, kRasterBuildShadeTable, {kShadeTableName, kShadeTableBytes, 0});
  // The table opens with the target colour's pixel and its three components, one byte each; the
  // shade levels start at kShadeLevels.
  guest_w8(table, static_cast<uint8_t>(call_args(c, kGfxRgbToPixel, kRasterBuildShadeTable,
                                                 {(red << 16) | (green << 8) | blue})));
  guest_w8(table + 1, static_cast<uint8_t>(red));
  guest_w8(table + 2, static_cast<uint8_t>(green));
  guest_w8(table + 3, static_cast<uint8_t>(blue));
  // Moves a toward b by t / 65536, rounded to nearest by adding bit 15 of the product. The
  // difference is taken as signed, so it works downward too: from 116 to 0 at t = 4096 the product
  // is -475136, which shifts to -8, and bit 15 adds 1, giving 109.
  const auto lerp = [](uint32_t a, uint32_t b, uint32_t t) {
    const uint64_t p = static_cast<uint64_t>((int64_t{static_cast<int32_t>(b - a)}) * static_cast<int32_t>(t));
    return static_cast<uint32_t>(p >> 16) + static_cast<uint32_t>((p >> 15) & 1u) + a;
  };
  for (uint32_t k = 0; k < 16; ++k) {
    for (uint32_t i = 0; i < 256; ++i) {
      // Level 0 is a sixteenth of the way to the target and level 15, at t = 65536, is the target
      // itself; no level holds the unchanged palette. Palette components are scaled by 4, so 63
      // becomes 252.
      const uint32_t t = (k + 1) * 4096, entry = palette + 3 * i;
      const uint32_t r = lerp(guest_r8(entry) * 4u, red, t), g = lerp(guest_r8(entry + 1) * 4u, green, t),
                     b = lerp(guest_r8(entry + 2) * 4u, blue, t);
      guest_w8(table + kShadeLevels + 256 * k + i,
               static_cast<uint8_t>(call_args(c, kGfxRgbToPixel, kRasterBuildShadeTable, {(r << 16) | (g << 8) | b})));
    }
  }
  c.eax = table;
}

namespace {
constexpr uint32_t kRrCtShade = 0x2112000, kRrCtPalette = 0x2113000;
// A palette of entry i = (i % 64, (5 i) % 64, 63 - i % 64); the block the allocator gives; pixels
// that tell colours apart.
void rr_ct_shade(GuestCpuState& c, uint32_t red, uint32_t green, uint32_t blue) {
  // Entry 93, for example, is (29, 17, 34). The three components follow different patterns, so
  // swapped channels change the result.
  for (uint32_t i = 0; i < 256; ++i) {
    guest_w8(kRrCtPalette + 3 * i, static_cast<uint8_t>(i % 64));
    guest_w8(kRrCtPalette + 3 * i + 1, static_cast<uint8_t>(5 * i % 64));
    guest_w8(kRrCtPalette + 3 * i + 2, static_cast<uint8_t>(63 - i % 64));
  }
  contract_fake_eax(kMemAllocContract, kRrCtShade);
  FakeRoutine& pixel = fake_routine(kGfxRgbToPixel);
  // Keeps the top byte of a product, so the pixel fits the table's byte entries and depends on all
  // three components.
  pixel.body = [](GuestCpuState& g) { g.eax = (arg<0>(g) * 0x9E3779B1u) >> 24; };
  c.eax = red;
  c.edx = green;
  c.ebx = blue;
  c.ecx = kRrCtPalette;
}
// The compared places are the header, the start of level 0, its entry 93, level 7, where t is
// exactly one half, and two places in level 15, the second at the table's last four entries.
#define RR_CT_SHADE(name, red, green, blue)                                                                \
  {name, [](GuestCpuState& c) { rr_ct_shade(c, red, green, blue); }, raster_build_shade_table_answer,      \
   {{kRrCtShade}, {kRrCtShade + kShadeLevels}, {kRrCtShade + kShadeLevels + 93}, {kRrCtShade + kShadeLevels + 256 * 7 + 40}, \
    {kRrCtShade + kShadeLevels + 256 * 15 + 200}, {kRrCtShade + kShadeLevels + 256 * 15 + 252}}}
// Toward black no difference is positive and toward white none is negative, while the fog colour
// mixes both signs, so the rounding is tried in each direction.
const ContractCase kRasterBuildShadeTableCases[] = {
    RR_CT_SHADE("toward black", 0, 0, 0),
    RR_CT_SHADE("toward a fog colour", 0x90, 0xA0, 0xB0),
    RR_CT_SHADE("toward white", 0xFF, 0xFF, 0xFF),
};
#undef RR_CT_SHADE
}  // namespace

const RoutineContract kRasterBuildShadeTableContract = {kRasterBuildShadeTable, "raster_build_shade_table",
                                                        kCtCalleeSaved, kCtEax, 0, RR_CT(kRasterBuildShadeTableCases)};

// ---- the run-list blit and the walked line ----
namespace {
constexpr uint32_t kRrCtRunImage = 0x2108000, kRrCtRunList = 0x2108400;
// The image and the run list are pushed but never laid out, so the case holds only as long as the
// routine tests the lock flag before reading them. The flag itself must stay set.
const ContractCase kRasterDrawRunListCases[] = {
    {"the display's lock failed: nothing drawn",
     [](GuestCpuState& c) {
       guest_w32(kDispLockFailed, 1);
       push(c, kRrCtRunList);
       push(c, kRrCtRunImage);
       c.ecx = 0x1C1C;
       c.edx = 0x1D1D;
     },
     nullptr,
     {{kDispLockFailed}}},
};
// Both differences are 0x8000, half a pixel, so the walk has no whole step to take. raster_abs is
// stood in for by its real answer because the result depends on the magnitudes it gives.
const ContractCase kRasterDrawLineWalkCases[] = {
    {"a line shorter than a pixel each way: nothing drawn",
     [](GuestCpuState& c) {
       contract_fake(kRasterAbsContract, raster_abs_answer);
       // (w2, w1, pen, y2, x2, y1, x1 pushed): from (0.0625, 0.5) to (0.5625, 1.0).
       for (const uint32_t v : {0x30000u, 0x30000u, 0x2109000u, 0x10000u, 0x9000u, 0x8000u, 0x1000u}) push(c, v);
       c.ecx = 0x1C1C;
     },
     nullptr,
     {}},
};
}  // namespace

const RoutineContract kRasterDrawRunListContract = {kRasterDrawRunList, "enh_raster_draw_run_list", kCtCalleeSaved, 0, 0,
                                                    RR_CT(kRasterDrawRunListCases)};
const RoutineContract kRasterDrawLineWalkContract = {kRasterDrawLineWalk, "enh_raster_draw_line_walk", kCtCalleeSaved, 0,
                                                     0, RR_CT(kRasterDrawLineWalkCases)};
