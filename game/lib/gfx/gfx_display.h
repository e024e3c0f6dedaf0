#pragma once
// The display layer: the static display record over the emulated DirectDraw, the screen words the
// whole game reads, the mode switch (the game's thread waits in the window layer while the window's
// thread binds the display and sets the mode), and the surface operations: locks into a drawing
// header under the lock mutex, flips, vertical blanks, palettes, blits and fills.
//
// Stack arguments (first at esp + 4, removed by the caller, except disp_enum_mode, which removes
// its two), results in eax, ebx, esi, edi and ebp kept. A display argument of 0 means the static
// record. The three attached-surface routines take the surface in eax.
#include <cstdint>

#include "game/lib/sys/sys_start.h"  // the screen size words
#include "game/lib/sys/sys_wnd.h"    // the redraw counter the display raises
#include "host/runtime/cpu_state.h"

// Mode switch and display object.
constexpr uint32_t kDispSetMode = 0x477980;        // (width, height, bits) -> 1
constexpr uint32_t kDispSwitchMode = 0x4776C8;     // (width, height, bits, options, bitmap flags, buffers)
constexpr uint32_t kDispCreate = 0x47CA10;         // (display) -> 1
constexpr uint32_t kDispReactivate = 0x4774B0;     // () -> 1, or 0 when no mode could be set
constexpr uint32_t kDispBindWindow = 0x47CC90;     // (display, full screen) -> 1 or 0
constexpr uint32_t kDispEnumMode = 0x47ED54;       // (description, list or 0) -> 1; removes 8 bytes
constexpr uint32_t kDispApplyMode = 0x47D840;      // (display, mode-list index) -> 1 when the bits match
constexpr uint32_t kDispBuildSurfaces = 0x47D090;  // (display) -> 1, 0 when a description fails
constexpr uint32_t kDispCreateSurface = 0x47E2B0;  // (display, w, h, bits, backs, flags, palette)
constexpr uint32_t kDispCreatePalette = 0x47E5A4;  // (display, colours) -> palette or 0
constexpr uint32_t kDispClose = 0x47DA3C;          // (display, full)
constexpr uint32_t kDispShutdown = 0x477408;       // ()
constexpr uint32_t kDispGetCaps = 0x47CB44;        // (display, total, free, bank, depths outs)
constexpr uint32_t kDispQueryHardware = 0x4779C8;  // (depths out, bank out) -> video memory total
constexpr uint32_t kDispCountBits = 0x47C98C;      // eax mask -> eax set bits
constexpr uint32_t kDispGetWindow = 0x47C9E4;      // () -> window handle
constexpr uint32_t kDispGetClientSize = 0x47C9A8;  // (width out, height out)
constexpr uint32_t kDispShowWindow = 0x47C9EC;     // (hide) -> ShowWindow's result

// Surfaces.
constexpr uint32_t kDispLock = 0x47DF40;              // (display, surface, header) -> 1 or 0
constexpr uint32_t kDispUnlock = 0x47E1B4;            // (display) -> 0
constexpr uint32_t kDispRelock = 0x477470;            // () -> 1, 0 after a failed lock
constexpr uint32_t kDispFlip = 0x47DD84;              // (display, wait) -> 1 when flipped
constexpr uint32_t kDispWaitVblank = 0x47DE04;        // (display, mode)
constexpr uint32_t kDispVblankStatus = 0x47DDE0;      // (display) -> non-zero in the blank
constexpr uint32_t kDispApplyPalette = 0x47DE34;      // (display)
constexpr uint32_t kDispGetPaletteArgb = 0x47DEAC;    // (display, 256 words out)
constexpr uint32_t kDispPaletteSetEntries = 0x47E5FC; // (palette, first, count, entries)
constexpr uint32_t kDispSurfaceSetPalette = 0x47E75C; // (surface, palette) -> 1 when the word is 0
constexpr uint32_t kDispSurfaceLost = 0x47E4E4;       // (surface) -> IsLost
constexpr uint32_t kDispReopen = 0x47DC9C;            // (display) -> 1
constexpr uint32_t kDispReleaseSurface = 0x47E4B8;    // (display, surface) -> Release's result
constexpr uint32_t kDispGetBackBuffer = 0x47E4F0;     // eax surface -> attached back buffer or 0
constexpr uint32_t kDispGetAlphaSurface = 0x47E52C;   // eax surface
constexpr uint32_t kDispGetZbuffer = 0x47E568;        // eax surface
constexpr uint32_t kDispDescribeSurface = 0x47E654;   // (surface, w, h, depth, row length, address outs)
constexpr uint32_t kDispBltStatus = 0x47E63C;         // (surface) -> last GetBltStatus result
constexpr uint32_t kDispBlitSurface = 0x47E7B8;       // (source, destination, x, y, keyed) -> 1 or 0
constexpr uint32_t kDispFillSurface = 0x47EAA0;       // (surface, x, y, w, h, colour) -> 1 or 0
constexpr uint32_t kDispBlitRect = 0x47EB6C;          // (src, sx, sy, sw, sh, dst, dx, dy, dw, dh, mode)
constexpr uint32_t kDispStretchBlit = 0x47E960;       // (src, sx, sy, sw, sh, dst, dx, dy, dw, dh)
constexpr uint32_t kDispSurfaceGetDc = 0x47E25C;      // (surface) -> device context or 0
constexpr uint32_t kDispSurfaceReleaseDc = 0x47E298;  // (surface, device context)

