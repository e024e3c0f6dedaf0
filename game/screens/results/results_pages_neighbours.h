#pragma once
// What the results pages call and read of the other components. Components that have landed are
// included; the records bookkeeping's entries and words are named here until it defines them.
#include <cstdint>

#include "game/controls/controls_keys.h"     // the MouseRoutines slots
#include "game/flow/flow_config.h"           // RaceSettings, TrackRecords, RecordEntry, the language flag
#include "game/flow/flow_main.h"             // the sound switch
#include "game/flow/flow_race_config.h"      // the local player's slot, RaceConfig
#include "game/flow/flow_session.h"          // the last race end state
#include "game/frontend/fe_cursor.h"         // the cursor, pointer poll, click feedback
#include "game/frontend/fe_format.h"         // times, speeds, average speeds
#include "game/frontend/fe_keys.h"           // the menu key reader
#include "game/frontend/fe_loaders.h"        // the front-end file loaders
#include "game/frontend/fe_screen.h"         // MenuState, palettes, fades, hot spots
#include "game/frontend/fe_sound.h"          // effects, music, speech
#include "game/frontend/fe_text.h"           // the menu texts and colours
#include "game/lib/crt/crt_io.h"             // rt_sprintf
#include "game/lib/gfx/gfx_colour_tables.h"  // the inverse colour cube
#include "game/lib/gfx/gfx_context.h"        // gfx_begin, gfx_begin_back
#include "game/lib/gfx/gfx_palette.h"        // pal_set_entries
#include "game/lib/gfx/gfx_present.h"        // gfx_present, the vertical blank
#include "game/lib/gfx/gfx_shape.h"          // shape_find, the placed draws
#include "game/lib/sys/sys_mem.h"            // mem_free
#include "game/lib/sys/sys_tick.h"           // the deadline and the lap
#include "game/link/session/link_session.h"  // the link leave word, the racer out flags
#include "game/race/race_results.h"          // RaceResult, the standings words, EventSave fields
#include "game/race/race_timing.h"           // CarTiming
#include "game/screens/results/results_entries.h"  // the records bookkeeping, the pages

// ---- the records bookkeeping (its entries and words are named in results_entries.h) ----
constexpr uint32_t kRecordsNoRow = kRecordTopTenNone;
constexpr uint32_t kRecordsResultOrder = kRaceResultOrder;

// ---- words of other components the pages read ----
constexpr uint32_t kRsSpeechSetting = 114;        // RaceSettings +114: i16, announcements on
constexpr uint32_t kLinkLeaveWord = kLinkHostBarrier; // i16: the pages leave when it holds 1
constexpr uint32_t kReversedVariant = rc(kRcWord800); // i32: the reversed variant is raced
