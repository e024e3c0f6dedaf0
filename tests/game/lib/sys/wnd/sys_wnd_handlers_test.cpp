// The handlers the window installs: keys into the key ring and the key state table, characters,
// mouse state, activation with its hook, size and move, paint, destroy and the re-activation
// message; and the small entry points wnd_post, wnd_set_activation_hook and wnd_set_cursor_pos.
#include <cstdint>
#include <string>
#include <vector>

#include "tests/game/lib/sys/wnd/sys_wnd_fixture.h"

namespace {
constexpr uint32_t kWindow = kGuestWindowHandle;
constexpr uint32_t kObject = kDisplayObject;

// Packs a key message's lParam the way Windows does: repeat count in bits 0 to 15, scan code from
// bit 16, extended flag at bit 24. key_lparam(1, 0x38) gives 0x00380001. The scan is not masked,
// so a value above 0xFF would run into the extended bit.
uint32_t key_lparam(uint32_t repeat, uint32_t scan, uint32_t extended = 0) {
  return (repeat & 0xFFFF) | (scan << 16) | (extended << 24);
}

// Handlers are called directly, with no window procedure or window thread in between. SetUp
// therefore puts in place by hand what they rely on: the input mutex, an empty key ring, the
// window handle and the break key's scan code.
class WndHandlerTest : public WndTest {
 protected:
  void SetUp() override {
    WndTest::SetUp();
    // Has to come before any key handler runs, because wnd_put_key takes this mutex for each
    // entry.
    guest_w32(kInputMutex, call_routine(kThreadCreateMutex));
    ring_reset(32);
    guest_w32(kObject + kDisplayWindow, kWindow);
    guest_w32(kWndBreakScan, 0x58);  // F12
  }
  // Adding the capacity before subtracting keeps the unsigned difference from wrapping: write 2,
  // read 30 and capacity 32 give (2 + 32 - 30) % 32 = 4. Equal positions count as empty, so a ring
  // of 32 slots reports at most 31 entries. ring_reset must have set a capacity first, since zero
  // would divide by zero.
  uint32_t ring_count() {
    uint32_t cap = guest_r32(kKeyRingCapacity);
    return (guest_r32(kKeyRingWrite) + cap - guest_r32(kKeyRingRead)) % cap;
  }
  // Reads slot i counted from the start of the storage, not from the read position. It matches
  // queue order only in a freshly reset ring that has not wrapped.
  uint32_t entry(uint32_t i) { return guest_r32(kKeyRingEntries + 4 * i); }
  // wnd_put_key runs the input mutex once per entry.
  uint32_t put_key_count() { return static_cast<uint32_t>(lock_mutex->calls.size()); }
};

// One key-down and its outcome. raw goes into kKeyRawMode, and answer is the handler's return
// value; the window procedure hands a message on to DefWindowProcA when that value is zero.
struct KeyDownCase {
  const char* what;
  uint32_t key;
  uint32_t raw;
  uint32_t repeat;
  uint32_t queued;  // entries expected
  uint32_t answer;
};

class WndKeyDownTest : public WndHandlerTest, public ::testing::WithParamInterface<KeyDownCase> {};

TEST_P(WndKeyDownTest, QueuesScanEntriesForNonCharacterKeys) {
  const KeyDownCase& k = GetParam();
  guest_w32(kKeyRawMode, k.raw);
  uint32_t scan = 0x2A;
  // The lParam carries scan byte 0xAA and the extended bit. The handler keeps the low seven bits,
  // 0x2A, so the state table and the last scan code do not tell an extended key from its plain
  // twin.
  EXPECT_EQ(call_handler(kWndOnKeyDown, 0x100, k.key, key_lparam(k.repeat, scan | 0x80, 1)), k.answer) << k.what;
  EXPECT_EQ(guest_r8(kKeyStateTable + scan), 1u) << k.what;
  EXPECT_EQ(guest_r32(kWndLastScan), scan) << k.what;
  EXPECT_EQ(put_key_count(), k.queued) << k.what;
  // An entry without a character has the scan in bits 8 to 15 and 1 in the low byte: 0x2A becomes
  // 0x00002A01. The bound of 31 is the most a 32-slot ring can hold.
  for (uint32_t i = 0; i < k.queued && i < 31; ++i) EXPECT_EQ(entry(i), 0x00002A01u) << k.what << " entry " << i;
}

// The virtual key codes 95, 96, 145 and 146 pin both ends of a range that is queued at key-down.
// Letters and digits answer 0 and wait for their character message, except in raw mode, where the
// key-down queues them itself. A repeat count of 0 queues nothing, yet the key still counts as
// handled.
INSTANTIATE_TEST_SUITE_P(
    Keys, WndKeyDownTest,
    ::testing::Values(KeyDownCase{"letter", 'A', 0, 1, 0, 0}, KeyDownCase{"digit", '7', 0, 2, 0, 0},
                      KeyDownCase{"escape", 0x1B, 0, 1, 1, 1}, KeyDownCase{"enter x3", 0x0D, 0, 3, 3, 1},
                      KeyDownCase{"arrow", 0x25, 0, 1, 1, 1}, KeyDownCase{"F1", 0x70, 0, 1, 1, 1},
                      KeyDownCase{"vk 145", 145, 0, 1, 1, 1}, KeyDownCase{"vk 146", 146, 0, 1, 0, 0},
                      KeyDownCase{"vk 95", 95, 0, 1, 0, 0}, KeyDownCase{"vk 96", 96, 0, 1, 1, 1},
                      KeyDownCase{"raw letter", 'A', 1, 2, 2, 1}, KeyDownCase{"repeat 0", 0x1B, 0, 0, 0, 1}));

TEST_F(WndHandlerTest, KeyDownRepeatIsCappedAtTheCapacityAndTheRingKeepsTheNewest) {
  ring_reset(8);
  // The repeat of 100 is cut to the capacity, 8, which is one more than the ring can hold. Eight
  // puts are made and seven entries remain.
  EXPECT_EQ(call_handler(kWndOnKeyDown, 0x100, 0x1B, key_lparam(100, 1)), 1u);
  EXPECT_EQ(put_key_count(), 8u);
  EXPECT_EQ(ring_count(), 7u);
}

TEST_F(WndHandlerTest, KeyUpClearsTheKeyStateByteOnly) {
  // Messages 0x104 and 0x105 are the system key pair Windows sends for Alt, virtual key 0x12. They
  // go through the same handlers as 0x100 and 0x101.
  call_handler(kWndOnKeyDown, 0x104, 0x12, key_lparam(1, 0x38));
  EXPECT_EQ(guest_r8(kKeyStateTable + 0x38), 1u);
  // Windows sets bits 30 and 31 in the lParam of a key-up. They lie above the scan code and must
  // not change which state byte is cleared.
  EXPECT_EQ(call_handler(kWndOnKeyUp, 0x105, 0x12, key_lparam(1, 0x38) | 0xC0000000u), 0u);
  EXPECT_EQ(guest_r8(kKeyStateTable + 0x38), 0u);
  // The last scan code outlives the key-up, because it belongs to the latest key-down and the
  // character handler reads it from there.
  EXPECT_EQ(guest_r32(kWndLastScan), 0x38u);
}

TEST_F(WndHandlerTest, AltWithTheBreakKeyWritesTheDebuggerLineAndBreaks) {
  // Scan 0x58 matches kWndBreakScan, but with the state byte for scan 0x38 still zero the key is
  // an ordinary one.
  call_handler(kWndOnKeyDown, 0x100, 0x7B, key_lparam(1, 0x58));
  EXPECT_TRUE(api_calls("DebugBreak").empty());
  // Marks Alt as held, as a key-down with scan 0x38 would have done.
  guest_w8(kKeyStateTable + 0x38, 1);
  call_handler(kWndOnKeyDown, 0x104, 0x7B, key_lparam(1, 0x58));
  ASSERT_EQ(api_calls("OutputDebugStringA").size(), 1u);
  EXPECT_EQ(api_calls("OutputDebugStringA")[0][0], kWndBreakText);
  EXPECT_EQ(api_calls("DebugBreak").size(), 1u);
}

TEST_F(WndHandlerTest, CharQueuesTheCharacterWithTheLastKeyDownsScan) {
  call_handler(kWndOnKeyDown, 0x100, 'A', key_lparam(1, 0x1E));
  // Repeat count 2 makes two equal entries. Each is built from the character 0x61 in bits 16 to
  // 23, the scan 0x1E in bits 8 to 15 and 1 in the low byte: 0x00611E01.
  EXPECT_EQ(call_handler(kWndOnChar, 0x102, 'a', key_lparam(2, 0x1E, 1)), 1u);
  EXPECT_EQ(ring_count(), 2u);
  EXPECT_EQ(entry(0), 0x00611E01u);
  EXPECT_EQ(entry(1), 0x00611E01u);
  // In raw mode the key-down has already queued the key, so the character is swallowed: the answer
  // is still 1 and the ring does not grow.
  guest_w32(kKeyRawMode, 1);
  EXPECT_EQ(call_handler(kWndOnChar, 0x102, 'b', key_lparam(1, 0x30)), 1u);
  EXPECT_EQ(ring_count(), 2u);
}

TEST_F(WndHandlerTest, CharRepeatOfAHundredQueuesAtMostTheCapacity) {
  // No key-down comes first here, so the scan code for the entries is set by hand.
  guest_w32(kWndLastScan, 0x1E);
  call_handler(kWndOnChar, 0x102, 'a', key_lparam(100, 0x1E));
  EXPECT_EQ(put_key_count(), 32u);
  EXPECT_EQ(ring_count(), 31u);
}

// expected holds the first four stack words of the mouse_set_state call, in the order they are
// passed.
struct MouseCase {
  uint32_t handler, message, wparam, lparam;
  std::vector<uint32_t> expected;  // x, y, buttons, notify
};

TEST_F(WndHandlerTest, MouseMessagesPassUnsignedHalvesAndButtonBits) {
  // x is the low half of lParam and y the high half, both without sign extension, so -5 arrives as
  // 0xFFFB. The wParam bits 0x01, 0x02 and 0x10 for left, right and middle become 1, 2 and 4;
  // Shift (4) and Control (8) are dropped, which turns 0x1F into 7 and 0x12 into 6. Only the
  // button-down cases pass notify as 1.
  const MouseCase cases[] = {
      {kWndOnButtonDown, 0x201, 0x01, 0x00640032, {0x32, 0x64, 1, 1}},
      {kWndOnButtonDown, 0x204, 0x02, 0x00000000, {0, 0, 2, 1}},
      {kWndOnButtonDown, 0x207, 0x10, 0x01E0027F, {0x27F, 0x1E0, 4, 1}},
      {kWndOnButtonDown, 0x201, 0x1F, 0xFFF6FFFB, {0xFFFB, 0xFFF6, 7, 1}},  // (-5, -10)
      {kWndOnMouseUpMove, 0x202, 0x00, 0x00050006, {6, 5, 0, 0}},
      {kWndOnMouseUpMove, 0x200, 0x12, 0x80000001, {1, 0x8000, 6, 0}},
  };
  for (const MouseCase& k : cases) {
    // Cleared for each case so that the count of one below speaks for this message alone.
    mouse_set_state->calls.clear();
    EXPECT_EQ(call_handler(k.handler, k.message, k.wparam, k.lparam), 0u);
    ASSERT_EQ(mouse_set_state->calls.size(), 1u) << k.message;
    std::vector<uint32_t> got(mouse_set_state->calls[0].stack.begin(), mouse_set_state->calls[0].stack.begin() + 4);
    EXPECT_EQ(got, k.expected) << std::hex << k.message << " " << k.lparam;
  }
}

TEST_F(WndHandlerTest, ActivationStoresTheFlagAsksForReopenInFullScreenAndCallsTheHook) {
  call_routine(kWndSetActivationHook, {kSoundActivationHook});
  guest_w8(kObject + kDisplayFullScreen, 1);
  guest_w32(kWndRedrawCounter, 10);
  EXPECT_EQ(call_handler(kWndOnActivateApp, 0x1C, 1, 0), 0u);
  EXPECT_EQ(guest_r32(kWndAppActive), 1u);
  EXPECT_EQ(guest_r8(kObject + kDisplayReopen), 1u);
  EXPECT_EQ(guest_r32(kWndRedrawCounter), 11u);
  // Put back to zero by hand, so the check below can tell whether losing activation sets it again.
  // It must not, and the redraw counter stays at 11 as well.
  guest_w8(kObject + kDisplayReopen, 0);
  EXPECT_EQ(call_handler(kWndOnActivateApp, 0x1C, 0, 0), 0u);
  EXPECT_EQ(guest_r32(kWndAppActive), 0u);
  EXPECT_EQ(guest_r8(kObject + kDisplayReopen), 0u);
  EXPECT_EQ(guest_r32(kWndRedrawCounter), 11u);
  ASSERT_EQ(activation_hook->calls.size(), 2u);
  EXPECT_EQ(activation_hook->calls[0].stack[0], 1u);
  EXPECT_EQ(activation_hook->calls[1].stack[0], 0u);
  // The recorded return address is the entry address of the calling routine, which shows the hook
  // was called from the activation handler.
  EXPECT_EQ(activation_hook->calls[0].return_address, kWndOnActivateApp);
}

TEST_F(WndHandlerTest, ActivationInAWindowAsksForNoReopenAndNoHookIsCalledWhenNoneIsSet) {
  guest_w32(kWndRedrawCounter, 3);
  // The full-screen byte is not set, so neither the reopen flag nor the redraw counter moves. The
  // hook word is zero here and must be skipped, not called as an address.
  call_handler(kWndOnActivateApp, 0x1C, 1, 0);
  EXPECT_EQ(guest_r8(kObject + kDisplayReopen), 0u);
  EXPECT_EQ(guest_r32(kWndRedrawCounter), 3u);
  EXPECT_TRUE(activation_hook->calls.empty());
}

TEST_F(WndHandlerTest, SetActivationHookStoresAndAnswersTheRoutine) {
  EXPECT_EQ(call_routine(kWndSetActivationHook, {kSoundActivationHook}), kSoundActivationHook);
  EXPECT_EQ(guest_r32(kWndActivationHook), kSoundActivationHook);
  // The answer is the value just stored, not the one it replaces: passing 0 gives 0 although the
  // sound hook was installed before. Zero is also how a hook is removed.
  EXPECT_EQ(call_routine(kWndSetActivationHook, {0}), 0u);
  EXPECT_EQ(guest_r32(kWndActivationHook), 0u);
}

TEST_F(WndHandlerTest, SizeAndMoveTrackTheClientCornerOfAWindowOnly) {
  // Shifts the point in guest memory by (100, 50), so a client corner of (0, 0) comes out as (100,
  // 50) and a skipped conversion would show.
  api("ClientToScreen").fn = [](uint32_t args) {
    uint32_t p = emu_arg(args, 1);
    guest_w32(p, guest_r32(p) + 100);
    guest_w32(p + 4, guest_r32(p + 4) + 50);
    return 1u;
  };
  // Captured by reference below, which lets the test minimize and restore the window between
  // calls.
  uint32_t iconic = 0;
  api("IsIconic").fn = [&iconic](uint32_t) { return iconic; };
  guest_w32(kWndRedrawCounter, 0);
  EXPECT_EQ(call_handler(kWndOnSizeMove, 0x05, 0, 0x01E00280), 0u);
  EXPECT_EQ(guest_r32(kObject + kDisplayClientX), 100u);
  EXPECT_EQ(guest_r32(kObject + kDisplayClientY), 50u);
  ASSERT_EQ(api_calls("GetClientRect").size(), 1u);
  EXPECT_EQ(api_calls("GetClientRect")[0][0], kWindow);
  // Both calls get the same address: the left and top words of the client rectangle are converted
  // in place as a point.
  EXPECT_EQ(api_calls("ClientToScreen")[0][1], api_calls("GetClientRect")[0][1]);

  // A marker that a recalculation would overwrite with 100. It has to survive the move of a
  // minimized window and the one in full screen.
  guest_w32(kObject + kDisplayClientX, 7);
  iconic = 1;
  call_handler(kWndOnSizeMove, 0x03, 0, 0);
  EXPECT_EQ(guest_r32(kObject + kDisplayClientX), 7u);
  iconic = 0;
  guest_w8(kObject + kDisplayFullScreen, 1);
  call_handler(kWndOnSizeMove, 0x03, 0, 0);
  EXPECT_EQ(guest_r32(kObject + kDisplayClientX), 7u);
  EXPECT_EQ(api_calls("GetClientRect").size(), 1u);
  // The counter rises for each of the three messages, also for the two that leave the corner
  // alone.
  EXPECT_EQ(guest_r32(kWndRedrawCounter), 3u);
}

TEST_F(WndHandlerTest, PaintValidatesWritesOneAndCountsARedraw) {
  guest_w32(kWndRedrawCounter, 5);
  // The answer 1 means handled and keeps the default procedure out; result_word is the separate
  // value meant for Windows.
  EXPECT_EQ(call_handler(kWndOnPaint, 0x0F, 0, 0), 1u);
  EXPECT_EQ(result_word, 1u);
  EXPECT_EQ(guest_r32(kWndRedrawCounter), 6u);
  ASSERT_EQ(api_calls("BeginPaint").size(), 1u);
  ASSERT_EQ(api_calls("EndPaint").size(), 1u);
  EXPECT_EQ(api_calls("BeginPaint")[0][0], kWindow);
  // BeginPaint and EndPaint must be paired on the same paint structure. BeginPaint validates the
  // update region, without which Windows would keep sending WM_PAINT.
  EXPECT_EQ(api_calls("EndPaint")[0][1], api_calls("BeginPaint")[0][1]);
}

TEST_F(WndHandlerTest, DestroyClearsTheWindowHandle) {
  // With the handle at zero, a later wnd_post refuses with an invalid handle error. The answer 0
  // still lets the default procedure see the message.
  EXPECT_EQ(call_handler(kWndOnDestroy, 0x02, 0, 0), 0u);
  EXPECT_EQ(guest_r32(kObject + kDisplayWindow), 0u);
}

TEST_F(WndHandlerTest, ReactivationRunsTheDisplayOnlyWhenNotYetDone) {
  EXPECT_EQ(call_handler(kWndOnReactivate, kWndMsgReactivate, 0, 0), 1u);
  EXPECT_EQ(disp_reactivate->calls.size(), 1u);
  EXPECT_EQ(guest_r32(kWndReactivateDone), 1u);
  // The done flag is already 1, so the display is left alone, but the message still counts as
  // handled.
  EXPECT_EQ(call_handler(kWndOnReactivate, kWndMsgReactivate, 0, 0), 1u);
  EXPECT_EQ(disp_reactivate->calls.size(), 1u);
}

TEST_F(WndHandlerTest, HandlersKeepTheCallersRegisters) {
  const uint32_t handlers[] = {kWndOnReactivate, kWndOnActivateApp, kWndOnDestroy,  kWndOnSizeMove,
                               kWndOnChar,       kWndOnKeyDown,     kWndOnKeyUp,    kWndOnButtonDown,
                               kWndOnMouseUpMove, kWndOnPaint};
  // The handlers share one guest state and run in list order. kWndOnDestroy is third and clears
  // the window handle, so those after it run without a window.
  for (uint32_t h : handlers) {
    cpu.esi = 0x5E5E;
    cpu.edi = 0xD1D1;
    cpu.ebp = 0xB0B0;
    call_handler(h, 0, 0x1B, 0x00010001);
    // ebx carries wParam into a handler, which is why the value expected back is the 0x1B passed
    // to call_handler.
    EXPECT_EQ(cpu.ebx, 0x1Bu) << std::hex << h;
    EXPECT_EQ(cpu.esi, 0x5E5Eu) << std::hex << h;
    EXPECT_EQ(cpu.edi, 0xD1D1u) << std::hex << h;
    EXPECT_EQ(cpu.ebp, 0xB0B0u) << std::hex << h;
  }
}

// formats lists the expected format string addresses in call order; an empty list means the
// handler writes no trace line.
struct TraceCase {
  uint32_t handler, message, wparam;
  std::vector<uint32_t> formats;
};

TEST_F(WndHandlerTest, EachHandlerWritesItsTraceLineOnlyWhileTheSwitchIsOn) {
  const TraceCase cases[] = {
      {kWndOnActivateApp, 0x1C, 1, {kWndTraceActivate}}, {kWndOnDestroy, 0x02, 0, {kWndTraceDestroy}},
      {kWndOnSizeMove, 0x05, 0, {kWndTraceSizeMove}},    {kWndOnPaint, 0x0F, 0, {kWndTracePaint}},
      {kWndOnChar, 0x102, 'a', {kWndTraceChar}},          {kWndOnKeyDown, 0x100, 0x1B, {kWndTraceKeyQueued}},
      {kWndOnKeyDown, 0x100, 'A', {kWndTraceKeyNotQueued}}, {kWndOnKeyUp, 0x101, 0, {kWndTraceKeyUp}},
      {kWndOnButtonDown, 0x201, 1, {kWndTraceButtonDown}}, {kWndOnMouseUpMove, 0x200, 0, {kWndTraceMouseUpMove}},
      {kWndOnReactivate, kWndMsgReactivate, 0, {}},
  };
  // A first round with the switch off must print nothing. It also leaves its marks for the second
  // round: the window handle is cleared and the reactivation is already done.
  for (const TraceCase& k : cases) call_handler(k.handler, k.message, k.wparam, key_lparam(1, 0x10));
  EXPECT_TRUE(text_printf->calls.empty());
  guest_w32(kWndTraceSwitch, 1);
  for (const TraceCase& k : cases) {
    text_printf->calls.clear();
    call_handler(k.handler, k.message, k.wparam, key_lparam(1, 0x10));
    std::vector<uint32_t> got;
    // The first stack word of a text_printf call is the format. Key-down has two of them, chosen
    // by whether the key was queued.
    for (const FakeCall& call : text_printf->calls) got.push_back(call.stack[0]);
    EXPECT_EQ(got, k.formats) << std::hex << k.handler;
  }
  text_printf->calls.clear();
  call_handler(kWndOnActivateApp, 0x1C, 0, 0);
  ASSERT_EQ(text_printf->calls.size(), 1u);
  EXPECT_EQ(text_printf->calls[0].stack[1], kWndTextInactive);
  text_printf->calls.clear();
  call_handler(kWndOnActivateApp, 0x1C, 1, 0);
  EXPECT_EQ(text_printf->calls[0].stack[1], kWndTextActive);
}

// ---- wnd_post, wnd_set_cursor_pos ----

TEST_F(WndHandlerTest, PostWithoutAWindowRecordsInvalidHandle) {
  guest_w32(kObject + kDisplayWindow, 0);
  EXPECT_EQ(call_routine(kWndPost, {0x83FF, 2, 3, 0}), 0u);
  // 6 is the Windows error ERROR_INVALID_HANDLE, recorded without asking the system.
  EXPECT_EQ(guest_r32(kDiagErrorWord), 6u);
  EXPECT_TRUE(api_calls("PostMessageA").empty());
}

TEST_F(WndHandlerTest, PostPassesMessageWParamLParamInWindowsOrder) {
  // A stale error is planted to show that a successful post resets the word to zero.
  guest_w32(kDiagErrorWord, 99);
  // wnd_post takes message, lParam, wParam and the notify flag, with the two parameters the other
  // way round from Windows. 0x22 therefore ends up as lParam and 0x11 as wParam.
  EXPECT_EQ(call_routine(kWndPost, {0x83FF, 0x22, 0x11, 0}), 1u);
  ASSERT_EQ(api_calls("PostMessageA").size(), 1u);
  EXPECT_EQ(api_calls("PostMessageA")[0], (std::vector<uint32_t>{kWindow, 0x83FF, 0x11, 0x22}));
  GuestMessage m{};
  ASSERT_TRUE(emu_message_queue_take(&m));
  EXPECT_EQ(m.message, 0x83FFu);
  EXPECT_EQ(m.wparam, 0x11u);
  EXPECT_EQ(m.lparam, 0x22u);
  EXPECT_EQ(guest_r32(kDiagErrorWord), 0u);
}

TEST_F(WndHandlerTest, AFailedPostTakesTheOsErrorAndAnswersZero) {
  api("PostMessageA").fn = [](uint32_t) { return 0u; };
  // 1400 is ERROR_INVALID_WINDOW_HANDLE. It must reach the error word through diag_take_os_error,
  // unlike the fixed 6 used when there is no window.
  os_error = 1400;
  EXPECT_EQ(call_routine(kWndPost, {0, 0, 0, 0}), 0u);
  EXPECT_EQ(diag_take_os_error->calls.size(), 1u);
  EXPECT_EQ(guest_r32(kDiagErrorWord), 1400u);
}

TEST_F(WndHandlerTest, PostWithTheNotifyFlagSendsANotifyMessage) {
  // A nonzero fourth argument picks SendNotifyMessageA over PostMessageA, with the same swap of
  // the two parameters.
  EXPECT_EQ(call_routine(kWndPost, {0x10, 1, 2, 1}), 1u);
  EXPECT_TRUE(api_calls("PostMessageA").empty());
  ASSERT_EQ(api_calls("SendNotifyMessageA").size(), 1u);
  EXPECT_EQ(api_calls("SendNotifyMessageA")[0], (std::vector<uint32_t>{kWindow, 0x10, 2, 1}));
}

TEST_F(WndHandlerTest, CursorPositionIsConvertedToTheScreenWhenTheConversionWorks) {
  uint32_t converts = 1;
  // Moves the point even when it reports failure. The second call must then still use the caller's
  // own (5, 6), not (13, 36), while the first gives 100 + 8 and 200 + 30.
  api("ClientToScreen").fn = [&converts](uint32_t args) {
    uint32_t p = emu_arg(args, 1);
    guest_w32(p, guest_r32(p) + 8);
    guest_w32(p + 4, guest_r32(p + 4) + 30);
    return converts;
  };
  call_routine(kWndSetCursorPos, {kObject, 100, 200});
  converts = 0;
  // Full screen is what changes the ShowCursor argument from 1 to 0 in the second call.
  guest_w8(kObject + kDisplayFullScreen, 1);
  call_routine(kWndSetCursorPos, {kObject, 5, 6});
  ASSERT_EQ(api_calls("SetCursorPos").size(), 2u);
  EXPECT_EQ(api_calls("SetCursorPos")[0][0], 108u);
  EXPECT_EQ(api_calls("SetCursorPos")[0][1], 230u);
  EXPECT_EQ(api_calls("SetCursorPos")[1][0], 5u);
  EXPECT_EQ(api_calls("SetCursorPos")[1][1], 6u);
  EXPECT_EQ(api_calls("ClientToScreen")[0][0], kWindow);
  ASSERT_EQ(api_calls("SetCursor").size(), 2u);
  EXPECT_EQ(api_calls("SetCursor")[0][0], 0u);
  ASSERT_EQ(api_calls("ShowCursor").size(), 2u);
  EXPECT_EQ(api_calls("ShowCursor")[0][0], 1u);
  EXPECT_EQ(api_calls("ShowCursor")[1][0], 0u);
}
}  // namespace
