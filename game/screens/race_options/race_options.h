#pragma once
// The race options screen: six rows of race display settings (resolution, view layout, view set,
// draw depth and two drawing options, words of RaceSettings) and a done and a cancel button.
#include <cstddef>
#include <cstdint>

#include "host/runtime/cpu_state.h"
#include "host/runtime/routine_table.h"

// eax low 16 bits non-zero: opened from a running race (the resolution row is locked).
// Returns eax = 1; keeps every other register.
constexpr uint32_t kScrRaceOptions = 0x423D28;
void scr_race_options(GuestCpuState& c);

// The screen's constant tables in the program image.
constexpr uint32_t kRaceOptionsAnchorX = 0x423C10;  // 8 x i16
constexpr uint32_t kRaceOptionsAnchorY = 0x423C20;  // 8 x i16
constexpr uint32_t kRaceOptionsRows = 6;            // setting rows; 6 is done, 7 cancel
constexpr uint32_t kRaceOptionsItems = 8;
// Value-picture tables (pointers to 4-character names), indexed by the row's setting.
constexpr uint32_t kRaceOptionsLitValues[kRaceOptionsRows] = {0x423C30, 0x423C38, 0x423C44,
                                                              0x423C5C, 0x423C68, 0x423C70};
constexpr uint32_t kRaceOptionsPlainValues[kRaceOptionsRows] = {0x423C78, 0x423C80, 0x423C8C,
                                                                0x423CA4, 0x423CB0, 0x423CB8};
constexpr uint32_t kRaceOptionsLockedValues = 0x423CC0;  // row 0 while locked, 2 entries
// Entries of each row's value tables, and the highest value the row's setting steps to.
constexpr uint32_t kRaceOptionsValueEntries[kRaceOptionsRows] = {2, 3, 6, 3, 2, 2};
constexpr int32_t kRaceOptionsHighest[kRaceOptionsRows] = {1, 2, 3, 2, 1, 1};
// RaceSettings offset of each row's word.
constexpr uint32_t kRaceOptionsField[kRaceOptionsRows] = {118, 120, 122, 124, 126, 128};

// Names in the game's data.
constexpr uint32_t kRaceOptionsEventShapes = 0x4AE0BC;  // shape file while a race event runs
constexpr uint32_t kRaceOptionsEventCube = 0x4AE0D0;
constexpr uint32_t kRaceOptionsShapes = 0x4AE0E4;
constexpr uint32_t kRaceOptionsCube = 0x4AE0F8;
constexpr uint32_t kRaceOptionsPalette = 0x4AE10C;
constexpr uint32_t kRaceOptionsBackground = 0x4AE114;
constexpr uint32_t kRaceOptionsLit = 0x4AE11C;     // + 8 * row: the row's highlighted look
constexpr uint32_t kRaceOptionsCover = 0x4AE15C;   // over row 0 while locked
constexpr uint32_t kRaceOptionsPlain = 0x4AE164;   // + 8 * row: the row's plain look
constexpr uint32_t kRaceOptionsNameStride = 8;

constexpr uint32_t kRaceOptionsBackupBytes = 172;
constexpr uint32_t kRaceOptionsIdleTicks = 12000;
constexpr uint32_t kRaceOptionsRepeatTicks = 26;

// The rows' hot spots (left, right, top, bottom, inclusive), tested in this order.
struct RaceOptionsSpot {
  uint32_t left, right, top, bottom;
};
constexpr RaceOptionsSpot kRaceOptionsSpots[kRaceOptionsItems] = {
    {0, 640, 0, 140},   {0, 640, 145, 193}, {0, 640, 198, 242},   {0, 640, 247, 295},
    {0, 640, 300, 348}, {0, 640, 353, 400}, {0, 320, 420, 480},   {325, 640, 420, 479},
};

extern const RoutineRow race_options_routines[];
extern const size_t race_options_routine_count;
