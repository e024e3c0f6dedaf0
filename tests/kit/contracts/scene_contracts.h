#pragma once
// Contracts of the scene's view and camera routines that other components' tests stand in for.
#include <cstdint>

#include "tests/kit/contract_fake.h"

// view_clip_rect (eax x, edx y, ebx width, ecx height): gfx_set_clip (x, x + width, y,
// y + height); view_clip_screen: gfx_set_clip (0, the race screen's width, 0, its height). Every
// register kept. The answers make the same gfx_set_clip call.
extern const RoutineContract kViewClipRectContract;
extern const RoutineContract kViewClipScreenContract;
void view_clip_rect_answer(GuestCpuState& c);
void view_clip_screen_answer(GuestCpuState& c);

// track_clamp_draw_depth (eax a draw depth): the depth clamped to 8..60 becomes the draw depth
// request and the answer in eax; every other register kept.
extern const RoutineContract kTrackClampDrawDepthContract;
void track_clamp_draw_depth_answer(GuestCpuState& c);

// cam_target_usable: eax = car; eax = 1 when the car may be followed (its heading within 0x1E0000
// of its node's, the difference taken round the circle, and its roll and pitch at most 0x240000
// either way), else 0; every other register kept. The fake answers the word it is given.
extern const RoutineContract kCamTargetUsableContract;
void cam_target_usable_answer(GuestCpuState& c, bool usable);

// cam_align_to_track: no arguments; the main camera's heading (+120) becomes the heading of the
// main camera's node (+56, masked); every register kept.
extern const RoutineContract kCamAlignToTrackContract;
void cam_align_to_track_answer(GuestCpuState& c);

// track_find_node (eax a position, edx the address of a node index): the index walks to the node
// whose stretch to the next node has its middle nearest the position (measured across the ground),
// masked by the node mask; eax = 1 when the index changed or was masked, else 0; every other
// register kept. The fake is given the node the walk ends at (`nearest`).
extern const RoutineContract kTrackFindNodeContract;
void track_find_node_answer(GuestCpuState& c, uint32_t nearest);

// cam_set_placement (eax camera, edx car or 0, ebx mode): for a car, cam_attach (camera, the car's
// position +24, its angles +36, the car; stack: the mode, which cam_attach removes); for 0 nothing.
// Every register kept. The answer makes the same cam_attach call.
extern const RoutineContract kCamSetPlacementContract;
void cam_set_placement_answer(GuestCpuState& c);

// cam_set_mode (eax camera, edx mode; the address holds the widescreen hook wide_cam_set_mode, which
// outside a wide race view runs the routine itself): a mode 0..3, 10 or 11 whose target (+144) may not be
// followed becomes 13 (the camera's heading turned to the target's node); while the controls are
// held (a watcher, or the view moved off the finished player) 0 becomes 1 and 10 becomes 11, each
// also the requested mode (+4). Then the mode (+0) is set, +8 cleared, the full redraw requested,
// the mode row's view descriptor (+136) and the rear one (+140) taken, the refresh flag (+60) set,
// the row's +56 and transition (+60 of the row, camera +12) copied, the row's offset (+4) taken when
// it has no transition, the angle offsets cleared; the camera updated (cam_update) and the primary
// view's layout applied. Every register kept. The answer does the bookkeeping from the target's
// usability it is given and fails the test on a row with the alternative offset on a mode change;
// it neither updates the camera nor applies the layout.
extern const RoutineContract kCamSetModeContract;
void cam_set_mode_answer(GuestCpuState& c, bool usable);

// cam_pick_target (eax camera): picks the camera's next mode from its mode row and places the
// camera for it. While racing (race phase 1) the row's next racing mode (+36 while the local
// player's own car is watched and the view is its own, else +28) becomes the requested mode (+4):
// 4 and above (10 and 11 aside) place the main camera on the watched car (cam_set_placement), the
// others place this camera on it, unless the crash hold counts, which gives the requested mode back
// and ends the pick; then the watch latch is armed for mode 5 and cam_set_mode (camera, requested
// mode) runs. Every register kept. The answer covers the racing phase's modes other than the rival
// and pursuer watches and fails the test on any other state.
extern const RoutineContract kCamPickTargetContract;
void cam_pick_target_answer(GuestCpuState& c);

// view_select_set (eax set): v = min(set, 2); when v differs from the view set, the set becomes v
// and set_view_projection (the current camera's primary descriptor, its layout's window for v)
// runs. Every register kept. The answer does the same.
extern const RoutineContract kViewSelectSetContract;
void view_select_set_answer(GuestCpuState& c);

// view_next_layout: no arguments; when the current camera's layout names a next one (its +0 not
// negative), view_apply_layout (the primary descriptor, that layout, the view set). Every register
// kept. The answer makes the same call.
extern const RoutineContract kViewNextLayoutContract;
void view_next_layout_answer(GuestCpuState& c);

