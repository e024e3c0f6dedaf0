// The import slots the loader records, found by name, and calls through them.
#include <string>

#include "host/runtime/import_slots.h"
#include "host/runtime/program_loader.h"
#include "host/win32/api_binding.h"
#include "host/win32/process_calls.h"
#include "tests/kit/captured_log.h"
#include "tests/kit/guest_test.h"
#include "tests/kit/synthetic_pe.h"

namespace {

// Checks the table that maps an imported function's name to the guest address of its slot. Most
// tests build a synthetic executable, load it, and compare the slot looked up by name with the one
// the builder reported; one records slots by hand. Calls by name then go through the slot to the
// bound stub, whose effect shows in the captured log. The API binding and process state are
// shared, so the fixture resets them around each test.
constexpr ReleaseConversionData kSlotsUnknownRelease = {false, 0, 0, nullptr, 0, nullptr, 0};

class ImportSlotsTest : public GuestTest {
 protected:
  void SetUp() override {
    GuestTest::SetUp();
    emu_api_binding_reset();
    emu_process_reset();
  }
  void TearDown() override {
    emu_api_binding_reset();
    emu_process_reset();
    GuestTest::TearDown();
  }

  // Loads a synthetic program with these DLLs; the slots the loader reports.
  SyntheticPe load(const std::vector<SyntheticDll>& dlls) {
    SyntheticPe pe = synthetic_pe_make(dlls);
    const std::string path = log.folder() + "/KVR_WIN.EXE";
    synthetic_file_write(path, pe.file);
    EXPECT_EQ(guest_program_load_from(path.c_str(), kSlotsUnknownRelease, {nullptr, 0}), 0);
    return pe;
  }

  // Gives 0 for a name the builder did not make. A failed lookup in the loader's record is 0 as
  // well, so callers assert a non-zero result first; otherwise two misses would compare equal.
  static uint32_t slot_of(const SyntheticPe& pe, const std::string& name) {
    for (const SyntheticSlot& s : pe.slots)
      if (s.name == name) return s.address;
    return 0;
  }

  CapturedLog log;
};

TEST_F(ImportSlotsTest, FindsEachBoundImportInEveryDescriptor) {
  const std::vector<SyntheticDll> dlls = {
      {"KERNEL32.dll", {{"GetTickCount", 0}, {"OutputDebugStringA", 0}, {"ExitProcess", 0}}},
      {"kernel32.dll", {{"DebugBreak", 0}, {"GetStdHandle", 0}}, true},  // name table 0
      {"USER32.dll", {{"ShowCursor", 0}}},
  };
  SyntheticPe pe = load(dlls);
  for (const char* name : {"OutputDebugStringA", "ExitProcess", "DebugBreak", "GetStdHandle", "ShowCursor"}) {
    SCOPED_TRACE(name);
    const uint32_t want = slot_of(pe, name);
    ASSERT_NE(want, 0u);
    EXPECT_EQ(guest_import_slot(name), want);
  }
  EXPECT_EQ(guest_import_slot("MessageBoxA"), 0u);
  EXPECT_EQ(guest_import_slot("OutputDebugString"), 0u);  // names match whole
}

TEST_F(ImportSlotsTest, CallsGoThroughTheBoundStub) {
  SyntheticPe pe = load({{"KERNEL32.dll", {{"OutputDebugStringA", 0}}}});
  guest_string_write(0x5000000, "through the slot");
  GuestCpuState& c = *guest_running;
  const uint32_t esp = c.esp;
  // The braces hold the guest arguments, here the address of the text written above, and 0x401000
  // is passed as the call's return address.
  guest_import_call(c, "OutputDebugStringA", 0x401000, {0x5000000});
  EXPECT_EQ(c.esp, esp);  // the stub removed its argument and the return address
  EXPECT_TRUE(log.has("[ods] through the slot"));
}

TEST_F(ImportSlotsTest, AnImportTheProgramLacksIsAFatalStop) {
  EXPECT_EQ(guest_import_slot("ExitProcess"), 0u);  // nothing loaded
  load({{"KERNEL32.dll", {{"GetTickCount", 0}}}});
  GuestCpuState& c = *guest_running;
  std::string message = fatal_message_of([&] { guest_import_call(c, "GetFooA", 0x401000, {}); });
  EXPECT_NE(message.find("the game's program has no import GetFooA"), std::string::npos) << message;
}

TEST_F(ImportSlotsTest, ARecordedNameTakesItsNewSlot) {
  // Recording a name twice must replace the slot: the lookup gives 0x531004, not the earlier
  // 0x531000.
  guest_import_slot_record("SetEvent", 0x531000);
  guest_import_slot_record("SetEvent", 0x531004);
  EXPECT_EQ(guest_import_slot("SetEvent"), 0x531004u);
  guest_import_slots_reset();
  EXPECT_EQ(guest_import_slot("SetEvent"), 0u);
}

}  // namespace
