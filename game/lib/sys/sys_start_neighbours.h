#pragma once
// Entry addresses and words outside the start-up component that it calls or reads.
#include <cstdint>

#include "game/controls/controls_keys.h"
#include "game/lib/sys/sys_debug_text.h"
#include "game/lib/sys/sys_mem.h"
#include "game/lib/sys/sys_thread.h"
#include "game/lib/sys/sys_tick.h"

// Display and graphics library.
constexpr uint32_t kDispSetMode = 0x477980;     // disp_set_mode(width, height, bits)
constexpr uint32_t kDispModeWord = 0x4C6108;    // 0 = no display mode set yet
constexpr uint32_t kTextStateReset = 0x4A1CA0;  // text_state_reset()
constexpr uint32_t kPalSetEntries = 0x4763CC;   // pal_set_entries(first, count, triplets)
constexpr uint32_t kFontSet = 0x487E10;         // font_set(resource)
constexpr uint32_t kGfxRgbToPixel = 0x473140;   // gfx_rgb_to_pixel(colour) -> pixel value
constexpr uint32_t kFontSetColours = 0x48F370;  // font_set_colours(foreground, background)
constexpr uint32_t kTextHookStub = 0x4A1CFC;    // text_hook_stub(word not read) -> 0

// Controls: mouse_init, key_num_lock_off, key_raw_mode_on, key_set_char_source.

// Developer screens.
constexpr uint32_t kDevHotkeysInstall = 0x4A1D80;  // dev_hotkeys_install()

// 3D projection.
constexpr uint32_t kFxProjSetFov = 0x475FAB;      // fx_proj_set_fov(h fov, v fov, width, height)
constexpr uint32_t kFxProjSetOrigin = 0x475F68;   // fx_proj_set_origin(x, y)
constexpr uint32_t kFxProjBuildTable = 0x475E44;  // fx_proj_build_table()
