#pragma once
// The race sounds' entry addresses and words, for the components that call them: the effect
// channels, engine sounds, positioning and other cars' sounds define them in game/sound/effects/.
#include <cstdint>

#include "game/sound/effects/sfx_cars.h"      // the other cars' sounds, the police warning level
#include "game/sound/effects/sfx_channels.h"  // the effect channels, the loops, rand_below
#include "game/sound/effects/sfx_engine.h"    // the engine sounds and the engine channel
#include "game/sound/effects/sfx_pos.h"       // pan, volume, angle and distance, contact effects
