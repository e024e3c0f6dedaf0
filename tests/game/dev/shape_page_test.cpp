// The shape and bitmap pages over stand-in archives from the shape file writer: the summary and
// the "!" entries on the real debug text screen, the order of shapes both ways, the pictures on a
// fenced target (real shape drawer) against a reference placement, the undrawable prompt, and
// blocks that are no archive, whose directory points anywhere.
#include <algorithm>
#include <string>
#include <utility>
#include <vector>

#include "game/lib/gfx/gfx_rows.h"
#include "game/lib/gfx/gfx_shape.h"
#include "game/lib/gfx/gfx_text.h"
#include "game/lib/r3d/r3d_raster.h"
#include "tests/game/dev/dev_pages_fixture.h"
#include "tests/game/dev/shape_page_fixture.h"

namespace {
using devpages::Bytes;
using shapefile::Image;

TEST_F(ShapePageTest, AllBangArchiveShowsOnlyTheSummary) {
  place({bang("!ab1"), bang("!ab2"), bang("!ab3")});
  run(']');
  EXPECT_EQ(text_lines(), (std::vector<std::string>{"S 3 0 3 3", "N"}));
  EXPECT_TRUE(state.snapshots.empty());  // no key was read
  EXPECT_TRUE(names_shown.empty());
  devpages::expect_picture(target, initial, "untouched");
}

struct StepCase {
  const char* name;
  uint32_t opening;
  std::vector<uint32_t> keys;
  std::vector<std::string> shown;  // names printed on the screen, in order
};

TEST_F(ShapePageTest, StepsThroughTheShapesBothWaysPassingOverBangEntries) {
  const uint32_t Left = kPagesKeyLeft, Right = kPagesKeyRight;
  const std::vector<StepCase> cases = {
      {"opened with ] starts at the first", ']', {}, {"AAAA"}},
      {"Right steps on and over the ! entry, wrapping at the end", ']', {Right, Right, Right},
       {"AAAA", "BBBB", "!xyz", "CCCC", "AAAA"}},
      {"S and ] step on as Right does", 0, {'s', ']'}, {"AAAA", "BBBB", "!xyz", "CCCC"}},
      {"opened with Left starts at the last", Left, {}, {"CCCC"}},
      {"Left steps back over the ! entry and wraps at the start", Left, {Left, Left, Left},
       {"CCCC", "!xyz", "BBBB", "AAAA", "CCCC"}},
      {"opened with [ steps back as Left", '[', {'['}, {"CCCC", "!xyz", "BBBB"}},
      {"a key that is no step redraws the same shape", ']', {'q', kPagesKeyUp}, {"AAAA", "AAAA", "AAAA"}},
  };
  for (const StepCase& k : cases) {
    SCOPED_TRACE(k.name);
    fresh();
    place({shape("AAAA", 6, 4, 1), shape("BBBB", 5, 3, 2), bang("!xyz"), shape("CCCC", 4, 4, 3)});
    run(k.opening, k.keys);
    EXPECT_EQ(names_shown, k.shown);
  }
}

TEST_F(ShapePageTest, SummaryAndBangReportsOnTheTextScreen) {
  Image packed = shape("PPPP", 4, 2, 9);
  place({shape("AAAA", 6, 4, 1), bang("!xyz"), packed});
  guest_w8(kArchive + shapefile::image_offset(archive, 2), kFormat8 | kShapePacked);
  run(']', {kPagesKeyRight, kPagesKeyRight});
  const std::vector<std::string> lines = text_lines();
  ASSERT_GE(lines.size(), 13u);
  EXPECT_EQ(lines[0], "S 3 1 2 1");
  // The first shape's header report, then the "!" entry's two lines on the way to the packed one.
  EXPECT_EQ(lines[1], "AAAA");
  EXPECT_EQ(lines[2], "6x4 8");
  EXPECT_EQ(lines[3], "at 11,12");
  EXPECT_EQ(lines[4], "c 3,-2");
  EXPECT_EQ(lines[5], "raw");
  EXPECT_EQ(lines[6], "! 7 -8");
  EXPECT_EQ(lines[7], "skip");
  EXPECT_EQ(lines[8], "PPPP");
  EXPECT_EQ(lines[12], "packed");
}

struct PictureCase {
  const char* name;
  int16_t width, height;
  int32_t x, y;  // where the reference places it: (320 - w) / 2, (200 - h) / 2 rounded toward zero
};

TEST_F(ShapePageTest, ShapesAreDrawnInTheMiddleOfTheTarget) {
  const std::vector<PictureCase> cases = {
      {"even sizes", 10, 6, 155, 97},
      {"odd sizes", 11, 7, 154, 96},
      {"wider than the target, rounded toward zero and clipped", 331, 3, -5, 98},
      {"taller than the target", 4, 203, 158, -1},
  };
  for (const PictureCase& k : cases) {
    SCOPED_TRACE(k.name);
    fresh();
    const Image img = shape("AAAA", k.width, k.height, 40);
    place({img});
    std::vector<Bytes> pictures;
    state.on_read = [&] { pictures.push_back(target.picture()); };
    run(']');
    ASSERT_EQ(pictures.size(), 1u);
    devpages::expect_picture_of(target, pictures[0], with_image(initial, img, k.x, k.y), k.name);
  }
}

TEST_F(ShapePageTest, CClearsTheTargetBlack) {
  place({shape("AAAA", 10, 6, 40)});
  std::vector<Bytes> pictures;
  state.on_read = [&] { pictures.push_back(target.picture()); };
  run(']', {'c'});
  ASSERT_EQ(pictures.size(), 2u);
  // The page clears, then draws the same shape again before it waits for the next key.
  devpages::expect_picture_of(target, pictures[1], with_image(cleared(initial, black()), shape("AAAA", 10, 6, 40), 155, 97),
                              "cleared");
}

struct UndrawableCase {
  const char* name;
  int16_t width, height;
  uint32_t answer;
  bool drawn;
};

TEST_F(ShapePageTest, AnUndrawableShapeAsksAndIsDrawnOnlyOnY) {
  const std::vector<UndrawableCase> cases = {
      {"too wide, answer n", 1281, 1, 'n', false},
      {"too wide, answer y", 1281, 1, 'y', true},
      {"too tall, answer Esc", 1, 801, kPagesKeyEsc, false},
      {"four times the size is still drawable", 1280, 1, 0, true},
  };
  for (const UndrawableCase& k : cases) {
    SCOPED_TRACE(k.name);
    fresh();
    const Image img = shape("WIDE", k.width, k.height, 50);
    place({img});
    std::vector<Bytes> pictures;
    state.on_read = [&] { pictures.push_back(target.picture()); };
    run(']', k.answer != 0 ? std::vector<uint32_t>{k.answer} : std::vector<uint32_t>{});
    const bool asked = k.answer != 0;
    EXPECT_EQ(centred_texts, asked ? std::vector<uint32_t>{kInfoMsgUndrawable} : std::vector<uint32_t>{});
    const std::vector<std::string> lines = text_lines();
    const bool reported = std::find(lines.begin(), lines.end(), "no") != lines.end();
    EXPECT_EQ(reported, !k.drawn);
    const Bytes last = pictures.back();
    const int32_t x = (320 - k.width) / 2, y = (200 - k.height) / 2;
    const Bytes base = asked ? cleared(initial, black()) : initial;
    devpages::expect_picture_of(target, last, k.drawn ? with_image(base, img, x, y) : cleared(initial, black()), k.name);
  }
}

TEST_F(ShapePageTest, ADoubtfulArchiveGoesOnOnlyWithY) {
  place({shape("AAAA", 6, 4, 1)});
  guest_w32(kArchive + 4, 0);  // no length
  run(']', {'x'});
  EXPECT_EQ(centred_texts, std::vector<uint32_t>{kShapeMsgDoubtful});
  EXPECT_TRUE(names_shown.empty());
  fresh();
  place({shape("AAAA", 6, 4, 1)});
  guest_w32(kArchive + 4, 0);
  run(']', {'Y'});
  EXPECT_EQ(centred_texts, std::vector<uint32_t>{kShapeMsgDoubtful});
  EXPECT_EQ(names_shown, std::vector<std::string>{"AAAA"});
}

// A block that is no archive: its count and directory are whatever its bytes hold.
struct JunkCase {
  const char* name;
  uint32_t count;
  std::vector<std::pair<std::string, uint32_t>> directory;  // name, offset
  std::vector<uint32_t> keys;
  std::vector<std::string> shown;
  std::string summary;
};

TEST_F(ShapePageTest, ABlockThatIsNoArchiveIsSkippedSafely) {
  const std::vector<JunkCase> cases = {
      {"every offset points outside the block", 3,
       {{"ab01", 0x7FFFFFF0}, {"ab02", 0xFFFFFF00}, {"ab03", 0x10000000}},
       {kPagesKeyRight},
       {},
       "S 3 0 0 0"},
      {"a header that runs past the end is skipped", 3,
       {{"ab01", 0xFFFFFFF8}, {"ab02", 40}, {"ab03", 121}},
       {kPagesKeyRight},
       {"ab02", "ab02"},
       "S 3 0 1 0"},
      {"a count far past the block stops at the block's end", 0x7FFFFFFF,
       {{"ab01", 130}, {"ab02", 40}, {"ab03", 0x0F000000}},
       {'Y', kPagesKeyRight},
       {"ab02", "ab02"},
       "S 2147483647 0 1 0"},
      {"a directory slot past the block is not read", 20,
       {{"ab01", 40}},
       {kPagesKeyRight},
       {"ab01", "ab01"},
       "S 20 0 1 0"},
  };
  for (const JunkCase& k : cases) {
    SCOPED_TRACE(k.name);
    fresh();
    // 136 bytes: the header, up to 14 directory slots, and a small 8-bit image at offset 40.
    constexpr uint32_t kSize = 136;
    for (uint32_t i = 0; i < kSize; ++i) guest_w8(kArchive + i, static_cast<uint8_t>(i * 13 + 1));
    guest_w32(kArchive + 4, 0x4000);
    guest_w32(kArchive + 8, k.count);
    for (size_t n = 0; n < k.directory.size(); ++n) {
      guest_write(kArchive + 16 + 8 * static_cast<uint32_t>(n), k.directory[n].first.data(), 4);
      guest_w32(kArchive + 20 + 8 * static_cast<uint32_t>(n), k.directory[n].second);
    }
    const std::vector<uint8_t> header = shapefile::image_bytes(shape("xxxx", 2, 2, 70));
    guest_write(kArchive + 40, header.data(), static_cast<uint32_t>(header.size()));
    block_size = kSize;
    run(']', k.keys);
    EXPECT_EQ(text_lines().at(0), k.summary);
    EXPECT_EQ(names_shown, k.shown);
  }
}

TEST_F(ShapePageTest, OtherKeysOfThePage) {
  place({shape("AAAA", 6, 4, 1)});
  run(']', {'m', '/', 'S', 'q', kPagesKeyF1, 'x'});
  // M cleared the text screen; both help keys opened the help in text-screen mode.
  EXPECT_EQ(state.help_modes, (std::vector<uint32_t>{1, 1}));
  EXPECT_EQ(names_shown.size(), 4u);
}

TEST_F(ShapePageTest, TheBitmapPageShowsAnUnpackedImage) {
  const Image img = shape("bmpi", 12, 5, 90);
  const std::vector<uint8_t> bytes = shapefile::image_bytes(img);
  constexpr uint32_t kImage = 0x5A00000, kBitmap = 0x5A10000;
  guest_write(kImage, bytes.data(), static_cast<uint32_t>(bytes.size()));
  guest_w32(kBitmap + kBmpImage, kImage);
  std::vector<Bytes> pictures;
  state.on_read = [&] { pictures.push_back(target.picture()); };
  cpu.ebx = 0x1234;
  cpu.ecx = 0x5678;
  cpu.eax = kBitmap;
  cpu.edx = 1;
  call(cpu, kDevBitmapPage, kKitEntryAddress);
  EXPECT_EQ(cpu.eax, 1u);
  EXPECT_EQ(cpu.ebx, 0x1234u);
  EXPECT_EQ(cpu.ecx, 0x5678u);
  ASSERT_EQ(pictures.size(), 1u);
  devpages::expect_picture_of(target, pictures[0], with_image(cleared(initial, black()), img, 154, 97), "bitmap");

  // Packed: reported, not drawn; an image outside guest memory: nothing read, nothing drawn.
  fresh();
  guest_write(kImage, bytes.data(), static_cast<uint32_t>(bytes.size()));
  guest_w8(kImage, kFormat8 | kShapePacked);
  guest_w32(kBitmap + kBmpImage, kImage);
  pictures.clear();
  state.on_read = [&] { pictures.push_back(target.picture()); };
  cpu.eax = kBitmap;
  call(cpu, kDevBitmapPage, kKitEntryAddress);
  EXPECT_EQ(cpu.eax, 1u);
  ASSERT_EQ(pictures.size(), 1u);
  devpages::expect_picture_of(target, pictures[0], cleared(initial, black()), "packed bitmap");
  fresh();
  guest_w32(kBitmap + kBmpImage, 0xFFFFFFF8u);
  cpu.eax = kBitmap;
  call(cpu, kDevBitmapPage, kKitEntryAddress);
  EXPECT_EQ(cpu.eax, 0u);
  EXPECT_TRUE(state.snapshots.empty());
}

TEST_F(ShapePageTest, ArchiveFieldsOfARecord) {
  constexpr uint32_t kRecord = 0x5B00000, kOut = 0x5B10000;
  place({shape("AAAA", 6, 4, 1), shape("BBBB", 6, 4, 1)});
  guest_w32(kRecord + 4, kArchive);
  cpu.eax = kRecord;
  cpu.edx = kOut;
  cpu.ebx = kOut + 4;
  cpu.ecx = kOut + 8;
  cpu.esi = 0x99;
  push(cpu, kOut + 12);
  const uint32_t esp = cpu.esp;
  call(cpu, kDevArchiveFields, kKitEntryAddress);
  EXPECT_EQ(cpu.esp, esp + 4);  // its stack argument removed
  EXPECT_EQ(cpu.eax, kOut + 12);
  EXPECT_EQ(cpu.edx, kOut);
  EXPECT_EQ(cpu.esi, 0x99u);
  EXPECT_EQ(guest_r32(kOut), kArchive);
  EXPECT_EQ(guest_r32(kOut + 4), 2u);
  EXPECT_EQ(guest_r32(kOut + 8), kRecord + 16);
  EXPECT_EQ(guest_r32(kOut + 12), kRecord + 20);
}

}  // namespace
