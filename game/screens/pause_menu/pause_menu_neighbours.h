#pragma once
// What the in-race menu calls and reads of the other components.
#include "game/controls/controls_car_fields.h"      // the linked-race word
#include "game/controls/controls_drive.h"           // the race sound-off word
#include "game/controls/controls_ff.h"              // force effects
#include "game/controls/controls_keys.h"            // Num Lock, the key table, the mouse slots and area
#include "game/flow/flow_config.h"                  // RaceSettings, the language word
#include "game/flow/flow_main.h"                    // the front-end sound and mute words
#include "game/flow/flow_race_config.h"             // RaceConfig, PlayerSetup, the local player
#include "game/flow/flow_session.h"                 // the hi-res flag, the race view bytes, the event save block
#include "game/frontend/fe_cursor.h"                // the cursor, pointer poll and click feedback
#include "game/frontend/fe_keys.h"                  // the menu keys and the popups
#include "game/frontend/fe_loaders.h"               // file loads
#include "game/frontend/fe_palette.h"               // the dimming table
#include "game/frontend/fe_queries.h"               // the movable-memory query
#include "game/frontend/fe_screen.h"                // palettes, fades, mouse, the menu state
#include "game/frontend/fe_sound.h"                 // front-end sounds and music
#include "game/frontend/fe_text.h"                  // the text colours
#include "game/lib/crt/crt_io.h"                    // rt_sprintf
#include "game/lib/gfx/gfx_bitmap.h"                // bitmaps
#include "game/lib/gfx/gfx_colour_tables.h"         // the inverse colour cube
#include "game/lib/gfx/gfx_context.h"               // drawing targets
#include "game/lib/gfx/gfx_display.h"               // the display mode
#include "game/lib/gfx/gfx_palette.h"               // the 6-bit palette calls
#include "game/lib/gfx/gfx_present.h"               // present, vertical blank
#include "game/lib/gfx/gfx_shape.h"                 // shape lookup and drawing
#include "game/lib/gfx/gfx_text.h"                  // font_set
#include "game/lib/sys/sys_mem.h"                   // mem_free
#include "game/lib/sys/sys_start.h"                 // the built-in font
#include "game/lib/sys/sys_tick.h"                  // tick_lap
#include "game/link/session/link_session.h"         // link words, barriers, chat, settings exchange
#include "game/race/hud/hud_release.h"              // HUD release and reload
#include "game/race/hud/hud_setup.h"                // the best lap time
#include "game/race/hud/hud_state.h"                // the overlay flag, the full redraw request
#include "game/race/race_cars.h"                    // the car table, CarRecord
#include "game/race/race_cars_neighbours.h"         // the race order by track position
#include "game/race/race_main.h"                    // the timer hold, the menu words, the blink counter
#include "game/race/race_state.h"                   // the race mode word
#include "game/race/replay/replay.h"                // replay commands, the race state word
#include "game/scene/scene_camera.h"                // camera modes
#include "game/scene/scene_track.h"                 // the main camera
#include "game/scene/scene_view.h"                  // view state and layouts, the race frame bitmap
#include "game/screens/pause_menu/pause_menu_subscreens.h"
#include "game/sound/effects/sfx_channels.h"        // effect channels and loops
#include "game/sound/music/snd_music_choice.h"      // race music, the small-buffer flag
