#pragma once
// Fixture for fonts and text output: the graphics library's fixture with the text routines
// registered, the five font tags written where the game keeps them, the two-byte code table, the
// checked allocator faked over the test heap, stand-ins for the pixel writer, the pixel read and
// the rectangle fill at their addresses, fenced targets of 8 or 32 bits, fonts from the font
// writer placed in guest memory (optionally in a block of a memory-manager heap chain), and a
// plain reference text drawer written from the drawing rules.
#include <algorithm>
#include <tuple>

#include "game/lib/gfx/gfx_text.h"
#include "game/lib/gfx/gfx_text_neighbours.h"
#include "tests/game/lib/gfx/gfx_fixture.h"
#include "tests/kit/contract_fake.h"
#include "tests/kit/contracts/gfx_contracts.h"
#include "tests/kit/contracts/r3d_contracts.h"
#include "tests/kit/data/font_writer.h"
#include "tests/kit/contracts/sys_util_contracts.h"

namespace texttest {

constexpr uint32_t kArea = 0x3800000;  // the fenced target
constexpr uint32_t kFence = 256;
constexpr uint32_t kRowTable = 0x3A00000;
constexpr uint32_t kFonts = 0x5000000;    // fonts placed by tests
constexpr uint32_t kRecords = 0x7E00000;  // block records of the heap chain
constexpr int32_t kW = 64, kH = 40;       // target size
constexpr int32_t kClipL = 3, kClipT = 2, kClipR = 57, kClipB = 35;
constexpr const char* kTags[5] = {"FNTA", "FNTB", "FNTC", "FNTD", "FNTE"};

inline uint16_t double_code(uint32_t byte) { return static_cast<uint16_t>(0x1000 + byte * 3); }

// The reference drawer's view of a font: the writer's glyphs by code.
struct RefFont {
  const fontfile::Font* font;
  const fontfile::Glyph* find(uint32_t code) const {
    for (const auto& g : font->glyphs) {
      if (g.code == code) return &g;
    }
    return nullptr;
  }
};

// Nearest palette entry by squared distance, ties to the lowest index (every entry usable).
inline uint32_t nearest(uint32_t colour) {
  uint32_t best = 0;
  int32_t best_d = 1 << 30;
  for (uint32_t i = 0; i < 256; ++i) {
    const uint32_t p = guest_r32(kShadowPalette + 4 * i);
    int32_t d = 0;
    for (uint32_t s = 0; s <= 16; s += 8) {
      const int32_t e = static_cast<int32_t>((colour >> s) & 0xFF) - static_cast<int32_t>((p >> s) & 0xFF);
      d += e * e;
    }
    if (d < best_d) {
      best_d = d;
      best = i;
    }
  }
  return best;
}

}  // namespace texttest

class TextTest : public GfxTest {
 protected:
  void SetUp() override {
    GfxTest::SetUp();
    install_routines(gfx_text_routines, gfx_text_routine_count);
    dispatch_table_set(kSysCompareU16, sys_compare_u16);
    for (uint32_t i = 0; i < 5; ++i) guest_write(kFontTags[i], texttest::kTags[i], 4);
    for (uint32_t b = 0; b < 256; ++b) guest_w16(kDoubleCodeTable + 2 * b, texttest::double_code(b));
    contract_fake(kMemAllocCheckedContract, [this](GuestCpuState& c) {
      const uint32_t size = c.eax;
      const uint32_t block = heap_next;
      heap_next = (heap_next + size + 64 + 15) & ~15u;
      mem_alloc_checked_answer(c, block);
      gfxtest::Block b{"checked", c.eax, size, 0, false};
      std::memset(guest_ptr(b.data), 0xA5, size);
      blocks.push_back(b);
    });
    contract_fake(kMemFreeCheckedContract, [this](GuestCpuState& c) {
      const uint32_t data = c.eax;
      EXPECT_TRUE(mem_free_checked_answer(c)) << "mem_free_checked of a damaged block at " << std::hex << data;
      for (auto& b : blocks) {
        if (b.data == data && !b.freed) {
          b.freed = true;
          return;
        }
      }
      ADD_FAILURE() << "mem_free_checked of " << std::hex << data << ", which is no block";
    });
    put_pixel = &contract_fake(kRasterPutPixelContract, raster_put_pixel_answer);
    put_pixel->stack_words = 3;
    listed_fake(kGfxGetPixel, [](GuestCpuState& c) {
      const int32_t x = arg<0, int32_t>(c), y = arg<1, int32_t>(c);
      c.eax = inside(x, y) ? read_target(x, y) : 0;
    });
    // The rectangle drawn the fixture's way into its target.
    fill_rect = &contract_fake(kRasterFillRectContract, [](GuestCpuState& c) {
      for (int32_t y = arg<1, int32_t>(c); y < arg<1, int32_t>(c) + arg<3, int32_t>(c); ++y) {
        for (int32_t x = arg<0, int32_t>(c); x < arg<0, int32_t>(c) + arg<2, int32_t>(c); ++x) {
          if (inside(x, y)) write_target(x, y, arg<4>(c));
        }
      }
      raster_fill_rect_answer(c);
    });
    fill_rect->stack_words = 5;
    guest_w32(kScreenWidth, 640);
  }

