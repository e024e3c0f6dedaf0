// The replay file: written whole in block order, its configuration read before a viewing race,
// the whole file read once the race runs, and damaged or hostile files (a table of damages made
// with the kit's replay file writer) refused with one log line and nothing changed.
#include <functional>

#include "tests/game/race/replay/replay_fixture.h"
#include "tests/kit/captured_log.h"
#include "tests/kit/data/replay_file_writer.h"

namespace replay_test {

// Drives the routines that write a replay, read it whole and read just its configuration, with
// files_ holding the disk's contents by path. A write joins five guest blocks into one file. A
// full read checks the file against the race that is set up, then puts the blocks back, or refuses
// it and changes just the race state word and the pending command. The race's counts and the
// buffer pointer must therefore be in place before a call. SetUp gives a recording buffer and a
// race of one player and two cars, which the default ReplayFileSpec matches.
class ReplayFileTest : public ReplayFixture {
 protected:
  static constexpr const char* kPath = "replays/last.rpl";
  void SetUp() override {
    ReplayFixture::SetUp();
    guest_w32(kReplayBufferPointer, kBlock);
    guest_w32(kPlayerCount, 1);
    guest_w32(rc(race_nb::kRcCarCount), 2);
  }
  // Every block a read may change, with the local player index and the sound settings.
  static std::vector<uint8_t> blocks() {
    // The order of this list is relied on elsewhere: the configuration and the state block come
    // first, at bytes 0 and 840, and the race state word and the pending command come last, so
    // that a test can cut off the final 8 bytes. Add new blocks between them.
    std::vector<uint8_t> v;
    for (auto [a, n] : std::vector<std::pair<uint32_t, uint32_t>>{{kRaceConfig, kRaceConfigBytes},
                                                                  {kReplayStateBlock, kReplayStateBlockBytes},
                                                                  {kBlock, kReplayBufferBytes},
                                                                  {kReplaySnapshotArea, kReplaySnapshotAreaBytes},
                                                                  {kCarTimingRecords, 9 * kCarTimingBytes},
                                                                  {kLocalPlayerIndex, 4},
                                                                  {kRaceStateWord, 4},
                                                                  {kReplayPendingCommand, 4}}) {
      const std::vector<uint8_t> b = bytes(a, n);
      v.insert(v.end(), b.begin(), b.end());
    }
    return v;
  }
  // The race as it was set up: the configuration a sound replay of it holds.
  void set_up_race() {
    // Different seeds give the blocks different contents, so data landing in the wrong block is
    // noticed.
    pattern(kReplayStateBlock, kReplayStateBlockBytes, 3);
    pattern(kBlock, kReplayBufferBytes, 4);
    pattern(kReplaySnapshotArea, kReplaySnapshotAreaBytes, 5);
    pattern(kCarTimingRecords, 9 * kCarTimingBytes, 6);
    // The clearing comes before the counts below, so that it cannot wipe them.
    for (uint32_t a = kRaceConfig; a < kRaceConfig + kRaceConfigBytes; ++a) guest_w8(a, 0);
    guest_w32(kPlayerCount, 1);
    guest_w32(rc(race_nb::kRcCarCount), 2);
    guest_w32(kLocalPlayerIndex, 0);
    guest_w32(kRaceStateWord, 0);
    guest_w32(kReplayPendingCommand, 5);
  }
};

TEST_F(ReplayFileTest, WrittenFileHoldsTheBlocksInOrder) {
  // A seed of its own for each block makes swapped or repeated blocks show up in the comparison.
  pattern(kRaceConfig, kRaceConfigBytes, 1);
  pattern(kReplayStateBlock, kReplayStateBlockBytes, 2);
  pattern(kBlock, kReplayBufferBytes, 3);
  pattern(kReplaySnapshotArea, kReplaySnapshotAreaBytes, 4);
  pattern(kCarTimingRecords, 9 * kCarTimingBytes, 5);
  // Set apart from the configuration's own copy, which the writer has to bring up to date before
  // it saves the block.
  guest_w32(kLocalPlayerIndex, 1);
  const uint32_t result = run(kReplayWriteFile, 0, 0, 0xB0B0B0B0, true);
  EXPECT_EQ(result, 0u);  // what rt_fclose answered
  // Written beside the old file, then put in its place.
  EXPECT_EQ(kit_.opened_, std::vector<std::string>{"replays/last.rpl.new:wb"});
  EXPECT_EQ(files_.count("replays/last.rpl.new"), 0u);
  // On success the temporary file goes away by taking the old one's place, not by being deleted.
  EXPECT_TRUE(kit_.removed_.empty());
  const std::vector<uint8_t>& f = files_[kPath];
  // The sum of the five blocks: 840 + 2468 + 89600 + 3272 + 4194, the last being 9 timing records
  // of 466 bytes.
  ASSERT_EQ(f.size(), 100374u);
  std::vector<uint8_t> expect;
  for (auto [a, n] : std::vector<std::pair<uint32_t, uint32_t>>{{kRaceConfig, 840},
                                                                {kReplayStateBlock, 2468},
                                                                {kBlock, 89600},
                                                                {kReplaySnapshotArea, 3272},
                                                                {kCarTimingRecords, 4194}}) {
    // The guest blocks are read after the write, since the writer changes the configuration by
    // storing the local player index in it.
    const std::vector<uint8_t> b = bytes(a, n);
    expect.insert(expect.end(), b.begin(), b.end());
  }
  EXPECT_EQ(first_diff(f, expect), -1);
  EXPECT_EQ(f[784], 1u);  // the local player index at the time of writing
  EXPECT_EQ(guest_r32(kRaceConfigLocalPlayer), 1u);
}

// A write that is skipped returns 0, just as a successful one does, so the empty files_ is what
// shows that nothing was written. Of the four reasons, just the overlong folder name is logged;
// the others are ordinary states of a race that keeps no replay.
TEST_F(ReplayFileTest, NothingIsWrittenWithoutRecordingOrARoomyName) {
  CapturedLog log;
  struct Case {
    const char* name;
    std::function<void()> set;
    bool logged;
  } cases[] = {
      {"link mode 1", [] { guest_w16(kLinkModeWord, 1); }, false},
      {"joining machine", [] { guest_w32(kRaceHosting, 0); }, false},
      {"no buffer", [] { guest_w32(kReplayBufferPointer, 0); }, false},
      {"folder too long", [] { write_text(kReplayFolderPath, std::string(70, 'f').append("/")); }, true},
  };
  for (const Case& k : cases) {
    // These four lines undo the previous case, so that a single obstacle is in force when the
    // routine runs.
    guest_w16(kLinkModeWord, 0);
    guest_w32(kRaceHosting, 1);
    guest_w32(kReplayBufferPointer, kBlock);
    write_text(kReplayFolderPath, "replays/");
    k.set();
    files_.clear();
    // One log serves the whole loop, so a case is judged by how much the count grows.
    const size_t before = log.count_containing("too long");
    EXPECT_EQ(run(kReplayWriteFile, 0, 0, 0xB0B0B0B0, true), 0u) << k.name;
    EXPECT_TRUE(files_.empty()) << k.name;
    EXPECT_EQ(log.count_containing("too long"), before + (k.logged ? 1u : 0u)) << k.name;
  }
}

// The old replay survives because the new data goes to a temporary file, which replaces the old
// one after it has been written whole. Failures are provoked both in the writing and in the final
// replace.
TEST_F(ReplayFileTest, AFailedWriteKeepsTheOldReplay) {
  const std::vector<uint8_t> old(300, 0x5A);
  struct Case {
    const char* name;
    size_t short_after;
    bool refuse_replace;
    const char* says;
  };
  const Case cases[] = {
      {"short write", 5000, false, "\"replays/last.rpl\" was not written whole: the old replay is kept"},
      {"nothing written", 0, false, "was not written whole"},
      {"the replace refused", SIZE_MAX, true, "\"replays/last.rpl\" could not replace the old replay"},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.name);
    CapturedLog log;
    files_.clear();
    kit_.removed_.clear();
    files_[kPath] = old;
    // Both switches are assigned on each pass, so no failure carries over. SIZE_MAX keeps the
    // writes whole, which leaves the refused replace as the sole failure of its case.
    kit_.short_writes_after_ = k.short_after;
    kit_.refuse_replace_ = k.refuse_replace;
    run(kReplayWriteFile, 0, 0, 0xB0B0B0B0, true);
    EXPECT_EQ(files_[kPath], old);
    EXPECT_EQ(files_.count("replays/last.rpl.new"), 0u) << "the temporary file is removed";
    // Exactly one removal, of the temporary name: the cleanup must not reach the old replay.
    EXPECT_EQ(kit_.removed_, std::vector<std::string>{"replays/last.rpl.new"});
    EXPECT_EQ(log.count_containing(k.says), 1u) << log.text();
  }
}

