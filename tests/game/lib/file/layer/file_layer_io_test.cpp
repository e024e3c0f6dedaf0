// Reading, writing, seeking, telling and file information through the table.
#include "tests/kit/file_layer_fixture.h"

using namespace file_layer_test;

namespace {
// Each test starts with a patterned 40000-byte file at game/big.dat, and content_ keeps the same
// bytes on the host side, so what a routine leaves in guest memory can be compared by offset.
// Routines are called through run, and the Windows calls they make are then read back from
// slot_calls.
class FileIoTest : public FileLayerTest {
 protected:
  void SetUp() override {
    FileLayerTest::SetUp();
    content_ = pattern(40000, 7);
    tree.write("game/big.dat", content_);
  }
  // The third argument of both ReadFile and WriteFile is the byte count, so this lists the sizes
  // asked for, not the sizes moved. It covers the calls since slot_calls was last cleared.
  std::vector<uint32_t> piece_sizes(const std::string& call) const {
    std::vector<uint32_t> out;
    for (const auto& c : calls_of(call)) out.push_back(c.args[2]);
    return out;
  }
  std::string content_;
};

TEST_F(FileIoTest, ABufferedReadGoesInSixteenKilobytePieces) {
  uint32_t h = os_open("big.dat", kFileModePublicOpen);
  slot_calls.clear();
  EXPECT_EQ(run(kFileOsRead, {h, kData, 40000}), 40000u);
  EXPECT_EQ(piece_sizes("ReadFile"), (std::vector<uint32_t>{16384, 16384, 7232}));
  EXPECT_TRUE(bytes_at(kData, 40000) == content_);
  auto reads = calls_of("ReadFile");
  EXPECT_EQ(reads[1].args[1], kData + 16384);
  EXPECT_EQ(reads[2].args[1], kData + 32768);
  EXPECT_EQ(reads[0].args[4], 0u);  // no overlapped record
}

TEST_F(FileIoTest, ZeroOrNegativeCountsReadNothing) {
  uint32_t h = os_open("big.dat", kFileModePublicOpen);
  slot_calls.clear();
  EXPECT_EQ(run(kFileOsRead, {h, kData, 0}), 0u);
  // Counts are taken as signed: 0xFFFFFFFB is -5, and 0x80000000 below is the lowest 32-bit value.
  // Neither may reach Windows, which would see them as huge unsigned lengths.
  EXPECT_EQ(run(kFileOsRead, {h, kData, 0xFFFFFFFBu}), 0u);
  EXPECT_EQ(run(kFileOsWrite, {h, kData, 0x80000000u}), 0u);
  EXPECT_TRUE(slot_calls.empty());
}

TEST_F(FileIoTest, ReadingPastTheEndAnswersZeroWithTheBytesThatWereThere) {
  uint32_t h = os_open("big.dat", kFileModePublicOpen);
  // Only 1000 of the 40000 bytes lie past 39000, so the read of 2000 comes up short. The answer is
  // then 0, not 1000, although those bytes have been delivered.
  ASSERT_EQ(run(kFileOsSeek, {h, 39000}), 1u);
  std::memset(guest_ptr(kData), 0xCC, 2000);
  EXPECT_EQ(run(kFileOsRead, {h, kData, 2000}), 0u);
  EXPECT_TRUE(bytes_at(kData, 1000) == content_.substr(39000));
  EXPECT_EQ(guest_r8(kData + 1000), 0xCC);
}

TEST_F(FileIoTest, AnUnbufferedFileReadsAndSeeksInWholeSectors) {
  uint32_t h = os_open("big.dat", kFileModeRawOpen);
  slot_calls.clear();
  // The count is cut down to whole 512-byte units: 1000 becomes 512, and the 511 at the end of the
  // test becomes 0.
  EXPECT_EQ(run(kFileOsRead, {h, kData, 1000}), 512u);
  EXPECT_EQ(piece_sizes("ReadFile"), (std::vector<uint32_t>{512}));
  EXPECT_TRUE(bytes_at(kData, 512) == content_.substr(0, 512));
  // Seek answers 1 for success, not a position. Tell shows the real place, 1000 rounded down to
  // 512.
  EXPECT_EQ(run(kFileOsSeek, {h, 1000}), 1u);
  EXPECT_EQ(run(kFileOsTell, {h}), 512u);
  EXPECT_EQ(run(kFileOsRead, {h, kData, 2048}), 2048u);
  // slot_calls was not cleared in between, so the first 512 is the earlier read and the other four
  // make up the 2048. Unbuffered pieces are one unit long here, not 16384 bytes.
  EXPECT_EQ(piece_sizes("ReadFile"), (std::vector<uint32_t>{512, 512, 512, 512, 512}));
  EXPECT_TRUE(bytes_at(kData, 2048) == content_.substr(512, 2048));
  EXPECT_EQ(run(kFileOsRead, {h, kData, 511}), 0u);  // less than one unit
}

TEST_F(FileIoTest, WritesGoInPiecesToTheUserFolder) {
  uint32_t h = os_open("out.bin", kFileModeCreateFile);
  ASSERT_NE(h, 0u);
  put(kData, content_);
  slot_calls.clear();
  EXPECT_EQ(run(kFileOsWrite, {h, kData, 20000}), 20000u);
  EXPECT_EQ(piece_sizes("WriteFile"), (std::vector<uint32_t>{16384, 3616}));
  EXPECT_EQ(run(kFileOsTell, {h}), 20000u);
  EXPECT_EQ(run(kFileOsClose, {h}), 1u);
  EXPECT_TRUE(tree.read("user/out.bin") == content_.substr(0, 20000));
  EXPECT_FALSE(tree.exists("game/out.bin"));
}

// A piece that reports the transfer as pending is tried again after a note and a 1 ms sleep.
TEST_F(FileIoTest, PendingTransfersAreRetriedAndOtherErrorsStored) {
  struct Case {
    const char* call;
    uint32_t routine;
    uint32_t message;
  };
  for (const Case& t : {Case{"ReadFile", kFileOsRead, kFileMsgReadPending},
                        Case{"WriteFile", kFileOsWrite, kFileMsgWritePending}}) {
    SCOPED_TRACE(t.call);
    bool write = t.routine == kFileOsWrite;
    uint32_t h = write ? os_open("pending.bin", kFileModeCreateFile) : os_open("big.dat", kFileModePublicOpen);
    ASSERT_NE(h, 0u);
    int failures = 2;
    std::string call = t.call;
    // The first two calls fail with 997, Windows' ERROR_IO_PENDING, and later ones go to the real
    // call. failures is captured by reference, so this override must be replaced before the loop
    // pass ends.
    override_call(call, [this, &failures, call](uint32_t args) -> uint32_t {
      if (failures > 0) {
        --failures;
        emu_last_error = 997;
        return 0;
      }
      return call_real(call, args);
    });
    text_printf->calls.clear();
    sleep->calls.clear();
    put(kData, content_);
    // 20000 bytes need two pieces. The first is tried three times, which gives the two notes and
    // two sleeps, and the retries must not be counted in the answer.
    EXPECT_EQ(run(t.routine, {h, kData, 20000}), 20000u);
    ASSERT_EQ(text_printf->calls.size(), 2u);
    EXPECT_EQ(text_printf->calls[0].stack[0], t.message);
    ASSERT_EQ(sleep->calls.size(), 2u);
    EXPECT_EQ(sleep->calls[0].stack[0], 1u);
    EXPECT_TRUE(set_error->calls.empty());

    // Any other error ends the transfer and becomes the library's error word.
    override_call(call, [](uint32_t) -> uint32_t {
      emu_last_error = 5;
      return 0;
    });
    EXPECT_EQ(run(t.routine, {h, kData, 100}), 0u);
    ASSERT_EQ(set_error->calls.size(), 1u);
    EXPECT_EQ(set_error->calls[0].stack[0], 5u);
    EXPECT_EQ(guest_r32(kErrorWord), 5u);
    // A null override brings the real call back, so the failing one does not outlive this pass.
    override_call(call, nullptr);
    set_error->calls.clear();
    run(kFileOsClose, {h});
  }
  EXPECT_TRUE(tree.read("user/pending.bin") == content_.substr(0, 20000));
}

TEST_F(FileIoTest, SeekAndTellFailuresTakeTheWindowsError) {
  uint32_t h = os_open("big.dat", kFileModePublicOpen);
  EXPECT_EQ(run(kFileOsSeek, {h, 1234}), 1u);
  EXPECT_EQ(run(kFileOsTell, {h}), 1234u);
  auto seeks = calls_of("SetFilePointer");
  ASSERT_EQ(seeks.size(), 2u);
  // The last argument is the move method: 0 counts from the start of the file and 1 from the
  // current position. Tell is therefore a move by 0 from where the file stands. The entry's first
  // word is the Windows handle.
  EXPECT_EQ(seeks[0].args, (std::vector<uint32_t>{guest_r32(entry_address(h)), 1234, 0, 0}));
  EXPECT_EQ(seeks[1].args, (std::vector<uint32_t>{guest_r32(entry_address(h)), 0, 0, 1}));
  override_call("SetFilePointer", [](uint32_t) -> uint32_t {
    emu_last_error = 131;
    return 0xFFFFFFFFu;
  });
  EXPECT_EQ(run(kFileOsSeek, {h, 10}), 0u);
  EXPECT_EQ(run(kFileOsTell, {h}), 0u);
  EXPECT_EQ(take_os_error->calls.size(), 2u);
  EXPECT_EQ(guest_r32(kErrorWord), 131u);
}

TEST_F(FileIoTest, FileSeekAnswersThePositionOrStopsOnAnErrorWord) {
  uint32_t h = os_open("big.dat", kFileModePublicOpen);
  EXPECT_EQ(run(kFileSeek, {h, 30000}), 30000u);
  EXPECT_EQ(run(kFileRead, {h, kData, 100}), 100u);
  EXPECT_TRUE(bytes_at(kData, 100) == content_.substr(30000, 100));

  // A failure with the error word clear just answers 0.
  guest_w32(kErrorWord, 0);
  // ~40 is the handle of entry 40, which is inside the table of 64 but free, so the seek fails
  // without Windows setting an error.
  EXPECT_EQ(run(kFileSeek, {~40u, 10}), 0u);
  EXPECT_TRUE(fatal->calls.empty());
  // With the word set it is fatal, naming the word.
  guest_w32(kErrorWord, 0x10006);
  EXPECT_THROW(run(kFileSeek, {~40u, 10}), FatalStop);
  ASSERT_EQ(fatal->calls.size(), 1u);
  EXPECT_EQ(fatal_args()[0], kFileMsgSeekFailed);
  EXPECT_EQ(fatal_args()[1], 6u);  // the word is read back as its low 16 bits
}

TEST_F(FileIoTest, SizeReportsModeUnitSizeAndFreeSpaceOfTheFilesDrive) {
  uint32_t h = os_open("big.dat", kFileModeRawOpen);
  for (uint32_t a : {kModeVar, kUnitVar, kSizeVar, kFreeVar}) guest_w32(a, 0xABABABAB);
  slot_calls.clear();
  EXPECT_EQ(run(kFileOsSize, {h, kModeVar, kUnitVar, kSizeVar, kFreeVar}), 1u);
  EXPECT_EQ(guest_r32(kModeVar), kFileModeRawOpen);
  EXPECT_EQ(guest_r32(kUnitVar), 512u);
  EXPECT_EQ(guest_r32(kSizeVar), 40000u);
  EXPECT_EQ(guest_r32(kFreeVar), 60000u * 512u);  // free clusters times bytes per sector
  auto disk = calls_of("GetDiskFreeSpaceA");
  ASSERT_EQ(disk.size(), 1u);
  EXPECT_EQ(guest_string(disk[0].args[0]), "C:\\");  // the template with the drive index added
  auto size = calls_of("GetFileSize");
  ASSERT_EQ(size.size(), 1u);
  EXPECT_EQ(size[0].args[1], 0u);

  // Zero addresses are skipped, and so are their Windows calls.
  slot_calls.clear();
  EXPECT_EQ(run(kFileOsSize, {h, 0, 0, 0, 0}), 1u);
  EXPECT_TRUE(slot_calls.empty());

  override_call("GetDiskFreeSpaceA", [](uint32_t) -> uint32_t {
    emu_last_error = 21;
    return 0;
  });
  // One failed part makes the whole answer 0, even though the size of this open file can be read.
  EXPECT_EQ(run(kFileOsSize, {h, 0, 0, kSizeVar, kFreeVar}), 0u);
  EXPECT_EQ(guest_r32(kErrorWord), 21u);
}

TEST_F(FileIoTest, PublicReadWriteAndCloseAnswerAsTheTableRoutines) {
  uint32_t h = os_open("big.dat", kFileModePublicOpen);
  EXPECT_EQ(run(kFileRead, {h, kData, 300}), 300u);
  EXPECT_TRUE(bytes_at(kData, 300) == content_.substr(0, 300));
  uint32_t w = os_open("copy.bin", kFileModeCreateFile);
  EXPECT_EQ(run(kFileWrite, {w, kData, 300}), 300u);
  EXPECT_EQ(run(kFileClose, {w}), 1u);
  EXPECT_EQ(run(kFileClose, {w}), 0u);
  EXPECT_TRUE(tree.read("user/copy.bin") == content_.substr(0, 300));
}
}  // namespace
