#pragma once
// What the network link screens and the chat call and read of the other components.
#include "game/controls/controls_joy.h"       // the joystick's menu keys
#include "game/controls/controls_keys.h"      // keys, the mouse routines and area
#include "game/flow/flow_calls.h"             // call_eax, call_regs
#include "game/flow/flow_config.h"            // the player name, RaceSettings, the language flag
#include "game/flow/flow_main.h"              // the remote start-up flag
#include "game/flow/flow_race_config.h"       // game_lowercase_string
#include "game/frontend/fe_cursor.h"          // the pointer, the cursor and click feedback
#include "game/frontend/fe_keys.h"            // menu_read_key
#include "game/frontend/fe_loaders.h"         // fe_load_shape_file
#include "game/frontend/fe_screen.h"          // palettes, fades, MenuState, the hit test
#include "game/frontend/fe_sound.h"           // sounds and music
#include "game/frontend/fe_text.h"            // the text colours and drawers
#include "game/lib/gfx/gfx_bitmap.h"          // bmp_create, bmp_destroy
#include "game/lib/gfx/gfx_colour_tables.h"   // the inverse colour cube
#include "game/lib/gfx/gfx_context.h"         // the drawing targets
#include "game/lib/gfx/gfx_palette.h"         // pal_set_entries
#include "game/lib/gfx/gfx_present.h"         // gfx_present, the vertical blank
#include "game/lib/gfx/gfx_shape.h"           // shapes
#include "game/lib/gfx/gfx_text.h"            // font_text_width
#include "game/lib/sys/sys_mem.h"             // mem_free
#include "game/lib/sys/sys_thread.h"          // the chat mutex
#include "game/lib/sys/sys_tick.h"            // the lap, the deadline, the service tick
#include "game/link/session/link_calls.h"     // the key the search captures
#include "game/link/session/link_session.h"   // the link words and routines
#include "host/runtime/routine.h"

// Bitmap header: its image, a shape record.
constexpr uint32_t kLinkBitmapImage = 44;
// ShapeHeader: width and height.
constexpr uint32_t kLinkShapeWidth = 4, kLinkShapeHeight = 6;
constexpr uint32_t kLinkIdleTicks = 12000;
constexpr uint32_t kLinkPaletteEntries = 256, kLinkPaletteBytes = 768;
constexpr uint32_t kLinkSoundMove = 71, kLinkSoundChoose = 72, kLinkSoundAnimation = 73;
constexpr uint32_t kLinkButtonLeft = 1, kLinkButtonRight = 2;
// Text colours of text_select_colour.
constexpr uint32_t kLinkBeige = 0, kLinkGold = 1, kLinkRed = 2;
