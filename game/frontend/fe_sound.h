#pragma once
// The front end's music, effects and speech: the menu music streamed from its file into the audio
// library's one stream and kept fed from every wait loop, the front-end sound bank and its
// effects, spoken clips through the request queue, the opening of the sound device from the
// player's settings, and the mute key. Every service looks at the game's sound switches first and
// returns at once when its feature is off.
#include <cstdint>

#include "game/frontend/fe_loaders.h"      // kFePathFormat
#include "game/sound/movie/snd_movie.h"  // kMusicVoiceId
#include "host/runtime/cpu_state.h"

constexpr uint32_t kFeSoundOpen = 0x464304;
constexpr uint32_t kFeSoundsLoad = 0x4648DC;
constexpr uint32_t kFeSoundsFree = 0x4649C8;
constexpr uint32_t kFePlaySound = 0x46492C;          // eax = effect id; eax = sound id
constexpr uint32_t kFeSoundSetVolume = 0x4645D8;     // eax = volume
constexpr uint32_t kFeSoundStopHeld = 0x464980;
constexpr uint32_t kFeSoundHeldPlaying = 0x464994;   // eax = 0 while the held effect plays
constexpr uint32_t kFeEffectsVolume = 0x464670;
constexpr uint32_t kFeMovieVolume = 0x464698;
constexpr uint32_t kFeSoundMuteToggle = 0x464A68;
constexpr uint32_t kFeMusicStart = 0x464428;         // eax = music file name
constexpr uint32_t kFeMusicPrebuffer = 0x4640D0;     // eax = bytes queued, 0 when it gave up
constexpr uint32_t kFeMusicPump = 0x46417C;
constexpr uint32_t kFeMusicPumpRace = 0x464240;
constexpr uint32_t kFeMusicFadeOut = 0x4644F0;
constexpr uint32_t kFeMusicStopNow = 0x464534;
constexpr uint32_t kFeMusicFadeTo = 0x464604;        // eax = volume
constexpr uint32_t kFeMusicSetVolume = 0x46463C;     // eax = volume
constexpr uint32_t kFeMusicClose = 0x464568;
constexpr uint32_t kFeSpeechPlay = 0x464788;         // eax = clip file name
constexpr uint32_t kFeSpeechPlayPath = 0x4646CC;     // eax = clip path or name
constexpr uint32_t kFeSpeechStart = 0x464850;
constexpr uint32_t kFeSpeechStop = 0x46486C;
constexpr uint32_t kFeSpeechFree = 0x4648A8;

// Statics of the music and effects (the program image gives their first values).
constexpr uint32_t kFeMusicPlaying = 0x4C5CC6;   // i16: the stream voice has been started
constexpr uint32_t kFeMusicOpen = 0x4C5CC8;      // i16: a music file is open on the reader
constexpr uint32_t kFeCapNoStereo = 0x52B32A;    // i16: the opened device has no stereo

// The held effect: its last start is kept apart from the other effects.
constexpr uint32_t kFeHeldEffect = 74;
constexpr uint32_t kFeSpeechVoice = 4;           // both voices of the speech queue

// Front-end screen state words used by the sound services.
constexpr uint32_t kMenuMusicPath = 0x524798;        // 80 bytes
constexpr uint32_t kMenuMusicPathBytes = 80;
constexpr uint32_t kMenuHeldSoundId = 0x5247E8;      // sound id of the held effect's last start
constexpr uint32_t kMenuSoundBank = 0x5247EC;        // front-end bank number
constexpr uint32_t kMenuSoundBankBlock = 0x524804;   // memory block record of the bank file
constexpr uint32_t kMenuLastSoundId = 0x524808;      // sound id of the last other effect
// The music stream voice's sound id is kMusicVoiceId (the movie player shares it).
constexpr uint32_t kMenuMusicBlock = 0x52481C;       // last block taken from the music reader
constexpr uint32_t kMenuSpeechClip = 0x524828;       // data address of the loaded clip, 0 when none
constexpr uint32_t kMenuMusicReader = 0x524830;      // handle of the music streaming reader

// Game data read from the program file.
constexpr uint32_t kFeFormatFolderName = kFePathFormat;  // (folder, name): the loaders' path format
constexpr uint32_t kFeFormatName = 0x4B16B0;         // (name)
constexpr uint32_t kFeFormatBank = 0x4B16B4;         // (folder)
constexpr uint32_t kFeDeviceModes = 0x461F16;        // 3 x i16 format masks by device kind

// Buffer sizes of the music reader, by the small-buffer flag.
constexpr uint32_t kFeRingSmall = 102400, kFeRingLarge = 512000;
constexpr int32_t kFeStartSmall = 81920, kFeStartLarge = 409600;
constexpr uint32_t kFeReaderBlock = 2048, kFeReaderFlags = 32;
// The reader's value for a stream that has ended, passed on like a block.
constexpr uint32_t kFeStreamEnded = 0xFFFFFFFE;

void fe_sound_open(GuestCpuState& c);
void fe_sounds_load(GuestCpuState& c);
void fe_sounds_free(GuestCpuState& c);
void fe_play_sound(GuestCpuState& c);
void fe_sound_set_volume(GuestCpuState& c);
void fe_sound_stop_held(GuestCpuState& c);
void fe_sound_held_playing(GuestCpuState& c);
void fe_effects_volume(GuestCpuState& c);
void fe_movie_volume(GuestCpuState& c);
void fe_sound_mute_toggle(GuestCpuState& c);
void fe_music_start(GuestCpuState& c);
void fe_music_prebuffer(GuestCpuState& c);
void fe_music_pump(GuestCpuState& c);
void fe_music_pump_race(GuestCpuState& c);
void fe_music_fade_out(GuestCpuState& c);
void fe_music_stop_now(GuestCpuState& c);
void fe_music_fade_to(GuestCpuState& c);
void fe_music_set_volume(GuestCpuState& c);
void fe_music_close(GuestCpuState& c);
void fe_speech_play(GuestCpuState& c);
void fe_speech_play_path(GuestCpuState& c);
void fe_speech_start(GuestCpuState& c);
void fe_speech_stop(GuestCpuState& c);
void fe_speech_free(GuestCpuState& c);
