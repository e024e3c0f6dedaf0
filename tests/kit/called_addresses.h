#pragma once
// The guest addresses the code calls, read from the sources: every k… constant that a call helper
// of the routine kit (call, call_args, call_stdcall, guest_dispatch) or a component's own wrapper
// of them is given as its target, resolved to its value where it names an entry in the game's code
// range. A wrapper is a function whose first parameter is the register record and whose second is
// passed on as the target of a call helper or of another wrapper.
#include <cstdint>
#include <string>
#include <vector>

struct CalledAddress {
  uint32_t address;
  std::string constant;  // the k… name the call names it by
  std::string file;      // the first source file (from the source root) that calls it
};

// A call whose return address is named by a constant too.
struct CalledWithReturn {
  uint32_t target;
  uint32_t return_address;
  std::string return_constant;
  std::string file;
};

struct CalledAddressScan {
  std::vector<CalledAddress> called;      // sorted by address, one per address and constant
  std::vector<CalledWithReturn> returns;  // every call (in source order) whose third argument is a constant
  std::vector<std::string> wrappers;      // the wrapper functions found
  std::vector<std::string> unresolved;    // targets named by a constant whose value is no literal
  size_t files = 0;
};

// Scans the .h, .cpp and .inc files under `root`/`folders`.
CalledAddressScan called_addresses_scan(const std::string& root, const std::vector<std::string>& folders);

// The routine tables the sources define (`const RoutineRow x_routines[]`, as x) and the tables
// named in the routine table's list of components (`KVRPV_ROUTINES(x)`, `KVRPV_HOOKS(x)` in
// host/runtime/routine_components.inc).
struct RoutineTableNames {
  std::vector<std::string> defined;     // with the file that defines each, as "x (file)"
  std::vector<std::string> defined_names;
  std::vector<std::string> registered;
};
RoutineTableNames routine_table_names(const std::string& root, const std::vector<std::string>& folders);

// The source tree the tests were built from.
std::string kit_source_root();
