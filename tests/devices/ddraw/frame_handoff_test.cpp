// The frame hand-off: which presents publish what (palette choice, wide frames), the waiting
// frame's times and palette-only flag, taking frames, the Enhanced 3D arbitration with scripted
// capture hooks, and the present statistics line.
#include <cstring>
#include <string>
#include <vector>

#include "host/config/host_switches.h"
#include "tests/devices/ddraw/ddraw_fixture.h"
#include "tests/kit/captured_log.h"

namespace {

// Scripted answers of the capture, the wide view and the presenter.
struct Script {
  bool enhanced = false;
  int32_t depth = 0;
  bool wide = false;
  // True by default, so uploads go through unless a test turns the presenter off.
  bool started = true;
  bool extra_frame = false;
  bool upload_ok = true;
  // Null means the overlay hands no record back. What happens to the flip then also depends on
  // overlay_off_screen, which the hook reports through its out parameter.
  CaptureFrame* overlay_record = nullptr;
  bool overlay_off_screen = false;
  int overlay_calls = 0;
  int overlay_resets = 0;
  std::vector<std::pair<const CaptureFrame*, std::vector<uint8_t>>> uploads;  // frame, colours
};
// The hooks are lambdas without captures, so they reach their answers and counters through this
// one global. A test can therefore change an answer between two presents without installing the
// hooks again.
Script g_script;

FrameHandoffHooks scripted_hooks() {
  FrameHandoffHooks h{};
  h.enh_enabled = [] { return g_script.enhanced; };
  h.enh_capture_depth = [] { return g_script.depth; };
  h.enh_overlay_update = [](const uint8_t*, uint32_t, uint32_t, uint32_t, bool* off) -> CaptureFrame* {
    ++g_script.overlay_calls;
    *off = g_script.overlay_off_screen;
    return g_script.overlay_record;
  };
  h.enh_overlay_reset = [] { ++g_script.overlay_resets; };
  h.enh_extra_frame_active = [] { return g_script.extra_frame; };
  h.wide_view_shown = [] { return g_script.wide; };
  h.presenter_started = [] { return g_script.started; };
  h.present_enhanced_upload = [](const CaptureFrame* f, const uint8_t* palette) {
    // The colours are copied at the time of the call, so a later palette change cannot alter what
    // a test compares. The upload is recorded before the result is returned, so a refused upload
    // counts as well.
    g_script.uploads.emplace_back(f, std::vector<uint8_t>(palette, palette + kDdPaletteRgbBytes));
    return g_script.upload_ok;
  };
  return h;
}

// The hand-off keeps copies of the colours, never the palette's own block.
bool same_colours(const uint8_t* a, const uint8_t* b) { return std::memcmp(a, b, kDdPaletteRgbBytes) == 0; }
// The size is compared first, so a vector of the wrong length gives false and is not read past its
// end.
bool same_colours(const std::vector<uint8_t>& a, const uint8_t* b) {
  return a.size() == kDdPaletteRgbBytes && same_colours(a.data(), b);
}

// Makes distinct, non-null addresses for n of 1 and up, for example 448 for n = 7. There is no
// object behind them: the scripted hooks only store and compare the pointer, and a hook that read
// through it would break these tests.
CaptureFrame* fake_capture(uintptr_t n) { return reinterpret_cast<CaptureFrame*>(n * 64); }

// Each test starts with a primary surface that has a palette attached, a default script and the
// scripted hooks. The helpers below drive the hand-off through the guest-visible COM calls, and
// the tests then read the result with a snapshot or a take.
class FrameHandoffTest : public DdrawTest {
 protected:
  void SetUp() override {
    DdrawTest::SetUp();
    // The script outlives a test, so it is put back to its defaults before the hooks that read it
    // are installed.
    g_script = Script{};
    frame_handoff_set_hooks(scripted_hooks());
    primary = create_primary(true);
    palette = create_palette([](uint32_t i) { return pal_entry(static_cast<uint8_t>(i), 0, 0); });
    ASSERT_EQ(com(primary, kSurfSetPalette, {palette}), kDdOk);
    // This points at the palette's own block, so it is valid only while the palette lives. A test
    // that releases the palette has to copy the colours first.
    rgb = ddraw_palette_rgb(palette);
    // A ramp in the second component, where the attached palette has its ramp in the first, so
    // palette_change() really changes the colours.
    full = entries(256, [](uint32_t i) { return pal_entry(0, static_cast<uint8_t>(i), 0); });
  }
  void TearDown() override {
    // The switches are shared by the whole process, so a test that turns diagnostics on must not
    // leave them on for the next one.
    host_switches().diag = false;
    DdrawTest::TearDown();
  }
  // A failed ASSERT inside this helper leaves only the helper; the calling test runs on with the
  // failure recorded.
  void flip() { ASSERT_EQ(com(primary, kSurfFlip, {0, 0}), kDdOk); }
  void palette_change() { ASSERT_EQ(com(palette, kPalSetEntries, {0, 0, 256, full}), kDdOk); }
  const uint8_t* shown_pixels() { return guest_ptr(surface(primary).pixels); }

