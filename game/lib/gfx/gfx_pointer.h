#pragma once
// The software mouse pointer: three shapes chosen by the mouse buttons, each with its hot spot at
// the shape's centre point, drawn in blocks aligned to 8 pixels. Pointer and background are
// composed off-screen and copied into the target in one draw; the pixels under the block are kept
// and put back when the pointer hides or moves. The layer's routines take the four MouseRoutines
// slots, so every hide, show and poll of the game's screens reaches it.
//
// Stack arguments (removed by the caller), ebx, esi, edi and ebp kept.
#include <cstdint>

#include "host/runtime/cpu_state.h"

constexpr uint32_t kCursorInit = 0x489E68;              // () ; eax = the mouse-present flag
constexpr uint32_t kCursorSetShapes = 0x489DA0;         // (address of three shape addresses)
constexpr uint32_t kCursorMakeSaveUnder = 0x489C7C;     // (width, height, hot spot x, hot spot y)
constexpr uint32_t kCursorHideKeep = 0x489738;          // () MouseRoutines slot 0
constexpr uint32_t kCursorHide = 0x4897BC;              // () slot 1
constexpr uint32_t kCursorShow = 0x489870;              // () slot 2
constexpr uint32_t kCursorPoll = 0x4899F4;              // () slot 3 -> buttons
constexpr uint32_t kCursorUpdatePosition = 0x4896CC;    // () -> eax block top, edx shape index
constexpr uint32_t kCursorDraw = 0x4895E8;              // ()
constexpr uint32_t kCursorRestorePart = 0x48994C;       // (x, y, left, right, top, bottom)
constexpr uint32_t kCursorTargetIsCurrent = 0x489580;   // () -> eax 1 or 0, edx target
constexpr uint32_t kCursorBeginTarget = 0x4895A0;       // () -> 0 no target, 1 current, else begin's result
constexpr uint32_t kCursorShutdown = 0x489FE8;          // ()

// PointerSprites, 104 bytes.
constexpr uint32_t kPointerSprites = 0x52EDE0;
constexpr uint32_t kPointerShapes = 0x52EDE0;       // three shape addresses: no button, left or middle, other
constexpr uint32_t kPointerHotY = 0x52EDEC;         // three signed words
constexpr uint32_t kPointerHotX = 0x52EDF8;         // three signed words
constexpr uint32_t kPointerButtons = 0x52EE04;      // buttons at the last position update
constexpr uint32_t kPointerCurrent = 0x52EE08;      // current shape index, 0 to 2
constexpr uint32_t kPointerBlockTop = 0x52EE0C;
constexpr uint32_t kPointerBlockLeft = 0x52EE10;
constexpr uint32_t kPointerArchive = 0x52EE14;
constexpr uint32_t kPointerSaveHeight = 0x52EE18;
constexpr uint32_t kPointerSaveWidth = 0x52EE1C;
constexpr uint32_t kPointerClipLeft = 0x52EE20;
constexpr uint32_t kPointerClipTop = 0x52EE24;
constexpr uint32_t kPointerLeft = 0x52EE28;         // mouse x - hot spot x
constexpr uint32_t kPointerTop = 0x52EE2C;          // mouse y - hot spot y
constexpr uint32_t kPointerClipBottom = 0x52EE30;
constexpr uint32_t kPointerClipRight = 0x52EE34;
constexpr uint32_t kPointerBackground = 0x52EE38;   // Bitmap: the target's pixels under the block
constexpr uint32_t kPointerTarget = 0x52EE3C;       // Bitmap, 0: whatever the context targets
constexpr uint32_t kPointerSpare = 0x52EE40;        // Bitmap: the new block's background during a move
constexpr uint32_t kPointerCompose = 0x52EE44;      // Bitmap: background and pointer
constexpr uint32_t kPointerSpritesBytes = 104;

// Other words of the layer.
constexpr uint32_t kPointerShowCount = 0x4C611C;     // s32: on screen while above 0
constexpr uint32_t kPointerReady = 0x4C7874;         // the layer is initialised
constexpr uint32_t kPointerFileName = 0x4C786C;      // address of the pointer shape file's name
constexpr uint32_t kPointerSpriteDrawer = 0x4C7870;  // routine the pointer shape is drawn with (shape, x, y)
constexpr uint32_t kPointerNameFormat = 0x4B448C;    // game data: format of the second file name tried
constexpr uint32_t kPointerShapeNames = 0x4B4498;    // game data: three 4-character names, then a zero byte
constexpr uint32_t kPointerNameBytes = 260;          // the second name's buffer

void cursor_init(GuestCpuState& c);
void cursor_set_shapes(GuestCpuState& c);
void cursor_make_save_under(GuestCpuState& c);
void cursor_hide_keep(GuestCpuState& c);
void cursor_hide(GuestCpuState& c);
void cursor_show(GuestCpuState& c);
void cursor_poll(GuestCpuState& c);
void cursor_update_position(GuestCpuState& c);
void cursor_draw(GuestCpuState& c);
void cursor_restore_part(GuestCpuState& c);
void cursor_target_is_current(GuestCpuState& c);
void cursor_begin_target(GuestCpuState& c);
void cursor_shutdown(GuestCpuState& c);
