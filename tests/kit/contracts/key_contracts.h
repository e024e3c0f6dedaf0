#pragma once
// Contract of the key reader behind the hotkeys that other components' tests stand in for.
#include <cstdint>

#include "tests/kit/contract_fake.h"

// key_get_after_hotkeys: no arguments; takes the next key and offers it to the hotkeys; eax =
// what the hotkey dispatch leaves (the key itself when no hotkey takes it), 0 when no key is
// waiting. ebx, esi, edi and ebp kept. A stand-in answering its test's script answers keys no
// hotkey takes.
extern const RoutineContract kKeyGetAfterHotkeysContract;

// key_wait_char: no arguments; serves the tick and reads characters until one is not 0, and
// answers it in eax; ebx, esi, edi and ebp kept.
extern const RoutineContract kKeyWaitCharContract;
void key_wait_char_answer(GuestCpuState& c, uint32_t key);
