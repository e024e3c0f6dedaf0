/*
 * Lists the scan conversion, polygon fill, shading and edge drawing routines as rows, each pairing
 * a routine constant with the host function that runs for it and that function's name as text.
 */
#include "game/lib/r3d/r3d_scan.h"
#include "host/runtime/routine_table.h"

// The explicit extern gives this const array external linkage, which C++ would otherwise withhold.
extern const RoutineRow r3d_scan_routines[] = {
    {kScanConvert, scan_convert, "scan_convert"},
    {kScanConvertClipped, scan_convert_clip, "scan_convert_clip"},
    {kRasterFillPolygonAny, raster_fill_polygon_any, "raster_fill_polygon_any"},
    {kRasterFillPolygonArgsAny, raster_fill_polygon_args_any, "raster_fill_polygon_args_any"},
    {kRasterFillEdgesAny, raster_fill_edges_any, "raster_fill_edges_any"},
    {kRasterFillEdges, raster_fill_edges, "raster_fill_edges"},
    {kRasterShadePolygonListAny, raster_shade_polygon_list_any, "raster_shade_polygon_list_any"},
    {kRasterShadePolygonArgsAny, raster_shade_polygon_args_any, "raster_shade_polygon_args_any"},
    {kRasterDrawEdge, raster_draw_edge, "raster_draw_edge"},
    {kRasterFillSpans, raster_span_fill, "raster_span_fill"},
};
// Computed from the array, so it follows added or removed rows.
extern const size_t r3d_scan_routine_count = sizeof r3d_scan_routines / sizeof r3d_scan_routines[0];
