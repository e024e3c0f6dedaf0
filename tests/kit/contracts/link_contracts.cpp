#include "tests/kit/contracts/link_contracts.h"

#include "game/controls/controls_car_fields.h"
#include "game/controls/controls_drive.h"
#include "game/flow/flow_config.h"
#include "game/flow/flow_race_config.h"
#include "game/frontend/fe_keys.h"
#include "game/lib/sys/sys_mem.h"
#include "game/link/session/link_calls.h"
#include "game/link/session/sess_channel_entries.h"
#include "game/link/session/sess_op_entries.h"
#include "game/link/session/sess_records.h"
#include "game/lib/sys/sys_thread.h"
#include "game/link/session/link_session.h"
#include "game/lib/sys/sys_tick.h"
#include "game/race/race_timing.h"
#include "host/runtime/guest_memory.h"
#include "tests/kit/contracts/sys_contracts.h"

namespace {

// The link mode word is 0 in all three cases, so the routine must return before it touches the
// refresh word, be it 5 or 0. The contract keeps every register but eax, which is why ecx and edx
// carry recognisable values.
const ContractCase kLinkSyncCases[] = {
    {"outside linked play: nothing", [](GuestCpuState&) { guest_w16(kLinkModeWord, 0); }, nullptr,
     {{kLinkModeWord, 2}}},
    {"outside linked play: nothing is exchanged",
     [](GuestCpuState& c) {
       guest_w16(kLinkModeWord, 0);
       guest_w16(kLinkSettingsRefresh, 5);
       c.ecx = 0x11111111;
       c.edx = 0x22222222;
     },
     nullptr,
     {{kLinkSettingsRefresh, 2}}},
    {"outside linked play, eax 5: nothing",
     [](GuestCpuState& c) {
       guest_w16(kLinkModeWord, 0);
       guest_w16(kLinkSettingsRefresh, 0);
       c.eax = 5;
     },
     nullptr,
     {{kLinkSettingsRefresh, 2}}},
};

void link_ct_chat_case(GuestCpuState& c, uint16_t mode, uint32_t player) {
  guest_w16(kLinkModeWord, mode);
  // Exactly one of the twelve words is set, or none when the player number is outside 0 to 11, as
  // with 99. The 0x77 put in eax is neither possible answer, so a routine that forgets to set eax
  // is noticed.
  for (uint32_t p = 0; p < 12; ++p) guest_w16(kLinkInChat + 2 * p, p == player ? 1 : 0);
  c.eax = 0x77;
}

const ContractCase kLinkChatCases[] = {
    {"outside linked play, a word set: 0", [](GuestCpuState& c) { link_ct_chat_case(c, 0, 4); },
     link_any_player_in_chat_answer, {}},
    {"linked, player 11 in chat: 1", [](GuestCpuState& c) { link_ct_chat_case(c, 1, 11); },
     link_any_player_in_chat_answer, {}},
    {"linked, nobody in chat: 0", [](GuestCpuState& c) { link_ct_chat_case(c, 2, 99); },
     link_any_player_in_chat_answer, {}},
};

const ContractCase kLinkStartWaitCases[] = {
    {"no deadline",
     [](GuestCpuState& c) {
       contract_fake(kTickServiceContract, tick_service_answer);
       guest_w32(kLinkWaitDeadline, 1234);
       c.eax = 0xFFFFFFFFu;
     },
     link_start_wait_answer, {{kLinkWaitDeadline, 4}}},
};

const ContractCase kLinkWaitAllCases[] = {
    {"outside linked play: passed at once",
     [](GuestCpuState& c) {
       guest_w16(kLinkModeWord, 0);
       c.eax = 1;
     },
     [](GuestCpuState& c) { c.eax = 1; }, {}},
};

// Expands to two initializers, the table and its length. It must be given the array itself: sizeof
// on a pointer would yield a wrong count.
#define LINK_CT_CASES(cases) cases, sizeof cases / sizeof cases[0]

const ContractCase kBeginGuestCases[] = {
    {"settings not settled yet: no start",
     [](GuestCpuState&) {
       guest_w16(kLinkModeWord, 1);
       guest_w16(kLinkSettingsRefresh, 1);
       fake_routine(kLinkSyncRaceSettings);
     },
     [](GuestCpuState& c) { c.eax = 0; },
     {}},
};

const ContractCase kBeginHostCases[] = {
    {"outside linked play nothing happens",
     [](GuestCpuState&) {
       guest_w16(kLinkModeWord, 0);
       guest_w16(kLinkAbort, 0);
     },
     nullptr,
     {{kLinkAbort, 2}}},
};
}  // namespace

// Any non-zero link mode counts as linked. The twelve words are folded into a single 0 or 1, so
// several players in chat still answer 1; outside linked play the words are not read at all.
void link_any_player_in_chat_answer(GuestCpuState& c) {
  uint32_t answer = 0;
  if (guest_r16(kLinkModeWord) != 0)
    for (uint32_t p = 0; p < 12; ++p) answer |= guest_r16(kLinkInChat + 2 * p) != 0 ? 1 : 0;
  c.eax = answer;
}

