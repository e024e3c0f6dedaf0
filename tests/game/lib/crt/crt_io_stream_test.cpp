// Streams and folders through the emulated file calls in a temporary game and user folder.
#include <string>

#include "game/lib/crt/crt_format.h"
#include "game/lib/crt/crt_io.h"
#include "tests/kit/file_calls_fixture.h"

namespace {
// fopen and fwrite below overwrite kName, kMode and kData on each call, so a test has to place
// anything it wants to keep elsewhere.
constexpr uint32_t kName = 0x05400000;
constexpr uint32_t kMode = 0x05410000;
constexpr uint32_t kData = 0x05500000;
constexpr uint32_t kIoStreamFormat = 0x05420000;
constexpr uint32_t kFgetsAt = 0x4AC010, kFprintfAt = 0x4AC020, kFseekAt = 0x4AC030, kFtellAt = 0x4AC040;

// Binds the stream and folder routines, then wraps the common calls so that a test reads like C.
// Files appear under the temporary tree, where the tests check them directly from the host side.
class CrtStreamTest : public FileCallsFixture {
 protected:
  void SetUp() override {
    FileCallsFixture::SetUp();
    crt_io_reset();
    const std::pair<uint32_t, GuestRoutine> rows[] = {{kRtFopen, rt_fopen}, {kRtFclose, rt_fclose}, {kRtFread, rt_fread},
                        {kRtFwrite, rt_fwrite}, {kRtRemove, rt_remove}, {kFgetsAt, rt_fgets},
                        {kFprintfAt, rt_fprintf}, {kFseekAt, rt_fseek}, {kFtellAt, rt_ftell},
                        {kRtGetcwd, rt_getcwd}, {kRtChdir, rt_chdir}, {kRtDosGetdiskfree, rt_dos_getdiskfree}};
    for (const auto& [a, r] : rows) dispatch_table_set(a, r);
  }
  void TearDown() override {
    // Tests may end with streams still open, as the one that fills every slot does, so they are
    // closed while the fixture's folders still exist.
    crt_stream_close_all(*guest_running);
    FileCallsFixture::TearDown();
  }
  // Arguments go in eax, edx, ebx and ecx, in that order, and the result comes back in eax. The
  // stack check holds only for routines without stack arguments, which is why fprintf is called by
  // hand.
  uint32_t reg_call(uint32_t at, uint32_t eax, uint32_t edx = 0, uint32_t ebx = 0, uint32_t ecx = 0) {
    GuestCpuState& c = *guest_running;
    uint32_t esp0 = c.esp;
    c.eax = eax;
    c.edx = edx;
    c.ebx = ebx;
    c.ecx = ecx;
    call(c, at, 0x401000);
    EXPECT_EQ(c.esp, esp0) << std::hex << at;
    return c.eax;
  }
  uint32_t fopen(const std::string& name, const std::string& mode) {
    guest_string_write(kName, name.c_str());
    guest_string_write(kMode, mode.c_str());
    return reg_call(kRtFopen, kName, kMode);
  }
  // The stream goes last, in ecx. The bytes must cover size times count, since the routine reads
  // that many from kData.
  uint32_t fwrite(uint32_t f, const std::string& bytes, uint32_t size, uint32_t count) {
    guest_write(kData, bytes.data(), static_cast<uint32_t>(bytes.size()));
    return reg_call(kRtFwrite, kData, size, count, f);
  }
  uint32_t fclose(uint32_t f) { return reg_call(kRtFclose, f); }
};

TEST_F(CrtStreamTest, BinaryWriteThenReadRoundTripsThroughTheUserFolder) {
  std::string bytes;
  // The shift by i >> 8 keeps one 256-byte run from equalling the next, so a misplaced block
  // shows. Each full run also holds every byte value, so line-end translation in binary mode would
  // show as well.
  for (int i = 0; i < 20000; ++i) bytes.push_back(static_cast<char>(i * 7 + (i >> 8)));
  uint32_t f = fopen("replay.rpl", "wb");
  ASSERT_NE(f, 0u);
  // 466 * 40 is 18640, so the last 1360 of the 20000 bytes are not written.
  EXPECT_EQ(fwrite(f, bytes, 466, 40), 40u);
  EXPECT_EQ(fclose(f), 0u);
  // Compared inside EXPECT_TRUE so that a failure prints the size and not the whole content.
  EXPECT_TRUE(tree.read("user/replay.rpl") == bytes.substr(0, 466 * 40)) << tree.read("user/replay.rpl").size();
  EXPECT_FALSE(tree.exists("game/replay.rpl"));

  f = fopen("replay.rpl", "rb");
  ASSERT_NE(f, 0u);
  EXPECT_EQ(reg_call(kRtFread, kData + 0x10000, 100, 3, f), 3u);
  EXPECT_EQ(reg_call(kFtellAt, f), 300u);
  // With a size of 1 the result counts bytes: 18640 - 300 = 18340 of the 30000 asked for.
  EXPECT_EQ(reg_call(kRtFread, kData + 0x10000 + 300, 1, 30000, f), 466u * 40 - 300);  // short at the end
  std::string back(reinterpret_cast<const char*>(guest_ptr(kData + 0x10000)), 466 * 40);
  EXPECT_TRUE(back == bytes.substr(0, 466 * 40));
  EXPECT_EQ(reg_call(kRtFread, kData, 10, 1, f), 0u);
  // ebx holds the origin: 0 counts from the start, 1 from the current position, 2 from the end.
  EXPECT_EQ(reg_call(kFseekAt, f, 100, 0), 0u);
  EXPECT_EQ(reg_call(kRtFread, kData, 8, 1, f), 1u);
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(guest_ptr(kData)), 8), bytes.substr(100, 8));
  // The read of 8 bytes at 100 left the position at 108, so going back 4 gives 104.
  EXPECT_EQ(reg_call(kFseekAt, f, static_cast<uint32_t>(-4), 1), 0u);
  EXPECT_EQ(reg_call(kFtellAt, f), 104u);
  EXPECT_EQ(reg_call(kFseekAt, f, 0, 2), 0u);
  EXPECT_EQ(reg_call(kFtellAt, f), 466u * 40);
  EXPECT_EQ(fclose(f), 0u);
}

