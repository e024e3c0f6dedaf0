// The Enhanced 3D frame drawing on the CPU reference pipeline: captured frames compared with a
// painter of the same frame written from the drawing's rules (background, textured quads at their
// texels, pixel blocks by mask, shading blends, the final frame's own pixels over all), the crop,
// the size limits, the texture cache, the slots, and quads sharing an edge.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <vector>

#include "devices/present/present_enhanced.h"
#include "enhance/render3d/blend_fit.h"
#include "enhance/render3d/capture.h"
#include "host/config/host_switches.h"
#include "tests/devices/present/present_fixture.h"
#include "tests/kit/guest_test.h"

namespace {

constexpr uint32_t kTexels = 0x3000000;  // the game's textures in guest memory

// A captured frame built by hand, with its buffers.
struct Capture {
  int32_t width, height;
  // Palette indices, one byte per pixel: a becomes the frame's snapshot, b its reference and c its
  // frame_copy. b starts as zeros, and a test marks software drawing by making c differ from b at
  // a pixel. pool holds the pixel blocks' colour rows followed by their mask rows.
  std::vector<uint8_t> a, b, c, pool;
  std::vector<CapturePrimitive> prims;
  CaptureFrame frame{};
  uint32_t blend_table = 0;

  Capture(int32_t w, int32_t h) : width(w), height(h), a(size_t(w) * h), b(size_t(w) * h), c(size_t(w) * h) {
    // Blocks of 16 x 16 pixels with values 1 to 7, e.g. pixel (100, 100) gives (6 + 6) % 7 + 1 =
    // 6. The values stay apart from the zeros in b and c and from the texels, which start at 100
    // in the shared texture, so a wrong source shows up as a wrong colour.
    for (int32_t y = 0; y < h; ++y)
      for (int32_t x = 0; x < w; ++x) a[size_t(y) * w + x] = static_cast<uint8_t>((x / 16 + y / 16) % 7 + 1);
    c = b;  // nothing drawn in software over the scene
  }
  // Corners run clockwise from the top left, with texture coordinates on the texture's outer edges
  // (0 to tw, 0 to th). The clip is the whole frame, so a test that needs another kind or clip
  // changes prims.back() afterwards.
  void textured_quad(float x0, float y0, float x1, float y1, uint32_t texels, uint16_t tw, uint16_t th) {
    CapturePrimitive p{};
    p.kind = kCaptureTextured;
    p.vertex_count = 4;
    p.texels = texels;
    p.tex_width = tw;
    p.tex_height = th;
    p.clip_left = 0;
    p.clip_top = 0;
    p.clip_right = static_cast<int16_t>(width);
    p.clip_bottom = static_cast<int16_t>(height);
    p.vertices[0] = {x0, y0, 0, 0};
    p.vertices[1] = {x1, y0, float(tw), 0};
    p.vertices[2] = {x1, y1, float(tw), float(th)};
    p.vertices[3] = {x0, y1, 0, float(th)};
    prims.push_back(p);
  }
  // Rebuilds the frame from nothing on each call, so the pointers follow vectors that have grown
  // since. Anything a test writes straight into frame is lost at the next call and must be set
  // after it. The returned pointer is to the member itself, so later edits of frame are seen
  // through it. A crop_width of 0 means the whole width.
  const CaptureFrame* get(int32_t crop_left = 0, int32_t crop_width = 0) {
    frame = CaptureFrame{};
    frame.pitch = width;
    frame.height = height;
    frame.present_x_offset = crop_left;
    frame.view_width = crop_width ? crop_width : width;
    // The frame only borrows the vectors' storage: resizing one between this call and the upload
    // would leave its pointer dangling.
    frame.snapshot = a.data();
    frame.reference = b.data();
    frame.frame_copy = c.data();
    frame.pool = pool.data();
    frame.pool_used = static_cast<int32_t>(pool.size());
    frame.prims = prims.data();
    frame.prim_count = static_cast<int32_t>(prims.size());
    frame.blend_table = blend_table;
    return &frame;
  }
};

// Runs each test on the reference GPU with Enhanced 3D switched on. A test calls start, uploads a
// Capture, draws a frame, then reads it with back and looks at pixels with at.
class PresentEnhancedTest : public GuestTest {
 protected:
  void SetUp() override {
    GuestTest::SetUp();
    present_reset();
    gpu_ref_reset();
    present_set_gpu(present_gpu_reference());
    // The option is shared by the whole process, so its old value is kept here for TearDown to put
    // back, even after a test that switches it off itself.
    enhanced_before_ = host_options().enhanced;
    host_options().enhanced = true;
    // Each factor is odd, so modulo 256 every channel takes a different value for each index:
    // equal colours mean equal indices. Index 100, for instance, gives 244, 155, 127.
    for (uint32_t i = 0; i < 256; ++i) {
      palette_[3 * i] = static_cast<uint8_t>(i * 5);
      palette_[3 * i + 1] = static_cast<uint8_t>(255 - i);
      palette_[3 * i + 2] = static_cast<uint8_t>(i * 37 + 11);
    }
  }
  void TearDown() override {
    host_options().enhanced = enhanced_before_;
    present_reset();
    gpu_ref_reset();
    GuestTest::TearDown();
  }
  // The window size has to be set before present_init. Tests that loop over several sizes call
  // this again after present_reset.
  void start(int32_t w, int32_t h) {
    gpu_ref_set_window_size(w, h);
    ASSERT_EQ(present_init(&window_), 1);
  }
  // An 8 x 8 texture whose texel (x, y) is 100 + x + 8 y (none of them 255).
  static void texture(uint32_t at, uint32_t w = 8, uint32_t h = 8) {
    // Rows are w bytes apart and values stay within 100 to 249. A 16 x 16 texture has more than
    // 150 texels, so its values wrap: texel 149 is 249 and texel 150 is 100 again.
    for (uint32_t y = 0; y < h; ++y)
      for (uint32_t x = 0; x < w; ++x) guest_w8(at + y * w + x, static_cast<uint8_t>(100 + (x + w * y) % 150));
  }
  // The palette stores red, green, blue, while Bgra starts with blue, hence the reversed offsets.
  Bgra colour(uint32_t index) const { return Bgra{palette_[3 * index + 2], palette_[3 * index + 1], palette_[3 * index], 255}; }
  // Asks for the size first so that the vector is large enough for the read, then records the
  // width that at needs to find a row. Call it before at; in at(back(), x, y) the argument is
  // evaluated first, so that form works too.
  std::vector<Bgra> back() {
    int32_t w = 0, h = 0;
    gpu_ref_back_buffer_size(&w, &h);
    std::vector<Bgra> out(size_t(w) * h);
    EXPECT_TRUE(gpu_ref_read_back_buffer(reinterpret_cast<uint8_t*>(out.data()), out.size() * 4, &w, &h));
    back_width_ = w;
    return out;
  }
  Bgra at(const std::vector<Bgra>& b, int32_t x, int32_t y) const { return b[size_t(y) * back_width_ + x]; }

