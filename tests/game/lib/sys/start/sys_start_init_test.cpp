// sys_init's fixed order of start-up calls, the memory queries and the memory manager start.
#include <cstdint>
#include <string>
#include <vector>

#include "game/lib/sys/sys_start.h"
#include "game/lib/sys/sys_start_neighbours.h"
#include "host/win32/process_calls.h"
#include "tests/kit/contract_fake.h"
#include "game/controls/controls_keys.h"
#include "game/lib/sys/sys_thread.h"
#include "game/dev/dev_hotkeys.h"
#include "game/dev/dev_routines.h"
#include "tests/kit/contracts/controls_contracts.h"
#include "tests/kit/contracts/controls_start_contracts.h"
#include "tests/kit/contracts/dev_hotkeys_contracts.h"
#include "tests/kit/contracts/gfx_contracts.h"
#include "tests/kit/contracts/sys_init_contracts.h"
#include "tests/kit/contracts/key_contracts.h"
#include "tests/kit/contracts/r3d_contracts.h"
#include "tests/kit/contracts/sys_mem_start_contracts.h"
#include "tests/kit/contracts/sys_init_contracts.h"
#include "tests/kit/guest_test.h"

namespace {

// One recorded call. The return address shows which routine made the call, so comparing it catches
// a service that was reached through a different caller.
struct Logged {
  std::string name;
  std::vector<uint32_t> args;
  uint32_t return_address;
  bool operator==(const Logged& o) const {
    return name == o.name && args == o.args && return_address == o.return_address;
  }
};
std::vector<Logged> g_log;

// GoogleTest finds this by name lookup and uses it to print log entries when a comparison fails.
void PrintTo(const Logged& l, std::ostream* os) {
  *os << l.name << "(";
  for (size_t i = 0; i < l.args.size(); ++i) *os << (i ? ", " : "") << std::hex << "0x" << l.args[i];
  *os << ") ret 0x" << std::hex << l.return_address;
}

// Two different answers of the colour conversion, so the log shows whether font_set_colours
// receives the converted pixels and in the right order.
constexpr uint32_t kPixelWhite = 0xF7;
constexpr uint32_t kPixelBlack = 0x03;

class SysStartTest : public GuestTest {
 protected:
  void SetUp() override {
    GuestTest::SetUp();
    g_log.clear();
    dispatch_table_set(kSysInit, sys_init);
    dispatch_table_set(kSysMemInitSized, sys_mem_init_sized);
    dispatch_table_set(kSysMemInitReserve, sys_mem_init_reserve);
    dispatch_table_set(kSysMemoryReport, sys_memory_report);
    dispatch_table_set(kSysUsablePhysicalMemory, sys_usable_physical_memory);
    dispatch_table_set(kSysAvailableMemory, sys_available_memory);
    dispatch_table_set(kRegisterHotkey, register_hotkey);  // the developer hotkeys' registrations
  }

  // A neighbour that logs its name and `words` stack arguments in the shared order, then answers
  // through `answer` (its contract's helper) or with eax. A routine the kit lists a contract of
  // stands in through it.
  FakeRoutine& neighbour(uint32_t address, const char* name, uint32_t words, uint32_t eax = 0,
                         void (*answer)(GuestCpuState&) = nullptr) {
    return listed_fake(address, [name, words, eax, answer](GuestCpuState& c) {
      // On entry the stack pointer is at the return address, and the arguments follow it from
      // offset 4, one word each.
      Logged l{name, {}, guest_r32(c.esp)};
      for (uint32_t i = 0; i < words; ++i) l.args.push_back(guest_r32(c.esp + 4 + 4 * i));
      g_log.push_back(l);
      if (answer != nullptr)
        answer(c);
      else
        c.eax = eax;
    });
  }

