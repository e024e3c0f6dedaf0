/*
 * Answers the two queries about the chosen race: its type in eax, and its track and segment
 * through two guest pointers. A test passes the values to the answer directly, while the cases
 * write the same values into the race configuration for the real routine to read.
 */
#include "tests/kit/contracts/flow_race_contracts.h"

#include "game/flow/flow_race_config.h"
#include "host/runtime/guest_memory.h"

void game_get_race_mode_answer(GuestCpuState& c, uint32_t race_type) { c.eax = race_type; }
void game_get_track_and_segment_answer(GuestCpuState& c, uint32_t track, uint32_t segment) {
  guest_w32(c.eax, track);
  // Only tracks up to 2 keep their segment, so track 3 with segment 2 stores 0. The comparison is
  // signed, so a negative track keeps its segment too.
  guest_w32(c.edx, static_cast<int32_t>(track) <= 2 ? segment : 0);
}

namespace {

constexpr uint32_t kFrCtTrack = 0x2460000;
constexpr uint32_t kFrCtSegment = 0x2460004;

// The type is pasted into both lambdas as a constant, since neither captures anything.
#define FR_CT_MODE(name, type)                                                      \
  {name, [](GuestCpuState&) { guest_w32(rc(kRcRaceType), type); },                 \
   [](GuestCpuState& c) { game_get_race_mode_answer(c, type); }, {}}
const ContractCase kGameGetRaceModeCases[] = {
    FR_CT_MODE("race type 0", 0),
    FR_CT_MODE("race type 3", 3),
};

void fr_ct_track(GuestCpuState& c, uint32_t track, uint32_t segment) {
  guest_w32(rc(kRcTrack), track);
  guest_w32(rc(kRcSegment), segment);
  // Filling both results beforehand makes a missing write visible, above all where the expected
  // segment is 0.
  guest_w32(kFrCtTrack, 0xCDCDCDCDu);
  guest_w32(kFrCtSegment, 0xCDCDCDCDu);
  c.eax = kFrCtTrack;
  c.edx = kFrCtSegment;
}
#define FR_CT_TRACK(name, track, segment)                                           \
  {name, [](GuestCpuState& c) { fr_ct_track(c, track, segment); },                  \
   [](GuestCpuState& c) { game_get_track_and_segment_answer(c, track, segment); }, \
   {{kFrCtTrack}, {kFrCtSegment}}}
const ContractCase kGameGetTrackAndSegmentCases[] = {
    FR_CT_TRACK("track 0 with segment 2", 0, 2),
    FR_CT_TRACK("track 2 with segment 1", 2, 1),
    FR_CT_TRACK("track 3: segment 0", 3, 2),
    FR_CT_TRACK("track 7: segment 0", 7, 1),
};

#define FR_CT(name) name, sizeof name / sizeof name[0]

}  // namespace

const RoutineContract kGameGetRaceModeContract = {kGameGetRaceMode, "game_get_race_mode", kCtAllButEax, kCtEax, 0,
                                                  FR_CT(kGameGetRaceModeCases)};
// The results go to memory, so no register is answered and eax and edx must still hold the two
// pointers afterwards.
const RoutineContract kGameGetTrackAndSegmentContract = {kGameGetTrackAndSegment, "game_get_track_and_segment", kCtAll,
                                                         0, 0, FR_CT(kGameGetTrackAndSegmentCases)};
