#pragma once
// Routines and words of other components that the race misc art uses.
#include <cstdint>

#include "game/flow/flow_config.h"       // the language flag
#include "game/flow/flow_session.h"      // kRaceHighResolution
#include "game/frontend/fe_palette.h"    // the remap and palette lists, the shape remap
#include "game/lib/crt/crt_io.h"         // rt_sprintf
#include "game/lib/file/file_load.h"     // file_load, file_try_load
#include "game/lib/gfx/gfx_shape.h"      // shape_load, shape_find
#include "game/lib/sys/sys_mem.h"        // mem_free
#include "game/scene/scene_race.h"       // track_relocate_container

#include "game/race/replay/vcr.h"        // overlay_panel_find_shapes
