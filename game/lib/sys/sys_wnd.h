#pragma once
// The game's one top-level window: created on a thread of its own, whose message loop dispatches
// every message through a small table of handlers sorted by message id.
//
// Routines take their stack arguments pushed right to left, removed by the caller, and keep ebx,
// esi, edi and ebp, except `wnd_proc` (stdcall, removes 16 bytes), `wnd_compare_entries` (eax and
// edx) and the handlers (eax = display object, edx = message, ebx = wParam, ecx = lParam, one
// stack word: the address of the procedure's result word, which the handler removes; eax non-zero
// when the message needs no default processing).
#include <cstdint>

#include "host/runtime/cpu_state.h"

// Entry points.
constexpr uint32_t kWndStart = 0x49BECC;              // (width, height, full screen) -> -1 or thread_create
constexpr uint32_t kWndShutdown = 0x49C264;           // ()
constexpr uint32_t kWndRegisterHandler = 0x49B3FC;    // (message, handler) -> 1 added or present, else 0
constexpr uint32_t kWndSetActivationHook = 0x49B5E0;  // (routine) -> routine
constexpr uint32_t kWndSetCursorPos = 0x49B5EC;       // (display object, x, y)
constexpr uint32_t kWndPost = 0x49B4E4;               // (message, lParam, wParam, notify) -> 1 when no error
constexpr uint32_t kWndProc = 0x49BB7C;               // window procedure
constexpr uint32_t kWndThread = 0x49BC50;             // the window thread's routine
constexpr uint32_t kWndCompareEntries = 0x49B3F0;     // eax, edx entries -> first id - second id

// The handlers the library installs.
constexpr uint32_t kWndOnReactivate = 0x49B7B0;   // 0x83FF
constexpr uint32_t kWndOnActivateApp = 0x49B7D0;  // WM_ACTIVATEAPP
constexpr uint32_t kWndOnDestroy = 0x49B844;      // WM_DESTROY
constexpr uint32_t kWndOnSizeMove = 0x49B868;     // WM_SIZE, WM_MOVE
constexpr uint32_t kWndOnChar = 0x49B8F0;         // WM_CHAR
constexpr uint32_t kWndOnKeyDown = 0x49B954;      // WM_KEYDOWN, WM_SYSKEYDOWN
constexpr uint32_t kWndOnKeyUp = 0x49BA1C;        // WM_KEYUP, WM_SYSKEYUP
constexpr uint32_t kWndOnButtonDown = 0x49BA48;   // WM_LBUTTONDOWN, WM_MBUTTONDOWN, WM_RBUTTONDOWN
constexpr uint32_t kWndOnMouseUpMove = 0x49BAB0;  // WM_?BUTTONUP, WM_MOUSEMOVE
constexpr uint32_t kWndOnPaint = 0x49BB18;        // WM_PAINT

// The private message that re-runs the display's re-activation on the window thread.
constexpr uint32_t kWndMsgReactivate = 0x83FF;

// Window-layer words (dwords).
constexpr uint32_t kWndTraceSwitch = 0x4F3994;      // non-zero: trace lines (game data)
constexpr uint32_t kWndHandlerCount = 0x4F3998;     // entries in the handler table
constexpr uint32_t kWndExists = 0x4F399C;           // window-exists flag
constexpr uint32_t kWndFirstStartDone = 0x4F39A0;   // class, key ring and handlers set up
constexpr uint32_t kWndReactivateDone = 0x4F39A4;   // set by the 0x83FF handler
constexpr uint32_t kWndBreakScan = 0x4F39A8;        // Alt + this scan code breaks (game data)
constexpr uint32_t kWndModuleHandle = 0x530040;
constexpr uint32_t kWndAppActive = 0x530044;
constexpr uint32_t kWndQuitSeen = 0x530054;
constexpr uint32_t kWndActivationHook = 0x530058;   // routine called with the active flag, or 0
constexpr uint32_t kKeyRawMode = 0x53005C;          // written by key_raw_mode_on/off
constexpr uint32_t kWndLastScan = 0x530060;         // scan code of the last key-down
constexpr uint32_t kInputMutex = 0x4C7AB8;          // handle of the input mutex
constexpr uint32_t kWndRedrawCounter = 0x4C7AC4;

// WndHandlerTable: entries {+0 message id, +4 handler}, sorted by id.
constexpr uint32_t kWndHandlerTable = 0x52FC40;
constexpr uint32_t kWndHandlerEntryBytes = 8;
constexpr uint32_t kWndHandlerCapacity = 128;

// Game data the window layer reads.
constexpr uint32_t kWndZeroRect = 0x49B3E0;   // 16 zero bytes: the initial rectangle
constexpr uint32_t kWndClassName = 0x4B5DAC;  // class (and menu) name
constexpr uint32_t kWndMsgClassFailed = 0x4B5DBC;
constexpr uint32_t kWndMsgThreadFailed = 0x4B5DF4;
constexpr uint32_t kWndMsgNoWindow = 0x4B5E28;
constexpr uint32_t kWndBreakText = 0x4B5D24;  // debugger line before the break
// Trace formats.
constexpr uint32_t kWndTraceProcBegin = 0x4B5D8C;  // (ticks, message, wParam, lParam)
constexpr uint32_t kWndTraceProcEnd = 0x4B5DA8;
constexpr uint32_t kWndTraceActivate = 0x4B5CE0;   // (active or inactive text)
constexpr uint32_t kWndTextActive = 0x4B5CCC;
constexpr uint32_t kWndTextInactive = 0x4B5CD4;
constexpr uint32_t kWndTraceDestroy = 0x4B5CF4;
constexpr uint32_t kWndTraceSizeMove = 0x4B5D08;
constexpr uint32_t kWndTraceChar = 0x4B5D18;
constexpr uint32_t kWndTraceKeyQueued = 0x4B5D34;
constexpr uint32_t kWndTraceKeyNotQueued = 0x4B5D48;
constexpr uint32_t kWndTraceKeyUp = 0x4B5D5C;
constexpr uint32_t kWndTraceButtonDown = 0x4B5D68;
constexpr uint32_t kWndTraceMouseUpMove = 0x4B5D74;
constexpr uint32_t kWndTracePaint = 0x4B5D80;

void wnd_start(GuestCpuState& c);
void wnd_shutdown(GuestCpuState& c);
void wnd_register_handler(GuestCpuState& c);
void wnd_set_activation_hook(GuestCpuState& c);
void wnd_set_cursor_pos(GuestCpuState& c);
void wnd_post(GuestCpuState& c);
void wnd_proc(GuestCpuState& c);
void wnd_thread(GuestCpuState& c);
void wnd_compare_entries(GuestCpuState& c);

void wnd_on_reactivate(GuestCpuState& c);
void wnd_on_activate_app(GuestCpuState& c);
void wnd_on_destroy(GuestCpuState& c);
void wnd_on_size_move(GuestCpuState& c);
void wnd_on_char(GuestCpuState& c);
void wnd_on_key_down(GuestCpuState& c);
void wnd_on_key_up(GuestCpuState& c);
void wnd_on_button_down(GuestCpuState& c);
void wnd_on_mouse_up_move(GuestCpuState& c);
void wnd_on_paint(GuestCpuState& c);

// The host's view of the window thread's life, which the start-up hand-over and the shut-down
// waits use so that they neither give up too early nor wait on themselves. Tests reset it.
void wnd_host_state_reset();
