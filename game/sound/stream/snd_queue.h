#pragma once
// The sound request queue: sample headers played one after the other on one or two fixed voices,
// each started when the one before it has at most a given number of frames left; and the direct
// start of a sample header on a chosen voice.
#include <cstdint>

#include "host/runtime/cpu_state.h"

constexpr uint32_t kSndQueueStart = 0x492438;      // eax first voice, edx second voice, ebx volume
constexpr uint32_t kSndQueueAdd = 0x4924F8;        // eax header, edx overlap in 1/100 s
constexpr uint32_t kSndQueueStep = 0x492330;
constexpr uint32_t kSndQueueClear = 0x4923F8;
constexpr uint32_t kSndQueueSetVolume = 0x4924C8;  // eax volume
constexpr uint32_t kSndQueueStop = 0x4925B4;
constexpr uint32_t kSndPlayOnVoice = 0x4A4BD8;     // eax header, edx voice, ebx pan, ecx volume
constexpr uint32_t kSndStoreZero = 0x4923F0;       // eax address

constexpr uint32_t kSndQueueSetUp = 0x4C7B60;
constexpr uint32_t kSndQueueEntries = 0x4C7B64;  // 20 QueueEntry of 8 bytes
constexpr uint32_t kSndQueueEntryCount = 20;
constexpr uint32_t kSndQueueWrite = 0x4C7C04;
constexpr uint32_t kSndQueueRead = 0x4C7C08;
constexpr uint32_t kSndQueuePlay = 0x4C7C0C;
constexpr uint32_t kSndQueueVolume = 0x4C7C10;
constexpr uint32_t kSndQueueVoice1 = 0x4C7C14;
constexpr uint32_t kSndQueueVoice2 = 0x4C7C18;
constexpr uint32_t kSndQueueLastVoice = 0x4C7C1C;
constexpr uint32_t kSndQueuePrevId = 0x4C7C20;
constexpr uint32_t kSndQueueLastId = 0x4C7C24;

void snd_queue_start(GuestCpuState& c);
void snd_queue_add(GuestCpuState& c);
void snd_queue_step(GuestCpuState& c);
void snd_queue_clear(GuestCpuState& c);
void snd_queue_set_volume(GuestCpuState& c);
void snd_queue_stop(GuestCpuState& c);
void snd_play_on_voice(GuestCpuState& c);
void snd_store_zero(GuestCpuState& c);

// The body that the front end's speech stop runs (it has no entry of its own): stops both queue
// samples, empties the queue and clears the set-up flag.
void snd_queue_close_body(GuestCpuState& c, uint32_t return_address);
