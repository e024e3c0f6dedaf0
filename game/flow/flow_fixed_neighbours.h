#pragma once
// Routines of other components that the fixed-point helpers call.
#include <cstdint>

#include "game/car/car_spec.h"        // kCarReadSpecText
#include "game/lib/crt/crt_text.h"  // kRtStrcmp

// 3D library trigonometry: one stack argument (a 16-bit angle, removed by the caller); eax =
// the 16.16 sine or cosine; ecx and edx change.
constexpr uint32_t kFxSin = 0x472FC0;
constexpr uint32_t kFxCos = 0x473030;
// Two stack arguments y, x (removed by the caller): eax = the angle in 65536ths of a turn.
constexpr uint32_t kFxAtan2 = 0x4890F0;
// The run-time's round-toward-zero helper of the x87 conversions.
constexpr uint32_t kRtRoundTowardZero = 0x4891AC;
