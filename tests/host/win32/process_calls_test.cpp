// The process, module, console, memory and time calls, each bound through the import lookup and
// called as the game's code calls it.
#include "host/win32/process_calls.h"

#include <gtest/gtest.h>

#include <cstring>
#include <ctime>
#include <set>
#include <string>

#include "host/win32/api_binding.h"
#include "host/win32/environment_files.h"
#include "host/win32/exports.h"
#include "host/win32/window_calls.h"
#include "tests/kit/captured_log.h"
#include "tests/kit/guest_test.h"

namespace {

// Pushed last on each call, as the game's own call instruction would leave it; the stub has to
// remove it along with the arguments, or the stack check in call_stub fails.
constexpr uint32_t kReturnAddress = 0x401234;

// Fixture for calls made by name. api() looks the row up, wraps it in a guest stub and hands it to
// call_stub(), which lays out the guest stack, dispatches and reads the result from eax. The state
// behind these calls is global and not held here, so it is reset both before and after a test;
// otherwise a last error or an environment block from one test would show up in the next.
class ProcessCallsTest : public GuestTest {
 protected:
  void SetUp() override {
    GuestTest::SetUp();
    emu_api_binding_reset();
    emu_process_reset();
    emu_environment_block_reset();
  }
  void TearDown() override {
    emu_process_reset();
    emu_environment_block_reset();
    // The dialog hook is a plain global pointer. Without this a test that installs one would leave
    // it answering message boxes in later tests.
    emu_stop_dialog_set(nullptr);
    GuestTest::TearDown();
  }

  // Binds KERNEL32.dll!name as the loader would and calls it with `args`; checks that the call
  // removed exactly its arguments and its return address.
  uint32_t api(const char* name, std::initializer_list<uint32_t> args) {
    const EmuExport* row = emu_api_lookup("KERNEL32.dll", name);
    // ADD_FAILURE records the miss but lets the test run on, since a fatal assertion cannot be
    // used in a function that returns a value. The early return keeps the null row from being used
    // below, and its odd value is unlikely to match a caller's expected result.
    if (!row) {
      ADD_FAILURE() << name << " is not bound";
      return 0xDEADBEEF;
    }
    // Compared before the call because the stub is built from arg_count while the stack is filled
    // from args; if the two differ, the stack check in call_stub fails as well, and this line
    // tells why.
    EXPECT_EQ(row->arg_count, static_cast<int32_t>(args.size())) << name;
    return call_stub(guest_stub_create(row->name, row->arg_count, row->function), args);
  }

  // Calls a stub with stdcall stack layout and returns eax. It works on any stub address, so it
  // also serves stubs handed out by GetProcAddress, which have no row in the table.
  uint32_t call_stub(uint32_t stub, std::initializer_list<uint32_t> args) {
    uint32_t before = cpu.esp;
    const uint32_t* first = args.begin();
    // Pushes the last argument first, so the first one ends up directly above the return address.
    // For {module, name} the order is name, module, return address. The index is tested before it
    // is decremented, so an empty list pushes nothing and the unsigned counter does not wrap
    // inside the body.
    for (size_t i = args.size(); i-- > 0;) push(cpu, first[i]);
    push(cpu, kReturnAddress);
    guest_dispatch(cpu, stub);
    EXPECT_EQ(cpu.esp, before) << guest_stub_entry(stub)->name;
    // Restored even after a failed check, so that one wrong argument count does not shift the
    // stack for the calls that follow.
    cpu.esp = before;
    return cpu.eax;
  }

  // The calls take 32-bit guest addresses, so a host string must first be copied into guest
  // memory.
  uint32_t text(const char* s) { return guest_misc_strdup(s); }

