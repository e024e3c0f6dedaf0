#pragma once
// Fixture for the scan converter and its consumers: the flat rasterizers' fixture (fenced target,
// pictures) with the real converter, fillers, edge drawer and span routine registered, and the
// pixel and rectangle routines they draw through stood in for by their contracts (clipped to the
// drawing context's clip rectangle).
//
// The reference edge: the pixels an edge covers by the converter's fixed point, computed directly
// from its two ends: the 0.32 slope of the minor axis per major step (from the slope table or by
// the rounded division), the start at a whole pixel with a zero fraction, and each pixel the
// exact 32.32 position at its step rounded half up.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <vector>

#include "game/lib/r3d/r3d_scan.h"
#include "tests/game/lib/r3d/raster_fixture.h"
#include "tests/kit/contract_fake.h"
#include "tests/kit/contracts/gfx_contracts.h"

namespace scan_test {

using raster_test::Clip;
using raster_test::Wide;

struct Px {
  int32_t x, row;
  bool operator==(const Px&) const = default;
};

// floor(a / 2^32) for any sign.
inline int64_t floor32(Wide a) { return static_cast<int64_t>(a >> 32); }  // arithmetic shift of __int128

// The 0.32 slope for a minor length over a major length, as the converter takes it.
inline uint32_t part_slope(uint32_t minor, uint32_t major) {
  const int32_t table = guest_rs32(kSlopeTableCount);
  if (static_cast<int32_t>(major) < table)
    return uint32_t{guest_r16(guest_r32(kSlopeTableRows + 4 * major) + 2 * minor)} << 16;
  const uint64_t wide = uint64_t{minor} << 32;
  uint64_t q = wide / major;
  if (wide % major > major / 2) ++q;
  return static_cast<uint32_t>(q);
}

// The pixels of the edge from (x0, y0) to (x1, y1) in walking order from its upper end (the first
// point on a tie); a horizontal edge from its left end.
inline std::vector<Px> part_pixels(int32_t x0, int32_t y0, int32_t x1, int32_t y1) {
  if (y0 > y1) {
    std::swap(x0, x1);
    std::swap(y0, y1);
  }
  const int64_t dx = int64_t{x1} - x0, dy = int64_t{y1} - y0, adx = dx < 0 ? -dx : dx;
  std::vector<Px> out;
  if (dy == 0) {
    for (int64_t x = std::min(x0, x1); x <= std::max(x0, x1); ++x) out.push_back({static_cast<int32_t>(x), y0});
  } else if (adx <= dy) {
    const Wide s = adx == 0 ? Wide(0)
                   : adx == dy ? Wide(1) << 32
                               : Wide(part_slope(static_cast<uint32_t>(adx), static_cast<uint32_t>(dy)));
    for (int64_t k = 0; k <= dy; ++k) {
      const Wide step = Wide(k) * s;
      const int64_t x = x0 + floor32((Wide(1) << 31) + (dx < 0 ? -step : step));
      out.push_back({static_cast<int32_t>(x), static_cast<int32_t>(y0 + k)});
    }
  } else {
    const Wide s = part_slope(static_cast<uint32_t>(dy), static_cast<uint32_t>(adx));
    for (int64_t i = 0; i <= adx; ++i)
      out.push_back({static_cast<int32_t>(x0 + (dx < 0 ? -i : i)),
                     static_cast<int32_t>(y0 + floor32((Wide(1) << 31) + Wide(i) * s))});
  }
  return out;
}

// The fields of an edge record.
struct Record {
  uint32_t x_fraction, y_fraction, slope;
  int32_t x, y, end_x, end_y, count, colour, above_left, below_left, above_right, below_right;
  uint8_t mode, code;
  uint16_t tail;
};

inline Record read_record(uint32_t at) {
  return {guest_r32(at + kEdgeXFraction), guest_r32(at + kEdgeRowFraction), guest_r32(at + kEdgeStep),
          guest_rs32(at + kEdgeX), guest_rs32(at + kEdgeFirstRow), guest_rs32(at + kEdgeEndX),
          guest_rs32(at + kEdgeLastRow), guest_rs32(at + kEdgeCount), guest_rs32(at + kEdgeColour),
          guest_rs32(at + kEdgeAboveLeft), guest_rs32(at + kEdgeBelowLeft), guest_rs32(at + kEdgeAboveRight),
          guest_rs32(at + kEdgeBelowRight), guest_r8(at + kEdgeKind), guest_r8(at + kEdgeRejection),
          guest_r16(at + kEdgeRejection + 1)};
}

// The pixels a record describes, stepped in closed form from its 32.32 start (not by a walker):
// one per row for modes 2 to 6, one per column for 7 and 8, the run of a horizontal record, the
// point of mode 9.
inline std::vector<Px> record_pixels(const Record& r) {
  std::vector<Px> out;
  const Wide half = Wide(1) << 31;
  const Wide x32 = (Wide(r.x) << 32) + r.x_fraction, y32 = (Wide(r.y) << 32) + r.y_fraction;
  for (int64_t k = 0; k < r.count; ++k) {
    switch (r.mode) {
      case 0:
      case 1: out.push_back({static_cast<int32_t>(r.x + k), r.y}); break;
      case 2: out.push_back({r.x, static_cast<int32_t>(r.y + k)}); break;
      case 3: out.push_back({static_cast<int32_t>(r.x - k), static_cast<int32_t>(r.y + k)}); break;
      case 4: out.push_back({static_cast<int32_t>(r.x + k), static_cast<int32_t>(r.y + k)}); break;
      case 5: out.push_back({static_cast<int32_t>(floor32(x32 - Wide(k) * r.slope + half)), static_cast<int32_t>(r.y + k)}); break;
      case 6: out.push_back({static_cast<int32_t>(floor32(x32 + Wide(k) * r.slope + half)), static_cast<int32_t>(r.y + k)}); break;
      case 7: out.push_back({static_cast<int32_t>(r.x - k), static_cast<int32_t>(floor32(y32 + Wide(k) * r.slope + half))}); break;
      case 8: out.push_back({static_cast<int32_t>(r.x + k), static_cast<int32_t>(floor32(y32 + Wide(k) * r.slope + half))}); break;
      case 9: out.push_back({r.x, r.y}); return out;
      default: return out;
    }
  }
  return out;
}

// A slope table covering major lengths below `count`: each entry the 16-bit fraction minor /
// major rounded down, as a table in the program file might hold.
constexpr uint32_t kSlopeRows = 0x06500000;
inline void write_slope_table(int32_t count) {
  guest_w32(kSlopeTableCount, static_cast<uint32_t>(count));
  for (int32_t major = 0; major < count; ++major) {
    const uint32_t row = kSlopeRows + 2 * 64 * static_cast<uint32_t>(major);
    guest_w32(kSlopeTableRows + 4 * static_cast<uint32_t>(major), row);
    for (int32_t minor = 0; minor <= major && minor < 64; ++minor)
      guest_w16(row + 2 * static_cast<uint32_t>(minor),
                static_cast<uint16_t>(major == 0 ? 0 : (uint32_t(minor) << 16) / uint32_t(major)));
  }
}

}  // namespace scan_test

