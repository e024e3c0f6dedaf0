#pragma once
// Contract of the developer hotkeys' set-up that the system start-up's tests stand in for.
#include <cstdint>

#include "tests/kit/contract_fake.h"

// dev_hotkeys_init: no arguments; sets the Ctrl+Esc exit word to 1 and registers the developer
// hotkeys through register_hotkey: Ctrl+D the heap browser, Ctrl+E its text screen, Ctrl+P the
// pause box, Ctrl+X the quit question, Ctrl+V the screen capture, Ctrl+W the full-screen switch.
// ebx, esi, edi and ebp kept, nothing answered. The answer makes the same registrations in the
// same order, so a test's register_hotkey (the real one or a stand-in) sees them.
extern const RoutineContract kDevHotkeysInitContract;
void dev_hotkeys_init_answer(GuestCpuState& c);