// Stands for a wait without a deadline only: it does not read eax and stores 0xFFFFFFFF in every
// case. The tick service gets one stack argument of 0, which the caller removes, so esp is back
// where it was before the deadline is written.
void link_start_wait_answer(GuestCpuState& c) {
  push(c, 0);
  call(c, kTickService, kLinkStartWait);
  c.esp += 4;
  guest_w32(kLinkWaitDeadline, 0xFFFFFFFFu);
}

const RoutineContract kLinkSyncRaceSettingsContract = {kLinkSyncRaceSettings, "link_sync_race_settings", kCtAllButEax,
                                                       0, 0, LINK_CT_CASES(kLinkSyncCases)};
const RoutineContract kLinkAnyPlayerInChatContract = {kLinkAnyPlayerInChat, "link_any_player_in_chat", kCtAllButEax,
                                                      kCtEax, 0, LINK_CT_CASES(kLinkChatCases)};
const RoutineContract kLinkStartWaitContract = {kLinkStartWait, "link_start_wait", kCtAllButEax, 0, 0,
                                                LINK_CT_CASES(kLinkStartWaitCases)};
const RoutineContract kLinkWaitAllPlayersContract = {kLinkWaitAllPlayers, "link_wait_all_players", kCtCalleeSaved,
                                                     kCtEax, 0, LINK_CT_CASES(kLinkWaitAllCases)};
// The case count is the literal 1 here and in the host's contract below, so a case added to either
// table is not counted until that number is raised.
const RoutineContract kLinkBeginRaceGuestContract = {kLinkBeginRaceGuest, "link_begin_race_guest", kCtCalleeSaved,
                                                     kCtEax, 0, kBeginGuestCases, 1};
const RoutineContract kLinkBeginRaceHostContract = {kLinkBeginRaceHost, "link_begin_race_host", kCtCalleeSaved, 0, 0,
                                                    kBeginHostCases, 1};

namespace {

constexpr uint32_t kLinkScreensCtMessage = 0x2100000;

const ContractCase kLinkSendCases[] = {
    {"the link has failed: nothing is sent",
     [](GuestCpuState& c) {
       // The abort word alone decides this case. The message address in edx points at a word that
       // has been filled in, and the abort word must still be 1 afterwards.
       guest_w16(kLinkAbort, 1);
       guest_w16(kLinkScreensCtMessage, 6);
       c.eax = 0;
       c.edx = kLinkScreensCtMessage;
       c.ebx = 223;
     },
     nullptr,
     {{kLinkAbort, 2}}},
};

}  // namespace

const RoutineContract kLinkSendContract = {kLinkSend, "link_send", kCtCalleeSaved, 0, 0, kLinkSendCases,
                                           sizeof kLinkSendCases / sizeof kLinkSendCases[0]};

