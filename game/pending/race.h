#pragma once
// Words of race control that more than one component reads, named here until race control's own
// component defines them (then they move there).
#include <cstdint>

constexpr uint32_t kRacePhase = 0x4C5390;  // int32: 1 while racing
constexpr uint32_t kRaceClock = 0x513E70;  // int32, +2 a step
constexpr uint32_t kTimerTickCounter = 0x4BB8E0;  // the game's timer tick counter
constexpr uint32_t kOverlayRedraw = 0x52B8F8;   // full-redraw request
constexpr uint32_t kViewMovedWord = 0x513E6C;   // set by the race set-up; read by the controls and the camera
constexpr uint32_t kCrashViewTimer = 0x513E74;  // 60 after a crash, counted down each race step
