// Results and series: after a race the cars that did not finish get an estimated race time, the
// cars are put in result order, the local player's split times are kept for the next run and the
// event's result records, standings and series points are brought up to date.
#include <algorithm>

#include "game/race/race_results.h"
#include "game/race/race_results_neighbours.h"
#include "game/race/race_timing.h"
#include "host/runtime/routine.h"

namespace {

// The car values of the race's end, taken before the car records are released.
struct KeptCarValues {
  // Tells a real snapshot from the zeros of a fresh struct. race_finalise_results takes its own
  // snapshot when this is false, and resets the whole struct once it is done.
  bool kept = false;
  uint32_t model[kCarTimingCount] = {};
  uint32_t lap_count[kCarTimingCount] = {};
  uint32_t node[kCarTimingCount] = {};
};
KeptCarValues results_kept;

int32_t results_race_time(uint32_t record) {
  return static_cast<int32_t>(guest_r32(car_timing(record) + kCtRaceTime));
}
int32_t results_event_total(uint32_t racer) {
  return static_cast<int32_t>(guest_r32(race_result(racer) + kRrEventTotal));
}
uint32_t results_exclusion(uint32_t racer) { return kEventSave + kEsExclusions + 2 * racer; }
uint32_t results_series_points(uint32_t racer) { return kEventSave + kEsSeriesPoints + 2 * racer; }

// Counts of the race that index the tables of eight racers or nine timing records.
uint32_t results_racing_cars() { return std::min(guest_r32(rc(kRcRacingCars)), kRacerCount); }
// The clamp to nine bounds every index into results_kept and the local order array, whatever the
// guest word holds.
uint32_t results_timing_records() { return std::min(guest_r32(rstate(kRsTimingRecords)), kCarTimingCount); }

// The racers with a smaller event total than `racer`, among the first `count`.
uint32_t results_standing(uint32_t racer, uint32_t count) {
  // Equal totals share a standing: totals 500, 300, 300 give 2, 0, 0.
  uint32_t standing = 0;
  for (uint32_t i = 0; i < count; ++i) {
    if (results_event_total(i) < results_event_total(racer)) ++standing;
  }
  return standing;
}

// Copies a text of at most `room` bytes with its NUL; a longer one is cut to room - 1 characters.
void results_copy_name(uint32_t to, uint32_t from, uint32_t room) {
  for (uint32_t i = 0; i < room; ++i) {
    // The last position gets the NUL without reading the source, so a source of exactly room - 1
    // characters needs no terminator. Bytes after the NUL keep their old values.
    const uint8_t ch = i + 1 == room ? 0 : guest_r8(from + i);
    guest_w8(to + i, ch);
    if (ch == 0) break;
  }
}

// The estimated race time of a car that did not finish; 0 (still undecided) when the car made no
// progress to divide by.
int32_t results_estimate(uint32_t record, uint32_t clock) {
  const auto lap_total = static_cast<int32_t>(guest_r32(rstate(kRsLapTotal)));
  const auto nodes = static_cast<int32_t>(guest_r32(rstate(kRsLapNodes)));
  const auto laps = static_cast<int32_t>(results_kept.lap_count[record]);
  const auto node = static_cast<int32_t>(results_kept.node[record]);
  // Nodes covered so far, counting the current one. With 100 nodes a lap, lap count 3 and node 49
  // this is 2 * 100 + 49 + 1 = 250; with 4 laps and clock 6000 the result is (4 * 100 * 6000 -
  // 300) / 250 = 9598. The unsigned arithmetic wraps where signed overflow would be undefined.
  const int32_t progress = static_cast<int32_t>(
      static_cast<uint32_t>(laps - 1) * static_cast<uint32_t>(nodes) + static_cast<uint32_t>(node) + 1u);
  const auto whole = static_cast<int32_t>(static_cast<uint32_t>(lap_total) * static_cast<uint32_t>(nodes) * clock - 300u);
  // Both cases have no valid signed quotient: division by zero, and INT32_MIN / -1, which does not
  // fit.
  if (progress == 0 || (progress == -1 && whole == INT32_MIN)) return 0;
  return whole / progress;
}

}  // namespace

