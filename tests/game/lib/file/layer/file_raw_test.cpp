// Unbuffered access for the streaming reader over the real file calls (512-byte sectors).
#include "tests/kit/file_layer_fixture.h"

using namespace file_layer_test;

namespace {
// The test file is 10000 bytes, 19 units of 512 and 272 over, so a read that runs to its end has a
// short last piece.
class FileRawTest : public FileLayerTest {
 protected:
  void SetUp() override {
    FileLayerTest::SetUp();
    content_ = pattern(10000, 13);
    tree.write("game/music/race1.str", content_);
  }
  // Marks the four output variables, then calls an open routine that takes them in this order. The
  // handle is left in kHandleVar; the return value is only the routine's success. kFileRawOpenEx
  // needs one more argument, the fatal flag, and is called directly.
  uint32_t open(uint32_t routine, const std::string& file) {
    for (uint32_t a : {kHandleVar, kOffsetVar, kSizeVar, kUnitVar}) guest_w32(a, 0x55555555);
    return run(routine, {name(file), kHandleVar, kOffsetVar, kSizeVar, kUnitVar});
  }
  std::string content_;
};

TEST_F(FileRawTest, OpenReportsSizeUnitAndOffset) {
  EXPECT_EQ(open(kFileRawOpen, "music\\race1.str"), 1u);
  uint32_t h = guest_r32(kHandleVar);
  EXPECT_EQ(h, 0xFFFFFFFFu);
  // The true size in bytes, not rounded up to 10240.
  EXPECT_EQ(guest_r32(kSizeVar), 10000u);
  EXPECT_EQ(guest_r32(kUnitVar), 512u);
  EXPECT_EQ(guest_r32(kOffsetVar), 0u);
  EXPECT_EQ(guest_r32(entry_address(h) + kFileEntryMode), kFileModeRawOpen);
  auto creates = calls_of("CreateFileA");
  ASSERT_EQ(creates.size(), 1u);
  EXPECT_EQ(creates[0].args[5], 0x28000080u);  // sequential, unbuffered
  EXPECT_EQ(run(kFileRawClose, {h}), 1u);
  EXPECT_EQ(run(kFileRawClose, {h}), 0u);
}

TEST_F(FileRawTest, ReadsCountInUnitsAndAShortLastPieceFails) {
  open(kFileRawOpen, "music/race1.str");
  uint32_t h = guest_r32(kHandleVar);
  slot_calls.clear();
  // The count is in units but the answer is in bytes: 3 units of 512 give 1536, with one ReadFile
  // per unit.
  EXPECT_EQ(run(kFileRawRead, {h, kData, 3}), 1536u);
  auto reads = calls_of("ReadFile");
  ASSERT_EQ(reads.size(), 3u);
  for (const auto& r : reads) EXPECT_EQ(r.args[2], 512u);
  EXPECT_TRUE(bytes_at(kData, 1536) == content_.substr(0, 1536));
  // The answer is the new position, so 0 means success here.
  EXPECT_EQ(run(kFileRawSeek, {h, 0}), 0u);
  EXPECT_EQ(run(kFileRawTryRead, {h, kData, 20}), 0u);  // 10240 bytes wanted, 10000 there
  // Although the read answers 0, the bytes up to the end of the file have arrived.
  EXPECT_TRUE(bytes_at(kData, 10000) == content_);
  EXPECT_TRUE(fatal->calls.empty());
}

TEST_F(FileRawTest, SeeksLandOnWholeUnitsAndAnswerThePosition) {
  open(kFileRawOpen, "music/race1.str");
  uint32_t h = guest_r32(kHandleVar);
  // Offsets round down to whole units: 1000 to 512 and 2047 to 3 * 512 = 1536; 4096 is already
  // whole.
  EXPECT_EQ(run(kFileRawSeek, {h, 1000}), 512u);
  EXPECT_EQ(run(kFileRawTrySeek, {h, 4096}), 4096u);
  EXPECT_EQ(run(kFileRawSeekEx, {h, 2047, 1}), 1536u);
  EXPECT_EQ(run(kFileRawRead, {h, kData, 1}), 512u);
  EXPECT_TRUE(bytes_at(kData, 512) == content_.substr(1536, 512));
}

TEST_F(FileRawTest, FailedOpensAndTheFatalFlag) {
  EXPECT_EQ(open(kFileRawTryOpen, "music/none.str"), 0u);
  EXPECT_EQ(guest_r32(kHandleVar), 0u);
  EXPECT_TRUE(fatal->calls.empty());
  EXPECT_EQ(entries_in_use(), 0);
  uint32_t n = name("music/none.str");
  EXPECT_THROW(run(kFileRawOpen, {n, kHandleVar, kOffsetVar, kSizeVar, kUnitVar}), FatalStop);
  ASSERT_EQ(fatal->calls.size(), 1u);
  EXPECT_EQ(fatal_args()[0], kFileRawMsgOpenFailed);
  EXPECT_EQ(fatal_args()[1], n);
  // Should the fatal stop return, the handle is still cleared.
  fatal_returns = true;
  guest_w32(kHandleVar, 0x99);
  EXPECT_EQ(run(kFileRawOpenEx, {n, kHandleVar, kOffsetVar, kSizeVar, kUnitVar, 1}), 0u);
  EXPECT_EQ(guest_r32(kHandleVar), 0u);
}

TEST_F(FileRawTest, ReadingAHandleThatIsNotOpen) {
  // 0xFFFFFFFF would be entry 0, but no file has been opened. The quiet form answers 0, the other
  // stops.
  EXPECT_EQ(run(kFileRawTryRead, {0xFFFFFFFFu, kData, 1}), 0u);
  EXPECT_TRUE(fatal->calls.empty());
  EXPECT_THROW(run(kFileRawRead, {0xFFFFFFFFu, kData, 1}), FatalStop);
  ASSERT_EQ(fatal->calls.size(), 1u);
  EXPECT_EQ(fatal_args()[0], kFileRawMsgNotOpen);
}

TEST_F(FileRawTest, FailedSeeksReportAsEachFormSays) {
  open(kFileRawOpen, "music/race1.str");
  uint32_t h = guest_r32(kHandleVar);
  // Leaves the file at 2048, so a failed seek can be told from a successful one to 512: the answer
  // is the position where the file still stands.
  ASSERT_EQ(run(kFileRawSeek, {h, 2048}), 2048u);
  // Seeks fail from now on; telling still works.
  override_call("SetFilePointer", [this](uint32_t args) -> uint32_t {
    // The fourth argument is the move method. Seeks use 0, from the start, and fail; telling uses
    // 1 and goes through.
    if (guest_r32(args + 12) == 0) {
      emu_last_error = 0;
      return 0xFFFFFFFFu;
    }
    return call_real("SetFilePointer", args);
  });
  fatal_returns = true;
  // The error word is 0 after this failure: the fatal form of seek_ex stays quiet.
  EXPECT_EQ(run(kFileRawSeekEx, {h, 512, 1}), 2048u);
  EXPECT_TRUE(fatal->calls.empty());
  EXPECT_EQ(run(kFileRawTrySeek, {h, 512}), 2048u);
  EXPECT_TRUE(fatal->calls.empty());
  // file_raw_seek stops whatever the error word.
  EXPECT_EQ(run(kFileRawSeek, {h, 512}), 2048u);
  ASSERT_EQ(fatal->calls.size(), 1u);
  EXPECT_EQ(fatal_args(0)[0], kFileRawMsgSeekFailed);
  // With an error word set, seek_ex reports too, and the quiet form still does not.
  override_call("SetFilePointer", [this](uint32_t args) -> uint32_t {
    if (guest_r32(args + 12) == 0) {
      emu_last_error = 131;
      return 0xFFFFFFFFu;
    }
    return call_real("SetFilePointer", args);
  });
  EXPECT_EQ(run(kFileRawTrySeek, {h, 512}), 2048u);
  // The count is still the 1 left by kFileRawSeek above.
  EXPECT_EQ(fatal->calls.size(), 1u);
  EXPECT_EQ(run(kFileRawSeekEx, {h, 512, 1}), 2048u);
  ASSERT_EQ(fatal->calls.size(), 2u);
  EXPECT_EQ(fatal_args(1)[0], kFileRawMsgSeekError);
}

TEST_F(FileRawTest, RefuseIsAlwaysFatal) {
  EXPECT_THROW(run(kFileRawRefuse, {}), FatalStop);
  ASSERT_EQ(fatal->calls.size(), 1u);
  EXPECT_EQ(fatal_args()[0], kFileRawMsgRefused);
  fatal_returns = true;
  // Should the stop return, the answer is 0.
  EXPECT_EQ(run(kFileRawRefuse, {}), 0u);
}
}  // namespace
