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
