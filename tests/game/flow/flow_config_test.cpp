// The settings file: defaults, the display speed rows, a round trip of the whole block, files of
// the wrong size, damaged fields, the joystick repair, and saving through a temporary file (a
// stop between the write and the rename leaves the old file whole).
#include <map>
#include <set>
#include <utility>

#include "game/screens/control/control_words.h"
#include "host/win32/file_system.h"
#include "tests/game/flow/flow_file_fixture.h"
#include "tests/kit/contracts/file_layer_contracts.h"
#include "tests/kit/data/game_saves.h"

namespace {
const std::string kConfigFile = "user/gamedata/config/config.dat";

int16_t rsw(uint32_t offset) { return guest_rs16(rs(offset)); }

// Where default row r goes: (track, offset of the entry in the track's records), from the table
// of default rows.
std::pair<uint32_t, uint32_t> row_place(uint32_t r) {
  if (r <= 8) return {r, kTrBest};
  if (r <= 26) {
    const uint32_t t = (r - 9) / 6, k = (r - 9) % 6;
    return {t, k < 3 ? kTrEntriesA + kRecordEntryBytes * k : kTrEntriesB + kRecordEntryBytes * (k - 3)};
  }
  if (r <= 32) return {3 + (r - 27), kTrEntriesA};
  if (r <= 62) return {(r - 33) / 10, kTrTopTen + kRecordEntryBytes * ((r - 33) % 10)};
  const uint32_t block = (r - 63) / 30, within = (r - 63) % 30;
  const uint32_t tracks[6] = {3, 4, 6, 5, 7, 8};
  return {tracks[block], kTrTopTen + kTrTopTenBytes * (within / 10) + kRecordEntryBytes * (within % 10)};
}

class FlowConfigTest : public FlowFileTest {
 protected:
  void SetUp() override {
    FlowFileTest::SetUp();
    tree.folder("user/gamedata/config");
    guest_w32(kJoyInUse, 1);
  }
  uint32_t load() { return call_reg(kCfgLoadConfig); }
  void save() { call_reg(kCfgSaveConfig); }
};

TEST_F(FlowConfigTest, MissingFileSetsEveryDefault) {
  speed_test->eax = 100;
  EXPECT_EQ(load(), 1u);
  EXPECT_EQ(guest_string(kPlayerName), "Player");
  const std::pair<uint32_t, int16_t> words[] = {
      {100, 1},  {102, 0}, {104, 0}, {106, 1}, {108, 100}, {110, 100}, {112, 127}, {114, 1},  {116, 1},
      {118, 0},  {120, 0}, {122, 0}, {124, 0}, {126, 0},   {128, 0},   {130, 0},   {132, 1},  {134, 2},
      {136, 7},  {138, 0}, {140, 0}, {142, 0}, {144, 0},   {146, 6},   {166, 0},   {168, 4},  {170, 1},
  };
  for (auto [offset, value] : words) EXPECT_EQ(rsw(offset), value) << "RaceSettings +" << offset;
  const uint16_t keys[13] = {0, 0, 0, 0x4B00, 0x4D00, 0x4800, 0x5000, 'A', 'Z', ' ', 'C', 'H', 'M'};
  for (uint32_t i = 0; i < 13; ++i) EXPECT_EQ(guest_r16(kControlSettings + 2 * i), keys[i]) << "control word " << i;
  EXPECT_EQ(guest_string(kLinkSettings), "ATZ");
  EXPECT_EQ(guest_string(kLinkSettings + 50), "C2");
  EXPECT_EQ(guest_string(kLinkSettings + 110), "96");
  EXPECT_EQ(guest_r16(kLinkSettings + 40), 9u);
  EXPECT_EQ(guest_r16(kLinkSettings + 44), 4u);
  EXPECT_EQ(guest_r16(kLinkSettings + 46), 1u);
  EXPECT_EQ(guest_r16(kUnlockLevel), 0u);
  EXPECT_EQ(detect_cpu->calls.size(), 1u);
  EXPECT_EQ(guest_r32(track_record(1) + kTrSegmentA + 8), 30474u);
  EXPECT_EQ(guest_r32(track_record(2) + kTrSegmentB + 0), 5412164u);
  EXPECT_TRUE(live_blocks.empty());
}

TEST_F(FlowConfigTest, EveryDefaultRowFillsItsOwnEntry) {
  // Entries no row names keep what they held.
  const uint32_t untouched = track_record(5) + kTrEntriesB;
  guest_string_write(untouched, "keep");
  for (uint32_t t = 0; t < kTrackCount; ++t)
    for (uint32_t i = 0; i < 300; ++i) guest_w32(track_record(t) + kTrSplits + 4 * i, 0xABABABAB);
  load();
  std::set<uint32_t> places;
  for (uint32_t r = 0; r < kRecordDefaultRowCount; ++r) {
    auto [track, offset] = row_place(r);
    const uint32_t e = track_record(track) + offset;
    EXPECT_TRUE(places.insert(e).second) << "row " << r;
    EXPECT_EQ(guest_string(e), "N" + std::to_string(r)) << "row " << r;
    EXPECT_EQ(guest_r32(e + kReTime), 1000 + r);
    EXPECT_EQ(guest_r32(e + kReCar), r % 16);
    EXPECT_EQ(guest_r32(e + kReSecond), 2000 + r);
    EXPECT_EQ(guest_r32(e + kReSetting), r % 3);
    EXPECT_EQ(guest_r32(e + kReRaceType), r % 4);
    EXPECT_EQ(guest_r32(e + kReEntered), 1u);
  }
  EXPECT_EQ(guest_string(untouched), "keep");
  for (uint32_t t = 0; t < kTrackCount; ++t)
    for (uint32_t i = 0; i < 300; i += 97) EXPECT_EQ(guest_r32(track_record(t) + kTrSplits + 4 * i), 0u);
}

TEST_F(FlowConfigTest, DisplayWordsFollowTheSpeedTestRows) {
  struct Row {
    int16_t ticks;
    int16_t words[4];
  };
  const Row rows[] = {
      {-5, {0, 0, 0, 0}},   {299, {0, 0, 0, 0}},  {300, {0, 0, 1, 1}},  {419, {0, 0, 1, 1}},
      {420, {0, 1, 2, 2}},  {599, {0, 1, 2, 2}},  {600, {1, 0, 0, 0}},  {719, {1, 0, 0, 0}},
      {720, {1, 0, 0, 1}},  {899, {1, 0, 0, 1}},  {900, {1, 1, 0, 2}},  {30000, {1, 1, 0, 2}},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.ticks);
    speed_test->eax = 0xABCD0000u | static_cast<uint16_t>(row.ticks);  // only ax is read
    guest_w16(rs(126), 5);
    load();
    for (uint32_t i = 0; i < 4; ++i) EXPECT_EQ(rsw(118 + 2 * i), row.words[i]) << "+" << 118 + 2 * i;
    EXPECT_EQ(rsw(126), 0);
  }
}

