#pragma once
// The watched car's continuous sounds: two engine samples cross-faded by the throttle and pitched
// by the revs, the road-surface loop, the side effect, the rare effect of track 5, the police
// warning beep, and the engine channel switched by the tyre routine.
#include <cstdint>

#include "game/car/car_record.h"

#include "host/runtime/cpu_state.h"

constexpr uint32_t kSfxUpdatePlayerEngine = 0x4723B8;
constexpr uint32_t kUpdateEngineSounds = 0x4444B8;   // eax car, edx angle, ebx distance
constexpr uint32_t kSfxWarningBeep = 0x444230;
constexpr uint32_t kSfxEngineChannelOn = 0x4442EC;   // eax distance, edx angle, ebx view value
constexpr uint32_t kSfxEngineChannelOff = 0x444324;

// State words (int32).
constexpr uint32_t kSfxBeepArmed = 0x4BCB74;
constexpr uint32_t kSfxBeepCountdown = 0x4BCB78;
constexpr uint32_t kSfxSurfacePitch = 0x4BCB7C;
constexpr uint32_t kSfxEnginePitch = 0x4BCB80;
constexpr uint32_t kSfxSmoothThrottle = 0x4BCB84;
constexpr uint32_t kSfxSurfaceRising = 0x4BCB88;
constexpr uint32_t kSfxSideLevel = 0x4BCB8C;
constexpr uint32_t kSfxSidePan = 0x4BCB90;

// Game data.
constexpr uint32_t kSfxBeepPeriods = 0x443710;     // 7 int32 by warning level
constexpr uint32_t kSfxLoudnessCurve = 0x4BC76C;   // 129 int32
constexpr uint32_t kSfxBandJumpTable = 0x44449C;   // 7 case addresses (track 5 speed bands)
constexpr uint32_t kSfxBandCases = 0x44470D;       // case k at + 7k
constexpr uint32_t kSfxBandCaseStride = 7;
inline constexpr int32_t kSfxBandVolumes[6] = {25, 30, 40, 50, 65, 75};

// Channels and effects of the engine sounds.
constexpr uint32_t kSfxSideChannel = 11;
constexpr uint32_t kSfxRareChannel = 15;
constexpr uint32_t kSfxRoadChannel = 4;
constexpr uint32_t kSfxEngineChannel = 14;
constexpr int32_t kSfxEffectEngineChannel = 3;
constexpr int32_t kSfxEffectSide = 62;
constexpr int32_t kSfxEffectSideTrack7 = 61;
constexpr int32_t kSfxEffectRare = 80;
constexpr int32_t kSfxEffectRoadBand = 33;
constexpr int32_t kSfxEffectBeep = 97;

constexpr uint32_t kSfxSpecPitchBase = 172;  // CarSpec: divisor base of the engine pitch

void sfx_update_player_engine(GuestCpuState& c);
void update_engine_sounds(GuestCpuState& c);
void sfx_warning_beep(GuestCpuState& c);
void sfx_engine_channel_on(GuestCpuState& c);
void sfx_engine_channel_off(GuestCpuState& c);

// The engine pitch for revs and the divisor base of the car data: revs * 127 / (base + 2000),
// lowered to 127. A divisor of 0 gives 127 for revs above 0 and 0 otherwise; a quotient outside
// 32 bits is taken at the nearest 32-bit value.
int32_t sfx_engine_pitch(int32_t revs, int32_t base);
