#pragma once
// Routines and records of other components that the game window and its key ring call or touch.
// Each constant is the guest entry (or data) address of the routine named beside it.
#include <cstdint>

// Library threads, mutexes and sleeps.
constexpr uint32_t kThreadCreate = 0x476820;       // thread_create(routine, stack, level, -1, record)
constexpr uint32_t kThreadCreateMutex = 0x476C68;  // thread_create_mutex() -> handle
constexpr uint32_t kThreadLockMutex = 0x476C78;    // thread_lock_mutex(mutex)
constexpr uint32_t kThreadUnlockMutex = 0x476CFC;  // thread_unlock_mutex(mutex)
constexpr uint32_t kThreadSleepMs = 0x476914;      // thread_sleep_ms(ms)

// Tick counter.
constexpr uint32_t kTickNow = 0x473324;  // tick_now() -> ticks

// Fatal errors, error word, debug text.
constexpr uint32_t kDiagFatal = 0x477A40;        // diag_fatal(format, ...)
constexpr uint32_t kDiagLastError = 0x48F9C0;    // diag_last_error(buffer or 0) -> low 16 bits
constexpr uint32_t kDiagTakeOsError = 0x48F9EC;  // diag_take_os_error() -> GetLastError
constexpr uint32_t kDiagSetError = 0x48FA14;     // diag_set_error(code) -> code
constexpr uint32_t kDiagTextPrintf = 0x48A080;   // diag_text_printf(format, ...)

// Display layer.
constexpr uint32_t kDispReactivate = 0x4774B0;  // disp_reactivate() -> non-zero when ready
// DisplayObject, the display layer's record, and the fields the window layer uses.
constexpr uint32_t kDisplayObject = 0x52CEA8;
constexpr uint32_t kDisplayWindow = 0x450;        // dword: window handle
constexpr uint32_t kDisplayFullScreen = 0x459;    // byte
constexpr uint32_t kDisplayReopen = 0x45D;        // byte: re-activation request
constexpr uint32_t kDisplayClientX = 0x460;       // dword: requested width, then client x
constexpr uint32_t kDisplayClientY = 0x464;       // dword: requested height, then client y
constexpr uint32_t kDisplayThreadRecord = 0x468;  // ThreadRecord of the window thread (20 bytes)

// Keyboard and mouse of the controls.
constexpr uint32_t kKeySetLock = 0x487D48;      // key_set_lock(lock, state)
constexpr uint32_t kKeyTranslate = 0x476EF0;    // key_translate(scan) -> key code
constexpr uint32_t kMouseSetState = 0x4772F8;   // mouse_set_state(x, y, buttons, notify)
constexpr uint32_t kKeyStateTable = 0x4C693C;   // KeyStateTable: 128 bytes by scan code
constexpr uint32_t kKeyCapsToggle = 0x4C6938;   // key_translate's Caps Lock toggle word
constexpr uint32_t kKeyStateTableBytes = 128;

// Guest run-time: address of the argument vector (its first element names the window).
constexpr uint32_t kRtArgvPointer = 0x4C78B0;
