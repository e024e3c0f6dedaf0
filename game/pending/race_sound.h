#pragma once
// Entry addresses of the race sounds that more than one component calls, named here until the
// race sound component defines them (then they move there).
#include <cstdint>

constexpr uint32_t kSfxResumeLoops = 0x444394;
constexpr uint32_t kRandBelow = 0x443730;  // eax = n: eax = a random number in 0 .. n - 1

// The race's effect channels and engine channel, used by the positioned race sounds.
// eax = channel, ecx = volume, edx = effect, ebx = pitch; stack: pan (removed by the routine).
constexpr uint32_t kSfxPlayOnChannel = 0x44404C;
constexpr uint32_t kSfxStopChannel = 0x44432C;        // eax = channel
constexpr uint32_t kSfxEngineChannelOn = 0x4442EC;    // eax = distance, edx = angle, ebx = view value
constexpr uint32_t kSfxEngineChannelOff = 0x444324;
constexpr uint32_t kEffectChannelTable = 0x50A4CC;    // 16 x {sound id, effect id}
constexpr uint32_t kEffectChannelBytes = 8;
constexpr uint32_t kSfxLoopChannel = 0x4BCB70;        // int16: the loop channel number (game data)
constexpr uint32_t kSfxLoopsRunning = 0x4BC6F0;       // int32
constexpr uint32_t kSfxLoudnessCurve = 0x4BC76C;      // int32 x 129 (game data)
