#pragma once
// The sound system's start-up, shut-down and per-tick service, and its two outputs: the
// DirectSound primary buffer (kept locked while it plays and refilled at every tick up to 480
// frames ahead of its play cursor) and the wave-out device (five blocks refilled from its
// completion callback).
#include <cstdint>

#include "host/runtime/cpu_state.h"

// ---- start-up and service ----
constexpr uint32_t kSoundInit = 0x49212C;       // eax format mask (-1 = 3); eax capability mask or < 0
constexpr uint32_t kSoundShutdown = 0x4922B0;
constexpr uint32_t kSndIsOn = 0x492324;         // eax sound-on flag; keeps every other register
constexpr uint32_t kSndOnActivate = 0x4920F0;   // stack: activation state
constexpr uint32_t kSndTickService = 0x4A4AC0;

constexpr uint32_t kSndHookInstalled = 0x4C7B50;
constexpr uint32_t kSndOnFlag = 0x4C7B54;
constexpr uint32_t kSndActivationInstalled = 0x4C7B58;
constexpr uint32_t kSndExitRegistered = 0x4C7B5C;
constexpr uint32_t kSndOutputFormat = 0x52F140;
constexpr uint32_t kSndOutputKind = 0x52F144;  // 0 none, 1 DirectSound, 2 wave-out

constexpr uint32_t kSndOutputRate = 22050;

void sound_init(GuestCpuState& c);
void sound_shutdown(GuestCpuState& c);
void snd_is_on(GuestCpuState& c);
void snd_on_activate(GuestCpuState& c);
void snd_tick_service(GuestCpuState& c);

// ---- DirectSound output ----
constexpr uint32_t kSndDsProbe = 0x4A4290;
constexpr uint32_t kSndDsStart = 0x4A4334;  // eax format mask
constexpr uint32_t kSndDsStop = 0x4A45F0;
constexpr uint32_t kSndDsFill = 0x4A4668;

constexpr uint32_t kImportDirectSoundCreate = 0x5313C8;  // import slot

constexpr uint32_t kDsObject = 0x4F4864;
constexpr uint32_t kDsPrimary = 0x4F4868;
constexpr uint32_t kDsObjectMade = 0x4F486C;
constexpr uint32_t kDsPrimaryMade = 0x4F4870;
constexpr uint32_t kDsPlaying = 0x4F4874;
constexpr uint32_t kDsFrameBytes = 0x4F4878;
constexpr uint32_t kDsLastWritten = 0x4F487C;
constexpr uint32_t kDsWriteCursor = 0x530190;
constexpr uint32_t kDsBufferBytes = 0x530194;
constexpr uint32_t kDsBufferFrames = 0x530198;
constexpr uint32_t kDsLead = 0x53019C;
constexpr uint32_t kDsLocked = 0x5301A0;
constexpr uint32_t kDsLockedBytes = 0x5301A4;

constexpr uint32_t kDsLeadFrames = 480;
constexpr uint32_t kDsFillPiece = 512;

// COM method slots (byte offsets into the method tables).
constexpr uint32_t kDsMethodRelease = 8;
constexpr uint32_t kDsMethodCreateSoundBuffer = 12;
constexpr uint32_t kDsMethodGetCaps = 16;
constexpr uint32_t kDsMethodSetCooperativeLevel = 24;
constexpr uint32_t kDsbMethodGetCaps = 12;
constexpr uint32_t kDsbMethodGetCurrentPosition = 16;
constexpr uint32_t kDsbMethodLock = 44;
constexpr uint32_t kDsbMethodPlay = 48;
constexpr uint32_t kDsbMethodSetFormat = 56;
constexpr uint32_t kDsbMethodStop = 72;
constexpr uint32_t kDsbMethodUnlock = 76;

void snd_ds_probe(GuestCpuState& c);
void snd_ds_start(GuestCpuState& c);
void snd_ds_stop(GuestCpuState& c);
void snd_ds_fill(GuestCpuState& c);

// ---- wave-out output ----
constexpr uint32_t kSndWaveProbe = 0x4A4774;
constexpr uint32_t kSndWaveStart = 0x4A47C4;  // eax format mask
constexpr uint32_t kSndWaveStop = 0x4A49E8;
constexpr uint32_t kSndWaveDone = 0x4A4730;   // wave-out callback, removes its 20 bytes

constexpr uint32_t kImportGlobalAlloc = 0x531350;
constexpr uint32_t kImportGlobalFree = 0x531354;
constexpr uint32_t kImportGlobalLock = 0x531358;
constexpr uint32_t kImportGlobalUnlock = 0x531360;
constexpr uint32_t kImportWaveOutClose = 0x531428;
constexpr uint32_t kImportWaveOutGetDevCaps = 0x53142C;
constexpr uint32_t kImportWaveOutGetNumDevs = 0x531430;
constexpr uint32_t kImportWaveOutOpen = 0x531434;
constexpr uint32_t kImportWaveOutPrepareHeader = 0x531438;
constexpr uint32_t kImportWaveOutReset = 0x53143C;
constexpr uint32_t kImportWaveOutWrite = 0x531440;

constexpr uint32_t kWaveBlockFlags = 0x4F4880;  // 5 x 4 flag bytes
constexpr uint32_t kWaveOpen = 0x4F4894;
constexpr uint32_t kWaveQueued = 0x4F4898;
constexpr uint32_t kWaveHeaders = 0x5301B0;  // 5 dword header addresses
constexpr uint32_t kWaveDevice = 0x5301C4;
constexpr uint32_t kWaveBlocks = 5;
constexpr uint32_t kWaveBlockFrames = 1024;
constexpr uint32_t kWomDone = 0x3BD;

void snd_wave_probe(GuestCpuState& c);
void snd_wave_start(GuestCpuState& c);
void snd_wave_stop(GuestCpuState& c);
void snd_wave_done(GuestCpuState& c);
