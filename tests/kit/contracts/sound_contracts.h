#pragma once
// Contracts of the sound effects' routines that other components' tests stand in for.
#include <cstdint>

#include "tests/kit/contract_fake.h"

// rand_below: eax = n; answers eax = (low 16 bits of the system random word) x n, shifted right
// 16 (arithmetic); every other register is kept. The fake answers as for the random word given.
extern const RoutineContract kRandBelowContract;
void rand_below_answer(GuestCpuState& c, uint32_t random_word);
// Answers `draw` as rand_below does for the smallest random word that gives it below the count
// asked for; fails the test on a draw rand_below cannot give for that count.
void rand_below_draw_answer(GuestCpuState& c, uint32_t draw);
// A rand_below fake that draws its `eax` field (set it again to script later draws).
FakeRoutine& rand_below_draw_fake(uint32_t draw);

// The positioned effects: registers as sfx_play_positioned takes them, two stack arguments
// (distance, angle) that the routine removes; every register but eax is kept. While the race is
// over (race phase 3) they play nothing.
extern const RoutineContract kSfxPlayPositionedContract;
extern const RoutineContract kSfxPlayContactContract;
extern const RoutineContract kSfxPlayCarEffectContract;

// snd_play_menu_music: no arguments; clears the music's small-buffer flag and starts a menu piece
// chosen by the music setting (RaceSettings +106); with the setting at 0 (no music) or past 15 it
// plays nothing. Every register kept. The answer is that of no music.
extern const RoutineContract kSndPlayMenuMusicContract;
void snd_play_menu_music_silent_answer(GuestCpuState& c);

// sfx_empty: eax = a start-light sound kind (0, 1 or 2); returns at once, every register kept.
extern const RoutineContract kSfxEmptyContract;

// sfx_mute_all: volume 0 for every channel's sound and the music, the mute flag set; sfx_unmute_all:
// the mute flag cleared, the music ramped back to the viewed player's music volume. Every register
// kept. The answers write the mute flag; the volumes are the mixer's and the music's own.
extern const RoutineContract kSfxMuteAllContract;
extern const RoutineContract kSfxUnmuteAllContract;
void sfx_mute_all_answer(GuestCpuState& c);
void sfx_unmute_all_answer(GuestCpuState& c);

// The looping engine effects, every register kept. sfx_start_loops: when effects are allowed (not
// a remote machine, or its sound flag set) and the loop channel is valid and free, effects 1, 2 and
// 41 start on the loop channel, channel 1 and channel 5, each recorded whatever the start answers.
// sfx_stop_loops: the loop channel and channels 5, 4 and 3 stopped and marked free, the
// loops-running flag 0. sfx_resume_loops: effect 1 again on the loop channel unless it holds it,
// effect 41 on channel 5, the loops-running flag 1 (and the force feedback's buffeting stopped
// when it is switched on). The start and resume answers are those of a machine whose sound is off
// (every start answered -1) and, for the resume, whose force feedback is off: they fail the test
// otherwise.
extern const RoutineContract kSfxStartLoopsContract;
extern const RoutineContract kSfxStopLoopsContract;
extern const RoutineContract kSfxResumeLoopsContract;
void sfx_start_loops_answer(GuestCpuState& c);
void sfx_stop_loops_answer(GuestCpuState& c);
void sfx_resume_loops_answer(GuestCpuState& c);

// sfx_source_angle_distance: eax = the address of a point (three int32 x, y, z), edx and ebx the
// addresses that receive its angle from the race camera's heading (24-bit turn) and its
// approximate distance (the largest axis plus a quarter of the others) from the camera; a negative
// camera heading gets a full turn added in the camera record itself. ecx, esi, edi and ebp kept.
// The answer takes the arctangent's true angle (as fx_atan2_24bit's contract answers).
extern const RoutineContract kSfxSourceAngleDistanceContract;
void sfx_source_angle_distance_answer(GuestCpuState& c);

// sfx_hear_car: eax = car number, edx = kind; while a heard-car period runs (countdown word not 0)
// nothing; otherwise a racing car's number makes car 1 the heard car with kind 1, any other number
// that car with kind edx, and the countdown becomes the game data's base plus rand_below of its
// range. No result; ebx, esi, edi and ebp kept. The answer takes `draw` as rand_below's answer
// (failing the test on a draw outside the range).
extern const RoutineContract kSfxHearCarContract;
void sfx_hear_car_answer(GuestCpuState& c, uint32_t draw = 0);

// sfx_stop_all_channels: every channel's sound stopped (those with an id) and every channel marked
// free; every register kept. The answer marks the channels free (the voices are the mixer's).
extern const RoutineContract kSfxStopAllChannelsContract;
void sfx_stop_all_channels_answer(GuestCpuState& c);

// sfx_silence_all: volume 0 for every channel's sound and for the music, the mute flag left as it
// is; sfx_restore_music: the music ramped back to the viewed player's music volume unless the
// sound is muted. Every register kept. The volumes are the mixer's and the music's own, so the
// stand-ins answer nothing.
extern const RoutineContract kSfxSilenceAllContract;
extern const RoutineContract kSfxRestoreMusicContract;

// The race's sound set-up and tear-down, every register kept. sfx_init_channels: on a remote
// machine without its sound flag the viewed player's effects volume becomes 0; then, when that
// volume is not 0, the music is ramped to the player's music volume and every channel marked
// free. sfx_load_race_banks: when the viewed player's sound flag (+43) is set, loads the car,
// track and fixed banks and starts the loops; the cases cover a player whose sound is off (nothing
// happens), and a stand-in that answers nothing goes beyond them otherwise. sfx_free_race_banks:
// every channel stopped and marked free, every loaded bank unregistered and its block freed, the
// bank count 0; the answer marks the channels free and the count 0 (the banks and blocks are the
// audio library's and the memory manager's).
extern const RoutineContract kSfxInitChannelsContract;
extern const RoutineContract kSfxLoadRaceBanksContract;
extern const RoutineContract kSfxFreeRaceBanksContract;
void sfx_init_channels_answer(GuestCpuState& c);
void sfx_free_race_banks_answer(GuestCpuState& c);
