/*
 * Ties routines of the graphics library to what a replacement for them has to do: which registers
 * survive, which carry an answer and which memory changes. A case's setup lays out guest memory at
 * fixed scratch addresses, replaces callees with fake_routine and passes arguments in registers or
 * on the stack, last one first. Its answer function then states the expected result, and the
 * closing list names the memory to compare. The answer functions outside the anonymous namespaces
 * can also be used by other tests; those with arguments read them from the call's registers or
 * stack. Much of the state meets in the drawing context at kDrawContext, which the pixel, fill and
 * save cases lay out afresh.
 */
#include "tests/kit/contracts/gfx_contracts.h"

#include <initializer_list>

#include "game/controls/controls_keys.h"
#include "game/frontend/fe_cursor.h"
#include "game/frontend/fe_screen.h"
#include "game/frontend/fe_sound.h"
#include "game/frontend/fe_text.h"
#include "game/lib/gfx/gfx_bitmap.h"
#include "game/lib/gfx/gfx_colour_tables.h"
#include "game/lib/gfx/gfx_context.h"
#include "game/lib/gfx/gfx_display.h"
#include "game/lib/gfx/gfx_palette.h"
#include "game/lib/gfx/gfx_pixel_read.h"
#include "game/lib/gfx/gfx_present.h"
#include "game/lib/gfx/gfx_shape.h"
#include "game/lib/gfx/gfx_text.h"
#include "game/lib/crt/crt_text.h"
#include "game/lib/r3d/r3d_raster.h"
#include "game/lib/sys/sys_mem.h"
#include "game/lib/sys/sys_util.h"
#include "game/lib/sys/sys_wnd.h"
#include "host/runtime/guest_memory.h"
#include "host/runtime/routine.h"

