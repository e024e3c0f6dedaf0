#pragma once
// The joystick: the winmm wrappers, the start-up choice of a stick with its map configuration
// (JoystickConfig, a 44-byte file) and calibration (JoystickCalibration, a 92-byte file), one
// reading with the button and axis maps, and the driving and menu readers over a reading.
//
// Register arguments in eax, edx, ebx, ecx; the winmm wrappers take stack arguments (caller
// removes) and may change ecx and edx; every other routine keeps all registers but eax.
#include <cstdint>

#include "host/runtime/cpu_state.h"

// Entry points.
constexpr uint32_t kJoyCountDevices = 0x48D040;   // () -> count
constexpr uint32_t kJoyGetCaps = 0x48D0B0;        // (id, name, buttons*, axis bits*) -> 1 or 0
constexpr uint32_t kJoyGetPos = 0x48D1D0;         // (id, buttons*, x*, y*, z*, r*, u*, v*, pov*) -> 1 or 0
constexpr uint32_t kJoyInit = 0x43C744;
constexpr uint32_t kJoyConfigLoad = 0x43D284;
constexpr uint32_t kJoyConfigDefaults = 0x43D1A0;
constexpr uint32_t kJoyConfigCheck = 0x43D37C;
constexpr uint32_t kJoyConfigSave = 0x43D220;     // -> file_save's answer, 0 without room
constexpr uint32_t kJoyRead = 0x43D8D0;           // -> 1 when the stick answered
constexpr uint32_t kJoyButtonMap = 0x43DA50;      // eax = address of a button word
constexpr uint32_t kJoyReadDriving = 0x43D598;    // -> pedal
constexpr uint32_t kJoyInvertAxes = 0x43DB50;     // eax x*, edx y*, ebx z*, ecx r*
constexpr uint32_t kJoyReadMenuKeys = 0x43D4C0;   // -> 1 when a direction or button is active
constexpr uint32_t kJoyLoadCalibration = 0x43C980;
constexpr uint32_t kJoySaveCalibration = 0x43CACC;  // -> file_save's answer, 0 without room
constexpr uint32_t kJoyCalibrationScreen = 0x43BC00;  // eax = mode

// The winmm import slots.
constexpr uint32_t kSlotJoyGetDevCapsA = 0x53140C;
constexpr uint32_t kSlotJoyGetNumDevs = 0x531410;
constexpr uint32_t kSlotJoyGetPosEx = 0x531414;
constexpr uint32_t kJoyCapsBytes = 404;      // JOYCAPSA
constexpr uint32_t kJoyCapsName = 4;         // szPname, 32 characters
constexpr uint32_t kJoyCapsNameChars = 32;
constexpr uint32_t kJoyCapsXMin = 36, kJoyCapsXMax = 40, kJoyCapsYMin = 44, kJoyCapsYMax = 48;
constexpr uint32_t kJoyCapsButtons = 60;     // wNumButtons
constexpr uint32_t kJoyCapsFlags = 96;       // wCaps
constexpr uint32_t kJoyInfoExBytes = 52;     // JOYINFOEX
constexpr uint32_t kJoyInfoSize = 0, kJoyInfoFlags = 4, kJoyInfoX = 8, kJoyInfoY = 12, kJoyInfoZ = 16;
constexpr uint32_t kJoyInfoR = 20, kJoyInfoU = 24, kJoyInfoV = 28, kJoyInfoButtons = 32, kJoyInfoPov = 40;

// JoystickState.
constexpr uint32_t kJoyPresent = 0x4FCDB4;
constexpr uint32_t kJoyHasX = 0x4FCDB8, kJoyHasY = 0x4FCDBC, kJoyHasZ = 0x4FCDC0, kJoyHasR = 0x4FCDC4;
constexpr uint32_t kJoyButtonCount = 0x4FCDC8;
constexpr uint32_t kJoyInUse = 0x4FCDCC;
constexpr uint32_t kJoyBuffetingOn = 0x4FCDD4;
constexpr uint32_t kJoyStickRecord = 0x4FCDD8;
constexpr uint32_t kJoyButtonMapIdle = 0x4FCE14;
constexpr uint32_t kJoyInversionIdle = 0x4FCE18;
constexpr uint32_t kJoyAxisMapIdle = 0x4FCE48;
constexpr uint32_t kJoyMenuDirection = 0x4FCE4C;
constexpr uint32_t kJoyMenuButton = 0x4FCE50;
constexpr uint32_t kJoySteering = 0x4FCE54;
constexpr uint32_t kJoyPedal = 0x4FCE58;
constexpr uint32_t kJoyDrivingButtons = 0x4FCE68;
constexpr uint32_t kJoyX = 0x4FCE6C, kJoyY = 0x4FCE70, kJoyZ = 0x4FCE74, kJoyR = 0x4FCE78;
constexpr uint32_t kJoyButtons = 0x4FCE84;
constexpr uint32_t kJoyDeviceId = 0x4BB908;
constexpr uint32_t kJoyDeviceCount = 0x52EEC0;
constexpr uint32_t kJoyPresenceMask = 0x52EEC4;
constexpr uint32_t kJoyCountedByte = 0x4C6124;