  uint8_t palette_[768];
  int32_t back_width_ = 0;
  bool enhanced_before_ = false;
  int window_ = 0;
};

TEST_F(PresentEnhancedTest, TheSceneIsPaintedInCaptureOrderWithTheFinalPixelsOver) {
  start(640, 480);
  texture(kTexels);
  Capture cap(640, 480);
  // The capture of the game's quad over pixels 100..164 (vertices at pixel centres): the game
  // spreads the 8 texels over those 65 pixels, reading each at the pixel's corner.
  cap.textured_quad(100.5f, 100.5f, 164.5f, 164.5f, kTexels, 8, 8);
  // A pixel block over rows 120..121 of which columns 130..133 changed (in drawing order after the quad).
  CapturePrimitive block{};
  block.kind = kCapturePixels;
  block.texels = 0;
  block.tex_width = 640;
  block.tex_height = 2;
  block.clip_top = 120;
  block.clip_right = 640;
  block.clip_bottom = 480;
  // Two colour rows of 640 bytes followed by two mask rows of 640, which is why the mask begins at
  // 2 * 640. The block's texels value of 0 is the offset of its first colour row in this pool, and
  // clip_top puts that row at frame row 120.
  cap.pool.assign(2 * 2 * 640, 0);
  // Only the first row's mask is set. Row 121 keeps a mask of 0, so the quad must still show
  // there.
  for (int32_t x = 130; x < 134; ++x) cap.pool[x] = 9, cap.pool[2 * 640 + x] = 1;
  cap.prims.push_back(block);
  for (int32_t x = 0; x < 20; ++x) cap.c[470 * 640 + 300 + x] = 222;  // the HUD, drawn in software
  ASSERT_TRUE(present_enhanced_upload(cap.get(), palette_));
  ASSERT_TRUE(present_enhanced_frame(palette_));
  std::vector<Bgra> b = back();
  int32_t mismatches = 0;
  for (int32_t y = 0; y < 480; ++y) {
    for (int32_t x = 0; x < 640; ++x) {
      // True along whole rows and columns of the frame; the range test in the skip below narrows
      // it to the quad's own outline.
      bool band = (x >= 99 && x <= 101) || (x >= 163 && x <= 165) || (y >= 99 && y <= 101) || (y >= 163 && y <= 165);
      bool in_quad = x > 101 && x < 163 && y > 101 && y < 163;
      if (band && x >= 99 && x <= 165 && y >= 99 && y <= 165) continue;  // the 1-pixel band at the quad's edges
      // The later a layer is drawn, the later it assigns want, so the last assignment is the pixel
      // on top: scene, quad, block, then the final frame's pixels.
      uint32_t want = cap.a[size_t(y) * 640 + x];
      // Integer steps of 65 pixels over 8 texels. Pixel (130, 130) gives 30 * 8 / 65 = 3 both
      // ways, so texel 3 + 8 * 3 = 27 and index 127.
      if (in_quad) want = 100 + ((x - 100) * 8 / 65 + 8 * ((y - 100) * 8 / 65)) % 150;
      if (y >= 120 && y < 122 && x >= 130 && x < 134 && y == 120) want = 9;
      if (y == 470 && x >= 300 && x < 320) want = 222;
      if (!(at(b, x, y) == colour(want)) && ++mismatches < 5) ADD_FAILURE() << "pixel " << x << "," << y << " want " << want;
    }
  }
  EXPECT_EQ(mismatches, 0);
  unsigned long frames = 0, prims = 0, textures = 0;
  present_enhanced_counts(&frames, &prims, &textures);
  EXPECT_EQ(frames, 1u);
  // The pixel block counts as a primitive as well as the quad, but only the quad needs a texture.
  EXPECT_EQ(prims, 2u);
  EXPECT_EQ(textures, 1u);
}

// A captured triangle as the game's triangle entries give it (corners at pixel centres, texture
// coordinates at texel centres): the game maps its texture affinely by the triangle's own corners,
// so inside the 1-pixel band at its edges each pixel shows the texel the triangle's mapping has at
// the pixel's centre (worked in double precision; pixels within 1/1000 texel of a texel's edge may
// take either texel). The half-pixel expansion moves the corners, not the mapping.
TEST_F(PresentEnhancedTest, ATriangleKeepsItsOwnTextureMappingWhenExpanded) {
  struct Corner {
    double x, y, u, v;
  };
  struct Case {
    const char* name;
    Corner c[3];
  };
  const Case cases[] = {
      {"right angle at the top left", {{100.5, 100.5, 0.5, 0.5}, {420.5, 100.5, 7.5, 0.5}, {100.5, 400.5, 0.5, 7.5}}},
      {"a slanted one, texture turned", {{300.5, 40.5, 7.5, 0.5}, {560.5, 300.5, 7.5, 7.5}, {60.5, 420.5, 0.5, 3.5}}},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.name);
    // SetUp ran once for the whole test, so each case puts the presenter and the reference GPU
    // back to their starting state itself.
    present_reset();
    gpu_ref_reset();
    present_set_gpu(present_gpu_reference());
    start(640, 480);
    texture(kTexels);
    Capture cap(640, 480);
    CapturePrimitive p{};
    p.kind = kCaptureTextured;
    p.vertex_count = 3;
    p.texels = kTexels;
    p.tex_width = 8;
    p.tex_height = 8;
    p.clip_right = 640;
    p.clip_bottom = 480;
    for (int j = 0; j < 3; ++j) p.vertices[j] = {float(k.c[j].x), float(k.c[j].y), float(k.c[j].u), float(k.c[j].v)};
    cap.prims.push_back(p);
    ASSERT_TRUE(present_enhanced_upload(cap.get(), palette_));
    ASSERT_TRUE(present_enhanced_frame(palette_));
    const std::vector<Bgra> b = back();
    const Corner& a = k.c[0];
    const double ax = k.c[1].x - a.x, ay = k.c[1].y - a.y, bx = k.c[2].x - a.x, by = k.c[2].y - a.y;
    // Twice the triangle's signed area. Dividing by it gives l1 and l2, the weights of the second
    // and third corners, so the sign cancels and either winding works.
    const double det = ax * by - ay * bx;
    int32_t compared = 0, mismatches = 0;
    for (int32_t y = 0; y < 480; ++y) {
      for (int32_t x = 0; x < 640; ++x) {
        const double px = x + 0.5 - a.x, py = y + 0.5 - a.y;
        const double l1 = (px * by - bx * py) / det, l2 = (ax * py - px * ay) / det;
        // At least 1.5 pixels inside every edge.
        bool inside = true;
        // The cross product over the edge's length is the signed distance of the pixel centre from
        // that edge. The opposite corner's sign tells which side is inside, so the test does not
        // depend on the winding.
        for (int e = 0; e < 3 && inside; ++e) {
          const Corner& s = k.c[e];
          const Corner& t = k.c[(e + 1) % 3];
          const Corner& o = k.c[(e + 2) % 3];
          const double ex = t.x - s.x, ey = t.y - s.y, len = std::sqrt(ex * ex + ey * ey);
          const double side = (ex * (y + 0.5 - s.y) - ey * (x + 0.5 - s.x)) / len;
          const double other = (ex * (o.y - s.y) - ey * (o.x - s.x)) / len;
          inside = side * (other > 0 ? 1 : -1) >= 1.5;
        }
        if (!inside) continue;
        // In the first case, pixel (200, 200) lies 100 right of and 100 below the first corner: l1
        // = 100 / 320 = 0.3125 and l2 = 100 / 300 = 0.333. That gives u = 2.69 and v = 2.83, so
        // texel (2, 2) and index 100 + 2 + 16 = 118.
        const double u = a.u + l1 * (k.c[1].u - a.u) + l2 * (k.c[2].u - a.u);
        const double v = a.v + l1 * (k.c[1].v - a.v) + l2 * (k.c[2].v - a.v);
        if (std::fabs(u - std::round(u)) < 0.001 || std::fabs(v - std::round(v)) < 0.001) continue;
        ++compared;
        const uint32_t want = 100 + uint32_t(std::floor(u)) + 8 * uint32_t(std::floor(v));
        if (!(at(b, x, y) == colour(want)) && ++mismatches < 5) ADD_FAILURE() << "pixel " << x << "," << y << " want " << want;
      }
    }
    // Keeps the test from passing because nearly every pixel was skipped.
    EXPECT_GT(compared, 30000);
    EXPECT_EQ(mismatches, 0) << "of " << compared;
  }
}

