#pragma once
// Fixture for the front-end screen services and text: a fresh guest memory with the component's
// routines at their addresses, the real block move, strncpy and palette scaling beneath them, a
// call helper that checks the registers each routine keeps, and a stand-in text library: a font
// from the font writer drawn through the current glyph blend table into a fenced 8-bit target,
// colour tables built from a known pattern for each foreground pixel.
#include <cstdint>
#include <string>
#include <vector>

#include "game/frontend/fe_screen.h"
#include "game/frontend/fe_screen_neighbours.h"
#include "game/frontend/fe_text.h"
#include "tests/kit/contract_fake.h"
#include "tests/kit/data/font_writer.h"
#include "tests/kit/guest_test.h"
#include "tests/kit/contracts/gfx_contracts.h"
#include "tests/kit/contracts/font_contracts.h"

namespace fescreentest {

constexpr uint32_t kScratch = 0x2000000;      // strings and palettes placed by tests
constexpr uint32_t kLibraryTable = 0x2100000;  // the library's current glyph blend table
constexpr uint32_t kTarget = 0x2200000;        // the fenced drawing target
constexpr uint32_t kFence = 256;
constexpr int32_t kW = 160, kH = 24;
constexpr uint8_t kFenceByte = 0xE7;

// Register masks of `run`: what a routine may change besides eax.
constexpr uint32_t kChangesEbx = 1, kChangesEcx = 2, kChangesEdx = 4, kChangesAll = 7;

// The stand-in pixel of a 0x00RRGGBB colour (distinct for the six menu colours).
inline uint32_t colour_pixel(uint32_t rgb) {
  return (((rgb >> 16) & 0xFF) * 3 + ((rgb >> 8) & 0xFF) * 5 + (rgb & 0xFF) * 7) % 253 + 1;
}
// Byte i of the blend table the stand-in library builds for foreground `fg` on background `bg`.
inline uint8_t table_byte(uint32_t fg, uint32_t bg, uint32_t i) {
  return static_cast<uint8_t>(fg * 37 + bg * 3 + i * 11 + (i >> 8) * 5);
}

}  // namespace fescreentest

class FeScreenFixture : public GuestTest {
 protected:
  void SetUp() override {
    GuestTest::SetUp();
    install_routines(fe_screen_routines, fe_screen_routine_count);
    install_routines(sys_util_routines, sys_util_routine_count);
    install_routines(crt_text_routines, crt_text_routine_count);
    dispatch_table_set(kPalScaleEntries, pal_scale_entries);
  }

  // Calls a register routine; checks esp and the registers it keeps.
  uint32_t run(uint32_t address, uint32_t eax = 0, uint32_t edx = 0, uint32_t ebx = 0, uint32_t ecx = 0,
               uint32_t changes = 0, std::initializer_list<uint32_t> args = {}, uint32_t pops = 0) {
    cpu.eax = eax;
    cpu.edx = edx;
    cpu.ebx = ebx;
    cpu.ecx = ecx;
    cpu.esi = 0x51515151;
    cpu.edi = 0xD1D1D1D1;
    cpu.ebp = 0xB9B9B9B9;
    const uint32_t esp = cpu.esp;
    const uint32_t result = call_routine(address, args);
    EXPECT_EQ(cpu.esp, esp + pops) << std::hex << address;  // pops: argument bytes it removes itself
    EXPECT_EQ(cpu.esi, 0x51515151u) << std::hex << address;
    EXPECT_EQ(cpu.edi, 0xD1D1D1D1u) << std::hex << address;
    EXPECT_EQ(cpu.ebp, 0xB9B9B9B9u) << std::hex << address;
    if ((changes & fescreentest::kChangesEbx) == 0) {
      EXPECT_EQ(cpu.ebx, ebx) << std::hex << address;
    }
    if ((changes & fescreentest::kChangesEcx) == 0) {
      EXPECT_EQ(cpu.ecx, ecx) << std::hex << address;
    }
    if ((changes & fescreentest::kChangesEdx) == 0) {
      EXPECT_EQ(cpu.edx, edx) << std::hex << address;
    }
    return result;
  }

  uint32_t place_string(const std::string& s, uint32_t at = fescreentest::kScratch) {
    guest_write(at, s.c_str(), static_cast<uint32_t>(s.size()) + 1);
    return at;
  }
  static std::string read_string(uint32_t a) {
    std::string s;
    while (guest_r8(a) != 0) s += static_cast<char>(guest_r8(a++));
    return s;
  }

  // A fake that appends its name to `order` when called.
  // A routine with a contract is stood in for through it.
  FakeRoutine& logged(uint32_t address, const std::string& name) {
    return listed_fake(address, [this, name](GuestCpuState&) { order.push_back(name); });
  }
  std::vector<std::string> order;
};