void race_results_keep_car_values() {
  // Resetting first leaves zeros for empty car slots instead of values from an earlier race.
  results_kept = KeptCarValues{};
  results_kept.kept = true;
  for (uint32_t i = 0; i < kCarTimingCount; ++i) {
    const uint32_t car = guest_r32(kCarTable + 4 * i);
    if (car == 0) continue;
    results_kept.model[i] = guest_r32(car + car::kCarModel);
    results_kept.lap_count[i] = guest_r32(car + car::kLap);
    results_kept.node[i] = guest_r32(car + car::kNode);
  }
}

// Works in dependent steps: exclusions, missing times, result order, then the local player's
// segment time and splits. The order needs the estimated times, and race_build_results reads both,
// so it is called last.
void race_finalise_results(GuestCpuState& c) {
  KeepAllButEax keep(c);
  // Without a release before it (the cars still stand), the values are taken now.
  if (!results_kept.kept) race_results_keep_car_values();
  for (uint32_t j = 0; j < results_racing_cars(); ++j) {
    // The flags are ORed in, so an exclusion from an earlier race of the event lasts until
    // race_clear_result_records zeroes it.
    guest_w16(results_exclusion(j), guest_r16(results_exclusion(j)) | guest_r16(kLinkOutFlags + 2 * j));
  }
  const auto nodes = static_cast<int32_t>(guest_r32(rstate(kRsLapNodes)));
  // 4.8 units per node, truncated: 251 nodes give 12048 / 10 = 1204. Multiplying first keeps the
  // fraction that dividing first would lose.
  const int32_t distance = static_cast<int32_t>(static_cast<uint32_t>(nodes) * 48u) / 10;
  const uint32_t records = results_timing_records();
  // Capping at the record count lets this loop and the next split the records between them without
  // overlap. Player cars get no estimate, so a player's race time of 0 stays 0 and sorts behind
  // the finishers.
  const uint32_t players = std::min(guest_r32(rstate(kRsTimedPlayers)), records);
  for (uint32_t i = 0; i < players; ++i) {
    guest_w32(car_timing(i) + kCtDistance, static_cast<uint32_t>(distance));
    guest_w32(car_timing(i) + kCtModel, results_kept.model[i]);
  }
  const uint32_t clock = guest_r32(kRaceClock);
  for (uint32_t i = players; i < records; ++i) {
    // Only a time of exactly 0 is undecided; a car with a time keeps both that time and its
    // recorded distance.
    if (results_race_time(i) == 0) {
      guest_w32(car_timing(i) + kCtRaceTime, static_cast<uint32_t>(results_estimate(i, clock)));
      guest_w32(car_timing(i) + kCtDistance, static_cast<uint32_t>(distance));
    }
    guest_w32(car_timing(i) + kCtModel, results_kept.model[i]);
  }

  // Result order: cars with a positive race time first, fastest first, equal times in their
  // previous order; then the others in their previous order.
  uint32_t order[kCarTimingCount];
  for (uint32_t k = 0; k < records; ++k) order[k] = guest_r32(rstate(kRsResultOrder) + 4 * k);
  // An entry outside the nine records counts as time 0, so it sorts to the back and no record is
  // read for it.
  auto time_of = [](uint32_t entry) { return entry < kCarTimingCount ? results_race_time(entry) : 0; };
  // Times 0, 5000, 4800, 5000 for entries 0 to 3, in that order, give 2, 1, 3, 0. Entries without
  // a positive time compare equal, even when an estimate is negative, which keeps the ordering
  // consistent as stable_sort requires.
  std::stable_sort(order, order + records, [&](uint32_t x, uint32_t y) {
    const int32_t tx = time_of(x);
    const int32_t ty = time_of(y);
    if (tx > 0 && ty > 0) return tx < ty;
    return tx > 0 && ty <= 0;
  });
  for (uint32_t k = 0; k < records; ++k) guest_w32(rstate(kRsResultOrder) + 4 * k, order[k]);

  const uint32_t local = guest_r32(kLocalPlayerIndex);
  const uint32_t segment = guest_r32(rc(kRcSegment));
  if (local < kCarTimingCount) {
    // The segment times are three words: another segment number writes nothing.
    if (segment < 3) guest_w32(kSegmentRaceTimes + 4 * segment, static_cast<uint32_t>(results_race_time(local)));
    for (uint32_t j = 0; j < kSplitCount; ++j) {
      // Each segment starts five marks after the one before, so segment 1 begins at mark 5.
      // Indices past the end all fall on the last mark, where the latest write stays.
      const uint32_t mark = std::min(5 * segment + j, kSplitCount - 1);
      guest_w32(car_timing(local) + kCtSplitMarks + 4 * mark, guest_r32(kSplitTimesA + 4 * j));
    }
  }
  // Dropped so that the next race cannot be finalised with this race's cars.
  results_kept = KeptCarValues{};
  // race_build_results adds race times to the event totals, so it is not run in replay mode.
  if (guest_r16(rs(kRsReplayMode)) == 0) call(c, kRaceBuildResults, kRaceFinaliseResults);
  ret(c);
}

