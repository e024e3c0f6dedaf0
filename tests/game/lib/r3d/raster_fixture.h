#pragma once
// Fixture for the flat rasterizers: their routines registered, a drawing target fenced by guard
// bytes and set into the drawing context, a picture of what the target should hold after a
// drawing, and a comparison that writes both pictures as BMP files on a mismatch.
//
// The scan converters are stood in for by a reference converter written from their contract:
// every edge pixel is the exact edge point rounded half up (one x per row for steep edges, one
// row per column for flat ones), and the record's fractions start and step so that stepping the
// record gives those pixels. An edge with no visible pixel counts its rows in the clip rows as
// rows after an empty part that starts at its first row in the clip rows, as the converter does;
// one whose ends lie beside the same clip edge keeps the kind 255 of an unclassified record.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "game/lib/gfx/gfx_bitmap.h"
#include "game/lib/r3d/r3d_raster.h"
#include "game/lib/r3d/r3d_raster_neighbours.h"
#include "host/runtime/guest_memory.h"
#include "host/runtime/routine.h"
#include "host/runtime/routine_components.h"
#include "host/runtime/routine_table.h"
#include "tests/kit/guest_test.h"

namespace raster_test {

constexpr uint32_t kPixels = 0x06100000;    // the target's rows, fenced
constexpr uint32_t kRowTable = 0x060F0000;  // its row offset table
constexpr uint32_t kColumnTable = 0x060E0000;  // its column offset table
constexpr uint32_t kScratch = 0x06400000;   // points and other test data
constexpr uint32_t kFence = 64;             // guard bytes before the first row and after each row
constexpr uint8_t kGuard = 0xA5;

__extension__ using Wide = __int128;

// floor(a / b) for b > 0.
inline int64_t floor_div(int64_t a, int64_t b) { return a >= 0 ? a / b : -((-a + b - 1) / b); }
// ceil(a / b) for b > 0, in 128 bits.
inline Wide ceil_div(Wide a, Wide b) { return a >= 0 ? (a + b - 1) / b : -((-a) / b); }
// p + k * d / n rounded half up (n > 0).
inline int32_t round_half_up(int64_t p, int64_t k, int64_t d, int64_t n) {
  return static_cast<int32_t>(floor_div(2 * (p * n + k * d) + n, 2 * n));
}

// One pixel of an edge in walking order.
struct EdgePixel {
  int32_t x, row;
};

// The pixels of the segment from (x0, y0) to (x1, y1), walked from its upper end.
inline std::vector<EdgePixel> edge_pixels(int32_t x0, int32_t y0, int32_t x1, int32_t y1) {
  if (y0 > y1) {
    std::swap(x0, x1);
    std::swap(y0, y1);
  }
  const int64_t dx = int64_t{x1} - x0, dy = int64_t{y1} - y0, adx = dx < 0 ? -dx : dx;
  std::vector<EdgePixel> out;
  if (adx <= dy) {
    for (int64_t k = 0; k <= dy; ++k)
      out.push_back({dy == 0 ? x0 : round_half_up(x0, k, dx, dy), static_cast<int32_t>(y0 + k)});
  } else {
    const int64_t sx = dx < 0 ? -1 : 1;
    for (int64_t k = 0; k <= adx; ++k) out.push_back({static_cast<int32_t>(x0 + sx * k), round_half_up(y0, k, dy, adx)});
  }
  return out;
}

struct Clip {
  int32_t left, top, right, bottom;
  bool inside(int32_t x, int32_t y) const { return x >= left && x < right && y >= top && y < bottom; }
};

// The reference converter: fills an EdgeRecord for the segment, clipped or not; returns eax.
inline uint32_t reference_convert(int32_t x0, int32_t y0, int32_t x1, int32_t y1, uint32_t record, const Clip* clip) {
  if (y0 > y1) {
    std::swap(x0, x1);
    std::swap(y0, y1);
  }
  const int64_t dx = int64_t{x1} - x0, dy = int64_t{y1} - y0, adx = dx < 0 ? -dx : dx;
  uint8_t kind;
  if (dy == 0) {
    kind = dx == 0 ? kEdgePoint : dx > 0 ? kEdgeHorizontalRight : kEdgeHorizontalLeft;
  } else if (dx == 0) {
    kind = kEdgeVertical;
  } else if (adx == dy) {
    kind = dx < 0 ? kEdgeDiagonalLeft : kEdgeDiagonalRight;
  } else if (adx < dy) {
    kind = dx < 0 ? kEdgeSteepLeft : kEdgeSteepRight;
  } else {
    kind = dx < 0 ? kEdgeFlatLeft : kEdgeFlatRight;
  }
  std::vector<uint8_t> zero(kEdgeRecordBytes, 0);
  guest_write(record, zero.data(), kEdgeRecordBytes);
  guest_w8(record + kEdgeKind, kind);
  const std::vector<EdgePixel> px = edge_pixels(x0, y0, x1, y1);
  const bool runs = kind == kEdgeFlatLeft || kind == kEdgeFlatRight;
  size_t first = 0, last = px.size() - 1;
  uint32_t result = 0;
  int32_t above_left = 0, above_right = 0, below_left = 0, below_right = 0;
  if (clip != nullptr) {
    size_t i = 0;
    while (i < px.size() && !clip->inside(px[i].x, px[i].row)) ++i;
    if (i == px.size()) {
      result = 1;
      first = px.size();
    } else {
      first = i;
      last = i;
      while (last + 1 < px.size() && clip->inside(px[last + 1].x, px[last + 1].row)) ++last;
    }
    // Rows inside the clip rows that hold none of the visible pixels, by side.
    const int32_t vis_top = first < px.size() ? px[first].row : INT32_MAX;
    const int32_t vis_bottom = first < px.size() ? px[last].row : INT32_MAX;
    int32_t previous = INT32_MIN;
    for (const EdgePixel& p : px) {
      if (p.row == previous || p.row < clip->top || p.row >= clip->bottom) continue;
      if (p.row >= vis_top && p.row <= vis_bottom) continue;
      previous = p.row;
      const bool left = p.x < clip->left;
      const bool above = first < px.size() && p.row < vis_top;
      (above ? (left ? above_left : above_right) : (left ? below_left : below_right)) += 1;
    }
    guest_w32(record + kEdgeAboveLeft, static_cast<uint32_t>(above_left));
    guest_w32(record + kEdgeAboveRight, static_cast<uint32_t>(above_right));
    guest_w32(record + kEdgeBelowLeft, static_cast<uint32_t>(below_left));
    guest_w32(record + kEdgeBelowRight, static_cast<uint32_t>(below_right));
    if (result != 0) {
      // Nothing visible. Ends beside the same clip edge are rejected before the edge is classified
      // (kind 255), with the code of that edge.
      const bool above = y1 < clip->top, below = y0 >= clip->bottom;
      const bool left = x0 < clip->left && x1 < clip->left, right = x0 >= clip->right && x1 >= clip->right;
      if (below || above || left || right) guest_w8(record + kEdgeKind, 0xFF);
      result = below ? 8 : above ? 4 : left ? 2 : 1;
      guest_w8(record + kEdgeRejection, static_cast<uint8_t>(result));
      // An empty part just above the rows counted below.
      int32_t top_row = INT32_MAX;
      for (const EdgePixel& p : px)
        if (p.row >= clip->top && p.row < clip->bottom && p.row < top_row) top_row = p.row;
      if (top_row == INT32_MAX) top_row = clip->top;
      guest_w32(record + kEdgeFirstRow, static_cast<uint32_t>(top_row));
      guest_w32(record + kEdgeLastRow, static_cast<uint32_t>(top_row - 1));
      return result;
    }
  }
  if (kind == kEdgePoint || kind <= kEdgeHorizontalLeft) {
    guest_w32(record + kEdgeX, static_cast<uint32_t>(px[first].x));
    guest_w32(record + kEdgeFirstRow, static_cast<uint32_t>(px[first].row));
    guest_w32(record + kEdgeLastRow, static_cast<uint32_t>(px[first].row));
    return result;
  }
  const int64_t k0 = runs ? (px[first].x - x0) * (dx < 0 ? -1 : 1) : px[first].row - y0;
  guest_w32(record + kEdgeCount, static_cast<uint32_t>(last - first + 1));
  guest_w32(record + kEdgeLastRow, static_cast<uint32_t>(px[last].row));
  if (runs) {
    // Row at the first visible pixel in 32.32, rounded up, and the row step per pixel rounded up.
    const Wide y = ceil_div((Wide(y0) * adx + Wide(k0) * dy) << 32, adx);
    guest_w32(record + kEdgeX, static_cast<uint32_t>(px[first].x));
    guest_w32(record + kEdgeFirstRow, static_cast<uint32_t>(static_cast<int64_t>(y >> 32)));
    guest_w32(record + kEdgeRowFraction, static_cast<uint32_t>(y));
    guest_w32(record + kEdgeStep, static_cast<uint32_t>(ceil_div(Wide(dy) << 32, adx)));
  } else {
    const Wide x = ceil_div((Wide(x0) * dy + Wide(k0) * dx) << 32, dy);
    guest_w32(record + kEdgeX, static_cast<uint32_t>(static_cast<int64_t>(x >> 32)));
    guest_w32(record + kEdgeXFraction, static_cast<uint32_t>(x));
    guest_w32(record + kEdgeFirstRow, static_cast<uint32_t>(px[first].row));
    // Rising x steps up rounded up, falling x steps down rounded down, so that halves round up.
    const Wide step = dx > 0 ? ceil_div(Wide(adx) << 32, dy) : (Wide(adx) << 32) / dy;
    guest_w32(record + kEdgeStep, static_cast<uint32_t>(step));
  }
  return result;
}

// A picture of the target: one value per pixel.
struct Picture {
  int32_t width = 0, height = 0;
  std::vector<uint32_t> pixels;
  uint32_t& at(int32_t x, int32_t y) { return pixels[static_cast<size_t>(y * width + x)]; }
  uint32_t at(int32_t x, int32_t y) const { return pixels[static_cast<size_t>(y * width + x)]; }
};

// Writes a picture as a 24-bit BMP, values shown through a fixed false-colour map.
inline void write_bmp(const std::string& path, const Picture& p) {
  const uint32_t row = (3 * static_cast<uint32_t>(p.width) + 3) & ~3u;
  const uint32_t size = 54 + row * static_cast<uint32_t>(p.height);
  std::vector<uint8_t> b(size, 0);
  auto w16 = [&](size_t o, uint32_t v) { b[o] = static_cast<uint8_t>(v); b[o + 1] = static_cast<uint8_t>(v >> 8); };
  auto w32 = [&](size_t o, uint32_t v) { w16(o, v & 0xFFFF); w16(o + 2, v >> 16); };
  b[0] = 'B';
  b[1] = 'M';
  w32(2, size);
  w32(10, 54);
  w32(14, 40);
  w32(18, static_cast<uint32_t>(p.width));
  w32(22, static_cast<uint32_t>(p.height));
  w16(26, 1);
  w16(28, 24);
  w32(34, row * static_cast<uint32_t>(p.height));
  for (int32_t y = 0; y < p.height; ++y)
    for (int32_t x = 0; x < p.width; ++x) {
      const uint32_t v = p.at(x, y) * 2654435761u;
      const size_t o = 54 + static_cast<size_t>(p.height - 1 - y) * row + 3 * static_cast<size_t>(x);
      b[o] = static_cast<uint8_t>(v >> 8);
      b[o + 1] = static_cast<uint8_t>(v >> 16);
      b[o + 2] = static_cast<uint8_t>(v >> 24);
    }
  std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char*>(b.data()), static_cast<std::streamsize>(size));
}

}  // namespace raster_test