  CapturedLog log;
};

// ---- the table ----

TEST_F(ProcessCallsTest, TableHoldsEveryCallWithItsArgumentCount) {
  struct Row {
    const char* name;
    int32_t args;
  };
  const Row rows[] = {
      {"GetVersion", 0},         {"GetCommandLineA", 0},    {"GetEnvironmentStrings", 0},
      {"GetStdHandle", 1},       {"GetFileType", 1},        {"SetStdHandle", 2},
      {"GetConsoleMode", 2},     {"SetConsoleMode", 2},     {"ReadConsoleInputA", 4},
      {"WriteConsoleA", 5},      {"GetModuleHandleA", 1},   {"GetModuleFileNameA", 3},
      {"GetProcAddress", 2},     {"LoadLibraryA", 1},       {"GetLastError", 0},
      {"GetCurrentProcess", 0},  {"GetCurrentProcessId", 0}, {"GetLocalTime", 1},
      {"GetTimeZoneInformation", 1}, {"GetTickCount", 0},   {"GlobalAlloc", 2},
      {"GlobalLock", 1},         {"GlobalUnlock", 1},       {"GlobalFree", 1},
      {"LocalAlloc", 2},         {"LocalFree", 1},          {"GlobalMemoryStatus", 1},
      {"OutputDebugStringA", 1}, {"DebugBreak", 0},         {"ExitProcess", 1},
      {"SetPriorityClass", 2},   {"EscapeCommFunction", 2}, {"GetCommModemStatus", 2},
      {"GetCommState", 2},       {"PurgeComm", 2},          {"SetCommState", 2},
      {"SetCommTimeouts", 2},    {"GetOverlappedResult", 4},
      {"GetCommTimeouts", 2},    {"SetupComm", 3},          {"ClearCommError", 3},
  };
  size_t count = 0;
  for (const EmuExport* e = emu_process_exports; e->name; ++e) ++count;
  // Equal counts together with the search by name below prove an exact match: the names in rows
  // are distinct, so if each is found and the totals agree, the table has no extra and no repeated
  // entry. The order of rows does not matter here.
  EXPECT_EQ(count, std::size(rows));
  for (const Row& r : rows) {
    const EmuExport* found = nullptr;
    for (const EmuExport* e = emu_process_exports; e->name; ++e) {
      if (std::strcmp(e->name, r.name) == 0) found = e;
    }
    ASSERT_NE(found, nullptr) << r.name;
    EXPECT_EQ(found->arg_count, r.args) << r.name;
    EXPECT_NE(found->function, nullptr) << r.name;
  }
  for (const EmuExport* e = emu_process_exports; e->name; ++e) {
    EXPECT_STRNE(e->name, "MessageBoxExA") << "reached only through GetProcAddress";
  }
}

TEST_F(ProcessCallsTest, NoNameIsInTwoFamilyTables) {
  // The set is shared by all four tables, so a repeat within one table fails as well as a name
  // that two tables hold. A lookup by name can then have only one answer among them.
  std::set<std::string> seen;
  for (const EmuExport* table : {emu_process_exports, emu_kernel_object_exports, emu_file_exports, emu_window_exports}) {
    for (const EmuExport* e = table; e->name; ++e) EXPECT_TRUE(seen.insert(e->name).second) << e->name;
  }
}

// ---- fixed answers ----

TEST_F(ProcessCallsTest, FixedAnswers) {
  struct Case {
    const char* name;
    std::initializer_list<uint32_t> args;
    uint32_t result;
  };
  uint32_t some_name = text("anything.dll");
  // The negative handle numbers need the cast because a braced list does not allow narrowing to
  // unsigned. The four GetStdHandle answers all equal 16 plus the low four bits of the request:
  // -10 is 0xFFFFFFF6, its low digit is 6, and 16 + 6 is 22; a request of 0 gives 16.
  // GetModuleHandleA answers the same for null and for a name, and GlobalLock gives back the
  // handle it was passed, so a block's handle is also its address.
  const Case cases[] = {
      {"GetVersion", {}, 0xC0000004},
      {"GetStdHandle", {static_cast<uint32_t>(-10)}, 22},
      {"GetStdHandle", {static_cast<uint32_t>(-11)}, 21},
      {"GetStdHandle", {static_cast<uint32_t>(-12)}, 20},
      {"GetStdHandle", {0}, 16},
      {"GetFileType", {21}, 2},
      {"GetFileType", {0x1234}, 2},
      {"SetStdHandle", {static_cast<uint32_t>(-11), 5}, 1},
      {"GetConsoleMode", {21, 0}, 0},
      {"SetConsoleMode", {21, 0}, 0},
      {"ReadConsoleInputA", {22, 0, 0, 0}, 0},
      {"GetModuleHandleA", {0}, 0x400000},
      {"GetModuleHandleA", {some_name}, 0x400000},
      {"LoadLibraryA", {some_name}, 0x77000000},
      {"GetCurrentProcess", {}, 0xFFFFFFFF},
      {"GetCurrentProcessId", {}, 1},
      {"GlobalLock", {0x4000010}, 0x4000010},
      {"GlobalUnlock", {0x4000010}, 1},
      {"DebugBreak", {}, 0},
      {"SetPriorityClass", {0xFFFFFFFF, 0x80}, 1},
      {"EscapeCommFunction", {0x1000, 5}, 0},
      {"GetCommModemStatus", {0x1000, 0}, 0},
      {"GetCommState", {0x1000, 0}, 0},
      {"PurgeComm", {0x1000, 15}, 0},
      {"SetCommState", {0x1000, 0}, 0},
      {"SetCommTimeouts", {0x1000, 0}, 0},
      {"GetOverlappedResult", {0x1000, 0, 0, 1}, 0},
  };
  for (const Case& c : cases) EXPECT_EQ(api(c.name, c.args), c.result) << c.name;
}

TEST_F(ProcessCallsTest, LastErrorIsTheFileCallsWord) {
  EXPECT_EQ(api("GetLastError", {}), 0u);
  // Set directly in place of a failing file call. GetLastError has to read this same word rather
  // than a copy of its own, and the process reset has to clear it to 0.
  emu_last_error = 18;
  EXPECT_EQ(api("GetLastError", {}), 18u);
  emu_process_reset();
  EXPECT_EQ(api("GetLastError", {}), 0u);
}

TEST_F(ProcessCallsTest, CommandLineAndEnvironmentBlock) {
  // The order matters: until emu_environment_block_setup() has run there is no command line in
  // guest memory, and the call answers with a null address.
  EXPECT_EQ(api("GetCommandLineA", {}), 0u) << "nothing before the environment is made";
  emu_environment_block_setup();
  uint32_t line = api("GetCommandLineA", {});
  ASSERT_GE(line, kGuestMiscStart);
  ASSERT_LT(line, kGuestMiscEnd);
  char buf[32];
  guest_string_read(line, buf, sizeof buf);
  EXPECT_STREQ(buf, "KVR_WIN.EXE");
  uint32_t env = api("GetEnvironmentStrings", {});
  ASSERT_GE(env, kGuestMiscStart);
  // The 32-bit read covers the two zero bytes that end an environment block with no entries, plus
  // two more.
  EXPECT_EQ(guest_r32(env), 0u) << "an empty block";
  EXPECT_EQ(env, emu_environment_address());
  EXPECT_EQ(line, emu_command_line_address());
}

// ---- console and debug output ----

TEST_F(ProcessCallsTest, WriteConsoleLogsAtMost511CharactersAndReportsTheFullCount) {
  // 600 is longer than the 511 characters that are logged, so the logged length and the reported
  // count differ and can be told apart.
  std::string long_text(600, 'c');
  uint32_t t = text(long_text.c_str());
  uint32_t written = guest_heap_alloc(4);
  // The filler makes a missing write visible; without it the check for 600 would rest on whatever
  // the heap block held.
  guest_w32(written, 0xCCCCCCCC);
  EXPECT_EQ(api("WriteConsoleA", {21, t, 600, written, 0}), 1u);
  EXPECT_EQ(guest_r32(written), 600u);
  EXPECT_TRUE(log.has("[console] " + std::string(511, 'c')));
  // A count shorter than the text; no written-count word.
  EXPECT_EQ(api("WriteConsoleA", {21, text("hello world"), 5, 0, 0}), 1u);
  EXPECT_TRUE(log.has("[console] hello"));
  // A count of zero still succeeds and still writes the count word, which goes from the 600 of the
  // first call to 0. The call before this one passed a null address for that word and left it
  // alone.
  EXPECT_EQ(api("WriteConsoleA", {21, t, 0, written, 0}), 1u);
  EXPECT_TRUE(log.has("[console] "));
  EXPECT_EQ(guest_r32(written), 0u);
}

TEST_F(ProcessCallsTest, OutputDebugStringLogsAtMost511Characters) {
  EXPECT_EQ(api("OutputDebugStringA", {text("checkpoint 3")}), 0u);
  EXPECT_TRUE(log.has("[ods] checkpoint 3"));
  std::string long_text(700, 'd');
  // This call takes no length, so the text runs to its terminator and only the log limit cuts it:
  // 700 characters go in and 511 are logged.
  EXPECT_EQ(api("OutputDebugStringA", {text(long_text.c_str())}), 0u);
  EXPECT_TRUE(log.has("[ods] " + std::string(511, 'd')));
}

// ---- module calls ----

TEST_F(ProcessCallsTest, ModuleFileNameIsCutToTheBufferAndWrittenOnlyInside) {
  const std::string full = "C:\\KVR\\KVR_WIN.EXE";
  ASSERT_EQ(full.size(), 18u);
  // The sizes sit around the 18 characters of the path: 0 allows nothing, 1 only the terminator,
  // 18 loses the last character to the terminator, and 19 is the first that holds everything.
  for (uint32_t size : {0u, 1u, 5u, 17u, 18u, 19u, 64u}) {
    SCOPED_TRACE(size);
    uint32_t buffer = guest_heap_alloc(80);
    std::memset(guest_ptr(buffer), 0xCC, 80);
    // The result is the full length of 18 whatever the buffer size, so a caller cannot tell from
    // it that the name was cut.
    EXPECT_EQ(api("GetModuleFileNameA", {0, buffer, size}), 18u);
    // One place is kept for the terminator: size 5 gives 4 characters, 18 gives 17, and 19 or 64
    // gives 18. Zero is split off because size - 1 would wrap to 0xFFFFFFFF and the minimum would
    // come out as 18.
    uint32_t chars = size == 0 ? 0 : std::min<uint32_t>(size - 1, 18);
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(guest_ptr(buffer)), chars), full.substr(0, chars));
    uint32_t end = chars;
    if (size != 0) {
      EXPECT_EQ(guest_r8(buffer + chars), 0) << "terminated";
      end = chars + 1;
    }
    EXPECT_LE(end, size) << "within the buffer";
    // The allocation is 80 bytes and the largest size is 64, so even there bytes remain behind the
    // buffer whose filler would show an overrun.
    for (uint32_t i = end; i < 80; ++i) ASSERT_EQ(guest_r8(buffer + i), 0xCC) << "byte " << i;
  }
}

