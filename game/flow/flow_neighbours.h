#pragma once
// Routines and words of other components that the start-up, the outer loop, the settings, the
// race configuration, the launcher, the event driver and the saves use. Components that have
// landed are included; the others' entry addresses are named here until they define them.
#include <cstdint>

#include "game/frontend/fe_cursor.h"
#include "game/frontend/fe_palette.h"
#include "game/frontend/fe_sound.h"
#include "game/flow/game_entry.h"
#include "game/lib/crt/crt_io.h"
#include "game/lib/crt/crt_text.h"
#include "game/lib/file/file_layer.h"
#include "game/lib/file/file_probe.h"
#include "game/lib/sys/sys_debug_text.h"
#include "game/race/race_cars.h"  // kRaceChooseCars
#include "game/lib/sys/sys_diag.h"
#include "game/lib/sys/sys_fill.h"
#include "game/lib/sys/sys_mem.h"
#include "game/lib/sys/sys_start.h"
#include "game/lib/sys/sys_start_neighbours.h"
#include "game/lib/sys/sys_thread.h"
#include "game/lib/sys/sys_tick.h"
#include "game/controls/controls_drive.h"
#include "game/controls/controls_joy.h"
#include "game/race/race_results.h"  // results and series
#include "game/controls/controls_ff.h"
#include "game/controls/controls_keys.h"
#include "game/lib/gfx/gfx_bitmap.h"
#include "game/lib/gfx/gfx_present.h"
#include "game/lib/gfx/gfx_context.h"
#include "game/lib/gfx/gfx_palette.h"
#include "game/lib/gfx/gfx_colour_tables.h"
#include "game/frontend/fe_loaders.h"
#include "game/frontend/fe_screen.h"
#include "game/frontend/fe_text.h"
#include "game/pending/frontend.h"
#include "game/frontend/fe_entry.h"
#include "game/frontend/fe_queries.h"
#include "game/lib/gfx/gfx_shape.h"
#include "game/link/serial/serial_line.h"
#include "game/link/session/link_session.h"
#include "game/lib/r3d/r3d_raster.h"
#include "game/scene/scene_track.h"
#include "game/scene/scene_view.h"
#include "game/flow/flow_main.h"

// Graphics library.
#include "game/lib/gfx/gfx_pointer.h"  // cursor_init, the pointer sprite drawer word

// Controls.

// Sound.
#include "game/sound/music/snd_music_choice.h"  // snd_play_menu_music, snd_play_music_number

// Front-end toolkit.
#include "game/frontend/fe_keys.h"  // the key readers, the popups, fe_random_three
#include "game/frontend/fe_title.h"  // fe_play_movie, fe_show_picture, fe_title_sequence
#include "game/race/race_main.h"  // the race routine, pacing and race words

// Control Central and play mode screens.
#include "game/screens/control/control_words.h"

// Results, records and race-break menus.
#include "game/screens/results/results_entries.h"

// Link-play session and set-up screens.
#include "game/pending/link_screens.h"  // the network link screens (the flow passes ecx = 1, ebx = 0)

// Race control, HUD and replay.
#include "game/race/replay/replay.h"  // the replay file routines and the playback path
constexpr uint32_t kReplayLastFileName = 0x4AEE64;  // text: the recorder's last replay file

// Race scene.
#include "game/scene/scene_race.h"  // track_alloc_art_buffer
