#pragma once
// The key assignment screen: the input device of steering, pedals and the third control, the keys
// of the driving actions (ControlSettings), the clash check and the joystick calibration.
#include <cstddef>
#include <cstdint>

#include "host/runtime/cpu_state.h"

// eax low 16 bits: 0 from the options hub, non-zero from the race-session options menu (picks the
// art set). Returns eax = 1; keeps every other register.
constexpr uint32_t kScrKeyAssignment = 0x413CB0;
void scr_key_assignment(GuestCpuState& c);

constexpr uint32_t kKeyScreenItems = 9;      // 0..2 device rows, 3..5 key rows, 6 calibration, 7 accept, 8 cancel
constexpr uint32_t kKeyScreenFields = 6;     // key fields of items 0..5
constexpr uint32_t kKeyScreenDeviceKinds = 6;
constexpr uint32_t kKeyScreenControlWords = 13;

// The screen's constant tables in the program image.
constexpr uint32_t kKeyScreenAnchorX = 0x413AA0;  // 9 x i16
constexpr uint32_t kKeyScreenAnchorY = 0x413AB2;  // 9 x i16
constexpr uint32_t kKeyScreenDeviceArt[3] = {0x413AC4, 0x413ADC, 0x413AF4};     // 6 name pointers each
constexpr uint32_t kKeyScreenDeviceArtLit[3] = {0x413B0C, 0x413B24, 0x413B3C};  // 6 name pointers each
constexpr uint32_t kKeyScreenDeviceNames = 0x413B54;        // 6 x 20 chars
constexpr uint32_t kKeyScreenDeviceNamesSecond = 0x413BCC;  // 6 x 20 chars, second language
constexpr uint32_t kKeyScreenDeviceNameBytes = 20;

// Names and texts in the game's data.
constexpr uint32_t kKeyScreenSessionShapes = 0x4AD9C8;  // art set of the race-session options menu
constexpr uint32_t kKeyScreenSessionCube = 0x4AD9DC;
constexpr uint32_t kKeyScreenShapes = 0x4AD9F0;         // art set of the options hub
constexpr uint32_t kKeyScreenCube = 0x4ADA04;
constexpr uint32_t kKeyScreenPalette = 0x4ADA18;
constexpr uint32_t kKeyScreenBackground = 0x4ADA20;
constexpr uint32_t kKeyScreenTwoKeys = 0x4ADA28;        // format: two names
constexpr uint32_t kKeyScreenOneText = 0x4ADA30;        // format: one name
constexpr uint32_t kKeyScreenLitBar[kKeyScreenItems] = {0x4ADA34, 0x4ADA3C, 0x4ADA44, 0x4ADA4C, 0x4ADA5C,
                                                        0x4ADA6C, 0x4ADA7C, 0x4ADA84, 0x4ADA8C};
constexpr uint32_t kKeyScreenLitLabel[3] = {0x4ADA54, 0x4ADA64, 0x4ADA74};  // items 3..5
constexpr uint32_t kKeyScreenBar[kKeyScreenItems] = {0x4ADA94, 0x4ADA9C, 0x4ADAA4, 0x4ADAAC, 0x4ADABC,
                                                     0x4ADACC, 0x4ADADC, 0x4ADAE4, 0x4ADAEC};
constexpr uint32_t kKeyScreenLabel[3] = {0x4ADAB4, 0x4ADAC4, 0x4ADAD4};  // items 3..5
constexpr uint32_t kKeyScreenFirstMarker[3] = {0x4ADAF4, 0x4ADB20, 0x4ADB30};
constexpr uint32_t kKeyScreenSecondMarker[3] = {0x4ADB00, 0x4ADB28, 0x4ADB38};
constexpr uint32_t kKeyScreenOneMarker = 0x4ADB40;
constexpr uint32_t kKeyScreenPrompt = 0x4ADAFC;
constexpr uint32_t kKeyScreenFirstKey = 0x4ADB08;       // format: the first key's name
constexpr uint32_t kKeyScreenWarning = 0x4ADB10;
constexpr uint32_t kKeyScreenWarningEnd = 0x4ADB18;

// ControlSettings words (i16 each, from kControlSettings).
constexpr uint32_t kCsSteeringDevice = 0, kCsPedalDevice = 1, kCsThirdDevice = 2;
constexpr uint32_t kCsSteerLeftKey = 3, kCsSteerRightKey = 4, kCsPedalLowKey = 5, kCsPedalHighKey = 6;
constexpr uint32_t kCsFlag1Key = 7, kCsFlag2Key = 8, kCsFlag8Key = 9, kCsViewKey = 10, kCsFlag4Key = 11;
constexpr uint32_t kCsSpareKey = 12;

// The page.
constexpr uint32_t kKeyFieldX = 400, kKeyFieldTop = 104, kKeyFieldStep = 40;
constexpr uint32_t kKeyFieldWidth = 240, kKeyFieldHeight = 40;
constexpr uint32_t kKeyScreenIdleTicks = 12000;
constexpr uint32_t kKeyScreenWarningTicks = 200;
constexpr uint32_t kKeyScreenRepeatTicks = 25;  // re-armed once more than this has gathered
struct KeyScreenSpot {
  uint32_t left, right, top, bottom;
};
constexpr KeyScreenSpot kKeyScreenSpots[kKeyScreenItems] = {
    {0, 640, 0, 134},   {0, 640, 138, 174}, {0, 640, 178, 214}, {0, 640, 218, 254}, {0, 640, 258, 295},
    {0, 640, 300, 334}, {0, 640, 338, 395}, {0, 320, 405, 480}, {325, 640, 405, 479},
};
constexpr KeyScreenSpot kKeyScreenKeyColumn = {390, 640, 100, 330};
