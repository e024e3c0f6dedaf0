#pragma once
// Routines and words of other components that the per-frame HUD, the dashboard and the inset use.
#include <cstdint>

#include "game/controls/controls_drive.h"  // kViewSetThree: the border refresh byte
#include "game/frontend/fe_cursor.h"     // kRaceOverlayBitmap
#include "game/frontend/fe_screen.h"     // kFeClearScreens
#include "game/flow/flow_config.h"       // kLanguageFlag
#include "game/lib/gfx/gfx_bitmap.h"     // kBmpImage
#include "game/lib/gfx/gfx_context.h"    // gfx_begin and the clip
#include "game/lib/gfx/gfx_present.h"    // gfx_present
#include "game/lib/r3d/r3d.h"            // kSineTable, fx_atan2_10bit
#include "game/race/hud/hud_neighbours.h"
#include "game/race/hud/hud_readouts.h"
#include "game/race/hud/hud_state.h"
#include "game/race/race_main.h"         // kTimerHold
#include "game/race/race_misc_art.h"     // dial, notices, run-list tables
#include "game/race/race_state.h"
#include "game/scene/scene_race.h"       // the inset bitmaps, the last frame's HUD
#include "game/scene/scene_track.h"      // node table, circuit flag, cameras
#include "game/race/replay/vcr.h"
#include "game/scene/scene_draw.h"
#include "game/race/hud/hud_keys.h"
#include "game/race/hud/hud_release.h"

// HUD set-up, keys and release (built beside this component).

// Replay panel entry.

// Race scene.
