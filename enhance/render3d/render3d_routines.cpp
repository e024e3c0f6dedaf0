// The Enhanced 3D hook rows: each takes the place of the game routine at its address.
#include "enhance/render3d/draw_hooks.h"
#include "enhance/render3d/extra_frames.h"
#include "enhance/render3d/race_frame.h"
#include "game/lib/sys/sys_tick.h"
#include "game/scene/scene_cars.h"
#include "game/scene/scene_race.h"
#include "game/lib/gfx/gfx_span.h"
#include "game/lib/r3d/r3d_draw_kind.h"
#include "host/runtime/dispatch.h"

// Pairs each hooked game address with its replacement and that replacement's name, in the field
// order of RoutineRow. The first 24 rows look their address up in kDrawKindRows by draw kind, so
// those addresses are kept in that one table and cannot drift apart from the kinds. The last four
// name their address constants directly. The name is a plain string, so the compiler does not
// notice when a function is renamed and its text is not. Without extern the const array would be
// private to this file.
extern const RoutineRow render3d_routines[] = {
    {kDrawKindRows[kDrawKindTexTriangle].address, enh_raster_tex_triangle, "enh_raster_tex_triangle"},
    {kDrawKindRows[kDrawKindTexTriangleKeyed].address, enh_raster_tex_triangle_keyed, "enh_raster_tex_triangle_keyed"},
    {kDrawKindRows[kDrawKindTexQuadKeyed].address, enh_raster_tex_quad_keyed, "enh_raster_tex_quad_keyed"},
    {kDrawKindRows[kDrawKindTexQuad].address, enh_raster_tex_quad, "enh_raster_tex_quad"},
    {kDrawKindRows[kDrawKindRunList].address, enh_raster_draw_run_list, "enh_raster_draw_run_list"},
    {kDrawKindRows[kDrawKindFillPolygonArgs].address, enh_raster_fill_polygon_args, "enh_raster_fill_polygon_args"},
    {kDrawKindRows[kDrawKindLine].address, enh_raster_draw_line, "enh_raster_draw_line"},
    {kDrawKindRows[kDrawKindLineWalk].address, enh_raster_draw_line_walk, "enh_raster_draw_line_walk"},
    {kDrawKindRows[kDrawKindFillEdges].address, enh_poly_fill_k8, "enh_poly_fill_k8"},
    {kDrawKindRows[kDrawKindScaledBlend].address, enh_bmp_draw_scaled_blend, "enh_bmp_draw_scaled_blend"},
    {kDrawKindRows[kDrawKindScaledKeyed].address, enh_bmp_draw_scaled_keyed, "enh_bmp_draw_scaled_keyed"},
    {kDrawKindRows[kDrawKindTexturedSpanPolygon].address, enh_textured_span_poly, "enh_textured_span_poly"},
    {kDrawKindRows[kDrawKindBackdrop].address, enh_scene_draw, "enh_scene_draw"},
    {kDrawKindRows[kDrawKindShapeMirror].address, enh_shape_mirror, "enh_shape_mirror"},
    {kDrawKindRows[kDrawKindTrackQuad].address, enh_edge_poly_k14, "enh_edge_poly_k14"},
    {kDrawKindRows[kDrawKindObject].address, enh_object_draw, "enh_object_draw"},
    {kDrawKindRows[kDrawKindGetPixel].address, enh_gfx_get_pixel, "enh_gfx_get_pixel"},
    {kDrawKindRows[kDrawKindShadePolygon].address, enh_raster_shade_polygon, "enh_raster_shade_polygon"},
    {kDrawKindRows[kDrawKindFillPolygon].address, enh_raster_fill_polygon, "enh_raster_fill_polygon"},
    {kDrawKindRows[kDrawKindFillEdgesMinmax].address, enh_poly_fill_k19, "enh_poly_fill_k19"},
    {kDrawKindRows[kDrawKindFillPolygonMinmax].address, enh_poly_fill_k20, "enh_poly_fill_k20"},
    {kDrawKindRows[kDrawKindFillPolygonArgsMinmax].address, enh_poly_fill_k21, "enh_poly_fill_k21"},
    {kDrawKindRows[kDrawKindDispRelock].address, enh_disp_relock, "enh_disp_relock"},
    {kDrawKindRows[kDrawKindGfxEnd].address, enh_gfx_end, "enh_gfx_end"},
    {kBmpSpanOpaque, enh_bmp_span_opaque, "enh_bmp_span_opaque"},
    {kSceneDrawFrameEntry, enh_race_frame, "enh_race_frame"},
    {kTickService, enh_tick_service, "enh_tick_service"},
    {kSceneDrawChunkCars, enh_draw_chunk_cars, "enh_draw_chunk_cars"},
};
// The number of rows, not of bytes: the whole array's size over that of one row, so a row added
// above is counted without a change here. It is worked out beside the initialiser because a file
// that sees only an extern declaration without a length cannot take sizeof of the array.
extern const size_t render3d_routine_count = sizeof render3d_routines / sizeof render3d_routines[0];
