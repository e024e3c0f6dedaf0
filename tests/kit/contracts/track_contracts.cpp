/*
 * Gives contracts for the drawing, palette, memory, front end, text and sound routines around the
 * track select screen, and for the screen itself. Most cases take a short path, such as a failed
 * lock, a lost surface, an empty palette range or sound switched off, so that few callees need
 * fakes. Setups place arguments either on the stack or in eax, edx, ebx and ecx, according to the
 * routine, and a null answer means the case states no result of its own. The answer functions
 * after the unnamed namespace serve both the cases and other tests' fakes, and the contracts at
 * the end join it all up.
 */
#include "tests/kit/contracts/track_contracts.h"

#include "game/controls/controls_keys.h"
#include "game/flow/flow_config.h"
#include "game/flow/flow_main.h"
#include "game/frontend/fe_cursor.h"
#include "game/frontend/fe_loaders.h"
#include "game/frontend/fe_screen.h"
#include "game/frontend/fe_sound.h"
#include "game/frontend/fe_text.h"
#include "game/lib/crt/crt_text.h"
#include "game/lib/file/file_load.h"
#include "game/lib/gfx/gfx_colour_tables.h"
#include "game/lib/gfx/gfx_context.h"
#include "game/lib/gfx/gfx_display.h"
#include "game/lib/gfx/gfx_palette.h"
#include "game/lib/gfx/gfx_present.h"
#include "game/lib/gfx/gfx_shape.h"
#include "game/lib/gfx/gfx_text.h"
#include "game/lib/r3d/r3d_raster.h"
#include "game/lib/sys/sys_mem.h"
#include "game/lib/sys/sys_tick.h"
#include "game/lib/sys/sys_util.h"
#include "game/screens/track_select/track_select.h"
#include "game/frontend/fe_keys.h"
#include "game/lib/crt/crt_io.h"
#include "host/runtime/guest_memory.h"
#include "host/runtime/routine.h"

