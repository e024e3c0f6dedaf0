// The settings block's defaults: player name, race settings, display words from the display speed
// test, the record tables from the game's default rows, the per-segment values, the control and
// link settings.
#include "game/flow/flow_config.h"
#include "game/flow/flow_neighbours.h"
#include "host/runtime/routine.h"

namespace {
constexpr uint32_t kSelf = kCfgDefaultConfig;

// One word of the race settings: an offset that goes through rs(), and the value stored there.
struct WordDefault {
  uint32_t offset;
  int16_t value;
};
// The words at 118 to 124 are absent because the speed test picks them; 126 and 128 are cleared
// after it.
const WordDefault kRaceDefaults[] = {
    {100, 1}, {102, 0}, {104, 0}, {106, 1}, {108, 100}, {110, 100}, {112, 127}, {114, 1}, {116, 1},
    {130, 0}, {132, 1}, {134, 2}, {136, 7}, {138, 0},   {140, 0},   {142, 0},   {144, 0}, {146, 6},
    {166, 0}, {168, 4}, {170, 1},
};

// Display words by the ticks of the display speed test (+118, +120, +122, +124).
struct SpeedRow {
  int16_t from;
  int16_t words[4];
};
// Highest threshold first, and the first row not above the tick count wins: 650 ticks pass over
// 900 and 720 and take the row of 600. The INT16_MIN row matches whatever is left, so the four
// words are set for any count.
const SpeedRow kSpeedRows[] = {
    {900, {1, 1, 0, 2}}, {720, {1, 0, 0, 1}}, {600, {1, 0, 0, 0}},
    {420, {0, 1, 2, 2}}, {300, {0, 0, 1, 1}}, {INT16_MIN, {0, 0, 0, 0}},
};

// Per-segment values of the open-road tracks 0..2 (+1443.. and +1455..).
const int32_t kSegmentValuesA[3][3] = {{7332, 14928, 26634}, {9054, 18924, 30474}, {9852, 23510, 39058}};
const int32_t kSegmentValuesB[3][3] = {
    {5924550, 4935480, 4850434}, {5552142, 4604774, 4221505}, {5412164, 4838631, 3835311}};

// Default key words; the sixth and eighth differ in the second language.
const uint16_t kKeyWords[10] = {0x4B00, 0x4D00, 0x4800, 0x5000, 0x0041, 0x005A, 0x0020, 0x0043, 0x0048, 0x004D};
constexpr uint16_t kKeySixthSecond = 0x0059, kKeyEighthSecond = 0x004B;

// Where the default row of tracks 3..8 starts: their blocks of thirty lie in the order 3, 4, 6, 5, 7, 8.
constexpr uint32_t kLateTrackBlock[6] = {0, 1, 3, 2, 4, 5};  // by track - 3

// Address of an entry in one of a track's tables; `offset` is where the table starts in the
// record. Index 2 of the top ten lies at 234 + 39 * 2 = 312. The index is not checked against the
// table's length.
uint32_t entry_at(uint32_t track, uint32_t offset, uint32_t index) {
  return track_record(track) + offset + kRecordEntryBytes * index;
}

// The text's address goes in eax and the number comes back in eax, unlike kRtSprintf, which takes
// an argument list.
int32_t atoi_of(GuestCpuState& c, uint32_t text) {
  c.eax = text;
  call(c, kRtAtoi, kSelf);
  return static_cast<int32_t>(c.eax);
}

// Fills one record entry from default row r: the name text is the format, the numbers are texts.
void fill_entry(GuestCpuState& c, uint32_t entry, uint32_t r) {
  // The row's order is name, time, car, second, setting, race type, which is not the order of the
  // fields in the entry. The row has no text for kReEntered, so that one is set to 1 for each
  // entry.
  const uint32_t row = kRecordDefaultRows + kRecordDefaultRowBytes * r;
  call_args(c, kRtSprintf, kSelf, {entry + kReName, guest_r32(row + 0)});
  guest_w32(entry + kReTime, static_cast<uint32_t>(atoi_of(c, guest_r32(row + 4))));
  guest_w32(entry + kReCar, static_cast<uint32_t>(atoi_of(c, guest_r32(row + 8))));
  guest_w32(entry + kReSecond, static_cast<uint32_t>(atoi_of(c, guest_r32(row + 12))));
  guest_w32(entry + kReSetting, static_cast<uint32_t>(atoi_of(c, guest_r32(row + 16))));
  guest_w32(entry + kReRaceType, static_cast<uint32_t>(atoi_of(c, guest_r32(row + 20))));
  guest_w32(entry + kReEntered, 1);
}

// The loops share out the 243 rows without overlap: 0 to 8 best entries, 9 to 26 the A and B
// entries of tracks 0 to 2, 27 to 32 the first A entry of tracks 3 to 8, 33 to 62 the open-road
// top tens, 63 to 242 the circuit top tens. A changed base or factor makes two tables read the
// same rows.
void fill_records(GuestCpuState& c) {
  for (uint32_t t = 0; t < kTrackCount; ++t) {
    fill_entry(c, entry_at(t, kTrBest, 0), t);
    guest_loop_tick();
  }
  for (uint32_t t = 0; t < 3; ++t) {
    for (uint32_t k = 0; k < 10; ++k) {
      fill_entry(c, entry_at(t, kTrTopTen, k), 33 + 10 * t + k);
      guest_loop_tick();
    }
  }
  for (uint32_t k = 0; k < 3; ++k) {
    for (uint32_t t = 0; t < 3; ++t) fill_entry(c, entry_at(t, kTrEntriesA, k), 9 + 6 * t + k);
    for (uint32_t t = 0; t < 3; ++t) fill_entry(c, entry_at(t, kTrEntriesB, k), 12 + 6 * t + k);
    guest_loop_tick();
  }
  for (uint32_t k = 0; k < 10; ++k) {
    for (uint32_t t = 3; t < kTrackCount; ++t) {
      for (uint32_t j = 0; j < 3; ++j) {
        // Track 5, table 1, place 4 reads row 63 + 30 * 3 + 10 * 1 + 4 = 167.
        fill_entry(c, entry_at(t, kTrTopTen + kTrTopTenBytes * j, k), 63 + 30 * kLateTrackBlock[t - 3] + 10 * j + k);
      }
      guest_loop_tick();
    }
  }
  for (uint32_t t = 3; t < kTrackCount; ++t) {
    fill_entry(c, entry_at(t, kTrEntriesA, 0), 27 + (t - 3));
    guest_loop_tick();
  }
}
}  // namespace

