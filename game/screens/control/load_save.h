#pragma once
// The load and save screen and its twin for the end of a race inside an event: eight items
// stacked down the screen (save the event, load one, delete one, save the last replay, watch a
// replay of either kind, delete one, leave).
#include <cstdint>

#include "host/runtime/cpu_state.h"

constexpr uint32_t kScrLoadSave = 0x42C498;        // eax = mode (0 options hub, 1 race session); eax = 0
constexpr uint32_t kScrLoadSaveSeries = 0x42D894;  // eax = mode; eax = 0

// The screen's data in the program image.
constexpr uint32_t kLoadSaveAnchors[2][2] = {{0x429218, 0x429228}, {0x4291F8, 0x429208}};  // [language] x, y
constexpr uint32_t kLoadSaveSeriesAnchors[2][2] = {{0x429258, 0x429268}, {0x429238, 0x429248}};
constexpr uint32_t kLoadSaveActions = 0x42C478, kLoadSaveSeriesActions = 0x42D874;  // 8 code addresses
// The actions' code addresses the tables hold.
constexpr uint32_t kLoadSaveActionCode[7] = {0x42D07E, 0x42D00D, 0x42D103, 0x42D171, 0x42D1F6, 0x42D447, 0x42D4B2};
constexpr uint32_t kLoadSaveSeriesActionCode[7] = {0x42E3DE, 0x42E34B, 0x42E46E, 0x42E4EC,
                                                   0x42E57C, 0x42E7B0, 0x42E82B};
constexpr uint32_t kLoadSaveBackground = 0x4AF234;
constexpr uint32_t kLoadSaveHighlighted = 0x4AF23C;  // + 8k
constexpr uint32_t kLoadSavePlain0 = 0x4AF2A4, kLoadSavePlain1 = 0x4AF29C;  // items 2..7: 0x4AF29C + 8k
constexpr uint32_t kLoadSaveGreyed[4] = {0x4AF27C, 0x4AF284, 0x4AF28C, 0x4AF294};  // items 0, 1, 4, 5
constexpr uint32_t kLoadSavePalette = 0x4AF22C;
constexpr uint32_t kLoadSaveShapeSession = 0x4AF1DC, kLoadSaveCubeSession = 0x4AF1F0;  // mode 1
constexpr uint32_t kLoadSaveShapeHub = 0x4AF204, kLoadSaveCubeHub = 0x4AF218;          // other modes
// Words of the session's records the screen keeps across a replay.
constexpr uint32_t kLoadSaveMirrored = 0x4FBAD8, kLoadSaveRally = 0x4FBADC;
constexpr uint32_t kLoadSaveRaceConfigKept = 0x4FBAE0, kLoadSaveRaceConfigKeptBytes = 36;  // RaceConfig +804..+839
constexpr uint32_t kLoadSaveMuteFlag = 0x4C5CBE;                                    // i16
constexpr uint32_t kLoadSaveMutedVolume16 = 0x52B322, kLoadSaveMutedVolume32 = 0x52B326;
constexpr uint32_t kLoadSaveCompletion = 0x52B2D6;  // 9 x i16, the series' per-track completion words
constexpr uint32_t kLoadSaveTextBytes = 80;
constexpr uint32_t kLoadSaveIdleTicks = 12000;
constexpr uint32_t kLoadSaveRepeatTicks = 26;
constexpr uint32_t kLoadSaveCubeBytes = 32768;  // the colour table file: a ready inverse colour cube

void scr_load_save(GuestCpuState& c);
void scr_load_save_series(GuestCpuState& c);
