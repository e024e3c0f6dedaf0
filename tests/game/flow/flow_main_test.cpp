// The main routine and the start-up: their order, the session globals, the options, the memory
// checks and heap budget (with figures above 2 GB), the drive-speed test, the mute undo and the
// program name copy; the outer loop in normal and remote mode; the title picture.
#include "tests/game/flow/flow_script_fixture.h"
#include "game/lib/sys/sys_debug_text.h"
#include "game/lib/sys/sys_tick.h"
#include "game/link/session/link_calls.h"
#include "game/link/session/link_session.h"
#include "game/link/session/sess_core.h"
#include "game/link/session/sess_op_entries.h"
#include "game/link/transport/dplay_transport.h"
#include "game/link/transport/ipx_stand_in.h"
#include "tests/kit/contracts/diag_text_contracts.h"
#include "tests/kit/contracts/link_contracts.h"
#include "tests/kit/contracts/link_init_contracts.h"
#include "tests/kit/contracts/modem_list_contracts.h"
#include "tests/kit/contracts/fe_pointer_contracts.h"
#include "tests/kit/contracts/gfx_pointer_contracts.h"
#include "game/controls/controls_keys.h"
#include "tests/kit/contracts/file_load_contracts.h"
#include "tests/kit/contracts/gfx_sprite_contracts.h"
#include "tests/kit/stand_in_shapes.h"
#include "game/frontend/fe_palette.h"
#include "game/lib/gfx/gfx_pointer.h"
#include "game/lib/gfx/gfx_shape.h"
#include "tests/kit/contracts/crt_io_contracts.h"
#include "tests/kit/contracts/transport_contracts.h"
#include "tests/kit/contracts/sys_contracts.h"
#include "tests/kit/contracts/thread_contracts.h"
#include "tests/kit/contracts/controls_start_contracts.h"
#include "tests/kit/contracts/sys_mem_start_contracts.h"
#include "tests/kit/contracts/sys_tick_list_contracts.h"