// ---- the race's link routines ----
namespace {
uint32_t link_ct_ring(uint32_t p) { return kInputRings + kInputRingBytes * p; }

const ContractCase kLinkTickControlsCases[] = {
    {"a watcher's machine: nothing read, nothing put",
     [](GuestCpuState&) {
       // Ring 0 is in use and the link mode is on, so the watch-only word is what has to stop the
       // routine. The ring's counter must stay at 4.
       guest_w16(kLinkWatchOnly, 1);
       guest_w16(kLinkModeWord, 1);
       guest_w32(link_ct_ring(0) + kRingInUse, 1);
       guest_w32(link_ct_ring(0) + kRingCounter, 4);
     },
     nullptr,
     {{link_ct_ring(0) + kRingCounter, 4}, {kLinkWatchOnly, 2}}},
};

// Two players at step tick 10 (slot 5): player 0's ring in use with a fresh word whose flag bits
// 12 and 13 are both set, player 1's ring not in use (its word is its number).
constexpr uint32_t kLinkCtBothWord = 0x37A0;
// The words the two players are expected to yield before the flag bits are split off: player 0's
// fresh word 0x37A0, and 1 for player 1, whose ring is not in use.
const uint32_t kLinkCtStepWords[] = {kLinkCtBothWord, 1};
void link_ct_wait_tick(GuestCpuState& c) {
  guest_w16(kLinkModeWord, 0);
  guest_w32(rc(kRcPlayers), 2);
  guest_w32(link_ct_ring(0) + kRingInUse, 1);
  guest_w16(link_ct_ring(0) + kRingWords + 2 * 5, kLinkCtBothWord);
  guest_w16(link_ct_ring(0) + kRingFresh + 2 * 5, 1);
  guest_w32(link_ct_ring(1) + kRingInUse, 0);
  // Player 1's flag starts at 1 although its word lacks the two bits, so the routine must actively
  // clear it. The results are control words 0x07A0 and 1, with flags 1 and 0.
  guest_w32(kLinkBothFlags + 4, 1);
  c.eax = 10;
}
const ContractCase kLinkWaitTickControlsCases[] = {
    {"a fresh word with both flag bits and a ring not in use", link_ct_wait_tick,
     [](GuestCpuState& c) { link_wait_tick_controls_answer(c, kLinkCtStepWords, 2); },
     {{kStepControlWords, 4}, {kStepControlWords + 4, 4}, {kLinkBothFlags, 4}, {kLinkBothFlags + 4, 4}}},
};

void link_ct_post(GuestCpuState& c, uint32_t slot) {
  guest_w32(rc(kRcLinked), 0);
  // Three words are filled although there are only two slots: the third is where slot 2 would
  // land, so a missing bound check would overwrite its pattern.
  for (uint32_t i = 0; i < 12; i += 4) guest_w32(kLinkTimedEvents + i, 0x55555555);
  c.eax = 0x1234;
  c.edx = slot;
  // Only the low half of ebx belongs in the event. Posting to slot 1 stores 0x1234 and then
  // 0x0007, so that slot reads 0x00071234 as one little-endian word.
  c.ebx = 0xFFFF0007;
}
const ContractCase kLinkPostTimedEventCases[] = {
    {"slot 1 without a link", [](GuestCpuState& c) { link_ct_post(c, 1); }, link_post_timed_event_answer,
     {{kLinkTimedEvents, 4}, {kLinkTimedEvents + 4, 4}, {kLinkTimedEvents + 8, 4}}},
    {"slot 2: ignored", [](GuestCpuState& c) { link_ct_post(c, 2); }, link_post_timed_event_answer,
     {{kLinkTimedEvents, 4}, {kLinkTimedEvents + 4, 4}, {kLinkTimedEvents + 8, 4}}},
};

// Both cases name player 1 in eax and list that player's out flag and race time, which have to
// stay as they were. The second uses race type 1, so that the watch-only word and not the race
// type is what stops the routine.
const ContractCase kLinkRetirePlayerCases[] = {
    {"race type 0: nobody retires",
     [](GuestCpuState& c) {
       guest_w16(rs(kRsRaceType), 0);
       guest_w32(rc(kRcPlayers), 2);
       guest_w16(kLinkOutFlags + 2, 0);
       c.eax = 1;
     },
     nullptr,
     {{kLinkOutFlags + 2, 2}, {car_timing(1) + kCtRaceTime, 4}}},
    {"a watcher's machine retires nobody",
     [](GuestCpuState& c) {
       guest_w16(rs(kRsRaceType), 1);
       guest_w16(kLinkWatchOnly, 1);
       guest_w32(rc(kRcPlayers), 2);
       c.eax = 1;
     },
     nullptr,
     {{kLinkOutFlags + 2, 2}, {car_timing(1) + kCtRaceTime, 4}}},
};

void link_ct_absent(bool host) {
  guest_w32(kRaceHosting, host ? 1 : 0);
  guest_w16(kLinkModeWord, 0);
  // A race time of 4321 and a set out flag differ from the zeros the host is to write, so the two
  // cases can be told apart: a machine that is not the host keeps both values.
  guest_w32(car_timing(0) + kCtRaceTime, 4321);
  guest_w16(kLinkOutFlags, 1);
}
const ContractCase kLinkMarkAbsentPlayersCases[] = {
    {"not the race host: nothing", [](GuestCpuState&) { link_ct_absent(false); }, link_mark_absent_players_answer,
     {{car_timing(0) + kCtRaceTime, 4}, {kLinkOutFlags, 2}}},
    {"the host without a link: player 0 in", [](GuestCpuState&) { link_ct_absent(true); },
     link_mark_absent_players_answer, {{car_timing(0) + kCtRaceTime, 4}, {kLinkOutFlags, 2}}},
};
}  // namespace

// Splits each player's word into a control word and a flag. Only when bits 12 and 13 are both set
// are they removed and the flag set: 0x37A0 gives 0x07A0 and 1. A word with just one of them, such
// as 0x1000, passes through unchanged with flag 0. Entries from count onwards are not touched.
void link_wait_tick_controls_answer(GuestCpuState&, const uint32_t* words, size_t count) {
  constexpr uint32_t kBoth = 0x3000;
  for (size_t j = 0; j < count; ++j) {
    const uint32_t w = words[j];
    const bool both = (w & kBoth) == kBoth;
    guest_w32(kStepControlWords + 4 * static_cast<uint32_t>(j), both ? w & ~kBoth : w);
    guest_w32(kLinkBothFlags + 4 * static_cast<uint32_t>(j), both ? 1 : 0);
  }
}

void link_post_timed_event_answer(GuestCpuState& c) {
  // The comparison is unsigned, so a slot number that is negative as a signed value is ignored
  // like one past the end. An accepted event fills its four bytes as two 16-bit halves, eax first.
  if (c.edx >= kLinkTimedSlots) return;
  guest_w16(kLinkTimedEvents + 4 * c.edx, static_cast<uint16_t>(c.eax));
  guest_w16(kLinkTimedEvents + 4 * c.edx + 2, static_cast<uint16_t>(c.ebx));
}

