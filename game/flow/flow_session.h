#pragma once
// The race session launcher (one race: configuration, seeds, controls, pacing, link handshake,
// replay mode, the race, the write-back of its options and results) and the race event driver
// (the races of one event with their results, standings, break menus and movies).
//
// Register arguments; ebx, esi, edi and ebp kept.
#include <cstdint>

#include "host/runtime/cpu_state.h"
#include "game/link/session/link_session.h"
#include "game/screens/control/control_words.h"  // the unlock words

constexpr uint32_t kGameRunRace = 0x4275F8;             // eax = argument count, edx = vector; eax = 1 or 0
constexpr uint32_t kGameExchangePlayerSetups = 0x4273D0;  // eax = the local PlayerSetup
constexpr uint32_t kGameRunRaceEvent = 0x427AE0;
constexpr uint32_t kGamePlayOutcomeMovie = 0x428610;
constexpr uint32_t kGamePlayEventEndMovie = 0x4283C4;   // eax = 0

// Words of the launcher.
constexpr uint32_t kRaceHighResolution = 0x4FA0C0;  // 16 bytes; the first i32 the flag
constexpr uint32_t kRaceLowResolution = 0x4B95B4;
constexpr uint32_t kOnRoadSurface = 0x4B95C0;
constexpr uint32_t kRaceLayoutByte = 0x4FB784;
constexpr uint32_t kRaceDetailByte = 0x4FB785;
constexpr uint32_t kRacePlainSkyByte = 0x4FB786;
constexpr uint32_t kRaceOptionByte787 = 0x4FB787;
constexpr uint32_t kRaceViewSetByte = 0x4FB789;
constexpr uint32_t kRaceHandshake = 0x4FA0F0;
constexpr uint32_t kRaceTrackWord = 0x4FA0EC;
constexpr uint32_t kEventDisplayCopy = 0x52B264;  // 5 x i16
constexpr uint32_t kRaceEndCopy = 0x52B2FE;       // i16
constexpr uint32_t kReplayPathPattern = 0x4AE1D8;  // %s%s: the replay folder, the replay name
constexpr uint32_t kTrackNamePrefix = 0x4AE1E0;    // 4 bytes
constexpr uint32_t kReplayStateEnd = 0x40;

// Words of the event driver.
constexpr uint32_t kEventSave = 0x52AD44;
constexpr uint32_t kEventSaveBytes = 1462;
constexpr uint32_t kRaceResultBytes = 149;
constexpr uint32_t kEsRaceSettings = 0x52B1EC;    // +1192
constexpr uint32_t kEsSegmentCounter = 0x52B276;  // +1330 (i16)
constexpr uint32_t kEsTrack = 0x52B278;           // +1332 (i16)
constexpr uint32_t kEsControlSettings = 0x52B298;  // +1364
constexpr uint32_t kEsBonusTrack = 0x52B2B2;      // +1390 (i16), just before the series points at +1392
constexpr uint32_t kEsTracksWon = 0x52B2C4;       // +1408, 9 x i16
constexpr uint32_t kEventRaceType = 0x52B2F8;     // i16
constexpr uint32_t kSegmentTimes = 0x4FA0D0;      // 3 x i32 (+97)
constexpr uint32_t kSegmentTotals = 0x4FA0DC;     // 3 x i32 (+101)
constexpr uint32_t kSplitTable = 0x4F9EA0;        // 100 x i32
constexpr uint32_t kTrackNameTable = 0x426660;       // 9 text addresses
constexpr uint32_t kEventSlot0Pattern = 0x4AE1E4;
constexpr uint32_t kEventSegmentPattern = 0x4AE1E8;  // %s%d: the track's text, the segment
constexpr uint32_t kOutcomePicture = 0x4AE25C;
constexpr uint32_t kOutcomeMovieSecond = 0x4AE268;   // %d
constexpr uint32_t kOutcomeMovieFirst = 0x4AE274;    // %d
constexpr uint32_t kEventEndPicture = 0x4AE1FC;
constexpr uint32_t kEventEndMovie = 0x4AE1F0;
constexpr uint32_t kTrackMovieJumpTable = 0x4283A4;  // 8 code addresses
constexpr uint32_t kTrackMovieNames[6] = {0x4AE208, 0x4AE214, 0x4AE220, 0x4AE22C, 0x4AE238, 0x4AE244};
constexpr uint32_t kCarMoviePattern = 0x4AE250;      // %d

// RaceResult fields.
constexpr uint32_t kRr93 = 93, kRr97 = 97, kRrTotal = 101, kRr105 = 105, kRr109 = 109;

void game_run_race(GuestCpuState& c);
void game_exchange_player_setups(GuestCpuState& c);
void game_run_race_event(GuestCpuState& c);
void game_play_outcome_movie(GuestCpuState& c);
void game_play_event_end_movie(GuestCpuState& c);

// True when a save or replay name (a guest text) can become a file name inside its folder: 1 to
// `max_chars` characters, no folder separator, drive letter, "..", wildcard, control character or
// device name.
bool flow_save_name_ok(uint32_t name, uint32_t max_chars);