// DisplayObject, the static display record (0x468 bytes).
constexpr uint32_t kDisplayObject = 0x52CEA8;
constexpr uint32_t kDispDirectDraw = 0x000;
constexpr uint32_t kDispClipper = 0x004;
constexpr uint32_t kDispModeCount = 0x008;
constexpr uint32_t kDispModeIndex = 0x00C;
constexpr uint32_t kDispModeList = 0x010;
constexpr uint32_t kDispWidth = 0x014;
constexpr uint32_t kDispHeight = 0x018;
constexpr uint32_t kDispBits = 0x01C;
constexpr uint32_t kDispBitmapFlags = 0x020;
constexpr uint32_t kDispPalette = 0x024;
constexpr uint32_t kDispPaletteHeader = 0x028;
constexpr uint32_t kDispPaletteCount = 0x02C;
constexpr uint32_t kDispEntries = 0x030;            // 256 x (red, green, blue, flags)
constexpr uint32_t kDispNoFlip = 0x431;             // byte
constexpr uint32_t kDispSystemMemory = 0x432;       // byte
constexpr uint32_t kDispBuffersWanted = 0x433;      // byte
constexpr uint32_t kDispDefaultBitmap = 0x434;
constexpr uint32_t kDispLockedSurface = 0x438;
constexpr uint32_t kDispLockedAddress = 0x43C;
constexpr uint32_t kDispPrimary = 0x440;
constexpr uint32_t kDispBackSurface = 0x444;
constexpr uint32_t kDispScreenBitmap = 0x448;
constexpr uint32_t kDispBackBitmap = 0x44C;
constexpr uint32_t kDispWindow = 0x450;
constexpr uint32_t kDispDepth = 0x458;              // byte
constexpr uint32_t kDispFullScreen = 0x459;         // byte
constexpr uint32_t kDispFlipping = 0x45A;           // byte
constexpr uint32_t kDispModeX = 0x45B;              // byte
constexpr uint32_t kDispCanPalette = 0x45C;         // byte
constexpr uint32_t kDispReopenWanted = 0x45D;       // byte
constexpr uint32_t kDispMarginX = 0x460;
constexpr uint32_t kDispMarginY = 0x464;
constexpr uint32_t kDisplayObjectBytes = 0x468;

// DisplayMode, one entry of the mode list.
constexpr uint32_t kModeWidth = 0;
constexpr uint32_t kModeHeight = 4;
constexpr uint32_t kModeBuffers = 8;   // byte
constexpr uint32_t kModeBits = 9;      // byte
constexpr uint32_t kModeDepth = 10;    // byte
constexpr uint32_t kModeFlags = 11;    // byte
constexpr uint32_t kModeEntryBytes = 12;

// ScreenInfo, the screen words.
constexpr uint32_t kScreenInfo = 0x4C6108;
constexpr uint32_t kScreenState = 0x4C6108;     // 7 after a mode switch; bit 0: a display is up
constexpr uint32_t kDispModeWord = kScreenState; // 0 = no display mode set yet
constexpr uint32_t kScreenWidth = kSysScreenWidth;
constexpr uint32_t kScreenHeight = kSysScreenHeight;
constexpr uint32_t kScreenDepth = kSysScreenBits;
constexpr uint32_t kScreenOptions = 0x4C6134;   // bit 0 full screen, 1 system memory, 2 no flipping
constexpr uint32_t kScreenBuffers = 0x4C6138;
constexpr uint32_t kScreenInsetX = 0x4C613C;
constexpr uint32_t kScreenInsetY = 0x4C6140;
constexpr uint32_t kScreenRightLimit = 0x4C6144;
constexpr uint32_t kScreenBottomLimit = 0x4C6148;
constexpr uint32_t kScreenStateReady = 7;

// Module words.
constexpr uint32_t kDispGraphicsReady = 0x4C6288;
constexpr uint32_t kDispCreated = 0x4C628C;
constexpr uint32_t kDispWindowWait = 0x4C6290;
constexpr uint32_t kDispNewObject = 0x4C6294;
constexpr uint32_t kDispTrace = 0x4C6354;        // game data: non-zero prints progress lines
constexpr uint32_t kDispBuffers = 0x4C6358;
constexpr uint32_t kDispBankSwitched = 0x4C635C;
constexpr uint32_t kDispLockMutex = 0x4C7ABC;
constexpr uint32_t kDispGeneration = kWndRedrawCounter;
constexpr uint32_t kDispModeDepths = 0x52CEA0;   // byte
constexpr uint32_t kDispModeCounted = 0x52CEA4;
constexpr uint32_t kDispLockCount = 0x4C7AC0;
constexpr uint32_t kDispLockFailed = 0x4C6180;
constexpr uint32_t kDispLockStart = 0x4C6370;
constexpr uint32_t kDispLockLast = 0x4C6360;
constexpr uint32_t kDispLockLongest = 0x4C6364;
constexpr uint32_t kDispLockTraceState = 0x4C6368;

