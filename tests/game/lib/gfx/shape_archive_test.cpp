// Shape archives: loading by name with the default extension, the magic, the reuse of a held
// block, damaged files, and the look-ups by name, list and position.
#include "tests/game/lib/gfx/shape_fixture.h"
#include "tests/kit/captured_log.h"

namespace {

// The array parameter takes exactly five chars, so a name must be four bytes plus the closing
// zero; "CAR\0" fits because its written zero is the fourth byte. The pixel pattern is not cut to
// the format's range: 3 x 2 pixels give 11, 48, 85, 122, 159 and 196.
shapefile::Image image_named(const char (&name)[5], uint8_t format, int16_t w, int16_t h) {
  shapefile::Image im;
  for (int i = 0; i < 4; ++i) im.name[i] = name[i];
  im.format = format;
  im.width = w;
  im.height = h;
  for (int i = 0; i < w * h; ++i) im.pixels.push_back(static_cast<uint32_t>(i * 37 + 11));
  return im;
}

// Three images: two of the same name, and one of a three-letter name with its zero byte.
std::string sample_archive(const char* magic = "SHPI") {
  // The order matters to the tests, which address entries by position. The second ABCD, at
  // position 2, differs in format and size from the first, so a look-up that took it would return
  // another address. CAR stays last because the "file cut" case shortens the archive at its end.
  return shapefile::archive_bytes({image_named("ABCD", 0x7B, 3, 2), image_named("WXYZ", 0x7D, 2, 2),
                                   image_named("ABCD", 0x78, 1, 1), image_named("CAR\0", 0x7A, 5, 3)},
                                  magic);
}

// Adds to the base fixture the one guest variable that the archive loaders need for names without
// a dot, the default extension.
class ShapeArchiveTest : public ShapeTest {
 protected:
  void SetUp() override {
    ShapeTest::SetUp();
    // The guest variable holds a pointer to the string, not its characters, hence text() and a
    // 32-bit write. It follows the base set-up so that nothing done there can replace it.
    guest_w32(kShapeFileExtension, text(".SHP"));
  }
  // The first word of a block's record is the address of its data; the hard loader test checks the
  // same link between its two results.
  uint32_t archive_data(uint32_t record) { return guest_r32(record); }
};

// The dot is looked for in the whole path: ART.D\MENU has one in its directory part alone and
// still gets no extension.
TEST_F(ShapeArchiveTest, LoadAddsTheDefaultExtensionOnlyToNamesWithoutAnyDot) {
  const struct {
    const char* name;
    const char* file;
  } cases[] = {{"ART\\MENU", "ART\\MENU.SHP"}, {"ART.D\\MENU", "ART.D\\MENU"}, {"MENU.FSH", "MENU.FSH"}};
  for (const auto& tc : cases) {
    // The file exists under the expected name alone, so a record comes back just when the routine
    // asked for exactly that name.
    files = {{tc.file, sample_archive()}};
    const uint32_t record = call_routine(kShapeFileLoadSoft, {text(tc.name), 0});
    ASSERT_NE(record, 0u) << tc.name;
    EXPECT_EQ(guest_c_string(loader->calls.back().stack[0]), tc.file);
    EXPECT_EQ(loader->calls.back().stack[2], 0u) << "soft loads pass no fatal flag";
    // The word at offset 8 of an archive is its image count, four for the sample.
    EXPECT_EQ(guest_r32(archive_data(record) + 8), 4u);
  }
}

// One name is loaded through four entries, which differ in what they return: the data address, the
// record, or both in eax and edx. After the first load the block is handed back to the cache
// before each further one, since a load takes it out again.
TEST_F(ShapeArchiveTest, BothMagicsAreAcceptedAndEachLoaderAnswersItsWay) {
  for (const char* magic : {"SHPI", "SHPF"}) {
    files = {{"A.SHP", sample_archive(magic)}};
    // Without this the block of the previous magic could still be held under A.SHP, and the second
    // round would not read its own file.
    blocks.clear();
    const uint32_t name = text("A");
    call_routine(kShapeLoad, {name, 0});
    // Both results are copied at once because the next call overwrites the registers.
    const uint32_t record = cpu.edx, data = cpu.eax;
    ASSERT_NE(record, 0u) << magic;
    EXPECT_EQ(guest_r32(record), data);
    EXPECT_EQ(loader->calls.back().stack[2], 1u) << "shape_load passes the fatal flag";
    // Given back to the cache: every later load takes the block back without reading the file.
    files.clear();
    // The count is compared at the end of the round, so a single file read by any of the three
    // later loads fails the test.
    const size_t reads = loader->calls.size();
    cache_block(record);
    EXPECT_EQ(call_routine(kShapeFileData, {name, 0, 1}), data);
    EXPECT_EQ(cpu.edx, data);
    cache_block(record);
    EXPECT_EQ(call_routine(kShapeFileLoadHard, {name, 0}), record);
    cache_block(record);
    call_routine(kShapeLoadSoft, {name, 0});
    EXPECT_EQ(cpu.eax, data);
    EXPECT_EQ(cpu.edx, record);
    EXPECT_EQ(loader->calls.size(), reads);
  }
}

// The magic is checked when a file is read, not when a held block is reused, so even plain text
// comes back from the hard loader without a fatal stop.
TEST_F(ShapeArchiveTest, AHeldBlockIsReturnedWhateverItHolds) {
  // The block is stored under the full name, because the loader adds .SHP to OLD before it looks
  // for a held block.
  cache_block(new_block("OLD.SHP", "not a shape file"));
  const uint32_t record = call_routine(kShapeFileLoadHard, {text("OLD"), 0});
  EXPECT_EQ(guest_c_string(guest_r32(record)).substr(0, 3), "not");
  EXPECT_TRUE(loader->calls.empty());
}

TEST_F(ShapeArchiveTest, WrongMagicIsFreedWhenSoftAndFatalWhenHard) {
  // Just the four magic bytes change; the directory and images stay valid, so nothing but the
  // magic can cause the refusal.
  files = {{"BAD.SHP", "SHPX" + sample_archive().substr(4)}};
  EXPECT_EQ(call_routine(kShapeFileLoadSoft, {text("BAD"), 0}), 0u);
  EXPECT_EQ(live_blocks(), 0u);
  call_routine(kShapeLoadSoft, {text("BAD"), 0});
  EXPECT_EQ(cpu.eax, 0u);
  EXPECT_EQ(cpu.edx, 0u);
  EXPECT_EQ(call_routine(kShapeFileData, {text("BAD"), 0, 0}), 0u);

  const uint32_t name = text("BAD");
  // Sets how many stack words the fake fatal routine records; it has to cover the whole argument
  // list compared below.
  fatal->stack_words = 5;
  EXPECT_EQ(fatal_message_of([&] { call_routine(kShapeLoad, {name, 0}); }), "diag_fatal");
  const auto& stack = fatal->calls.back().stack;
  // The earlier soft loads left their freed blocks in the list, so the block of the failing hard
  // load is the last one.
  const uint32_t data = blocks.back().data;
  // The fourth word is SHPI as a number with S in the top byte (53 48 49 50 in another order would
  // not match): the magic expected, not the SHPX that was found.
  EXPECT_EQ(stack, (std::vector<uint32_t>{kShapeLoadMsgMagic, name, data, 0x53485049u, name}));
}

TEST_F(ShapeArchiveTest, MissingFileGivesNothingWhenSoft) {
  EXPECT_EQ(call_routine(kShapeFileLoad, {text("NONE"), 0, 0}), 0u);
  call_routine(kShapeLoadSoft, {text("NONE"), 0});
  EXPECT_EQ(cpu.eax, 0u);
  EXPECT_EQ(cpu.edx, 0u);
  // The message comes from the file loader and not from the shape code's own fatal call, and it
  // names the file with the extension already added.
  EXPECT_EQ(fatal_message_of([&] { call_routine(kShapeLoad, {text("NONE"), 0}); }), "no file NONE.SHP");
}

// Each case changes one spot of a valid archive and is loaded hard, then soft. The hard load must
// stop with the message, while the soft load logs the same message, frees its block and returns
// zero.
TEST_F(ShapeArchiveTest, DamagedFilesStopAHardLoadAndGiveNothingToASoftOne) {
  const std::string good = sample_archive();
  const uint32_t first = shapefile::image_offset(good, 0);
  // Takes the string by value, so the good archive stays unchanged for the next case, and writes
  // the value low byte first as the file stores it.
  auto with32 = [](std::string s, size_t at, uint32_t v) {
    for (int i = 0; i < 4; ++i) s[at + i] = static_cast<char>(v >> (8 * i));
    return s;
  };
  auto with16 = [](std::string s, size_t at, uint16_t v) {
    s[at] = static_cast<char>(v);
    s[at + 1] = static_cast<char>(v >> 8);
    return s;
  };
  // The palette sits behind an unrelated block of kind 0x11, so the check has to follow the chain
  // to reach it.
  shapefile::Image paletted = image_named("PALS", 0x7B, 2, 2);
  paletted.attached.push_back({0x11, {1, 2, 3, 4}});
  paletted.attached.push_back(shapefile::palette_block(shapefile::kPalette8bit, {}));
  const std::string with_palette = shapefile::archive_bytes({paletted});
  // The palette block ends the file: a 16-byte header and 256 entries of 3 bytes, so it starts 784
  // bytes before the end.
  const uint32_t pal_at = static_cast<uint32_t>(with_palette.size()) - 16 - 768;
  // Signed, because the "chain loop" case needs the negative distance from the palette back to the
  // image.
  const int32_t image_at = static_cast<int32_t>(shapefile::image_offset(with_palette, 0));
  // Offset 28 is the offset word of entry 1 (16 for the header, 8 for entry 0, 4 for the name);
  // pointing it 8 bytes before the end leaves no room for a 16-byte image header. In an image,
  // width is at 4 and height at 6. A block's first word holds its kind in the low byte and a
  // signed 24-bit distance to the next block above it, so 0x100000 leads 1 MiB ahead and 0xF00000
  // 1 MiB back.
  const struct {
    const char* what;
    std::string bytes;
    const char* damage;
  } cases[] = {
      {"count past the end", with32(good, 8, 1000), "count larger than the directory"},
      {"huge count", with32(good, 8, 0x7FFFFFFF), "count larger than the directory"},
      {"negative count", with32(good, 8, 0xFFFFFFFF), "negative count"},
      {"most negative count", with32(good, 8, 0x80000000), "negative count"},
      {"entry offset", with32(good, 16 + 8 + 4, static_cast<uint32_t>(good.size()) - 8), "entry offset outside the file"},
      {"image height", with16(good, first + 6, 300), "image size outside the file"},
      {"negative width", with16(good, first + 4, 0xFFFF), "image size outside the file"},
      // (The last image is 5 x 3 pixels of 4 bits: its 15 nibbles take 8 bytes of the 12 written.)
      {"file cut", good.substr(0, good.size() - 5), "image size outside the file"},
      {"palette cut", with_palette.substr(0, with_palette.size() - 1), "palette outside the file"},
      {"chain outside", with32(with_palette, pal_at, (0x100000u << 8) | 0x24), "attached block outside the file"},
      {"chain before the file", with32(with_palette, pal_at, (0xF00000u << 8) | 0x24), "attached block outside the file"},
      {"chain loop", with32(with_palette, pal_at, (static_cast<uint32_t>(image_at - static_cast<int32_t>(pal_at)) << 8) | 0x24),
       "attached blocks without end"},
  };
  for (const auto& tc : cases) {
    const std::string& bytes = tc.bytes;
    const std::string message = std::string("gfx: shape file \"DMG.SHP\" is damaged: ") + tc.damage;
    files = {{"DMG.SHP", bytes}};
    blocks.clear();
    CapturedLog log;
    EXPECT_EQ(fatal_message_of([&] { call_routine(kShapeFileLoadHard, {text("DMG"), 0}); }), message) << tc.what;
    // The block of the stopped hard load is dropped so that the soft load reads the file itself
    // and live_blocks() counts its blocks alone.
    blocks.clear();
    {
      CapturedLog soft_log;
      EXPECT_EQ(call_routine(kShapeFileLoadSoft, {text("DMG"), 0}), 0u) << tc.what;
      EXPECT_EQ(live_blocks(), 0u) << tc.what;
      // Counted before the second soft load, so exactly one message per load is required.
      EXPECT_EQ(soft_log.count(message), 1) << tc.what;
      call_routine(kShapeLoadSoft, {text("DMG"), 0});
      EXPECT_EQ(cpu.eax, 0u) << tc.what;
      EXPECT_EQ(cpu.edx, 0u) << tc.what;
    }
  }
  // The sound files of every format pass.
  std::vector<shapefile::Image> all;
  for (uint8_t code : {0x7A, 0x7B, 0x7E, 0x78, 0x7F, 0x7D, 0x6B, 0x6A}) all.push_back(image_named("IMGS", code, 7, 3));
  all.push_back(paletted);
  files = {{"ALL.SHP", shapefile::archive_bytes(all)}};
  EXPECT_NE(call_routine(kShapeFileLoadHard, {text("ALL"), 0}), 0u);
}

TEST_F(ShapeArchiveTest, AnOddWidthFourBitImageTakesWholeByteRows) {
  // 7 x 3 pixels of 4 bits: each row is rounded up to 4 bytes, 12 in all, as the drawer and the
  // converter read them.
  const std::string whole = shapefile::archive_bytes({image_named("ODD4", 0x7A, 7, 3)});
  // Pixels start after the 16-byte image header.
  const size_t pixels = shapefile::image_offset(whole, 0) + 16;
  struct Case {
    size_t keep;
    bool taken;
  };
  // Twenty-one nibbles packed without row ends would fit in 11 bytes, so the 11-byte case tells
  // row rounding from a plain total: it must be refused.
  for (const Case& k : {Case{pixels + 12, true}, Case{pixels + 11, false}, Case{pixels + 10, false}}) {
    SCOPED_TRACE(k.keep - pixels);
    files = {{"ODD.SHP", whole.substr(0, k.keep)}};
    blocks.clear();
    CapturedLog log;
    EXPECT_EQ(call_routine(kShapeFileLoadSoft, {text("ODD"), 0}) != 0, k.taken);
    EXPECT_EQ(log.count("image size outside the file"), k.taken ? 0 : 1);
  }
}

// ABCD occurs twice and must give entry 0. "CAR\0" and "CAR " differ in the fourth byte alone, so
// a comparison that stopped at the zero byte would confuse them.
TEST_F(ShapeArchiveTest, FindComparesAllFourBytesAndTakesTheFirstMatch) {
  const uint32_t archive = archive_data(new_block("S", sample_archive()));
  const struct {
    const char* name;  // four bytes
    int entry;         // -1: missing
  } cases[] = {{"ABCD", 0}, {"WXYZ", 1}, {"CAR\0", 3}, {"CAR ", -1}, {"abcd", -1}, {"ABCE", -1}};
  for (const auto& tc : cases) {
    const uint32_t name = scratch(8);
    guest_write(name, tc.name, 4);
    guest_w32(name + 4, 0x44434241);  // what follows the name is not read
    // An entry is 8 bytes, name then offset, after the 16-byte header, and the offset counts from
    // the archive's start. For entry 3 it is read at 16 + 24 + 4 = 44.
    const uint32_t want = tc.entry < 0 ? 0 : archive + guest_r32(archive + 16 + 8 * tc.entry + 4);
    EXPECT_EQ(call_routine(kShapeFindOrNull, {archive, name}), want) << tc.name;
    if (tc.entry >= 0) {
      EXPECT_EQ(call_routine(kShapeFind, {archive, name}), want) << tc.name;
    } else {
      fatal->stack_words = 2;
      EXPECT_EQ(fatal_message_of([&] { call_routine(kShapeFind, {archive, name}); }), "diag_fatal");
      EXPECT_EQ(fatal->calls.back().stack, (std::vector<uint32_t>{kShapeFindMsgMissing, name})) << tc.name;
    }
  }
  // The count is signed for the search: -1 means no entries, not four billion. kShapeCount hands
  // the stored word back unchanged.
  for (int32_t count : {0, -1}) {
    guest_w32(archive + 8, static_cast<uint32_t>(count));
    EXPECT_EQ(call_routine(kShapeFindOrNull, {archive, text("ABCD")}), 0u);
    EXPECT_EQ(call_routine(kShapeCount, {archive}), static_cast<uint32_t>(count));
  }
}

TEST_F(ShapeArchiveTest, ListLookUpsFillOneWordPerName) {
  const uint32_t archive = archive_data(new_block("S", sample_archive()));
  // Offsets 20 and 28 are the offset words of entries 0 and 1.
  const uint32_t abcd = archive + guest_r32(archive + 20), wxyz = archive + guest_r32(archive + 28);
  const uint32_t out = scratch(64);
  // The marker shows which words a call wrote, so both a skipped word and one written past the
  // list are noticed.
  for (uint32_t i = 0; i < 16; ++i) guest_w32(out + 4 * i, 0xEEEEEEEE);
  // Names stand four characters apiece without separators, in another order than in the archive,
  // and the zero byte ends the list. A missing name stores zero and the search goes on.
  call_routine(kShapeFindListOrNull, {archive, text("WXYZNONEABCD"), out});
  EXPECT_EQ(guest_r32(out), wxyz);
  EXPECT_EQ(guest_r32(out + 4), 0u);
  EXPECT_EQ(guest_r32(out + 8), abcd);
  EXPECT_EQ(guest_r32(out + 12), 0xEEEEEEEEu);
  call_routine(kShapeFindList, {archive, text("ABCDWXYZ"), out + 16});
  EXPECT_EQ(guest_r32(out + 16), abcd);
  EXPECT_EQ(guest_r32(out + 20), wxyz);
  call_routine(kShapeFindList, {archive, text(""), out + 32});
  EXPECT_EQ(guest_r32(out + 32), 0xEEEEEEEEu);
  EXPECT_EQ(fatal_message_of([&] { call_routine(kShapeFindList, {archive, text("ABCDNONE"), out + 40}); }),
            "diag_fatal");
  // Words are stored as the names are found, so the one before the missing name is already filled
  // when the fatal call comes.
  EXPECT_EQ(guest_r32(out + 40), abcd);
}

TEST_F(ShapeArchiveTest, PositionAccessorsCompareUnsigned) {
  const uint32_t archive = archive_data(new_block("S", sample_archive()));
  const uint32_t out = scratch(4);
  // As signed numbers the last two positions are negative and would pass a plain "below 4" test;
  // they must be refused like 4 itself.
  for (uint32_t n : {0u, 3u, 4u, 0xFFFFFFFFu, 0x80000000u}) {
    const bool in = n < 4;
    EXPECT_EQ(call_routine(kShapeGet, {archive, n}), in ? archive + guest_r32(archive + 16 + 8 * n + 4) : 0u) << n;
    // The routine leaves the image count in ecx, whether or not the position was valid.
    EXPECT_EQ(cpu.ecx, 4u);
    // Reset on each round, so that the zero stored for a bad position is seen as a write.
    guest_w32(out, 0x12345678);
    const uint32_t name = in ? guest_r32(archive + 16 + 8 * n) : 0u;
    EXPECT_EQ(call_routine(kShapeGetName, {archive, n, out}), name) << n;
    EXPECT_EQ(guest_r32(out), name) << n;
  }
  EXPECT_EQ(call_routine(kShapeCount, {archive}), 4u);
}

}  // namespace
