#pragma once
// What the replay commands, the VCR controls and the two panels call and read that other
// components own. The replay recorder, playback and file are named here by their entry addresses
// and words until their component defines them.
#include <cstdint>

#include "game/race/replay/vcr.h"
#include "game/race/race_main_neighbours.h"   // play rate, single steps, slow-motion factor, lit button
#include "game/race/race_misc_art.h"          // the VCR art, rectangles and panel state words
#include "game/race/race_state.h"             // race clock, view-moved word, the distance tests
#include "game/race/hud/hud_readouts.h"       // hud_draw_time
#include "game/pending/race.h"                // kRacePhase (the replay state word), kCarTable
#include "game/link/session/link_session.h"                // kLinkWatchOnly
#include "game/car/car_record.h"              // car::kNode, car::kMotionKind
#include "game/car/car_vecmat.h"              // vec_length
#include "game/controls/controls_keys.h"      // KeyStateTable, MouseRoutines, cursor words, mouse_set_area
#include "game/flow/flow_config.h"            // kLanguageFlag
#include "game/flow/flow_race_config.h"       // RaceConfig, watched car, local player
#include "game/flow/flow_session.h"           // kRaceHighResolution, kRaceLowResolution
#include "game/frontend/fe_cursor.h"          // race cursor, fe_mouse_move, the overlay bitmap
#include "game/frontend/fe_keys.h"            // menu_read_key_race
#include "game/frontend/fe_screen.h"          // fe_mouse_in_rect, MenuState
#include "game/lib/gfx/gfx_context.h"         // gfx_begin, gfx_begin_screen, gfx_set_clip
#include "game/lib/gfx/gfx_shape.h"           // shape_find, shape_draw, shape_draw_placed
#include "game/lib/r3d/r3d_raster.h"          // raster_fill_rect
#include "game/scene/scene_camera.h"          // cam_set_placement, cam_pick_target, cam_align_to_track
#include "game/scene/scene_camera_neighbours.h"  // kReplayRollAdjust: the camera word the replay clears
#include "game/scene/scene_track.h"           // kMainCamera, the node table and mask
#include "game/scene/scene_race_neighbours.h"    // kRaceLineColour: the bar's rest colour
#include "game/sound/effects/sfx_channels.h"  // rand_below, the effect mutes and engine loops
#include "game/race/replay/replay.h"

// The playback words race control names already.

// Replay recording, playback and file.


// ReplayStateBlock fields.

// The main camera's substitute mode.
// Player car 0 (RaceState +196).
// RaceColourTable: the progress bar's played colour and the rest colour.
constexpr uint32_t kVcrBarPlayedColour = 0x50B79C;
constexpr uint32_t kVcrBarRestColour = kFeRaceColours + 4 * 9;
// The RaceResult records' driver names.
constexpr uint32_t kOverlayDriverNames = kEventSave;  // the RaceResult records: 149 bytes, name at +0
constexpr uint32_t kOverlayDriverRecordBytes = 149;