TEST_F(PresentEnhancedTest, ShadingPolygonsBlendByTheirFit) {
  start(640, 480);
  Capture cap(640, 480);
  CapturePrimitive p{};
  p.kind = kCaptureShaded;
  p.vertex_count = 4;
  p.clip_right = 640;
  p.clip_bottom = 480;
  p.vertices[0] = {200, 200, 0, 0};
  p.vertices[1] = {300, 200, 0, 0};
  p.vertices[2] = {300, 300, 0, 0};
  p.vertices[3] = {200, 300, 0, 0};
  cap.prims.push_back(p);
  // Called for its effect on cap.frame, before the shade table is filled in. The upload below
  // takes &cap.frame directly, since another get would wipe the table.
  cap.get();
  for (int i = 0; i < 256; ++i) cap.frame.shade_tables[0][i] = static_cast<uint8_t>(i / 2);
  cap.frame.shade_count = 1;
  ASSERT_TRUE(present_enhanced_upload(&cap.frame, palette_));
  ASSERT_TRUE(present_enhanced_frame(palette_));
  std::vector<Bgra> b = back();
  // The expected blend uses the fit function itself, so this checks how the polygon is drawn, not
  // how closely the fit follows the table.
  BlendColour fit = enh_shade_fit(cap.frame.shade_tables[0], palette_);
  // The fit's top byte is its alpha and the lower three are red, green and blue, added as they are
  // without multiplying by alpha. With alpha 128, k is about 0.498, so a destination of 200
  // contributes about 99.6. The tolerance of 1 covers rounding.
  double k = 1.0 - double(fit >> 24) / 255.0;
  for (int32_t y : {210, 250, 290}) {
    for (int32_t x : {205, 250, 295}) {
      Bgra dst = colour(cap.a[size_t(y) * 640 + x]);
      Bgra got = at(b, x, y);
      EXPECT_NEAR(got.r, (fit >> 16 & 0xFF) + k * dst.r, 1.0) << x << "," << y;
      EXPECT_NEAR(got.g, (fit >> 8 & 0xFF) + k * dst.g, 1.0) << x << "," << y;
      EXPECT_NEAR(got.b, (fit & 0xFF) + k * dst.b, 1.0) << x << "," << y;
    }
  }
  EXPECT_TRUE(at(b, 150, 150) == colour(cap.a[150 * 640 + 150])) << "outside the polygon";
}

