#pragma once
// The session channels' area of the stand-in block: the library's words that the program image
// gives no address for and the game's texts the channels pass on (fatal messages, debug-screen
// lines, network-log lines, the block name and the status formats). The writer fills the texts and
// the log level once the image is loaded; the other words start at zero.
#include <cstdint>

#include "game/link/session/sess_channel_entries.h"
#include "host/runtime/placement.h"

constexpr uint32_t kOpenChannels = stand_in_at(kStandInSessChannels, 0x100, 28);      // PacketList
constexpr uint32_t kLostChannels = stand_in_at(kStandInSessChannels, 0x120, 28);      // PacketList
constexpr uint32_t kChannelsStarted = stand_in_at(kStandInSessChannels, 0x140, 4);
constexpr uint32_t kNextChannelNumber = stand_in_at(kStandInSessChannels, 0x144, 4);
constexpr uint32_t kChannelLogLevel = stand_in_at(kStandInSessChannels, 0x148, 4);    // int32

// Texts, 64 bytes each.
constexpr uint32_t kChanTextBytes = 64;
constexpr uint32_t chan_text(uint32_t index) { return kStandInSessChannels + 0x200 + kChanTextBytes * index; }
// Fatal messages.
constexpr uint32_t kChanMsgSizeAbove = chan_text(0);         // no values; names the limit
constexpr uint32_t kChanMsgPacketTooSmall = chan_text(1);    // message size, packet size
constexpr uint32_t kChanMsgStillLive = chan_text(2);
constexpr uint32_t kChanMsgNotMainThread = chan_text(3);
constexpr uint32_t kChanMsgDisplayLocked = chan_text(4);
constexpr uint32_t kChanMsgChecksumOption = chan_text(5);
constexpr uint32_t kChanMsgSendLength = chan_text(6);        // length, message size
constexpr uint32_t kChanMsgKeyWrapped = chan_text(7);
constexpr uint32_t kChanBlockName = chan_text(8);
// Debug-screen lines.
constexpr uint32_t kChanTextCloseNotOpen = chan_text(9);     // channel number
constexpr uint32_t kChanTextCloseNowhere = chan_text(10);    // channel number
// Network-log lines.
constexpr uint32_t kChanLogOpen = chan_text(11);
constexpr uint32_t kChanLogOpenFailed = chan_text(12);
constexpr uint32_t kChanLogClose = chan_text(13);
constexpr uint32_t kChanLogWindowFull = chan_text(14);
constexpr uint32_t kChanLogNoRoom = chan_text(15);
constexpr uint32_t kChanLogSent = chan_text(16);
constexpr uint32_t kChanLogResent = chan_text(17);
constexpr uint32_t kChanLogWriteShort = chan_text(18);
constexpr uint32_t kChanLogAckByte = chan_text(19);
constexpr uint32_t kChanLogAck = chan_text(20);
constexpr uint32_t kChanLogAckIgnored = chan_text(21);
constexpr uint32_t kChanLogNakSent = chan_text(22);
constexpr uint32_t kChanLogNakReceived = chan_text(23);
constexpr uint32_t kChanLogStored = chan_text(24);
constexpr uint32_t kChanLogDisconnect = chan_text(25);
constexpr uint32_t kChanLogLosing = chan_text(26);
constexpr uint32_t kChanLogLostNotOpen = chan_text(27);
constexpr uint32_t kChanLogLost = chan_text(28);
constexpr uint32_t kChanLogLostListed = chan_text(29);
constexpr uint32_t kChanLogDeliver = chan_text(30);
constexpr uint32_t kChanLogRefused = chan_text(31);
constexpr uint32_t kChanLogGap = chan_text(32);
constexpr uint32_t kChanLogLinkDown = chan_text(33);
// Status formats: one value each.
constexpr uint32_t kChanFmtNextSend = chan_text(34);
constexpr uint32_t kChanFmtHighestAcked = chan_text(35);
constexpr uint32_t kChanFmtFreeSend = chan_text(36);
constexpr uint32_t kChanFmtSent = chan_text(37);
constexpr uint32_t kChanFmtNextDeliver = chan_text(38);
constexpr uint32_t kChanFmtNextSlot = chan_text(39);
constexpr uint32_t kChanFmtFreeReceive = chan_text(40);
constexpr uint32_t kChanFmtReceived = chan_text(41);
constexpr uint32_t kChanFmtKey = chan_text(42);
constexpr uint32_t kChanTextCount = 43;
static_assert(0x200 + kChanTextBytes * kChanTextCount <= kStandInBlockBytes);

// The channel log level the game's data gives.
constexpr int32_t kChannelLogLevelInitial = 0;

// Fills the texts and the log level (the same bytes in every program).
void sess_channels_stand_in_write();
