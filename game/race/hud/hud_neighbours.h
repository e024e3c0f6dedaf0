#pragma once
// Routines and words of other components that the HUD state uses.
#include <cstdint>

#include "game/flow/flow_session.h"  // kRaceHighResolution: the 640x480 race picture flag
#include "game/pending/race.h"       // kRaceClock, kRacePhase
#include "game/scene/scene_view.h"   // view_clip_rect, the race screen size
#include "game/car/car_neighbours.h"     // kCarsInRace
#include "game/car/car_record.h"         // car::kNode, kGear, kForwardVelocity, kRoadSpeed, kGearSpeeds
#include "game/race/race_misc_art.h"     // kMiscShapeBank
#include "game/race/hud/hud_keys.h"      // the status strip
#include "game/flow/flow_race_config.h"  // RaceConfig, the watched car, the players
#include "game/frontend/fe_format.h"     // kSpeedUnitKmh
#include "game/frontend/fe_palette.h"    // RaceColourTable
#include "game/lib/gfx/gfx_shape.h"      // shape drawing and lookup
#include "game/lib/r3d/r3d_raster.h"     // raster_fill_rect
#include "game/race/race_results_neighbours.h"  // race state words
#include "game/race/race_timing.h"       // the split difference, the timing records
#include "game/sound/effects/sfx_channels.h"  // sfx_empty

// Race state and cars.

