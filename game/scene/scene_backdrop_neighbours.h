#pragma once
// Routines and words of other components that the track polygon routines, the track quads and the
// backdrop use. Components that have landed are included; the others' entry addresses are named
// here until they define them.
#include <cstdint>

#include "game/flow/flow_config.h"         // the path table
#include "game/flow/flow_session.h"        // the plain-sky byte, the track word (art variant)
#include "game/flow/flow_text.h"           // the text data readers
#include "game/frontend/fe_palette.h"      // fe_colour_filter_set
#include "game/lib/crt/crt_io.h"           // rt_sprintf
#include "game/lib/crt/crt_text.h"         // rt_atoi, rt_strcmp, rt_stricmp
#include "game/lib/gfx/gfx_context.h"      // the DrawContext
#include "game/lib/gfx/gfx_shape.h"        // shape_find
#include "game/lib/gfx/gfx_span.h"         // bmp_span_set_source, bmp_span_opaque
#include "game/lib/r3d/r3d.h"              // trigonometry, vectors, projection
#include "game/lib/r3d/r3d_raster.h"       // raster_fill_rect, raster_fill_quad, raster_poly_outside_clip
#include "game/lib/r3d/r3d_texmap.h"       // the textured rasterizers
#include "game/lib/sys/sys_mem.h"          // mem_alloc
#include "game/controls/controls_car_fields.h"  // the mirrored-track flag
#include "game/scene/scene_camera.h"       // CameraRecord fields
#include "game/scene/scene_track.h"        // the current camera, the track shape archive
#include "game/scene/scene_view.h"         // ViewState, ViewWindow, the chunk direction
#include "game/scene/scene_draw.h"

// Chunk visibility tool (being built beside this component): eax = four screen points; eax =
// pixels of value 255 in their bounding box, or -1.
// The visibility tool's seen flag of the current item.
