// The guest window and the user and gdi calls: the export rows, the fixed answers as the game
// calls them, window creation, the activation messages, painting records and message boxes.
#include <string>
#include <vector>

#include "host/win32/shared_calls.h"
#include "host/win32/window_calls.h"
#include "host/win32/wsprintf.h"
#include "tests/host/win32/window_family_fixture.h"

namespace {

// The test addresses lie apart in guest memory: the class record has 0x100 bytes before the
// scratch record begins, and the window procedure's address is where the fake routine is planted.
constexpr uint32_t kWindowCallsWndClass = 0x500000;
constexpr uint32_t kRecord = 0x500100;
constexpr uint32_t kWindowCallsWndProc = 0x403000;

// Adds draining of the message queue to the shared window fixture. Calls that post can be judged
// only by what they leave in that queue, so the tests make the call first and then take the
// messages out.
class WindowTest : public WindowFamilyTest {
 protected:
  // Takes messages until none is left and returns them oldest first, so the queue is empty
  // afterwards.
  std::vector<GuestMessage> drain() {
    std::vector<GuestMessage> out;
    GuestMessage m;
    while (emu_message_queue_take(&m)) out.push_back(m);
    return out;
  }
};

TEST_F(WindowTest, ExportTableHoldsEveryCallWithItsArgumentCount) {
  struct Row {
    const char* name;
    int32_t args;
    StubFunction shared;  // the shared fixed-answer function, or nullptr for a call of its own
  };
  // The rows stand in the order of the export table, since entry i is compared with row i; a new
  // export must be added at the same place in both. wsprintfA has the count -1 because it takes a
  // variable number of arguments, which its caller removes.
  const Row rows[] = {
      {"RegisterClassA", 1, nullptr},        {"CreateWindowExA", 12, nullptr},
      {"DefWindowProcA", 4, emu_return_zero}, {"DestroyWindow", 1, nullptr},
      {"ShowWindow", 2, nullptr},            {"UpdateWindow", 1, emu_return_one},
      {"GetMessageA", 4, nullptr},           {"TranslateMessage", 1, emu_return_zero},
      {"DispatchMessageA", 1, nullptr},      {"PostMessageA", 4, nullptr},
      {"SendNotifyMessageA", 4, nullptr},    {"AdjustWindowRect", 3, emu_return_one},
      {"BeginPaint", 2, nullptr},            {"EndPaint", 2, emu_return_one},
      {"ClientToScreen", 2, emu_return_one}, {"GetClientRect", 2, nullptr},
      {"GetDesktopWindow", 0, emu_window_handle}, {"GetActiveWindow", 0, emu_window_handle},
      {"GetKeyState", 1, nullptr},           {"GetSystemMetrics", 1, nullptr},
      {"GetWindowLongA", 2, emu_return_zero}, {"IsIconic", 1, emu_return_zero},
      {"LoadCursorA", 2, nullptr},           {"LoadIconA", 2, nullptr},
      {"MessageBoxA", 4, nullptr},           {"SetCursorPos", 2, nullptr},
      {"SetCursor", 1, emu_return_zero},     {"SetFocus", 1, emu_window_handle},
      {"SetForegroundWindow", 1, emu_return_one}, {"SetWindowPos", 7, emu_return_one},
      {"ShowCursor", 1, emu_return_zero},    {"SystemParametersInfoA", 4, emu_return_one},
      {"keybd_event", 4, emu_return_zero},   {"wsprintfA", -1, wsprintfA},
      {"GetStockObject", 1, nullptr},        {"SetStretchBltMode", 2, emu_return_one},
      {"StretchBlt", 11, emu_return_one},    {"joyGetNumDevs", 0, emu_return_zero},
      {"joyGetDevCapsA", 3, emu_joy_unplugged}, {"joyGetPosEx", 2, emu_joy_unplugged},
      {"timeBeginPeriod", 1, emu_return_zero}, {"timeEndPeriod", 1, emu_return_zero},
      {"timeGetDevCaps", 2, nullptr},        {"timeSetEvent", 5, nullptr},
  };
  size_t count = 0;
  while (emu_window_exports[count].name) ++count;
  // Fatal on purpose: the loop below indexes rows up to count and would run past its end if the
  // table were longer.
  ASSERT_EQ(count, sizeof rows / sizeof rows[0]);
  for (size_t i = 0; i < count; ++i) {
    const EmuExport& e = emu_window_exports[i];
    const Row& row = rows[i];
    EXPECT_EQ(std::string(e.name), row.name) << "row " << i;
    EXPECT_EQ(e.arg_count, row.args) << row.name;
    ASSERT_NE(e.function, nullptr) << row.name;
    // A row without a shared function only requires that some function is set, as checked above;
    // the others must point to exactly the one named.
    if (row.shared) {
      EXPECT_EQ(e.function, row.shared) << row.name;
    }
  }
  // The table ends with a row that is zero throughout, not just in its name, which the counting
  // loop relies on to stop.
  EXPECT_EQ(emu_window_exports[count].arg_count, 0);
  EXPECT_EQ(emu_window_exports[count].function, nullptr);
}

TEST_F(WindowTest, FixedAnswersAsTheGameCallsThem) {
  struct Row {
    const char* name;
    std::vector<uint32_t> args;
    uint32_t result;
  };
  // Some answers depend on the argument. GetSystemMetrics knows only indices 0 and 1, the screen
  // width and height, and gives 0 for others such as 2 or 0xFFFFFFFF. GetStockObject adds the
  // index to 0x4000, so 4 gives 0x4004 and 0xFFFFFFFF wraps round to 0x3FFF. The joystick result
  // 167 is the multimedia error for an unplugged stick.
  const Row rows[] = {
      {"DefWindowProcA", {0x10010, 0x10, 1, 2}, 0},
      {"UpdateWindow", {0x10010}, 1},
      {"TranslateMessage", {0x500}, 0},
      {"AdjustWindowRect", {0x500, 0xCF0000, 0}, 1},
      {"EndPaint", {0x10010, 0x500}, 1},
      {"ClientToScreen", {0x10010, 0x500}, 1},
      {"GetDesktopWindow", {}, 0x10010},
      {"GetActiveWindow", {}, 0x10010},
      {"GetSystemMetrics", {0}, 640},
      {"GetSystemMetrics", {1}, 480},
      {"GetSystemMetrics", {2}, 0},
      {"GetSystemMetrics", {0xFFFFFFFF}, 0},
      {"GetWindowLongA", {0x10010, 0xFFFFFFF0}, 0},
      {"IsIconic", {0x10010}, 0},
      {"LoadCursorA", {0, 32512}, 0x3001},
      {"LoadIconA", {0x400000, 101}, 0x3002},
      {"SetCursor", {0x3001}, 0},
      {"SetFocus", {0x10010}, 0x10010},
      {"SetForegroundWindow", {0x10010}, 1},
      {"SetWindowPos", {0x10010, 0, 0, 0, 640, 480, 0x40}, 1},
      {"ShowCursor", {0}, 0},
      {"SystemParametersInfoA", {0x61, 1, 0, 0}, 1},
      {"keybd_event", {0x2C, 0, 0, 0}, 0},
      {"GetStockObject", {4}, 0x4004},
      {"GetStockObject", {0xFFFFFFFF}, 0x3FFF},
      {"SetStretchBltMode", {0x2222, 3}, 1},
      {"StretchBlt", {0x2222, 0, 0, 640, 480, 0x2223, 0, 0, 320, 240, 0xCC0020}, 1},
      {"joyGetNumDevs", {}, 0},
      {"joyGetDevCapsA", {0, 0x500, 404}, 167},
      {"joyGetPosEx", {0, 0x500}, 167},
      {"timeBeginPeriod", {1}, 0},
      {"timeEndPeriod", {1}, 0},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    // Push the arguments and the return address as the game does; every one of these removes its
    // own arguments.
    uint32_t esp0 = cpu.esp;
    for (size_t i = row.args.size(); i-- > 0;) push(cpu, row.args[i]);
    push(cpu, kGameReturnAddress);
    guest_dispatch(cpu, stub(row.name));
    EXPECT_EQ(cpu.eax, row.result);
    // Equal stack pointers mean the stub removed both the arguments and the return address.
    // wsprintfA is left out of the rows because its arguments stay on the stack for the caller.
    EXPECT_EQ(cpu.esp, esp0);
    cpu.esp = esp0;
  }
  // None of the calls above may post a message as a side effect.
  EXPECT_EQ(emu_message_queue_count(), 0u);
}

// The class must be registered first, because creating the window calls the procedure taken from
// it. That call is made directly and finishes before CreateWindowExA returns, with the creation
// record as its last argument.
TEST_F(WindowTest, CreateWindowBuildsTheCreationRecordAndSendsOnlyWmCreate) {
  FakeRoutine& proc = fake_routine(kWindowCallsWndProc);
  proc.pop_bytes = 16;
  proc.eax = 0xFFFFFFFF;  // the result of WM_CREATE is not looked at
  // The procedure address is the second word of the class record, behind the style.
  guest_w32(kWindowCallsWndClass + 4, kWindowCallsWndProc);
  EXPECT_EQ(game_call("RegisterClassA", {kWindowCallsWndClass}), 0xC001u);
  EXPECT_EQ(emu_window_procedure(), kWindowCallsWndProc);

  // The arguments in the order the guest passes them: extended style, class, title, style, x, y,
  // width, height, parent, menu, instance and parameter. Nearly all differ, so that a misplaced
  // word shows.
  const uint32_t a[12] = {0x8, 0x4A0000, 0x4A0010, 0x90000000, 10, 20, 640, 480, 0, 0, 0x400000, 0x5555};
  EXPECT_EQ(game_call("CreateWindowExA", {a[0], a[1], a[2], a[3], a[4], a[5], a[6], a[7], a[8], a[9], a[10], a[11]}),
            kGuestWindowHandle);
  EXPECT_EQ(left_on_stack, 0u);
  ASSERT_EQ(proc.calls.size(), 1u);
  // The fourth stack word is lparam, the address of the record. It is read from the call first and
  // then compared with the address that the module itself reports.
  uint32_t record = proc.calls[0].stack[3];
  EXPECT_EQ(proc.calls[0].stack, (std::vector<uint32_t>{kGuestWindowHandle, kWmCreate, 0, record}));
  // The procedure is entered from host code, so it returns to the sentinel address and not to one
  // in the game.
  EXPECT_EQ(proc.calls[0].return_address, kGuestReturnSentinel);
  EXPECT_EQ(record, emu_window_record());
  EXPECT_GE(record, kGuestMiscStart);
  EXPECT_LE(record + 48, kGuestMiscEnd);
  // The record's guest words in CREATESTRUCTA order.
  const uint32_t expected[12] = {0x5555, 0x400000, 0, 0, 480, 640, 20, 10, 0x90000000, 0x4A0010, 0x4A0000, 0x8};
  for (uint32_t i = 0; i < 12; ++i) EXPECT_EQ(guest_r32(record + 4 * i), expected[i]) << "word " << i;
  GuestWindow w = guest_window_read(record);
  EXPECT_EQ(w.width, 640u);
  EXPECT_EQ(w.class_name, 0x4A0000u);
  // WM_CREATE went straight to the procedure and must not appear in the queue a second time.
  EXPECT_EQ(emu_message_queue_count(), 0u);

  // A second window gets a record of its own; the first stays as it was.
  game_call("CreateWindowExA", {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12});
  ASSERT_EQ(proc.calls.size(), 2u);
  EXPECT_NE(proc.calls[1].stack[3], record);
  EXPECT_EQ(guest_r32(proc.calls[1].stack[3]), 12u);
  EXPECT_EQ(guest_r32(record), 0x5555u);
}

TEST_F(WindowTest, CreateWindowWithoutAClassCallsNothing) {
  // With no class registered there is no procedure to call. The handle is still returned and the
  // record is still made.
  EXPECT_EQ(game_call("CreateWindowExA", {0, 0, 0, 0, 0, 0, 640, 480, 0, 0, 0, 0}), kGuestWindowHandle);
  EXPECT_NE(emu_window_record(), 0u);
}

TEST_F(WindowTest, ShowWindowQueuesTheActivationMessagesWhileThereIsRoom) {
  struct Row {
    uint32_t room;
    std::vector<uint32_t> queued;  // messages after the fillers
  };
  // Each row leaves the given number of free places. The messages go in one by one and those that
  // no longer fit are dropped: with room for 2 the focus message is lost while both activation
  // messages stay.
  const Row rows[] = {
      {0, {}},
      {1, {kWmActivateApp}},
      {2, {kWmActivateApp, kWmActivate}},
      {3, {kWmActivateApp, kWmActivate, kWmSetFocus}},
      {255, {kWmActivateApp, kWmActivate, kWmSetFocus}},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.room);
    emu_message_queue_reset();
    // Fills the queue up to the wanted room with a message number that the expected lists do not
    // contain.
    for (uint32_t i = 0; i < kMessageQueueCapacity - row.room; ++i) emu_message_queue_push(0x400, 0, 0);
    // The handle 0x999 belongs to no window. The messages must carry the one guest window's handle
    // instead of the value passed in.
    EXPECT_EQ(game_call("ShowWindow", {0x999, 5}), 0u);
    std::vector<GuestMessage> got = drain();
    std::vector<uint32_t> tail;
    // Starts behind the fillers, which were queued first and therefore come out first.
    for (size_t i = kMessageQueueCapacity - row.room; i < got.size(); ++i) {
      tail.push_back(got[i].message);
      EXPECT_EQ(got[i].window, kGuestWindowHandle);
      EXPECT_EQ(got[i].lparam, 0u);
      // The activation messages carry 1 for becoming active; the focus message names no previous
      // window and carries 0.
      EXPECT_EQ(got[i].wparam, got[i].message == kWmSetFocus ? 0u : 1u);
    }
    EXPECT_EQ(tail, row.queued);
  }
}

