// The game window: start and shut-down, the window thread and its message loop, the window
// procedure with its handler table, posting, the activation hook and the cursor placer.
#include "game/lib/sys/sys_wnd.h"

#include "game/lib/crt/crt_text.h"
#include "game/lib/sys/sys_keyring.h"
#include "host/runtime/import_slots.h"
#include "game/lib/sys/sys_wnd_neighbours.h"
#include "host/runtime/guest_memory.h"
#include "host/runtime/log.h"
#include "host/runtime/routine.h"
#include "host/runtime/scheduler.h"

namespace {
constexpr uint32_t kWmNull = 0;
constexpr uint32_t kKeyRingStartCapacity = 32;
constexpr uint32_t kWindowThreadLevel = 1;
constexpr uint32_t kIconAndArrow = 0x7F00;  // IDI_APPLICATION, IDC_ARROW
constexpr uint32_t kBlackBrush = 4;
constexpr uint32_t kClassStyle = 3;         // CS_VREDRAW | CS_HREDRAW
constexpr uint32_t kStyleFullScreen = 0x90080000;
constexpr uint32_t kExStyleFullScreen = 0x40008;
constexpr uint32_t kStyleWindowed = 0x10C60000;
constexpr uint32_t kExStyleWindowed = 0x40000;
constexpr uint32_t kErrorInvalidHandle = 6;
constexpr uint32_t kMsgRecordBytes = 28;

// The eighteen messages and their handlers, in the order they are registered.
struct HandlerRow {
  uint32_t message;
  uint32_t handler;
};
constexpr HandlerRow kLibraryHandlers[] = {
    {0x1C, kWndOnActivateApp},   {0x05, kWndOnSizeMove},      {0x03, kWndOnSizeMove},
    {0x02, kWndOnDestroy},       {0x0F, kWndOnPaint},         {0x102, kWndOnChar},
    {0x100, kWndOnKeyDown},      {0x104, kWndOnKeyDown},      {0x101, kWndOnKeyUp},
    {0x105, kWndOnKeyUp},        {0x201, kWndOnButtonDown},   {0x207, kWndOnButtonDown},
    {0x204, kWndOnButtonDown},   {0x202, kWndOnMouseUpMove},  {0x208, kWndOnMouseUpMove},
    {0x205, kWndOnMouseUpMove},  {0x200, kWndOnMouseUpMove},  {kWndMsgReactivate, kWndOnReactivate},
};

// What the host knows of the window thread: whether one was started and has not ended, whether it
// is still in its start-up (before its message loop), and which guest thread it is.
struct WndHostState {
  bool running = false;
  bool starting = false;
  // 0 until the thread has run its first lines and stored its own handle, so 0 with running set
  // means created but not yet scheduled.
  uint32_t thread_handle = 0;
};
WndHostState g_state;

// A handle that no longer resolves to a guest thread counts as ended, the same as a thread that
// has exited, so waits on this cannot hang on a thread that is gone.
bool window_thread_alive() {
  if (!g_state.running) return false;
  if (g_state.thread_handle == 0) return true;  // created, not yet run
  GuestThread* t = guest_thread_by_handle(g_state.thread_handle);
  return t && !guest_thread_exited(t);
}

// Guards the waits in wnd_shutdown and wnd_start: only the window thread can destroy its window,
// so it must not wait for that itself. False while no handle has been stored.
bool on_window_thread() {
  GuestThread* current = guest_current_thread();
  return g_state.thread_handle != 0 && current && guest_thread_handle(current) == g_state.thread_handle;
}

// 0 means no window. Other threads poll this word to learn that the window thread has finished
// with its window.
uint32_t display_window() { return guest_r32(kDisplayObject + kDisplayWindow); }

void lock_input(GuestCpuState& c, uint32_t ret) { call_args(c, kThreadLockMutex, ret, {guest_r32(kInputMutex)}); }
void unlock_input(GuestCpuState& c, uint32_t ret) { call_args(c, kThreadUnlockMutex, ret, {guest_r32(kInputMutex)}); }
void sleep_ms(GuestCpuState& c, uint32_t ret, uint32_t ms) { call_args(c, kThreadSleepMs, ret, {ms}); }

// Does nothing once a handle is stored, so handlers can be registered before wnd_start has run and
// the later calls keep the same mutex.
void create_input_mutex(GuestCpuState& c, uint32_t ret) {
  if (guest_r32(kInputMutex) != 0) return;
  call(c, kThreadCreateMutex, ret);
  guest_w32(kInputMutex, c.eax);
}

// diag_fatal with `message` and the error word as its one value.
void fatal_with_error(GuestCpuState& c, uint32_t ret, uint32_t message) {
  uint32_t error = call_args(c, kDiagLastError, ret, {0});
  call_args(c, kDiagFatal, ret, {message, error});
}

// Binary search of the handler table for `message`; the key lives on the guest stack.
uint32_t handler_find(GuestCpuState& c, uint32_t message) {
  uint32_t count = guest_r32(kWndHandlerCount);
  if (count > kWndHandlerCapacity) count = kWndHandlerCapacity;
  GuestFrame key(c, kWndHandlerEntryBytes);
  guest_w32(key.at(0), message);
  guest_w32(key.at(4), 0);
  return crt_bsearch(c, key.at(0), kWndHandlerTable, count, kWndHandlerEntryBytes, kWndCompareEntries);
}
}  // namespace