void race_build_results(GuestCpuState& c) {
  KeepAllButEax keep(c);
  const uint32_t cars = results_racing_cars();
  const uint32_t local = guest_r32(kLocalPlayerIndex);
  // Any outcome other than 1 zeroes these four fields for all eight racers, including event totals
  // gathered in earlier races.
  if (static_cast<int32_t>(guest_r32(rstate(kRsOutcome))) == 1) {
    for (uint32_t k = 0; k < cars; ++k) {
      const uint32_t r = race_result(k);
      const int32_t time = results_race_time(k);
      const uint32_t value = guest_r32(car_timing(k) + kCtDriverValue);
      guest_w32(r + kRrRaceTime, static_cast<uint32_t>(time));
      guest_w32(r + kRrDriverValue, value);
      // A total of 9000 and a time of 4500 give 13500; without a positive time the total drops to
      // 0.
      guest_w32(r + kRrEventTotal, time > 0 ? guest_r32(r + kRrEventTotal) + static_cast<uint32_t>(time) : 0);
      guest_w32(r + kRrDriverBest, static_cast<uint32_t>(std::max(static_cast<int32_t>(guest_r32(r + kRrDriverBest)),
                                                                  static_cast<int32_t>(value))));
    }
  } else {
    for (uint32_t k = 0; k < kRacerCount; ++k) {
      const uint32_t r = race_result(k);
      for (uint32_t o : {kRrRaceTime, kRrDriverValue, kRrEventTotal, kRrDriverBest}) guest_w32(r + o, 0);
    }
  }

  // Larger than any place from 0 to 7, so the first linked player found in the order replaces it.
  guest_w16(kRivalPlace, 8);
  const bool linked = guest_r16(kLinkModeWord) != 0;
  const uint32_t players = guest_r32(rc(kRcPlayers));
  for (uint32_t q = 0; q < cars; ++q) {
    const uint32_t entry = guest_r32(rstate(kRsResultOrder) + 4 * q);
    if (entry == local) guest_w16(kLocalPlace, q);
    if (linked && entry < players && q < guest_r16(kRivalPlace)) guest_w16(kRivalPlace, q);
  }
  if (local < kRacerCount) guest_w16(kLocalStanding, results_standing(local, cars));
  for (uint32_t q = 0; q < cars; ++q) guest_w16(kResultOrder + 2 * q, guest_r32(rstate(kRsResultOrder) + 4 * q));

  // Starts from the lowest index that is not the local player and moves only to a strictly smaller
  // total, so ties stay with the lower index. With local 0 and totals 9000, 8000, 8000 for racers
  // 1 to 3, the rival is 2.
  uint32_t rival = local == 0 ? 1 : 0;
  // In a linked race only player cars can be the rival.
  const uint32_t among = std::min(linked ? players : cars, kRacerCount);
  for (uint32_t i = 0; i < among; ++i) {
    if (i != local && results_event_total(i) < results_event_total(rival)) rival = i;
  }
  guest_w16(kRival, rival);
  guest_w16(kRivalStanding, results_standing(rival, cars));
  // eax carries the rival's model number in and the car entry out.
  c.eax = guest_r16(car_timing(rival) + kCtModel);
  call(c, kGameMapCarEntry, kRaceBuildResults);
  guest_w16(kRivalCarEntry, c.eax);
  // Replaces the provisional place set above; if the rival is not among these entries, that value
  // stays.
  for (uint32_t q = 0; q < cars; ++q) {
    if (guest_r32(rstate(kRsResultOrder) + 4 * q) == rival) {
      guest_w16(kRivalPlace, q);
      break;
    }
  }

  if (local < kRacerCount) {
    const uint32_t r = race_result(local);
    const uint32_t t = car_timing(local);
    if (static_cast<int16_t>(guest_r16(rs(kRsTrack))) >= 3) {
      // Cleared first, so laps not driven, or a race without a finish, read 0.
      for (uint32_t b = 0; b < kRrLapTimeCount; ++b) guest_w32(r + kRrLapTimes + 4 * b, 0);
      if (guest_r32(rstate(kRsOutcome)) != kRaceOutcomeNoFinish) {
        // A lap time needs the lap marks on both sides of it: at most 16 laps.
        const auto laps = static_cast<int16_t>(guest_r16(rs(kRsLaps)));
        const int32_t last = std::min<int32_t>(laps, kCtLapMarkCount - 1);
        for (int32_t b = 0; b < last; ++b) {
          const auto mark = [&](int32_t l) { return static_cast<int32_t>(guest_r32(t + kCtLapMarks + 4 * static_cast<uint32_t>(l))); };
          // The first lap is mark 1 alone; later laps are differences, so marks 3600 and 7100 give
          // 3600 and 3500. Values of 59 or less are stored as 0, which also catches the negative
          // difference left by a later mark that is still 0.
          const int32_t time = b == 0 ? mark(1) : mark(b + 1) - mark(b);
          guest_w32(r + kRrLapTimes + 4 * static_cast<uint32_t>(b), static_cast<uint32_t>(time <= 59 ? 0 : time));
        }
      }
    }
    guest_w32(r + kRrPoliceStops, guest_r32(t + kCtPoliceStops));
    guest_w32(r + kRrPoliceCount, guest_r32(t + kCtPoliceCount));
    guest_w32(r + kRrDistance, guest_r32(t + kCtDistance));
    // The list order decides the target slot and is not ascending: +133 takes kCtStat420 and +137
    // takes kCtStat416.
    const uint32_t stats[] = {kCtStat408, kCtStat412, kCtStat420, kCtStat416, kCtStat428, kCtStat424};
    for (uint32_t s = 0; s < 6; ++s) guest_w32(r + kRrStats + 4 * s, guest_r32(t + stats[s]));
  }
  ret(c);
}

