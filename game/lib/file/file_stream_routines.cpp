/*
 * Ties each stream routine's constant to the host function that carries it out and to its name as
 * text, as plain data with a separate row count.
 */
#include "game/lib/file/file_stream.h"
#include "host/runtime/routine_table.h"

// A const object at namespace scope has internal linkage by default, so extern on the definition
// is what lets other source files refer to the table. The three parts of a row must name the same
// routine; a misspelt text still compiles.
extern const RoutineRow file_stream_routines[] = {
    {kStreamInit, stream_init, "stream_init"},
    {kStreamInitTolerant, stream_init_tolerant, "stream_init_tolerant"},
    {kStreamInitStrict, stream_init_strict, "stream_init_strict"},
    {kStreamCreate, stream_create, "stream_create"},
    {kStreamCreateTolerant, stream_create_tolerant, "stream_create_tolerant"},
    {kStreamStartReader, stream_start_reader, "stream_start_reader"},
    {kStreamShutdown, stream_shutdown, "stream_shutdown"},
    {kStreamCloseChannel, stream_close_channel, "stream_close_channel"},
    {kStreamQueueRequest, stream_queue_request, "stream_queue_request"},
    {kStreamQueueFile, stream_queue_file, "stream_queue_file"},
    {kStreamAppendFile, stream_append_file, "stream_append_file"},
    {kStreamResetFile, stream_reset_file, "stream_reset_file"},
    {kStreamQueueSeek, stream_queue_seek, "stream_queue_seek"},
    {kStreamAppendSeek, stream_append_seek, "stream_append_seek"},
    {kStreamResetSeek, stream_reset_seek, "stream_reset_seek"},
    {kStreamInitChannel, stream_init_channel, "stream_init_channel"},
    {kStreamOpenChannel, stream_open_channel, "stream_open_channel"},
    {kStreamThread, stream_thread, "stream_thread"},
    {kStreamReclaim, stream_reclaim, "stream_reclaim"},
    {kStreamFreeAtWrite, stream_free_at_write, "stream_free_at_write"},
    {kStreamSpaceToEnd, stream_space_to_end, "stream_space_to_end"},
    {kStreamFreeAtStart, stream_free_at_start, "stream_free_at_start"},
    {kStreamNextChunk, stream_next_chunk, "stream_next_chunk"},
    {kStreamReleaseChunk, stream_release_chunk, "stream_release_chunk"},
    {kStreamBytesReady, stream_bytes_ready, "stream_bytes_ready"},
    {kStreamBytesHeld, stream_bytes_held, "stream_bytes_held"},
    {kStreamTakeRequest, stream_take_request, "stream_take_request"},
};
// Computed here because the initialiser sets the array's bound: where only a declaration with
// empty brackets is visible, sizeof does not compile. Added or removed rows change the count by
// themselves.
extern const size_t file_stream_routine_count = sizeof file_stream_routines / sizeof file_stream_routines[0];
