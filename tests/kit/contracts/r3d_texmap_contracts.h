#pragma once
// Contracts of the 3D library's textured, flat and shaded quad, triangle and polygon drawers that the scene's
// backdrop and track tests record instead of drawing: stack arguments the caller removes, ebx, esi,
// edi and ebp kept, nothing answered (they only draw). Each case runs the real routine on an
// 8-bit image and points inside the clip rectangle with the drawer it passes its rows or
// triangles to stood in for.
#include "tests/kit/contract_fake.h"

// raster_tex_quad_keyed (image, 4 texture points in 16.16, 4 screen points): as raster_tex_quad,
// with the image's transparent colour left out (its address holds the hook enh_raster_tex_quad_keyed).
extern const RoutineContract kRasterTexQuadKeyedContract;
// raster_draw_shape_tris_keyed (image, 4 screen points): the whole image as two keyed triangles.
extern const RoutineContract kRasterDrawShapeTrisKeyedContract;
// raster_draw_shape_quad and raster_draw_shape_quad_keyed (image, 4 screen points): the whole
// image mapped onto the quadrilateral through raster_tex_quad (keyed).
extern const RoutineContract kRasterDrawShapeQuadContract;
extern const RoutineContract kRasterDrawShapeQuadKeyedContract;
// raster_fill_quad (colour, 4 screen points): the quadrilateral filled through raster_fill_polygon.
extern const RoutineContract kRasterFillQuadContract;
// raster_tex_triangle_int and raster_tex_triangle_keyed_int (image, 3 texture points, 3 screen
// points, whole numbers): the triangle drawn by the 16.16 triangle drawer (keyed).
extern const RoutineContract kRasterTexTriangleIntContract;
extern const RoutineContract kRasterTexTriangleKeyedIntContract;
// raster_shade_polygon_list (count, points): the polygon's pixels passed through the active remap
// table, by raster_shade_polygon with the merge mode 0.
extern const RoutineContract kRasterShadePolygonListContract;
