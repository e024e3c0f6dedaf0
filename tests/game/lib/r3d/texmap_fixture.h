#pragma once
// Fixture for the textured rasterizers: their routines registered on the flat rasterizers'
// fenced target, the routines they call stood in for by fakes written from those routines' own
// rules (the scaled span routines with their column-offset table, the texel offset builder, the
// row length, the edge row interpolators and the quadrilateral spans), textures whose every
// texel holds a value of its own, and reference drawers that give, for a triangle or a
// quadrilateral, the texel each pixel shows.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <functional>
#include <map>
#include <vector>

#include "game/lib/r3d/r3d_texmap.h"
#include "game/lib/r3d/r3d_texmap_neighbours.h"
#include "tests/game/lib/r3d/raster_fixture.h"
#include "tests/kit/contracts/bitmap_format_contracts.h"
#include "tests/kit/contracts/gfx_sprite_contracts.h"

namespace texmap_test {

using raster_test::Clip;
constexpr uint32_t kImage = raster_test::kScratch;              // the texture's ShapeHeader
constexpr uint32_t kTexturePoints = raster_test::kScratch + 0x80000;
constexpr uint32_t kScreenPoints = raster_test::kScratch + 0x80100;
constexpr uint32_t kIndexes = raster_test::kScratch + 0x80200;

// Format codes the tests give PixelFormatBits.
constexpr uint8_t kFormat8 = ::kFormat8, kFormat16 = ::kFormat16, kFormat32 = ::kFormat32;

inline uint32_t u32(int64_t v) { return static_cast<uint32_t>(v); }
inline int32_t wrap(int64_t v) { return static_cast<int32_t>(static_cast<uint32_t>(v)); }

// One drawn pixel: where, and the texel it shows as an index from the image's first texel.
struct Drawn {
  int32_t x, y;
  int64_t texel;
};

struct Point16 {
  int32_t x, y, u, v;
};

// The triangle body's pixels, from its rules in closed form: each row's edges and left-edge
// texture coordinates as the top (or middle) vertex's values plus whole steps, each pixel's texel
// as the row's first texel plus the gradient's offsets at the left cut and at the pixel.
inline std::vector<Drawn> reference_triangle(const Point16 (&p)[3], int32_t pitch, const Clip& clip) {
  std::vector<Drawn> out;
  int top = 0, bottom = 0;
  if (p[1].y > p[0].y) bottom = 1;
  if (p[1].y < p[top].y) top = 1;
  if (p[2].y > p[bottom].y) bottom = 2;
  if (p[2].y < p[top].y) top = 2;
  const Point16 t = p[top], b = p[bottom];
  const int64_t dy = int64_t{b.y} - t.y;
  if (dy < 0x10000) return out;
  const Point16 m = p[3 - (top | bottom)];
  const int64_t x_mid = t.x + (int64_t{b.x} - t.x) * (int64_t{m.y} - t.y) / dy;
  const int64_t width = m.x - x_mid;
  const int64_t w = width < 0 ? -width : width;
  if (w < 0x10000 || w >= 0x6000000) return out;
  const int64_t ul = b.u + (int64_t{t.u} - b.u) * (int64_t{b.y} - m.y) / dy;
  const int64_t vl = b.v + (int64_t{t.v} - b.v) * (int64_t{b.y} - m.y) / dy;
  const int64_t du = (m.u - ul) * 65536 / width, dv = (m.v - vl) * 65536 / width;
  // The column-offset table's entry k, as the texel offset builder makes it (32-bit sums).
  auto offset = [&](int64_t k) {
    return int64_t{pitch} * (wrap(0x8000 + k * dv) >> 16) + (wrap(0x8000 + k * du) >> 16);
  };
  auto per_row = [](int64_t d, int64_t h) { return h == 0 ? d : d * 65536 / h; };
  const bool middle_left = width < 0;
  const int32_t top_row = t.y >> 16, mid_row = m.y >> 16, bottom_row = b.y >> 16;
  const int64_t long_slope = (int64_t{b.x} - t.x) * 65536 / dy;
  const int64_t short_slope = mid_row > top_row ? (int64_t{t.x} - m.x) * 65536 / (int64_t{t.y} - m.y) : 0;
  const int64_t lower_slope = per_row(int64_t{m.x} - b.x, int64_t{m.y} - b.y);
  const int32_t lower_start = std::max(top_row, mid_row);
  for (int32_t row = top_row; row < bottom_row && row < clip.bottom; ++row) {
    const bool upper = row < mid_row;
    const int64_t k = row - top_row, j = row - lower_start;
    int64_t xl, xr, u, v;
    if (middle_left) {
      xr = t.x + k * long_slope;
      if (upper) {
        xl = t.x + k * short_slope;
        u = t.u + k * per_row(int64_t{t.u} - m.u, int64_t{t.y} - m.y);
        v = t.v + k * per_row(int64_t{t.v} - m.v, int64_t{t.y} - m.y);
      } else {
        xl = m.x + j * lower_slope;
        u = m.u + j * per_row(int64_t{m.u} - b.u, int64_t{m.y} - b.y);
        v = m.v + j * per_row(int64_t{m.v} - b.v, int64_t{m.y} - b.y);
      }
    } else {
      xl = t.x + k * long_slope;
      u = t.u + k * per_row(int64_t{t.u} - b.u, int64_t{t.y} - b.y);
      v = t.v + k * per_row(int64_t{t.v} - b.v, int64_t{t.y} - b.y);
      xr = upper ? t.x + k * short_slope : m.x + j * lower_slope;
    }
    if (row < clip.top) continue;
    const int32_t a = wrap(xl) >> 16, e = wrap(xr) >> 16;
    const int64_t cut = std::max<int64_t>(clip.left - a, 0);
    const int64_t first = (wrap(v) >> 16) * int64_t{pitch} + (wrap(u) >> 16) + offset(cut);
    for (int64_t x = a + cut; x < std::min<int64_t>(e, clip.right); ++x)
      out.push_back({static_cast<int32_t>(x), row, first + offset(x - a - cut)});
  }
  return out;
}

// The quadrilateral body's pixels, from its rules: the two sides walked from the top vertex to the
// bottom vertex, each descending edge's rows given in closed form (its start, one step in advance
// where the edge runs outwards, whole steps after), later edges over earlier ones; then each row
// from its left to its right end with its own texture step, the texel of pixel k at column
// (u + k du) >> 16 and row (v + k dv) >> 16. `stopped` tells that a row stayed inverted after
// the sides were rebuilt once the other way.
struct QuadResult {
  std::vector<Drawn> pixels;
  bool retried = false, stopped = false;
};

inline QuadResult reference_quad(const Point16 (&p)[4], int32_t row_texels, const Clip& clip) {
  QuadResult out;
  int top = 0, bottom = 2;
  int32_t smallest = p[0].y, largest = p[2].y;
  for (int i = 0; i < 4; ++i) {
    if (p[i].y < smallest) {
      top = i;
      smallest = p[i].y;
    } else if (p[i].y > largest) {
      bottom = i;
      largest = p[i].y;
    }
  }
  if (!(smallest < clip.bottom && largest >= clip.top)) return out;
  auto slope = [&](int i) {
    return static_cast<int32_t>(static_cast<uint32_t>(p[i].x - p[top].x) << 16) / (p[i].y - p[top].y + 1);
  };
  int direction = slope((top + 1) & 3) >= slope((top + 3) & 3) ? 1 : -1;
  struct Ends {
    int64_t x = 0, u = 0, v = 0;
  };
  std::map<int32_t, Ends> left, right;
  auto build = [&](int dir) {
    left.clear();
    right.clear();
    for (int s = 0; s < 2; ++s) {
      const int walk = s == 0 ? -dir : dir;
      std::map<int32_t, Ends>& list = s == 0 ? left : right;
      for (int a = top; a != bottom;) {
        const int b = (a + walk + 4) & 3;
        const int32_t ya = p[a].y, rows = p[b].y - ya + 1;
        if (rows >= 1) {
          const int64_t x_step = static_cast<int32_t>(static_cast<uint32_t>(p[b].x - p[a].x) << 16) / rows;
          const bool ahead = s == 0 ? x_step < 0 : x_step > 0;
          const int64_t u_step = (int64_t{p[b].u} - p[a].u) / rows, v_step = (int64_t{p[b].v} - p[a].v) / rows;
          for (int32_t r = std::max(ya, clip.top); r < std::min(ya + rows, clip.bottom); ++r) {
            const int64_t k = r - ya + (ahead ? 1 : 0);
            list[r] = {wrap((int64_t{p[a].x} << 16) + k * x_step) >> 16, p[a].u + k * u_step, p[a].v + k * v_step};
          }
        }
        a = b;
      }
    }
  };
  build(direction);
  for (int32_t row = std::max(smallest, clip.top); row <= std::min(largest, clip.bottom - 1);) {
    const Ends l = left[row], r = right[row];
    if (r.x < l.x) {
      if (out.retried) {
        out.stopped = true;
        return out;
      }
      out.retried = true;
      direction = -direction;
      build(direction);
      continue;
    }
    const int64_t count = r.x - l.x + 1;
    const int64_t du = (r.u - l.u) / count, dv = (r.v - l.v) / count;
    for (int64_t x = std::max<int64_t>(l.x, clip.left); x <= std::min<int64_t>(r.x, clip.right - 1); ++x) {
      const int64_t k = x - l.x;
      out.pixels.push_back({static_cast<int32_t>(x), row, ((l.v + k * dv) >> 16) * row_texels + ((l.u + k * du) >> 16)});
    }
    ++row;
  }
  return out;
}

}  // namespace texmap_test