void wnd_host_state_reset() { g_state = WndHostState{}; }

// The difference is meant to be read as signed: for ids 0x05 and 0x1C it is 0xFFFFFFE9, that is
// -23, so the first sorts lower. This holds as long as two ids differ by less than 0x80000000.
void wnd_compare_entries(GuestCpuState& c) {
  c.eax = guest_r32(c.eax) - guest_r32(c.edx);
  ret(c);
}

void wnd_register_handler(GuestCpuState& c) {
  KeepRegisters keep(c);
  uint32_t message = arg<0>(c);
  uint32_t handler = arg<1>(c);
  create_input_mutex(c, kWndRegisterHandler);
  // wnd_start registers its handlers while it already holds this mutex, so the lock has to nest
  // within one thread.
  lock_input(c, kWndRegisterHandler);
  uint32_t result = 1;
  if (handler_find(c, message) == 0) {
    uint32_t count = guest_r32(kWndHandlerCount);
    // Reached only for a new id: a null handler or a full table of 128 entries gives 0 and leaves
    // the table as it was. For an id already present the result is 1, whatever handler was passed.
    if (handler == 0 || count >= kWndHandlerCapacity) {
      result = 0;
    } else {
      uint32_t entry = kWndHandlerTable + count * kWndHandlerEntryBytes;
      guest_w32(entry, message);
      guest_w32(entry + 4, handler);
      guest_w32(kWndHandlerCount, count + 1);
      // The entry was appended at the end; sorting at once keeps the table fit for the binary
      // search in handler_find.
      crt_qsort(c, kWndHandlerTable, count + 1, kWndHandlerEntryBytes, kWndCompareEntries);
    }
  }
  // An id already present keeps the handler it has.
  unlock_input(c, kWndRegisterHandler);
  c.eax = result;
  ret(c);
}

void wnd_set_activation_hook(GuestCpuState& c) {
  uint32_t routine = arg<0>(c);
  guest_w32(kWndActivationHook, routine);
  ret_eax(c, routine);
}

