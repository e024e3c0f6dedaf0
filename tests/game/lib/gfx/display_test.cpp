// The display layer over the emulated DirectDraw: the two-thread mode switch, a frame drawn into
// the back buffer and flipped to the presenter, palettes and fades, locks, and the teardown.
#include <array>

#include "devices/present/presenter.h"
#include "platform/reference/gpu_reference.h"
#include "tests/game/lib/gfx/display_fixture.h"

namespace {

// A palette of 256 distinct colours as 8-bit triplets.
std::vector<uint8_t> test_palette() {
  std::vector<uint8_t> p(768);
  for (uint32_t i = 0; i < 256; ++i) {
    // Entry 10, for example, becomes 10, 245, 125, since 10 * 37 + 11 = 381 and 381 & 0xFF = 125.
    // Red alone already tells all entries apart.
    p[3 * i] = static_cast<uint8_t>(i);
    p[3 * i + 1] = static_cast<uint8_t>(255 - i);
    p[3 * i + 2] = static_cast<uint8_t>((i * 37 + 11) & 0xFF);
  }
  return p;
}
// The sum wraps at 256: x 10, y 20 gives 70 + 260 + (200 >> 6 = 3) = 333, stored as 77. The
// product term keeps rows from being mere shifted copies of one another, so a wrong row offset or
// pitch is noticed.
uint8_t pattern(uint32_t x, uint32_t y) { return static_cast<uint8_t>(x * 7 + y * 13 + (x * y >> 6)); }

// Follows one frame along its whole path: the guest writes palette indices into the locked back
// buffer, present flips it, the host side takes the handed-over frame, and the reference presenter
// turns indices into colours. The same pattern and palette are checked at both ends.
TEST_F(DisplayTest, A640By480FrameDrawnIntoTheBackBufferReachesThePresenterPixelForPixel) {
  const std::vector<uint8_t> palette = test_palette();
  const uint32_t triplets = scratch(768);
  guest_write(triplets, palette.data(), 768);
  run_main([&](GuestCpuState& c) {
    // A failed ASSERT inside this lambda leaves only the lambda; the checks after run_main would
    // still run.
    ASSERT_EQ(call_on(c, kDispSetMode, {640, 480, 8}), 1u);
    EXPECT_TRUE(window_thread_ran);
    ASSERT_EQ(wnd_start->calls.size(), 1u);
    EXPECT_EQ(wnd_start->calls[0].stack[0], 10000u);  // full screen covers the screen
    EXPECT_EQ(wnd_start->calls[0].stack[2], 1u);
    EXPECT_EQ(guest_r32(kScreenState), kScreenStateReady);
    EXPECT_EQ(guest_r32(kScreenWidth), 640u);
    EXPECT_EQ(guest_r32(kScreenHeight), 480u);
    EXPECT_EQ(guest_r32(kScreenDepth), 8u);
    EXPECT_EQ(guest_r32(kScreenBuffers), 2u);
    EXPECT_EQ(byte(kDispFlipping), 1u);
    EXPECT_EQ(field(kDispMarginX), 0u);
    EXPECT_EQ(field(kDispMarginY), 0u);
    EXPECT_EQ(field(kDispScreenBitmap), kScreenHeader);
    EXPECT_EQ(field(kDispBackBitmap), kBackHeader);
    EXPECT_NE(field(kDispBackSurface), 0u);
    EXPECT_NE(field(kDispDefaultBitmap), 0u);
    EXPECT_EQ(guest_r32(kDispBuffers), 2u);
    EXPECT_EQ(guest_r32(kDispGraphicsReady), 1u);
    ASSERT_EQ(on_exit->calls.size(), 1u);
    EXPECT_EQ(on_exit->calls[0].stack[0], kDispShutdown);
    EXPECT_EQ(ddraw_state().display_width, 640u);

    call_on(c, kPalSetEntries, {0, 256, triplets});
    EXPECT_EQ(guest_r8(kDisplayObject + kDisplayPaletteChanged), 0);  // handed over at once

    // Beginning on the back buffer takes the display lock and with it the mutex, which stays held
    // until the present below ends the drawing.
    ASSERT_NE(call_on(c, kGfxBeginBack), 0u);
    EXPECT_EQ(mutex_depth, 1);
    EXPECT_EQ(guest_r32(kDrawContext + kBmpSurface), field(kDispBackSurface));
    const uint32_t image = guest_r32(kDrawContext + kBmpImage);
    const uint32_t rows = guest_r32(kDrawContext + kBmpRowTable), cols = guest_r32(kDrawContext + kBmpColumnTable);
    for (uint32_t y = 0; y < 480; ++y) {
      // A pixel's address is the image base plus a row offset plus a column offset, both looked up
      // in tables of 4-byte entries. Going through the tables avoids assuming that the pitch
      // equals the width.
      for (uint32_t x = 0; x < 640; ++x) guest_w8(image + guest_r32(rows + 4 * y) + guest_r32(cols + 4 * x), pattern(x, y));
    }
    // Discards whatever the mode switch or palette change handed over, so that the frame taken
    // later comes from the present.
    frame_handoff_drop();
    EXPECT_EQ(call_on(c, kGfxPresent), 1u);  // the flip's result
    EXPECT_EQ(guest_r32(kFlipPending), 1u);
    EXPECT_EQ(mutex_depth, 0);
    EXPECT_EQ(guest_r32(kDispLockCount), 0u);
    EXPECT_EQ(guest_r32(kDrawContext + kBmpWidth), 0u);  // drawing ended
    EXPECT_EQ(guest_r8(kDrawContext + kBmpFormat), kFormat8);
  });

  FrameHandoff frame{};
  ASSERT_TRUE(frame_handoff_take(&frame));
  ASSERT_EQ(frame.width, 640u);
  ASSERT_EQ(frame.height, 480u);
  for (uint32_t y = 0; y < 480; ++y) {
    // Rows of the handed-over frame lie pitch bytes apart, which need not be 640.
    for (uint32_t x = 0; x < 640; ++x) ASSERT_EQ(frame.pixels[y * frame.pitch + x], pattern(x, y)) << x << "," << y;
  }
  EXPECT_EQ(std::vector<uint8_t>(frame.palette, frame.palette + 768), palette);

  // Through the presenter's CPU reference at the frame's own size.
  present_reset();
  gpu_ref_reset();
  present_set_gpu(present_gpu_reference());
  gpu_ref_set_window_size(640, 480);
  int window_token = 0;
  ASSERT_EQ(present_init(&window_token), 1);
  present_indexed_frame(frame.pixels, 640, 480, frame.pitch, frame.palette);
  std::vector<uint8_t> back(640 * 480 * 4);
  int32_t w = 0, h = 0;
  ASSERT_TRUE(gpu_ref_read_back_buffer(back.data(), back.size(), &w, &h));
  ASSERT_EQ(w, 640);
  ASSERT_EQ(h, 480);
  for (uint32_t y = 0; y < 480; ++y) {
    for (uint32_t x = 0; x < 640; ++x) {
      // The back buffer holds four bytes per pixel in the order blue, green, red and a fourth that
      // is not checked, so red is compared at index 2.
      const uint8_t* px = &back[(y * 640 + x) * 4];
      const uint8_t i = pattern(x, y);
      ASSERT_EQ(px[2], palette[3 * i]) << x << "," << y;
      ASSERT_EQ(px[1], palette[3 * i + 1]) << x << "," << y;
      ASSERT_EQ(px[0], palette[3 * i + 2]) << x << "," << y;
    }
  }
  // The presenter and the reference GPU keep state outside the fixture, whose TearDown does not
  // reset them.
  present_reset();
  gpu_ref_reset();
}

TEST_F(DisplayTest, RequestedSizesAndDepthsTakeTheirDefaults) {
  struct Case {
    int32_t w, h, bits;
    uint32_t want_w, want_h, want_bits;
  };
  // Zero selects 640, 480 and 16 bits, while -1 selects 1280, 1024 and 8 bits. Depths 15, 24 and
  // 32 all turn into 16, but 4 is passed on unchanged.
  const Case cases[] = {{0, 0, 0, 640, 480, 16}, {-1, -1, -1, 1280, 1024, 8}, {320, 200, 15, 320, 200, 16},
                        {320, 200, 24, 320, 200, 16}, {320, 200, 32, 320, 200, 16}, {320, 200, 4, 320, 200, 4}};
  guest_w32(kScreenOptions, 0);  // windowed: any size is taken
  uint32_t asked_bits = 0;
  // The init-capture copies the fixture's body before the assignment replaces it. The depth is
  // sampled before that body runs, because the body starts the window thread that re-activates the
  // display.
  wnd_start->body = [&asked_bits, previous = wnd_start->body](GuestCpuState& c) {
    asked_bits = guest_r32(kDisplayObject + kDispBits);
    previous(c);
  };
  run_main([&](GuestCpuState& c) {
    // All cases run in one guest session, so each switch starts from the display state the
    // previous one left.
    for (const Case& k : cases) {
      ASSERT_EQ(call_on(c, kDispSetMode, {static_cast<uint32_t>(k.w), static_cast<uint32_t>(k.h), static_cast<uint32_t>(k.bits)}), 1u);
      const FakeCall& start = wnd_start->calls.back();
      EXPECT_EQ(start.stack[0], k.want_w) << k.w;
      EXPECT_EQ(start.stack[1], k.want_h) << k.h;
      EXPECT_EQ(start.stack[2], 0u);
      EXPECT_EQ(asked_bits, k.want_bits) << k.bits;
      EXPECT_EQ(byte(kDispFlipping), 0u);  // windowed: a single buffer and an offscreen back surface
      EXPECT_NE(field(kDispBackSurface), 0u);
      // The clipper is made when the window is bound, which only a new DirectDraw object does;
      // later switches with the same setting release it and go on without one.
      EXPECT_EQ(field(kDispClipper) != 0, &k == &cases[0]);
    }
  });
  EXPECT_EQ(wnd_start->calls.size(), 6u);
}

TEST_F(DisplayTest, SwitchesKeepTheObjectUntilTheFullScreenSettingChangesAndShutdownRunsOnce) {
  run_main([&](GuestCpuState& c) {
    call_on(c, kDispSetMode, {640, 480, 8});
    // The object and the mode list are remembered here because the next switch must reuse both.
    const uint32_t first = field(kDispDirectDraw);
    const uint32_t list = field(kDispModeList);
    EXPECT_EQ(field(kDispModeCount), 4u);
    call_on(c, kDispSetMode, {320, 240, 8});
    EXPECT_EQ(field(kDispDirectDraw), first);
    EXPECT_EQ(field(kDispModeList), list);
    EXPECT_EQ(guest_r32(kDispNewObject), 0u);
    EXPECT_EQ(guest_r32(kScreenWidth), 320u);
    EXPECT_EQ(ddraw_state().display_width, 320u);
    // Goes from full screen to windowed; this change, unlike the change of size above, makes the
    // next switch create a new DirectDraw object.
    guest_w32(kScreenOptions, 0);
    call_on(c, kDispSetMode, {640, 480, 8});
    EXPECT_NE(field(kDispDirectDraw), first);
    EXPECT_EQ(guest_r32(kDispNewObject), 1u);
    // Three mode switches have run by now, yet the shutdown routine was registered for exit just
    // once.
    EXPECT_EQ(on_exit->calls.size(), 1u);

    call_on(c, kDispShutdown);
    EXPECT_EQ(guest_r32(kDispCreated), 0u);
    EXPECT_EQ(guest_r32(kDispGraphicsReady), 0u);
    EXPECT_EQ(field(kDispDirectDraw), 0u);
    EXPECT_EQ(field(kDispPrimary), 0u);
    EXPECT_EQ(field(kDispDefaultBitmap), 0u);
    EXPECT_EQ(guest_r32(kPoolAddress), 0u);
    EXPECT_EQ(wnd_shutdown->calls.size(), 1u);
    // The second shutdown finds nothing created and must not reach the window layer again, so the
    // count stays at 1.
    call_on(c, kDispShutdown);
    EXPECT_EQ(wnd_shutdown->calls.size(), 1u);
  });
}

TEST_F(DisplayTest, ModeChoiceTakesTheSmallestWidthExcessFirst) {
  struct Case {
    uint32_t w, h, used_w, used_h;
  };
  // The emulated modes: 320x200, 320x240, 640x400, 640x480.
  const Case cases[] = {{600, 400, 640, 400}, {512, 384, 640, 400}, {320, 220, 320, 240}, {640, 480, 640, 480}};
  run_main([&](GuestCpuState& c) {
    for (const Case& k : cases) {
      ASSERT_EQ(call_on(c, kDispSetMode, {k.w, k.h, 8}), 1u);
      EXPECT_EQ(field(kDispWidth), k.used_w) << k.w << "x" << k.h;
      EXPECT_EQ(field(kDispHeight), k.used_h) << k.w << "x" << k.h;
      // Even when the mode is larger than the request there is no margin: the screen takes the
      // mode's full size, as the width check below confirms.
      EXPECT_EQ(field(kDispMarginX), 0u);
      EXPECT_EQ(field(kDispMarginY), 0u);
      EXPECT_EQ(ddraw_state().display_width, k.used_w);
      EXPECT_EQ(guest_r32(kScreenWidth), k.used_w);
    }
  });
}

// The parameter is width, height and depth, in that order.
class DisplayRefusedModeTest : public DisplayTest, public ::testing::WithParamInterface<std::array<uint32_t, 3>> {};

TEST_P(DisplayRefusedModeTest, FullScreenRequestsNoListedModeServesEndInAFatalError) {
  const auto [w, h, bits] = GetParam();
  // The refusal travels through two threads: the window thread's re-activation returns 0, the fake
  // window start then clears the window and raises the fatal error on the main thread, and that
  // stop ends the run.
  EXPECT_FALSE(fatal_message_of([&] { run_main([&](GuestCpuState& c) { call_on(c, kDispSetMode, {w, h, bits}); }); }).empty());
  EXPECT_EQ(reactivate_result, 0u);
  // The window layer reports that no window came, while the display still waits for it.
  ASSERT_FALSE(fatal->calls.empty());
  EXPECT_EQ(fatal->calls.back().stack[0], kWndMsgNoWindow);
  EXPECT_EQ(guest_r32(kDisplayObject + kDispWindow), 0u);
}

// The emulation lists only 8-bit modes, so 640x480 at 16 bits fails, and so does 0, 0, 0, which
// defaults to the same request. 640x481 is one line taller than the tallest mode. 300x200 is
// refused although 320x200 could hold it.
INSTANTIATE_TEST_SUITE_P(Requests, DisplayRefusedModeTest,
                         ::testing::Values(std::array<uint32_t, 3>{640, 480, 16}, std::array<uint32_t, 3>{640, 481, 8},
                                           std::array<uint32_t, 3>{300, 200, 8}, std::array<uint32_t, 3>{0, 0, 0}));

TEST_F(DisplayTest, AFadeStepsThePaletteOncePerVerticalBlankByTheClosedForm) {
  const std::vector<uint8_t> palette = test_palette();
  const uint32_t saved = scratch(768), work = scratch(768);
  guest_write(saved, palette.data(), 768);
  run_main([&](GuestCpuState& c) {
    call_on(c, kDispSetMode, {640, 480, 8});
    // Negative means no earlier step: the first wait begins at an arbitrary point between blanks,
    // so its length is not checked.
    double previous = -1;
    for (uint32_t factor = 0; factor <= 32; factor += 4) {
      // Each step scales from the untouched saved colours into the work buffer, so rounding losses
      // do not add up over the fade.
      call_on(c, kPalScaleEntries, {saved, work, factor, 768, 0});
      call_on(c, kPalSetEntries, {0, 256, work});
      call_on(c, kGfxVblankWait);
      // The snapshot shows the palette that reached the host without any frame being presented.
      const FrameHandoff h = frame_handoff_snapshot();
      ASSERT_EQ(h.has_latest_palette, 1u);
      for (uint32_t i = 0; i < 768; ++i) {
        // The scale is in 32nds, rounded down: a value of 200 at factor 16 gives 3200 >> 5 = 100.
        // Factor 0 is black and factor 32 returns the original value.
        ASSERT_EQ(h.latest_palette[i], (factor * palette[i]) >> 5) << "factor " << factor << " byte " << i;
      }
      const double now = host_clock_ms();
      if (previous >= 0) {
        // A blank comes every 1000 / 60, about 16.7 ms, so each step must take that long within 1
        // ms.
        EXPECT_NEAR(now - previous, 1000.0 / 60.0, 1.0) << factor;
      }
      previous = now;
    }
  });
}

TEST_F(DisplayTest, LocksHoldTheMutexOnTheMainThreadOnlyAndTimeThemselves) {
  run_main([&](GuestCpuState& c) {
    call_on(c, kDispSetMode, {640, 480, 8});
    const uint32_t back = field(kDispBackSurface);
    const uint32_t header = kBackHeader;
    EXPECT_EQ(call_on(c, kDispLock, {0, back, header}), 1u);
    EXPECT_EQ(mutex_depth, 1);
    EXPECT_EQ(field(kDispLockedSurface), back);
    EXPECT_EQ(guest_r32(header + kBmpImage), field(kDispLockedAddress));
    // A marker in place of the image address shows whether the repeated lock rewrites the header.
    // The mutex depth must also stay at 1, or the single release below would leave it held.
    guest_w32(header + kBmpImage, 0x1234);
    EXPECT_EQ(call_on(c, kDispLock, {0, back, header}), 1u);  // already locked: nothing refreshed
    EXPECT_EQ(guest_r32(header + kBmpImage), 0x1234u);
    EXPECT_EQ(mutex_depth, 1);
    // The fixture's system clock reads the host clock, so moving it 7 ms while the surface is
    // locked sets the lock's measured length.
    host_clock_advance(7);
    EXPECT_EQ(call_on(c, kDispLock, {0, 0, 0}), 1u);  // only ends the open lock
    EXPECT_EQ(mutex_depth, 0);
    EXPECT_EQ(field(kDispLockedSurface), 0u);
    EXPECT_EQ(guest_r32(kDispLockLast), 7u);
    EXPECT_EQ(guest_r32(kDispLockLongest), 7u);
    EXPECT_EQ(guest_r32(kDispLockFailed), 0u);

    // Relock in the middle of a drawing keeps the context on the same surface.
    call_on(c, kGfxBeginBack);
    EXPECT_EQ(call_on(c, kDispRelock), 1u);
    EXPECT_EQ(field(kDispLockedSurface), back);
    // A relock may return a different address, so the context's image pointer has to follow the
    // address of the new lock.
    EXPECT_EQ(guest_r32(kDrawContext + kBmpImage), field(kDispLockedAddress));
    EXPECT_EQ(mutex_depth, 1);
    call_on(c, kGfxEnd);
    EXPECT_EQ(mutex_depth, 0);
    EXPECT_EQ(call_on(c, kDispRelock), 1u);  // nothing locked
  });
}

TEST_F(DisplayTest, ALockFromAnotherThreadIsAFatalError) {
  // The fatal report returns on the other thread (as while a stop is already under way), so the
  // test sees which thread raised it.
  bool raised_elsewhere = false;
  contract_answer(*fatal, kDiagFatalContract, [&](GuestCpuState&) {
    // On the main thread the report still stops the run, as it would in the other tests. On the
    // other thread it returns, so that thread can go on and set other_done.
    if (guest_current_thread() == main_thread) throw FatalStop{"diag_fatal"};
    raised_elsewhere = true;
  });
  bool other_done = false;
  run_main([&](GuestCpuState& c) {
    // The mode switch comes first because the other thread locks the primary surface it creates.
    call_on(c, kDispSetMode, {640, 480, 8});
    fake_routine(0x4ACE80).body = [&other_done](GuestCpuState& t) {
      call_args(t, kDispLock, 0x4ACE80, {0, guest_r32(kDisplayObject + kDispPrimary), 0});
      other_done = true;
    };
    // The main thread yields until the other one is done; if the fatal report did not return
    // there, this wait would have no end.
    guest_thread_create(0x4ACE80, 0, nullptr, false, false);
    while (!other_done) guest_yield_now();
  });
  EXPECT_TRUE(raised_elsewhere);
}

TEST_F(DisplayTest, PaletteReadBackGivesOpaqueWordsAndAFailureKeepsTheCallersColours) {
  const std::vector<uint8_t> palette = test_palette();
  const uint32_t triplets = scratch(768), words = scratch(1024);
  guest_write(triplets, palette.data(), 768);
  run_main([&](GuestCpuState& c) {
    call_on(c, kDispSetMode, {640, 480, 8});
    call_on(c, kPalSetEntries, {0, 256, triplets});
    // Here 0 means success, unlike the lock and mode routines, which return 1.
    EXPECT_EQ(call_on(c, kDispGetPaletteArgb, {0, words}), 0u);
    for (uint32_t i = 0; i < 256; ++i) {
      // Each word is 0xFF, red, green, blue from the top byte down: the triplet 10, 245, 125 reads
      // back as 0xFF0AF57D.
      ASSERT_EQ(guest_r32(words + 4 * i),
                0xFF000000u | uint32_t{palette[3 * i]} << 16 | uint32_t{palette[3 * i + 1]} << 8 | palette[3 * i + 2]);
    }
    // A palette object the emulation does not know: GetEntries fails.
    const uint32_t real = field(kDispPalette);
    const uint32_t stranger = scratch(16);
    // The first word of a COM object points to its method table. Copying it lets the call reach
    // the emulation's GetEntries, which then fails because it does not know the object's address.
    guest_w32(stranger, guest_r32(real));
    guest_w32(kDisplayObject + kDispPalette, stranger);
    // The fill value differs from what a successful read gives, so any word touched by the failed
    // call would show.
    for (uint32_t i = 0; i < 256; ++i) guest_w32(words + 4 * i, 0x11223344);
    EXPECT_NE(call_on(c, kDispGetPaletteArgb, {0, words}), 0u);
    for (uint32_t i = 0; i < 256; ++i) ASSERT_EQ(guest_r32(words + 4 * i), 0x11223344u);
    EXPECT_NE(guest_r32(kDiagErrorWord), 0u);
    // With no palette at all the read succeeds and gives zero words, whereas applying the palette
    // records an error.
    guest_w32(kDisplayObject + kDispPalette, 0);
    EXPECT_EQ(call_on(c, kDispGetPaletteArgb, {0, words}), 0u);
    for (uint32_t i = 0; i < 256; ++i) ASSERT_EQ(guest_r32(words + 4 * i), 0u);
    call_on(c, kDispApplyPalette, {0});
    EXPECT_EQ(guest_r32(kDiagErrorWord), kDdErrNoPalette);
  });
}

TEST_F(DisplayTest, VerticalBlankStatusIsZeroWhenTheDriverWritesNothing) {
  run_main([&](GuestCpuState& c) {
    call_on(c, kDispSetMode, {640, 480, 8});
    // Leave non-zero words below the stack pointer, where the routine's status slot will lie.
    for (uint32_t a = c.esp - 512; a < c.esp; a += 4) guest_w32(a, 0xDEADBEEF);
    // If the routine did not clear its status slot before asking the driver, the leftover words
    // would make the answer non-zero.
    EXPECT_EQ(call_on(c, kGfxInVblank), 0u);
  });
}

TEST_F(DisplayTest, CapabilitiesModeDepthsAndWindowQueries) {
  run_main([&](GuestCpuState& c) {
    const uint32_t outs = scratch(32);
    EXPECT_EQ(call_on(c, kDispGetCaps, {0, outs, outs + 4, outs + 8, outs + 12}), 0u);  // no object yet
    // Starts from a non-zero value, so the 0 expected below proves that the query wrote it.
    guest_w32(outs + 8, 0xEE);
    // The query creates the DirectDraw object when none exists, which is why the capabilities call
    // fails before it and succeeds after it.
    EXPECT_EQ(call_on(c, kDispQueryHardware, {outs + 12, outs + 8}), 0u);  // the emulation reports no video memory
    EXPECT_NE(field(kDispDirectDraw), 0u);
    EXPECT_EQ(guest_r32(outs + 8), 0u);       // not bank-switched
    EXPECT_EQ(guest_r32(outs + 12), 1u);      // only 8-bit modes
    EXPECT_EQ(guest_r32(kDispModeCounted), 4u);
    // The fourth argument is a null output pointer: the routine skips that value and still returns
    // 1.
    EXPECT_EQ(call_on(c, kDispGetCaps, {0, outs, outs + 4, 0, outs + 12}), 1u);
    EXPECT_EQ(guest_r32(outs), 0u);
    // The operand is passed in eax, not on the stack. 0xF0F0F001 has three groups of four set bits
    // and one more, 13 in all.
    c.eax = 0xF0F0F001;
    call(c, kDispCountBits, kKitEntryAddress);
    EXPECT_EQ(c.eax, 13u);
    // No mode was set in this test, so the window handle is put in place by hand.
    guest_w32(kDisplayObject + kDispWindow, gfxtest::kWindowHandle);
    EXPECT_EQ(call_on(c, kDispGetWindow), gfxtest::kWindowHandle);
    window_calls["GetClientRect"]->fn = [](uint32_t args) {
      const uint32_t rect = guest_r32(args + 4);
      guest_w32(rect, 0);
      guest_w32(rect + 4, 0);
      guest_w32(rect + 8, 640);
      guest_w32(rect + 12, 480);
      return 1u;
    };
    call_on(c, kDispGetClientSize, {outs + 16, outs + 20});
    EXPECT_EQ(guest_r32(outs + 16), 640u);
    EXPECT_EQ(guest_r32(outs + 20), 480u);
    call_on(c, kDispShowWindow, {1});
    call_on(c, kDispShowWindow, {0});
    const auto& shows = window_calls["ShowWindow"]->calls;
    ASSERT_EQ(shows.size(), 2u);
    // The routine's argument is inverted: 1 hides the window (SW_HIDE, 0) and 0 shows it (SW_SHOW,
    // 5).
    EXPECT_EQ(shows[0][1], 0u);
    EXPECT_EQ(shows[1][1], 5u);
  });
}

TEST_F(DisplayTest, SurfaceDescriptionsAndAttachedSurfaces) {
  run_main([&](GuestCpuState& c) {
    call_on(c, kDispSetMode, {640, 480, 8});
    const uint32_t outs = scratch(20);
    // The five outputs are width, height, depth, pitch and pixel address, 4 bytes apart.
    call_on(c, kDispDescribeSurface, {field(kDispPrimary), outs, outs + 4, outs + 8, outs + 12, outs + 16});
    EXPECT_EQ(guest_r32(outs), 640u);
    EXPECT_EQ(guest_r32(outs + 4), 480u);
    EXPECT_EQ(guest_r32(outs + 8), 8u);
    EXPECT_EQ(guest_r32(outs + 12), ddraw_surface_find(field(kDispPrimary))->pitch);
    EXPECT_EQ(guest_r32(outs + 16), ddraw_surface_find(field(kDispPrimary))->pixels);
    // The attached-surface routines take their surface in eax, so the test uses the plain call
    // instead of pushing arguments.
    c.eax = field(kDispPrimary);
    call(c, kDispGetBackBuffer, kKitEntryAddress);
    EXPECT_EQ(c.eax, field(kDispBackSurface));
    c.eax = field(kDispBackSurface);
    call(c, kDispGetZbuffer, kKitEntryAddress);
    EXPECT_EQ(c.eax, 0u);
    EXPECT_EQ(guest_r32(kDiagErrorWord), 0x887600FFu);  // DDERR_NOTFOUND recorded
    EXPECT_EQ(call_on(c, kDispSurfaceGetDc, {field(kDispPrimary)}), 0u);  // the emulation hands out none
    EXPECT_EQ(call_on(c, kDispStretchBlit, {field(kDispBackSurface), 0, 0, 10, 10, field(kDispPrimary), 0, 0, 20, 20}), 1u);
    // The copy reports success without a device context, so it cannot have gone through GDI's
    // StretchBlt.
    EXPECT_TRUE(window_calls["StretchBlt"]->calls.empty());
  });
}

TEST_F(DisplayTest, ALostSurfaceIsRestoredAndLockedOnceMoreAndAReopenRebuildsTheSurfaces) {
  // A surface whose first lock reports it lost.
  int locks = 0, restores = 0;
  FakeStub& lock = fake_stub("Lock", 5);
  // args points at the stacked arguments of a COM call: the object, the rectangle, then the
  // surface description at offset 8.
  lock.fn = [&locks](uint32_t args) {
    const uint32_t desc = guest_r32(args + 8);
    guest_w32(desc + 16, 320);          // lPitch
    guest_w32(desc + 36, 0x00750000);   // lpSurface
    // Only the first lock reports a lost surface; from the second on it succeeds.
    return ++locks == 1 ? kDdErrSurfaceLost : 0u;
  };
  FakeStub& restore = fake_stub("Restore", 1);
  restore.fn = [&restores](uint32_t) {
    ++restores;
    return 0u;
  };
  FakeStub& ok = fake_stub("Other", 1);
  const uint32_t table = scratch(4 * 36), surface = scratch(16);
  // A hand-made COM surface: its first word points to a table of 36 methods. Filling all slots
  // with a harmless fake first gives any other method called a valid target; Lock and Restore are
  // then replaced.
  for (uint32_t i = 0; i < 36; ++i) guest_w32(table + 4 * i, ok.address);
  guest_w32(table + 4 * kSurfLock, lock.address);
  guest_w32(table + 4 * kSurfRestore, restore.address);
  guest_w32(surface, table);
  run_main([&](GuestCpuState& c) {
    call_on(c, kDispSetMode, {640, 480, 8});
    const uint32_t generation = guest_r32(kDispGeneration);
    const uint32_t header = call_on(c, kBmpInitSurfaceHeader, {320, 200, 320, 8, 0, 0, surface});
    EXPECT_EQ(call_on(c, kGfxBegin, {header}), 1u);
    // One begin makes two locks: the first reports the loss, the surface is restored, and the
    // second succeeds.
    EXPECT_EQ(locks, 2);
    EXPECT_EQ(restores, 1);  // the primary of the emulation is not lost: only this surface is restored
    // The generation goes up by one for a restore.
    EXPECT_EQ(guest_r32(kDispGeneration), generation + 1);
    EXPECT_EQ(guest_r32(kDrawContext + kBmpImage), 0x00750000u);
    EXPECT_EQ(mutex_depth, 1);
    call_on(c, kGfxEnd);
    EXPECT_EQ(mutex_depth, 0);

    // The window layer asks for a re-open: the next begin closes and rebuilds the surfaces.
    const uint32_t primary = field(kDispPrimary);
    guest_w8(kDisplayObject + kDispReopenWanted, 1);
    EXPECT_EQ(call_on(c, kGfxBeginBack), 1u);
    EXPECT_EQ(byte(kDispReopenWanted), 0u);
    EXPECT_NE(field(kDispPrimary), primary);
    EXPECT_EQ(guest_r32(kDispGeneration), generation + 3);  // the mode applied again, the surfaces built
    EXPECT_EQ(guest_r32(kDrawContext + kBmpSurface), field(kDispBackSurface));
    call_on(c, kGfxEnd);
  });
}

TEST_F(DisplayTest, AWindowedDisplayCentresTheWindowInTheWorkAreaAndBindsAClipper) {
  guest_w32(kScreenOptions, 0);
  // Answers the work-area query: the third argument points to the rectangle, filled here as left
  // 0, top 0, right 1024, bottom 768.
  window_calls["SystemParametersInfoA"]->fn = [](uint32_t args) {
    const uint32_t work = guest_r32(args + 8);
    guest_w32(work, 0);
    guest_w32(work + 4, 0);
    guest_w32(work + 8, 1024);
    guest_w32(work + 12, 768);
    return 1u;
  };
  std::vector<uint32_t> placed;
  window_calls["SetWindowPos"]->fn = [&placed](uint32_t args) {
    // Arguments are appended over all calls, so the comparison below also requires that the window
    // is placed exactly once.
    for (uint32_t i = 0; i < 7; ++i) placed.push_back(guest_r32(args + 4 * i));
    return 1u;
  };
  run_main([&](GuestCpuState& c) { ASSERT_EQ(call_on(c, kDispSetMode, {640, 480, 8}), 1u); });
  // The window is centred at (1024 - 640) / 2 = 192 and (768 - 480) / 2 = 144. Its size stays 640
  // by 480 because the fake AdjustWindowRect adds no border.
  EXPECT_EQ(placed, (std::vector<uint32_t>{gfxtest::kWindowHandle, 0, 192, 144, 640, 480, 0x14}));
  EXPECT_EQ(window_calls["ShowCursor"]->calls.back()[0], 1u);
  EXPECT_EQ(window_calls["SystemParametersInfoA"]->calls.back()[0], 0x30u);
  EXPECT_NE(field(kDispClipper), 0u);
  EXPECT_EQ(byte(kDispFlipping), 0u);
  EXPECT_EQ(guest_r32(kScreenBuffers), 2u);  // the screen and the offscreen back surface
}

}  // namespace
