#pragma once
// What the key assignment screen calls and reads of the other components.
#include "game/controls/controls_joy.h"         // the joystick words, the calibration screen
#include "game/controls/controls_keys.h"        // key names, binding reader, clash check, MouseRoutines
#include "game/flow/flow_calls.h"               // call_regs
#include "game/flow/flow_config.h"              // ControlSettings, the language flag
#include "game/flow/flow_main.h"                // the race-event flag, the mouse
#include "game/frontend/fe_cursor.h"            // cursor, pointer poll, click feedback, noted position
#include "game/frontend/fe_keys.h"              // menu_read_key, key codes
#include "game/frontend/fe_loaders.h"           // fe_load_shape_file, fe_load_file
#include "game/frontend/fe_screen.h"            // palette, fades, mouse and MenuState
#include "game/frontend/fe_sound.h"             // fe_play_sound, the music
#include "game/frontend/fe_text.h"              // text colours and drawing
#include "game/lib/crt/crt_io.h"                // rt_sprintf
#include "game/lib/gfx/gfx_bitmap.h"            // bmp_create, bmp_destroy
#include "game/lib/gfx/gfx_colour_tables.h"     // the inverse colour cube
#include "game/lib/gfx/gfx_context.h"           // gfx_begin, gfx_begin_back
#include "game/lib/gfx/gfx_palette.h"           // pal_set_entries_6bit
#include "game/lib/gfx/gfx_present.h"           // gfx_present, the vertical blank
#include "game/lib/gfx/gfx_shape.h"             // shape_find and the shape drawers
#include "game/lib/sys/sys_mem.h"               // mem_free
#include "game/lib/sys/sys_tick.h"              // the deadline and the lap
#include "game/link/session/link_session.h"     // link_sync_race_settings, the host's barrier

// Bitmap header: its image, a shape record.
constexpr uint32_t kKeyScreenBitmapImage = 44;
