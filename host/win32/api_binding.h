#pragma once
// Binding the program's imports to emulated functions: the lookup the loader asks once per
// import, the tables it searches, and the fixed-value functions.
#include <cstdint>

#include "host/win32/exports.h"

constexpr uint32_t kApiNameBytes = 96;  // import names are cut to 95 characters
constexpr uint32_t kApiExtraTableCapacity = 8;
constexpr uint32_t kFixedValueRows = 22;
constexpr uint32_t kFixedValueSlots = 23;  // one per row and one for the closing row

// The row to bind for an import, or nullptr. `dll` is the DLL name as the import table gives it,
// `name` the import name ("ordinal_%u" for an import by ordinal). The row may be a shared row
// that the next lookup overwrites: copy it at once.
const EmuExport* emu_api_lookup(const char* dll, const char* name);

// Rows of another family searched with the main table (DirectDrawCreate, DirectSoundCreate), closed
// by a row whose name is nullptr. The table must outlive the lookups. More than
// kApiExtraTableCapacity tables is a fatal stop; registering a table again changes nothing.
void emu_api_register_table(const EmuExport* rows);

// The lookups of the force-feedback library (DLL "iforce") and of the socket library (DLL
// "wsock32"): given an import name, the library's row or nullptr. Until one is set, every iforce
// name binds the catch-all row and wsock32 names go on to the other steps.
using EmuLibraryLookup = const EmuExport* (*)(const char* name);
void emu_api_set_ff_lookup(EmuLibraryLookup ff_api_lookup);
void emu_api_set_ipx_lookup(EmuLibraryLookup ipx_api_lookup);

// Tests: forgets the registered tables and lookups and zeroes the fixed-value slots.
void emu_api_binding_reset();

// The catch-all function of DLL "iforce": 0, changes nothing (the caller removes its arguments).
uint32_t ff_return_zero(uint32_t args);

// Function i returns fixed-value slot i, which the lookup fills when it binds row i.
extern const StubFunction emu_fixed_value[kFixedValueSlots];
uint32_t emu_fixed_value_slot(uint32_t i);  // tests