class ScanTest : public RasterTest {
 protected:
  void SetUp() override {
    RasterTest::SetUp();
    install_routines(r3d_scan_routines, r3d_scan_routine_count);
    guest_w32(kSlopeTableCount, 0);
    // The pixel writer by its rules: nothing outside the clip rectangle, else the pixel at its row
    // offset (8, 16 or 32 bits).
    fake_routine(kRasterPutPixel).body = [this](GuestCpuState& c) {
      const int32_t x = arg<0, int32_t>(c), y = arg<1, int32_t>(c);
      if (context_clip().inside(x, y)) put(x, y, arg<2>(c));
    };
    // The solid rectangle by its contract: width and height as signed 16-bit values, clipped.
    listed_fake(kRasterFillRect, [this](GuestCpuState& c) {
      const int32_t x = arg<0, int32_t>(c), y = arg<1, int32_t>(c);
      const int32_t w = static_cast<int16_t>(arg<2>(c)), h = static_cast<int16_t>(arg<3>(c));
      const raster_test::Clip k = context_clip();
      rects.push_back({x, y, w, h});
      for (int64_t yy = std::max<int64_t>(y, k.top); yy < std::min<int64_t>(int64_t{y} + h, k.bottom); ++yy)
        for (int64_t xx = std::max<int64_t>(x, k.left); xx < std::min<int64_t>(int64_t{x} + w, k.right); ++xx)
          put(static_cast<int32_t>(xx), static_cast<int32_t>(yy), arg<4>(c));
      raster_fill_rect_answer(c);
    });
  }
  // The span routine drawing every row from its left to its right end unclipped (the flat
  // rasterizers' fixture's stand-in), so a row end outside the clip rectangle shows.
  void use_raw_spans() {
    fake_routine(kRasterFillSpans).body = [this](GuestCpuState& c) {
      const uint32_t left = arg<0>(c), right = arg<1>(c);
      const int32_t first = arg<2, int32_t>(c), rows = arg<3, int32_t>(c);
      for (int32_t i = 0; i < rows; ++i)
        for (int32_t x = guest_rs32(left + 4 * static_cast<uint32_t>(i)); x <= guest_rs32(right + 4 * static_cast<uint32_t>(i)); ++x)
          put(x, first + i, arg<4>(c));
    };
  }

  static constexpr uint32_t kRecord = raster_test::kScratch + 0x10000;
  scan_test::Record convert(int32_t x0, int32_t y0, int32_t x1, int32_t y1, bool clip, uint32_t at = kRecord) {
    std::vector<uint8_t> junk(kEdgeRecordBytes, 0xCC);
    guest_write(at, junk.data(), kEdgeRecordBytes);
    last_result = call_routine(clip ? kScanConvertClipped : kScanConvert,
                               {static_cast<uint32_t>(x0), static_cast<uint32_t>(y0), static_cast<uint32_t>(x1),
                                static_cast<uint32_t>(y1), at});
    return scan_test::read_record(at);
  }

  struct Rect {
    int32_t x, y, w, h;
    bool operator==(const Rect&) const = default;
  };
  std::vector<Rect> rects;
  uint32_t last_result = 0;
};
