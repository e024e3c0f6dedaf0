#pragma once
// Entry addresses of the race sounds that more than one component calls, named here until the
// race sound component defines them (then they move there).
#include <cstdint>

#include "game/sound/effects/sfx_channels.h"  // the effect channels, rand_below

// The race sound positioning and the other cars' sounds.
constexpr uint32_t kSfxPanFromAngle = 0x443C48;         // eax angle; eax pan 0..127
constexpr uint32_t kSfxVolumeFromDistance = 0x471FEC;   // eax distance; eax volume
constexpr uint32_t kSfxSourceAngleDistance = 0x472018;  // eax point, edx angle out, ebx distance out
constexpr uint32_t kSfxWarningLevel = 0x4B92D4;         // int32 0..6, kept by the other cars' sounds
