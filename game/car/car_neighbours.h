#pragma once
// Routines and data of other components that the car simulation calls or reads.
#include <cstdint>

#include "game/race/race_timing.h"  // the timing records

#include "devices/input/ff_library.h"          // kFfFlag: force feedback on (int16)
#include "game/flow/flow_fixed.h"             // fx_sqrt, fx_reciprocal, fx_atan2_24bit, vec_cross, ...
#include "game/flow/flow_fixed_neighbours.h"  // kFxSin, kFxCos (3D library trigonometry)
#include "game/lib/sys/sys_mem.h"              // kMemAlloc
#include "game/flow/flow_text.h"
#include "game/controls/controls_ff.h"
#include "game/scene/scene_cars.h"        // the particle pool and its routines
#include "game/pending/race_sound.h"
#include "game/sound/effects/sfx_pos.h"  // the positioned sound effects
#include "game/pending/race.h"
#include "game/race/race_cars.h"  // kCarTable
#include "game/scene/scene_track.h"
#include "game/lib/r3d/r3d.h"
#include "game/flow/flow_session.h"
#include "game/flow/flow_race_config.h"
#include "game/controls/controls_keys.h"
#include "game/scene/scene_track.h"
#include "game/race/race_state.h"  // race rules and the order tables
#include "game/car/car_driver.h"  // the computer drivers' road frame, lane widths, crash pushes
#include "game/car/car_plan.h"  // the computer drivers' planning: tick, reset, end of a pursuit

// Controls: the force-feedback jolt of a car contact: eax = car A, edx = car B, four stack
// arguments J.x, J.y, J.z, j (first nearest the return address), removed by the routine.
// Race control: the index of the car the camera follows (int32), which gets the force-feedback
// jolts, the contact sounds and the engine loops; the local player's index (int32), whose car is
// drawn in detail and gets the landing shake and the boosts.

// Session flow: the text value readers of the data files.

// Race control: the car table (nine CarRecord addresses), the rival car (entry 1 as kept in the
// race state), the human player count, the replay highlight score (eax = score; registers kept).
#include "game/race/replay/replay.h"  // replay_add_highlight_score
// Sound: the engine loops of the car the camera follows stopped, and restarted (eax = car, edx = its index).
// Race scene: the smoke and spark particle pool (cleared, updated and emitted into): game/scene/scene_cars.h.
// Controls: force-feedback buffeting (eax = 1 starts it).

// Race control: the car's lap progress (eax = car: eax != 0 when it entered a new node), the
// racing car count, the race state and type, the crash view timer, the car-replaced flag, the
// words a re-placement sets, the timing records (466 bytes each; +440 the crash count).
constexpr uint32_t kRacingCars = 0x4FB7DC;
// Race scene: the track nodes (table address at kTrackNodeTable, index AND the mask).
// The per-step contact pass's neighbours.
constexpr uint32_t kTrackHeaderObjectCount = 90648;  // int32 in the header: track-side objects
constexpr uint32_t kMainCameraNode = 0x4F8054;

// Session flow: the race configuration's segment and track numbers and the rally flag (int32).
constexpr uint32_t kRaceSegment = 0x4FB7BE;
constexpr uint32_t kRaceTrack = 0x4FB7C2;
constexpr uint32_t kRaceRallyFlag = 0x4FBADC;
// 3D library: the sine table, 257 int32 of a quarter turn in 16.16.

// The vertical step's neighbours: the 3D library's angle in 1024ths of a turn (two stack
// arguments a, b: the angle whose tangent is a / b), the car sound effect (eax, ecx, edx, ebx;
// stack 1, 0), the race flags (byte) and the two texts of the bounce, the viewed car, the
// landing indicator.
constexpr uint32_t kRaceFlags = 0x4FB7D8;
constexpr uint32_t kBounceReferenceText = 0x4AE280;

// The road edges' neighbours: the force-feedback jolt of a wall (eax = car, ecx = push
// direction, edx = side), the crash push into the rigid-body model (eax = car, ecx, edx, ebx =
// the push), the on-road surface index (int32), the main camera's mode.

// The track-relative step's neighbours.
#include "game/race/hud/hud_state.h"  // the car-test readouts
#include "game/scene/scene_backdrop.h"
constexpr uint32_t kCatchUpLevel = 0x4FBAC0;
constexpr uint32_t kGuidanceShifts = 0x4BADD8;        // bytes, stride 4
constexpr uint32_t kGuidanceShiftsRally = 0x4BAE24;
constexpr uint32_t kTestTrackTimers = 0x4BAE7C;       // seven int32
