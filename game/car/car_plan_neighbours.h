#pragma once
// Routines and words of other components that the computer drivers' planning calls or reads.
#include <cstdint>

#include "game/car/car_body.h"             // crash model entry, body speed and kick, object search
#include "game/car/car_neighbours.h"       // road frame, visibility, lane widths, race words
#include "game/car/car_plan.h"
#include "game/car/car_vecmat.h"           // the matrix from three angles
#include "game/controls/controls_car_fields.h"  // kLinkedPlay
#include "game/controls/controls_neighbours.h"  // kRaceGetCarStage
#include "game/flow/flow_fixed.h"          // kFxMulHalved
#include "game/flow/flow_neighbours.h"     // kRaceEndWord, kRaceStateWord: both 4 end the race as stopped
#include "game/flow/flow_race_config.h"    // race type, players, the game's random generator
#include "game/frontend/fe_palette.h"      // kPursuitSwitch
#include "game/lib/sys/sys_fill.h"         // kMemFillWords
#include "game/pending/race.h"
#include "game/pending/race_sound.h"       // kSfxHearCar, kSfxResumeLoops, kSfxWarningLevel
#include "game/scene/scene_camera.h"       // kCamSetPlacement
#include "game/scene/scene_track.h"        // node table, mask, chunk count, circuit, chunk speeds
#include "game/car/car_driver.h"
#include "game/race/race_state.h"
#include "game/race/race_timing.h"
#include "game/race/hud/hud_state.h"

// The computer drivers' set-up: the traffic zones refreshed at each tick, the zone of a node
// (eax = node: eax = slot + 1 or 0), a new lateral bias drawn (eax = car).

// Race control: distance past the finish in nodes (eax = car), the empty routine, the dashboard
// notices of a long and of a short police stop.

// Race configuration and race state words.
constexpr uint32_t kRaceGridSlots = 0x4FBA50;      // int32 by car index
constexpr uint32_t kRacePoliceCars = 0x4FB7E4;     // 0 or 1
constexpr uint32_t kRaceTrafficCars = 0x4FB7EC;    // 0 or 6

// The game's random generator: product = seed * multiplier, seed = product & 0xFFFF.