namespace {

// The blocks do not overlap: the text has 0x200 bytes before the palette, and the palette's 768
// bytes end at 0x2000700, below the record at 0x2001000. The poll routine's address is only a key
// for a fake, so no code has to stand there.
constexpr uint32_t kTrackCtBitmap = 0x2000000;   // a bitmap header, zeros
constexpr uint32_t kTrackCtImage = 0x2000100;    // a shape header placed at (12, 34)
constexpr uint32_t kTrackCtText = 0x2000200;     // a text or file name
constexpr uint32_t kTrackCtPalette = 0x2000400;  // 768 bytes
constexpr uint32_t kTrackCtRecord = 0x2001000;   // a block record, its data at kTrackCtData
constexpr uint32_t kTrackCtData = 0x2002000;
constexpr uint32_t kTrackCtPoll = 0x401230;      // a poll routine in the slot

// Writes x and y as 16-bit values at offsets 12 and 14 of the shape header, then pushes the shape
// as the argument. The placed drawing routines get no coordinates from the caller and have to read
// them here.
void track_ct_image(GuestCpuState& c) {
  guest_w16(kTrackCtImage + 12, 12);
  guest_w16(kTrackCtImage + 14, 34);
  push(c, kTrackCtImage);
}

// Shared by the speech cases. The name goes in eax, where fe_speech_play takes it, and the sound
// switch is cleared so that no clip has to be loaded or played.
void track_ct_sound_off(GuestCpuState& c) {
  guest_w16(kSoundOn, 0);
  c.eax = kTrackCtText;
  guest_string_write(kTrackCtText, "clip");
}

// A set remote flag makes the music routines return early, so their cases need no fakes for
// streams or files.
void track_ct_music_held_off(GuestCpuState&) { guest_w16(kRemoteFlag, 1); }

// Gives the table and its length as two initialisers. The name must be an array in scope here, not
// a pointer to one.
#define TRACK_CT_CASES(name) name, sizeof name / sizeof name[0]

const ContractCase kGfxBeginCases[] = {
    {"the lock fails: the default bitmap becomes the target",
     [](GuestCpuState& c) {
       // A lock answering 0 sends the routine down its fallback path with the pushed bitmap. The
       // change of target is named by the case but not recorded in it: the answer is null and no
       // memory is listed.
       fake_routine(kDispLock).eax = 0;
       push(c, kTrackCtBitmap);
     },
     nullptr,
     {}},
};
const ContractCase kGfxBeginBackCases[] = {
    {"the back buffer's bitmap handed on", [](GuestCpuState&) { fake_routine(kGfxBegin).eax = 1; }, nullptr, {}},
};
// The setup does not write kFlipPending, so the case counts on guest memory starting with no flip
// pending.
const ContractCase kGfxVblankSyncCases[] = {
    {"no wait pending", [](GuestCpuState&) { fake_routine(kDispWaitVblank); }, nullptr, {{kFlipPending, 4}}},
};
const ContractCase kGfxPresentCases[] = {
    {"the primary surface is lost: nothing shown",
     [](GuestCpuState&) {
       fake_routine(kGfxEnd);
       // A lost surface makes the routine leave before it shows anything, so no fake is needed for
       // the showing itself.
       fake_routine(kDispSurfaceLost).eax = 1;
     },
     nullptr,
     {}},
};
const ContractCase kShapeDrawPlacedCases[] = {
    {"drawn at its place", [](GuestCpuState& c) {
       fake_routine(kShapeDrawImage);
       track_ct_image(c);
     },
     nullptr, {}},
};
const ContractCase kShapeDrawKeyedPlacedCases[] = {
    {"drawn keyed at its place", [](GuestCpuState& c) {
       fake_routine(kShapeDrawKeyed);
       track_ct_image(c);
     },
     nullptr, {}},
};
const ContractCase kPalSetEntriesCases[] = {
    {"no entries, no display mode",
     [](GuestCpuState& c) {
       // The palette is pushed first and is therefore the last of the three arguments; the two
       // zeros ask for an empty range, so none of its bytes matter.
       push(c, kTrackCtPalette);
       push(c, 0);
       push(c, 0);
     },
     nullptr,
     {}},
};
const ContractCase kPalBuildInverseCubeCases[] = {
    {"no block to be had: the cube stays 0",
     [](GuestCpuState&) { fake_routine(kMemTryAlloc).eax = 0; },
     nullptr,
     {{kInverseCubePointer, 4}}},
};
const ContractCase kPalFreeInverseCubeCases[] = {
    {"no cube: nothing to free", [](GuestCpuState&) { guest_w32(kInverseCubePointer, 0); }, nullptr,
     {{kInverseCubePointer, 4}}},
};
const ContractCase kMemFreeCases[] = {
    {"the block found and freed",
     [](GuestCpuState& c) {
       // The caller passes the data's address, 0x2002000, while the look-up answers the record's,
       // 0x2001000. It is the record that goes on to kMemFreeRecord.
       fake_routine(kMemFindBlock).eax = kTrackCtRecord;
       fake_routine(kMemFreeRecord);
       push(c, kTrackCtData);
     },
     nullptr,
     {}},
};
const ContractCase kShapeLoadCases[] = {
    {"the file loaded",
     [](GuestCpuState& c) {
       // The record's first word points at its data. The loader answers the record, and shape_load
       // follows that word: eax = 0x2002000 for the data and edx = 0x2001000 for the record.
       // Callers may use both, which is why the contract names both registers.
       guest_w32(kTrackCtRecord, kTrackCtData);
       fake_routine(kShapeFileLoad).eax = kTrackCtRecord;
       push(c, 0);
       push(c, kTrackCtText);
     },
     [](GuestCpuState& c) {
       c.eax = kTrackCtData;
       c.edx = kTrackCtRecord;
     },
     {}},
};

const ContractCase kFeFadeInCases[] = {
    {"no entries: the inverse cube rebuilt",
     [](GuestCpuState& c) {
       for (uint32_t a : {kPalScaleEntries, kGfxVblankWait, kPalSetEntries, kPalBuildInverseCube}) fake_routine(a);
       // eax and edx give an empty range and ebx the palette to fade to. With no entries the
       // fading has nothing to scale, but the inverse cube is still rebuilt.
       c.eax = 0;
       c.edx = 0;
       c.ebx = kTrackCtPalette;
     },
     nullptr,
     {}},
};
const ContractCase kFeFadeOutCases[] = {
    {"the whole palette faded",
     [](GuestCpuState& c) {
       for (uint32_t a : {kPalGetEntries, kPalScaleEntries, kGfxVblankWait, kPalSetEntries}) fake_routine(a);
       // Unlike the fade in, no palette is passed in ebx: the routine reads the current entries
       // itself, hence the fake for kPalGetEntries.
       c.eax = 0;
       c.edx = kFePaletteEntries;
     },
     nullptr,
     {}},
};
const ContractCase kFeClearScreensCases[] = {
    {"both pages cleared",
     [](GuestCpuState&) {
       for (uint32_t a : {kGfxBeginBack, kRasterFillClipRect, kSysPrePresentNop, kGfxPresent}) fake_routine(a);
     },
     nullptr,
     {}},
};
const ContractCase kFeCursorDrawCases[] = {
    {"drawn at the mouse",
     [](GuestCpuState&) {
       for (uint32_t a : {kGfxBeginScreen, kGfxEnd, kShapeDrawAndPlace, kShapeDrawKeyedCentred}) fake_routine(a);
     },
     fe_cursor_draw_answer,
     {{kMenuPointerVisible, 2}}},
};
const ContractCase kFeClickFeedbackCases[] = {
    {"the flash, then the idle deadline",
     [](GuestCpuState&) {
       // A fixed counter makes the expected deadline a plain sum, 500 + kFeIdleTicks, since none
       // of the fakes moves the counter on.
       guest_w32(kTickCounter, 500);
       fake_routine(kFeCursorUpdate);
       // The flash lasts until its deadline passes. Answering 1 straight away ends it on the first
       // check; 0 would keep it going for ever, as time stands still here.
       fake_routine(kTickDeadlinePassed).eax = 1;
       fake_routine(kFeMusicPump);
       // This fake does real work because the deadline is part of the routine's result. It adds
       // its argument to the counter, so a call with kFeIdleTicks leaves the same deadline and eax
       // as fe_click_feedback_answer. If the flash sets a deadline first, the later call
       // overwrites it.
       fake_routine(kTickSetDeadline).body = [](GuestCpuState& k) {
         guest_w32(kTickDeadline, guest_r32(kTickCounter) + arg<0>(k));
         k.eax = guest_r32(kTickDeadline);
       };
     },
     fe_click_feedback_answer,
     {{kTickDeadline, 4}}},
};
const ContractCase kFePointerPollCases[] = {
    {"the right button down",
     [](GuestCpuState&) {
       // The routine calls whatever address the slot holds, so the slot and the fake must use the
       // same one. The answer 2, the right button, is to come back unchanged in eax.
       guest_w32(kMouseSlotPoll, kTrackCtPoll);
       fake_routine(kTrackCtPoll).eax = 2;
       fake_routine(kFeCursorUpdate);
     },
     fe_pointer_poll_answer,
     {}},
};
const ContractCase kFeMouseSetPositionCases[] = {
    {"to (-3, 470)",
     [](GuestCpuState& c) {
       fake_routine(kMouseMoveCursor);
       // 0xFFFD is -3 as a 16-bit number, with the upper half of eax left clear. A routine that
       // forgot to sign-extend would store 65533 in kCursorX instead of 0xFFFFFFFD.
       c.eax = 0xFFFD;
       c.edx = 470;
     },
     fe_mouse_set_position_answer,
     {{kCursorX, 4}, {kCursorY, 4}, {kMenuMouseX, 2}, {kMenuMouseY, 2}}},
};
const ContractCase kTextInitColoursCases[] = {
    {"the six tables built",
     [](GuestCpuState&) {
       for (uint32_t a : {kFeMusicPump, kGfxRgbToPixel, kFontSetColours, kMemMove}) fake_routine(a);
     },
     nullptr,
     {}},
};
const ContractCase kTextDrawShadowedCases[] = {
    {"shadow and text",
     [](GuestCpuState& c) {
       fake_routine(kMemMove);
       fake_routine(kFontDrawStringAt);
       guest_string_write(kTrackCtText, "Name");
       // Arguments go in registers: the text in eax and its position, 20 and 30, in edx and ebx.
       c.eax = kTrackCtText;
       c.edx = 20;
       c.ebx = 30;
     },
     nullptr,
     {}},
};
const ContractCase kTextDrawFittedCases[] = {
    {"a short text drawn whole",
     [](GuestCpuState& c) {
       fake_routine(kMemMove);
       fake_routine(kFontDrawStringAt);
       // A measured width of 10 is far below the limit of 270 in ecx, so the text needs no
       // shortening and is drawn as it is.
       fake_routine(kFontTextWidth).eax = 10;
       guest_string_write(kTrackCtText, "Name");
       c.eax = kTrackCtText;
       c.edx = 8;
       c.ebx = 115;
       c.ecx = 270;
     },
     nullptr,
     {}},
};
const ContractCase kFeLoadFileCases[] = {
    {"loaded from the art folder",
     [](GuestCpuState& c) {
       fake_routine(kFileLoad).eax = kTrackCtData;
       // The folder, the format and the name are all needed for the path: "%s%s" joins them into
       // "frontend/art/cube.dat". The fake loader does not look at the path, so the case checks
       // only that its answer is handed on in eax.
       guest_string_write(path_entry(5), "frontend/art/");
       guest_string_write(kFePathFormat, "%s%s");
       guest_string_write(kTrackCtText, "cube.dat");
       c.eax = kTrackCtText;
     },
     [](GuestCpuState& c) { c.eax = kTrackCtData; },
     {}},
};
const ContractCase kFeLoadShapeFileCases[] = {
    {"loaded from the art folder",
     [](GuestCpuState& c) {
       // Fakes kShapeLoad as a whole, so the record it also answers in edx plays no part; only the
       // data address in eax is passed on.
       fake_routine(kShapeLoad).eax = kTrackCtData;
       guest_string_write(path_entry(5), "frontend/art/");
       guest_string_write(kFePathFormat, "%s%s");
       guest_string_write(kTrackCtText, "pic.fsh");
       c.eax = kTrackCtText;
     },
     [](GuestCpuState& c) { c.eax = kTrackCtData; },
     {}},
};
const ContractCase kFeMusicPumpCases[] = {{"the music held off", track_ct_music_held_off, nullptr, {}}};
const ContractCase kFeMusicPrebufferCases[] = {{"the music held off", track_ct_music_held_off, nullptr, {}}};
const ContractCase kFeMusicFadeOutCases[] = {{"the music held off", track_ct_music_held_off, nullptr, {}}};
const ContractCase kFeMusicCloseCases[] = {{"the music held off", track_ct_music_held_off, nullptr, {}}};
const ContractCase kFeSpeechPlayCases[] = {
    {"the sound off: the path built, nothing queued",
     [](GuestCpuState& c) {
       // The path is built before the sound switch matters, so the format must be in place even
       // though nothing is queued.
       guest_string_write(kFePathFormat, "%s%s");
       track_ct_sound_off(c);
     },
     nullptr,
     {{kMenuSpeechClip, 4}}},
};
const ContractCase kFeSpeechStartCases[] = {{"the sound off", track_ct_sound_off, nullptr, {}}};
const ContractCase kFeSpeechStopCases[] = {{"the sound off", track_ct_sound_off, nullptr, {}}};
const ContractCase kFeSpeechFreeCases[] = {{"the sound off", track_ct_sound_off, nullptr, {{kMenuSpeechClip, 4}}}};

// The screen with every routine it calls stood in for, the idle deadline passed: it shows its first
// frame and leaves.
constexpr uint32_t kTrackCtSlot = 0x401240;
const ContractCase kScrTrackSelectCases[] = {
    {"the idle deadline already passed: one frame, then out",
     [](GuestCpuState&) {
       // These callees need no particular answer. The two that do, the palette loader and the
       // deadline check, are set up on their own below.
       for (uint32_t a : {kFeMouseSetPosition, kShapeLoad, kFeLoadFile, kShapeFind, kFeClearScreens, kPalSetEntries,
                          kPalBuildInverseCube, kTextInitColours, kFeMouseNotePosition, kFeMouseInRect, kGfxBegin,
                          kShapeDrawPlaced, kShapeDrawKeyedPlaced, kTextSelectColour, kTextDrawShadowed, kRtSprintf,
                          kFePaletteClear, kGfxBeginBack, kGfxVblankSync, kSysPrePresentNop, kGfxPresent,
                          kFeCursorDraw, kFeSpeechPlay, kFeFadeIn, kFeSpeechStart, kTickSetDeadline, kTickLap,
                          kFePointerPoll, kFePointerWake, kMenuReadKey, kFeMusicPump, kFePlaySound, kFeSpeechStop,
                          kFeSpeechFree, kFeMusicFadeOut, kFeFadeOut, kFeMusicClose, kPalFreeInverseCube, kMemFree,
                          kTrackCtSlot})
         fake_routine(a);
       // The palette loader takes its one argument off the stack itself; a plain fake would leave
       // the screen's stack 4 bytes out after the call.
       fake_routine(kFePaletteLoad).pop_bytes = 4;
       // The screen's loop runs until the idle deadline passes, so 1 lets it out after the first
       // frame without any input.
       fake_routine(kTickDeadlinePassed).eax = 1;
       guest_w32(kMouseSlotHide2, kTrackCtSlot);
       guest_w32(kMouseSlotPoll, kTrackCtSlot);
       // A nonzero track makes it visible whether the screen keeps the choice. The answer sets
       // only eax, so leaving by the deadline does not pick another track.
       guest_w16(rs(kRsTrack), 3);
     },
     scr_track_select_answer,
     {{rs(kRsTrack), 2}}},
};

}  // namespace

