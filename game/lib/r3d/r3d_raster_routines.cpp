/*
 * Binds the entry address of each listed rasterizer routine to the host function that carries it
 * out and to a readable name, and exports these rows together with their count.
 */
#include "game/lib/r3d/r3d_raster.h"
#include "host/runtime/routine_table.h"

// A namespace-scope const has internal linkage in C++, so without extern other source files could
// not link to this table. Each row must pair an address with its own function, since the compiler
// cannot detect two swapped constants.
extern const RoutineRow r3d_raster_routines[] = {
    {kRasterShadePolygon, raster_shade_polygon, "raster_shade_polygon"},
    {kRasterFillPolygon, raster_fill_polygon, "raster_fill_polygon"},
    {kRasterFillPolygonArgs, raster_fill_polygon_args, "raster_fill_polygon_args"},
    {kRasterShadePolygonList, raster_shade_polygon_list, "raster_shade_polygon_list"},
    {kRasterShadePolygonArgs, raster_shade_polygon_args, "raster_shade_polygon_args"},
    {kRasterFillQuad, raster_fill_quad, "raster_fill_quad"},
    {kRasterDrawLine, raster_draw_line, "raster_draw_line"},
    {kRasterPolyOutsideClip, raster_poly_outside_clip, "raster_poly_outside_clip"},
    {kRasterEdgeFillOutside, raster_edge_fill_outside, "raster_edge_fill_outside"},
    {kRasterEdgeStoreBoth, raster_edge_store_both, "raster_edge_store_both"},
    {kRasterEdgeMerge, raster_edge_merge, "raster_edge_merge"},
    {kRasterShadeSpans, raster_shade_spans, "raster_shade_spans"},
    {kRasterFillRect, raster_fill_rect, "raster_fill_rect"},
    {kRasterFillClipRect, raster_fill_clip_rect, "raster_fill_clip_rect"},
    {kRasterDrawRectOutline, raster_draw_rect_outline, "raster_draw_rect_outline"},
    {kRasterBuildShadeTable, raster_build_shade_table, "raster_build_shade_table"},
    {kRasterSolidRow8, raster_solid_row8, "raster_solid_row8"},
    {kRasterSolidRow16, raster_solid_row16, "raster_solid_row16"},
    {kRasterSolidRow24, raster_solid_row24, "raster_solid_row24"},
    {kRasterSolidRow32, raster_solid_row32, "raster_solid_row32"},
    {kRasterDrawRunList, raster_draw_run_list, "raster_draw_run_list"},
};
// Taken from the array itself, so adding or removing a row needs no second edit; the 21 rows here
// give 21. The division must stand where the initializer is visible, because sizeof cannot be
// applied to an array declared without a bound.
extern const size_t r3d_raster_routine_count = sizeof r3d_raster_routines / sizeof r3d_raster_routines[0];
