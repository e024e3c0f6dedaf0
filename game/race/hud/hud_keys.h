#pragma once
// The HUD keys (status strip page and on/off, road inset on/off, overlay layout on/off), the status
// strip along the top of the race picture, the in-car gear lever, and the repaint of the area the
// road inset leaves when it is switched off.
#include <cstdint>

#include "host/runtime/cpu_state.h"
#include "game/race/hud/hud_frame.h"

constexpr uint32_t kHudHandleKeys = 0x420710;
constexpr uint32_t kHudDrawStatusStrip = 0x420370;
constexpr uint32_t kHudDrawGearLever = 0x41F5BC;     // eax = car
constexpr uint32_t kHudRepaintInsetArea = 0x420918;

// Held-key scan codes.
constexpr uint32_t kHudKeyStripPage = 0x42;          // F8
constexpr uint32_t kHudKeyStripShown = 0x41;         // F7
constexpr uint32_t kHudKeyOverlay = 0x43;            // F9
constexpr uint32_t kHudInsetBinding = 9;             // the tenth key binding

// Shape names of the game image used by the strip and the inset repaint.
constexpr uint32_t kHudStripBackgroundName = 0x4ADE54;
constexpr uint32_t kHudRecordTitleName = 0x4ADE5C;
constexpr uint32_t kHudLapTitleName = 0x4ADE64;
constexpr uint32_t kHudRaceTypeTitleName = 0x4ADE6C;   // race types 0 and 1
constexpr uint32_t kHudRaceTypeTitleOtherName = 0x4ADE74;
constexpr uint32_t kHudInsetTileNames = 0x4B9464;      // 2 name pointers a row: entry 2 row + (column & 1)

// Records: the top-ten table's first circuit entry and the strip's colour of the race colours.
constexpr uint32_t kHudCircuitRecordTimes = 0x524FAA;  // + 2667 track + 390 lap choice
constexpr uint32_t kHudSegmentRecordTimes = 0x524EC0;  // + 2667 track + 39 segment
constexpr uint32_t kHudRecordGroup = 0x4FBAD4;         // RaceConfig +792: the lap choice
constexpr uint32_t kHudStripColour = 0x50B7B4;         // colour 9 of the race colours
constexpr uint32_t kHudCameraModeReset = 999;          // what the overlay key leaves in view_rebuilt
// The game image's word that, when set, keeps the lever drawn from the change phase.
constexpr uint32_t kHudLeverAlwaysDrawn = 0x4B92C0;

void hud_handle_keys(GuestCpuState& c);
void hud_draw_status_strip(GuestCpuState& c);
void hud_draw_gear_lever(GuestCpuState& c);
void hud_repaint_inset_area(GuestCpuState& c);
