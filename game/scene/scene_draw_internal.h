#pragma once
// What the track drawing's files share: register keeping and calls (the camera's), the near pull
// of view points along the chunk direction, the point buffers' accessors, and the checks of the
// track's object records before they are used as indexes.
#include <cstdint>

#include "game/scene/scene_camera_internal.h"
#include "game/scene/scene_draw_neighbours.h"
#include "game/scene/scene_track_internal.h"

namespace scene_draw {

using scene_camera::add;
using scene_camera::call_regs;
using scene_camera::neg;
using scene_camera::rd_vec;
using scene_camera::sar;
using scene_camera::sub;
using scene_camera::V3;
using scene_camera::wr_vec;

// Pulls a view point nearer than depth d along the chunk direction onto d: the 16.16 quotient
// q = (d - z) / dir.z (integer part, then the remainder's 16-bit fraction), x and y moved by the
// rounded products q x dir.x and q x dir.y. `site` names the routine in a divide error.
V3 draw_near_pull(V3 p, int32_t d, const V3& dir, uint32_t site);

// The current camera's chunk direction (ViewState).
inline V3 draw_chunk_direction() { return rd_vec(kChunkDirectionVector); }

// The near depth of the current view descriptor.
inline int32_t draw_near_depth() { return guest_rs32(guest_r32(kCurrentViewDescriptor) + kVdNearDepth); }

inline uint32_t draw_chunk_mask() { return guest_r32(kTsChunkMask); }
inline uint32_t draw_node_mask() { return guest_r32(kTsNodeMask); }
// Chunk c's TrackChunk entry (masked; an open road's numbers past the table read its last entry).
inline uint32_t draw_track_chunk(uint32_t c) {
  const uint32_t n = c & draw_chunk_mask();
  return kTrackChunks + kTrackChunkBytes * (n < kTrackMaxChunks ? n : kTrackMaxChunks - 1);
}

inline int32_t draw_object_key(uint32_t i) { return guest_rs32(guest_r32(kTrackFirstObjectPtr) + kTrackObjectBytes * i + kToNode); }

// Sets the walk clip rectangle from the current view's window.
void draw_set_walk_clip();

// Calls a slot of the polygon routine table with eax = texture, edx = points (and ebx).
void draw_poly_slot(GuestCpuState& c, uint32_t slot, uint32_t caller, uint32_t texture, uint32_t edx, uint32_t ebx = 0);

}  // namespace scene_draw
