#pragma once
// Routines and words of other components that the computer drivers call or read.
#include <cstdint>

#include "game/car/car_body.h"             // the switch into the crash model
#include "game/car/car_driver.h"
#include "game/car/car_neighbours.h"       // race words, lap progress, highlight score, pursuit end
#include "game/car/car_record.h"
#include "game/car/car_vecmat.h"           // rotate_y, matrix_multiply, dot3, vec_normalize_fast
#include "game/flow/flow_race_config.h"    // RaceConfig, the generator's seed and multiplier
#include "game/flow/flow_text.h"           // the text value readers
#include "game/lib/crt/crt_text.h"         // rt_atoi
#include "game/lib/sys/sys_fill.h"         // mem_fill
#include "game/pending/race.h"             // car table, race clock
#include "game/scene/scene_track.h"        // node table, node mask, chunk count, circuit flag, chunk speeds
#include "game/sound/effects/sfx_channels.h"  // the looping engine sounds restarted
#include "game/car/car_plan.h"
#include "game/race/race_state.h"
#include "game/race/hud/hud_state.h"

// The planning code of the computer drivers: the traffic check of a car in its motion step
// (eax = car: eax = 1 inside a zone window) and the lateral rate toward a target (eax = car,
// edx = lateral error, ebx = |speed|: eax = rate).

// Race control: the race order sort, the order by track position (nine car indices, the leader
// last), the acknowledgement of a police stop notice (eax = value), the generator's last product.
constexpr uint32_t kCarTimingTopSpeed = 452;  // in each timing record

// The race configuration's fields used here (flow_race_config.h names them): +40 police cars
// (kRcOpenRoadSolo), +48 traffic cars (kRcOpenRoadSix), +660 the grid slot of each car (kRcRanks,
// 8 int32), +692 the profile index of each car (kRcProfiles).
constexpr uint32_t kRaceGridSlotCount = 8;
