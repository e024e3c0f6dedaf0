// Race timing: the timing records and split tables set up at race start, the split points each
// car passes, and the difference between the local player's split times and those it is compared
// with.
#include <algorithm>
#include <cstdlib>

#include "game/race/race_timing.h"
#include "game/race/race_results_neighbours.h"
#include "host/runtime/routine.h"
#include "host/runtime/arith.h"

namespace {

// mem_fill_words: eax = destination, ecx = word count, edx = value.
void timing_fill_words(GuestCpuState& c, uint32_t address, uint32_t count, uint32_t value) {
  c.eax = address;
  c.ecx = count;
  c.edx = value;
  call(c, kMemFillWords, kRaceInitTiming);
}

void timing_put_split(uint32_t table, int32_t entry, int32_t value) {
  // Entries past the table (more than 16 laps, or no laps) are not written.
  if (entry < 0 || entry >= static_cast<int32_t>(kSplitCount)) return;
  guest_w32(table + 4 * static_cast<uint32_t>(entry), static_cast<uint32_t>(value));
}

// Target times from the track records when no earlier run left split times.
void timing_targets_from_records(int32_t track, int32_t segment) {
  const uint32_t records = track_record(static_cast<uint32_t>(track));
  const uint32_t fractions = kSplitFractionTable + kSplitFractionBytes * static_cast<uint32_t>(track);
  if (track < 3) {
    // For tracks 0 to 2 the record belongs to one segment, and each segment has its own row of
    // five fractions, 20 bytes apart.
    const auto f = static_cast<int32_t>(guest_r32(records + kTrEntriesA + kRecordEntryBytes * segment + kReTime));
    for (int32_t k = 0; k < 5; ++k) {
      const auto fraction = static_cast<int32_t>(guest_r32(fractions + 20 * segment + 4 * k));
      timing_put_split(kSplitTimesB, k, x86_fxmul_round(f, fraction) + 300);
    }
    // The sixth entry is the target for the whole segment.
    timing_put_split(kSplitTimesB, 5, f + 300);
    const auto finish = static_cast<int32_t>(guest_r32(rstate(kRsLapNodes)));
    const auto split4 = static_cast<int32_t>(guest_r32(kSplitPositions + 16));
    // A fifth split less than 38 nodes from the finish is moved onto it: with the finish at 600, a
    // split at 570 moves and one at 560 stays. The split positions must be filled in before this
    // runs.
    if (std::abs(finish - split4) < 38) guest_w32(kSplitPositions + 16, static_cast<uint32_t>(finish));
    return;
  }
  const uint32_t table = guest_r32(rc(kRcSegmentChoice));
  const auto r = static_cast<int32_t>(guest_r32(records + kTrTopTen + kTrTopTenBytes * table + kReTime));
  // The first lap's time follows two rows of five fractions, one for the first lap and one for all
  // later laps.
  const auto t1 = static_cast<int32_t>(guest_r32(fractions + 40));
  const auto laps = static_cast<int32_t>(guest_r32(rc(kRcLaps)));
  const int32_t n = 5 * laps;
  for (int32_t k = 0; k < 5; ++k) {
    const auto fraction = static_cast<int32_t>(guest_r32(fractions + 4 * static_cast<uint32_t>(k)));
    timing_put_split(kSplitTimesB, k, x86_fxmul_round(t1, fraction) + 300);
  }
  // Later laps share evenly what the first lap leaves of the record. With r 30000, t1 10500 and 4
  // laps the period is 6500; entry 12 is the third split of lap 3, so it adds one full period to
  // t1 plus its fraction of another.
  for (int32_t k = 5; k < n && k < static_cast<int32_t>(kSplitCount); ++k) {
    // laps > 1 here, so the period's divisor is not 0.
    const int32_t period = (r - t1) / (laps - 1);
    const auto fraction = static_cast<int32_t>(guest_r32(fractions + 20 + 4 * static_cast<uint32_t>(k % 5)));
    timing_put_split(kSplitTimesB, k, x86_fxmul_round(period, fraction) + ((k - 5) / 5) * period + t1 + 300);
    guest_loop_tick();
  }
  // The whole race's target goes after the last split. With 17 laps that is entry 85, which
  // timing_put_split drops.
  timing_put_split(kSplitTimesB, n, r + 300);
}

}  // namespace

void race_noop_stub(GuestCpuState& c) { ret(c); }

