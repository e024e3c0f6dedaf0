#pragma once
// The race's sound-effect channels: 16 logical channels that remember the sound id and effect id
// they started, so that continuous effects are retuned in place and short effects are not cut
// off; the stop, mute and restore routines, the three effects that loop through the whole race,
// the race sound banks, and the game's bounded random number.
//
// Register arguments (eax, edx, ebx, ecx); every routine keeps the registers it does not answer in.
#include <cstdint>

#include "host/runtime/cpu_state.h"

constexpr uint32_t kSfxPlayOnChannel = 0x44404C;      // eax channel, ecx volume, edx effect, ebx pitch; stack pan (popped)
constexpr uint32_t kSfxStopChannel = 0x44432C;        // eax channel
constexpr uint32_t kSfxStopAllChannels = 0x443C34;
constexpr uint32_t kSfxStopChannelSounds = 0x44374C;
constexpr uint32_t kSfxClearChannels = 0x443B44;
constexpr uint32_t kSfxMuteAll = 0x443768;
constexpr uint32_t kSfxSilenceAll = 0x4437C8;
constexpr uint32_t kSfxUnmuteAll = 0x44379C;
constexpr uint32_t kSfxRestoreMusic = 0x4437F0;
constexpr uint32_t kSfxStartLoops = 0x443820;
constexpr uint32_t kSfxStopLoops = 0x44435C;
constexpr uint32_t kSfxResumeLoops = 0x444394;
constexpr uint32_t kSfxInitChannels = 0x443B64;
constexpr uint32_t kSfxLoadRaceBanks = 0x443924;
constexpr uint32_t kSfxLoadBank = 0x4438C8;           // eax path; eax = the block record
constexpr uint32_t kSfxFreeRaceBanks = 0x443BE0;
constexpr uint32_t kRandBelow = 0x443730;             // eax = n: eax = a random number in 0 .. n - 1
constexpr uint32_t kSfxEmpty = 0x44372C;

// EffectChannelTable: 16 entries {sound id, effect id}; both -1 when the channel is free.
constexpr uint32_t kSfxChannelTable = 0x50A4CC;
constexpr uint32_t kSfxChannelCount = 16;
constexpr uint32_t kSfxChannelBytes = 8;
constexpr uint32_t kSfxChannelSound = 0;
constexpr uint32_t kSfxChannelEffect = 4;
inline constexpr uint32_t sfx_channel_at(uint32_t n) { return kSfxChannelTable + kSfxChannelBytes * n; }

// The loop channel number (i16, game data).
constexpr uint32_t kSfxLoopChannelWord = 0x4BCB70;

// State words (int32).
constexpr uint32_t kSfxBankCount = 0x4BC6E8;
constexpr uint32_t kSfxMuted = 0x4BC6EC;
constexpr uint32_t kSfxLoopsRunning = 0x4BC6F0;
constexpr uint32_t kSfxBankSlots = 0x50A54C;    // int32 per loaded bank: its bank slot
constexpr uint32_t kSfxBankHandles = 0x50A564;  // int32 per loaded bank: its block record

// Bank name tables (game data in the code area).
constexpr uint32_t kSfxOwnCarBankNames = 0x443670;    // 12 name addresses by car model
constexpr uint32_t kSfxOtherCarBankNames = 0x4436A0;  // 12 entries of 8 bytes, a name address first
constexpr uint32_t kSfxOtherCarBankNameBytes = 8;
constexpr uint32_t kSfxTrackBankName = 0x443700;      // name address for every track but 7
constexpr uint32_t kSfxTrack7BankName = 0x443708;     // name address for track 7
constexpr uint32_t kSfxFixedBankName = 0x4B01F4;      // the name itself
constexpr uint32_t kSfxCarModels = 12;

// Effect ids with fixed uses.
constexpr int32_t kSfxEffectEngineLow = 1;
constexpr int32_t kSfxEffectEngineHigh = 2;
constexpr int32_t kSfxEffectSurface = 41;
constexpr uint32_t kSfxEngineHighChannel = 1;
constexpr uint32_t kSfxSurfaceChannel = 5;

void sfx_play_on_channel(GuestCpuState& c);
void sfx_stop_channel(GuestCpuState& c);
void sfx_stop_all_channels(GuestCpuState& c);
void sfx_stop_channel_sounds(GuestCpuState& c);
void sfx_clear_channels(GuestCpuState& c);
void sfx_mute_all(GuestCpuState& c);
void sfx_silence_all(GuestCpuState& c);
void sfx_unmute_all(GuestCpuState& c);
void sfx_restore_music(GuestCpuState& c);
void sfx_start_loops(GuestCpuState& c);
void sfx_stop_loops(GuestCpuState& c);
void sfx_resume_loops(GuestCpuState& c);
void sfx_init_channels(GuestCpuState& c);
void sfx_load_race_banks(GuestCpuState& c);
void sfx_load_bank(GuestCpuState& c);
void sfx_free_race_banks(GuestCpuState& c);
void rand_below(GuestCpuState& c);
void sfx_empty(GuestCpuState& c);