class RasterTest : public GuestTest {
 protected:
  void SetUp() override {
    GuestTest::SetUp();
    install_routines(r3d_raster_routines, r3d_raster_routine_count);
    if (!reference_stand_ins_) {
      // Another component's test: the library's own scan conversion and span fill run.
      install_routines(r3d_scan_routines, r3d_scan_routine_count);
      return;
    }
    fake_routine(kScanConvert).body = [](GuestCpuState& c) {
      c.eax = raster_test::reference_convert(arg<0, int32_t>(c), arg<1, int32_t>(c), arg<2, int32_t>(c),
                                             arg<3, int32_t>(c), arg<4>(c), nullptr);
    };
    fake_routine(kScanConvertClipped).body = [this](GuestCpuState& c) {
      const raster_test::Clip clip = context_clip();
      c.eax = raster_test::reference_convert(arg<0, int32_t>(c), arg<1, int32_t>(c), arg<2, int32_t>(c),
                                             arg<3, int32_t>(c), arg<4>(c), &clip);
    };
    // The fill span routine by its contract: every row from its left to its right x, unclipped,
    // so a row value outside the clip rectangle shows in the picture.
    fake_routine(kRasterFillSpans).body = [this](GuestCpuState& c) {
      const uint32_t left = arg<0>(c), right = arg<1>(c);
      const int32_t first = arg<2, int32_t>(c), rows = arg<3, int32_t>(c);
      for (int32_t i = 0; i < rows; ++i)
        for (int32_t x = guest_rs32(left + 4 * static_cast<uint32_t>(i)); x <= guest_rs32(right + 4 * static_cast<uint32_t>(i)); ++x)
          put(x, first + i, arg<4>(c));
    };
  }

