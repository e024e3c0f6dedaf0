#pragma once
// Entry addresses and words outside the start-up component that it calls or reads.
#include <cstdint>

#include "game/lib/r3d/r3d.h"  // fx_proj_set_fov, fx_proj_set_origin, fx_proj_build_table
#include "game/lib/sys/sys_debug_text.h"
#include "game/lib/sys/sys_mem.h"
#include "game/lib/sys/sys_thread.h"
#include "game/lib/sys/sys_tick.h"
#include "game/lib/gfx/gfx_context.h"
#include "game/lib/gfx/gfx_display.h"
#include "game/lib/gfx/gfx_palette.h"

// Display and graphics library.
constexpr uint32_t kTextStateReset = 0x4A1CA0;  // text_state_reset()
constexpr uint32_t kFontSet = 0x487E10;         // font_set(resource)
constexpr uint32_t kFontSetColours = 0x48F370;  // font_set_colours(foreground, background)
constexpr uint32_t kTextHookStub = 0x4A1CFC;    // text_hook_stub(word not read) -> 0

// Controls.
constexpr uint32_t kMouseInit = 0x477174;         // mouse_init()
constexpr uint32_t kKeyNumLockOff = 0x487D38;     // key_num_lock_off()
constexpr uint32_t kKeyRawModeOn = 0x47706C;      // key_raw_mode_on()
constexpr uint32_t kKeySetCharSource = 0x476F9C;  // key_set_char_source(routine)

// Developer screens.
constexpr uint32_t kDevHotkeysInstall = 0x4A1D80;  // dev_hotkeys_install()