class TexmapTest : public RasterTest {
 protected:
  void SetUp() override {
    RasterTest::SetUp();
    install_routines(r3d_texmap_routines, r3d_texmap_routine_count);
    guest_w8(kPixelFormatBits + texmap_test::kFormat8, 8);
    guest_w8(kPixelFormatBits + texmap_test::kFormat16, 16);
    guest_w8(kPixelFormatBits + texmap_test::kFormat32, 32);
    if (!reference_stand_ins_) {
      // Another component's test: the library's own rows, spans and texel offsets run; only the
      // drawing library's scaled spans are stood in for, through their contracts.
      install_routines(r3d_texture_routines, r3d_texture_routine_count);
      install_scaled_span_fakes();
      return;
    }
    install_span_fakes();
    install_quad_fakes();
  }

  // The scaled span routines and the texel offset builder by their own rules.
  void install_scaled_span_fakes() {
    contract_fake(kBmpSpanSetSourceContract, bmp_span_set_source_answer);
    contract_fake(kBmpSpanOpaqueContract, [this](GuestCpuState& c) {
      bmp_span_opaque_answer(c);
      ++spans;
    });
    contract_fake(kBmpSpanKeyedContract, [this](GuestCpuState& c) {
      bmp_span_keyed_answer(c);
      ++spans;
    });
  }
  void install_span_fakes() {
    using namespace texmap_test;
    install_scaled_span_fakes();
    builds = &fake_routine(kRasterBuildTexelOffsets);
    builds->stack_words = 7;
    builds->body = [](GuestCpuState& c) {
      const int32_t n = arg<6, int32_t>(c);
      for (int32_t k = 0; k < 2 * ((n + 1) / 2); ++k) {
        const uint32_t kk = static_cast<uint32_t>(k);
        const int32_t col = static_cast<int32_t>(arg<1>(c) + kk * arg<3>(c)) >> 16;
        const int32_t row = static_cast<int32_t>(arg<2>(c) + kk * arg<4>(c)) >> 16;
        guest_w32(arg<0>(c) + 4 * kk, arg<5>(c) * static_cast<uint32_t>(row) + static_cast<uint32_t>(col));
      }
    };
  }

