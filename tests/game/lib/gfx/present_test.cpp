// Frame presentation over the emulated DirectDraw: flips and their vertical-blank pacing, the copy
// of a heap back bitmap, single buffers, lost screens, clears, the clock delay and the legacy
// bank switch; and the surface copies with their effects.
#include "tests/game/lib/gfx/display_fixture.h"
#include "tests/kit/contract_fake.h"
#include "tests/kit/contracts/gfx_contracts.h"
#include "tests/kit/contracts/r3d_raster_contracts.h"

namespace {

// Counts vertical-blank waits by their mode and forwards each one to the real wait, so the tests
// can see how presents are paced as well as what reaches the screen. The fixture replaces the
// rectangle filler and the placed shape draw with loops that write through the current draw
// context. Most tests then set a display mode on the main guest thread, draw or present, and read
// the emulated surface back as host bytes. The counters are global, so they must be zeroed before
// each test.
int g_vblank_waits[3];
// On entry esp points at the return address, so esp + 8 is the second argument, the wait mode.
// Modes 0 and 1 have their own slots and any other value shares slot 2.
void counting_wait_vblank(GuestCpuState& c) {
  ++g_vblank_waits[guest_r32(c.esp + 8) == 0 ? 0 : guest_r32(c.esp + 8) == 1 ? 1 : 2];
  disp_wait_vblank(c);
}

class PresentTest : public DisplayTest {
 protected:
  void SetUp() override {
    // The base set-up runs first because everything below installs replacements on top of it.
    DisplayTest::SetUp();
    for (int& w : g_vblank_waits) w = 0;
    dispatch_table_set(kDispWaitVblank, counting_wait_vblank);
    // Stand-ins for the rectangle filler and the placed shape draw: plain loops over the context.
    fill = &contract_fake(kRasterFillClipRectContract, raster_fill_clip_rect_answer);
    // The arguments are width and height, not right and bottom edges: left 10 with width 5 writes
    // columns 10 to 14. A zero width or height writes nothing.
    contract_fake(kRasterFillRectContract, [](GuestCpuState& c) {
      const uint32_t left = arg<0>(c), top = arg<1>(c), width = arg<2>(c), height = arg<3>(c);
      const uint8_t colour = static_cast<uint8_t>(arg<4>(c));
      for (uint32_t y = top; y < top + height; ++y)
        for (uint32_t x = left; x < left + width; ++x) guest_w8(pixel_address(x, y), colour);
      raster_fill_rect_answer(c);
    });
    pre_present = &contract_fake(kSysPrePresentNopContract);
    placed = &fake_routine(kShapeDrawPlacedCopy);
    // Draws at the origin of the current context and ignores any position it is given. The shape
    // has a 16-byte header followed by rows of exactly w bytes, so pixel (3, 2) of a 640-wide
    // image is read from image + 16 + 1283.
    placed->body = [](GuestCpuState& c) {
      const uint32_t image = arg<0>(c);
      const uint32_t w = guest_r16(image + kShapeWidth), h = guest_r16(image + kShapeHeight);
      for (uint32_t y = 0; y < h; ++y) {
        for (uint32_t x = 0; x < w; ++x) guest_w8(pixel_address(x, y), guest_r8(image + 16 + y * w + x));
      }
    };
  }
  static uint32_t pixel_address(uint32_t x, uint32_t y) {
    return guest_r32(kDrawContext + kBmpImage) + guest_r32(guest_r32(kDrawContext + kBmpRowTable) + 4 * y) +
           guest_r32(guest_r32(kDrawContext + kBmpColumnTable) + 4 * x);
  }
  // Steps by the pitch but keeps only width bytes of each row, so index y * width + x holds
  // whatever the padding. It assumes one byte per pixel, and an unknown surface gives an empty
  // vector.
  static std::vector<uint8_t> pixels_of(uint32_t surface) {
    const EmuSurface* e = ddraw_surface_find(surface);
    std::vector<uint8_t> out;
    if (e == nullptr) return out;
    for (uint32_t y = 0; y < e->height; ++y) {
      for (uint32_t x = 0; x < e->width; ++x) out.push_back(guest_r8(e->pixels + y * e->pitch + x));
    }
    return out;
  }
  FakeRoutine* fill = nullptr;
  FakeRoutine* placed = nullptr;
  FakeRoutine* pre_present = nullptr;
};

TEST_F(PresentTest, FlipsAlternateAndEachLaterPresentWaitsForTheBlankFirst) {
  run_main([&](GuestCpuState& c) {
    call_on(c, kDispSetMode, {640, 480, 8});
    const uint32_t primary = field(kDispPrimary);
    const EmuSurface* shown = ddraw_surface_find(primary);
    ASSERT_NE(shown, nullptr);
    const uint32_t first_pixels = shown->pixels;
    // Nothing is pending yet, so the first flip returns 1 without waiting and only raises the
    // flag.
    EXPECT_EQ(call_on(c, kGfxPresent), 1u);
    EXPECT_EQ(guest_r32(kFlipPending), 1u);
    EXPECT_EQ(g_vblank_waits[0], 0);
    // A flip exchanges the pixel memory behind the same surface handle, so the surface is looked
    // up again each time. With two buffers, the second flip brings the first address back.
    EXPECT_NE(ddraw_surface_find(primary)->pixels, first_pixels);
    EXPECT_EQ(call_on(c, kGfxPresent), 1u);
    EXPECT_EQ(g_vblank_waits[0], 1);
    EXPECT_EQ(ddraw_surface_find(primary)->pixels, first_pixels);
    // A sync after a flip waits once for the start and clears the flag; then it waits again.
    call_on(c, kGfxVblankSync);
    EXPECT_EQ(g_vblank_waits[0], 2);
    EXPECT_EQ(guest_r32(kFlipPending), 0u);
    // With no flip pending, the sync waits in mode 1 instead of mode 0.
    call_on(c, kGfxVblankSync);
    EXPECT_EQ(g_vblank_waits[1], 1);
    call_on(c, kDispWaitVblank, {0, 2});
    EXPECT_EQ(g_vblank_waits[2], 1);
  });
}

TEST_F(PresentTest, AHeapBackBitmapIsDrawnOntoTheScreenAtItsPlace) {
  guest_w32(kScreenOptions, 2);  // windowed, system-memory drawing: no back surface
  run_main([&](GuestCpuState& c) {
    call_on(c, kDispSetMode, {640, 480, 8});
    EXPECT_EQ(field(kDispBackSurface), 0u);
    const uint32_t back = field(kDispBackBitmap);
    ASSERT_NE(back, 0u);
    EXPECT_EQ(guest_r32(back + kBmpSurface), 0u);
    call_on(c, kGfxBeginBack);
    for (uint32_t y = 0; y < 480; ++y) {
      // The value depends on both coordinates, so a shifted or swapped copy shows up. For x 300
      // and y 5 the exclusive or is 0x129, stored as 0x29.
      for (uint32_t x = 0; x < 640; ++x) guest_w8(pixel_address(x, y), static_cast<uint8_t>(x ^ y));
    }
    // Raised by hand, since this path never flips: the present must clear the flag and return 0,
    // where a flip returns 1.
    guest_w32(kFlipPending, 1);
    EXPECT_EQ(call_on(c, kGfxPresent), 0u);
    EXPECT_EQ(guest_r32(kFlipPending), 0u);
    ASSERT_EQ(placed->calls.size(), 1u);
    EXPECT_EQ(placed->calls[0].stack[0], guest_r32(back + kBmpImage));
    const auto shown = pixels_of(field(kDispPrimary));
    ASSERT_EQ(shown.size(), 640u * 480u);
    for (uint32_t y = 0; y < 480; ++y) {
      for (uint32_t x = 0; x < 640; ++x) ASSERT_EQ(shown[y * 640 + x], static_cast<uint8_t>(x ^ y)) << x << "," << y;
    }
    EXPECT_EQ(mutex_depth, 0);
  });
}

TEST_F(PresentTest, AnOffscreenBackSurfaceIsBlittedOntoTheScreen) {
  guest_w32(kScreenOptions, 0);  // windowed: a back surface in system memory
  run_main([&](GuestCpuState& c) {
    call_on(c, kDispSetMode, {640, 480, 8});
    ASSERT_NE(field(kDispBackSurface), 0u);
    call_on(c, kGfxBeginBack);
    // Only the diagonal is drawn. Pixel (1, 0) must still be 0 after the blit, which shows that
    // the background was copied too.
    for (uint32_t y = 0; y < 480; ++y) guest_w8(pixel_address(y, y), 0x42);
    EXPECT_EQ(call_on(c, kGfxPresent), 0u);
    const auto shown = pixels_of(field(kDispPrimary));
    for (uint32_t y = 0; y < 480; ++y) ASSERT_EQ(shown[y * 640 + y], 0x42) << y;
    EXPECT_EQ(shown[1], 0);
  });
}

TEST_F(PresentTest, ASingleBufferOrALostScreenPresentsNothing) {
  guest_w32(kScreenOptions, 2);
  guest_w32(kScreenBuffers, 1);
  run_main([&](GuestCpuState& c) {
    call_on(c, kDispSetMode, {640, 480, 8});
    EXPECT_EQ(field(kDispBackBitmap), 0u);
    EXPECT_EQ(guest_r32(kScreenBuffers), 1u);
    EXPECT_EQ(call_on(c, kGfxPresent), 0u);
    EXPECT_TRUE(placed->calls.empty());
    // Replaced only after the first present, so that one ran with the screen intact. The error
    // code must come back from the present unchanged.
    FakeRoutine& lost = fake_routine(kDispSurfaceLost);
    lost.eax = kDdErrSurfaceLost;
    EXPECT_EQ(call_on(c, kGfxPresent), kDdErrSurfaceLost);
  });
}

TEST_F(PresentTest, ClearScreensFillsBothBuffersOfTheChainAndRestoresTheContext) {
  run_main([&](GuestCpuState& c) {
    call_on(c, kDispSetMode, {640, 480, 8});
    const uint32_t area = scratch(56);
    const uint32_t bmp = call_on(c, kBmpCreateDepth, {32, 32, 8, 0});
    // Makes a small bitmap current, so the context to be restored differs from that of either
    // screen buffer.
    call_on(c, kGfxBegin, {bmp});
    // Saves the 56 bytes of the context, compared below as 14 words.
    guest_read(kDrawContext, guest_ptr(area), 56);
    call_on(c, kGfxClearScreens, {0x5A});
    EXPECT_EQ(pre_present->calls.size(), 2u);
    EXPECT_EQ(fill->calls.size(), 2u);
    for (uint32_t s : {field(kDispPrimary), field(kDispBackSurface)}) {
      const auto p = pixels_of(s);
      ASSERT_EQ(p.size(), 640u * 480u);
      EXPECT_EQ(std::count(p.begin(), p.end(), 0x5A), static_cast<long>(p.size()));
    }
    for (uint32_t i = 0; i < 56; i += 4) EXPECT_EQ(guest_r32(kDrawContext + i), guest_r32(area + i)) << i;
    // The set-up cleared both buffers to 0 through colour fills.
    call_on(c, kDispClearBuffers, {0, 7});
    for (uint32_t s : {field(kDispPrimary), field(kDispBackSurface)}) {
      const auto p = pixels_of(s);
      EXPECT_EQ(std::count(p.begin(), p.end(), 7), static_cast<long>(p.size()));
    }
  });
}

TEST_F(PresentTest, DelayOnTheClockCountWaitsForTheTickThread) {
  bool stop = false;
  fake_routine(0x4ACE80).body = [&stop](GuestCpuState&) {
    while (!stop) {
      guest_w32(kTickPcTimerCount, guest_r32(kTickPcTimerCount) + 1);
      guest_yield_now();
    }
  };
  run_main([&](GuestCpuState& c) {
    // Adding 18 to 0xFFFFFFF0 wraps to 2. A plain "count below goal" test would end the delay at
    // once, and the exact count checked below would not be reached.
    guest_w32(kTickPcTimerCount, 0xFFFFFFF0);  // the goal lies past the wrap
    // No thread advances the count yet, so a zero delay must return without waiting for a tick.
    EXPECT_EQ(call_on(c, kGfxDelayClock, {0}), 0u);
    guest_thread_create(0x4ACE80, 0, nullptr, false, false);
    EXPECT_EQ(call_on(c, kGfxDelayClock, {18}), 0u);
    EXPECT_EQ(guest_r32(kTickPcTimerCount), 0xFFFFFFF0u + 18u);
    // The yield after this lets the tick thread see the flag and leave its loop. The flag is
    // captured by reference and so must outlive that thread.
    stop = true;
    guest_yield_now();
  });
}

TEST_F(PresentTest, BankSwitchRecordsTheBankAndReachesTheVideoBiosOnlyForANewBank) {
  guest_w32(kBankSwitchTable, kGfxBankSwitchWindowA);
  guest_w32(kBankSwitchTable + 4, kGfxBankSwitchWindowsAB);
  guest_w8(kBankCurrent, 3);
  // Only the low byte selects the bank, so this call matches the current bank despite its higher
  // bits.
  call_regs(kGfxSetBank, 0x103);  // low byte 3: the current bank
  call_regs(kGfxSetBank, 0xFFFFFF05);
  EXPECT_EQ(guest_r8(kBankCurrent), 5);
  EXPECT_FALSE(fatal_message_of([&] { call_regs(kGfxSetBank, 6); }).empty());
  // The bank is recorded even though the call ended in a fatal message.
  EXPECT_EQ(guest_r8(kBankCurrent), 6);
}

TEST_F(PresentTest, RectangleCopiesCarryTheirEffectsAndFillsTheirColour) {
  // A surface whose Blt keeps its arguments: this, rectangle, source, source rectangle, flags, effects.
  std::vector<uint32_t> seen;
  FakeStub& blt = fake_stub("Blt", 6);
  blt.fn = [&seen](uint32_t args) {
    seen.clear();
    for (uint32_t i = 0; i < 6; ++i) seen.push_back(guest_r32(args + 4 * i));
    // The effect fields are copied during the call. A null effects pointer is recorded as 0 in
    // both places.
    seen.push_back(seen[5] != 0 ? guest_r32(seen[5] + 4) : 0);   // dwDDFX
    seen.push_back(seen[5] != 0 ? guest_r32(seen[5] + 80) : 0);  // dwFillColor
    return 0u;
  };
  const uint32_t table = scratch(4 * 36), object = scratch(16);
  // Every table slot leads to the same stub, so the test does not depend on which slot the copy
  // uses.
  for (uint32_t i = 0; i < 36; ++i) guest_w32(table + 4 * i, blt.address);
  guest_w32(object, table);
  struct Case {
    uint32_t mode, flags, effects;
  };
  // Flag 0x800 goes with an effects block and is absent for mode 0. Only mode 0x13 adds 0x8000.
  const Case cases[] = {{0x13, 0x1000200 | 0x8000 | 0x800, 0x20}, {0x0C, 0x1000200 | 0x800, 0x6},
                        {0x01, 0x1000200 | 0x800, 0x40}, {0x02, 0x1000200 | 0x800, 0x10}, {0x00, 0x1000200, 0}};
  for (const Case& k : cases) {
    // The first rectangle is the source, at (1, 2) and 3 by 4; the second is the destination, at
    // (5, 6) and 7 by 8. Sizes become exclusive edges: destination right is 5 + 7 = 12 and source
    // bottom is 2 + 4 = 6.
    EXPECT_EQ(call_routine(kDispBlitRect, {object, 1, 2, 3, 4, object, 5, 6, 7, 8, k.mode}), 1u);
    ASSERT_EQ(seen.size(), 8u);
    EXPECT_EQ(guest_r32(seen[1]), 5u);
    EXPECT_EQ(guest_r32(seen[1] + 8), 12u);
    EXPECT_EQ(guest_r32(seen[3] + 4), 2u);
    EXPECT_EQ(guest_r32(seen[3] + 12), 6u);
    EXPECT_EQ(seen[4], k.flags) << std::hex << k.mode;
    EXPECT_EQ(seen[6], k.effects) << std::hex << k.mode;
    EXPECT_EQ(seen[5] == 0, k.effects == 0);
  }
  // A fill on the primary is shifted into the used area of a larger real mode.
  guest_w32(kDisplayObject + kDispPrimary, object);
  guest_w32(kDisplayObject + kDispMarginX, 10);
  guest_w32(kDisplayObject + kDispMarginY, 40);
  // The margins move the origin to 1 + 10 = 11 and 2 + 40 = 42; adding the size 30 by 40 gives the
  // edges 41 and 82.
  EXPECT_EQ(call_routine(kDispFillSurface, {object, 1, 2, 30, 40, 0x99}), 1u);
  EXPECT_EQ(seen[4], 0x1000400u);
  EXPECT_EQ(seen[7], 0x99u);
  EXPECT_EQ(guest_r32(seen[1]), 11u);
  EXPECT_EQ(guest_r32(seen[1] + 4), 42u);
  EXPECT_EQ(guest_r32(seen[1] + 8), 41u);
  EXPECT_EQ(guest_r32(seen[1] + 12), 82u);
}

}  // namespace