void scr_track_select_answer(GuestCpuState& c) { c.eax = 1; }

// Only the visible mark is written, because callers read it to know whether the pointer has to be
// hidden before they draw. eax is neither kept nor an answer.
void fe_cursor_draw_answer(GuestCpuState&) { guest_w16(kMenuPointerVisible, 1); }

// Reads the counter when it is called, so a fake built on it gives a deadline that follows the
// test's current time. With the counter at 500 both the deadline and eax become 500 +
// kFeIdleTicks.
void fe_click_feedback_answer(GuestCpuState& c) {
  guest_w32(kTickDeadline, guest_r32(kTickCounter) + kFeIdleTicks);
  c.eax = guest_r32(kTickDeadline);
}

// Calls the routine in the slot and leaves its eax as the answer, so a test drives the buttons
// through its own poll routine. The slot must hold a callable address before this runs.
void fe_pointer_poll_answer(GuestCpuState& c) { call(c, guest_r32(kMouseSlotPoll), kFePointerPoll); }

void fe_mouse_set_position_answer(GuestCpuState& c) {
  // Only the low 16 bits of eax and edx count. The cast to int16_t comes first so that the sign is
  // carried up: 0xFFFD becomes 0xFFFFFFFD for kCursorX, and cutting it back for kMenuMouseX gives
  // 0xFFFD again. 470 passes through as it is.
  const uint32_t x = static_cast<uint32_t>(static_cast<int32_t>(static_cast<int16_t>(c.eax)));
  const uint32_t y = static_cast<uint32_t>(static_cast<int32_t>(static_cast<int16_t>(c.edx)));
  guest_w32(kCursorX, x);
  guest_w32(kCursorY, y);
  guest_w16(kMenuMouseX, static_cast<uint16_t>(x));
  guest_w16(kMenuMouseY, static_cast<uint16_t>(y));
}

