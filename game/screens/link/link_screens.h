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

// The modem and serial link screen with its settings page, text entry box, modem list page and
// the modem folder's files.
constexpr uint32_t kTextEntryBox = 0x411498;          // eax low word: non-zero the wide box
constexpr uint32_t kModemListScreen = 0x4118D4;       // ()
constexpr uint32_t kModemSettingsScreen = 0x412490;   // () eax = 1
constexpr uint32_t kModemFileLoad = 0x451A14;         // eax = listed name
constexpr uint32_t kModemFileWrite = 0x451AE0;        // eax = file name, edx = text
constexpr uint32_t kModemFileSaveDialog = 0x451B8C;   // ()
constexpr uint32_t kModemFileListScreen = 0x452068;   // eax = mode (0 load, 2 delete)
constexpr uint32_t kScrLinkModem = 0x453000;          // () eax = 0 linked, 1 not

void text_entry_box(GuestCpuState& c);
void modem_list_screen(GuestCpuState& c);
void modem_settings_screen(GuestCpuState& c);
void modem_file_load(GuestCpuState& c);
void modem_file_write(GuestCpuState& c);
void modem_file_save_dialog(GuestCpuState& c);
void modem_file_list_screen(GuestCpuState& c);
void scr_link_modem(GuestCpuState& c);

// The modem texts of LinkSettings and the whole-record copy the screens keep.
constexpr uint32_t kModemSettingsCopyBytes = 190;
constexpr uint32_t kModemTextWideBytes = 60, kModemTextNarrowBytes = 40;

// The text entry box's titles.
constexpr uint32_t kBoxWideTitleSecond = 0x4AD7C0, kBoxWideTitleFirst = 0x4AD7E4;
constexpr uint32_t kBoxNarrowTitleSecond = 0x4AD7F8, kBoxNarrowTitleFirst = 0x4AD80C;

// The modem list page's data.
constexpr uint32_t kMlPointerX = 0x411440, kMlPointerY = 0x41145C;  // 14 x i16 each
constexpr uint32_t kMlShapeFile = 0x4AD820, kMlBackground = 0x4AD834;
constexpr uint32_t kMlUpLit = 0x4AD83C, kMlDownLit = 0x4AD844, kMlLeaveLit = 0x4AD84C;
constexpr uint32_t kMlFrameFormat = 0x4AD854;

// The modem settings page's data.
constexpr uint32_t kMsPointerX = 0x411478, kMsPointerY = 0x411488;  // 8 x i16 each
constexpr uint32_t kMsShapeFile = 0x4AD85C, kMsCubeFile = 0x4AD870;
constexpr uint32_t kMsPalette = 0x4AD884, kMsBackground = 0x4AD88C;
constexpr uint32_t kMsIrqFormat = 0x4AD894, kMsPortFormat = 0x4AD89C;
constexpr uint32_t kMsOptionOnSecond = 0x4AD8A4, kMsOptionOffSecond = 0x4AD8A8;
constexpr uint32_t kMsOptionOnFirst = 0x4AD8B0, kMsOptionOffFirst = 0x4AD8B8;
constexpr uint32_t kMsLit[8] = {0x4AD8C0, 0x4AD8C8, 0x4AD8D0, 0x4AD8D8, 0x4AD8E0, 0x4AD8E8, 0x4AD8F0, 0x4AD84C};
constexpr uint32_t kMsNormal[8] = {0x4AD8F8, 0x4AD900, 0x4AD908, 0x4AD910, 0x4AD918, 0x4AD920, 0x4AD928, 0x4AD930};
// The page's per-item code tables (eight entries each) and the code addresses their entries of
// items 6 and 7 hold.
constexpr uint32_t kMsNormalTable = 0x412430, kMsLitTable = 0x412450, kMsActionTable = 0x412470;
constexpr uint32_t kMsNormalLeaveA = 0x4130C6, kMsNormalLeaveB = 0x4130CD;
constexpr uint32_t kMsLitLeaveA = 0x413469, kMsLitLeaveB = 0x413470;
constexpr uint32_t kMsUndoAndLeave = 0x413763, kMsLeave = 0x413778;

// The modem folder's files.
constexpr uint32_t kMfListedPattern = 0x4B0C2C, kMfNewPattern = 0x4B0CB4, kMfStartText = 0x4B0CB0;
constexpr uint32_t kMfNameTitleSecond = 0x4B0C94, kMfNameTitleFirst = 0x4B0CA4;
constexpr uint32_t kMfNumberTitleSecond = 0x4B0CBC, kMfNumberTitleFirst = 0x4B0CCC;
constexpr uint32_t kMfOverwriteSecond = 0x4B0CDC, kMfOverwriteFirst = 0x4B0CF0;
constexpr uint32_t kMfDiskFullFirst = 0x4B0C68, kMfDiskFullFormat = 0x4B0C3C;
constexpr uint32_t kMfLoadBlockName = 0x4B0C30, kMfWriteBlockName = 0x4B0C88;
constexpr uint32_t kModemFileBytes = 40;
constexpr uint32_t kModemFileNameMost = 8, kModemFileNumberMost = 20;

// The modem folder file list's data.
constexpr uint32_t kMfFolderJoin = 0x4B0D00, kMfSearchPattern = 0x4B0D04;
constexpr uint32_t kMfBackground = 0x4B0C04;
constexpr uint32_t kMfUpLit = 0x4B0D0C, kMfDownLit = 0x4B0D14, kMfNewLit = 0x4B0D1C, kMfExitLit = 0x4B0D24;
constexpr uint32_t kMfFrameNames = 0x4519C8;  // 8 x dword
constexpr uint32_t kMfPointerX = 0x451990, kMfPointerY = 0x4519AC;  // 14 x i16 each
constexpr uint32_t kMfDeleteFirst = 0x4B0D40, kMfDeleteFormat = 0x4B0D2C;
constexpr uint32_t kModemShapes = 0x513E4C;  // the modem screens' shape archive
constexpr uint32_t kMfNames = 100, kMfNameBytes = 20;
constexpr uint32_t kMfFolderBytes = 120, kMfPathBytes = 80;

// The modem and serial link screen's data.
constexpr uint32_t kLmShapeFile = 0x4B0D50, kLmCubeFile = 0x4B0D64;
constexpr uint32_t kLmPalette = 0x4B0D78, kLmBackground = 0x4B0D80;
constexpr uint32_t kLmPointerX = 0x4519E8, kLmPointerY = 0x4519F6;  // 7 x i16 each
constexpr uint32_t kLmTypeLit = 0x451A04, kLmTypeUnlit = 0x451A0C;  // 2 x dword each
constexpr uint32_t kLmUnlit[7] = {0x4B0DD8, 0x4B0DC0, 0x4B0DC8, 0x4B0DD0, 0x4B0DE0, 0x4B0DE8, 0x4B0DF0};
constexpr uint32_t kLmLit[7] = {0x4B0DA0, 0x4B0D88, 0x4B0D90, 0x4B0D98, 0x4B0DA8, 0x4B0DB0, 0x4B0DB8};
constexpr uint32_t kLmNoNumberSecond = 0x4B0DF8, kLmNoNumberFirst = 0x4B0E18;
