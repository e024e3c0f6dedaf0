// Buffered files over the real C run-time streams in the fixture's folders.
#include "tests/kit/contracts/crt_io_contracts.h"
#include "tests/kit/file_layer_fixture.h"

using namespace file_layer_test;

namespace {
constexpr uint32_t kFreadCounter = 0x4AB200;  // a recording wrapper takes the stream read's place

// Drives the buffered-file routines through guest registers and checks the fields of the record
// they return. Counting stream reads and asking the stream for its position shows whether an
// operation was served from the buffer or went to the stream.
class BufferedFileTest : public FileLayerTest {
 protected:
  void SetUp() override {
    FileLayerTest::SetUp();
    // 6000 bytes is more than one 4096-byte buffer and less than two, so the second fill is a
    // short one of 1904.
    content_ = pattern(6000, 11);
    tree.write("game/log/link.dat", content_);
    // Record every stream read (its byte count) and run the real one.
    fread_ = &contract_fake(kRtFreadContract, [this](GuestCpuState& c) {
      fread_sizes.push_back(c.ebx);
      // rt_fread runs as a called guest routine and needs a return address on the stack, so one is
      // pushed for it.
      push(c, kFreadCounter);
      rt_fread(c);
    });
  }
  uint32_t open_read(const std::string& file) { return run_regs(kBfileOpenRead, name(file)); }
  uint32_t open_write(const std::string& file) { return run_regs(kBfileOpenWrite, name(file)); }
  uint32_t read(uint32_t record, uint32_t dest, uint32_t count) { return run_regs(kBfileRead, record, dest, count); }
  uint32_t seek(uint32_t record, int32_t position) {
    return run_regs(kBfileSeek, record, static_cast<uint32_t>(position));
  }
  uint32_t write(uint32_t record, const std::string& bytes) {
    // Written 0x8000 bytes above kData, clear of the area the tests read into.
    put(kData + 0x8000, bytes);
    return run_regs(kBfileWrite, record, kData + 0x8000, static_cast<uint32_t>(bytes.size()));
  }
  static int32_t field(uint32_t record, uint32_t offset) { return static_cast<int32_t>(guest_r32(record + offset)); }
  // Host files open behind guest handles.
  static int open_os_handles() {
    int n = 0;
    // Handle values advance in steps of 4. Slots without an entry or of another type are passed
    // over, so a zero count means no file was left open.
    for (uint32_t h = kHandleFirst; h <= kHandleLast; h += 4) {
      HandleEntry* e = emu_handle_entry(h);
      if (e && e->type == kHandleFile) ++n;
    }
    return n;
  }
  // Where the record's stream stands (the run-time's own position report).
  static uint32_t stream_tell(uint32_t record) {
    GuestCpuState& c = *guest_running;
    // Overwrites eax of the running guest state, so call this between operations and not within
    // one.
    c.eax = guest_r32(record + kBufferedFileStream);
    push(c, kFreadCounter);
    rt_ftell(c);
    return c.eax;
  }

