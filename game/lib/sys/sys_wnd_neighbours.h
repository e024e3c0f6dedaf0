#pragma once
// Routines and records of other components that the game window and its key ring call or touch.
// Each constant is the guest entry (or data) address of the routine named beside it.
#include <cstdint>

#include "game/controls/controls_keys.h"
#include "game/lib/crt/crt_io.h"
#include "game/lib/sys/sys_debug_text.h"
#include "game/lib/sys/sys_diag.h"
#include "game/lib/sys/sys_thread.h"
#include "game/lib/sys/sys_tick.h"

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

// Keyboard and mouse of the controls: key_set_lock, key_translate, mouse_set_state, the
// key-state table and the Caps Lock state.