namespace {

// The scratch blocks must not overlap within a case: the bitmap has 0x100 bytes before the image
// begins, the image 0x100 before the text and the text 0x200 before the palette.
constexpr uint32_t kGfxCtBitmap = 0x2000000;   // a Bitmap of the cases (+44: its image)
constexpr uint32_t kGfxCtImage = 0x2000100;    // a shape image of the cases
constexpr uint32_t kGfxCtText = 0x2000200;     // a text or file name
// The palette's 768 bytes end at 0x2000700, below the record at 0x2001000.
constexpr uint32_t kGfxCtPalette = 0x2000400;  // 768 bytes
constexpr uint32_t kGfxCtRecord = 0x2001000;   // a block record, its data at kGfxCtData
constexpr uint32_t kGfxCtData = 0x2002000;
// Holds a single word, the bitmap's address. The create cases let kBmpAlloc answer this handle and
// expect the routine to answer the pointer stored in it.
constexpr uint32_t kGfxCtHandle = 0x2003000;   // an allocation handle of a Bitmap
constexpr uint32_t kGfxCtHide = 0x4ACF10;      // the case's hide routine in the MouseRoutines slot

void gfx_ct_fakes(std::initializer_list<uint32_t> addresses) {
  for (uint32_t a : addresses) fake_routine(a);
}

// An image of 8 x 4 pixels placed at (30, 40), drawn at its place or at (66, 77).
void gfx_ct_image(GuestCpuState& c, bool with_position) {
  guest_w8(kGfxCtImage, 0x7B);
  guest_w16(kGfxCtImage + 4, 8);
  guest_w16(kGfxCtImage + 6, 4);
  // The stored place differs from the place passed as arguments, so watching +12 and +14 tells
  // whether the routine rewrote them: shape_draw has to leave 30 and 40, shape_draw_and_place has
  // to leave 66 and 77.
  guest_w16(kGfxCtImage + 12, 30);
  guest_w16(kGfxCtImage + 14, 40);
  fake_routine(kShapeDrawImage);
  // Arguments go on last first, so a positioned call reads (image, 66, 77); without a position the
  // image is the only argument.
  if (with_position) {
    push(c, 77);
    push(c, 66);
  }
  push(c, kGfxCtImage);
}

// Expands to two initialisers, the array and its length. It needs the array itself: given a
// pointer, the sizeof division would yield a wrong count.
#define GFX_CT_CASES(name) name, sizeof name / sizeof name[0]

// The lock's result picks the path, but the contract names no answer, so what is checked is that
// the callee-saved registers survive on both paths.
const ContractCase kGfxBeginCases[] = {
    {"the lock fails: the default bitmap becomes the target",
     [](GuestCpuState& c) {
       fake_routine(kDispLock).eax = 0;
       push(c, kGfxCtBitmap);
     },
     nullptr,
     {}},
    {"a bitmap locked",
     [](GuestCpuState& c) {
       guest_w8(kDisplayObject + kDispReopenWanted, 0);
       fake_routine(kDispLock).eax = 1;
       push(c, kGfxCtBitmap);
     },
     nullptr,
     {}},
};
// With kGfxBegin replaced nothing gets locked. The first case takes the back bitmap field as it
// stands; the second sets it to the scratch bitmap.
const ContractCase kGfxBeginBackCases[] = {
    {"the back buffer's bitmap handed on", [](GuestCpuState&) { fake_routine(kGfxBegin).eax = 1; }, nullptr, {}},
    {"the back buffer begun",
     [](GuestCpuState&) {
       guest_w32(kDisplayObject + kDispBackBitmap, kGfxCtBitmap);
       fake_routine(kGfxBegin).eax = 1;
     },
     nullptr,
     {}},
};
// Shows how null answers and watch lists combine: with no flip pending the answer is null, so
// kFlipPending has to come out unchanged; with 1 before the call the answer function writes the
// expected 0.
const ContractCase kGfxVblankSyncCases[] = {
    {"no flip pending: one wait",
     [](GuestCpuState&) {
       guest_w32(kFlipPending, 0);
       fake_routine(kDispWaitVblank);
     },
     nullptr,
     {{kFlipPending, 4}}},
    {"a flip pending: the wait, and no flip pending after it",
     [](GuestCpuState&) {
       guest_w32(kFlipPending, 1);
       fake_routine(kDispWaitVblank);
     },
     [](GuestCpuState&) { guest_w32(kFlipPending, 0); },
     {{kFlipPending, 4}}},
};
// The routine hands on its callee's result: a fake answering 1 gives 1 and a fake without an
// answer gives 0.
const ContractCase kGfxVblankWaitCases[] = {
    {"the display's wait answers: its answer in eax",
     [](GuestCpuState&) { fake_routine(kDispWaitVblank).eax = 1; },
     gfx_vblank_wait_answer,
     {}},
    {"the display answers 0", [](GuestCpuState&) { gfx_ct_fakes({kDispWaitVblank}); },
     [](GuestCpuState& c) { c.eax = 0; }, {}},
};
// Both cases take the early way out, where only the two replaced callees are needed. The values 1
// and 0x887601C2 have to behave alike, because the test is for non-zero and not for one particular
// code.
const ContractCase kGfxPresentCases[] = {
    {"the primary surface is lost (any non-zero answer): nothing shown",
     [](GuestCpuState&) {
       fake_routine(kGfxEnd);
       fake_routine(kDispSurfaceLost).eax = 1;
     },
     nullptr,
     {}},
    {"the primary surface lost: nothing shown",
     [](GuestCpuState&) {
       fake_routine(kGfxEnd);
       fake_routine(kDispSurfaceLost).eax = 0x887601C2;
     },
     nullptr,
     {}},
};
const ContractCase kGfxSetClipCases[] = {
    {"a clip rectangle",
     [](GuestCpuState& c) {
       push(c, 400);
       push(c, 140);
       push(c, 475);
       push(c, 155);
     },
     nullptr,
     {}},
};

// The second case watches the place halfwords under a null answer: drawing at the stored place
// reads (30, 40) and must not alter it.
const ContractCase kShapeDrawPlacedCases[] = {
    {"drawn at its place",
     [](GuestCpuState& c) {
       fake_routine(kShapeDrawImage);
       guest_w16(kGfxCtImage + 12, 12);
       guest_w16(kGfxCtImage + 14, 34);
       push(c, kGfxCtImage);
     },
     nullptr,
     {}},
    {"an image at its stored position", [](GuestCpuState& c) { gfx_ct_image(c, false); }, nullptr,
     {{kGfxCtImage + 12, 2}, {kGfxCtImage + 14, 2}}},
};
// The keyed form is cut off one level higher than the plain one: here kShapeDrawKeyed is replaced,
// while the plain cases replace kShapeDrawImage.
const ContractCase kShapeDrawKeyedPlacedCases[] = {
    {"drawn keyed at its place",
     [](GuestCpuState& c) {
       fake_routine(kShapeDrawKeyed);
       guest_w16(kGfxCtImage + 12, 12);
       guest_w16(kGfxCtImage + 14, 34);
       push(c, kGfxCtImage);
     },
     nullptr,
     {}},
};
const ContractCase kShapeDrawCases[] = {
    {"an image at a given position", [](GuestCpuState& c) { gfx_ct_image(c, true); }, nullptr,
     {{kGfxCtImage + 12, 2}, {kGfxCtImage + 14, 2}}},
};
const ContractCase kShapeDrawKeyedCases[] = {
    {"an image keyed at a given position", [](GuestCpuState& c) { gfx_ct_image(c, true); }, nullptr,
     {{kGfxCtImage + 12, 2}, {kGfxCtImage + 14, 2}}},
};
const ContractCase kShapeDrawAndPlaceCases[] = {
    {"the pixels taken, the position recorded", [](GuestCpuState& c) { gfx_ct_image(c, true); },
     shape_draw_and_place_answer, {{kGfxCtImage + 12, 2}, {kGfxCtImage + 14, 2}}},
};
const ContractCase kShapeLoadCases[] = {
    {"the file loaded",
     [](GuestCpuState& c) {
       guest_w32(kGfxCtRecord, kGfxCtData);
       fake_routine(kShapeFileLoad).eax = kGfxCtRecord;
       push(c, 0);
       push(c, kGfxCtText);
     },
     [](GuestCpuState& c) {
       c.eax = kGfxCtData;
       c.edx = kGfxCtRecord;
     },
     {}},
};

// Checks that the handle is followed: kBmpAlloc answers 0x2003000, the word stored there is
// 0x2000000, and eax must hold the latter.
const ContractCase kBmpCreateCases[] = {
    {"a bitmap made",
     [](GuestCpuState& c) {
       guest_w32(kGfxCtHandle, kGfxCtBitmap);
       fake_routine(kBmpAlloc).eax = kGfxCtHandle;
       push(c, 0);
       push(c, 40);
       push(c, 240);
     },
     [](GuestCpuState& c) { c.eax = kGfxCtBitmap; },
     {}},
};
const ContractCase kBmpDestroyCases[] = {
    {"a bitmap without surface or page tables",
     [](GuestCpuState& c) {
       // With the surface and both tables at 0 the routine needs no release beyond kMemFree, the
       // one callee replaced here.
       for (uint32_t f : {kBmpSurface, kBmpRowTable, kBmpColumnTable}) guest_w32(kGfxCtBitmap + f, 0);
       fake_routine(kMemFree);
       push(c, kGfxCtBitmap);
     },
     nullptr,
     {}},
};

// Both numbers are 0, so no entry is set and the real routine can run without a fake. The case
// relies on no display mode being in force.
const ContractCase kPalSetEntriesCases[] = {
    {"no entries, no display mode",
     [](GuestCpuState& c) {
       push(c, kGfxCtPalette);
       push(c, 0);
       push(c, 0);
     },
     nullptr,
     {}},
};
// Unlike the case above, this one replaces kDispApplyPalette, so it does not depend on the
// display's state.
const ContractCase kPalSetEntries6bitCases[] = {
    {"no entries",
     [](GuestCpuState& c) {
       fake_routine(kDispApplyPalette);
       push(c, kGfxCtPalette);
       push(c, 0);
       push(c, 0);
     },
     nullptr,
     {}},
};
const ContractCase kPalBuildInverseCubeCases[] = {
    {"no block to be had: the cube stays 0", [](GuestCpuState&) { fake_routine(kMemTryAlloc).eax = 0; }, nullptr,
     {{kInverseCubePointer, 4}}},
};
// The pointer is cleared first, so there is nothing to release and no memory routine has to be
// replaced; it must still be 0 afterwards.
const ContractCase kPalFreeInverseCubeCases[] = {
    {"no cube in force: nothing", [](GuestCpuState&) { guest_w32(kInverseCubePointer, 0); }, nullptr,
     {{kInverseCubePointer, 4}}},
};

// The two cases differ in kMemMove alone. Replaced, it copies nothing; left real, it writes the
// tables. The registers have to survive both ways, so tests may use either arrangement.
const ContractCase kTextInitColoursCases[] = {
    {"the six tables built",
     [](GuestCpuState&) { gfx_ct_fakes({kFeMusicPump, kGfxRgbToPixel, kFontSetColours, kMemMove}); }, nullptr, {}},
    {"the six tables built, the copies made by the real mem_move",
     [](GuestCpuState&) { gfx_ct_fakes({kFeMusicPump, kGfxRgbToPixel, kFontSetColours}); }, nullptr, {}},
};
// These text routines take register arguments, unlike the stack arguments of the drawing routines
// above: eax is the text, edx and ebx its place. The second case leaves mem_move real, as in the
// colour cases.
const ContractCase kTextDrawShadowedCases[] = {
    {"shadow and text",
     [](GuestCpuState& c) {
       gfx_ct_fakes({kMemMove, kFontDrawStringAt});
       guest_string_write(kGfxCtText, "Name");
       c.eax = kGfxCtText;
       c.edx = 20;
       c.ebx = 30;
     },
     nullptr,
     {}},
    {"a text and its shadow, the real mem_move",
     [](GuestCpuState& c) {
       guest_string_write(kGfxCtText, "KEYS");
       fake_routine(kFontDrawStringAt);
       c.eax = kGfxCtText;
       c.edx = 400;
       c.ebx = 104;
     },
     nullptr,
     {}},
};
const ContractCase kTextDrawFittedCases[] = {
    {"a short text drawn whole",
     [](GuestCpuState& c) {
       gfx_ct_fakes({kMemMove, kFontDrawStringAt});
       fake_routine(kFontTextWidth).eax = 10;
       guest_string_write(kGfxCtText, "Name");
       c.eax = kGfxCtText;
       c.edx = 8;
       c.ebx = 115;
       c.ecx = 270;
     },
     nullptr,
     {}},
};
// The routine draws and presents within one call, so its chain of callees is replaced from hiding
// the pointer to destroying the temporary bitmap. Leaving one out would let the real callee work
// on scratch data.
const ContractCase kTextDrawDirectCases[] = {
    {"a text shown at once",
     [](GuestCpuState& c) {
       guest_string_write(kGfxCtText, "KEYS");
       // One scratch block serves both as the menu screen's bitmap and as the one kBmpCreate
       // answers, so its image pointer at +44 has to be in place before the call.
       guest_w32(kGfxCtBitmap + 44, kGfxCtImage);
       guest_w32(kMenuScreenBitmap, kGfxCtBitmap);
       guest_w32(kMouseSlotHide2, kGfxCtHide);
       fake_routine(kFontTextWidth).eax = 20;
       fake_routine(kBmpCreate).eax = kGfxCtBitmap;
       gfx_ct_fakes({kGfxCtHide, kGfxBegin, kShapeDrawAndPlace, kFontDrawStringAt, kShapeDrawCentred, kGfxBeginBack,
                     kShapeDrawPlaced, kGfxPresent, kBmpDestroy});
       c.eax = kGfxCtText;
       c.edx = 400;
       c.ebx = 104;
     },
     nullptr,
     {}},
};

// The routine is checked as the two calls it makes, both replaced, so no glyph is drawn. Its
// arguments read (text, 10, 20).
const ContractCase kFontDrawStringAtCases[] = {
    {"a text at a place: the cursor set, the string drawn",
     [](GuestCpuState& c) {
       gfx_ct_fakes({kFontSetCursor, kFontDrawString});
       push(c, 20);
       push(c, 10);
       push(c, kGfxCtText);
     },
     nullptr,
     {}},
};
const ContractCase kFontTextWidthCases[] = {
    {"the measured box's width",
     [](GuestCpuState& c) {
       // The measurer reports through pointers, so the fake needs a body and not just an eax. With
       // the return address on top of the stack, esp + 16 is the fourth argument (4 + 3 * 4); the
       // 40 stored through it must come back in eax.
       fake_routine(kFontMeasureBox).body = [](GuestCpuState& m) { guest_w32(guest_r32(m.esp + 16), 40); };
       push(c, kGfxCtText);
     },
     [](GuestCpuState& c) { c.eax = 40; },
     {}},
};

// Wider than the callee-saved set: ecx and edx survive as well on the path with no cube to free.
constexpr uint32_t kGfxCtCubeKeeps = kCtCalleeSaved | kCtEcx | kCtEdx;
// The text's place arrives in edx and ebx, but only ebx survives; a caller that draws again has to
// reload edx.
constexpr uint32_t kGfxCtShadowedKeeps = kCtCalleeSaved | kCtEcx;
// Drops ebx and ecx, two of the routine's arguments, so a caller must not expect them to hold
// their values afterwards.
constexpr uint32_t kGfxCtFittedKeeps = kCtEsi | kCtEdi | kCtEbp;
// Here ecx carries no argument and survives, while edx and ebx, which carry the place, are lost.
constexpr uint32_t kGfxCtDirectKeeps = kCtEcx | kCtEsi | kCtEdi | kCtEbp;
// Leaves out ebp, which kCtCalleeSaved would include: code that calls bmp_destroy cannot count on
// it afterwards.
constexpr uint32_t kGfxCtBmpDestroyKeeps = kCtEbx | kCtEsi | kCtEdi;

}  // namespace

