#pragma once
// The HUD's set-up: the per-car dashboard shape file loaded into the HUD state (pictures, dials,
// steering and hand frames, gear-lever pieces, the HUD palette and the point records of the
// mirror, the dial marks and the gear gate), the palette and colour set-up at race start, and the
// two full-screen pictures of the race and the pause.
#include <cstdint>

#include "game/race/race_state.h"

#include "host/runtime/cpu_state.h"

constexpr uint32_t kLoadCarHudShapes = 0x41F9A0;     // eax = car name, edx = 1 on the first load
constexpr uint32_t kHudRaceStartSetup = 0x41F818;
constexpr uint32_t kHudAddPalettePiece = 0x41F988;
constexpr uint32_t kHudDrawPausePicture = 0x41EBA4;
constexpr uint32_t kHudDrawWaitPicture = 0x41EC0C;

// Shape names of the game image (4 characters in 8-byte slots).
constexpr uint32_t kHudPaletteName = 0x4ADDEC;
constexpr uint32_t kHudDashImageName = 0x4ADDF4;
constexpr uint32_t kHudLeftDialName = 0x4ADDFC;
constexpr uint32_t kHudRightDialName = 0x4ADE04;
constexpr uint32_t kHudRadarNames = 0x4ADE0C;        // 4, 8 apart
constexpr uint32_t kHudGearGateName = 0x4ADE2C;
constexpr uint32_t kHudGearGateIdleName = 0x4ADE34;
// Name-pointer tables: six tables of the steering frames per layout, the speed digits, the knobs.
constexpr uint32_t kHudFrameNamesTall = 0x4B92E8;    // + 24k: 6 pointers
constexpr uint32_t kHudFrameNamesTallBytes = 24;
constexpr uint32_t kHudFrameNamesSmall = 0x4B9378;   // + 28k: 7 pointers
constexpr uint32_t kHudFrameNamesSmallBytes = 28;
constexpr uint32_t kHudSpeedDigitNames = 0x4B9420;   // 11 pointers
constexpr uint32_t kHudKnobNames = 0x4B944C;         // 4 pointers
constexpr uint32_t kHudKnobCapacity = 4;
// File names: endings of the two layouts and the run-list formats (dash folder, car name).
constexpr uint32_t kHudFileEndingTall = 0x4ADDDC;
constexpr uint32_t kHudFileEndingSmall = 0x4ADDE4;
constexpr uint32_t kHudRunlistFormatTall = 0x4ADE3C;
constexpr uint32_t kHudRunlistFormatSmall = 0x4ADE48;
constexpr uint32_t kHudRunlistCount = 4;

// Race words the loader sets from the track.
constexpr uint32_t kHudTrackRoadWords = 0x4B9154;    // 9 words, one per track
constexpr uint32_t kHudShadeColours = 0x4B91D0;      // 20-byte rows per car model: red, green, blue

// Shape record fields as the HUD reads them.
constexpr uint8_t kHudPointRecord = 0x7C;
constexpr uint32_t kHudPointCount = 4;               // byte
constexpr uint32_t kHudPointList = 8;                // pairs of int32
constexpr uint32_t kHudDashPointCount = 10;
constexpr uint32_t kHudGatePointCount = 9;
constexpr uint32_t kHudRightDialMidPoint = 12;       // the midpoint of points 11 and 13

constexpr uint32_t kHudPathBytes = 260;

void load_car_hud_shapes(GuestCpuState& c);
void hud_race_start_setup(GuestCpuState& c);
void hud_add_palette_piece(GuestCpuState& c);
void hud_draw_pause_picture(GuestCpuState& c);
void hud_draw_wait_picture(GuestCpuState& c);
