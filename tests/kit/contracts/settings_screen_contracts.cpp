#include "tests/kit/contracts/settings_screen_contracts.h"

#include <initializer_list>

#include "game/controls/controls_joy.h"
#include "game/controls/controls_keys.h"
#include "game/lib/gfx/gfx_context.h"
#include "game/lib/sys/sys_wnd.h"
#include "host/runtime/guest_memory.h"
#include "host/runtime/routine.h"

namespace {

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
const ContractCase kMouseMoveCursorCases[] = {
    {"the system cursor moved",
     [](GuestCpuState& c) {
       for (uint32_t a : {kGfxSaveContext, kGfxEnd, kWndSetCursorPos, kGfxRestoreContext}) fake_routine(a);
       push(c, 200);
       push(c, 100);
     },
     nullptr,
     {}},
};

#define SS_CASES(x) x, sizeof x / sizeof x[0]
}  // namespace

const RoutineContract kJoyCalibrationScreenContract = {kJoyCalibrationScreen, "joy_calibration_screen", kCtAllButEax,
                                                       0, 0, SS_CASES(kJoyCalibrationScreenCases)};
const RoutineContract kMouseMoveCursorContract = {kMouseMoveCursor, "mouse_move_cursor", kCtCalleeSaved, 0, 0,
                                                  SS_CASES(kMouseMoveCursorCases)};
