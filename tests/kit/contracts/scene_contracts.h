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
