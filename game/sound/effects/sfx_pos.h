#pragma once
// Race sound positioning: pan from the angle between the camera's heading and a source, volume from
// an approximate distance (the largest axis plus a quarter of the others), a Doppler factor from
// how fast a car's distance to the camera changes, the positioned contact effects of the car code,
// and the watched car's tyre sounds.
//
// Angles are 24-bit turns (0x1000000 a full turn); distances are world units.
#include <cstdint>

#include "game/car/car_record.h"

#include "host/runtime/cpu_state.h"
#include "host/runtime/arith.h"

constexpr uint32_t kSfxPanFromAngle = 0x443C48;         // eax = angle; eax = pan 0..127
constexpr uint32_t kSfxVolumeFromDistance = 0x471FEC;   // eax = distance; eax = volume
constexpr uint32_t kSfxVolumeNear = 0x471FC0;           // eax = distance; eax = volume (short range)
constexpr uint32_t kSfxSourceAngleDistance = 0x472018;  // eax = point, edx = angle out, ebx = distance out
constexpr uint32_t kSfxSourceAngle = 0x4720EC;          // eax = point, ebx = angle out
constexpr uint32_t kSfxDopplerFactor = 0x472448;        // eax = car; eax = factor (256 unchanged)
constexpr uint32_t kSfxCarSpeedLevel = 0x4724DC;        // eax = car; eax = 0..64
// eax = channel (negative: chosen here), ecx = strength, edx = kind 1, ebx = kind 2; stack:
// distance, then angle (removed by the routine).
constexpr uint32_t kSfxPlayPositioned = 0x443EAC;
constexpr uint32_t kSfxPlayTyreEffect = 0x443F9C;
constexpr uint32_t kSfxPlayCarEffect = 0x444028;
constexpr uint32_t kSfxPlayContact = 0x443FC0;       // strength times 20
constexpr uint32_t kSfxPlayNearCarEffect = 0x444000;  // strength shifted right by 4
constexpr uint32_t kSfxContactEffect = 0x443C90;      // eax = channel, dl, bl = kinds; eax = effect
constexpr uint32_t kSfxStrengthEffect = 0x443DB8;     // eax = strength, dl, bl = kinds; eax = effect
constexpr uint32_t kSfxChannelPitch = 0x443E70;       // eax = channel, edx = effect, ebx = strength
// eax = channel, ecx = loudness 0..127, edx = effect, ebx = pitch; stack: angle (removed).
constexpr uint32_t kSfxPlayAtAngle = 0x444204;
constexpr uint32_t kSfxUpdateTyreSounds = 0x47217C;

// State of the positioning routines (int32).
constexpr uint32_t kSfxContactPitches = 0x4BC6F4;  // 16: remembered pitch of the contact effect by channel
constexpr uint32_t kSfxTyreKindOverride = 0x4C5F98;  // 0 or more: it and the next word are the tyre kinds
constexpr uint32_t kSfxTyreKindOverride2 = 0x4C5F9C;
constexpr uint32_t kCarStateRecords = 0x4FA9BC;      // 16-byte records indexed by car +1186
constexpr uint32_t kCarStateRecordBytes = 16;

// approx(a, b) of two magnitudes: the larger plus a quarter of the smaller.
inline int32_t sfx_approx(int32_t a, int32_t b) {
  return a >= b ? static_cast<int32_t>(static_cast<uint32_t>(a) + static_cast<uint32_t>(b >> 2))
                : static_cast<int32_t>(static_cast<uint32_t>(b) + static_cast<uint32_t>(a >> 2));
}
// The processor's absolute value (the most negative value stays as it is).

void sfx_pan_from_angle(GuestCpuState& c);
void sfx_volume_from_distance(GuestCpuState& c);
void sfx_volume_near(GuestCpuState& c);
void sfx_source_angle_distance(GuestCpuState& c);
void sfx_source_angle(GuestCpuState& c);
void sfx_doppler_factor(GuestCpuState& c);
void sfx_car_speed_level(GuestCpuState& c);
void sfx_play_positioned(GuestCpuState& c);
void sfx_play_tyre_effect(GuestCpuState& c);
void sfx_play_car_effect(GuestCpuState& c);
void sfx_play_contact(GuestCpuState& c);
void sfx_play_near_car_effect(GuestCpuState& c);
void sfx_contact_effect(GuestCpuState& c);
void sfx_strength_effect(GuestCpuState& c);
void sfx_channel_pitch(GuestCpuState& c);
void sfx_play_at_angle(GuestCpuState& c);
void sfx_update_tyre_sounds(GuestCpuState& c);