// The values after the name are the registers the routine keeps and those that carry its answer. A
// 0 in the second place means no register is an answer, so callers must not read eax afterwards.
const RoutineContract kGfxBeginContract = {kGfxBegin, "gfx_begin", kCtCalleeSaved, 0, 0, TRACK_CT_CASES(kGfxBeginCases)};
const RoutineContract kGfxBeginBackContract = {kGfxBeginBack, "gfx_begin_back", kCtCalleeSaved, 0, 0,
                                               TRACK_CT_CASES(kGfxBeginBackCases)};
const RoutineContract kGfxVblankSyncContract = {kGfxVblankSync, "gfx_vblank_sync", kCtCalleeSaved, 0, 0,
                                                TRACK_CT_CASES(kGfxVblankSyncCases)};
const RoutineContract kGfxPresentContract = {kGfxPresent, "gfx_present", kCtCalleeSaved, 0, 0,
                                             TRACK_CT_CASES(kGfxPresentCases)};
const RoutineContract kShapeDrawPlacedContract = {kShapeDrawPlaced, "shape_draw_placed", kCtCalleeSaved, 0, 0,
                                                  TRACK_CT_CASES(kShapeDrawPlacedCases)};
const RoutineContract kShapeDrawKeyedPlacedContract = {kShapeDrawKeyedPlaced, "shape_draw_keyed_placed",
                                                       kCtCalleeSaved, 0, 0, TRACK_CT_CASES(kShapeDrawKeyedPlacedCases)};
