#pragma once
// The race's misc art: the shape bank of the misc folder with the HUD digits, start lights, pause
// and wait pictures, rev counter dial and the replay panels' pictures, found once by name into
// fixed tables at race start; the view window's run lists; and the two routines over nested
// resource containers that the car models and the dashboard use too.
#include <cstdint>

#include "game/scene/scene_race.h"  // kContainerTag: the resource containers
#include "host/runtime/cpu_state.h"

constexpr uint32_t kMiscShapeBank = 0x5137F0;
constexpr uint32_t kMiscPalette = 0x5137F4;      // 768 bytes, 6-bit after set-up
constexpr uint32_t kMiscSingleShapeCount = 13;   // pointers in the order of their names from 0x4B0974
constexpr uint32_t kMiscSingleShapeNames = 0x4B0974;  // 4-character names, 8 bytes apart
constexpr uint32_t kMiscVcrBackground = 0x513C78;
constexpr uint32_t kMiscUnusedShape = 0x513C7C;
constexpr uint32_t kMiscRevDial = 0x513944;
constexpr uint32_t kMiscTimeHeldNotice = 0x513948;
constexpr uint32_t kMiscSecondNotice = 0x51394C;
constexpr uint32_t kMiscPausePicture = 0x513950;
constexpr uint32_t kMiscWaitPicture = 0x513970;
constexpr uint32_t kMiscStartLights = 0x513954;  // 5: off, on, second kind off, on, go
constexpr uint32_t kMiscTestPagePicture = 0x51396C;

// Rev counter dial geometry from the dial face.
constexpr uint32_t kMiscDialCentreX = 0x513974;
constexpr uint32_t kMiscDialCentreY = 0x513978;
constexpr uint32_t kMiscDialRadiusX = 0x51397C;
constexpr uint32_t kMiscDialRadiusY = 0x513980;

// VCR buttons 1..8: first, selected and pressed pictures, and rectangles from the pressed ones.
constexpr uint32_t kMiscVcrButtonCount = 8;
constexpr uint32_t kMiscVcrFirst = 0x513C80;     // + 4k
constexpr uint32_t kMiscVcrSelected = 0x513CA4;
constexpr uint32_t kMiscVcrPressed = 0x513CC8;
constexpr uint32_t kMiscVcrRects = 0x5137F8;     // + 16k: left, top, right, bottom
constexpr uint32_t kMiscCameraFaces = 0x513CEC;  // 8 normal
constexpr uint32_t kMiscCameraFacesLit = 0x513D0C;
constexpr uint32_t kMiscSpeedFaces = 0x513D2C;   // 3 normal
constexpr uint32_t kMiscSpeedFacesLit = 0x513D4C;
constexpr uint32_t kMiscClockDigitsFound = 0x513D6C;  // 11
constexpr uint32_t kMiscClockDigits = 0x5138A4;  // 11: the copy the time drawer draws
constexpr uint32_t kMiscSpeedDigits = 0x513914;  // 11: entry 10 the blank
constexpr uint32_t kMiscReadoutDigits = 0x5138D4;  // 15: digits, gear signs, gap signs, blank

// Name tables of the game image (dword pointers to 4-character names).
constexpr uint32_t kMiscVcrFirstNames = 0x4C53DC;
constexpr uint32_t kMiscVcrPressedNames = 0x4C5400;
constexpr uint32_t kMiscVcrSelectedNames = 0x4C5424;
constexpr uint32_t kMiscCameraFaceNames = 0x4C5448;  // 16: normal at + 4i, lit at + 32 + 4i
constexpr uint32_t kMiscSpeedFaceNames = 0x4C5488;
constexpr uint32_t kMiscSpeedFaceLitNames = 0x4C5494;
constexpr uint32_t kMiscClockDigitNames = 0x4C54A0;
constexpr uint32_t kMiscReadoutDigitNames = 0x4C54CC;
constexpr uint32_t kMiscSpeedDigitNames = 0x4C5508;
constexpr uint32_t kMiscColours = 0x4C5534;      // 13 6-bit triplets: palette entries 240..252

// VCR panel state reset at load.
constexpr uint32_t kVcrPressedButton = 0x513888;
constexpr uint32_t kVcrSelectedButton = 0x51388C;
constexpr uint32_t kVcrCameraFace = 0x513890;
constexpr uint32_t kVcrSpeedFace = 0x513894;
constexpr uint32_t kVcrRedrawRequest = 0x513898;
constexpr uint32_t kVcrSpeedStep = 0x51389C;
constexpr uint32_t kVcrWord5138A0 = 0x5138A0;

// The view window's run lists: table A in the container, table B files of their own.
constexpr uint32_t kMiscContainer = 0x513C74;
constexpr uint32_t kMiscRunlistsA = 0x513C14;    // + 16r + 4c
constexpr uint32_t kMiscRunlistsB = 0x513C44;
constexpr uint32_t kMiscRunlistRows = 3;
constexpr uint32_t kMiscRunlistColumns = 4;

// File names and formats of the game image.
constexpr uint32_t kMiscFolder = 0x5246E8;       // path table entry 17
constexpr uint32_t kMiscBankNameLangTall = 0x4B09DC;
constexpr uint32_t kMiscBankNameLangSmall = 0x4B09E8;
constexpr uint32_t kMiscBankNameTall = 0x4B09F4;
constexpr uint32_t kMiscBankNameSmall = 0x4B0A00;
constexpr uint32_t kMiscPaletteName = 0x4B0A0C;
constexpr uint32_t kMiscContainerFormatTall = 0x4B0A14;  // (folder)
constexpr uint32_t kMiscContainerFormatSmall = 0x4B0A24;
constexpr uint32_t kMiscRunlistFormatTall = 0x4B0A34;    // (folder, row, column)
constexpr uint32_t kMiscRunlistFormatSmall = 0x4B0A44;

constexpr uint32_t kMiscArtFindShapes = 0x4502B0;
constexpr uint32_t kMiscArtRemap = 0x450824;
constexpr uint32_t kRaceLoadMiscArt = 0x450838;
constexpr uint32_t kRaceFreeMiscArt = 0x450A68;
constexpr uint32_t kContainerLoadFile = 0x451278;  // eax = name; eax = container or 0
constexpr uint32_t kContainerSlot = 0x4512F8;      // eax = container, edx = slot; eax = its item, edx + 2

void misc_art_find_shapes(GuestCpuState& c);
void misc_art_remap(GuestCpuState& c);
void race_load_misc_art(GuestCpuState& c);
void race_free_misc_art(GuestCpuState& c);
void container_load_file(GuestCpuState& c);
void container_slot(GuestCpuState& c);
