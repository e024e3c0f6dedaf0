#pragma once
// Fixture for the span routines, scaled sprites, pixel read and pointer layer: the shape fixture
// with this component's routines registered too, the shape drawer's draw-mode records, the two
// rasterizer helpers the sprites call done as their rules say (row bytes, column offsets), fenced
// drawing targets set straight into the drawing context, a banked frame buffer seen through a
// 64 KB window, and picture dumps for mismatches.
#include <cctype>
#include <fstream>
#include <map>
#include <vector>

#include "game/lib/gfx/gfx_pixel_read.h"
#include "game/lib/gfx/gfx_pointer.h"
#include "game/lib/gfx/gfx_span.h"
#include "game/lib/gfx/gfx_sprite.h"
#include "game/lib/gfx/gfx_sprite_neighbours.h"
#include "tests/game/lib/gfx/shape_fixture.h"
#include "tests/kit/contract_fake.h"
#include "tests/kit/contracts/r3d_contracts.h"

namespace spritetest {

constexpr uint32_t kTargetArea = 0x3800000;
constexpr uint32_t kFence = 256;
constexpr uint32_t kRowTable = 0x3A00000;
constexpr uint32_t kColumnTable = 0x3A10000;

// A fenced target set into the drawing context: `fence` bytes of pattern before and after its rows.
struct Target {
  int32_t width, height;
  uint32_t bits;   // the context's bits byte
  uint8_t format;
  uint32_t pitch;  // bytes a row
  uint32_t image;  // first pixel
  uint32_t bytes() const { return pitch * static_cast<uint32_t>(height) + 2 * kFence; }
};

// A picture dump of a byte buffer as an 8-bit grey BMP, `width` bytes a row.
inline std::string write_bmp(const std::string& name, const std::vector<uint8_t>& bytes, uint32_t width) {
  const uint32_t height = static_cast<uint32_t>(bytes.size()) / width, row = (width + 3) & ~3u;
  std::string path = ::testing::TempDir() + name + ".bmp";
  std::ofstream out(path, std::ios::binary);
  auto u32 = [&](uint32_t v) { out.write(reinterpret_cast<const char*>(&v), 4); };
  auto u16 = [&](uint16_t v) { out.write(reinterpret_cast<const char*>(&v), 2); };
  out.write("BM", 2);
  for (uint32_t v : {54 + 1024 + row * height, 0u, 54u + 1024u, 40u, width, height}) u32(v);
  u16(1);
  u16(8);
  for (uint32_t v : {0u, row * height, 2835u, 2835u, 256u, 0u}) u32(v);
  for (uint32_t i = 0; i < 256; ++i) u32(i * 0x010101u);
  for (uint32_t y = height; y-- > 0;) {
    out.write(reinterpret_cast<const char*>(&bytes[y * width]), width);
    for (uint32_t k = width; k < row; ++k) out.put(0);
  }
  return path;
}

inline uint32_t u(int32_t v) { return static_cast<uint32_t>(v); }

}  // namespace spritetest

class SpriteTest : public ShapeTest {
 protected:
  void SetUp() override {
    ShapeTest::SetUp();
    install_routines(gfx_sprite_routines, gfx_sprite_routine_count);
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
    for (uint32_t i = 0; i < 256; ++i) {
      guest_w32(kShadowPalette + 4 * i, (i == 255 ? 0u : 0xFF000000u) | (i * 0x030507u & 0xFFFFFF));
    }
    row_bytes = &contract_fake(kRasterRowBytesContract, raster_row_bytes_answer);
    texel_offsets = &contract_fake(kRasterBuildTexelOffsetsContract, raster_build_texel_offsets_answer);
    texel_offsets->stack_words = 7;
    fake_routine(kDispLock).eax = 1;
    fake_routine(kDispUnlock);
    fake_routine(kDispReopen);
    guest_write(kBmpNameFormat, "bmp %dx%dx%d", 13);
    guest_write(kConvertBlockName, "%d>%d", 6);
  }

  // A fenced target of the format, its bytes a pattern, set into the drawing context with the clip.
  spritetest::Target target(uint8_t format, int32_t width, int32_t height, int32_t cl, int32_t ct, int32_t cr,
                            int32_t cb) {
    using namespace spritetest;
    const uint32_t bits = (shapefile::format_bits(format) + 1) & ~1u;
    Target t{width, height, bits, format, u(width) * bits / 8, kTargetArea + kFence};
    for (uint32_t i = 0; i < t.bytes(); ++i) guest_w8(kTargetArea + i, static_cast<uint8_t>(i * 13 + 1));
    for (int32_t y = 0; y < height; ++y) guest_w32(kRowTable + 4 * u(y), u(y) * t.pitch);
    for (int32_t x = 0; x < width; ++x) guest_w32(kColumnTable + 4 * u(x), u(x) * bits / 8);
    guest_w32(kDrawContext + kBmpWidth, u(width));
    guest_w32(kDrawContext + kBmpHeight, u(height));
    guest_w32(kDrawContext + kBmpClipLeft, u(cl));
    guest_w32(kDrawContext + kBmpClipTop, u(ct));
    guest_w32(kDrawContext + kBmpClipRight, u(cr));
    guest_w32(kDrawContext + kBmpClipBottom, u(cb));
    guest_w8(kDrawContext + kBmpBits, static_cast<uint8_t>(bits));
    guest_w8(kDrawContext + kBmpFormat, format);
    guest_w32(kDrawContext + kBmpRowLength, t.pitch);
    guest_w32(kDrawContext + kBmpBanked, 0);
    guest_w32(kDrawContext + kBmpRowTable, kRowTable);
    guest_w32(kDrawContext + kBmpImage, t.image);
    guest_w32(kDrawContext + kBmpColumnTable, kColumnTable);
    guest_w32(kDrawContext + kBmpSurface, 0);
    return t;
  }

