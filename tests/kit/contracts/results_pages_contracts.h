#pragma once
// Contracts of the routines the results pages' tests stand in for: the records bookkeeping (not
// built yet: no cases), and the graphics, sound, pointer and key services of the front end, whose
// stand-ins record what the pages ask of them.
#include "tests/kit/contract_fake.h"

// The records bookkeeping: no arguments; every register but eax kept; eax the result. Not built
// yet: no cases, and not on the kit's list until they are.
extern const RoutineContract kSortRaceResultsContract;
extern const RoutineContract kRaceViewedIsSeriesLeaderContract;
extern const RoutineContract kRaceRecordSegmentBestsContract;
extern const RoutineContract kRaceRecordTopTenContract;
extern const RoutineContract kRaceRecordTopSpeedContract;

// The graphics library: stack arguments removed by the caller; ebx, esi, edi and ebp kept.
extern const RoutineContract kFontDrawStringAtContract;   // (text, x, y)
extern const RoutineContract kFontTextWidthContract;      // (text) -> eax width
extern const RoutineContract kShapeDrawPlacedContract;    // (shape)
extern const RoutineContract kShapeDrawKeyedPlacedContract;
extern const RoutineContract kGfxBeginContract;           // (bitmap)
extern const RoutineContract kGfxBeginBackContract;
extern const RoutineContract kGfxVblankSyncContract;
extern const RoutineContract kGfxPresentContract;
extern const RoutineContract kPalSetEntriesContract;      // (first, count, triplets)
extern const RoutineContract kPalSetEntries6bitContract;  // (first, count, triplets)
extern const RoutineContract kPalBuildInverseCubeContract;
extern const RoutineContract kPalFreeInverseCubeContract;
extern const RoutineContract kMemFreeContract;            // (block)
// The controls: the system pointer moved.
extern const RoutineContract kMouseMoveCursorContract;    // (x, y)

// The front-end toolkit: register arguments.
extern const RoutineContract kFeLoadShapeFileContract;    // eax name -> eax archive
extern const RoutineContract kFeLoadFileContract;         // eax name -> eax data
extern const RoutineContract kFeClearScreensContract;
extern const RoutineContract kFeFadeInContract;           // eax first, edx count, ebx palette
extern const RoutineContract kFeFadeOutContract;          // eax first, edx count
extern const RoutineContract kTextInitColoursContract;
extern const RoutineContract kTextDrawDirectContract;     // eax text, edx x, ebx y
extern const RoutineContract kFeMusicPrebufferContract;
extern const RoutineContract kFeMusicPumpContract;
extern const RoutineContract kFeSpeechPlayContract;       // eax clip name
extern const RoutineContract kFeSpeechStartContract;      // keeps every register
extern const RoutineContract kFeSpeechStopContract;
extern const RoutineContract kFeSpeechFreeContract;
extern const RoutineContract kFeCursorDrawContract;
extern const RoutineContract kFePointerPollContract;      // eax = the mouse buttons
extern const RoutineContract kFeClickFeedbackContract;
extern const RoutineContract kMenuReadKeyContract;        // eax = the key held, 0 none

// The click feedback's answer: 20 ticks go by, then the idle deadline is armed.
void results_pages_click_answer(GuestCpuState& c);