TEST_F(FlowConfigTest, SecondLanguageDefaults) {
  guest_w16(kLanguageFlag, 1);
  load();
  EXPECT_EQ(guest_string(kPlayerName), "Spieler");
  EXPECT_EQ(guest_r16(kControlSettings + 6 + 2 * 5), 'Y');
  EXPECT_EQ(guest_r16(kControlSettings + 6 + 2 * 7), 'K');
  EXPECT_EQ(guest_r16(kControlSettings + 6 + 2 * 4), 'A');
}

TEST_F(FlowConfigTest, SaveAndLoadCarryEveryByte) {
  load();
  // Non-default values in every checked field and a pattern everywhere else that is free.
  for (uint32_t t = 0; t < kTrackCount; ++t)
    for (uint32_t i = 0; i < 1200; ++i) guest_w8(track_record(t) + kTrSegmentA + i, static_cast<uint8_t>(t * 31 + i));
  for (uint32_t i = 0; i < 188; ++i) guest_w8(kLinkSettings + i, static_cast<uint8_t>(0x80 + i));
  const std::pair<uint32_t, int16_t> words[] = {{100, 3}, {122, 3}, {124, 2}, {136, 15}, {138, 2},
                                                {140, 8}, {146, 0}, {166, 3}, {170, 2},  {168, 99}};
  for (auto [offset, value] : words) guest_w16(rs(offset), static_cast<uint16_t>(value));
  guest_w16(kUnlockLevel, 2);
  guest_string_write(kPlayerName, "Zed");
  guest_string_write(rs(kRsEventName), "event1");
  guest_string_write(rs(kRsReplayName), "replay.rpl");
  const std::string saved = config_block();
  save();
  EXPECT_TRUE(tree.read(kConfigFile) == saved);
  EXPECT_FALSE(tree.exists(kConfigFile + ".new"));
  set_config_block(std::string(kGameConfigBytes, '\0'));
  EXPECT_EQ(load(), 0u);
  EXPECT_TRUE(config_block() == saved);
  EXPECT_TRUE(live_blocks.empty());
}

