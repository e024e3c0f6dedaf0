#pragma once
// Contracts of the window layer's routines that other components' tests stand in for. Stack
// arguments are removed by the caller.
#include <cstdint>

#include "tests/kit/contract_fake.h"

// wnd_set_activation_hook (routine or 0): the routine becomes the one the window calls with the
// active flag, answered in eax; every other register kept.
extern const RoutineContract kWndSetActivationHookContract;
void wnd_set_activation_hook_answer(GuestCpuState& c);

// wnd_set_cursor_pos (display object, x, y): puts the system's pointer at the client point (the
// window's screen place added), hides the system cursor shape and shows the pointer only in a
// window; answers no register, ebx, esi, edi and ebp kept. Its effect is the host's pointer, no
// guest word: a stand-in records the call.
extern const RoutineContract kWndSetCursorPosContract;

// wnd_shutdown: no arguments; with a window, clears the window-exists flag, asks the window thread
// to end and waits until the window is gone; without one does nothing. ebx, esi, edi and ebp kept.
// The contract covers no window (a stand-in of wnd_start that made none, as the display tests'
// does).
extern const RoutineContract kWndShutdownContract;

// wnd_start (width, height, full-screen flag): with the window already there in the same mode, has
// the window thread re-activate the display and answers -1 (wnd_start_again_answer); otherwise
// creates the window on a thread of its own and answers thread_create's result (non-zero), after a
// fatal report when no window came. ebx, esi, edi and ebp kept. The cases cover the window already
// there; a stand-in of a fresh start runs a window thread of its own (beyond them) and answers
// with wnd_start_answer, which stores what the routine and its window thread store of the request
// (the application active, the full-screen byte, the client place 0, 0).
extern const RoutineContract kWndStartContract;
void wnd_start_again_answer(GuestCpuState& c);
void wnd_start_answer(GuestCpuState& c, uint32_t created);
