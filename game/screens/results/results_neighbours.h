#pragma once
// What the records bookkeeping, the race results page and the race-break menus use of the other
// components.
#include "game/controls/controls_keys.h"        // the MouseRoutines slots, mouse_set_area
#include "game/flow/flow_calls.h"               // call_eax, call_regs
#include "game/flow/flow_config.h"              // RaceSettings, TrackRecords, RecordEntry, the language flag
#include "game/flow/flow_main.h"                // sound on, the front-end mute and its saved volumes
#include "game/flow/flow_race_config.h"         // the local player's slot, the series points
#include "game/flow/flow_session.h"             // EventSave, the launcher, the last race end state, the splits
#include "game/frontend/fe_cursor.h"            // the cursor, pointer poll and click feedback
#include "game/frontend/fe_format.h"            // the time and speed formatters
#include "game/frontend/fe_keys.h"              // the menu key reader and the popups
#include "game/frontend/fe_loaders.h"           // fe_load_file, fe_load_shape_file
#include "game/frontend/fe_screen.h"            // MenuState, palettes and fades, the hit test
#include "game/frontend/fe_sound.h"             // effects, speech and music
#include "game/frontend/fe_text.h"              // text colours and drawing
#include "game/lib/crt/crt_io.h"                // rt_sprintf
#include "game/lib/gfx/gfx_bitmap.h"            // bmp_create, bmp_destroy
#include "game/lib/gfx/gfx_colour_tables.h"     // the inverse colour cube
#include "game/lib/gfx/gfx_context.h"           // gfx_begin, gfx_begin_back
#include "game/lib/gfx/gfx_display.h"           // disp_set_mode
#include "game/lib/gfx/gfx_palette.h"           // pal_set_entries_6bit
#include "game/lib/gfx/gfx_present.h"           // gfx_present, the vertical blank
#include "game/lib/gfx/gfx_shape.h"             // shape_find and the placed drawers
#include "game/lib/sys/sys_mem.h"               // mem_free
#include "game/lib/sys/sys_tick.h"              // the deadline and the lap
#include "game/link/session/link_session.h"     // the link words, sync, chat query and barrier
#include "game/pending/link_screens.h"          // the chat screen
#include "game/pending/race.h"                  // the timer tick counter
#include "game/race/race_results.h"             // RaceResult fields, ResultPlaces, the exclusion flags
#include "game/race/race_timing.h"              // CarTiming and its race points
#include "game/screens/control/control_words.h" // the bonus track word
#include "game/screens/results/results_entries.h"
#include "game/sound/music/snd_music_choice.h"  // snd_play_menu_music

// Bitmap header: its image, a shape record.
constexpr uint32_t kResultsBitmapImage = 44;
// Shape header: its palette kind byte, then from +16 the palette.
constexpr uint32_t kResultsShapePalette = 16;
// Effects: a highlight change, an accepted choice or a leave. Mouse buttons as the pointer poll
// reports them.
constexpr uint32_t kResultsSoundMove = 71, kResultsSoundAccept = 72;
constexpr uint32_t kResultsButtonLeft = 1, kResultsButtonRight = 2;