TEST_F(FlowConfigTest, AFileWrittenByTheWriterIsTakenWhole) {
  ConfigDatWriter w;
  w.player_name("Ann").race_word(140, 4).race_word(100, 2).record(7, kTrTopTen, "Fast", 12345).unlock_level(1);
  for (uint32_t i = 0; i < 100; ++i) w.byte(181 + 2667 * 2 + 1467 + i, static_cast<uint8_t>(i));
  tree.write(kConfigFile, w.bytes());
  EXPECT_EQ(load(), 0u);
  EXPECT_TRUE(config_block() == w.bytes());
  EXPECT_EQ(guest_string(kPlayerName), "Ann");
  EXPECT_EQ(guest_string(track_record(7) + kTrTopTen), "Fast");
  EXPECT_EQ(guest_r32(track_record(7) + kTrTopTen + kReTime), 12345u);
  EXPECT_TRUE(speed_test->calls.empty()) << "no defaults";
}

TEST_F(FlowConfigTest, AFileOfAnyOtherSizeIsDeletedAndDefaultsSet) {
  for (uint32_t size : {0u, 1u, 24401u, 24403u, 50000u}) {
    SCOPED_TRACE(size);
    tree.write(kConfigFile, std::string(size, '\x01'));
    guest_w16(rs(140), 5);
    EXPECT_EQ(load(), 1u);
    EXPECT_FALSE(tree.exists(kConfigFile));
    EXPECT_EQ(rsw(140), 0);
  }
}

// A settings file that is there but cannot be opened (here a folder in its place, in the user
// folder or in the game's copy) stops the game with its name: no defaults, nothing deleted or
// written, the block as it was.
TEST_F(FlowConfigTest, ASettingsFileThatCannotBeOpenedStopsTheGameWithItsName) {
  for (const std::string& place : {std::string("user"), std::string("game")}) {
    SCOPED_TRACE(place);
    const std::string folder = place + "/gamedata/config/config.dat";
    tree.folder(folder);
    emu_dir_cache_clear();
    guest_w16(rs(140), 5);
    const std::string message = fatal_message_of([&] { load(); });
    EXPECT_EQ(message,
              "settings: the settings file \"gamedata/config/config.dat\" cannot be read (it is a folder or may not "
              "be read)");
    EXPECT_TRUE(std::filesystem::is_directory(tree.root() / folder)) << "left as it is";
    EXPECT_EQ(rsw(140), 5) << "no defaults";
    EXPECT_TRUE(speed_test->calls.empty()) << "no defaults";
    EXPECT_TRUE(live_blocks.empty());
    std::filesystem::remove(tree.root() / folder);
    emu_dir_cache_clear();
  }
  // With the name free again, the missing file gives the defaults as before.
  EXPECT_EQ(load(), 1u);
  EXPECT_EQ(rsw(140), 0);
}