// Ranks all eight racers by event total, then adds the points for each place to the running series
// points.
void race_award_series_points(GuestCpuState& c) {
  KeepAllButEax keep(c);
  uint32_t order[kRacerCount];
  for (uint32_t i = 0; i < kRacerCount; ++i) order[i] = i;
  for (bool swapped = true; swapped;) {
    swapped = false;
    for (uint32_t i = 0; i + 1 < kRacerCount; ++i) {
      // The strict comparison leaves equal totals in index order and lets the loop end; swapping
      // equals would repeat forever.
      if (results_event_total(order[i + 1]) < results_event_total(order[i])) {
        std::swap(order[i], order[i + 1]);
        swapped = true;
      }
    }
    guest_loop_tick();
  }
  for (uint32_t p = 0; p < kRacerCount; ++p) {
    const uint32_t r = order[p];
    const uint16_t points = static_cast<uint16_t>(guest_r32(kSeriesPointsTable + 4 * p));
    // An excluded racer still occupies its place: if the second is excluded, the third still gets
    // the third entry of the table.
    if (guest_r16(results_exclusion(r)) == 0) {
      guest_w16(results_series_points(r), guest_r16(results_series_points(r)) + points);
      // Holds this award alone, whereas the series points accumulate.
      guest_w16(car_timing(r) + kCtSeriesPoints, points);
    } else {
      guest_w16(car_timing(r) + kCtSeriesPoints, 0);
    }
  }
  ret(c);
}

