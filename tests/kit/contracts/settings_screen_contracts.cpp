#include "tests/kit/contracts/settings_screen_contracts.h"

#include "game/controls/controls_joy.h"
#include "game/controls/controls_keys.h"
#include "game/flow/flow_main.h"
#include "game/frontend/fe_cursor.h"
#include "game/frontend/fe_loaders.h"
#include "game/frontend/fe_queries.h"
#include "game/lib/crt/crt_io.h"
#include "game/frontend/fe_screen.h"
#include "game/frontend/fe_sound.h"
#include "game/frontend/fe_text.h"
#include "game/lib/gfx/gfx_bitmap.h"
#include "game/lib/gfx/gfx_colour_tables.h"
#include "game/lib/file/file_load.h"
#include "game/lib/gfx/gfx_context.h"
#include "game/lib/gfx/gfx_display.h"
#include "game/lib/gfx/gfx_palette.h"
#include "game/lib/gfx/gfx_present.h"
#include "game/lib/gfx/gfx_shape.h"
#include "game/lib/gfx/gfx_text.h"
#include "game/lib/r3d/r3d_raster.h"
#include "game/lib/sys/sys_mem.h"
#include "game/lib/sys/sys_thread.h"
#include "game/lib/sys/sys_wnd.h"
#include "game/lib/sys/sys_tick.h"
#include "game/link/session/link_session.h"
#include "host/runtime/guest_memory.h"
#include "host/runtime/routine.h"