TEST_F(PresentEnhancedTest, TheCropShowsItsColumnsAtItsAspect) {
  struct Row {
    const char* what;
    int32_t crop_left, crop_width;
    int32_t window_w, window_h;
    GpuRect picture;
    int32_t first_column;  // the frame column at the picture's left edge
  } rows[] = {
      {"4:3 crop of the middle", 104, 640, 640, 480, {0, 0, 640, 480}, 104},
      {"the whole width", 0, 848, 848, 480, {0, 0, 848, 480}, 0},
      {"no crop given", 0, 0, 848, 480, {0, 0, 848, 480}, 0},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.what);
    present_reset();
    present_set_gpu(present_gpu_reference());
    start(row.window_w, row.window_h);
    Capture cap(848, 480);
    // The value depends only on the column, so a pixel's colour tells which frame column it came
    // from. In the first row, picture column 300 is frame column 404 and must show 404 % 200 + 1 =
    // 5.
    for (int32_t y = 0; y < 480; ++y)
      for (int32_t x = 0; x < 848; ++x) cap.a[size_t(y) * 848 + x] = static_cast<uint8_t>(x % 200 + 1);
    ASSERT_TRUE(present_enhanced_upload(cap.get(row.crop_left, row.crop_width), palette_));
    ASSERT_TRUE(present_enhanced_frame(palette_));
    EXPECT_TRUE(same_rect(present_state().picture, row.picture));
    std::vector<Bgra> b = back();
    for (int32_t x : {0, 5, 300, row.picture.width - 1}) {
      EXPECT_TRUE(at(b, x, 240) == colour((row.first_column + x) % 200 + 1)) << "x " << x;
    }
  }
}

