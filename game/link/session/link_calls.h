#pragma once
// Call helpers and small readers shared by the link routines.
#include <cstdint>

#include "game/controls/controls_drive.h"  // the input rings
#include "game/flow/flow_config.h"
#include "game/flow/flow_race_config.h"
#include "game/lib/sys/sys_tick.h"
#include "game/flow/flow_main.h"  // the race-event flag, Control Central's set-up word
#include "game/flow/flow_session.h"  // EventSave
#include "game/link/session/link_session.h"
#include "game/pending/race.h"  // the timer tick counter
#include "game/race/race_main.h"  // the race timer's words
#include "game/race/race_results.h"  // the series points
#include "game/race/race_results_neighbours.h"  // the event word
#include "game/race/race_timing.h"  // CarTiming
#include "host/runtime/guest_memory.h"
#include "host/runtime/routine.h"

// Words of other components under the names the link code gives their roles.
constexpr uint32_t kLinkRaceEventFlag = kEventRunning;      // i16: the races of an event follow one another
constexpr uint32_t kLinkEventFlag = kEventWord;             // i16: a race event with series points is under way
constexpr uint32_t kLinkSetupWord = kSharedWord4c5cc2;      // i16: Control Central's race set-up word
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