  // The row length, the edge row interpolators and the quadrilateral spans by their own rules.
  void install_quad_fakes() {
    fake_routine(kRasterRowBytes).body = [](GuestCpuState& c) {
      const uint8_t type = guest_r8(arg<0>(c));
      if (type & 0x80) host_fatal("packed image");
      uint32_t bits = guest_r8(kPixelFormatBits + (type & 0x7F));
      if (bits == 15) bits = 16;
      c.eax = static_cast<uint32_t>((static_cast<int32_t>(bits) * guest_rs16(arg<0>(c) + 4) + 7) >> 3);
    };
    auto rows = [](GuestCpuState& c, bool edge, bool left) {
      const uint32_t list = arg<0>(c);
      const int64_t y = arg<1, int32_t>(c), top = guest_rs32(kDrawContext + kBmpClipTop);
      const int64_t bottom = guest_rs32(kDrawContext + kBmpClipBottom);
      int64_t n = arg<2, int32_t>(c);
      const int32_t start = arg<3, int32_t>(c), end = arg<4, int32_t>(c);
      c.eax = 0;
      if (y >= bottom || y + n < top) return;
      const int32_t shifted = static_cast<int32_t>((static_cast<uint32_t>(end) - static_cast<uint32_t>(start)) << 16);
      const int32_t step = edge ? static_cast<int32_t>(shifted / n) : static_cast<int32_t>((int64_t{end} - start) / n);
      const int64_t first = std::max(y, top), skipped = first - y;
      n -= skipped;
      const int64_t count = first + n < bottom ? n : bottom - first;
      const int32_t x_step = edge ? step : arg<5, int32_t>(c);
      const bool ahead = left ? x_step < 0 : x_step > 0;
      uint32_t value = (edge ? static_cast<uint32_t>(start) << 16 : static_cast<uint32_t>(start)) +
                       static_cast<uint32_t>(skipped) * static_cast<uint32_t>(step) +
                       (ahead ? static_cast<uint32_t>(step) : 0);
      if (count > 768 && !(edge && !left)) host_fatal("more than 768 rows");
      for (int64_t i = 0; i < count; ++i) {
        guest_w32(list + 4 * static_cast<uint32_t>(first + i),
                  edge ? static_cast<uint32_t>(static_cast<int32_t>(value) >> 16) : value);
        value += static_cast<uint32_t>(step);
      }
      if (edge) c.eax = static_cast<uint32_t>(step);
    };
    edge_rows_left = &fake_routine(kRasterEdgeRowsLeft);
    edge_rows_left->body = [rows](GuestCpuState& c) { rows(c, true, true); };
    fake_routine(kRasterEdgeRowsRight).body = [rows](GuestCpuState& c) { rows(c, true, false); };
    fake_routine(kRasterGradRowsLeft).body = [rows](GuestCpuState& c) { rows(c, false, true); };
    fake_routine(kRasterGradRowsRight).body = [rows](GuestCpuState& c) { rows(c, false, false); };
    auto span = [this](GuestCpuState& c, bool keyed) {
      const bool wide = guest_r8(kDrawContext + kBmpBits) == 16;
      uint32_t source = wide ? arg<0>(c) >> 1 : arg<0>(c), out = arg<1>(c);
      uint32_t fu = arg<2>(c) & 0xFFFF, fv = arg<4>(c) & 0xFFFF;
      const uint32_t su = arg<3>(c) & 0xFFFF, sv = arg<5>(c) & 0xFFFF;
      for (int32_t k = 0; k < arg<8, int32_t>(c); ++k) {
        const uint32_t texel = wide ? guest_r16(2 * source) : guest_r8(source);
        fv += sv;
        fu += su;
        source += (fv > 0xFFFF ? arg<6>(c) : arg<7>(c)) + (fu > 0xFFFF ? 1 : 0);
        fv &= 0xFFFF;
        fu &= 0xFFFF;
        if (!keyed || texel != (wide ? 0u : 255u)) {
          if (wide) guest_w16(out, static_cast<uint16_t>(texel));
          else guest_w8(out, static_cast<uint8_t>(texel));
        }
        out += wide ? 2 : 1;
      }
      ++spans;
    };
    quad_spans = &fake_routine(kRasterSpanTexKeyed);
    quad_spans->stack_words = 9;
    quad_spans->body = [span](GuestCpuState& c) { span(c, true); };
    fake_routine(kRasterSpanTex).stack_words = 9;
    fake_routine(kRasterSpanTex).body = [span](GuestCpuState& c) { span(c, false); };
  }

