#pragma once
// What the options screens call and read of the other components.
#include "game/call_sites.h"                    // the credits music's call site
#include "game/controls/controls_keys.h"        // the mouse routine slots and position
#include "game/flow/flow_calls.h"               // call_regs, call_eax
#include "game/flow/flow_config.h"              // RaceSettings, cfg_save_config
#include "game/flow/flow_main.h"                // the event-running flag, the sound words
#include "game/flow/flow_race_config.h"         // the start-up sound word
#include "game/frontend/fe_colour_cube.h"       // the checked colour-cube load
#include "game/frontend/fe_cursor.h"            // cursor, pointer poll, click feedback
#include "game/frontend/fe_keys.h"              // the menu key readers, the message box
#include "game/frontend/fe_loaders.h"           // fe_load_shape_file
#include "game/frontend/fe_screen.h"            // MenuState, palettes, fades, the mouse
#include "game/frontend/fe_sound.h"             // front-end sounds and music
#include "game/frontend/fe_text.h"              // text_init_colours
#include "game/lib/crt/crt_io.h"                // rt_sprintf
#include "game/lib/gfx/gfx_bitmap.h"            // bmp_create, bmp_destroy
#include "game/lib/gfx/gfx_colour_tables.h"     // the inverse colour cube
#include "game/lib/gfx/gfx_context.h"           // gfx_begin, gfx_begin_back, gfx_set_clip
#include "game/lib/gfx/gfx_present.h"           // gfx_present, the vertical blank
#include "game/lib/gfx/gfx_shape.h"             // shape_find and the drawers
#include "game/lib/sys/sys_mem.h"               // mem_free
#include "game/lib/sys/sys_tick.h"              // the deadline, the lap, the counter
#include "game/link/session/link_session.h"     // the link words, link_sync_race_settings
#include "game/race/race_main.h"                // the screen tick count
#include "game/race/race_results_neighbours.h"  // the loaded-event word
#include "game/screens/control/control_words.h" // the car-per-track table
#include "game/screens/options/options_screens_called.h"
#include "game/sound/mixer/mixer.h"             // snd_set_volume
#include "game/sound/music/snd_music_choice.h"  // the music choosers

// Bitmap header: its image, a shape record.
constexpr uint32_t kOptBitmapImage = 44;
