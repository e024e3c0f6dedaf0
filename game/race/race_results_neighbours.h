#pragma once
// Routines and words of other components that race timing and results use.
#include <cstdint>

#include "game/car/car_record.h"       // car::kNode
#include "game/flow/flow_config.h"     // RaceSettings, track records, control settings, player name
#include "game/flow/flow_race_config.h"  // RaceConfig, local player index, game_map_car_entry
#include "game/flow/flow_session.h"    // kLinkOutFlags
#include "game/lib/sys/sys_fill.h"     // mem_fill_words
#include "game/link/session/link_session.h"         // kLinkModeWord
#include "game/pending/race.h"         // kCarTable, kRaceClock
#include "game/race/race_state.h"      // RaceState

// Race state: the lap total, the nodes of a lap (the finish node on an open road), the race
// outcome, the timing records in use, the timed player cars and the result order table.
constexpr uint32_t kRaceOutcomeNoFinish = 16;  // the lap times are not taken

// Session flow: the event word, non-zero while a race event runs.
constexpr uint32_t kEventWord = 0x52B310;
