#pragma once
// Fixture of the shape and bitmap page tests: the graphics library with the shape drawer and the
// rasterizers at their addresses, the block pages' kit, a fenced 320 x 200 target with a grey
// palette, the pages' texts, archives from the shape file writer placed as the selected block,
// and recorders of the text the pages draw on the screen.
#include <algorithm>
#include <string>
#include <vector>

#include "game/lib/gfx/gfx_rows.h"
#include "game/lib/gfx/gfx_shape.h"
#include "game/lib/gfx/gfx_text.h"
#include "game/lib/r3d/r3d_raster.h"
#include "tests/game/dev/dev_pages_fixture.h"
#include "tests/game/lib/gfx/gfx_fixture.h"
#include "tests/kit/contracts/font_contracts.h"
#include "tests/kit/data/shape_archive_writer.h"

class ShapePageTest : public GfxTest {
 protected:
  static constexpr uint32_t kArchive = 0x5800000;

  void SetUp() override {
    GfxTest::SetUp();
    state = devpages::DevPagesState{};
    names_shown.clear();
    centred_texts.clear();
    devpages::install_dev_pages_kit(state);
    install_routines(gfx_shape_routines, gfx_shape_routine_count);
    install_routines(r3d_raster_routines, r3d_raster_routine_count);
    guest_w32(kSolidDrawMode + 4, kRasterSolidRow8);
    guest_w32(kDefaultDrawMode + 4, kGfxRowCopy8);
    guest_w8(kDefaultDrawMode + kDrawModeConversion, 3);
    for (uint32_t i = 0; i < 256; ++i) {
      guest_w32(kShadowPalette + 4 * i, 0xFF000000u | i * 0x010101u);
      guest_w8(kUsableEntries + i, 1);
    }
    guest_w32(kInverseCubePointer, 0);
    guest_w32(kHbRowsPerPage, 25);
    target.make(320, 200, 0, 0, 320, 200, kFormat8);
    initial = target.picture();

    using devpages::put_text;
    put_text(kShapeMsgSummary, "S %d %d %d %d\n");
    put_text(kShapeMsgNothing, "N\n");
    put_text(kShapeNameFormat, "%s\n");
    put_text(kShapeMsgBangFirst, "! %d %d\n");
    put_text(kShapeMsgBangSecond, "skip\n");
    put_text(kShapeMsgNotDrawn, "no\n");  // the texts keep within their room in the image
    put_text(kShapeMsgDoubtful, "doubtful");
    put_text(kInfoSizeFormat, "%dx%d %d");
    put_text(kInfoPosFormat, "at %d,%d");
    put_text(kInfoCentreFormat, "c %d,%d");
    put_text(kInfoSizeLine, "%s\n");
    put_text(kInfoPosLine, "%s\n");
    put_text(kInfoCentreLine, "%s\n");
    put_text(kInfoPackedText, "packed\n");
    put_text(kInfoUnpackedText, "raw\n");
    put_text(kInfoMsgUndrawable, "undrawable");

    contract_fake(kFontSetColoursContract);
    FakeRoutine& print = contract_fake(kFontPrintfAtContract);
    print.stack_words = 6;
    contract_answer(print, kFontPrintfAtContract, [this](GuestCpuState& c) {
      if (arg<0>(c) == 0 && arg<2>(c) == kShapeNameFormat) names_shown.push_back(crt_guest_text(arg<3>(c)));
    });
    contract_fake(kFontDrawCentredContract, [this](GuestCpuState& c) {
      EXPECT_EQ(arg<1>(c), 96u);
      centred_texts.push_back(arg<0>(c));
    });
  }

  void fresh() {
    TearDown();
    SetUp();
  }

  // An 8-bit image whose header values and pixels follow from `seed`.
  static shapefile::Image shape(const char* name, int16_t width, int16_t height, int32_t seed) {
    shapefile::Image img;
    std::copy(name, name + 4, img.name.begin());
    img.format = kFormat8;
    img.width = width;
    img.height = height;
    img.x_pos = static_cast<int16_t>(10 + seed);
    img.y_pos = static_cast<int16_t>(11 + seed);
    img.x_centre = static_cast<int16_t>(2 + seed);
    img.y_centre = static_cast<int16_t>(-1 - seed);
    for (int32_t i = 0; i < width * height; ++i) img.pixels.push_back(static_cast<uint32_t>(1 + (seed + 3 * i) % 250));
    return img;
  }
  static shapefile::Image bang(const char* name) {
    shapefile::Image img = shape(name, 2, 2, 0);
    img.x_centre = 7;
    img.y_centre = -8;
    return img;
  }

  // The archive as the selected block.
  void place(const std::vector<shapefile::Image>& images) {
    archive = shapefile::archive_bytes(images, "SHPI", true);
    guest_write(kArchive, archive.data(), static_cast<uint32_t>(archive.size()));
    block_size = static_cast<uint32_t>(archive.size());
  }

  void run(uint32_t opening_key, const std::vector<uint32_t>& keys = {}) {
    state.keys.assign(keys.begin(), keys.end());
    cpu.eax = kArchive;
    cpu.edx = block_size;
    cpu.ebx = 1;
    cpu.ecx = opening_key;
    cpu.esi = 0x11;
    cpu.edi = 0x22;
    cpu.ebp = 0x33;
    const uint32_t esp = cpu.esp;
    call(cpu, kDevShapePage, kKitEntryAddress);
    EXPECT_EQ(cpu.esp, esp);
    EXPECT_EQ(cpu.esi, 0x11u);
    EXPECT_EQ(cpu.edi, 0x22u);
    EXPECT_EQ(cpu.ebp, 0x33u);
  }

  // The debug text screen's rows up to the last written one.
  static std::vector<std::string> text_lines() {
    const devpages::Bytes cells = devpages::screen_cells();
    std::vector<std::string> rows;
    for (uint32_t r = 0; r < kDebugTextRows; ++r) rows.push_back(devpages::screen_row(cells, r));
    while (!rows.empty() && rows.back().empty()) rows.pop_back();
    return rows;
  }

  uint8_t black() { return static_cast<uint8_t>(call_routine(kGfxRgbToPixel, {kPagesBlack})); }

  // References: the picture with the image's pixels at (x, y), clipped to the target; all black.
  devpages::Bytes with_image(devpages::Bytes p, const shapefile::Image& img, int32_t x, int32_t y) const {
    for (int32_t j = 0; j < img.height; ++j)
      for (int32_t i = 0; i < img.width; ++i) {
        const int32_t px = x + i, py = y + j;
        if (px >= 0 && px < target.width && py >= 0 && py < target.height)
          p[static_cast<size_t>(py * target.width + px)] = static_cast<uint8_t>(img.pixels[static_cast<size_t>(j * img.width + i)]);
      }
    return p;
  }
  static devpages::Bytes cleared(devpages::Bytes p, uint8_t black) {
    std::fill(p.begin(), p.end(), black);
    return p;
  }

  devpages::DevPagesState state;
  devpages::FencedTarget target;
  devpages::Bytes initial;
  std::string archive;
  uint32_t block_size = 0;
  std::vector<std::string> names_shown;
  std::vector<uint32_t> centred_texts;
};
