// The road-edge lamps: finding the image in the track file, composing it, and laying it over the
// bytes the game reads.
#include <cstring>
#include <string>
#include <vector>

#include "enhance/extra_track/extra_track_texture.h"
#include "enhance/extra_track/extra_track_state.h"
#include "host/win32/crc32.h"
#include "tests/enhance/extra_track/extra_track_fam.h"
#include "tests/kit/file_calls_fixture.h"

namespace {
using file_test::LogCapture;
using file_test::TempTree;
using extra_track_test::FamLayout;
using extra_track_test::composed_pixel;
using extra_track_test::file_pixel;
using extra_track_test::lamp_pixels_offset;
using extra_track_test::make_fam;

// The name the game asks for. The lamps are tied to this name, although the file opened on disk is
// TR8_R01.FAM.
constexpr const char* kRoad = "simdata/etrackfm/tr5_001.fam";
constexpr uint32_t kDst = 0x05000000;

// Each test writes a made-up track file, opens it through the lamp code and checks the offset,
// pixels or overlay that result. The race flag is set up front because opening does nothing
// without it.
class ExtraTrackTextureTest : public GuestTest {
 protected:
  void SetUp() override {
    GuestTest::SetUp();
    extra_track_reset();
    extra_track_set_race(true);
  }
  void TearDown() override {
    extra_track_reset();
    GuestTest::TearDown();
  }
  // Each call overwrites the same file, so a path from an earlier call leads to the newest layout.
  std::string fam_path(const FamLayout& layout = {}) {
    tree.write("TR8_R01.FAM", make_fam(layout));
    return tree.text("TR8_R01.FAM");
  }
  TempTree tree{"lamp"};
};

TEST_F(ExtraTrackTextureTest, ComposesTheImageOnce) {
  LogCapture log;
  std::string path = fam_path();
  ASSERT_EQ(extra_track_texture_open(kRoad, path.c_str()), 1);
  // With the default three shapes the image lies at 16 + 24 + 64 = 104 in the archive. The archive
  // starts at 48 and the image header takes 16, so the pixels start at 168.
  EXPECT_EQ(extra_track_texture_offset(), static_cast<int64_t>(lamp_pixels_offset(FamLayout{})));
  const uint8_t* px = extra_track_texture_pixels();
  int lamp_pixels = 0;
  for (uint32_t y = 0; y < kLampImageHeight; ++y) {
    for (uint32_t x = 0; x < kLampImageWidth; ++x) {
      ASSERT_EQ(px[y * kLampImageWidth + x], composed_pixel(x, y)) << "pixel " << x << "," << y;
      // The top 26 rows mirror the rows below them, row 25 taking row 26 and row 0 taking row 51.
      // A pixel that differs from its mirror source therefore belongs to the lamp.
      if (y < 26 && px[y * kLampImageWidth + x] != file_pixel(x, 51 - y)) ++lamp_pixels;
    }
  }
  // A disc of radius 9.8 covers about 300 pixels. The bound is lower because a lamp colour may
  // happen to equal the mirrored pixel and go uncounted.
  EXPECT_GT(lamp_pixels, 250);
  // The colours of the nested discs around (35, 13) and the rim.
  EXPECT_EQ(px[13 * kLampImageWidth + 35], 40);
  // The limits for d2 are 18.49, 28.09 and 38.44, so 25 falls in the second disc and 36 in the
  // third.
  EXPECT_EQ(px[13 * kLampImageWidth + 40], 62);   // d2 = 25
  EXPECT_EQ(px[13 * kLampImageWidth + 41], 24);   // d2 = 36
  EXPECT_EQ(px[14 * kLampImageWidth + 44], 48);   // d1 = 64.25
  // The rim lies between 8.6 squared, 73.96, and 9.8 squared, 96.04. One pixel further right,
  // 100.25 is outside the lamp and shows the mirrored row 37.
  EXPECT_EQ(px[14 * kLampImageWidth + 45], 97);   // d1 = 81.25
  EXPECT_EQ(px[14 * kLampImageWidth + 46], file_pixel(46, 51 - 14));  // d1 = 100.25

  char line[200];
  std::snprintf(line, sizeof line, "race: Rudir Eredivo' road-edge lamps drawn (TR8_R01.FAM 01A0 at %u, crc %08x)",
                lamp_pixels_offset(FamLayout{}), emu_crc32(px, kLampImageBytes));
  EXPECT_EQ(log.count(line), 1) << log.text();

  // Later opens reuse the block without reading the file again.
  fs::remove(tree.root() / "TR8_R01.FAM");
  EXPECT_EQ(extra_track_texture_open(kRoad, path.c_str()), 1);
  EXPECT_EQ(log.count("road-edge lamps drawn"), 1);
}

// The file on disk is valid in all three calls, so each refusal comes from the requested name or
// the race flag. Names are compared with their case.
TEST_F(ExtraTrackTextureTest, OnlyTheRoadFileOfTheRudirEredivoRace) {
  std::string path = fam_path();
  EXPECT_EQ(extra_track_texture_open("simdata/ntrackfm/tr8_r01.fam", path.c_str()), 0);
  EXPECT_EQ(extra_track_texture_open("simdata/etrackfm/TR5_001.FAM", path.c_str()), 0);
  extra_track_set_race(false);
  EXPECT_EQ(extra_track_texture_open(kRoad, path.c_str()), 0);
  EXPECT_EQ(extra_track_texture_offset(), -1) << "nothing tried yet";
}

TEST_F(ExtraTrackTextureTest, OtherLayoutsAreReportedOnce) {
  struct Row {
    const char* name;
    FamLayout layout;
  };
  std::vector<Row> rows;
  // Each row starts from the valid default layout and changes it for a single reason, so a row
  // that still opens points to the one check that did not work.
  auto add = [&](const char* name, auto change) {
    FamLayout l;
    change(l);
    rows.push_back({name, l});
  };
  add("outer tag", [](FamLayout& l) { l.outer_tag = "xwww"; });
  add("outer count 0", [](FamLayout& l) { l.outer_count = 0; });
  add("inner tag", [](FamLayout& l) { l.inner_tag = "SHPI"; });
  add("inner count 0", [](FamLayout& l) { l.inner_count = 0; });
  add("archive tag", [](FamLayout& l) { l.archive_tag = "SHPX"; });
  add("no shapes", [](FamLayout& l) { l.shape_count = 0; });
  // Index 99 is beyond the three shapes, so no directory entry gets the name "01A0".
  add("no 01A0 entry", [](FamLayout& l) { l.lamp_entry = 99; });
  add("01A0 beyond the first 1024", [](FamLayout& l) {
    l.shape_count = 1100;
    l.lamp_entry = 1050;
  });
  add("image type", [](FamLayout& l) { l.image_type = 0x7D; });
  add("width", [](FamLayout& l) { l.width = 72; });
  add("height", [](FamLayout& l) { l.height = 142; });
  add("pixels cut short", [](FamLayout& l) { l.cut_pixels = true; });
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    // The outcome of the first attempt is kept. Without this reset, the later rows would repeat
    // the first row's failure without reading their own file.
    extra_track_texture_reset();
    LogCapture log;
    std::string path = fam_path(row.layout);
    EXPECT_EQ(extra_track_texture_open(kRoad, path.c_str()), 0);
    // -2 marks an attempt that failed, unlike the -1 that stands before any attempt. The second
    // open must answer from it without logging again.
    EXPECT_EQ(extra_track_texture_offset(), -2);
    EXPECT_EQ(extra_track_texture_open(kRoad, path.c_str()), 0);
    EXPECT_EQ(log.count("race: Rudir Eredivo: TR8_R01.FAM has another layout, its road edges stay"), 1);
    // No overlay once it failed.
    guest_write(kDst, "abcdef", 6);
    extra_track_texture_overlay(0, kDst, 100000);
    EXPECT_EQ(std::memcmp(guest_ptr(kDst), "abcdef", 6), 0);
  }
  // A file that cannot be opened.
  extra_track_texture_reset();
  EXPECT_EQ(extra_track_texture_open(kRoad, tree.text("none.fam").c_str()), 0);
  EXPECT_EQ(extra_track_texture_offset(), -2);
}