// Records the place as halfwords, so bits above the low 16 are dropped: an x of 65602 would be
// stored as 66. The image's pixels stay untouched, and code that depends on them needs more than
// this answer.
void shape_draw_and_place_answer(GuestCpuState& c) {
  guest_w16(arg<0>(c) + 12, static_cast<uint16_t>(arg<1>(c)));
  guest_w16(arg<0>(c) + 14, static_cast<uint16_t>(arg<2>(c)));
}

// An entry gives the routine's address and name, the registers that survive, the registers that
// carry an answer, and the cases. A register in neither mask has to be treated as lost; ecx and
// edx are in that position wherever the plain callee-saved mask stands with no answer in them.
const RoutineContract kGfxBeginContract = {kGfxBegin, "wide_gfx_begin", kCtCalleeSaved, 0, 0, GFX_CT_CASES(kGfxBeginCases)};
const RoutineContract kGfxBeginBackContract = {kGfxBeginBack, "gfx_begin_back", kCtCalleeSaved, 0, 0,
                                               GFX_CT_CASES(kGfxBeginBackCases)};
const RoutineContract kGfxVblankSyncContract = {kGfxVblankSync, "gfx_vblank_sync", kCtCalleeSaved, 0, 0,
                                                GFX_CT_CASES(kGfxVblankSyncCases)};
const RoutineContract kGfxVblankWaitContract = {kGfxVblankWait, "gfx_vblank_wait", kCtAllButEax, kCtEax, 0,
                                                GFX_CT_CASES(kGfxVblankWaitCases)};
const RoutineContract kGfxPresentContract = {kGfxPresent, "gfx_present", kCtCalleeSaved, 0, 0,
                                             GFX_CT_CASES(kGfxPresentCases)};
const RoutineContract kGfxSetClipContract = {kGfxSetClip, "wide_gfx_set_clip", kCtCalleeSaved, 0, 0,
                                             GFX_CT_CASES(kGfxSetClipCases)};
const RoutineContract kShapeDrawPlacedContract = {kShapeDrawPlaced, "shape_draw_placed", kCtCalleeSaved, 0, 0,
                                                  GFX_CT_CASES(kShapeDrawPlacedCases)};
const RoutineContract kShapeDrawKeyedPlacedContract = {kShapeDrawKeyedPlaced, "shape_draw_keyed_placed",
                                                       kCtCalleeSaved, 0, 0, GFX_CT_CASES(kShapeDrawKeyedPlacedCases)};
const RoutineContract kShapeDrawContract = {kShapeDraw, "shape_draw", kCtCalleeSaved, 0, 0,
                                            GFX_CT_CASES(kShapeDrawCases)};
const RoutineContract kShapeDrawKeyedContract = {kShapeDrawKeyed, "shape_draw_keyed", kCtCalleeSaved, 0, 0,
                                                 GFX_CT_CASES(kShapeDrawKeyedCases)};
const RoutineContract kShapeDrawAndPlaceContract = {kShapeDrawAndPlace, "shape_draw_and_place", kCtCalleeSaved, 0, 0,
                                                    GFX_CT_CASES(kShapeDrawAndPlaceCases)};
const RoutineContract kShapeLoadContract = {kShapeLoad, "fix_shape_load", kCtCalleeSaved, kCtEax | kCtEdx, 0,
                                            GFX_CT_CASES(kShapeLoadCases)};
const RoutineContract kBmpCreateContract = {kBmpCreate, "wide_bmp_create", kCtCalleeSaved, kCtEax, 0,
                                            GFX_CT_CASES(kBmpCreateCases)};
const RoutineContract kBmpDestroyContract = {kBmpDestroy, "bmp_destroy", kGfxCtBmpDestroyKeeps, 0, 0,
                                             GFX_CT_CASES(kBmpDestroyCases)};
const RoutineContract kPalSetEntriesContract = {kPalSetEntries, "pal_set_entries", kCtCalleeSaved, 0, 0,
                                                GFX_CT_CASES(kPalSetEntriesCases)};
const RoutineContract kPalSetEntries6bitContract = {kPalSetEntries6bit, "pal_set_entries_6bit", kCtCalleeSaved, 0, 0,
                                                    GFX_CT_CASES(kPalSetEntries6bitCases)};
const RoutineContract kPalBuildInverseCubeContract = {kPalBuildInverseCube, "pal_build_inverse_cube", kCtCalleeSaved,
                                                      0, 0, GFX_CT_CASES(kPalBuildInverseCubeCases)};
const RoutineContract kPalFreeInverseCubeContract = {kPalFreeInverseCube, "pal_free_inverse_cube", kGfxCtCubeKeeps, 0,
                                                     0, GFX_CT_CASES(kPalFreeInverseCubeCases)};
const RoutineContract kTextInitColoursContract = {kTextInitColours, "text_init_colours", kCtAllButEax, 0, 0,
                                                  GFX_CT_CASES(kTextInitColoursCases)};
const RoutineContract kTextDrawShadowedContract = {kTextDrawShadowed, "text_draw_shadowed", kGfxCtShadowedKeeps, 0, 0,
                                                   GFX_CT_CASES(kTextDrawShadowedCases)};
const RoutineContract kTextDrawFittedContract = {kTextDrawFitted, "text_draw_fitted", kGfxCtFittedKeeps, 0, 0,
                                                 GFX_CT_CASES(kTextDrawFittedCases)};
const RoutineContract kTextDrawDirectContract = {kTextDrawDirect, "text_draw_direct", kGfxCtDirectKeeps, 0, 0,
                                                 GFX_CT_CASES(kTextDrawDirectCases)};
const RoutineContract kFontDrawStringAtContract = {kFontDrawStringAt, "font_draw_string_at", kCtCalleeSaved, 0, 0,
                                                   GFX_CT_CASES(kFontDrawStringAtCases)};
const RoutineContract kFontTextWidthContract = {kFontTextWidth, "font_text_width", kCtCalleeSaved, kCtEax, 0,
                                                GFX_CT_CASES(kFontTextWidthCases)};

namespace {
// gfx_ct_image replaces the image drawer and the case replaces kShapeDrawKeyed as well. The stored
// place (30, 40) has to survive a draw at (66, 77).
const ContractCase kShapeDrawKeyedAtCases[] = {
    {"an image keyed at a given position",
     [](GuestCpuState& c) {
       gfx_ct_image(c, true);
       fake_routine(kShapeDrawKeyed);
     },
     nullptr,
     {{kGfxCtImage + 12, 2}, {kGfxCtImage + 14, 2}}},
};
const ContractCase kRasterShadePolygonArgsCases[] = {
    {"four corners shaded",
     [](GuestCpuState& c) {
       fake_routine(kRasterShadePolygon);
       // In argument order this reads 4, then the pairs (0, 0), (0, 319), (99, 319), (99, 0), the
       // corners of a rectangle in turn. The count has to match the number of pairs that follow.
       for (uint32_t v : {0u, 99u, 319u, 99u, 319u, 0u, 0u, 0u, 4u}) push(c, v);
     },
     nullptr,
     {}},
};
const ContractCase kRasterDrawRectOutlineCases[] = {
    {"a frame of four strips",
     [](GuestCpuState& c) {
       fake_routine(kRasterFillRect);
       // The arguments read 2, 2, 317, 97 and then 0x1F, the last in the same position as
       // raster_fill_rect's colour. With that routine replaced, the four strips leave the pixels
       // and the fill word alone.
       for (uint32_t v : {0x1Fu, 97u, 317u, 2u, 2u}) push(c, v);
     },
     nullptr,
     {}},
};
// A measured width of 40 about 160 would start the text at 140. The start is not compared here;
// the case checks the registers.
const ContractCase kTextDrawCentredCases[] = {
    {"a title centred",
     [](GuestCpuState& c) {
       gfx_ct_fakes({kFontDrawStringAt});
       fake_routine(kFontTextWidth).eax = 40;
       guest_string_write(kGfxCtText, "Title");
       c.eax = kGfxCtText;
       c.edx = 160;
       c.ebx = 10;
     },
     nullptr,
     {}},
};
// Differs from the unfitted direct text in its callees: kRtStrncpy is replaced too, and kShapeDraw
// takes the place of kShapeDrawCentred. The width of 20 stays below the 170 passed in ecx.
const ContractCase kTextDrawDirectFittedCases[] = {
    {"a name shown at once",
     [](GuestCpuState& c) {
       guest_string_write(kGfxCtText, "MODEM NAME");
       guest_w32(kGfxCtBitmap + 44, kGfxCtImage);
       guest_w32(kMenuScreenBitmap, kGfxCtBitmap);
       guest_w32(kMouseSlotHide2, kGfxCtHide);
       fake_routine(kFontTextWidth).eax = 20;
       fake_routine(kBmpCreate).eax = kGfxCtBitmap;
       gfx_ct_fakes({kRtStrncpy, kGfxCtHide, kGfxBegin, kShapeDrawAndPlace, kFontDrawStringAt, kShapeDraw,
                     kGfxBeginBack, kShapeDrawPlaced, kGfxPresent, kBmpDestroy});
       c.eax = kGfxCtText;
       c.edx = 195;
       c.ebx = 104;
       c.ecx = 170;
     },
     nullptr,
     {}},
};
}  // namespace