void wnd_set_cursor_pos(GuestCpuState& c) {
  KeepRegisters keep(c);
  uint32_t object = arg<0>(c);
  uint32_t x = arg<1>(c);
  uint32_t y = arg<2>(c);
  {
    GuestFrame point(c, 8);
    guest_w32(point.at(0), x);
    guest_w32(point.at(4), y);
    // The point is taken as client coordinates. If the conversion fails, x and y stay unchanged
    // and are used as screen coordinates.
    if (guest_import_call(c, "ClientToScreen", kWndSetCursorPos, {guest_r32(object + kDisplayWindow), point.at(0)}) != 0) {
      x = guest_r32(point.at(0));
      y = guest_r32(point.at(4));
    }
  }
  guest_import_call(c, "SetCursorPos", kWndSetCursorPos, {x, y});
  guest_import_call(c, "SetCursor", kWndSetCursorPos, {0});
  guest_import_call(c, "ShowCursor", kWndSetCursorPos, {guest_r8(object + kDisplayFullScreen) == 0 ? 1u : 0u});
  ret(c);
}

void wnd_post(GuestCpuState& c) {
  KeepRegisters keep(c);
  // The second argument is lParam and the third wParam, the reverse of the Win32 order; they are
  // swapped back in the call below.
  uint32_t message = arg<0>(c);
  uint32_t lparam = arg<1>(c);
  uint32_t wparam = arg<2>(c);
  uint32_t notify = arg<3>(c);
  // The result is read back from the error word at the end, so an error left by earlier work must
  // be cleared first or a good post would report 0.
  call_args(c, kDiagSetError, kWndPost, {0});
  uint32_t window = display_window();
  if (window == 0) {
    call_args(c, kDiagSetError, kWndPost, {kErrorInvalidHandle});
  } else {
    const char* how = notify == 0 ? "PostMessageA" : "SendNotifyMessageA";
    if (guest_import_call(c, how, kWndPost, {window, message, wparam, lparam}) == 0) call(c, kDiagTakeOsError, kWndPost);
  }
  c.eax = call_args(c, kDiagLastError, kWndPost, {0}) == 0 ? 1 : 0;
  ret(c);
}

void wnd_shutdown(GuestCpuState& c) {
  KeepRegisters keep(c);
  if (guest_r32(kWndExists) != 0) {
    // Clear the flag before posting. The empty message only wakes GetMessageA; the loop then tests
    // the flag, and if it still read 1 the thread would go back to sleep with the window open.
    guest_w32(kWndExists, 0);
    call_args(c, kWndPost, kWndShutdown, {kWmNull, 0, 0, 0});
    // On the window thread itself (a fatal error inside a handler) the loop destroys the window
    // once this returns; waiting here would never end.
    if (!on_window_thread()) {
      while (display_window() != 0) {
        sleep_ms(c, kWndShutdown, 0);
        guest_loop_tick();
      }
    }
  }
  ret(c);
}

