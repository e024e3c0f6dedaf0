#pragma once
// Entry addresses and words outside the start-up component that it calls or reads.
#include <cstdint>

#include "game/controls/controls_keys.h"
#include "game/dev/dev_routines.h"
#include "game/lib/r3d/r3d.h"  // fx_proj_set_fov, fx_proj_set_origin, fx_proj_build_table
#include "game/lib/sys/sys_debug_text.h"
#include "game/lib/sys/sys_mem.h"
#include "game/lib/sys/sys_thread.h"
#include "game/lib/sys/sys_tick.h"
#include "game/lib/gfx/gfx_context.h"
#include "game/lib/gfx/gfx_display.h"
#include "game/lib/gfx/gfx_palette.h"

// Display and graphics library: the text state, font_set and font_set_colours.
#include "game/lib/gfx/gfx_text.h"
constexpr uint32_t kTextStateReset = kFontInit;         // text_state_reset()
constexpr uint32_t kTextHookStub = kFontRegisterRoutine;  // text_hook_stub(word not read) -> 0

// Controls: mouse_init, key_num_lock_off, key_raw_mode_on, key_set_char_source.

