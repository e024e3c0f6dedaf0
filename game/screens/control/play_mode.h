#pragma once
// The play mode screen before Control Central: single-machine play, a modem or cable link, a
// network link, or quitting; with the player-name entry before each kind of play.
#include <cstdint>

#include "host/runtime/cpu_state.h"

// eax = 0 on to Control Central, 1 quit the game, 2 back to the title (idle time-out).
void scr_play_mode(GuestCpuState& c);

constexpr uint32_t kPlayModeResultControl = 0, kPlayModeResultQuit = 1, kPlayModeResultIdle = 2;

// The screen's data in the program image.
constexpr uint32_t kPlayModeItemX = 0x432134;  // 4 x i16
constexpr uint32_t kPlayModeItemY = 0x43213C;  // 4 x i16
constexpr uint32_t kPlayModeShapeFile = 0x4AFAE0;
constexpr uint32_t kPlayModePalettePicture = 0x4AF85C;  // first byte the palette kind, palette 16 in
constexpr uint32_t kPlayModeBackground = 0x4AF864;
constexpr uint32_t kPlayModeHighlighted[4] = {0x4AFAF8, 0x4AFB00, 0x4AFB08, 0x4AFB10};
constexpr uint32_t kPlayModeNormal[4] = {0x4AFB18, 0x4AFB20, 0x4AFB28, 0x4AFB30};
constexpr uint32_t kPlayModeLinkEndedFirst = 0x4AFA54;
constexpr uint32_t kPlayModeLinkEndedSecond = 0x4AFA3C;
constexpr uint32_t kPlayModeQuitFirst = 0x4AFAC4;
constexpr uint32_t kPlayModeQuitPattern = 0x4AFAAC;  // second language: one character code
constexpr uint32_t kPlayModeQuitCharacter = 129;
constexpr uint32_t kPlayModeTextBytes = 80;
constexpr uint32_t kPlayModeIdleTicks = 4500;
constexpr uint32_t kPlayModeRepeatTicks = 26;
constexpr uint32_t kPlayModeLinkEndedTicks = 300;
// The items' bands (left, right, top, bottom, inclusive).
struct PlayModeBand {
  uint32_t left, right, top, bottom;
};
constexpr PlayModeBand kPlayModeBands[4] = {{0, 640, 0, 177}, {0, 640, 178, 253}, {0, 640, 254, 329}, {0, 640, 330, 480}};