TEST_F(PresentEnhancedTest, FramesBeyondTheLimitsAreRefused) {
  start(640, 480);
  // 849 x 480 is 407,520 pixels, one column more than the 848 x 480 that fits.
  Capture big(849, 480);
  EXPECT_FALSE(present_enhanced_upload(big.get(), palette_)) << "over 407,040 pixels";
  Capture narrow(300, 100);
  narrow.pool.assign(size_t(300) * 4097, 0);
  EXPECT_FALSE(present_enhanced_upload(narrow.get(), palette_)) << "a pool past the store's 4096 rows";
  // Exactly 4096 rows is still accepted, so the limit is inclusive.
  narrow.pool.assign(size_t(300) * 4096, 0);
  EXPECT_TRUE(present_enhanced_upload(narrow.get(), palette_));
  Capture ok(640, 480);
  const CaptureFrame* f = ok.get();
  // f points at ok.frame, so the upload below sees this null.
  ok.frame.frame_copy = nullptr;
  EXPECT_FALSE(present_enhanced_upload(f, palette_)) << "no final frame";
  // The get below rebuilds the frame with its frame_copy restored, which leaves the switched-off
  // option as the only reason to refuse.
  host_options().enhanced = false;
  EXPECT_FALSE(present_enhanced_upload(ok.get(), palette_)) << "Enhanced 3D off";
}