// The five blocks come back as the file has them, except for three sound fields of the local
// player's setup, which are taken from the machine that is watching. With the sound flag 0 both
// volumes become 0; the flag 2 is stored as 2 and not turned into 1, and the volume -5 keeps its
// sign.
TEST_F(ReplayFileTest, SoundFileIsReadWithTheWatchersVolumes) {
  ReplayFileSpec spec;
  spec.players = 2;
  spec.cars = 4;
  spec.local = 1;
  spec.track_name = "tr3";
  spec.clips = {{400, 900, 215}, {1200, 1600, 180}};
  spec.current_clip = 0;
  const std::vector<uint8_t> file = replay_file_bytes(spec);
  struct Case {
    uint16_t sound;
    int16_t effects, music;
  } cases[] = {{1, 90, 70}, {0, 90, 70}, {2, -5, 127}};
  for (const Case& k : cases) {
    set_up_race();
    // set_up_race() leaves one player and two cars. The file has four cars, and a car count other
    // than the race's is refused, so the counts are raised first.
    guest_w32(kPlayerCount, 2);
    guest_w32(rc(race_nb::kRcCarCount), 4);
    files_[kPath] = file;
    guest_w16(kSoundFlagWord, k.sound);
    guest_w16(kEffectsVolume, static_cast<uint16_t>(k.effects));
    guest_w16(kVolumeSetting, static_cast<uint16_t>(k.music));
    EXPECT_EQ(run(kReplayReadFile, 0, 0, 0xB0B0B0B0, true), 1u);
    // The configuration as the file has it, but for the watching player's sound settings.
    std::vector<uint8_t> config(file.begin(), file.begin() + 840);
    // The configuration is the file's first block, so an offset from kRaceConfig is also the
    // offset in the file.
    const uint32_t ps = player_setup(1) - kRaceConfig;
    // The expected bytes are patched in the same three fields, so the comparison below still
    // covers the rest of the 840 bytes.
    replay_file_put32(config, ps + kPsVolume31, static_cast<uint32_t>(k.sound ? k.effects : 0));
    replay_file_put32(config, ps + kPsVolume35, static_cast<uint32_t>(k.sound ? k.music : 0));
    replay_file_put32(config, ps + kPsSoundFlag, k.sound);
    EXPECT_EQ(first_diff(bytes(kRaceConfig, 840), config), -1);
    // The limits are running sums of the block sizes: 840, 840 + 2468 = 3308, 3308 + 89600 = 92908
    // and 92908 + 3272 = 96180.
    EXPECT_EQ(first_diff(bytes(kReplayStateBlock, 2468),
                         std::vector<uint8_t>(file.begin() + 840, file.begin() + 3308)), -1);
    EXPECT_EQ(first_diff(bytes(kBlock, 89600), std::vector<uint8_t>(file.begin() + 3308, file.begin() + 92908)), -1);
    EXPECT_EQ(first_diff(bytes(kReplaySnapshotArea, 3272),
                         std::vector<uint8_t>(file.begin() + 92908, file.begin() + 96180)), -1);
    EXPECT_EQ(first_diff(bytes(kCarTimingRecords, 4194), std::vector<uint8_t>(file.begin() + 96180, file.end())), -1);
    // The file's player, 1, replaces the 0 that set_up_race() wrote.
    EXPECT_EQ(guest_r32(kLocalPlayerIndex), 1u);
    const uint32_t setup = player_setup(1);
    EXPECT_EQ(guest_rs32(setup + kPsVolume31), k.sound ? k.effects : 0) << k.sound;
    EXPECT_EQ(guest_rs32(setup + kPsVolume35), k.sound ? k.music : 0) << k.sound;
    EXPECT_EQ(guest_r32(setup + kPsSoundFlag), k.sound);
    // A file that is accepted leaves the race state word at 0; a refusal would have set it to
    // kReplayViewingMode.
    EXPECT_EQ(guest_r32(kRaceStateWord), 0u);
  }
}

