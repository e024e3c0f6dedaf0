#pragma once
// Routines and words of other components that the HUD state uses.
#include <cstdint>

#include "game/flow/flow_session.h"  // kRaceHighResolution: the 640x480 race picture flag
#include "game/pending/race.h"       // kRaceClock, kRacePhase
#include "game/scene/scene_view.h"   // view_clip_rect, the race screen size