namespace {
constexpr uint32_t kArgv = 0x05000000;
constexpr uint32_t kArgv0 = 0x05000100;
constexpr uint32_t kTextCells = 0x05010000;  // the debug text screen's cells
// The mutex handle the fake gives for every creation, so each mutex word checked later holds this
// same value.
constexpr uint32_t kTextMutex = 0x4D;
constexpr uint32_t kConnectionTypes = 0x05020000;  // the connection-type list
// Both the size of the heap block and the size reported for the loaded pointer file, so the two
// agree.
constexpr uint32_t kPointerArchiveBytes = 0x1000;

// Runs the real start-up with the routines around it replaced. By default there is plenty of
// memory, a screen, a mouse and a speed test file, so the start-up returns normally; each test
// takes one of these away or changes a figure. FlowGameMainTest builds on the same set-up.
class FlowMainTest : public FlowScriptTest {
 protected:
  void SetUp() override {
    FlowScriptTest::SetUp();
    // The four start-up options in the order the reader returns them. Tests change index 2 for the
    // language and index 3 for remote mode before they run the start-up.
    options = {0xFFFFFFFFu, 1, 0, 0};
    // The caller passes four pointers in eax, edx, ebx and ecx. The values are read at the time of
    // the call, so a test may change the options between two runs.
    record(kCfgReadStartupFlags, "cfg_read_startup_flags", {0}, [this](GuestCpuState& c) {
      const uint32_t at[4] = {c.eax, c.edx, c.ebx, c.ecx};
      for (uint32_t i = 0; i < 4; ++i) guest_w32(at[i], options[i]);
    });
    // 64 MB is 67,108,864 bytes, far above the 7,500,000 below which the start-up warns and ends.
    record(kSysAvailableMemory, "sys_available_memory", {64u << 20});
    record(kSysUsablePhysicalMemory, "sys_usable_physical_memory", {64u << 20});
    record(kSysWarnLowMemory, "sys_warn_low_memory");
    // The memory manager's start sizes its arena from a memory report of 64 MB.
    mem_init = &record(kMemInit, "mem_init", {}, [](GuestCpuState& c) { mem_init_answer(c, 64u << 20); });
    // Above the 5,200,000 bytes the start-up demands of the heap, so the default run passes that
    // check.
    record(kMemLargestFree, "mem_largest_free", {9000000});
    // The system start has to leave a display mode behind. With the word at 0 the start-up stops
    // with the message about the missing screen.
    record(kSysInit, "sys_init", {0}, [](GuestCpuState&) { guest_w32(kDispModeWord, 1); });
    // The first fatal call shows its message and ends the process: the stand-in ends the run.
    fatal = &record(kDiagFatal, "diag_fatal", {0}, [](GuestCpuState&) { throw FatalStop{"diag_fatal"}; });
    disp = &record(kDispSetMode, "disp_set_mode");
    // The pointer layer's start through its contract on a machine whose mouse the system's
    // start-up found, with no pointer file named; the layer places the pointer itself.
    guest_w32(kMousePresent, 1);
    record(kCursorInitContract, "cursor_init", cursor_init_answer);
    dispatch_table_set(kCursorUpdatePosition, cursor_update_position);
    record(kCfgLoadPaths, "cfg_load_paths");
    // The menus' pointer file through its loader's contract: a whole archive of the palette and
    // the pointer shapes, looked up by the graphics library's own finders and handed to the
    // sprite layer's contract.
    record(kFePointerLoadMenuContract, "fe_pointer_load_menu", fe_pointer_load_menu_answer);
    // From the guest heap, which the memory manager's arena is also taken from.
    pointer_archive = guest_heap_alloc(kPointerArchiveBytes);
    // The archive needs the palette and all three pointer names, because the loader's contract
    // looks them up with the real shape finders.
    pointer_shapes.write(pointer_archive, {kFePointerPaletteName, kFePointerNameList, kFePointerNameList + 4,
                                           kFePointerNameList + 8});
    // Ends the name list after three names of four bytes each, at offset 12, so that the list
    // lookup stops there.
    guest_w8(kFePointerNameList + 12, 0);
    contract_fake_eax(kFileLoadContract, pointer_archive);
    contract_fake_eax(kMemBlockSizeContract, kPointerArchiveBytes);
    dispatch_table_set(kShapeFind, shape_find);
    dispatch_table_set(kShapeFindList, shape_find_list);
    contract_fake(kCursorSetShapesContract, cursor_set_shapes_answer);
    contract_fake(kMemFreeContract);  // a second start-up frees the file the first one loaded
    record(kFeCursorLoad, "fe_cursor_load");
    record(kFePaletteClear, "fe_palette_clear");
    record(kPalSetEntries6bit, "pal_set_entries_6bit");
    record(kFeMouseSetPosition, "fe_mouse_set_position");
    // The file's address and the bitmap's address below are told apart by value, and the first
    // test finds them again in the menu font and screen bitmap words.
    record(kFeLoadFile, "fe_load_file", {0x600000});
    record(kFontSet, "font_set");
    record(kBmpCreate, "bmp_create", {0x610000});
    record(kJoyInitContract, "joy_init", joy_init_answer);  // no joystick on the machine
    record(kFeSoundOpen, "fe_sound_open");
    // No modem list on the machine: the reader's open finds no file.
    record(kLinkReadModemListContract, "link_read_modem_list", link_read_modem_list_answer);
    contract_fake(kRtFopenContract, [](GuestCpuState& c) { rt_fopen_answer(c, false); });
    record(kKeyNumLockOff, "key_num_lock_off");
    // The speed test file is there by default, so the start-up goes on to probe the drive.
    exists = &record(kFileExists, "file_exists", {1});
    probe = &record(kStreamProbeDriveSpeed, "stream_probe_drive_speed");
    record(kTickSetDeadline, "tick_set_deadline");
    record(kTickWaitDeadline, "tick_wait_deadline");
    // Leaving through exit is recorded as a call. run_to_end reports it as its own kind of ending,
    // apart from a normal return and a fatal stop.
    exit_routine = &record(flow_test::kExitAt, "exit");
    // The folder of path entry 7 is put in front of speed.tgv, so the entry has to end with a
    // slash.
    guest_string_write(kSpeedTestPattern, "%sspeed.tgv");
    guest_string_write(path_entry(7), "frontend/movie/");
  }
  std::vector<uint32_t> options;
  StandInShapes pointer_shapes;
  uint32_t pointer_archive = 0;  // the menus' pointer file
  FakeRoutine* mem_init = nullptr;
  FakeRoutine* fatal = nullptr;
  FakeRoutine* disp = nullptr;
  FakeRoutine* exists = nullptr;
  FakeRoutine* probe = nullptr;
  FakeRoutine* exit_routine = nullptr;
};

// Compares the complete list of recorded calls, so an extra, missing or moved step fails the test.
// After that come the globals the steps leave behind.
TEST_F(FlowMainTest, StartupRunsItsStepsInOrder) {
  // A leftover value that the start-up must clear. The check for 0 further down would prove
  // nothing if the word were 0 from the beginning.
  guest_w32(kInverseCubePointer, 0x777);
  run_reg(kGameStartup);
  // Two steps come twice on purpose: the largest free block is asked for two figures, and the
  // display mode is set first with 320 and then with 640.
  const std::vector<std::string> expected = {
      "cfg_read_startup_flags", "sys_available_memory", "sys_usable_physical_memory", "mem_init",
      "mem_largest_free",       "mem_largest_free",     "sys_init",                   "disp_set_mode",
      "disp_set_mode",          "cursor_init",          "cfg_load_paths",             "fe_pointer_load_menu",
      "fe_cursor_load",         "fe_palette_clear",     "pal_set_entries_6bit",       "fe_mouse_set_position",
      "fe_load_file",           "font_set",             "bmp_create",                 "joy_init",
      "fe_sound_open",          "link_read_modem_list", "key_num_lock_off",           "file_exists",
      "stream_probe_drive_speed", "tick_set_deadline",  "tick_wait_deadline"};
  EXPECT_EQ(order, expected);
  EXPECT_EQ(guest_r16(kSoundOn), 1u);
  EXPECT_EQ(guest_r16(kSoundFlagWord), 0xFFFFu);
  EXPECT_EQ(guest_r16(kMovieSetting), 1u);
  EXPECT_EQ(guest_r32(kSysScreenBits), 8u);
  EXPECT_EQ(guest_r32(kMemInitResult), 16000000u) << "the arena mem_init made, held to the budget";
  // Both figures come from the fake's answer of 9,000,000, one from each of the two calls.
  EXPECT_EQ(guest_r32(kMemFigureFirst), 9000000u);
  EXPECT_EQ(guest_r32(kMemFigureSecond), 9000000u);
  EXPECT_EQ(guest_r16(kMouseAvailable), 1u);
  EXPECT_EQ(guest_r16(kMenuPointerVisible), 1u);
  EXPECT_EQ(guest_r32(kMenuFontData), 0x600000u);
  EXPECT_EQ(guest_r32(kMenuScreenBitmap), 0x610000u);
  EXPECT_EQ(guest_r32(kPointerSpriteDrawer), kShapeDrawKeyed);
  EXPECT_EQ(guest_r32(kPointerReady), 1u) << "the pointer layer is started";
  EXPECT_EQ(guest_r32(kFePointerMenuFile), pointer_archive);
  // The palette pointer goes past the shape's header to the data itself, while the pointer image
  // below is kept as the address of the whole shape.
  EXPECT_EQ(guest_r32(kFePointerMenuPalette), pointer_shapes.shape_of(kFePointerPaletteName) + kShapeHeaderBytes);
  EXPECT_EQ(guest_r32(kPointerShapes), pointer_shapes.shape_of(kFePointerNameList)) << "the first pointer image";
  EXPECT_EQ(guest_r32(kInverseCubePointer), 0u);
  EXPECT_EQ(guest_r32(kKeyCtrlEscExit), 1u);
  EXPECT_EQ(guest_r16(kMusicVolumeSetting), 100u);
  EXPECT_EQ(disp->calls[0].stack[0], 320u);
  EXPECT_EQ(disp->calls[1].stack[0], 640u);
  EXPECT_EQ(text_at(exists->calls[0].stack[0]), "frontend/movie/speed.tgv");
  EXPECT_TRUE(fatal->calls.empty());
}

// The first figure is the usable memory held between 7,500,000 and 0x7FFFFFFF; the budget is that
// figure limited to 16,000,000.
TEST_F(FlowMainTest, HeapBudgetFromUsableMemory) {
  struct Case {
    uint32_t usable;
    uint32_t first, budget;
  };
  // 6 MB is 6,291,456 and is raised to 7,500,000 for both figures. 12,000,000 passes unchanged. 3
  // GB does not fit a signed 32-bit number, so the first figure stops at 0x7FFFFFFF and the budget
  // at 16,000,000.
  const Case cases[] = {{64u << 20, 64u << 20, 16000000}, {6u << 20, 7500000, 7500000}, {7500000, 7500000, 7500000},
                        {12000000, 12000000, 12000000},  {3u << 30, 0x7FFFFFFF, 16000000}, {0xFFFFFFFFu, 0x7FFFFFFF, 16000000}};
  for (const Case& k : cases) {
    SCOPED_TRACE(k.usable);
    record(kSysUsablePhysicalMemory, "sys_usable_physical_memory", {k.usable});
    // The fake from SetUp stays in place for all cases, so its calls are cleared to leave one per
    // pass.
    mem_init->calls.clear();
    run_reg(kGameStartup);
    ASSERT_EQ(mem_init->calls.size(), 1u);
    EXPECT_EQ(mem_init->calls[0].regs.eax, k.first);
    EXPECT_EQ(mem_init->calls[0].regs.edx, k.budget);
    // The budget is passed on the stack as well as in edx. The sixth word is compared with itself,
    // so the check covers the number of words and the values of the first five.
    EXPECT_EQ(mem_init->calls[0].stack, (std::vector<uint32_t>{650, k.budget, 0, 0, 0, mem_init->calls[0].stack[5]}));
  }
}

// The limit is 7,500,000 bytes. Below it the start-up shows how many KB are missing and leaves
// through exit before the memory manager is started.
TEST_F(FlowMainTest, LowAvailableMemoryWarnsWithTheShortfallAndEnds) {
  // Each message is made of two parts, the text and its tail, in a first and a second language. In
  // the second language the %c places receive the character 0x81.
  guest_string_write(kMsgLowMemoryFirst, "short %d KB.");
  guest_string_write(kMsgLowMemoryFirstTail, " Bye");
  guest_string_write(kMsgLowMemorySecond, "fehlt %d K%c.");
  guest_string_write(kMsgLowMemorySecondTail, " %c");
  struct Case {
    uint32_t available;
    uint32_t language;
    const char* message;  // nullptr: no warning
  };
  // At 7,499,000 the 1000 missing bytes are shown as 1 KB, and so is the single byte missing at
  // 7,499,999. With nothing available 7,500,000 / 1024 is about 7324.2, shown as 7325. The two
  // figures from 2 GB up must not be taken for negative numbers, so they give no warning.
  const Case cases[] = {
      {7500000, 0, nullptr},           {7499000, 0, "short 1 KB. Bye"},     {7499999, 0, "short 1 KB. Bye"},
      {0, 0, "short 7325 KB. Bye"},    {7499000, 1, "fehlt 1 K\x81. \x81"}, {0xC0000000u, 0, nullptr},
      {0x80000000u, 0, nullptr},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.available);
    order.clear();
    options[2] = k.language;
    record(kSysAvailableMemory, "sys_available_memory", {k.available});
    FakeRoutine& warn = record(kSysWarnLowMemory, "sys_warn_low_memory");
    // The run may leave through exit instead of returning, so it goes through run_to_end, which
    // tells the two apart.
    const RunEnd end = run_to_end(kGameStartup);
    if (k.message) {
      ASSERT_EQ(warn.calls.size(), 1u);
      EXPECT_EQ(text_at(warn.calls[0].regs.eax), k.message);
      EXPECT_EQ(end, RunEnd::kExit);
      EXPECT_EQ(count("exit"), 1u);
      EXPECT_EQ(count("mem_init"), 0u) << "nothing else is started";
    } else {
      EXPECT_EQ(end, RunEnd::kReturned);
      EXPECT_TRUE(warn.calls.empty());
      EXPECT_EQ(count("mem_init"), 1u);
    }
  }
}

