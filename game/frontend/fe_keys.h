#pragma once
// The menu key readers, the one-in-three random picks beside them, and the popup dialogs of the
// menu screens.
//
// The readers take no arguments, answer the menu key code held at the moment of the call (0 when
// nothing they know is held) in eax and keep every other register. Key codes: a character key is
// its character (Esc 27, Enter 13, Space 32, Tab 9), a key without a character its scan code
// shifted left by eight; the modifiers and the three answer letters come as bare scan codes.
#include <cstdint>

#include "game/flow/flow_race_config.h"  // kRaceFlagsWord
#include "host/runtime/cpu_state.h"

// ---- menu key readers ----
constexpr uint32_t kMenuReadKey = 0x464BD0;       // eax = key or 0
constexpr uint32_t kMenuReadKeyAudio = 0x464EF4;  // eax = key or 0 (no function keys; capture)
constexpr uint32_t kMenuReadKeyChar = 0x4651C4;   // eax = key or 0 (typed keys from the queue)
constexpr uint32_t kMenuReadKeyRace = 0x465358;   // eax = key or 0 (no hotkeys; Tab is a key)

// ---- random picks of one in three ----
constexpr uint32_t kFeRandomThreeSys = 0x465F34;  // eax = 0, 1 or 2 (3 for one value)
constexpr uint32_t kFeRandomThree = 0x466F34;     // eax = 0, 1 or 2

// ---- popups ----
constexpr uint32_t kMenuPopupChoose = 0x465F4C;   // eax = message; eax = 1 left answer, 0 right
constexpr uint32_t kMenuPopupDraw = 0x46667C;     // eax = message
constexpr uint32_t kMenuPopupText = 0x4667FC;     // eax = text buffer; eax = 1 accepted, 0 left
constexpr uint32_t kMenuPopupMessage = 0x467214;  // eax = message, edx = time-out or -1

// Menu key codes.
constexpr uint32_t kMenuKeyTab = 9, kMenuKeyEnter = 13, kMenuKeyEsc = 27, kMenuKeySpace = 32;
constexpr uint32_t kMenuKeyUp = 0x4800, kMenuKeyDown = 0x5000, kMenuKeyLeft = 0x4B00, kMenuKeyRight = 0x4D00;
constexpr uint32_t kMenuKeyInsert = 0x5200, kMenuKeyDelete = 0x5300, kMenuKeyHome = 0x4700;
constexpr uint32_t kMenuKeyF1 = 0x3B00, kMenuKeyF2 = 0x3C00, kMenuKeyF3 = 0x3D00, kMenuKeyF4 = 0x3E00;
// Bare scan codes the readers report or test.
constexpr uint32_t kMenuScanLeftShift = 0x2A, kMenuScanRightShift = 0x36, kMenuScanCtrl = 0x1D;
constexpr uint32_t kMenuScanAlt = 0x38, kMenuScanY = 0x15, kMenuScanN = 0x31, kMenuScanJ = 0x24;
constexpr uint32_t kMenuScanF10 = 0x44, kMenuScanF5 = 0x3F, kMenuScanInsert = 0x52;

// Words of the readers.
constexpr uint32_t kFunctionKeyFlag = 0x4F9E8C;     // i16: the race options screen shows F1..F4
constexpr uint32_t kDebugLevel = 0x4C787C;          // i32: capture and heap browser need non-zero
constexpr uint32_t kCaptureCounter = 0x4C5CC0;      // i16, signed: number of the next capture
constexpr uint32_t kCaptureName = 0x5247F0;         // 20 bytes: file name of the capture
constexpr uint32_t kCaptureNameBytes = 20;
constexpr uint32_t kCaptureNameFormat = 0x4B16C4;   // text: takes the counter

// Texts and tables of the popups in the program image.
constexpr uint32_t kPopupLeftAnswerSecond = 0x4B1818;   // left answer, language flag set
constexpr uint32_t kPopupLeftAnswerFirst = 0x4B181C;    // left answer, language flag clear
constexpr uint32_t kPopupRightAnswerSecond = 0x4B1820;  // right answer, language flag set
constexpr uint32_t kPopupRightAnswerFirst = 0x4B1828;   // right answer, language flag clear
constexpr uint32_t kPopupTextTitleSecond = 0x4B182C;    // title of the name popup, flag set
constexpr uint32_t kPopupTextTitleFirst = 0x4B1844;     // title of the name popup, flag clear
constexpr uint32_t kPopupPointerX = 0x461F4C;           // two i16: left, right answer
constexpr uint32_t kPopupPointerY = 0x461F50;           // two i16: left, right answer
constexpr uint32_t kCodeFlagWords = kRaceFlagsWord;  // 8 bytes from the race flags word, cleared by the name popup
constexpr uint32_t kCodeFlagBytes = 8;

// Sounds of the popups.
constexpr uint32_t kPopupSoundMove = 71, kPopupSoundAnswer = 72;

void menu_read_key(GuestCpuState& c);
void menu_read_key_audio(GuestCpuState& c);
void menu_read_key_char(GuestCpuState& c);
void menu_read_key_race(GuestCpuState& c);
void fe_random_three(GuestCpuState& c);
void fe_random_three_sys(GuestCpuState& c);

void menu_popup_choose(GuestCpuState& c);
void menu_popup_draw(GuestCpuState& c);
void menu_popup_message(GuestCpuState& c);
void menu_popup_text(GuestCpuState& c);
