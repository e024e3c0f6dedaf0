#pragma once
// The game's main routine and its start-up, the outer loop of title, play mode screen and
// Control Central, and the title picture.
//
// Register arguments; ebx, esi, edi and ebp kept.
#include <cstdint>

#include "game/flow/game_entry.h"
#include "host/runtime/cpu_state.h"

constexpr uint32_t kGameStartup = 0x4322F8;
constexpr uint32_t kOuterLoop = 0x4373C4;
constexpr uint32_t kGameTitlePicture = 0x4372E4;  // eax = picture mode; eax = 1, key, or 0

// The run-time's exit routine: its address is a data word of the game image.
constexpr uint32_t kFlowExitRoutineWord = 0x4C6F88;

// Session words set at start.
constexpr uint32_t kEventRunning = 0x52B302;     // i16: the event-running flag (an i32 write also clears the sound-on flag after it)
constexpr uint32_t kSoundOn = 0x52B304;          // i16
constexpr uint32_t kMovieSetting = 0x52B2FC;     // i16
constexpr uint32_t kRemoteFlag = 0x52B31E;       // i16
constexpr uint32_t kDeveloperFlag = 0x4B95BC;    // i32
constexpr uint32_t kClearedWord4c6284 = 0x4C6284;
constexpr uint32_t kSoundCapability = 0x52B32C;  // i16
constexpr uint32_t kMuteFlag = 0x4C5CBE;         // i16
constexpr uint32_t kMutedMusicVolume = 0x52B326;  // i32 kept while muted
constexpr uint32_t kMutedVolume = 0x52B322;      // i16 kept while muted
constexpr uint32_t kVolumeSetting = 0x524E65;    // RaceSettings +108
constexpr uint32_t kMusicVolumeSetting = 0x524E67;  // RaceSettings +110
constexpr uint32_t kMemInitResult = 0x4BAEC4;
constexpr uint32_t kMouseAvailable = 0x4BAEC0;   // i16
constexpr uint32_t kMainNameSource = 0x4AFAD8;   // 7 bytes copied over the program's name

// Messages and names (game data).
constexpr uint32_t kMsgLowMemoryFirst = 0x4AF558;    // %: kilobytes
constexpr uint32_t kMsgLowMemoryFirstTail = 0x4AF590;
constexpr uint32_t kMsgLowMemorySecond = 0x4AF4F0;   // %: kilobytes, 0x81
constexpr uint32_t kMsgLowMemorySecondTail = 0x4AF528;  // %: 0x81
constexpr uint32_t kMsgHeapSecond = 0x4AF5D0;        // %: kilobytes, 0x81, 0x81
constexpr uint32_t kMsgHeapFirst = 0x4AF638;
constexpr uint32_t kMsgNoScreen = 0x4AF6AC;
constexpr uint32_t kFrontEndFontName = 0x4AF778;
constexpr uint32_t kSpeedTestPattern = 0x4AF78C;     // %s: the movie folder
constexpr uint32_t kMsgNoSpeedFileSecond = 0x4AF798;
constexpr uint32_t kMsgNoSpeedFileFirst = 0x4AF7B0;
constexpr uint32_t kTitlePictureName = 0x4AFA30;
constexpr uint32_t kMsgLinkEndedSecond = 0x4AFA3C;
constexpr uint32_t kMsgLinkEndedFirst = 0x4AFA54;
constexpr uint32_t kMsgNoLinkSecond = 0x4AFA6C;
constexpr uint32_t kMsgNoLinkFirst = 0x4AFA90;
constexpr uint32_t kMsgQuitSecond = 0x4AFAAC;        // %: 0x81
constexpr uint32_t kMsgNamePrompt = 0x4AFAC4;        // also the first language's quit question

// Figures of the start-up.
constexpr int32_t kLeastAvailable = 7500000;
constexpr int32_t kHeapBudgetCap = 16000000;
constexpr uint32_t kHeapRecords = 650;
constexpr int32_t kLeastLargestFree = 5200000;
constexpr uint32_t kSecondLanguageMark = 0x81;
constexpr uint32_t kTitleTimeout = 500;
constexpr uint32_t kStartupWait = 100;

void game_main(GuestCpuState& c);
void game_startup(GuestCpuState& c);
void outer_loop(GuestCpuState& c);
void game_title_picture(GuestCpuState& c);

// A memory figure as the game's signed checks see it: above 2 GB it is the largest positive value.
uint32_t flow_memory_figure(uint32_t bytes);
