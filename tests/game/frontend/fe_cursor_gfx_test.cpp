// The menu cursor drawn by the graphics library's own shape routines on an 8-bit screen target:
// the background saved under it comes back byte for byte after moves and the erase.
#include <sstream>

#include "tests/game/frontend/fe_sound_fixture.h"
#include "tests/kit/contracts/bitmap_format_contracts.h"
#include "tests/kit/contracts/gfx_contracts.h"
#include "tests/game/lib/gfx/shape_fixture.h"
#include "tests/kit/contracts/file_load_contracts.h"
#include "tests/kit/contracts/thread_contracts.h"

namespace {

constexpr uint32_t kFeGfxScreen = 0x3800000;
constexpr uint32_t kFeGfxRows = 0x3A00000;
constexpr uint32_t kFeGfxColumns = 0x3A10000;
constexpr int32_t kFeGfxW = 80, kFeGfxH = 40;
constexpr int16_t kFeGfxCurW = 7, kFeGfxCurH = 5;
constexpr uint32_t kFeGfxBitmaps = 0x3B00000;

class FeCursorGfxTest : public FeSoundFixture<ShapeTest> {
 protected:
  void SetUp() override {
    ShapeTest::SetUp();
    set_up(true);
    const uint32_t copies[] = {kGfxRowCopy4, kGfxRowCopy8, kGfxRowCopy16, kGfxRowCopy24, kGfxRowCopy32};
    const uint32_t keyed[] = {kShapeRowKeyed4, kShapeRowKeyed8, kShapeRowKeyed16, kShapeRowKeyed24, kShapeRowKeyed32};
    const uint32_t grabs[] = {kGfxRowGrab4, kGfxRowGrab8, kGfxRowGrab16, kGfxRowGrab24, kGfxRowGrab32};
    for (uint32_t i = 0; i < 5; ++i) {
      guest_w32(kDefaultDrawMode + 4 * i, copies[i]);
      guest_w32(kKeyedDrawMode + 4 * i, keyed[i]);
      guest_w32(kCaptureDrawMode + 4 * i, grabs[i]);
    }
    guest_w8(kDefaultDrawMode + kDrawModeConversion, 1);
    guest_w8(kKeyedDrawMode + kDrawModeConversion, 1);
    guest_w8(kCaptureDrawMode + kDrawModeConversion, 3);
    for (int32_t i = 0; i < kFeGfxW * kFeGfxH; ++i) guest_w8(kFeGfxScreen + i, static_cast<uint8_t>(i * 13 + 1));
    for (int32_t y = 0; y < kFeGfxH; ++y) guest_w32(kFeGfxRows + 4 * y, static_cast<uint32_t>(y * kFeGfxW));
    for (int32_t x = 0; x < kFeGfxW; ++x) guest_w32(kFeGfxColumns + 4 * x, static_cast<uint32_t>(x));
    // The screen as the drawing target: its header copied into the drawing context.
    contract_answer(record(kGfxBeginScreen, "begin_screen"), kGfxBeginScreenContract, [](GuestCpuState&) {
      guest_w32(kDrawContext + kBmpWidth, kFeGfxW);
      guest_w32(kDrawContext + kBmpHeight, kFeGfxH);
      guest_w32(kDrawContext + kBmpClipLeft, 0);
      guest_w32(kDrawContext + kBmpClipTop, 0);
      guest_w32(kDrawContext + kBmpClipRight, kFeGfxW);
      guest_w32(kDrawContext + kBmpClipBottom, kFeGfxH);
      guest_w8(kDrawContext + kBmpBits, 8);
      guest_w8(kDrawContext + kBmpFormat, kFormat8);
      guest_w32(kDrawContext + kBmpRowLength, kFeGfxW);
      guest_w32(kDrawContext + kBmpRowTable, kFeGfxRows);
      guest_w32(kDrawContext + kBmpImage, kFeGfxScreen);
      guest_w32(kDrawContext + kBmpColumnTable, kFeGfxColumns);
      guest_w32(kDrawContext + kBmpSurface, 0);
    });
    contract_answer(record(kGfxEnd, "end"), kGfxEndContract, gfx_end_answer);
    // The save-under and the three cursor images: 8-bit images with their centre at the top-left
    // corner, as new bitmaps have it; the cursors keyed with 255 around a diamond.
    for (uint32_t k = 0; k < 4; ++k) {
      shapefile::Image im;
      im.format = kFormat8;
      im.width = kFeGfxCurW;
      im.height = kFeGfxCurH;
      for (int32_t j = 0; j < kFeGfxCurH; ++j)
        for (int32_t i = 0; i < kFeGfxCurW; ++i)
          im.pixels.push_back(k == 0 ? 0 : (std::abs(i - 3) + std::abs(j - 2) <= 2 ? 100 + 10 * k + i : 255));
      const uint32_t bmp = kFeGfxBitmaps + 0x100 * k;
      guest_w32(bmp + kBmpImage, place_image(im));
      guest_w32(kCursorArtSaveUnder + 4 * k, bmp);
      if (k > 0) cursors.push_back(im.pixels);
    }
    background = screen();
  }