// The hook is a bare function pointer and cannot carry state, so the recording goes into globals.
// The test sets the counter to zero before it installs the hook.
uint32_t g_dialog_calls = 0;
std::string g_dialog_caption;
std::string g_dialog_text;
uint32_t recording_dialog(const char* caption, const char* text) {
  ++g_dialog_calls;
  g_dialog_caption = caption;
  g_dialog_text = text;
  // Differs from the 1 that a message box answers with when no dialog is installed, so a 6 coming
  // back proves that the dialog's answer was passed on.
  return 6;  // IDYES
}

TEST_F(ProcessCallsTest, GetProcAddressKnowsOnlyMessageBoxExA) {
  uint32_t module = 0x77000000;
  uint32_t name = text("MessageBoxExA");
  uint32_t stub = api("GetProcAddress", {module, name});
  ASSERT_NE(stub, 0u);
  EXPECT_EQ(api("GetProcAddress", {module, text("MessageBoxExA")}), stub) << "the same stub every time";
  // The module handle plays no part in the search: 0 finds the same stub as the LoadLibraryA
  // answer does.
  EXPECT_EQ(api("GetProcAddress", {0, name}), stub);
  const StubEntry* entry = guest_stub_entry(stub);
  ASSERT_NE(entry, nullptr);
  EXPECT_EQ(entry->name, "MessageBoxExA");
  EXPECT_EQ(entry->arg_count, 5);

  // It behaves as MessageBoxA and removes its five arguments.
  g_dialog_calls = 0;
  emu_stop_dialog_set(recording_dialog);
  // The guest passes the text before the caption while the hook takes the caption first, so the
  // two checks on the recorded strings would catch a swap.
  EXPECT_EQ(call_stub(stub, {kGuestWindowHandle, text("Disc not found"), text("Error"), 0x10, 0x409}), 6u);
  EXPECT_EQ(g_dialog_calls, 1u);
  EXPECT_EQ(g_dialog_caption, "Error");
  EXPECT_EQ(g_dialog_text, "Disc not found");

  size_t lines = log.lines().size();
  // GetProcAddress takes an ordinal in place of a name when the upper 16 bits are zero. Both 1 and
  // 0xFFFF, the largest ordinal, must be refused without being read as string addresses.
  EXPECT_EQ(api("GetProcAddress", {module, 1}), 0u) << "ordinal";
  EXPECT_EQ(api("GetProcAddress", {module, 0xFFFF}), 0u) << "ordinal";
  EXPECT_EQ(log.lines().size(), lines) << "ordinals are not logged";
  EXPECT_EQ(api("GetProcAddress", {module, text("MessageBoxExW")}), 0u);
  EXPECT_TRUE(log.has("GetProcAddress(MessageBoxExW): unknown"));
  EXPECT_EQ(api("GetProcAddress", {module, text("messageboxexa")}), 0u) << "exact name";
  std::string long_name(100, 'q');
  EXPECT_EQ(api("GetProcAddress", {module, text(long_name.c_str())}), 0u);
  // The name is cut to 63 characters in the log, so the 100 letters show up shortened.
  EXPECT_TRUE(log.has("GetProcAddress(" + std::string(63, 'q') + "): unknown"));
}