// The stand-in text library: colours, blend tables, measuring and drawing.
class FeTextFixture : public FeScreenFixture {
 protected:
  void SetUp() override {
    FeScreenFixture::SetUp();
    using namespace fescreentest;
    font = fontfile::gap_free_font('A', 'z', 3, 5);
    guest_w32(kTextState + kTsBlendTable, kLibraryTable);
    // An 8-bit context whose palette the test picks (beyond the contract's direct-colour cases).
    listed_fake(kGfxRgbToPixel, [](GuestCpuState& c) { c.eax = colour_pixel(arg<0>(c)); });
    set_colours = &contract_fake(kFontSetColoursContract, [](GuestCpuState& c) {
      const uint32_t fg = arg<0>(c), bg = arg<1>(c);
      for (uint32_t i = 0; i < kTextColourTableBytes; ++i) guest_w8(kLibraryTable + i, table_byte(fg, bg, i));
    });
    listed_fake(kFontTextWidth, [this](GuestCpuState& c) { c.eax = width_of(read_string(arg<0>(c))); });
    draw = &contract_fake(kFontDrawStringAtContract, [this](GuestCpuState& c) {
      drawn.push_back(read_string(arg<0>(c)));
      std::vector<uint8_t> table(kTextColourTableBytes);
      guest_read(guest_r32(kTextState + kTsBlendTable), table.data(), kTextColourTableBytes);
      std::vector<uint8_t> pixels = target_pixels();
      draw_text(pixels, table, drawn.back(), arg<1, int32_t>(c), arg<2, int32_t>(c));
      guest_write(kTarget + kFence, pixels.data(), static_cast<uint32_t>(pixels.size()));
    });
    pump = &fake_routine(kFeMusicPump);
    fence_target();
  }

  // Advance widths of the font's glyphs (other codes measure and draw nothing).
  uint32_t width_of(const std::string& s) const {
    uint32_t w = 0;
    for (unsigned char ch : s) {
      if (ch >= 'A' && ch <= 'z') w += 4;
    }
    return w;
  }

  // Draws `s` with its top-left at (x, y) into `pixels` (kW x kH), each glyph level > 0 becoming
  // table[64 + level * 256 + old pixel]; pixels outside the target are left out.
  void draw_text(std::vector<uint8_t>& pixels, const std::vector<uint8_t>& table, const std::string& s, int32_t x,
                 int32_t y) const {
    using namespace fescreentest;
    for (unsigned char ch : s) {
      const fontfile::Glyph* g = nullptr;
      for (const auto& k : font.glyphs) {
        if (k.code == ch) g = &k;
      }
      if (g == nullptr) continue;
      for (int32_t gy = 0; gy < g->height; ++gy) {
        for (int32_t gx = 0; gx < g->width; ++gx) {
          const uint32_t level = g->levels[static_cast<size_t>(gy * g->width + gx)];
          const int32_t tx = x + gx, ty = y + gy;
          if (level == 0 || tx < 0 || ty < 0 || tx >= kW || ty >= kH) continue;
          uint8_t& p = pixels[static_cast<size_t>(ty * kW + tx)];
          p = table[kBlendTablePixels + level * 256 + p];
        }
      }
      x += g->advance;
    }
  }

  static void fence_target() {
    using namespace fescreentest;
    for (uint32_t i = 0; i < kFence; ++i) {
      guest_w8(kTarget + i, kFenceByte);
      guest_w8(kTarget + kFence + kW * kH + i, kFenceByte);
    }
    for (uint32_t i = 0; i < kW * kH; ++i) guest_w8(kTarget + kFence + i, static_cast<uint8_t>(i * 7 + 3));
  }
  static std::vector<uint8_t> target_pixels() {
    using namespace fescreentest;
    std::vector<uint8_t> v(kW * kH);
    guest_read(kTarget + kFence, v.data(), kW * kH);
    return v;
  }
  static bool fences_intact() {
    using namespace fescreentest;
    for (uint32_t i = 0; i < kFence; ++i) {
      if (guest_r8(kTarget + i) != kFenceByte || guest_r8(kTarget + kFence + kW * kH + i) != kFenceByte) return false;
    }
    return true;
  }

  // The table the stand-in library builds for a colour on background 0.
  static std::vector<uint8_t> colour_table(uint32_t rgb) {
    std::vector<uint8_t> t(kTextColourTableBytes);
    const uint32_t fg = fescreentest::colour_pixel(rgb);
    for (uint32_t i = 0; i < kTextColourTableBytes; ++i) t[i] = fescreentest::table_byte(fg, 0, i);
    return t;
  }
  static std::vector<uint8_t> read_table(uint32_t a) {
    std::vector<uint8_t> t(kTextColourTableBytes);
    guest_read(a, t.data(), kTextColourTableBytes);
    return t;
  }

  fontfile::Font font;
  FakeRoutine* set_colours = nullptr;
  FakeRoutine* draw = nullptr;
  FakeRoutine* pump = nullptr;
  std::vector<std::string> drawn;
};
