/*
 * Finds, for a DLL and import name, the row that says which host function answers it. A lookup
 * tries its sources in a fixed order and the first match wins: the library lookups for iforce and
 * wsock32, the built-in family tables, the registered tables, and last the fixed values.
 * Registered tables and library lookups must be set before the lookups that need them. Fixed
 * answers pass through a value slot, filled when the import is bound and read when the guest
 * calls.
 */
#include "host/win32/api_binding.h"

#include <cstdio>
#include <cstring>

#include "host/runtime/log.h"

uint32_t ff_return_zero(uint32_t) { return 0; }

namespace {
struct FixedValueRow {
  const char* name;
  uint32_t arg_count;
  uint32_t value;
};

// Calls that answer with one value and change nothing: DirectPlay's create and enumeration, the
// socket calls when imported from another DLL than wsock32, and a wave-out device that is absent.
constexpr FixedValueRow kFixedValueTable[kFixedValueRows + 1] = {
    {"ordinal_1", 3, 0x80004005},  // E_FAIL
    {"ordinal_2", 2, 0},
    {"WSAStartup", 2, 0x276B},  // WSASYSNOTREADY
    {"WSACleanup", 0, 0},
    {"WSAGetLastError", 0, 0x276B},
    {"socket", 3, 0xFFFFFFFF},
    {"bind", 3, 0xFFFFFFFF},
    {"sendto", 6, 0xFFFFFFFF},
    {"recvfrom", 6, 0xFFFFFFFF},
    {"select", 5, 0xFFFFFFFF},
    {"closesocket", 1, 0xFFFFFFFF},
    {"getsockname", 3, 0xFFFFFFFF},
    {"ioctlsocket", 3, 0xFFFFFFFF},
    {"setsockopt", 5, 0xFFFFFFFF},
    {"htons", 1, 0},
    {"waveOutGetNumDevs", 0, 0},
    {"waveOutClose", 1, 2},  // MMSYSERR_BADDEVICEID
    {"waveOutGetDevCapsA", 3, 2},
    {"waveOutOpen", 6, 2},
    {"waveOutPrepareHeader", 3, 2},
    {"waveOutReset", 1, 2},
    {"waveOutWrite", 3, 2},
    {nullptr, 0, 0},
};

// Zero until a lookup binds the matching row, so a stub called without binding would answer 0.
uint32_t g_fixed_values[kFixedValueSlots];

// A stub is given only the guest's arguments and cannot tell which import it serves, so the slot
// number is built into each instance.
template <uint32_t I>
uint32_t fixed_value(uint32_t) {
  return g_fixed_values[I];
}
}  // namespace

// Entry i must be the instance for slot i, because the lookup pairs it with row i of the value
// table. A new row needs its entry here and both counts raised; a missing entry would be a null
// function.
const StubFunction emu_fixed_value[kFixedValueSlots] = {
    fixed_value<0>,  fixed_value<1>,  fixed_value<2>,  fixed_value<3>,  fixed_value<4>,  fixed_value<5>,
    fixed_value<6>,  fixed_value<7>,  fixed_value<8>,  fixed_value<9>,  fixed_value<10>, fixed_value<11>,
    fixed_value<12>, fixed_value<13>, fixed_value<14>, fixed_value<15>, fixed_value<16>, fixed_value<17>,
    fixed_value<18>, fixed_value<19>, fixed_value<20>, fixed_value<21>, fixed_value<22>,
};

uint32_t emu_fixed_value_slot(uint32_t i) { return i < kFixedValueSlots ? g_fixed_values[i] : 0; }

