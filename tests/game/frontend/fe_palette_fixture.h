#pragma once
// Fixtures of the palette matching, race palette, value formatting and file loaders: the
// component's routines over a display palette kept by fakes of the palette library, the real shape
// directory and pixel remap routines, the real run-time formatting; the loaders over the real file
// layer and loaders in a temporary game folder.
#include <array>
#include <cstring>
#include <map>
#include <cstdint>
#include <random>
#include <string>
#include <vector>

#include "game/flow/flow_config.h"
#include "game/frontend/fe_format.h"
#include "game/frontend/fe_loaders.h"
#include "game/frontend/fe_palette.h"
#include "game/lib/crt/crt_io.h"
#include "game/lib/file/file_load.h"
#include "game/lib/gfx/gfx_colour_tables.h"
#include "game/lib/gfx/gfx_palette.h"
#include "game/lib/gfx/gfx_pointer.h"
#include "game/lib/gfx/gfx_shape.h"
#include "game/lib/sys/sys_mem.h"
#include "host/runtime/routine_components.h"
#include "tests/kit/contracts/bitmap_format_contracts.h"
#include "tests/kit/contracts/file_load_contracts.h"
#include "tests/kit/contracts/scene_contracts.h"
#include "tests/kit/contracts/sys_contracts.h"
#include "tests/kit/data/shape_archive_writer.h"
#include "tests/kit/guest_test.h"
#include "tests/kit/contract_fake.h"
#include "tests/kit/contracts/gfx_contracts.h"
#include "tests/kit/contracts/gfx_sprite_contracts.h"

namespace fe_palette_test {
constexpr uint32_t kFePaletteCaller = 0x401FF0;
constexpr uint32_t kScratch = 0x05000000;  // test data: palettes, archives, buffers
using Palette = std::array<uint8_t, 768>;

inline Palette random_palette(std::mt19937& rng, int levels = 64) {
  Palette p{};
  std::uniform_int_distribution<int> d(0, levels - 1);
  for (uint8_t& b : p) b = static_cast<uint8_t>(d(rng) * 63 / (levels - 1));
  return p;
}

inline int distance(const Palette& p, int i, int r, int g, int b) {
  return std::abs(p[3 * i] - r) + std::abs(p[3 * i + 1] - g) + std::abs(p[3 * i + 2] - b);
}

// The nearest entry of `p` among `candidates` in index order, the first one winning a tie; -1 when
// there is none.
inline int brute_nearest(const Palette& p, const std::vector<int>& candidates, int r, int g, int b) {
  int best = -1, best_d = 1 << 30;
  for (int i : candidates) {
    const int d = distance(p, i, r, g, b);
    if (d < best_d) {
      best_d = d;
      best = i;
    }
  }
  return best;
}
}  // namespace fe_palette_test

class FePaletteTest : public GuestTest {
 protected:
  struct SetCall {
    uint32_t first, count;
    std::vector<uint8_t> bytes;
  };