// The largest free block must be at least 5,200,000 bytes. A smaller one is fatal after the memory
// manager's start and before the system's.
TEST_F(FlowMainTest, TooSmallAHeapIsFatal) {
  guest_string_write(kMsgHeapFirst, "no heap");
  guest_string_write(kMsgHeapSecond, "%d %c%c");
  struct Case {
    uint32_t largest, language;
    const char* message;
  };
  // 5,200,000 itself passes and one byte less fails. 5,198,977 is 1023 bytes short and is shown as
  // 1 KB; 100 is 5,199,900 short, a little over 5078 KB, and is shown as 5079.
  const Case cases[] = {{5200000, 0, nullptr}, {5199999, 0, "no heap"}, {5198977, 1, "1 \x81\x81"}, {100, 1, "5079 \x81\x81"}};
  for (const Case& k : cases) {
    SCOPED_TRACE(k.largest);
    order.clear();
    // The fatal fake is shared by all cases, so an earlier case's message would otherwise be
    // counted again.
    fatal->calls.clear();
    options[2] = k.language;
    record(kMemLargestFree, "mem_largest_free", {k.largest});
    const RunEnd end = run_to_end(kGameStartup);
    if (k.message) {
      EXPECT_EQ(end, RunEnd::kFatal);
      ASSERT_EQ(fatal->calls.size(), 1u);
      EXPECT_EQ(text_at(fatal->calls[0].stack[0]), k.message);
      EXPECT_EQ(count("sys_init"), 0u);
    } else {
      EXPECT_EQ(end, RunEnd::kReturned);
      EXPECT_TRUE(fatal->calls.empty());
      EXPECT_EQ(count("sys_init"), 1u);
    }
  }
}