  static std::vector<uint8_t> screen() {
    std::vector<uint8_t> s(kFeGfxW * kFeGfxH);
    guest_read(kFeGfxScreen, s.data(), static_cast<uint32_t>(s.size()));
    return s;
  }
  // The reference: the background with cursor k keyed at (x, y), clipped to the screen.
  std::vector<uint8_t> with_cursor(uint32_t k, int32_t x, int32_t y) const {
    std::vector<uint8_t> s = background;
    for (int32_t j = 0; j < kFeGfxCurH; ++j)
      for (int32_t i = 0; i < kFeGfxCurW; ++i) {
        const uint32_t v = cursors[k][static_cast<size_t>(j * kFeGfxCurW + i)];
        const int32_t tx = x + i, ty = y + j;
        if (v != 255 && tx >= 0 && ty >= 0 && tx < kFeGfxW && ty < kFeGfxH) s[static_cast<size_t>(ty * kFeGfxW + tx)] = static_cast<uint8_t>(v);
      }
    return s;
  }

  std::vector<uint8_t> background;
  std::vector<std::vector<uint32_t>> cursors;
};

}  // namespace

TEST_F(FeCursorGfxTest, TheLibrarysShapeRoutinesPutTheSavedBackgroundBack) {
  struct Step {
    int32_t x, y;
    uint32_t image, force;
  };
  guest_w32(kCursorX, 4);
  guest_w32(kCursorY, 3);
  run(kFeCursorDraw);
  run(kFeMouseNotePosition);
  ASSERT_EQ(screen(), with_cursor(0, 4, 3));
  const Step steps[] = {{6, 3, 0, 0}, {6, 3, 1, 1}, {40, 20, 0, 0}, {73, 35, 2, 0}, {76, 37, 0, 0}, {0, 0, 0, 0}};
  for (const Step& s : steps) {
    SCOPED_TRACE(testing::Message() << s.x << "," << s.y);
    guest_w32(kCursorX, static_cast<uint32_t>(s.x));
    guest_w32(kCursorY, static_cast<uint32_t>(s.y));
    run(kFeCursorUpdate, s.image, s.force);
    EXPECT_EQ(screen(), with_cursor(s.image, s.x, s.y));
  }
  run(kFeCursorErase);
  EXPECT_EQ(screen(), background);
}

