/*
 * Sets up and answers the front end's title routines, so that the tests of their callers can
 * replace them with simple fakes. ti_ct_picture fakes the callees of the picture show and is used
 * again by ti_ct_speed, which adds a scripted tick lap on top. The answer functions are shared by
 * the cases here and by outside fakes, and they write only what a caller can rely on: eax and, for
 * the title sequence, the first-round mark.
 */
#include "tests/kit/contracts/title_contracts.h"

#include "game/controls/controls_keys.h"
#include "game/flow/flow_main.h"
#include "game/frontend/fe_keys.h"
#include "game/frontend/fe_loaders.h"
#include "game/frontend/fe_screen.h"
#include "game/frontend/fe_sound.h"
#include "game/frontend/fe_title.h"
#include "game/lib/gfx/gfx_bitmap.h"
#include "game/lib/gfx/gfx_context.h"
#include "game/lib/gfx/gfx_display.h"
#include "game/lib/gfx/gfx_palette.h"
#include "game/lib/gfx/gfx_present.h"
#include "game/lib/gfx/gfx_shape.h"
#include "game/lib/r3d/r3d_raster.h"
#include "game/lib/sys/sys_mem.h"
#include "game/lib/sys/sys_tick.h"
#include "host/runtime/guest_memory.h"

namespace {
// The blocks lie 0x1000 apart, which leaves room for the screen bitmap's image at 0x2443100, just
// past its header.
constexpr uint32_t kTiCtName = 0x2440000;     // the picture's name
constexpr uint32_t kTiCtArchive = 0x2441000;  // the loaded shape file
constexpr uint32_t kTiCtShape = 0x2442000;    // every shape found in it
constexpr uint32_t kTiCtScreen = 0x2443000;   // the menu screen bitmap
constexpr uint32_t kTiCtSlot = 0x4ACE60;      // the mouse slots' routine (a code address)

// The picture show's callees: the loader, the look-up, the palette, the drawing and presenting,
// the pointer slot; the tick routines answer `deadline_passed`, the key reader `key`.
void ti_ct_picture(GuestCpuState& c, uint32_t mode, uint32_t deadline_passed, uint32_t key) {
  guest_string_write(kTiCtName, "title.fsh");
  guest_w32(kMenuScreenBitmap, kTiCtScreen);
  guest_w32(kTiCtScreen + kBmpImage, kTiCtScreen + 0x100);
  guest_w8(kTiCtShape, 0);
  // The slot holds a code address that the routine calls through, so the same address is also
  // given a fake in the loop below.
  guest_w32(kMouseSlotHide2, kTiCtSlot);
  guest_w16(kMenuPointerVisible, 0);
  // With no button down, a wait can be ended only by the deadline or the key.
  guest_w16(kMenuMouseButtons, 0);
  fake_routine(kFeLoadShapeFile).eax = kTiCtArchive;
  fake_routine(kShapeFind).eax = kTiCtShape;
  // Without this the stack pointer would stay 4 bytes too low after the call, as the caller does
  // not remove the argument.
  fake_routine(kFePaletteLoad).pop_bytes = 4;  // it removes its one stack argument
  for (uint32_t a : {kGfxBegin, kShapeDrawPlaced, kGfxBeginBack, kShapeDraw, kGfxPresent, kMemFree, kTiCtSlot,
                     kRasterFillClipRect, kSysPrePresentNop, kFeFadeIn, kFeFadeOut, kTickSetDeadline, kFeMusicPrebuffer})
    fake_routine(a);
  // Both answers are the same on every call. A case in the wait mode therefore needs one of them
  // nonzero, or the wait would go on for ever.
  fake_routine(kTickDeadlinePassed).eax = deadline_passed;
  fake_routine(kMenuReadKey).eax = key;
  c.eax = kTiCtName;
  c.edx = mode;
  c.ebx = 0;
}

// Only a key or button gives 1. The second case ends by time and gives 0; the third never runs out
// of time and ends on key 13, the Enter code.
const ContractCase kFeShowPictureCases[] = {
    {"drawn in place: no wait", [](GuestCpuState& c) { ti_ct_picture(c, kFePictureInPlace, 0, 0); },
     [](GuestCpuState& c) { fe_show_picture_answer(c, 0); }, {}},
    {"the wait's time already over", [](GuestCpuState& c) { ti_ct_picture(c, kFePictureWait, 1, 0); },
     [](GuestCpuState& c) { fe_show_picture_answer(c, 0); }, {}},
    {"Enter ends the wait", [](GuestCpuState& c) { ti_ct_picture(c, kFePictureWait, 0, 13); },
     [](GuestCpuState& c) { fe_show_picture_answer(c, 1); }, {}},
};

const ContractCase kFeTitleSequenceCases[] = {
    {"the first round with the movies off: the title picture, no demonstration race",
     [](GuestCpuState&) {
       // These two zeros choose the path the answer describes: movies off, first round not yet
       // run. The answer then sets kAttractRanOnce to 1, so it does not fit a later round.
       guest_w16(kMovieSetting, 0);
       guest_w16(kAttractRanOnce, 0);
       guest_w32(kMouseSlotHide2, kTiCtSlot);
       for (uint32_t a : {kTiCtSlot, kFePaletteClear, kKeyFlush, kFeShowPicture, kPalSetEntries6bit, kFeClearScreens,
                          kDispSetMode, kGfxVblankWait})
         fake_routine(a);
     },
     fe_title_sequence_answer,
     {{kAttractRanOnce, 2}}},
};
}  // namespace

