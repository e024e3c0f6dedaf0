#pragma once
// The session core's texts in its stand-in area: operation names, fatal messages and the lines
// it writes to the network log.
#include <cstdint>

#include "game/link/session/sess_core.h"

enum SessText : uint32_t {
  kTxOpSlot0,
  kTxOpRemovePlayer,
  kTxOpHost,
  kTxOpJoin,
  kTxOpEnumSessions,
  kTxOpOpenChannel,
  kTxOpReopen,
  kTxOpCloseJoins,
  kTxOpEnumPlayers,
  kTxSameAddress,
  kTxOpClose,
  kTxOpLeave,
  kTxOpInit,
  kTxOpEnumTypes,
  kTxFatalNotMain,        // %s: the operation's name
  kTxFatalLocked,         // %s
  kTxFatalFewPlayers,
  kTxFatalManyPlayers,    // %d: the limit
  kTxFatalNotHosting,
  kTxFatalRemoveSelf,
  kTxHostedBlock,         // memory block name
  kTxReceived,
  kTxDescriptionSent,
  kTxRequestSent,
  kTxPing,
  kTxPlayerTimedOut,
  kTxSessionFound,
  kTxDescriptionAnswer,
  kTxJoinAgain,
  kTxJoinFull,
  kTxJoinPassword,
  kTxJoinRefused,
  kTxPlayerJoined,
  kTxAnswerNotSent,
  kTxJoinAnswer,
  kTxOtherRequest,
  kTxStranger,
  kTxPlayerAnswer,
  kTxPlayerUnmatched,
  kTxGetAnswered,
  kTxAckPlayer,
  kTxAckHost,
  kTxLeaving,
  kTxUnknownKind,
  kTxShortDropped,
  kTxLeaveMember,
  kTxLeaveHost,
  kTxChannelOpened,
  kTxChannelClosed,
  kTxChannelWrite,
  kTxChannelRead,
  kTxChannelNone,
  kTxChannelQuiet,
  kTxChannelsForced,
  kTxPollBound,
  kTxReadBound,
  kSessTextCount
};

inline constexpr uint32_t sess_tx(SessText t) { return sess_text(static_cast<uint32_t>(t)); }