const RoutineContract kShapeDrawKeyedAtContract = {kShapeDrawKeyedAt, "shape_draw_keyed_at", kCtCalleeSaved, 0, 0,
                                                   GFX_CT_CASES(kShapeDrawKeyedAtCases)};
const RoutineContract kRasterShadePolygonArgsContract = {kRasterShadePolygonArgs, "raster_shade_polygon_args",
                                                         kCtCalleeSaved, 0, 0, GFX_CT_CASES(kRasterShadePolygonArgsCases)};
const RoutineContract kRasterDrawRectOutlineContract = {kRasterDrawRectOutline, "raster_draw_rect_outline",
                                                        kCtCalleeSaved, 0, 0, GFX_CT_CASES(kRasterDrawRectOutlineCases)};
// edx, which carries the place to centre on, is taken out of the kept set, so a caller drawing
// several centred lines has to load it again for the next one.
const RoutineContract kTextDrawCentredContract = {kTextDrawCentred, "text_draw_centred", kCtAllButEax & ~kCtEdx, 0, 0,
                                                  GFX_CT_CASES(kTextDrawCentredCases)};
const RoutineContract kTextDrawDirectFittedContract = {kTextDrawDirectFitted, "text_draw_direct_fitted",
                                                       kCtEsi | kCtEdi | kCtEbp, 0, 0,
                                                       GFX_CT_CASES(kTextDrawDirectFittedCases)};
// A fixed answer for tests whose code expects the wait to succeed; a test of the other outcome has
// to set eax to 0 itself.
void gfx_vblank_wait_answer(GuestCpuState& c) { c.eax = 1; }
// ---- shape_find and text_select_colour ----
namespace {
constexpr uint32_t kGfxCtArchive = 0x2004000;  // an archive of two shapes, "AAAA" and "BBBB"
// A directory entry pairs a four-character name with an offset from the archive's start. No shape
// data is laid at 0x40 or 0x80, since the look-ups below compare computed addresses and read
// nothing there.
void gfx_ct_lay_archive() {
  guest_write(kGfxCtArchive, "SHPI", 4);
  guest_w32(kGfxCtArchive + kShapeArchiveCount, 2);
  guest_write(kGfxCtArchive + kShapeDirectory, "AAAA", 4);
  guest_w32(kGfxCtArchive + kShapeDirectory + 4, 0x40);
  guest_write(kGfxCtArchive + kShapeDirectory + kShapeEntryBytes, "BBBB", 4);
  guest_w32(kGfxCtArchive + kShapeDirectory + kShapeEntryBytes + 4, 0x80);
}
// Pushes (archive, name). Asking for the second entry makes the search pass over one that does not
// match; the expected address is 0x2004000 + 0x80 = 0x2004080.
void gfx_ct_archive(GuestCpuState& c) {
  gfx_ct_lay_archive();
  guest_string_write(kGfxCtText, "BBBB");
  push(c, kGfxCtText);
  push(c, kGfxCtArchive);
}
// Only a name that is present is covered, so this contract promises nothing about a missing one.
// Where 0 is wanted for a missing name, shape_find_or_null states it.
const ContractCase kShapeFindCases[] = {
    {"the second of two shapes", gfx_ct_archive, [](GuestCpuState& c) { c.eax = kGfxCtArchive + 0x80; }, {}},
};
const ContractCase kShapeFindOrNullCases[] = {
    {"the second of two shapes", gfx_ct_archive, [](GuestCpuState& c) { c.eax = kGfxCtArchive + 0x80; }, {}},
    {"a name the archive lacks: 0",
     [](GuestCpuState& c) {
       gfx_ct_archive(c);
       // Works although the arguments are already pushed: the stack holds the text's address, so
       // the routine reads the new characters.
       guest_string_write(kGfxCtText, "CCCC");
     },
     [](GuestCpuState& c) { c.eax = 0; },
     {}},
};
// An image given at (66, 77) with its centre at (3, 2) would have its corner at (63, 75). That
// corner is not compared; the stored place has to stay (30, 40).
const ContractCase kShapeDrawCentredCases[] = {
    {"an image about its centre",
     [](GuestCpuState& c) {
       gfx_ct_image(c, true);
       guest_w16(kGfxCtImage + kShapeXCentre, 3);
       guest_w16(kGfxCtImage + kShapeYCentre, 2);
     },
     nullptr,
     {{kGfxCtImage + 12, 2}, {kGfxCtImage + 14, 2}}},
};

constexpr uint32_t kGfxCtRows = 0x2005000;    // the row table of the pixel cases
constexpr uint32_t kGfxCtPixels = 0x2006000;  // their 8-bit pixels, 16 to a row

// An 8-bit drawing context of 16 x 8 pixels (pixel (x, y) = 16 y + x) clipped to [2, 12) x [1, 6),
// and the point pushed.
void gfx_ct_pixel(GuestCpuState& c, int32_t x, int32_t y) {
  // A pixel's value equals its index, so a wrong row or column shows up as a wrong number: (5, 3)
  // has to read 16 * 3 + 5 = 53.
  for (uint32_t i = 0; i < 128; ++i) guest_w8(kGfxCtPixels + i, static_cast<uint8_t>(i));
  // The table holds offsets from the image's start and not addresses, so the image pointer has to
  // be set as well.
  for (uint32_t r = 0; r < 8; ++r) guest_w32(kGfxCtRows + 4 * r, 16 * r);
  guest_w32(kDrawContext + kBmpClipLeft, 2);
  guest_w32(kDrawContext + kBmpClipRight, 12);
  guest_w32(kDrawContext + kBmpClipTop, 1);
  guest_w32(kDrawContext + kBmpClipBottom, 6);
  guest_w8(kDrawContext + kBmpBits, 8);
  // Marks the context as not banked, so the pixel can be read straight from the image without a
  // bank switch.
  guest_w32(kDrawContext + kBmpBanked, 0);
  guest_w32(kDrawContext + kBmpRowTable, kGfxCtRows);
  guest_w32(kDrawContext + kBmpImage, kGfxCtPixels);
  push(c, static_cast<uint32_t>(y));
  push(c, static_cast<uint32_t>(x));
}
// The clip's right and bottom bounds are exclusive. Without the clip test (12, 3) would read 60
// and (5, 0) would read 5, both non-zero, so a missed test cannot pass for the expected 0.
const ContractCase kGfxGetPixelCases[] = {
    {"a pixel inside the clip", [](GuestCpuState& c) { gfx_ct_pixel(c, 5, 3); },
     [](GuestCpuState& c) { gfx_get_pixel_answer(c, 16 * 3 + 5); }, {}},
    {"the clip's right edge is outside: 0", [](GuestCpuState& c) { gfx_ct_pixel(c, 12, 3); },
     [](GuestCpuState& c) { gfx_get_pixel_answer(c, 0); }, {}},
    {"above the clip: 0", [](GuestCpuState& c) { gfx_ct_pixel(c, 5, 0); },
     [](GuestCpuState& c) { gfx_get_pixel_answer(c, 0); }, {}},
};
// The colour number goes in eax. Both cases check registers alone; the second lets the real
// mem_move run, so the contract also holds when the colours are really copied.
const ContractCase kTextSelectColourCases[] = {
    {"gold", [](GuestCpuState& c) {
       gfx_ct_fakes({kMemMove});
       c.eax = 1;
     },
     nullptr, {}},
    {"white, the real mem_move", [](GuestCpuState& c) { c.eax = 3; }, nullptr, {}},
};
}  // namespace

const RoutineContract kShapeFindContract = {kShapeFind, "shape_find", kCtAllButEax, kCtEax, 0,
                                            GFX_CT_CASES(kShapeFindCases)};
const RoutineContract kTextSelectColourContract = {kTextSelectColour, "text_select_colour", kCtAllButEax, 0, 0,
                                                   GFX_CT_CASES(kTextSelectColourCases)};

