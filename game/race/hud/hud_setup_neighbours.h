#pragma once
// Routines and words of other components that the HUD's set-up, keys and release use.
#include <cstdint>

#include "game/car/car_record.h"

#include "game/car/car_neighbours.h"         // kRaceTrack, kRaceSegment, kCarsInRace
#include "game/controls/controls_joy.h"      // the joystick in use and its driving buttons
#include "game/controls/controls_drive.h"    // the border refresh byte
#include "game/controls/controls_keys.h"     // KeyStateTable
#include "game/flow/flow_config.h"           // PathTable, TrackRecords, the language flag
#include "game/flow/flow_race_config.h"      // RaceConfig, local player, key bindings, devices
#include "game/flow/flow_session.h"          // the layout flags
#include "game/frontend/fe_cursor.h"         // the race overlay bitmap
#include "game/frontend/fe_palette.h"        // palette lists, remap, colour filter, race colours
#include "game/frontend/fe_screen.h"         // fe_clear_screens
#include "game/frontend/fe_sound.h"          // the race music pump
#include "game/lib/crt/crt_io.h"             // rt_sprintf
#include "game/lib/file/file_load.h"         // file_load
#include "game/lib/gfx/gfx_colour_tables.h"  // the usable-entry table and the inverse cube
#include "game/lib/gfx/gfx_context.h"        // drawing targets
#include "game/lib/gfx/gfx_palette.h"        // palette entries
#include "game/lib/gfx/gfx_present.h"
#include "game/lib/gfx/gfx_shape.h"          // shape lookup and drawing
#include "game/lib/r3d/r3d_raster.h"         // fills, shade tables, the edge-walking line clip
#include "game/lib/sys/sys_fill.h"           // mem_fill
#include "game/lib/sys/sys_mem.h"            // mem_free, mem_block_size
#include "game/link/session/link_session.h"               // the input-hold flag
#include "game/pending/race.h"               // kCarTable, the replay state word, the overlay redraw
#include "game/race/race_main.h"             // the timer hold flag
#include "game/race/race_misc_art.h"         // the misc bank, its pictures, the containers
#include "game/race/race_state.h"            // the race mode word, the view-moved word
#include "game/scene/scene_race_neighbours.h"  // the mirror count, the music setting
#include "game/scene/scene_camera.h"         // cam_set_mode, the camera mode table
#include "game/scene/scene_track.h"          // the main camera, the circuit flag
#include "game/scene/scene_view.h"           // clips, the race screen size, the view state
#include "game/race/hud/hud_frame.h"

// In-car dashboard: the panel painter.