void race_init_timing(GuestCpuState& c) {
  KeepAllButEax keep(c);
  const uint32_t records = std::min(guest_r32(rstate(kRsTimingRecords)), kCarTimingCount);
  for (uint32_t i = 0; i < records; ++i) {
    const uint32_t t = car_timing(i);
    guest_w32(t + kCtStat408, 99999);
    guest_w32(t + kCtStat412, 99999);
    guest_w32(t + kCtStat416, 999);
    guest_w32(t + kCtStat420, 999);
    guest_w32(t + kCtStat428, 99999);
    guest_w32(t + kCtStat424, 0);
    // Clears six dwords, among them the race time, which must be 0 for race_check_car_finish to
    // look at the car. The split marks are left alone because a race of type 0 reads them below.
    for (uint32_t o = kCtPoliceStops; o <= kCtDriverValue; o += 4) guest_w32(t + o, 0);
    guest_w32(t + kCtPosition, 0);
    for (uint32_t l = 0; l < kCtLapMarkCount; ++l) guest_w32(t + kCtLapMarks + 4 * l, 0);
    guest_loop_tick();
  }

  const auto track = static_cast<int32_t>(guest_r32(rc(kRcTrack)));
  const auto segment = static_cast<int32_t>(guest_r32(rc(kRcSegment)));
  const uint32_t nodes = guest_r32(rstate(kRsLapNodes));
  const uint32_t split_nodes = kSplitNodeTable + 20 * static_cast<uint32_t>(track * 3 + segment);
  for (uint32_t lap = 0; lap < kCtLapMarkCount; ++lap) {
    for (uint32_t k = 0; k < 5; ++k) {
      // Lap 1 here is the second lap: with 400 nodes a lap and split 2 at node 160, entry 7
      // becomes 560.
      guest_w32(kSplitPositions + 4 * (5 * lap + k), lap * nodes + guest_r32(split_nodes + 4 * k));
    }
  }
  guest_w32(kSplitCounterA, 0);

  if (guest_r32(rc(kRcRaceType)) != 0) {
    guest_w32(kSplitCounterB, 0);
    timing_fill_words(c, kSplitTimesB, kSplitCount, 0);
  } else {
    // A full counter marks every comparison time as present, so the split difference follows the
    // local player's counter alone.
    guest_w32(kSplitCounterB, kSplitCount);
    const uint32_t other = car_timing(guest_r32(kLocalPlayerIndex) == 0 ? 1 : 0);
    for (int32_t j = 0; j < static_cast<int32_t>(kSplitCount); ++j) {
      // Each segment's splits start five marks further on, so entry 3 of segment 2 reads mark 13.
      // Indexes beyond the table repeat its last mark.
      const int32_t mark = std::min(j + 5 * segment, static_cast<int32_t>(kSplitCount) - 1);
      const uint32_t value = mark >= 0 ? guest_r32(other + kCtSplitMarks + 4 * static_cast<uint32_t>(mark)) : 0;
      guest_w32(kSplitTimesB + 4 * static_cast<uint32_t>(j), value);
    }
    // A zero third entry is taken to mean that no earlier run is stored.
    if (guest_r32(kSplitTimesB + 8) == 0) timing_targets_from_records(track, segment);
  }

  timing_fill_words(c, kSplitTimesA, kSplitCount, 0);
  // Later segments keep the times of the earlier ones.
  if (segment == 0) {
    for (uint32_t s = 0; s < 3; ++s) guest_w32(kSegmentRaceTimes + 4 * s, 0);
  }
  guest_w32(kSplitDifference, 0);
  guest_w32(kSplitCountdown, 0);
  ret(c);
}

void race_capture_splits(GuestCpuState& c) {
  const auto position_a = static_cast<int32_t>(c.eax);
  const auto position_b = static_cast<int32_t>(c.edx);
  const uint32_t clock = guest_r32(kRaceClock);
  // A counter stops at the table's end: the last split point of the 17th lap.
  const uint32_t a = guest_r32(kSplitCounterA);
  // The position must be beyond the split point, not on it. At most one split is taken per call,
  // so a car that passes two gets the second on the next call, with that call's clock.
  if (a < kSplitCount && static_cast<int32_t>(guest_r32(kSplitPositions + 4 * a)) < position_a) {
    // The clock is stored as it stands, whereas the lap marks have kRaceTimeOffset subtracted.
    guest_w32(kSplitTimesA + 4 * a, clock);
    guest_w32(kSplitCounterA, a + 1);
  }
  const uint32_t b = guest_r32(kSplitCounterB);
  // In a race of type 0 the B table holds earlier or target times, which must not be overwritten.
  if (guest_r32(rc(kRcRaceType)) != 0 && b < kSplitCount &&
      static_cast<int32_t>(guest_r32(kSplitPositions + 4 * b)) < position_b) {
    guest_w32(kSplitTimesB + 4 * b, clock);
    guest_w32(kSplitCounterB, b + 1);
  }
  ret(c);
}

void race_update_split_difference(GuestCpuState& c) {
  const uint32_t a = guest_r32(kSplitCounterA);
  const uint32_t b = guest_r32(kSplitCounterB);
  bool changed = false;
  if (a != 0 && b != 0) {
    // The lower counter gives the last split both have passed: with 7 and 5, entry 4 is compared.
    // A at 4200 and B at 4500 give 300, so a positive difference means the local player was
    // quicker.
    const uint32_t i = std::min({a, b, kSplitCount});
    const uint32_t d = guest_r32(kSplitTimesB + 4 * (i - 1)) - guest_r32(kSplitTimesA + 4 * (i - 1));
    changed = d != guest_r32(kSplitDifference);
    guest_w32(kSplitDifference, d);
  }
  const auto countdown = static_cast<int32_t>(guest_r32(kSplitCountdown));
  // Only a new value restarts the countdown. A split with the same difference as the one before
  // lets it run on, and it stops at 0.
  if (changed) {
    guest_w32(kSplitCountdown, kSplitCountdownStart);
  } else if (countdown > 0) {
    guest_w32(kSplitCountdown, static_cast<uint32_t>(countdown - 1));
  }
  ret(c);
}
