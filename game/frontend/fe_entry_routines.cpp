// The routine table of the text entry fields and the front end's queries.
#include "game/frontend/fe_entry.h"
#include "game/frontend/fe_queries.h"
#include "host/runtime/routine_table.h"

// Ties each routine's constant to the host function that carries it out and to its name as text,
// covering the text entry fields and the front end's queries in one table.
extern const RoutineRow fe_entry_routines[] = {
    {kTextEntryRun, text_entry_run, "text_entry_run"},
    {kTextEntryModemField, text_entry_modem_field, "text_entry_modem_field"},
    {kTextEntryDigits, text_entry_digits, "text_entry_digits"},
    {kTextEntryPhoneNumber, text_entry_phone_number, "text_entry_phone_number"},
    {kFeStringLength, fe_string_length, "fe_string_length"},
    {kFeRaceFlagsClear, fe_race_flags_clear, "fe_race_flags_clear"},
    {kFeDiskHasSpace, fe_disk_has_space, "fe_disk_has_space"},
    {kFeMemoryMovableTotal, fe_memory_movable_total, "fe_memory_movable_total"},
};
// Taken from the array itself, so a new row is counted without a second edit.
extern const size_t fe_entry_routine_count = sizeof fe_entry_routines / sizeof fe_entry_routines[0];
