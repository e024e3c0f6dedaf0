#pragma once
// What Control Central's routines call and read of the other components.
#include "game/controls/controls_keys.h"        // key_code_to_scan, the held-key table
#include "game/flow/flow_config.h"              // RaceSettings, the unlock level
#include "game/flow/flow_race_config.h"         // the link master flag
#include "game/frontend/fe_keys.h"              // the popups
#include "game/frontend/fe_screen.h"            // fe_apply_car_options
#include "game/frontend/fe_sound.h"             // fe_play_sound
#include "game/lib/crt/crt_io.h"                // rt_sprintf
#include "game/lib/gfx/gfx_colour_tables.h"     // the inverse colour cube
#include "game/lib/sys/sys_mem.h"               // mem_free
#include "game/link/session/link_session.h"     // the link words, dropping players
#include "game/race/race_results.h"             // race_reset_series
#include "game/race/race_results_neighbours.h"  // the event word
#include "game/screens/control/control_words.h"

#include "game/controls/controls_car_fields.h"  // the linked-race word of RaceConfig
#include "game/frontend/fe_cursor.h"            // the cursor, pointer poll and click feedback
#include "game/frontend/fe_loaders.h"           // fe_load_shape_file
#include "game/lib/gfx/gfx_context.h"           // gfx_begin, gfx_begin_back
#include "game/lib/gfx/gfx_present.h"           // gfx_present, the vertical blank
#include "game/lib/gfx/gfx_shape.h"             // shape_find, shape_draw_placed
#include "game/lib/sys/sys_tick.h"              // the deadline and the lap
#include "game/pending/link_screens.h"          // the link screens

// Bitmap header: its image, a shape record.
constexpr uint32_t kControlBitmapImage = 44;
