#pragma once
// Routines and words of other components that the track module uses. Components that have landed
// are included; the others' entry addresses are named here until they define them.
#include <cstdint>

#include "game/frontend/fe_palette.h"
#include "game/flow/flow_race_config.h"
#include "game/lib/crt/crt_io.h"
#include "game/lib/file/file_layer.h"
#include "game/lib/sys/sys_mem.h"
#include "game/car/car_body.h"
#include "game/lib/r3d/r3d.h"
#include "game/lib/gfx/gfx_shape.h"
#include "game/controls/controls_keys.h"
#include "game/flow/flow_main.h"
#include "host/runtime/track_tables.h"

// Car simulation: the hit flags of the track-side objects.

// Controls: waits for a character from the key reader.

// Fixed-point sine and cosine: one stack argument, a 16-bit angle; eax = 16.16 value.

#include "game/scene/scene_camera.h"  // cam_update

#include "game/scene/scene_draw.h"  // track_objects_find_first

// Graphics library: shape archives (stack arguments).

// Race scene's art containers (register arguments).
#include "game/scene/scene_race.h"


// The run-time's exit routine: its address is a data word of the game image.
