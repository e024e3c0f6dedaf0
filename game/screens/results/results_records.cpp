// The records bookkeeping after a race: the finishing order by event total, the series leader
// test, and the entries of the local player's best lap, segment bests, top-ten time and top speed
// into the track's records in the settings block.
#include <cstring>

#include "game/screens/results/results_neighbours.h"
#include "host/runtime/log.h"
#include "host/runtime/routine.h"

namespace {

// The race_record routines share one path: refuse the blocking car and bad indexes, compare a
// result of the local slot with the stored entry, and on an improvement write a whole entry
// through records_write_entry(). Only a strictly better value replaces a record, so a tie keeps
// the older one. The answers go back in eax, and the result pages use them for colours and
// announcements. sort_race_results() works apart from the records and leaves its order in guest
// memory for the pages to read.
constexpr uint32_t kOpenRoadTracks = 3;      // tracks 0..2 are raced in three segments
constexpr uint32_t kSegmentChoices = 3;
constexpr uint32_t kSegmentSettings = 4;     // current segment 0..3 (0 stands for the third)
constexpr uint32_t kTopTenRows = 10;
constexpr uint32_t kRecordNameChars = 8;     // a racer name has at most 8 characters
constexpr uint32_t kEsCopyRaceType = kEsRaceSettings + kRsRaceType;
constexpr uint32_t kEsCopySetting142 = kEsRaceSettings + kRsSetting142;
constexpr uint32_t kEsCopyCarChoice = kEsRaceSettings + kRsCarChoice;

int32_t records_setting(uint32_t offset) { return guest_rs16(rs(offset)); }
uint32_t records_sext16(uint32_t address) { return static_cast<uint32_t>(static_cast<int32_t>(guest_rs16(address))); }

// The indexes a record routine works with; false (logged) when one lies outside its table.
struct RecordIndexes {
  uint32_t track = 0, slot = 0;
  bool open_road = false;
};

// Fills out only on success, so a caller has to stop on false. Both values become parts of
// addresses, hence the check.
bool records_indexes(const char* routine, RecordIndexes& out) {
  const int32_t track = records_setting(kRsTrack);
  const int32_t slot = guest_rs32(kLocalPlayerIndex);
  if (track < 0 || track >= static_cast<int32_t>(kTrackCount) || slot < 0 || slot >= static_cast<int32_t>(kRacerCount)) {
    host_log("results: %s: track %d, car slot %d out of range: no record entered", routine, track, slot);
    return false;
  }
  out.track = static_cast<uint32_t>(track);
  out.slot = static_cast<uint32_t>(slot);
  out.open_road = out.track < kOpenRoadTracks;
  return true;
}

// One car choice keeps a race out of all records; each race_record routine asks this before it
// touches an entry.
bool records_blocked() { return records_setting(kRsCarChoice) == static_cast<int32_t>(kRecordBlockingCar); }
uint32_t records_block(uint32_t track) { return kTrackRecords + kTrackRecordsBytes * track; }
int32_t records_entry_time(uint32_t entry) { return guest_rs32(entry + kReTime); }
int32_t records_entry_speed(uint32_t entry) { return guest_rs32(entry + kReTime + 4); }

// Writes one record entry for the racer in `slot`: the name (at most 8 characters and the NUL;
// the bytes after it keep what they held), the event's car, option and race type, the entry flag,
// the time and the speed.
void records_write_entry(uint32_t entry, uint32_t slot, int32_t time, int32_t speed) {
  const uint32_t name = race_result(slot) + kRrName;
  uint32_t n = 0;
  while (n < kRecordNameChars && guest_r8(name + n) != 0) {
    guest_w8(entry + kReName + n, guest_r8(name + n));
    ++n;
  }
  // After a full name of 8 characters the NUL lands in the ninth byte, so the name field needs 9.
  guest_w8(entry + kReName + n, 0);
  guest_w32(entry + kReCar, records_sext16(kEsCopyCarChoice));
  guest_w32(entry + kReSetting, records_sext16(kEsCopySetting142));
  guest_w32(entry + kReEntered, 1);
  guest_w32(entry + kReTime, static_cast<uint32_t>(time));
  guest_w32(entry + kReTime + 4, static_cast<uint32_t>(speed));
  // The race results page reads this back to choose the mark beside a record.
  guest_w32(entry + kReTime + 8, records_sext16(kEsCopyRaceType));
}

int32_t records_result(uint32_t slot, uint32_t field) { return guest_rs32(race_result(slot) + field); }

}  // namespace