  static bool inside(int32_t x, int32_t y) {
    return x >= guest_rs32(kDrawContext + kBmpClipLeft) && x < guest_rs32(kDrawContext + kBmpClipRight) &&
           y >= guest_rs32(kDrawContext + kBmpClipTop) && y < guest_rs32(kDrawContext + kBmpClipBottom);
  }
  static uint32_t bytes_per_pixel() { return guest_r8(kDrawContext + kBmpBits) / 8; }
  static uint32_t pixel_address(int32_t x, int32_t y) {
    return guest_r32(kDrawContext + kBmpImage) + guest_r32(texttest::kRowTable + 4 * static_cast<uint32_t>(y)) +
           static_cast<uint32_t>(x) * bytes_per_pixel();
  }
  static void write_target(int32_t x, int32_t y, uint32_t v) {
    if (bytes_per_pixel() == 1)
      guest_w8(pixel_address(x, y), static_cast<uint8_t>(v));
    else
      guest_w32(pixel_address(x, y), v);
  }
  static uint32_t read_target(int32_t x, int32_t y) {
    return bytes_per_pixel() == 1 ? guest_r8(pixel_address(x, y)) : guest_r32(pixel_address(x, y));
  }

  // A fenced target of 8 or 32 bits, its pixels a pattern (8 bits: a grey palette, every entry usable).
  void target(uint32_t bits) {
    using namespace texttest;
    const uint32_t bpp = bits / 8, pitch = kW * bpp;
    for (uint32_t i = 0; i < pitch * kH + 2 * kFence; ++i) guest_w8(kArea + i, static_cast<uint8_t>(i * 29 + 7));
    for (int32_t y = 0; y < kH; ++y)
      guest_w32(kRowTable + 4 * static_cast<uint32_t>(y), static_cast<uint32_t>(y) * pitch);
    guest_w32(kDrawContext + kBmpWidth, kW);
    guest_w32(kDrawContext + kBmpHeight, kH);
    guest_w32(kDrawContext + kBmpClipLeft, kClipL);
    guest_w32(kDrawContext + kBmpClipTop, kClipT);
    guest_w32(kDrawContext + kBmpClipRight, kClipR);
    guest_w32(kDrawContext + kBmpClipBottom, kClipB);
    guest_w8(kDrawContext + kBmpBits, static_cast<uint8_t>(bits));
    guest_w8(kDrawContext + kBmpFormat, bits == 8 ? kFormat8 : kFormat32);
    guest_w32(kDrawContext + kBmpRowLength, pitch);
    guest_w32(kDrawContext + kBmpBanked, 0);
    guest_w32(kDrawContext + kBmpRowTable, kRowTable);
    guest_w32(kDrawContext + kBmpImage, kArea + kFence);
    for (uint32_t i = 0; i < 256; ++i) {
      guest_w32(kShadowPalette + 4 * i, 0xFF000000u | i * 0x010101u);
      guest_w8(kUsableEntries + i, 1);
    }
    guest_w32(kInverseCubePointer, 0);
  }

  static std::vector<uint8_t> area() {
    const uint32_t bytes = texttest::kW * texttest::kH * bytes_per_pixel() + 2 * texttest::kFence;
    std::vector<uint8_t> v(bytes);
    guest_read(texttest::kArea, v.data(), bytes);
    return v;
  }

  // The font's bytes placed in guest memory; answers the resource's address.
  uint32_t place(const fontfile::Font& font) { return place_bytes(fontfile::font_bytes(font)); }
  uint32_t place_bytes(const std::vector<uint8_t>& bytes) {
    const uint32_t a = font_next;
    font_next = (font_next + static_cast<uint32_t>(bytes.size()) + 4096) & ~15u;
    guest_write(a, bytes.data(), static_cast<uint32_t>(bytes.size()));
    return a;
  }