  std::string content_;
  FakeRoutine* fread_ = nullptr;
  std::vector<uint32_t> fread_sizes;
};

TEST_F(BufferedFileTest, OpenForReadingFillsTheRecord) {
  uint32_t f = open_read("log\\link.dat");
  ASSERT_NE(f, 0u);
  ASSERT_EQ(alloc_checked->calls.size(), 1u);
  EXPECT_EQ(alloc_checked->calls[0].regs.eax, kBufferedFileBytes);
  EXPECT_NE(guest_r32(f + kBufferedFileStream), 0u);
  EXPECT_EQ(field(f, kBufferedFileBase), 0);
  EXPECT_EQ(field(f, kBufferedFilePosition), 0);
  EXPECT_EQ(field(f, kBufferedFileSize), 6000);
  // Next at the start of the buffer with nothing unread means that opening fetches no data; the
  // first read does the first fill.
  EXPECT_EQ(guest_r32(f + kBufferedFileNext), f + kBufferedFileBuffer);
  EXPECT_EQ(field(f, kBufferedFileUnread), 0);
  EXPECT_EQ(field(f, kBufferedFileMode), 0);
  EXPECT_EQ(run_regs(kBfileClose, f), 1u);
  EXPECT_TRUE(live_checked.empty());
  EXPECT_EQ(open_os_handles(), 0);
}

TEST_F(BufferedFileTest, EmptyOrMissingFilesAndNoMemoryLeaveNothingOpen) {
  tree.write("game/empty.dat", "");
  // An empty file is refused just like a missing one, and in both cases before any memory is
  // requested.
  EXPECT_EQ(open_read("empty.dat"), 0u);
  EXPECT_EQ(open_read("missing.dat"), 0u);
  EXPECT_TRUE(alloc_checked->calls.empty());
  // From here every allocation fails, and both opens must return 0 without leaving a host file
  // open.
  alloc_fails = true;
  EXPECT_EQ(open_read("log/link.dat"), 0u);
  EXPECT_EQ(open_write("new.log"), 0u);
  EXPECT_EQ(open_os_handles(), 0);
  // Closing a null record reports success and frees nothing.
  EXPECT_EQ(run_regs(kBfileClose, 0), 1u);
  EXPECT_TRUE(free_checked->calls.empty());
}

TEST_F(BufferedFileTest, ReadsFillTheBufferFourKilobytesAtATime) {
  uint32_t f = open_read("log/link.dat");
  EXPECT_EQ(read(f, kData, 5000), 5000u);
  // The first fill gives 4096 bytes, and the 904 still needed trigger a second one, limited to the
  // 1904 left in the file. That leaves 1000 bytes unread, with Next at buffer offset 904.
  EXPECT_EQ(fread_sizes, (std::vector<uint32_t>{4096, 1904}));
  EXPECT_TRUE(bytes_at(kData, 5000) == content_.substr(0, 5000));
  EXPECT_EQ(field(f, kBufferedFilePosition), 5000);
  EXPECT_EQ(field(f, kBufferedFileUnread), 1000);
  EXPECT_EQ(guest_r32(f + kBufferedFileNext), f + kBufferedFileBuffer + 904);
  // What is left of the file is what stayed buffered.
  EXPECT_EQ(read(f, kData, 2000), 1000u);
  EXPECT_EQ(fread_sizes.size(), 2u);
  EXPECT_TRUE(bytes_at(kData, 1000) == content_.substr(5000));
  EXPECT_EQ(read(f, kData, 10), 0u);
  EXPECT_EQ(read(f, kData, 0), 0u);
  // As a signed number this count is -256, and it must yield nothing rather than a huge copy.
  EXPECT_EQ(read(f, kData, 0xFFFFFF00u), 0u);
  run_regs(kBfileClose, f);
}

TEST_F(BufferedFileTest, ASeekInsideTheBufferMovesOnlyThePointer) {
  uint32_t f = open_read("log/link.dat");
  EXPECT_EQ(read(f, kData, 100), 100u);
  // Reading 100 bytes filled the whole buffer, so the stream stands well ahead of the record's own
  // position.
  EXPECT_EQ(stream_tell(f), 4096u);
  EXPECT_EQ(seek(f, 110), 1u);
  EXPECT_EQ(stream_tell(f), 4096u);  // the stream was not touched
  EXPECT_EQ(guest_r32(f + kBufferedFileNext), f + kBufferedFileBuffer + 110);
  EXPECT_EQ(field(f, kBufferedFileUnread), 4096 - 110);
  EXPECT_EQ(read(f, kData, 50), 50u);
  EXPECT_TRUE(bytes_at(kData, 50) == content_.substr(110, 50));
  // Backwards inside the buffer too.
  EXPECT_EQ(seek(f, 3), 1u);
  EXPECT_EQ(stream_tell(f), 4096u);
  EXPECT_EQ(read(f, kData, 4), 4u);
  EXPECT_TRUE(bytes_at(kData, 4) == content_.substr(3, 4));
  // A single fill served all three reads, before and after both seeks.
  EXPECT_EQ(fread_sizes.size(), 1u);
  run_regs(kBfileClose, f);
}

TEST_F(BufferedFileTest, ASeekOutsideTheBufferRepositionsTheStream) {
  uint32_t f = open_read("log/link.dat");
  EXPECT_EQ(read(f, kData, 5000), 5000u);
  EXPECT_EQ(stream_tell(f), 6000u);
  // The buffer now holds bytes 4096 to 5999, so position 0 lies outside it: the stream is moved
  // and the buffered bytes are dropped.
  EXPECT_EQ(seek(f, 0), 1u);
  EXPECT_EQ(stream_tell(f), 0u);
  EXPECT_EQ(field(f, kBufferedFileUnread), 0);
  EXPECT_EQ(guest_r32(f + kBufferedFileNext), f + kBufferedFileBuffer);
  EXPECT_EQ(read(f, kData, 4200), 4200u);
  EXPECT_TRUE(bytes_at(kData, 4200) == content_.substr(0, 4200));
  // Forward inside what the second fill buffered: the stream stays at the end.
  EXPECT_EQ(seek(f, 5990), 1u);
  EXPECT_EQ(stream_tell(f), 6000u);
  // Only 10 bytes remain between 5990 and the end at 6000.
  EXPECT_EQ(read(f, kData, 100), 10u);
  EXPECT_TRUE(bytes_at(kData, 10) == content_.substr(5990));
  // Forward beyond the buffered bytes.
  EXPECT_EQ(seek(f, 0), 1u);
  EXPECT_EQ(read(f, kData, 100), 100u);
  EXPECT_EQ(stream_tell(f), 4096u);
  // The buffer covers 0 to 4095 here, so the stream goes straight to 5000, not to a multiple of
  // the buffer size.
  EXPECT_EQ(seek(f, 5000), 1u);
  EXPECT_EQ(stream_tell(f), 5000u);
  EXPECT_EQ(read(f, kData, 100), 100u);
  EXPECT_TRUE(bytes_at(kData, 100) == content_.substr(5000, 100));
  run_regs(kBfileClose, f);
}

TEST_F(BufferedFileTest, SeeksOutsideTheFileAreClampedAndReportZero) {
  uint32_t f = open_read("log/link.dat");
  EXPECT_EQ(read(f, kData, 10), 10u);
  // The position is still moved, to the nearest end of the file; the 0 only reports that the
  // request was out of range. So 7000 becomes 6000, and -5 below becomes 0.
  EXPECT_EQ(seek(f, 7000), 0u);
  EXPECT_EQ(field(f, kBufferedFilePosition), 6000);
  EXPECT_EQ(read(f, kData, 10), 0u);
  EXPECT_EQ(seek(f, -5), 0u);
  EXPECT_EQ(field(f, kBufferedFilePosition), 0);
  EXPECT_EQ(read(f, kData, 10), 10u);
  EXPECT_TRUE(bytes_at(kData, 10) == content_.substr(0, 10));
  EXPECT_EQ(seek(f, 6000), 1u);  // the end itself is inside
  run_regs(kBfileClose, f);
}

TEST_F(BufferedFileTest, WritesGoStraightThroughAndSeeksStayInsideTheWrittenSize) {
  uint32_t f = open_write("link.log");
  ASSERT_NE(f, 0u);
  EXPECT_EQ(field(f, kBufferedFileMode), 1);
  EXPECT_EQ(field(f, kBufferedFileSize), 0);
  // A write answers 1 for success, not the number of bytes.
  EXPECT_EQ(write(f, "hello "), 1u);
  EXPECT_EQ(write(f, "world"), 1u);
  EXPECT_EQ(field(f, kBufferedFilePosition), 11);
  EXPECT_EQ(field(f, kBufferedFileSize), 11);
  EXPECT_EQ(seek(f, 50), 0u);  // above the size: to the size, reported as 0
  EXPECT_EQ(field(f, kBufferedFilePosition), 11);
  EXPECT_EQ(seek(f, 3), 1u);
  // Overwrites "lo" at positions 3 and 4. The position becomes 5, but the size stays 11 because
  // the write ends inside what was already written.
  EXPECT_EQ(write(f, "XY"), 1u);
  EXPECT_EQ(field(f, kBufferedFileSize), 11);
  // A negative count writes nothing.
  EXPECT_EQ(run_regs(kBfileWrite, f, kData, 0xFFFFFFFFu), 1u);
  EXPECT_EQ(field(f, kBufferedFilePosition), 5);
  // Reading a file opened for writing copies nothing from outside its buffer.
  std::memset(guest_ptr(kData), 0x5A, 64);
  // Six bytes lie between position 5 and the size of 11, yet the read must return 0, since the
  // buffer of a write-mode record was never filled from the file.
  EXPECT_EQ(read(f, kData, 64), 0u);
  EXPECT_EQ(guest_r8(kData), 0x5A);
  EXPECT_EQ(run_regs(kBfileClose, f), 1u);
  // Read only after the close, because the stream may hold written bytes back until then. The file
  // opened as link.log is found in the user folder.
  EXPECT_EQ(tree.read("user/link.log"), "helXY world");
  EXPECT_TRUE(live_checked.empty());
  EXPECT_EQ(open_os_handles(), 0);
}
}  // namespace
