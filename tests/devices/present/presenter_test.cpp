// The presenter's lifetime, letterbox and 8-bit frames on the reference pipeline.
#include "devices/present/presenter.h"

#include <gtest/gtest.h>

#include "tests/devices/present/present_fixture.h"

namespace {

// Takes the presenter through start, frames, resize, device loss and restart, and judges it by
// three things: the fields of present_state(), the counters of gpu_ref_counts() and the pixels of
// the back buffer. Counters run on through a test, so a value is saved before the step under test
// and compared after it. A lost device is noticed in present_frame_end and started again by a
// later frame call, with the fixture's driven clock deciding whether an attempt is due. Injected
// failures are switched off before a recovery is expected.
const Bgra kPresenterBlack{0, 0, 0, 255};

struct LetterboxCase {
  // Used in failure messages only. The generated test names take the case index, since a test name
  // cannot hold the spaces and punctuation found here.
  const char* name;
  int32_t back_w, back_h, frame_w, frame_h;
  GpuRect picture;
};

class PresentLetterboxTest : public PresentTest, public ::testing::WithParamInterface<LetterboxCase> {};

TEST_P(PresentLetterboxTest, PictureRectangleAndBlackBorders) {
  const LetterboxCase& c = GetParam();
  start(c.back_w, c.back_h);
  std::vector<uint8_t> pal(768, 200);  // every index a light grey
  std::vector<uint8_t> frame(static_cast<size_t>(c.frame_w) * c.frame_h, 3);
  present_indexed_frame(frame.data(), c.frame_w, c.frame_h, static_cast<uint32_t>(c.frame_w), pal.data());
  const GpuRect& p = present_state().picture;
  EXPECT_TRUE(same_rect(p, c.picture)) << c.name << ": " << p.x << "," << p.y << " " << p.width << "x" << p.height;
  std::vector<Bgra> b = back();
  const Bgra grey{200, 200, 200, 255};
  for (int32_t y = 0; y < c.back_h; ++y) {
    for (int32_t x = 0; x < c.back_w; ++x) {
      bool inside = x >= c.picture.x && x < c.picture.x + c.picture.width && y >= c.picture.y &&
                    y < c.picture.y + c.picture.height;
      ASSERT_EQ(at(b, x, y), inside ? grey : kPresenterBlack) << c.name << " at " << x << "," << y;
    }
  }
}

// The picture is the largest that fits, centred, with divisions truncated: 640 x 480 on 641 x 301
// gives 640 x 301 / 480 = 401 columns and a margin of (641 - 401) / 2 = 120. A 320 x 200 frame is
// stretched to 4:3, hence 1440 columns and not the 1728 of its own shape.
INSTANTIATE_TEST_SUITE_P(
    Frames, PresentLetterboxTest,
    ::testing::Values(LetterboxCase{"640x480 on 1920x1080", 1920, 1080, 640, 480, {240, 0, 1440, 1080}},
                      LetterboxCase{"848x480 on 1920x1080", 1920, 1080, 848, 480, {6, 0, 1908, 1080}},
                      LetterboxCase{"640x480 on 1000x1000", 1000, 1000, 640, 480, {0, 125, 1000, 750}},
                      LetterboxCase{"320x200 shown 4:3", 1920, 1080, 320, 200, {240, 0, 1440, 1080}},
                      LetterboxCase{"odd margins round toward zero", 641, 301, 640, 480, {120, 0, 401, 301}}),
    [](const ::testing::TestParamInfo<LetterboxCase>& i) { return "case" + std::to_string(i.index); });

// Every pixel of the picture shows the palette colour of the frame texel under its centre; the
// expected texel is computed in integers from the picture's scale.
struct FramePixelsCase {
  int32_t back_w, back_h, frame_w, frame_h;
  uint32_t pitch;
};

class PresentFramePixelsTest : public PresentTest, public ::testing::WithParamInterface<FramePixelsCase> {};

// Neighbouring texels differ by 7 across and 13 down, modulo 256, and no two palette entries are
// alike, so a lookup one texel off shows up as a wrong colour.
TEST_P(PresentFramePixelsTest, EachPixelShowsItsTexelsPaletteColour) {
  const FramePixelsCase& c = GetParam();
  start(c.back_w, c.back_h);
  std::vector<uint8_t> pal = test_palette();
  std::vector<uint8_t> frame = test_frame(static_cast<uint32_t>(c.frame_w), static_cast<uint32_t>(c.frame_h), c.pitch);
  present_indexed_frame(frame.data(), c.frame_w, c.frame_h, c.pitch, pal.data());
  GpuRect p = present_state().picture;
  std::vector<Bgra> b = back();
  uint32_t boundary = 0;
  for (int32_t y = 0; y < p.height; ++y) {
    // Centre (y + 0.5) x frame_h / height = (2y + 1) x frame_h / (2 height).
    TexelHit ty = texel_hit((2 * int64_t{y} + 1) * c.frame_h, 2 * int64_t{p.height});
    for (int32_t x = 0; x < p.width; ++x) {
      // With 1440 columns for 640 texels, column 4 gives 9 x 640 / 2880 = 2 with no remainder: its
      // centre is the edge between texels 1 and 2.
      TexelHit tx = texel_hit((2 * int64_t{x} + 1) * c.frame_w, 2 * int64_t{p.width});
      Bgra got = at(b, p.x + x, p.y + y);
      auto colour = [&](int64_t fx, int64_t fy) {
        return palette_colour(pal, frame[static_cast<size_t>(fy) * c.pitch + static_cast<size_t>(fx)]);
      };
      bool ok = got == colour(tx.index, ty.index);
      if (!ok && (tx.on_boundary || ty.on_boundary)) {
        // Counts the pixels whose first lookup missed, not all that lie on an edge. At 2.25 pixels
        // a texel, one column and one row in nine can be affected, at most 17 of 81 pixels, which
        // stays under the quarter allowed below.
        ++boundary;
        int64_t fx = tx.on_boundary && tx.index > 0 ? tx.index - 1 : tx.index;
        int64_t fy = ty.on_boundary && ty.index > 0 ? ty.index - 1 : ty.index;
        ok = got == colour(fx, fy) || got == colour(fx, ty.index) || got == colour(tx.index, fy);
      }
      ASSERT_TRUE(ok) << "pixel " << x << "," << y;
    }
  }
  // Only centres exactly on a texel edge may round to the texel before.
  EXPECT_LT(boundary, static_cast<uint32_t>(p.width) * static_cast<uint32_t>(p.height) / 4);
}

INSTANTIATE_TEST_SUITE_P(Frames, PresentFramePixelsTest,
                         ::testing::Values(FramePixelsCase{1920, 1080, 640, 480, 640},
                                           FramePixelsCase{1920, 1080, 848, 480, 864},
                                           FramePixelsCase{1000, 1000, 640, 480, 640},
                                           FramePixelsCase{640, 480, 640, 480, 700},
                                           FramePixelsCase{400, 300, 640, 480, 640}));

TEST_F(PresentTest, IndexTextureGrowsOnceForTheWidenedFrame) {
  start(1920, 1080);
  std::vector<uint8_t> pal = test_palette();
  std::vector<uint8_t> narrow = test_frame(640, 480, 640), wide = test_frame(848, 480, 848);
  Presenter& s = present_state();
  EXPECT_EQ(s.index_frame.width, 640u);
  EXPECT_EQ(s.index_frame.height, 480u);
  uint32_t live = gpu_ref_counts().live_textures;

  present_indexed_frame(wide.data(), 848, 480, 848, pal.data());
  EXPECT_EQ(s.index_frame.width, 848u);
  EXPECT_EQ(s.index_frame.height, 480u);
  GpuTexture* grown = s.index_frame.texture;
  EXPECT_EQ(gpu_ref_counts().live_textures, live);  // the old one was released

  present_indexed_frame(narrow.data(), 640, 480, 640, pal.data());
  // A smaller frame reuses the texture, which keeps its 848 columns. The draw must then sample
  // only the first 640 of them, or the check of the picture's last column, 240 + 1440 - 1 = 1679,
  // would fail.
  EXPECT_EQ(s.index_frame.texture, grown);
  EXPECT_EQ(s.index_frame.width, 848u);
  // The narrow frame still fills its 4:3 picture from its own texels.
  std::vector<Bgra> b = back();
  EXPECT_EQ(at(b, 240, 0), palette_colour(pal, narrow[0]));
  EXPECT_EQ(at(b, 1679, 1079), palette_colour(pal, narrow[479 * 640 + 639]));
  EXPECT_EQ(at(b, 239, 0), kPresenterBlack);
}

TEST_F(PresentTest, LastFrameAgainUsesTheNewPalette) {
  start(640, 480);
  std::vector<uint8_t> pal = test_palette();
  std::vector<uint8_t> frame = test_frame(640, 480, 640);
  present_indexed_frame(frame.data(), 640, 480, 640, pal.data());
  std::vector<uint8_t> other(768);
  // 255 is odd, so no byte equals its own complement and a palette left over from the first draw
  // cannot pass.
  for (size_t i = 0; i < other.size(); ++i) other[i] = static_cast<uint8_t>(255 - pal[i]);
  present_indexed_frame(nullptr, 0, 0, 0, other.data());
  std::vector<Bgra> b = back();
  EXPECT_EQ(at(b, 0, 0), palette_colour(other, frame[0]));
  EXPECT_EQ(at(b, 639, 479), palette_colour(other, frame[479 * 640 + 639]));
  EXPECT_EQ(present_state().frame_rows, 480u);
}

TEST_F(PresentTest, LastFrameBeforeAnyFrameIsBlack) {
  start(800, 600);
  std::vector<uint8_t> pal = test_palette();
  uint32_t draws = gpu_ref_counts().draws;
  present_indexed_frame(nullptr, 0, 0, 0, pal.data());
  // With no frame to repeat, the back buffer is black without a single draw, yet the picture
  // counts as drawn and the row count is 480.
  EXPECT_EQ(gpu_ref_counts().draws, draws);
  EXPECT_EQ(present_state().drawn, 1u);
  EXPECT_EQ(present_state().frame_rows, 480u);
  for (const Bgra& p : back()) ASSERT_EQ(p, kPresenterBlack);
}

TEST_F(PresentTest, EmptyFramesDrawNothing) {
  start(320, 240);
  std::vector<uint8_t> pal = test_palette();
  std::vector<uint8_t> frame(16, 1);
  uint32_t begins = gpu_ref_counts().target_begins;
  // The pointer is not null, so a size of zero or below is not taken as a request for the last
  // frame. The call ends before a render target is begun, and the size is not remembered.
  present_indexed_frame(frame.data(), 0, 4, 4, pal.data());
  present_indexed_frame(frame.data(), 4, -1, 4, pal.data());
  EXPECT_EQ(gpu_ref_counts().target_begins, begins);
  EXPECT_EQ(present_state().last_width, 0);
}

TEST_F(PresentTest, StartLogsTheBackBufferAndMakesTheStartTextures) {
  start(1024, 768);
  EXPECT_TRUE(log_.has("gpu (CPU reference): renderer ready, back buffer 1024x768"));
  Presenter& s = present_state();
  EXPECT_EQ(s.ready, 1u);
  EXPECT_EQ(s.width, 1024);
  struct {
    const PresentTexture& t;
    uint32_t w, h;
  } expected[] = {{s.palette, 256, 1}, {s.blend_palette, 256, 1}, {s.index_frame, 640, 480}, {s.notice, 262, 30}};
  for (const auto& e : expected) {
    EXPECT_NE(e.t.texture, nullptr);
    EXPECT_EQ(e.t.width, e.w);
    EXPECT_EQ(e.t.height, e.h);
  }
  EXPECT_EQ(gpu_ref_counts().live_textures, 4u);
}

TEST_F(PresentTest, StartFailures) {
  gpu_ref_fail_start(true);
  EXPECT_EQ(present_init(window()), 0);
  EXPECT_EQ(present_state().ready, 0u);
  gpu_ref_fail_start(false);
  // Now the device starts but its textures fail, so present_init has something to undo: it must
  // stop the device again before it returns 0.
  gpu_ref_fail_textures(true);
  EXPECT_EQ(present_init(window()), 0);
  EXPECT_TRUE(log_.has("gpu (CPU reference): renderer setup failed"));
  EXPECT_FALSE(gpu_ref_started());  // released again
  EXPECT_EQ(present_state().ready, 0u);
  EXPECT_EQ(log_.count_containing("renderer ready"), 0u);
}

TEST_F(PresentTest, DeviceLossRestartsAtMostOnceASecond) {
  start(640, 480);
  std::vector<uint8_t> pal = test_palette();
  std::vector<uint8_t> frame = test_frame(640, 480, 640);
  present_indexed_frame(frame.data(), 640, 480, 640, pal.data());
  gpu_ref_lose_device();
  present_frame_end();
  EXPECT_EQ(present_state().lost, 1u);

  // A lost presenter ends no picture.
  uint32_t presents = gpu_ref_counts().presents;
  present_frame_end();
  EXPECT_EQ(gpu_ref_counts().presents, presents);

  // The first attempt comes at once, and fails.
  g_present_test_now = 5000;
  gpu_ref_fail_start(true);
  // The restart is tried from inside the frame call. Its log line is written even when the attempt
  // fails, so counting the lines counts the attempts.
  present_indexed_frame(frame.data(), 640, 480, 640, pal.data());
  EXPECT_EQ(log_.count_containing("gpu (CPU reference): device lost, starting again"), 1u);
  EXPECT_EQ(present_state().ready, 0u);

  // Within the second: nothing is tried and nothing drawn.
  gpu_ref_fail_start(false);
  // This is 999 ms after the attempt at 5000. A start would succeed by now, so the unchanged count
  // comes from the wait alone, which a failed attempt sets off too.
  g_present_test_now = 5999;
  uint32_t starts = gpu_ref_counts().starts;
  present_indexed_frame(frame.data(), 640, 480, 640, pal.data());
  present_indexed_frame(nullptr, 0, 0, 0, pal.data());
  EXPECT_EQ(gpu_ref_counts().starts, starts);
  EXPECT_EQ(log_.count_containing("gpu (CPU reference): device lost, starting again"), 1u);

  // A second after the attempt: started again, and the frame is drawn.
  g_present_test_now = 6000;
  present_indexed_frame(frame.data(), 640, 480, 640, pal.data());
  EXPECT_TRUE(log_.has("gpu (CPU reference): device lost, starting again"));
  EXPECT_EQ(log_.count_containing("gpu (CPU reference): device lost, starting again"), 2u);
  EXPECT_EQ(present_state().ready, 1u);
  EXPECT_EQ(present_state().lost, 0u);
  EXPECT_EQ(at(back(), 0, 0), palette_colour(pal, frame[0]));
}

TEST_F(PresentTest, RestartForgetsTheLastFrame) {
  start(640, 480);
  std::vector<uint8_t> pal = test_palette();
  std::vector<uint8_t> frame = test_frame(640, 480, 640);
  present_indexed_frame(frame.data(), 640, 480, 640, pal.data());
  gpu_ref_lose_device();
  present_frame_end();
  // The clock still reads 0 here, so the first restart after a loss must not wait for a second to
  // pass.
  present_indexed_frame(nullptr, 0, 0, 0, pal.data());  // restarts, then has no frame to repeat
  EXPECT_EQ(present_state().ready, 1u);
  EXPECT_EQ(present_state().last_width, 0);
  for (const Bgra& p : back()) ASSERT_EQ(p, kPresenterBlack);
}

TEST_F(PresentTest, ResizeFollowsTheWindow) {
  start(640, 480);
  gpu_ref_set_window_size(1280, 720);
  present_resize();
  EXPECT_EQ(present_state().width, 1280);
  EXPECT_EQ(present_state().height, 720);
  int32_t w = 0, h = 0;
  gpu_ref_back_buffer_size(&w, &h);
  EXPECT_EQ(w, 1280);

  gpu_ref_set_window_size(0, 720);  // minimised: kept
  // A zero width is not a failure: the old size stays and the device is not marked lost.
  present_resize();
  EXPECT_EQ(present_state().width, 1280);
  EXPECT_EQ(present_state().lost, 0u);

  gpu_ref_set_window_size(800, 600);
  gpu_ref_fail_resize(true);
  // A failed resize sets the same flag as a lost device, the one that makes a later frame call
  // start again.
  present_resize();
  EXPECT_TRUE(log_.has("gpu (CPU reference): resize failed"));
  EXPECT_EQ(present_state().lost, 1u);
}

TEST_F(PresentTest, FrameEndPresentsAndSleepsWhenOccluded) {
  start(320, 240);
  std::vector<uint8_t> pal = test_palette();
  std::vector<uint8_t> frame = test_frame(320, 240, 320);
  present_indexed_frame(frame.data(), 320, 240, 320, pal.data());
  present_frame_end();
  EXPECT_EQ(gpu_ref_counts().presents, 1u);
  EXPECT_EQ(present_state().drawn, 0u);
  EXPECT_TRUE(g_present_test_sleeps.empty());
  gpu_ref_set_occluded(true);
  // An occluded window adds nothing to the present count and asks for one 15 ms sleep, which the
  // fixture records without waiting. It must not be mistaken for a lost device.
  present_frame_end();
  EXPECT_EQ(gpu_ref_counts().presents, 1u);
  ASSERT_EQ(g_present_test_sleeps.size(), 1u);
  EXPECT_EQ(g_present_test_sleeps[0], 15u);
  EXPECT_EQ(present_state().lost, 0u);
}

TEST_F(PresentTest, TextureEnsureKeepsOrRemakes) {
  start(64, 64);
  PresentTexture t{};
  ASSERT_TRUE(present_texture_ensure(&t, 8, 4, kGpuFormatR8));
  GpuTexture* first = t.texture;
  uint32_t live = gpu_ref_counts().live_textures;
  ASSERT_TRUE(present_texture_ensure(&t, 8, 4, kGpuFormatR8));
  EXPECT_EQ(t.texture, first);
  // One more column forces a new texture. The live count stays level, so the old one was released.
  ASSERT_TRUE(present_texture_ensure(&t, 9, 4, kGpuFormatR8));
  EXPECT_EQ(gpu_ref_counts().live_textures, live);
  EXPECT_EQ(t.width, 9u);
  gpu_ref_fail_textures(true);
  // When the new texture cannot be made, the old one is gone too: the entry is left empty with a
  // width of 0 and the live count drops by one. A pointer saved earlier must not be used after
  // this.
  EXPECT_FALSE(present_texture_ensure(&t, 10, 4, kGpuFormatR8));
  EXPECT_EQ(t.texture, nullptr);
  EXPECT_EQ(t.width, 0u);
  EXPECT_EQ(gpu_ref_counts().live_textures, live - 1);

  // The upload copies the overlap of source and texture, rows pitch bytes apart.
  gpu_ref_fail_textures(false);
  ASSERT_TRUE(present_texture_ensure(&t, 3, 2, kGpuFormatR8));
  const uint8_t src[] = {1, 2, 3, 4, 9, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14};
  // The source is 4 x 3 at pitch 5 and the texture 3 x 2, so three columns of two rows are copied:
  // bytes 0..2, then 5..7. The fourth column, the padding byte and the third row are left out.
  ASSERT_TRUE(present_texture_upload(&t, src, 4, 3, 5, 1));
  const GpuRefTexture* r = reinterpret_cast<const GpuRefTexture*>(t.texture);
  const uint8_t expected[] = {1, 2, 3, 5, 6, 7};
  for (int i = 0; i < 6; ++i) EXPECT_EQ(r->texels[i], expected[i]) << i;
  EXPECT_FALSE(present_texture_upload(&t, src, 4, 3, 5, 2));  // texel size of another format
}

}  // namespace