// ---- the vertical blank wait and the display mode ----
namespace {
// The arguments read (640, 480, 8). The replaced kDispSwitchMode decides the outcome, so no real
// mode change takes place.
void gfx_ct_mode(GuestCpuState& c, uint32_t result) {
  fake_routine(kDispSwitchMode).eax = result;
  push(c, 8);
  push(c, 480);
  push(c, 640);
}
const ContractCase kDispSetModeCases[] = {
    {"the switch succeeds: 1", [](GuestCpuState& c) { gfx_ct_mode(c, 1); }, [](GuestCpuState& c) { c.eax = 1; },
     {}},
    {"the switch fails: 0, the mode words cleared", [](GuestCpuState& c) {
       gfx_ct_mode(c, 0);
       // Gives the width a non-zero value so that the clearing can be seen: 640 before the call, 0
       // expected after it. Of the mode words only this one is watched.
       guest_w32(kScreenWidth, 640);
     },
     [](GuestCpuState& c) {
       guest_w32(kScreenWidth, 0);
       c.eax = 0;
     },
     {{kScreenWidth}}},
};
}  // namespace

const RoutineContract kDispSetModeContract = {kDispSetMode, "disp_set_mode", kCtAllButEax, kCtEax, 0,
                                              GFX_CT_CASES(kDispSetModeCases)};

namespace {
constexpr uint32_t kGfxCtFormat = 5;  // the drawing context's format code of the colour cases

// A drawing context of `bits` per pixel and the colour pushed.
void gfx_ct_colour(GuestCpuState& c, uint32_t bits, uint32_t colour) {
  // The setup defines the depth of the format code itself, so the code's value is arbitrary as
  // long as both writes use the same one and it fits the seven bits the answer looks at.
  guest_w8(kPixelFormatBits + kGfxCtFormat, static_cast<uint8_t>(bits));
  guest_w8(kDrawContext + kBmpFormat, kGfxCtFormat);
  push(c, colour);
}

// Worked values: 0x00C08040 at 16 bits gives 24, 32 and 8 for the channels, packed as 0xC408;
// 0x00FF7F01 at 15 bits gives 31, 15 and 0, packed as 0x7DE0, so the low bit of blue is lost.
const ContractCase kGfxRgbToPixelCases[] = {
    {"a 32-bit context: the colour itself", [](GuestCpuState& c) { gfx_ct_colour(c, 32, 0x00C08040); },
     gfx_rgb_to_pixel_answer, {}},
    {"a 24-bit context: the colour itself", [](GuestCpuState& c) { gfx_ct_colour(c, 24, 0x0012FEDC); },
     gfx_rgb_to_pixel_answer, {}},
    {"a 16-bit context: five, six and five bits", [](GuestCpuState& c) { gfx_ct_colour(c, 16, 0x00C08040); },
     gfx_rgb_to_pixel_answer, {}},
    {"a 15-bit context: five bits each", [](GuestCpuState& c) { gfx_ct_colour(c, 15, 0x00FF7F01); },
     gfx_rgb_to_pixel_answer, {}},
};
}  // namespace

// Computes the pixel from the drawing context as it stands, so a test must set the context's
// format and that format's depth before its code asks for a colour.
void gfx_rgb_to_pixel_answer(GuestCpuState& c) {
  const uint32_t colour = arg<0>(c);
  const uint32_t r = (colour >> 16) & 0xFF, g = (colour >> 8) & 0xFF, b = colour & 0xFF;
  // The top bit of the format byte is masked off before the look-up, so a format with that bit set
  // finds the same depth.
  switch (guest_r8(kPixelFormatBits + (guest_r8(kDrawContext + kBmpFormat) & 0x7F))) {
    case 15: c.eax = (r >> 3) << 10 | (g >> 3) << 5 | (b >> 3); break;
    case 16: c.eax = (r >> 3) << 11 | (g >> 2) << 5 | (b >> 3); break;
    // Takes in the 24-bit and 32-bit contexts, and also depths such as 8: the colour goes through
    // unchanged, with no palette search.
    default: c.eax = colour; break;
  }
}

const RoutineContract kGfxRgbToPixelContract = {kGfxRgbToPixel, "gfx_rgb_to_pixel", kCtCalleeSaved, kCtEax, 0,
                                                GFX_CT_CASES(kGfxRgbToPixelCases)};

// The test supplies the pixel, so it can decide what its code reads without laying out an image, a
// row table and a clip.
void gfx_get_pixel_answer(GuestCpuState& c, uint32_t pixel) { c.eax = pixel; }

const RoutineContract kShapeFindOrNullContract = {kShapeFindOrNull, "shape_find_or_null", kCtAllButEax, kCtEax, 0,
                                                  GFX_CT_CASES(kShapeFindOrNullCases)};
// The copies are further addresses held to the same behaviour. They share name and case list with
// the first contract, so a change to those cases affects both, and a name alone does not tell the
// two apart.
const RoutineContract kShapeDrawCopyContract = {kShapeDrawCopy, "shape_draw", kCtCalleeSaved, 0, 0,
                                                GFX_CT_CASES(kShapeDrawCases)};
const RoutineContract kShapeDrawPlacedCopyContract = {kShapeDrawPlacedCopy, "shape_draw_placed", kCtCalleeSaved, 0, 0,
                                                      GFX_CT_CASES(kShapeDrawPlacedCases)};
const RoutineContract kShapeDrawCentredContract = {kShapeDrawCentred, "shape_draw_centred", kCtCalleeSaved, 0, 0,
                                                   GFX_CT_CASES(kShapeDrawCentredCases)};
const RoutineContract kGfxGetPixelContract = {kGfxGetPixel, "enh_gfx_get_pixel", kCtCalleeSaved, kCtEax, 0,
                                              GFX_CT_CASES(kGfxGetPixelCases)};

// Draws nothing; the one effect is the fill word. For 0x12345678 an 8-bit context gives
// 0x78787878, a 16-bit one 0x56785678, and other depths, 15 and 24 included, keep the colour as it
// is.
void raster_fill_rect_answer(GuestCpuState& c) {
  const uint32_t colour = arg<4>(c);
  const uint8_t bits = guest_r8(kDrawContext + kBmpBits);
  uint32_t word = colour;
  // The mask has to come before the multiplication: without it the colour's upper half would be
  // added into the repeated one.
  if (bits == 16) word = (colour & 0xFFFF) * 0x10001u;
  if (bits == 8) word = (colour & 0xFF) * 0x01010101u;
  guest_w32(kSolidFillWord, word);
}

namespace {
// A rectangle in a context of `bits` per pixel, the image drawer stood in for.
void gfx_ct_fill_rect(GuestCpuState& c, uint8_t bits, uint32_t colour) {
  guest_w8(kDrawContext + kBmpBits, bits);
  fake_routine(kShapeDrawImage);
  // The colour is pushed first to become the fifth argument, which the answer reads as arg<4>; the
  // others read 30, 20, 10, 6.
  for (const uint32_t w : {colour, 6u, 10u, 20u, 30u}) push(c, w);
}
const ContractCase kRasterFillRectCases[] = {
    {"an 8-bit context: the colour's low byte in every byte of the fill word",
     [](GuestCpuState& c) { gfx_ct_fill_rect(c, 8, 0x12345678); }, raster_fill_rect_answer, {{kSolidFillWord}}},
    {"a 16-bit context: the low half twice", [](GuestCpuState& c) { gfx_ct_fill_rect(c, 16, 0x12345678); },
     raster_fill_rect_answer, {{kSolidFillWord}}},
    {"a 32-bit context: the colour", [](GuestCpuState& c) { gfx_ct_fill_rect(c, 32, 0x12345678); },
     raster_fill_rect_answer, {{kSolidFillWord}}},
};
}  // namespace

const RoutineContract kRasterFillRectContract = {kRasterFillRect, "raster_fill_rect", kCtCalleeSaved, 0, 0,
                                                 GFX_CT_CASES(kRasterFillRectCases)};

void shape_count_answer(GuestCpuState& c) { c.eax = guest_r32(arg<0>(c) + kShapeArchiveCount); }
// ecx holds the archive's count on both paths, so it is part of the answer. The index is unsigned,
// so -1 compares as a huge number and gives 0. Index 1 in the two-shape archive gives 0x2004000 +
// 0x80.
void shape_get_answer(GuestCpuState& c) {
  const uint32_t archive = arg<0>(c), n = arg<1>(c);
  c.ecx = guest_r32(archive + kShapeArchiveCount);
  c.eax = n < c.ecx ? archive + guest_r32(archive + kShapeDirectory + kShapeEntryBytes * n + 4) : 0;
}
// The name travels as one word of four characters, so "AAAA" comes back as 0x41414141. The word is
// stored on both paths, with 0 for an index past the end, so the third argument must point at
// writable memory.
void shape_get_name_answer(GuestCpuState& c) {
  const uint32_t archive = arg<0>(c), n = arg<1>(c);
  c.eax = n < guest_r32(archive + kShapeArchiveCount) ? guest_r32(archive + kShapeDirectory + kShapeEntryBytes * n) : 0;
  guest_w32(arg<2>(c), c.eax);
}

