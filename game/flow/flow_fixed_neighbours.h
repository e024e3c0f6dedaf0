#pragma once
// Routines of other components that the fixed-point helpers call.
#include <cstdint>

#include "game/car/car_spec.h"        // kCarReadSpecText
#include "game/lib/crt/crt_text.h"  // kRtStrcmp, kRtRoundTowardZero
#include "game/lib/r3d/r3d.h"

// 3D library trigonometry: one stack argument (a 16-bit angle, removed by the caller); eax =
// the 16.16 sine or cosine; ecx and edx change.
// Two stack arguments y, x (removed by the caller): eax = the angle in 65536ths of a turn.
