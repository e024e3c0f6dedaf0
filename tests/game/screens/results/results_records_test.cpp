// The records bookkeeping against a model written from its rules: the finishing order against a
// stable sort, the leader test against the largest points, and the four record entries on seeded
// random results against a model of the nine track blocks, byte for byte.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstring>
#include <numeric>
#include <random>
#include <string>
#include <vector>

#include "game/flow/flow_config.h"
#include "game/flow/flow_race_config.h"
#include "game/flow/flow_session.h"
#include "game/race/race_results.h"
#include "game/screens/results/results_entries.h"
#include "host/runtime/routine_components.h"
#include "tests/kit/captured_log.h"
#include "tests/kit/guest_test.h"

namespace {

// Nine blocks laid end to end; the comparison with guest memory covers this whole span, so a stray
// write into another track's block shows up as well.
constexpr uint32_t kRecordsBytes = kTrackRecordsBytes * kTrackCount;

// The model's picture of the nine track blocks and the rules that change them.
struct RecordsModel {
  // Zero-filled at first, and no positive time beats a stored 0. A test that expects a time to
  // enter must therefore fill the stored times before it places the model.
  std::vector<uint8_t> blocks = std::vector<uint8_t>(kRecordsBytes);
  // What the event brings.
  std::array<std::array<uint8_t, 9>, 8> names{};
  std::array<std::array<int32_t, 20>, 8> laps{};
  std::array<int32_t, 8> race_time{}, race_speed{}, total{}, top{};
  // These three are copied into a new entry as they stand. They are separate from `car` below,
  // which alone decides blocking: an `event_car` of 11 is stored like another value.
  int32_t event_car = 0, event_option = 0, event_type = 0;
  int32_t track = 0, segment = 0, choice = 0, car = 0, slot = 0;
  std::array<int32_t, 3> split_speed{}, split_total{};

  // There is no range check: `track` must be 0 to 8 here, or the pointer leaves the vector.
  // Offsets within a block: 0 three 39-byte entries for best times, 117 three for speeds, 234
  // three tables of ten rows, 1404 the top speed entry, 1443 three split totals, 1455 three split
  // speeds.
  uint8_t* entry(uint32_t offset) { return blocks.data() + kTrackRecordsBytes * track + offset; }
  // Copied with memcpy because the fields sit at unaligned offsets such as 27 and 31 of a 39-byte
  // entry.
  static int32_t r32(const uint8_t* p) {
    int32_t v;
    std::memcpy(&v, p, 4);
    return v;
  }
  static void w32(uint8_t* p, int32_t v) { std::memcpy(p, &v, 4); }
  void write(uint8_t* e, int32_t time, int32_t speed) {
    size_t n = 0;
    // Stops at the NUL or after eight characters, so the terminator lands at offset 8 at the
    // latest. Offsets 9 to 14 are not written and keep the old bytes, which the byte comparison
    // relies on.
    for (; n < 8 && names[slot][n] != 0; ++n) e[n] = names[slot][n];
    e[n] = 0;
    w32(e + 15, event_car);
    w32(e + 19, event_option);
    w32(e + 23, 1);
    w32(e + 27, time);
    w32(e + 31, speed);
    w32(e + 35, event_type);
  }
  bool blocked() const { return car == 11; }

