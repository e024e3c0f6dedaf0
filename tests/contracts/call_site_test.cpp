// The return address of a guest call: every call helper pushes the word it is given, so a hook in
// the callee's place reads it at its esp; and the call sites that hooks tell apart push the address
// that names them.
#include <set>
#include <sstream>

#include "game/call_sites.h"
#include "host/runtime/routine_table.h"
#include "tests/kit/called_addresses.h"
#include "tests/kit/guest_test.h"

namespace {

constexpr uint32_t kSiteTarget = 0x41A000;
constexpr uint32_t kSiteReturn = 0x41B123;

uint32_t g_site_seen = 0;
void call_site_hook(GuestCpuState& c) {
  g_site_seen = guest_return_address(c);
  ret(c);
}

class CallSiteTest : public GuestTest {};

TEST_F(CallSiteTest, EveryCallHelperPushesTheReturnAddressItIsGiven) {
  struct Case {
    const char* helper;
    void (*make)(GuestCpuState& c);
  };
  const Case cases[] = {
      {"call", [](GuestCpuState& c) { call(c, kSiteTarget, kSiteReturn); }},
      {"call_args", [](GuestCpuState& c) { call_args(c, kSiteTarget, kSiteReturn, {7, 8}); }},
      {"call_stdcall", [](GuestCpuState& c) { call_stdcall(c, kSiteTarget, kSiteReturn, {}); }},
      {"push and guest_dispatch", [](GuestCpuState& c) {
         push(c, kSiteReturn);
         guest_dispatch(c, kSiteTarget);
       }},
  };
  dispatch_table_set(kSiteTarget, call_site_hook);
  for (const Case& k : cases) {
    SCOPED_TRACE(k.helper);
    g_site_seen = 0;
    const uint32_t esp = cpu.esp;
    k.make(cpu);
    EXPECT_EQ(g_site_seen, kSiteReturn);
    EXPECT_EQ(cpu.esp, esp);
  }
}

// Each call site a hook tells apart: where its caller is built, one call of the caller's target
// pushes the site's address, and no other call pushes it.
TEST(CallSiteSourceTest, TheSitesHooksTellApartPushTheirAddress) {
  const CalledAddressScan scan = called_addresses_scan(kit_source_root(), {"game", "enhance"});
  if (scan.files == 0) GTEST_SKIP() << "the sources are not at " << kit_source_root();
  const RoutineTableView table = routine_table();
  std::set<uint32_t> built;
  for (size_t i = 0; i < table.count; ++i) built.insert(table.rows[i].address);
  for (const HookedCallSite& site : kHookedCallSites) {
    SCOPED_TRACE(site.what);
    size_t right = 0;
    std::ostringstream wrong;
    for (const CalledWithReturn& r : scan.returns) {
      if (r.return_address != site.return_address) continue;
      if (r.target == site.target) {
        ++right;
      } else {
        wrong << " 0x" << std::hex << r.target << " (" << r.file << ")";
      }
    }
    EXPECT_EQ(wrong.str(), "") << "other calls push the site's address";
    EXPECT_EQ(right, built.count(site.caller) ? 1u : 0u);
  }
}

}  // namespace
