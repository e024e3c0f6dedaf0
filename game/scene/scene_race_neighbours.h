#pragma once
// Routines and words of other components that the race scene's own part uses. Components that
// have landed are included; the others' entry addresses and words are named here until their
// components define them.
#include <cstdint>

#include "game/scene/scene_cars.h"  // tyre marks and the cars by node

#include "game/race/hud/hud_frame.h"   // the per-frame HUD, dashboard and inset
#include "game/race/hud/hud_state.h"   // HUD words and requests
#include "game/race/race_main.h"
#include "game/race/race_misc_art.h"  // the VCR panel's redraw request
#include "game/race/race_state.h"

#include "game/car/car_body.h"
#include "game/car/car_neighbours.h"
#include "game/controls/controls_car_fields.h"
#include "game/controls/controls_drive.h"
#include "game/flow/flow_config.h"
#include "game/flow/flow_neighbours.h"
#include "game/lib/file/file_load.h"  // the file loaders without the fatal error
#include "game/flow/flow_race_config.h"
#include "game/flow/flow_session.h"
#include "game/frontend/fe_cursor.h"
#include "game/frontend/fe_palette.h"
#include "game/frontend/fe_screen.h"
#include "game/frontend/fe_sound.h"
#include "game/lib/crt/crt_io.h"
#include "game/lib/file/file_layer.h"
#include "game/lib/gfx/gfx_bitmap.h"
#include "game/lib/gfx/gfx_context.h"
#include "game/lib/gfx/gfx_display.h"
#include "game/lib/gfx/gfx_palette.h"
#include "game/lib/gfx/gfx_present.h"
#include "game/lib/gfx/gfx_shape.h"
#include "game/lib/gfx/gfx_text.h"
#include "game/lib/r3d/r3d.h"
#include "game/lib/r3d/r3d_model_check.h"
#include "game/lib/r3d/r3d_raster.h"
#include "game/lib/sys/sys_mem.h"
#include "game/lib/sys/sys_tick.h"
#include "game/lib/sys/sys_wnd.h"
#include "game/pending/race.h"
#include "game/scene/scene_camera.h"
#include "game/scene/scene_track.h"
#include "game/scene/scene_view.h"
#include "game/scene/scene_draw.h"
#include "game/scene/scene_backdrop.h"
#include "game/race/race_cars.h"

// Track drawing, chunk walk and mirror (being built beside this component).
constexpr uint32_t kPolygonRoutinesNormal[4] = {0x425460, 0x4252A8, 0x4252EC, 0x4254A4};

// Backdrop: sky, horizon ring and ground of the current view.

// Cars, tyre marks and particles (being built beside this component).

// Race control and the HUD.
constexpr uint32_t kHudMirrorAllowed = 0x4B91C8;       // the mirror is drawn while at most 1
constexpr uint32_t kRaceTextColour = 0x50B7A8;
constexpr uint32_t kDebugReadoutFormat = 0x4B0690;     // game data: node, camera letter

// Settings words of the game's settings block.
