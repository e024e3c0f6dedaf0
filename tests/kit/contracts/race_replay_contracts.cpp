/*
 * Models two parts of the replay recorder: scoring highlights and keeping the track-side objects'
 * hit flags. Highlights sit in a table with one entry for each 60 positions of the recording ring,
 * an entry packing the race second above a score byte. The flags routine copies one byte of each
 * object's pair into the other while recording is on. Both leave memory alone when their
 * conditions fail, and the cases cover that with filler values.
 */
#include "tests/kit/contracts/race_replay_contracts.h"

#include "game/race/race_state.h"
#include "game/car/car_body.h"
#include "game/race/replay/replay.h"
#include "game/flow/flow_race_config.h"
#include "game/link/session/link_session.h"
#include "game/scene/scene_track.h"
#include "host/runtime/guest_memory.h"

void replay_add_highlight_score_answer(GuestCpuState& c) {
  // This test comes before any write, so outside a live race even the remembered score and clock
  // stay as they were.
  if (guest_r32(kRacePhase) != kReplayLive) return;
  const int32_t score = static_cast<int32_t>(c.eax);
  const int32_t clock = static_cast<int32_t>(guest_r32(kRaceClock));
  guest_w32(kReplayLastScore, c.eax);
  guest_w32(kReplayLastScoreClock, static_cast<uint32_t>(clock));
  // Position 1200 falls in entry 20. The index comes from the position in the ring, while the
  // second stored in the entry comes from the race clock, which does not wrap with the ring.
  const uint32_t entry_index = (guest_r32(kReplayPosition) % kReplayRing) / 60;
  guest_w32(kReplayLastHighlight, entry_index);
  const uint32_t entry_at = kReplayHighlights + 4 * entry_index;
  const int32_t second = clock / 60;
  // The upper 24 bits hold the second that wrote the entry. At second 500 an entry from second 20
  // is cleared, so its old score of 250 cannot beat a new 168.
  if ((static_cast<int32_t>(guest_r32(entry_at)) >> 8) < second) guest_w32(entry_at, 0);
  // The bias lets signed scores share an unsigned byte: 87 becomes 215, 0 becomes 128, and 300
  // becomes 428, held to 255. The sum is clamped while still signed, so a score below -128 ends at
  // 0.
  int32_t biased = score + 128;
  if (biased < 0) biased = 0;
  if (biased > 255) biased = 255;
  // An equal score leaves the entry alone, and a biased score of 0 cannot enter even an empty one.
  if (static_cast<uint32_t>(biased) > (guest_r32(entry_at) & 0xFFu))
    guest_w32(entry_at, (static_cast<uint32_t>(second) << 8) | static_cast<uint32_t>(biased));
}

void replay_save_object_flags_answer(GuestCpuState&) {
  if (!replay_recording_on()) return;
  // Either pointer may be 0; the object count is read through the second, so both are tested
  // first.
  const uint32_t flags = guest_r32(kObjectHitFlags), block = guest_r32(kTsHeader);
  if (flags == 0 || block == 0) return;
  const uint32_t objects = guest_r32(block + kReplayHitFlagsCount);
  // An entry is two bytes, so object i has its current flags at 2i and the kept copy at 2i + 1.
  for (uint32_t i = 0; i < objects; ++i) guest_w8(flags + 2 * i + 1, guest_r8(flags + 2 * i));
}

