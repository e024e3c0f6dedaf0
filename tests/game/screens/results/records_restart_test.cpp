// Records across a restart: a race's result entered by the real records bookkeeping, the settings
// file written by the real save over the emulated file calls in a temporary user folder, the guest's
// settings block wiped as a new start finds it, the settings read back by the start-up's load, and
// the track records page drawing the entered rows (string, place, colour) from what was read.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "game/race/race_results.h"
#include "host/win32/file_system.h"
#include "game/screens/results/results_entries.h"
#include "tests/game/flow/flow_file_fixture.h"
#include "tests/game/screens/results/results_pages_fixture.h"

namespace {

constexpr uint32_t kRrsTrack = 4, kRrsChoice = 1, kRrsSlot = 2, kRrsCar = 3;
constexpr const char* kRrsConfigFile = "gamedata/config/config.dat";

class RecordsRestartTest : public RpPageOn<FlowFileTest> {
 protected:
  void SetUp() override {
    RpPageOn<FlowFileTest>::SetUp();
    // The records bookkeeping itself, in the place of the pages' stand-ins for it.
    install_routines(results_routines, results_routine_count);
    tree.folder("user/gamedata/config");
    guest_w32(kJoyInUse, 1);
  }

  uint32_t table_entry(uint32_t row) const {
    return track_record(kRrsTrack) + kTrTopTen + kTrTopTenBytes * kRrsChoice + kRecordEntryBytes * row;
  }
  // The race just run: the local racer in slot 2 with a total time and top speed.
  void race(const std::string& name, int32_t total, int32_t top) {
    guest_w16(rs(kRsTrack), kRrsTrack);
    guest_w16(rs(kRsSegment), 0);
    guest_w16(rs(kRsSegmentChoice), kRrsChoice);
    guest_w16(rs(kRsCarChoice), kRrsCar);
    guest_w16(kEsRaceSettings + kRsCarChoice, kRrsCar);
    guest_w16(kEsRaceSettings + kRsRaceType, 1);
    guest_w32(kLocalPlayerIndex, kRrsSlot);
    const uint32_t r = race_result(kRrsSlot);
    for (uint32_t i = 0; i < kRrNameBytes; ++i) guest_w8(r + kRrName + i, i < name.size() ? name[i] : 0);
    guest_w32(r + kRrEventTotal, static_cast<uint32_t>(total));
    guest_w32(r + kRrDriverBest, static_cast<uint32_t>(top));
  }
  uint32_t entered(uint32_t address) {
    call(cpu, address, kKitEntryAddress);
    return cpu.eax;
  }
  // A new start: the settings block and the event as a fresh program has them, the file system's
  // state made again over the same folders.
  void restart() {
    for (uint32_t i = 0; i < kGameConfigBytes; ++i) guest_w8(kGameConfig + i, 0);
    for (uint32_t i = 0; i < kEventSaveBytes; ++i) guest_w8(kEventSave + i, 0);
    texts.clear();
    emu_fs_reset();
    place_folders("game", "user");
    guest_w16(rs(kRsTrack), 0);
  }
  static std::vector<uint8_t> guest_bytes(uint32_t a, uint32_t n) {
    std::vector<uint8_t> v(n);
    guest_read(a, v.data(), n);
    return v;
  }
  std::vector<RpText> row_texts(int32_t y) const {
    std::vector<RpText> v;
    for (int32_t x : {7, 305, 470, 575})
      for (const RpText& t : at_place(x, y)) v.push_back(t);
    return v;
  }
};

TEST_F(RecordsRestartTest, AnEnteredRecordIsSavedReadAtTheNextStartAndShownByTheRecordsPage) {
  ASSERT_EQ(call_reg(kCfgLoadConfig), 1u) << "a first start: no settings file, the defaults";
  // The row the total belongs in: the first whose time is above it (ties go below).
  const int32_t total = guest_rs32(table_entry(4) + kReTime) - 1;
  uint32_t expected_row = 20;
  for (uint32_t k = 0; k < 10 && expected_row == 20; ++k)
    if (total < guest_rs32(table_entry(k) + kReTime)) expected_row = k;
  ASSERT_LT(expected_row, 10u);
  const int32_t top = guest_rs32(track_record(kRrsTrack) + kTrBest + kReSecond) + (3 << 16);
  race("KESTILA", total, top);
  const uint32_t row = entered(kRaceRecordTopTen) & 0xFFFF;
  ASSERT_EQ(row, expected_row);
  ASSERT_EQ(entered(kRaceRecordTopSpeed), 1u);

  // The page right after the race shows the new rows in white.
  guest_w16(kResultsSpeechFlag, 1);
  run_page(kScrTrackRecords, row, 1);
  const int32_t y = 130 + 21 * static_cast<int32_t>(row);
  const std::vector<RpText> fresh_row = {{"KESTILA", 7, y, 'W'}, {pg_rp_time(total), 305, y, 'W'},
                                         {"CAR3", 470, y, 'W'}, {"TD", 575, y, 'W'}};
  EXPECT_EQ(row_texts(y), fresh_row);
  EXPECT_EQ(at_place(7, 375), std::vector<RpText>({{"KESTILA", 7, 375, 'W'}}));
  const std::vector<uint8_t> records_before = guest_bytes(kTrackRecords, kTrackRecordsBytes * kTrackCount);

  call_reg(kCfgSaveConfig);
  ASSERT_TRUE(user_file_exists(kRrsConfigFile));
  EXPECT_EQ(read_user_file(kRrsConfigFile).size(), kGameConfigBytes);

  restart();
  EXPECT_NE(guest_bytes(kTrackRecords, kTrackRecordsBytes * kTrackCount), records_before);
  ASSERT_EQ(call_reg(kCfgLoadConfig), 0u) << "the settings come from the file";
  EXPECT_EQ(guest_bytes(kTrackRecords, kTrackRecordsBytes * kTrackCount), records_before);
  EXPECT_EQ(guest_r16(rs(kRsTrack)), kRrsTrack) << "the track of the last session";

  // Opened on the next start with nothing new: the same rows, all in gold.
  run_page(kScrTrackRecords, kRecordTopTenNone, 0);
  const std::vector<RpText> kept_row = {{"KESTILA", 7, y, 'G'}, {pg_rp_time(total), 305, y, 'G'},
                                        {"CAR3", 470, y, 'G'}, {"TD", 575, y, 'G'}};
  EXPECT_EQ(row_texts(y), kept_row);
  EXPECT_EQ(at_place(7, 375), std::vector<RpText>({{"KESTILA", 7, 375, 'G'}}));
  EXPECT_EQ(at_place(305, 375), std::vector<RpText>({{pg_rp_speed(top), 305, 375, 'G'}}));
  // The row the entry pushed down is the next one.
  if (row < 9) {
    const std::string moved = rp_string(table_entry(row + 1) + kReName);
    EXPECT_EQ(at_place(7, y + 21), std::vector<RpText>({{moved, 7, y + 21, 'G'}}));
  }
}

TEST_F(RecordsRestartTest, ADamagedEntryInTheFileIsMendedAloneAndTheEnteredRecordKept) {
  ASSERT_EQ(call_reg(kCfgLoadConfig), 1u);
  const int32_t total = guest_rs32(table_entry(0) + kReTime) - 1;
  race("ROSA", total, 0);
  ASSERT_EQ(entered(kRaceRecordTopTen) & 0xFFFF, 0u);
  call_reg(kCfgSaveConfig);
  // Another track's entry damaged in the file: a car no table has.
  std::string file = read_user_file(kRrsConfigFile);
  const uint32_t damaged = track_record(7) + kTrTopTen + kRecordEntryBytes * 5 + kReCar - kGameConfig;
  ASSERT_LT(damaged + 4, file.size());
  file[damaged] = 99;
  write_user_file(kRrsConfigFile, file);

  restart();
  file_test::LogCapture log;
  ASSERT_EQ(call_reg(kCfgLoadConfig), 0u);
  EXPECT_EQ(log.count("config.dat field"), 1);
  EXPECT_EQ(log.count("\"record car\" of track 7 entry 11 holds 99, out of range: 0 used"), 1);
  EXPECT_EQ(guest_rs32(track_record(7) + kTrTopTen + kRecordEntryBytes * 5 + kReCar), 0) << "mended";
  EXPECT_EQ(rp_string(table_entry(0) + kReName), "ROSA") << "kept";
  run_page(kScrTrackRecords, kRecordTopTenNone, 0);
  EXPECT_EQ(at_place(7, 130), std::vector<RpText>({{"ROSA", 7, 130, 'G'}}));
  EXPECT_EQ(at_place(305, 130), std::vector<RpText>({{pg_rp_time(total), 305, 130, 'G'}}));
}

}  // namespace
