#pragma once
// Contracts of the audio library's routines the menu screens call directly: a voice's volume and
// the race music chosen by the music setting. Both keep every register they do not answer.
#include <cstdint>

#include "tests/kit/contract_fake.h"

// snd_set_volume: eax = the sound id, edx = the volume (0..127). Answers eax = 0 with the voice's
// volume set, -1 when the id has no voice record, -12 for a volume past 127, -13 for a voice not
// playing; edx = the voice record (0 when none).
extern const RoutineContract kSndSetVolumeContract;
// The answer for a sound whose voice record is `record` (0: none).
void snd_set_volume_answer(GuestCpuState& c, uint32_t record);

// snd_play_race_music: by the music setting (+106): 0 (or outside 1..15) plays nothing; a chosen
// piece starts through the front end's music start. No register answered.
extern const RoutineContract kSndPlayRaceMusicContract;

// snd_play_music_number: by the music setting (+106) and the music number counter: a setting
// outside 0..15, or one whose choice is no music, plays nothing; otherwise the counter's piece
// (piece 5 excepted) starts through the front end's music start. No register answered.
extern const RoutineContract kSndPlayMusicNumberContract;

// The voice controls the front end's music and effects call, by sound id in eax; every register
// but those answered kept. snd_fade_volume (edx steps, ebx target volume): with a voice record,
// its fade set from its volume toward the target over the steps (at least 1), eax = 0; without,
// eax = -1; ebx = the record (0 when none). snd_stop: without a voice record eax = -1; with one the
// mixer channel stopped (and a stream's queue flushed), eax = 0; its answer covers a sound with no
// voice record and fails the test on any other. snd_check_playing: eax = 0 while the id plays, -1
// once it ended.
extern const RoutineContract kSndFadeVolumeContract;
extern const RoutineContract kSndStopContract;
extern const RoutineContract kSndCheckPlayingContract;
void snd_fade_volume_answer(GuestCpuState& c, uint32_t record);
void snd_stop_answer(GuestCpuState& c, uint32_t record);
void snd_check_playing_answer(GuestCpuState& c, bool playing);