  // True: the scan conversion and span fill are the reference stand-ins above (the library's own
  // tests); a test of another component sets it false before SetUp so the library's routines run.
  bool reference_stand_ins_ = true;

  // A target of width x height pixels of `bits`, filled with a pattern, guard bytes around every
  // row, set into the drawing context with the clip rectangle given.
  // `gap` guard bytes follow every row (0: rows back to back, the guards only before the first and
  // after the last row).
  void make_target(int32_t width, int32_t height, uint32_t bits, raster_test::Clip clip,
                   uint32_t gap = raster_test::kFence) {
    using namespace raster_test;
    width_ = width;
    height_ = height;
    bpp_ = bits / 8;
    gap_ = gap;
    pitch_ = static_cast<uint32_t>(width) * bpp_ + gap;
    const uint32_t total = kFence + pitch_ * static_cast<uint32_t>(height) + kFence;
    std::vector<uint8_t> guard(total, kGuard);
    guest_write(kPixels - kFence, guard.data(), total);
    expected_ = {width, height, std::vector<uint32_t>(static_cast<size_t>(width * height))};
    for (int32_t x = 0; x < width; ++x) guest_w32(kColumnTable + 4 * static_cast<uint32_t>(x), static_cast<uint32_t>(x) * bpp_);
    for (int32_t y = 0; y < height; ++y) {
      guest_w32(kRowTable + 4 * static_cast<uint32_t>(y), static_cast<uint32_t>(y) * pitch_);
      for (int32_t x = 0; x < width; ++x) {
        const uint32_t v = (static_cast<uint32_t>(x) * 7 + static_cast<uint32_t>(y) * 13 + 1) & (bits == 16 ? 0xFFFF : 0xFE);
        put(x, y, v | (bits == 16 ? static_cast<uint32_t>(x) << 11 : 0));
        expected_.at(x, y) = get(x, y);
      }
    }
    guest_w32(kDrawContext + kBmpWidth, static_cast<uint32_t>(width));
    guest_w32(kDrawContext + kBmpHeight, static_cast<uint32_t>(height));
    guest_w8(kDrawContext + kBmpBits, static_cast<uint8_t>(bits));
    guest_w32(kDrawContext + kBmpRowLength, pitch_);
    guest_w32(kDrawContext + kBmpRowTable, kRowTable);
    guest_w32(kDrawContext + kBmpColumnTable, kColumnTable);
    guest_w32(kDrawContext + kBmpImage, kPixels);
    set_clip(clip);
  }
  void set_clip(raster_test::Clip clip) {
    guest_w32(kDrawContext + kBmpClipLeft, static_cast<uint32_t>(clip.left));
    guest_w32(kDrawContext + kBmpClipTop, static_cast<uint32_t>(clip.top));
    guest_w32(kDrawContext + kBmpClipRight, static_cast<uint32_t>(clip.right));
    guest_w32(kDrawContext + kBmpClipBottom, static_cast<uint32_t>(clip.bottom));
  }
  raster_test::Clip context_clip() const {
    return {guest_rs32(kDrawContext + kBmpClipLeft), guest_rs32(kDrawContext + kBmpClipTop),
            guest_rs32(kDrawContext + kBmpClipRight), guest_rs32(kDrawContext + kBmpClipBottom)};
  }