// A field that indexes a table of the game takes, when the file holds a value outside that table,
// the value a first start gives it: the defaults routine's for the fields it sets, 0 for the rest
// (the zero-initialised data). The expected value is read from a load without a file, not written
// here; the ranges are the tables' sizes the fields index, and every value just outside each end and
// the extremes of the 16-bit word are tried.
TEST_F(FlowConfigTest, DamagedFieldsTakeWhatAFirstStartGivesThemWithOneLineEach) {
  struct Field {
    const char* name;
    uint32_t offset;  // in RaceSettings; 0xFFFF the unlock level; 0xFFF0 + k control word k
    int16_t low, high;
  };
  const Field fields[] = {
      {"race type", 100, 0, 3},              // four race types
      {"sound mode", 104, 0, 2},             // the audio screen's three sound modes
      {"music setting", 106, 0, 15},         // sixteen music choices
      {"speech switch", 114, 0, 1},          {"race sound option", 116, 0, 1},
      {"race view resolution", 118, 0, 1},   {"race view layout", 120, 0, 2},
      {"view set", 122, 0, 3},               {"detail", 124, 0, 2},
      {"car-drawing option", 126, 0, 1},     {"backdrop option", 128, 0, 1},
      {"opponent car", 136, 0, 15},          // sixteen-entry car tables
      {"current segment", 138, 0, 2},        // three segments a track
      {"track", 140, 0, 8},                  // nine track records
      {"car choice", 146, 0, 15},            {"replay mode", 166, 0, 3},
      {"segment choice", 170, 0, 2},         {"unlock level", 0xFFFF, 0, 2},
      {"steering device", 0xFFF0, 0, 5},     {"pedal device", 0xFFF1, 0, 5},
      {"third device", 0xFFF2, 0, 5},        // the device kinds' name tables
  };
  auto read_field = [this](const Field& f) {
    return f.offset == 0xFFFF   ? guest_rs16(kUnlockLevel)
           : f.offset >= 0xFFF0 ? guest_rs16(kControlSettings + 2 * (f.offset - 0xFFF0))
                                : rsw(f.offset);
  };
  // What a first start holds: a load with no file.
  ASSERT_EQ(load(), 1u);
  std::map<uint32_t, int16_t> first_start;
  for (const Field& f : fields) first_start[f.offset] = read_field(f);
  for (const Field& f : fields) {
    for (int32_t bad : {int32_t{f.low} - 1, int32_t{f.high} + 1, int32_t{INT16_MIN}, int32_t{INT16_MAX}}) {
      SCOPED_TRACE(std::string(f.name) + " " + std::to_string(bad));
      ConfigDatWriter w;
      w.player_name("Bo").race_word(140, 2).race_word(146, 3).race_word(170, 2).race_word(100, 2);
      if (f.offset == 0xFFFF)
        w.unlock_level(static_cast<int16_t>(bad));
      else if (f.offset >= 0xFFF0)
        w.control_word(f.offset - 0xFFF0, static_cast<uint16_t>(bad));
      else
        w.race_word(f.offset, static_cast<int16_t>(bad));
      tree.write(kConfigFile, w.bytes());
      emu_dir_cache_clear();  // the file was made behind the guest file system's back
      file_test::LogCapture log;
      EXPECT_EQ(load(), 0u);
      EXPECT_EQ(read_field(f), first_start[f.offset]);
      EXPECT_EQ(log.count("config.dat field"), 1);
      EXPECT_EQ(log.count(std::string("\"") + f.name + "\""), 1);
      // The other fields are as the file holds them.
      if (f.offset != 140) { EXPECT_EQ(rsw(140), 2); }
      if (f.offset != 146) { EXPECT_EQ(rsw(146), 3); }
      EXPECT_EQ(guest_string(kPlayerName), "Bo");
    }
  }
}

// Track 9 is a choice of Control Central only while the image's tenth-track word is set.
TEST_F(FlowConfigTest, TrackNineIsKeptOnlyWhileTheTenthTrackIsOffered) {
  for (uint32_t tenth : {0u, 1u}) {
    SCOPED_TRACE(tenth);
    guest_w32(kTenthTrackWord, tenth);
    ConfigDatWriter w;
    w.player_name("Bo").race_word(140, 9);
    tree.write(kConfigFile, w.bytes());
    file_test::LogCapture log;
    EXPECT_EQ(load(), 0u);
    EXPECT_EQ(rsw(140), tenth ? 9 : 0);
    EXPECT_EQ(log.count("\"track\""), tenth ? 0 : 1);
    w.race_word(140, 10);
    tree.write(kConfigFile, w.bytes());
    EXPECT_EQ(load(), 0u);
    EXPECT_EQ(rsw(140), 0) << "10 is never a track";
  }
}

TEST_F(FlowConfigTest, TheTopValueOfEveryRangeIsKept) {
  ConfigDatWriter w;
  w.player_name("Top").unlock_level(2);
  const struct {
    uint32_t offset;
    int16_t top;
  } words[] = {{100, 3}, {104, 2}, {106, 15}, {114, 1}, {116, 1}, {118, 1}, {120, 2}, {122, 3},
               {124, 2}, {126, 1},  {128, 1},  {136, 15}, {138, 2}, {140, 8}, {146, 15}, {166, 3}, {170, 2}};
  for (const auto& k : words) w.race_word(k.offset, k.top);
  guest_w32(kJoyInUse, 1);  // the joystick kinds stay
  for (uint32_t i = 0; i < 3; ++i) w.control_word(i, 5 - i);
  // Every record entry at the top of its car and race type ranges.
  for (uint32_t t = 0; t < kTrackCount; ++t)
    for (uint32_t e = 0; e < 37; ++e) w.record_car_and_type(t, e * kRecordEntryBytes, 15, 3);
  // Link texts at their fields' full lengths: the second modem text's end falls on the number.
  w.link_bytes(0, std::string(39, 'm') + '\0');
  w.link_bytes(50, std::string(59, 'f') + '\0');
  w.link_bytes(110, std::string(40, 's') + '\0');
  w.link_bytes(151, std::string(38, 'n') + '\0');
  tree.write(kConfigFile, w.bytes());
  file_test::LogCapture log;
  EXPECT_EQ(load(), 0u);
  EXPECT_EQ(log.count("config.dat field"), 0);
  EXPECT_TRUE(config_block() == w.bytes());
}

