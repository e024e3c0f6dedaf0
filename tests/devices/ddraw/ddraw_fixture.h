#pragma once
// Fixture for the DirectDraw methods: DirectDrawCreate bound to a stub as the import binding binds
// it, one DirectDraw object made through it, and helpers that call methods through the objects'
// method tables as the game's code does (arguments pushed right to left, the object, the return
// address, then a dispatch to the slot's stub).
#include <cstdint>
#include <cstring>
#include <initializer_list>
#include <vector>

#include "devices/ddraw/ddraw.h"
#include "devices/ddraw/frame_handoff.h"
#include "tests/kit/com_call.h"
#include "tests/kit/guest_test.h"

// Slots the tests call by name.
enum DdSlot : uint32_t {
  kDdQueryInterface = 0,
  kDdCreateClipper = 4,
  kDdCreatePalette = 5,
  kDdCreateSurface = 6,
  kDdEnumDisplayModes = 8,
  kDdGetCaps = 11,
  kDdGetDisplayMode = 12,
  kDdSetDisplayMode = 21,
  kDdWaitForVerticalBlank = 22,
  kDdGetAvailableVidMem = 23,
};
enum SurfSlot : uint32_t {
  kSurfAddRef = 1,
  kSurfRelease = 2,
  kSurfBlt = 5,
  kSurfBltFast = 7,
  kSurfFlip = 11,
  kSurfGetAttachedSurface = 12,
  kSurfGetPalette = 20,
  kSurfGetPixelFormat = 21,
  kSurfGetSurfaceDesc = 22,
  kSurfLock = 25,
  kSurfSetColorKey = 29,
  kSurfSetPalette = 31,
  kSurfUnlock = 32,
};
enum PalSlot : uint32_t {
  kPalAddRef = 1,
  kPalRelease = 2,
  kPalGetEntries = 4,
  kPalSetEntries = 6,
};

class DdrawTest : public GuestTest {
 protected:
  void SetUp() override {
    GuestTest::SetUp();
    ddraw_reset();
    create_stub = guest_stub_create(emu_ddraw_exports[0].name, emu_ddraw_exports[0].arg_count,
                                    emu_ddraw_exports[0].function);
    dd = direct_draw_create();
  }
  void TearDown() override {
    ddraw_reset();
    GuestTest::TearDown();
  }

  // DirectDrawCreate as the game calls it through its import; returns the new object.
  uint32_t direct_draw_create() {
    uint32_t out = scratch(4);
    GuestCpuState& c = *guest_running;
    uint32_t esp0 = c.esp;
    push(c, 0);
    push(c, out);
    push(c, 0);
    push(c, kGameReturnAddress);
    guest_dispatch(c, create_stub);
    EXPECT_EQ(c.esp, esp0) << "DirectDrawCreate removes its 3 argument words";
    EXPECT_EQ(c.eax, kDdOk);
    c.esp = esp0;
    return guest_r32(out);
  }

  // Calls method `slot` of `object` with the argument words after the object; returns eax.
  uint32_t com(uint32_t object, uint32_t slot, std::initializer_list<uint32_t> args = {}) {
    return com_call(object, slot, args);
  }

  // Guest memory for the records the game would pass (outside the heap the emulation uses).
  uint32_t scratch(uint32_t n) { return scratch_.take(n); }

  uint32_t rect(int32_t left, int32_t top, int32_t right, int32_t bottom) {
    uint32_t r = scratch(16);
    guest_w32(r, static_cast<uint32_t>(left));
    guest_w32(r + 4, static_cast<uint32_t>(top));
    guest_w32(r + 8, static_cast<uint32_t>(right));
    guest_w32(r + 12, static_cast<uint32_t>(bottom));
    return r;
  }

  // CreateSurface with a description of the given fields; returns the object (0 on failure).
  uint32_t create_surface(uint32_t width, uint32_t height, uint32_t caps = 0, uint32_t flags = 0x7,
                          uint32_t back_count = 0) {
    uint32_t desc = scratch(kDdSurfaceDescBytes);
    guest_w32(desc, kDdSurfaceDescBytes);
    guest_w32(desc + 4, flags);
    guest_w32(desc + 8, height);
    guest_w32(desc + 12, width);
    guest_w32(desc + 20, back_count);
    guest_w32(desc + 104, caps);
    uint32_t out = scratch(4);
    EXPECT_EQ(com(dd, kDdCreateSurface, {desc, out, 0}), kDdOk);
    return guest_r32(out);
  }
  uint32_t create_primary(bool with_back_buffer) {
    return with_back_buffer ? create_surface(0, 0, kDdsCapsPrimarySurface | 0x218, 0x21, 1)
                            : create_surface(0, 0, kDdsCapsPrimarySurface, 0x1);
  }

  // CreatePalette from 256 colours (entry i gets colour(i)), or without a colour table.
  template <typename ColourFn>
  uint32_t create_palette(ColourFn colour) {
    uint32_t table = scratch(4 * 256);
    for (uint32_t i = 0; i < 256; ++i) guest_w32(table + 4 * i, colour(i));
    return create_palette_from(table);
  }
  uint32_t create_palette_from(uint32_t table) {
    uint32_t out = scratch(4);
    EXPECT_EQ(com(dd, kDdCreatePalette, {0x44, table, out, 0}), kDdOk);
    return guest_r32(out);
  }

  // An entry array of `count` PALETTEENTRY records.
  template <typename ColourFn>
  uint32_t entries(uint32_t count, ColourFn colour) {
    uint32_t a = scratch(4 * count);
    for (uint32_t i = 0; i < count; ++i) guest_w32(a + 4 * i, colour(i));
    return a;
  }

  const EmuSurface& surface(uint32_t object) {
    const EmuSurface* e = ddraw_surface_find(object);
    EXPECT_NE(e, nullptr);
    static EmuSurface none{};
    return e ? *e : none;
  }

  // The whole pixel block of a surface (spare columns included), row by row.
  std::vector<uint8_t> block_of(uint32_t object) {
    const EmuSurface& e = surface(object);
    std::vector<uint8_t> b(size_t{e.pitch} * e.height);
    if (!b.empty()) guest_read(e.pixels - e.spare, b.data(), static_cast<uint32_t>(b.size()));
    return b;
  }

  static constexpr uint32_t kGameReturnAddress = 0x401FF0;
  uint32_t create_stub = 0;
  uint32_t dd = 0;

 private:
  GuestScratch scratch_{0x600000};
};

// An RGB colour as a PALETTEENTRY word.
inline uint32_t pal_entry(uint8_t r, uint8_t g, uint8_t b) {
  return uint32_t{r} | uint32_t{g} << 8 | uint32_t{b} << 16;
}
