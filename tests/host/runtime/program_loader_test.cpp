// The program loader on synthetic program files: refusals and their log lines, the release
// conversion, the image laid out byte for byte, the track tables, import binding, the dispatch
// table, the thread information block and the closing log line.
#include "host/runtime/program_loader.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "host/runtime/crc32.h"
#include "host/runtime/routine_table.h"
#include "host/win32/api_binding.h"
#include "host/win32/process_calls.h"
#include "tests/kit/captured_log.h"
#include "tests/kit/guest_test.h"
#include "tests/kit/synthetic_pe.h"

namespace {

// With known set to false no CRC is compared, so a file loaded with this data is mapped exactly as
// written. The zero counts go with the null tables, leaving no record to read.
constexpr ReleaseConversionData kUnknownRelease = {false, 0, 0, nullptr, 0, nullptr, 0};

// The CRC covers only the first kReleaseCheckedBytes bytes, so f must be at least that long, and a
// change beyond that prefix leaves the result the same.
uint32_t prefix_crc(const std::vector<uint8_t>& f) { return crc32_compute(f.data(), kReleaseCheckedBytes); }

// Stores v little-endian, as the PE format expects: 0x12345678 becomes the bytes 78 56 34 12. at()
// throws on an offset outside the file, so a wrong offset in a test case cannot silently corrupt
// memory.
void put32(std::vector<uint8_t>& f, uint32_t at, uint32_t v) {
  for (int b = 0; b < 4; ++b) f.at(at + b) = static_cast<uint8_t>(v >> (8 * b));
}

// The European file's layout turned into the USA file's (the conversion's moves, written out).
std::vector<uint8_t> moved(const std::vector<uint8_t>& e) {
  // Both loops read from e and write to the copy. Source and destination ranges overlap, so
  // shifting within one buffer in ascending order would pick up bytes that had already been moved.
  std::vector<uint8_t> u = e;
  // Fills 0x38EA5 to 0x39023 from 0x38EA1 to 0x3901F, a shift of 4 bytes.
  for (uint32_t i = 0x38EA5; i < 0x38EA5 + 383; ++i) u[i] = e[i - 4];
  // Fills 0x39030 to 0xAC1FF from 0x39020 to 0xAC1EF, a shift of 16 bytes. The twelve bytes from
  // 0x39024 to 0x3902F belong to neither move and keep their values.
  for (uint32_t i = 0x39030; i < 0x39030 + 471504; ++i) u[i] = e[i - 16];
  return u;
}

// Two separate routines, so that a dispatch table lookup can be matched to the row it came from.
// The tests compare their addresses and do not run them.
void test_routine_a(GuestCpuState& c) { ret(c); }
void test_routine_b(GuestCpuState& c) { ret(c); }

// Gives each test a guest machine, reset API and process state, a captured log and a path for the
// program file. Bindings and process state are cleared both before and after a test, so nothing
// carries over in either direction.
class LoaderTest : public GuestTest {
 protected:
  void SetUp() override {
    GuestTest::SetUp();
    emu_api_binding_reset();
    emu_process_reset();
    // The path lies in the captured log's own folder. Expected log lines are built from this same
    // string, because the loader's messages begin with or contain the path it was given.
    path = log.folder() + "/KVR_WIN.EXE";
  }
  void TearDown() override {
    // Undoes the setup in reverse: this fixture's state is reset while the base fixture is still
    // up.
    emu_api_binding_reset();
    emu_process_reset();
    GuestTest::TearDown();
  }

  // Writes the bytes to path and loads them from there, returning the loader's result: 0 on
  // success, -1 on refusal. By default nothing is converted and no routines are registered, so the
  // closing line reports 0 functions.
  int load(const std::vector<uint8_t>& file, const ReleaseConversionData& release = kUnknownRelease,
           RoutineTableView routines = {nullptr, 0}) {
    synthetic_file_write(path, file);
    return guest_program_load_from(path.c_str(), release, routines);
  }