const RoutineContract kPalSetEntriesContract = {kPalSetEntries, "pal_set_entries", kCtCalleeSaved, 0, 0,
                                                TRACK_CT_CASES(kPalSetEntriesCases)};
const RoutineContract kPalBuildInverseCubeContract = {kPalBuildInverseCube, "pal_build_inverse_cube", kCtCalleeSaved,
                                                      0, 0, TRACK_CT_CASES(kPalBuildInverseCubeCases)};
const RoutineContract kPalFreeInverseCubeContract = {kPalFreeInverseCube, "pal_free_inverse_cube", kCtCalleeSaved, 0,
                                                     0, TRACK_CT_CASES(kPalFreeInverseCubeCases)};
const RoutineContract kMemFreeContract = {kMemFree, "mem_free", kCtCalleeSaved, 0, 0, TRACK_CT_CASES(kMemFreeCases)};
const RoutineContract kShapeLoadContract = {kShapeLoad, "shape_load", kCtCalleeSaved, kCtEax | kCtEdx, 0,
                                            TRACK_CT_CASES(kShapeLoadCases)};

// ecx is kept by both fades on top of the callee-saved registers, but edx, which carries an
// argument, is not; a caller that needs it again must load it anew.
const RoutineContract kFeFadeInContract = {kFeFadeIn, "fe_fade_in", kCtCalleeSaved | kCtEcx, 0, 0,
                                           TRACK_CT_CASES(kFeFadeInCases)};