TEST_F(WindowTest, DestroyWindowQueuesWmDestroy) {
  EXPECT_EQ(game_call("DestroyWindow", {0x10010}), 1u);
  GuestMessage m;
  ASSERT_TRUE(emu_message_queue_take(&m));
  EXPECT_EQ(m.window, kGuestWindowHandle);
  EXPECT_EQ(m.message, kWmDestroy);
  // Exactly one message was queued, so nothing is left after the one just taken.
  EXPECT_FALSE(emu_message_queue_ready());
}

TEST_F(WindowTest, SetCursorPosQueuesAMouseMove) {
  struct Row {
    uint32_t x, y, lparam;
  };
  // The position is packed with y in the upper 16 bits and x in the lower. 320 is 0x140 and 240 is
  // 0xF0, giving 0x00F00140. Larger values lose their upper half: x 0x12345 becomes 0x2345, and x
  // 0xFFFFFFFF must not spill into y.
  const Row rows[] = {{320, 240, 0x00F00140}, {0x12345, 0xFFFF, 0xFFFF2345}, {0xFFFFFFFF, 0x10001, 0x0001FFFF}};
  for (const Row& row : rows) {
    SCOPED_TRACE(row.x);
    EXPECT_EQ(game_call("SetCursorPos", {row.x, row.y}), 1u);
    GuestMessage m;
    ASSERT_TRUE(emu_message_queue_take(&m));
    EXPECT_EQ(m.message, kWmMouseMove);
    EXPECT_EQ(m.wparam, 0u);
    EXPECT_EQ(m.lparam, row.lparam);
  }
}