// Covers only the host without a link, where player 0 is the one put back in. With any link mode
// set it changes nothing, so it does not stand for the routine in linked play.
void link_mark_absent_players_answer(GuestCpuState&) {
  if (guest_r32(kRaceHosting) == 0 || guest_r16(kLinkModeWord) != 0) return;
  guest_w32(car_timing(0) + kCtRaceTime, 0);
  guest_w16(kLinkOutFlags, 0);
}

const RoutineContract kLinkTickControlsContract = {kLinkTickControls, "link_tick_controls", kCtCalleeSaved, 0, 0,
                                                   LINK_CT_CASES(kLinkTickControlsCases)};
const RoutineContract kLinkWaitTickControlsContract = {kLinkWaitTickControls, "link_wait_tick_controls",
                                                       kCtCalleeSaved, 0, 0, LINK_CT_CASES(kLinkWaitTickControlsCases)};
const RoutineContract kLinkPostTimedEventContract = {kLinkPostTimedEvent, "link_post_timed_event", kCtAllButEax, 0, 0,
                                                     LINK_CT_CASES(kLinkPostTimedEventCases)};
const RoutineContract kLinkRetirePlayerContract = {kLinkRetirePlayer, "link_retire_player", kCtCalleeSaved, 0, 0,
                                                   LINK_CT_CASES(kLinkRetirePlayerCases)};
const RoutineContract kLinkMarkAbsentPlayersContract = {kLinkMarkAbsentPlayers, "link_mark_absent_players",
                                                        kCtCalleeSaved, 0, 0,
                                                        LINK_CT_CASES(kLinkMarkAbsentPlayersCases)};

