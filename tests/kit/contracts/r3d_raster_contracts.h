#pragma once
// Contracts of the flat rasterizer's routines that the scene's tests stand in for. Stack arguments
// the caller removes; the callee-saved registers kept.
#include <cstdint>

#include "tests/kit/contract_fake.h"

// raster_poly_outside_clip (count, points): answers in eax the outcode bits all the points share
// against the draw context's clip rectangle (1 x < left, 2 right < x + 1, 4 y < top, 8 bottom <
// y + 1, compared as unsigned values, so x = -1 lies beyond neither side and x <= -2 beyond the
// right one); 0 as soon as the shared bits are 0. Every other register kept. The answer reads the
// points and the clip rectangle as the routine does.
extern const RoutineContract kRasterPolyOutsideClipContract;
void raster_poly_outside_clip_answer(GuestCpuState& c);
// The outcode of one point against the draw context's clip rectangle, by the same rule.
uint32_t raster_clip_outcode(uint32_t x, uint32_t y);

// raster_fill_polygon_args (colour, count, x0, y0, ...): the polygon filled with the colour;
// nothing answered. Its address holds the 3D enhancement's hook enh_raster_fill_polygon_args.
extern const RoutineContract kRasterFillPolygonArgsContract;

// raster_draw_line (x0, y0, x1, y1, colour): the clipped line drawn; answers in eax 0 when some of
// it lies inside the clip rectangle (non-zero: nothing drawn). Its address holds the hook
// enh_raster_draw_line.
extern const RoutineContract kRasterDrawLineContract;
void raster_draw_line_drawn_answer(GuestCpuState& c);  // eax = 0: a line that reaches the clip rectangle

// raster_fill_clip_rect (colour): raster_fill_rect (clip left, clip top, clip width, clip height,
// colour) over the draw context's clip rectangle; nothing answered. The answer makes the same
// raster_fill_rect call.
extern const RoutineContract kRasterFillClipRectContract;
void raster_fill_clip_rect_answer(GuestCpuState& c);

// The textured and shaded drawers the scene's tests record: nothing answered.
// raster_tex_quad (image, 4 texture points in 16.16, 4 screen points): the image mapped onto
// the quadrilateral (its address holds the hook enh_raster_tex_quad).
extern const RoutineContract kRasterTexQuadContract;
// raster_draw_shape_tris (image, 4 screen points): the whole image mapped onto the quadrilateral
// as two triangles.
extern const RoutineContract kRasterDrawShapeTrisContract;
// raster_shade_thick_line (x0, y0, x1, y1, width): the line shaded as a four-cornered polygon
// through the active remap table.
extern const RoutineContract kRasterShadeThickLineContract;
// raster_span_fill (left edges, right edges, first row, rows, colour): each row's span from its
// left to its right edge (both included) filled through raster_fill_rect.
extern const RoutineContract kRasterSpanFillContract;

// raster_build_shade_table (eax red, edx green, ebx blue: the target colour; ecx a 6-bit palette):
// allocates the 4,100-byte table (mem_alloc), writes gfx_rgb_to_pixel of the target and the
// target's three parts, then for each level k of 16 and each colour i the pixel of the colour (its
// parts times 4) moved toward the target by (k + 1) / 16 (fx_lerp: rounded, halves upward);
// answers the table in eax; the callee-saved registers kept. The answer makes the same calls,
// working the moves out as fx_lerp does.
extern const RoutineContract kRasterBuildShadeTableContract;
void raster_build_shade_table_answer(GuestCpuState& c);

// raster_draw_run_list (source image, run list) and raster_draw_line_walk (x1, y1, x2, y2, pen,
// w1, w2; 16.16 pixels, the band's widths at the two ends): the runs blitted and the walked band
// drawn; stack arguments the caller removes; the callee-saved registers kept and nothing answered
// the callers read. The cases draw nothing: the run list with the display's lock failed, the line
// shorter than a pixel each way (its length taken through raster_abs). A fake draws nothing or
// draws its own way. Their addresses hold the 3D enhancement's hooks enh_raster_draw_run_list and
// enh_raster_draw_line_walk.
extern const RoutineContract kRasterDrawRunListContract;
extern const RoutineContract kRasterDrawLineWalkContract;
