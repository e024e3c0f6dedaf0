#pragma once
// Routines and words of other components that the track module uses. Components that have landed
// are included; the others' entry addresses are named here until they define them.
#include <cstdint>

#include "game/flow/flow_race_config.h"
#include "game/lib/crt/crt_io.h"
#include "game/lib/file/file_layer.h"
#include "game/lib/sys/sys_mem.h"

// Car simulation: the hit flags of the track-side objects.
constexpr uint32_t kCollAllocObjectFlags = 0x40D6A0;  // eax = count, edx = 16 x first, ebx = first object

// Controls: waits for a character from the key reader.
constexpr uint32_t kKeyWaitChar = 0x477008;

// Fixed-point sine and cosine: one stack argument, a 16-bit angle; eax = 16.16 value.
constexpr uint32_t kFxSin = 0x472FC0;
constexpr uint32_t kFxCos = 0x473030;

// Camera update (eax = camera record).
constexpr uint32_t kCamUpdate = 0x4046B0;

// Track-side object drawing: puts the object cursor on the first object of a chunk (eax = chunk).
constexpr uint32_t kTrackObjectsFindFirst = 0x44A9B8;
