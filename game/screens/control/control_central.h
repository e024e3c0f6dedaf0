#pragma once
// Control Central, the game's main menu: its entry, the data of the program image it reads (name
// tables, art names, messages, the tables of its code blocks) and the words it keeps.
#include <cstdint>

#include "host/runtime/cpu_state.h"

// eax = kControlResultLeft or kControlResultIdle.
void scr_control_central(GuestCpuState& c);
constexpr uint32_t kControlResultLeft = 0, kControlResultIdle = 2;

// ---- tables copied into the frame at entry ----
constexpr uint32_t kCcBarColours = 0x432030;      // 8 dwords: frame colour of linked player i
constexpr uint32_t kCcTrackNames = 0x432050;      // 10 name pointers: plain track
constexpr uint32_t kCcMirroredNames = 0x432078;   // 9: mirrored variant
constexpr uint32_t kCcRallyNames = 0x43209C;      // 9: rally variant
constexpr uint32_t kCcCarNames = 0x4320C0;        // 12: car word
constexpr uint32_t kCcOpponentNames = 0x4320F0;   // 12: opponent word
constexpr uint32_t kCcRaceTypeNames = 0x432120;   // 5: race type, the fifth its variant
constexpr uint32_t kCcTrackNameCount = 10, kCcVariantNameCount = 9, kCcCarNameCount = 12;
constexpr uint32_t kCcRaceTypeNameCount = 5, kCcBarPlayers = 8;

// ---- tables of code blocks, one dword per item ----
constexpr uint32_t kCcHighlightTable = 0x432EE4;   // 10
constexpr uint32_t kCcHighlight2Table = 0x432F0C;  // 10
constexpr uint32_t kCcAcceptTable = 0x432F34;      // 10
constexpr uint32_t kCcUpTable = 0x432F5C;          // 10
constexpr uint32_t kCcDownTable = 0x432F84;        // 10
constexpr uint32_t kCcRightTable = 0x432FAC;       // 9
constexpr uint32_t kCcLeftTable = 0x432FD0;        // 9

// ---- statics ----
constexpr uint32_t kCcItemX = 0x4BAED0;            // 10 x i16: pointer position of item i
constexpr uint32_t kCcItemY = 0x4BAEE4;            // 10 x i16
constexpr uint32_t kCcShownPlayer = 0x4BAF22;      // i16: current player when the bar was drawn
constexpr uint32_t kCcBarLeft = 0x4BAF24;          // 4 x i32: left x of a bar column's frame
constexpr uint32_t kCcBarWidth = 0x4BAF34;         // 4 x i32: its width
constexpr uint32_t kCcHoverCell = 0x4FAA54;        // i16: player cell under the mouse, -1 none
constexpr uint32_t kCcHoverPlayerOne = 0x4FAA58;   // i16: the mouse is over player 1's cell
constexpr uint32_t kCcLetterGuard = 0x4FAA5A;      // i16: a letter is held since it was taken

// ---- art and texts (guest strings) ----
constexpr uint32_t kCcMainArt = 0x4AF824;
constexpr uint32_t kCcLinkedArt = 0x4AF838;
constexpr uint32_t kCcCubeFile = 0x4AF848;
constexpr uint32_t kCcPaletteShape = 0x4AF85C;
constexpr uint32_t kCcBackground = 0x4AF864;
constexpr uint32_t kCcRaceBlocked = 0x4AF86C;
constexpr uint32_t kCcLinkedOnly = 0x4AF874;
constexpr uint32_t kCcChatMark = 0x4AF87C;
constexpr uint32_t kCcPanelFree = 0x4AF884, kCcPanelNetwork = 0x4AF88C, kCcPanelOther = 0x4AF894;
constexpr uint32_t kCcBarBackground = 0x4AF89C;
constexpr uint32_t kCcPicturePattern = 0x4AF8A4;   // %s folder, %s name
constexpr uint32_t kCcPictureEnding = 0x4AF8B4;
constexpr uint32_t kCcPictureShape = 0x4AF8BC;
constexpr uint32_t kCcSeriesMark = 0x4AF8C4;
constexpr uint32_t kCcPicturePattern2 = 0x4AF8CC;  // the car and race type pictures
constexpr uint32_t kCcNoDrivingNotice = 0x4AF8E0;
constexpr uint32_t kCcGroupPatterns[3] = {0x4AF8EC, 0x4AF900, 0x4AF914};  // race type 3 opponents
constexpr uint32_t kCcIntroPattern = 0x4AF9B8;     // %d: the intro step
constexpr uint32_t kCcRaceItem = 0x4AF9C0;
constexpr uint32_t kCcShowcaseMusic = 0x4AF9C8;
constexpr uint32_t kCcMsgRacedSecond = 0x4AF9D8, kCcMsgRacedFirst = 0x4AF9F8;
constexpr uint32_t kCcMsgLeaveSecond = 0x4AFA10, kCcMsgLeaveFirst = 0x4AFA24;
constexpr uint32_t kCcMsgEventSecond = 0x4AF7CC, kCcMsgEventFirst = 0x4AF7E0;

// ---- numbers of the screen ----
constexpr uint32_t kCcIdleTicks = 12000;
constexpr uint32_t kCcRepeatTicks = 25;          // a held arrow repeats once more have passed
constexpr uint32_t kCcBlinkPasses = 31;
constexpr uint32_t kCcIntroSteps = 8, kCcIntroStepTicks = 15;
constexpr uint32_t kCcRacedMessageTicks = 100;
constexpr uint32_t kCcBarHeight = 56, kCcNameWideAt = 156, kCcNameChars = 8;
constexpr uint32_t kCcVariantScan = 79;
constexpr uint32_t kCcRaceFlagVariant = 4, kCcRaceFlagCode7 = 8;
constexpr int16_t kCcItemNone = 8, kCcItemCount = 10;
constexpr int16_t kCcOpponentFreeMark = 10;  // the opponent word of race type 3's own opponents
constexpr uint32_t kCcSoundMove = 71, kCcSoundAccept = 72, kCcSoundIntro = 73;