TEST_F(CrtStreamTest, TextModeFgetsFprintfAndFileEnd) {
  // The name is lower case on disk and upper case in the open, so the lookup has to ignore case.
  tree.write("game/modems.txt", "first line\r\nsecond\nlast without newline");
  uint32_t f = fopen("MODEMS.TXT", "r");
  ASSERT_NE(f, 0u);
  uint32_t buf = kData;
  EXPECT_EQ(reg_call(kFgetsAt, buf, 80, f), buf);
  EXPECT_EQ(crt_guest_text(buf), "first line\n");
  EXPECT_EQ(reg_call(kFgetsAt, buf, 4, f), buf);  // size - 1 characters
  EXPECT_EQ(crt_guest_text(buf), "sec");
  EXPECT_EQ(reg_call(kFgetsAt, buf, 80, f), buf);
  EXPECT_EQ(crt_guest_text(buf), "ond\n");
  // A last line without a newline still counts as a line; only the call after it returns 0.
  EXPECT_EQ(reg_call(kFgetsAt, buf, 80, f), buf);
  EXPECT_EQ(crt_guest_text(buf), "last without newline");
  EXPECT_EQ(reg_call(kFgetsAt, buf, 80, f), 0u);
  EXPECT_EQ(fclose(f), 0u);

  f = fopen("heapdump.txt", "w");
  ASSERT_NE(f, 0u);
  guest_string_write(kIoStreamFormat, "%s %5d\n");
  // kName can be reused for the argument text because the open has already finished with it.
  guest_string_write(kName, "heap");
  GuestCpuState& c = *guest_running;
  uint32_t esp0 = c.esp;
  // Pushed right to left, so the stream ends up lowest, followed by the format and its arguments.
  push(c, 42);
  push(c, kName);
  push(c, kIoStreamFormat);
  push(c, f);
  call(c, kFprintfAt, 0x401000);
  c.esp = esp0;
  // Counts characters before translation: 4 + 1 + 5 + 1 = 11, although the file gets 12 bytes
  // because the newline becomes CR LF.
  EXPECT_EQ(c.eax, 11u);
  EXPECT_EQ(fclose(f), 0u);
  EXPECT_EQ(tree.read("user/heapdump.txt"), "heap    42\r\n");

  f = fopen("heapdump.txt", "a");
  // The count is likewise in guest bytes: two are accepted and three reach the file.
  EXPECT_EQ(fwrite(f, "x\n", 1, 2), 2u);
  fclose(f);
  EXPECT_EQ(tree.read("user/heapdump.txt"), "heap    42\r\nx\r\n");
}