void fe_show_picture_answer(GuestCpuState& c, uint32_t stopped) { c.eax = stopped; }
// Writes the mark as well as eax, because a caller's next round depends on it.
void fe_title_sequence_answer(GuestCpuState& c) {
  guest_w16(kAttractRanOnce, 1);
  c.eax = 1;
}

const RoutineContract kFeShowPictureContract = {kFeShowPicture, "fe_show_picture", kCtAllButEax, kCtEax, 0,
                                                kFeShowPictureCases,
                                                sizeof kFeShowPictureCases / sizeof kFeShowPictureCases[0]};
const RoutineContract kFeTitleSequenceContract = {kFeTitleSequence, "fe_title_sequence", kCtAllButEax, kCtEax, 0,
                                                  kFeTitleSequenceCases,
                                                  sizeof kFeTitleSequenceCases / sizeof kFeTitleSequenceCases[0]};

void fe_present_speed_test_answer(GuestCpuState& c, uint32_t ticks) { c.eax = ticks; }

namespace {
// The picture show's callees, and tick laps answering 7, then `ticks`.
void ti_ct_speed(GuestCpuState& c, uint32_t ticks) {
  ti_ct_picture(c, kFePictureInPlace, 0, 0);
  // Static because the fake's body runs after this function has returned and captures nothing.
  // Both are set again on each call, so every case starts from its first lap.
  static uint32_t laps = 0, second = 0;
  laps = 0;
  second = ticks;
  // The first lap answers 7 and later ones the wanted ticks. As 7 is neither 0x5A nor 0, a routine
  // that returned the wrong lap would not match either case.
  fake_routine(kTickLap).body = [](GuestCpuState& t) { t.eax = laps++ == 0 ? 7 : second; };
}
// The routine hands back the lap as it is, without dividing by the frames: 0x5A, or 90, ticks for
// all 100 frames stay 0x5A in eax.
const ContractCase kFePresentSpeedTestCases[] = {
    {"100 frames in 0x5A ticks", [](GuestCpuState& c) { ti_ct_speed(c, 0x5A); },
     [](GuestCpuState& c) { fe_present_speed_test_answer(c, 0x5A); }, {}},
    {"no time taken", [](GuestCpuState& c) { ti_ct_speed(c, 0); }, [](GuestCpuState& c) { fe_present_speed_test_answer(c, 0); },
     {}},
};
}  // namespace

const RoutineContract kFePresentSpeedTestContract = {kFeSpeedTest, "fe_present_speed_test", kCtAllButEax, kCtEax, 0,
                                                     kFePresentSpeedTestCases,
                                                     sizeof kFePresentSpeedTestCases / sizeof kFePresentSpeedTestCases[0]};