namespace {
// The socket library's standard names for the ordinals the program imports.
struct WsockOrdinal {
  uint32_t ordinal;
  const char* name;
};
// Turns "ordinal_115" into "WSAStartup", for example, so that the later steps need to know only
// names.
constexpr WsockOrdinal kWsockOrdinals[] = {
    {2, "bind"},        {3, "closesocket"},      {6, "getsockname"},  {9, "htons"},       {12, "ioctlsocket"},
    {17, "recvfrom"},   {18, "select"},          {20, "sendto"},      {21, "setsockopt"}, {23, "socket"},
    {111, "WSAGetLastError"}, {115, "WSAStartup"}, {116, "WSACleanup"},
};

// Handed out whatever iforce name was asked for, so the row's own name need not match the import.
const EmuExport kFfCatchAll = {"iforce", -1, ff_return_zero};

// The 16-bit argument with its bytes swapped.
uint32_t htons(uint32_t args) {
  // Only the low 16 bits of the argument count: 0x1234 becomes 0x3412.
  uint32_t v = emu_arg(args, 0) & 0xFFFFu;
  return (v >> 8) | ((v & 0xFFu) << 8);
}

const EmuExport* const kFamilyTables[] = {
    emu_process_exports,
    emu_kernel_object_exports,
    emu_file_exports,
    emu_window_exports,
};

// Holds the callers' pointers, not copies, in the order of registration.
const EmuExport* g_extra_tables[kApiExtraTableCapacity];
uint32_t g_extra_count = 0;
EmuLibraryLookup g_ff_lookup = nullptr;
EmuLibraryLookup g_ipx_lookup = nullptr;

// The htons and fixed-value answers are handed out in this row, filled anew by each lookup.
EmuExport g_shared_row;

// ASCII case-insensitive comparison of the leading characters of `dll` with `prefix`.
bool dll_is(const char* dll, const char* prefix) {
  for (; *prefix; ++dll, ++prefix) {
    char a = *dll;
    char b = *prefix;
    // Only the DLL's letters are folded, so `prefix` must be given in lower case. "WSOCK32.dll"
    // matches "wsock32"; a shorter name fails at its terminating zero, before anything past it is
    // read.
    if (a >= 'A' && a <= 'Z') a = static_cast<char>(a - 'A' + 'a');
    if (a != b) return false;
  }
  return true;
}

const EmuExport* table_find(const EmuExport* rows, const char* name) {
  // Compares with case and stops at the row without a name. A null table counts as empty.
  for (; rows && rows->name; ++rows) {
    if (std::strcmp(rows->name, name) == 0) return rows;
  }
  return nullptr;
}

const EmuExport* extra_find(const char* name) {
  for (uint32_t i = 0; i < g_extra_count; ++i) {
    if (const EmuExport* row = table_find(g_extra_tables[i], name)) return row;
  }
  return nullptr;
}

// "ordinal_<decimal>" of the socket library becomes the ordinal's standard name; any other name
// is kept.
void wsock_rename(char* name) {
  // sizeof also counts the terminating zero, hence the 1 taken off; the prefix is 8 characters.
  constexpr size_t kPrefix = sizeof "ordinal_" - 1;
  if (std::strncmp(name, "ordinal_", kPrefix) != 0) return;
  const char* p = name + kPrefix;
  if (*p < '0' || *p > '9') return;
  uint32_t number = 0;
  for (; *p >= '0' && *p <= '9'; ++p) {
    number = number * 10 + static_cast<uint32_t>(*p - '0');
    // Stops long digit strings before they wrap: the largest value that goes round again is
    // 16777215, and ten times that plus 9 still fits in 32 bits.
    if (number > 0xFFFFFF) return;
  }
  for (const WsockOrdinal& o : kWsockOrdinals) {
    if (o.ordinal == number) {
      std::snprintf(name, kApiNameBytes, "%s", o.name);
      return;
    }
  }
}
}  // namespace

void emu_api_register_table(const EmuExport* rows) {
  // Repeats are looked for before the capacity test, so registering a known table again is
  // harmless even when the list is full.
  for (uint32_t i = 0; i < g_extra_count; ++i) {
    if (g_extra_tables[i] == rows) return;
  }
  if (g_extra_count == kApiExtraTableCapacity) host_fatal("too many export tables registered");
  g_extra_tables[g_extra_count++] = rows;
}

void emu_api_set_ff_lookup(EmuLibraryLookup ff_api_lookup) { g_ff_lookup = ff_api_lookup; }
void emu_api_set_ipx_lookup(EmuLibraryLookup ipx_api_lookup) { g_ipx_lookup = ipx_api_lookup; }

void emu_api_binding_reset() {
  for (auto& t : g_extra_tables) t = nullptr;
  g_extra_count = 0;
  g_ff_lookup = nullptr;
  g_ipx_lookup = nullptr;
  // The stubs read their slot at each call, so functions bound earlier answer 0 from here on.
  for (auto& v : g_fixed_values) v = 0;
  g_shared_row = EmuExport{};
}

const EmuExport* emu_api_lookup(const char* dll, const char* import_name) {
  // Every row handed out names static text, so the working copy of the name can be local.
  char name[kApiNameBytes];
  // A null import name becomes the empty string. The copy is needed because wsock_rename writes
  // the new name over it.
  std::snprintf(name, sizeof name, "%s", import_name ? import_name : "");
  if (!dll) dll = "";

  const bool wsock = dll_is(dll, "wsock32");
  if (wsock) wsock_rename(name);

  if (dll_is(dll, "iforce")) {
    const EmuExport* row = g_ff_lookup ? g_ff_lookup(name) : nullptr;
    // The search ends here for iforce in either case; its names never reach the tables below.
    return row ? row : &kFfCatchAll;
  }
  if (wsock && g_ipx_lookup) {
    // A name the socket library does not know goes on to the steps below.
    if (const EmuExport* row = g_ipx_lookup(name)) return row;
  }
  if (std::strcmp(name, "htons") == 0) {
    g_shared_row = EmuExport{"htons", 1, htons};
    return &g_shared_row;
  }
  // For this one name the registered tables come before the built-in ones; for other names the
  // built-in tables win.
  if (std::strcmp(name, "DirectSoundCreate") == 0) {
    if (const EmuExport* row = extra_find(name)) return row;
  }
  for (const EmuExport* table : kFamilyTables) {
    if (const EmuExport* row = table_find(table, name)) return row;
  }
  if (const EmuExport* row = extra_find(name)) return row;
  for (uint32_t i = 0; kFixedValueTable[i].name; ++i) {
    const FixedValueRow& f = kFixedValueTable[i];
    if (std::strcmp(f.name, name) != 0) continue;
    // Stored before the row is handed out. If waveOutOpen gets this far, it is row 18: slot 18
    // becomes 2 and the shared row carries fixed_value<18> with 6 arguments.
    g_fixed_values[i] = f.value;
    g_shared_row = EmuExport{f.name, static_cast<int32_t>(f.arg_count), emu_fixed_value[i]};
    return &g_shared_row;
  }
  return nullptr;
}
