#pragma once
// Contracts of the start-up's services (the text state, the thread module, the clock, the block
// trailer hook) that the tests of routines started by sys_init stand in for.
#include "tests/kit/contract_fake.h"

// font_init: the text state cleared (mem_clear), the default font set (font_set) and the colours
// white on black converted (gfx_rgb_to_pixel) and set (font_set_colours); ebx, esi, edi and ebp
// kept, nothing answered. The answer makes the same calls.
extern const RoutineContract kFontInitContract;
void font_init_answer(GuestCpuState& c);
// font_register_routine (routine, not read): answers 0; every other register kept.
extern const RoutineContract kFontRegisterRoutineContract;
void font_register_routine_answer(GuestCpuState& c);
// block_trailer_install: the whole-file load's hook slot holds the block trailer hook; every
// register kept.
extern const RoutineContract kBlockTrailerInstallContract;
void block_trailer_install_answer(GuestCpuState& c);
// thread_module_init: the first call takes the main thread's id and handle from the system; later
// calls do nothing; ebx, esi, edi and ebp kept, nothing answered. The answer covers a module
// started already and fails the test on any other.
extern const RoutineContract kThreadModuleInitContract;
void thread_module_init_answer(GuestCpuState& c);
// tick_start (rate), stack argument the caller removes: under the clock's mutex the counter, the
// fraction and the PC timer count cleared, the rate (a bad one reported and replaced by 100) and
// the period set; a service not yet running is started (its timer, worker thread and exit hook);
// the first timer armed when none is pending; ebx, esi, edi and ebp kept, nothing answered. The
// answer covers a service already running with its timer pending and a good rate, and fails the
// test on any other.
extern const RoutineContract kTickStartContract;
void tick_start_answer(GuestCpuState& c);