// track_reset_cached_chunks: no arguments; forgets the cached camera node and far chunk (both
// -1) and asks for a window rebuild (bit 0 of the main camera's refresh byte). Every register
// kept. The answer does the same.
extern const RoutineContract kTrackResetCachedChunksContract;
void track_reset_cached_chunks_answer(GuestCpuState& c);

// fxp_clear_pool (eax pool): every one of the pool's 100 particle lives (+1200) becomes -1 (free),
// through mem_fill_words, and the emission accumulator (+2404) and threshold (+2408) 0. Every
// register but eax kept. The answer writes the same words.
extern const RoutineContract kFxpClearPoolContract;
void fxp_clear_pool_answer(GuestCpuState& c);

// fxp_build_blend_table: no arguments; reads the palette (pal_get_entries_6bit, 256 entries) into
// the particle colours (blue, green, red scaled 255 / 63, then 0x80; the last entry's 0), frees a
// table left from before (mem_free), allocates the 65,536-byte blend table (mem_alloc) and fills
// entry 256 s + d with gfx_rgb_to_pixel of d's colour plus s's three quarters, each part at most
// 255. Every register but eax kept. The answer makes the same calls.
extern const RoutineContract kFxpBuildBlendTableContract;
void fxp_build_blend_table_answer(GuestCpuState& c);

// track_relocate_container (eax item): an item that does not start with the container tag
// 0x77777777 answers itself; a container (count at +4, count + 1 slots from +8) of two or more
// slots turns each slot's offset from the container into the address its item relocates to (a
// nested container its first slot), a zero slot taking the address the slot before it took (0
// for the first), and answers its first slot (+8); one of a single slot answers +8 and changes
// nothing. The callee-saved registers kept. The answer relocates the same way; it does not check
// the file's bounds, which the routine refuses a file over.
extern const RoutineContract kTrackRelocateContainerContract;
void track_relocate_container_answer(GuestCpuState& c);

// draw_race_frame: no arguments; one race frame (the camera, the streaming window and its draw
// depth, the mirror, the sky, the track and the road display, the dashboard or the HUD overlay, the
// frame's measures). Every register but eax kept. The answer keeps the frame's words for a frame
// drawn with the main camera in a view of its own (no first frame, no view change or layout to
// restore, no mirror, no debug readout, the full resolution): a pending draw depth becomes the
// drawn depth (the cached chunks forgotten), the depth following the frame rate when asked (one
// step toward the target rate, within 8..60), the dashboard in the in-car view or else the overlay
// (the dashboard-shown word), the view-change word cleared, and the ticks of the frame
// (tick_lap (0)). It draws nothing and fails the test on any other frame.
extern const RoutineContract kDrawRaceFrameContract;
void draw_race_frame_answer(GuestCpuState& c);

// view_reapply_layout: no arguments; when the current camera's primary descriptor holds a layout
// (its index not negative), view_apply_layout (that descriptor, the index, the view set). Every
// register kept. The answer makes the same call.
extern const RoutineContract kViewReapplyLayoutContract;
void view_reapply_layout_answer(GuestCpuState& c);

// view_draw_mirror (eax x, edx y): with the mirror shown and its bitmap made, shape_draw (the
// bitmap's image, x, y); nothing otherwise. Every register kept. The answer makes the same call.
extern const RoutineContract kViewDrawMirrorContract;
void view_draw_mirror_answer(GuestCpuState& c);

// view_get_state (eax where the layout offset goes, edx where the view set goes): the view set
// written at edx, the screen descriptor's layout less its default layout written at eax and
// answered in eax; every other register kept. The answer writes and answers the same.
extern const RoutineContract kViewGetStateContract;
void view_get_state_answer(GuestCpuState& c);

// view_set_screen_size (eax non-zero for 640 x 480, else 320 x 200; ecx the camera mode asked;
// one stack word, which it removes): the layout set = eax, the race screen's size and its copy,
// the two backdrop words 0, and ecx, edx, ebx, the stack word and the main camera's substitute
// mode kept in the view's words; every register kept. The answer writes the same words.
extern const RoutineContract kViewSetScreenSizeContract;
void view_set_screen_size_answer(GuestCpuState& c);

// track_set_name (eax name), at its hook extra_track_race_start: the name copied into the track
// name's 92-byte buffer, a longer one cut to 91 characters and its end; with no extra track chosen
// and the arcade mode off the hook first names the special rule's track "tr6"; every register
// kept. track_alloc_art_buffer: no arguments;
// mem_alloc (the art block's name, 1,451,008 bytes, 0) kept in the first art slot and answered in
// eax; ebx, esi, edi and ebp kept. The answers write and call the same.
extern const RoutineContract kTrackSetNameContract;
extern const RoutineContract kTrackAllocArtBufferContract;
void track_set_name_answer(GuestCpuState& c);
void track_alloc_art_buffer_answer(GuestCpuState& c);