// DirectDraw method slots (method table word index).
enum : uint32_t {
  kDdRelease = 2,
  kDdCreateClipper = 4,
  kDdCreatePalette = 5,
  kDdCreateSurface = 6,
  kDdEnumDisplayModes = 8,
  kDdFlipToGdiSurface = 10,
  kDdGetCaps = 11,
  kDdGetDisplayMode = 12,
  kDdGetVerticalBlankStatus = 17,
  kDdRestoreDisplayMode = 19,
  kDdSetCooperativeLevel = 20,
  kDdSetDisplayMode = 21,
  kDdWaitForVerticalBlank = 22,
};
enum : uint32_t {
  kSurfRelease = 2,
  kSurfBlt = 5,
  kSurfBltFast = 7,
  kSurfFlip = 11,
  kSurfGetAttachedSurface = 12,
  kSurfGetBltStatus = 13,
  kSurfGetDc = 17,
  kSurfGetPixelFormat = 21,
  kSurfGetSurfaceDesc = 22,
  kSurfIsLost = 24,
  kSurfLock = 25,
  kSurfReleaseDc = 26,
  kSurfRestore = 27,
  kSurfSetClipper = 28,
  kSurfSetColorKey = 29,
  kSurfSetPalette = 31,
  kSurfUnlock = 32,
};
enum : uint32_t { kPalGetEntriesSlot = 4, kPalSetEntriesSlot = 6 };
enum : uint32_t { kClipperRelease = 2, kClipperSetHwnd = 8 };

// DirectDraw results and records.
constexpr uint32_t kDdErrSurfaceLost = 0x887601C2;
constexpr uint32_t kDdErrWasStillDrawing = 0x8876021C;
constexpr uint32_t kDdErrNoPalette = 0x8876023C;
constexpr uint32_t kDdDescBytes = 0x6C;
constexpr uint32_t kDdCapsBytes = 0xAC;
constexpr uint32_t kDdCapsPalette = 0x8000;
constexpr uint32_t kDdCapsBankSwitched = 0x08000000;
constexpr uint32_t kDdsCapsModeX = 0x200000;

void disp_set_mode(GuestCpuState& c);
void disp_switch_mode(GuestCpuState& c);
void disp_create(GuestCpuState& c);
void disp_reactivate(GuestCpuState& c);
void disp_bind_window(GuestCpuState& c);
void disp_enum_mode(GuestCpuState& c);
void disp_apply_mode(GuestCpuState& c);
void disp_build_surfaces(GuestCpuState& c);
void disp_create_surface(GuestCpuState& c);
void disp_create_palette(GuestCpuState& c);
void disp_close(GuestCpuState& c);
void disp_shutdown(GuestCpuState& c);
void disp_get_caps(GuestCpuState& c);
void disp_query_hardware(GuestCpuState& c);
void disp_count_bits(GuestCpuState& c);
void disp_get_window(GuestCpuState& c);
void disp_get_client_size(GuestCpuState& c);
void disp_show_window(GuestCpuState& c);

void disp_lock(GuestCpuState& c);
void disp_unlock(GuestCpuState& c);
void disp_relock(GuestCpuState& c);
void disp_flip(GuestCpuState& c);
void disp_wait_vblank(GuestCpuState& c);
void disp_vblank_status(GuestCpuState& c);
void disp_apply_palette(GuestCpuState& c);
void disp_get_palette_argb(GuestCpuState& c);
void disp_palette_set_entries(GuestCpuState& c);
void disp_surface_set_palette(GuestCpuState& c);
void disp_surface_lost(GuestCpuState& c);
void disp_reopen(GuestCpuState& c);
void disp_release_surface(GuestCpuState& c);
void disp_get_back_buffer(GuestCpuState& c);
void disp_get_alpha_surface(GuestCpuState& c);
void disp_get_zbuffer(GuestCpuState& c);
void disp_describe_surface(GuestCpuState& c);
void disp_blt_status(GuestCpuState& c);
void disp_blit_surface(GuestCpuState& c);
void disp_fill_surface(GuestCpuState& c);
void disp_blit_rect(GuestCpuState& c);
void disp_stretch_blit(GuestCpuState& c);
void disp_surface_get_dc(GuestCpuState& c);
void disp_surface_release_dc(GuestCpuState& c);

// The display record a display argument names: 0 means the static record.
inline uint32_t disp_record(uint32_t display) { return display == 0 ? kDisplayObject : display; }