// Outside remote mode a missing speed test file is fatal and the drive is not probed. Remote mode
// skips the whole test and does not even ask for the file.
TEST_F(FlowMainTest, TheDriveSpeedTestAndTheRemoteFlag) {
  guest_string_write(kMsgNoSpeedFileFirst, "no speed file");
  exists->eax = 0;
  record(kFileExists, "file_exists", {0});
  EXPECT_EQ(run_to_end(kGameStartup), RunEnd::kFatal);
  ASSERT_EQ(fatal->calls.size(), 1u);
  // The message goes out by its own address, not as a formatted copy, so the addresses can be
  // compared directly.
  EXPECT_EQ(fatal->calls[0].stack[0], kMsgNoSpeedFileFirst);
  EXPECT_TRUE(probe->calls.empty());
  // Remote: no test, so a missing file does not matter.
  order.clear();
  fatal->calls.clear();
  // Option 3 is the remote flag. The file is still reported missing, so a normal return shows that
  // the question was not asked.
  options[3] = 1;
  EXPECT_EQ(run_to_end(kGameStartup), RunEnd::kReturned);
  EXPECT_EQ(count("file_exists"), 0u);
  EXPECT_TRUE(fatal->calls.empty());
  EXPECT_EQ(guest_r16(kRemoteFlag), 1u);
}

TEST_F(FlowMainTest, WithoutAScreenTheStartupStops) {
  guest_string_write(kMsgNoScreen, "no screen");
  // Replaces the fake that sets a display mode, so the word stays at the 0 written next. That the
  // fatal call is the last in the list shows the start-up did not go on.
  record(kSysInit, "sys_init");
  guest_w32(kDispModeWord, 0);
  EXPECT_EQ(run_to_end(kGameStartup), RunEnd::kFatal);
  EXPECT_EQ(order.back(), "diag_fatal");
  ASSERT_EQ(fatal->calls.size(), 1u);
  EXPECT_EQ(fatal->calls[0].stack[0], kMsgNoScreen);
}