// One damage to a sound file and what the log says of it.
struct ReplayDamage {
  const char* name;
  // Edits the bytes in place and may also shorten them, so it has to be given a copy of the sound
  // file.
  std::function<void(std::vector<uint8_t>&)> damage;
  // A piece of the reason in the log line, which ties the refusal to the intended check and not to
  // some other one.
  const char* why;
};

// The rows change one thing at a time in a file of one player and two cars, often to the first
// value out of range: local player 1, car number 2, segment 3. A new check in the reader needs a
// row here, with a value that passes the checks made before it.
std::vector<ReplayDamage> replay_damages() {
  // The offset and value are captured by copy, because the returned function outlives this call.
  auto put = [](uint32_t at, int32_t v) {
    return [at, v](std::vector<uint8_t>& f) { replay_file_put32(f, at, static_cast<uint32_t>(v)); };
  };
  auto byte = [](uint32_t at, uint8_t v) { return [at, v](std::vector<uint8_t>& f) { f[at] = v; }; };
  auto name = [](const std::string& s) {
    return [s](std::vector<uint8_t>& f) {
      // All ten bytes are written and the rest filled with 0, so the name has a proper end and is
      // refused for its characters alone.
      for (size_t i = 0; i < 10; ++i) f[kReplayFileTrackName + i] = i < s.size() ? static_cast<uint8_t>(s[i]) : 0;
    };
  };
  // Some values need working out. Clips are 12 bytes, start, end and score, so + 12 + 4 is the
  // second clip's end: 100 comes before its start at 1200. A highlight keeps a number above its
  // low byte, so -256 holds -1 there. Segment 0x40000000 times 4 wraps to 0 in 32 bits, so a
  // scaled offset would look valid.
  return {
      {"truncated", [](std::vector<uint8_t>& f) { f.resize(50000); }, "shorter than a replay"},
      {"truncated in the timings", [](std::vector<uint8_t>& f) { f.resize(kReplayFileSize - 1); },
       "shorter than a replay"},
      {"no players", put(kReplayFilePlayers, 0), "player count"},
      {"nine players", put(kReplayFilePlayers, 9), "player count"},
      {"another car count", put(kReplayFileCars, 3), "not the race's"},
      {"track number", put(kReplayFileTrack, 9), "track number"},
      {"negative track", put(kReplayFileTrack, -1), "track number"},
      {"segment 3", put(kReplayFileSegment, 3), "segment number"},
      {"negative segment", put(kReplayFileSegment, -1), "segment number"},
      {"segment far past the tables", put(kReplayFileSegment, 0x40000000), "segment number"},
      {"segment choice 3", put(kReplayFileSegmentChoice, 3), "segment choice"},
      {"negative segment choice", put(kReplayFileSegmentChoice, -2), "segment choice"},
      {"track name with no end", [](std::vector<uint8_t>& f) {
         for (uint32_t i = 0; i < 10; ++i) f[kReplayFileTrackName + i] = 'a';
       }, "no end"},
      {"track name leaving its folder", name("..\\x"), "not a file name"},
      {"track name with a folder", name("a/b"), "not a file name"},
      {"local player not a player", put(kReplayFileLocal, 1), "local player"},
      {"negative local player", put(kReplayFileLocal, -1), "local player"},
      {"car model value", put(kReplayFileCarModels + 4, -1), "car model value"},
      {"clip count", put(kReplayFileClipCount, 31), "clip count"},
      {"negative clip count", put(kReplayFileClipCount, -1), "clip count"},
      {"current clip", put(kReplayFileCurrentClip, 30), "current clip"},
      {"current clip below", put(kReplayFileCurrentClip, -3), "current clip"},
      {"clip before the race", put(kReplayFileClips + 12, -4), "clip"},
      {"clip after the recording", put(kReplayFileClips + 12, 4004), "clip"},
      {"clip ending before it starts", put(kReplayFileClips + 12 + 4, 100), "clip"},
      {"clip score", put(kReplayFileClips + 8, 256), "clip"},
      {"chosen second", put(kReplayFileChosen + 8, -1), "chosen second"},
      {"highlight before the race", put(kReplayFileHighlights + 4 * 7, -256), "highlight entry"},
      {"last highlight index", put(kReplayFileLastHighlight, 480), "last highlight"},
      {"loop start", put(kReplayFileLoopStart, 4100), "loop start"},
      {"negative playback end", put(kReplayFilePlaybackEnd, -2), "playback time"},
      {"negative seek target", put(kReplayFileSeekTarget, -2), "playback time"},
      {"negative recording end", put(kReplayFileRecordingEnd, -2), "playback time"},
      {"lit button", put(kReplayFileLitButton, 11), "lit VCR button"},
      {"countdown", put(kReplayFileCountdown, 451), "countdown"},
      {"nine other cars", put(replay_file_slot_other_count(1), 9), "more cars"},
      {"more other cars than cars", put(replay_file_slot_other_count(2), 3), "more cars"},
      {"other car outside the race", byte(replay_file_other_car(1, 0) + 11, 2), "outside the race"},
      {"negative car number", byte(replay_file_other_car(0, 0) + 11, 0xFF), "outside the race"},
      {"player car outside the race", byte(replay_file_player_car(0, 2) + 11, 9), "outside the race"},
      {"input kind", put(replay_file_player_car(0, 0), 3), "input kind"},
      {"motion state", put(replay_file_other_car(2, 0) + 4, 7), "motion state"},
      {"track node", put(replay_file_player_car(0, 1) + 84, 400), "track node"},
      {"race position", put(replay_file_position(4), 10), "race position"},
      {"highlight after the recording", put(kReplayFileHighlights + 4 * 3, (67 << 8) | 200), "after the recording"},
      {"road order naming a car past the race", put(replay_file_slot_snapshot(1) + kReplayFileNodeOrder, 2), "road order"},
      {"road order naming a car twice", put(replay_file_slot_snapshot(2) + kReplayFileNodeOrder + 4, 2), "road order"},
      {"road order of a far dword", put(replay_file_slot_snapshot(0) + kReplayFileNodeOrder, 0x10000), "road order"},
      {"race order naming a car twice", put(replay_file_slot_snapshot(0) + kReplayFilePositionOrder, 0), "race order"},
      {"race order below 0", put(replay_file_slot_snapshot(2) + kReplayFilePositionOrder + 4, -1), "race order"},
      {"planning countdown of 0", put(replay_file_slot_snapshot(1) + kReplayFileAiPlan, 0), "planning countdown"},
      {"planning countdown below 0", put(replay_file_slot_snapshot(0) + kReplayFileAiPlan, -5), "planning countdown"},
      {"planning countdown of 5", put(replay_file_slot_snapshot(2) + kReplayFileAiPlan, 5), "planning countdown"},
      {"police scan node far before the road", put(replay_file_slot_snapshot(1) + kReplayFilePoliceScanNode, INT32_MIN + 3),
       "police scan node"},
      {"gear past the gear tables", byte(replay_file_player_car(0, 1) + kReplayFileGearByte, 8), "gear"},
      {"gear far past the tables", byte(replay_file_player_car(0, 0) + kReplayFileGearByte, 255), "gear"},
  };
}

