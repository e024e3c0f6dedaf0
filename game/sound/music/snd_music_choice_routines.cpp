/*
 * Lists the three music choice routines by guest address, function and name; extern gives the
 * const table and its count external linkage.
 */
#include "game/sound/music/snd_music_choice.h"
#include "host/runtime/routine_table.h"

extern const RoutineRow snd_music_routines[] = {
    {kSndPlayMenuMusic, snd_play_menu_music, "snd_play_menu_music"},
    {kSndPlayRaceMusic, snd_play_race_music, "snd_play_race_music"},
    {kSndPlayMusicNumber, snd_play_music_number, "snd_play_music_number"},
};
extern const size_t snd_music_routine_count = sizeof snd_music_routines / sizeof snd_music_routines[0];
