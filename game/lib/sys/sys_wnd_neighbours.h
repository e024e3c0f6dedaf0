#pragma once
// Routines and records of other components that the game window and its key ring call or touch.
// Each constant is the guest entry (or data) address of the routine named beside it.
#include <cstdint>

#include "game/lib/crt/crt_io.h"
#include "game/lib/sys/sys_debug_text.h"
#include "game/lib/sys/sys_diag.h"
#include "game/lib/sys/sys_thread.h"
#include "game/lib/sys/sys_tick.h"
#include "game/lib/gfx/gfx_display.h"

// Fields of DisplayObject (the display layer's record) that the window layer uses.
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