  uint32_t address_of(int32_t x, int32_t y) const {
    return raster_test::kPixels + static_cast<uint32_t>(y) * pitch_ + static_cast<uint32_t>(x) * bpp_;
  }
  // Writes a pixel of the target; off the target it writes into the fence (or beyond), which the
  // comparison then reports.
  void put(int32_t x, int32_t y, uint32_t v) {
    const uint32_t at = address_of(x, y);
    if (bpp_ == 1) guest_w8(at, static_cast<uint8_t>(v));
    if (bpp_ == 2) guest_w16(at, static_cast<uint16_t>(v));
    if (bpp_ == 3) { guest_w16(at, static_cast<uint16_t>(v)); guest_w8(at + 2, static_cast<uint8_t>(v >> 16)); }
    if (bpp_ == 4) guest_w32(at, v);
  }
  uint32_t get(int32_t x, int32_t y) const {
    const uint32_t at = address_of(x, y);
    if (bpp_ == 1) return guest_r8(at);
    if (bpp_ == 2) return guest_r16(at);
    if (bpp_ == 3) return guest_r16(at) | uint32_t{guest_r8(at + 2)} << 16;
    return guest_r32(at);
  }
  raster_test::Picture actual() const {
    raster_test::Picture p{width_, height_, std::vector<uint32_t>(static_cast<size_t>(width_ * height_))};
    for (int32_t y = 0; y < height_; ++y)
      for (int32_t x = 0; x < width_; ++x) p.at(x, y) = get(x, y);
    return p;
  }

