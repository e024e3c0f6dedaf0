#pragma once
// What race control calls and reads that other components own. Routines of components that are
// not built yet are named here by their entry addresses until their components define them.
#include <cstdint>

#include "game/car/car_record.h"

#include "game/race/hud/hud_state.h"   // HUD requests and the stop notice
#include "game/race/hud/hud_setup.h"   // the HUD set-up and its pictures
#include "game/race/hud/hud_release.h"  // the HUD blocks freed at race end
#include "game/race/race_misc_art.h"  // the misc art and its wait picture
#include "game/race/replay/vcr.h"     // the overlay panel state
#include "game/race/race_timing.h"    // timing records and splits
#include "game/car/car_body.h"        // the car world contact
#include "game/car/car_track_step.h"  // the track-relative car step
#include "game/scene/scene_backdrop.h"  // the backdrop settings
#include "game/scene/scene_race.h"    // the race view, frame and scene objects
#include "game/scene/scene_cars.h"    // the particle pool and its art

#include "devices/input/ff_library.h"           // kFfFlag
#include "game/controls/controls_drive.h"       // input rings, command keys
#include "game/controls/controls_ff.h"          // force-feedback calls
#include "game/controls/controls_keys.h"        // key_get, KeyStateTable, MouseRoutines slots
#include "game/controls/controls_car_fields.h"   // step control words
#include "game/controls/controls_neighbours.h"  // link step target
#include "game/flow/flow_race_config.h"         // RaceConfig, watched car, local player, host flag
#include "game/flow/flow_session.h"             // layout flags, view and detail bytes
#include "game/frontend/fe_cursor.h"
#include "game/frontend/fe_palette.h"
#include "game/frontend/fe_queries.h"
#include "game/frontend/fe_sound.h"
#include "game/lib/gfx/gfx_context.h"
#include "game/lib/gfx/gfx_display.h"
#include "game/lib/gfx/gfx_present.h"
#include "game/lib/gfx/gfx_shape.h"
#include "game/lib/r3d/r3d.h"                   // fx_sin, fx_cos
#include "game/lib/sys/sys_mem.h"
#include "game/lib/sys/sys_thread.h"
#include "game/lib/sys/sys_tick.h"
#include "game/link/session/link_session.h"
#include "game/pending/race.h"                  // kCarTable
#include "game/race/replay/replay.h"           // the replay state word, routines and playback words
#include "game/scene/scene_camera.h"
#include "game/scene/scene_track.h"
#include "game/scene/scene_view.h"
#include "game/sound/effects/sfx_cars.h"
#include "game/sound/effects/sfx_channels.h"
#include "game/sound/effects/sfx_engine.h"
#include "game/sound/effects/sfx_pos.h"
#include "game/sound/music/snd_music_choice.h"
#include "game/car/car_driver.h"
#include "game/race/race_cars.h"
#include "game/scene/scene_draw.h"
#include "game/car/car_plan.h"
#include "game/flow/flow_config.h"

namespace race_nb {
// CarTiming: nine packed records of 466 bytes.

// Race configuration words.
constexpr uint32_t kRcCarCount = 44;      // cars in the race, at most nine
constexpr uint32_t kRcLinkDelay = 780;

// Race cars, car art and the loading picture.

// Timing.

// HUD and misc art.


// Race scene.

// Car simulation and computer drivers.
// The per-car routines the rules install (input kinds 1, 2; motion states 1..6).

// Speech clip names of the game image.
constexpr uint32_t kClipBestLap = 0x4AFD58;
constexpr uint32_t kClipBestLapLast = 0x4AFD68;
constexpr uint32_t kClipLastLap = 0x4AFD78;
constexpr uint32_t kClipPositions = 0x43F8C0;           // 8 string addresses
constexpr uint32_t kClipPositionCount = 8;
}  // namespace race_nb