namespace {

constexpr uint32_t kHsEntry = kReplayHighlights + 4 * 20;  // the entry of race clock 30000

// A race at clock 30000 (recording position 30000 mod 28800 = 1200, entry 20) in replay state
// `phase`, the entry holding `entry`, the score in eax.
void hs_case(GuestCpuState& c, uint32_t phase, uint32_t entry, int32_t score) {
  guest_w32(kRacePhase, phase);
  guest_w32(kRaceClock, 30000);
  guest_w32(kReplayPosition, 30000 % kReplayRing);
  guest_w32(kHsEntry, entry);
  // The filler shows whether the three remembered words were written; a live race replaces them
  // with the score, 30000 and 20.
  guest_w32(kReplayLastScore, 0x5A5A5A5A);
  guest_w32(kReplayLastScoreClock, 0x5A5A5A5A);
  guest_w32(kReplayLastHighlight, 0x5A5A5A5A);
  c.eax = static_cast<uint32_t>(score);
}
#define HS_WORDS {{kHsEntry}, {kReplayLastScore}, {kReplayLastScoreClock}, {kReplayLastHighlight}}

// The clock gives second 500, so a score of 87 in an empty entry leaves (500 << 8) | 215. A score
// of 40 is biased to 168 and loses to a 215 already there.
const ContractCase kHighlightCases[] = {
    {"a live race, an empty entry takes 87", [](GuestCpuState& c) { hs_case(c, kReplayLive, 0, 87); },
     replay_add_highlight_score_answer, HS_WORDS},
    {"a live race, a lower score in the same second leaves the entry",
     [](GuestCpuState& c) { hs_case(c, kReplayLive, (500u << 8) | 215u, 40); }, replay_add_highlight_score_answer,
     HS_WORDS},
    {"a live race, an entry of an earlier pass is reset first",
     [](GuestCpuState& c) { hs_case(c, kReplayLive, (20u << 8) | 250u, 40); }, replay_add_highlight_score_answer,
     HS_WORDS},
    {"a live race, a score of 0 never enters an empty entry", [](GuestCpuState& c) { hs_case(c, kReplayLive, 0, 0); },
     replay_add_highlight_score_answer, HS_WORDS},
    {"a live race, a score above 127 is held to the byte", [](GuestCpuState& c) { hs_case(c, kReplayLive, 0, 300); },
     replay_add_highlight_score_answer, HS_WORDS},
    {"no live race: nothing written", [](GuestCpuState& c) { hs_case(c, kReplayIdle, 0, 87); },
     replay_add_highlight_score_answer, HS_WORDS},
    {"a replay playing: nothing written", [](GuestCpuState& c) { hs_case(c, kReplayPlaying, 0, 87); },
     replay_add_highlight_score_answer, HS_WORDS},
};

constexpr uint32_t kOfBlock = 0x2430000;
constexpr uint32_t kOfFlags = 0x2450000;
// Three track-side objects, their entries' two bytes apart; `hosted` and the link mode decide
// whether recording is on.
void of_case(GuestCpuState&, uint32_t hosted, uint16_t link_mode) {
  guest_w32(kRaceHosting, hosted);
  guest_w16(kLinkModeWord, link_mode);
  guest_w32(kTsHeader, kOfBlock);
  guest_w32(kOfBlock + kReplayHitFlagsCount, 3);
  guest_w32(kObjectHitFlags, kOfFlags);
  // Four entries are filled though the count is 3: the fourth must keep its 0xEE, which catches a
  // loop that runs one object too far.
  for (uint32_t i = 0; i < 4; ++i) {
    guest_w8(kOfFlags + 2 * i, static_cast<uint8_t>(0x10 + i));
    guest_w8(kOfFlags + 2 * i + 1, 0xEE);
  }
}
#define OF_WORDS {{kOfFlags}, {kOfFlags + 4}, {kOfFlags + 6}}
// The two idle cases switch off one condition each, the link mode or the hosting, so either alone
// must stop the copy.
const ContractCase kObjectFlagsCases[] = {
    {"recording: each object's byte 0 kept in byte 1", [](GuestCpuState& c) { of_case(c, 1, 0); },
     replay_save_object_flags_answer, OF_WORDS},
    {"link mode 1: nothing kept", [](GuestCpuState& c) { of_case(c, 1, 1); }, replay_save_object_flags_answer,
     OF_WORDS},
    {"a race not hosted: nothing kept", [](GuestCpuState& c) { of_case(c, 0, 0); }, replay_save_object_flags_answer,
     OF_WORDS},
};

}  // namespace

const RoutineContract kReplaySaveObjectFlagsContract = {
    kReplaySaveObjectFlags, "replay_save_object_flags", kCtAll, 0, 0, kObjectFlagsCases,
    sizeof kObjectFlagsCases / sizeof kObjectFlagsCases[0]};
const RoutineContract kReplayAddHighlightScoreContract = {
    kReplayAddHighlightScore, "replay_add_highlight_score", kCtAll, 0, 0, kHighlightCases,
    sizeof kHighlightCases / sizeof kHighlightCases[0]};
