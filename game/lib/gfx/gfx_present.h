#pragma once
// Frame presentation: the back buffer shown by a flip, a blit or a drawn copy, the vertical-blank
// waits that pace it, screen clears, a delay on the library's clock count, and the legacy banked
// frame-buffer and video BIOS routines (never reached: this system has no video BIOS).
//
// Stack arguments (removed by the caller), results in eax, ebx, esi, edi and ebp kept, except
// gfx_set_bank and the two VESA register routines.
#include <cstdint>

#include "host/runtime/cpu_state.h"

constexpr uint32_t kGfxPresent = 0x4733EC;        // () -> loss code, 0, or the flip's result
constexpr uint32_t kGfxVblankSync = 0x473578;     // ()
constexpr uint32_t kGfxInVblank = 0x4735AC;       // () -> non-zero in the vertical blank
constexpr uint32_t kGfxVblankWait = 0x4735BC;     // ()
constexpr uint32_t kGfxClearScreens = 0x48F8E0;   // (pixel value)
constexpr uint32_t kDispClearBuffers = 0x49D6F0;  // (display, pixel value)
constexpr uint32_t kGfxDelayClock = 0x4ABA60;     // (count) -> how far past the goal
constexpr uint32_t kGfxSetBank = 0x49F660;        // eax = bank
constexpr uint32_t kGfxVesaSetMode = 0x49F6D6;    // (mode)
constexpr uint32_t kGfxBiosSetMode = 0x49F6E9;    // (ax value)
constexpr uint32_t kGfxVesaSetDisplayStart = 0x49F6FD;  // eax first pixel, edx first line
constexpr uint32_t kGfxVesaSetWindow = 0x49F716;  // al window, dx position
constexpr uint32_t kGfxBankSwitchWindowA = 0x49F688;   // the bank switch of window A
constexpr uint32_t kGfxBankSwitchWindowsAB = 0x49F6A8; // the bank switch of windows A and B

constexpr uint32_t kFlipPending = 0x4C61B4;
constexpr uint32_t kBankCurrent = 0x4F3E98;       // byte
constexpr uint32_t kBankMethod = 0x4F3E90;        // game data: index into the switch table
constexpr uint32_t kBankGranularity = 0x4F3E94;   // game data: window granularity shift
constexpr uint32_t kBankSwitchTable = 0x49F680;   // two routine addresses

void gfx_present(GuestCpuState& c);
void gfx_vblank_sync(GuestCpuState& c);
void gfx_in_vblank(GuestCpuState& c);
void gfx_vblank_wait(GuestCpuState& c);
void gfx_clear_screens(GuestCpuState& c);
void disp_clear_buffers(GuestCpuState& c);
void gfx_delay_clock(GuestCpuState& c);
void gfx_set_bank(GuestCpuState& c);
void gfx_vesa_set_mode(GuestCpuState& c);
void gfx_bios_set_mode(GuestCpuState& c);
void gfx_vesa_set_display_start(GuestCpuState& c);
void gfx_vesa_set_window(GuestCpuState& c);
void gfx_bank_switch_window_a(GuestCpuState& c);
void gfx_bank_switch_windows_ab(GuestCpuState& c);
