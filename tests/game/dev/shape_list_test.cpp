// The shape list file and the numbered file names, over the real file layer and C run-time
// streams in a temporary game and user folder: the list of a written archive line by line, the
// 00 to 99 then xx numbering, a file that cannot be opened, and the memory manager's low-water
// mark left as it was.
#include <algorithm>
#include <cctype>
#include <cstdio>
#include <string>
#include <vector>

#include "game/lib/gfx/gfx_context.h"
#include "game/lib/gfx/gfx_shape.h"
#include "game/lib/gfx/gfx_text.h"
#include "game/lib/r3d/r3d_raster.h"
#include "tests/game/dev/dev_pages_fixture.h"
#include "tests/kit/data/shape_archive_writer.h"
#include "tests/kit/contract_fake.h"
#include "tests/kit/contracts/font_contracts.h"
#include "tests/kit/contracts/gfx_contracts.h"
#include "tests/kit/contracts/r3d_raster_contracts.h"
#include "tests/kit/file_layer_fixture.h"

namespace {

constexpr uint32_t kListArchive = 0x5800000;
constexpr uint32_t kListTitle = 0x5810000;
constexpr uint32_t kListBlockName = 0x5810100;
constexpr uint32_t kListPattern = 0x5810200;

class ShapeListTest : public FileLayerTest {
 protected:
  void SetUp() override {
    FileLayerTest::SetUp();
    state = devpages::DevPagesState{};
    devpages::install_dev_pages_kit(state);
    install_routines(gfx_shape_routines, gfx_shape_routine_count);
    using devpages::put_text;
    put_text(kShapeListPattern, "SHP??.TXT");
    put_text(kListFileMode, "w");
    put_text(kListMsgCannotOpen, "cannot");
    put_text(kListTitleFormat, "%s\n");
    put_text(kListNameFormat, "F %s\n");
    put_text(kListTextFormat, "[%s]\n");
    put_text(kListEmptyFormat, "<%s>\n");
    put_text(kListBlockFormat, "B %s\n");
    put_text(kListLengthFormat, "L %d\n");
    put_text(kListCountFormat, "C %d\n");
    put_text(kListEntryFormat, "%s %d\n");
    put_text(kListSizeFormat, " %dx%d\n");
    put_text(kListPlaceFormat, " %d,%d %d,%d\n");
    put_text(kListPackedText, "P");
    put_text(kListUnpackedText, "U");
    put_text(kListPackedFormat, " %s\n");
    put_text(kListEndFormat, "E\n");
    put_text(kListTitle, "list of shapes");
    guest_w32(kPagesDumpTitle, kListTitle);
    put_text(kListBlockName, "art.shp");
    guest_w32(kPagesSelectedBlockName, kListBlockName);
    guest_w32(kMemLowWater, 5000);
    state.notice_low_water = 100;
  }

  static shapefile::Image image(const char* name, int16_t w, int16_t h, int16_t k) {
    shapefile::Image img;
    std::copy(name, name + 4, img.name.begin());
    img.width = w;
    img.height = h;
    img.x_pos = k;
    img.y_pos = static_cast<int16_t>(k + 1);
    img.x_centre = static_cast<int16_t>(-k);
    img.y_centre = static_cast<int16_t>(2 * k);
    img.pixels.assign(static_cast<size_t>(w * h), 9);
    return img;
  }

  void place(const std::vector<shapefile::Image>& images) {
    archive = shapefile::archive_bytes(images, "SHPI", true);
    guest_write(kListArchive, archive.data(), static_cast<uint32_t>(archive.size()));
  }

  void dump() {
    cpu.eax = kListArchive;
    cpu.ebx = 0x77;
    cpu.esi = 0x88;
    const uint32_t esp = cpu.esp;
    call(cpu, kDevShapeDump, kKitEntryAddress);
    EXPECT_EQ(cpu.esp, esp);
    EXPECT_EQ(cpu.ebx, 0x77u);
    EXPECT_EQ(cpu.esi, 0x88u);
  }

