// Routines and data with no address in the program image: placed entry addresses served by the
// dispatcher and replaceable by hooks, routines bound through the image's own tables of code
// addresses (checked), and the stand-in block the loader writes.
#include "host/runtime/placement.h"

#include <gtest/gtest.h>

#include <set>
#include <string>
#include <vector>

#include "game/link/transport/transport_routines.h"
#include "game/link/transport/transport_stand_in.h"
#include "host/runtime/program_loader.h"
#include "host/runtime/routine_table.h"
#include "host/win32/api_binding.h"
#include "host/win32/process_calls.h"
#include "tests/kit/captured_log.h"
#include "tests/kit/guest_test.h"
#include "tests/kit/synthetic_pe.h"

namespace {

uint32_t g_placement_calls = 0;
// Adds 1 where the other routine adds 100, so one total tells how often each ran: 101 means one
// call of each.
void placement_routine_a(GuestCpuState& c) {
  g_placement_calls += 1;
  ret_eax(c, 0xA);
}
void placement_routine_b(GuestCpuState& c) {
  g_placement_calls += 100;
  ret_eax(c, 0xB);
}

constexpr uint32_t kPlacementTable = 0x4C0000;  // a table of code addresses in the image's data

class PlacementTest : public GuestTest {
 protected:
  void SetUp() override {
    GuestTest::SetUp();
    g_placement_calls = 0;
  }
};

TEST_F(PlacementTest, PlacedAddressesAreServedByTheDispatcher) {
  constexpr uint32_t first = placed_routine(kPlacedCodeLinkSession, 0);
  // Entries stand four bytes apart and the end is exclusive, so this is the highest address that
  // can hold one.
  constexpr uint32_t last = kGuestPlacedCodeEnd - 4;
  dispatch_table_set(first, placement_routine_a);
  dispatch_table_set(last, placement_routine_b);
  EXPECT_EQ(dispatch_table_get(first), placement_routine_a);
  EXPECT_EQ(call_routine(first), 0xAu);
  EXPECT_EQ(call_routine(last), 0xBu);
  EXPECT_EQ(g_placement_calls, 101u);
  dispatch_table_build(nullptr, 0);
  EXPECT_EQ(dispatch_table_get(first), nullptr) << "building the table empties the placed entries too";
}

TEST_F(PlacementTest, AddressesThatHoldNoRoutineStop) {
  struct Case {
    uint32_t address;
    const char* message;
  };
  const Case cases[] = {
      {kGuestPlacedCodeStart + 8, "no recompiled function at 00e10008"},
      {kGuestPlacedCodeStart + 2, "dispatch to unmapped address 00e10002"},
      {kGuestPlacedCodeEnd, "dispatch to unmapped address 00e20000"},
      {kGuestStandInStart + 0x40, "dispatch to unmapped address 00e20040"},
  };
  // A routine at the very start of the range shows that the addresses 2 and 8 bytes further on are
  // not taken for it.
  dispatch_table_set(kGuestPlacedCodeStart, placement_routine_a);
  for (const Case& k : cases) {
    EXPECT_EQ(fatal_message_of([&] { call_routine(k.address); }), k.message) << std::hex << k.address;
  }
  // An address between two entries is already refused when it is set, not only when it is called.
  EXPECT_EQ(fatal_message_of([] { dispatch_table_set(kGuestPlacedCodeStart + 6, placement_routine_a); }),
            "routine at 00e10006 lies outside the game's code");
}

TEST_F(PlacementTest, AHookTakesAPlacedRoutinesPlace) {
  constexpr uint32_t at = placed_routine(kPlacedCodeLinkGame, 7);
  const RoutineRow game[] = {{at, placement_routine_a, "game"}};
  const RoutineRow hook[] = {{at, placement_routine_b, "hook"}};
  const RoutineTableSource components[] = {{game, 1}};
  const RoutineTableSource hooks[] = {{hook, 1}};
  std::vector<RoutineRow> merged;
  // Both rows carry the same address, and the merge keeps the hook's. The total of 100 below shows
  // that the game's routine did not run as well.
  routine_table_merge(components, 1, hooks, 1, merged);
  dispatch_table_build(merged.data(), merged.size());
  EXPECT_EQ(call_routine(at), 0xBu);
  EXPECT_EQ(g_placement_calls, 100u);
}

TEST_F(PlacementTest, ImageTablesBindTheAddressTheyHold) {
  guest_w32(kPlacementTable + 0, 0x401230);
  guest_w32(kPlacementTable + 4, 0x4AB000);
  guest_w32(kPlacementTable + 8, 0x401230);  // the same routine through a second entry
  // A row names a table and an entry, and the address to bind is read from guest memory at table +
  // 4 * entry; entry 1 is read at 0x4C0004 and gives 0x4AB000. Two rows may give the same address
  // as long as they name the same routine.
  const ImageBoundRow rows[] = {{kPlacementTable, 0, placement_routine_a, "a"},
                                {kPlacementTable, 1, placement_routine_b, "b"},
                                {kPlacementTable, 2, placement_routine_a, "a again"}};
  placement_bind_image(rows, 3);
  EXPECT_EQ(dispatch_table_get(0x401230), placement_routine_a);
  EXPECT_EQ(dispatch_table_get(0x4AB000), placement_routine_b);
  EXPECT_EQ(call_args(cpu, guest_r32(kPlacementTable + 4), kKitEntryAddress, {}), 0xBu)
      << "a call through the table's entry reaches the bound routine";
}

TEST_F(PlacementTest, ImageTableEntriesThatCannotBeBoundStop) {
  struct Case {
    const char* name;
    uint32_t entry0, entry1;
    const char* message;
  };
  // Entry 0 is the faulty one in the first four cases. In the last, each entry is valid alone, and
  // the conflict shows only at entry 1, where a different routine claims the address entry 0
  // already took.
  const Case cases[] = {
      {"outside the code", 0x4C7000, 0x401000,
       "the program's table at 004c0000 entry 0 (a) holds 004c7000, which lies outside the game's code"},
      {"zero", 0, 0x401000, "the program's table at 004c0000 entry 0 (a) holds 00000000, which lies outside the game's code"},
      {"a placed address", kGuestPlacedCodeStart, 0x401000,
       "the program's table at 004c0000 entry 0 (a) holds 00e10000, which lies outside the game's code"},
      {"held by a routine", 0x402000, 0x401000,
       "the program's table at 004c0000 entry 0 (a) holds 00402000, which already holds another routine"},
      {"two routines at one address", 0x401000, 0x401000,
       "the program's table at 004c0000 entry 1 (b) holds 00401000, which is bound to another routine too"},
  };
  for (const Case& k : cases) {
    // Each case starts from an emptied table, so bindings of the case before cannot count as a
    // conflict. Only 0x402000 is taken, for the case that needs an occupied address.
    dispatch_table_build(nullptr, 0);
    dispatch_table_set(0x402000, placement_routine_b);
    guest_w32(kPlacementTable, k.entry0);
    guest_w32(kPlacementTable + 4, k.entry1);
    const ImageBoundRow rows[] = {{kPlacementTable, 0, placement_routine_a, "a"},
                                  {kPlacementTable, 1, placement_routine_b, "b"}};
    EXPECT_EQ(fatal_message_of([&] { placement_bind_image(rows, 2); }), k.message) << k.name;
    // 0x401000 is a good address in every case, yet it must stay unbound, because one bad row
    // stops the whole set before anything is written to the dispatch table.
    EXPECT_EQ(dispatch_table_get(0x401000), nullptr) << k.name << ": nothing is bound before every row is checked";
  }
}

TEST_F(PlacementTest, ProgramRoutinesAtPlacedAddressesLieInTheirBlocks) {
  RoutineTableView t = routine_table();
  std::set<uint32_t> seen;
  size_t placed = 0;
  for (size_t i = 0; i < t.count; ++i) {
    const uint32_t a = t.rows[i].address;
    // The table also lists routines at other addresses; only those in the placed range, start
    // included and end not, are checked for alignment and for being the sole one there.
    if (a < kGuestPlacedCodeStart || a >= kGuestPlacedCodeEnd) continue;
    ++placed;
    EXPECT_EQ(a & 3, 0u) << t.rows[i].name;
    EXPECT_TRUE(seen.insert(a).second) << t.rows[i].name;
  }
  // A lower bound only, since other components may place routines in this range too.
  EXPECT_GE(placed, link_transport_routine_count);
  for (size_t i = 0; i < link_transport_routine_count; ++i) {
    const uint32_t a = link_transport_routines[i].address;
    EXPECT_GE(a, kPlacedCodeLinkTransport) << link_transport_routines[i].name;
    EXPECT_LT(a, kPlacedCodeLinkTransport + kPlacedCodeBlockBytes) << link_transport_routines[i].name;
  }
}

class PlacementLoadTest : public GuestTest {
 protected:
  void SetUp() override {
    GuestTest::SetUp();
    emu_api_binding_reset();
    emu_process_reset();
    path = log.folder() + "/KVR_WIN.EXE";
  }
  void TearDown() override {
    emu_api_binding_reset();
    emu_process_reset();
    GuestTest::TearDown();
  }
  // Copies the whole block out of guest memory, so that it can still be compared after the memory
  // has been reset.
  std::vector<uint8_t> stand_in_bytes() const {
    std::vector<uint8_t> b(kGuestStandInEnd - kGuestStandInStart);
    guest_read(kGuestStandInStart, b.data(), static_cast<uint32_t>(b.size()));
    return b;
  }
  CapturedLog log;
  std::string path;
};

TEST_F(PlacementLoadTest, TheLoaderWritesTheStandInBlockAndServesPlacedRoutines) {
  synthetic_file_write(path, synthetic_pe_make().file);
  ASSERT_EQ(guest_program_load(path.c_str()), 0);
  std::vector<uint8_t> first = stand_in_bytes();
  char text[kStandInTextBytes];
  for (uint32_t i = 0; i < kStandInTextCount; ++i) {
    guest_string_read(stand_in_text(i), text, sizeof text);
    EXPECT_GT(std::string(text).size(), 0u) << "text " << i;
  }
  EXPECT_EQ(guest_r32(kNetLogRing), 0u) << "the network log is off";
  EXPECT_EQ(guest_r32(kXportRegistryCount), 0u);
  // The load has filled the dispatch table from the program's own routines, so a placed address
  // leads to its host function without the test setting it.
  EXPECT_EQ(dispatch_table_get(kXportListCount), xport_list_count);
  // The routine takes the address of a list and returns the count in its first word, so the 3
  // stored here must come back.
  guest_w32(0x05000000, 3);
  EXPECT_EQ(call_routine(kXportListCount, {0x05000000}), 3u);

  // Resetting guest memory first means the second comparison tests what the second load wrote, not
  // bytes left by the first.
  guest_memory_reset();
  ASSERT_EQ(guest_program_load(path.c_str()), 0);
  EXPECT_EQ(stand_in_bytes(), first) << "the block is the same in every load";
}

}  // namespace
