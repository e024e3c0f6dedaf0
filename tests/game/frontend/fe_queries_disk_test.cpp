// The disk space query through the C run-time's folder and drive routines and the emulated calls.
#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "game/frontend/fe_queries.h"
#include "game/lib/crt/crt_io.h"
#include "host/runtime/routine_components.h"
#include "tests/kit/file_calls_fixture.h"

namespace {

class FeQueriesDiskTest : public FileCallsFixture {
 protected:
  void SetUp() override {
    FileCallsFixture::SetUp();
    install_routines(fe_entry_routines, fe_entry_routine_count);
    dispatch_table_set(kRtGetcwd, rt_getcwd);
    dispatch_table_set(kRtDosGetdiskfree, rt_dos_getdiskfree);
  }
  // Asks as the game's savers do; checks that every register but eax is kept.
  uint32_t has_space(int32_t wanted) {
    GuestCpuState& c = *guest_running;
    const uint32_t esp0 = c.esp;
    c.eax = static_cast<uint32_t>(wanted);
    c.ebx = 0x1111, c.ecx = 0x2222, c.edx = 0x3333, c.esi = 0x4444, c.edi = 0x5555, c.ebp = 0x6666;
    call(c, kFeDiskHasSpace, 0x401000);
    EXPECT_EQ(c.esp, esp0);
    EXPECT_EQ(c.ebx, 0x1111u);
    EXPECT_EQ(c.ecx, 0x2222u);
    EXPECT_EQ(c.edx, 0x3333u);
    EXPECT_EQ(c.esi, 0x4444u);
    EXPECT_EQ(c.edi, 0x5555u);
    EXPECT_EQ(c.ebp, 0x6666u);
    return c.eax;
  }
  // Puts a drive query in the run-time's place that reports these counts (or fails).
  FakeRoutine& drive_reports(uint16_t free_clusters, uint16_t sectors, uint16_t bytes, uint32_t result = 0) {
    FakeRoutine& f = fake_routine(kRtDosGetdiskfree);
    f.body = [=](GuestCpuState& c) {
      guest_w16(c.edx + 0, 1000);
      guest_w16(c.edx + 2, free_clusters);
      guest_w16(c.edx + 4, sectors);
      guest_w16(c.edx + 6, bytes);
      c.eax = result;
    };
    return f;
  }
};

TEST_F(FeQueriesDiskTest, TheCurrentDrivesFreeSpaceIsComparedWithTheWantedSize) {
  // The emulated drive reports 60000 free clusters of 8 sectors of 512 bytes.
  const int64_t free_bytes = 60000LL * 8 * 512;
  const struct {
    int32_t wanted;
    uint32_t result;
  } cases[] = {
      {0, 1}, {-5, 1}, {24402, 1}, {1462, 1}, {static_cast<int32_t>(free_bytes), 1},
      {static_cast<int32_t>(free_bytes + 1), 0}, {0x7FFFFFFF, 0},
  };
  for (const auto& t : cases) EXPECT_EQ(has_space(t.wanted), t.result) << t.wanted;
}

TEST_F(FeQueriesDiskTest, TheDriveComesFromTheCurrentFolderAndAFailedQueryIsNoRoom) {
  FakeRoutine& drive = drive_reports(10, 1, 512, 15);
  EXPECT_EQ(has_space(0), 0u);
  EXPECT_EQ(has_space(-1), 0u);
  ASSERT_EQ(drive.calls.size(), 2u);
  EXPECT_EQ(drive.calls[0].regs.eax, 3u) << "C: is drive 3";
}

TEST_F(FeQueriesDiskTest, ALargeDriveIsHeldAtTheLargestSignedSize) {
  // 65535 x 64 x 4096 bytes pass 2^32: the 32-bit product would read as a negative size.
  drive_reports(65535, 64, 4096);
  EXPECT_EQ(has_space(0x7FFFFFFF), 1u);
  EXPECT_EQ(has_space(24402), 1u);
  // A product that fits is taken as it is.
  TearDown();
  SetUp();
  drive_reports(1, 1, 0xFFFF);
  EXPECT_EQ(has_space(0xFFFF), 1u);
  EXPECT_EQ(has_space(0x10000), 0u);
}

TEST_F(FeQueriesDiskTest, AFolderTheBufferCannotHoldAsksForTheCurrentDrive) {
  FakeRoutine& cwd = fake_routine(kRtGetcwd);  // fails without writing, as for a long folder
  cwd.eax = 0;
  FakeRoutine& drive = drive_reports(100, 1, 512);
  EXPECT_EQ(has_space(51200), 1u);
  EXPECT_EQ(has_space(51201), 0u);
  ASSERT_EQ(cwd.calls.size(), 2u);
  EXPECT_EQ(cwd.calls[0].regs.edx, 40u);
  EXPECT_EQ(drive.calls[0].regs.eax, 0u) << "drive 0: the current drive";
  // And through the run-time's own drive query, drive 0 is the current folder's drive.
  TearDown();
  SetUp();
  fake_routine(kRtGetcwd).eax = 0;
  EXPECT_EQ(has_space(1462), 1u);
}

}  // namespace