// Runs the main routine itself. The start-up and the outer loop, which have their own tests, are
// replaced here by recorded names, so the sequence shows only the steps main takes around them.
class FlowGameMainTest : public FlowMainTest {
 protected:
  void SetUp() override {
    FlowMainTest::SetUp();
    // This fill really writes, with the address in eax, the count in ecx and the value in edx,
    // because the test reads the nine track words back.
    record(kMemFillWords, "mem_fill_words", {0}, [](GuestCpuState& c) {
      for (uint32_t i = 0; i < c.ecx; ++i) guest_w32(c.eax + 4 * i, c.edx);
    });
    // The debug text screen is cleared under its mutex, over the cell area the game image names.
    record(kDiagTextClearContract, "diag_text_clear", diag_text_clear_answer);
    contract_fake_eax(kThreadCreateMutexContract, kTextMutex);
    contract_fake(kThreadLockMutexTicksContract, thread_lock_taken_answer);
    contract_fake(kThreadUnlockMutexContract);
    guest_w32(kDebugTextCells, kTextCells);
    // Filled with a value other than 0, so that zeros in the first and last cell byte show that
    // the whole area was cleared.
    for (uint32_t i = 0; i < kDebugTextAreaBytes; ++i) guest_w8(kTextCells + i, 0x5A);
    record(kGameStartup, "game_startup");
    record(kThreadCreate, "thread_create");
    record(kTickAddCallbackContract, "tick_add_callback", tick_add_callback_answer);
    // The link's start-up through its contract: its mutexes made, DirectPlay's service installed
    // by the transport's own routine, the IPX type registered earlier in the run and the
    // connection list built before.
    record(kLinkInitContract, "link_init", link_init_answer);
    dispatch_table_set(kXportInstallDirectplay, xport_install_directplay);
    guest_w32(kIpxRegistered, 1);
    contract_fake(kXportRegisterIpxContract);
    guest_w32(kLinkConnTypes, kConnectionTypes);
    contract_fake(kLinkResetConnectionsContract, link_reset_connections_answer);
    record(kOuterLoop, "outer_loop");
    record(kFfCloseContract, "ff_close", ff_close_answer);
    record(kTickRemoveCallbackContract, "tick_remove_callback", tick_remove_callback_answer);
    record(kThreadTerminate, "thread_terminate");
    // Seven bytes without an end. Main writes them over the start of the program name, and what
    // follows in the string stays.
    guest_write(kMainNameSource, "KVRGAME", 7);
  }
};

// The words set first are leftovers that main has to replace: the link mode goes to 0, the debug
// text level from 9 to 2 and the language flag to 0.
TEST_F(FlowGameMainTest, MainRunsStartupPacingLinkLoopAndExitInOrder) {
  guest_w32(kLinkModeWord, 0xFFFFFFFF);
  guest_w32(kDebugTextLevel, 9);
  guest_w16(kLanguageFlag, 1);
  guest_w32(kArgv, kArgv0);
  guest_string_write(kArgv0, "C:\\KVR\\KVR_WIN.EXE");
  // Main does not return to its caller; it must end in exit, and the status has to be 0.
  ASSERT_EQ(run_to_end(kGameMain, 1, kArgv), RunEnd::kExit);
  EXPECT_EQ(exit_status, 0u);
  const std::vector<std::string> expected = {
      "mem_fill_words", "diag_text_clear", "game_startup",   "thread_create", "tick_add_callback", "link_init",
      "outer_loop",     "ff_close",        "tick_remove_callback", "thread_terminate", "exit"};
  EXPECT_EQ(order, expected);
  for (uint32_t t = 0; t < 9; ++t) EXPECT_EQ(guest_r32(rc(kRcTrackWords) + 4 * t), 1u);
  EXPECT_EQ(guest_r32(kLinkModeWord), 0u);
  EXPECT_EQ(guest_r32(kDebugTextLevel), 2u);
  EXPECT_EQ(guest_r16(kMovieSetting), 2u);
  EXPECT_EQ(guest_r16(kLanguageFlag), 0u);
  EXPECT_EQ(guest_r16(kSoundCapability), 1u);
  EXPECT_EQ(text_at(kArgv0), "KVRGAMEKVR_WIN.EXE");
  EXPECT_EQ(guest_r32(kDebugTextMutex), kTextMutex);
  EXPECT_EQ(guest_r32(kLinkChatMutex), kTextMutex) << "the link's mutexes are made";
  EXPECT_EQ(guest_r32(kSessTransportTable), kDplaySlot0) << "DirectPlay's session service is installed";
  EXPECT_EQ(guest_r8(kTextCells), 0u) << "the debug text screen is cleared at level 2";
  EXPECT_EQ(guest_r8(kTextCells + kDebugTextAreaBytes - 1), 0u);
}