TEST_F(FlowConfigTest, RecordEntriesAndLinkTextsOutsideTheirRangesAreMended) {
  guest_string_write(kCfgLinkText0, "Modem");
  guest_string_write(kCfgLinkText50, "ATZ");
  guest_string_write(kCfgLinkText110, "AT");  // its end is the byte before the next text
  ConfigDatWriter w;
  w.player_name("Rec").race_word(140, 2);
  w.record_car_and_type(0, 0, 16, 3).record_car_and_type(8, 36 * kRecordEntryBytes, 5, -1);
  w.record_car_and_type(4, kTrBest, 0x7FFFFFFF, 4);
  w.record(4, kTrBest, "Speedy", 999);
  // The last 40 bytes of the link settings without an end: the number to dial.
  w.link_bytes(110, std::string(39, 's') + '\0');
  w.link_bytes(150, std::string(40, 'n'));
  w.control_word(0, 0);  // the byte after the link settings is 0
  tree.write(kConfigFile, w.bytes());
  file_test::LogCapture log;
  EXPECT_EQ(load(), 0u);
  EXPECT_EQ(log.count("config.dat field"), 5);
  EXPECT_EQ(log.count("\"record car\" of track 0 entry 0 holds 16, out of range: 0 used"), 1);
  EXPECT_EQ(log.count("\"record race type\" of track 8 entry 36 holds -1, out of range: 0 used"), 1);
  EXPECT_EQ(log.count("\"record car\" of track 4 entry 36 holds 2147483647"), 1);
  EXPECT_EQ(log.count("\"record race type\" of track 4 entry 36 holds 4"), 1);
  EXPECT_EQ(log.count("\"number to dial\" has no end"), 1);
  EXPECT_EQ(guest_rs32(track_record(0) + kReCar), 0);
  EXPECT_EQ(guest_rs32(track_record(0) + kReRaceType), 3);
  EXPECT_EQ(guest_rs32(track_record(8) + 36 * kRecordEntryBytes + kReCar), 5);
  EXPECT_EQ(guest_rs32(track_record(8) + 36 * kRecordEntryBytes + kReRaceType), 0);
  EXPECT_EQ(guest_string(track_record(4) + kTrBest), "Speedy");
  EXPECT_EQ(guest_r32(track_record(4) + kTrBest + kReTime), 999u);
  EXPECT_EQ(guest_string(kLinkSettings + 110), std::string(39, 's'));
  EXPECT_EQ(guest_string(kLinkSettings + 150), "");

  // A modem entry name with no end anywhere in the link settings: every text takes its default.
  ConfigDatWriter all;
  all.player_name("All").link_bytes(0, std::string(190, 'x'));
  tree.write(kConfigFile, all.bytes());
  file_test::LogCapture log2;
  EXPECT_EQ(load(), 0u);
  EXPECT_EQ(log2.count("config.dat field"), 4);
  EXPECT_EQ(guest_string(kLinkSettings + 0), "Modem");
  EXPECT_EQ(guest_string(kLinkSettings + 50), "ATZ");
  EXPECT_EQ(guest_string(kLinkSettings + 110), "AT");
  EXPECT_EQ(guest_string(kLinkSettings + 150), "");
  EXPECT_EQ(guest_r8(kLinkSettings + 40), 'x') << "the words between the texts are kept";
}

TEST_F(FlowConfigTest, TextsWithoutAnEndAreMended) {
  ConfigDatWriter w;
  w.player_name_raw("ABCDEFGHI").race_text(kRsReplayName, std::string(50, 'r')).race_text(0, "ev");
  w.record_name_raw(4, kTrTopTen + 2 * kRecordEntryBytes, std::string(15, 'n'));
  tree.write(kConfigFile, w.bytes());
  file_test::LogCapture log;
  EXPECT_EQ(load(), 0u);
  EXPECT_EQ(guest_string(kPlayerName), "Player");
  EXPECT_EQ(guest_string(rs(kRsReplayName)), "");
  EXPECT_EQ(guest_string(rs(kRsEventName)), "ev");
  EXPECT_EQ(guest_string(track_record(4) + kTrTopTen + 2 * kRecordEntryBytes), "");
  EXPECT_EQ(log.count("config.dat field"), 3);
  EXPECT_EQ(log.count("\"player name\""), 1);
  EXPECT_EQ(log.count("\"replay name\""), 1);
  EXPECT_EQ(log.count("\"record name\" of track 4 entry 8"), 1);
}