TEST_F(ReplayFileTest, DamagedFilesAreRefusedAndChangeNothing) {
  ReplayFileSpec spec;
  spec.clips = {{400, 900, 215}, {1200, 1600, 180}};
  // Twenty equal entries, (30 << 8) | 0xD7 = 7895, so the rows that damage entries 3 and 7 change
  // entries that are in use.
  spec.highlights = std::vector<int32_t>(20, (30 << 8) | 0xD7);
  const std::vector<uint8_t> sound = replay_file_bytes(spec);
  // The sound file is read (so each damage below is what refuses its file).
  set_up_race();
  files_[kPath] = sound;
  // A fatal check: if the undamaged file were refused, the refusals below would prove nothing
  // about the damages.
  ASSERT_EQ(run(kReplayReadFile, 0, 0, 0xB0B0B0B0, true), 1u);
  for (const ReplayDamage& d : replay_damages()) {
    CapturedLog log;
    // Needed on each pass, since a refusal leaves the state word and the command changed, and the
    // sound read before the loop has filled the blocks.
    set_up_race();
    // Starting from the sound bytes again keeps the damages from adding up.
    std::vector<uint8_t> file = sound;
    d.damage(file);
    files_[kPath] = file;
    // Taken after the setup and before the read, so any difference comes from the read itself.
    std::vector<uint8_t> before = blocks();
    EXPECT_EQ(run(kReplayReadFile, 0, 0, 0xB0B0B0B0, true), 0u) << d.name;
    // One line naming the file and why; the viewing race ends, and nothing else changed.
    EXPECT_EQ(log.count_containing("replay: \"replays/last.rpl\" is not played: "), 1u) << d.name;
    EXPECT_EQ(log.count_containing(d.why), 1u) << d.name << ": " << log.text();
    EXPECT_EQ(guest_r32(kRaceStateWord), kReplayViewingMode) << d.name;
    EXPECT_EQ(guest_r32(kReplayPendingCommand), kReplayCommandMissing) << d.name;
    std::vector<uint8_t> after = blocks();
    // The two words dropped are the last 4-byte entries of blocks(), and were checked just above.
    // The local player index comes before them and is still compared.
    before.resize(before.size() - 8);  // all but the race mode word and the command
    after.resize(after.size() - 8);
    EXPECT_EQ(first_diff(after, before), -1) << d.name;
  }
}