TEST_F(ProcessCallsTest, MessageBoxExAStubIsMadeAgainAfterReset) {
  uint32_t first = api("GetProcAddress", {0, text("MessageBoxExA")});
  guest_stubs_reset();
  emu_process_reset();
  // Keeps the new stub off the old address. In the first round the GetProcAddress stub is made
  // first and MessageBoxExA second. After the reset this one comes first, GetProcAddress second
  // and MessageBoxExA third, so the addresses differ. Without it the same order would repeat, and
  // a remembered stale address could pass as a new one.
  fake_stub("occupies the first stub", 0);
  uint32_t second = api("GetProcAddress", {0, text("MessageBoxExA")});
  EXPECT_NE(second, first);
  ASSERT_NE(guest_stub_entry(second), nullptr);
  EXPECT_EQ(guest_stub_entry(second)->name, "MessageBoxExA");
}

// ---- memory calls ----

TEST_F(ProcessCallsTest, GlobalAndLocalBlocksComeFromTheGuestHeap) {
  uint32_t g = api("GlobalAlloc", {0x42, 100});
  ASSERT_GE(g, kGuestHeapStart);
  ASSERT_LT(g, kGuestHeapEnd);
  char want[64];
  std::snprintf(want, sizeof want, "GlobalAlloc 100 -> %08x", g);
  EXPECT_TRUE(log.has(want));
  for (uint32_t i = 0; i < 100; ++i) ASSERT_EQ(guest_r8(g + i), 0) << "zero-filled";
  // Dirties the block so that the later check for zeroes means something: the same memory is
  // handed out again, and only a fresh clearing can remove the 0xAB bytes.
  std::memset(guest_ptr(g), 0xAB, 100);
  EXPECT_EQ(api("GlobalLock", {g}), g);

  uint32_t l = api("LocalAlloc", {0x40, 32});
  std::snprintf(want, sizeof want, "LocalAlloc 32 -> %08x", l);
  EXPECT_TRUE(log.has(want));
  EXPECT_NE(l, g);

  EXPECT_EQ(api("GlobalFree", {g}), 0u);
  GuestHeapStats stats = guest_heap_stats();
  EXPECT_EQ(stats.free_count, 1u) << "the block went back to the heap";
  // The flags are 0 this time, without the zero-fill request of the first call, and the block must
  // come back cleared all the same.
  uint32_t again = api("GlobalAlloc", {0, 100});
  EXPECT_EQ(again, g) << "first fit reuses it";
  for (uint32_t i = 0; i < 100; ++i) ASSERT_EQ(guest_r8(again + i), 0) << "zero-filled again";
  EXPECT_EQ(api("LocalFree", {l}), 0u);
  // The count went from 1 to 0 when the second GlobalAlloc took the freed block, and freeing the
  // local block brings it back to 1. Both pairs of calls therefore share one heap.
  EXPECT_EQ(guest_heap_stats().free_count, 1u);
}

