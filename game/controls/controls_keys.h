#pragma once
// The keyboard, mouse, key names and hotkeys of the controls: the held-key table and the key
// translation, the one mouse state with its replaceable routines, the names shown for keys and
// the capture of a binding, and the table of hotkeys with the joystick read as keys.
//
// Routines with stack arguments leave them for the caller to remove; they keep ebx, esi, edi and
// ebp unless said.
#include <cstdint>

#include "game/lib/sys/sys_start.h"  // the mouse word and the key reader the start-up names
#include "host/runtime/cpu_state.h"
#include "game/flow/flow_config.h"
#include "game/frontend/fe_screen.h"
#include "game/frontend/fe_text.h"
#include "game/pending/frontend.h"
#include "game/link/session/link_session.h"

// ---- keyboard layer ----
constexpr uint32_t kKeyTranslate = 0x476EF0;       // (scan) -> key code or 0
constexpr uint32_t kKeyGet = 0x476F94;             // () -> next key code, 0 when none
constexpr uint32_t kKeySetCharSource = 0x476F9C;   // (routine) -> routine
constexpr uint32_t kKeyReadChar = 0x476FA8;        // () -> next character or key code, 0 when none
constexpr uint32_t kKeyWaitChar = 0x477008;        // () -> first non-zero key_read_char
constexpr uint32_t kKeyRawModeOn = 0x47706C;       // ()
constexpr uint32_t kKeyRawModeOff = 0x4770A0;      // ()
constexpr uint32_t kKeyFlush = 0x4770AC;           // ()
constexpr uint32_t kKeyIsDown = 0x483F8C;          // (scan) -> key-state byte
constexpr uint32_t kKeyCodeToScan = 0x487B84;      // (key code) -> scan code or 0
constexpr uint32_t kKeyNumLockOff = 0x487D38;      // ()
constexpr uint32_t kKeySetLock = 0x487D48;         // (lock, state)

// KeyStateTable: byte s is 1 while the key with scan code s is held.
constexpr uint32_t kKeyStateTable = 0x4C693C;
constexpr uint32_t kKeyStateTableBytes = 128;
// KeyTranslationTables: five tables of 91 bytes (plain, Shift, Caps Lock, Ctrl, Alt).
constexpr uint32_t kKeyTables = 0x4C69BC;
constexpr uint32_t kKeyTableBytes = 91;
constexpr uint32_t kKeyTableCount = 5;
constexpr uint32_t kKeyCapsToggle = 0x4C6938;   // Caps Lock state
constexpr uint32_t kKeyCtrlEscExit = 0x4C6934;  // 1: Ctrl+Esc ends the program
constexpr uint32_t kKeyCharSource = 0x4C627C;

// Scan codes the controls test.
constexpr uint32_t kScanEsc = 0x01, kScanCtrl = 0x1D, kScanLeftShift = 0x2A, kScanRightShift = 0x36;
constexpr uint32_t kScanAlt = 0x38, kScanCapsLock = 0x3A;

// ---- mouse layer ----
constexpr uint32_t kMousePollPosition = 0x477140;  // () -> buttons
constexpr uint32_t kMouseShow = 0x477164;
constexpr uint32_t kMouseHide = 0x47716C;
constexpr uint32_t kMouseInit = 0x477174;          // () -> 1
constexpr uint32_t kMouseSetXRange = 0x4771D4;     // (min, max)
constexpr uint32_t kMouseSetYRange = 0x477208;     // (min, max)
constexpr uint32_t kMouseSetArea = 0x47723C;       // (x min, y min, x max, y max)
constexpr uint32_t kMouseGetState = 0x477284;      // (buttons*, x*, y*)
constexpr uint32_t kMouseMoveCursor = 0x4772BC;    // (x, y)
constexpr uint32_t kMouseSetState = 0x4772F8;      // (x, y, buttons, notify)

// MouseState, 32 bytes of int32.
constexpr uint32_t kMouseState = 0x52CD98;
constexpr uint32_t kMouseY = 0, kMouseX = 4, kMouseYMax = 8, kMouseXMax = 12, kMouseShowCount = 16;
constexpr uint32_t kMouseXMin = 20, kMouseYMin = 24, kMouseButtons = 28;
// MouseRoutines: hide, hide, show, poll, change notice.
constexpr uint32_t kMouseRoutines = 0x4C6188;
constexpr uint32_t kMouseSlotHide = 0x4C6188, kMouseSlotHide2 = 0x4C618C, kMouseSlotShow = 0x4C6190;
constexpr uint32_t kMouseSlotPoll = 0x4C6194, kMouseSlotNotice = 0x4C6198;
constexpr uint32_t kMousePresent = kSysMouseReady;
constexpr uint32_t kCursorX = 0x4C6110, kCursorY = 0x4C6114, kCursorButtons = 0x4C6118;
constexpr uint32_t kGfxContextBytes = 112;