  // A texture of `width` x `height` texels in the format, each texel `value(x, y)`.
  void make_texture(uint8_t format, int32_t width, int32_t height, const std::function<uint32_t(int32_t, int32_t)>& value,
                    uint32_t at = texmap_test::kImage) {
    const uint32_t size = guest_r8(kPixelFormatBits + format) / 8;
    guest_w8(at, format);
    guest_w16(at + 4, static_cast<uint16_t>(width));
    guest_w16(at + 6, static_cast<uint16_t>(height));
    for (int32_t y = 0; y < height; ++y)
      for (int32_t x = 0; x < width; ++x) {
        const uint32_t where = at + 16 + size * static_cast<uint32_t>(y * width + x);
        const uint32_t v = value(x, y);
        if (size == 1) guest_w8(where, static_cast<uint8_t>(v));
        else if (size == 2) guest_w16(where, static_cast<uint16_t>(v));
        else guest_w32(where, v);
      }
    texture_size_ = size;
    texture_at_ = at;
  }
  // Texel `index` (from the first texel) of the texture last made.
  uint32_t texel(int64_t index) const {
    const uint32_t where = texture_at_ + 16 + static_cast<uint32_t>(index) * texture_size_;
    return texture_size_ == 1 ? guest_r8(where) : texture_size_ == 2 ? guest_r16(where) : guest_r32(where);
  }
  // The expected picture gets each drawn pixel's texel, keyed texels left out.
  void expect_texels(const std::vector<texmap_test::Drawn>& drawn, bool keyed) {
    const uint32_t key = bpp_ == 1 ? 255u : 0u;
    for (const texmap_test::Drawn& d : drawn) {
      const uint32_t t = texel(d.texel);
      if (keyed && t == key) continue;
      expected_.at(d.x, d.y) = t;
    }
  }

  // Calls a routine with marked ebx, esi, edi and ebp and checks that it keeps them.
  void call_keeping(uint32_t routine, std::initializer_list<uint32_t> args) {
    cpu.ebx = 0x0B0B0B0B;
    cpu.esi = 0x05150515;
    cpu.edi = 0x0D1D0D1D;
    cpu.ebp = 0x0B0B0E0E;
    call_routine(routine, args);
    EXPECT_EQ(cpu.ebx, 0x0B0B0B0Bu);
    EXPECT_EQ(cpu.esi, 0x05150515u);
    EXPECT_EQ(cpu.edi, 0x0D1D0D1Du);
    EXPECT_EQ(cpu.ebp, 0x0B0B0E0Eu);
  }

  void write_points(uint32_t at, std::initializer_list<int32_t> values) {
    uint32_t i = 0;
    for (int32_t v : values) guest_w32(at + 4 * i++, static_cast<uint32_t>(v));
  }

  FakeRoutine* builds = nullptr;
  FakeRoutine* quad_spans = nullptr;
  FakeRoutine* edge_rows_left = nullptr;
  int spans = 0;
  uint32_t texture_size_ = 1, texture_at_ = texmap_test::kImage;
};