TEST_F(PresentEnhancedTest, TheStoreCopiesOnlyWholeRowsInsideItsBuffer) {
  // A 1500-column frame with a full 2 MiB pool: 1398 whole rows and 152 bytes of a 1399th, which
  // would reach past the store's 1 KiB spare; the whole rows are drawn from, the last one included.
  start(640, 480);
  constexpr int32_t kW = 1500, kH = 240, kCropLeft = 430;
  // Counting from 0, these are the last two whole rows of the pool. The mask row directly follows
  // the colour row because the block is one row high.
  constexpr uint32_t kColourRow = 1396, kMaskRow = 1397;
  Capture cap(kW, kH);
  cap.pool.assign(kEnhancedStoreBytes, 0);
  // Frame columns 530 to 539. With the crop starting at 430 they land on picture columns 100 to
  // 109, so column 110 is the first one past the mask.
  for (int32_t x = kCropLeft + 100; x < kCropLeft + 110; ++x) {
    cap.pool[size_t(kColourRow) * kW + x] = 77;
    cap.pool[size_t(kMaskRow) * kW + x] = 1;
  }
  CapturePrimitive block{};
  block.kind = kCapturePixels;
  block.texels = kColourRow * kW;
  block.tex_width = kW;
  block.tex_height = 1;
  block.clip_top = 100;
  block.clip_right = kW;
  block.clip_bottom = kH;
  cap.prims.push_back(block);
  ASSERT_EQ((kEnhancedStoreBytes + kW - 1) / kW, kMaskRow + 2) << "the pool ends inside a row past the whole ones";
  ASSERT_TRUE(present_enhanced_upload(cap.get(kCropLeft, 640), palette_));
  ASSERT_TRUE(present_enhanced_frame(palette_));
  // Frame row 100 covers window rows 200 and 201, and the checks read the second of them.
  std::vector<Bgra> b = back();
  // 640 columns over 640 pixels, 240 rows over 480.
  for (int32_t fx : {100, 105, 109}) EXPECT_TRUE(at(b, fx, 201) == colour(77)) << "column " << fx;
  EXPECT_TRUE(at(b, 110, 201) == colour(cap.a[size_t(100) * kW + kCropLeft + 110])) << "the mask is 0 here";
}