  uint32_t top_ten() {
    if (blocked()) return 20;
    // Tracks 0 to 2 use the first table whatever `choice` holds; the others pick by it. Choice 1
    // on track 4 gives 234 + 390 = 624.
    uint8_t* table = entry(234 + 390 * (track < 3 ? 0 : choice));
    for (uint32_t k = 0; k < 10; ++k) {
      // The strict comparison puts a tie below the row it equals, and a total of zero or less
      // never enters. Rows are scanned from the fastest, so the first row beaten is the place to
      // insert.
      if (total[slot] > 0 && total[slot] < r32(table + 39 * k + 27)) {
        // Moves rows k to 8 down by one, dropping row 9. At k = 9 the length is 0 and the row is
        // simply overwritten. Row k still holds its old bytes afterwards, so the bytes the write
        // skips are those of the displaced entry.
        std::memmove(table + 39 * (k + 1), table + 39 * k, 39 * (9 - k));
        write(table + 39 * k, total[slot], top[slot]);
        if (track < 3)
          for (int n = 0; n < 3; ++n) {
            w32(entry(1455 + 4 * n), split_speed[n]);
            w32(entry(1443 + 4 * n), split_total[n]);
          }
        return k;
      }
    }
    return 20;
  }
  uint32_t top_speed() {
    // An equal speed does not enter. The total is not tested, so a top speed counts even when the
    // racer has no valid time, and that total is stored beside it.
    if (blocked() || top[slot] <= r32(entry(1404 + 31))) return 0;
    write(entry(1404), total[slot], top[slot]);
    return 1;
  }
  uint32_t best_lap() {
    if (blocked()) return 0;
    // The search starts from the first lap even if that is zero or negative. With laps 0, 300
    // nothing is below 0, so best stays 0 and no record enters; with 300, 0, 250 the zero is
    // skipped and best is 250.
    int32_t best = laps[slot][0];
    for (int32_t t : laps[slot])
      if (t > 0 && t < best) best = t;
    // The lap record is the block's entry 0, the same one segment 1 uses for its best time, so the
    // order of the two calls can change what the second one finds.
    if (best <= 0 || best >= r32(entry(27))) return 0;
    write(entry(0), best, top[slot]);
    return 1;
  }
  uint32_t segment_bests() {
    if (blocked()) return 0;
    // Segments 1 to 3 map to indexes 0 to 2, and 0 maps to 2 as well, so 0 and 3 share the same
    // entries.
    const int s = segment != 0 ? segment - 1 : 2;
    uint32_t mask = 0;
    if (race_time[slot] > 0 && race_time[slot] < r32(entry(39 * s + 27))) {
      write(entry(39 * s), race_time[slot], race_speed[slot]);
      mask |= 1;
    }
    // Judged apart from the time: bit 1 reports a time entry, bit 2 a speed entry, 3 both. A speed
    // record is written even when the race time is zero or less.
    if (race_speed[slot] > r32(entry(117 + 39 * s + 31))) {
      write(entry(117 + 39 * s), race_time[slot], race_speed[slot]);
      mask |= 2;
    }
    return mask;
  }
};

// Each test sets up guest memory, calls the routines by address and compares the result and the
// record bytes with the model or with literal values.
class ResultsRecordsTest : public GuestTest {
 protected:
  void SetUp() override {
    GuestTest::SetUp();
    install_routines(results_routines, results_routine_count);
  }

  // Writes the model's event and records into guest memory.
  static void place(const RecordsModel& m) {
    guest_write(kTrackRecords, m.blocks.data(), kRecordsBytes);
    for (uint32_t k = 0; k < 8; ++k) {
      const uint32_t r = race_result(k);
      guest_write(r + kRrName, m.names[k].data(), 9);
      for (uint32_t n = 0; n < 20; ++n) guest_w32(r + kRrLapTimes + 4 * n, static_cast<uint32_t>(m.laps[k][n]));
      guest_w32(r + kRrRaceTime, static_cast<uint32_t>(m.race_time[k]));
      guest_w32(r + kRrDriverValue, static_cast<uint32_t>(m.race_speed[k]));
      guest_w32(r + kRrEventTotal, static_cast<uint32_t>(m.total[k]));
      guest_w32(r + kRrDriverBest, static_cast<uint32_t>(m.top[k]));
    }
    // Negative values are cut to 16 bits here, -2 becoming 0xFFFE, while the model stores the full
    // 32-bit -2 in its entry. The two agree only if the routine sign-extends the word.
    guest_w16(kEsRaceSettings + kRsCarChoice, static_cast<uint16_t>(m.event_car));
    guest_w16(kEsRaceSettings + kRsSetting142, static_cast<uint16_t>(m.event_option));
    guest_w16(kEsRaceSettings + kRsRaceType, static_cast<uint16_t>(m.event_type));
    guest_w16(rs(kRsTrack), static_cast<uint16_t>(m.track));
    guest_w16(rs(kRsSegment), static_cast<uint16_t>(m.segment));
    guest_w16(rs(kRsSegmentChoice), static_cast<uint16_t>(m.choice));
    guest_w16(rs(kRsCarChoice), static_cast<uint16_t>(m.car));
    guest_w32(kLocalPlayerIndex, static_cast<uint32_t>(m.slot));
    for (uint32_t n = 0; n < 3; ++n) {
      guest_w32(kSegmentTimes + 4 * n, static_cast<uint32_t>(m.split_speed[n]));
      guest_w32(kSegmentTotals + 4 * n, static_cast<uint32_t>(m.split_total[n]));
    }
  }