// JoystickConfig, 44 bytes at 0x4FCE1C (file order).
constexpr uint32_t kJoyConfig = 0x4FCE1C;
constexpr uint32_t kJoyConfigBytes = 44;
constexpr uint32_t kJoyCfgButtonEnable = 2;   // 4 halfwords
constexpr uint32_t kJoyCfgAxisEnable = 10;    // 4 halfwords: X, Y, Z, R
constexpr uint32_t kJoyCfgForceFeedback = 18;
constexpr uint32_t kJoyCfgButtonTarget = 20;  // 4 bytes
constexpr uint32_t kJoyCfgAxisTarget = 24;    // 4 bytes
constexpr uint32_t kJoyCfgButtonInvert = 28;  // 4 halfwords
constexpr uint32_t kJoyCfgAxisInvert = 36;    // 4 halfwords
constexpr uint32_t kJoyConfigNameFormat = 0x4AFC30;

// JoystickCalibration, 92 bytes at 0x4FCE88: 23 int32 (offsets from the record).
constexpr uint32_t kJoyCal = 0x4FCE88;
constexpr uint32_t kJoyCalBytes = 92;
constexpr uint32_t kCalXMin = 0, kCalXCentre = 4, kCalXMax = 8, kCalXNegScale = 12, kCalXPosScale = 16;
constexpr uint32_t kCalXLow = 20, kCalXHigh = 24;
constexpr uint32_t kCalYMin = 28, kCalYCentre = 32, kCalYMax = 36, kCalYNegScale = 40, kCalYPosScale = 44;
constexpr uint32_t kCalYLow = 48, kCalYHigh = 52;
constexpr uint32_t kCalZMin = 56, kCalZCentre = 60, kCalZMax = 64, kCalZNegScale = 68, kCalZPosScale = 72;
constexpr uint32_t kCalZPedalScale = 76, kCalRMin = 80, kCalRMax = 84, kCalRPedalScale = 88;
constexpr uint32_t kJoyCalNameFormat = 0x4AFC14;
constexpr uint32_t kJoyCalBlockName = 0x4AFC24;
constexpr int32_t kJoyCalRestTolerance = 75;

// The calibration screen's art: names in the game image.
constexpr uint32_t kJoyScreenShapes = 0x4AFBD4, kJoyScreenShapesEvent = 0x4AFBBC;
constexpr uint32_t kJoyScreenCube = 0x4AFBE0, kJoyScreenCubeEvent = 0x4AFBC8;
constexpr uint32_t kJoyScreenPalette = 0x4AFBEC, kJoyScreenField = 0x4AFBF4, kJoyScreenCross = 0x4AFBFC;
constexpr uint32_t kJoyScreenPanel = 0x4AFC04, kJoyScreenBar = 0x4AFC0C;

// ControlSettings keyboard defaults (index 8 and 10 change with the language flag).
constexpr uint32_t kShiftDownKeySecondLanguage = 89, kViewKeySecondLanguage = 75;

void joy_count_devices(GuestCpuState& c);
void joy_get_caps(GuestCpuState& c);
void joy_get_pos(GuestCpuState& c);
void joy_init(GuestCpuState& c);
void joy_config_load(GuestCpuState& c);
void joy_config_defaults(GuestCpuState& c);
void joy_config_check(GuestCpuState& c);
void joy_config_save(GuestCpuState& c);
void joy_read(GuestCpuState& c);
void joy_button_map(GuestCpuState& c);
void joy_read_driving(GuestCpuState& c);
void joy_invert_axes(GuestCpuState& c);
void joy_read_menu_keys(GuestCpuState& c);
void joy_load_calibration(GuestCpuState& c);
void joy_save_calibration(GuestCpuState& c);
void joy_calibration_screen(GuestCpuState& c);

// The derivation of the record's scales and thresholds from its extremes and centres, as the
// calibration screen does it when it finishes.
void joy_calibration_derive();
