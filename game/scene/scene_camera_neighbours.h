#pragma once
// Routines and words of other components that the camera and the views use. Components that have
// landed are included; the others' entry addresses are named here until they define them.
#include <cstdint>

#include "game/car/car_record.h"
#include "game/car/car_vecmat.h"              // vec_normalize
#include "game/controls/controls_car_fields.h"  // the mirrored-track flag, the car model field
#include "game/flow/flow_fixed.h"             // fx_sqrt, fx_atan2_24bit, vec_cross, fx_scale_by_table
#include "game/flow/flow_race_config.h"       // the watched car, the local player, RaceConfig
#include "game/flow/flow_session.h"           // the race screen block the launcher clears
#include "game/lib/gfx/gfx_bitmap.h"          // the Bitmap image field
#include "game/lib/gfx/gfx_context.h"         // gfx_begin, gfx_begin_screen, gfx_set_clip
#include "game/lib/gfx/gfx_shape.h"           // the second copy of shape_draw_placed
#include "game/lib/r3d/r3d.h"                 // trigonometry, matrices, projection
#include "game/lib/r3d/r3d_neighbours.h"      // gfx_tri_signed_area
#include "game/lib/r3d/r3d_raster.h"          // raster_draw_line, raster_poly_outside_clip
#include "game/lib/r3d/r3d_raster_neighbours.h"  // gfx_get_pixel
#include "game/link/session/link_session.h"                // the link-play input hold
#include "game/pending/race.h"                // race phase, car table, crash hold, redraw request
#include "game/race/hud/hud_state.h"          // kHudDashShakeOffset: 16.16, written by the dashboard drawing
#include "game/scene/scene_backdrop.h"  // scene_setup_backdrop_columns
#include "game/race/race_cars.h"  // kCarTable
#include "game/scene/scene_camera.h"
#include "game/scene/scene_track.h"
#include "game/scene/scene_view.h"
#include "game/race/race_state.h"  // the distance tests

// Race control (not built yet).
constexpr uint32_t kReplayRollAdjust = 0x4C53A8;    // 24-bit angle, written by the replay commands
constexpr uint32_t kRacePursuitFlag = rc(764);      // RaceConfig +764
constexpr uint32_t kRacePursuitOffered = rc(kRcOpenRoadSolo);  // RaceConfig +40: without it mode 7 is not offered

// The second word of the race screen block that the launcher clears: descriptor 1's layout offset.
constexpr uint32_t kViewScreenLayoutOffset = kRaceHighResolution + 4;


// The motion kind of the car record at which the camera keeps near the road.
namespace cam_car {
constexpr int32_t kMotionCrashModel = 4;  // the rigid-body crash model: the camera stays near the road
}  // namespace cam_car