void sort_race_results(GuestCpuState& c) {
  KeepAllButEax keep(c);
  // Works on a copy of the totals, because each chosen key is overwritten below and the race
  // results must stay intact.
  for (uint32_t k = 0; k < kRacerCount; ++k)
    guest_w32(kRaceResultSortKeys + 4 * k, guest_r32(race_result(k) + kRrEventTotal));
  uint32_t pick = 0;
  for (uint32_t p = 0; p < kRacerCount; ++p) {
    pick = 0;
    for (uint32_t k = 1; k < kRacerCount; ++k) {
      // The strict test gives a tie to the lower slot: totals of 500, 300 and 300 in slots 0 to 2
      // give the order 1, 2, 0 if the other slots are higher.
      if (guest_rs32(kRaceResultSortKeys + 4 * k) < guest_rs32(kRaceResultSortKeys + 4 * pick)) pick = k;
      guest_loop_tick();
    }
    guest_w32(kRaceResultOrder + 4 * p, pick);
    if (p + 1 == kRacerCount) {
      // Saved before the marker replaces the key. The last pick is the slot with the highest
      // total, and it is also returned in eax.
      guest_w32(kRaceResultSortLastSlot, pick);
      guest_w32(kRaceResultSortLastKey, guest_r32(kRaceResultSortKeys + 4 * pick));
    }
    // The marker must be above every real total, or a slot already taken could be picked again.
    guest_w32(kRaceResultSortKeys + 4 * pick, kRaceResultSortTaken);
    guest_loop_tick();
  }
  c.eax = pick;
  ret(c);
}

void race_viewed_is_series_leader(GuestCpuState& c) {
  KeepAllButEax keep(c);
  int32_t best = 0;
  for (uint32_t k = 0; k < kRacerCount; ++k) {
    const int32_t points = guest_rs16(kSeriesPoints + 2 * k);
    if (points > best) best = points;
  }
  const int32_t slot = guest_rs32(kLocalPlayerIndex);
  uint32_t leads = 0;
  if (slot < 0 || slot >= static_cast<int32_t>(kRacerCount)) {
    host_log("results: race_viewed_is_series_leader: car slot %d out of range: not the leader", slot);
  } else {
    // Sharing the highest score counts as leading: with 12, 12 and 9 points, slots 0 and 1 both
    // give 1. As best starts at 0, a table of zeros makes any racer a leader.
    leads = guest_rs16(kSeriesPoints + 2 * static_cast<uint32_t>(slot)) == best ? 1 : 0;
  }
  ret_eax(c, leads);
}

void race_record_best_lap(GuestCpuState& c) {
  KeepAllButEax keep(c);
  RecordIndexes ix;
  if (records_blocked() || !records_indexes("race_record_best_lap", ix)) return ret_eax(c, 0);
  const uint32_t laps = race_result(ix.slot) + kRrLapTimes;
  int32_t best = guest_rs32(laps);
  for (uint32_t n = 0; n < kRrLapTimeCount; ++n) {
    const int32_t t = guest_rs32(laps + 4 * n);
    // Entries of 0 are passed over: 62, 58, 0 and 60 give 58. The search starts from the first
    // lap, so a first entry of 0 gives no record.
    if (t > 0 && t < best) best = t;
    guest_loop_tick();
  }
  // This is entry 0 of the array in which race_record_segment_bests keeps the best times of the
  // three segments.
  const uint32_t entry = records_block(ix.track) + kTrEntriesA;
  // A stored time of 0 can never be beaten, so an entry without a record has to hold a high time.
  if (best > 0 && best < records_entry_time(entry)) {
    records_write_entry(entry, ix.slot, best, records_result(ix.slot, kRrDriverBest));
    return ret_eax(c, 1);
  }
  ret_eax(c, 0);
}

