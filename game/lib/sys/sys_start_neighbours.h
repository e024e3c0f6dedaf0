#pragma once
// Entry addresses and words outside the start-up component that it calls or reads.
#include <cstdint>

// Memory manager.
constexpr uint32_t kMemInit = 0x4892DC;              // mem_init(records, budget, reserve, x, y) -> arena size
constexpr uint32_t kMemArenaBase = 0x4C61FC;         // arena base word; 0 = not started
constexpr uint32_t kBlockTrailerInstall = 0x4A1FC4;  // block_trailer_install()

// Display and graphics library.
constexpr uint32_t kDispSetMode = 0x477980;     // disp_set_mode(width, height, bits)
constexpr uint32_t kDispModeWord = 0x4C6108;    // 0 = no display mode set yet
constexpr uint32_t kTextStateReset = 0x4A1CA0;  // text_state_reset()
constexpr uint32_t kPalSetEntries = 0x4763CC;   // pal_set_entries(first, count, triplets)
constexpr uint32_t kFontSet = 0x487E10;         // font_set(resource)
constexpr uint32_t kGfxRgbToPixel = 0x473140;   // gfx_rgb_to_pixel(colour) -> pixel value
constexpr uint32_t kFontSetColours = 0x48F370;  // font_set_colours(foreground, background)
constexpr uint32_t kTextHookStub = 0x4A1CFC;    // text_hook_stub(word not read) -> 0

// Threads, ticks.
constexpr uint32_t kThreadModuleInit = 0x4767D0;  // thread_module_init()
constexpr uint32_t kTickStart = 0x48C60C;         // tick_start(rate)
constexpr uint32_t kTickRate = 0x4C6170;          // ticks per second
constexpr uint32_t kSysReturnZero = 0x473320;     // sys_return_zero() -> 0

// Controls.
constexpr uint32_t kMouseInit = 0x477174;         // mouse_init()
constexpr uint32_t kKeyNumLockOff = 0x487D38;     // key_num_lock_off()
constexpr uint32_t kKeyRawModeOn = 0x47706C;      // key_raw_mode_on()
constexpr uint32_t kKeySetCharSource = 0x476F9C;  // key_set_char_source(routine)

// Developer screens.
constexpr uint32_t kDevHotkeysInstall = 0x4A1D80;  // dev_hotkeys_install()

// 3D projection.
constexpr uint32_t kFxProjSetFov = 0x475FAB;      // fx_proj_set_fov(h fov, v fov, width, height)
constexpr uint32_t kFxProjSetOrigin = 0x475F68;   // fx_proj_set_origin(x, y)
constexpr uint32_t kFxProjBuildTable = 0x475E44;  // fx_proj_build_table()

// Debug text screen.
constexpr uint32_t kDiagTextPrintf = 0x48A080;  // diag_text_printf(format, ...)
