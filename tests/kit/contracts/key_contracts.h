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

// key_get: no arguments; eax = the next key of the key ring (wnd_read_key's answer), 0 when the
// ring is empty; ebx, esi, edi and ebp kept. A stand-in answering its test's script stands for a
// ring that holds those keys.
extern const RoutineContract kKeyGetContract;
void key_get_answer(GuestCpuState& c, uint32_t key);

// key_read_char: no arguments; once the display is up, eax = the character source's answer (the
// key ring through the hotkeys); ebx, esi, edi and ebp kept. A stand-in answering its test's
// script stands for a display whose source gives those keys.
extern const RoutineContract kKeyReadCharContract;
void key_read_char_answer(GuestCpuState& c, uint32_t key);

// key_raw_mode_on: no arguments; the input mutex created when there is none yet, the key state
// table cleared and the raw mode word 1; ebx, esi, edi and ebp kept. key_raw_mode_off: the raw
// mode word 0; every register kept.
extern const RoutineContract kKeyRawModeOnContract;
extern const RoutineContract kKeyRawModeOffContract;
void key_raw_mode_on_answer(GuestCpuState& c);
void key_raw_mode_off_answer(GuestCpuState& c);

// key_code_to_scan (key code, 16 bits), stack argument the caller removes: eax = the scan code of
// the first of the five key tables' entries that holds the code (a code above 255 as its high
// byte with bit 7), 0 when none does; every other register kept.
extern const RoutineContract kKeyCodeToScanContract;
void key_code_to_scan_answer(GuestCpuState& c);
// Writes key code `code` into key table `table` (0 plain, 1 Shift, 2 Caps Lock, 3 Ctrl, 4 Alt) at
// scan code `scan`, as the tables hold it.
void key_table_put(uint32_t table, uint32_t scan, uint32_t code);

// key_translate (scan code), stack argument the caller removes: eax = the key code of the table
// the held modifiers choose, 0 for Caps Lock (whose state it flips) and for codes past the tables;
// ebx, esi, edi and ebp kept. The answer fails the test on Ctrl+Esc with the Ctrl+Esc exit on,
// which ends the program.
extern const RoutineContract kKeyTranslateContract;
void key_translate_answer(GuestCpuState& c);

// key_set_lock (lock, state), stack arguments the caller removes: toggles Caps Lock (0), Num Lock
// (1) or Scroll Lock (2) when its state differs, through synthetic key presses; any other lock
// nothing. ebx, esi, edi and ebp kept; no word of the game's changes.
extern const RoutineContract kKeySetLockContract;