void race_record_segment_bests(GuestCpuState& c) {
  KeepAllButEax keep(c);
  const int32_t segment = records_setting(kRsSegment);
  if (segment < 0 || segment >= static_cast<int32_t>(kSegmentSettings)) {
    host_log("results: race_record_segment_bests: segment %d out of range: no record entered", segment);
    return ret_eax(c, 0);
  }
  const uint32_t s = segment != 0 ? static_cast<uint32_t>(segment) - 1 : 2;
  RecordIndexes ix;
  if (records_blocked() || !records_indexes("race_record_segment_bests", ix)) return ret_eax(c, 0);
  const int32_t time = records_result(ix.slot, kRrRaceTime);
  const int32_t speed = records_result(ix.slot, kRrDriverValue);
  const uint32_t block = records_block(ix.track);
  // Time and speed are judged apart, but either record stores both. A time of 80 against 85 with a
  // speed of 140 against 150 sets only bit 0 and returns 1.
  uint32_t mask = 0;
  const uint32_t best = block + kTrEntriesA + kRecordEntryBytes * s;
  if (time > 0 && time < records_entry_time(best)) {
    records_write_entry(best, ix.slot, time, speed);
    mask |= 1;
  }
  const uint32_t fastest = block + kTrEntriesB + kRecordEntryBytes * s;
  if (speed > records_entry_speed(fastest)) {
    records_write_entry(fastest, ix.slot, time, speed);
    mask |= 2;
  }
  ret_eax(c, mask);
}

void race_record_top_ten(GuestCpuState& c) {
  KeepAllButEax keep(c);
  RecordIndexes ix;
  if (records_blocked() || !records_indexes("race_record_top_ten", ix)) return ret_eax(c, kRecordTopTenNone);
  // Open-road tracks stay with table 0; lap tracks have one table for each segment choice.
  uint32_t table_index = 0;
  if (!ix.open_road) {
    const int32_t choice = records_setting(kRsSegmentChoice);
    if (choice < 0 || choice >= static_cast<int32_t>(kSegmentChoices)) {
      host_log("results: race_record_top_ten: segment choice %d out of range: no record entered", choice);
      return ret_eax(c, kRecordTopTenNone);
    }
    table_index = static_cast<uint32_t>(choice);
  }
  const uint32_t block = records_block(ix.track);
  const uint32_t table = block + kTrTopTen + kTrTopTenBytes * table_index;
  const int32_t total = records_result(ix.slot, kRrEventTotal);
  for (uint32_t k = 0; k < kTopTenRows; ++k) {
    const uint32_t row = table + kRecordEntryBytes * k;
    // The first slower row takes the run, so an equal time stays above it: 110 against 100, 110
    // and 120 enters at row 2.
    if (total > 0 && total < records_entry_time(row)) {
      uint8_t moved[kRecordEntryBytes];
      // Moving from the bottom up copies each row before it is overwritten.
      for (uint32_t j = kTopTenRows - 1; j > k; --j) {  // row j - 1 into row j, the old row 9 lost
        guest_read(table + kRecordEntryBytes * (j - 1), moved, kRecordEntryBytes);
        guest_write(table + kRecordEntryBytes * j, moved, kRecordEntryBytes);
        guest_loop_tick();
      }
      records_write_entry(row, ix.slot, total, records_result(ix.slot, kRrDriverBest));
      if (ix.open_road) {
        // These values belong to the track and not to a row, so a run entering at any place
        // replaces them. The summary page takes its comparison column from them.
        for (uint32_t n = 0; n < 3; ++n) {
          guest_w32(block + kTrSegmentB + 4 * n, guest_r32(kSegmentTimes + 4 * n));
          guest_w32(block + kTrSegmentA + 4 * n, guest_r32(kSegmentTotals + 4 * n));
        }
      }
      // Rows count from 0, so 0 means a new best time.
      return ret_eax(c, k);
    }
    guest_loop_tick();
  }
  ret_eax(c, kRecordTopTenNone);
}

void race_record_top_speed(GuestCpuState& c) {
  KeepAllButEax keep(c);
  RecordIndexes ix;
  if (records_blocked() || !records_indexes("race_record_top_speed", ix)) return ret_eax(c, 0);
  const uint32_t entry = records_block(ix.track) + kTrBest;
  const int32_t speed = records_result(ix.slot, kRrDriverBest);
  if (speed > records_entry_speed(entry)) {
    // The entry also keeps the event total of the race in which the speed was reached.
    records_write_entry(entry, ix.slot, records_result(ix.slot, kRrEventTotal), speed);
    return ret_eax(c, 1);
  }
  ret_eax(c, 0);
}

uint32_t results_car_name(int32_t car) {
  if (car < 0 || car >= static_cast<int32_t>(kCarNameCount)) {
    host_log("results: car choice %d has no name", car);
    // Callers have to test for 0 and draw nothing then, as car_name() of the race results page
    // does.
    return 0;
  }
  return guest_r32(kCarNameTable + 4 * static_cast<uint32_t>(car));
}