  void SetUp() override {
    GuestTest::SetUp();
    install_routines(fe_palette_routines, fe_palette_routine_count);
    for (uint32_t a : {kShapeCount, kShapeGet, kShapeGetName, kShapeFind, kShapeFindList}) {
      for (size_t i = 0; i < gfx_shape_routine_count; ++i) {
        if (gfx_shape_routines[i].address == a) dispatch_table_set(a, gfx_shape_routines[i].routine);
      }
    }
    dispatch_table_set(kPalRemapPixels, pal_remap_pixels);
    dispatch_table_set(kRtSprintf, rt_sprintf);
    get6 = &contract_fake(kPalGetEntries6bitContract, [this](GuestCpuState& c) {
      const uint32_t first = arg<0>(c), count = arg<1>(c), out = arg<2>(c);
      for (uint32_t i = 0; i < 3 * count; ++i) guest_w8(out + i, display[3 * first + i]);
    });
    set6 = &contract_fake(kPalSetEntries6bitContract, [this](GuestCpuState& c) {
      SetCall call{arg<0>(c), arg<1>(c), {}};
      for (uint32_t i = 0; i < 3 * call.count; ++i) call.bytes.push_back(guest_r8(arg<2>(c) + i));
      set_calls.push_back(call);
    });
    // Every entry selected for the remap tables; the nearest shaded entry of h is h ^ 0x5A.
    for (uint32_t i = 0; i < 256; ++i) guest_w8(kRemapSelect + i, 1);
    shade = &contract_fake(kPalBuildShadeRemapContract, [](GuestCpuState& c) {
      pal_build_shade_remap_answer(c, [](uint32_t h) { return static_cast<uint8_t>(h ^ 0x5A); });
    });
    set_remap = &contract_fake(kPalSetRemapContract, pal_set_remap_answer);
    // The colour map: each entry the pixel of the colour it is given, so that a wrong palette shows.
    colour_map = &contract_fake(kPalBuildColourMap6bitContract,
                                [](GuestCpuState& c) { pal_build_colour_map_6bit_answer(c, pixel_of); });
    // (Beyond its contract: the particles' blend table is not built; its building is recorded.)
    blend = &contract_fake(kFxpBuildBlendTableContract);
  }

  // The screen pixel of a colour 0x00RRGGBB, as the test's display gives it.
  static uint8_t pixel_of(uint32_t rgb) {
    return static_cast<uint8_t>((rgb >> 16) * 3 + ((rgb >> 8) & 0xFF) * 5 + (rgb & 0xFF) + 7);
  }
  // The colour map's entry of 6-bit palette entry i: the pixel of its colour widened to 8 bits.
  static uint8_t map_of(uint32_t pal, uint32_t i) {
    const auto wide = [](uint32_t v) { return (v * 255 + 32) / 63; };
    return pixel_of(wide(guest_r8(pal + 3 * i)) << 16 | wide(guest_r8(pal + 3 * i + 1)) << 8 |
                    wide(guest_r8(pal + 3 * i + 2)));
  }

  std::string bytes_at_copy() const {
    return std::string(reinterpret_cast<const char*>(guest_ptr(kFePaletteCopy)), 768);
  }

  void put_palette(uint32_t at, const fe_palette_test::Palette& p) { guest_write(at, p.data(), static_cast<uint32_t>(p.size())); }

  // Calls a register routine with the given registers, checks that the stack is balanced and that
  // every register it does not answer in comes back; answers eax.
  uint32_t call_regs(uint32_t address, uint32_t eax, uint32_t edx = 0, uint32_t ebx = 0, uint32_t ecx = 0,
                     bool answers = false) {
    cpu.eax = eax;
    cpu.edx = edx;
    cpu.ebx = ebx;
    cpu.ecx = ecx;
    cpu.esi = 0x51515151;
    cpu.edi = 0xD1D1D1D1;
    cpu.ebp = 0xB0B0B0B0;
    const GuestCpuState before = cpu;
    call(cpu, address, fe_palette_test::kFePaletteCaller);
    EXPECT_EQ(cpu.esp, before.esp) << std::hex << address;
    if (!answers) {
      EXPECT_EQ(cpu.eax, before.eax) << std::hex << address;
    }
    EXPECT_EQ(cpu.edx, before.edx) << std::hex << address;
    EXPECT_EQ(cpu.ebx, before.ebx) << std::hex << address;
    EXPECT_EQ(cpu.ecx, before.ecx) << std::hex << address;
    EXPECT_EQ(cpu.esi, before.esi) << std::hex << address;
    EXPECT_EQ(cpu.edi, before.edi) << std::hex << address;
    EXPECT_EQ(cpu.ebp, before.ebp) << std::hex << address;
    return cpu.eax;
  }

