#pragma once
// The music sequencer for CRDF songs: up to 4 tracks started together on voices of their own,
// whose volumes and pitches follow one level computed from a wandering position (moved toward
// section targets or random ones) and an intensity the game can push.
#include <cstdint>
#include <string>

#include "host/runtime/cpu_state.h"

constexpr uint32_t kSndSeqLoad = 0x4AB748;          // eax song
constexpr uint32_t kSndSeqPlay = 0x4AB860;          // eax master volume
constexpr uint32_t kSndSeqStop = 0x4AB94C;
constexpr uint32_t kSndSeqUnload = 0x4AB72C;
constexpr uint32_t kSndSeqSetVolume = 0x4AB844;     // eax volume
constexpr uint32_t kSndSeqSetIntensity = 0x4AB70C;  // eax goal
constexpr uint32_t kSndSeqTick = 0x4AB480;
constexpr uint32_t kSndSeqUpdateTracks = 0x4AB13C;
constexpr uint32_t kSndSeqNextTarget = 0x4AB2AC;
constexpr uint32_t kSndSeqPlaySection = 0x4AB644;   // eax section

// MusicSequencer.
constexpr uint32_t kSeqState = 0x4F6CA4;  // 0 idle, 1 loaded, 2 playing, 3 resumable
constexpr uint32_t kSeqMaster = 0x4F6CA8;
constexpr uint32_t kSeqGoal = 0x4F6CAC;
constexpr uint32_t kSeqSub = 0x4F6CB0;
constexpr uint32_t kSeqSection = 0x4F6CB4;
constexpr uint32_t kSeqRampStep = 0x4F6CB8;
constexpr uint32_t kSeqRampTarget = 0x4F6CBC;
constexpr uint32_t kSeqRampAcc = 0x4F6CC0;
constexpr uint32_t kSeqLastPitch = 0x4F6CC4;   // 4 int32
constexpr uint32_t kSeqLastVolume = 0x4F6CD4;  // 4 int32
constexpr uint32_t kSeqVolumeCurve = 0x4F6CE4; // 128 bytes (game data)
constexpr uint32_t kSeqTicks = 0x4F6D64;
constexpr uint32_t kSeqLastWhole = 0x530354;
constexpr uint32_t kSeqLastIntensity = 0x530358;
constexpr uint32_t kSeqLastLevel = 0x53035C;
constexpr uint32_t kSeqSong = 0x530360;  // the copy of the song's first 908 bytes
constexpr uint32_t kSeqIntensityTerm = 0x5306EC;
constexpr uint32_t kSeqSpeed = 0x5306F0;
constexpr uint32_t kSeqPositionTerm = 0x5306F4;

// CrdfSong fields.
constexpr uint32_t kCrdfMagic = 0x46445243;  // "CRDF"
constexpr uint32_t kCrdfHeadBytes = 908;
constexpr uint32_t kCrdfPositionWeight = 16;
constexpr uint32_t kCrdfIntensityWeight = 20;
constexpr uint32_t kCrdfPosition = 24;
constexpr uint32_t kCrdfIntensity = 28;
constexpr uint32_t kCrdfTarget = 32;
constexpr uint32_t kCrdfTracks = 36;
constexpr uint32_t kCrdfSections = 40;
constexpr uint32_t kCrdfRandomRange = 44;
constexpr uint32_t kCrdfWanderUp = 48;
constexpr uint32_t kCrdfWanderDown = 52;
constexpr uint32_t kCrdfFirstSection = 56;
constexpr uint32_t kCrdfTimes = 60;        // 8 pairs: approach, settle
constexpr uint32_t kCrdfTrackRecords = 124;
constexpr uint32_t kCrdfTrackBytes = 116;
constexpr uint32_t kCrdfTrackMax = 4;
constexpr uint32_t kCrdfSectionRecords = 588;
constexpr uint32_t kCrdfSectionBytes = 20;
constexpr uint32_t kCrdfSectionMax = 16;
constexpr uint32_t kCrdfTimePairs = 8;

// CrdfTrack fields (the first 30 bytes are a BankEntry).
constexpr uint32_t kTrackHeader = 40;  // SampleHeader
constexpr uint32_t kTrackId = 80;
constexpr uint32_t kTrackVolume = 84;
constexpr uint32_t kTrackPitch = 88;
constexpr uint32_t kTrackThreshold = 92;  // times 8
constexpr uint32_t kTrackLow = 100;
constexpr uint32_t kTrackHigh = 104;

// CrdfSection fields.
constexpr uint32_t kSectionEnabled = 0;
constexpr uint32_t kSectionLength = 4;
constexpr uint32_t kSectionEnd = 8;
constexpr uint32_t kSectionTimes = 12;
constexpr uint32_t kSectionCue = 16;

void snd_seq_load(GuestCpuState& c);
void snd_seq_play(GuestCpuState& c);
void snd_seq_stop(GuestCpuState& c);
void snd_seq_unload(GuestCpuState& c);
void snd_seq_set_volume(GuestCpuState& c);
void snd_seq_set_intensity(GuestCpuState& c);
void snd_seq_tick(GuestCpuState& c);
void snd_seq_update_tracks(GuestCpuState& c);
void snd_seq_next_target(GuestCpuState& c);
void snd_seq_play_section(GuestCpuState& c);

// Checks a song at `base` of `size` bytes before it is loaded: the head inside the file, each
// track's sample inside it and not marked as streamed, its values inside the volume curve, each
// enabled section naming one of the 8 time pairs. Answers why it is damaged, or an empty string.
std::string snd_song_check(uint32_t base, uint32_t size);
