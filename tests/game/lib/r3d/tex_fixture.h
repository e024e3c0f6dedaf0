#pragma once
// Fixture for the textured rasterizers: their routines registered on top of the flat
// rasterizers' fenced target, the graphics library's span source and shadow-keyed span stood in
// for by fakes written from their contracts, a remap table that differs from the identity, the
// format table for a few test format codes, and textures whose every texel has its own value.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "game/lib/r3d/r3d_tex_neighbours.h"
#include "game/lib/r3d/r3d_tex_raster.h"
#include "tests/game/lib/r3d/raster_fixture.h"
#include "tests/kit/contract_fake.h"
#include "tests/kit/contracts/bitmap_format_contracts.h"
#include "tests/kit/contracts/gfx_sprite_contracts.h"
#include "tests/kit/contracts/sys_contracts.h"
#include "tests/kit/contracts/sys_util_contracts.h"

namespace tex_test {

// Format codes of the test images and their bits per pixel.
constexpr uint8_t kTexFormat8 = 0x7B;
constexpr uint8_t kTexFormat16 = 0x6D;
constexpr uint8_t kTexFormat15 = 0x6E;
constexpr uint8_t kTexFormat4 = 0x6F;
constexpr uint8_t kTexFormat24 = 0x70;
constexpr uint8_t kTexFormat32 = 0x71;
constexpr uint8_t kTexFormatNone = 0x72;  // no bits per texel

constexpr uint32_t kTexture = 0x06500000;  // the image header; texels from +16
constexpr uint32_t kArgs = 0x06480000;     // coordinate arrays passed to the routines
constexpr uint32_t kTable = 0x06490000;    // row tables of the interpolators

inline uint8_t remap(uint8_t d) { return static_cast<uint8_t>(0xFF - d); }

}  // namespace tex_test

class TexTest : public RasterTest {
 protected:
  void SetUp() override {
    RasterTest::SetUp();
    using namespace tex_test;
    install_routines(r3d_texture_routines, r3d_texture_routine_count);
    const std::pair<uint8_t, uint8_t> formats[] = {{kTexFormat8, 8},   {kTexFormat16, 16}, {kTexFormat15, 15}, {kTexFormat4, 4},
                                                   {kTexFormat24, 24}, {kTexFormat32, 32}, {kTexFormatNone, 0}};
    for (auto [code, bits] : formats) guest_w8(kPixelFormatBits + code, bits);
    for (uint32_t d = 0; d < 256; ++d) guest_w8(kRemapTable + d, remap(static_cast<uint8_t>(d)));
    contract_fake(kBmpSpanSetSourceContract, bmp_span_set_source_answer);
    // The shadow-keyed span by its contract: texel k at base + source + table[k].
    contract_fake(kBmpSpanKeyedShadowContract, [this](GuestCpuState& c) {
      ++keyed_shadow_calls;
      EXPECT_GE((arg<2, int32_t>(c)), 1) << "the span is called with at least one pixel";
      bmp_span_keyed_shadow_answer(c);
    });
    contract_fake(kDiagFatalContract, [](GuestCpuState& c) {
      host_fatal("diag_fatal %08X %d", arg<0>(c), arg<1, int32_t>(c));
    });
    listed_fake(kMemPutLe, mem_put_le_answer);
  }

  // A texture of w x h 8-bit texels, each a value of its own (row-major from `first`), except the
  // texels the predicate marks with another value.
  template <typename Mark>
  void make_texture(int32_t w, int32_t h, Mark mark, uint8_t format = tex_test::kTexFormat8) {
    using namespace tex_test;
    tex_w_ = w;
    tex_h_ = h;
    guest_w8(kTexture + kShapeType, format);
    guest_w16(kTexture + kShapeWidth, static_cast<uint32_t>(w));
    guest_w16(kTexture + kShapeHeight, static_cast<uint32_t>(h));
    for (int32_t y = 0; y < h; ++y)
      for (int32_t x = 0; x < w; ++x) guest_w8(texel_address(x, y), mark(x, y));
  }
  void make_texture(int32_t w, int32_t h) {
    make_texture(w, h, [w](int32_t x, int32_t y) { return static_cast<uint8_t>((y * w + x) % 254); });
  }
  static uint32_t texel_address(int32_t x, int32_t y, int32_t pitch) {
    return tex_test::kTexture + kBmpImageHeaderBytes + static_cast<uint32_t>(y * pitch + x);
  }
  uint32_t texel_address(int32_t x, int32_t y) const { return texel_address(x, y, tex_w_); }
  uint8_t texel(int32_t x, int32_t y) const { return guest_r8(texel_address(x, y)); }

  // The shadow-keyed rule on the expected picture.
  void expect_shadow(int32_t x, int32_t y, uint8_t t) {
    if (t < kTexelShadow) expected_.at(x, y) = t;
    if (t == kTexelShadow) expected_.at(x, y) = tex_test::remap(static_cast<uint8_t>(expected_.at(x, y)));
  }

  // Writes int32 pairs into the argument area at `at`.
  static uint32_t pairs(uint32_t at, const std::vector<std::pair<int32_t, int32_t>>& v) {
    for (size_t i = 0; i < v.size(); ++i) {
      guest_w32(at + 8 * static_cast<uint32_t>(i), static_cast<uint32_t>(v[i].first));
      guest_w32(at + 8 * static_cast<uint32_t>(i) + 4, static_cast<uint32_t>(v[i].second));
    }
    return at;
  }

  int keyed_shadow_calls = 0;
  int32_t tex_w_ = 0, tex_h_ = 0;
};
