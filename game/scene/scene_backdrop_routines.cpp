// The routine table of the track polygon routines, the track quads and the backdrop.
#include "game/scene/scene_backdrop.h"
#include "host/runtime/routine_table.h"

// Ties the entry constants of the polygon, track quad and backdrop routines to the C++ functions
// behind them, each with its name as text. Nothing runs here: the rows are constant data, to be
// walked together with the count defined below. A row's three parts must name the same routine,
// since the compiler does not compare the text or the constant with the function. The extern keeps
// the table visible to other files, because a plain const at namespace scope is local to its own
// file.
extern const RoutineRow scene_backdrop_routines[] = {
    {kPolyShapeTrisRaw, poly_shape_tris_raw, "poly_shape_tris_raw"},
    {kPolyTexQuadRaw, poly_tex_quad_raw, "poly_tex_quad_raw"},
    {kPolyShapeQuadRaw, poly_shape_quad_raw, "poly_shape_quad_raw"},
    {kPolyFlatQuadEntry, poly_flat_quad, "poly_flat_quad"},
    {kPolyTexQuad, poly_tex_quad, "poly_tex_quad"},
    {kPolyTexTris, poly_tex_tris, "poly_tex_tris"},
    {kPolyShapeQuad, poly_shape_quad, "poly_shape_quad"},
    {kPolyShapeTris, poly_shape_tris, "poly_shape_tris"},
    {kPolyCountTexQuad, poly_count_tex_quad, "poly_count_tex_quad"},
    {kPolyCountTexTris, poly_count_tex_tris, "poly_count_tex_tris"},
    {kPolyCountShapeQuad, poly_count_shape_quad, "poly_count_shape_quad"},
    {kPolyCountShapeTris, poly_count_shape_tris, "poly_count_shape_tris"},
    {kPolySkipCycle, poly_skip_cycle, "poly_skip_cycle"},
    {kTrackDrawTile, track_draw_tile, "track_draw_tile"},
    {kTrackDrawQuadGather, track_draw_quad_gather, "track_draw_quad_gather"},
    {kTrackDrawQuad, track_draw_quad, "track_draw_quad"},
    {kTrackDrawQuadReversedGather, track_draw_quad_reversed_gather, "track_draw_quad_reversed_gather"},
    {kTrackDrawQuadReversed, track_draw_quad_reversed, "track_draw_quad_reversed"},
    {kSceneLoadBackdropSettings, scene_load_backdrop_settings, "scene_load_backdrop_settings"},
    {kSceneSetupBackdropColumns, scene_setup_backdrop_columns, "scene_setup_backdrop_columns"},
    {kSceneDrawBackdrop, scene_draw_backdrop, "scene_draw_backdrop"},
    {kSceneDrawBackdropFlat, scene_draw_backdrop_flat, "scene_draw_backdrop_flat"},
    {kSceneDrawBackdropFrame, scene_draw_backdrop_frame, "scene_draw_backdrop_frame"},
    {kSceneBuildBackdropRing, scene_build_backdrop_ring, "scene_build_backdrop_ring"},
    {kSceneFillRingSkyGround, scene_fill_ring_sky_ground, "scene_fill_ring_sky_ground"},
    {kSceneDrawBackdropRing, scene_draw_backdrop_ring, "scene_draw_backdrop_ring"},
};
// The division has to stand here, where the array's full size is known; a file that sees only an
// unsized declaration cannot apply sizeof to it. The count follows the rows by itself, 26 at
// present.
extern const size_t scene_backdrop_routine_count = sizeof scene_backdrop_routines / sizeof scene_backdrop_routines[0];