const RoutineContract kFeFadeOutContract = {kFeFadeOut, "fe_fade_out", kCtCalleeSaved | kCtEcx, 0, 0,
                                            TRACK_CT_CASES(kFeFadeOutCases)};
const RoutineContract kFeClearScreensContract = {kFeClearScreens, "fe_clear_screens", kCtAllButEax, 0, 0,
                                                 TRACK_CT_CASES(kFeClearScreensCases)};
const RoutineContract kFeCursorDrawContract = {kFeCursorDraw, "fe_cursor_draw", kCtAllButEax, 0, 0,
                                               TRACK_CT_CASES(kFeCursorDrawCases)};
const RoutineContract kFeClickFeedbackContract = {kFeClickFeedback, "fe_click_feedback", kCtAllButEax, kCtEax, 0,
                                                  TRACK_CT_CASES(kFeClickFeedbackCases)};
const RoutineContract kFePointerPollContract = {kFePointerPoll, "fe_pointer_poll", kCtAllButEax, kCtEax, 0,
                                                TRACK_CT_CASES(kFePointerPollCases)};
const RoutineContract kFeMouseSetPositionContract = {kFeMouseSetPosition, "fe_mouse_set_position", kCtAllButEax, 0,
                                                     0, TRACK_CT_CASES(kFeMouseSetPositionCases)};