// ---- key names and binding capture ----
constexpr uint32_t kKeyName = 0x465498;          // eax = key code, edx = buffer
constexpr uint32_t kKeyReadBinding = 0x4657D0;   // eax = buffer -> key code or 0
constexpr uint32_t kKeyCheckBindings = 0x465D54;  // () -> 1 on a conflict
constexpr uint32_t kKeyNameDeleteFormat = 0x4B16F0;  // takes one character (148)
constexpr uint32_t kKeyNameCharFormat = 0x4B1758;    // takes the key code
constexpr uint32_t kKeyNameDeleteChar = 148;
// ControlSettings: 13 halfwords (steering, pedal, gear devices, then ten key codes).
constexpr uint32_t kControlSettingsCount = 13;

// ---- hotkeys and the joystick as keys ----
constexpr uint32_t kRegisterHotkey = 0x4A58F9;      // (key code, handler)
constexpr uint32_t kUnregisterHotkey = 0x4A594B;    // (key code)
constexpr uint32_t kHotkeyDispatch = 0x4A58A0;      // (key code) -> 0 when a handler ran
constexpr uint32_t kKeyGetAfterHotkeys = kSysKeyCharReader;  // () -> key code or 0
constexpr uint32_t kKeyGetWithJoystick = 0x49B2C3;  // () -> ax = key code or 0
constexpr uint32_t kKeyJoystick0Bits = 0x4A5890;    // () -> key_joystick_bits(0)
constexpr uint32_t kKeyJoystickBits = 0x4ABC24;     // (joystick id) -> bits
constexpr uint32_t kHotkeyHandlers = 0x4F6022;      // 64 routine addresses
constexpr uint32_t kHotkeyHandlerSlots = 64;
constexpr uint32_t kHotkeyCharMap = 0x4F5F18;       // 128 bytes
constexpr uint32_t kHotkeyScanMap = 0x4F5F98;       // 133 bytes
constexpr uint32_t kHotkeyScanMapBytes = 133;
constexpr uint32_t kHotkeyGate = 0x4F601E;
constexpr uint32_t kJoyKeyTable = 0x4F3938;         // 16 halfwords by direction bits
constexpr uint32_t kJoyKeyReported = 0x4F3978;      // halfword
constexpr uint32_t kJoyKeyCandidate = 0x4F397A;     // halfword
constexpr uint32_t kJoyKeyCounter = 0x4F397C;       // signed byte
constexpr uint32_t kJoyKeyDelay = 0x4F397D;         // halfword, ticks
constexpr uint32_t kJoyKeyLastReport = 0x4F397F;    // dword, tick
constexpr uint32_t kJoyKeyFirstDelay = 70, kJoyKeyRepeatDelay = 15, kJoyKeyConfirmReads = 3;

void key_translate(GuestCpuState& c);
void key_get(GuestCpuState& c);
void key_set_char_source(GuestCpuState& c);
void key_read_char(GuestCpuState& c);
void key_wait_char(GuestCpuState& c);
void key_raw_mode_on(GuestCpuState& c);
void key_raw_mode_off(GuestCpuState& c);
void key_flush(GuestCpuState& c);
void key_is_down(GuestCpuState& c);
void key_code_to_scan(GuestCpuState& c);
void key_num_lock_off(GuestCpuState& c);
void key_set_lock(GuestCpuState& c);

void mouse_poll_position(GuestCpuState& c);
void mouse_show(GuestCpuState& c);
void mouse_hide(GuestCpuState& c);
void mouse_init(GuestCpuState& c);
void mouse_set_x_range(GuestCpuState& c);
void mouse_set_y_range(GuestCpuState& c);
void mouse_set_area(GuestCpuState& c);
void mouse_set_state(GuestCpuState& c);
void mouse_get_state(GuestCpuState& c);
void mouse_move_cursor(GuestCpuState& c);

void key_name(GuestCpuState& c);
void key_read_binding(GuestCpuState& c);
void key_check_bindings(GuestCpuState& c);

void register_hotkey(GuestCpuState& c);
void unregister_hotkey(GuestCpuState& c);
void hotkey_dispatch(GuestCpuState& c);
void key_get_after_hotkeys(GuestCpuState& c);
void key_get_with_joystick(GuestCpuState& c);
void key_joystick0_bits(GuestCpuState& c);
void key_joystick_bits(GuestCpuState& c);
