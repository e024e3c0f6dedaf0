#pragma once
// What the race options screen calls and reads of the other components.
#include "game/controls/controls_keys.h"        // the MouseRoutines slots
#include "game/flow/flow_calls.h"               // call_regs
#include "game/flow/flow_config.h"              // RaceSettings
#include "game/flow/flow_main.h"                // the race-event flag
#include "game/frontend/fe_cursor.h"            // cursor, pointer poll, click feedback, noted position
#include "game/frontend/fe_keys.h"              // menu_read_key, the function-key flag, key codes
#include "game/frontend/fe_loaders.h"           // fe_load_shape_file, fe_load_file
#include "game/frontend/fe_screen.h"            // palette, fades, mouse and MenuState
#include "game/frontend/fe_sound.h"             // fe_play_sound, the music
#include "game/frontend/fe_text.h"              // text_init_colours
#include "game/lib/gfx/gfx_colour_tables.h"     // the inverse colour cube
#include "game/lib/gfx/gfx_context.h"           // gfx_begin, gfx_begin_back
#include "game/lib/gfx/gfx_present.h"           // gfx_present, the vertical blank
#include "game/lib/gfx/gfx_shape.h"             // shape_find, shape_draw_placed
#include "game/lib/sys/sys_mem.h"               // mem_free
#include "game/lib/sys/sys_tick.h"              // the deadline and the lap
#include "game/link/session/link_session.h"     // link_sync_race_settings, the host's barrier

// Bitmap header: its image, a shape record.
constexpr uint32_t kRaceOptionsBitmapImage = 44;
