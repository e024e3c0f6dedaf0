#include "tests/kit/contracts/settings_screen_contracts.h"

#include "game/controls/controls_joy.h"
#include "game/controls/controls_keys.h"
#include "game/flow/flow_main.h"
#include "game/frontend/fe_cursor.h"
#include "game/frontend/fe_loaders.h"
#include "game/frontend/fe_screen.h"
#include "game/frontend/fe_sound.h"
#include "game/frontend/fe_text.h"
#include "game/lib/gfx/gfx_bitmap.h"
#include "game/lib/gfx/gfx_colour_tables.h"
#include "game/lib/gfx/gfx_context.h"
#include "game/lib/gfx/gfx_palette.h"
#include "game/lib/gfx/gfx_present.h"
#include "game/lib/gfx/gfx_shape.h"
#include "game/lib/sys/sys_mem.h"
#include "game/lib/sys/sys_thread.h"
#include "game/lib/sys/sys_tick.h"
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

constexpr uint32_t kCtFadeKeeps = kCtEcx | kCtEsi | kCtEdi | kCtEbp;
constexpr uint32_t kCtFadeOutKeeps = kCtEbx | kCtEcx | kCtEsi | kCtEdi | kCtEbp;
constexpr uint32_t kCtPresentKeeps = kCtEbx | kCtEsi | kCtEdi | kCtEbp;
constexpr uint32_t kCtCubeKeeps = kCtCalleeSaved | kCtEcx | kCtEdx;
constexpr uint32_t kCtShadowedKeeps = kCtEbx | kCtEcx | kCtEsi | kCtEdi | kCtEbp;
constexpr uint32_t kCtDirectKeeps = kCtEcx | kCtEsi | kCtEdi | kCtEbp;

#define SS_CASES(x) x, sizeof x / sizeof x[0]
}  // namespace

void fe_click_feedback_answer(GuestCpuState& c) { c.eax = guest_r32(kTickCounter) + 12000; }
void fe_fade_in_answer(GuestCpuState& c) { c.eax = 1; }

const RoutineContract kFeMusicPumpContract = {kFeMusicPump, "fe_music_pump", kCtAllButEax, 0, 0,
                                              SS_CASES(kFeMusicPumpCases)};
const RoutineContract kFeMusicPrebufferContract = {kFeMusicPrebuffer, "fe_music_prebuffer", kCtAllButEax, 0, 0,
                                                   SS_CASES(kFeMusicPrebufferCases)};
const RoutineContract kShapeDrawPlacedContract = {kShapeDrawPlaced, "shape_draw_placed", kCtCalleeSaved, 0, 0,
                                                  nullptr, 0};
const RoutineContract kShapeDrawContract = {kShapeDraw, "shape_draw", kCtCalleeSaved, 0, 0, nullptr, 0};
const RoutineContract kShapeDrawAndPlaceContract = {kShapeDrawAndPlace, "shape_draw_and_place", kCtCalleeSaved, 0, 0,
                                                    nullptr, 0};
const RoutineContract kGfxBeginContract = {kGfxBegin, "gfx_begin", kCtCalleeSaved, 0, 0, nullptr, 0};
const RoutineContract kGfxBeginBackContract = {kGfxBeginBack, "gfx_begin_back", kCtCalleeSaved, 0, 0, nullptr, 0};
const RoutineContract kGfxPresentContract = {kGfxPresent, "gfx_present", kCtPresentKeeps, 0, 0, nullptr, 0};
const RoutineContract kGfxVblankSyncContract = {kGfxVblankSync, "gfx_vblank_sync", kCtEbx, 0, 0, nullptr, 0};
const RoutineContract kBmpCreateContract = {kBmpCreate, "bmp_create", kCtCalleeSaved, kCtEax, 0, nullptr, 0};
const RoutineContract kBmpDestroyContract = {kBmpDestroy, "bmp_destroy", kCtEbx | kCtEsi | kCtEdi, 0, 0, nullptr, 0};
const RoutineContract kMemFreeContract = {kMemFree, "mem_free", kCtCalleeSaved, 0, 0, nullptr, 0};
const RoutineContract kPalSetEntries6bitContract = {kPalSetEntries6bit, "pal_set_entries_6bit", kCtCalleeSaved, 0, 0,
                                                    nullptr, 0};
const RoutineContract kPalFreeInverseCubeContract = {kPalFreeInverseCube, "pal_free_inverse_cube", kCtCubeKeeps, 0, 0,
                                                     SS_CASES(kPalFreeInverseCubeCases)};
const RoutineContract kFeFadeInContract = {kFeFadeIn, "fe_fade_in", kCtFadeKeeps, kCtEax, 0, nullptr, 0};
const RoutineContract kFeFadeOutContract = {kFeFadeOut, "fe_fade_out", kCtFadeOutKeeps, 0, 0, nullptr, 0};
const RoutineContract kFeClearScreensContract = {kFeClearScreens, "fe_clear_screens", kCtAllButEax, 0, 0, nullptr, 0};
const RoutineContract kFeLoadShapeFileContract = {kFeLoadShapeFile, "fe_load_shape_file", kCtAllButEax, kCtEax, 0,
                                                  nullptr, 0};
const RoutineContract kFeLoadFileContract = {kFeLoadFile, "fe_load_file", kCtAllButEax, kCtEax, 0, nullptr, 0};
const RoutineContract kTextInitColoursContract = {kTextInitColours, "text_init_colours", kCtAllButEax, 0, 0, nullptr,
                                                  0};
const RoutineContract kTextDrawShadowedContract = {kTextDrawShadowed, "text_draw_shadowed", kCtShadowedKeeps, 0, 0,
                                                   nullptr, 0};
const RoutineContract kTextDrawDirectContract = {kTextDrawDirect, "text_draw_direct", kCtDirectKeeps, 0, 0, nullptr,
                                                 0};
const RoutineContract kFeCursorDrawContract = {kFeCursorDraw, "fe_cursor_draw", kCtAllButEax, 0, 0, nullptr, 0};
const RoutineContract kFePointerPollContract = {kFePointerPoll, "fe_pointer_poll", kCtAllButEax, kCtEax, 0,
                                                SS_CASES(kFePointerPollCases)};
const RoutineContract kFeClickFeedbackContract = {kFeClickFeedback, "fe_click_feedback", kCtAllButEax, kCtEax, 0,
                                                  nullptr, 0};
const RoutineContract kJoyCalibrationScreenContract = {kJoyCalibrationScreen, "joy_calibration_screen", kCtAllButEax,
                                                       0, 0, SS_CASES(kJoyCalibrationScreenCases)};
const RoutineContract kThreadLockMutexContract = {kThreadLockMutex, "thread_lock_mutex", kCtCalleeSaved, 0, 0,
                                                  nullptr, 0};
const RoutineContract kThreadUnlockMutexContract = {kThreadUnlockMutex, "thread_unlock_mutex", kCtCalleeSaved, 0, 0,
                                                    nullptr, 0};
const RoutineContract kMouseMoveCursorContract = {kMouseMoveCursor, "mouse_move_cursor", kCtCalleeSaved, 0, 0,
                                                  nullptr, 0};
