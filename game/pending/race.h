#pragma once
// Words of race control that more than one component reads, named here until race control's own
// component defines them (then they move there).
#include <cstdint>
#include "game/race/race_state.h"  // race clock, view-moved word, camera hold countdown
#include "game/race/replay/replay.h"  // the replay state word (kRacePhase)

constexpr uint32_t kCarTable = 0x509E1C;   // 8 car record pointers
constexpr uint32_t kTimerTickCounter = 0x4BB8E0;  // the game's timer tick counter
constexpr uint32_t kOverlayRedraw = 0x52B8F8;   // full-redraw request