const RoutineContract kTextInitColoursContract = {kTextInitColours, "text_init_colours", kCtAllButEax, 0, 0,
                                                  TRACK_CT_CASES(kTextInitColoursCases)};
const RoutineContract kTextDrawShadowedContract = {kTextDrawShadowed, "text_draw_shadowed",
                                                   kCtCalleeSaved | kCtEcx, 0, 0,
                                                   TRACK_CT_CASES(kTextDrawShadowedCases)};
// The only contract here that leaves out ebx, which carries an argument, as well as ecx. Callers
// can count on no more than esi, edi and ebp after the call.
const RoutineContract kTextDrawFittedContract = {kTextDrawFitted, "text_draw_fitted", kCtEsi | kCtEdi | kCtEbp, 0, 0,
                                                 TRACK_CT_CASES(kTextDrawFittedCases)};
const RoutineContract kFeLoadFileContract = {kFeLoadFile, "fe_load_file", kCtAllButEax, kCtEax, 0,
                                             TRACK_CT_CASES(kFeLoadFileCases)};
const RoutineContract kFeLoadShapeFileContract = {kFeLoadShapeFile, "fe_load_shape_file", kCtAllButEax, kCtEax, 0,
                                                  TRACK_CT_CASES(kFeLoadShapeFileCases)};
const RoutineContract kFeMusicPumpContract = {kFeMusicPump, "fe_music_pump", kCtAllButEax, 0, 0,
                                              TRACK_CT_CASES(kFeMusicPumpCases)};
const RoutineContract kFeMusicPrebufferContract = {kFeMusicPrebuffer, "fe_music_prebuffer", kCtAllButEax, 0, 0,
                                                   TRACK_CT_CASES(kFeMusicPrebufferCases)};
const RoutineContract kFeMusicFadeOutContract = {kFeMusicFadeOut, "fe_music_fade_out", kCtAllButEax, 0, 0,
                                                 TRACK_CT_CASES(kFeMusicFadeOutCases)};
const RoutineContract kFeMusicCloseContract = {kFeMusicClose, "fe_music_close", kCtAllButEax, 0, 0,
                                               TRACK_CT_CASES(kFeMusicCloseCases)};
const RoutineContract kFeSpeechPlayContract = {kFeSpeechPlay, "fe_speech_play", kCtAllButEax, 0, 0,
                                               TRACK_CT_CASES(kFeSpeechPlayCases)};
const RoutineContract kFeSpeechStartContract = {kFeSpeechStart, "fe_speech_start", kCtAllButEax, 0, 0,
                                                TRACK_CT_CASES(kFeSpeechStartCases)};
const RoutineContract kFeSpeechStopContract = {kFeSpeechStop, "fe_speech_stop", kCtAllButEax, 0, 0,
                                               TRACK_CT_CASES(kFeSpeechStopCases)};
const RoutineContract kFeSpeechFreeContract = {kFeSpeechFree, "fe_speech_free", kCtAllButEax, 0, 0,
                                               TRACK_CT_CASES(kFeSpeechFreeCases)};
// eax is both the one register not kept and the answer, so a caller finds all its other registers
// as they were.
const RoutineContract kScrTrackSelectContract = {kScrTrackSelect, "scr_track_select", kCtAllButEax, kCtEax, 0,
                                                TRACK_CT_CASES(kScrTrackSelectCases)};