// ---- the race start's link routines ----
namespace {
constexpr uint32_t kLinkCtConfig = 0x2200000;   // a RaceConfig of the cases
constexpr uint32_t kLinkCtSetup = 0x2201000;    // a PlayerSetup
constexpr uint32_t kLinkCtSecond = 0x2201100;   // a second one
constexpr uint32_t kLinkCtStartReached = kLinkPlacedWords + kLinkPlacedStartReached;
constexpr uint32_t kLinkCtCarsTotal = 44;

void link_ct_copy75(uint32_t to, uint32_t from) {
  for (uint32_t i = 0; i < kPlayerSetupBytes; ++i) guest_w8(to + i, guest_r8(from + i));
}
// Adds the three car counts and stores the sum in the configuration. For the one link_ct_config
// builds this is 2 + 1 + 3 = 6.
void link_ct_total_cars(uint32_t config) {
  guest_w32(config + kLinkCtCarsTotal, guest_r32(config + kRcRacingCars) + guest_r32(config + kRcOpenRoadSolo) +
                                           guest_r32(config + kRcOpenRoadSix));
}
uint32_t link_ct_setup(uint32_t config, uint32_t p) { return config + kRcPlayerSetups + kPlayerSetupBytes * p; }

// A configuration of 2 racing cars, 1 further and 3 in traffic; two set-ups of their own bytes.
void link_ct_config(uint32_t linked) {
  // The pattern goes in before the fields, so whatever a routine does not write still reads
  // 0x66666666. This matters most for the player set-ups, which stay patterned here.
  for (uint32_t i = 0; i < 0x400; i += 4) guest_w32(kLinkCtConfig + i, 0x66666666);
  guest_w32(kLinkCtConfig + kRcRacingCars, 2);
  guest_w32(kLinkCtConfig + kRcOpenRoadSolo, 1);
  guest_w32(kLinkCtConfig + kRcOpenRoadSix, 3);
  guest_w32(kLinkCtConfig + kRcLinked, linked);
  // The bytes count up from different starts, 0x10 and 0x90, so a copy that is shifted by a byte
  // or taken from the wrong set-up gives different contents.
  for (uint32_t i = 0; i < kPlayerSetupBytes; ++i) {
    guest_w8(kLinkCtSetup + i, static_cast<uint8_t>(0x10 + i));
    guest_w8(kLinkCtSecond + i, static_cast<uint8_t>(0x90 + i));
  }
}
// Lists the car total, the first four bytes and bytes 71 to 74 of set-ups 0 and 1, the start of
// set-up 2 and the start of the source. Set-up 2 shows a copy that runs on too far, and the source
// must not change. The entries carry no outer braces, so each case supplies its own.
#define LINK_CT_SETUP_WORDS                                                                                     \
  {kLinkCtConfig + kLinkCtCarsTotal, 4}, {link_ct_setup(kLinkCtConfig, 0), 4},                                 \
      {link_ct_setup(kLinkCtConfig, 0) + 71, 4}, {link_ct_setup(kLinkCtConfig, 1), 4},                         \
      {link_ct_setup(kLinkCtConfig, 1) + 71, 4}, {link_ct_setup(kLinkCtConfig, 2), 4}, {kLinkCtSetup, 4}

const ContractCase kLinkClearTimedEventsCases[] = {
    {"both slots emptied",
     [](GuestCpuState&) {
       for (uint32_t i = 0; i < 12; i += 4) guest_w32(kLinkTimedEvents + i, 0x77777777);
     },
     link_clear_timed_events_answer,
     {{kLinkTimedEvents, 4}, {kLinkTimedEvents + 4, 4}, {kLinkTimedEvents + 8, 4}}},
};
const ContractCase kLinkSyncRaceStartCases[] = {
    {"a guest the handshake has reached: 1",
     [](GuestCpuState&) {
       // The guest path of the answer goes through link_start_wait_answer, which calls the tick
       // service. With the start word already 1 the wait has nothing left to wait for.
       contract_fake(kTickServiceContract, tick_service_answer);
       guest_w32(kRaceHosting, 0);
       guest_w16(kLinkModeWord, 1);
       guest_w16(kLinkAbort, 0);
       guest_w16(kLinkCtStartReached, 1);
     },
     link_sync_race_start_answer,
     {{kLinkCtStartReached, 2}, {kLinkAbort, 2}}},
};
// The configuration address travels in eax and the set-up address in edx. Players 0 and 1 both
// start with the 0x66 pattern and must both end with the bytes of that one set-up.
const ContractCase kLinkCopyPlayerSetupCases[] = {
    {"players 0 and 1 the same",
     [](GuestCpuState& c) {
       link_ct_config(0);
       c.eax = kLinkCtConfig;
       c.edx = kLinkCtSetup;
     },
     link_copy_player_setup_answer,
     {LINK_CT_SETUP_WORDS}},
};
const ContractCase kLinkSendPlayerSetupCases[] = {
    {"without a link: nothing",
     [](GuestCpuState& c) {
       link_ct_config(0);
       guest_w16(kLinkModeWord, 0);
       c.eax = kLinkCtSetup;
     },
     nullptr,
     {{kLinkCtSetup, 4}}},
};
const ContractCase kLinkReceiveRaceSetupCases[] = {
    {"without a link: nothing",
     [](GuestCpuState& c) {
       link_ct_config(0);
       guest_w16(kLinkModeWord, 0);
       c.eax = kLinkCtConfig;
     },
     nullptr,
     {LINK_CT_SETUP_WORDS}},
};
void link_ct_collect(GuestCpuState& c, uint32_t second) {
  contract_fake(kTickServiceContract, tick_service_answer);
  link_ct_config(0);
  c.eax = kLinkCtConfig;
  c.edx = kLinkCtSetup;
  // A second set-up address of 0 means there is none. Player 1's place then keeps the 0x66
  // pattern; otherwise it takes the bytes that start at 0x90.
  c.ebx = second;
}
const ContractCase kLinkCollectPlayerSetupsCases[] = {
    {"single play with a second set-up", [](GuestCpuState& c) { link_ct_collect(c, kLinkCtSecond); },
     link_collect_player_setups_answer, {LINK_CT_SETUP_WORDS}},
    {"single play without one: player 1 kept", [](GuestCpuState& c) { link_ct_collect(c, 0); },
     link_collect_player_setups_answer, {LINK_CT_SETUP_WORDS}},
};
const ContractCase kLinkSendRaceSetupCases[] = {
    {"outside a linked race: nothing",
     [](GuestCpuState& c) {
       link_ct_config(0);
       c.eax = kLinkCtConfig;
     },
     nullptr,
     {{kLinkCtConfig, 4}, {kLinkCtConfig + 784, 4}}},
};
#undef LINK_CT_SETUP_WORDS
}  // namespace

void link_clear_timed_events_answer(GuestCpuState&) {
  // Clears exactly kLinkTimedSlots entries of four bytes. In the case the third word is beyond
  // them and keeps 0x77777777.
  for (uint32_t slot = 0; slot < kLinkTimedSlots; ++slot) guest_w32(kLinkTimedEvents + 4 * slot, 0);
}

// Only a guest waits; the host goes straight to the answer 1. The start word is cleared after the
// wait, so the same signal cannot serve a second start. eax is set last because the tick service
// call inside the wait may leave something else there.
void link_sync_race_start_answer(GuestCpuState& c) {
  if (guest_r32(kRaceHosting) == 0) {
    link_start_wait_answer(c);
    guest_w16(kLinkCtStartReached, 0);
  }
  c.eax = 1;
}

void link_copy_player_setup_answer(GuestCpuState& c) {
  link_ct_total_cars(c.eax);
  link_ct_copy75(link_ct_setup(c.eax, 0), c.edx);
  link_ct_copy75(link_ct_setup(c.eax, 1), c.edx);
}

