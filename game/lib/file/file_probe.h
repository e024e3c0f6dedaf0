#pragma once
// The drive speed probe: times sequential 8 KB reads of a data file, as the streaming reader reads,
// and keeps the figures in words of the game's data; and the routine that stores fixed defaults.
// Stack arguments (caller removes them), result in eax, ebx, esi, edi and ebp kept.
#include <cstdint>

#include "host/runtime/cpu_state.h"

constexpr uint32_t kStreamProbeDriveSpeed = 0x48A690;  // name 1, name 2; eax = the rate word
constexpr uint32_t kStreamSetDefaultSpeed = 0x48A8A0;  // none; edx = 218

// Results (game data).
constexpr uint32_t kProbeTicksPer640k = 0x52EE48;  // int32: ticks 640 KB take, at least 1
constexpr uint32_t kProbeRate = 0x52EE4C;          // uint32: 0x3E80000 / the word above
constexpr uint32_t kProbeTicksPer512k = 0x4C7894;  // int32: ticks 512 KB take, limited
constexpr uint32_t kProbeBlockTicks = 0x4C7898;    // int32: ticks of one further 8 KB read, times 10
constexpr uint32_t kProbeFastDrive = 0x4F47CC;     // int32: set to 1 for a fast drive

// Game data: the buffer's block name and the message of a file too short to time.
constexpr uint32_t kProbeBufferName = 0x4B4554;
constexpr uint32_t kProbeMsgTooShort = 0x4B44F4;  // name, timed length, the least length

// Figures of the probe.
constexpr uint32_t kProbeReadBytes = 0x2000;
constexpr int32_t kProbeMaxTimed = 0x40000;
constexpr int32_t kProbeMinTimed = 20000;
constexpr uint32_t kProbeScale = 0xA0000;         // 640 KB
constexpr uint32_t kProbeRateScale = 0x3E80000;
constexpr int32_t kProbeSlowLimit = 218;          // the ticks word never says more
constexpr int32_t kProbeFastLimit = 162;          // this or less: a fast drive
constexpr int32_t kProbeFastValue = 1;
constexpr int32_t kProbeDefaultBlockTicks = 300;

void stream_probe_drive_speed(GuestCpuState& c);
void stream_set_default_speed(GuestCpuState& c);
