/*
 * Ties each textured triangle, quad and shape raster entry constant to the C++ function that
 * carries it out and to that function's name as text, and exports the row count beside the table.
 */
#include "game/lib/r3d/r3d_texmap.h"
#include "host/runtime/routine_table.h"

// A const object at namespace scope has internal linkage by default, so extern is what lets other
// files link to it.
extern const RoutineRow r3d_texmap_routines[] = {
    {kRasterTexTriangleKeyed, raster_tex_triangle_keyed, "raster_tex_triangle_keyed"},
    {kRasterTexTriangle, raster_tex_triangle, "raster_tex_triangle"},
    {kRasterTexTriangleKeyedInt, raster_tex_triangle_keyed_int, "raster_tex_triangle_keyed_int"},
    {kRasterTexTriangleInt, raster_tex_triangle_int, "raster_tex_triangle_int"},
    {kRasterTexQuadKeyed, raster_tex_quad_keyed, "raster_tex_quad_keyed"},
    {kRasterTexQuad, raster_tex_quad, "raster_tex_quad"},
    {kRasterDrawShapeTrisKeyed, raster_draw_shape_tris_keyed, "raster_draw_shape_tris_keyed"},
    {kRasterDrawShapeTris, raster_draw_shape_tris, "raster_draw_shape_tris"},
    {kRasterDrawShapeTrisIndexedKeyed, raster_draw_shape_tris_indexed_keyed, "raster_draw_shape_tris_indexed_keyed"},
    {kRasterDrawShapeTrisIndexed, raster_draw_shape_tris_indexed, "raster_draw_shape_tris_indexed"},
    {kRasterDrawShapeQuadKeyed, raster_draw_shape_quad_keyed, "raster_draw_shape_quad_keyed"},
    {kRasterDrawShapeQuad, raster_draw_shape_quad, "raster_draw_shape_quad"},
};
// Derived from the array's size, 12 rows here, so it follows when a row is added or removed.
extern const size_t r3d_texmap_routine_count = sizeof r3d_texmap_routines / sizeof r3d_texmap_routines[0];