TEST_F(WindowTest, PaintAndClientRecordsAreWrittenWithinTheirSize) {
  for (uint32_t i = 0; i < 80; ++i) guest_w8(kRecord + i, 0xCC);
  EXPECT_EQ(game_call("BeginPaint", {0x10010, kRecord}), 0x2222u);
  EXPECT_EQ(guest_r32(kRecord), 0x2222u);
  // The paint record is 64 bytes long: the device context comes first and the rest is cleared. The
  // filler from byte 64 on must remain.
  for (uint32_t i = 4; i < 64; ++i) EXPECT_EQ(guest_r8(kRecord + i), 0u) << i;
  for (uint32_t i = 64; i < 80; ++i) EXPECT_EQ(guest_r8(kRecord + i), 0xCCu) << i;

  for (uint32_t i = 0; i < 20; ++i) guest_w8(kRecord + i, 0xCC);
  EXPECT_EQ(game_call("GetClientRect", {0x10010, kRecord}), 1u);
  const uint32_t rect[4] = {0, 0, 640, 480};
  for (uint32_t i = 0; i < 4; ++i) EXPECT_EQ(guest_r32(kRecord + 4 * i), rect[i]);
  // A rectangle is four words, so the fifth still holds the filler.
  EXPECT_EQ(guest_r32(kRecord + 16), 0xCCCCCCCCu);

  // A null record is refused, and nothing is written at address 0.
  EXPECT_EQ(game_call("BeginPaint", {0x10010, 0}), 0u);
  EXPECT_EQ(game_call("GetClientRect", {0x10010, 0}), 0u);
  for (uint32_t i = 0; i < 64; ++i) EXPECT_EQ(guest_r8(i), 0u);
}