TEST_F(PresentEnhancedTest, TheCacheNoticesChangesInSampledWords) {
  start(640, 480);
  texture(kTexels, 16, 16);
  Capture cap(640, 480);
  cap.textured_quad(100, 100, 228, 228, kTexels, 16, 16);
  // Returns the running total of textures made, not the number for this draw: an unchanged total
  // means the cached copy was used again.
  auto draw = [&] {
    EXPECT_TRUE(present_enhanced_upload(cap.get(), palette_));
    EXPECT_TRUE(present_enhanced_frame(palette_));
    unsigned long textures = 0;
    present_enhanced_counts(nullptr, nullptr, &textures);
    return textures;
  };
  EXPECT_EQ(draw(), 1u);
  guest_w8(kTexels + 33, 7);  // between sampled words (bytes 32..35 are sampled; 36 is not)
  // This change alone would go unnoticed. It reaches the picture only because the change at byte
  // 33 forces a fresh copy of the whole texture.
  guest_w8(kTexels + 36, 7);
  EXPECT_EQ(draw(), 2u) << "byte 33 lies in the sampled word at 32";
  guest_w8(kTexels + 37, 8);
  EXPECT_EQ(draw(), 2u) << "byte 37 is not sampled: the old texture stays";
  std::vector<Bgra> b = back();
  // Texel 37 = (5, 2) sits at pixels 100 + 5 x 8 .. and 100 + 2 x 8 ..: still its old colour.
  EXPECT_TRUE(at(b, 100 + 5 * 8 + 4, 100 + 2 * 8 + 4) == colour(100 + 37)) << "the old copy";
  EXPECT_TRUE(at(b, 100 + 4 * 8 + 4, 100 + 2 * 8 + 4) == colour(7)) << "texel 36 from the new copy";
}

TEST_F(PresentEnhancedTest, FourUploadsWithoutDrawingShowTheLatest) {
  start(640, 480);
  for (uint8_t n = 1; n <= 4; ++n) {
    // Each capture is destroyed before anything is drawn, so the picture can only be right if the
    // upload kept its own copy of the pixels.
    Capture cap(640, 480);
    std::fill(cap.a.begin(), cap.a.end(), n);
    ASSERT_TRUE(present_enhanced_upload(cap.get(), palette_));
  }
  ASSERT_TRUE(present_enhanced_frame(palette_));
  EXPECT_TRUE(at(back(), 320, 240) == colour(4));
  // Nothing has been uploaded since the previous frame, so this one has to draw the same content
  // again.
  ASSERT_TRUE(present_enhanced_frame(palette_)) << "the last drawn slot again";
  EXPECT_TRUE(at(back(), 320, 240) == colour(4));
}

TEST_F(PresentEnhancedTest, QuadsSharingAnEdgeLeaveNoGap) {
  for (auto [w, h] : {std::pair{640, 480}, std::pair{1000, 750}, std::pair{1920, 1080}}) {
    SCOPED_TRACE(testing::Message() << w << " x " << h);
    present_reset();
    present_set_gpu(present_gpu_reference());
    start(w, h);
    // Every texel is the same, so whichever one a pixel reads gives colour 200, and index 3 near
    // the shared edge can only be the scene showing through.
    for (uint32_t i = 0; i < 64; ++i) guest_w8(kTexels + i, 200);
    Capture cap(640, 480);
    std::fill(cap.a.begin(), cap.a.end(), 3);
    // Two quads meeting along a slanted edge from (250.3, 100.7) to (281.9, 300.2).
    CapturePrimitive p{};
    p.kind = kCaptureTextured;
    p.vertex_count = 4;
    p.texels = kTexels;
    p.tex_width = p.tex_height = 8;
    p.clip_right = 640;
    p.clip_bottom = 480;
    p.vertices[0] = {150.2f, 100.7f, 0, 0};
    p.vertices[1] = {250.3f, 100.7f, 8, 0};
    p.vertices[2] = {281.9f, 300.2f, 8, 8};
    p.vertices[3] = {160.4f, 300.2f, 0, 8};
    cap.prims.push_back(p);
    // The second quad reuses p. Its left corners repeat the first quad's right corners exactly,
    // which is what makes the edge shared.
    p.vertices[0] = {250.3f, 100.7f, 0, 0};
    p.vertices[1] = {380.1f, 100.7f, 8, 0};
    p.vertices[2] = {390.6f, 300.2f, 8, 8};
    p.vertices[3] = {281.9f, 300.2f, 0, 8};
    cap.prims.push_back(p);
    ASSERT_TRUE(present_enhanced_upload(cap.get(), palette_));
    ASSERT_TRUE(present_enhanced_frame(palette_));
    std::vector<Bgra> b = back();
    const GpuRect pic = present_state().picture;
    int32_t gaps = 0;
    // Stays about 10 rows inside the quads' top and bottom edges at 100.7 and 300.2, where the
    // scene may rightly show.
    for (int32_t fy = 110; fy < 290; ++fy) {
      // At row 200 this is 250.3 + 31.6 * 99.8 / 199.5, about 266.1. The scan covers 8 frame
      // pixels on each side, scaled to the picture's place in the window.
      double ex = 250.3 + (281.9 - 250.3) * (fy + 0.5 - 100.7) / (300.2 - 100.7);  // the edge at this row
      int32_t y = pic.y + static_cast<int32_t>((fy + 0.5) * pic.height / 480);
      int32_t x0 = pic.x + static_cast<int32_t>((ex - 8) * pic.width / 640);
      int32_t x1 = pic.x + static_cast<int32_t>((ex + 8) * pic.width / 640);
      for (int32_t x = x0; x <= x1; ++x) gaps += at(b, x, y) == colour(3) ? 1 : 0;
    }
    EXPECT_EQ(gaps, 0);
  }
}

}  // namespace

