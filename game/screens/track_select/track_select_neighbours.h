#pragma once
// What the track selection screen and the facts page call and read of the other components, and
// the helpers both screens share.
#include <cstdint>
#include <initializer_list>

#include "game/controls/controls_keys.h"     // the MouseRoutines slots
#include "game/flow/flow_calls.h"            // call_eax, call_regs
#include "game/flow/flow_config.h"           // RaceSettings, TrackRecords, the folders
#include "game/flow/flow_race_config.h"      // RaceConfig: the variant flags
#include "game/frontend/fe_cursor.h"         // cursor, pointer poll, click feedback
#include "game/frontend/fe_format.h"         // times and speeds, the km/h switch
#include "game/frontend/fe_keys.h"           // the menu-key reader and its codes
#include "game/frontend/fe_loaders.h"        // fe_load_file, fe_load_shape_file
#include "game/frontend/fe_screen.h"         // palettes, fades, hot spots, MenuState
#include "game/frontend/fe_sound.h"          // effects, music, speech
#include "game/frontend/fe_text.h"           // the menu texts
#include "game/lib/crt/crt_io.h"             // rt_sprintf
#include "game/lib/gfx/gfx_colour_tables.h"  // the inverse colour cube
#include "game/lib/gfx/gfx_context.h"        // gfx_begin, gfx_begin_back
#include "game/lib/gfx/gfx_palette.h"        // pal_set_entries
#include "game/lib/gfx/gfx_present.h"        // gfx_present, the vertical blank
#include "game/lib/gfx/gfx_shape.h"          // shape_load, shape_find, the shape drawers
#include "game/lib/sys/sys_mem.h"            // mem_free
#include "game/lib/sys/sys_tick.h"           // the deadline and the lap
#include "game/screens/control/control_words.h"  // the unlock words, the variant flags, the race type 3 cars
#include "game/screens/track_select/track_select.h"
#include "host/runtime/routine.h"

// Bitmap header: its image, a shape record.
constexpr uint32_t kTrackBitmapImage = 44;
// A palette shape: its kind byte, then 256 colours after the 16-byte header.
constexpr uint32_t kTrackShapeHeaderBytes = 16;

// Effects.
constexpr uint32_t kTrackSoundMove = 71, kTrackSoundAccept = 72;
constexpr uint16_t kTrackButtonLeft = 1, kTrackButtonRight = 2;

// Formats into a guest buffer of `bytes` with rt_sprintf; a text that would not fit (with its
// terminating zero) is a logged stop naming it, never a write past the buffer.
void track_format(GuestCpuState& c, uint32_t self, uint32_t buffer, uint32_t bytes, uint32_t pattern,
                  std::initializer_list<uint32_t> values);

// Sets the track in the race settings with what goes with it: in race type 3 the track's car, the
// opponent car 10 and the car options; the lap count of the race length choice.
void track_set_with_laps(GuestCpuState& c, uint32_t self, int16_t track);

// Loads the palette shape of a picture archive into `palette`, sets it on the display with the
// inverse colour cube built from it, and builds the text colours.
void track_palette_from(GuestCpuState& c, uint32_t self, uint32_t archive, uint32_t palette);

// Calls through a MouseRoutines slot.
inline void track_mouse_slot(GuestCpuState& c, uint32_t slot, uint32_t self) { call(c, guest_r32(slot), self); }

inline int16_t track_current() { return guest_rs16(rs(kRsTrack)); }
inline bool track_pointer_visible() { return guest_r16(kMenuPointerVisible) != 0; }
inline int16_t track_buttons() { return guest_rs16(kMenuMouseButtons); }
inline uint32_t track_menu_bitmap() { return guest_r32(kMenuScreenBitmap); }
