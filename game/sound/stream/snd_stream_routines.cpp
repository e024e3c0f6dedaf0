/*
 * Maps the guest addresses of the audio stream's routines to their host functions, so that calls
 * made by address, such as snd_stream_feed_block calling kSndStreamTakeHeader, have a function to
 * reach.
 */
#include "game/sound/stream/snd_stream.h"
#include "host/runtime/routine_table.h"

// The extern is needed: a const array at namespace scope would otherwise be local to this file.
extern const RoutineRow snd_stream_routines[] = {
    {kSndStreamOpen, snd_stream_open, "snd_stream_open"},
    {kSndStreamOpenVolume, snd_stream_open_volume, "snd_stream_open_volume"},
    {kSndStreamFeedBlock, snd_stream_feed_block, "snd_stream_feed_block"},
    {kSndStreamStart, snd_stream_start, "snd_stream_start"},
    {kSndStreamQuery, snd_stream_query, "snd_stream_query"},
    {kSndStreamState, snd_stream_state, "snd_stream_state"},
    {kSndStreamActive, snd_stream_active, "snd_stream_active"},
    {kSndStreamNextBlock, snd_stream_next_block, "snd_stream_next_block"},
    {kSndStreamFlush, snd_stream_flush, "snd_stream_flush"},
    {kSndStreamTakeHeader, snd_stream_take_header, "snd_stream_take_header"},
    {kSndStreamAppendBlock, snd_stream_append_block, "snd_stream_append_block"},
    {kSndStreamTakeLoopBlock, snd_stream_take_loop_block, "snd_stream_take_loop_block"},
    {kSndStreamTakeEndBlock, snd_stream_take_end_block, "snd_stream_take_end_block"},
};
// Follows the table by itself when a row is added or removed.
extern const size_t snd_stream_routine_count = sizeof snd_stream_routines / sizeof snd_stream_routines[0];