TEST_F(ProcessCallsTest, MemoryStatusDescribesA64MbMachine) {
  uint32_t record = guest_heap_alloc(40);
  std::memset(guest_ptr(record), 0xCC, 40);
  EXPECT_EQ(api("GlobalMemoryStatus", {record}), 0u);
  // The words follow MEMORYSTATUS: its own length of 32, the load in percent, then total and
  // available bytes of physical memory (64 and 48 MB), page file (128 and 96 MB) and address space
  // (2047 and 1900 MB).
  const uint32_t want[8] = {32, 10, 0x4000000, 0x3000000, 0x8000000, 0x6000000, 0x7FF00000, 0x76C00000};
  for (uint32_t i = 0; i < 8; ++i) EXPECT_EQ(guest_r32(record + 4 * i), want[i]) << "word " << i;
  // The record is eight words long; the filler right behind it must survive.
  EXPECT_EQ(guest_r32(record + 32), 0xCCCCCCCCu);
}

// ---- time calls ----

struct SystemTime {
  uint16_t year, month, day_of_week, day, hour, minute, second, milliseconds;
};
SystemTime read_system_time(uint32_t a) {
  SystemTime t;
  uint16_t* f = &t.year;
  for (uint32_t i = 0; i < 8; ++i) f[i] = guest_r16(a + 2 * i);
  return t;
}
// Converts to the record's counting: tm holds years since 1900 and months from 0, so tm_year 124
// and tm_mon 1 become 2024 and 2. A tm has nothing finer than seconds, hence the zero at the end.
SystemTime from_tm(const std::tm& tm) {
  return {static_cast<uint16_t>(tm.tm_year + 1900), static_cast<uint16_t>(tm.tm_mon + 1),
          static_cast<uint16_t>(tm.tm_wday),        static_cast<uint16_t>(tm.tm_mday),
          static_cast<uint16_t>(tm.tm_hour),        static_cast<uint16_t>(tm.tm_min),
          static_cast<uint16_t>(tm.tm_sec),         0};
}
bool same(const SystemTime& a, const SystemTime& b) { return std::memcmp(&a, &b, sizeof a) == 0; }
std::tm host_local(std::time_t t) {
  std::tm tm{};
#if defined(_WIN32)
  // The two platforms take the arguments in opposite order. Both variants write into the caller's
  // tm, so the results for two times do not share a static buffer.
  localtime_s(&tm, &t);
#else
  localtime_r(&t, &tm);
#endif
  return tm;
}