namespace {

TEST_F(PresentEnhancedTest, BlendedImagesBlendByTheirRowsFit) {
  start(640, 480);
  constexpr uint32_t kBlendTable = 0x3100000, kRowsAt = 0x3101000;
  // The table holds 256 guest pointers, one for each source index, each to a row of 256 results by
  // destination index. Source 40 over destination 6 gives 23.
  for (uint32_t s = 0; s < 256; ++s) {
    guest_w32(kBlendTable + 4 * s, kRowsAt + 256 * s);
    for (uint32_t d = 0; d < 256; ++d) guest_w8(kRowsAt + 256 * s + d, static_cast<uint8_t>((s + d) / 2));
  }
  // All 64 texels differ, so each one picks a different row of the table and a mix-up between rows
  // would show.
  for (uint32_t i = 0; i < 64; ++i) guest_w8(kTexels + i, static_cast<uint8_t>(40 + i));
  Capture cap(640, 480);
  cap.textured_quad(300, 200, 364, 264, kTexels, 8, 8);
  cap.prims.back().kind = kCaptureBlended;
  // Must be set before get, which copies it into the frame.
  cap.blend_table = kBlendTable;
  ASSERT_TRUE(present_enhanced_upload(cap.get(), palette_));
  ASSERT_TRUE(present_enhanced_frame(palette_));
  std::vector<Bgra> b = back();
  BlendColour fits[256];
  enh_blend_table_fit(kBlendTable, palette_, fits);
  for (int32_t y : {204, 236, 260}) {
    for (int32_t x : {303, 331, 360}) {
      // The quad shows each texel as 8 x 8 pixels. Pixel (331, 236) is in texel (3, 4), so its
      // source index is 40 + 3 + 32 = 75, and that row's fit is the one expected.
      uint32_t texel = 40 + static_cast<uint32_t>((x - 300) / 8 + 8 * ((y - 200) / 8));
      BlendColour f = fits[texel];
      double k = 1.0 - double(f >> 24) / 255.0;
      Bgra dst = colour(cap.a[size_t(y) * 640 + x]);
      Bgra got = at(b, x, y);
      EXPECT_NEAR(got.r, (f >> 16 & 0xFF) + k * dst.r, 1.0) << x << "," << y;
      EXPECT_NEAR(got.g, (f >> 8 & 0xFF) + k * dst.g, 1.0) << x << "," << y;
      EXPECT_NEAR(got.b, (f & 0xFF) + k * dst.b, 1.0) << x << "," << y;
    }
  }
}

}  // namespace