void link_collect_player_setups_answer(GuestCpuState& c) {
  // The three arguments are saved before the call, because the tick service is free to leave other
  // values in eax and edx.
  const uint32_t config = c.eax, local = c.edx, second = c.ebx;
  push(c, 0);
  call(c, kTickService, kLinkCollectPlayerSetups);
  c.esp += 4;
  link_ct_total_cars(config);
  link_ct_copy75(link_ct_setup(config, 0), local);
  // Player 1 is filled in here only when the configuration's linked field is not 1 and a second
  // set-up was given. In a linked race, or without a second set-up, its place is left alone.
  if (guest_r32(config + kRcLinked) != 1 && second != 0) link_ct_copy75(link_ct_setup(config, 1), second);
}

const RoutineContract kLinkClearTimedEventsContract = {kLinkClearTimedEvents, "link_clear_timed_events", kCtAll, 0, 0,
                                                       LINK_CT_CASES(kLinkClearTimedEventsCases)};
const RoutineContract kLinkSyncRaceStartContract = {kLinkSyncRaceStart, "link_sync_race_start", kCtCalleeSaved, kCtEax,
                                                    0, LINK_CT_CASES(kLinkSyncRaceStartCases)};
const RoutineContract kLinkCopyPlayerSetupContract = {kLinkCopyPlayerSetup, "link_copy_player_setup", kCtCalleeSaved,
                                                      0, 0, LINK_CT_CASES(kLinkCopyPlayerSetupCases)};
const RoutineContract kLinkSendPlayerSetupContract = {kLinkSendPlayerSetup, "link_send_player_setup", kCtCalleeSaved,
                                                      0, 0, LINK_CT_CASES(kLinkSendPlayerSetupCases)};
const RoutineContract kLinkReceiveRaceSetupContract = {kLinkReceiveRaceSetup, "link_receive_race_setup",
                                                       kCtCalleeSaved, 0, 0, LINK_CT_CASES(kLinkReceiveRaceSetupCases)};
const RoutineContract kLinkCollectPlayerSetupsContract = {kLinkCollectPlayerSetups, "link_collect_player_setups",
                                                          kCtCalleeSaved, 0, 0,
                                                          LINK_CT_CASES(kLinkCollectPlayerSetupsCases)};
const RoutineContract kLinkSendRaceSetupContract = {kLinkSendRaceSetup, "link_send_race_setup", kCtCalleeSaved, 0, 0,
                                                    LINK_CT_CASES(kLinkSendRaceSetupCases)};

namespace {
// Builds a session of two racers, no watchers and one connection. Player 5 is then a number nobody
// holds, while player 1 is a valid one that only the hosting word set to 0 protects. The
// connection count must stay 1 and the changed word 0.
void link_ct_drop(GuestCpuState& c, uint32_t host, uint32_t player) {
  guest_w32(kRaceHosting, host);
  guest_w16(kLinkModeWord, 1);
  guest_w16(kLinkPlayerList + kPlRacers, 2);
  guest_w16(kLinkPlayerList + kPlWatchers, 0);
  guest_w32(kLinkConnectionCount, 1);
  guest_w16(kLinkPlayersChanged, 0);
  c.eax = player;
}
const ContractCase kLinkDropPlayerCases[] = {
    {"not the race host: nobody dropped", [](GuestCpuState& c) { link_ct_drop(c, 0, 1); }, nullptr,
     {{kLinkConnectionCount, 4}, {kLinkPlayersChanged, 2}}},
    {"a number no machine has: nobody dropped", [](GuestCpuState& c) { link_ct_drop(c, 1, 5); }, nullptr,
     {{kLinkConnectionCount, 4}, {kLinkPlayersChanged, 2}}},
};
}  // namespace

const RoutineContract kLinkDropPlayerContract = {kLinkDropPlayer, "link_drop_player", kCtCalleeSaved, 0, 0,
                                                 LINK_CT_CASES(kLinkDropPlayerCases)};

namespace {
constexpr uint32_t kLinkCtTypes = 0x2040000;  // the connection-type list a case's allocator hands out

// The session closed; the session library's type walk stood in for (it adds no type and reports
// the walk done), the memory manager and the popup too.
void link_ct_connections(GuestCpuState& c, uint32_t list) {
  guest_w16(kLinkSessionOpen, 0);
  guest_w32(kLinkConnTypes, list);
  // The count follows the list: 3 entries when there is one, 0 when there is none. The selected
  // index starts at 2 so that its reset to 0 can be seen.
  guest_w16(kLinkConnTypeCount, list != 0 ? 3 : 0);
  guest_w16(kLinkConnTypeIndex, 2);
  fake_routine(kMemAlloc).eax = kLinkCtTypes;
  fake_routine(kMemFree);
  fake_routine(kSessOpEnumTypes).eax = 1;
  fake_routine(kMenuPopupMessage);
  c.eax = 0x5A5A5A5A;
}
const ContractCase kLinkResetConnectionsCases[] = {
    {"a list already built: the first type selected, the list answered",
     [](GuestCpuState& c) { link_ct_connections(c, kLinkCtTypes + 0x100); }, link_reset_connections_answer,
     {{kLinkConnTypes, 4}, {kLinkConnTypeIndex, 2}}},
    {"no type available: 0", [](GuestCpuState& c) { link_ct_connections(c, 0); }, link_reset_connections_answer,
     {{kLinkConnTypes, 4}, {kLinkConnTypeIndex, 2}}},
};
}  // namespace

