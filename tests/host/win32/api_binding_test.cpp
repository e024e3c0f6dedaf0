// Import binding: the steps of the lookup in order, DLL names matched on their leading characters
// without regard to case, the socket library's ordinals, the force-feedback catch-all, the htons
// row, the fixed-value rows and their slots, and registered tables and library lookups.
#include "host/win32/api_binding.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "host/win32/process_calls.h"
#include "host/win32/shared_calls.h"
#include "tests/kit/guest_test.h"

namespace {

// Pushed last by call_row, so it lies on top of the stack when the stub is entered. It accounts
// for 4 of the bytes in `removed`.
constexpr uint32_t kReturnAddress = 0x401234;

// Registered tables, library lookups and the fixed-value slots outlive a single test, so the
// binding is reset both before and after each one. A test that needs an extra table has to
// register it itself.
class BindingTest : public GuestTest {
 protected:
  void SetUp() override {
    GuestTest::SetUp();
    emu_api_binding_reset();
  }
  void TearDown() override {
    emu_api_binding_reset();
    GuestTest::TearDown();
  }

  // Binds a row as the loader does and calls it as the game's code does (arguments pushed right
  // to left, then the return address). Returns eax; `removed` gets the stack bytes the call took
  // away, return address included.
  uint32_t call_row(const EmuExport& row, std::initializer_list<uint32_t> args, uint32_t* removed) {
    // The argument count given here decides how much the stub takes off the stack; -1 leaves the
    // arguments to the caller.
    uint32_t stub = guest_stub_create(row.name, row.arg_count, row.function);
    uint32_t before = cpu.esp;
    const uint32_t* first = args.begin();
    // The index counts down from the last argument to the first, and an empty list pushes nothing.
    // With three arguments and the return address the stack pointer enters the stub at `before` -
    // 16: a row that removes its arguments ends at `before` (removed 16), one that leaves them
    // ends at `before` - 12 (removed 4).
    for (size_t i = args.size(); i-- > 0;) push(cpu, first[i]);
    push(cpu, kReturnAddress);
    guest_dispatch(cpu, stub);
    *removed = cpu.esp - (before - 4 * static_cast<uint32_t>(args.size()) - 4);
    // Puts the stack back whatever the row took, so arguments left behind by a -1 row, or pushed
    // beyond a row's count, do not pile up from call to call.
    cpu.esp = before;
    return cpu.eax;
  }
};

// `name` is what the game asks for and `bound` the name on the row that answers. They differ where
// an ordinal is renamed and for the force-feedback catch-all, and that shows which step replied.
struct LookupCase {
  const char* dll;
  const char* name;
  const char* bound;  // nullptr: not found
  // -1 marks a row that leaves its arguments on the stack for the caller to remove.
  int32_t arg_count;
  uint32_t result;  // of a call with arguments 0x11223344, 0, 0, ...
};

TEST_F(BindingTest, StepsAnswerInOrder) {
  // The htons result follows from the first argument: of 0x11223344 the low 16 bits, 0x3344, are
  // kept and their two bytes swapped, giving 0x4433 with the upper half zero.
  const LookupCase cases[] = {
      // Socket ordinals become their standard names; without the socket library, the fixed rows.
      {"WSOCK32.dll", "ordinal_23", "socket", 3, 0xFFFFFFFF},
      {"wsock32.DLL", "ordinal_2", "bind", 3, 0xFFFFFFFF},
      {"Wsock32", "ordinal_3", "closesocket", 1, 0xFFFFFFFF},
      {"WSOCK32.dll", "ordinal_6", "getsockname", 3, 0xFFFFFFFF},
      {"WSOCK32.dll", "ordinal_9", "htons", 1, 0x4433},
      {"WSOCK32.dll", "ordinal_12", "ioctlsocket", 3, 0xFFFFFFFF},
      {"WSOCK32.dll", "ordinal_17", "recvfrom", 6, 0xFFFFFFFF},
      {"WSOCK32.dll", "ordinal_18", "select", 5, 0xFFFFFFFF},
      {"WSOCK32.dll", "ordinal_20", "sendto", 6, 0xFFFFFFFF},
      {"WSOCK32.dll", "ordinal_21", "setsockopt", 5, 0xFFFFFFFF},
      {"WSOCK32.dll", "ordinal_111", "WSAGetLastError", 0, 0x276B},
      {"WSOCK32.dll", "ordinal_115", "WSAStartup", 2, 0x276B},
      {"WSOCK32.dll", "ordinal_116", "WSACleanup", 0, 0},
      {"WSOCK32.dll", "ordinal_24", nullptr, 0, 0},
      {"WSOCK32.dll", "ordinal_0230", nullptr, 0, 0},
      // Only the leading characters of the DLL name count, and only these libraries rename.
      {"wsock3.dll", "ordinal_23", nullptr, 0, 0},
      {"MSWSOCK.dll", "ordinal_23", nullptr, 0, 0},
      {"KERNEL32.dll", "ordinal_9", nullptr, 0, 0},
      // Socket names from another DLL: the fixed rows.
      {"MSWSOCK.dll", "socket", "socket", 3, 0xFFFFFFFF},
      {"KERNEL32.dll", "WSAStartup", "WSAStartup", 2, 0x276B},
      // DirectPlay by ordinal from another library than wsock32.
      {"DPLAYX.dll", "ordinal_1", "ordinal_1", 3, 0x80004005},
      {"dplayx.dll", "ordinal_2", "ordinal_2", 2, 0},
      {"DPLAYX.dll", "ordinal_3", nullptr, 0, 0},
      // htons from any DLL.
      {"KERNEL32.dll", "htons", "htons", 1, 0x4433},
      // The force-feedback library answers every name, even one another table has.
      {"iforce2.dll", "_Jolt", "iforce", -1, 0},
      {"IFORCE.DLL", "GetVersion", "iforce", -1, 0},
      {"iforc.dll", "_Jolt", nullptr, 0, 0},
      // The main table, by exact name.
      {"KERNEL32.dll", "GetVersion", "GetVersion", 0, 0xC0000004},
      {"ANYTHING.dll", "GetVersion", "GetVersion", 0, 0xC0000004},
      {"KERNEL32.dll", "getversion", nullptr, 0, 0},
      {"KERNEL32.dll", "GetVersionA", nullptr, 0, 0},
      {"KERNEL32.dll", "", nullptr, 0, 0},
      // No wave-out device.
      {"WINMM.dll", "waveOutGetNumDevs", "waveOutGetNumDevs", 0, 0},
      {"WINMM.dll", "waveOutOpen", "waveOutOpen", 6, 2},
      {"WINMM.dll", "waveOutWrite", "waveOutWrite", 3, 2},
  };
  for (const LookupCase& c : cases) {
    SCOPED_TRACE(std::string(c.dll) + "!" + c.name);
    const EmuExport* row = emu_api_lookup(c.dll, c.name);
    // Cases that expect no row stop here, so their argument count and result are mere fillers.
    if (!c.bound) {
      EXPECT_EQ(row, nullptr);
      continue;
    }
    ASSERT_NE(row, nullptr);
    EXPECT_STREQ(row->name, c.bound);
    EXPECT_EQ(row->arg_count, c.arg_count);
    ASSERT_NE(row->function, nullptr);
    // The lookup may hand out a row that the next lookup overwrites, so the call works on a copy.
    EmuExport copy = *row;
    uint32_t removed = 0;
    // Six arguments are pushed for each case, as many as the widest rows of the table take
    // (recvfrom, sendto, waveOutOpen). Narrower rows leave the surplus, which call_row clears.
    uint32_t eax = call_row(copy, {0x11223344, 0, 0, 0, 0, 0}, &removed);
    EXPECT_EQ(eax, c.result);
    // Both 0 and -1 mean that just the return address goes, 4 bytes; recvfrom with six arguments
    // removes 4 + 24 = 28.
    EXPECT_EQ(removed, 4 + (c.arg_count > 0 ? 4u * static_cast<uint32_t>(c.arg_count) : 0u));
  }
}

// The catch-all cannot know how many arguments an unknown function takes, so it must leave all of
// them. Here three are pushed and their 12 bytes stay.
TEST_F(BindingTest, ForceFeedbackCatchAllRemovesOnlyTheReturnAddress) {
  const EmuExport* row = emu_api_lookup("iforce2.dll", "_NoSuchForce");
  ASSERT_NE(row, nullptr);
  EXPECT_EQ(row->function, ff_return_zero);
  uint32_t removed = 0;
  EXPECT_EQ(call_row(*row, {7, 8, 9}, &removed), 0u);
  EXPECT_EQ(removed, 4u);
}

TEST_F(BindingTest, FixedValueRowsFillTheirSlots) {
  struct Fixed {
    const char* name;
    int32_t args;
    uint32_t value;
  };
  // Row index = slot index.
  const Fixed rows[kFixedValueRows] = {
      {"ordinal_1", 3, 0x80004005}, {"ordinal_2", 2, 0},          {"WSAStartup", 2, 0x276B},
      {"WSACleanup", 0, 0},         {"WSAGetLastError", 0, 0x276B}, {"socket", 3, 0xFFFFFFFF},
      {"bind", 3, 0xFFFFFFFF},      {"sendto", 6, 0xFFFFFFFF},    {"recvfrom", 6, 0xFFFFFFFF},
      {"select", 5, 0xFFFFFFFF},    {"closesocket", 1, 0xFFFFFFFF}, {"getsockname", 3, 0xFFFFFFFF},
      {"ioctlsocket", 3, 0xFFFFFFFF}, {"setsockopt", 5, 0xFFFFFFFF}, {"htons", 1, 0},
      {"waveOutGetNumDevs", 0, 0},  {"waveOutClose", 1, 2},       {"waveOutGetDevCapsA", 3, 2},
      {"waveOutOpen", 6, 2},        {"waveOutPrepareHeader", 3, 2}, {"waveOutReset", 1, 2},
      {"waveOutWrite", 3, 2},
  };
  // Holds because SetUp has just reset the binding: a slot gets its value when its row is looked
  // up, not before.
  for (uint32_t i = 0; i < kFixedValueSlots; ++i) EXPECT_EQ(emu_fixed_value_slot(i), 0u) << "slot " << i;
  for (uint32_t i = 0; i < kFixedValueRows; ++i) {
    const Fixed& f = rows[i];
    SCOPED_TRACE(f.name);
    // A DLL name that matches neither the socket nor the force-feedback library, so the lookup
    // passes those steps by and reaches the fixed rows by name alone.
    const EmuExport* row = emu_api_lookup("OTHER.dll", f.name);
    ASSERT_NE(row, nullptr);
    // htons sits at index 14, but an earlier step answers that name with a working byte swap. Its
    // fixed row is therefore not reached and its slot stays 0.
    if (std::string(f.name) == "htons") {
      EXPECT_NE(row->function, emu_fixed_value[i]) << "the htons row is found first";
      EXPECT_EQ(emu_fixed_value_slot(i), 0u);
      continue;
    }
    EXPECT_EQ(row->function, emu_fixed_value[i]);
    EXPECT_EQ(row->arg_count, f.args);
    EXPECT_EQ(emu_fixed_value_slot(i), f.value);
    // The function returns what its slot holds, so this works only after the lookup above has
    // filled it.
    EXPECT_EQ(emu_fixed_value[i](0), f.value);
  }
  // The 22 rows use indexes 0 to 21; index 22 belongs to the row that ends the table.
  EXPECT_EQ(emu_fixed_value[22](0), 0u) << "the closing row's function is never bound";
  // Slot 0 held 0x80004005 from the loop, so a zero here shows that the reset clears the slots
  // too.
  emu_api_binding_reset();
  EXPECT_EQ(emu_fixed_value_slot(0), 0u);
}

// Callers must copy a fixed-value row before looking up another. Rows of registered tables behave
// differently: they are returned by their own address inside the table, as the tests below
// compare.
TEST_F(BindingTest, SharedRowIsOverwrittenByTheNextLookup) {
  const EmuExport* first = emu_api_lookup("DPLAYX.dll", "ordinal_1");
  ASSERT_NE(first, nullptr);
  EmuExport copy = *first;
  const EmuExport* second = emu_api_lookup("WINMM.dll", "waveOutOpen");
  EXPECT_EQ(first, second) << "one shared row";
  EXPECT_STREQ(second->name, "waveOutOpen");
  EXPECT_STREQ(copy.name, "ordinal_1") << "a copy taken at once keeps its row";
  EXPECT_EQ(copy.arg_count, 3);
}

TEST_F(BindingTest, NamesAreCutTo95Characters) {
  // Static, as is the table, because the row keeps a pointer to these characters and the table
  // stays registered until TearDown, after the test's locals are gone.
  static const std::string long_name(95, 'x');
  static const EmuExport rows[] = {{long_name.c_str(), 0, emu_return_one}, {nullptr, 0, nullptr}};
  emu_api_register_table(rows);
  // 97 characters are asked for; cut to 95 they equal the row's name.
  EXPECT_EQ(emu_api_lookup("X.dll", (long_name + "yz").c_str()), &rows[0]);
  // The cut does not turn the match into a prefix match: 94 characters remain a different name.
  EXPECT_EQ(emu_api_lookup("X.dll", long_name.substr(0, 94).c_str()), nullptr);
}

// ---- registered tables and library lookups ----

uint32_t fake_direct_draw_create(uint32_t) { return 0x1D; }
uint32_t fake_direct_sound_create(uint32_t) { return 0x2D; }
uint32_t fake_jolt(uint32_t) { return 0x30; }
uint32_t fake_socket(uint32_t) { return 0x40; }
// Shares its name with a row of the main table, so the test can tell which of the two wins.
uint32_t other_get_version(uint32_t) { return 0; }

// The names the fake socket library was asked for, in order. The binding's reset does not touch
// this list, so a test that reads it must clear it first.
std::vector<std::string> g_ipx_names;
const EmuExport kFakeForce[] = {{"_Jolt", -1, fake_jolt}, {nullptr, 0, nullptr}};
const EmuExport kFakeSocket[] = {{"socket", 3, fake_socket}, {nullptr, 0, nullptr}};

// Walks to the row with the null name that closes each table. It returns the row's own address,
// which lets tests compare pointers to learn which table answered.
const EmuExport* find_in(const EmuExport* rows, const char* name) {
  for (; rows->name; ++rows) {
    if (std::string(rows->name) == name) return rows;
  }
  return nullptr;
}
// Returning nullptr means the library lacks the name, and the binding then goes on to its next
// step.
const EmuExport* fake_ff_lookup(const char* name) { return find_in(kFakeForce, name); }
const EmuExport* fake_ipx_lookup(const char* name) {
  g_ipx_names.push_back(name);
  return find_in(kFakeSocket, name);
}

TEST_F(BindingTest, RegisteredTablesJoinTheMainTable) {
  // Registered tables are used in place, not copied, so they must live as long as the
  // registration.
  static const EmuExport ddraw[] = {{"DirectDrawCreate", 3, fake_direct_draw_create}, {nullptr, 0, nullptr}};
  static const EmuExport dsound[] = {{"DirectSoundCreate", 3, fake_direct_sound_create},
                                     {"GetVersion", 0, other_get_version},
                                     {nullptr, 0, nullptr}};
  EXPECT_EQ(emu_api_lookup("DDRAW.dll", "DirectDrawCreate"), nullptr);
  emu_api_register_table(ddraw);
  emu_api_register_table(dsound);
  emu_api_register_table(ddraw);  // again: no second entry
  EXPECT_EQ(emu_api_lookup("DDRAW.dll", "DirectDrawCreate"), &ddraw[0]);
  EXPECT_EQ(emu_api_lookup("DSOUND.dll", "DirectSoundCreate"), &dsound[0]);
  const EmuExport* version = emu_api_lookup("KERNEL32.dll", "GetVersion");
  ASSERT_NE(version, nullptr);
  EXPECT_EQ(version->function, GetVersion) << "the family tables come first";
  emu_api_binding_reset();
  EXPECT_EQ(emu_api_lookup("DDRAW.dll", "DirectDrawCreate"), nullptr);
}

TEST_F(BindingTest, TooManyRegisteredTablesStop) {
  // Each table is a single zeroed row, which is an empty table with just its end mark. They need
  // separate addresses, since registering the same table again adds no entry and would not fill
  // the list.
  static EmuExport tables[kApiExtraTableCapacity + 1][1] = {};
  for (uint32_t i = 0; i < kApiExtraTableCapacity; ++i) emu_api_register_table(tables[i]);
  // The loop has filled the list to its capacity without stopping; one more table is the first to
  // fail.
  EXPECT_EQ(fatal_message_of([] { emu_api_register_table(tables[kApiExtraTableCapacity]); }),
            "too many export tables registered");
}

TEST_F(BindingTest, LibraryLookupsAnswerForTheirDlls) {
  g_ipx_names.clear();
  emu_api_set_ff_lookup(fake_ff_lookup);
  emu_api_set_ipx_lookup(fake_ipx_lookup);
  // The library is asked before the catch-all, otherwise this name would come back as "iforce".
  EXPECT_EQ(emu_api_lookup("iforce2.dll", "_Jolt"), &kFakeForce[0]);
  const EmuExport* other = emu_api_lookup("iforce2.dll", "_Unknown");
  ASSERT_NE(other, nullptr);
  EXPECT_STREQ(other->name, "iforce");
  EXPECT_EQ(other->function, ff_return_zero) << "the catch-all still answers what the library lacks";

  EXPECT_EQ(emu_api_lookup("WSOCK32.dll", "ordinal_23"), &kFakeSocket[0]);
  const EmuExport* start = emu_api_lookup("WSOCK32.dll", "ordinal_115");
  ASSERT_NE(start, nullptr);
  EXPECT_EQ(start->function, emu_fixed_value[2]) << "a name the socket library lacks goes on to the fixed rows";
  // The socket library is asked for htons as well and lacks it, so the built-in htons row answers.
  const EmuExport* swap = emu_api_lookup("WSOCK32.dll", "ordinal_9");
  ASSERT_NE(swap, nullptr);
  EXPECT_STREQ(swap->name, "htons");
  EXPECT_EQ(g_ipx_names, (std::vector<std::string>{"socket", "WSAStartup", "htons"})) << "asked by the renamed name";

  const EmuExport* foreign = emu_api_lookup("MSWSOCK.dll", "socket");
  ASSERT_NE(foreign, nullptr);
  EXPECT_EQ(foreign->function, emu_fixed_value[5]) << "only wsock32 asks the socket library";
  // Still the three names from above: the MSWSOCK lookup did not reach the library.
  EXPECT_EQ(g_ipx_names.size(), 3u);
}

// ---- argument conventions of other families' rows ----

uint32_t fake_wsprintf(uint32_t) { return 5; }

TEST_F(BindingTest, CallerRemovesAndElevenArgumentRows) {
  // The window family's rows when present; rows of the same shape otherwise.
  static const EmuExport stand_ins[] = {
      {"wsprintfA", -1, fake_wsprintf}, {"StretchBlt", 11, emu_return_one}, {nullptr, 0, nullptr}};
  if (!emu_api_lookup("USER32.dll", "wsprintfA") || !emu_api_lookup("GDI32.dll", "StretchBlt")) {
    emu_api_register_table(stand_ins);
  }
  const EmuExport* wsprintf_row = emu_api_lookup("USER32.dll", "wsprintfA");
  ASSERT_NE(wsprintf_row, nullptr);
  EXPECT_EQ(wsprintf_row->arg_count, -1);
  const EmuExport* stretch = emu_api_lookup("GDI32.dll", "StretchBlt");
  ASSERT_NE(stretch, nullptr);
  EXPECT_EQ(stretch->arg_count, 11);
  EXPECT_EQ(stretch->function, emu_return_one);

  uint32_t removed = 0;
  EXPECT_EQ(call_row(*stretch, {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11}, &removed), 1u);
  EXPECT_EQ(removed, 4u + 44u);

  // wsprintfA writes into its buffer: give it one.
  uint32_t buffer = guest_heap_alloc(64);
  uint32_t format = guest_misc_strdup("ab");
  call_row(*wsprintf_row, {buffer, format, 0}, &removed);
  EXPECT_EQ(removed, 4u) << "only the return address";
}

}  // namespace
