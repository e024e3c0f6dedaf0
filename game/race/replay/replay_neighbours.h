#pragma once
// What the instant replay calls and reads that other components own. Routines of components that
// are not built yet are named here by their entry addresses until their components define them.
#include <cstdint>

#include "game/car/car_record.h"

#include "game/race/replay/replay.h"
#include "game/car/car_body.h"             // the object hit flags, the computer drivers' countdown
#include "game/controls/controls_car_fields.h"  // the step control words
#include "game/controls/controls_drive.h"  // the in-race command word
#include "game/flow/flow_race_config.h"    // RaceConfig, the local player, the host machine flag
#include "game/flow/flow_main.h"           // the volume settings
#include "game/lib/crt/crt_io.h"           // the stream routines
#include "game/lib/sys/sys_mem.h"
#include "game/lib/sys/sys_util.h"         // mem_move
#include "game/link/session/link_session.h"             // the link mode
#include "game/pending/race.h"             // the car table
#include "game/race/hud/hud_state.h"
#include "game/race/race_main.h"           // the timer tick, the timer hold flag
#include "game/race/race_main_neighbours.h"  // the link abort flag, the car count
#include "game/race/race_state.h"
#include "game/race/race_timing.h"
#include "game/scene/scene_camera.h"
#include "game/scene/scene_camera_neighbours.h"  // the camera word the replay commands write
#include "game/scene/scene_cars.h"         // the particle pool, the skid marks
#include "game/scene/scene_track.h"        // the open track, the main camera
#include "game/scene/scene_view.h"
#include "game/sound/effects/sfx_cars.h"
#include "game/sound/effects/sfx_channels.h"
#include "game/sound/effects/sfx_pos.h"
#include "game/race/replay/vcr.h"  // replay commands, highlights and the overlay panel
#include "game/car/car_driver.h"
#include "game/car/car_plan.h"

namespace replay_nb {
// The race cars' routine tables: by input kind and by motion kind.
constexpr uint32_t kRcarInputKinds = 3;    // routines by input kind
constexpr uint32_t kRcarMotionStates = 7;  // routines by motion state



// Race-wide words a snapshot carries.
constexpr uint32_t kSnapWord144 = 0x509E10, kSnapByte152 = 0x4B9624;

// Sound settings the replay viewer takes over.
constexpr uint32_t kEffectsVolume = 0x524E69;    // i16, RaceSettings (music: kVolumeSetting)
}  // namespace replay_nb
