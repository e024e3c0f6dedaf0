#pragma once
// The race's own configuration (RaceConfig with its PlayerSetup blocks), the key bindings and
// player devices, the opponent ranks, the car-choice tables, and the small accessors and helpers
// around them.
//
// Register arguments (eax, edx, ...), result in eax; ebx, esi, edi and ebp kept.
#include <cstdint>

#include "host/runtime/cpu_state.h"
#include "host/runtime/guest_memory.h"
#include "game/link/session/link_session.h"

constexpr uint32_t kGameConfigureRace = 0x42702C;     // eax = PlayerSetup, edx = opponent copy
constexpr uint32_t kGameSetKeyBindings = 0x426DDC;
constexpr uint32_t kGameTranslateKeyLayout = 0x426B28;  // eax = key word; eax = word to look up
constexpr uint32_t kGameSetOpponentRanks = 0x42748C;
constexpr uint32_t kGameMapCarChoice = 0x426FEC;      // eax = 0..15; ax = entry
constexpr uint32_t kGameMapCarEntry = 0x42700C;
constexpr uint32_t kSeedRandom = 0x428FE0;            // eax = seed; eax = seed | 1
constexpr uint32_t kGameGetRaceMode = 0x4380C0;
constexpr uint32_t kGameGetTrackAndSegment = 0x4380C8;  // eax, edx = addresses of two int32
constexpr uint32_t kGameLowercaseString = 0x438090;     // eax = text

// RaceConfig (840 bytes) and its fields.
constexpr uint32_t kRaceConfig = 0x4FB7BC;
constexpr uint32_t kRaceConfigBytes = 840;
constexpr uint32_t kRcSegment = 2;
constexpr uint32_t kRcTrack = 6;
constexpr uint32_t kRcTrackName = 10;  // 10 bytes
constexpr uint32_t kRcTrackNameBytes = 10;
constexpr uint32_t kRcRaceType = 20;
constexpr uint32_t kRcLinked = 24;
constexpr uint32_t kRcFlags = 28;
constexpr uint32_t kRcRacingCars = 32;
constexpr uint32_t kRcPlayers = 36;
constexpr uint32_t kRcOpenRoadSolo = 40;
constexpr uint32_t kRcOpenRoadSix = 48;
constexpr uint32_t kRcSetting52 = 52;
constexpr uint32_t kRcTimeStamp = 56;
constexpr uint32_t kRcPlayerSetups = 60;  // 8 x 75
constexpr uint32_t kRcRanks = 660;        // 8 x i32
constexpr uint32_t kRcProfiles = 692;     // 9 x i32
constexpr uint32_t kRcCars = 728;         // 9 x i32
constexpr uint32_t kRcSpeedLevel = 768;
constexpr uint32_t kRcFlagsClear4 = 772;
constexpr uint32_t kRcLaps = 776;
constexpr uint32_t kRcSetting164 = 788;
constexpr uint32_t kRcSegmentChoice = 792;
constexpr uint32_t kRcWord796 = 796;
constexpr uint32_t kRcWord800 = 800;
constexpr uint32_t kRcTrackWords = 804;  // 9 x i32
constexpr uint32_t rc(uint32_t offset) { return kRaceConfig + offset; }
constexpr uint32_t kRaceType = 0x4FB7D0;    // RaceConfig +20
constexpr uint32_t kPlayerCount = 0x4FB7E0;  // RaceConfig +36
constexpr uint32_t kCarsInRace = 0x4FB7E8;  // RaceConfig +44: cars in the race, at most nine
constexpr uint32_t kSecondPlayerModel = 0x4FB84E;  // int32; 9 = no second player car
// The car the race camera and the HUD overlay follow: the local player at race start, changed by
// the view keys, the race step and the replay's panel. Force feedback, the contact sounds and the
// engine loops go with this car.
constexpr uint32_t kWatchedCarIndex = 0x4FBB04;
// The player whose controls this machine reads, whose results and set-up count; its car is the
// one drawn in detail (wheels, smoke, marks) and the dashboard's, whichever car the camera follows.
constexpr uint32_t kLocalPlayerIndex = 0x4FBB08;
constexpr uint32_t kRaceHosting = 0x4FBB0C;
constexpr uint32_t kMaxPlayers = 8;

