#pragma once
// Routines and words of other components that the key readers and popups call or read. Those of
// landed components come with their headers; the others' entry addresses are named here until
// their components define them.
#include <cstdint>

#include "game/controls/controls_joy.h"
#include "game/controls/controls_keys.h"
#include "game/dev/dev_routines.h"
#include "game/flow/flow_config.h"
#include "game/flow/flow_neighbours.h"
#include "game/flow/flow_race_config.h"
#include "game/lib/crt/crt_io.h"
#include "game/lib/crt/crt_text.h"
#include "game/lib/gfx/gfx_bitmap.h"
#include "game/lib/gfx/gfx_colour_tables.h"
#include "game/lib/gfx/gfx_context.h"
#include "game/lib/gfx/gfx_present.h"
#include "game/lib/gfx/gfx_shape.h"
#include "game/lib/gfx/gfx_text.h"
#include "game/lib/r3d/r3d_raster.h"
#include "game/lib/sys/sys_start.h"
#include "game/lib/sys/sys_tick.h"
#include "game/pending/frontend.h"
#include "game/link/session/link_session.h"

// The front-end toolkit's sound, cursor and text routines come with game/pending/frontend.h.


// Bitmap header: its image, a shape record.
constexpr uint32_t kFeBitmapImage = 44;