namespace {

// The cursor art as the front end loads it from its cursor shape file: the four bitmaps made by
// the library's own bitmap routines (over a memory manager that leaves new blocks uncleared), the
// three cursor images drawn into them by its own shape drawer.
class FeCursorLoadGfxTest : public FeCursorGfxTest {
 protected:
  struct Shape {
    const char* name;
    int16_t width, height, x_centre, y_centre;
  };
  void SetUp() override {
    FeCursorGfxTest::SetUp();
    for (uint32_t k = 0; k < 4; ++k) guest_w32(kCursorArtSaveUnder + 4 * k, 0);
    guest_write(kBmpNameFormat, "bmp %dx%dx%d", 13);
    guest_w32(kPoolSize, 4096);
    call_routine(kBmpPoolInit);
    // Drawing on a bitmap locks no surface; the test runs on the main thread.
    contract_fake(kThreadIsCurrentContract, [](GuestCpuState& c) { c.eax = 1; });
    fesound::put_text(kCursorFormatMenus, "%smouse.fsh");
    fesound::put_text(kCursorNameList, "ptr1ptr2ptr3");
  }
  // Lays down the cursor file with `shapes`; file_load hands it out.
  void lay_down(const std::vector<Shape>& list) {
    shapes.clear();
    for (uint32_t k = 0; k < list.size(); ++k) {
      const Shape& s = list[k];
      shapefile::Image im;
      std::memcpy(im.name.data(), s.name, 4);
      im.format = kFormat8;
      im.width = s.width;
      im.height = s.height;
      im.x_centre = s.x_centre;
      im.y_centre = s.y_centre;
      // A pattern with transparent pixels (255) in it.
      for (int32_t j = 0; j < s.height; ++j)
        for (int32_t i = 0; i < s.width; ++i)
          im.pixels.push_back((i + j) % 4 == 3 ? 255 : static_cast<uint32_t>(20 + 60 * k + i + 7 * j));
      shapes.push_back(im);
    }
    const std::string bytes = shapefile::archive_bytes(shapes, "SHPI", true);
    const uint32_t file = scratch(static_cast<uint32_t>(bytes.size()) + 16);
    guest_write(file, bytes.data(), static_cast<uint32_t>(bytes.size()));
    contract_fake(kFileLoadContract, [file](GuestCpuState& c) { file_load_answer(c, file); });
  }
  // The background with cursor k as the loaded art draws it with the mouse at (x, y): the image
  // bitmaps have the first shape's size and their centre at the top-left corner, and shape k lies
  // in them with its centre point on (-2, -2); what the shape leaves uncovered, and its
  // transparent pixels, show the background.
  std::vector<uint8_t> with_loaded_cursor(uint32_t k, int32_t x, int32_t y) const {
    std::vector<uint8_t> s = background;
    const shapefile::Image& shape = shapes[k];
    for (int32_t j = 0; j < shapes[0].height; ++j)
      for (int32_t i = 0; i < shapes[0].width; ++i) {
        const int32_t si = i + 2 + shape.x_centre, sj = j + 2 + shape.y_centre;
        if (si < 0 || sj < 0 || si >= shape.width || sj >= shape.height) continue;
        const uint32_t v = shape.pixels[static_cast<size_t>(sj * shape.width + si)];
        const int32_t tx = x + i, ty = y + j;
        if (v != 255 && tx >= 0 && ty >= 0 && tx < kFeGfxW && ty < kFeGfxH)
          s[static_cast<size_t>(ty * kFeGfxW + tx)] = static_cast<uint8_t>(v);
      }
    return s;
  }

  // The pixels where the screen differs from `want`, as "x,y: got/want" (empty when none does).
  static std::string differences(const std::vector<uint8_t>& want) {
    const std::vector<uint8_t> got = screen();
    std::ostringstream out;
    for (size_t i = 0; i < got.size(); ++i)
      if (got[i] != want[i])
        out << " " << i % kFeGfxW << "," << i / kFeGfxW << ": " << int{got[i]} << "/" << int{want[i]};
    return out.str();
  }

  std::vector<shapefile::Image> shapes;
};

}  // namespace

TEST_F(FeCursorLoadGfxTest, TheLoadedCursorShowsItsShapeAndNothingOfItsBitmapsFormerContent) {
  struct Case {
    const char* what;
    std::vector<Shape> shapes;
  };
  const Case cases[] = {
      {"centres at the corner: the shapes lie two up and left, their last rows and columns uncovered",
       {{"ptr1", 7, 5, 0, 0}, {"ptr2", 7, 5, 0, 0}, {"ptr3", 7, 5, 0, 0}}},
      {"a pressed shape smaller than the first", {{"ptr1", 7, 5, 0, 0}, {"ptr2", 4, 3, 0, 0}, {"ptr3", 7, 5, 1, 1}}},
      {"centres that cover the bitmaps, or leave their first column and row",
       {{"ptr1", 7, 5, -2, -2}, {"ptr2", 7, 5, -3, -3}, {"ptr3", 6, 4, -2, -2}}},
  };
  struct Step {
    int32_t x, y;
    uint32_t image;
  };
  const Step steps[] = {{40, 20, 1}, {40, 20, 2}, {75, 37, 0}, {0, 0, 1}};
  for (const Case& k : cases) {
    SCOPED_TRACE(k.what);
    lay_down(k.shapes);
    run(kFeCursorLoad, 0);
    guest_w32(kCursorX, 4);
    guest_w32(kCursorY, 3);
    run(kFeCursorDraw);
    run(kFeMouseNotePosition);
    EXPECT_EQ(differences(with_loaded_cursor(0, 4, 3)), "");
    for (const Step& s : steps) {
      SCOPED_TRACE(testing::Message() << "image " << s.image << " at " << s.x << "," << s.y);
      guest_w32(kCursorX, static_cast<uint32_t>(s.x));
      guest_w32(kCursorY, static_cast<uint32_t>(s.y));
      run(kFeCursorUpdate, s.image, 1);
      EXPECT_EQ(differences(with_loaded_cursor(s.image, s.x, s.y)), "");
    }
    run(kFeCursorErase);
    EXPECT_EQ(differences(background), "");
  }
}
