// The track drawing's routine table.
#include "game/scene/scene_draw.h"
#include "host/runtime/routine_table.h"

// Pairs the entry constant of each track drawing and visibility routine with the C++ function that
// carries it out and that function's name as text. The drawing code names its callees by these
// constants, not by the functions: walk_chunk_ring, for instance, passes kTrackDrawFarChunks to
// call_regs to have track_draw_far_chunks run. Constant, function and text in a row must therefore
// stay matched, since a swapped pair would still compile. The table holds constant data only and
// keeps no state between calls.
extern const RoutineRow scene_draw_routines[] = {
    {kTrackPrepareViewPoints, track_prepare_view_points, "track_prepare_view_points"},
    {kTrackProjectPoint, track_project_point, "track_project_point"},
    {kTrackClampDrawDepth, track_clamp_draw_depth, "track_clamp_draw_depth"},
    {kTrackAdjustDrawDepth, track_adjust_draw_depth, "track_adjust_draw_depth"},
    {kTrackApplyDrawDepth, track_apply_draw_depth, "track_apply_draw_depth"},
    {kTrackSetTargetRate, track_set_target_rate, "track_set_target_rate"},
    {kTrackSetAutoDepth, track_set_auto_depth, "track_set_auto_depth"},
    {kTrackMeasureFrameRate, track_measure_frame_rate, "track_measure_frame_rate"},
    {kTrackObjectsFindFirst, track_objects_find_first, "track_objects_find_first"},
    {kTrackObjectsBeginFrame, track_objects_begin_frame, "track_objects_begin_frame"},
    {kTrackDrawObject, track_draw_object, "track_draw_object"},
    {kTrackQuadXInRange, track_quad_x_in_range, "track_quad_x_in_range"},
    {kWalkChunkRing, walk_chunk_ring, "walk_chunk_ring"},
    {kTrackDrawFarChunks, track_draw_far_chunks, "track_draw_far_chunks"},
    {kTrackDrawSide, track_draw_side, "track_draw_side"},
    {kVisCountUncovered, vis_count_uncovered, "vis_count_uncovered"},
    {kVisBeginCounting, vis_begin_counting, "vis_begin_counting"},
    {kVisStop, vis_stop, "vis_stop"},
    {kVisReset, vis_reset, "vis_reset"},
    {kVisSelectBit, vis_select_bit, "vis_select_bit"},
    {kVisBeginPass, vis_begin_pass, "vis_begin_pass"},
    {kVisRecordItem, vis_record_item, "vis_record_item"},
    {kVisNextItem, vis_next_item, "vis_next_item"},
    {kVisOpenOutput, vis_open_output, "vis_open_output"},
    {kVisCloseOutput, vis_close_output, "vis_close_output"},
    {kVisSelectBitForNode, vis_select_bit_for_node, "vis_select_bit_for_node"},
    {kVisToggle, vis_toggle, "vis_toggle"},
    {kVisSkipObjectsBeyond, vis_skip_objects_beyond, "vis_skip_objects_beyond"},
    {kVisWalkFarChunks, vis_walk_far_chunks, "vis_walk_far_chunks"},
};
// Taken from the array itself, total bytes over the bytes of one row, so the 29 rows above give 29
// and an added row is counted without an edit here. The division has to stand after the full
// definition, where the array's size is known. A namespace-scope const is local to its source file
// by default; extern lets other files link to it.
extern const size_t scene_draw_routine_count = sizeof scene_draw_routines / sizeof scene_draw_routines[0];