// Index 1023 is the last of the first 1024 entries. The directory holds 1500, so a large count
// alone must not be refused; the pixels then start at 48 + 12080 + 16 = 12144.
TEST_F(ExtraTrackTextureTest, EntryAmongTheFirst1024IsFound) {
  FamLayout l;
  l.shape_count = 1500;
  l.lamp_entry = 1023;
  ASSERT_EQ(extra_track_texture_open(kRoad, fam_path(l).c_str()), 1);
  EXPECT_EQ(extra_track_texture_offset(), static_cast<int64_t>(lamp_pixels_offset(l)));
}

// Checks how a read's range and the image's range overlap. A read of 30 bytes starting 10 before
// the image keeps its first 10 bytes and gets image bytes 0 to 19 after them.
TEST_F(ExtraTrackTextureTest, OverlayCoversOnlyTheImage) {
  ASSERT_EQ(extra_track_texture_open(kRoad, fam_path().c_str()), 1);
  const int64_t c = extra_track_texture_offset();
  const uint8_t* px = extra_track_texture_pixels();
  struct Row {
    const char* name;
    int64_t position;
    uint32_t count;
    int64_t first;  // first image byte covered (-1: none)
    int64_t last;   // one past the last
  };
  const int64_t n = kLampImageBytes;
  const Row rows[] = {
      {"before the image", 0, 100, -1, -1},
      {"ends just before", c - 50, 50, -1, -1},
      {"starts before, ends inside", c - 10, 30, 0, 20},
      {"inside", c + 100, 200, 100, 300},
      {"starts inside, runs past the end", c + n - 5, 40, n - 5, n},
      {"covers all", c - 3, static_cast<uint32_t>(n + 6), 0, n},
      {"starts at the end", c + n, 10, -1, -1},
      {"empty read", c + 5, 0, -1, -1},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    // The fill runs 16 bytes past the read, so an overlay writing beyond the requested count is
    // caught as well.
    std::memset(guest_ptr(kDst), 0x5A, row.count + 16);
    extra_track_texture_overlay(row.position, kDst, row.count);
    for (uint32_t i = 0; i < row.count + 16; ++i) {
      // Turns a place in the read buffer into a place in the image; it is negative for bytes that
      // lie before the image.
      int64_t image = row.position + i - c;
      bool covered = i < row.count && row.first >= 0 && image >= row.first && image < row.last;
      uint8_t expected = covered ? px[image] : 0x5A;
      ASSERT_EQ(guest_r8(kDst + i), expected) << "byte " << i;
    }
  }
}

}  // namespace