  // Compares the target with the expected picture and checks every guard byte; on a mismatch
  // writes both pictures as BMP files and names them.
  void expect_picture(const std::string& what) {
    using namespace raster_test;
    const Picture got = actual();
    int mismatches = 0;
    std::string first;
    for (int32_t y = 0; y < height_; ++y)
      for (int32_t x = 0; x < width_; ++x)
        if (got.at(x, y) != expected_.at(x, y) && mismatches++ == 0)
          first = "(" + std::to_string(x) + ", " + std::to_string(y) + "): " + std::to_string(got.at(x, y)) +
                  " instead of " + std::to_string(expected_.at(x, y));
    int guards = 0;
    for (uint32_t i = 0; i < kFence; ++i) guards += guest_r8(kPixels - kFence + i) != kGuard;
    for (int32_t y = 0; y < height_; ++y)
      for (uint32_t i = 0; i < gap_; ++i) guards += guest_r8(address_of(width_, y) + i) != kGuard;
    for (uint32_t i = 0; i < kFence; ++i) guards += guest_r8(address_of(0, height_) + i) != kGuard;
    EXPECT_EQ(guards, 0) << what << ": guard bytes written";
    if (mismatches == 0) return;
    const auto* info = ::testing::UnitTest::GetInstance()->current_test_info();
    const std::filesystem::path dir = std::filesystem::temp_directory_path() / "kvrpv-raster";
    std::filesystem::create_directories(dir);
    const std::string stem = (dir / (std::string(info->name()) + "-" + std::to_string(++dumps_))).string();
    write_bmp(stem + "-expected.bmp", expected_);
    write_bmp(stem + "-actual.bmp", got);
    ADD_FAILURE() << what << ": " << mismatches << " pixels differ, first at " << first << "; pictures: " << stem
                  << "-expected.bmp, " << stem << "-actual.bmp";
  }

  raster_test::Picture expected_;
  int32_t width_ = 0, height_ = 0;
  uint32_t bpp_ = 1, pitch_ = 0, gap_ = 0;
  int dumps_ = 0;
};
