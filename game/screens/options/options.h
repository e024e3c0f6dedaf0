#pragma once
// The options screens: the options hub of Control Central, the audio settings screen, the session
// options menu of a running race event and the credits pages. Each runs its own loop on the
// game's main thread and returns to its caller; every register but eax is kept.
#include <cstdint>

#include "host/runtime/cpu_state.h"

// ---- entry addresses ----
constexpr uint32_t kScrOptions = 0x444BB0;          // eax = 0
constexpr uint32_t kScrAudioSettings = 0x4015DC;    // eax = caller code (0 hub, 1 session menu, 2 pause menu); eax = 0
constexpr uint32_t kScrSessionOptions = 0x403760;   // eax = 0 checkpoint menu, 1 finish menu; eax = 1
constexpr uint32_t kScrCredits = 0x4166E0;          // no result

void scr_options(GuestCpuState& c);
void scr_audio_settings(GuestCpuState& c);
void scr_session_options(GuestCpuState& c);
void scr_credits(GuestCpuState& c);

// The hub's menu key read, told apart by its return address.
constexpr uint32_t kSiteOptionsMenuKey = 0x4454C8;

// ---- the options hub's data in the program image ----
constexpr uint32_t kOptSpotX = 0x444AD0;            // 10 x i16
constexpr uint32_t kOptSpotY = 0x444AE4;            // 10 x i16
constexpr uint32_t kOptValueLit0 = 0x444AF8;        // 2 name pointers, by +142
constexpr uint32_t kOptValueLit1 = 0x444B00;        // 3, by +144
constexpr uint32_t kOptValueLit2 = 0x444B0C;        // 3, by +134
constexpr uint32_t kOptValuePlain0 = 0x444B18;
constexpr uint32_t kOptValuePlain1 = 0x444B20;
constexpr uint32_t kOptValuePlain2 = 0x444B2C;
constexpr uint32_t kOptShapeFile = 0x4B0284;
constexpr uint32_t kOptCubeFile = 0x4B0298;
constexpr uint32_t kOptPaletteShape = 0x4B02AC;
constexpr uint32_t kOptBackground = 0x4B02B4;
constexpr uint32_t kOptItemLit = 0x4B02BC;          // + 8k, k = 0..9
constexpr uint32_t kOptLinkOverlay = 0x4B030C;
constexpr uint32_t kOptItemPlain = 0x4B0314;        // + 8k
constexpr uint32_t kOptCreditsMusic = 0x4B0364;
constexpr uint32_t kOptItemCount = 10;

// ---- the audio settings screen's data ----
constexpr uint32_t kAudSpotX = 0x4014C0;            // 9 x i16
constexpr uint32_t kAudSpotY = 0x4014D2;            // 9 x i16
constexpr uint32_t kAudMusicTable = 0x4014E4;       // 16 name pointers, by +106
constexpr uint32_t kAudMusicTableBytes = 64;
constexpr uint32_t kAudModeLit = 0x401524;          // 3, by +104
constexpr uint32_t kAudSpeechLit = 0x401530;        // 2, by +114
constexpr uint32_t kAudRaceSoundLit = 0x401538;     // 2, by +116
constexpr uint32_t kAudModePlain = 0x401540;
constexpr uint32_t kAudSpeechPlain = 0x40154C;
constexpr uint32_t kAudRaceSoundPlain = 0x401554;
constexpr uint32_t kAudModeLocked = 0x40155C;       // 3, by +104
constexpr uint32_t kAudShapeFile = 0x4AD104;
constexpr uint32_t kAudCubeFile = 0x4AD118;
constexpr uint32_t kAudPaletteShape = 0x4AD12C;
constexpr uint32_t kAudBackground = 0x4AD134;
constexpr uint32_t kAudSliderBackLit[3] = {0x4AD13C, 0x4AD154, 0x4AD164};
constexpr uint32_t kAudSliderBackPlain[3] = {0x4AD144, 0x4AD15C, 0x4AD16C};
constexpr uint32_t kAudSliderBar = 0x4AD14C;
constexpr uint32_t kAudFrameLit = 0x4AD174;         // + 8k, k = 0..8
constexpr uint32_t kAudModeCover = 0x4AD1BC;
constexpr uint32_t kAudRaceSoundCover = 0x4AD1C4;
constexpr uint32_t kAudFramePlainTop[3] = {0x4AD1CC, 0x4AD1D4, 0x4AD1DC};  // rows 0..2
constexpr uint32_t kAudFramePlainLow = 0x4AD1E4;    // + 8k: rows 4..8
constexpr uint32_t kAudLinkMessagePattern = 0x4AD20C;  // second language, one character
constexpr uint32_t kAudLinkMessageFirst = 0x4AD244;
constexpr uint32_t kAudReopenSecond = 0x4AD274;
constexpr uint32_t kAudReopenFirst = 0x4AD288;
constexpr uint32_t kAudPauseMusic = 0x4AD29C;
constexpr uint32_t kAudLinkMessageCharacter = 132;
constexpr uint32_t kAudMessageBytes = 52;
constexpr uint32_t kAudRowCount = 9;
constexpr uint32_t kAudSliderWidth = 198, kAudSliderHeight = 29;
constexpr int32_t kAudSliderMax = 184, kAudVolumeMax = 127;
// The sliders' arithmetic (quotients toward zero): where a volume's bar ends, and the volume of a
// bar position (1 for position 1).
int32_t audio_slider_position(int32_t volume);
int32_t audio_slider_volume(int32_t position);

// ---- the session options menu's data ----
constexpr uint32_t kSesSpotX = 0x403700;            // 6 x i16
constexpr uint32_t kSesSpotY = 0x40370C;            // 6 x i16
constexpr uint32_t kSesShapeFile = 0x4AD2A8;
constexpr uint32_t kSesCubeFile = 0x4AD2BC;
constexpr uint32_t kSesPaletteShape = 0x4AD2D0;
constexpr uint32_t kSesBackground = 0x4AD2D8;
constexpr uint32_t kSesLinkCover = 0x4AD2E0;
constexpr uint32_t kSesItemLit = 0x4AD2E8;          // + 8i, i = 0..5
constexpr uint32_t kSesItemPlain = 0x4AD318;        // + 8i
constexpr uint32_t kSesItemCount = 6;

// ---- the credits' data ----
constexpr uint32_t kCreditsShapeFile = 0x4ADB48;
constexpr uint32_t kCreditsPaletteShape = 0x4ADB54;
constexpr uint32_t kCreditsPagePattern = 0x4ADB5C;  // one number: the page 1..5
constexpr uint32_t kCreditsPageNameBytes = 12;
constexpr uint32_t kCreditsPages = 5;
constexpr uint32_t kCreditsPageTicks = 1999;        // the page turns once the count is above this
