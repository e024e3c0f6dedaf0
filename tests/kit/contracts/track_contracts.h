#pragma once
// Contracts of the toolkit, graphics, memory and loader routines that the track screens' tests
// stand in for. Each case runs the real routine with its own callees stood in for (or with the
// switch that makes it do nothing set), so the fake keeps and answers the registers it does.
#include "tests/kit/contract_fake.h"

// Drawing and presenting: they keep ebx, esi, edi and ebp and answer nothing the screens read.
extern const RoutineContract kGfxBeginContract;
extern const RoutineContract kGfxBeginBackContract;
extern const RoutineContract kGfxVblankSyncContract;
extern const RoutineContract kGfxPresentContract;
extern const RoutineContract kShapeDrawPlacedContract;
extern const RoutineContract kShapeDrawKeyedPlacedContract;
extern const RoutineContract kPalSetEntriesContract;
extern const RoutineContract kPalBuildInverseCubeContract;
extern const RoutineContract kPalFreeInverseCubeContract;
extern const RoutineContract kMemFreeContract;
// The shape file loader: eax = the archive, edx = its block record.
extern const RoutineContract kShapeLoadContract;

// Toolkit routines: they keep every register but eax unless the contract says otherwise.
extern const RoutineContract kFeFadeInContract;        // ebx and edx changed
extern const RoutineContract kFeFadeOutContract;       // edx changed
extern const RoutineContract kFeClearScreensContract;
extern const RoutineContract kFeCursorDrawContract;    // the pointer-visible flag set
extern const RoutineContract kFeClickFeedbackContract; // the idle deadline re-armed
extern const RoutineContract kFePointerPollContract;   // eax = the poll slot's buttons
extern const RoutineContract kFeMouseSetPositionContract;
extern const RoutineContract kTextInitColoursContract;
extern const RoutineContract kTextDrawShadowedContract;  // edx changed
extern const RoutineContract kTextDrawFittedContract;    // ebx, ecx and edx changed
extern const RoutineContract kFeLoadFileContract;        // eax = the data
extern const RoutineContract kFeLoadShapeFileContract;   // eax = the archive
extern const RoutineContract kFeMusicPumpContract;       // the music held off: nothing
extern const RoutineContract kFeMusicPrebufferContract;
extern const RoutineContract kFeMusicFadeOutContract;
extern const RoutineContract kFeMusicCloseContract;
extern const RoutineContract kFeSpeechPlayContract;      // the sound off: nothing queued
extern const RoutineContract kFeSpeechStartContract;
extern const RoutineContract kFeSpeechStopContract;
extern const RoutineContract kFeSpeechFreeContract;

// The track selection screen, for Control Central's tests: every register but eax kept, eax = 1.
extern const RoutineContract kScrTrackSelectContract;

// Answers.
void scr_track_select_answer(GuestCpuState& c);       // eax = 1
void fe_cursor_draw_answer(GuestCpuState& c);         // the pointer-visible flag 1
void fe_click_feedback_answer(GuestCpuState& c);      // deadline = counter + 12000, eax = it
void fe_pointer_poll_answer(GuestCpuState& c);        // eax = the poll slot's answer
void fe_mouse_set_position_answer(GuestCpuState& c);  // the mouse words and the remembered position
