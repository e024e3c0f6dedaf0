#pragma once
// The game's routines and words the widescreen race view works on, from their owners' headers.
#include "game/lib/gfx/gfx_bitmap.h"    // bmp_create, Bitmap fields, the screen header
#include "game/lib/gfx/gfx_context.h"   // gfx_begin, gfx_set_clip, the drawing context
#include "game/lib/gfx/gfx_shape.h"     // shape_draw_image
#include "game/lib/r3d/r3d.h"           // fx_proj_set_fov
#include "game/scene/scene_backdrop.h"  // backdrop columns and ring, the main camera's view yaw
#include "game/scene/scene_camera.h"    // cam_set_mode, the camera mode table
#include "game/scene/scene_race.h"      // the backdrop clip width (race screen width copy)
#include "game/scene/scene_track.h"     // the current camera
#include "game/scene/scene_view.h"      // the view descriptors, view set, race view bitmap
