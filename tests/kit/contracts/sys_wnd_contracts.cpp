/*
 * Models what the window routines leave in guest memory and eax, and supplies cases that run the
 * real ones without a real window. The setups write the display object's fields and the window
 * flags, then replace the system calls, the message post and the sleep with fakes. wnd_start has
 * two answers: one for a window already there, which the cases check, and one for a fresh start,
 * which no case here covers. A test using the second must provide the window thread's other
 * effects itself.
 */
#include "tests/kit/contracts/sys_wnd_contracts.h"

#include "game/lib/gfx/gfx_display.h"
#include "game/lib/sys/sys_thread.h"
#include "game/lib/sys/sys_wnd.h"
#include "game/lib/sys/sys_wnd_neighbours.h"
#include "host/runtime/guest_memory.h"
#include "host/runtime/import_slots.h"
#include "host/runtime/routine.h"

// 0 is stored like any routine address and so clears the hook; eax returns the new value, not the
// previous hook.
void wnd_set_activation_hook_answer(GuestCpuState& c) {
  guest_w32(kWndActivationHook, arg<0>(c));
  c.eax = arg<0>(c);
}

namespace {
constexpr uint32_t kSwCtRoutine = 0x401500;
const ContractCase kWndSetActivationHookCases[] = {
    {"a routine", [](GuestCpuState& c) { push(c, kSwCtRoutine); }, wnd_set_activation_hook_answer,
     {{kWndActivationHook}}},
    {"none", [](GuestCpuState& c) {
       // A hook is put in place first, so that clearing it to 0 is a visible change.
       guest_w32(kWndActivationHook, kSwCtRoutine);
       push(c, 0);
     },
     wnd_set_activation_hook_answer, {{kWndActivationHook}}},
};

constexpr uint32_t kSwCtSlots = 0x2460000;  // import slots of the pointer calls
// The pointer calls behind their import slots, answering success; a window or the full screen.
void sw_ct_cursor(GuestCpuState& c, bool full_screen) {
  struct Import {
    const char* name;
    uint32_t args;
  };
  // Each number is the count of stack arguments the Windows call takes, which the fake needs in
  // order to match the real call.
  static constexpr Import kImports[] = {{"ClientToScreen", 2}, {"SetCursorPos", 2}, {"SetCursor", 1}, {"ShowCursor", 1}};
  for (uint32_t i = 0; i < 4; ++i) {
    FakeStub& s = fake_stub(kImports[i].name, kImports[i].args);
    s.fn = [](uint32_t) { return 1u; };
    // Each call gets a slot of its own, 4 bytes apart: SetCursor, at index 2, uses 0x2460008. The
    // slot is recorded under the call's name and then bound to the fake's address.
    guest_import_slot_record(kImports[i].name, kSwCtSlots + 4 * i);
    import_slot_bind(kSwCtSlots + 4 * i, s.address);
  }
  guest_w32(kDisplayObject + kDisplayWindow, 0x10042);
  guest_w8(kDisplayObject + kDisplayFullScreen, full_screen ? 1 : 0);
  // Pushed last to first: y is 200, x is 320, and the display object ends up as argument 0.
  push(c, 200);
  push(c, 320);
  push(c, kDisplayObject);
}
const ContractCase kWndSetCursorPosCases[] = {
    {"in a window", [](GuestCpuState& c) { sw_ct_cursor(c, false); }, nullptr, {}},
    {"full screen", [](GuestCpuState& c) { sw_ct_cursor(c, true); }, nullptr, {}},
};

// The flag is listed although the answer is null, so the case shows that it stays 0 when there is
// no window to close.
const ContractCase kWndShutdownCases[] = {
    {"no window", [](GuestCpuState&) { guest_w32(kWndExists, 0); }, nullptr, {{kWndExists}}},
};
}  // namespace

#define SW_CT_CASES(cases) cases, sizeof cases / sizeof cases[0]
const RoutineContract kWndSetActivationHookContract = {kWndSetActivationHook, "wnd_set_activation_hook", kCtAllButEax,
                                                       kCtEax, 0, SW_CT_CASES(kWndSetActivationHookCases)};
const RoutineContract kWndSetCursorPosContract = {kWndSetCursorPos, "wnd_set_cursor_pos", kCtCalleeSaved, 0, 0,
                                                  SW_CT_CASES(kWndSetCursorPosCases)};
const RoutineContract kWndShutdownContract = {kWndShutdown, "wnd_shutdown", kCtCalleeSaved, 0, 0,
                                              SW_CT_CASES(kWndShutdownCases)};
#undef SW_CT_CASES

// The done flag ends at 1 because the routine returns only after the re-activation has run;
// 0xFFFFFFFF is the -1 that tells callers no new window was made.
void wnd_start_again_answer(GuestCpuState& c) {
  guest_w32(kWndReactivateDone, 1);
  c.eax = 0xFFFFFFFFu;
}

// created is the non-zero thread result chosen by the test. It must not be 0xFFFFFFFF, which
// callers would take for a window already there.
void wnd_start_answer(GuestCpuState& c, uint32_t created) {
  guest_w32(kWndAppActive, 1);
  // The window thread replaces the requested size by the client area's place on the screen: 0, 0
  // in full screen, and for a window at the screen's corner.
  guest_w32(kDisplayObject + kDisplayClientX, 0);
  guest_w32(kDisplayObject + kDisplayClientY, 0);
  // Only the low byte of the third argument is kept, as the field is one byte wide.
  guest_w8(kDisplayObject + kDisplayFullScreen, static_cast<uint8_t>(arg<2>(c)));
  c.eax = created;
}

namespace {
// The window there in the given mode; the window thread runs the re-activation message while the
// routine sleeps (its sleep stood in for).
void sw_ct_again(GuestCpuState& c, uint32_t full_screen) {
  guest_w32(kWndExists, 1);
  guest_w32(kDisplayObject + kDisplayWindow, 0x10042);
  // The same value goes into the display object and the pushed argument, because a differing mode
  // would send the routine down the path that creates a window.
  guest_w8(kDisplayObject + kDisplayFullScreen, static_cast<uint8_t>(full_screen));
  // Cleared before the call so that a flag left at 1 by an earlier case cannot stand in for the
  // re-activation.
  guest_w32(kWndReactivateDone, 0);
  fake_routine(kWndPost).eax = 1;
  // The routine's sleep is the only place where the flag gets set; with a sleep that did nothing,
  // the wait would have no end.
  fake_routine(kThreadSleepMs).body = [](GuestCpuState&) { guest_w32(kWndReactivateDone, 1); };
  // Pushed last to first: the full-screen flag, the height, then the width, so a window asks for
  // 640 by 480.
  push(c, full_screen);
  push(c, full_screen ? 10000 : 480);
  push(c, full_screen ? 10000 : 640);
}
const ContractCase kWndStartCases[] = {
    {"a window there: re-activated, -1", [](GuestCpuState& c) { sw_ct_again(c, 0); }, wnd_start_again_answer,
     {{kWndExists}, {kWndReactivateDone}}},
    {"full screen there: re-activated, -1", [](GuestCpuState& c) { sw_ct_again(c, 1); }, wnd_start_again_answer,
     {{kWndExists}, {kWndReactivateDone}}},
};
}  // namespace

const RoutineContract kWndStartContract = {kWndStart, "wnd_start", kCtCalleeSaved, kCtEax, 0, kWndStartCases,
                                           sizeof kWndStartCases / sizeof kWndStartCases[0]};
