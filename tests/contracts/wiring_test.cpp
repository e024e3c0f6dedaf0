// Every guest address the code calls is a row of the product's routine table, or one of the
// routines not built yet, which stand in one list (routines_not_built.h).
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <set>
#include <sstream>

#include "host/runtime/routine_table.h"
#include "tests/contracts/routines_not_built.h"
#include "tests/kit/called_addresses.h"

namespace {

const std::vector<std::string> kWiringFolders = {"game", "enhance", "host", "devices"};

bool wiring_in_table(const RoutineTableView& table, uint32_t address) {
  const RoutineRow* end = table.rows + table.count;
  const RoutineRow* at = std::lower_bound(table.rows, end, address,
                                          [](const RoutineRow& r, uint32_t a) { return r.address < a; });
  return at != end && at->address == address;
}

// The Windows build's tests run under Wine, where the source tree may not be at its build path.
#ifdef _WIN32
#define WIRING_NEEDS_SOURCES()                                                     \
  if (!std::filesystem::exists(std::filesystem::path(kit_source_root()) / "game")) \
  GTEST_SKIP() << "the sources are not at " << kit_source_root()
#else
#define WIRING_NEEDS_SOURCES() (void)0
#endif

const NotBuiltRoutine* wiring_not_built(uint32_t address) {
  for (const NotBuiltRoutine& r : kRoutinesNotBuilt)
    if (r.address == address) return &r;
  return nullptr;
}

TEST(WiringTest, EveryCalledAddressIsInTheRoutineTableOrNotBuiltYet) {
  WIRING_NEEDS_SOURCES();
  const CalledAddressScan scan = called_addresses_scan(kit_source_root(), kWiringFolders);
  ASSERT_GT(scan.files, 100u) << "the sources are not at " << kit_source_root();
  ASSERT_GT(scan.called.size(), 500u) << "the scan found too few calls to be reading the code";
  const RoutineTableView table = routine_table();
  std::ostringstream missing;
  size_t missing_count = 0;
  for (const CalledAddress& a : scan.called) {
    if (wiring_in_table(table, a.address) || wiring_not_built(a.address) != nullptr) continue;
    ++missing_count;
    missing << "\n  0x" << std::hex << a.address << std::dec << " " << a.constant << " (" << a.file << ")";
  }
  EXPECT_EQ(missing_count, 0u) << "called, but neither in the routine table nor on the not-built list:" << missing.str();
  // A target named by a constant the scan cannot read would go unchecked.
  EXPECT_TRUE(scan.unresolved.empty()) << "call targets without a literal value, first: " << scan.unresolved.front();
}

// The scan sees through the components' own call wrappers (a wrapper passes its second parameter
// on as a call target), so targets named only through them are checked too.
TEST(WiringTest, TheScanFindsTargetsCalledThroughWrappers) {
  WIRING_NEEDS_SOURCES();
  const CalledAddressScan scan = called_addresses_scan(kit_source_root(), kWiringFolders);
  for (const char* wrapper : {"plan_call", "snd_call", "race_call", "car_call_eax"}) {
    EXPECT_TRUE(std::find(scan.wrappers.begin(), scan.wrappers.end(), wrapper) != scan.wrappers.end()) << wrapper;
  }
  // Targets called directly, through a wrapper, and through a constant naming another constant.
  const std::pair<uint32_t, const char*> known[] = {
      {0x43FA3C, "kRaceUpdateLapProgress"},  // plan_call in the police placement, call elsewhere
      {0x4891AC, "kRtRoundTowardZero"},
      {0x4394DC, "kLinkTickControls"},
      {0, "kTextStateReset"},  // = kFontInit
  };
  for (const auto& [address, constant] : known) {
    bool found = false;
    for (const CalledAddress& a : scan.called) found |= (address == 0 || a.address == address) && a.constant == constant;
    EXPECT_TRUE(found) << constant;
  }
  // An instruction address handed to the x87 interpreter and passed as a return address is no
  // call target.
  for (const CalledAddress& a : scan.called) EXPECT_NE(a.constant, "kFxReciprocalStore");
}

// The not-built list holds only what is called and has no row: a routine that is built, or no
// longer called, leaves the list.
TEST(WiringTest, TheNotBuiltListHoldsOnlyCalledRoutinesWithoutARow) {
  WIRING_NEEDS_SOURCES();
  const CalledAddressScan scan = called_addresses_scan(kit_source_root(), kWiringFolders);
  ASSERT_GT(scan.files, 100u);
  std::set<uint32_t> called;
  for (const CalledAddress& a : scan.called) called.insert(a.address);
  const RoutineTableView table = routine_table();
  std::set<uint32_t> seen;
  for (const NotBuiltRoutine& r : kRoutinesNotBuilt) {
    EXPECT_FALSE(wiring_in_table(table, r.address)) << r.name << " is built: take it off the list";
    EXPECT_TRUE(called.count(r.address)) << r.name << " is called nowhere";
    EXPECT_TRUE(seen.insert(r.address).second) << r.name << " is listed twice";
  }
}

// A component's routine table reaches the program only through the list of components: a table
// left off the list leaves every routine in it unbound.
TEST(WiringTest, EveryRoutineTableIsOnTheListOfComponents) {
  WIRING_NEEDS_SOURCES();
  const RoutineTableNames names = routine_table_names(kit_source_root(), kWiringFolders);
  ASSERT_GT(names.defined.size(), 20u);
  const std::set<std::string> registered(names.registered.begin(), names.registered.end());
  EXPECT_EQ(registered.size(), names.registered.size()) << "a table is listed twice";
  for (size_t i = 0; i < names.defined.size(); ++i) {
    EXPECT_TRUE(registered.count(names.defined_names[i])) << names.defined[i] << " is not in routine_components.inc";
  }
  // The list names only tables that exist (else the program would not link).
  const std::set<std::string> defined(names.defined_names.begin(), names.defined_names.end());
  for (const std::string& r : names.registered) EXPECT_TRUE(defined.count(r)) << r;
}

}  // namespace
