#pragma once
// Routines and words of other components that the text entry fields and the queries call or read.
#include <cstdint>

#include "game/controls/controls_joy.h"
#include "game/controls/controls_keys.h"
#include "game/flow/flow_config.h"
#include "game/flow/flow_race_config.h"
#include "game/lib/crt/crt_io.h"
#include "game/lib/crt/crt_text.h"
#include "game/lib/gfx/gfx_bitmap.h"
#include "game/lib/gfx/gfx_context.h"
#include "game/lib/gfx/gfx_present.h"
#include "game/lib/gfx/gfx_shape.h"
#include "game/lib/gfx/gfx_text.h"
#include "game/lib/sys/sys_tick.h"
#include "game/pending/frontend.h"
