#pragma once
// The DirectPlay transport's area of the stand-in block: its one global (the DirectPlayState),
// its channel descriptor and the game's texts it uses (group names, the joiner's start text,
// fatal messages, the debug message, its log lines). The writer fills them once the image is
// loaded; the global starts at zero.
#include <cstdint>

#include "host/runtime/placement.h"

constexpr uint32_t kDplayState = stand_in_at(kStandInLinkDplay, 0x00, 4);  // DirectPlayState or 0
// The channel descriptor (a TransportDescriptor, 40 bytes).
constexpr uint32_t kDplayDescriptor = stand_in_at(kStandInLinkDplay, 0x40, 40);
constexpr uint32_t kDplayPacketSize = 296;  // the largest frame one receive buffer holds

constexpr uint32_t kDplayTextBytes = 64;
constexpr uint32_t dplay_text(uint32_t index) { return kStandInLinkDplay + 0x100 + kDplayTextBytes * index; }
constexpr uint32_t kDplayGroupFriendlyName = dplay_text(0);
constexpr uint32_t kDplayGroupFormalName = dplay_text(1);
constexpr uint32_t kDplayJoinStartText = dplay_text(2);     // the joiner's receive thread keeps it
constexpr uint32_t kDplayMsgCloseNotHost = dplay_text(3);   // fatal: closing joins on a guest
constexpr uint32_t kDplayMsgRemoveNotHost = dplay_text(4);  // fatal: removing a player on a guest
constexpr uint32_t kDplayMsgRemoveSelf = dplay_text(5);     // fatal: removing oneself
constexpr uint32_t kDplayMsgChannelToSelf = dplay_text(6);  // fatal: a channel to oneself
constexpr uint32_t kDplayMsgChannelToZero = dplay_text(7);  // fatal: a channel to player id 0
constexpr uint32_t kDplayDebugLocked = dplay_text(8);       // debug output: a send with a surface locked
constexpr uint32_t kDplayLogClose = dplay_text(9);
constexpr uint32_t kDplayLogSearch = dplay_text(10);
constexpr uint32_t kDplayLogHostFailed = dplay_text(11);
constexpr uint32_t kDplayLogJoinedAs = dplay_text(12);
constexpr uint32_t kDplayLogJoinAnswered = dplay_text(13);
constexpr uint32_t kDplayLogNoAnswer = dplay_text(14);
constexpr uint32_t kDplayLogJoinFailed = dplay_text(15);
constexpr uint32_t kDplayLogLeave = dplay_text(16);
constexpr uint32_t kDplayLogCloseJoins = dplay_text(17);
constexpr uint32_t kDplayLogReopen = dplay_text(18);
constexpr uint32_t kDplayLogListPlayers = dplay_text(19);
constexpr uint32_t kDplayLogOkay = dplay_text(20);
constexpr uint32_t kDplayLogDeny = dplay_text(21);
constexpr uint32_t kDplayLogPass = dplay_text(22);
constexpr uint32_t kDplayLogNoEndpoint = dplay_text(23);
constexpr uint32_t kDplayLogData = dplay_text(24);
constexpr uint32_t kDplayLogAnswer = dplay_text(25);
constexpr uint32_t kDplayLogSent = dplay_text(26);
constexpr uint32_t kDplayLogBusy = dplay_text(27);
constexpr uint32_t kDplayLogSendFailed = dplay_text(28);
constexpr uint32_t kDplayTextCount = 29;

void link_dplay_stand_in_write();