  uint32_t run(uint32_t address) {
    // Distinct patterns go into the registers the routines must preserve, so a clobbered or
    // swapped one is seen after the call. EAX is left out because it carries the result.
    cpu.ebx = 0xB0B0B0B0;
    cpu.ecx = 0xC0C0C0C0;
    cpu.edx = 0xD0D0D0D0;
    cpu.esi = 0x51515151;
    const uint32_t esp = cpu.esp;
    const uint32_t r = call_routine(address, {});
    EXPECT_EQ(cpu.esp, esp);
    EXPECT_EQ(cpu.ebx, 0xB0B0B0B0u);
    EXPECT_EQ(cpu.ecx, 0xC0C0C0C0u);
    EXPECT_EQ(cpu.edx, 0xD0D0D0D0u);
    EXPECT_EQ(cpu.esi, 0x51515151u);
    return r;
  }

  // The first byte where the guest's blocks differ from the model's, or -1.
  static long first_difference(const RecordsModel& m) {
    std::vector<uint8_t> g(kRecordsBytes);
    guest_read(kTrackRecords, g.data(), kRecordsBytes);
    // The index counts from the first block: divided by kTrackRecordsBytes it gives the track, and
    // the remainder is the offset inside that block.
    for (size_t i = 0; i < g.size(); ++i)
      if (g[i] != m.blocks[i]) return static_cast<long>(i);
    return -1;
  }
};

// A random event and set of records: times drawn from a small range so that ties are common,
// some zero; the tables sorted as the settings defaults leave them, with equal neighbours.
RecordsModel random_event(std::mt19937& rng) {
  RecordsModel m;
  // Every draw comes from one generator in sequence, so adding, removing or moving a pick changes
  // all later events for the same seed, and with them the case counts checked at the end of the
  // test.
  auto pick = [&rng](int lo, int hi) { return std::uniform_int_distribution<int>(lo, hi)(rng); };
  for (auto& b : m.blocks) b = static_cast<uint8_t>(pick(1, 255));  // old bytes after every NUL
  m.track = pick(0, 8);
  m.segment = pick(0, 3);
  m.choice = pick(0, 2);
  // One event in six is blocked, about 67 of 400 rounds, well over the 30 the test asks for.
  m.car = pick(0, 5) == 0 ? 11 : pick(0, 10);
  m.slot = pick(0, 7);
  m.event_car = pick(-2, 11);
  m.event_option = pick(-1, 3);
  m.event_type = pick(0, 3);
  for (int k = 0; k < 8; ++k) {
    const int len = pick(0, 9);  // 9: no NUL inside the name's 9 bytes
    for (int n = 0; n < 9; ++n) m.names[k][n] = n < len ? static_cast<uint8_t>('A' + pick(0, 25)) : 0;
    const int last_lap = pick(-1, 19);
    for (int n = 0; n < 20; ++n) m.laps[k][n] = n <= last_lap ? pick(-5, 40) * 10 : 0;
    // One time in five is zero or negative; the rest are multiples of 100 up to 4000, the same
    // steps as the stored times, so exact ties come up.
    m.race_time[k] = pick(0, 4) == 0 ? pick(-3, 0) : pick(1, 40) * 100;
    m.race_speed[k] = pick(-2, 40) << 16;
    m.total[k] = pick(0, 4) == 0 ? pick(-3, 0) : pick(1, 40) * 100;
    m.top[k] = pick(-2, 40) << 16;
  }
  for (int n = 0; n < 3; ++n) {
    m.split_speed[n] = pick(0, 1 << 24);
    m.split_total[n] = pick(0, 1 << 24);
  }
  for (int t = 0; t < 9; ++t) {
    uint8_t* b = m.blocks.data() + kTrackRecordsBytes * t;
    for (int e = 0; e < 3; ++e) {
      // One stored time in seven is 0, which no positive time can beat.
      RecordsModel::w32(b + 39 * e + 27, pick(0, 6) == 0 ? 0 : pick(1, 40) * 100);
      RecordsModel::w32(b + 117 + 39 * e + 31, pick(-2, 40) << 16);
    }
    RecordsModel::w32(b + 1404 + 31, pick(-2, 40) << 16);
    for (int table = 0; table < 3; ++table) {
      std::vector<int32_t> times(10);
      for (auto& x : times) x = pick(1, 40) * 100;
      // Ascending order is a precondition of the top ten: the insertion scan stops at the first
      // slower row and would misplace an entry in an unsorted table.
      std::sort(times.begin(), times.end());
      for (int row = 0; row < 10; ++row) RecordsModel::w32(b + 234 + 390 * table + 39 * row + 27, times[row]);
    }
  }
  return m;
}

TEST_F(ResultsRecordsTest, TheFourRecordEntriesFollowTheModelOnRandomEvents) {
  std::mt19937 rng(20261216);
  int entered_rows = 0, blocked = 0, row9 = 0;
  for (int round = 0; round < 400; ++round) {
    RecordsModel m = random_event(rng);
    // Must come before the model's four calls, which change its blocks: the guest has to start
    // from the same untouched records.
    place(m);
    // In the pages' orders: top ten, top speed, best lap; segment bests.
    const uint32_t row = m.top_ten(), speed = m.top_speed(), lap = m.best_lap(), seg = m.segment_bests();
    SCOPED_TRACE("round " + std::to_string(round) + " track " + std::to_string(m.track) + " car " +
                 std::to_string(m.car));
    // The row is compared in the low 16 bits of the result only; 20 stands for not entered.
    EXPECT_EQ(run(kRaceRecordTopTen) & 0xFFFF, row);
    EXPECT_EQ(run(kRaceRecordTopSpeed), speed);
    EXPECT_EQ(run(kRaceRecordBestLap), lap);
    EXPECT_EQ(run(kRaceRecordSegmentBests), seg);
    EXPECT_EQ(first_difference(m), -1);
    entered_rows += row != 20;
    row9 += row == 9;
    blocked += m.car == 11;
  }
  // The seeds reach the cases that matter.
  EXPECT_GT(entered_rows, 50);
  EXPECT_GT(row9, 2);
  EXPECT_GT(blocked, 30);
}

// The edge cases of the top ten, each on one table.
TEST_F(ResultsRecordsTest, TopTenTiesGoBelowRowNineIsReplacedAndNoTimeNeverEnters) {
  struct Case {
    const char* what;
    int32_t total;
    uint32_t row;
  };
  // Row r holds 100 * (r + 1). A total of 400 equals row 3 and first beats row 4's 500; 950 passes
  // row 8's 900 and beats row 9's 1000.
  const Case cases[] = {{"equal to row 3: below it", 400, 4},     {"faster than all", 50, 0},
                        {"between rows 8 and 9", 950, 9},          {"equal to row 9: nothing", 1000, 20},
                        {"slower than row 9: nothing", 5000, 20}, {"no time (0): nothing", 0, 20},
                        {"negative: nothing", -5, 20}};
  for (const Case& t : cases) {
    SCOPED_TRACE(t.what);
    RecordsModel m;
    m.track = 4;
    m.choice = 1;
    m.car = 3;
    m.slot = 2;
    m.names[2] = {'R', 'O', 'S', 'A', 0};
    m.total[2] = t.total;
    m.top[2] = 7 << 16;
    for (int row = 0; row < 10; ++row) RecordsModel::w32(m.entry(234 + 390 + 39 * row + 27), 100 * (row + 1));
    // The first name byte tags the rows 'a' to 'j', so a shifted row can be recognised by its
    // letter.
    for (int row = 0; row < 10; ++row) m.entry(234 + 390 + 39 * row)[0] = static_cast<uint8_t>('a' + row);
    place(m);
    const uint32_t row = m.top_ten();
    // Checks the model itself against the row written by hand, before the guest is compared with
    // the model.
    ASSERT_EQ(row, t.row);
    EXPECT_EQ(run(kRaceRecordTopTen) & 0xFFFF, t.row);
    EXPECT_EQ(first_difference(m), -1);
    if (t.row != 20) {
      const uint32_t table = kTrackRecords + kTrackRecordsBytes * 4 + 234 + 390;
      EXPECT_EQ(guest_rs32(table + 39 * t.row + 27), t.total);
      // An entry above row 9 pushes old row 8, tagged 'i', into the last place; an entry at row 9
      // shows the new name's 'R' there.
      EXPECT_EQ(guest_r8(table + 39 * 9), t.row == 9 ? 'R' : 'a' + 8);  // the old row 9 is gone
    }
  }
}

TEST_F(ResultsRecordsTest, CarElevenBlocksEveryRecord) {
  RecordsModel m;
  m.track = 1;
  m.car = 11;
  m.slot = 0;
  m.laps[0][0] = 100;
  m.race_time[0] = m.total[0] = 100;
  m.race_speed[0] = m.top[0] = 90 << 16;
  for (auto& b : m.blocks) b = 0x7F;  // every stored time and speed beaten
  // Filled with 0x7F bytes, a stored time is huge and easily beaten, but a stored speed would be
  // too high to exceed. Lowering it to 0 leaves car 11 as the only reason the top speed is
  // refused.
  RecordsModel::w32(m.entry(1404 + 31), 0);
  place(m);
  EXPECT_EQ(run(kRaceRecordTopTen) & 0xFFFF, 20u);
  EXPECT_EQ(run(kRaceRecordTopSpeed), 0u);
  EXPECT_EQ(run(kRaceRecordBestLap), 0u);
  EXPECT_EQ(run(kRaceRecordSegmentBests), 0u);
  // The model's own routines are not run here, so its blocks are still what was placed, and a
  // match means that no record byte changed.
  EXPECT_EQ(first_difference(m), -1);
}

// An open-road entry at any row replaces the stored splits; the current segment 0 is the third.
TEST_F(ResultsRecordsTest, OpenRoadEntriesCopyTheSplitsAndSegmentZeroIsTheThird) {
  RecordsModel m;
  m.track = 2;
  m.segment = 0;
  m.car = 1;
  m.slot = 5;
  m.names[5] = {'Z', 0};
  // Beats only row 9's 1000, showing that even the last row replaces the splits.
  m.total[5] = 950;
  m.race_time[5] = 300;
  m.race_speed[5] = 20 << 16;
  m.split_speed = {1, 2, 3};
  m.split_total = {4, 5, 6};
  for (int row = 0; row < 10; ++row) RecordsModel::w32(m.entry(234 + 39 * row + 27), 100 * (row + 1));
  for (int e = 0; e < 3; ++e) RecordsModel::w32(m.entry(39 * e + 27), 1000);
  place(m);
  EXPECT_EQ(m.top_ten(), 9u);
  // Both bits are set: 300 beats the stored 1000, and 20 << 16 exceeds the zero speed left in the
  // block.
  EXPECT_EQ(m.segment_bests(), 3u);
  EXPECT_EQ(run(kRaceRecordTopTen) & 0xFFFF, 9u);
  EXPECT_EQ(run(kRaceRecordSegmentBests), 3u);
  EXPECT_EQ(first_difference(m), -1);
  const uint32_t block = kTrackRecords + kTrackRecordsBytes * 2;
  // The third split speed sits at 1455 + 2 * 4 and the first split total at 1443, so these two
  // checks would catch the arrays being swapped.
  EXPECT_EQ(guest_r32(block + 1455 + 8), 3u);
  EXPECT_EQ(guest_r32(block + 1443), 4u);
  EXPECT_EQ(guest_rs32(block + 2 * 39 + 27), 300);          // segment 3's best time
  EXPECT_EQ(guest_rs32(block + 117 + 2 * 39 + 31), 20 << 16);  // and its top speed
}

// A name of nine characters without its NUL (as an event file may bring) enters as eight and the
// NUL; the bytes after the NUL keep what they held.
TEST_F(ResultsRecordsTest, ARecordNameIsAtMostEightCharactersAndTheNul) {
  RecordsModel m;
  m.track = 5;
  m.car = 0;
  m.slot = 1;
  m.names[1] = {'A', 'B', 'C', 'D', 'E', 'F', 'G', 'H', 'I'};
  m.top[1] = 50 << 16;
  // Fills the whole entry with a marker, so each byte the routine leaves alone can be told from
  // one it writes.
  std::memset(m.entry(1404), '#', 39);
  RecordsModel::w32(m.entry(1404 + 31), 0);
  place(m);
  guest_w8(race_result(2), 'J');  // the next racer's name follows at once
  EXPECT_EQ(run(kRaceRecordTopSpeed), 1u);
  const uint32_t name = kTrackRecords + kTrackRecordsBytes * 5 + 1404;
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(guest_base + name)), "ABCDEFGH");
  // Offsets 9 and 14 are the two ends of the gap between the name's last possible NUL and the car
  // field at 15.
  EXPECT_EQ(guest_r8(name + 9), '#');
  EXPECT_EQ(guest_r8(name + 14), '#');
}

