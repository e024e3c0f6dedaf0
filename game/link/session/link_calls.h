#pragma once
// Call helpers and small readers shared by the link routines.
#include <cstdint>

#include "game/controls/controls_drive.h"  // the input rings
#include "game/flow/flow_config.h"
#include "game/flow/flow_race_config.h"
#include "game/lib/sys/sys_tick.h"
#include "game/flow/flow_main.h"  // the race-event flag
#include "game/flow/flow_session.h"  // EventSave
#include "game/link/session/sess_records.h"  // the session library's records the link code fills
#include "game/link/session/link_session.h"
#include "game/pending/race.h"  // the timer tick counter
#include "game/race/race_main.h"  // the race timer's words
#include "game/race/race_results.h"  // the series points
#include "game/race/race_results_neighbours.h"  // the event word
#include "game/race/race_timing.h"  // CarTiming
#include "host/runtime/guest_memory.h"
#include "host/runtime/placement.h"
#include "host/runtime/routine.h"

// Words of other components under the names the link code gives their roles.
constexpr uint32_t kLinkRaceEventFlag = kEventRunning;      // i16: the races of an event follow one another
constexpr uint32_t kLinkEventFlag = kEventWord;             // i16: a race event with series points is under way
constexpr uint32_t kLinkSetupWord = kRaceTypePictureMark;    // i16: Control Central's race type picture mark
constexpr uint32_t kLinkSeriesPoints = kEventSave + kEsSeriesPoints;  // 8 x i16
constexpr uint32_t kLinkTimerTicks = kTimerTickCounter;     // i32, +1 per tick: the link waits' clock
constexpr uint32_t kLinkStallTicks = kMusicNumberCounter;   // i32, +1 per tick, reset per awaited word
constexpr uint32_t kLinkRaceTick = kRaceTimerTick;          // i32, the race timer's pulses
constexpr uint32_t kLinkRacePauseFlag = kTimerHold;         // i32
constexpr uint32_t kLinkControlHold = kPacingStop;          // i32: the race timer takes no controls
constexpr uint16_t kControlAbsent = kControlOut;            // the word of an absent player

inline uint16_t link_mode() { return guest_r16(kLinkModeWord); }
inline bool link_aborted() { return guest_r16(kLinkAbort) != 0; }
inline void link_set_abort() { guest_w16(kLinkAbort, 1); }
inline bool link_race_host() { return guest_r32(kRaceHosting) != 0; }
// The hosting flag of the race settings (the machine hosts the linked game).
inline bool link_hosting_flag() { return guest_r16(rs(130)) != 0; }
inline bool link_watch_only() { return guest_r16(kLinkWatchOnly) != 0; }
inline int32_t link_race_players() { return guest_rs32(rc(kRcPlayers)); }
inline int32_t link_racing_cars() { return guest_rs32(rc(kRcRacingCars)); }

// The service tick with its argument 0 (the host's hook takes its place).
inline void link_call_tick(GuestCpuState& c, uint32_t from) { call_args(c, kTickService, from, {0}); }

// A register routine with eax, edx, ebx set; answers eax.
inline uint32_t link_call_regs(GuestCpuState& c, uint32_t target, uint32_t from, uint32_t eax, uint32_t edx = 0,
                               uint32_t ebx = 0) {
  c.eax = eax;
  c.edx = edx;
  c.ebx = ebx;
  call(c, target, from);
  return c.eax;
}

// link_send(destination, message, length); ebx, esi, edi and ebp are kept across it.
inline void link_call_send(GuestCpuState& c, uint32_t from, uint32_t destination, uint32_t message,
                           uint32_t length) {
  const uint32_t ebx = c.ebx;
  link_call_regs(c, kLinkSend, from, destination, message, length);
  c.ebx = ebx;
}

inline uint32_t link_race_time(uint32_t player) { return car_timing(player) + kCtRaceTime; }
inline uint32_t link_ring(uint32_t player) { return kInputRings + kInputRingBytes * player; }

// One poll of a link wait: 1 when the wait is over.
bool link_poll_wait_expired(GuestCpuState& c, uint32_t from);