void cfg_default_config(GuestCpuState& c) {
  KeepRegisters keep(c);
  const bool second_language = guest_rs16(kLanguageFlag) != 0;
  call_args(c, kRtSprintf, kSelf, {kPlayerName, second_language ? kCfgPlayerNameSecond : kCfgPlayerNameFirst});
  for (const WordDefault& d : kRaceDefaults) guest_w16(rs(d.offset), static_cast<uint16_t>(d.value));

  call(c, kSysDetectCpu, kSelf);
  call(c, kFeSpeedTest, kSelf);
  // Only the low word counts, and as a signed number: 0x8000 and above turn negative and fall to
  // the last row.
  const auto ticks = static_cast<int16_t>(c.eax & 0xFFFF);
  for (const SpeedRow& row : kSpeedRows) {
    if (ticks < row.from) continue;
    for (uint32_t i = 0; i < 4; ++i) guest_w16(rs(kRsResolution + 2 * i), static_cast<uint16_t>(row.words[i]));
    break;
  }
  guest_w16(rs(kRsOption126), 0);
  guest_w16(rs(kRsPlainSky), 0);

  fill_records(c);
  for (uint32_t t = 0; t < kTrackCount; ++t) {
    // Three tables of 100 words: 1467 + 1200 = 2667, exactly the end of the track's record.
    for (uint32_t i = 0; i < 300; ++i) guest_w32(track_record(t) + kTrSplits + 4 * i, 0);
    guest_loop_tick();
  }
  for (uint32_t t = 0; t < 3; ++t) {
    for (uint32_t s = 0; s < 3; ++s) {
      guest_w32(track_record(t) + kTrSegmentA + 4 * s, static_cast<uint32_t>(kSegmentValuesA[t][s]));
      guest_w32(track_record(t) + kTrSegmentB + 4 * s, static_cast<uint32_t>(kSegmentValuesB[t][s]));
    }
  }

  // Three device kinds, 0 being the keyboard, then ten key words from +6; together they fill the
  // 26 bytes of the block.
  for (uint32_t i = 0; i < 3; ++i) guest_w16(kControlSettings + 2 * i, 0);
  for (uint32_t k = 0; k < 10; ++k) {
    uint16_t word = kKeyWords[k];
    if (second_language && k == 5) word = kKeySixthSecond;
    if (second_language && k == 7) word = kKeyEighthSecond;
    guest_w16(kControlSettings + 6 + 2 * k, word);
  }

  call_args(c, kRtSprintf, kSelf, {kLinkSettings + 0, kCfgLinkText0});
  call_args(c, kRtSprintf, kSelf, {kLinkSettings + 50, kCfgLinkText50});
  call_args(c, kRtSprintf, kSelf, {kLinkSettings + 110, kCfgLinkText110});
  // These four words begin right behind the 40 bytes of the first text and end before the text at
  // +50.
  guest_w16(kLinkSettings + 40, 9);
  guest_w16(kLinkSettings + 42, 0);
  guest_w16(kLinkSettings + 44, 4);
  guest_w16(kLinkSettings + 46, 1);
  guest_w16(kUnlockLevel, 0);
  ret(c);
}
