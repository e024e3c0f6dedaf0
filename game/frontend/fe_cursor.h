#pragma once
// The menus' mouse cursor, drawn by the screens themselves onto the displayed page over a saved
// background: the cursor art (three images and the save-under, bitmaps of the graphics library),
// its drawing, moving and erasing, the pressed flash that acknowledges an accepted key or click,
// the two variants of the race overlay, and the mouse area of the race overlay.
#include <cstdint>

#include "game/frontend/fe_screen.h"  // MenuState: the remembered mouse position
#include "host/runtime/cpu_state.h"

constexpr uint32_t kFeCursorLoad = 0x441530;        // ax = which cursor file (0 menus, else race)
constexpr uint32_t kFeCursorUpdate = 0x4416CC;      // eax = image, edx = non-zero forces a redraw
constexpr uint32_t kFeCursorDraw = 0x441798;
constexpr uint32_t kFePointerPoll = 0x4417F8;       // eax = the poll routine's answer
constexpr uint32_t kFeClickFeedback = 0x441814;
constexpr uint32_t kFeMouseNotePosition = 0x441858;
constexpr uint32_t kFeCursorErase = 0x441874;
constexpr uint32_t kFeCursorDrawRace = 0x4418A4;    // eax = image
constexpr uint32_t kFeCursorEraseRace = 0x441938;
constexpr uint32_t kFeMouseMove = 0x441990;         // eax = x, edx = y
constexpr uint32_t kFeMouseConfineRace = 0x446AF0;

// CursorArt: 28 bytes of dwords.
constexpr uint32_t kCursorArt = 0x509EB0;
constexpr uint32_t kCursorArtShapes = 0x509EB0;     // 3 shapes of the cursor file (while loading)
constexpr uint32_t kCursorArtSaveUnder = 0x509EBC;  // Bitmap
constexpr uint32_t kCursorArtImages = 0x509EC0;     // 3 Bitmaps: normal, pressed, third
constexpr uint32_t kCursorArtBytes = 28;
constexpr uint32_t kCursorImageNormal = 0, kCursorImagePressed = 1;

constexpr uint32_t kRaceCursorStamp = 0x4BC6A0;      // i32: race state word at the last race draw
constexpr uint32_t kRaceOverlayBitmap = 0x4C2DA0;    // i32: its Bitmap

// Game data read from the program file.
constexpr uint32_t kCursorFormatMenus = 0x4AFDA4;    // (folder)
constexpr uint32_t kCursorFormatRace = 0x4AFDB0;     // (folder)
constexpr uint32_t kCursorNameList = 0x4AFDC0;

constexpr uint32_t kFeClickTicks = 20;
constexpr uint32_t kFeIdleTicks = 12000;

void fe_cursor_load(GuestCpuState& c);
void fe_cursor_update(GuestCpuState& c);
void fe_cursor_draw(GuestCpuState& c);
void fe_pointer_poll(GuestCpuState& c);
void fe_click_feedback(GuestCpuState& c);
void fe_mouse_note_position(GuestCpuState& c);
void fe_cursor_erase(GuestCpuState& c);
void fe_cursor_draw_race(GuestCpuState& c);
void fe_cursor_erase_race(GuestCpuState& c);
void fe_mouse_move(GuestCpuState& c);
void fe_mouse_confine_race(GuestCpuState& c);