  // Writes a shape archive into guest memory; answers its address.
  uint32_t put_archive(uint32_t at, const std::vector<shapefile::Image>& images) {
    const std::string bytes = shapefile::archive_bytes(images);
    guest_write(at, bytes.data(), static_cast<uint32_t>(bytes.size()));
    return at;
  }

  static shapefile::Image image8(const char* name, int16_t w, int16_t h, uint32_t seed) {
    shapefile::Image im;
    for (int i = 0; i < 4; ++i) im.name[static_cast<size_t>(i)] = name[i];
    im.width = w;
    im.height = h;
    for (int i = 0; i < w * h; ++i) im.pixels.push_back((seed * 31 + static_cast<uint32_t>(i) * 17) & 0xFF);
    return im;
  }

  fe_palette_test::Palette display{};
  std::vector<SetCall> set_calls;
  FakeRoutine* get6 = nullptr;
  FakeRoutine* set6 = nullptr;
  FakeRoutine* shade = nullptr;
  FakeRoutine* set_remap = nullptr;
  FakeRoutine* colour_map = nullptr;
  FakeRoutine* blend = nullptr;
};

// The pointer picture files: the loader, block size and free of the memory manager faked over
// files written into guest memory; the real shape look-ups and run-time formatting.
class FePalettePointerFixture : public FePaletteTest {
 protected:
  static constexpr uint32_t kFileArea = 0x05200000;

  void SetUp() override {
    FePaletteTest::SetUp();
    guest_string_write(path_entry(5), "fe/");
    guest_string_write(kFePointerMenuFormat, "%sptr.fsh");
    guest_string_write(kFePointerRaceFormat, "%sptrrace.fsh");
    guest_string_write(kFePointerPaletteName, "!pal");
    guest_string_write(kFePointerNameList, "arr1arr2arr3");
    load = &contract_fake(kFileLoadContract, [this](GuestCpuState& c) {
      const std::string path(reinterpret_cast<const char*>(guest_ptr(arg<0>(c))));
      paths.push_back(path);
      auto it = files.find(path);
      if (it == files.end()) throw FatalStop{"missing " + path};  // the loader's stop
      const uint32_t at = kFileArea + 0x10000 * static_cast<uint32_t>(paths.size());
      guest_write(at, it->second.data(), static_cast<uint32_t>(it->second.size()));
      sizes[at] = static_cast<uint32_t>(it->second.size());
      file_load_answer(c, at);
    });
    size = &contract_fake(kMemBlockSizeContract,
                          [this](GuestCpuState& c) { c.eax = sizes.count(arg<0>(c)) ? sizes[arg<0>(c)] : 0; });
    free_block = &contract_fake(kMemFreeContract);
    cursor = &contract_fake(kCursorSetShapesContract, [this](GuestCpuState& c) {
      const uint32_t list = arg<0>(c);
      handed.push_back({guest_r32(list), guest_r32(list + 4), guest_r32(list + 8)});
      cursor_set_shapes_answer(c);
    });
  }

  static std::string pointer_file(uint32_t seed) {
    return shapefile::archive_bytes({image8("arr3", 4, 4, seed), image8("!pal", 16, 48, seed + 1),
                                     image8("arr1", 8, 8, seed + 2), image8("arr2", 6, 6, seed + 3)});
  }
  // Image `name` of the archive at `file`.
  static uint32_t image_named(uint32_t file, const char* name) {
    const uint32_t count = guest_r32(file + 8);
    for (uint32_t i = 0; i < count; ++i) {
      if (std::memcmp(guest_ptr(file + 16 + 8 * i), name, 4) == 0) return file + guest_r32(file + 16 + 8 * i + 4);
    }
    return 0;
  }

  std::map<std::string, std::string> files;
  std::map<uint32_t, uint32_t> sizes;
  std::vector<std::string> paths;
  std::vector<std::array<uint32_t, 3>> handed;
  FakeRoutine* load = nullptr;
  FakeRoutine* size = nullptr;
  FakeRoutine* free_block = nullptr;
  FakeRoutine* cursor = nullptr;
};
