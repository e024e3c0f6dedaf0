#pragma once
// Words of race control that more than one component reads, named here until race control's own
// component defines them (then they move there).
#include <cstdint>
#include "game/race/race_state.h"  // race clock, view-moved word, camera hold countdown
#include "game/race/race_cars.h"
#include "game/race/replay/replay.h"  // the replay state word (kRacePhase)
#include "game/race/replay/vcr.h"  // kOverlayRedraw: the overlay panel's full-redraw request

constexpr uint32_t kTimerTickCounter = 0x4BB8E0;  // the game's timer tick counter
