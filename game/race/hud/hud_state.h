#pragma once
// The race HUD's state: the dashboard shapes and layout, the readouts' caches and redraw
// requests, the car-test readouts and the police stop notices, at fixed guest addresses that the
// HUD, the race routine, the replay, the car dynamics, the police and the link-play exchange all
// read and write; and the small request, setter and clip routines over it.
#include <cstdint>

#include "host/runtime/cpu_state.h"
#include "game/sound/effects/sfx_cars.h"

// Block A: dashboard shapes and layout (shape addresses inside the per-car shape file; points are
// pairs of int32 screen pixels).
constexpr uint32_t kHudStopNoticeFile = 0x4F9620;
constexpr uint32_t kHudStopNoticePicture = 0x4F9624;
constexpr uint32_t kHudDashImage = 0x4F9628;
constexpr uint32_t kHudLeftDial = 0x4F962C;        // tachometer
constexpr uint32_t kHudRightDial = 0x4F9630;       // speedometer
constexpr uint32_t kHudWheelFramesA = 0x4F9634;    // 7 per steering level, one direction
constexpr uint32_t kHudWheelFramesB = 0x4F9650;    // the other direction
constexpr uint32_t kHudHandFramesA1 = 0x4F966C;
constexpr uint32_t kHudHandFramesA2 = 0x4F9688;
constexpr uint32_t kHudHandFramesB1 = 0x4F96A4;
constexpr uint32_t kHudHandFramesB2 = 0x4F96C0;
constexpr uint32_t kHudSteerLevels = 7;
constexpr uint32_t kHudSpeedDigitShapes = 0x4F96DC;  // 0..9 and the blank
constexpr uint32_t kHudDigitalSpeedo = 0x4F970C;
constexpr uint32_t kHudGearGate = 0x4F9710;
constexpr uint32_t kHudGearGateIdle = 0x4F9714;
constexpr uint32_t kHudGearKnobFrames = 0x4F9718;    // 4
constexpr uint32_t kHudRadarShapes = 0x4F9728;       // lit, unlit, base in the blink phase, base
constexpr uint32_t kHudGearKnobCount = 0x4F9738;
constexpr uint32_t kHudPaletteSource = 0x4F973C;
constexpr uint32_t kHudShapeBank = 0x4F9740;
constexpr uint32_t kHudShadeTable = 0x4F9744;
constexpr uint32_t kHudLeftDialPointCount = 0x4F9748;
constexpr uint32_t kHudRightDialPointCount = 0x4F974C;
constexpr uint32_t kHudDashPoints = 0x4F9754;        // 10 points; 0 and 1 the mirror rectangle
constexpr uint32_t kHudLeftDialPoints = 0x4F97AC;    // 30 points, the last the needle pivot
constexpr uint32_t kHudRightDialPoints = 0x4F989C;   // 30 points
constexpr uint32_t kHudDialPointCapacity = 30;
constexpr uint32_t kHudGearGatePoints = 0x4F998C;    // 9 points by gear + 2
constexpr uint32_t kHudLeftDialRect = 0x4F99D4;      // x, y, width, height
constexpr uint32_t kHudRightDialRect = 0x4F99E4;
constexpr uint32_t kHudDashRunlists = 0x4F99F4;      // 4 items of the run-list block
constexpr uint32_t kHudDashRunlistBlock = 0x4F9A04;