  void install_init_neighbours() {
    neighbour(kSysMemInitAuto, "sys_mem_init_auto", 1);
    neighbour(kDispSetMode, "disp_set_mode", 3, 1);  // the switch succeeds
    neighbour(kThreadModuleInit, "thread_module_init", 0, 0, thread_module_init_answer);
    neighbour(kTextStateReset, "text_state_reset", 0);
    neighbour(kPalSetEntries, "pal_set_entries", 3);
    neighbour(kFontSet, "font_set", 1);
    FakeRoutine& rgb = contract_fake(kGfxRgbToPixelContract);
    contract_answer(rgb, kGfxRgbToPixelContract, [](GuestCpuState& c) {
      const uint32_t colour = guest_r32(c.esp + 4);
      g_log.push_back({"gfx_rgb_to_pixel", {colour}, guest_r32(c.esp)});
      // White maps to one pixel value and every other colour to the other, which is enough for the
      // two conversions sys_init asks for.
      c.eax = colour == 0xFFFFFFFFu ? kPixelWhite : kPixelBlack;
    });
    neighbour(kFontSetColours, "font_set_colours", 2);
    neighbour(kMouseInit, "mouse_init", 0, 0, mouse_init_answer);
    neighbour(kTickStart, "tick_start", 1);
    neighbour(kKeyNumLockOff, "key_num_lock_off", 0);
    neighbour(kKeyRawModeOn, "key_raw_mode_on", 0, 0, key_raw_mode_on_answer);
    neighbour(kTextHookStub, "text_hook_stub", 1, 0, font_register_routine_answer);
    neighbour(kKeySetCharSource, "key_set_char_source", 1, 0, key_set_char_source_answer);
    neighbour(kDevHotkeysInit, "dev_hotkeys_init", 0, 0, dev_hotkeys_init_answer);
    neighbour(kBlockTrailerInstall, "block_trailer_install", 0, 0, block_trailer_install_answer);
    neighbour(kFxProjSetFov, "fx_proj_set_fov", 4, 0, fx_proj_set_fov_window_answer);
    neighbour(kFxProjSetOrigin, "fx_proj_set_origin", 2, 0, fx_proj_set_origin_answer);
    neighbour(kFxProjBuildTable, "fx_proj_build_table", 0);
  }

  // A true argument marks that part as already started, which makes sys_init skip its call. The
  // screen size, depth and tick rate written here are the numbers that reappear in
  // full_init_sequence.
  void write_start_words(bool arena, bool mode, bool mouse) {
    guest_w32(kMemArenaBase, arena ? 0x4000000 : 0);
    guest_w32(kDispModeWord, mode ? 1 : 0);
    guest_w32(kSysMouseReady, mouse ? 1 : 0);
    guest_w32(kSysScreenWidth, 640);
    guest_w32(kSysScreenHeight, 480);
    guest_w32(kSysScreenBits, 8);
    guest_w32(kTickRate, 60);
    // The thread module started and the input mutex made before: the stand-ins of the thread
    // module's start and the raw key mode cover that (sys_init calls them either way).
    guest_w32(kThreadModuleReady, 1);
    guest_w32(kInputMutex, 0x5A5A);
  }

  void run_init() {
    // Known values in the registers that sys_init must hand back unchanged, compared after the
    // call together with the stack pointer.
    cpu.ebx = 0x11111111;
    cpu.esi = 0x22222222;
    cpu.edi = 0x33333333;
    cpu.ebp = 0x44444444;
    const uint32_t esp = cpu.esp;
    call_routine(kSysInit);
    EXPECT_EQ(cpu.esp, esp);
    EXPECT_EQ(cpu.ebx, 0x11111111u);
    EXPECT_EQ(cpu.esi, 0x22222222u);
    EXPECT_EQ(cpu.edi, 0x33333333u);
    EXPECT_EQ(cpu.ebp, 0x44444444u);
  }

