#pragma once
// The serial line of linked play: the modem list file read at start-up into the modem entries
// (component link_serial).
//
// Routines without a register convention of their own take stack arguments (the caller removes
// them) and answer in eax; ebx, esi, edi and ebp are kept.
#include <cstdint>

#include "host/runtime/cpu_state.h"
#include "host/runtime/placement.h"
#include "host/runtime/routine_table.h"

// The modem list: read once at start-up (no arguments).
constexpr uint32_t kLinkReadModemList = 0x4113AC;
// stack: line (a text ending in its zero; the key's end is overwritten); eax = 1 when the line
// started an entry or set a field, else 0.
constexpr uint32_t kParseModemList = placed_routine(kPlacedCodeLinkSerial, 0);
// stack: decimal text; eax = the serial speed code (9..13, or 0).
constexpr uint32_t kCheckBaudRate = placed_routine(kPlacedCodeLinkSerial, 1);

// The modem entries (ModemEntry, 124 bytes) and the count of entries started.
constexpr uint32_t kModemEntries = 0x4F82B0;
constexpr uint32_t kModemEntryBytes = 124;
constexpr uint32_t kModemEntryCapacity = 39;
constexpr uint32_t kModemEntryName = 0, kModemEntryInit = 40, kModemEntryDial = 80, kModemEntrySpeed = 120;
constexpr uint32_t kModemTextBytes = 40;  // each text field: at most 39 characters and its zero
constexpr uint32_t kModemCount = 0x4B90E4;  // i32, initial value from the image
constexpr uint32_t modem_entry(uint32_t i) { return kModemEntries + kModemEntryBytes * i; }
// The file: its name formatted from this pattern with the modem folder (path table entry 6),
// opened with this mode text.
constexpr uint32_t kModemListNameFormat = 0x4AD7AC;
constexpr uint32_t kModemListOpenMode = 0x4AD7BC;
constexpr uint32_t kModemListFolderEntry = 6;
constexpr uint32_t kModemListLineBytes = 80;

// The line's area of the stand-in block: the index of the entry the keys fill and the five
// keywords of the list file (at most 7 characters each).
constexpr uint32_t kModemCurrent = stand_in_at(kStandInLinkSerial, 0x00, 4);  // i32
constexpr uint32_t kModemKeywordBytes = 8;
constexpr uint32_t modem_keyword(uint32_t i) { return kStandInLinkSerial + 0x20 + kModemKeywordBytes * i; }
constexpr uint32_t kModemKeyEntry = modem_keyword(0);
constexpr uint32_t kModemKeyName = modem_keyword(1);
constexpr uint32_t kModemKeyInit = modem_keyword(2);
constexpr uint32_t kModemKeyDial = modem_keyword(3);
constexpr uint32_t kModemKeySpeed = modem_keyword(4);

void link_read_modem_list(GuestCpuState& c);
void parse_modem_list(GuestCpuState& c);
void check_baud_rate(GuestCpuState& c);

void link_serial_stand_in_write();

extern const RoutineRow link_serial_routines[];
extern const size_t link_serial_routine_count;