  std::string free_name(const std::string& pattern) {
    devpages::put_text(kListPattern, pattern);
    cpu.eax = kListPattern;
    call(cpu, kDevFreeFileName, kKitEntryAddress);
    EXPECT_EQ(cpu.eax, 1u);
    return crt_guest_text(kListPattern);
  }

  // The list as the rules make it, lines ending in CR LF (the stream is opened in text mode).
  std::string expected_list(const std::string& file, const std::vector<shapefile::Image>& images) const {
    std::string s = "list of shapes\nF " + file + "\n[]\n<>\nlist of shapes\nB art.shp\nL " +
                    std::to_string(archive.size()) + "\nC " + std::to_string(images.size()) + "\n";
    for (size_t n = 0; n < images.size(); ++n) {
      const shapefile::Image& img = images[n];
      s += std::string(img.name.data(), 4) + " " + std::to_string(shapefile::image_offset(archive, static_cast<uint32_t>(n))) +
           "\n";
      s += " " + std::to_string(img.width) + "x" + std::to_string(img.height) + "\n";
      s += " " + std::to_string(img.x_pos) + "," + std::to_string(img.y_pos) + " " + std::to_string(img.x_centre) + "," +
           std::to_string(img.y_centre) + "\n";
      s += std::string(" ") + (n == 1 ? "P" : "U") + "\n";
    }
    if (!images.empty()) s += "E\n";
    std::string crlf;
    for (char ch : s) crlf += ch == '\n' ? std::string("\r\n") : std::string(1, ch);
    return crlf;
  }

  // Files of the user folder by the game's name for them (the file system keeps them in lower case).
  static std::string host_name(std::string name) {
    for (char& ch : name) ch = static_cast<char>(std::tolower(static_cast<unsigned char>(ch)));
    return name;
  }
  std::string list_file(const std::string& name) const { return read_user_file(host_name(name)); }
  void old_file(const std::string& name, const std::string& bytes) const { write_user_file(host_name(name), bytes); }