// The thread that is started and the tick routine that is listed must be the same ones taken down
// before the exit, so the arguments of both pairs of calls are compared.
TEST_F(FlowGameMainTest, ThePacingThreadAndTickRoutineAreTheRacesOwn) {
  FakeRoutine& create = record(kThreadCreate, "thread_create");
  // The list is checked inside the call because main takes the routine off again before it exits.
  // After the run only the empty list can be seen.
  FakeRoutine& add = record(kTickAddCallbackContract, "tick_add_callback", [](GuestCpuState& c) {
    tick_add_callback_answer(c);
    EXPECT_EQ(guest_r32(kTickRoutines), kRaceTimerCallback) << "the race's tick routine is listed";
  });
  FakeRoutine& remove = record(kTickRemoveCallbackContract, "tick_remove_callback", tick_remove_callback_answer);
  FakeRoutine& terminate = record(kThreadTerminate, "thread_terminate");
  ASSERT_EQ(run_to_end(kGameMain, 0, 0), RunEnd::kExit);
  ASSERT_EQ(create.calls.size(), 1u);
  // The fifth argument is the thread's record. The same address must reach thread_terminate later,
  // as that is how the thread to end is named.
  EXPECT_EQ(std::vector<uint32_t>(create.calls[0].stack.begin(), create.calls[0].stack.begin() + 5),
            (std::vector<uint32_t>{kRacePacingThread, 0, 1, 0xFFFFFFFFu, kRacePacingThreadRecord}));
  EXPECT_EQ(add.calls[0].stack[0], kRaceTimerCallback);
  EXPECT_EQ(remove.calls[0].stack[0], kRaceTimerCallback);
  EXPECT_EQ(terminate.calls[0].stack[0], kRacePacingThreadRecord);
  EXPECT_EQ(guest_r32(kTickRoutines), 0u) << "the race's tick routine is taken off the list before the exit";
}

TEST_F(FlowGameMainTest, AShortProgramNameIsLeftAlone) {
  for (const char* name : {"", "A", "A.EXE"}) {
    guest_w32(kArgv, kArgv0);
    // Fills the surroundings with a known byte. The name and its end are written over it, and the
    // first byte after the end must still be 0xEE when main is done.
    for (uint32_t i = 0; i < 16; ++i) guest_w8(kArgv0 + i, 0xEE);
    guest_string_write(kArgv0, name);
    ASSERT_EQ(run_to_end(kGameMain, 1, kArgv), RunEnd::kExit);
    EXPECT_EQ(text_at(kArgv0), name);
    EXPECT_EQ(guest_r8(kArgv0 + std::string(name).size() + 1), 0xEEu);
  }
  // Here the seven new bytes also cover the old end, so the result is read as exactly seven bytes
  // and not as a string.
  guest_string_write(kArgv0, "ABCDEF");  // exactly the seven bytes with its end
  ASSERT_EQ(run_to_end(kGameMain, 1, kArgv), RunEnd::kExit);
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(guest_ptr(kArgv0)), 7), "KVRGAME");
}

// The outer loop's fake ends with the mute on and both volumes at 0. Main must put the saved
// volumes back and clear the flag before it exits.
TEST_F(FlowGameMainTest, AMuteStillOnIsUndoneBeforeTheExit) {
  record(kOuterLoop, "outer_loop", {0}, [](GuestCpuState&) {
    guest_w16(kMuteFlag, 1);
    // Both 16-bit halves differ, and the check reads all 32 bits, so restoring only the lower half
    // would fail.
    guest_w32(kMutedMusicVolume, 0x00550066);
    guest_w16(kMutedVolume, 77);
    guest_w16(kVolumeSetting, 0);
    guest_w16(kMusicVolumeSetting, 0);
  });
  ASSERT_EQ(run_to_end(kGameMain, 0, 0), RunEnd::kExit);
  EXPECT_EQ(guest_r32(kMusicVolumeSetting), 0x00550066u);
  EXPECT_EQ(guest_r16(kVolumeSetting), 77u);
  EXPECT_EQ(guest_r16(kMuteFlag), 0u);
}

// Runs the real outer loop with the screens, the music and the configuration replaced. The loop's
// path then depends only on the answers of the screens and the configuration's loading, which each
// test chooses.
class FlowOuterLoopTest : public FlowScriptTest {
 protected:
  void SetUp() override {
    FlowScriptTest::SetUp();
    for (auto [a, n] : std::vector<std::pair<uint32_t, std::string>>{
             {kFeMusicFadeOut, "fade_music"},     {kFeMusicClose, "close_music"},
             {kFeTitleSequence, "title_sequence"}, {kSndPlayMusicNumber, "music_number"},
             {kFeMusicPrebuffer, "prebuffer"},    {kRaceResetSeries, "reset_series"},
             {kScrControlCentral, "control_central"}, {kCfgSaveConfig, "save_config"},
             {kLinkLeaveGame, "leave_link"},      {kScrLinkNetwork, "link_screen"}}) {
      record(a, n);
    }
    load = &record(kCfgLoadConfig, "load_config", {0});
    picture = &record(kGameTitlePicture, "title_picture");
  }
  FakeRoutine* load = nullptr;
  FakeRoutine* picture = nullptr;
};

