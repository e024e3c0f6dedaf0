#pragma once
// The network link screens and the chat: the network link screen, its find, host and join page
// with the player panel, the chat lines every machine keeps and the chat screen.
#include <cstdint>

#include "host/runtime/cpu_state.h"

// Entries.
constexpr uint32_t kAddChatLine = 0x40A3F0;      // eax = relay (0 never), edx = ChatMessage
constexpr uint32_t kScrLinkChat = 0x40A5D8;      // ()
constexpr uint32_t kLinkPlayersDraw = 0x453E40;  // eax = GameEntry, edx = its session part
constexpr uint32_t kLinkGamesScreen = 0x453EF4;  // () eax = 0 back or failed, non-zero hosted or joined
constexpr uint32_t kScrLinkNetwork = 0x454B78;   // () eax = 0 linked, 1 back, 2 timed out

void add_chat_line(GuestCpuState& c);
void scr_link_chat(GuestCpuState& c);
void link_players_draw(GuestCpuState& c);
void link_games_screen(GuestCpuState& c);
void scr_link_network(GuestCpuState& c);

constexpr uint32_t kLinkNetworkBack = 1, kLinkNetworkTimedOut = 2;

// The chat message (kind 6) and the ring of the last nine lines.
constexpr uint32_t kChatMessageBytes = 223;
constexpr uint32_t kCmKind = 0, kCmName = 2, kCmFirst = 11, kCmSecond = 117;
constexpr uint32_t kCmNameBytes = 9, kCmTextBytes = 106;
constexpr uint32_t kChatLines = 0x4B7A30;     // 9 x 631-byte slots
constexpr uint32_t kChatLineBytes = 631, kChatLineCount = 9;
constexpr uint32_t kChatNextSlot = 0x4B905F;  // i16, odd address
constexpr uint32_t kChatRedraw = 0x4B9062;    // i16
constexpr uint32_t kChatIndent = 0x40A3C0;    // text

// The link screens' shape file and the page's seven opening frame names.
constexpr uint32_t kLinkScreenShapes = 0x4C5570;  // 8 dwords

// The network link screen's data in the program image.
constexpr uint32_t kNetPointerX = 0x453E30;  // 4 x i16, then 4 y
constexpr uint32_t kNetShapeFile = 0x4B0E9C;
constexpr uint32_t kNetPalette = 0x4B0EB0, kNetBackground = 0x4B0EB8;
constexpr uint32_t kNetNormal[4] = {0x4B0F00, 0x4B0F08, 0x4B0F10, 0x4B0F18};
constexpr uint32_t kNetHighlighted[4] = {0x4B0ED0, 0x4B0ED8, 0x4B0EE0, 0x4B0EF8};
constexpr uint32_t kNetWatchOn = 0x4B0EC0, kNetWatchOff = 0x4B0EC8;
constexpr uint32_t kNetWatchOnLit = 0x4B0EE8, kNetWatchOffLit = 0x4B0EF0;
constexpr uint32_t kNetNameX = 132, kNetNameY = 104, kNetNameWide = 520, kNetNameNarrow = 502;
struct LinkHotSpot {
  uint32_t left, right, top, bottom;
};
constexpr LinkHotSpot kNetHotSpots[4] = {{0, 640, 0, 140}, {0, 640, 141, 190}, {0, 640, 191, 350}, {321, 640, 351, 480}};
constexpr uint32_t kNetArmTicks = 25;

// The find, host and join page's data.
constexpr uint32_t kGamesPointerX = 0x453E00;  // 12 x i16, then 12 y
constexpr uint32_t kGamesBackground = 0x4B0E60;
constexpr uint32_t kGamesUpLit = 0x4B0E7C, kGamesDownLit = 0x4B0E84, kGamesHostLit = 0x4B0E8C, kGamesBackLit = 0x4B0E94;
constexpr uint32_t kGamesSearchTicks = 100, kGamesRefreshTicks = 201, kGamesArmTicks = 15;
constexpr uint32_t kGamesNameBytes = 20;
constexpr uint32_t kGameEntryBytes = 84, kGameEntrySession = 64;
enum GamesItem : uint32_t { kGamesUp = 0, kGamesDown = 9, kGamesHost = 10, kGamesBack = 11 };

// The player panel's heading texts.
constexpr uint32_t kPlayersHeadingSecond = 0x4B0E68, kPlayersHeadingFirst = 0x4B0E74;
constexpr uint32_t kPlayerEntryBytesShown = 96;

// The chat screen's data.
constexpr uint32_t kChatPointerX = 0x40A3C4, kChatPointerY = 0x40A3C8;  // 2 x i16 each
constexpr uint32_t kChatShapeFile = 0x4AD534, kChatPalette = 0x4AD548, kChatBackground = 0x4AD550;
constexpr uint32_t kChatExit = 0x4AD570, kChatExitOverlay = 0x4AD558;
constexpr uint32_t kChatExitLit = 0x4AD560, kChatExitOverlayLit = 0x4AD568;
constexpr uint32_t kChatStripWidth = 586, kChatStripHeight = 24;
constexpr uint32_t kChatStripX = 27, kChatInputY = 118, kChatLinesY = 205, kChatRowStep = 24;
constexpr uint32_t kChatTextX = 19;
constexpr uint32_t kChatWrapWidth = 523;
constexpr uint32_t kChatBlinkTicks = 15;
// An input line keeps its cursor mark and end within its field: 104 characters at most.
constexpr uint32_t kChatLineMost = kCmTextBytes - 2;
