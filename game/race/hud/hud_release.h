#pragma once
// The HUD gives up its shape bank while an in-race menu or the police stop notice owns the screen
// and the palette, and takes it back after them; and frees its blocks at the end of a race.
#include <cstdint>

#include "host/runtime/cpu_state.h"

constexpr uint32_t kHudRelease = 0x421400;
constexpr uint32_t kHudShowStopNotice = 0x4214E4;
constexpr uint32_t kHudSetPanelFlag = 0x421790;
constexpr uint32_t kHudClearPanelFlag = 0x42179C;
constexpr uint32_t kHudReload = 0x4217A8;
constexpr uint32_t kHudFreeRaceBlocks = 0x422C20;

constexpr uint32_t kHudPanelDrawSuppressed = 0x4B94DC;

// Notice file names of the game image: kind a, eight names in the order (640x480, 320x200) x
// (other language racing, other language not racing, English racing, English not racing); kind
// b, four pairs (racing, not racing) in the order 640x480 other language, 640x480 English, 320x200
// other language, 320x200 English.
constexpr uint32_t kHudNoticeNamesA = 0x4ADEA4;      // 12 bytes apart
constexpr uint32_t kHudNoticeNamesB = 0x4ADF04;      // 8 bytes apart
constexpr uint32_t kHudNoticeEnding = 0x4ADF44;
constexpr uint32_t kHudNoticePictureName = 0x4ADF4C;

// Palette entries a race end makes usable again.
constexpr uint32_t kHudFreedEntries[6] = {94, 95, 250, 251, 252, 253};

void hud_release(GuestCpuState& c);
void hud_show_stop_notice(GuestCpuState& c);
void hud_set_panel_flag(GuestCpuState& c);
void hud_clear_panel_flag(GuestCpuState& c);
void hud_reload(GuestCpuState& c);
void hud_free_race_blocks(GuestCpuState& c);
