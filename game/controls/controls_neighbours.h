#pragma once
// Routines and words of other components that the controls call or read. Each constant is the
// guest entry (or data) address of the routine or word named beside it.
#include <cstdint>

#include "game/lib/crt/crt_io.h"
#include "game/lib/file/file_layer.h"
#include "game/lib/sys/sys_keyring.h"
#include "game/lib/sys/sys_mem.h"
#include "game/lib/sys/sys_thread.h"
#include "game/lib/sys/sys_tick.h"
#include "game/lib/sys/sys_tick_neighbours.h"
#include "game/lib/sys/sys_util.h"
#include "game/lib/sys/sys_wnd.h"
#include "game/lib/sys/sys_wnd_neighbours.h"
#include "game/lib/r3d/r3d.h"
#include "game/lib/gfx/gfx_context.h"
#include "game/lib/gfx/gfx_present.h"
#include "game/lib/gfx/gfx_palette.h"
#include "game/lib/gfx/gfx_colour_tables.h"
#include "game/lib/gfx/gfx_display.h"
#include "game/frontend/fe_loaders.h"
#include "game/frontend/fe_screen.h"
#include "game/frontend/fe_text.h"
#include "game/pending/frontend.h"
#include "game/frontend/fe_queries.h"
#include "game/lib/gfx/gfx_shape.h"
#include "game/link/session/link_session.h"
#include "game/flow/flow_config.h"
#include "game/flow/flow_session.h"
#include "game/flow/flow_main.h"
#include "game/pending/race.h"
#include "game/scene/scene_track.h"
#include "game/scene/scene_view.h"
#include "game/pending/race_sound.h"
#include "game/flow/flow_fixed.h"
#include "game/race/race_main.h"  // race rules and the timer tick
#include "game/scene/scene_draw.h"
#include "game/race/replay/vcr.h"  // replay_reset_mode

// Display and graphics library.
constexpr uint32_t kBitmapImage = 44;               // Bitmap: its image, a shape record

// The guest run-time's standard input stream record.
constexpr uint32_t kStdinStream = 0x4C6704;
constexpr uint32_t kStdinNext = 0;    // pointer to the next buffered character
constexpr uint32_t kStdinCount = 4;   // count of buffered characters
constexpr uint32_t kStdinFlags = 12;  // bit 2: end of stream or error

// Front-end toolkit.

// Game start-up and session flow.

// 3D library.

// Race control.

// Race scene: cameras, views, track depth.
constexpr uint32_t kTrackNodeX = 8, kTrackNodeZ = 16, kTrackNodeHeading = 24;  // heading: halfword
constexpr uint32_t kTrackNodeRoomLeft = 2, kTrackNodeRoomRight = 3;          // bytes, eighths

// Sound.

// Link-play session.
constexpr uint32_t kLinkCounterB = 0x4FB790;
