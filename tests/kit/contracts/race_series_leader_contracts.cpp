/*
 * Stands in for the test of whether a racer leads the series, and gives tests a setter for the
 * standings it reads. The answer compares the racer in eax with all eight 16-bit standings and
 * returns 1 or 0 in eax. Points therefore have to be set before the answer runs.
 */
#include "tests/kit/contracts/race_series_leader_contracts.h"

#include "game/race/race_results.h"
#include "game/race/race_results_neighbours.h"
#include "host/runtime/guest_memory.h"

namespace {
uint32_t sl_points_at(uint32_t racer) { return kEventSave + kEsSeriesPoints + 2 * racer; }
}  // namespace

void race_series_points_set(uint32_t racer, int16_t points) {
  guest_w16(sl_points_at(racer), static_cast<uint16_t>(points));
}

void race_is_series_leader_answer(GuestCpuState& c) {
  const uint32_t racer = c.eax;
  // An index past the eighth starts at 0, which also skips the loop and its read beyond the
  // standings.
  uint32_t leader = racer < kRacerCount ? 1 : 0;
  // The strict comparison lets ties lead and makes the racer's comparison with itself harmless.
  for (uint32_t i = 0; i < kRacerCount && leader != 0; ++i)
    if (guest_rs16(sl_points_at(racer)) < guest_rs16(sl_points_at(i))) leader = 0;
  c.eax = leader;
}

namespace {
void sl_ct_points(GuestCpuState& c, uint32_t racer, std::initializer_list<int16_t> points) {
  uint32_t i = 0;
  for (const int16_t p : points) race_series_points_set(i++, p);
  // Racers not listed get 0, so nothing left in memory can outrank those given.
  for (; i < kRacerCount; ++i) race_series_points_set(i, 0);
  c.eax = racer;
}
// With -5 against 0 racer 0 does not lead; read unsigned, -5 would be 65531 and win.
const ContractCase kSeriesLeaderCases[] = {
    {"the most points", [](GuestCpuState& c) { sl_ct_points(c, 0, {40, 30, 20}); }, race_is_series_leader_answer, {}},
    {"behind another", [](GuestCpuState& c) { sl_ct_points(c, 1, {40, 30, 20}); }, race_is_series_leader_answer, {}},
    {"a tie at the top", [](GuestCpuState& c) { sl_ct_points(c, 2, {40, 30, 40}); }, race_is_series_leader_answer, {}},
    {"points counted signed", [](GuestCpuState& c) { sl_ct_points(c, 0, {-5, 0, -7}); }, race_is_series_leader_answer,
     {}},
    {"a racer past the eighth", [](GuestCpuState& c) { sl_ct_points(c, 8, {0}); }, race_is_series_leader_answer, {}},
};
}  // namespace

const RoutineContract kRaceIsSeriesLeaderContract = {kRaceIsSeriesLeader, "race_is_series_leader", kCtAllButEax,
                                                     kCtEax, 0, kSeriesLeaderCases,
                                                     sizeof kSeriesLeaderCases / sizeof kSeriesLeaderCases[0]};