namespace {
constexpr uint32_t kSsCtPoll = 0x4ACF00;  // the case's poll routine in the MouseRoutines slot

const ContractCase kFeMusicPumpCases[] = {
    {"the music is held off: nothing", [](GuestCpuState&) { guest_w16(kRemoteFlag, 1); }, nullptr,
     {{kRemoteFlag, 2}}},
};
const ContractCase kFeMusicPrebufferCases[] = {
    {"the music is held off: nothing", [](GuestCpuState&) { guest_w16(kRemoteFlag, 1); }, nullptr,
     {{kRemoteFlag, 2}}},
};
const ContractCase kPalFreeInverseCubeCases[] = {
    {"no cube in force: nothing", [](GuestCpuState&) { guest_w32(kInverseCubePointer, 0); }, nullptr,
     {{kInverseCubePointer, 4}}},
};
const ContractCase kFePointerPollCases[] = {
    {"the mouse where the cursor was drawn: the buttons answered",
     [](GuestCpuState& c) {
       guest_w32(kMouseSlotPoll, kSsCtPoll);
       fake_routine(kSsCtPoll).body = [](GuestCpuState& p) { p.eax = 2; };
       fake_routine(kFeCursorUpdate);
       guest_w32(kCursorX, 100);
       guest_w32(kCursorY, 50);
       guest_w16(kMenuMouseX, 100);
       guest_w16(kMenuMouseY, 50);
       c.eax = 0;
     },
     [](GuestCpuState& c) { c.eax = 2; },
     {{kMenuMouseX, 2}, {kMenuMouseY, 2}}},
};
const ContractCase kJoyCalibrationScreenCases[] = {
    {"no joystick: back at once",
     [](GuestCpuState& c) {
       guest_w32(kJoyPresent, 0);
       guest_w32(kJoyInUse, 0);
       c.eax = 1;
     },
     nullptr,
     {{kJoyInUse, 4}}},
};


constexpr uint32_t kSsCtImage = 0x2100000;    // a shape image of the cases
constexpr uint32_t kSsCtBitmap = 0x2110000;   // a Bitmap of the cases
constexpr uint32_t kSsCtHandle = 0x2120000;   // its allocation handle
constexpr uint32_t kSsCtText = 0x2130000;     // a text of the cases
constexpr uint32_t kSsCtPalette = 0x2140000;  // a palette of the cases
constexpr uint32_t kSsCtLoaded = 0x2150000;   // a block a loader answers
constexpr uint32_t kSsCtHide = 0x4ACF10;      // the case's hide routine in the MouseRoutines slot

void ss_ct_fakes(std::initializer_list<uint32_t> addresses) {
  for (uint32_t a : addresses) fake_routine(a);
}
void ss_ct_image(GuestCpuState& c, bool with_position) {
  guest_w8(kSsCtImage, 0x7B);
  guest_w16(kSsCtImage + 4, 8);
  guest_w16(kSsCtImage + 6, 4);
  guest_w16(kSsCtImage + 12, 30);
  guest_w16(kSsCtImage + 14, 40);
  fake_routine(kShapeDrawImage);
  if (with_position) {
    push(c, 77);
    push(c, 66);
  }
  push(c, kSsCtImage);
}

const ContractCase kShapeDrawPlacedCases[] = {
    {"an image at its stored position", [](GuestCpuState& c) { ss_ct_image(c, false); }, nullptr,
     {{kSsCtImage + 12, 2}, {kSsCtImage + 14, 2}}},
};
const ContractCase kShapeDrawCases[] = {
    {"an image at a given position", [](GuestCpuState& c) { ss_ct_image(c, true); }, nullptr,
     {{kSsCtImage + 12, 2}, {kSsCtImage + 14, 2}}},
};
const ContractCase kShapeDrawAndPlaceCases[] = {
    {"the pixels taken, the position recorded", [](GuestCpuState& c) { ss_ct_image(c, true); },
     shape_draw_and_place_answer, {{kSsCtImage + 12, 2}, {kSsCtImage + 14, 2}}},
};
const ContractCase kGfxBeginCases[] = {
    {"a bitmap locked",
     [](GuestCpuState& c) {
       guest_w8(kDisplayObject + kDispReopenWanted, 0);
       fake_routine(kDispLock).eax = 1;
       push(c, kSsCtBitmap);
     },
     nullptr,
     {}},
};
const ContractCase kGfxBeginBackCases[] = {
    {"the back buffer begun",
     [](GuestCpuState&) {
       guest_w32(kDisplayObject + kDispBackBitmap, kSsCtBitmap);
       fake_routine(kGfxBegin).eax = 1;
     },
     nullptr,
     {}},
};
const ContractCase kGfxPresentCases[] = {
    {"the primary surface lost: nothing shown",
     [](GuestCpuState&) {
       fake_routine(kGfxEnd);
       fake_routine(kDispSurfaceLost).eax = 0x887601C2;
     },
     nullptr,
     {}},
};
const ContractCase kGfxVblankSyncCases[] = {
    {"no flip pending: one wait",
     [](GuestCpuState&) {
       guest_w32(kFlipPending, 0);
       fake_routine(kDispWaitVblank);
     },
     nullptr,
     {{kFlipPending, 4}}},
};
const ContractCase kBmpCreateCases[] = {
    {"a bitmap made",
     [](GuestCpuState& c) {
       guest_w32(kSsCtHandle, kSsCtBitmap);
       fake_routine(kBmpAlloc).eax = kSsCtHandle;
       push(c, 0);
       push(c, 40);
       push(c, 240);
     },
     [](GuestCpuState& c) { c.eax = kSsCtBitmap; },
     {}},
};
const ContractCase kBmpDestroyCases[] = {
    {"a bitmap without surface or page tables",
     [](GuestCpuState& c) {
       for (uint32_t f : {kBmpSurface, kBmpRowTable, kBmpColumnTable}) guest_w32(kSsCtBitmap + f, 0);
       fake_routine(kMemFree);
       push(c, kSsCtBitmap);
     },
     nullptr,
     {}},
};
const ContractCase kMemFreeCases[] = {
    {"a pointer no block holds, no heap mutex",
     [](GuestCpuState& c) {
       guest_w32(kMemHeapMutexPtr, 0);
       fake_routine(kMemFindBlock).eax = 0;
       push(c, kSsCtLoaded);
     },
     nullptr,
     {}},
};
const ContractCase kPalSetEntries6bitCases[] = {
    {"no entries",
     [](GuestCpuState& c) {
       fake_routine(kDispApplyPalette);
       push(c, kSsCtPalette);
       push(c, 0);
       push(c, 0);
     },
     nullptr,
     {}},
};
const ContractCase kFeFadeInCases[] = {
    {"all 256 entries faded in",
     [](GuestCpuState& c) {
       ss_ct_fakes({kPalScaleEntries, kGfxVblankWait, kPalSetEntries});
       fake_routine(kPalBuildInverseCube).eax = 1;
       c.eax = 0;
       c.edx = 256;
       c.ebx = kSsCtPalette;
     },
     fe_fade_in_answer,
     {}},
};
const ContractCase kFeFadeOutCases[] = {
    {"all 256 entries faded out",
     [](GuestCpuState& c) {
       ss_ct_fakes({kPalGetEntries, kPalScaleEntries, kGfxVblankWait, kPalSetEntries});
       c.eax = 0;
       c.edx = 256;
     },
     nullptr,
     {}},
};
const ContractCase kFeClearScreensCases[] = {
    {"both pages cleared", [](GuestCpuState&) { ss_ct_fakes({kGfxBeginBack, kRasterFillClipRect, kGfxPresent}); },
     nullptr, {}},
};
const ContractCase kFeLoadShapeFileCases[] = {
    {"a shape file loaded",
     [](GuestCpuState& c) {
       guest_string_write(kSsCtText, "KEYS.FSH");
       fake_routine(kShapeLoad).eax = kSsCtLoaded;
       c.eax = kSsCtText;
     },
     [](GuestCpuState& c) { c.eax = kSsCtLoaded; },
     {}},
};
const ContractCase kFeLoadFileCases[] = {
    {"a file loaded",
     [](GuestCpuState& c) {
       guest_string_write(kSsCtText, "KEYS.CUB");
       fake_routine(kFileLoad).eax = kSsCtLoaded;
       c.eax = kSsCtText;
     },
     [](GuestCpuState& c) { c.eax = kSsCtLoaded; },
     {}},
};
const ContractCase kTextInitColoursCases[] = {
    {"the six tables built", [](GuestCpuState&) { ss_ct_fakes({kFeMusicPump, kGfxRgbToPixel, kFontSetColours}); },
     nullptr, {}},
};
const ContractCase kTextDrawShadowedCases[] = {
    {"a text and its shadow",
     [](GuestCpuState& c) {
       guest_string_write(kSsCtText, "KEYS");
       fake_routine(kFontDrawStringAt);
       c.eax = kSsCtText;
       c.edx = 400;
       c.ebx = 104;
     },
     nullptr,
     {}},
};
const ContractCase kTextDrawDirectCases[] = {
    {"a text shown at once",
     [](GuestCpuState& c) {
       guest_string_write(kSsCtText, "KEYS");
       guest_w32(kSsCtBitmap + 44, kSsCtImage);
       guest_w32(kMenuScreenBitmap, kSsCtBitmap);
       guest_w32(kMouseSlotHide2, kSsCtHide);
       fake_routine(kFontTextWidth).eax = 20;
       fake_routine(kBmpCreate).eax = kSsCtBitmap;
       ss_ct_fakes({kSsCtHide, kGfxBegin, kShapeDrawAndPlace, kFontDrawStringAt, kShapeDrawCentred, kGfxBeginBack,
                    kShapeDrawPlaced, kGfxPresent, kBmpDestroy});
       c.eax = kSsCtText;
       c.edx = 400;
       c.ebx = 104;
     },
     nullptr,
     {}},
};
const ContractCase kFeCursorDrawCases[] = {
    {"the cursor drawn",
     [](GuestCpuState&) {
       guest_w16(kMenuPointerVisible, 0);
       ss_ct_fakes({kGfxBeginScreen, kShapeDrawAndPlace, kShapeDrawKeyedCentred, kGfxEnd});
     },
     fe_cursor_draw_answer,
     {{kMenuPointerVisible, 2}}},
};
const ContractCase kFeClickFeedbackCases[] = {
    {"the 20-tick wait, then the idle deadline",
     [](GuestCpuState&) {
       guest_w32(kTickCounter, 500);
       fake_routine(kFeCursorUpdate);
       fake_routine(kFeMusicPump).body = [](GuestCpuState&) { guest_w32(kTickCounter, guest_r32(kTickCounter) + 20); };
     },
     fe_click_feedback_answer,
     {{kTickCounter, 4}, {kTickDeadline, 4}}},
};
const ContractCase kThreadLockMutexCases[] = {
    {"the mutex taken",
     [](GuestCpuState& c) {
       fake_routine(kThreadWaitHandles).body = [](GuestCpuState& w) { w.eax = guest_r32(w.edx); };
       push(c, 0x77);
     },
     nullptr,
     {}},
};
const ContractCase kThreadUnlockMutexCases[] = {
    {"the mutex released",
     [](GuestCpuState& c) {
       FakeStub& s = fake_stub("ReleaseMutex", 1);
       s.fn = [](uint32_t) { return 1u; };
       import_slot_bind(kImportSlotReleaseMutex, s.address);
       push(c, 0x77);
     },
     nullptr,
     {}},
};
const ContractCase kMouseMoveCursorCases[] = {
    {"the system cursor moved",
     [](GuestCpuState& c) {
       ss_ct_fakes({kGfxSaveContext, kGfxEnd, kWndSetCursorPos, kGfxRestoreContext});
       push(c, 200);
       push(c, 100);
     },
     nullptr,
     {}},
};

const ContractCase kLinkSyncRaceSettingsCases[] = {
    {"outside linked play: nothing", [](GuestCpuState&) { guest_w16(kLinkModeWord, 0); }, nullptr,
     {{kLinkModeWord, 2}}},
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
const ContractCase kShapeDrawKeyedCases[] = {
    {"an image keyed at a given position", [](GuestCpuState& c) { ss_ct_image(c, true); }, nullptr,
     {{kSsCtImage + 12, 2}, {kSsCtImage + 14, 2}}},
};
const ContractCase kFeDiskHasSpaceCases[] = {
    {"the drive cannot be asked: no room",
     [](GuestCpuState& c) {
       fake_routine(kRtGetcwd);
       fake_routine(kRtDosGetdiskfree).eax = 1;
       c.eax = 92;
     },
     [](GuestCpuState& c) { c.eax = 0; },
     {}},
};

constexpr uint32_t kCtFadeKeeps = kCtEcx | kCtEsi | kCtEdi | kCtEbp;
constexpr uint32_t kCtFadeOutKeeps = kCtEbx | kCtEcx | kCtEsi | kCtEdi | kCtEbp;
constexpr uint32_t kCtPresentKeeps = kCtEbx | kCtEsi | kCtEdi | kCtEbp;
constexpr uint32_t kCtCubeKeeps = kCtCalleeSaved | kCtEcx | kCtEdx;
constexpr uint32_t kCtShadowedKeeps = kCtEbx | kCtEcx | kCtEsi | kCtEdi | kCtEbp;
constexpr uint32_t kCtDirectKeeps = kCtEcx | kCtEsi | kCtEdi | kCtEbp;

#define SS_CASES(x) x, sizeof x / sizeof x[0]
}  // namespace

void fe_click_feedback_answer(GuestCpuState& c) {
  guest_w32(kTickCounter, guest_r32(kTickCounter) + 20);  // the tick thread meanwhile
  guest_w32(kTickDeadline, guest_r32(kTickCounter) + 12000);
  c.eax = guest_r32(kTickDeadline);
}
void fe_cursor_draw_answer(GuestCpuState&) { guest_w16(kMenuPointerVisible, 1); }
void shape_draw_and_place_answer(GuestCpuState& c) {
  guest_w16(arg<0>(c) + 12, static_cast<uint16_t>(arg<1>(c)));
  guest_w16(arg<0>(c) + 14, static_cast<uint16_t>(arg<2>(c)));
}
void fe_fade_in_answer(GuestCpuState& c) { c.eax = 1; }

const RoutineContract kFeMusicPumpContract = {kFeMusicPump, "fe_music_pump", kCtAllButEax, 0, 0,
                                              SS_CASES(kFeMusicPumpCases)};
const RoutineContract kFeMusicPrebufferContract = {kFeMusicPrebuffer, "fe_music_prebuffer", kCtAllButEax, 0, 0,
                                                   SS_CASES(kFeMusicPrebufferCases)};
const RoutineContract kShapeDrawPlacedContract = {kShapeDrawPlaced, "shape_draw_placed", kCtCalleeSaved, 0, 0,
                                                  SS_CASES(kShapeDrawPlacedCases)};
const RoutineContract kShapeDrawContract = {kShapeDraw, "shape_draw", kCtCalleeSaved, 0, 0, SS_CASES(kShapeDrawCases)};
const RoutineContract kShapeDrawAndPlaceContract = {kShapeDrawAndPlace, "shape_draw_and_place", kCtCalleeSaved, 0, 0,
                                                    SS_CASES(kShapeDrawAndPlaceCases)};
const RoutineContract kGfxBeginContract = {kGfxBegin, "gfx_begin", kCtCalleeSaved, 0, 0, SS_CASES(kGfxBeginCases)};
const RoutineContract kGfxBeginBackContract = {kGfxBeginBack, "gfx_begin_back", kCtCalleeSaved, 0, 0, SS_CASES(kGfxBeginBackCases)};
const RoutineContract kGfxPresentContract = {kGfxPresent, "gfx_present", kCtPresentKeeps, 0, 0, SS_CASES(kGfxPresentCases)};
const RoutineContract kGfxVblankSyncContract = {kGfxVblankSync, "gfx_vblank_sync", kCtEbx, 0, 0, SS_CASES(kGfxVblankSyncCases)};
const RoutineContract kBmpCreateContract = {kBmpCreate, "bmp_create", kCtCalleeSaved, kCtEax, 0, SS_CASES(kBmpCreateCases)};
const RoutineContract kBmpDestroyContract = {kBmpDestroy, "bmp_destroy", kCtEbx | kCtEsi | kCtEdi, 0, 0, SS_CASES(kBmpDestroyCases)};
const RoutineContract kMemFreeContract = {kMemFree, "mem_free", kCtCalleeSaved, 0, 0, SS_CASES(kMemFreeCases)};
const RoutineContract kPalSetEntries6bitContract = {kPalSetEntries6bit, "pal_set_entries_6bit", kCtCalleeSaved, 0, 0,
                                                    SS_CASES(kPalSetEntries6bitCases)};
const RoutineContract kPalFreeInverseCubeContract = {kPalFreeInverseCube, "pal_free_inverse_cube", kCtCubeKeeps, 0, 0,
                                                     SS_CASES(kPalFreeInverseCubeCases)};
const RoutineContract kFeFadeInContract = {kFeFadeIn, "fe_fade_in", kCtFadeKeeps, kCtEax, 0, SS_CASES(kFeFadeInCases)};
const RoutineContract kFeFadeOutContract = {kFeFadeOut, "fe_fade_out", kCtFadeOutKeeps, 0, 0, SS_CASES(kFeFadeOutCases)};
const RoutineContract kFeClearScreensContract = {kFeClearScreens, "fe_clear_screens", kCtAllButEax, 0, 0, SS_CASES(kFeClearScreensCases)};
const RoutineContract kFeLoadShapeFileContract = {kFeLoadShapeFile, "fe_load_shape_file", kCtAllButEax, kCtEax, 0,
                                                  SS_CASES(kFeLoadShapeFileCases)};
const RoutineContract kFeLoadFileContract = {kFeLoadFile, "fe_load_file", kCtAllButEax, kCtEax, 0, SS_CASES(kFeLoadFileCases)};
const RoutineContract kTextInitColoursContract = {kTextInitColours, "text_init_colours", kCtAllButEax, 0, 0, SS_CASES(kTextInitColoursCases)};
const RoutineContract kTextDrawShadowedContract = {kTextDrawShadowed, "text_draw_shadowed", kCtShadowedKeeps, 0, 0,
                                                   SS_CASES(kTextDrawShadowedCases)};
const RoutineContract kTextDrawDirectContract = {kTextDrawDirect, "text_draw_direct", kCtDirectKeeps, 0, 0, SS_CASES(kTextDrawDirectCases)};
const RoutineContract kFeCursorDrawContract = {kFeCursorDraw, "fe_cursor_draw", kCtAllButEax, 0, 0, SS_CASES(kFeCursorDrawCases)};
const RoutineContract kFePointerPollContract = {kFePointerPoll, "fe_pointer_poll", kCtAllButEax, kCtEax, 0,
                                                SS_CASES(kFePointerPollCases)};
const RoutineContract kFeClickFeedbackContract = {kFeClickFeedback, "fe_click_feedback", kCtAllButEax, kCtEax, 0,
                                                  SS_CASES(kFeClickFeedbackCases)};
const RoutineContract kJoyCalibrationScreenContract = {kJoyCalibrationScreen, "joy_calibration_screen", kCtAllButEax,
                                                       0, 0, SS_CASES(kJoyCalibrationScreenCases)};
const RoutineContract kThreadLockMutexContract = {kThreadLockMutex, "thread_lock_mutex", kCtCalleeSaved, 0, 0,
                                                  SS_CASES(kThreadLockMutexCases)};
const RoutineContract kThreadUnlockMutexContract = {kThreadUnlockMutex, "thread_unlock_mutex", kCtCalleeSaved, 0, 0,
                                                    SS_CASES(kThreadUnlockMutexCases)};
const RoutineContract kMouseMoveCursorContract = {kMouseMoveCursor, "mouse_move_cursor", kCtCalleeSaved, 0, 0,
                                                  SS_CASES(kMouseMoveCursorCases)};
const RoutineContract kLinkSyncRaceSettingsContract = {kLinkSyncRaceSettings, "link_sync_race_settings",
                                                       kCtAllButEax, 0, 0, SS_CASES(kLinkSyncRaceSettingsCases)};
const RoutineContract kGfxSetClipContract = {kGfxSetClip, "gfx_set_clip", kCtCalleeSaved, 0, 0,
                                             SS_CASES(kGfxSetClipCases)};
const RoutineContract kShapeDrawKeyedContract = {kShapeDrawKeyed, "shape_draw_keyed", kCtCalleeSaved, 0, 0,
                                                 SS_CASES(kShapeDrawKeyedCases)};
const RoutineContract kFeDiskHasSpaceContract = {kFeDiskHasSpace, "fe_disk_has_space", kCtAllButEax, kCtEax, 0,
                                                 SS_CASES(kFeDiskHasSpaceCases)};