// PlayerSetup (75 bytes).
constexpr uint32_t kPlayerSetupBytes = 75;
constexpr uint32_t kPsName = 2;  // 9 bytes
constexpr uint32_t kPsCar = 11;
constexpr uint32_t kPsSetting132 = 15;
constexpr uint32_t kPsSetting134Zero = 19;
constexpr uint32_t kPsSetting144Zero = 23;
constexpr uint32_t kPsWord27 = 27;
constexpr uint32_t kPsVolume31 = 31;
constexpr uint32_t kPsVolume35 = 35;
constexpr uint32_t kPsSoundDevice = 39;
constexpr uint32_t kPsSoundFlag = 43;
constexpr uint32_t kPsSound47 = 47;
constexpr uint32_t kPsDevices = 51;  // 12 bytes
constexpr uint32_t kPsWord63 = 63;
constexpr uint32_t kPsWord67 = 67;
constexpr uint32_t player_setup(uint32_t p) { return rc(kRcPlayerSetups) + kPlayerSetupBytes * p; }

// PlayerDevices, KeyBindings.
constexpr uint32_t kPlayerDevices = 0x4FB724;  // 8 x 12 bytes
constexpr uint32_t kPlayerDevicesBytes = 12;
constexpr uint32_t kKeyBindings = 0x4FB6DC;    // 10 x i32
constexpr uint32_t kKeyBindingsByte = 0x4FB788;

// Words outside the records.
constexpr uint32_t kRaceFlagsWord = 0x52B306;  // i32
constexpr uint32_t kPlayerWord30a = 0x52B30A;  // i32
constexpr uint32_t kSoundFlagWord = 0x52B30E;  // i16
constexpr uint32_t kMemFigureFirst = 0x4BAEC8;
constexpr uint32_t kMemFigureSecond = 0x4BAECC;
constexpr uint32_t kLowMemoryWord = 0x4B95AC;
constexpr uint32_t kPsCopy134 = 0x4BAFEC;
constexpr uint32_t kPsCopy144 = 0x4BAFE8;
constexpr uint32_t kConfigByteSource = 0x4AE1D4;
constexpr uint32_t kConfigByteTarget = 0x4FA040;
constexpr uint32_t kCarChoiceTable = 0x426620;  // 16 x i16
constexpr uint32_t kCarEntryTable = 0x426640;   // 16 x i16
constexpr uint32_t kSeriesPoints = 0x52B2B4;    // 8 x i16
constexpr uint32_t kTracksCompleted = 0x52B2D6;  // 9 x i16
constexpr uint32_t kRandomMultiplier = 0x4B9630;
constexpr uint32_t kRandomState = 0x4B9628;
constexpr uint32_t kRandomProduct = 0x4B962C;  // the last product of the generator

// One step of the race's random generator (seeded by seed_random): the product of the multiplier
// and the state is kept as the last product, its low 16 bits become the state; answers the product,
// whose bits 8..23 are the draw.
inline uint32_t game_random_step() {
  const uint32_t product = guest_r32(kRandomMultiplier) * guest_r32(kRandomState);
  guest_w32(kRandomProduct, product);
  guest_w32(kRandomState, product & 0xFFFFu);
  return product;
}

void game_configure_race(GuestCpuState& c);
void game_set_key_bindings(GuestCpuState& c);
void game_translate_key_layout(GuestCpuState& c);
void game_set_opponent_ranks(GuestCpuState& c);
void game_map_car_choice(GuestCpuState& c);
void game_map_car_entry(GuestCpuState& c);
void seed_random(GuestCpuState& c);
void game_get_race_mode(GuestCpuState& c);
void game_get_track_and_segment(GuestCpuState& c);
void game_lowercase_string(GuestCpuState& c);
