#pragma once
// Contracts of the services the menu screens call around their work: flushing the key ring, the
// audio page's menu key reader, the car options applied after a car choice, a full-screen movie,
// and the reset of a series. Each case runs the real routine with its callees stood in for.
#include <cstdint>

#include "tests/kit/contract_fake.h"

// key_flush: reads the key ring until it is empty; eax = 0; ebx, esi, edi and ebp kept.
extern const RoutineContract kKeyFlushContract;
void key_flush_answer(GuestCpuState& c);  // the ring's read index at its write index, eax = 0

// joy_read_menu_keys: with a joystick in use, reads it into the menu button and direction words
// and answers eax = 1 when either is non-zero; with none (or a failed read) both words 0 and eax 0.
// Every other register kept.
extern const RoutineContract kJoyReadMenuKeysContract;
void joy_read_menu_keys_none_answer(GuestCpuState& c);  // no joystick: the words 0, eax = 0

// wnd_put_key: (code, scan, extended) puts a key into the key ring under the input mutex, the
// oldest key given up when the ring is full; ebx, esi, edi and ebp kept, no register answered.
extern const RoutineContract kWndPutKeyContract;
void wnd_put_key_answer(GuestCpuState& c);  // the entry written, the ring's indices moved

// menu_read_key_audio: the general menu key reader without the function keys, with the screen
// capture hotkey; answers the key held in eax (0 none); every other register kept.
extern const RoutineContract kMenuReadKeyAudioContract;
void menu_read_key_audio_answer(GuestCpuState& c, uint32_t key);  // eax = key

// fe_apply_car_options: from the two car option tables by the car choice (+146), sets +144 (0 or
// 2) and +134 (1 or 2) and answers ax = the value of +134 (the high half of eax kept); every other
// register kept.
extern const RoutineContract kFeApplyCarOptionsContract;
void fe_apply_car_options_answer(GuestCpuState& c);

// fe_play_movie: eax = the movie's name; with the movies on, plays it full-screen at 320x200 between
// black pages and comes back to 640x480; answers eax = 1 either way; every other register kept.
extern const RoutineContract kFePlayMovieContract;
void fe_play_movie_answer(GuestCpuState& c);  // eax = 1

// race_reset_series: a new series: the control settings copied into the event save, the result
// records cleared (and the segment setting +138), the series points and the event tables zeroed,
// the racers' names (the player's, then the computer drivers'), the event word 0; eax = 0; every
// other register kept.
extern const RoutineContract kRaceResetSeriesContract;
void race_reset_series_answer(GuestCpuState& c);
