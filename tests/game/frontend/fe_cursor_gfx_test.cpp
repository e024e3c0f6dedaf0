// The menu cursor drawn by the graphics library's own shape routines on an 8-bit screen target:
// the background saved under it comes back byte for byte after moves and the erase.
#include "tests/game/frontend/fe_sound_fixture.h"
#include "tests/game/lib/gfx/shape_fixture.h"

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
    record(kGfxBeginScreen, "begin_screen").body = [](GuestCpuState&) {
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
    };
    record(kGfxEnd, "end").body = [](GuestCpuState&) { guest_w32(kDrawContext + kBmpImage, 0); };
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
