// The track module's routine table.
#include "game/scene/scene_track.h"
#include "host/runtime/routine_table.h"

// Ties the guest entry addresses of the track code to their C++ functions, each row also carrying
// a text name. view_create reaches open_track through kOpenTrack, and view_teardown_race ends with
// track_close through kTrackClose, so those rows serve the start and end of a race. Two addresses,
// kTrackChunkSlot and kTrackChunkSlotAlt, share the function track_chunk_slot; their names differ
// so that the entries can be told apart. The art loaders declared in the same header, such as
// track_load_art, have no row here.
extern const RoutineRow scene_track_routines[] = {
    {kDecompressQfs, decompress_qfs, "decompress_qfs"},
    {kOpenTrack, open_track, "open_track"},
    {kTrackClose, track_close, "track_close"},
    {kTrackWaitChunk, track_wait_chunk, "track_wait_chunk"},
    {kTrackStreamWindow, track_stream_window, "track_stream_window"},
    {kTrackDecodeChunk, track_decode_chunk, "track_decode_chunk"},
    {kTrackChunkSlot, track_chunk_slot, "track_chunk_slot"},
    {kTrackChunkSlotAlt, track_chunk_slot, "track_chunk_slot_alt"},
    {kTrackSetName, track_set_name, "track_set_name"},
    {kTrackResetCachedChunks, track_reset_cached_chunks, "track_reset_cached_chunks"},
    {kTrackCopyChunkHeader, track_copy_chunk_header, "track_copy_chunk_header"},
    {kTrackCountObjects, track_count_objects, "track_count_objects"},
    {kTrackFileOpen, track_file_open, "track_file_open"},
    {kTrackFileClose, track_file_close, "track_file_close"},
    {kTrackRead, track_read, "track_read"},
    {kTrackReadRecordHeader, track_read_record_header, "track_read_record_header"},
    {kTrackSeekChunk, track_seek_chunk, "track_seek_chunk"},
    {kTrackCloseHandle, track_close_handle, "track_close_handle"},
    {kTrackFileReadExact, track_file_read_exact, "track_file_read_exact"},
    {kTrackFileSeek, track_file_seek, "track_file_seek"},
    {kTrackFindNode, track_find_node, "track_find_node"},
    {kTrackFindChunk, track_find_chunk, "track_find_chunk"},
    {kTrackDistanceSqXz, track_distance_sq_xz, "track_distance_sq_xz"},
    {kCamPlaceAtNode, cam_place_at_node, "cam_place_at_node"},
    {kCamApplyPendingPlacement, cam_apply_pending_placement, "cam_apply_pending_placement"},
    {kTrackUpdateForCamera, track_update_for_camera, "track_update_for_camera"},
    {kTrackBuildWindow, track_build_window, "track_build_window"},
    {kTrackEmitChunkPoints, track_emit_chunk_points, "track_emit_chunk_points"},
    {kTrackEmitFarPoints, track_emit_far_points, "track_emit_far_points"},
    {kTrackKindRecord, track_kind_record, "track_kind_record"},
    {kTrackCopyChunkPoints, track_copy_chunk_points, "track_copy_chunk_points"},
};
// Counts rows, not distinct functions: 31 here for 30 functions, since track_chunk_slot appears
// twice. A const at namespace scope is private to its file by default, so extern is what lets
// other files link to it.
extern const size_t scene_track_routine_count = sizeof scene_track_routines / sizeof scene_track_routines[0];
