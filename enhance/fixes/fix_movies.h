#pragma once
// MP4 movies in place of the game's own: VIDEO\<name>.mp4 beside the program plays instead of the
// game movie of that name, the credits movie ZCREDITS before the credits music, and on every
// other demo race of the title sequence one of the two attract movies ZREPLAY1 and ZREPLAY2. A
// fresh press of Enter, Space or Esc skips a movie.
#include <cstdint>
#include <string>

#include "devices/movie/movie_player.h"
#include "host/runtime/cpu_state.h"

// The MP4 player's operations; nullptr (the default) when the player is not available.
void fix_movie_set_ops(const MovieOps* ops);

// Plays one movie: -1 when it was not played (no player, an empty name, the file would not open),
// 0 when it played to its end or the program is quitting, 1 when a key skipped it.
int32_t fix_mp4_play(const char* name, const char* label);

// The movie name of a movie file path: after the last '/', '\' or ':', up to the first '.',
// at most 63 characters.
std::string fix_movie_name(const char* path);

void fix_play_movie(GuestCpuState& c);     // in place of the game's movie player
void fix_music_start(GuestCpuState& c);    // in place of the front end's music start
void fix_game_run_race(GuestCpuState& c);  // in place of the race launcher

// Calls of the race launcher made by the title sequence so far in this run.
uint32_t fix_attract_count();

void fix_movies_reset();  // tests
