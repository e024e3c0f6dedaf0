// The drive speed probe over real files and the real unbuffered file access (512-byte units, so
// one 8 KB read is 16 ReadFile calls), with scripted tick laps.
#include "tests/game/lib/file/load/file_load_fixture.h"

using namespace file_layer_test;
using namespace file_load_test;

namespace {
constexpr uint32_t kCallsPerRead = 16;  // 8 KB in 512-byte units

class FileProbeTest : public FileLoadTest {
 protected:
  void SetUp() override {
    FileLoadTest::SetUp();
    guest_w32(kProbeFastDrive, 0x77);
    guest_w32(kProbeTicksPer640k, 0x11111111);
    guest_w32(kProbeRate, 0x22222222);
    guest_w32(kProbeTicksPer512k, 0x33333333);
    guest_w32(kProbeBlockTicks, 0x44444444);
  }
  uint32_t probe(const std::string& file1, const std::string& file2) {
    return run(kStreamProbeDriveSpeed, {name(file1, 0), name(file2, 1)});
  }
};

TEST_F(FileProbeTest, TimesTheReadsAfterTheFirstPieceAndStoresTheFigures) {
  const std::string content = pattern(100000, 31);
  file("movies/speed.tst", content);
  install_ticks({555, 100, 7});
  uint32_t rate = probe("movies/speed.tst", "movies/speed.tst");

  // n = 98304 - 8192 = 90112: eleven timed reads between the first two laps.
  ASSERT_EQ(reads_at_lap.size(), 3u);
  EXPECT_EQ(reads_at_lap[0], static_cast<int>(kCallsPerRead));
  EXPECT_EQ(reads_at_lap[1] - reads_at_lap[0], static_cast<int>(11 * kCallsPerRead));
  // One more read after the timed ones: it meets the end of the file after 1696 bytes.
  EXPECT_EQ(reads_at_lap[2] - reads_at_lap[1], 4);
  EXPECT_EQ(count_calls("CreateFileA"), 1) << "one open for two equal names";
  EXPECT_EQ(count_calls("CloseHandle"), 1);
  EXPECT_EQ(entries_in_use(), 0);

  // r = 100 * 0xA0000 / 90112 = 727; 65536000 / 727 = 90145; d = 65536000 / 112640 = 581 -> 218.
  EXPECT_EQ(guest_r32(kProbeTicksPer640k), 727u);
  EXPECT_EQ(guest_r32(kProbeRate), 90145u);
  EXPECT_EQ(rate, 90145u);
  EXPECT_EQ(guest_r32(kProbeTicksPer512k), 218u);
  EXPECT_EQ(guest_r32(kProbeBlockTicks), 70u);
  EXPECT_EQ(guest_r32(kProbeFastDrive), 0x77u) << "not a fast drive: not written";

  // The buffer: an 8 KB block named from the game's data, freed at the end; it holds the last read.
  ASSERT_EQ(alloc_plain->calls.size(), 1u);
  EXPECT_EQ(alloc_plain->calls[0].stack[0], kProbeBufferName);
  EXPECT_EQ(alloc_plain->calls[0].stack[1], 0x2000u);
  EXPECT_EQ(alloc_plain->calls[0].stack[2], 0u);
  EXPECT_EQ(events.back(), "free#0");
  EXPECT_TRUE(bytes_at(blocks[0].data, 1696) == content.substr(98304));
  EXPECT_TRUE(fatal->calls.empty());
}

TEST_F(FileProbeTest, TheTicksWordIsLimitedAndAFastDriveIsMarked) {
  struct Row {
    uint32_t file_size;
    uint32_t t1;
    uint32_t per_640k;
    uint32_t rate;
    uint32_t per_512k_stored;
    bool fast;
  };
  const Row rows[] = {
      {65536, 24, 274, 239182, 218, false},   // n 57344: d = 219 -> 218
      {1 << 20, 109, 272, 240941, 218, false},  // n 262144 (the limit): d = 218 stays
      {81920, 23, 204, 321254, 163, false},   // n 73728: d = 163 stays
      {114688, 33, 203, 322837, 1, true},     // n 106496: d = 162 -> 1
      {100000, 0, 1, 65536000, 1, true},      // no ticks at all: r = 1, d = 0
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.file_size);
    SCOPED_TRACE(row.t1);
    guest_w32(kProbeFastDrive, 0x77);
    file("speed.tst", pattern(row.file_size, row.t1));
    install_ticks({0, row.t1, 2});
    EXPECT_EQ(probe("speed.tst", "speed.tst"), row.rate);
    EXPECT_EQ(guest_r32(kProbeTicksPer640k), row.per_640k);
    EXPECT_EQ(guest_r32(kProbeRate), row.rate);
    EXPECT_EQ(guest_r32(kProbeTicksPer512k), row.per_512k_stored);
    EXPECT_EQ(guest_r32(kProbeFastDrive), row.fast ? 1u : 0x77u);
    EXPECT_EQ(guest_r32(kProbeBlockTicks), 20u);
  }
}