// The link words no entry of the game's data places: the host's table of player endpoints (12
// endpoint addresses by player number, entry 0 the host itself), the handshake's answer times (12
// timer_ticks values) and the guest's two race-start flags. They live in the link code's stand-in
// area, zero at load like the game's own data words: no game is set up and no endpoint exists.
constexpr uint32_t kLinkPlacedEndpoints = 0, kLinkPlacedAnswerTimes = 48;
constexpr uint32_t kLinkPlacedStartReached = 96, kLinkPlacedConfigReceived = 98;
constexpr uint32_t kLinkPlacedBytes = 100;
constexpr uint32_t kLinkPlacedWords = stand_in_at(kStandInLinkSession, 0, kLinkPlacedBytes);
// The message layer's, the admission's and the connection set-up's words, which no game data
// places either: after the ones above, from 0x200 on, zero at load.
constexpr uint32_t link_placed(uint32_t offset, uint32_t bytes) {
  return kStandInLinkSession + (offset + bytes <= kStandInBlockBytes ? offset : throw "link word beyond its area");
}
constexpr uint32_t kLinkAccepting = link_placed(0x200, 2);         // i16: the host admits joins
constexpr uint32_t kLinkRacerSlotsTaken = link_placed(0x202, 2);   // i16, the host included
constexpr uint32_t kLinkWatcherSlotsTaken = link_placed(0x204, 2); // i16
constexpr uint32_t kLinkBadKindLogged = link_placed(0x206, 2);     // i16: one bit per endpoint, bit 11 others
constexpr uint32_t kLinkNoticeRead = link_placed(0x208, 4);        // i32, 0..9
constexpr uint32_t kLinkNoticeWrite = link_placed(0x20C, 4);       // i32, 0..9
constexpr uint32_t kLinkNoticeCount = link_placed(0x210, 4);       // i32
constexpr uint32_t kLinkCountedEntries = link_placed(0x214, 2);    // i16: channel-area entries counted closed
constexpr uint32_t kJoinNoticeBytes = 31, kLinkNoticeSlots = 10;
constexpr uint32_t kJnName = 0, kJnWatcher = 9, kJnAddress = 11;
constexpr uint32_t kLinkNotices = link_placed(0x220, kJoinNoticeBytes * kLinkNoticeSlots);
constexpr uint32_t kLinkSession = link_placed(0x360, 192);         // the game's one LinkSession
constexpr uint32_t kLinkDescription = link_placed(0x420, 68);      // its SessionDescription
constexpr uint32_t kSdName = 0, kSdText = 32, kSdUserWords = 48, kSdMaxPlayers = 64;
// The connection set-up's words and the game's set-up values (application identifier, role tags,
// block names), which the stand-in writer fills.
constexpr uint32_t kLinkConnTypes = link_placed(0x470, 4);       // i32: the 890-byte list, 0 when none
constexpr uint32_t kLinkConnTypeCount = link_placed(0x474, 2);   // i16
constexpr uint32_t kLinkConnTypeIndex = link_placed(0x476, 2);   // i16
constexpr uint32_t kLinkSessionOpen = link_placed(0x478, 2);     // i16
constexpr uint32_t kLinkSessionWatchTag = link_placed(0x47C, 4); // i32
constexpr uint32_t kLinkSearchKey = link_placed(0x480, 2);       // i16
constexpr uint32_t kLinkFoundGames = link_placed(0x484, 6);      // GameList: i16 count, i32 entries
constexpr uint32_t kLinkPlayerEntries = link_placed(0x48A, 6);   // GameList
constexpr uint32_t kLinkAppId = link_placed(0x490, 16);
constexpr uint32_t kLinkRacerTag = link_placed(0x4A0, 16);
constexpr uint32_t kLinkWatcherTag = link_placed(0x4B0, 16);     // begins with V
constexpr uint32_t kLinkConnTypesName = link_placed(0x4C0, 24);  // memory block names
constexpr uint32_t kLinkFoundGamesName = link_placed(0x4D8, 24);
constexpr uint32_t kLinkPlayerEntriesName = link_placed(0x4F0, 24);
constexpr uint32_t kLinkEmptyText = link_placed(0x508, 4);       // the empty password
// The round-trip table: 51 link delays by half round trip in ticks (0..50).
constexpr uint32_t kLinkRoundTripEntries = 51;
constexpr uint32_t kLinkRoundTrips = link_placed(0x510, 4 * kLinkRoundTripEntries);
constexpr uint32_t kConnTypeBytes = 89, kConnTypeNameBytes = 73, kConnTypeSlots = 10;
constexpr uint32_t kFoundGameBytes = 84, kFoundGameSlots = 20;
constexpr uint32_t kFgName = 0, kFgText = 32, kFgUserWords = 48, kFgAddress = 64;
constexpr uint32_t kPlayerEntryBytes = 96, kPlayerEntrySlots = 8;
constexpr uint32_t kPeName = 0, kPeData = 20, kPeHost = 72, kPeAddress = 76;