// Indexes outside the tables (a peer or an event file can bring them) enter nothing anywhere in
// the settings block, and each refusal is logged.
TEST_F(ResultsRecordsTest, IndexesOutsideTheTablesEnterNothingAndAreLogged) {
  struct Case {
    const char* what;
    int32_t track, choice, segment, slot;
    uint32_t routine;
    const char* line;
  };
  // The model is not used for these cases, since its entry pointer would run outside its vector at
  // track 9 or -1. The expected results and log lines are given directly.
  const Case cases[] = {
      {"track 9, top ten", 9, 0, 1, 0, kRaceRecordTopTen, "race_record_top_ten: track 9"},
      {"track 9, top speed", 9, 0, 1, 0, kRaceRecordTopSpeed, "race_record_top_speed: track 9"},
      {"track -1, best lap", -1, 0, 1, 0, kRaceRecordBestLap, "race_record_best_lap: track -1"},
      {"track 9, segment bests", 9, 0, 1, 0, kRaceRecordSegmentBests, "race_record_segment_bests: track 9"},
      {"segment choice 3 on a lap track", 6, 3, 1, 0, kRaceRecordTopTen, "segment choice 3"},
      {"segment 4", 1, 0, 4, 0, kRaceRecordSegmentBests, "segment 4"},
      {"car slot 8", 4, 0, 1, 8, kRaceRecordTopSpeed, "car slot 8"},
      {"car slot -1", 4, 0, 1, -1, kRaceRecordTopTen, "car slot -1"},
  };
  for (const Case& t : cases) {
    SCOPED_TRACE(t.what);
    CapturedLog log;
    for (uint32_t a = kGameConfig; a < kGameConfig + kGameConfigBytes; ++a) guest_w8(a, 0x7F);
    for (uint32_t k = 0; k < 8; ++k) {
      guest_w32(race_result(k) + kRrEventTotal, 10);
      // Just above the 0x7F7F7F7F speeds of the fill, as the times of 10 are below the stored
      // ones. The values would qualify as records, so the bad index is what must stop them.
      guest_w32(race_result(k) + kRrDriverBest, 0x7FFFFFFF);
      guest_w32(race_result(k) + kRrRaceTime, 10);
      guest_w32(race_result(k) + kRrLapTimes, 10);
    }
    guest_w16(rs(kRsTrack), static_cast<uint16_t>(t.track));
    guest_w16(rs(kRsSegmentChoice), static_cast<uint16_t>(t.choice));
    guest_w16(rs(kRsSegment), static_cast<uint16_t>(t.segment));
    guest_w16(rs(kRsCarChoice), 0);
    guest_w32(kLocalPlayerIndex, static_cast<uint32_t>(t.slot));
    // Taken after all the inputs are written, so a difference can only come from the routine. The
    // extra 4096 bytes catch writes that run past the end of the block.
    std::vector<uint8_t> before(kGameConfigBytes + 4096);
    guest_read(kGameConfig, before.data(), static_cast<uint32_t>(before.size()));
    const uint32_t r = run(t.routine) & 0xFFFF;
    // Refusal has two forms: the top ten answers 20, because 0 is a valid row, and the others
    // answer 0.
    EXPECT_EQ(r, t.routine == kRaceRecordTopTen ? 20u : 0u);
    std::vector<uint8_t> after(before.size());
    guest_read(kGameConfig, after.data(), static_cast<uint32_t>(after.size()));
    EXPECT_TRUE(before == after);
    EXPECT_EQ(log.count_containing(t.line), 1u) << log.text();
  }
}