  uint32_t primary = 0, palette = 0, full = 0;
  const uint8_t* rgb = nullptr;
};

TEST_F(FrameHandoffTest, AFlipPublishesTheShownBlockWithItsLayoutAndPalette) {
  host_clock_advance(50);
  flip();
  FrameHandoff f = frame_handoff_snapshot();
  EXPECT_EQ(f.pixels, shown_pixels());
  EXPECT_EQ(f.width, 640u);
  EXPECT_EQ(f.height, 480u);
  // The pitch is larger than the width: 848 - 640 = 208 spare columns in each row, which the
  // normal view leaves out.
  EXPECT_EQ(f.pitch, 848u);
  EXPECT_TRUE(same_colours(f.palette, rgb));
  EXPECT_TRUE(same_colours(f.latest_palette, rgb));
  EXPECT_DOUBLE_EQ(f.published_ms, 50.0);
  // Nothing was waiting before this flip, so the first and the latest publication are the same
  // moment.
  EXPECT_DOUBLE_EQ(f.first_ms, 50.0);
  EXPECT_EQ(f.palette_only, 0u);
}

TEST_F(FrameHandoffTest, ThePaletteIsTheSurfacesOwnElseTheShownOne) {
  uint32_t other = create_surface(320, 200);
  uint32_t own = create_palette([](uint32_t) { return 0u; });
  // A flip of a surface without a palette of its own is coloured by the shown palette.
  ASSERT_EQ(com(other, kSurfFlip, {0, 0}), kDdOk);
  FrameHandoff f = frame_handoff_snapshot();
  EXPECT_EQ(f.pixels, guest_ptr(surface(other).pixels));
  EXPECT_EQ(f.width, 320u);
  EXPECT_EQ(f.pitch, 320u);
  EXPECT_TRUE(same_colours(f.palette, rgb));
  ASSERT_EQ(com(other, kSurfSetPalette, {own}), kDdOk);
  ASSERT_EQ(com(other, kSurfFlip, {0, 0}), kDdOk);
  EXPECT_TRUE(same_colours(frame_handoff_snapshot().palette, ddraw_palette_rgb(own)));
}

TEST_F(FrameHandoffTest, TheWaitingFrameKeepsItsColoursWhenThePaletteIsReleased) {
  flip();
  std::vector<uint8_t> before(rgb, rgb + kDdPaletteRgbBytes);
  ASSERT_EQ(com(primary, kSurfSetPalette, {0}), kDdOk);
  // Release returns the references that remain, so the loop ends when the last one is gone,
  // however many the setup and the surface calls took.
  while (com(palette, kPalRelease) != 0) {
  }
  EXPECT_EQ(ddraw_palette_rgb(palette), nullptr);  // the block is gone
  FrameHandoff f{};
  ASSERT_TRUE(frame_handoff_take(&f));
  EXPECT_TRUE(same_colours(before, f.palette));
  EXPECT_TRUE(same_colours(before, f.latest_palette));
}

TEST_F(FrameHandoffTest, APresentWithoutAnyPaletteIsDropped) {
  ASSERT_EQ(com(primary, kSurfSetPalette, {0}), kDdOk);
  flip();
  EXPECT_EQ(frame_handoff_snapshot().pixels, nullptr);
  EXPECT_EQ(present_stats().kind[kPresentFlip], 1u);  // still counted
}

TEST_F(FrameHandoffTest, TheWideViewSubmitsAllColumnsAndAPaletteChangeKeepsTheChoice) {
  g_script.wide = true;
  flip();
  FrameHandoff f = frame_handoff_snapshot();
  EXPECT_EQ(f.width, 848u);
  EXPECT_EQ(f.pitch, 848u);
  // The 208 spare columns lie half on either side of the shown block. With one byte per pixel, the
  // wide frame starts 208 / 2 = 104 bytes before the shown pixels.
  EXPECT_EQ(f.pixels, shown_pixels() - 104);
  g_script.wide = false;  // a palette change does not ask again
  palette_change();
  EXPECT_EQ(frame_handoff_snapshot().width, 848u);
  flip();
  f = frame_handoff_snapshot();
  EXPECT_EQ(f.width, 640u);
  EXPECT_EQ(f.pixels, shown_pixels());
  // The reverse case: the last flip chose the narrow view, and a palette change keeps that
  // although the hook now says wide.
  g_script.wide = true;
  palette_change();
  EXPECT_EQ(frame_handoff_snapshot().width, 640u);

  // A surface without spare columns is submitted as it is, and forgets the wide choice.
  g_script.wide = true;
  flip();
  EXPECT_EQ(frame_handoff_snapshot().width, 848u);
  uint32_t narrow = create_surface(320, 200);
  ASSERT_EQ(com(narrow, kSurfFlip, {0, 0}), kDdOk);
  EXPECT_EQ(frame_handoff_snapshot().width, 320u);
  palette_change();
  // The palette change publishes the primary again, not the 320-wide surface. It comes out 640
  // wide although the hook still answers wide, because the narrow flip cleared the remembered
  // choice.
  EXPECT_EQ(frame_handoff_snapshot().width, 640u);
}

TEST_F(FrameHandoffTest, AFadeOfThirtyChangesWaitsForTwelveMillisecondsAfterTheFirst) {
  host_clock_advance(100);
  for (int i = 0; i < 30; ++i) {
    palette_change();
    FrameHandoff f = frame_handoff_snapshot();
    EXPECT_EQ(f.palette_only, 1u);
    // The first time stays at 100 through all the changes. If each change moved it, a long fade
    // would keep the frame young and nothing would be drawn.
    EXPECT_DOUBLE_EQ(f.first_ms, 100.0);
    EXPECT_TRUE(frame_handoff_is_young(f, host_clock_ms(), false)) << i;
    EXPECT_FALSE(frame_handoff_is_young(f, host_clock_ms(), true)) << i;  // paused: drawn at once
    // Thirty steps of a third of a millisecond make 10 ms in all. The last check in the loop is at
    // about 109.7, still inside the limit of 100 + 12 = 112.
    host_clock_advance(10.0 / 30.0);
  }
  EXPECT_EQ(present_stats().kind[kPresentPalette], 30u);
  FrameHandoff f = frame_handoff_snapshot();
  EXPECT_TRUE(frame_handoff_is_young(f, 111.9, false));
  EXPECT_FALSE(frame_handoff_is_young(f, 112.0, false));
  FrameHandoff taken{};
  EXPECT_TRUE(frame_handoff_take(&taken));
  EXPECT_EQ(taken.pixels, shown_pixels());
  // A take empties the slot, so the second one finds nothing and returns false.
  EXPECT_FALSE(frame_handoff_take(&taken));
  EXPECT_EQ(frame_handoff_snapshot().pixels, nullptr);
}

TEST_F(FrameHandoffTest, AFlipFollowedByAPaletteChangeIsNotPaletteOnly) {
  host_clock_advance(10);
  flip();
  host_clock_advance(1);
  palette_change();
  FrameHandoff f = frame_handoff_snapshot();
  EXPECT_EQ(f.palette_only, 0u);
  EXPECT_DOUBLE_EQ(f.first_ms, 10.0);
  EXPECT_DOUBLE_EQ(f.published_ms, 11.0);
  EXPECT_TRUE(same_colours(f.palette, rgb));
  // Young for 3 ms after the latest publication, then drawn.
  EXPECT_TRUE(frame_handoff_is_young(f, 13.9, false));
  // The limit is 11 + 3 = 14, counted from the palette change. The 12 ms wait from the first
  // publication does not apply, since the frame also carries new pixels.
  EXPECT_FALSE(frame_handoff_is_young(f, 14.0, false));
  // After a take, the next publication starts a new first time and palette-only state.
  ASSERT_TRUE(frame_handoff_take(nullptr));
  host_clock_advance(5);
  palette_change();
  f = frame_handoff_snapshot();
  // The clock stands at 10 + 1 + 5 = 16. Without the take, the first time would still be 10.
  EXPECT_DOUBLE_EQ(f.first_ms, 16.0);
  EXPECT_EQ(f.palette_only, 1u);
  frame_handoff_drop();
  EXPECT_EQ(frame_handoff_snapshot().pixels, nullptr);
}

TEST_F(FrameHandoffTest, AnExtraFrameIsNeverPublished) {
  g_script.extra_frame = true;
  flip();
  EXPECT_EQ(frame_handoff_snapshot().pixels, nullptr);
  // The colours are noted even though the frame itself is not published.
  EXPECT_TRUE(same_colours(frame_handoff_snapshot().latest_palette, rgb));
}

TEST_F(FrameHandoffTest, AFrameOfAnOpenCaptureWaitsForTheCapturesEnd) {
  CapturedLog log;
  g_script.enhanced = true;
  g_script.depth = 1;
  flip();
  FrameHandoff f = frame_handoff_snapshot();
  EXPECT_EQ(f.pixels, nullptr);
  EXPECT_EQ(f.pending.pixels, shown_pixels());
  EXPECT_EQ(f.pending.width, 640u);
  palette_change();  // palette only, race not on screen: neither held nor published
  EXPECT_EQ(frame_handoff_snapshot().gpu_redraw, 0u);
  EXPECT_EQ(frame_handoff_snapshot().pending.pixels, shown_pixels());
  // The capture is closed before the submit, which then decides what becomes of the held frame. A
  // null capture publishes it.
  g_script.depth = 0;
  host_gpu_frame_submit(nullptr);  // the frame had no polygons
  f = frame_handoff_snapshot();
  EXPECT_EQ(f.pixels, shown_pixels());
  EXPECT_TRUE(same_colours(f.palette, rgb));
  // The held flip brought new pixels, so the palette change made while it waited does not turn it
  // into a palette-only frame.
  EXPECT_EQ(f.palette_only, 0u);
  EXPECT_EQ(f.pending.pixels, nullptr);
  EXPECT_EQ(log.count_containing("GPU renderer"), 0u);  // the race was not on screen
  // The overlay is reset when the race leaves the screen. Here it was never on, so there is
  // nothing to reset.
  EXPECT_EQ(g_script.overlay_resets, 0);
}

TEST_F(FrameHandoffTest, TheGpuRaceComesOnWithAnUploadAndGoesOffWithAFrameWithoutPolygons) {
  CapturedLog log;
  g_script.enhanced = true;
  g_script.depth = 1;
  flip();  // held back, and gives the latest palette
  host_gpu_frame_submit(fake_capture(1));
  FrameHandoff f = frame_handoff_snapshot();
  EXPECT_EQ(f.gpu_race_on_screen, 1u);
  EXPECT_EQ(f.gpu_redraw, 1u);
  EXPECT_EQ(f.pending.pixels, nullptr);  // dropped
  // The 8-bit frame is discarded, not published, because the GPU now draws the picture.
  EXPECT_EQ(f.pixels, nullptr);
  ASSERT_EQ(g_script.uploads.size(), 1u);
  EXPECT_EQ(g_script.uploads[0].first, fake_capture(1));
  EXPECT_TRUE(same_colours(g_script.uploads[0].second, rgb));
  EXPECT_EQ(log.count_containing("GPU renderer: race on screen"), 1u);
  host_gpu_frame_submit(fake_capture(2));
  EXPECT_EQ(log.count_containing("GPU renderer: race on screen"), 1u);  // already on

  uint8_t redraw_palette[kDdPaletteRgbBytes] = {};
  EXPECT_TRUE(frame_handoff_take_gpu_redraw(redraw_palette));
  EXPECT_TRUE(same_colours(redraw_palette, rgb));
  // Taking the redraw clears the request, so one request leads to one redraw.
  EXPECT_FALSE(frame_handoff_take_gpu_redraw(redraw_palette));
  // A palette change inside an open capture asks the GPU to redraw.
  palette_change();
  // The same change with the race off screen asks for no redraw; the race being on screen makes
  // the difference.
  EXPECT_EQ(frame_handoff_snapshot().gpu_redraw, 1u);

  flip();  // held back
  host_gpu_frame_submit(nullptr);
  f = frame_handoff_snapshot();
  EXPECT_EQ(f.gpu_race_on_screen, 0u);
  EXPECT_EQ(f.pixels, shown_pixels());
  EXPECT_EQ(g_script.overlay_resets, 1);
  EXPECT_TRUE(log.has("GPU renderer: race off screen (a frame without polygons)"));
}

TEST_F(FrameHandoffTest, AFailedUploadLeavesTheGpuStateAlone) {
  g_script.enhanced = true;
  g_script.upload_ok = false;
  flip();  // not in a capture: published, and gives the latest palette
  host_gpu_frame_submit(fake_capture(1));
  EXPECT_EQ(frame_handoff_snapshot().gpu_race_on_screen, 0u);
  EXPECT_EQ(frame_handoff_snapshot().gpu_redraw, 0u);
  // Without a presenter nothing is uploaded at all.
  g_script.started = false;
  g_script.upload_ok = true;
  host_gpu_frame_submit(fake_capture(2));
  // The one entry is the refused upload from before; the submit without a presenter did not reach
  // the upload hook.
  EXPECT_EQ(g_script.uploads.size(), 1u);
  EXPECT_EQ(frame_handoff_snapshot().gpu_race_on_screen, 0u);
}

TEST_F(FrameHandoffTest, WhileTheRaceIsOnScreenFramesGoToTheOverlay) {
  CapturedLog log;
  g_script.enhanced = true;
  flip();
  host_gpu_frame_submit(fake_capture(1));
  // The flip was published before the race came on. It and the redraw request are taken here, so
  // the checks below see only what later presents cause.
  ASSERT_EQ(frame_handoff_take(nullptr), true);
  ASSERT_TRUE(frame_handoff_take_gpu_redraw(nullptr));

  palette_change();  // palette only: a GPU redraw, nothing published
  EXPECT_EQ(frame_handoff_snapshot().gpu_redraw, 1u);
  EXPECT_EQ(frame_handoff_snapshot().pixels, nullptr);
  // A palette change brings no new pixels, so the overlay is not asked.
  EXPECT_EQ(g_script.overlay_calls, 0);
  ASSERT_TRUE(frame_handoff_take_gpu_redraw(nullptr));

  g_script.overlay_record = fake_capture(7);
  flip();  // the overlay hands a record back: uploaded, redraw, nothing published
  EXPECT_EQ(g_script.overlay_calls, 1);
  ASSERT_EQ(g_script.uploads.size(), 2u);
  EXPECT_EQ(g_script.uploads[1].first, fake_capture(7));
  EXPECT_EQ(frame_handoff_snapshot().gpu_redraw, 1u);
  EXPECT_EQ(frame_handoff_snapshot().pixels, nullptr);

  g_script.overlay_record = nullptr;
  g_script.overlay_off_screen = true;
  flip();  // not the race any more: off screen, published
  EXPECT_EQ(frame_handoff_snapshot().gpu_race_on_screen, 0u);
  EXPECT_EQ(frame_handoff_snapshot().pixels, shown_pixels());
  EXPECT_TRUE(log.has("GPU renderer: race off screen"));
}

TEST_F(FrameHandoffTest, SwitchingEnhanced3DOffEndsTheGpuRace) {
  g_script.enhanced = true;
  flip();
  host_gpu_frame_submit(fake_capture(1));
  ASSERT_EQ(frame_handoff_snapshot().gpu_race_on_screen, 1u);
  ASSERT_TRUE(frame_handoff_take(nullptr));
  // The switch is checked ahead of the capture depth: with Enhanced 3D on, depth 1 would hold this
  // flip back.
  g_script.enhanced = false;
  g_script.depth = 1;  // an open capture no longer matters
  flip();
  EXPECT_EQ(frame_handoff_snapshot().gpu_race_on_screen, 0u);
  EXPECT_EQ(frame_handoff_snapshot().pixels, shown_pixels());
  EXPECT_EQ(g_script.overlay_calls, 0);
}

TEST_F(FrameHandoffTest, WithoutHooksEverythingIsPublishedAsEightBitFrames) {
  frame_handoff_set_hooks(FrameHandoffHooks{});
  flip();
  EXPECT_EQ(frame_handoff_snapshot().pixels, shown_pixels());
  // With no upload hook to call, a submitted capture cannot bring the race on screen.
  host_gpu_frame_submit(fake_capture(1));
  EXPECT_EQ(frame_handoff_snapshot().gpu_race_on_screen, 0u);
}

TEST_F(FrameHandoffTest, GapsAreCountedInTheirBuckets) {
  // One gap for each of the first six buckets, whose upper limits are 0.25, 0.5, 1, 2, 4 and 8 ms,
  // and two for the last. A gap of 8.0 is not below 8, so it joins 20.0 there.
  const double gaps[] = {0.1, 0.3, 0.7, 1.5, 3.0, 7.0, 8.0, 20.0};
  const uint32_t want[7] = {1, 1, 1, 1, 1, 1, 2};
  host_clock_advance(10);
  flip();  // the first gap is counted from 0
  PresentStats s = present_stats();
  EXPECT_EQ(s.gap[6], 1u);
  for (double g : gaps) {
    host_clock_advance(g);
    flip();
  }
  s = present_stats();
  for (int b = 0; b < 6; ++b) EXPECT_EQ(s.gap[b], want[b]) << b;
  // The extra one is the 10 ms gap before the first flip, which gives 2 + 1 = 3.
  EXPECT_EQ(s.gap[6], want[6] + 1);
  EXPECT_EQ(s.kind[kPresentFlip], 9u);
}

TEST_F(FrameHandoffTest, TheReportLineComesEveryTwoSecondsWithDiagnosticsOnly) {
  struct Step {
    double at;
    uint32_t slot;
  };
  host_switches().diag = true;
  CapturedLog log;
  auto present_at = [&](double at, uint32_t kind) {
    // The times are absolute, so the clock moves by the difference and the calls must come in
    // rising order.
    host_clock_advance(at - host_clock_ms());
    switch (kind) {
      case kPresentFlip: flip(); break;
      case kPresentUnlock: ASSERT_EQ(com(primary, kSurfUnlock, {0}), kDdOk); break;
      case kPresentBlt: ASSERT_EQ(com(primary, kSurfBlt, {0, 0, 0, 0, 0}), kDdOk); break;
      case kPresentBltFast: ASSERT_EQ(com(primary, kSurfBltFast, {0, 0, primary, rect(0, 0, 1, 1), 0}), kDdOk); break;
      case kPresentPalette: palette_change(); break;
    }
  };
  present_at(10, kPresentFlip);
  present_at(1999, kPresentFlip);
  EXPECT_EQ(log.count_containing("presents:"), 0u);
  present_at(2000, kPresentFlip);  // the first period only starts the clock
  EXPECT_EQ(log.count_containing("presents:"), 0u);
  EXPECT_DOUBLE_EQ(present_stats().report_ms, 2000.0);
  present_at(2000.1, kPresentFlip);
  present_at(2000.4, kPresentUnlock);
  present_at(2001.2, kPresentBlt);
  present_at(2003.0, kPresentBltFast);
  present_at(2006.0, kPresentPalette);
  present_at(2013.0, kPresentPalette);
  present_at(3999, kPresentFlip);
  EXPECT_EQ(log.count_containing("presents:"), 0u);
  // The present that completes the period is counted before the line is written: unlocks at 2000.4
  // and 4000 make 2. The flip at 2000 belongs to the period before, so flips are those at 2000.1
  // and 3999. The gap of exactly 1 ms from 3999 to 4000 counts as below 2, together with the 1.8
  // ms one, and the 1986 ms before 3999 is the single gap above 8.
  present_at(4000, kPresentUnlock);
  EXPECT_TRUE(log.has("presents: flip 2 unlock 2 blt 1 bltfast 1 palette 2 other 0 | gaps <.25 1 <.5 1 <1 1 <2 2 "
                      "<4 1 <8 1 >8 1"));
  // Reporting starts the counts again from zero.
  EXPECT_EQ(present_stats().kind[kPresentFlip], 0u);

  host_switches().diag = false;
  present_at(6000, kPresentFlip);
  EXPECT_EQ(log.count_containing("presents:"), 1u);
  // The period still ends and its start moves on with diagnostics off; only the line is left out.
  EXPECT_DOUBLE_EQ(present_stats().report_ms, 6000.0);
}

}  // namespace
