// The drawing context: clip rules, begin and end with a failed lock, saved contexts.
#include <array>

#include "tests/game/lib/gfx/gfx_fixture.h"

namespace {

// Runs the drawing-context routines against emulated guest memory and checks the context header
// they leave behind. SetUp fills the bitmap pool, then swaps the display's lock, unlock and
// re-open routines for fakes: a test decides through the lock's eax whether a begin succeeds, and
// reads the recorded calls afterwards. Bitmap headers, the screen header and the drawing context
// share one 56-byte layout, so the same field offsets serve for all three. Tests create their
// bitmaps first and then begin drawing on one, since begin copies that bitmap's header into the
// context.
class ContextTest : public GfxTest {
 protected:
  void SetUp() override {
    GfxTest::SetUp();
    // The length 13 covers the twelve characters of the format and its terminating zero.
    guest_write(kBmpNameFormat, "bmp %dx%dx%d", 13);
    guest_w32(kPoolSize, 4096);
    call_routine(kBmpPoolInit);
    lock = &fake_routine(kDispLock);
    // Locks succeed unless a test sets this to 0.
    lock->eax = 1;
    unlock = &fake_routine(kDispUnlock);
    reopen = &fake_routine(kDispReopen);
  }
  // Returns left, top, right, bottom, while the clip routines take left, right, top, bottom.
  // Values are read as signed.
  static std::array<int32_t, 4> clip_of(uint32_t header) {
    return {static_cast<int32_t>(guest_r32(header + kBmpClipLeft)), static_cast<int32_t>(guest_r32(header + kBmpClipTop)),
            static_cast<int32_t>(guest_r32(header + kBmpClipRight)), static_cast<int32_t>(guest_r32(header + kBmpClipBottom))};
  }
  FakeRoutine* lock = nullptr;
  FakeRoutine* unlock = nullptr;
  FakeRoutine* reopen = nullptr;
};

TEST_F(ContextTest, ClipRectanglesClampToTheTargetAndMayBeEmpty) {
  struct Case {
    int32_t l, r, t, b;
    std::array<int32_t, 4> stored;  // left, top, right, bottom
  };
  // Limits are clamped but never swapped. With left 700 and right 800 on a 640-wide target, left
  // stays 700 and right becomes 640, which leaves an empty clip; left 300 with right 100 is also
  // stored as given.
  const Case cases[] = {{-10, 1000, -5, 1000, {0, 0, 640, 480}},   {0, 0, 0, 0, {0, 0, 0, 0}},
                        {700, 800, 0, 480, {700, 0, 640, 480}},     {10, 20, 30, 40, {10, 30, 20, 40}},
                        {1, 639, 1, 479, {1, 1, 639, 479}},         {300, 100, 200, 50, {300, 200, 100, 50}}};
  const uint32_t bmp = call_routine(kBmpCreateDepth, {640, 480, 8, 0});
  call_routine(kGfxBegin, {bmp});
  for (const Case& k : cases) {
    call_routine(kGfxSetClip, {static_cast<uint32_t>(k.l), static_cast<uint32_t>(k.r), static_cast<uint32_t>(k.t),
                               static_cast<uint32_t>(k.b)});
    EXPECT_EQ(clip_of(kDrawContext), k.stored) << k.l << "," << k.r << "," << k.t << "," << k.b;
    // The routine also leaves the stored left, top and right in eax, ecx and edx.
    EXPECT_EQ(static_cast<int32_t>(cpu.eax), k.stored[0]);
    EXPECT_EQ(static_cast<int32_t>(cpu.ecx), k.stored[1]);
    EXPECT_EQ(static_cast<int32_t>(cpu.edx), k.stored[2]);
  }
  call_routine(kGfxResetClip);
  EXPECT_EQ(clip_of(kDrawContext), (std::array<int32_t, 4>{0, 0, 640, 480}));

  // A bitmap that is not the target: only its own clip changes; the target: both.
  const uint32_t other = call_routine(kBmpCreateDepth, {100, 50, 8, 0});
  // On this 100-wide bitmap the right limit 500 is cut to 100; the same request on the 640-wide
  // target below keeps 500.
  call_routine(kBmpSetClip, {other, 5, 500, 6, 40});
  EXPECT_EQ(clip_of(other), (std::array<int32_t, 4>{5, 6, 100, 40}));
  EXPECT_EQ(clip_of(kDrawContext), (std::array<int32_t, 4>{0, 0, 640, 480}));
  call_routine(kBmpSetClip, {bmp, 5, 500, 6, 40});
  EXPECT_EQ(clip_of(bmp), (std::array<int32_t, 4>{5, 6, 500, 40}));
  EXPECT_EQ(clip_of(kDrawContext), (std::array<int32_t, 4>{5, 6, 500, 40}));
  call_routine(kBmpResetClip, {other});
  EXPECT_EQ(clip_of(other), (std::array<int32_t, 4>{0, 0, 100, 50}));
}

TEST_F(ContextTest, BeginCopiesTheTargetOrTheDefaultBitmapAfterAFailedLock) {
  const uint32_t bmp = call_routine(kBmpCreateDepth, {64, 32, 8, 0});
  const uint32_t fallback = call_routine(kBmpCreateDepth, {8, 16, 8, 0});
  guest_w32(kDisplayObject + kDispDefaultBitmap, fallback);
  guest_w32(bmp + kBmpSurface, 0x610000);
  EXPECT_EQ(call_routine(kGfxBegin, {bmp}), 1u);
  ASSERT_EQ(lock->calls.size(), 1u);
  EXPECT_EQ(lock->calls[0].stack[1], 0x610000u);
  EXPECT_EQ(lock->calls[0].stack[2], bmp);
  // Compares the whole 56-byte header as fourteen words.
  for (uint32_t i = 0; i < 56; i += 4) ASSERT_EQ(guest_r32(kDrawContext + i), guest_r32(bmp + i)) << i;
  lock->eax = 0;
  EXPECT_EQ(call_routine(kGfxBegin, {bmp}), 0u);
  // 8 by 16 is the default bitmap's size, so a failed lock still leaves a usable context, although
  // begin returns 0.
  EXPECT_EQ(guest_r32(kDrawContext + kBmpWidth), 8u);
  EXPECT_EQ(guest_r32(kDrawContext + kBmpHeight), 16u);
  EXPECT_FALSE(fatal_message_of([&] { call_routine(kGfxBegin, {0}); }).empty());
  // A wanted re-open runs before the lock.
  guest_w8(kDisplayObject + kDispReopenWanted, 1);
  call_routine(kGfxBegin, {bmp});
  EXPECT_EQ(reopen->calls.size(), 1u);
  // The fake re-open does not clear the flag, so the test does.
  guest_w8(kDisplayObject + kDispReopenWanted, 0);
  guest_w8(kDisplayObject + kDispModeX, 1);
  EXPECT_FALSE(fatal_message_of([&] { call_routine(kGfxBeginScreen); }).empty());
}

TEST_F(ContextTest, EndClearsTheTargetButKeepsTheScreensPixelFormat) {
  guest_w32(kDisplayObject + kDispScreenBitmap, kScreenHeader);
  guest_w8(kScreenHeader + kBmpBits, 16);
  guest_w8(kScreenHeader + kBmpFormat, kFormat16);
  guest_w8(kScreenHeader + kBmpPixelShift, 1);
  guest_w32(kScreenHeader + kBmpColumnTable, 0x4440);
  const uint32_t bmp = call_routine(kBmpCreateDepth, {64, 32, 8, 0});
  call_routine(kGfxBegin, {bmp});
  call_routine(kGfxEnd);
  EXPECT_EQ(unlock->calls.size(), 1u);  // the lock is disp_lock's to end; gfx_end ends it
  EXPECT_EQ(guest_r32(kDrawContext + kBmpWidth), 0u);
  EXPECT_EQ(guest_r32(kDrawContext + kBmpImage), 0u);
  EXPECT_EQ(guest_r8(kDrawContext + kBmpFormat), kFormat16);
  EXPECT_EQ(guest_r8(kDrawContext + kBmpBits), 16);
  EXPECT_EQ(guest_r32(kDrawContext + kBmpColumnTable), 0x4440u);
  // In the 16-bit format red's top five bits go to bits 11 to 15: 31 << 11 is 0xF800. In the
  // 15-bit format below they start at bit 10, giving 0x7C00.
  EXPECT_EQ(call_routine(kGfxRgbToPixel, {0xFF0000}), 0xF800u);
  guest_w8(kScreenHeader + kBmpFormat, kFormat15);
  // Ending again, with no begin in between, copies the screen's changed format into the context.
  call_routine(kGfxEnd);
  EXPECT_EQ(call_routine(kGfxRgbToPixel, {0xFF0000}), 0x7C00u);
}

TEST_F(ContextTest, SaveAndRestoreBringBackTheContextAndTheScreenHeader) {
  const uint32_t a = call_routine(kBmpCreateDepth, {64, 32, 8, 0});
  const uint32_t b = call_routine(kBmpCreateDepth, {16, 16, 8, 0});
  call_routine(kGfxBegin, {a});
  call_routine(kGfxSetClip, {3, 40, 4, 20});
  // Bytes 1 to 56 are distinct and non-zero, so a missed or shifted byte shows after the restore.
  for (uint32_t i = 0; i < 56; ++i) guest_w8(kScreenHeader + i, static_cast<uint8_t>(i + 1));
  const uint32_t area = scratch(kContextSaveBytes);
  EXPECT_EQ(call_routine(kGfxSaveContext, {area}), area);
  std::vector<uint8_t> context(56);
  guest_read(kDrawContext, context.data(), 56);
  call_routine(kGfxBegin, {b});
  for (uint32_t i = 0; i < 56; ++i) guest_w8(kScreenHeader + i, 0);
  EXPECT_EQ(call_routine(kGfxRestoreContext, {area}), 1u);
  std::vector<uint8_t> now(56);
  guest_read(kDrawContext, now.data(), 56);
  EXPECT_EQ(now, context);
  for (uint32_t i = 0; i < 56; ++i) ASSERT_EQ(guest_r8(kScreenHeader + i), i + 1) << i;
  EXPECT_EQ(lock->calls.back().stack[2], area);  // the saved copy is what gets locked and brought up to date
}

}  // namespace