TEST_F(CrtStreamTest, FailuresAndUnknownStreams) {
  EXPECT_EQ(fopen("NOSUCH.DAT", "rb"), 0u);
  EXPECT_EQ(fopen("X.DAT", "q"), 0u);
  EXPECT_EQ(fclose(0x05600000), 0xFFFFFFFFu);  // not an open stream: left alone
  EXPECT_EQ(reg_call(kRtFread, kData, 1, 1, 0x05600000), 0u);
  // Creates an empty file, which the read-only open and the slot test below also use.
  uint32_t f = fopen("R.DAT", "wb");
  EXPECT_EQ(reg_call(kFgetsAt, kData, 80, f), 0u);  // write-only
  fclose(f);
  f = fopen("R.DAT", "rb");
  EXPECT_EQ(fwrite(f, "ab", 1, 2), 0u);  // read-only
  fclose(f);
  EXPECT_EQ(fclose(f), 0xFFFFFFFFu);  // already closed
  // Every stream slot in use: the next open fails.
  for (uint32_t i = 0; i < kRtStreamCapacity; ++i) EXPECT_NE(fopen("R.DAT", "rb"), 0u);
  // The loop can fill every slot only because the streams above were closed and the failed opens
  // kept none.
  EXPECT_EQ(fopen("R.DAT", "rb"), 0u);
}

TEST_F(CrtStreamTest, RemoveDeletesAWrittenFile) {
  uint32_t f = fopen("save1.sav", "wb");
  fwrite(f, "data", 1, 4);
  fclose(f);
  ASSERT_TRUE(tree.exists("user/save1.sav"));
  guest_string_write(kName, "save1.sav");
  EXPECT_EQ(reg_call(kRtRemove, kName), 0u);
  EXPECT_FALSE(tree.exists("user/save1.sav"));
  // The second attempt fails because the file is already gone.
  EXPECT_EQ(reg_call(kRtRemove, kName), 0xFFFFFFFFu);
}

TEST_F(CrtStreamTest, GetcwdCopiesOnlyWhenThePathFits) {
  guest_string_write(kData, "untouched");
  EXPECT_EQ(reg_call(kRtGetcwd, kData, 40), kData);
  EXPECT_EQ(crt_guest_text(kData), "C:\\KVR");
  guest_string_write(kData, "untouched");
  EXPECT_EQ(reg_call(kRtGetcwd, kData, 6), 0u);  // six characters need seven bytes
  EXPECT_EQ(crt_guest_text(kData), "untouched");
  // The current folder changes only to a folder that is there.
  guest_string_write(kName, "SAVES\\");
  EXPECT_EQ(reg_call(kRtChdir, kName), 0xFFFFFFFFu);
  tree.folder("user/saves");
  // The folder was made directly on the host, so the directory cache is cleared before the name is
  // looked up again.
  emu_dir_cache_clear();
  EXPECT_EQ(reg_call(kRtChdir, kName), 0u);
  EXPECT_EQ(reg_call(kRtGetcwd, kData, 40), kData);
  // The closing backslash is dropped and the name takes its case from the disk, not from the
  // argument.
  EXPECT_EQ(crt_guest_text(kData), "C:\\KVR\\saves");
}

TEST_F(CrtStreamTest, DiskFreeKeepsLow16BitsOfEachCount) {
  // The filler makes a word that the routine fails to write stand out.
  for (uint32_t i = 0; i < 4; ++i) guest_w16(kData + 2 * i, 0xEEEE);
  EXPECT_EQ(reg_call(kRtDosGetdiskfree, 3, kData), 0u);
  // The total does not fit in 16 bits: 120000 - 65536 leaves 54464. The other three are stored
  // unchanged.
  uint32_t expect[4] = {120000 & 0xFFFF, 60000, 8, 512};  // total, free, sectors, bytes per sector
  for (uint32_t i = 0; i < 4; ++i) EXPECT_EQ(guest_r16(kData + 2 * i), expect[i]) << i;
  EXPECT_NE(reg_call(kRtDosGetdiskfree, 40, kData), 0u);
}
TEST_F(CrtStreamTest, LargeWritesAndReadsGoThroughWhole) {
  std::string bytes(200000, '\0');
  for (size_t i = 0; i < bytes.size(); ++i) bytes[i] = static_cast<char>((i * 131) >> 3);
  uint32_t f = fopen("big.dat", "wb");
  ASSERT_NE(f, 0u);
  EXPECT_EQ(fwrite(f, bytes, 1000, 200), 200u);
  EXPECT_EQ(fclose(f), 0u);
  EXPECT_EQ(tree.read("user/big.dat").size(), bytes.size());
  f = fopen("big.dat", "rb");
  EXPECT_EQ(reg_call(kRtFread, kData + 0x100000, 1, 7, f), 7u);  // read-ahead, then a direct read
  // Asks for the remaining 199993 bytes as one item, so the result is 1 only if all of them
  // arrive.
  EXPECT_EQ(reg_call(kRtFread, kData + 0x100000 + 7, 199993, 1, f), 1u);
  EXPECT_TRUE(std::string(reinterpret_cast<const char*>(guest_ptr(kData + 0x100000)), bytes.size()) == bytes);
  EXPECT_EQ(reg_call(kFtellAt, f), 200000u);
  fclose(f);
}
}  // namespace