namespace {
constexpr uint32_t kGfxCtNameOut = 0x2007000;  // the name word's slot of the directory cases

// The two-shape archive of the look-up cases with (n) or (n, out) pushed.
void gfx_ct_directory(GuestCpuState& c, uint32_t n, bool with_out) {
  gfx_ct_lay_archive();
  // The filler makes a store of 0 visible: had the routine skipped it, the watched word would
  // still read 0xEEEEEEEE.
  guest_w32(kGfxCtNameOut, 0xEEEEEEEE);
  if (with_out) push(c, kGfxCtNameOut);
  push(c, n);
  push(c, kGfxCtArchive);
}
const ContractCase kShapeCountCases[] = {
    {"two shapes",
     [](GuestCpuState& c) {
       gfx_ct_lay_archive();
       push(c, kGfxCtArchive);
     },
     shape_count_answer, {}},
};
// Index 2 equals the count and is the first one out of range, so this case pins the comparison as
// less than and not less or equal.
const ContractCase kShapeGetCases[] = {
    {"the second shape", [](GuestCpuState& c) { gfx_ct_directory(c, 1, false); }, shape_get_answer, {}},
    {"past the last: 0", [](GuestCpuState& c) { gfx_ct_directory(c, 2, false); }, shape_get_answer, {}},
};
const ContractCase kShapeGetNameCases[] = {
    {"the first shape's name", [](GuestCpuState& c) { gfx_ct_directory(c, 0, true); }, shape_get_name_answer,
     {{kGfxCtNameOut}}},
    {"past the last: 0, stored too", [](GuestCpuState& c) { gfx_ct_directory(c, 5, true); }, shape_get_name_answer,
     {{kGfxCtNameOut}}},
};
}  // namespace

const RoutineContract kShapeCountContract = {kShapeCount, "shape_count", kCtAllButEax, kCtEax, 0,
                                             GFX_CT_CASES(kShapeCountCases)};
const RoutineContract kShapeGetContract = {kShapeGet, "shape_get", kCtAll & ~(kCtEax | kCtEcx), kCtEax | kCtEcx, 0,
                                           GFX_CT_CASES(kShapeGetCases)};
const RoutineContract kShapeGetNameContract = {kShapeGetName, "shape_get_name", kCtAllButEax, kCtEax, 0,
                                               GFX_CT_CASES(kShapeGetNameCases)};

// The area needs room for two headers: the drawing context comes first, the screen header right
// behind it. gfx_restore_context_answer relies on that order.
void gfx_save_context_answer(GuestCpuState& c) {
  const uint32_t area = arg<0>(c);
  for (uint32_t i = 0; i < kBmpHeaderBytes; ++i) {
    guest_w8(area + i, guest_r8(kDrawContext + i));
    guest_w8(area + kBmpHeaderBytes + i, guest_r8(kScreenHeader + i));
  }
  c.eax = area;
}
// Leaves the context all zero, its depth and row table included, so code that draws after this
// needs a new begin.
void gfx_end_answer(GuestCpuState&) {
  for (uint32_t i = 0; i < kBmpHeaderBytes; ++i) guest_w8(kDrawContext + i, 0);
}
// Copies back only the second half of the area, the screen header. The saved drawing context is
// not restored here, since the real routine leaves that to gfx_begin; a test whose code reads the
// context afterwards has to set it up itself. The begin result is the caller's choice.
void gfx_restore_context_answer(GuestCpuState& c, uint32_t begin_result) {
  const uint32_t area = arg<0>(c);
  for (uint32_t i = 0; i < kBmpHeaderBytes; ++i) guest_w8(kScreenHeader + i, guest_r8(area + kBmpHeaderBytes + i));
  c.eax = begin_result;
}

namespace {
constexpr uint32_t kGfxCtSaveArea = 0x2008000;  // a save area of the context cases

// The drawing context and the screen header filled with distinct bytes, the save area with others.
void gfx_ct_context_bytes() {
  // The four blocks count up from different bytes (0x10, 0x80, 0x40, 0xC0), so a copy from the
  // wrong block or the wrong offset gives a wrong value in a watched word.
  for (uint32_t i = 0; i < kBmpHeaderBytes; ++i) {
    guest_w8(kDrawContext + i, static_cast<uint8_t>(0x10 + i));
    guest_w8(kScreenHeader + i, static_cast<uint8_t>(0x80 + i));
    guest_w8(kGfxCtSaveArea + i, static_cast<uint8_t>(0x40 + i));
    guest_w8(kGfxCtSaveArea + kBmpHeaderBytes + i, static_cast<uint8_t>(0xC0 + i));
  }
}
// The watched words are samples spread over the area, reaching into both the saved context and the
// saved screen header, so swapping the halves would be noticed.
const ContractCase kGfxSaveContextCases[] = {
    {"the context and the screen header copied",
     [](GuestCpuState& c) {
       gfx_ct_context_bytes();
       push(c, kGfxCtSaveArea);
     },
     gfx_save_context_answer,
     {{kGfxCtSaveArea}, {kGfxCtSaveArea + 24}, {kGfxCtSaveArea + 52}, {kGfxCtSaveArea + 56}, {kGfxCtSaveArea + 80},
      {kGfxCtSaveArea + 108}}},
};
const ContractCase kGfxEndCases[] = {
    {"no screen bitmap: the context cleared",
     [](GuestCpuState&) {
       gfx_ct_context_bytes();
       fake_routine(kDispUnlock);
       // Both fields are set so that the case takes the path without a reopen or a screen bitmap,
       // where the context simply ends up zero.
       guest_w8(kDisplayObject + kDispReopenWanted, 0);
       guest_w32(kDisplayObject + kDispScreenBitmap, 0);
     },
     gfx_end_answer,
     {{kDrawContext}, {kDrawContext + 8}, {kDrawContext + 24}, {kDrawContext + 36}, {kDrawContext + 44},
      {kDrawContext + 52}}},
};
// Watches the screen header alone: gfx_begin is replaced and rebuilds nothing, so the drawing
// context has no expected content here.
const ContractCase kGfxRestoreContextCases[] = {
    {"the screen header copied back, gfx_begin's answer",
     [](GuestCpuState& c) {
       gfx_ct_context_bytes();
       fake_routine(kGfxBegin).eax = 1;
       push(c, kGfxCtSaveArea);
     },
     [](GuestCpuState& c) { gfx_restore_context_answer(c, 1); },
     {{kScreenHeader}, {kScreenHeader + 24}, {kScreenHeader + 52}}},
};
}  // namespace

const RoutineContract kGfxSaveContextContract = {kGfxSaveContext, "gfx_save_context", kCtCalleeSaved, kCtEax, 0,
                                                 GFX_CT_CASES(kGfxSaveContextCases)};
const RoutineContract kGfxEndContract = {kGfxEnd, "enh_gfx_end", kCtCalleeSaved, 0, 0, GFX_CT_CASES(kGfxEndCases)};
const RoutineContract kGfxRestoreContextContract = {kGfxRestoreContext, "gfx_restore_context", kCtCalleeSaved, kCtEax,
                                                    0, GFX_CT_CASES(kGfxRestoreContextCases)};