TEST_F(ResultsRecordsTest, TheFinishingOrderIsAStableSortByTotal) {
  std::mt19937 rng(7);
  for (int round = 0; round < 200; ++round) {
    std::array<int32_t, 8> totals{};
    // Only nine possible values for eight racers, so ties are frequent. Zero and negative totals
    // get no special place and sort ahead of the positive ones.
    for (auto& t : totals) t = std::uniform_int_distribution<int>(-2, 6)(rng) * 1000;
    for (uint32_t k = 0; k < 8; ++k) guest_w32(race_result(k) + kRrEventTotal, static_cast<uint32_t>(totals[k]));
    std::array<uint32_t, 8> order{};
    std::iota(order.begin(), order.end(), 0u);
    // Equal totals keep slot order: 2000, 1000, 2000 in slots 0 to 2 gives the order 1, 0, 2.
    std::stable_sort(order.begin(), order.end(), [&](uint32_t a, uint32_t b) { return totals[a] < totals[b]; });
    run(kSortRaceResults);
    // The table is indexed by finishing place and holds the slot, not the other way round.
    for (uint32_t p = 0; p < 8; ++p) EXPECT_EQ(guest_r32(kRaceResultOrder + 4 * p), order[p]) << "round " << round;
    // The routine uses up its keys: after the sort each of the eight holds the taken marker, so
    // they can't be read as totals. The last slot and key left behind are those of the racer
    // placed last.
    for (uint32_t k = 0; k < 8; ++k) EXPECT_EQ(guest_r32(kRaceResultSortKeys + 4 * k), kRaceResultSortTaken);
    EXPECT_EQ(guest_r32(kRaceResultSortLastSlot), order[7]);
    EXPECT_EQ(guest_rs32(kRaceResultSortLastKey), totals[order[7]]);
  }
}

