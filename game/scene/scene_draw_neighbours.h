#pragma once
// Routines and words of other components that the track drawing uses. Components that have
// landed are included; the others' entry addresses are named here until they define them.
#include <cstdint>

#include "game/lib/crt/crt_io.h"        // rt_sprintf, rt_fopen, rt_fclose
#include "game/lib/r3d/r3d.h"           // vectors, matrices and the projection
#include "game/lib/r3d/r3d_raster.h"    // raster_poly_outside_clip
#include "game/lib/sys/sys_util.h"      // mem_move
#include "game/pending/race.h"          // the race clock
#include "game/scene/scene_camera.h"
#include "game/scene/scene_draw.h"
#include "game/scene/scene_track.h"
#include "game/scene/scene_view.h"
#include "host/runtime/track_tables.h"  // the distance variant tables

// The distance variant tables by their use (written by the host's loader).
constexpr uint32_t kNearVariants = kTrackByteTableA;        // 512 bytes, by distance index
constexpr uint32_t kFarVariants = kTrackByteTableB;         // 256 bytes, by distance index / 4
constexpr uint32_t kObjectVariantsLate = kTrackByteTableC;  // 256 bytes: one-quad objects drawn in their node's step
constexpr uint32_t kObjectVariantsEarly = kTrackByteTableD; // 512 bytes: the others

// Track polygon routines (not built yet): the polygon routine table and its two sets.
constexpr uint32_t kPolySlotShapeQuad = 0, kPolySlotTexQuad = 1, kPolySlotTexTris = 2, kPolySlotShapeTris = 3;

// Track quad drawing with subdivision (not built yet): eax = texture, edx = u shift, ecx = u tile
// index, ebx = level; stack = v tile index, corner view-point pointers, screen quad, near depth
// (removed by the routine).

// Cars, tyre marks and object models by node (not built yet).
constexpr int32_t kSkidMarksAllCars = -999;

// Graphics library, memory manager, front-end palette and settings words the mirror uses.
#include "game/flow/flow_config.h"        // the race settings' track
#include "game/frontend/fe_palette.h"     // the race colour table
#include "game/lib/gfx/gfx_bitmap.h"      // bmp_create, the Bitmap image field
#include "game/lib/gfx/gfx_context.h"     // gfx_begin
#include "game/lib/gfx/gfx_shape.h"       // shape_find, shape_draw, shape_mirror
#include "game/lib/r3d/r3d_texmap.h"      // raster_draw_shape_tris
#include "game/lib/sys/sys_mem.h"         // mem_free
#include "game/scene/scene_backdrop.h"
#include "game/scene/scene_cars.h"
#include "game/race/hud/hud_frame.h"
constexpr uint32_t kMirrorFillGrey = kFeRaceColours + 0x30;   // RaceColourTable entry 32, 32, 32
constexpr uint32_t kMirrorFillGreen = kFeRaceColours + 0x0C;  // RaceColourTable entry 0, 32, 0

// Dashboard (not built yet): the mirror rectangle; eax, edx, ebx, ecx = addresses of left, top,
// right, bottom.
// Backdrop settings (not built yet): mirror every second panel texture.