// The table is copied, so changing the caller's table afterwards has no effect on the active one
// until this is called again.
void pal_set_remap_answer(GuestCpuState& c) {
  for (uint32_t i = 0; i < kPalEntryCount; ++i) guest_w8(kRemapTable + i, guest_r8(arg<0>(c) + i));
}
namespace {
// Writes only the entries whose kRemapSelect byte is non-zero. The rest of the output keeps what
// it held, so a test has to fill it beforehand. The function passed in takes the place of the
// nearest-colour search, and the palette is never read.
void gfx_ct_tint(uint32_t red, uint32_t green, uint32_t blue, uint32_t out,
                 const std::function<uint8_t(uint32_t h)>& nearest) {
  guest_w32(kRemapScaleRed, red);
  guest_w32(kRemapScaleGreen, green);
  guest_w32(kRemapScaleBlue, blue);
  for (uint32_t h = 0; h < kPalEntryCount; ++h)
    if (guest_r8(kRemapSelect + h) != 0) guest_w8(out + h, nearest(h));
}
}  // namespace
// The three scales come first, then the palette, which is skipped here, then the output as the
// fifth argument.
void pal_build_tint_remap_answer(GuestCpuState& c, const std::function<uint8_t(uint32_t h)>& nearest) {
  gfx_ct_tint(arg<0>(c), arg<1>(c), arg<2>(c), arg<4>(c), nearest);
}
// The first argument serves as the scale of the three channels, so 0x9999 ends up in each of the
// scale words. The output is the third argument.
void pal_build_shade_remap_answer(GuestCpuState& c, const std::function<uint8_t(uint32_t h)>& nearest) {
  gfx_ct_tint(arg<0>(c), arg<0>(c), arg<0>(c), arg<2>(c), nearest);
}
// The palette is read from its own first colour while the map is written from entry `first` on:
// with first = 3, map entry 3 takes palette colour 0. The loop also stops at the map's end, so a
// count that is too large is cut off and does not write beyond it.
void pal_build_colour_map_6bit_answer(GuestCpuState& c, const std::function<uint8_t(uint32_t rgb)>& pixel_of) {
  const uint32_t first = arg<0>(c), count = arg<1>(c), palette = arg<2>(c);
  // Widens 6 bits to 8; the 32 rounds to the nearest value. 0 stays 0, 32 becomes 8192 / 63 = 130
  // and 63 becomes 255.
  const auto wide = [](uint32_t v) { return (v * 255 + 32) / 63; };
  for (uint32_t i = 0; i < count && first + i < kPalEntryCount; ++i) {
    const uint32_t rgb = wide(guest_r8(palette + 3 * i)) << 16 | wide(guest_r8(palette + 3 * i + 1)) << 8 |
                         wide(guest_r8(palette + 3 * i + 2));
    guest_w8(kColourMap + first + i, pixel_of(rgb));
  }
}
// The factor counts in 32nds: 16 halves a byte and 32 leaves it alone. `first` counts three-byte
// entries, but the length counts bytes and is signed, so zero or a negative length copies nothing.
// The output starts at dest itself, not at the matching entry. Results are cut to a byte, so 200
// at factor 64 would give 400 and be stored as 144.
void pal_scale_entries_answer(GuestCpuState& c) {
  const uint32_t source = arg<0>(c), dest = arg<1>(c), factor = arg<2>(c), first = arg<4>(c);
  const int32_t bytes = arg<3, int32_t>(c);
  for (int32_t i = 0; i < bytes; ++i) {
    const uint32_t k = static_cast<uint32_t>(i);
    guest_w8(dest + k, static_cast<uint8_t>((factor * guest_r8(source + 3 * first + k)) >> 5));
  }
}
void disp_get_window_answer(GuestCpuState& c) { c.eax = guest_r32(kDisplayObject + kDispWindow); }
// The two flags are tested separately, each for exactly 1, and cleared once handled, so a second
// call changes nothing. The default bitmap's pointer goes together with the graphics flag; with
// that flag at 0 it stays as it is.
void disp_shutdown_answer(GuestCpuState&) {
  if (guest_r32(kDispCreated) == 1) guest_w32(kDispCreated, 0);
  if (guest_r32(kDispGraphicsReady) == 1) {
    guest_w32(kDisplayObject + kDispDefaultBitmap, 0);
    guest_w32(kDispGraphicsReady, 0);
  }
}
void disp_reactivate_answer(GuestCpuState& c, bool ready) { c.eax = ready ? 1 : 0; }
// Only the low byte of eax counts: 0xFFFFFFFE is recorded as 0xFE. eax itself is left as it was,
// as the contract requires.
void gfx_set_bank_answer(GuestCpuState& c) {
  if (static_cast<uint8_t>(c.eax) != guest_r8(kBankCurrent)) guest_w8(kBankCurrent, static_cast<uint8_t>(c.eax));
}