// Does not build a list: it answers the address already held, which is 0 when there is none, and
// resets the selection in both situations.
void link_reset_connections_answer(GuestCpuState& c) {
  c.eax = guest_r32(kLinkConnTypes);
  guest_w16(kLinkConnTypeIndex, 0);
}

const RoutineContract kLinkResetConnectionsContract = {kLinkResetConnections, "link_reset_connections",
                                                       kCtCalleeSaved, kCtEax, 0,
                                                       LINK_CT_CASES(kLinkResetConnectionsCases)};

// ---- the find, host and join page's session routines ----
namespace {
constexpr uint32_t kLinkCtFound = 0x2050000;  // the found-games entries of a case

void link_ct_session_callees() {
  for (uint32_t a : {kMenuPopupMessage, kLinkClearNotices, kLinkResetMessages, kLinkFreeLists, kSessChannelsShutdown,
                     kTickAddServiceCallback, kTickRemoveServiceCallback, kThreadLockMutex, kThreadUnlockMutex,
                     kLinkStartWait})
    fake_routine(a);
  // Starts from a failed link, so hosting and joining have to clear the abort word, and they do so
  // even when the attempt itself fails.
  guest_w16(kLinkAbort, 1);
}
void link_ct_find(GuestCpuState& c, bool typed) {
  link_ct_session_callees();
  // Without a list the connection type is missing, even though the count says 1 and the index is
  // 0. The session is already open, so the second case exercises a search and not the opening.
  guest_w32(kLinkConnTypes, typed ? kLinkCtTypes : 0);
  guest_w16(kLinkConnTypeCount, 1);
  guest_w16(kLinkConnTypeIndex, 0);
  guest_w16(kLinkSessionOpen, 1);
  guest_w16(kLinkWatchOnly, 0);
  guest_w32(kLinkSessionWatchTag, 0);
  guest_w32(kLinkFoundGames + 2, kLinkCtFound);
  fake_routine(kSessOpEnumSessions).eax = 1;
  c.eax = 100;
}
const ContractCase kLinkFindGamesCases[] = {
    {"no connection type selected: 0", [](GuestCpuState& c) { link_ct_find(c, false); },
     [](GuestCpuState& c) { link_find_games_answer(c, false); }, {}},
    {"a search on the open session: the list", [](GuestCpuState& c) { link_ct_find(c, true); },
     [](GuestCpuState& c) { link_find_games_answer(c, true); }, {}},
};
void link_ct_host(GuestCpuState& c, uint32_t hosted) {
  link_ct_session_callees();
  guest_w32(kRaceHosting, 0);
  guest_w16(kLinkModeWord, 0);
  guest_w16(kLinkAccepting, 0);
  // Four racers are left over from before; both outcomes must bring the number down to 1, the host
  // alone.
  guest_w16(kLinkPlayerList + kPlRacers, 4);
  fake_routine(kSessOpHost).eax = hosted;
  guest_string_write(kLinkCtTypes, "Race");
  c.eax = kLinkCtTypes;
}
constexpr ContractWord kLinkCtHostWords[] = {{kRaceHosting, 4}, {kLinkModeWord, 2}, {kLinkAccepting, 2},
                                             {kLinkAbort, 2}, {kLinkPlayerList + kPlRacers, 2}};
// A failed attempt is not rolled back completely: the hosting word still becomes 1, the abort word
// 0 and the racer count 1. Only the accepting word and the link mode tell the two outcomes apart
// in memory.
const ContractCase kLinkHostGameCases[] = {
    {"hosted: 1", [](GuestCpuState& c) { link_ct_host(c, 1); },
     [](GuestCpuState& c) { link_host_game_answer(c, true); },
     {kLinkCtHostWords[0], kLinkCtHostWords[1], kLinkCtHostWords[2], kLinkCtHostWords[3], kLinkCtHostWords[4]}},
    {"hosting failed: 0", [](GuestCpuState& c) { link_ct_host(c, 0); },
     [](GuestCpuState& c) { link_host_game_answer(c, false); },
     {kLinkCtHostWords[0], kLinkCtHostWords[1], kLinkCtHostWords[2], kLinkCtHostWords[3], kLinkCtHostWords[4]}},
};
void link_ct_join(GuestCpuState& c, uint32_t joined) {
  link_ct_session_callees();
  // These words start at values a successful join must change: hosting 1 to 0, watch-only 1 to 0
  // and the local player index 7 to 1.
  guest_w32(kRaceHosting, 1);
  guest_w16(kLinkModeWord, 0);
  guest_w16(kLinkWatchOnly, 1);
  guest_w32(kLocalPlayerIndex, 7);
  fake_routine(kSessOpJoin).eax = joined;
  guest_w32(kLinkSession + kLsHostCountdown, 5);
  fake_routine(kLinkSetupEndpoint).eax = 0x2060000;
  fake_routine(kSessOpOpenChannel).eax = 1;
  guest_w16(kLinkPlayersChanged, 1);
  // The host's first player list: two racers, this machine number 1.
  for (uint32_t i = 0; i < kLinkPlayerListBytes; ++i) guest_w8(kLinkPlayerListIn + i, 0);
  guest_string_write(kLinkPlayerListIn + kPlRacerNames, "HOST");
  guest_string_write(kLinkPlayerListIn + kPlRacerNames + 9, "ME");
  guest_w16(kLinkPlayerListIn + kPlRacers, 2);
  guest_w16(kLinkPlayerListIn + kPlReceiver, 1);
  c.eax = kLinkCtFound;
}
constexpr ContractWord kLinkCtJoinWords[] = {{kRaceHosting, 4},     {kLinkModeWord, 2},    {kLinkWatchOnly, 2},
                                             {kLocalPlayerIndex, 4}, {kLinkPlayersChanged, 2}, {kLinkAbort, 2},
                                             {kLinkPlayerList + kPlRacers, 2}};
// A refusal still clears the hosting and abort words. The rest of the listed words keep their
// seeds, among them local index 7 and watch-only 1.
const ContractCase kLinkJoinGameCases[] = {
    {"joined as number 1: 1", [](GuestCpuState& c) { link_ct_join(c, 1); },
     [](GuestCpuState& c) { link_join_game_answer(c, true); },
     {kLinkCtJoinWords[0], kLinkCtJoinWords[1], kLinkCtJoinWords[2], kLinkCtJoinWords[3], kLinkCtJoinWords[4],
      kLinkCtJoinWords[5], kLinkCtJoinWords[6]}},
    {"the join refused: 0", [](GuestCpuState& c) { link_ct_join(c, 0); },
     [](GuestCpuState& c) { link_join_game_answer(c, false); },
     {kLinkCtJoinWords[0], kLinkCtJoinWords[1], kLinkCtJoinWords[2], kLinkCtJoinWords[3], kLinkCtJoinWords[4],
      kLinkCtJoinWords[5], kLinkCtJoinWords[6]}},
};
}  // namespace

