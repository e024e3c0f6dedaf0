// Opening through the table: how the mode bits become CreateFileA's words, the I/O unit from the
// drive's sector size, failures; the drive root and the current directory.
#include "tests/kit/file_layer_fixture.h"

using namespace file_layer_test;

namespace {
constexpr uint32_t kRead = 0x80000000u, kWrite = 0x40000000u;
constexpr uint32_t kSeq = 0x08000000u, kNoBuf = 0x20000000u, kNormal = 0x80;

// What the drive answers when asked for its sector size. kReal512 leaves the kit's own call in
// place; the others replace it.
enum class Disk { kReal512, kSector4096, kSector0, kFails, kSector2048 };

// The fields up to disk are the input, the rest is what must come out. unit_request is signed so
// that a negative request can be listed.
struct OpenCase {
  const char* label;
  uint32_t mode;
  int32_t unit_request;
  Disk disk;
  uint32_t access, share, disposition, flags;
  uint32_t unit;
};

// By bits: 1 reads, 2 writes, 4 and 8 give share 1 and 2, 0x100 keeps buffering, 0x200 is
// sequential. 0x10 alone creates new (1), 0x20 alone truncates (5), both create always (2),
// neither opens existing (3), which reading forces. Unbuffered units are the request rounded up to
// sectors, at least one: 1000 becomes 1024. A sector size of 0 or 4096, or a failed query, counts
// as 2048 and drops the unbuffered flag, so 3000 becomes 4096.
const OpenCase kOpenCases[] = {
    {"public open", 0x305, 0, Disk::kReal512, kRead, 1, 3, kNormal | kSeq, 0},
    {"file creation", 0x332, 0, Disk::kReal512, kWrite, 0, 2, kNormal | kSeq, 0},
    {"streaming open", 0x201, 0, Disk::kReal512, kRead, 0, 3, kNormal | kSeq | kNoBuf, 512},
    {"unit raised to sectors", 0x201, 1000, Disk::kReal512, kRead, 0, 3, kNormal | kSeq | kNoBuf, 1024},
    {"unit of one sector", 0x201, 512, Disk::kReal512, kRead, 0, 3, kNormal | kSeq | kNoBuf, 512},
    {"negative unit request", 0x201, -7, Disk::kReal512, kRead, 0, 3, kNormal | kSeq | kNoBuf, 512},
    {"create new", 0x012, 0, Disk::kReal512, kWrite, 0, 1, kNormal | kNoBuf, 512},
    {"truncate existing", 0x022, 0, Disk::kReal512, kWrite, 0, 5, kNormal | kNoBuf, 512},
    {"read forces open existing", 0x331, 0, Disk::kReal512, kRead, 0, 3, kNormal | kSeq, 0},
    {"write without disposition bits", 0x002, 0, Disk::kReal512, kWrite, 0, 3, kNormal | kNoBuf, 512},
    {"buffered keeps the unit request", 0x10E, 77, Disk::kReal512, kWrite, 3, 3, kNormal, 77},
    {"large sectors count as 2048, buffered", 0x201, 0, Disk::kSector4096, kRead, 0, 3, kNormal | kSeq, 2048},
    {"2048-byte sectors stay unbuffered", 0x201, 0, Disk::kSector2048, kRead, 0, 3, kNormal | kSeq | kNoBuf, 2048},
    {"zero sector size", 0x201, 100, Disk::kSector0, kRead, 0, 3, kNormal | kSeq, 2048},
    {"disk query fails", 0x201, 3000, Disk::kFails, kRead, 0, 3, kNormal | kSeq, 4096},
};

class FileOpenTest : public FileLayerTest {
 protected:
  void SetUp() override {
    FileLayerTest::SetUp();
    tree.write("game/data/car.dat", pattern(5000));
  }
  // An override stays until it is replaced, so a kReal512 row has to put the real call back
  // itself, whatever row came before.
  void set_disk(Disk disk) {
    if (disk == Disk::kReal512) {
      override_call("GetDiskFreeSpaceA", nullptr);
      return;
    }
    uint32_t sector = disk == Disk::kSector4096 ? 4096 : disk == Disk::kSector2048 ? 2048 : 0;
    bool ok = disk != Disk::kFails;
    // args points at the call's stacked arguments. Four output addresses follow the root path:
    // sectors per cluster, bytes per sector, free clusters and total clusters. A failing query
    // writes none of them.
    override_call("GetDiskFreeSpaceA", [sector, ok](uint32_t args) -> uint32_t {
      if (!ok) return 0;
      guest_w32(guest_r32(args + 4), 4);
      guest_w32(guest_r32(args + 8), sector);
      guest_w32(guest_r32(args + 12), 10);
      guest_w32(guest_r32(args + 16), 20);
      return 1;
    });
  }
};

TEST_F(FileOpenTest, ModeBitsBecomeTheCreateFileWordsAndTheUnit) {
  for (const OpenCase& t : kOpenCases) {
    SCOPED_TRACE(t.label);
    set_disk(t.disk);
    slot_calls.clear();
    uint32_t h = os_open("data\\car.dat", t.mode, static_cast<uint32_t>(t.unit_request));
    ASSERT_NE(h, 0u);
    auto creates = calls_of("CreateFileA");
    ASSERT_EQ(creates.size(), 1u);
    const auto& a = creates[0].args;
    EXPECT_EQ(guest_string(a[0]), "data\\car.dat");
    EXPECT_EQ(a[1], t.access);
    EXPECT_EQ(a[2], t.share);
    EXPECT_EQ(a[3], 0u);
    EXPECT_EQ(a[4], t.disposition);
    EXPECT_EQ(a[5], t.flags);
    EXPECT_EQ(a[6], 0u);
    uint32_t entry = entry_address(h);
    // The entry keeps the mode as it was given, even where the unbuffered flag was dropped: the
    // 4096-byte row still stores 0x201.
    EXPECT_EQ(guest_r32(entry + kFileEntryMode), t.mode);
    EXPECT_EQ(guest_r32(entry + kFileEntryDrive), 2u);
    EXPECT_EQ(guest_r32(entry + kFileEntryUnit), t.unit);
    // The disk was asked about the file's drive root.
    auto disk = calls_of("GetDiskFreeSpaceA");
    ASSERT_EQ(disk.size(), 1u);
    EXPECT_EQ(guest_string(disk[0].args[0]), "C:\\");
    EXPECT_EQ(run(kFileOsClose, {h}), 1u);
  }
}

TEST_F(FileOpenTest, AFailedCreateFileLeavesTheEntryFreeAndTakesTheWindowsError) {
  guest_w32(kHandleVar, 0x5555);
  EXPECT_EQ(run(kFileOsOpen, {name("missing.dat"), kFileModePublicOpen, 0, kHandleVar}), 0u);
  EXPECT_EQ(guest_r32(kHandleVar), 0u);
  EXPECT_EQ(entries_in_use(), 0);
  EXPECT_EQ(take_os_error->calls.size(), 1u);
  EXPECT_EQ(guest_r32(kErrorWord), kErrorFileNotFound);
  // The entry it had reserved is the first handed out next.
  EXPECT_EQ(os_open("data/car.dat", kFileModePublicOpen), 0xFFFFFFFFu);
}

TEST_F(FileOpenTest, OpenedFilesReadTheirBytesWhicheverCaseTheNameHas) {
  uint32_t h = os_open("C:\\KVR\\DATA\\CAR.DAT", kFileModePublicOpen);
  ASSERT_NE(h, 0u);
  EXPECT_EQ(run(kFileOsRead, {h, kData, 5000}), 5000u);
  EXPECT_TRUE(bytes_at(kData, 5000) == pattern(5000));
}

struct DriveCase {
  const char* name;
  uint32_t index;
  const char* root;
};

TEST_F(FileOpenTest, DriveRootComesFromTheNameOrTheCurrentDirectory) {
  // The index is the upper-cased letter minus 'A', so z gives 25. A digit before the colon is
  // taken the same way: '1' is 49 - 65 = -16, kept as 0xFFFFFFF0. Names without a colon in second
  // place take C from the current directory.
  const DriveCase cases[] = {
      {"d:\\x.dat", 3, "D:\\"},    {"D:x.dat", 3, "D:\\"},   {"z:", 25, "Z:\\"},
      {"data\\car.dat", 2, "C:\\"}, {"x", 2, "C:\\"},         {"a:\\", 0, "A:\\"},
      {"1:\\odd", static_cast<uint32_t>('1' - 'A'), "1:\\"},
  };
  for (const DriveCase& t : cases) {
    SCOPED_TRACE(t.name);
    // The root is three characters and a zero, so it must overwrite all four marker bytes; a
    // missing terminator would show in the string.
    guest_w32(kVars, 0xEEEEEEEE);
    EXPECT_EQ(run(kFileDriveRoot, {name(t.name), kVars}), t.index);
    EXPECT_EQ(guest_string(kVars), t.root);
  }
  EXPECT_TRUE(fatal->calls.empty());
}

TEST_F(FileOpenTest, NoDriveLetterAnywhereIsFatalWithTheDirectoryText) {
  override_call("GetCurrentDirectoryA", [](uint32_t args) -> uint32_t {
    // A network path has no drive letter, and neither has the name, so no source is left.
    guest_string_write(guest_r32(args + 4), "\\\\server\\games");
    return 15;
  });
  fatal_returns = true;
  EXPECT_EQ(run(kFileDriveRoot, {name("data\\car.dat"), kVars}), 0u);
  ASSERT_EQ(fatal->calls.size(), 1u);
  EXPECT_EQ(fatal_args()[0], kFileMsgNoDrive);
  EXPECT_EQ(guest_string(fatal_args()[1]), "\\\\server\\games");
}

TEST_F(FileOpenTest, CurrentDirectoryLengthAndItsFailures) {
  EXPECT_EQ(run(kFileGetCurrentDir, {kData}), 6u);
  EXPECT_EQ(guest_string(kData), "C:\\KVR");
  auto asked = calls_of("GetCurrentDirectoryA");
  ASSERT_EQ(asked.size(), 1u);
  EXPECT_EQ(asked[0].args[0], 511u);
  EXPECT_EQ(asked[0].args[1], kData);
  EXPECT_TRUE(fatal->calls.empty());

  fatal_returns = true;
  // 511 is the longest length accepted, as the check after the loop shows. 0 is the failure answer
  // of Windows, and 512 is the first length too long. fatal_returns lets the routine go on, and it
  // still answers the length it got.
  for (uint32_t length : {0u, 512u, 600u}) {
    override_call("GetCurrentDirectoryA", [length](uint32_t) { return length; });
    fatal->calls.clear();
    EXPECT_EQ(run(kFileGetCurrentDir, {kData}), length);
    ASSERT_EQ(fatal->calls.size(), 1u) << length;
    EXPECT_EQ(fatal_args()[0], kFileMsgBadDirLength);
    EXPECT_EQ(fatal_args()[1], length);
  }
  override_call("GetCurrentDirectoryA", [](uint32_t) { return 511u; });
  fatal->calls.clear();
  EXPECT_EQ(run(kFileGetCurrentDir, {kData}), 511u);
  EXPECT_TRUE(fatal->calls.empty());
}

TEST_F(FileOpenTest, SetCurrentDirectoryIsFatalOnlyWhenItFails) {
  EXPECT_NE(run(kFileSetCurrentDir, {name("C:\\KVR\\DATA")}), 0u);
  EXPECT_TRUE(fatal->calls.empty());
  override_call("SetCurrentDirectoryA", [](uint32_t) { return 0u; });
  // The message gets the address of the name, so it is kept for the comparison.
  uint32_t dir = name("C:\\NOWHERE");
  EXPECT_THROW(run(kFileSetCurrentDir, {dir}), FatalStop);
  ASSERT_EQ(fatal->calls.size(), 1u);
  EXPECT_EQ(fatal_args()[0], kFileMsgSetDirFailed);
  EXPECT_EQ(fatal_args()[1], dir);
}
}  // namespace