TEST_F(ProcessCallsTest, LocalTimeIsTheHostsWithZeroMilliseconds) {
  uint32_t record = guest_heap_alloc(32);
  std::memset(guest_ptr(record), 0xCC, 32);
  // The host's own conversion is the oracle; the second may tick between the reads.
  std::time_t before = std::time(nullptr);
  EXPECT_EQ(api("GetLocalTime", {record}), 0u);
  std::time_t after = std::time(nullptr);
  SystemTime got = read_system_time(record);
  // The call read the clock somewhere between the two host readings, so if at most one second
  // boundary was crossed its result equals one of them.
  EXPECT_TRUE(same(got, from_tm(host_local(before))) || same(got, from_tm(host_local(after))))
      << got.year << "-" << got.month << "-" << got.day << " " << got.hour << ":" << got.minute << ":" << got.second;
  EXPECT_GE(got.month, 1);
  EXPECT_LE(got.month, 12);
  EXPECT_LE(got.day_of_week, 6);
  EXPECT_EQ(got.milliseconds, 0);
  EXPECT_EQ(guest_r32(record + 16), 0xCCCCCCCCu) << "16 bytes only";
}

TEST_F(ProcessCallsTest, SystemTimeFieldsAndFallback) {
  uint32_t record = guest_heap_alloc(16);
  std::tm tm{};
  // A leap day shortly before midnight, with nearly all fields different, so that swapped fields
  // or a month left counting from 0 would show.
  tm.tm_year = 2024 - 1900;
  tm.tm_mon = 1;  // February
  tm.tm_mday = 29;
  tm.tm_wday = 4;
  tm.tm_hour = 23;
  tm.tm_min = 59;
  tm.tm_sec = 58;
  emu_system_time_write(record, &tm);
  EXPECT_TRUE(same(read_system_time(record), SystemTime{2024, 2, 4, 29, 23, 59, 58, 0}));
  // A null tm stands for a failed conversion; a fixed valid date, Monday 17 June 1996 at noon, is
  // written in its place.
  emu_system_time_write(record, nullptr);
  EXPECT_TRUE(same(read_system_time(record), SystemTime{1996, 6, 1, 17, 12, 0, 0, 0}));
}