TEST_F(FileProbeTest, TheTimedLengthIsCutToWholePiecesAndLimited) {
  struct Row {
    uint32_t file_size;
    int timed_reads;
  };
  const Row rows[] = {{32768, 3}, {100000, 11}, {1 << 20, 32}, {3 << 19, 32}};
  for (const Row& row : rows) {
    SCOPED_TRACE(row.file_size);
    file("len.tst", pattern(row.file_size));
    install_ticks({0, 50, 1});
    probe("len.tst", "len.tst");
    ASSERT_EQ(reads_at_lap.size(), 3u);
    EXPECT_EQ(reads_at_lap[1] - reads_at_lap[0], row.timed_reads * static_cast<int>(kCallsPerRead));
    reads_at_lap.clear();
    slot_calls.clear();
  }
  EXPECT_TRUE(fatal->calls.empty());
}

TEST_F(FileProbeTest, AFileTooShortToTimeIsFatal) {
  file("short.tst", pattern(28000));
  file("tiny.tst", pattern(5000));  // the guest file system lists the folder once
  install_ticks({0, 1, 1});
  uint32_t n = name("short.tst", 0);
  EXPECT_THROW(run(kStreamProbeDriveSpeed, {n, name("short.tst", 1)}), FatalStop);
  ASSERT_EQ(fatal->calls.size(), 1u);
  EXPECT_EQ(fatal_args(), (std::vector<uint32_t>{kProbeMsgTooShort, n, 16384, 20000}));
  EXPECT_TRUE(reads_at_lap.empty());

  // Below one piece the length is negative, and that is below the least length too.
  fatal->calls.clear();
  EXPECT_THROW(probe("tiny.tst", "tiny.tst"), FatalStop);
  ASSERT_EQ(fatal->calls.size(), 1u);
  EXPECT_EQ(fatal_args()[2], static_cast<uint32_t>(-8192));
}

TEST_F(FileProbeTest, AMissingFileIsFatalInTheOpen) {
  install_ticks({});
  EXPECT_THROW(probe("none.tst", "none.tst"), FatalStop);
  ASSERT_EQ(fatal->calls.size(), 1u);
  EXPECT_EQ(fatal_args()[0], kFileRawMsgOpenFailed);
}

TEST_F(FileProbeTest, TwoNamesTimeTheSecondFileAndSizeByTheFirst) {
  const std::string first = pattern(100000, 1), second = pattern(50000, 2);
  file("a.tst", first);
  file("b.tst", second);
  install_ticks({0, 100, 3});
  // Which open file each read went to: entry 0 is the first name's, entry 1 the second's.
  uint32_t os_first = 0, os_second = 0;
  lap->body = [&](GuestCpuState& c) {
    reads_at_lap.push_back(count_calls("ReadFile"));
    uint32_t table = guest_r32(kFileTable);
    os_first = guest_r32(table + kFileEntryOsHandle);
    os_second = guest_r32(table + kFileEntryBytes + kFileEntryOsHandle);
    c.eax = lap_answers.empty() ? 0 : lap_answers.front();
    if (!lap_answers.empty()) lap_answers.pop_front();
  };
  EXPECT_EQ(probe("a.tst", "b.tst"), 90145u);
  ASSERT_EQ(reads_at_lap.size(), 3u);
  auto reads = calls_of("ReadFile");
  auto of = [&](size_t from, size_t to, uint32_t os) {
    int n = 0;
    for (size_t i = from; i < to; ++i) n += reads[i].args[0] == os ? 1 : 0;
    return n;
  };
  const auto l0 = static_cast<size_t>(reads_at_lap[0]), l1 = static_cast<size_t>(reads_at_lap[1]);
  EXPECT_EQ(of(0, l0, os_first), static_cast<int>(kCallsPerRead));
  // Eleven timed reads of the second file: six whole ones, then it ends (one short call each after).
  EXPECT_EQ(of(l0, l1, os_second), static_cast<int>(l1 - l0));
  EXPECT_EQ(of(l1, reads.size(), os_first), static_cast<int>(kCallsPerRead));
  // The last read continued the first file after its first 8 KB.
  EXPECT_TRUE(bytes_at(blocks[0].data, 0x2000) == first.substr(0x2000, 0x2000));
  EXPECT_EQ(count_calls("CreateFileA"), 2);
  EXPECT_EQ(count_calls("CloseHandle"), 2);
  EXPECT_EQ(entries_in_use(), 0);
  EXPECT_TRUE(fatal->calls.empty());
}

TEST_F(FileProbeTest, TheDefaultsAreFixedFigures) {
  GuestCpuState& c = *guest_running;
  c.edx = 0;
  run(kStreamSetDefaultSpeed, {});
  EXPECT_EQ(c.edx, 218u);
  EXPECT_EQ(guest_r32(kProbeTicksPer512k), 218u);
  EXPECT_EQ(guest_r32(kProbeBlockTicks), 300u);
  EXPECT_EQ(guest_r32(kProbeTicksPer640k), 0x11111111u);
  EXPECT_EQ(guest_r32(kProbeRate), 0x22222222u);
  EXPECT_EQ(guest_r32(kProbeFastDrive), 0x77u);
}
}  // namespace
