#pragma once
// On-screen text entry: one-line fields drawn over the current screen in which the player types a
// short text (a player name, a file name, a modem string, digits, a phone number). Each field
// takes the caller's text buffer in eax and answers 1 (accepted, the text copied back) or 0 (left,
// the buffer untouched); the screen under the field is put back either way.
#include <cstdint>

#include "host/runtime/cpu_state.h"

// eax = buffer, edx = maximum length, ebx = x of the centre, ecx = y of the top; stack: free-text
// flag (removed on return).
constexpr uint32_t kTextEntryRun = 0x4626D0;
// eax = buffer, edx = maximum length, ebx = x of the centre, ecx = y; stack: free-text flag.
constexpr uint32_t kTextEntryModemField = 0x461F90;
// eax = buffer, edx = maximum length, ebx = x of the left edge, ecx = y.
constexpr uint32_t kTextEntryDigits = 0x462EF4;
// eax = buffer, edx = maximum length, ebx = x of the centre, ecx = y.
constexpr uint32_t kTextEntryPhoneNumber = 0x4632B8;
constexpr uint32_t kFeStringLength = 0x461F78;    // eax = text; eax = its length
constexpr uint32_t kFeRaceFlagsClear = 0x461F64;  // clears the eight bytes from the race flags word

// Game data the fields read.
constexpr uint32_t kEntryCursorText = 0x4B16A0;    // appended to the text while the cursor shows
constexpr uint32_t kEntryDisplayFormat = 0x4B16A4; // one text argument: the digit fields' display
constexpr uint32_t kEntryZeroModem = 0x461E90;     // 50 zero bytes
constexpr uint32_t kEntryZeroRun = 0x461EC2;       // 42 zero bytes
constexpr uint32_t kEntryZeroDigits = 0x461EEC;    // 20 zero bytes
constexpr uint32_t kEntryZeroPhone = 0x461F00;     // 18 zero bytes

constexpr uint32_t kEntryBoxHeight = 35;
constexpr uint32_t kEntryBlinkTicks = 15;

void text_entry_run(GuestCpuState& c);
void text_entry_modem_field(GuestCpuState& c);
void text_entry_digits(GuestCpuState& c);
void text_entry_phone_number(GuestCpuState& c);
void fe_string_length(GuestCpuState& c);
void fe_race_flags_clear(GuestCpuState& c);