std::vector<std::string> g_window_calls_dialog_calls;
uint32_t g_dialog_answer = 1;
// The hook has no context argument, so it records into a global as caption, bar, text. The answer
// comes from another global that the test changes, to show that it reaches the guest.
uint32_t window_calls_recording_dialog(const char* caption, const char* text) {
  g_window_calls_dialog_calls.push_back(std::string(caption) + "|" + text);
  return g_dialog_answer;
}

TEST_F(WindowTest, MessageBoxShowsTheStopDialogWithBoundedTexts) {
  g_window_calls_dialog_calls.clear();
  constexpr uint32_t kText = 0x510000, kCaption = 0x520000;
  // With no dialog installed the text is logged and the answer is OK.
  guest_string_write(kText, "Cannot open file SIMDATA\\CARS.DAT");
  guest_string_write(kCaption, "Abort");
  EXPECT_EQ(game_call("MessageBoxA", {0x10010, kText, kCaption, 0x10}), 1u);
  EXPECT_EQ(left_on_stack, 0u);

  emu_stop_dialog_set(window_calls_recording_dialog);
  g_dialog_answer = 1;
  EXPECT_EQ(game_call("MessageBoxA", {0x10010, kText, kCaption, 0x10}), 1u);
  ASSERT_EQ(g_window_calls_dialog_calls.size(), 1u);
  EXPECT_EQ(g_window_calls_dialog_calls[0], "Abort|Cannot open file SIMDATA\\CARS.DAT");

  // Texts longer than the bounds are cut: 511 characters of text, 127 of caption.
  guest_string_write(kText, std::string(900, 't').c_str());
  // Both strings exceed their limits by far, and the limits differ, so using the wrong one for
  // either string would show in the recorded lengths.
  guest_string_write(kCaption, std::string(300, 'c').c_str());
  g_dialog_answer = 7;
  g_window_calls_dialog_calls.clear();
  // MessageBoxExA (window, text, caption, type, language), reached by the game only through
  // GetProcAddress: called here on its argument words.
  uint32_t esp0 = cpu.esp;
  // The function is called directly and not through a stub, so no return address is pushed and esp
  // points at the first argument, the window. Nothing removes the five words, which is why esp is
  // put back by hand.
  for (uint32_t w : {0x409u, 0u, kCaption, kText, 0x10010u}) push(cpu, w);  // pushed right to left
  EXPECT_EQ(MessageBoxExA(cpu.esp), 7u);
  cpu.esp = esp0;
  ASSERT_EQ(g_window_calls_dialog_calls.size(), 1u);
  EXPECT_EQ(g_window_calls_dialog_calls[0], std::string(127, 'c') + "|" + std::string(511, 't'));

  // With the hook gone the answer falls back to 1 although g_dialog_answer is still 7, and the
  // empty list proves the old hook was not called.
  emu_stop_dialog_set(nullptr);
  g_window_calls_dialog_calls.clear();
  EXPECT_EQ(game_call("MessageBoxA", {0x10010, kText, kCaption, 0}), 1u);
  EXPECT_TRUE(g_window_calls_dialog_calls.empty());
}

}  // namespace
