/*
 * Models starting, adjusting and stopping the race's pacing, which lives in a handful of guest
 * words. Start and adjust share one helper that turns the speed level into step counts; start also
 * resets the countdown, phase and tick and switches the pacing on, while stop clears just the on
 * word. The cases fill the words with leftovers first, so that written and untouched words can be
 * told apart.
 */
#include "tests/kit/contracts/race_pacing_contracts.h"

#include "game/race/race_main.h"
#include "host/runtime/guest_memory.h"
#include "host/runtime/routine.h"

namespace {
// The three tables share the level as index: level 3 gives short 2, long 3 and result 3. The
// result is not simply the level, as level 4 gives 2.
constexpr uint32_t kRpShortByLevel[6] = {3, 3, 3, 2, 2, 2};
constexpr uint32_t kRpLongByLevel[6] = {4, 3, 2, 3, 2, 1};
constexpr uint32_t kRpResultByLevel[6] = {0, 1, 2, 3, 2, 5};

// The level is unsigned, so a negative one also counts as past the tables. Such a level writes
// nothing and is returned as it is.
uint32_t rp_apply_level() {
  const uint32_t level = guest_r32(kRaceSpeedLevel);
  if (level > 5) return level;
  guest_w32(kPacingShort, kRpShortByLevel[level]);
  guest_w32(kPacingLong, kRpLongByLevel[level]);
  return kRpResultByLevel[level];
}
}  // namespace

void race_start_pacing_answer(GuestCpuState& c) {
  guest_w32(kPacingCountdown, 3);
  guest_w32(kPacingPhase, 3);
  // These defaults must come before rp_apply_level, which leaves both counts alone past the
  // tables: level 9 ends with 4 and 3, while level 3 replaces them with 3 and 2.
  guest_w32(kPacingLong, 4);
  guest_w32(kPacingShort, 3);
  rp_apply_level();
  guest_w32(kRaceTimerTick, 0);
  guest_w32(kPacingOn, 1);
  // eax is the level itself and not the helper's result: level 4 answers 4 here, but 2 from
  // race_set_step_pacing_answer.
  c.eax = guest_r32(kRaceSpeedLevel);
}

void race_set_step_pacing_answer(GuestCpuState& c) { c.eax = rp_apply_level(); }

void race_stop_pacing_answer(GuestCpuState&) { guest_w32(kPacingOn, 0); }

namespace {
// The pacing words as a race left them, and the speed level.
void rp_ct_state(uint32_t level) {
  // The values 17 to 22 all differ, so a word left alone or swapped with another is noticed.
  guest_w32(kRaceSpeedLevel, level);
  guest_w32(kPacingCountdown, 17);
  guest_w32(kPacingPhase, 18);
  guest_w32(kPacingLong, 19);
  guest_w32(kPacingShort, 20);
  guest_w32(kRaceTimerTick, 21);
  guest_w32(kPacingOn, 22);
}
#define RP_CT_WORDS                                                                                     \
  {                                                                                                     \
    {kPacingCountdown}, {kPacingPhase}, {kPacingLong}, {kPacingShort}, {kRaceTimerTick}, { kPacingOn } \
  }
const ContractCase kStartCases[] = {
    {"level 0", [](GuestCpuState&) { rp_ct_state(0); }, race_start_pacing_answer, RP_CT_WORDS},
    {"level 3", [](GuestCpuState&) { rp_ct_state(3); }, race_start_pacing_answer, RP_CT_WORDS},
    {"level 5", [](GuestCpuState&) { rp_ct_state(5); }, race_start_pacing_answer, RP_CT_WORDS},
    {"level 9, past the table", [](GuestCpuState&) { rp_ct_state(9); }, race_start_pacing_answer, RP_CT_WORDS},
};
// Level 6 is the first past the tables: eax is 6 and the counts stay at 19 and 20.
const ContractCase kPacingSetCases[] = {
    {"level 1", [](GuestCpuState&) { rp_ct_state(1); }, race_set_step_pacing_answer, RP_CT_WORDS},
    {"level 4", [](GuestCpuState&) { rp_ct_state(4); }, race_set_step_pacing_answer, RP_CT_WORDS},
    {"level 6, past the table", [](GuestCpuState&) { rp_ct_state(6); }, race_set_step_pacing_answer, RP_CT_WORDS},
};
const ContractCase kStopCases[] = {
    {"a race's pacing", [](GuestCpuState&) { rp_ct_state(2); }, race_stop_pacing_answer, RP_CT_WORDS},
};
#undef RP_CT_WORDS
}  // namespace

#define RP_CT_CASES(cases) cases, sizeof cases / sizeof cases[0]
const RoutineContract kRaceStartPacingContract = {kRaceStartPacing, "race_start_pacing", kCtAllButEax, kCtEax, 0,
                                                  RP_CT_CASES(kStartCases)};
const RoutineContract kRaceSetStepPacingContract = {kRaceSetStepPacing, "race_set_step_pacing", kCtAllButEax, kCtEax,
                                                    0, RP_CT_CASES(kPacingSetCases)};
const RoutineContract kRaceStopPacingContract = {kRaceStopPacing, "race_stop_pacing", kCtAll, 0, 0,
                                                 RP_CT_CASES(kStopCases)};
#undef RP_CT_CASES