// The popups' texts, two per popup (the first language's, then the second's), 64 bytes each.
constexpr uint32_t kLinkPopupRaceStartWait = 0, kLinkPopupRaceStartFailed = 1, kLinkPopupNoConnection = 2;
constexpr uint32_t kLinkPopupHosted = 3, kLinkPopupHostFailed = 4, kLinkPopupJoinFailed = 5;
constexpr uint32_t kLinkPopupJoinWait = 6, kLinkPopupJoinCancelled = 7, kLinkPopupConnectionFailed = 8;
constexpr uint32_t kLinkPopupJoined = 9, kLinkPopupCount = 10;
constexpr uint32_t kLinkPopupTextBytes = 64;
constexpr uint32_t kLinkPopupTexts = link_placed(0x600, 2 * kLinkPopupTextBytes * kLinkPopupCount);
// The IPX connection type's display name in the two languages.
constexpr uint32_t kLinkIpxNameBytes = 32;
constexpr uint32_t kLinkIpxNames = link_placed(0xB00, 2 * kLinkIpxNameBytes);
constexpr uint32_t link_popup_text(uint32_t popup, uint32_t language) {
  return kLinkPopupTexts + 2 * kLinkPopupTextBytes * popup + kLinkPopupTextBytes * language;
}

// player_endpoints entry p (0 past the table).
uint32_t link_player_endpoint(uint32_t p);
// A ChannelEndpoint is live while its first word is non-zero.
inline bool link_endpoint_live(uint32_t endpoint) { return endpoint != 0 && guest_r32(endpoint) != 0; }
// Racers and watchers of the machine's current list.
inline int32_t link_listed_machines() {
  return guest_rs16(kLinkPlayerList + kPlRacers) + guest_rs16(kLinkPlayerList + kPlWatchers);
}
// The player number 1 to machines-1 whose player_endpoints entry is `endpoint`, or -1 (the host's
// lookup of a sender; no entry address is known for it).
int32_t link_player_of_channel(uint32_t endpoint);


// The racer endpoint i (0..6) and the watcher endpoint i (0..3) of the channel area, and the
// peer name of channel-area entry k (0..10: racers, then watchers).
constexpr uint32_t kLinkRacerEndpoints = 7, kLinkWatcherEndpoints = 4;
inline uint32_t link_racer_endpoint(uint32_t i) { return kLinkChannelArea + kEpGameEntryBytes * i; }
inline uint32_t link_watcher_endpoint(uint32_t i) { return kLinkChannelArea + 588 + kEpGameEntryBytes * i; }
inline uint32_t link_peer_name(uint32_t k) { return kLinkChannelArea + 924 + 9 * k; }
// The channel-area entry (0..10) of an endpoint address, or -1 when it is none of them.
int32_t link_area_entry(uint32_t endpoint);
// A player's per-racer records (rings, car timing, set-ups, out flags) exist only for racers below
// the race's players, never past the eight.
inline bool link_racer_in_race(int32_t p) {
  return p >= 0 && p < static_cast<int32_t>(kLinkMaxRacers) && p < link_race_players();
}
// The host's list as received is sound: counts within the list's room, the receiver one of the
// listed racers (a watcher receives 0), every listed name ended within its nine bytes.
bool link_player_list_sound(uint32_t list);
// Marks a racer out of the race: its ring lost and its race time 999999.
inline void link_mark_lost(uint32_t p) {
  guest_w32(link_ring(p) + kRingLost, 1);
  guest_w32(link_race_time(p), static_cast<uint32_t>(kLinkOutRaceTime));
}
// The link mutex around a block of shared words.
void link_lock(GuestCpuState& c, uint32_t from);
void link_unlock(GuestCpuState& c, uint32_t from);
// A popup of the link code: the text of the language in use, a time-out in ticks or -1.
void link_popup(GuestCpuState& c, uint32_t from, uint32_t popup, int32_t ticks);