TEST_F(FlowConfigTest, WithoutAJoystickJoystickKindsFallBackToTheKeyboard) {
  struct Case {
    bool joystick;
    int16_t kinds[3];
  };
  const Case cases[] = {{false, {1, 2, 3}}, {false, {0, 4, 2}}, {true, {1, 2, 3}}};
  for (const Case& k : cases) {
    SCOPED_TRACE(k.joystick);
    guest_w32(kJoyInUse, k.joystick ? 1 : 0);
    guest_w16(kLanguageFlag, 1);
    ConfigDatWriter w;
    w.player_name("P");
    for (uint32_t i = 0; i < 3; ++i) w.control_word(i, static_cast<uint16_t>(k.kinds[i]));
    for (uint32_t i = 3; i < 13; ++i) w.control_word(i, static_cast<uint16_t>(0x7700 + i));
    tree.write(kConfigFile, w.bytes());
    load();
    const uint16_t defaults[3][2] = {{0x4B00, 0x4D00}, {0x4800, 0x5000}, {'A', 'Z'}};
    for (uint32_t d = 0; d < 3; ++d) {
      const bool repaired = !k.joystick && k.kinds[d] >= 1 && k.kinds[d] <= 3;
      EXPECT_EQ(guest_rs16(kControlSettings + 2 * d), repaired ? 0 : k.kinds[d]) << "kind " << d;
      for (uint32_t j = 0; j < 2; ++j) {
        const uint32_t word = 3 + 2 * d + j;
        EXPECT_EQ(guest_r16(kControlSettings + 2 * word), repaired ? defaults[d][j] : 0x7700 + word) << word;
      }
    }
  }
}

TEST_F(FlowConfigTest, SaveWithoutRoomWritesNothing) {
  tree.write(kConfigFile, "old");
  disk_space->eax = 0;
  file_test::LogCapture log;
  save();
  EXPECT_EQ(tree.read(kConfigFile), "old");
  EXPECT_EQ(log.count("no room on the drive for config.dat (24402 bytes): the old file is kept"), 1);
  ASSERT_EQ(disk_space->calls.size(), 1u);
  EXPECT_EQ(disk_space->calls[0].regs.eax, kGameConfigBytes);
  EXPECT_TRUE(alloc->calls.empty());
}

TEST_F(FlowConfigTest, AStopBetweenWriteAndRenameLeavesTheOldFile) {
  ConfigDatWriter old;
  old.player_name("Old").race_word(140, 6);
  tree.write(kConfigFile, old.bytes());
  load();
  guest_string_write(kPlayerName, "New");
  // The real file_save writes the temporary copy (on a copy of the registers, so that the stand-in
  // is the one to return), then the program stops before the rename: a stop, which no contract
  // answer covers.
  contract_fake(kFileSaveContract, [](GuestCpuState& c) {
    GuestCpuState saving = c;
    file_save(saving);
    throw FatalStop{"stopped after the write"};
  });
  const uint32_t esp = guest_running->esp;
  EXPECT_THROW(save(), FatalStop);
  guest_running->esp = esp;
  live_blocks.clear();
  EXPECT_TRUE(tree.read(kConfigFile) == old.bytes());
  EXPECT_TRUE(tree.exists(kConfigFile + ".new"));
  // The next run reads the old settings.
  dispatch_table_set(kFileSave, file_save);
  set_config_block(std::string(kGameConfigBytes, '\0'));
  EXPECT_EQ(load(), 0u);
  EXPECT_EQ(guest_string(kPlayerName), "Old");
  // And the next save replaces it and takes the temporary copy away.
  guest_string_write(kPlayerName, "New");
  save();
  EXPECT_EQ(tree.read(kConfigFile).substr(0, 4), std::string("New\0", 4));
  EXPECT_FALSE(tree.exists(kConfigFile + ".new"));
}

TEST_F(FlowConfigTest, AFailedWriteKeepsTheOldFileAndRemovesTheTemporaryCopy) {
  tree.write(kConfigFile, "old");
  override_call("WriteFile", [](uint32_t) { return 0u; });
  save();
  EXPECT_EQ(tree.read(kConfigFile), "old");
  EXPECT_FALSE(tree.exists(kConfigFile + ".new"));
}
}  // namespace