// Block B: readouts, caches and requests. A cache holds the value last drawn, or kHudRedraw.
constexpr int32_t kHudRedraw = -99;
constexpr uint32_t kHudSplitTenths = 0x4F9A0C;
constexpr uint32_t kHudSplitSeconds = 0x4F9A10;
constexpr uint32_t kHudSplitMinutes = 0x4F9A14;
constexpr uint32_t kHudPosition = 0x4F9A18;
constexpr uint32_t kHudStatusMode = 0x4F9A1C;
constexpr uint32_t kHudDrawnSteerLevel = 0x4F9A20;   // 99: none
constexpr uint32_t kHudFullRedrawRequest = 0x4F9A24;
constexpr uint32_t kHudStripRedrawRequest = 0x4F9A28;
constexpr uint32_t kHudReserved2C = 0x4F9A2C;
constexpr uint32_t kHudCachesFirst = 0x4F9A30;       // the readout caches, 23 words
constexpr uint32_t kHudCachesLast = 0x4F9A88;
constexpr uint32_t kHudDrawnGap = 0x4F9A30;
constexpr uint32_t kHudDrawnSpeedDigits = 0x4F9A34;  // 3 (10: blank)
constexpr uint32_t kHudDrawnTimeTenths = 0x4F9A44;
constexpr uint32_t kHudDrawnTimeSeconds = 0x4F9A48;
constexpr uint32_t kHudDrawnTimeMinutes = 0x4F9A4C;
constexpr uint32_t kHudDrawnPosition = 0x4F9A68;
constexpr uint32_t kHudDrawnDistanceWhole = 0x4F9A6C;
constexpr uint32_t kHudDrawnDistanceTenths = 0x4F9A70;
constexpr uint32_t kHudDrawnLap = 0x4F9A78;
constexpr uint32_t kHudDrawnGear = 0x4F9A7C;
constexpr uint32_t kHudDrawnRadarLevel = 0x4F9A88;
constexpr uint32_t kHudExtraTimeShown = 0x4F9A8C;
constexpr uint32_t kHudStatusStripShown = 0x4F9A90;
constexpr uint32_t kHudStripHoldUntil = 0x4F9A94;
constexpr uint32_t kHudStripHoldAfterReset = 512000;
constexpr uint32_t kHudTimeReadoutHeld = 0x4F9A98;
constexpr uint32_t kHudStripClearRequest = 0x4F9A9C;
constexpr uint32_t kHudDrawnTest = 0x4F9AA0;         // 6 caches of the car-test readouts
constexpr uint32_t kHudTestReadouts = 6;
constexpr uint32_t kHudTestTime60 = 0x4F9AB8;
constexpr uint32_t kHudTestTime100 = 0x4F9ABC;
constexpr uint32_t kHudTestTimeDistance = 0x4F9AC0;
constexpr uint32_t kHudTestEndSpeed = 0x4F9AC4;
constexpr uint32_t kHudTestBrake80 = 0x4F9AC8;
constexpr uint32_t kHudTestBrake60 = 0x4F9ACC;
constexpr uint32_t kHudLastFrameA = 0x4F9AD0;
constexpr uint32_t kHudLastFrameB = 0x4F9AD4;
constexpr uint32_t kHudCarName = 0x4F9AD8;           // 100 bytes
constexpr uint32_t kHudCarNameBytes = 100;
constexpr uint32_t kHudInsetShown = 0x4F9B3C;
constexpr uint32_t kHudTrackRoadWord = 0x4F9B40;
constexpr uint32_t kHudInsetBackgroundReady = 0x4F9B64;
constexpr uint32_t kHudDashShakeOffset = 0x4F9B70;   // read by the camera update
constexpr uint32_t kHudDashShakeTrigger = 0x4F9B74;
constexpr uint32_t kHudOverlayShown = 0x4F9B7C;
constexpr uint32_t kHudPaletteSaved = 0x4F9B80;      // 768 bytes
constexpr uint32_t kHudCarPositionBytes = 0x4F9E83;  // 8 bytes

// Words in the game image's own data.
constexpr uint32_t kHudImageWordsA = 0x4B91C0;       // 2 words cleared at load
constexpr uint32_t kHudImageWordsB = 0x4B92C4;       // 4 words cleared at load
constexpr uint32_t kHudStopNoticeA = 0x4B92DC;
constexpr uint32_t kHudStopNoticeB = 0x4B92E0;
constexpr uint32_t kHudStopNoticeTime = 0x4B92E4;    // kHudNoticeWaiting while one waits
constexpr int32_t kHudNoticeWaiting = -1000;
constexpr uint32_t kHudDrawnGearLever = 0x4B945C;
constexpr uint32_t kHudKeysReleased = 0x4B9460;

constexpr uint32_t kHudReset = 0x41E230;
constexpr uint32_t kHudShowExtraTime = 0x41E318;
constexpr uint32_t kHudHoldTimeReadout = 0x41E324;
constexpr uint32_t kHudHideExtraTime = 0x41E340;
constexpr uint32_t kHudRequestStripRedraw = 0x41E358;
constexpr uint32_t kHudRequestFullRedraw = 0x41E364;
constexpr uint32_t kHudRequestStopNoticeA = 0x41E370;
constexpr uint32_t kHudStopNoticePending = 0x41E38C;
constexpr uint32_t kHudRequestStopNoticeB = 0x41E3A8;
constexpr uint32_t kHudAckStopNotice = 0x41E3C4;
constexpr uint32_t kHudSetStripClip = 0x41E3F4;
constexpr uint32_t kHudSetAccelReadout = 0x41E7FC;     // eax, edx, ebx = times, ecx = speed
constexpr uint32_t kHudSetBrakingReadouts = 0x41E858;  // eax, edx = braking times from 60 and 80 mph

void hud_reset(GuestCpuState& c);
void hud_show_extra_time(GuestCpuState& c);
void hud_hold_time_readout(GuestCpuState& c);
void hud_hide_extra_time(GuestCpuState& c);
void hud_request_strip_redraw(GuestCpuState& c);
void hud_request_full_redraw(GuestCpuState& c);
void hud_request_stop_notice_a(GuestCpuState& c);
void hud_stop_notice_pending(GuestCpuState& c);
void hud_request_stop_notice_b(GuestCpuState& c);
void hud_ack_stop_notice(GuestCpuState& c);
void hud_set_strip_clip(GuestCpuState& c);
void hud_set_accel_readout(GuestCpuState& c);
void hud_set_braking_readouts(GuestCpuState& c);
