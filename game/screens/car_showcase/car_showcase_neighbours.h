#pragma once
// What the car showcase and the car information pages call and read of the other components, and
// the helpers both screens share.
#include <cstdint>
#include <initializer_list>

#include "game/controls/controls_keys.h"       // the mouse routine slots
#include "game/flow/flow_calls.h"              // call_eax, call_regs
#include "game/flow/flow_config.h"             // RaceSettings, the language flag, the folder table
#include "game/flow/flow_main.h"               // the movies flag
#include "game/frontend/fe_cursor.h"           // the cursor, pointer poll and click feedback
#include "game/frontend/fe_keys.h"             // the menu key reader and its codes
#include "game/frontend/fe_screen.h"           // fades, palettes, hot spots, the mouse, car options
#include "game/frontend/fe_sound.h"            // effects, music and speech
#include "game/frontend/fe_text.h"             // text_init_colours
#include "game/frontend/fe_title.h"            // fe_play_movie
#include "game/lib/crt/crt_io.h"               // rt_sprintf
#include "game/lib/crt/crt_text.h"             // rt_strcmp
#include "game/lib/gfx/gfx_bitmap.h"           // the bitmap's image
#include "game/lib/gfx/gfx_colour_tables.h"    // pal_build_inverse_cube
#include "game/lib/gfx/gfx_context.h"          // gfx_begin, gfx_begin_back
#include "game/lib/gfx/gfx_palette.h"          // pal_set_entries
#include "game/lib/gfx/gfx_present.h"          // gfx_present, the vertical blank
#include "game/lib/gfx/gfx_shape.h"            // shape_load, shape_find, the placed draws
#include "game/lib/sys/sys_mem.h"              // mem_free
#include "game/lib/sys/sys_tick.h"             // the deadline and the lap
#include "game/screens/car_showcase/car_showcase.h"
#include "host/runtime/log.h"
#include "host/runtime/routine.h"

namespace car_screens {

// An inclusive rectangle of the 640x480 menu space.
struct Spot {
  int16_t left, right, top, bottom;
};

// 1 when the mouse is inside `s` (fe_mouse_in_rect).
bool mouse_in(GuestCpuState& c, uint32_t caller, const Spot& s);

// Formats a name into the 40-byte name buffer with rt_sprintf. A name that does not fit the
// buffer is a logged stop naming it, before anything is written.
void format_name(GuestCpuState& c, uint32_t caller, uint32_t buffer, uint32_t pattern,
                 std::initializer_list<uint32_t> values);

// The car choice when it names one of the eight cars the screens have names for, else -1 after
// a log line naming the screen.
int32_t checked_car(const char* screen);

inline int16_t race_type() { return guest_rs16(rs(kRsRaceType)); }
inline int16_t track() { return guest_rs16(rs(kRsTrack)); }
inline int16_t car_choice() { return guest_rs16(rs(kRsCarChoice)); }
inline uint32_t menu_bitmap() { return guest_r32(kMenuScreenBitmap); }
inline bool pointer_visible() { return guest_r16(kMenuPointerVisible) != 0; }
inline int32_t table16(uint32_t table, uint32_t index) { return guest_rs16(table + 2 * index); }

}  // namespace car_screens