namespace {

// Has the same address as kGfxCtArchive. That works because no case uses the archive and the remap
// table together and each setup writes its own content.
constexpr uint32_t kGfxCtTable = 0x2004000;  // 256 bytes of a remap table
constexpr uint32_t kGfxCtOut = 0x2004100;    // 256 bytes of output

// The nearest entry the cases' stand-in of pal_nearest_scaled gives for entry h.
uint8_t gfx_ct_nearest(uint32_t h) { return static_cast<uint8_t>(h * 7 + 1); }
// The pixel the cases' stand-in of gfx_rgb_to_pixel gives for a colour.
uint8_t gfx_ct_pixel_of(uint32_t rgb) { return static_cast<uint8_t>((rgb >> 16) * 3 + ((rgb >> 8) & 0xFF) * 5 + (rgb & 0xFF) + 7); }

// Every third entry left out of RemapSelect, the output filled with 0xEE, pal_nearest_scaled
// stood in for.
void gfx_ct_remap_state() {
  // Entries divisible by 3 must keep the 0xEE filler and the others take h * 7 + 1. The watched
  // word at +4 shows both: entry 4 becomes 29 while entry 6 stays 0xEE.
  for (uint32_t h = 0; h < kPalEntryCount; ++h) {
    guest_w8(kRemapSelect + h, h % 3 == 0 ? 0 : 1);
    guest_w8(kGfxCtOut + h, 0xEE);
    guest_w8(kGfxCtPalette + 3 * h, static_cast<uint8_t>(h & 63));
  }
  // The entry number is taken from eax's low byte, so whatever the caller leaves in the upper bits
  // does not disturb the result.
  fake_routine(kPalNearestScaled).body = [](GuestCpuState& n) { n.eax = gfx_ct_nearest(n.eax & 0xFF); };
}
// A 6-bit palette of distinct colours, the colour map filled with 0x55, gfx_rgb_to_pixel stood in
// for.
void gfx_ct_colour_map_state(GuestCpuState& c, uint32_t first, uint32_t count) {
  // The mask keeps the values within 0 to 63, the range the 6-bit widening expects; a larger byte
  // would widen to more than 255 and spill into the next channel.
  for (uint32_t i = 0; i < 3 * kPalEntryCount; ++i) guest_w8(kGfxCtPalette + i, static_cast<uint8_t>((i * 11) & 63));
  for (uint32_t i = 0; i < kPalEntryCount; ++i) guest_w8(kColourMap + i, 0x55);
  fake_routine(kGfxRgbToPixel).body = [](GuestCpuState& p) { p.eax = gfx_ct_pixel_of(arg<0>(p)); };
  push(c, kGfxCtPalette);
  push(c, count);
  push(c, first);
}

// The arguments read (320, 10, 16, 0), with the depth third. As in the case without a depth, the
// bitmap's address has to be read out of the handle.
const ContractCase kBmpCreateDepthCases[] = {
    {"a bitmap made at a depth",
     [](GuestCpuState& c) {
       guest_w32(kGfxCtHandle, kGfxCtBitmap);
       fake_routine(kBmpAlloc).eax = kGfxCtHandle;
       for (uint32_t v : {0u, 16u, 10u, 320u}) push(c, v);
     },
     [](GuestCpuState& c) { c.eax = kGfxCtBitmap; },
     {}},
};
// The table runs backwards from 255, so its values differ from their positions and a wrongly
// indexed copy shows up in the watched words.
const ContractCase kPalSetRemapCases[] = {
    {"a table made the active one",
     [](GuestCpuState& c) {
       for (uint32_t i = 0; i < kPalEntryCount; ++i) guest_w8(kGfxCtTable + i, static_cast<uint8_t>(255 - i));
       push(c, kGfxCtTable);
     },
     pal_set_remap_answer,
     {{kRemapTable}, {kRemapTable + 64}, {kRemapTable + 129}, {kRemapTable + 252}}},
};
// The three scales differ from one another, so exchanged channels would show in the watched scale
// words. The pushes are in reverse: red 0x10000, green 0x9999, blue 0x8000.
const ContractCase kPalBuildTintRemapCases[] = {
    {"the selected entries take their nearest, the others stay",
     [](GuestCpuState& c) {
       gfx_ct_remap_state();
       for (uint32_t v : {kGfxCtOut, kGfxCtPalette, 0x8000u, 0x9999u, 0x10000u}) push(c, v);
     },
     [](GuestCpuState& c) { pal_build_tint_remap_answer(c, gfx_ct_nearest); },
     {{kRemapScaleRed}, {kRemapScaleGreen}, {kRemapScaleBlue}, {kGfxCtOut}, {kGfxCtOut + 4}, {kGfxCtOut + 130},
      {kGfxCtOut + 252}}},
};
const ContractCase kPalBuildShadeRemapCases[] = {
    {"the one scale for the three channels",
     [](GuestCpuState& c) {
       gfx_ct_remap_state();
       for (uint32_t v : {kGfxCtOut, kGfxCtPalette, 0x9999u}) push(c, v);
     },
     [](GuestCpuState& c) { pal_build_shade_remap_answer(c, gfx_ct_nearest); },
     {{kRemapScaleRed}, {kRemapScaleGreen}, {kRemapScaleBlue}, {kGfxCtOut}, {kGfxCtOut + 4}, {kGfxCtOut + 130},
      {kGfxCtOut + 252}}},
};
// The first case's word at +252 covers entry 255, which has to keep 0x55. In the second, entries 3
// to 7 take palette colours 0 to 4, while the watched words also cover entries 0 to 2 and 8 to 11,
// which stay 0x55.
const ContractCase kPalBuildColourMap6bitCases[] = {
    {"entries 0..254 mapped, entry 255 left",
     [](GuestCpuState& c) { gfx_ct_colour_map_state(c, 0, 255); },
     [](GuestCpuState& c) { pal_build_colour_map_6bit_answer(c, gfx_ct_pixel_of); },
     {{kColourMap}, {kColourMap + 4}, {kColourMap + 100}, {kColourMap + 248}, {kColourMap + 252}}},
    {"from entry 3 on, with the palette's first colours",
     [](GuestCpuState& c) { gfx_ct_colour_map_state(c, 3, 5); },
     [](GuestCpuState& c) { pal_build_colour_map_6bit_answer(c, gfx_ct_pixel_of); },
     {{kColourMap}, {kColourMap + 4}, {kColourMap + 8}}},
};
// Reading starts at byte 30 of the palette, whose value 150 is halved to 75. Nine bytes are
// written, so the word at +8 has one new byte followed by three of filler, and the word at +12
// stays all filler; one byte too many would show.
const ContractCase kPalScaleEntriesCases[] = {
    {"half the bytes of entry 10 on",
     [](GuestCpuState& c) {
       for (uint32_t i = 0; i < 768; ++i) guest_w8(kGfxCtPalette + i, static_cast<uint8_t>(i * 5));
       for (uint32_t i = 0; i < 16; ++i) guest_w8(kGfxCtOut + i, 0xEE);
       for (uint32_t v : {10u, 9u, 16u, kGfxCtOut, kGfxCtPalette}) push(c, v);
     },
     pal_scale_entries_answer,
     {{kGfxCtOut}, {kGfxCtOut + 4}, {kGfxCtOut + 8}, {kGfxCtOut + 12}}},
    {"no bytes: nothing",
     [](GuestCpuState& c) {
       for (uint32_t i = 0; i < 4; ++i) guest_w8(kGfxCtOut + i, 0xEE);
       for (uint32_t v : {0u, 0u, 32u, kGfxCtOut, kGfxCtPalette}) push(c, v);
     },
     pal_scale_entries_answer,
     {{kGfxCtOut}}},
};
const ContractCase kDispGetWindowCases[] = {
    {"the window's handle",
     [](GuestCpuState&) { guest_w32(kDisplayObject + kDispWindow, 0x00010042); },
     disp_get_window_answer,
     {}},
};
// The first case stores a bitmap pointer although both flags are 0, and it has to survive: the
// flags decide, not the pointer. In the second the five callees are replaced, so nothing real is
// closed or freed.
const ContractCase kDispShutdownCases[] = {
    {"nothing made (or a second call): nothing",
     [](GuestCpuState&) {
       guest_w32(kDispCreated, 0);
       guest_w32(kDispGraphicsReady, 0);
       guest_w32(kDisplayObject + kDispDefaultBitmap, kGfxCtBitmap);
     },
     disp_shutdown_answer,
     {{kDispCreated}, {kDispGraphicsReady}, {kDisplayObject + kDispDefaultBitmap}}},
    {"the display and the graphics made: both torn down",
     [](GuestCpuState&) {
       guest_w32(kDispCreated, 1);
       guest_w32(kDispGraphicsReady, 1);
       guest_w32(kDisplayObject + kDispDefaultBitmap, kGfxCtBitmap);
       gfx_ct_fakes({kDispClose, kGfxEnd, kBmpDestroy, kBmpPoolFree, kWndShutdown});
     },
     disp_shutdown_answer,
     {{kDispCreated}, {kDispGraphicsReady}, {kDisplayObject + kDispDefaultBitmap}}},
};
const ContractCase kDispReactivateCases[] = {
    {"no window to wait for: ready",
     [](GuestCpuState&) { guest_w32(kDispWindowWait, 0); },
     [](GuestCpuState& c) { disp_reactivate_answer(c, true); },
     {}},
    {"full screen without a usable mode: not ready",
     [](GuestCpuState&) {
       guest_w32(kDispWindowWait, 1);
       guest_w32(kDispNewObject, 0);
       guest_w8(kDisplayObject + kDispFullScreen, 1);
       guest_w32(kDisplayObject + kDispWidth, 200);
       guest_w32(kDisplayObject + kDispHeight, 100);
     },
     [](GuestCpuState& c) { disp_reactivate_answer(c, false); },
     {}},
};
// Answers 1 when there is nothing to renew as well as when the renewal works, so 1 does not prove
// that a surface is locked. A failed lock also ends the drawing, which is why only the third case
// replaces kGfxEnd.
const ContractCase kDispRelockCases[] = {
    {"nothing locked: 1",
     [](GuestCpuState&) { guest_w32(kDisplayObject + kDispLockedSurface, 0); },
     [](GuestCpuState& c) { c.eax = 1; },
     {}},
    {"a surface locked, the lock renewed: 1",
     [](GuestCpuState&) {
       // The record's address merely serves as a non-zero surface pointer; both callees that would
       // use it are replaced.
       guest_w32(kDisplayObject + kDispLockedSurface, kGfxCtRecord);
       fake_routine(kDispUnlock);
       fake_routine(kDispLock).eax = 1;
     },
     [](GuestCpuState& c) { c.eax = 1; },
     {}},
    {"the lock lost: drawing ended, 0",
     [](GuestCpuState&) {
       guest_w32(kDisplayObject + kDispLockedSurface, kGfxCtRecord);
       fake_routine(kDispUnlock);
       fake_routine(kDispLock).eax = 0;
       fake_routine(kGfxEnd);
     },
     [](GuestCpuState& c) { c.eax = 0; },
     {}},
};
// Both cases avoid a real bank switch: the first because bank 3 is already current, the second
// because a negative number is only recorded, as the byte 0xFE.
const ContractCase kGfxSetBankCases[] = {
    {"the current bank: nothing",
     [](GuestCpuState& c) {
       guest_w8(kBankCurrent, 3);
       c.eax = 3;
     },
     gfx_set_bank_answer,
     {{kBankCurrent, 1}}},
    {"a negative bank: recorded, nothing switched",
     [](GuestCpuState& c) {
       guest_w8(kBankCurrent, 3);
       c.eax = 0xFFFFFFFE;
     },
     gfx_set_bank_answer,
     {{kBankCurrent, 1}}},
};

}  // namespace

const RoutineContract kBmpCreateDepthContract = {kBmpCreateDepth, "bmp_create_depth", kCtCalleeSaved, kCtEax, 0,
                                                 GFX_CT_CASES(kBmpCreateDepthCases)};
const RoutineContract kPalSetRemapContract = {kPalSetRemap, "pal_set_remap", kCtCalleeSaved, 0, 0,
                                              GFX_CT_CASES(kPalSetRemapCases)};
const RoutineContract kPalBuildTintRemapContract = {kPalBuildTintRemap, "pal_build_tint_remap", kCtCalleeSaved, 0, 0,
                                                    GFX_CT_CASES(kPalBuildTintRemapCases)};
const RoutineContract kPalBuildShadeRemapContract = {kPalBuildShadeRemap, "pal_build_shade_remap", kCtCalleeSaved, 0,
                                                     0, GFX_CT_CASES(kPalBuildShadeRemapCases)};
const RoutineContract kPalBuildColourMap6bitContract = {kPalBuildColourMap6bit, "pal_build_colour_map_6bit",
                                                        kCtCalleeSaved, 0, 0, GFX_CT_CASES(kPalBuildColourMap6bitCases)};
const RoutineContract kPalScaleEntriesContract = {kPalScaleEntries, "pal_scale_entries", kCtCalleeSaved, 0, 0,
                                                  GFX_CT_CASES(kPalScaleEntriesCases)};
const RoutineContract kDispGetWindowContract = {kDispGetWindow, "disp_get_window", kCtCalleeSaved, kCtEax, 0,
                                                GFX_CT_CASES(kDispGetWindowCases)};
const RoutineContract kDispShutdownContract = {kDispShutdown, "disp_shutdown", kCtCalleeSaved, 0, 0,
                                               GFX_CT_CASES(kDispShutdownCases)};
const RoutineContract kDispReactivateContract = {kDispReactivate, "disp_reactivate", kCtCalleeSaved, kCtEax, 0,
                                                 GFX_CT_CASES(kDispReactivateCases)};
const RoutineContract kDispRelockContract = {kDispRelock, "enh_disp_relock", kCtCalleeSaved, kCtEax, 0,
                                             GFX_CT_CASES(kDispRelockCases)};
const RoutineContract kGfxSetBankContract = {kGfxSetBank, "gfx_set_bank", kCtAll, 0, 0, GFX_CT_CASES(kGfxSetBankCases)};
const RoutineContract kShapeDrawKeyedPlacedCopyContract = {kShapeDrawKeyedPlacedCopy, "shape_draw_keyed_placed",
                                                           kCtCalleeSaved, 0, 0,
                                                           GFX_CT_CASES(kShapeDrawKeyedPlacedCases)};