// The answer is the address of the found-games record itself, not of the entries it points to, and
// 0 when no search could be made.
void link_find_games_answer(GuestCpuState& c, bool searched) { c.eax = searched ? kLinkFoundGames : 0; }

void link_host_game_answer(GuestCpuState& c, bool hosted) {
  guest_w16(kLinkAbort, 0);
  guest_w16(kLinkPlayerList + kPlReceiver, 0);
  guest_w16(kLinkPlayerList + kPlRacers, 1);
  guest_w16(kLinkPlayerList + kPlWatchers, 0);
  guest_w32(kRaceHosting, 1);
  guest_w32(kLinkConnectionCount, 0);
  // The writes above happen for both outcomes; only success opens the game to players and turns
  // linked play on.
  if (hosted) {
    guest_w16(kLinkAccepting, 1);
    guest_w16(kLinkModeWord, 1);
  }
  c.eax = hosted ? 1 : 0;
}

void link_join_game_answer(GuestCpuState& c, bool joined) {
  guest_w32(kRaceHosting, 0);
  guest_w16(kLinkAbort, 0);
  if (joined) {
    // The whole list is copied before the local player number is read, and the index, link mode
    // and watch-only word are set from there on. A refused join leaves the current list and these
    // words untouched.
    for (uint32_t i = 0; i < kLinkPlayerListBytes; ++i) guest_w8(kLinkPlayerList + i, guest_r8(kLinkPlayerListIn + i));
    guest_w16(kLinkPlayersChanged, 0);
    const int16_t number = guest_rs16(kLinkLocalPlayer);
    // The 16-bit number is widened with its sign, so -1 would be stored as 0xFFFFFFFF and not as
    // 0x0000FFFF.
    guest_w32(kLocalPlayerIndex, static_cast<uint32_t>(static_cast<int32_t>(number)));
    guest_w16(kLinkModeWord, 1);
    // Number 0 makes this machine a watcher; any other number, such as the 1 in the case, makes
    // the word 0.
    guest_w16(kLinkWatchOnly, number == 0 ? 1 : 0);
  }
  c.eax = joined ? 1 : 0;
}

const RoutineContract kLinkFindGamesContract = {kLinkFindGames, "link_find_games", kCtCalleeSaved, kCtEax, 0,
                                                LINK_CT_CASES(kLinkFindGamesCases)};
const RoutineContract kLinkHostGameContract = {kLinkHostGame, "link_host_game", kCtCalleeSaved, kCtEax, 0,
                                               LINK_CT_CASES(kLinkHostGameCases)};
const RoutineContract kLinkJoinGameContract = {kLinkJoinGame, "link_join_game", kCtCalleeSaved, kCtEax, 0,
                                               LINK_CT_CASES(kLinkJoinGameCases)};
