/*
 * Runs three menu routines from entry to their exit on Esc with their callees faked, and states
 * the eax that a run has to leave. A case first calls saves_ct_callees and then puts the mode in
 * eax, which that helper leaves alone. The two answer functions are public, so that tests of the
 * screens opening these routines can stand in for them with the same results.
 */
#include "tests/kit/contracts/saves_contracts.h"

#include "game/controls/controls_keys.h"
#include "game/frontend/fe_cursor.h"
#include "game/frontend/fe_keys.h"
#include "game/frontend/fe_loaders.h"
#include "game/frontend/fe_screen.h"
#include "game/frontend/fe_sound.h"
#include "game/frontend/fe_text.h"
#include "game/lib/crt/crt_io.h"
#include "game/lib/file/file_layer.h"
#include "game/lib/gfx/gfx_bitmap.h"
#include "game/lib/gfx/gfx_colour_tables.h"
#include "game/lib/gfx/gfx_context.h"
#include "game/lib/gfx/gfx_present.h"
#include "game/lib/gfx/gfx_shape.h"
#include "game/lib/sys/sys_mem.h"
#include "game/lib/sys/sys_tick.h"
#include "game/screens/control/load_save.h"
#include "game/screens/control/saves_files.h"
#include "tests/kit/guest_test.h"

namespace {
constexpr uint32_t kSavesCtHide = 0x4771E0;
// Counts the fake key reader's calls during one run; the setup resets it because a value left from
// an earlier case would skip the first, empty read.
uint32_t saves_ct_reads = 0;

// The screens' callees stood in for: drawing, pointer, music and files answer nothing, the menu
// key reader answers nothing and then Esc, the deadline has always passed, the current folder is "C:\KVR", the
// directory search finds nothing, the colour table is a whole cube.
void saves_ct_callees(GuestCpuState& c) {
  for (uint32_t a : {kTextInitColours, kBmpCreate, kBmpDestroy, kGfxBegin, kGfxBeginBack, kGfxVblankSync, kGfxPresent,
                     kShapeDrawAndPlace, kShapeDraw, kShapeDrawPlaced, kShapeDrawKeyedAt, kShapeDrawKeyedPlaced,
                     kShapeFind, kFeLoadShapeFile, kFeLoadFile, kFeMusicPrebuffer, kFeMusicPump, kFePlaySound,
                     kFeMouseInRect, kFeMouseSetPosition, kFeMouseNotePosition, kFePointerPoll, kFePointerWake,
                     kFePointerHide, kFeCursorDraw, kFeCursorErase, kFeClickFeedback, kFePaletteClear, kFeFadeIn,
                     kFeFadeOut, kTextSelectColour, kTextDrawFitted, kMouseSetArea, kSysPrePresentNop, kTickLap,
                     kTickSetDeadline, kTickService, kMemFree, kPalFreeInverseCube, kRtChdir, kRtSprintf,
                     kFileFindFirst, kSavesCtHide})
    fake_routine(a);
  // The callee takes its one stack word off itself, so the fake has to remove 4 bytes too, or esp
  // would be wrong after the call.
  fake_routine(kFePaletteLoad).pop_bytes = 4;
  // No key on the first read (which arms the keys), then Esc.
  saves_ct_reads = 0;
  fake_routine(kMenuReadKey).body = [](GuestCpuState& d) { d.eax = saves_ct_reads++ == 0 ? 0 : kMenuKeyEsc; };
  fake_routine(kTickDeadlinePassed).eax = 1;
  fake_routine(kMemBlockSize).eax = kLoadSaveCubeBytes;
  fake_routine(kFileGetCurrentDir).body = [](GuestCpuState& d) {
    guest_string_write(arg<0>(d), "C:\\KVR");
    // The length of the folder name without its terminator.
    d.eax = 6;
  };
  // This word holds the address of a routine to call through, so it is pointed at an address that
  // the list above has already faked.
  guest_w32(kMouseSlotHide2, kSavesCtHide);
  guest_w16(kMenuPointerVisible, 0);
  guest_w16(kMenuMouseButtons, 0);
  // Unlike patterns in the registers, so that one lost or swapped by the routine is noticed; the
  // contracts want all but eax back.
  c.ebx = 0xB0B0B0B0;
  c.ecx = 0xC0C0C0C0;
  c.edx = 0xD0D0D0D0;
}

const ContractCase kScrSavedFilesCases[] = {
    {"an empty folder, Esc: the list is left with 0",
     [](GuestCpuState& c) {
       saves_ct_callees(c);
       c.eax = kSavedFilesLoadEvent;
     },
     [](GuestCpuState& c) { saved_files_answer(c, 0); },
     {}},
};
const ContractCase kScrLoadSaveCases[] = {
    {"from the options hub, Esc: left with 0",
     [](GuestCpuState& c) {
       saves_ct_callees(c);
       c.eax = 0;
     },
     load_save_answer,
     {}},
};
const ContractCase kScrLoadSaveSeriesCases[] = {
    {"from the race session, Esc: left with 0",
     [](GuestCpuState& c) {
       saves_ct_callees(c);
       c.eax = 1;
     },
     load_save_answer,
     {}},
};
}  // namespace

// The caller supplies the result, since it depends on what was picked in the list and cannot be
// worked out from the registers.
void saved_files_answer(GuestCpuState& c, uint32_t result) { c.eax = result; }
void load_save_answer(GuestCpuState& c) { c.eax = 0; }

const RoutineContract kScrSavedFilesContract = {kScrSavedFiles, "scr_saved_files", kCtAllButEax, kCtEax, 0,
                                                kScrSavedFilesCases,
                                                sizeof kScrSavedFilesCases / sizeof kScrSavedFilesCases[0]};
const RoutineContract kScrLoadSaveContract = {kScrLoadSave, "scr_load_save", kCtAllButEax, kCtEax, 0,
                                              kScrLoadSaveCases, sizeof kScrLoadSaveCases / sizeof kScrLoadSaveCases[0]};
const RoutineContract kScrLoadSaveSeriesContract = {
    kScrLoadSaveSeries, "scr_load_save_series", kCtAllButEax, kCtEax, 0, kScrLoadSaveSeriesCases,
    sizeof kScrLoadSaveSeriesCases / sizeof kScrLoadSaveSeriesCases[0]};