// Drives the loop with a list of play mode answers and compares every call. 0 goes through Control
// Central and saves, 1 quits, 2 goes back to the title sequence and 3 only shows the picture
// again.
TEST_F(FlowOuterLoopTest, PlayModeResultsDriveTheLoop) {
  struct Case {
    const char* label;
    uint32_t loaded;
    std::vector<uint32_t> play;
    std::vector<std::string> expected;
    std::vector<uint32_t> picture_modes;
  };
  const std::vector<std::string> title = {"fade_music", "close_music", "title_sequence"};
  // The picture's mode is 2 after loading with answer 0 and 3 after answer 1. In the last case it
  // is 2 at first, 2 again after the return to the title, and 3 for the picture alone. The return
  // to the title does not load the configuration again.
  const Case cases[] = {
      {"quit at once", 0, {1},
       {"fade_music", "close_music", "title_sequence", "load_config", "music_number", "prebuffer", "title_picture",
        "play_mode"},
       {2}},
      {"defaults set, Control Central twice", 1, {0, 0, 1},
       {"fade_music", "close_music", "title_sequence", "load_config", "music_number", "prebuffer", "title_picture",
        "play_mode", "reset_series", "control_central", "save_config", "play_mode", "reset_series",
        "control_central", "save_config", "play_mode"},
       {3}},
      {"back to the title, then picture only", 0, {2, 3, 1},
       {"fade_music", "close_music", "title_sequence", "load_config", "music_number", "prebuffer", "title_picture",
        "play_mode", "fade_music", "close_music", "title_sequence", "music_number", "prebuffer", "title_picture",
        "play_mode", "title_picture", "play_mode"},
       {2, 2, 3}},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.label);
    order.clear();
    picture->calls.clear();
    load->eax = k.loaded;
    record(kCfgLoadConfig, "load_config", {k.loaded});
    record(kScrPlayMode, "play_mode", k.play);
    run_reg(kOuterLoop);
    EXPECT_EQ(order, k.expected);
    ASSERT_EQ(picture->calls.size(), k.picture_modes.size());
    for (size_t i = 0; i < k.picture_modes.size(); ++i) EXPECT_EQ(picture->calls[i].regs.eax, k.picture_modes[i]);
    EXPECT_EQ(count("load_config"), 1u) << "loaded once a run";
  }
}

// The play mode fake opens a link on each of its two calls and leaving closes it. Two leaves show
// that the link is also closed after the pass that quits.
TEST_F(FlowOuterLoopTest, AnOpenLinkIsLeftAfterEachPass) {
  record(kScrPlayMode, "play_mode", {0, 1}, [](GuestCpuState&) { guest_w16(kLinkModeWord, 1); });
  record(kLinkLeaveGame, "leave_link", {0}, [](GuestCpuState&) { guest_w16(kLinkModeWord, 0); });
  run_reg(kOuterLoop);
  EXPECT_EQ(count("leave_link"), 2u);
}

// Remote mode skips the title sequence and the music. It asks for the player's name first and then
// keeps going back to the link screen.
TEST_F(FlowOuterLoopTest, RemoteModeAsksTheNameAndAlternatesLinkScreenAndControlCentral) {
  guest_w16(kRemoteFlag, 1);
  guest_string_write(kMsgNamePrompt, "Name?");
  record(kLinkResetConnections, "reset_connections", {1});
  // Only the low 16 bits of the answer count: 0xFFFF0000 means no name, which leads to the quit
  // question. That is answered with 0, so the name is asked for again, and 1 accepts it.
  FakeRoutine& text = record(kMenuPopupText, "name_entry", {0xFFFF0000u, 1});
  FakeRoutine& choose = record(kMenuPopupChoose, "quit_question", {0});
  // The answer 5 shows the link screen again at once, 0 goes through Control Central and leaves
  // the link, and 1 ends the loop.
  record(kScrLinkNetwork, "link_screen", {5, 0, 1},
         [](GuestCpuState&) { guest_w16(kLinkModeWord, 1); });
  record(kLinkLeaveGame, "leave_link");
  run_reg(kOuterLoop);
  const std::vector<std::string> expected = {
      "load_config", "title_picture", "reset_connections", "name_entry", "quit_question", "name_entry",
      "link_screen", "link_screen", "reset_series", "control_central", "save_config", "leave_link", "link_screen"};
  EXPECT_EQ(order, expected);
  EXPECT_EQ(picture->calls[0].regs.eax, 2u);
  // The name is edited in place: the same address goes in as the text in eax and again in ecx,
  // with the prompt in ebx.
  EXPECT_EQ(text.calls[0].regs.eax, kPlayerName);
  EXPECT_EQ(text.calls[0].regs.ecx, kPlayerName);
  EXPECT_EQ(text.calls[0].regs.ebx, kMsgNamePrompt);
  EXPECT_EQ(choose.calls[0].regs.eax, kMsgNamePrompt);
  EXPECT_EQ(guest_r32(rc(kRcLinked)), 1u);
}