// Two refusals that do not depend on the file's contents: first there is no file, then there is a
// good file but no buffer. One log takes both, so the two reasons are counted separately.
TEST_F(ReplayFileTest, MissingFileOrBufferIsRefused) {
  CapturedLog log;
  set_up_race();
  std::vector<uint8_t> before = blocks();
  EXPECT_EQ(run(kReplayReadFile, 0, 0, 0xB0B0B0B0, true), 0u);
  EXPECT_EQ(log.count_containing("cannot be opened"), 1u);
  EXPECT_EQ(guest_r32(kRaceStateWord), kReplayViewingMode);
  files_[kPath] = replay_file_bytes({});
  guest_w32(kReplayBufferPointer, 0);  // a race that records nothing has no buffer to read into
  EXPECT_EQ(run(kReplayReadFile, 0, 0, 0xB0B0B0B0, true), 0u);
  EXPECT_EQ(log.count_containing("keeps no replay"), 1u);
  // Bytes 840 to 3308 of blocks() are the state block. As this is compared after both reads, it
  // covers the two refusals together.
  EXPECT_EQ(bytes(kReplayStateBlock, kReplayStateBlockBytes), std::vector<uint8_t>(before.begin() + 840, before.begin() + 3308));
}

// This read takes just the first 840 bytes, so a file of 839 is one byte too short. Player numbers
// start at 0, which makes 2 the first one refused in a race of two players.
TEST_F(ReplayFileTest, ConfigurationIsReadBeforeTheRace) {
  ReplayFileSpec spec;
  spec.players = 2;
  spec.cars = 3;
  spec.local = 1;
  struct Case {
    const char* name;
    std::function<void(std::vector<uint8_t>&)> damage;
    bool present, accepted;
  } cases[] = {
      {"sound", [](std::vector<uint8_t>&) {}, true, true},
      {"missing", [](std::vector<uint8_t>&) {}, false, false},
      {"shorter than its configuration", [](std::vector<uint8_t>& f) { f.resize(839); }, true, false},
      {"local player not a player", [](std::vector<uint8_t>& f) { replay_file_put32(f, kReplayFileLocal, 2); }, true,
       false},
  };
  for (const Case& k : cases) {
    CapturedLog log;
    files_.clear();
    pattern(kRaceConfig, kRaceConfigBytes, 9);
    // The configuration in place names player 0, the index word holds 5 and the file names player
    // 1, so the value found afterwards tells which source was used.
    guest_w32(kRaceConfigLocalPlayer, 0);
    guest_w32(kLocalPlayerIndex, 5);
    guest_w32(kReplayPendingCommand, 4);
    guest_w32(kRaceStateWord, 0);
    std::vector<uint8_t> file = replay_file_bytes(spec);
    k.damage(file);
    if (k.present) files_[kPath] = file;
    // Taken after player 0 has been stored, so it is exactly what a refusal has to leave in place.
    const std::vector<uint8_t> before = bytes(kRaceConfig, kRaceConfigBytes);
    run(kReplayReadRaceConfig);
    if (k.accepted) {
      EXPECT_EQ(bytes(kRaceConfig, kRaceConfigBytes), std::vector<uint8_t>(file.begin(), file.begin() + 840));
      EXPECT_EQ(guest_r32(kLocalPlayerIndex), 1u);
      EXPECT_EQ(guest_r32(kReplayPendingCommand), 4u);
      EXPECT_EQ(guest_r32(kRaceStateWord), 0u);
    } else {
      EXPECT_EQ(bytes(kRaceConfig, kRaceConfigBytes), before) << k.name;
      // Even a refused read sets the index word again, from 5 to the 0 of the configuration that
      // was kept.
      EXPECT_EQ(guest_r32(kLocalPlayerIndex), 0u) << k.name;  // from the configuration left in place
      EXPECT_EQ(guest_r32(kReplayPendingCommand), kReplayCommandMissing) << k.name;
      EXPECT_EQ(guest_r32(kRaceStateWord), kReplayViewingMode) << k.name;
      // One line, naming the file: a missing one is not refused in silence.
      EXPECT_EQ(log.count_containing("replay: \"replays/last.rpl\" is not played: "), 1u) << k.name;
      EXPECT_EQ(log.count_containing("it cannot be opened"), k.present ? 0u : 1u) << k.name;
    }
    // Holds for the refused files as well, so an early return must not skip the close.
    EXPECT_EQ(kit_.closed_.size(), kit_.streams_.size()) << k.name;  // what was opened is closed
  }
}

// Of the commands tried, 4, 5 and 8 set the loaded flag, and the command word takes the given
// number in each case.
TEST_F(ReplayFileTest, CommandAndLoadedFlag) {
  struct Case {
    uint32_t command, loaded;
  } cases[] = {{0, 0}, {1, 0}, {4, 1}, {5, 1}, {6, 0}, {7, 0}, {8, 1}};
  for (const Case& k : cases) {
    // Cleared before each command, so a 1 can come from this call alone. The rows that expect 0
    // show that the command does not set the flag, not that it would clear one.
    guest_w32(kReplayLoadedFlag, 0);
    run(kReplaySetCommand, k.command);
    EXPECT_EQ(guest_r32(kReplayPendingCommand), k.command);
    EXPECT_EQ(guest_r32(kReplayLoadedFlag), k.loaded) << k.command;
  }
  // The flag is raised by hand first, so that the 0 read back is the work of the clearing routine.
  guest_w32(kReplayLoadedFlag, 1);
  run(kReplayClearLoadedFlag);
  EXPECT_EQ(guest_r32(kReplayLoadedFlag), 0u);
}

}  // namespace replay_test