  // Puts a stub behind the memory status slot; the real host figures unless `fn` is given.
  FakeStub* memory_status(std::function<uint32_t(uint32_t)> fn = nullptr) {
    // Without a script the slot gets the host's own function, and there is no stub to return. A
    // scripted stub is returned so that a test can look at its calls.
    if (!fn) {
      guest_w32(kStartSlotGlobalMemoryStatus, guest_stub_create("GlobalMemoryStatus", 1, GlobalMemoryStatus));
      return nullptr;
    }
    FakeStub& s = fake_stub("GlobalMemoryStatus", 1);
    s.fn = std::move(fn);
    guest_w32(kStartSlotGlobalMemoryStatus, s.address);
    return &s;
  }
};

std::vector<Logged> full_init_sequence() {
  return {
      {"sys_mem_init_auto", {200}, kSysInit},
      {"disp_set_mode", {640, 480, 8}, kSysInit},
      {"thread_module_init", {}, kSysInit},
      {"text_state_reset", {}, kSysInit},
      {"pal_set_entries", {0, 256, kSysDefaultPalette}, kSysInit},
      {"font_set", {kSysDefaultFont}, kSysInit},
      {"gfx_rgb_to_pixel", {0xFFFFFFFF}, kSysInit},
      {"gfx_rgb_to_pixel", {0xFF000000}, kSysInit},
      {"font_set_colours", {kPixelWhite, kPixelBlack}, kSysInit},
      {"mouse_init", {}, kSysInit},
      {"tick_start", {60}, kSysInit},
      {"key_num_lock_off", {}, kSysInit},
      {"key_raw_mode_on", {}, kSysInit},
      {"text_hook_stub", {kSysReturnZero}, kSysInit},
      {"key_set_char_source", {kSysKeyCharReader}, kSysInit},
      {"dev_hotkeys_init", {}, kSysInit},
      {"block_trailer_install", {}, kSysInit},
      {"fx_proj_set_fov", {30, 20, 640, 480}, kSysInit},
      {"fx_proj_set_origin", {0, 0}, kSysInit},
      {"fx_proj_build_table", {}, kSysInit},
  };
}

TEST_F(SysStartTest, InitCallsEveryServiceOnceInItsOrder) {
  install_init_neighbours();
  write_start_words(false, false, false);
  run_init();
  EXPECT_EQ(g_log, full_init_sequence());
  // The developer hotkeys are registered, Ctrl+D first, and Ctrl+Esc ends the program.
  EXPECT_EQ(guest_r32(kKeyCtrlEscExit), 1u);
  EXPECT_EQ(guest_r32(kHotkeyHandlers), kHeapBrowserScreen);
  // The character map holds 1 for Ctrl+D while its handler is in the first slot of the handler
  // table.
  EXPECT_EQ(guest_r8(kHotkeyCharMap + kDevKeyCtrlD), 1u);
}

TEST_F(SysStartTest, InitSkipsWhatIsAlreadyThere) {
  struct Case {
    bool arena, mode, mouse;
  };
  // Each condition alone and then all three together, so a skip that depends on the wrong word is
  // noticed.
  const Case cases[] = {{true, false, false}, {false, true, false}, {false, false, true}, {true, true, true}};
  for (const Case& k : cases) {
    SCOPED_TRACE(std::to_string(k.arena) + std::to_string(k.mode) + std::to_string(k.mouse));
    GuestTest::TearDown();
    SetUp();
    install_init_neighbours();
    write_start_words(k.arena, k.mode, k.mouse);
    std::vector<Logged> want;
    // Filters the full sequence instead of listing each variant, which also requires the remaining
    // calls to keep their order.
    for (const Logged& l : full_init_sequence()) {
      if (k.arena && l.name == "sys_mem_init_auto") continue;
      if (k.mode && l.name == "disp_set_mode") continue;
      if (k.mouse && l.name == "mouse_init") continue;
      want.push_back(l);
    }
    run_init();
    EXPECT_EQ(g_log, want);
  }
}

TEST_F(SysStartTest, InitGivesTheProjectionTheScreenSizeAfterTheModeSwitch) {
  install_init_neighbours();
  // Only the mode switch is still to be done. The arena and the mouse count as ready and have no
  // part in this test.
  write_start_words(true, false, true);
  listed_fake(kDispSetMode, [](GuestCpuState& c) {
    // A failed switch clears the size words and answers 0.
    guest_w32(kSysScreenWidth, 0);
    guest_w32(kSysScreenHeight, 0);
    c.eax = 0;
  });
  run_init();
  bool seen = false;
  for (const Logged& l : g_log) {
    if (l.name != "fx_proj_set_fov") continue;
    seen = true;
    EXPECT_EQ(l.args, (std::vector<uint32_t>{30, 20, 0, 0}));
  }
  // Without this the test would pass even if the projection call were missing, as the loop would
  // then check nothing.
  EXPECT_TRUE(seen);
}

// ---- memory queries ----

TEST_F(SysStartTest, QueriesWithTheHostFigures) {
  memory_status();
  // The physical memory of 0x4000000 less 0x200000 (2 MB). The two queries below answer with the
  // available page file space instead.
  EXPECT_EQ(call_routine(kSysUsablePhysicalMemory), 0x3E00000u);
  EXPECT_EQ(call_routine(kSysMemoryReport), 0x6000000u);
  EXPECT_EQ(call_routine(kSysAvailableMemory), 0x6000000u);
}

// A scripted memory status: fields after the length are 0x1000 * (i + 1); the length word the
// caller left is recorded.
std::vector<uint32_t> g_length_seen;
uint32_t scripted_status(uint32_t args) {
  // The argument block holds one word, the address of the record to fill.
  const uint32_t record = guest_r32(args);
  g_length_seen.push_back(guest_r32(record));
  guest_w32(record, 32);
  // Different values per field reveal which one a query reads: total physical memory, at offset 8,
  // becomes 0x2000, and available page file space, at offset 20, becomes 0x5000.
  for (uint32_t i = 0; i < 7; ++i) guest_w32(record + 4 + 4 * i, 0x1000 * (i + 1));
  return 0;
}

TEST_F(SysStartTest, QueriesSetTheLengthWordExceptTheAvailableMemoryQuery) {
  g_length_seen.clear();
  memory_status(scripted_status);
  guest_w32(kSysMemoryReportOn, 0);
  // Leave a mark where the record will lie on the stack.
  for (uint32_t a = cpu.esp - 0x100; a < cpu.esp; a += 4) guest_w32(a, 0xA5A5A5A5);
  EXPECT_EQ(call_routine(kSysAvailableMemory), 0x5000u);
  for (uint32_t a = cpu.esp - 0x100; a < cpu.esp; a += 4) guest_w32(a, 0xA5A5A5A5);
  EXPECT_EQ(call_routine(kSysMemoryReport), 0x5000u);
  for (uint32_t a = cpu.esp - 0x100; a < cpu.esp; a += 4) guest_w32(a, 0xA5A5A5A5);
  // The subtraction has no lower bound: 0x2000 less 0x200000 gives 0xFFE02000.
  EXPECT_EQ(call_routine(kSysUsablePhysicalMemory), 0x2000u - 0x200000u);  // wraps: a machine with little memory
  // The first query passes on whatever the stack held, while the other two store the record length
  // of 32 first.
  EXPECT_EQ(g_length_seen, (std::vector<uint32_t>{0xA5A5A5A5, 32, 32}));
}

TEST_F(SysStartTest, ReportPrintsSevenLinesOnlyWhenSwitchedOn) {
  memory_status(scripted_status);
  FakeRoutine& print = neighbour(kDiagTextPrintf, "diag_text_printf", 2);
  guest_w32(kSysMemoryReportOn, 0);
  call_routine(kSysMemoryReport);
  EXPECT_TRUE(print.calls.empty());
  // The switch is tested as a whole word: a value with an empty low byte still turns the report
  // on.
  guest_w32(kSysMemoryReportOn, 0x100);
  EXPECT_EQ(call_routine(kSysMemoryReport), 0x5000u);
  std::vector<Logged> want;
  // One line per field after the length, with the texts lying 20 bytes apart. The last line
  // therefore prints 0x7000.
  for (uint32_t i = 0; i < 7; ++i) want.push_back({"diag_text_printf", {0x4B43BC + 20 * i, 0x1000 * (i + 1)}, kSysMemoryReport});
  EXPECT_EQ(g_log, want);
}

TEST_F(SysStartTest, AutomaticStartTakesTheSmallerFigureCappedAtSixteenMegabytes) {
  dispatch_table_set(kSysMemInitAuto, sys_mem_init_auto);
  struct Case {
    uint32_t total_physical, available_page_file, budget;
  };
  // The budget is the smallest of physical memory less 2 MB, available page file space and 16 MB.
  // In the second case 0x800000 less 0x200000 gives 0x600000. In the last one 0x1000001 is one
  // byte over the cap and is cut to 0x1000000.
  const Case cases[] = {
      {0x4000000, 0x6000000, 0x1000000},  // the host's figures
      {0x0800000, 0x6000000, 0x0600000},
      {0x4000000, 0x0300000, 0x0300000},
      {0x1200000, 0x1000000, 0x1000000},
      {0x1200001, 0x7FFFFFFF, 0x1000000},
  };
  static Case current;
  FakeStub& status = fake_stub("GlobalMemoryStatus", 1);
  status.fn = [](uint32_t args) {
    const uint32_t record = guest_r32(args);
    // Clears the fields that play no part, so a routine reading the wrong one would get 0 and miss
    // the expected budget.
    for (uint32_t i = 1; i < 8; ++i) guest_w32(record + 4 * i, 0);
    guest_w32(record + 8, current.total_physical);
    guest_w32(record + 20, current.available_page_file);
    return 0u;
  };
  guest_w32(kStartSlotGlobalMemoryStatus, status.address);
  guest_w32(kSysMemoryReportOn, 0);
  // mem_init sizes the arena from the memory report's figure, the page file space.
  FakeRoutine& init = neighbour(kMemInit, "mem_init", 5, 0,
                                [](GuestCpuState& c) { mem_init_answer(c, current.available_page_file); });
  for (const Case& k : cases) {
    current = k;
    g_log.clear();
    cpu.esi = 0x22222222;
    const uint32_t arena = k.budget < (k.available_page_file & ~15u) ? k.budget : k.available_page_file & ~15u;
    EXPECT_EQ(call_routine(kSysMemInitAuto, {200}), arena) << "mem_init's answer";
    EXPECT_EQ(cpu.esi, 0x22222222u);
    EXPECT_EQ(g_log, (std::vector<Logged>{{"mem_init", {200, k.budget, 0, 0, 0}, kSysMemInitAuto}}))
        << std::hex << k.total_physical << " " << k.available_page_file;
  }
  EXPECT_EQ(init.calls.size(), std::size(cases));
}

TEST_F(SysStartTest, OtherStartWrappersForwardTheirArguments) {
  // mem_init sizes the arena from an 8 MB memory report: held to the budget of 20 bytes (16), or
  // 8 MB less the 21 bytes reserved, rounded down to 16.
  neighbour(kMemInit, "mem_init", 5, 0, [](GuestCpuState& c) { mem_init_answer(c, 8u << 20); });
  EXPECT_EQ(call_routine(kSysMemInitSized, {10, 20, 30}), 16u);
  EXPECT_EQ(call_routine(kSysMemInitReserve, {11, 21, 31}), (8u << 20) - 32u);
  // The two wrappers place their arguments differently. The sized start fills the first, second
  // and fourth of mem_init's five, the reserving start the first, third and fifth, and the rest
  // are 0.
  EXPECT_EQ(g_log, (std::vector<Logged>{{"mem_init", {10, 20, 0, 30, 0}, kSysMemInitSized},
                                        {"mem_init", {11, 0, 21, 0, 31}, kSysMemInitReserve}}));
}

// ---- low-memory warning ----

TEST_F(SysStartTest, WarningBoxIsShownUntilItIsAnswered) {
  dispatch_table_set(kSysWarnLowMemory, sys_warn_low_memory);
  // Each script lists the answers of successive boxes. Only 1 (OK) and 2 (Cancel) end the loop, so
  // {0, 3, 7, 1} takes four boxes.
  const std::vector<std::vector<uint32_t>> scripts = {{1}, {2}, {0, 3, 7, 1}, {0, 0, 2}};
  static std::vector<uint32_t> answers;
  static size_t next;
  FakeStub& owner = fake_stub("GetActiveWindow", 0);
  owner.fn = [](uint32_t) { return 0x10010u; };
  FakeStub& box = fake_stub("MessageBoxA", 4);
  box.fn = [](uint32_t) { return answers[next++]; };
  guest_w32(kStartSlotOwnerWindow, owner.address);
  guest_w32(kStartSlotMessageBoxA, box.address);
  constexpr uint32_t kText = 0x3000000;
  for (const auto& script : scripts) {
    answers = script;
    next = 0;
    box.calls.clear();
    owner.calls.clear();
    // The message text is passed in eax, not on the stack.
    cpu.eax = kText;
    cpu.esi = 0x22222222;
    const uint32_t esp = cpu.esp;
    call(cpu, kSysWarnLowMemory, kKitEntryAddress);
    EXPECT_EQ(cpu.esp, esp);
    EXPECT_EQ(cpu.esi, 0x22222222u);
    // The owner window is asked for once, before the loop, however often the box has to be shown
    // again.
    EXPECT_EQ(owner.calls.size(), 1u);
    ASSERT_EQ(box.calls.size(), script.size());
    for (const auto& words : box.calls) {
      // The repeated boxes must get the same four arguments: owner, text, caption and the style
      // 0x30, a warning icon with an OK button.
      EXPECT_EQ(words, (std::vector<uint32_t>{0x10010, kText, kSysLowMemoryCaption, 0x30}));
    }
  }
}

}  // namespace
