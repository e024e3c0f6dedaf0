#pragma once
// The in-race menu that Esc opens during a race: the race held, a 640x480 screen with the track
// map, car markers and six items (continue, instant replay, audio settings, race options, chat,
// leave the race), and the race put back as the menu and its sub-screens leave it.
//
// The race reaches it as the handler of timed link event 0 (the game's handler table at
// 0x4B90DC). No register is read at entry; ebx, ecx, edx, esi, edi and ebp come back unchanged;
// eax = 0, or what the closing's sound mute toggle leaves when the race's sound was off.
#include <cstdint>

#include "host/runtime/cpu_state.h"

constexpr uint32_t kScrPauseMenu = 0x447564;
void scr_pause_menu(GuestCpuState& c);

// The menu's items in their index order; 6 is "no item".
enum PauseMenuItem : uint32_t {
  kPauseItemContinue = 0,
  kPauseItemReplay = 1,
  kPauseItemAudio = 2,
  kPauseItemRaceOptions = 3,
  kPauseItemChat = 4,
  kPauseItemLeave = 5,
  kPauseItemNone = 6,
};
constexpr uint32_t kPauseItemCount = 6;

// The routine's constant tables in front of its entry (the game's program image).
constexpr uint32_t kPauseItemX = 0x447410;          // 6 x i16
constexpr uint32_t kPauseItemY = 0x44741C;          // 6 x i16
constexpr uint32_t kPauseMapOriginX = 0x447428;     // 27 x i16, index 3 x track + segment
constexpr uint32_t kPauseMapOriginY = 0x44745E;     // 27 x i16
constexpr uint32_t kPauseMapNameArg = 0x447494;     // 9 x i32, by track
constexpr uint32_t kPauseCarMarkerNames = 0x4474B8; // 8 x u32: guest addresses of shape names
constexpr uint32_t kPauseOutlineCountA = 0x4474D8;  // 9 x i16: open-road tracks, 3 x track + slot
constexpr uint32_t kPauseOutlineCountB = 0x4474EA;  // 7 x i16: circuit tracks by slot
constexpr uint32_t kPauseTrackSwitch = 0x4474F8;    // 9 code addresses
constexpr uint32_t kPausePlainTable = 0x44751C;     // 6 code addresses
constexpr uint32_t kPauseHighlightTable = 0x447534; // 6 code addresses
constexpr uint32_t kPauseChoiceTable = 0x44754C;    // 6 code addresses
constexpr uint32_t kPauseMapOrigins = 27;
constexpr uint32_t kPauseTracks = 9;
constexpr uint32_t kPauseCars = 8;

// The cases of the plain-image and highlight jump tables, by item.
constexpr uint32_t kPausePlainCases[kPauseItemCount] = {0x448730, 0x448737, 0x44873E, 0x448745, 0x44874C, 0x448753};
constexpr uint32_t kPauseHighlightCases[kPauseItemCount] = {0x448784, 0x44878B, 0x448792,
                                                            0x448799, 0x4487A0, 0x4487A7};

// The game's per-track outline point tables ({i16 x, i16 y} a point).
constexpr uint32_t kPauseOutlineOpenRoad[3][3] = {
    {0x4BFB58, 0x4C02D8, 0x4C09B8}, {0x4BE578, 0x4BECF8, 0x4BF428}, {0x4BCBD8, 0x4BD3F8, 0x4BDD00}};
constexpr uint32_t kPauseOutlineCircuit[6] = {0x4C1250, 0x4C1450, 0x4C2050, 0x4C1850, 0x4C2450, 0x4C1C50};
constexpr uint32_t kPauseOutlineCircuitSlot[6] = {0, 1, 5, 2, 6, 3};  // tracks 3..8
constexpr int32_t kPauseOpenRoadDivisor = 25, kPauseCircuitDivisor = 6;
constexpr uint32_t kPauseOutlinePoints = 600;

// Strings and names of the game's data that the menu passes on.
constexpr uint32_t kPauseMusicName = 0x4B04B8;
constexpr uint32_t kPauseMapFormatOpenRoad = 0x4B04C4;  // two values: the track's value, segment + 1
constexpr uint32_t kPauseMapFormatCircuit = 0x4B04D0;   // one value
constexpr uint32_t kPauseMapSuffix = 0x4B04DC;
constexpr uint32_t kPauseMenuArtFile = 0x4B04E4;
constexpr uint32_t kPauseCubeFile = 0x4B04F4;
constexpr uint32_t kPausePaletteShape = 0x4B0504;
constexpr uint32_t kPauseBackgroundShape = 0x4B050C;
constexpr uint32_t kPauseMapShape = 0x4B0514;
constexpr uint32_t kPauseSoloPanelShape = 0x4B051C;    // race not linked
constexpr uint32_t kPauseLinkedPanelShape = 0x4B0524;  // linked race
constexpr uint32_t kPauseChatShape = 0x4B052C;         // chat indicator, item 4's highlight
constexpr uint32_t kPauseViewedCarShape = 0x4B0534;
constexpr uint32_t kPauseEighthCarShape = 0x4B053C;
constexpr uint32_t kPauseHighlightShapes[kPauseItemCount] = {0x4B0544, 0x4B054C, 0x4B0554,
                                                             0x4B055C, 0x4B052C, 0x4B0564};
constexpr uint32_t kPausePlainShapes[kPauseItemCount] = {0x4B056C, 0x4B0574, 0x4B057C,
                                                         0x4B0584, 0x4B058C, 0x4B0594};
constexpr uint32_t kPauseLeaveQuestionSecond = 0x4B059C;  // language word non-zero
constexpr uint32_t kPauseLeaveQuestionFirst = 0x4B05AC;   // language word zero
constexpr uint32_t kPauseLinkMessageAB = 0x4B05B8;        // A and B, language word non-zero
constexpr uint32_t kPauseLinkMessageA = 0x4B05D0;
constexpr uint32_t kPauseLinkMessageB = 0x4B05E8;
constexpr uint32_t kPauseLinkMessageCSecond = 0x4B05FC;
constexpr uint32_t kPauseLinkMessageC = 0x4B0618;

// The hot spots (left, right, top, bottom, inclusive), in item order.
struct PauseHotSpot {
  int32_t left, right, top, bottom;
};
constexpr PauseHotSpot kPauseHotSpots[kPauseItemCount] = {{0, 640, 0, 140},   {0, 640, 152, 190},
                                                          {0, 640, 197, 236}, {0, 640, 247, 283},
                                                          {0, 640, 293, 329}, {0, 640, 339, 480}};

constexpr uint32_t kPauseSoundMove = 71, kPauseSoundChoose = 72;
constexpr int32_t kPauseRepeatTicks = 25;  // a key repeats once more than this has been added up
constexpr int32_t kPauseBlinkTicks = 31;
constexpr uint32_t kPauseLinkFailTicks = 300;
constexpr uint32_t kPauseOpenedFromMenuAudio = 2, kPauseOpenedFromMenuOptions = 1;
constexpr uint32_t kPausePaletteKind8bit = 36;
constexpr uint32_t kPauseBarrierResume = 1, kPauseBarrierEnd = 8;
constexpr uint32_t kPauseReplayInstant = 1, kPauseReplayStopped = 7;
constexpr uint32_t kPauseRaceAbandoned = 2;
