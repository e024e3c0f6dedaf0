#pragma once
// Front-end screen services: the menu statics `MenuState`, the palette buffer with its fades and
// the copy of the palette loaded last (`MenuPalette`), hot spots and the mouse in the 640x480 menu
// space, the menu pointer's visible flag, the clearing of the display pages, and the car options
// that the car screens share.
//
// Register-argument routines; each keeps ebx, ecx, edx, esi, edi and ebp unless its line says
// otherwise (eax is never kept).
#include <cstdint>

#include "host/runtime/cpu_state.h"

// Entry addresses.
constexpr uint32_t kFePaletteClear = 0x463DF0;      // eax = 768-byte palette
// eax palette, edx first, ebx count, ecx source; one stack argument (kind) that it removes; ebx, ecx, edx changed
constexpr uint32_t kFePaletteLoad = 0x463E08;
constexpr uint32_t kFeFadeIn = 0x463E7C;            // eax = first, edx = count, ebx = target palette; ebx edx changed
constexpr uint32_t kFeFadeOut = 0x463EF0;           // eax = first, edx = count; edx changed
// eax left, edx right, ebx top, ecx bottom -> eax 1 inside, 0 outside; edx, ebx changed
constexpr uint32_t kFeMouseInRect = 0x463F80;
constexpr uint32_t kFeMouseSetPosition = 0x464038;  // eax = x, edx = y
constexpr uint32_t kFeMouseNudge = 0x463FB8;        // ()
constexpr uint32_t kFePointerHide = 0x464060;       // ()
constexpr uint32_t kFePointerWake = 0x464088;       // ()
constexpr uint32_t kFeClearScreens = 0x464A30;      // () clears both display pages
constexpr uint32_t kFeBlankScreen = 0x464A10;       // ()
constexpr uint32_t kFeBlankVisibleScreen = 0x4649F0;  // ()
constexpr uint32_t kFeApplyCarOptions = 0x465EC8;   // () -> ax = the value stored into setting +134

// MenuState: the front end's statics, 172 bytes.
constexpr uint32_t kMenuState = 0x524790;
constexpr uint32_t kMenuStateBytes = 172;
constexpr uint32_t kMenuPointerVisible = 0x524790;  // i16: 1 while the menu pointer is drawn
constexpr uint32_t kMenuMouseButtons = 0x524792;    // i16: buttons as last polled
constexpr uint32_t kMenuMouseX = 0x524794;          // i16: remembered mouse x
constexpr uint32_t kMenuMouseY = 0x524796;          // i16: remembered mouse y
constexpr uint32_t kMenuFontData = 0x524824;        // i32: the front end's font
constexpr uint32_t kMenuScreenBitmap = 0x524834;    // i32: the current screen's bitmap

// The palette buffer: 256 entries of 8-bit red, green, blue.
constexpr uint32_t kFePaletteBufferBytes = 768;
constexpr uint32_t kFePaletteEntries = 256;
constexpr uint32_t kFePaletteKind8bit = 36;           // fe_palette_load: components copied as they are
// MenuPalette: a copy of the palette buffer loaded last.
constexpr uint32_t kMenuPalette = 0x520DD8;

// Fades: level / 32 in steps of 2, one step a vertical blank.
constexpr int32_t kFeFadeFullLevel = 32;
constexpr int32_t kFeFadeLevelStep = 2;

// The car-option tables (12 i16 values each, in the game's code section), indexed by the car choice.
constexpr uint32_t kCarOptionTable144 = 0x461F1C;
constexpr uint32_t kCarOptionTable134 = 0x461F34;
constexpr uint32_t kCarOptionCount = 12;

void fe_palette_clear(GuestCpuState& c);
void fe_palette_load(GuestCpuState& c);
void fe_fade_in(GuestCpuState& c);
void fe_fade_out(GuestCpuState& c);
void fe_mouse_in_rect(GuestCpuState& c);
void fe_mouse_set_position(GuestCpuState& c);
void fe_mouse_nudge(GuestCpuState& c);
void fe_pointer_hide(GuestCpuState& c);
void fe_pointer_wake(GuestCpuState& c);
void fe_clear_screens(GuestCpuState& c);
void fe_blank_screen(GuestCpuState& c);
void fe_blank_visible_screen(GuestCpuState& c);
void fe_apply_car_options(GuestCpuState& c);
