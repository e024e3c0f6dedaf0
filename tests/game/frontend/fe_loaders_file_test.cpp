// The front-end loaders over the real file layer and loaders in a temporary game folder.
#include "game/flow/flow_config.h"
#include "game/frontend/fe_loaders.h"
#include "game/frontend/fe_palette.h"
#include "game/lib/gfx/gfx_shape.h"
#include "tests/game/lib/file/load/file_load_fixture.h"
#include "tests/kit/contract_fake.h"
#include "tests/kit/contracts/gfx_contracts.h"

using namespace file_layer_test;
using namespace file_load_test;

namespace {
// Runs the front-end loaders against a temporary game folder, calling them by guest address. SetUp
// puts the loaders and the real formatter in the dispatch table, then writes the guest strings a
// path is formed from. A test writes a host file, calls a loader with a bare name and compares the
// guest bytes at the returned address. For shape files the archive loader is faked, so that test
// checks the path and the passed-back result.
class FeLoadersFileTest : public FileLoadTest {
 protected:
  void SetUp() override {
    FileLoadTest::SetUp();
    install_routines(fe_palette_routines, fe_palette_routine_count);
    dispatch_table_set(kRtSprintf, rt_sprintf);
    guest_string_write(kFePathFormat, "%s%s");
    // The format adds no separator, so the folder must end in one: this entry and "menu.dat" give
    // gamedata\fe\menu.dat.
    guest_string_write(path_entry(5), "gamedata\\fe\\");
  }
};
}  // namespace

TEST_F(FeLoadersFileTest, LoadFileReadsTheNameFromTheFrontEndFolder) {
  const std::string content = pattern(3000, 5);
  file("gamedata/fe/menu.dat", content);
  const uint32_t data = run_regs(kFeLoadFile, name("menu.dat"));
  ASSERT_FALSE(blocks.empty());
  EXPECT_EQ(data, blocks.back().data);
  EXPECT_TRUE(bytes_at(data, 3000) == content);
  ASSERT_EQ(alloc->calls.size(), 1u);
  EXPECT_EQ(alloc->calls[0].stack[2], 0x20u) << "the loader's flags";
  EXPECT_TRUE(guards_intact());
}

TEST_F(FeLoadersFileTest, AMissingFileStopsButTheTryLoaderAnswers0) {
  const std::string message = fatal_message_of([&] { run_regs(kFeLoadFile, name("absent.dat")); });
  EXPECT_FALSE(message.empty());
  EXPECT_EQ(run_regs(kFeTryLoadPackedFile, name("absent.dat")), 0u);
}

TEST_F(FeLoadersFileTest, TryLoadPackedUnpacksAPackedFileAndLoadsAPlainOne) {
  // Both files stand for the same 5300 bytes, so one comparison serves the packed and the plain
  // case.
  const std::string content = pattern(5000, 9) + std::string(300, 'x');
  file("gamedata/fe/packed.dat", pack(content));
  file("gamedata/fe/plain.dat", content);
  for (const char* n : {"packed.dat", "plain.dat"}) {
    SCOPED_TRACE(n);
    const uint32_t data = run_regs(kFeTryLoadPackedFile, name(n));
    ASSERT_NE(data, 0u);
    EXPECT_TRUE(bytes_at(data, static_cast<uint32_t>(content.size())) == content);
  }
  EXPECT_EQ(overtaken, 0);
  EXPECT_TRUE(guards_intact());
}

TEST_F(FeLoadersFileTest, ShapeFileLoaderGetsTheFolderedPath) {
  std::string seen;
  // The fake takes the place of the archive loader, so no title.fsh has to exist in the folder.
  contract_fake(kShapeLoadContract, [&](GuestCpuState& c) {
    seen = guest_string(arg<0>(c));
    c.eax = 0x5600000;  // the archive
    c.edx = 0x77;       // its block record
  });
  EXPECT_EQ(run_regs(kFeLoadShapeFile, name("title.fsh")), 0x5600000u);
  EXPECT_EQ(seen, "gamedata\\fe\\title.fsh");
}

TEST_F(FeLoadersFileTest, APathLongerThanTheBufferIsFormedWhole) {
  // 70 + 30 characters: more than the loaders' 80 bytes.
  const std::string folder = std::string(60, 'f');
  // The folder is 9 + 60 + 1 characters and the name 26 + 4, which makes a path of 100 before its
  // terminator.
  const std::string n = std::string(26, 'n') + ".dat";
  guest_string_write(path_entry(5), ("gamedata\\" + folder + "\\").c_str());
  file("gamedata/" + folder + "/" + n, "content");
  const uint32_t data = run_regs(kFeLoadFile, name(n));
  EXPECT_TRUE(bytes_at(data, 7) == "content");
}