  // Lays a heap chain into the memory manager's heap table whose blocks are the given
  // (name, data, size): a head sentinel, the blocks, a tail sentinel.
  static void heap_chain(const std::vector<std::tuple<std::string, uint32_t, uint32_t>>& list) {
    const uint32_t head = texttest::kRecords, tail = head + kBlockRecordBytes * static_cast<uint32_t>(list.size() + 1);
    std::memset(guest_ptr(head), 0, kBlockRecordBytes * (list.size() + 2));
    guest_w32(head + kBlockFlags, kMemFlagSentinel);
    guest_w32(tail + kBlockFlags, kMemFlagSentinel);
    uint32_t prev = head;
    for (size_t i = 0; i < list.size(); ++i) {
      const uint32_t r = head + kBlockRecordBytes * static_cast<uint32_t>(i + 1);
      const auto& [name, data, size] = list[i];
      guest_w32(r + kBlockData, data);
      guest_write(r + kBlockName, name.c_str(), static_cast<uint32_t>(std::min<size_t>(name.size(), kBlockNameBytes)));
      guest_w32(r + kBlockSize, size);
      guest_w32(prev + kBlockNext, r);
      prev = r;
    }
    guest_w32(prev + kBlockNext, tail);
    guest_w32(kHeapTable + kHeapHead, head);
    guest_w32(kHeapTable + kHeapTail, tail);
  }

  void set_font(uint32_t font) { call_routine(kFontSet, {font}); }
  uint32_t text(const std::string& s) {
    const uint32_t a = scratch(static_cast<uint32_t>(s.size()) + 1);
    guest_write(a, s.c_str(), static_cast<uint32_t>(s.size()) + 1);
    return a;
  }
  static uint32_t ts(uint32_t field) { return guest_r32(kTextState + field); }
  static int32_t ts_s(uint32_t field) { return guest_rs32(kTextState + field); }

  // The reference text drawer: draws `s` (one-byte codes) from cursor (cx, cy) onto a copy of
  // the target area, each visible glyph level handed to `pixel` (x, y, level, old value) for the
  // value to write; answers the cursor after the text.
  template <typename Pixel>
  static std::pair<int32_t, int32_t> reference(std::vector<uint8_t>& out, const fontfile::Font& font,
                                               const std::string& s, int32_t cx, int32_t cy, Pixel pixel) {
    using namespace texttest;
    const RefFont f{&font};
    int32_t px = cx + font.pen_x, py = cy + font.pen_y;
    const fontfile::Glyph* sp = f.find(32);
    const int32_t space = sp ? sp->advance : 0;
    const uint32_t bpp = bytes_per_pixel();
    for (unsigned char ch : s) {
      if (ch == 10) {
        py += font.line_step1 + font.line_step2;
        px = 0;
      } else if (ch <= 32) {
        px += space;
      } else if (const fontfile::Glyph* g = f.find(ch)) {
        const int32_t per = font.depth == 1 ? 8 : 2;
        const int32_t cols = (g->width + per - 1) / per * per;
        for (int32_t y = 0; y < g->height; ++y) {
          for (int32_t x = 0; x < cols; ++x) {
            const uint32_t level = x < g->width ? g->levels[static_cast<size_t>(y * g->width + x)] : g->padding;
            const int32_t tx = px + g->x_offset + x, ty = py + g->y_offset + y;
            if (level == 0 || tx < kClipL || tx >= kClipR || ty < kClipT || ty >= kClipB) continue;
            const size_t at = kFence + static_cast<size_t>(ty * kW + tx) * bpp;
            uint32_t old = 0;
            for (uint32_t k = 0; k < bpp; ++k) old |= uint32_t{out[at + k]} << (8 * k);
            const uint32_t v = pixel(tx, ty, level, old);
            for (uint32_t k = 0; k < bpp; ++k) out[at + k] = static_cast<uint8_t>(v >> (8 * k));
          }
        }
        px += g->advance;
      }
    }
    return {px - font.pen_x, py - font.pen_y};
  }

  FakeRoutine* put_pixel = nullptr;
  FakeRoutine* fill_rect = nullptr;
  uint32_t font_next = texttest::kFonts;
};