  devpages::DevPagesState state;
  std::string archive;
};

struct FreeNameCase {
  const char* name;
  std::vector<int> existing;  // numbers of files already there
  std::string pattern, want;
};

TEST_F(ShapeListTest, NumberedNamesTakeTheFirstFreeNumberThenXx) {
  std::vector<int> all(100);
  for (int i = 0; i < 100; ++i) all[static_cast<size_t>(i)] = i;
  const std::vector<FreeNameCase> cases = {
      {"no file yet", {}, "SHP??.TXT", "SHP00.TXT"},
      {"00 there", {0}, "SHP??.TXT", "SHP01.TXT"},
      {"a gap is taken", {0, 1, 3}, "SHP??.TXT", "SHP02.TXT"},
      {"99 is the last number", std::vector<int>(all.begin(), all.end() - 1), "SHP??.TXT", "SHP99.TXT"},
      {"all 100 there", all, "SHP??.TXT", "SHPxx.TXT"},
      {"the number goes where the ?? stands", {0}, "D??UMP.TXT", "D01UMP.TXT"},
  };
  for (const FreeNameCase& k : cases) {
    SCOPED_TRACE(k.name);
    TearDown();
    SetUp();
    for (int n : k.existing) {
      char number[3];
      std::snprintf(number, sizeof number, "%02d", n);
      std::string file = k.pattern;
      file.replace(file.find("??"), 2, number);
      old_file(file, "x");
    }
    EXPECT_EQ(free_name(k.pattern), k.want);
  }
}

TEST_F(ShapeListTest, APatternWithoutMarksIsLeftAsItIs) { EXPECT_EQ(free_name("PLAIN.TXT"), "PLAIN.TXT"); }

TEST_F(ShapeListTest, TheListHoldsEveryShapeAndKeepsTheLowWaterMark) {
  const std::vector<shapefile::Image> images = {image("AAAA", 6, 4, 3), image("BBBB", 2, 9, -5), image("CCCC", 1, 1, 0)};
  place(images);
  guest_w8(kListArchive + shapefile::image_offset(archive, 1), kFormat8 | kShapePacked);
  dump();
  EXPECT_EQ(list_file("SHP00.TXT"), expected_list("SHP00.TXT", images));
  EXPECT_EQ(state.notices, std::vector<std::string>{"SHP00.TXT"});
  EXPECT_EQ(guest_r32(kMemLowWater), 5000u);
  // The next list goes to the next number.
  dump();
  EXPECT_EQ(list_file("SHP01.TXT"), expected_list("SHP01.TXT", images));
}

TEST_F(ShapeListTest, WithAllHundredNamesTakenTheListGoesToXx) {
  for (int i = 0; i < 100; ++i) {
    char file[24];
    std::snprintf(file, sizeof file, "SHP%02d.TXT", i);
    old_file(file, "old");
  }
  old_file("SHPxx.TXT", "an older list");
  const std::vector<shapefile::Image> images = {image("AAAA", 6, 4, 3)};
  place(images);
  dump();
  EXPECT_EQ(list_file("SHPxx.TXT"), expected_list("SHPxx.TXT", images));
  EXPECT_EQ(list_file("SHP00.TXT"), "old");
}

TEST_F(ShapeListTest, AFileThatCannotBeOpenedIsToldAndNothingWritten) {
  // A folder of the list's name: the search for free names passes over folders, the open fails.
  tree.folder("user/shp00.txt");
  place({image("AAAA", 6, 4, 3)});
  dump();
  EXPECT_EQ(state.notices, (std::vector<std::string>{"SHP00.TXT", "cannot"}));
  EXPECT_EQ(guest_r32(kPagesDumpStream), 0u);
  EXPECT_EQ(guest_r32(kMemLowWater), 5000u);
  EXPECT_FALSE(user_file_exists("shp01.txt"));
}

TEST_F(ShapeListTest, EntriesOutsideTheArchivesLengthAreLeftOut) {
  const std::vector<shapefile::Image> images = {image("AAAA", 6, 4, 3), image("BBBB", 2, 9, -5)};
  place(images);
  guest_w32(kListArchive + 20 + 8, 0xFFFFFF00u);  // the second entry points far away
  dump();
  std::string want = expected_list("SHP00.TXT", {images[0]});
  // The count line still gives the archive's count.
  want.replace(want.find("C 1"), 3, "C 2");
  EXPECT_EQ(list_file("SHP00.TXT"), want);
}

TEST_F(ShapeListTest, PInTheShapePageWritesTheList) {
  const std::vector<shapefile::Image> images = {image("AAAA", 6, 4, 3), image("BBBB", 2, 9, -5)};
  place(images);
  guest_w8(kListArchive + shapefile::image_offset(archive, 1), kFormat8 | kShapePacked);
  // The page's own drawing and texts are not looked at here: the stand-ins draw nothing.
  contract_fake(kGfxRgbToPixelContract, gfx_rgb_to_pixel_answer);
  contract_fake(kRasterFillClipRectContract, raster_fill_clip_rect_answer);
  contract_fake(kRasterFillRectContract, raster_fill_rect_answer);
  for (const RoutineContract* text : {&kFontSetColoursContract, &kFontPrintfAtContract, &kFontDrawCentredContract})
    contract_fake(*text);
  contract_fake(kShapeDrawContract);
  fake_routine(kDevShapeInfo).eax = 1;  // every shape drawable
  state.keys = {'p'};
  cpu.eax = kListArchive;
  cpu.edx = static_cast<uint32_t>(archive.size());
  cpu.ecx = ']';
  call(cpu, kDevShapePage, kKitEntryAddress);
  EXPECT_EQ(list_file("SHP00.TXT"), expected_list("SHP00.TXT", images));
}

}  // namespace
