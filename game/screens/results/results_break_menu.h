#pragma once
// The race-break menus' data in the program image: the finish menu after an event and the
// checkpoint menu between the segments of an open-road event share their pictures' names.
#include <cstdint>

// Finish menu.
constexpr uint32_t kFinishShapeFile = 0x4AD6E8;
constexpr uint32_t kFinishCubeFile = 0x4AD6FC;
constexpr uint32_t kFinishAnchorX = 0x40B5DC;  // 6 x i16
constexpr uint32_t kFinishAnchorY = 0x40B5E8;  // 6 x i16
constexpr uint32_t kFinishItemCount = 6;

// Checkpoint menu.
constexpr uint32_t kCheckpointShapeFile = 0x4AD578;
constexpr uint32_t kCheckpointCubeFile = 0x4AD58C;
constexpr uint32_t kCheckpointAnchorX = 0x40B5C0;  // 7 x i16
constexpr uint32_t kCheckpointAnchorY = 0x40B5CE;  // 7 x i16
constexpr uint32_t kCheckpointItemCount = 7;
constexpr uint32_t kCheckpointQuitFirst = 0x4AD63C, kCheckpointQuitSecond = 0x4AD64C;
constexpr uint32_t kCheckpointWaitFirst = 0x4AD658, kCheckpointWaitSecond = 0x4AD674;
constexpr uint32_t kCheckpointAbortedFirst = 0x4AD690, kCheckpointAbortedSecond = 0x4AD6A8;
constexpr uint32_t kCheckpointFailedFirst = 0x4AD6B8, kCheckpointFailedSecond = 0x4AD6D4;
constexpr uint32_t kCheckpointHoldTicks = 200;

// Pictures of both menus (4-character names).
constexpr uint32_t kBreakPalettePicture = 0x4AD5A0;
constexpr uint32_t kBreakBackground = 0x4AD5A8;
constexpr uint32_t kBreakLinkOverlays[3] = {0x4AD5B0, 0x4AD5B8, 0x4AD5C0};
constexpr uint32_t kBreakChatIndicator = 0x4AD5C8;
constexpr uint32_t kBreakHighlighted[7] = {0x4AD5D0, 0x4AD5D8, 0x4AD5E0, 0x4AD5E8, 0x4AD5F0, 0x4AD5C8, 0x4AD5F8};
constexpr uint32_t kBreakPlain[7] = {0x4AD600, 0x4AD608, 0x4AD610, 0x4AD618, 0x4AD620, 0x4AD5B0, 0x4AD628};
constexpr uint32_t kBreakReplayName = 0x4AD630;  // format text that becomes the replay name

// The items' hot-spot bands (x 0..640, inclusive).
struct BreakBand {
  uint32_t top, bottom;
};
constexpr BreakBand kBreakBands[7] = {{0, 145}, {156, 190}, {203, 236}, {247, 283}, {293, 329}, {339, 375}, {384, 480}};
constexpr uint32_t kBreakIdleTicks = 12000;
constexpr uint32_t kBreakRepeatTicks = 26;
constexpr uint32_t kBreakBlinkTicks = 31;