void wnd_start(GuestCpuState& c) {
  KeepRegisters keep(c);
  uint32_t width = arg<0>(c);
  uint32_t height = arg<1>(c);
  // Only the low byte counts, matching the byte kept in the display object: 0x100 asks for a
  // window, 0x101 for full screen.
  uint32_t full_screen = arg<2>(c) & 0xFF;
  constexpr uint32_t r = kWndStart;
  const uint32_t object = kDisplayObject;

  // With a window already up, the same mode only re-activates it and returns -1, ignoring width
  // and height. A different mode takes the old window down and falls through to build a new one.
  if (guest_r32(kWndExists) != 0) {
    if (full_screen != guest_r8(object + kDisplayFullScreen)) {
      if (on_window_thread()) host_fatal("window: mode change asked for on the window thread");
      guest_w32(kWndExists, 0);
      call_args(c, kWndPost, r, {kWmNull, 0, 0, 0});
      while (display_window() != 0) {
        sleep_ms(c, r, 0);
        guest_loop_tick();
      }
    } else {
      // Zero the word before posting; done afterwards, it could wipe out the handler's answer and
      // leave the wait below running.
      guest_w32(kWndReactivateDone, 0);
      call_args(c, kWndPost, r, {kWndMsgReactivate, 0, 0, 0});
      // The window thread runs the message; it cannot while it waits here itself, and a window
      // that went away never will.
      while (!on_window_thread() && guest_r32(kWndReactivateDone) == 0 && display_window() != 0) {
        sleep_ms(c, r, 1);
        guest_loop_tick();
      }
      c.eax = 0xFFFFFFFF;
      ret(c);
      return;
    }
  }

  // A window thread whose window went (after a mode change, wnd_shutdown or quit) may still be on
  // its way out; it must have ended before the next one starts, or its end would clear the new
  // window's flag while both pump the queue.
  while (!on_window_thread() && window_thread_alive()) {
    sleep_ms(c, r, 0);
    guest_loop_tick();
  }

  create_input_mutex(c, r);
  // Held until after the thread is created. The window thread takes the same mutex before it
  // re-activates the display, so it cannot finish its start-up before the hand-over below.
  lock_input(c, r);
  guest_w32(kWndModuleHandle, guest_import_call(c, "GetModuleHandleA", r, {0}));

  // The flag is set only after the class is registered, so a start that failed there tries again
  // next time, while later starts skip the whole block.
  if (guest_r32(kWndFirstStartDone) == 0) {
    uint32_t module = guest_r32(kWndModuleHandle);
    uint32_t atom;
    {
      GuestFrame wc(c, 40);  // WNDCLASSA
      uint32_t icon = guest_import_call(c, "LoadIconA", r, {module, kIconAndArrow});
      uint32_t cursor = guest_import_call(c, "LoadCursorA", r, {0, kIconAndArrow});
      uint32_t brush = guest_import_call(c, "GetStockObject", r, {kBlackBrush});
      const uint32_t fields[10] = {kClassStyle, kWndProc, 0,     0,           module,
                                   icon,        cursor,   brush, kWndClassName, kWndClassName};
      for (uint32_t i = 0; i < 10; ++i) guest_w32(wc.at(4 * i), fields[i]);
      atom = guest_import_call(c, "RegisterClassA", r, {wc.at(0)});
    }
    // RegisterClassA returns a 16-bit atom, so only the low half of eax says whether it worked.
    if ((atom & 0xFFFF) == 0) {
      call(c, kDiagTakeOsError, r);
      fatal_with_error(c, r, kWndMsgClassFailed);
      unlock_input(c, r);  // not left held for the window thread of a later start
      c.eax = 0;
      ret(c);
      return;
    }
    guest_w32(kKeyRingRead, 0);
    guest_w32(kKeyRingWrite, 0);
    guest_w32(kKeyRingCapacity, kKeyRingStartCapacity);
    create_input_mutex(c, r);
    guest_w32(kWndFirstStartDone, 1);
    // Each call sorts the table again, so the order of the rows does not matter. An id that was
    // registered before the first start keeps its earlier handler.
    for (const HandlerRow& row : kLibraryHandlers) {
      call_args(c, kWndRegisterHandler, r, {row.message, row.handler});
      guest_loop_tick();
    }
  }

  guest_w32(kWndAppActive, 1);
  // These two words carry the wanted client size to the window thread, which later overwrites them
  // with the screen position of the client area.
  guest_w32(object + kDisplayClientX, width);
  guest_w32(object + kDisplayClientY, height);
  guest_w32(object + kDisplayWindow, 0);
  guest_w8(object + kDisplayFullScreen, static_cast<uint8_t>(full_screen));
  call_args(c, kDiagSetError, r, {0});

  // Set before the thread exists: the thread stores its handle here as soon as it runs, and a
  // later assignment would erase it. Until then window_thread_alive already answers true.
  g_state = WndHostState{true, true, 0};
  uint32_t created = call_args(c, kThreadCreate, r,
                               {kWndThread, 0, kWindowThreadLevel, 0xFFFFFFFF, object + kDisplayThreadRecord});
  if (created == 0) {
    // With starting cleared, the hand-over loop below ends after one pass instead of waiting for a
    // thread that was never made.
    g_state = WndHostState{};
    fatal_with_error(c, r, kWndMsgThreadFailed);
  }

  // Hand-over: the window thread holds the input mutex while the display re-activates; wait until
  // it has finished its start-up (or ended) before looking at the window handle.
  unlock_input(c, r);
  sleep_ms(c, r, 1);
  do {
    lock_input(c, r);
    unlock_input(c, r);
    sleep_ms(c, r, 1);
    guest_loop_tick();
  } while (g_state.starting && window_thread_alive());

  // The handle is 0 here when CreateWindowExA failed or when the window thread destroyed the
  // window because re-activation returned 0.
  if (display_window() == 0) fatal_with_error(c, r, kWndMsgNoWindow);
  c.eax = created;
  ret(c);
}

