#pragma once
// Routines and words of other components that the cars of the race scene use. Components that
// have landed are included; the others' entry addresses are named here until they define them.
#include <cstdint>

#include "game/scene/scene_race.h"  // the track object models

#include "game/car/car_neighbours.h"    // the car count and the racing cars
#include "game/car/car_placement.h"     // car_place_on_track and the placement fields
#include "game/car/car_record.h"
#include "game/car/car_surface.h"       // the road surface table
#include "game/controls/controls_drive.h"  // the marker toggle of the in-race command keys
#include "game/flow/flow_config.h"      // the folder table
#include "game/flow/flow_fixed.h"       // fx_atan2_24bit, fx_scale_by_table
#include "game/flow/flow_race_config.h" // RaceConfig, the local player index
#include "game/flow/flow_session.h"     // the 480-line flag, the detail and view set bytes
#include "game/frontend/fe_palette.h"   // the colour filter, the remap list, the brake-light entries
#include "game/lib/gfx/gfx_context.h"   // gfx_rgb_to_pixel
#include "game/lib/gfx/gfx_palette.h"   // pal_get_entries_6bit, pal_set_entries_6bit
#include "game/lib/gfx/gfx_shape.h"     // shape_load, shape_find
#include "game/lib/gfx/gfx_span.h"      // bmp_span_set_blend_table
#include "game/lib/gfx/gfx_sprite.h"    // the scaled blend and keyed shape drawers
#include "game/lib/r3d/r3d.h"           // vectors, matrices, projection, objects
#include "game/lib/r3d/r3d_raster.h"    // the shaded polygon, the line and the filled polygon
#include "game/lib/sys/sys_fill.h"      // mem_fill, mem_fill_words
#include "game/lib/sys/sys_mem.h"       // mem_alloc, mem_free
#include "game/pending/race.h"          // the race clock and phase, the car table
#include "game/scene/scene_camera.h"    // the camera record
#include "game/scene/scene_camera_neighbours.h"  // the replay word
#include "game/scene/scene_track.h"     // the current camera, the node mask and chunk count
#include "game/scene/scene_view.h"      // the current view matrix, the point projection
#include "game/sound/effects/sfx_channels.h"  // rand_below
#include "game/scene/scene_draw.h"
#include "game/race/hud/hud_state.h"
#include "game/race/race_state.h"

// The viewed car, drawn in detail (wheel images, turned front wheel, smoke, tyre marks): the local
// player's car, also while the camera follows another one (kWatchedCarIndex).
constexpr uint32_t kViewedCarIndex = kLocalPlayerIndex;
// The replay word: nonzero while a replay is shown (full-size tyre smoke in both passes).
constexpr uint32_t kReplayWord = kReplayRollAdjust;
// The byte an in-race command key flips: nonzero hides the car markers.
constexpr uint32_t kMarkerToggle = kRendererSwitch;
// The detail setting byte: nonzero turns tyre marks off.
constexpr uint32_t kSceneDetailByte = kRaceOptionByte787;

// Track drawing (being built): the depth shift applied to world coordinates before the view
// rotation, and the projection of one world point (eax = point, edx = view point, ebx = screen point).

// Race scene objects (being built): the effects buffer (2000 bytes) whose first 32 bytes take the
// four shadow corners, and the track-side object model records (312 bytes, +16 the Object3D).

// The folder of the particle art: record 17 of the folder table.
constexpr uint32_t kParticleArtFolder = path_entry(17);

// Race control (not built yet): the police stop notice requests, the timing records in use, the
// active-car list and its count, the car count.

// Race colours of the front end: the outline of the car markers (their fill colours are the
// bytes of kFeRoadColourList, one a car number).