  // The first guest address in [0x400000, 0x400000 + image size) whose byte differs from the
  // expected image, ignoring the import slots (they hold stubs after loading); 0 when none.
  uint32_t image_difference(const SyntheticPe& pe, const std::vector<uint8_t>& expected) {
    // The buffer takes its size from the expected image, so the comparison covers the zero-filled
    // gaps and tails as well as the copied sections.
    std::vector<uint8_t> actual(expected.size());
    guest_read(kGuestImageBase, actual.data(), static_cast<uint32_t>(actual.size()));
    std::vector<uint8_t> want = expected;
    for (const SyntheticSlot& s : pe.slots) {
      // Copies the four loaded bytes of each slot over the expected ones, so they compare equal
      // whatever stub address was bound. The import tests check the slot values themselves.
      std::memcpy(want.data() + (s.address - kGuestImageBase), actual.data() + (s.address - kGuestImageBase), 4);
    }
    for (size_t i = 0; i < want.size(); ++i) {
      if (actual[i] != want[i]) return kGuestImageBase + static_cast<uint32_t>(i);
    }
    // Zero cannot be mistaken for a difference, since the addresses returned above start at
    // 0x400000.
    return 0;
  }

  CapturedLog log;
  std::string path;
};

// ---- refusals ----

TEST_F(LoaderTest, MissingFileIsLogged) {
  // Nothing in this test creates the "nothing" folder, so the open itself fails and no size or
  // header check is reached.
  std::string missing = log.folder() + "/nothing/KVR_WIN.EXE";
  EXPECT_EQ(guest_program_load_from(missing.c_str(), kUnknownRelease, {nullptr, 0}), -1);
  EXPECT_TRUE(log.has("cannot open " + missing));
}

TEST_F(LoaderTest, AnyOtherSizeIsRefusedShowingTheSize) {
  // The accepted size is exactly 1069056 (0x105000). The cases are one byte less, one byte more,
  // an empty file and twice the size.
  for (size_t size : {size_t{1069055}, size_t{1069057}, size_t{0}, size_t{2 * 1069056}}) {
    SCOPED_TRACE(size);
    std::vector<uint8_t> file(size, 0x90);
    EXPECT_EQ(load(file), -1);
    EXPECT_TRUE(log.has(path + ": unsupported size " + std::to_string(size)));
    // The log keeps growing through the loop, so this also confirms that no earlier size produced
    // a closing line.
    EXPECT_EQ(log.count_containing("loaded "), 0u);
  }
}

// ---- the image ----

TEST_F(LoaderTest, SectionsAreMappedByteForByte) {
  // The synthetic file gives .text raw data from 0x1000 mapped at 0x401000, and .rdata raw data
  // from 0xB1000 mapped at 0x4AE000. A guest address therefore converts by section: 0x4ADFFF is
  // 0xACFFF into .text, which is file offset 0xADFFF.
  SyntheticPe pe = synthetic_pe_make();
  ASSERT_EQ(pe.file.size(), 1069056u);
  ASSERT_EQ(load(pe.file), 0);
  EXPECT_EQ(image_difference(pe, synthetic_pe_expected_image(pe, pe.file)), 0u);
  // Spot checks of the rules, beside the whole-image comparison.
  EXPECT_EQ(guest_r8(0x400000 + kSyntheticPeHeadersSize), 0) << "bytes past the headers' size stay zero";
  // Shows that the zero checked above means something: the file has a nonzero byte at this offset,
  // which would appear in the image if the loader copied more than the headers' size.
  EXPECT_NE(pe.file[kSyntheticPeHeadersSize], 0);
  EXPECT_EQ(guest_r8(0x4ADFFF), pe.file[0x1000 + 0xACFFF]) << ".text up to the next section";
  EXPECT_EQ(guest_r8(0x4AE000), pe.file[0xB1000]) << ".rdata, not .text's longer raw data";
  EXPECT_EQ(guest_r8(0x4CE000), 0) << ".rdata's tail beyond its raw data is zero";
  // The last raw byte of .rdata: 0x4CDFFF is 0x1FFFF into the section, and 0xB1000 + 0x1FFFF is
  // 0xD0FFF. The next guest byte begins the zero tail.
  EXPECT_EQ(guest_r8(0x4CDFFF), pe.file[0xD0FFF]);
  EXPECT_EQ(guest_r8(0x500000), 0) << ".bss has no raw data";
  EXPECT_EQ(guest_r8(0x580000), 0) << "raw offset 0 is not copied";
  EXPECT_EQ(guest_r8(0x5A0FFF), pe.file[0xE1FFF]);
  // These lie after the last copied byte at 0x5A0FFF. The final one, 0x5BFFFF, is the byte just
  // before the first track table at 0x5C0000.
  for (uint32_t a : {0x5A1000u, 0x5A1FFFu, 0x5BFFFFu}) EXPECT_EQ(guest_r8(a), 0) << std::hex << a;
}

TEST_F(LoaderTest, TrackTablesAreWrittenFromTheirRuns) {
  ASSERT_EQ(load(synthetic_pe_make().file), 0);
  // Expects value in every byte from address + first to address + last, both ends included.
  struct Run {
    uint32_t address;
    uint32_t first;
    uint32_t last;
    uint8_t value;
  };
  // For each table the runs join without a gap, so every byte is checked: 512 bytes at 0x5C0000,
  // 256 each at 0x5C0200 and 0x5C0300, and 512 at 0x5C1C00.
  const Run runs[] = {
      {0x5C0000, 0, 3, 3},   {0x5C0000, 4, 5, 0},   {0x5C0000, 6, 99, 1},  {0x5C0000, 100, 511, 3},
      {0x5C0200, 0, 7, 0},   {0x5C0200, 8, 13, 1},  {0x5C0200, 14, 21, 2}, {0x5C0200, 22, 255, 3},
      {0x5C0300, 0, 3, 3},   {0x5C0300, 4, 7, 0},   {0x5C0300, 8, 13, 1},  {0x5C0300, 14, 28, 2},
      {0x5C0300, 29, 255, 3}, {0x5C1C00, 0, 3, 2},  {0x5C1C00, 4, 28, 0},  {0x5C1C00, 29, 54, 1},
      {0x5C1C00, 55, 511, 2},
  };
  for (const Run& r : runs) {
    for (uint32_t i = r.first; i <= r.last; ++i) {
      // ASSERT rather than EXPECT, so that a misplaced table reports its first wrong entry instead
      // of hundreds.
      ASSERT_EQ(guest_r8(r.address + i), r.value) << std::hex << r.address << std::dec << " entry " << i;
    }
  }
  // Each row needs only three values: one for columns 0 to 8, one for column 9 and one for columns
  // 10 to 63.
  const uint32_t rows[20][3] = {{5, 6, 7},    {13, 14, 15}, {8, 9, 10},   {0, 1, 2},    {4, 11, 12},
                                {4, 11, 12},  {0, 1, 2},    {16, 17, 18}, {0, 22, 2},   {19, 20, 21},
                                {0, 1, 2},    {4, 4, 2},    {23, 24, 25}, {26, 27, 28}, {13, 14, 15},
                                {13, 14, 15}, {29, 29, 15}, {29, 29, 15}, {29, 29, 15}, {0, 1, 2}};
  for (uint32_t row = 0; row < 20; ++row) {
    for (uint32_t col = 0; col < 64; ++col) {
      uint32_t want = col < 9 ? rows[row][0] : col == 9 ? rows[row][1] : rows[row][2];
      // Entries are 32-bit words in rows of 64. Row 11, column 9 is word 713, at 0x5C0400 + 0xB24
      // = 0x5C0F24. The 20 rows take 0x1400 bytes and end at 0x5C1800.
      ASSERT_EQ(guest_r32(0x5C0400 + 4 * (64 * row + col)), want) << "row " << row << " column " << col;
    }
  }
  EXPECT_EQ(guest_r32(0x5C0400 + 4 * 9), 6u);
  // Row 11 is {4, 4, 2}, so column 9 repeats the value of the columns before it.
  EXPECT_EQ(guest_r32(0x5C0400 + 4 * (11 * 64 + 9)), 4u);
  // Nothing between or after the tables.
  EXPECT_EQ(guest_r32(0x5C1800), 0u);
  // The last byte of the gap between the word table, which ends at 0x5C1800, and the byte table at
  // 0x5C1C00.
  EXPECT_EQ(guest_r8(0x5C1BFF), 0);
  EXPECT_EQ(guest_r8(0x5C1E00), 0);
}

TEST_F(LoaderTest, ThreadInformationBlockAndDispatchTable) {
  dispatch_table_set(0x401100, test_routine_b);  // left over: the build empties the table
  // The second and third addresses are odd, so a table that rounded addresses to an alignment
  // would fail the lookups below.
  const RoutineRow rows[] = {{0x401000, test_routine_a, "a"}, {0x402345, test_routine_b, "b"},
                             {0x4ACFFF, test_routine_a, "c"}};
  ASSERT_EQ(load(synthetic_pe_make().file, kUnknownRelease, {rows, 3}), 0);
  // The fields follow the Win32 thread block: the end marker of the exception chain, the stack's
  // upper and lower bounds, and at offset 0x18 the block's own address, through which a program
  // finds it by a plain pointer.
  EXPECT_EQ(guest_r32(0xD00000), 0xFFFFFFFFu);
  EXPECT_EQ(guest_r32(0xD00004), 0x03000000u);
  EXPECT_EQ(guest_r32(0xD00008), 0x01000000u);
  EXPECT_EQ(guest_r32(0xD00018), 0x00D00000u);
  EXPECT_EQ(guest_r32(0xD0000C), 0u);
  EXPECT_EQ(dispatch_table_get(0x401000), test_routine_a);
  EXPECT_EQ(dispatch_table_get(0x402345), test_routine_b);
  EXPECT_EQ(dispatch_table_get(0x4ACFFF), test_routine_a);
  // No row names this address, so the routine set before loading must be gone.
  EXPECT_EQ(dispatch_table_get(0x401100), nullptr);
  // Calling back() on an empty vector is undefined, so the test stops here if nothing was logged.
  ASSERT_FALSE(log.lines().empty());
  EXPECT_EQ(log.lines().back(), "loaded " + path + ": 3 recompiled functions");
}

TEST_F(LoaderTest, ProgramLoadUsesTheProgramsRoutineTableAndReleaseData) {
  // Written directly rather than through load(), which passes its own release data and routine
  // table. guest_program_load takes only the path and supplies both itself.
  synthetic_file_write(path, synthetic_pe_make().file);
  ASSERT_EQ(guest_program_load(path.c_str()), 0);
  RoutineTableView table = routine_table();
  EXPECT_EQ(log.lines().back(), "loaded " + path + ": " + std::to_string(table.count) + " recompiled functions");
  // Each row must be found at its own address. Two rows sharing an address but naming different
  // routines would fail here, since a lookup returns a single routine.
  for (size_t i = 0; i < table.count; ++i) EXPECT_EQ(dispatch_table_get(table.rows[i].address), table.rows[i].routine);
  EXPECT_EQ(log.count_containing("European"), 0u) << "unknown release data converts nothing";
}

// ---- release conversion ----

class LoaderReleaseTest : public LoaderTest {
 protected:
  // A European file: the synthetic program with a few bytes that the tables below turn into the
  // USA file's values.
  void SetUp() override {
    // The base setup must run first because it sets path and resets the shared state.
    LoaderTest::SetUp();
    pe = synthetic_pe_make();
    european = pe.file;
    // The moves are applied before the edits below. Both edited offsets lie outside the moved
    // ranges, so each means the same place in the European and the USA file.
    usa = moved(european);
    put32(usa, 0x2000, 0x12345678);
    // The European word becomes 0x1234567D, and the delta of -5 brings it back to the USA value
    // 0x12345678.
    put32(european, 0x2000, 0x12345678 + 5);
    // XOR with 0x3C turns the European byte into the USA one, which is what the mask record must
    // reproduce. Offset 0xB2000 lies beyond the second move's end at 0xAC200.
    usa[0xB2000] = static_cast<uint8_t>(european[0xB2000] ^ 0x3C);  // in .rdata
    // Built last, because the CRCs must cover the edited bytes. It holds pointers to the fixture's
    // deltas and masks, which live as long as the test does.
    release = {true, prefix_crc(european), prefix_crc(usa), deltas, 1, masks, 1};
  }
  SyntheticPe pe;
  std::vector<uint8_t> european;
  std::vector<uint8_t> usa;
  const ReleaseDelta deltas[1] = {{0x2000, -5}};
  const ReleaseMask masks[1] = {{0xB2000, 0x3C}};
  ReleaseConversionData release{};
};

TEST_F(LoaderReleaseTest, EuropeanFileIsConvertedBeforeMapping) {
  // If the two prefixes had the same CRC, the European and USA files could not be told apart and
  // the test would prove nothing.
  ASSERT_NE(prefix_crc(european), prefix_crc(usa));
  ASSERT_EQ(load(european, release), 0);
  EXPECT_EQ(image_difference(pe, synthetic_pe_expected_image(pe, usa)), 0u);
  // File offset 0x2000 is 0x1000 into .text, whose raw data starts at 0x1000, so it appears at
  // guest address 0x402000.
  EXPECT_EQ(guest_r32(0x401000 + 0x1000), 0x12345678u);
  auto lines = log.lines();
  // Needed before front() and back(), and it makes sure the conversion line and the closing line
  // are two different lines.
  ASSERT_GE(lines.size(), 2u);
  EXPECT_EQ(lines.front(), path + ": the European disc's program, converted to the USA disc's");
  EXPECT_EQ(lines.back(), "loaded " + path + ": 0 recompiled functions");
}

TEST_F(LoaderReleaseTest, ConversionThatDoesNotCheckFails) {
  // The file is still recognised by its European CRC and converted, but the result can no longer
  // match the USA value. The loader must then refuse it rather than map a half-trusted image.
  release.usa_crc ^= 0x80000000u;
  EXPECT_EQ(load(european, release), -1);
  EXPECT_TRUE(log.has(path + ": the European disc's program could not be converted"));
  EXPECT_EQ(log.count_containing("loaded "), 0u);
  EXPECT_EQ(log.count_containing("converted to"), 0u);
}

TEST_F(LoaderReleaseTest, FileWithAnotherCrcLoadsAsItStands) {
  // The file now matches no known release, so the word at 0x2000 has to reach the image as
  // 0x1234567D, without the delta.
  release.european_crc ^= 1;
  ASSERT_EQ(load(european, release), 0);
  EXPECT_EQ(image_difference(pe, synthetic_pe_expected_image(pe, european)), 0u);
  EXPECT_EQ(log.count_containing("European"), 0u);
  // The USA file itself is taken as it stands, too.
  release.european_crc ^= 1;
  // This second load goes over the image of the first, so the comparison below also shows that the
  // earlier bytes were replaced.
  ASSERT_EQ(load(usa, release), 0);
  EXPECT_EQ(image_difference(pe, synthetic_pe_expected_image(pe, usa)), 0u);
  EXPECT_EQ(log.count_containing("European"), 0u);
}

// ---- imports ----

struct ExpectedBinding {
  const char* dll;
  const char* import;  // as looked up
  const char* bound;   // the stub's name
  // The arguments the stub removes when it returns; the two iforce2.dll imports carry -1 instead
  // of a count.
  int32_t arg_count;
  // When false, the stub has no function and loading logs one warning; calling it stops the
  // program.
  bool implemented;
};

TEST_F(LoaderTest, ImportsAreBoundInOrderByNameAndOrdinal) {
  SyntheticPe pe = synthetic_pe_make();
  ASSERT_EQ(load(pe.file), 0);
  // Listed in slot order, across all DLLs. An ordinal import is looked up as "ordinal_N" and the
  // stub takes the name of the row found, so WSOCK32's ordinal_23 becomes "socket"; an ordinal
  // with no row keeps the name it was looked up by. Both spellings of the kernel32 name must bind.
  const ExpectedBinding expected[] = {
      {"KERNEL32.dll", "GetVersion", "GetVersion", 0, true},
      {"KERNEL32.dll", "GetModuleFileNameA", "GetModuleFileNameA", 3, true},
      {"KERNEL32.dll", "GetTickCount", "GetTickCount", 0, true},
      {"KERNEL32.dll", "NoSuchFunctionA", "NoSuchFunctionA", 0, false},
      {"kernel32.dll", "GetStdHandle", "GetStdHandle", 1, true},
      {"kernel32.dll", "LoadLibraryA", "LoadLibraryA", 1, true},
      {"kernel32.dll", "GlobalAlloc", "GlobalAlloc", 2, true},
      {"WSOCK32.dll", "ordinal_23", "socket", 3, true},
      {"WSOCK32.dll", "ordinal_9", "htons", 1, true},
      {"WSOCK32.dll", "ordinal_115", "WSAStartup", 2, true},
      {"WSOCK32.dll", "ordinal_7", "ordinal_7", 0, false},
      {"WSOCK32.dll", "WSAStartup", "WSAStartup", 2, true},
      {"DPLAYX.dll", "ordinal_1", "ordinal_1", 3, true},
      {"DPLAYX.dll", "ordinal_2", "ordinal_2", 2, true},
      {"iforce2.dll", "_InitStick", "iforce", -1, true},
      {"iforce2.dll", "_NotAForceCall", "iforce", -1, true},
      {"WINMM.dll", "waveOutGetNumDevs", "waveOutGetNumDevs", 0, true},
      {"WINMM.dll", "ordinal_3", "ordinal_3", 0, false},
      {"NOSUCH.dll", "Mystery", "Mystery", 0, false},
  };
  // The loop indexes expected by slot number, so unequal lengths would read past the array.
  ASSERT_EQ(pe.slots.size(), std::size(expected));
  for (size_t i = 0; i < pe.slots.size(); ++i) {
    const ExpectedBinding& e = expected[i];
    const SyntheticSlot& slot = pe.slots[i];
    SCOPED_TRACE(std::string(e.dll) + "!" + e.import);
    ASSERT_EQ(slot.dll, e.dll);
    ASSERT_EQ(slot.name, e.import);
    uint32_t stub = guest_r32(slot.address);
    // Stubs are four bytes apart, so slot 12 holds kGuestStubStart + 48.
    EXPECT_EQ(stub, kGuestStubStart + 4 * static_cast<uint32_t>(i)) << "one stub per import, in import order";
    const StubEntry* entry = guest_stub_entry(stub);
    ASSERT_NE(entry, nullptr);
    EXPECT_EQ(entry->name, e.bound);
    EXPECT_EQ(entry->arg_count, e.arg_count);
    std::string line = std::string("import ") + e.dll + "!" + e.import + " not implemented (calls will stop the game)";
    if (e.implemented) {
      // Looks the import up independently, so the stub is checked against the API table rather
      // than against a copied pointer.
      const EmuExport* row = emu_api_lookup(e.dll, e.import);
      ASSERT_NE(row, nullptr);
      EXPECT_EQ(entry->function, row->function);
      EXPECT_EQ(log.count_containing(line), 0u);
    } else {
      EXPECT_EQ(entry->function, nullptr);
      EXPECT_EQ(log.count_containing(line), 1u);
      EXPECT_TRUE(log.has(line));
    }
  }
  // Calls through the import slots, as the game's code makes them.
  auto call_slot = [&](size_t i, std::initializer_list<uint32_t> args) {
    return call_stdcall(cpu, guest_r32(pe.slots[i].address), 0x401234, args);
  };
  // The callee removes stdcall arguments, so esp must return to this value after each call. A
  // wrong argument count in a stub would leave the guest stack shifted.
  uint32_t esp = cpu.esp;
  EXPECT_EQ(call_slot(0, {}), 0xC0000004u);
  EXPECT_EQ(cpu.esp, esp);
  EXPECT_EQ(call_slot(12, {1, 2, 3}), 0x80004005u) << "DirectPlay create fails";
  EXPECT_EQ(cpu.esp, esp) << "ordinal_1 removes its 3 arguments";
  // Slot 8 is htons, which swaps the two bytes: 0x1234 becomes 0x3412.
  EXPECT_EQ(call_slot(8, {0x1234}), 0x3412u);
  EXPECT_EQ(cpu.esp, esp);
  // Slot 3 is NoSuchFunctionA, bound to a stub without a function. The fatal message carries the
  // stub's address as eight hex digits.
  uint32_t empty = guest_r32(pe.slots[3].address);
  char want[64];
  std::snprintf(want, sizeof want, "call to empty stub %08x", empty);
  EXPECT_EQ(fatal_message_of([&] { call_slot(3, {}); }), want);
}

TEST_F(LoaderTest, LongNamesAreCutAndUnknownImportsNamedInTheLog) {
  std::string dll(70, 'D');
  std::string name(120, 'n');
  // One DLL with a single import. Both names are longer than the loader keeps: the DLL name is cut
  // from 70 to 63 characters and the import name from 120 to 95.
  SyntheticPe pe = synthetic_pe_make({{dll, {{name.c_str(), 0}}, false}});
  ASSERT_EQ(load(pe.file), 0);
  std::string cut_dll(63, 'D');
  std::string cut_name(95, 'n');
  EXPECT_TRUE(log.has("import " + cut_dll + "!" + cut_name + " not implemented (calls will stop the game)"));
  const StubEntry* entry = guest_stub_entry(guest_r32(pe.slots[0].address));
  ASSERT_NE(entry, nullptr);
  // The stub keeps the shortened name too, so the log and the stub entry agree.
  EXPECT_EQ(entry->name, cut_name);
}

TEST_F(LoaderTest, ImportsBeyondTheStubAreaStopTheProgram) {
  SyntheticPe pe = synthetic_pe_make();
  synthetic_file_write(path, pe.file);
  // Fill the stub area so that the first import finds none left.
  try {
    // Ends only when guest_stub_create throws FatalStop, which leaves no free stub for the load
    // that follows.
    for (;;) guest_stub_create("filler", 0, nullptr);
  } catch (const FatalStop&) {
  }
  EXPECT_EQ(fatal_message_of([&] { guest_program_load_from(path.c_str(), kUnknownRelease, {nullptr, 0}); }),
            "stub area exhausted");
}

// A damaged file is refused with a log line instead of reading or writing outside the file, the
// image or guest memory.
TEST_F(LoaderTest, DamagedStructuresAreRefused) {
  struct Damage {
    const char* what;
    uint32_t offset;  // file offset of the word to overwrite
    uint32_t value;
    const char* reason;
  };
  // The PE header is at 0x80. Its 4-byte signature and 20-byte file header put the optional header
  // at 0x98, and that header's 0xE0 bytes put the section table at 0x178.
  constexpr uint32_t kOptional = 0x98;
  constexpr uint32_t kSectionTable = 0x178;
  constexpr uint32_t kFirstDescriptor = 0xE1000;
  // Each case breaks one field. For example, 0xFFFF sections of 40 bytes need 2621400 bytes, more
  // than the whole file, and an import directory 10 bytes before the image's end leaves no room
  // for a 20-byte descriptor.
  const Damage cases[] = {
      {"PE header offset past the end", 0x3C, 0x00200000, "PE header outside the file"},
      {"image past the thread block", kOptional + 56, 0x00A00000, "image too large"},
      {"headers larger than the image", kOptional + 60, 0x01000000, "headers larger than the file or image"},
      {"section table past the end", 0x80 + 6, 0xFFFF, "section table outside the file"},
      {"raw data past the end", kSectionTable + 40 + 20, 0x104000, "section data outside the file"},
      {"descriptors past the image", kOptional + 104, kSyntheticPeImageSize - 10, "import descriptor outside the image"},
      {"name table past the image", kFirstDescriptor, 0xFFFFFFF0, "name table outside the image"},
      {"DLL name past the image", kFirstDescriptor + 12, 0x7FFFFFFF, "DLL name outside the image"},
      {"address table past the image", kFirstDescriptor + 16, 0xFFFFFFF8, "address table outside the image"},
  };
  for (const Damage& d : cases) {
    SCOPED_TRACE(d.what);
    // A new file for each case keeps the damage from adding up, so the logged reason belongs to
    // this field alone.
    SyntheticPe pe = synthetic_pe_make();
    if (d.offset == 0x80 + 6) {
      // Writing four bytes here would also overwrite the header field that follows.
      pe.file[d.offset] = static_cast<uint8_t>(d.value);  // a 16-bit field
      pe.file[d.offset + 1] = static_cast<uint8_t>(d.value >> 8);
    } else {
      put32(pe.file, d.offset, d.value);
    }
    EXPECT_EQ(load(pe.file), -1);
    EXPECT_TRUE(log.has(path + ": damaged program file (" + d.reason + ")"));
    EXPECT_EQ(log.count_containing("loaded "), 0u);
  }
}

// A file of the right size that is not a 32-bit program of the game's shape is refused before
// anything is mapped or bound.
TEST_F(LoaderTest, FilesNotShapedLikeTheProgramAreRefused) {
  struct Shape {
    const char* what;
    uint32_t offset;  // file offset of the 16- or 32-bit field to overwrite
    uint32_t bytes;
    uint32_t value;
    const char* reason;
  };
  constexpr uint32_t kOptional = 0x98;
  constexpr uint32_t kSectionTable = 0x178;
  // The values are wrong but mostly within bounds, so these cases test what the file is rather
  // than where its structures lie.
  const Shape cases[] = {
      {"no MZ", 0, 2, 0x0000, "no MZ signature"},
      {"no PE signature", 0x80, 4, 0x00004550 ^ 0x20, "no PE signature"},
      {"a 64-bit machine", 0x84, 2, 0x8664, "not a 32-bit x86 program"},
      {"a PE32+ optional header", kOptional, 2, 0x20B, "not a 32-bit x86 program"},
      {"another image base", kOptional + 28, 4, 0x10000000, "image base is not 0x400000"},
      {"a skipped section's data past the end", kSectionTable + 3 * 40 + 20, 4, 0x104800,
       "section data outside the file"},
      {"no sections", 0x86, 2, 0, "no sections"},
  };
  for (const Shape& c : cases) {
    SCOPED_TRACE(c.what);
    SyntheticPe pe = synthetic_pe_make();
    // A section without raw data has nothing to check. With 0x1000 bytes at 0x104800 the data
    // would end at 0x105800, past the file's 0x105000 bytes.
    if (c.offset == kSectionTable + 3 * 40 + 20) put32(pe.file, kSectionTable + 3 * 40 + 16, 0x1000);  // .bss gets data
    for (uint32_t b = 0; b < c.bytes; ++b) pe.file[c.offset + b] = static_cast<uint8_t>(c.value >> (8 * b));
    EXPECT_EQ(load(pe.file), -1);
    EXPECT_TRUE(log.has(path + ": damaged program file (" + c.reason + ")"));
    EXPECT_EQ(log.count_containing("loaded "), 0u);
    EXPECT_EQ(dispatch_table_get(0x401000), nullptr);
  }
  // The zero-filled file of the right size.
  EXPECT_EQ(load(std::vector<uint8_t>(kSyntheticPeSize, 0)), -1);
  EXPECT_TRUE(log.has(path + ": damaged program file (no MZ signature)"));
  EXPECT_EQ(log.count_containing("loaded "), 0u);
}

TEST_F(LoaderTest, TheProgramLoadsFromABufferAsFromItsFile) {
  SyntheticPe pe = synthetic_pe_make();
  // The loader gets a writable copy, while pe.file stays untouched as the source of the expected
  // image.
  std::vector<uint8_t> bytes = pe.file;
  // The label stands where the path would in the log lines. Routines come from the program's own
  // table, as with guest_program_load.
  ASSERT_EQ(guest_program_load_buffer("in memory", bytes.data(), bytes.size()), 0);
  EXPECT_EQ(image_difference(pe, synthetic_pe_expected_image(pe, pe.file)), 0u);
  EXPECT_EQ(log.lines().back(),
            "loaded in memory: " + std::to_string(routine_table().count) + " recompiled functions");
  std::vector<uint8_t> short_bytes(100, 0);
  EXPECT_EQ(guest_program_load_buffer("short", short_bytes.data(), short_bytes.size()), -1);
  EXPECT_TRUE(log.has("short: unsupported size 100"));
}

}  // namespace