void wnd_thread(GuestCpuState& c) {
  KeepRegisters keep(c);
  constexpr uint32_t r = kWndThread;
  const uint32_t object = kDisplayObject;
  GuestThread* self = guest_current_thread();
  const uint32_t own_handle = self ? guest_thread_handle(self) : 0;
  g_state.thread_handle = own_handle;
  g_state.running = true;

  // One block of 60 bytes: the outer rectangle at 0, the client rectangle at 16 and the message
  // record at 32.
  GuestFrame frame(c, 16 + 16 + kMsgRecordBytes);
  const uint32_t rect = frame.at(0);
  const uint32_t client = frame.at(16);
  const uint32_t msg = frame.at(32);

  for (uint32_t i = 0; i < 16; i += 4) guest_w32(rect + i, guest_r32(kWndZeroRect + i));
  guest_w32(rect + 8, guest_r32(object + kDisplayClientX));
  guest_w32(rect + 12, guest_r32(object + kDisplayClientY));

  bool full_screen = guest_r8(object + kDisplayFullScreen) != 0;
  uint32_t style = full_screen ? kStyleFullScreen : kStyleWindowed;
  uint32_t ex_style = full_screen ? kExStyleFullScreen : kExStyleWindowed;
  if (guest_import_call(c, "AdjustWindowRect", r, {rect, style, 0}) == 0) call(c, kDiagTakeOsError, r);

  // AdjustWindowRect grows the rectangle outwards, so left and top may be negative; the unsigned
  // difference still comes out right. With left -4 and right 644, w is 648.
  uint32_t w = guest_r32(rect + 8) - guest_r32(rect);
  uint32_t h = guest_r32(rect + 12) - guest_r32(rect + 4);
  // The cast must come before the division so that a window wider than the screen is still
  // centred: 800 - 808 gives -8 and x = -4, where an unsigned division would give 0x7FFFFFFC.
  int32_t x = static_cast<int32_t>(guest_import_call(c, "GetSystemMetrics", r, {0}) - w) / 2;
  int32_t y = static_cast<int32_t>(guest_import_call(c, "GetSystemMetrics", r, {1}) - h) / 2;
  // The window title is the first string of the argument vector.
  uint32_t name = guest_r32(guest_r32(kRtArgumentVector));
  uint32_t window = guest_import_call(c, "CreateWindowExA", r,
                            {ex_style, kWndClassName, name, style, static_cast<uint32_t>(x), static_cast<uint32_t>(y),
                             w, h, 0, 0, guest_r32(kWndModuleHandle), 0});
  if (window != 0) {
    if (full_screen) {
      guest_w32(object + kDisplayClientX, 0);
      guest_w32(object + kDisplayClientY, 0);
    } else {
      guest_import_call(c, "GetClientRect", r, {window, client});
      // The client rectangle starts at 0, 0, so converting its first two words gives the place of
      // the client area on the screen.
      guest_import_call(c, "ClientToScreen", r, {window, client});
      guest_w32(object + kDisplayClientX, guest_r32(client));
      guest_w32(object + kDisplayClientY, guest_r32(client + 4));
    }
    guest_import_call(c, "UpdateWindow", r, {window});
    guest_import_call(c, "SetFocus", r, {window});
    guest_import_call(c, "ShowCursor", r, {full_screen ? 0u : 1u});
  } else {
    call(c, kDiagTakeOsError, r);
  }

  for (uint32_t lock = 0; lock < 3; ++lock) call_args(c, kKeySetLock, r, {lock, 0});

  guest_w32(object + kDisplayWindow, window);
  // Set even if no window was made; if the handle stays 0, the message loop is skipped and the
  // flag is cleared at the end.
  guest_w32(kWndExists, 1);
  guest_w32(kKeyCapsToggle, 0);

  lock_input(c, r);
  call(c, kDispReactivate, r);
  // A failed re-activation leaves no window, so the loop below is not entered and wnd_start
  // reports the missing window.
  if (c.eax == 0) {
    guest_import_call(c, "DestroyWindow", r, {display_window()});
    guest_w32(object + kDisplayWindow, 0);
  }
  unlock_input(c, r);
  // Cleared only now that the window handle is settled, because wnd_start reads the handle as soon
  // as this goes false.
  g_state.starting = false;

  while (display_window() != 0) {
    // GetMessageA returns 0 for WM_QUIT. It may block for long, so it runs without the input
    // mutex; the mutex is held only while the message is handled.
    if (guest_import_call(c, "GetMessageA", r, {msg, 0, 0, 0}) == 0) guest_w32(kWndQuitSeen, 1);
    lock_input(c, r);
    // TranslateMessage is what turns key presses into WM_CHAR, so raw mode gets no character
    // messages from this loop.
    if (guest_r32(kKeyRawMode) == 0) guest_import_call(c, "TranslateMessage", r, {msg});
    guest_import_call(c, "DispatchMessageA", r, {msg});
    unlock_input(c, r);
    // Tested after each message, which is why wnd_shutdown and wnd_start post one after clearing
    // the flag. The handle is read again because dispatching may have changed it.
    if (display_window() != 0 && (guest_r32(kWndExists) == 0 || guest_r32(kWndQuitSeen) != 0)) {
      if (guest_import_call(c, "DestroyWindow", r, {display_window()}) == 0) {
        // If the window cannot be destroyed, the handle is dropped by hand so that this loop and
        // the threads polling the handle can still finish.
        guest_w32(object + kDisplayWindow, 0);
        call(c, kDiagTakeOsError, r);
      }
    }
    guest_loop_tick();
  }

  guest_w32(kWndExists, 0);
  // Reset the state only while it still describes this thread, so that a newer thread's record is
  // left alone.
  if (g_state.thread_handle == own_handle) g_state = WndHostState{};
  c.eax = 0;
  ret(c);
}

