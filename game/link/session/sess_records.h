#pragma once
// The four records the session library, the transports and the game's link code share: the
// session address, the player record, the LinkSession and the ChannelEndpoint. Offsets in bytes
// in guest memory, numbers little-endian.
#include <cstdint>

// Session address: 20 bytes naming one machine on one connection type. The library only copies
// it (five words) and asks the connection type whether two are equal.
constexpr uint32_t kSessAddressBytes = 20;
constexpr uint32_t kSessAddressWords = kSessAddressBytes / 4;

// PlayerRecord, 92 bytes: one player of a session.
constexpr uint32_t kPlayerAddress = 0;
constexpr uint32_t kPlayerData = 20;   // text given at set-up; the link code reads its first byte
constexpr uint32_t kPlayerDataBytes = 52;
constexpr uint32_t kPlayerNameText = 72;  // text given at set-up
constexpr uint32_t kPlayerNameTextBytes = 20;
constexpr uint32_t kPlayerRecordBytes = 92;

// LinkSession, 192 bytes: one session set-up on one connection type (zeroed by the set-up).
constexpr uint32_t kLsListLink = 0;          // link word of the library's list of open sessions
constexpr uint32_t kLsDelegated = 4;         // non-zero: the DirectPlay service table runs it
constexpr uint32_t kLsTransportType = 8;     // TransportType of the connection type
constexpr uint32_t kLsHostedSession = 12;    // HostedSession while hosting, else 0
constexpr uint32_t kLsTransportHandle = 16;  // what the connection type's open gave
constexpr uint32_t kLsHostAddress = 20;      // the joined session's host (own address when hosting)
constexpr uint32_t kLsOwnPlayer = 40;        // this machine's PlayerRecord
constexpr uint32_t kLsAppId = 132;           // 16-byte application identifier
constexpr uint32_t kLsAppIdBytes = 16;
constexpr uint32_t kLsPendingRequest = 148;  // SessionRequest being answered, 0 when none
constexpr uint32_t kLsHostCountdown = 152;   // member: passes until the host counts as lost
constexpr uint32_t kLsPingCountdown = 156;   // host: passes to the next ping; member: marker
constexpr uint32_t kLsConnected = 160;       // 1 after a successful set-up
constexpr uint32_t kLsChannelCount = 164;    // channels running on session messages
constexpr uint32_t kLsAcceptRoutine = 168;   // the host's accept routine
constexpr uint32_t kLsReserved = 172;        // 20 bytes, zeroed, unused
constexpr uint32_t kLinkSessionBytes = 192;

// ChannelEndpoint: the caller's record of one end of a session channel. The channel code uses
// the first 36 bytes; the rest belongs to the descriptor. The game's tables hold 84-byte entries.
constexpr uint32_t kEpLife = 0;             // 0 none, kEpOpening while opening, else ticks left
constexpr uint32_t kEpPollDivider = 4;
constexpr uint32_t kEpAckDelay = 8;
constexpr uint32_t kEpNakRepeat = 12;
constexpr uint32_t kEpResendInterval = 16;
constexpr uint32_t kEpWaitRoutine = 20;     // wait(endpoint): non-zero abandons the open
constexpr uint32_t kEpLostRoutine = 24;     // lost(endpoint)
constexpr uint32_t kEpReceiveRoutine = 28;  // receive(endpoint, payload, length): 0 = not taken
constexpr uint32_t kEpChannel = 32;         // SessionChannel, 0 when none
constexpr uint32_t kEpDescriptorWords = 36;
constexpr uint32_t kEpChannelWordsBytes = 36;
constexpr uint32_t kEpGameEntryBytes = 84;
constexpr int32_t kEpOpening = 1000000000;
// The default descriptor's words.
constexpr uint32_t kEpDfltSession = 36;     // LinkSession whose connection type carries the frames
constexpr uint32_t kEpDfltPeer = 40;        // the peer's session address
constexpr uint32_t kEpDfltOpened = 60;

// Timing parameters an endpoint's 0 is replaced by when its channel opens.
constexpr int32_t kEpDefaultPollDivider = 1, kEpDefaultAckDelay = 10;
constexpr int32_t kEpDefaultNakRepeat = 25, kEpDefaultResendInterval = 50;