// With language flag 1 both messages come from the second set. The run ends at the quit question,
// before any link screen.
TEST_F(FlowOuterLoopTest, RemoteQuitAtTheNamePromptAndNoConnectionType) {
  guest_w16(kRemoteFlag, 1);
  guest_w16(kLanguageFlag, 1);
  guest_string_write(kMsgQuitSecond, "Ende%c?");
  guest_string_write(kMsgNoLinkSecond, "keine Verbindung");
  // This fake only records the call and lets the run go on, unlike the one in FlowMainTest. That
  // is how the name prompt is still reached after the message about the missing connection.
  FakeRoutine& fatal = record(kDiagFatal, "fatal");
  record(kLinkResetConnections, "reset_connections", {0});
  record(kMenuPopupText, "name_entry", {0});
  // The low 16 bits are 1, which counts as a yes although a higher bit is set too.
  FakeRoutine& choose = record(kMenuPopupChoose, "quit_question", {0x10001});
  run_reg(kOuterLoop);
  ASSERT_EQ(fatal.calls.size(), 1u);
  EXPECT_EQ(fatal.calls[0].stack[0], kMsgNoLinkSecond);
  EXPECT_EQ(text_at(choose.calls[0].regs.eax), "Ende\x81?");
  EXPECT_EQ(count("link_screen"), 0u);
}

// Runs the real title picture. Its waiting loop is fed by fakes for the deadline, the keys and the
// mouse, so no time passes.
class FlowTitlePictureTest : public FlowScriptTest {
 protected:
  void SetUp() override {
    FlowScriptTest::SetUp();
    record(kTickSetDeadline, "set_deadline");
    show = &record(kFeShowPicture, "show_picture");
    record(kFeMusicPump, "music_pump");
    fade = &record(kFeFadeOut, "fade_out");
    message = &record(kMenuPopupMessage, "message");
    // The picture calls the mouse poll through this slot. The address is free for the test, which
    // records its poll fake at the same place.
    guest_w32(kMouseSlotPoll, 0x4A0000);
  }
  FakeRoutine* show = nullptr;
  FakeRoutine* fade = nullptr;
  FakeRoutine* message = nullptr;
};

TEST_F(FlowTitlePictureTest, EndsByTimeOutKeyOrClick) {
  struct Case {
    const char* label;
    uint32_t mode;
    bool remote;
    std::vector<uint32_t> passed, keys, buttons;
    uint32_t result;
    size_t polls;
  };
  // A time-out gives 1, a key gives its own code, here 0x1B, and a click gives 0. The number of
  // polls shows the pass that ended the loop: the third, the second and the third.
  const Case cases[] = {
      {"time-out", 3, false, {0, 0, 1}, {0}, {0}, 1, 3},
      {"key", 2, false, {0, 0}, {0, 0x1B}, {0}, 0x1B, 2},
      {"click", 1, true, {0}, {0}, {0, 0, 2}, 0, 3},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.label);
    order.clear();
    show->calls.clear();
    fade->calls.clear();
    guest_w16(kRemoteFlag, k.remote ? 1 : 0);
    guest_w16(kMenuPointerVisible, 1);
    // The buttons start released, so that only the poll's own answers can end the wait as a click.
    guest_w16(kMenuMouseButtons, 0);
    record(kTickDeadlinePassed, "deadline_passed", k.passed);
    record(kMenuReadKey, "read_key", k.keys);
    FakeRoutine& poll = record(0x4A0000, "poll", k.buttons);
    EXPECT_EQ(run_reg(kGameTitlePicture, k.mode), k.result);
    EXPECT_EQ(poll.calls.size(), k.polls);
    ASSERT_EQ(show->calls.size(), 1u);
    EXPECT_EQ(show->calls[0].regs.eax, kTitlePictureName);
    // The second argument is 3 for mode 3 and 1 for the modes 1 and 2.
    EXPECT_EQ(show->calls[0].regs.edx, k.mode == 3 ? 3u : 1u);
    EXPECT_EQ(show->calls[0].regs.ebx, 1u);
    // The picture fades out at the end of a local run only; remote mode leaves it standing.
    EXPECT_EQ(fade->calls.size(), k.remote ? 0u : 1u);
  }
}

// The deadline has passed at the first question, so the wait ends at once. The abort word together
// with an open link in remote mode then brings up the message, and the link mode is cleared.
TEST_F(FlowTitlePictureTest, ARemoteLinkEndedByCtrlF10IsClosedWithAMessage) {
  guest_w16(kRemoteFlag, 1);
  guest_w16(kLinkModeWord, 1);
  guest_w16(kLinkAbort, 1);
  record(kTickDeadlinePassed, "deadline_passed", {1});
  run_reg(kGameTitlePicture, 2);
  ASSERT_EQ(message->calls.size(), 1u);
  EXPECT_EQ(message->calls[0].regs.eax, kMsgLinkEndedFirst);
  EXPECT_EQ(message->calls[0].regs.edx, 0xFFFFFFFFu);
  EXPECT_EQ(guest_r32(kLinkModeWord), 0u);
}
}  // namespace
