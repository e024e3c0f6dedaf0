// The disk space query through the C run-time's folder and drive routines and the emulated calls.
#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "game/frontend/fe_queries.h"
#include "game/lib/crt/crt_io.h"
#include "host/runtime/routine_components.h"
#include "tests/kit/contracts/crt_io_contracts.h"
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
  // The current folder of a drive whose folder names run past the savers' 40-byte buffer.
  static void long_folder_answer(GuestCpuState& c) {
    rt_getcwd_answer(c, "C:\\KVR\\SAVED GAMES\\THE LONGEST FOLDER OF ALL");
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
    FakeRoutine& f = contract_fake(kRtDosGetdiskfreeContract, [=](GuestCpuState& c) {
      if (result == 0) {
        rt_dos_getdiskfree_answer(c, 1000, free_clusters, sectors, bytes);
      } else {
        rt_dos_getdiskfree_failed_answer(c);
      }
    });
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
  FakeRoutine& cwd = contract_fake(kRtGetcwdContract, long_folder_answer);  // too long for the buffer
  FakeRoutine& drive = drive_reports(100, 1, 512);
  EXPECT_EQ(has_space(51200), 1u);
  EXPECT_EQ(has_space(51201), 0u);
  ASSERT_EQ(cwd.calls.size(), 2u);
  EXPECT_EQ(cwd.calls[0].regs.edx, 40u);
  EXPECT_EQ(drive.calls[0].regs.eax, 0u) << "drive 0: the current drive";
  // And through the run-time's own drive query, drive 0 is the current folder's drive.
  TearDown();
  SetUp();
  contract_fake(kRtGetcwdContract, long_folder_answer);
  EXPECT_EQ(has_space(1462), 1u);
}

}  // namespace
