/*
 * Stands in for two pieces of event bookkeeping: wiping the racers' results and handing out series
 * points by place. Both answers take no registers and work on guest memory, where the result
 * records, the event's saved state and the car timing records are all indexed by racer. One shared
 * setup fills those areas with recognisable values before each case. The word lists then pick the
 * places where a missed or misplaced write would show.
 */
#include "tests/kit/contracts/race_results_event_contracts.h"

#include <algorithm>

#include "game/flow/flow_config.h"
#include "game/race/race_results.h"
#include "game/race/race_results_neighbours.h"
#include "game/race/race_timing.h"
#include "host/runtime/guest_memory.h"

namespace {
uint32_t re_exclusion(uint32_t racer) { return kEventSave + kEsExclusions + 2 * racer; }
uint32_t re_series_points(uint32_t racer) { return kEventSave + kEsSeriesPoints + 2 * racer; }
int32_t re_event_total(uint32_t racer) { return guest_rs32(race_result(racer) + kRrEventTotal); }
}  // namespace

void race_clear_result_records_answer(GuestCpuState&) {
  for (uint32_t k = 0; k < kRacerCount; ++k) {
    const uint32_t r = race_result(k);
    // The end offset is itself the start of the last word cleared, hence the <=. Offsets 89 to 109
    // make six words, and the next loop carries on at 113.
    for (uint32_t o = kRrRaceTime; o <= kRrDriverBest; o += 4) guest_w32(r + o, 0);
    for (uint32_t o = kRrPoliceStops; o <= kRrStats + 20; o += 4) guest_w32(r + o, 0);
    guest_w16(re_exclusion(k), 0);
    for (uint32_t b = 0; b < kRrLapTimeCount; ++b) guest_w32(r + kRrLapTimes + 4 * b, 0);
  }
  guest_w16(rs(kRsSegment), 0);
}

void race_award_series_points_answer(GuestCpuState&) {
  uint32_t order[kRacerCount];
  for (uint32_t i = 0; i < kRacerCount; ++i) order[i] = i;
  // Totals compare as signed, so -5 comes before 60. The sort has to be stable, because equal
  // totals are placed in racer order.
  std::stable_sort(order, order + kRacerCount,
                   [](uint32_t a, uint32_t b) { return re_event_total(a) < re_event_total(b); });
  for (uint32_t p = 0; p < kRacerCount; ++p) {
    const uint32_t r = order[p];
    // Only the low half of the table's 32-bit entry counts: 0xAB0018 gives 24 points.
    const uint16_t points = static_cast<uint16_t>(guest_r32(kSeriesPointsTable + 4 * p));
    // An excluded racer still uses up its place; its points go to nobody and the racers behind do
    // not move up.
    if (guest_r16(re_exclusion(r)) == 0) {
      // The sum is kept to 16 bits, so it wraps instead of spilling into the next racer's
      // standing.
      guest_w16(re_series_points(r), static_cast<uint16_t>(guest_r16(re_series_points(r)) + points));
      guest_w16(car_timing(r) + kCtSeriesPoints, points);
    } else {
      guest_w16(car_timing(r) + kCtSeriesPoints, 0);
    }
  }
}

namespace {
// Every racer's result record and standing filled with a pattern; totals, exclusions and points
// as given.
void re_ct_records(std::initializer_list<int32_t> totals, uint32_t excluded_mask) {
  for (uint32_t k = 0; k < kRacerCount; ++k) {
    // The pattern depends on both racer and offset, so a write to the wrong record or field is
    // visible. It covers the whole record and therefore has to come before the totals are set.
    for (uint32_t o = 0; o < kRaceResultBytes; ++o) guest_w8(race_result(k) + o, static_cast<uint8_t>(0x30 + k + o));
    guest_w16(re_exclusion(k), (excluded_mask >> k) & 1);
    guest_w16(re_series_points(k), static_cast<uint16_t>(10 * k));
    // A nonzero start value tells a noted 0 for an excluded racer from a record never written.
    guest_w16(car_timing(k) + kCtSeriesPoints, 0x7777);
  }
  uint32_t k = 0;
  // A list shorter than eight leaves the later racers' totals as pattern bytes; a longer one would
  // run past the last record.
  for (const int32_t t : totals) guest_w32(race_result(k++) + kRrEventTotal, static_cast<uint32_t>(t));
  // Places earn 24, 21, 18 down to 3; the 0xAB above them must not reach the standings.
  for (uint32_t p = 0; p < kRacerCount; ++p) guest_w32(kSeriesPointsTable + 4 * p, 0xAB0000 + (8 - p) * 3);
  guest_w16(rs(kRsSegment), 3);
}
#define RE_CT_CLEAR_WORDS                                                                                          \
  {                                                                                                                \
    {race_result(0) + kRrRaceTime}, {race_result(0) + kRrDriverBest}, {race_result(3) + kRrPoliceStops},           \
        {race_result(7) + kRrStats + 20}, {race_result(5) + kRrLapTimes + 76}, {race_result(2) + kRrEventTotal},   \
        {kEventSave + kEsExclusions + 2, 2}, { rs(kRsSegment), 2 }                                                 \
  }
// Mask 0x12 excludes racers 1 and 4, so the watched exclusion word of racer 1 starts at 1 and has
// to become 0.
const ContractCase kClearCases[] = {
    {"records of a finished segment", [](GuestCpuState&) { re_ct_records({5, 6, 7}, 0x12); },
     race_clear_result_records_answer, RE_CT_CLEAR_WORDS},
};
#undef RE_CT_CLEAR_WORDS

// Each four-byte entry takes in two racers' standings, so four of them cover all eight.
#define RE_CT_AWARD_WORDS                                                                                          \
  {                                                                                                                \
    {kEventSave + kEsSeriesPoints, 4}, {kEventSave + kEsSeriesPoints + 4, 4}, {kEventSave + kEsSeriesPoints + 8, 4}, \
        {kEventSave + kEsSeriesPoints + 12, 4}, {car_timing(0) + kCtSeriesPoints, 2},                               \
        {car_timing(1) + kCtSeriesPoints, 2}, {car_timing(4) + kCtSeriesPoints, 2},                                 \
        { car_timing(7) + kCtSeriesPoints, 2 }                                                                       \
  }
// In the second case the order is 7, 4, 5, 6, 3, 1, 2, 0 and mask 0x21 excludes racers 0 and 5.
// Racer 7 goes from 70 to 94, racer 5 forfeits third place's 18, and racer 6 still gets 15 for
// fourth.
const ContractCase kAwardCases[] = {
    {"totals in order", [](GuestCpuState&) { re_ct_records({1, 2, 3, 4, 5, 6, 7, 8}, 0); },
     race_award_series_points_answer, RE_CT_AWARD_WORDS},
    {"totals reversed, ties kept in racer order, two excluded",
     [](GuestCpuState&) { re_ct_records({90, 80, 80, 70, 60, 60, 60, -5}, 0x21); }, race_award_series_points_answer,
     RE_CT_AWARD_WORDS},
};
#undef RE_CT_AWARD_WORDS
}  // namespace

const RoutineContract kRaceClearResultRecordsContract = {kRaceClearResultRecords, "race_clear_result_records",
                                                         kCtAllButEax, 0, 0, kClearCases,
                                                         sizeof kClearCases / sizeof kClearCases[0]};
const RoutineContract kRaceAwardSeriesPointsContract = {kRaceAwardSeriesPoints, "race_award_series_points",
                                                        kCtAllButEax, 0, 0, kAwardCases,
                                                        sizeof kAwardCases / sizeof kAwardCases[0]};