void wnd_proc(GuestCpuState& c) {
  KeepRegisters keep(c);
  uint32_t window = arg<0>(c);
  uint32_t message = arg<1>(c);
  uint32_t wparam = arg<2>(c);
  uint32_t lparam = arg<3>(c);
  constexpr uint32_t r = kWndProc;
  // Read once, so the begin and end lines stay paired even if the switch changes while the handler
  // runs.
  bool trace = guest_r32(kWndTraceSwitch) != 0;

  GuestFrame frame(c, 4);
  const uint32_t result = frame.at(0);
  // A handler that takes the message without writing a result makes the procedure return 0.
  guest_w32(result, 0);
  if (trace) {
    call(c, kTickNow, r);
    uint32_t ticks = c.eax;
    call_args(c, kDiagTextPrintf, r, {kWndTraceProcBegin, ticks, message, wparam, lparam});
  }
  bool needs_default = true;
  uint32_t entry = handler_find(c, message);
  if (entry != 0) {
    c.eax = kDisplayObject;
    c.edx = message;
    c.ebx = wparam;
    c.ecx = lparam;
    push(c, result);
    call(c, guest_r32(entry + 4), r);  // the handler removes the result address
    needs_default = c.eax == 0;
  }
  if (trace) call_args(c, kDiagTextPrintf, r, {kWndTraceProcEnd});
  // Runs for messages with no table entry and for those whose handler returned 0 in eax; it
  // replaces anything the handler wrote to the result word.
  if (needs_default) guest_w32(result, guest_import_call(c, "DefWindowProcA", r, {window, message, wparam, lparam}));
  c.eax = guest_r32(result);
  ret(c, 16);
}