TEST_F(ProcessCallsTest, TimeZoneIsUnknownAndZeroFilled) {
  uint32_t record = guest_heap_alloc(180);
  std::memset(guest_ptr(record), 0xCC, 180);
  EXPECT_EQ(api("GetTimeZoneInformation", {record}), 0u);
  // 172 bytes is the whole TIME_ZONE_INFORMATION record. The allocation is 8 bytes longer so that
  // the next byte can serve as a guard.
  for (uint32_t i = 0; i < 172; ++i) ASSERT_EQ(guest_r8(record + i), 0) << "byte " << i;
  EXPECT_EQ(guest_r8(record + 172), 0xCC);
}

TEST_F(ProcessCallsTest, TickCountIsTheHostClockTruncated) {
  struct Step {
    double advance;
    uint32_t ticks;
  };
  // The advances add up: 0, 0.75, 1.25, 999.5, 999.75, 1000 and 1000.125 ms. At 999.75 the answer
  // must still be 999, which rounding would turn into 1000. All the steps are exact binary
  // fractions, so the sums carry no error.
  const Step steps[] = {{0, 0}, {0.75, 0}, {0.5, 1}, {998.25, 999}, {0.25, 999}, {0.25, 1000}, {0.125, 1000}};
  for (const Step& s : steps) {
    host_clock_advance(s.advance);
    EXPECT_EQ(api("GetTickCount", {}), s.ticks) << host_clock_ms();
  }
  host_clock_pause(1);
  uint32_t paused = api("GetTickCount", {});
  host_idle_sleep_ms(50);
  EXPECT_EQ(api("GetTickCount", {}), paused) << "stands still while paused";
  // Undoes the pause of the host clock, which does not belong to the fixture.
  host_clock_pause(0);
}

// ---- process exit ----

TEST_F(ProcessCallsTest, ExitProcessEndsTheGuestAndDoesNotReturn) {
  const EmuExport* row = emu_api_lookup("KERNEL32.dll", "ExitProcess");
  ASSERT_NE(row, nullptr);
  uint32_t stub = guest_stub_create(row->name, row->arg_count, row->function);
  static bool returned = false;
  // A static is initialised only once per process, so it is cleared here in case the test is run
  // repeatedly.
  returned = false;
  // api() cannot be used because it expects the dispatch to come back. run_guest supplies a guest
  // run that ExitProcess can end, after which control returns to the checks below.
  run_guest([&](GuestCpuState& c) {
    push(c, 7);
    push(c, kReturnAddress);
    guest_dispatch(c, stub);
    returned = true;
  });
  EXPECT_FALSE(returned);
  EXPECT_TRUE(guest_quit_requested());
  EXPECT_TRUE(log.has("ExitProcess(7)"));
}

}  // namespace