void race_is_series_leader(GuestCpuState& c) {
  KeepAllButEax keep(c);
  // A racer past the eighth has no points to lead with.
  const uint32_t k = c.eax;
  // Starting at 0 for a racer out of range also keeps the loop from reading its points. Racers
  // tied for the most points all get 1.
  uint32_t leader = k < kRacerCount ? 1 : 0;
  for (uint32_t i = 0; i < kRacerCount && leader != 0; ++i) {
    if (static_cast<int16_t>(guest_r16(results_series_points(k))) < static_cast<int16_t>(guest_r16(results_series_points(i)))) {
      leader = 0;
    }
  }
  c.eax = leader;
  ret(c);
}

// Clears the event's figures, lap times and exclusions but leaves names and series points, which
// race_reset_series handles itself.
void race_clear_result_records(GuestCpuState& c) {
  KeepAllButEax keep(c);
  for (uint32_t k = 0; k < kRacerCount; ++k) {
    const uint32_t r = race_result(k);
    // Stepping through whole ranges also clears +105 here and +121 in the next loop.
    for (uint32_t o = kRrRaceTime; o <= kRrDriverBest; o += 4) guest_w32(r + o, 0);
    for (uint32_t o = kRrPoliceStops; o <= kRrStats + 20; o += 4) guest_w32(r + o, 0);
    guest_w16(results_exclusion(k), 0);
    for (uint32_t b = 0; b < kRrLapTimeCount; ++b) guest_w32(r + kRrLapTimes + 4 * b, 0);
  }
  guest_w16(rs(kRsSegment), 0);
  ret(c);
}

void race_reset_series(GuestCpuState& c) {
  KeepAllButEax keep(c);
  for (uint32_t i = 0; i < kControlSettingsBytes; ++i) {
    guest_w8(kEventSave + kEsControlSettingsCopy + i, guest_r8(kControlSettings + i));
  }
  call(c, kRaceClearResultRecords, kRaceResetSeries);
  for (uint32_t k = 0; k < kRacerCount; ++k) guest_w16(results_series_points(k), 0);
  for (uint32_t k = 0; k < kEsEventTableEntries; ++k) {
    guest_w16(kEventSave + kEsEventTableA + 2 * k, 0);
    guest_w16(kEventSave + kEsEventTableB + 2 * k, 0);
  }
  // With eax 0 the call names racers 1 to 7, leaving racer 0 for the player's name.
  c.eax = 0;
  call(c, kRaceFillRacerNames, kRaceResetSeries);
  results_copy_name(race_result(0) + kRrName, kPlayerName, kRrNameBytes);
  guest_w16(kEventWord, 0);
  ret(c);
}

void race_fill_racer_names(GuestCpuState& c) {
  KeepAllButEax keep(c);
  // The test on eax guards against wrap-around: 0xFFFFFFFF would make k 0 and the name index k - 1
  // wrap. An eax of 7 or more writes nothing.
  for (uint32_t k = c.eax + 1; c.eax < kRacerCount - 1 && k < kRacerCount; ++k) {
    // Driver names are 8 bytes apart and the copy reads at most 8, so a full-length name cannot
    // run into the next one.
    results_copy_name(race_result(k) + kRrName, kDriverNames + 8 * (k - 1), kRrNameBytes);
  }
  ret(c);
}
