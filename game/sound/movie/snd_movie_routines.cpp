/*
 * Ties each guest address of the movie decoder and player to the host function that does its work
 * and to a name, so a routine called by address can be found; a new routine needs its row here.
 */
#include "game/sound/movie/snd_movie.h"
#include "host/runtime/routine_table.h"

// The extern is needed because a const object at namespace scope is otherwise private to its
// source file.
extern const RoutineRow snd_movie_routines[] = {
    {kTgvOpen, tgv_open, "tgv_open"},
    {kTgvDecodeFrame, tgv_decode_frame, "tgv_decode_frame"},
    {kTgvClose, tgv_close, "tgv_close"},
    {kTgvResetClock, tgv_reset_clock, "tgv_reset_clock"},
    {kTgvFrameRateMeter, tgv_frame_rate_meter, "tgv_frame_rate_meter"},
    {kTgvDecodeKey, tgv_decode_key, "tgv_decode_key"},
    {kTgvDecodeDelta, tgv_decode_delta, "tgv_decode_delta"},
    {kTgvUnpackSignedBits, tgv_unpack_signed_bits, "tgv_unpack_signed_bits"},
    {kTgvExpandColourBlocks, tgv_expand_colour_blocks, "tgv_expand_colour_blocks"},
    {kTgvUnpackBlockIndices, tgv_unpack_block_indices, "tgv_unpack_block_indices"},
    {kTgvBuildFrame, tgv_build_frame, "tgv_build_frame"},
    {kTgvPlayMovie, tgv_play_movie, "tgv_play_movie"},
    {kTgvMovieOpen, tgv_movie_open, "tgv_movie_open"},
    {kTgvMovieNextFrame, tgv_movie_next_frame, "tgv_movie_next_frame"},
    {kTgvMovieClose, tgv_movie_close, "tgv_movie_close"},
    {kTgvMovieRestart, tgv_movie_restart, "tgv_movie_restart"},
    {kTgvMovieClock, tgv_movie_clock, "tgv_movie_clock"},
};
// Worked out from the array, so it follows when rows are added or removed.
extern const size_t snd_movie_routine_count = sizeof snd_movie_routines / sizeof snd_movie_routines[0];
