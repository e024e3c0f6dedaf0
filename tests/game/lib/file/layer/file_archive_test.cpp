// The read-only open with its fallback to a member of the data archive: a real archive file in the
// game folder, a lookup routine of the test's own directory layout at the address the settings
// name, and damaged settings and directories from the player's data.
#include <algorithm>

#include "tests/kit/file_layer_fixture.h"

using namespace file_layer_test;

namespace {
constexpr uint32_t kLookup = 0x4AB100;        // the lookup routine the settings point at
constexpr uint32_t kDirectory = 0x05600000;   // the directory buffer
constexpr uint32_t kMemberSize = 0x05610000;  // the member-size variable
constexpr uint32_t kEntryBytes = 24;          // test layout: 16-byte name, offset, size

struct Member {
  std::string name;
  std::string bytes;
  int64_t offset_override = -1;  // an entry that lies about where its member is
  int64_t size_override = -1;
};

class FileArchiveTest : public FileLayerTest {
 protected:
  void SetUp() override {
    FileLayerTest::SetUp();
    lookup = &fake_routine(kLookup);
    lookup->stack_words = 2;
    lookup->body = [this](GuestCpuState& c) {
      uint32_t dir = arg<0>(c);
      std::string wanted = guest_string(arg<1>(c));
      std::transform(wanted.begin(), wanted.end(), wanted.begin(), ::tolower);
      c.eax = 0;
      for (uint32_t i = 0; i < entry_count; ++i) {
        uint32_t e = dir + i * kEntryBytes;
        if (guest_string(e) == wanted) {
          guest_w32(guest_r32(kArchiveMemberSizeVar), guest_r32(e + 20));
          c.eax = guest_r32(e + 16);
          return;
        }
      }
    };
    configure("data.arc", kLookup);
  }
  void configure(const std::string& archive, uint32_t lookup_address) {
    for (uint32_t i = 0; i < kArchiveNameBytes; ++i) guest_w8(kArchiveName + i, 0);
    guest_string_write(kArchiveName, archive.c_str());
    guest_w32(kArchiveDirectoryBuffer, kDirectory);
    guest_w32(kArchiveLookup, lookup_address);
    guest_w32(kArchiveMemberSizeVar, kMemberSize);
  }
  // Writes the archive: directory, then the members back to back; the directory count is set.
  void build(const std::vector<Member>& members, const std::string& where = "game/data.arc") {
    entry_count = static_cast<uint32_t>(members.size());
    uint32_t dir_bytes = entry_count * kEntryBytes;
    std::string dir, body;
    uint32_t at = dir_bytes;
    for (const Member& m : members) {
      std::string entry(kEntryBytes, '\0');
      std::copy(m.name.begin(), m.name.end(), entry.begin());
      uint32_t offset = m.offset_override >= 0 ? static_cast<uint32_t>(m.offset_override) : at;
      uint32_t size = m.size_override >= 0 ? static_cast<uint32_t>(m.size_override)
                                           : static_cast<uint32_t>(m.bytes.size());
      for (int b = 0; b < 4; ++b) entry[16 + b] = static_cast<char>(offset >> (8 * b));
      for (int b = 0; b < 4; ++b) entry[20 + b] = static_cast<char>(size >> (8 * b));
      dir += entry;
      body += m.bytes;
      at += static_cast<uint32_t>(m.bytes.size());
    }
    tree.write(where, dir + body);
    emu_dir_cache_clear();
    guest_w32(kArchiveDirectoryBytes, dir_bytes);
  }
  uint32_t open_ex(const std::string& file, uint32_t fatal_flag, uint32_t offset_var = kOffsetVar,
                   uint32_t size_var = kSizeVar) {
    for (uint32_t a : {kHandleVar, kOffsetVar, kSizeVar}) guest_w32(a, 0x66666666);
    return run(kFileOpenEx, {name(file), kHandleVar, offset_var, size_var, fatal_flag});
  }
  FakeRoutine* lookup = nullptr;
  uint32_t entry_count = 0;
};

TEST_F(FileArchiveTest, APlainFileIsOpenedAsItselfEvenWhenTheArchiveHoldsTheName) {
  build({{"car.dat", "archived bytes"}});
  tree.write("game/car.dat", "plain file bytes!");
  EXPECT_EQ(open_ex("car.dat", 1), 1u);
  uint32_t h = guest_r32(kHandleVar);
  EXPECT_EQ(h, 0xFFFFFFFFu);
  EXPECT_EQ(guest_r32(kOffsetVar), 0u);
  EXPECT_EQ(guest_r32(kSizeVar), 17u);
  EXPECT_TRUE(lookup->calls.empty());
  EXPECT_EQ(run(kFileRead, {h, kData, 17}), 17u);
  EXPECT_EQ(bytes_at(kData, 17), "plain file bytes!");
  EXPECT_EQ(count_calls("CreateFileA"), 1);
  EXPECT_EQ(guest_r32(entry_address(h) + kFileEntryMode), kFileModePublicOpen);
}

TEST_F(FileArchiveTest, AnEmptyPlainFileOpensWithSizeZero) {
  build({});
  tree.write("game/empty.dat", "");
  EXPECT_EQ(open_ex("empty.dat", 1), 1u);
  EXPECT_NE(guest_r32(kHandleVar), 0u);
  EXPECT_EQ(guest_r32(kSizeVar), 0u);
}

TEST_F(FileArchiveTest, AMemberComesBackAsTheArchiveHandlePositionedAtIt) {
  std::string track = pattern(3000, 5), car = pattern(777, 6);
  build({{"track.dat", track}, {"car.dat", car}, {"empty.dat", ""}});
  EXPECT_EQ(open_ex("CAR.DAT", 1), 777u);
  uint32_t h = guest_r32(kHandleVar);
  ASSERT_NE(h, 0u);
  EXPECT_EQ(guest_r32(kOffsetVar), 72u + 3000u);
  EXPECT_EQ(guest_r32(kSizeVar), 777u);
  // The lookup got the directory buffer (read whole) and the caller's name.
  ASSERT_EQ(lookup->calls.size(), 1u);
  EXPECT_EQ(lookup->calls[0].stack[0], kDirectory);
  EXPECT_EQ(guest_string(lookup->calls[0].stack[1]), "CAR.DAT");
  EXPECT_EQ(guest_string(kDirectory + kEntryBytes), "car.dat");
  // Reading goes on from the member's first byte; seeks count from the archive's start.
  EXPECT_EQ(run(kFileRead, {h, kData, 777}), 777u);
  EXPECT_TRUE(bytes_at(kData, 777) == car);
  EXPECT_EQ(run(kFileSeek, {h, 72 + 10}), 82u);
  EXPECT_EQ(run(kFileRead, {h, kData, 5}), 5u);
  EXPECT_TRUE(bytes_at(kData, 5) == track.substr(10, 5));
  EXPECT_EQ(run(kFileClose, {h}), 1u);
  EXPECT_EQ(entries_in_use(), 0);

  // A member of size 0 at the archive's very end.
  EXPECT_EQ(open_ex("empty.dat", 1), 0u);
  EXPECT_NE(guest_r32(kHandleVar), 0u);
  EXPECT_EQ(guest_r32(kOffsetVar), 72u + 3777u);
  EXPECT_TRUE(fatal->calls.empty());
}

TEST_F(FileArchiveTest, TheMemberSizeIsTheLookupsNotTheArchives) {
  build({{"a.dat", pattern(100)}, {"b.dat", pattern(50, 2)}});
  EXPECT_EQ(open_ex("a.dat", 0), 100u);
  EXPECT_EQ(guest_r32(kSizeVar), 100u);
  EXPECT_EQ(guest_r32(kMemberSize), 100u);
  EXPECT_EQ(open_ex("b.dat", 0, 0, 0), 50u);  // without offset and size variables
  EXPECT_NE(guest_r32(kHandleVar), 0u);
}

TEST_F(FileArchiveTest, ANameTheArchiveDoesNotHoldLeavesNoEntryInUse) {
  build({{"a.dat", "aaaa"}});
  EXPECT_EQ(open_ex("nothing.dat", 0), 0u);
  EXPECT_EQ(guest_r32(kHandleVar), 0u);
  EXPECT_EQ(guest_r32(kOffsetVar), 0u);
  EXPECT_EQ(guest_r32(kSizeVar), 0u);
  EXPECT_EQ(lookup->calls.size(), 1u);
  EXPECT_EQ(entries_in_use(), 0);
  EXPECT_EQ(count_calls("CreateFileA"), 2);
  EXPECT_EQ(count_calls("CloseHandle"), 1);
  EXPECT_TRUE(fatal->calls.empty());

  // With the fatal flag: the name and the error word the failing plain open left.
  EXPECT_THROW(open_ex("nothing.dat", 1), FatalStop);
  ASSERT_EQ(fatal->calls.size(), 1u);
  EXPECT_EQ(fatal_args()[0], kFileMsgNotFound);
  EXPECT_EQ(guest_string(fatal_args()[1]), "nothing.dat");
  EXPECT_EQ(fatal_args()[2], kErrorFileNotFound);
}

TEST_F(FileArchiveTest, WithoutAnArchiveNameOrLookupAMissingFileFailsAsAPlainOpen) {
  build({{"a.dat", "aaaa"}});
  for (int variant = 0; variant < 2; ++variant) {
    SCOPED_TRACE(variant);
    if (variant == 0) configure("", kLookup);
    else configure("data.arc", 0);
    slot_calls.clear();
    EXPECT_EQ(open_ex("a.dat", 0), 0u);
    EXPECT_EQ(guest_r32(kHandleVar), 0u);
    EXPECT_EQ(count_calls("CreateFileA"), 1);
    EXPECT_TRUE(lookup->calls.empty());
  }
  // file_open is the fatal form, file_try_open the quiet one.
  EXPECT_EQ(run(kFileTryOpen, {name("a.dat"), kHandleVar, kOffsetVar, kSizeVar}), 0u);
  EXPECT_TRUE(fatal->calls.empty());
  EXPECT_THROW(run(kFileOpen, {name("a.dat"), kHandleVar, kOffsetVar, kSizeVar}), FatalStop);
  EXPECT_EQ(fatal_args()[0], kFileMsgNotFound);
}

TEST_F(FileArchiveTest, AMissingArchiveCountsAsNotFound) {
  configure("gone.arc", kLookup);
  guest_w32(kArchiveDirectoryBytes, 24);
  EXPECT_EQ(open_ex("a.dat", 0), 0u);
  EXPECT_EQ(guest_r32(kHandleVar), 0u);
  EXPECT_TRUE(lookup->calls.empty());
  EXPECT_EQ(entries_in_use(), 0);
}

// Damaged archive data counts as not found: nothing is read or written outside the archive's own
// bytes and the directory buffer, and no entry stays in use.
TEST_F(FileArchiveTest, DamagedDirectoriesAndEntriesCountAsNotFound) {
  struct Case {
    const char* label;
    std::vector<Member> members;
    int64_t directory_bytes;  // -1: as built
    bool lookup_called;
  };
  const Case cases[] = {
      {"directory larger than the archive", {{"a.dat", "aaaa"}}, 1000, false},
      {"negative directory count", {{"a.dat", "aaaa"}}, -24, false},
      {"directory count of zero", {{"a.dat", "aaaa"}}, 0, false},
      {"member starts beyond the end", {{"a.dat", "aaaa", 5000, -1}}, -1, true},
      {"member runs past the end", {{"a.dat", "aaaa", -1, 5}}, -1, true},
      {"member size negative", {{"a.dat", "aaaa", -1, 0xFFFFFFF0}}, -1, true},
      {"member offset at the wrap", {{"a.dat", "aaaa", 0xFFFFFFFF, 4}}, -1, true},
  };
  for (const Case& t : cases) {
    SCOPED_TRACE(t.label);
    build(t.members);
    if (t.directory_bytes != -1) guest_w32(kArchiveDirectoryBytes, static_cast<uint32_t>(t.directory_bytes));
    lookup->calls.clear();
    std::memset(guest_ptr(kDirectory), 0xEE, 2048);
    EXPECT_EQ(open_ex("a.dat", 0), 0u);
    EXPECT_EQ(guest_r32(kHandleVar), 0u);
    EXPECT_EQ(guest_r32(kSizeVar), 0u);
    EXPECT_EQ(lookup->calls.size(), t.lookup_called ? 1u : 0u);
    EXPECT_EQ(entries_in_use(), 0);
    if (!t.lookup_called) {
      EXPECT_EQ(guest_r8(kDirectory), 0xEE) << "directory buffer touched";
    }
    EXPECT_EQ(guest_r8(kDirectory + t.members.size() * kEntryBytes), 0xEE) << "read past the directory";
  }
}

TEST_F(FileArchiveTest, AnArchiveNameWithoutTerminatorIsNoArchive) {
  build({{"a.dat", "aaaa"}});
  for (uint32_t i = 0; i < kArchiveNameBytes; ++i) guest_w8(kArchiveName + i, 'A');
  EXPECT_EQ(open_ex("a.dat", 0), 0u);
  EXPECT_EQ(count_calls("CreateFileA"), 1);
  EXPECT_TRUE(lookup->calls.empty());
  // The longest name that fits (39 characters and the terminator) is still used.
  std::string long_name(35, 'x');
  long_name += ".arc";
  build({{"a.dat", "aaaa"}}, "game/" + long_name);
  configure(long_name, kLookup);
  EXPECT_EQ(open_ex("a.dat", 0), 4u);
}

TEST_F(FileArchiveTest, ASizeVariableOutsideGuestMemoryCountsAsNotFound) {
  build({{"a.dat", "aaaa"}});
  lookup->body = [](GuestCpuState& c) { c.eax = 24; };  // finds it but leaves the size alone
  guest_w32(kArchiveMemberSizeVar, kGuestMemorySize - 2);
  EXPECT_EQ(open_ex("a.dat", 0), 0u);
  EXPECT_EQ(guest_r32(kHandleVar), 0u);
  EXPECT_EQ(entries_in_use(), 0);
}
}  // namespace
