#pragma once
// The game's settings block (GameConfig, saved whole as the settings file), its defaults, and the
// folder table (PathTable) read from the paths file.
//
// Register-argument routines: no arguments, result in eax; ebx, esi, edi and ebp kept.
#include <cstdint>

#include "host/runtime/cpu_state.h"

// Entry addresses.
constexpr uint32_t kCfgLoadConfig = 0x42A010;     // eax = 0 read from the file, 1 defaults set
constexpr uint32_t kCfgDefaultConfig = 0x429278;
constexpr uint32_t kCfgSaveConfig = 0x42A504;
constexpr uint32_t kCfgLoadPaths = 0x42A188;

// GameConfig.
constexpr uint32_t kGameConfig = 0x524DF0;
constexpr uint32_t kGameConfigBytes = 24402;
constexpr uint32_t kPlayerName = 0x524DF0;  // 9 bytes
constexpr uint32_t kPlayerNameBytes = 9;
constexpr uint32_t kRaceSettings = 0x524DF9;
constexpr uint32_t kRaceSettingsBytes = 172;
constexpr uint32_t kTrackRecords = 0x524EA5;
constexpr uint32_t kTrackRecordsBytes = 2667;
constexpr uint32_t kTrackCount = 9;
constexpr uint32_t kLinkSettings = 0x52AC68;
constexpr uint32_t kLinkSettingsRecordBytes = 190;  // ControlSettings follows
constexpr uint32_t kControlSettings = 0x52AD26;  // 13 x i16
constexpr uint32_t kControlSettingsBytes = 26;
constexpr uint32_t kUnlockLevel = 0x52AD40;      // i16

// RaceSettings fields (offsets from kRaceSettings; i16 unless said).
constexpr uint32_t kRsEventName = 0;     // text, 50 bytes
constexpr uint32_t kRsReplayName = 50;   // text, 50 bytes
constexpr uint32_t kRsNameBytes = 50;
constexpr uint32_t kRsRaceType = 100;
constexpr uint32_t kRsSoundDevice = 104;
constexpr uint32_t kRsMusicOn = 106;
constexpr uint32_t kRsVolume108 = 108;
constexpr uint32_t kRsMusicVolume = 110;
constexpr uint32_t kRsVolume112 = 112;
constexpr uint32_t kRsSpeech114 = 114;
constexpr uint32_t kRsSound116 = 116;
constexpr uint32_t kRsResolution = 118;
constexpr uint32_t kRsLayout = 120;
constexpr uint32_t kRsViewSet = 122;
constexpr uint32_t kRsDetail = 124;
constexpr uint32_t kRsOption126 = 126;
constexpr uint32_t kRsPlainSky = 128;
constexpr uint32_t kRsNetworkGame = 130;
constexpr uint32_t kRsSetting132 = 132;
constexpr uint32_t kRsSetting134 = 134;
constexpr uint32_t kRsOpponentCar = 136;
constexpr uint32_t kRsSegment = 138;
constexpr uint32_t kRsTrack = 140;
constexpr uint32_t kRsSetting142 = 142;
constexpr uint32_t kRsSetting144 = 144;
constexpr uint32_t kRsCarChoice = 146;
constexpr uint32_t kRsSetting164 = 164;
constexpr uint32_t kRsReplayMode = 166;
constexpr uint32_t kRsLaps = 168;
constexpr uint32_t kRsSegmentChoice = 170;
constexpr uint32_t rs(uint32_t offset) { return kRaceSettings + offset; }

// TrackRecords fields (offsets from a track's record) and RecordEntry.
constexpr uint32_t kTrEntriesA = 0;      // 3 entries
constexpr uint32_t kTrEntriesB = 117;    // 3 entries
constexpr uint32_t kTrTopTen = 234;      // 3 tables of 10 entries
constexpr uint32_t kTrTopTenBytes = 390;
constexpr uint32_t kTrBest = 1404;       // one entry
constexpr uint32_t kTrSegmentA = 1443;   // int32[3]
constexpr uint32_t kTrSegmentB = 1455;   // int32[3]
constexpr uint32_t kTrSplits = 1467;     // 3 x int32[100]
constexpr uint32_t kTrSplitBytes = 400;
constexpr uint32_t kRecordEntryBytes = 39;
constexpr uint32_t kReName = 0;          // 15 bytes
constexpr uint32_t kReNameBytes = 15;
constexpr uint32_t kReCar = 15;
constexpr uint32_t kReSetting = 19;
constexpr uint32_t kReEntered = 23;
constexpr uint32_t kReTime = 27;
constexpr uint32_t kReSecond = 31;
constexpr uint32_t kReRaceType = 35;
constexpr uint32_t track_record(uint32_t track) { return kTrackRecords + kTrackRecordsBytes * track; }

// Game data the settings routines read.
constexpr uint32_t kCfgFileNameFormat = 0x4AEC34;  // %s: path entry 0
constexpr uint32_t kCfgBlockName = 0x4AEC44;
constexpr uint32_t kCfgPlayerNameSecond = 0x4AEC14;  // language flag set
constexpr uint32_t kCfgPlayerNameFirst = 0x4AEC1C;
constexpr uint32_t kCfgLinkText0 = 0x4AEC24;
constexpr uint32_t kCfgLinkText50 = 0x4AEC2C;
constexpr uint32_t kCfgLinkText110 = 0x4AEC30;
constexpr uint32_t kRecordDefaultRows = 0x4B9638;  // 243 rows of six text pointers
constexpr uint32_t kRecordDefaultRowBytes = 24;
constexpr uint32_t kRecordDefaultRowCount = 243;

// Session words the settings read.
constexpr uint32_t kLanguageFlag = 0x52B31C;  // i16: 0 = first language

// PathTable.
constexpr uint32_t kPathTable = 0x524198;
constexpr uint32_t kPathEntryBytes = 80;
constexpr uint32_t kPathEntries = 19;
constexpr uint32_t kPathTableBytes = kPathEntryBytes * kPathEntries;  // 1520
constexpr uint32_t path_entry(uint32_t k) { return kPathTable + kPathEntryBytes * k; }
constexpr uint32_t kPathsFileNameFormat = 0x4AEC4C;
constexpr uint32_t kPathsBlockName = 0x4AEE1C;
constexpr uint32_t kPathsNoDefaults = 0x4C5CCC;  // word: non-zero ends the program without the file

// Size of the local buffers file names are formatted into.
constexpr uint32_t kCfgNameBufferBytes = 256;

void cfg_load_config(GuestCpuState& c);
void cfg_default_config(GuestCpuState& c);
void cfg_save_config(GuestCpuState& c);
void cfg_load_paths(GuestCpuState& c);

// Checks the fields of the block that become table indexes, copy sizes or texts against their
// ranges; each bad one takes its default and is named in one log line. Returns how many were bad.
uint32_t cfg_check_loaded_fields(GuestCpuState& c);
// The same check of the index words of a RaceSettings block at `settings` (the block itself or a
// copy of it in a save); `file` names the file in the log lines.
uint32_t cfg_check_race_settings(uint32_t settings, const char* file);
// The same check of the three device kinds at the head of a ControlSettings block (or its copy in
// an event save): each indexes six-entry tables; a bad one becomes 0, the keyboard.
constexpr uint32_t kControlKindCount = 3, kControlKindValues = 6;
uint32_t cfg_check_control_kinds(uint32_t controls, const char* file);
// The unlock level word at `word` (0..2; an event record's +1390 brings one too): a bad value takes
// 0 with one log line. Answers 1 when it was bad.
uint32_t cfg_check_unlock_level(uint32_t word, const char* file);