  static std::vector<uint8_t> area(const spritetest::Target& t) {
    std::vector<uint8_t> v(t.bytes());
    guest_read(spritetest::kTargetArea, v.data(), static_cast<uint32_t>(v.size()));
    return v;
  }

  static void expect_picture(const std::vector<uint8_t>& got, const std::vector<uint8_t>& want, uint32_t pitch,
                             const std::string& what) {
    if (got == want) return;
    std::string tag = what;
    for (char& ch : tag) ch = std::isalnum(static_cast<unsigned char>(ch)) ? ch : '_';
    size_t first = 0;
    while (first < got.size() && got[first] == want[first]) ++first;
    ADD_FAILURE() << what << ": pictures differ first at byte " << first << "; drawn "
                  << spritetest::write_bmp(tag + "_drawn", got, pitch) << ", expected "
                  << spritetest::write_bmp(tag + "_expected", want, pitch);
  }

  // Reads and writes pixel (x, y) of a target's bytes (the fenced copy).
  static uint32_t pixel_at(const std::vector<uint8_t>& v, const spritetest::Target& t, int32_t x, int32_t y) {
    uint32_t value = 0;
    const size_t at = spritetest::kFence + spritetest::u(y) * t.pitch + spritetest::u(x) * t.bits / 8;
    for (uint32_t k = 0; k < t.bits / 8; ++k) value |= uint32_t{v[at + k]} << (8 * k);
    return value;
  }
  static void set_pixel(std::vector<uint8_t>& v, const spritetest::Target& t, int32_t x, int32_t y, uint32_t value) {
    const size_t at = spritetest::kFence + spritetest::u(y) * t.pitch + spritetest::u(x) * t.bits / 8;
    for (uint32_t k = 0; k < t.bits / 8; ++k) v[at + k] = static_cast<uint8_t>(value >> (8 * k));
  }

  // An image of the format with its pixels a pattern, every third one `key` when asked.
  uint32_t pattern_image(uint8_t format, int16_t w, int16_t h, bool keys, uint32_t key, int16_t xc = 0,
                         int16_t yc = 0) {
    shapefile::Image im;
    im.format = format;
    im.width = w;
    im.height = h;
    im.x_centre = xc;
    im.y_centre = yc;
    im.x_pos = 3;
    im.y_pos = 2;
    const uint32_t bits = shapefile::format_bits(format);
    const uint32_t mask = bits >= 32 ? 0xFFFFFFFFu : (1u << bits) - 1;
    for (int i = 0; i < w * h; ++i) {
      uint32_t v = (static_cast<uint32_t>(i) * 0x9E3779B1u >> 7) & mask;
      if (v == key) v ^= 1;
      if (keys && i % 3 == 1) v = key;
      im.pixels.push_back(v);
    }
    return place_image(im);
  }

  // Pixel (i, j) of an image of 8, 16 or 32 bits.
  static uint32_t image_pixel(uint32_t image, int32_t i, int32_t j) {
    const uint32_t bits = (guest_r8(kPixelFormatBits + (guest_r8(image) & 0x7F)) + 1) & ~1u;
    const uint32_t row = (bits * spritetest::u(guest_rs16(image + kShapeWidth)) + 7) / 8;
    const uint32_t at = image + 16 + spritetest::u(j) * row + spritetest::u(i) * bits / 8;
    if (bits == 8) return guest_r8(at);
    if (bits == 16) return guest_r16(at);
    return guest_r32(at);
  }

  // A blend table whose row s at d holds a value that depends on both and on their order.
  static uint32_t install_blend_table(uint32_t at) {
    const uint32_t rows = at + 1024;
    for (uint32_t s = 0; s < 256; ++s) {
      guest_w32(at + 4 * s, rows + 256 * s);
      for (uint32_t d = 0; d < 256; ++d) guest_w8(rows + 256 * s + d, static_cast<uint8_t>(s * 7 + d * 3 + (s > d ? 1 : 0)));
    }
    guest_w32(kSpanBlendTable, at);
    return at;
  }

  // A banked frame buffer: the drawing context's image is a 64 KB window onto `frame`; selecting
  // a bank through gfx_set_bank puts the window's bytes back into the frame and fetches the bank's.
  void make_banked(uint32_t window, uint32_t banks) {
    frame.assign(banks * 0x10000, 0);
    for (size_t i = 0; i < frame.size(); ++i) frame[i] = static_cast<uint8_t>(i * 29 + 7);
    bank_window = window;
    bank = -1;
    guest_w32(kDrawContext + kBmpImage, window);
    guest_w32(kDrawContext + kBmpBanked, 1);
    banks_selected.clear();
    fake_routine(kGfxSetBank).body = [this](GuestCpuState& c) {
      flush_window();
      bank = static_cast<int32_t>(c.eax);
      banks_selected.push_back(bank);
      guest_write(bank_window, frame.data() + 0x10000 * static_cast<size_t>(bank), 0x10000);
    };
  }
  void flush_window() {
    if (bank >= 0) guest_read(bank_window, frame.data() + 0x10000 * static_cast<size_t>(bank), 0x10000);
  }

  FakeRoutine* row_bytes = nullptr;
  FakeRoutine* texel_offsets = nullptr;
  std::vector<uint8_t> frame;
  uint32_t bank_window = 0;
  int32_t bank = -1;
  std::vector<int32_t> banks_selected;
};
