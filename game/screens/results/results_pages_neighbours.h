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

// ---- the records bookkeeping (no arguments; every register but eax kept) ----
constexpr uint32_t kSortRaceResults = 0x45B6C8;             // ResultOrder
constexpr uint32_t kRaceViewedIsSeriesLeader = 0x45B73C;    // eax = 1 the local player leads
constexpr uint32_t kRaceRecordSegmentBests = 0x45BAD8;      // eax = mask: 1 best time, 2 top speed
constexpr uint32_t kRaceRecordTopTen = 0x45BE50;            // ax = row 0..9, 20 none
constexpr uint32_t kRaceRecordTopSpeed = 0x45C2D0;          // eax = 1 entered
constexpr uint32_t kRecordsNoRow = 20;
// ResultOrder: eight i32 racer slots by event total, the winner first.
constexpr uint32_t kRecordsResultOrder = 0x51DCCC;
// i16: 1 once a results page has announced something since the race summary page opened.
constexpr uint32_t kResultsSpeechFlag = 0x51DD14;

// ---- words of other components the pages read ----
constexpr uint32_t kRsSpeechSetting = 114;        // RaceSettings +114: i16, announcements on
constexpr uint32_t kCarNameTable = 0x4C5C84;      // string pointers, one per car choice
constexpr uint32_t kCarNameCount = 12;            // car choices 0..11 have a name
constexpr uint32_t kRacerOutFlags = kLinkOutFlags;    // 8 x i16: non-zero, the racer is out
constexpr uint32_t kLinkLeaveWord = kLinkHostBarrier; // i16: the pages leave when it holds 1
constexpr uint32_t kReversedVariant = rc(kRcWord800); // i32: the reversed variant is raced
