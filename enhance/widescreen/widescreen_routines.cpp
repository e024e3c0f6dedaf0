// The widescreen race view's hook rows: each takes the place of the game routine at its address.
#include "enhance/widescreen/widescreen.h"
#include "enhance/widescreen/widescreen_neighbours.h"
#include "host/runtime/dispatch.h"

extern const RoutineRow widescreen_routines[] = {
    {kBmpCreate, wide_bmp_create, "wide_bmp_create"},
    {kShapeDrawImage, wide_shape_draw_image, "wide_shape_draw_image"},
    {kFxProjSetFov, wide_fx_proj_set_fov, "wide_fx_proj_set_fov"},
    {kSceneSetupBackdropColumns, wide_backdrop_columns, "wide_backdrop_columns"},
    {kCamSetMode, wide_cam_set_mode, "wide_cam_set_mode"},
    {kSceneDrawBackdropRing, wide_backdrop_ring, "wide_backdrop_ring"},
    {kGfxBegin, wide_gfx_begin, "wide_gfx_begin"},
    {kGfxSetClip, wide_gfx_set_clip, "wide_gfx_set_clip"},
};
extern const size_t widescreen_routine_count = sizeof widescreen_routines / sizeof widescreen_routines[0];