TEST_F(ResultsRecordsTest, TheLeaderTestCountsTiesAndAllZeroPoints) {
  struct Case {
    const char* what;
    std::array<int16_t, 8> points;
    int32_t slot;
    uint32_t leads;
  };
  // The best starts from 0, not from the first racer's points. That is why -1 does not lead
  // although it is the largest of its row, while a racer on 0 leads when everyone has 0.
  const Case cases[] = {{"all zero", {}, 3, 1},
                        {"alone ahead", {1, 9, 3, 0, 0, 0, 0, 0}, 1, 1},
                        {"behind", {1, 9, 3, 0, 0, 0, 0, 0}, 2, 0},
                        {"level on the most, first", {9, 2, 9, 0, 0, 0, 0, 0}, 0, 1},
                        {"level on the most, second", {9, 2, 9, 0, 0, 0, 0, 0}, 2, 1},
                        {"all negative: the best is 0", {-1, -2, -3, -4, -5, -6, -7, -8}, 0, 0},
                        {"slot outside the table", {}, 8, 0}};
  for (const Case& t : cases) {
    for (uint32_t k = 0; k < 8; ++k) guest_w16(kSeriesPoints + 2 * k, static_cast<uint16_t>(t.points[k]));
    // A zero here would tie with the best of 0 and answer 1 if slot 8 were read, so the expected 0
    // shows that the index is refused.
    guest_w16(kSeriesPoints + 16, 0);  // what would lie past the table
    guest_w32(kLocalPlayerIndex, static_cast<uint32_t>(t.slot));
    EXPECT_EQ(run(kRaceViewedIsSeriesLeader), t.leads) << t.what;
  }
}

// The pages show car names only for choices that have one.
TEST_F(ResultsRecordsTest, CarNamesOnlyForChoicesZeroToEleven) {
  CapturedLog log;
  // Fills four entries beyond the last valid choice with non-zero pointers, so a 0 for 12 or 15
  // must come from the range check and not from an empty table entry.
  for (uint32_t k = 0; k < 16; ++k) guest_w32(kCarNameTable + 4 * k, 0x500000 + k);
  EXPECT_EQ(results_car_name(0), 0x500000u);
  EXPECT_EQ(results_car_name(11), 0x50000Bu);
  EXPECT_EQ(results_car_name(12), 0u);
  EXPECT_EQ(results_car_name(15), 0u);
  EXPECT_EQ(results_car_name(-1), 0u);
  EXPECT_EQ(log.count_containing("car choice 12 has no name"), 1u);
}

}  // namespace
