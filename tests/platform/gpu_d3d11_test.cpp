// The Direct3D 11 backend of the presenter's GPU on a real window: its start and lifetime, its
// textures, and its pictures compared with the CPU reference pipeline drawing the same scenes
// (within 2 per channel). Windows only: elsewhere gpu_* is the reference itself.
#include <gtest/gtest.h>

#if defined(_WIN32)

#include <windows.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <regex>
#include <string>
#include <vector>

#include "platform/gpu.h"
#include "tests/platform/gpu_test_window.h"
#include "platform/reference/gpu_reference.h"

namespace {

using gputest::kTolerance;
using gputest::make_window;
using gputest::Picture;
using gputest::set_client_size;

constexpr int32_t kClientW = 320;
constexpr int32_t kClientH = 240;

// Shared by the whole program, because the log sink is a plain function pointer with no object to
// carry. SetUp clears it, so the lines that count_lines and shader_missing search come from the
// current test.
std::vector<std::string> g_log;
void capture_log(const char* line) { g_log.emplace_back(line); }

std::string log_text() {
  std::string all;
  for (const std::string& l : g_log) all += l + "\n";
  return all;
}

int count_lines(const std::string& prefix) {
  // Searching backwards from position 0 can match at the start of the line and nowhere else, so
  // this is a "starts with" test; a prefix that turns up later in a line does not count.
  return static_cast<int>(std::count_if(g_log.begin(), g_log.end(),
                                        [&](const std::string& l) { return l.rfind(prefix, 0) == 0; }));
}

// The largest difference any comparison of this program saw, reported at the end.
int g_largest_difference = 0;
// Stays empty as long as no comparison has differed; TearDownTestSuite then prints "-" instead.
std::string g_largest_where;



GpuVertex vertex(float x, float y, float u, float v, float p0 = 0, float p1 = 1, float p2 = 0, float p3 = 0) {
  return GpuVertex{x, y, u, v, {p0, p1, p2, p3}};
}

// Two triangles over (x0, y0)-(x1, y1) with texture coordinates (u0, v0)-(u1, v1).
std::vector<GpuVertex> quad(float x0, float y0, float x1, float y1, float u0 = 0, float v0 = 0, float u1 = 1,
                            float v1 = 1, const float* p = nullptr) {
  // Without p the four vertex parameters are 0, 1, 0, 0, the same as the defaults of vertex().
  // Keep the two in step.
  const float q[4] = {p ? p[0] : 0.0f, p ? p[1] : 1.0f, p ? p[2] : 0.0f, p ? p[3] : 0.0f};
  auto at = [&](float x, float y, float u, float v) { return vertex(x, y, u, v, q[0], q[1], q[2], q[3]); };
  // Both triangles share the diagonal from (x0, y0) to (x1, y1) and run clockwise on a screen
  // whose y grows downwards. Callers that pass a fixed vertex count rely on there being six.
  return {at(x0, y0, u0, v0), at(x1, y0, u1, v0), at(x1, y1, u1, v1),
          at(x0, y0, u0, v0), at(x1, y1, u1, v1), at(x0, y1, u0, v1)};
}

// The scale turns the caller's units into clip space, which is 2 wide and 2 high. With 2 / 320 and
// 2 / 240 one unit is one pixel of the test window; with 2 and 2 the unit quad fills the viewport.
// The second vector means something different to each shader.
GpuConstants constants(float sx, float sy, float sz, float t0 = 0, float t1 = 0, float t2 = 0, float t3 = 0) {
  return GpuConstants{{sx, sy, sz, 0}, {t0, t1, t2, t3}};
}

// Both pipelines side by side: every call goes to Direct3D and to the reference alike.
struct Twin {
  // The same texture in both pipelines. Twin has no destructor, so whoever wants the pair freed
  // early releases both handles, as the scene loop does.
  struct Texture {
    GpuTexture* d3d;
    GpuRefTexture* ref;
  };
  std::vector<Texture> textures;

  // A texture with contents (dynamic) or an empty copy target (not dynamic); its index.
  int texture(uint32_t w, uint32_t h, GpuFormat format, const std::vector<uint8_t>& texels = {},
              bool dynamic = true) {
    Texture t{gpu_texture_create(w, h, format, dynamic), gpu_ref_texture_create(w, h, format, dynamic)};
    // EXPECT rather than ASSERT, since ASSERT returns without a value and cannot be used in a
    // function that returns an int.
    EXPECT_NE(t.d3d, nullptr);
    EXPECT_NE(t.ref, nullptr);
    if (dynamic && !texels.empty()) {
      // Texels are packed without padding, so the row pitch is width times this: a 256-entry BGRA
      // palette has a pitch of 1024 bytes, a 40-wide R8 frame one of 40.
      const uint32_t bpt = format == kGpuFormatBgra8 ? 4 : format == kGpuFormatRg8 ? 2 : 1;
      EXPECT_TRUE(gpu_texture_upload(t.d3d, texels.data(), w, h, w * bpt, bpt));
      EXPECT_TRUE(gpu_ref_texture_upload(t.ref, texels.data(), w, h, w * bpt, bpt));
    }
    textures.push_back(t);
    return static_cast<int>(textures.size()) - 1;
  }
  void begin(const GpuRect& viewport, const GpuConstants& c) {
    gpu_target_begin(viewport, c);
    gpu_ref_target_begin(viewport, c);
  }
  void set_constants(const GpuConstants& c) {
    gpu_set_constants(c);
    gpu_ref_set_constants(c);
  }
  void viewport(const GpuRect& r) {
    gpu_set_viewport(r);
    gpu_ref_set_viewport(r);
  }
  void scissor(const GpuRect& r) {
    gpu_set_scissor(r);
    gpu_ref_set_scissor(r);
  }
  // slots: texture index per t0..t5, -1 = none.
  void draw(GpuPixelShader shader, std::initializer_list<int> slots, GpuBlend blend, const std::vector<GpuVertex>& v) {
    // The empty braces leave the texture slots null, so a slot given as -1 stays unbound. The
    // vertices are passed by pointer into v, which has to live until both draw calls return.
    GpuDraw d{shader, {}, blend, v.data(), static_cast<uint32_t>(v.size())};
    GpuRefDraw r{shader, {}, blend, v.data(), static_cast<uint32_t>(v.size())};
    uint32_t i = 0;
    for (int s : slots) {
      if (s >= 0) {
        d.textures[i] = textures[static_cast<size_t>(s)].d3d;
        r.textures[i] = textures[static_cast<size_t>(s)].ref;
      }
      // Skipped slots are counted too, because the position in the list is the register: {-1, -1,
      // -1, copy} binds copy to t3. The list length is not checked here, so it must not exceed the
      // six slots.
      ++i;
    }
    gpu_draw(d);
    gpu_ref_draw(r);
  }
  // The texture has to be made with dynamic = false, in BGRA and in the size of the back buffer;
  // the Direct3D side refuses others, as BackBufferCopiesNeedATextureOfItsSizeAndFormat checks.
  void copy_back_buffer(int t) {
    EXPECT_TRUE(gpu_copy_back_buffer(textures[static_cast<size_t>(t)].d3d));
    EXPECT_TRUE(gpu_ref_copy_back_buffer(textures[static_cast<size_t>(t)].ref));
  }
};


Picture read_d3d() {
  Picture p;
  int32_t w = 0, h = 0;
  // The size is asked for first because the read refuses a buffer that is too small. At 320 x 240
  // the buffer holds 307200 bytes.
  gpu_back_buffer_size(&w, &h);
  p.bytes.resize(static_cast<size_t>(w) * static_cast<size_t>(h) * 4);
  EXPECT_TRUE(gpu_read_back_buffer(p.bytes.data(), p.bytes.size(), &p.width, &p.height));
  return p;
}

Picture read_ref() {
  Picture p;
  int32_t w = 0, h = 0;
  gpu_ref_back_buffer_size(&w, &h);
  p.bytes.resize(static_cast<size_t>(w) * static_cast<size_t>(h) * 4);
  EXPECT_TRUE(gpu_ref_read_back_buffer(p.bytes.data(), p.bytes.size(), &p.width, &p.height));
  return p;
}

// The largest per-channel difference between the two pictures, and where it is.
int compare_pictures(const Picture& a, const Picture& b, std::string* where) {
  if (a.width != b.width || a.height != b.height) {
    *where = "sizes differ";
    // One more than two 8-bit channels can differ by, so a size mismatch fails against any
    // tolerance and also wins as the program's largest difference.
    return 256;
  }
  int largest = 0;
  for (int32_t y = 0; y < a.height; ++y) {
    for (int32_t x = 0; x < a.width; ++x) {
      for (int c = 0; c < 4; ++c) {
        int d = std::abs(int{a.at(x, y)[c]} - int{b.at(x, y)[c]});
        // Strictly greater, so of several equal differences the first in row order is reported.
        // For identical pictures the text is left as the caller passed it, which is empty in
        // expect_same_picture.
        if (d > largest) {
          largest = d;
          char text[160];
          snprintf(text, sizeof text, "pixel (%d, %d) channel %d: d3d %d, reference %d", x, y, c, a.at(x, y)[c],
                   b.at(x, y)[c]);
          *where = text;
        }
      }
    }
  }
  return largest;
}

// A palette as the presenter uploads it: entry i = 0xFF000000 + r x 65536 + g x 256 + b.
std::vector<uint8_t> palette_texels(uint32_t (*colour)(uint32_t)) {
  std::vector<uint8_t> t(256 * 4);
  for (uint32_t i = 0; i < 256; ++i) {
    // On little-endian Windows the copied word lies in memory as blue, green, red, alpha, which is
    // the order of kGpuFormatBgra8. Entry 1 of colourful is 0xFF01FE25 and is stored as 25 FE 01
    // FF.
    uint32_t c = 0xFF000000u | colour(i);
    memcpy(&t[i * 4], &c, 4);
  }
  return t;
}

// Red equals the index, so no two entries share a colour and a wrongly sampled index shows up in
// the comparison.
uint32_t colourful(uint32_t i) { return (i << 16) | ((255 - i) << 8) | ((i * 37) & 255); }
// The multiplication copies the index into all three channels: 128 becomes 0x808080.
uint32_t grey_ramp(uint32_t i) { return i * 0x010101u; }

std::vector<uint8_t> index_frame(uint32_t w, uint32_t h) {
  // The value wraps modulo 256: at x = 10, y = 20 it is 70 + 260 + 200 = 530, stored as 18.
  // Neighbours in a row differ by 7 + y and in a column by 13 + x, which is not a multiple of 256
  // at the sizes used here, so sampling one texel off gives another index.
  std::vector<uint8_t> f(static_cast<size_t>(w) * h);
  for (uint32_t y = 0; y < h; ++y)
    for (uint32_t x = 0; x < w; ++x) f[y * w + x] = static_cast<uint8_t>(x * 7 + y * 13 + x * y);
  return f;
}

// ps_soft of a w x h frame over the viewport, as the presenter draws an 8-bit frame.
void draw_frame(Twin& g, const GpuRect& viewport, uint32_t w, uint32_t h, uint32_t (*colour)(uint32_t)) {
  int frame = g.texture(w, h, kGpuFormatR8, index_frame(w, h));
  int palette = g.texture(256, 1, kGpuFormatBgra8, palette_texels(colour));
  // Beginning the target clears it, so a scene calls this function first and adds its further
  // draws afterwards without another begin. The shader gets the frame's size in texels; scale 2
  // with the unit quad fills the viewport whatever its size.
  g.begin(viewport, constants(2, 2, 0, static_cast<float>(w), static_cast<float>(h)));
  g.draw(kGpuPsSoft, {frame, palette}, kGpuBlendOpaque, quad(0, 0, 1, 1));
}

// One window serves the whole suite, while both pipelines are started and released around each
// test. A test therefore begins with a fresh device and a log that holds just its own start, and
// may release or resize freely.
class GpuD3d11Test : public ::testing::Test {
 protected:
  static void SetUpTestSuite() { window_ = make_window(kClientW, kClientH); }
  static void TearDownTestSuite() {
    if (window_) DestroyWindow(window_);
    window_ = nullptr;
    printf("[gpu] largest difference from the reference: %d (%s)\n", g_largest_difference,
           g_largest_where.empty() ? "-" : g_largest_where.c_str());
  }

  void SetUp() override {
    // Cleared before the sink is set and the device started, so that the start lines of this test
    // are kept for the checks on the device and the shaders.
    g_log.clear();
    gpu_set_log_sink(capture_log);
    ASSERT_NE(window_, nullptr) << "no test window";
    // The window outlives the tests, so one that resized it and stopped halfway would otherwise
    // pass its size on to the next.
    set_client_size(window_, kClientW, kClientH);
    gpu_ref_reset();
    gpu_ref_set_window_size(kClientW, kClientH);
    ASSERT_TRUE(gpu_ref_start(nullptr));
    // A machine without a usable Direct3D 11 skips the tests instead of failing them. GoogleTest
    // still runs TearDown after a skip or a fatal failure in SetUp, so the releases there also
    // follow a start that failed.
    if (!gpu_start(window_)) {
      GTEST_SKIP() << "Direct3D 11 could not start here; what it logged:\n" << log_text();
    }
  }
  void TearDown() override {
    gpu_release();
    gpu_ref_reset();
    // Taken away last, so lines logged during the release still reach the capture.
    gpu_set_log_sink(nullptr);
  }

  // Both pictures within the tolerance; the difference joins the program's largest.
  void expect_same_picture(const std::string& name) {
    Picture d3d = read_d3d();
    Picture ref = read_ref();
    // Two empty pictures would agree as well: the scene must have drawn something.
    size_t drawn = 0;
    // Alpha is left out of the count: a cleared target is black with alpha 255, so counting alpha
    // would make an empty picture look drawn.
    for (size_t i = 0; i + 3 < ref.bytes.size(); i += 4)
      drawn += (ref.bytes[i] | ref.bytes[i + 1] | ref.bytes[i + 2]) != 0 ? 1 : 0;
    EXPECT_GT(drawn, 0u) << name << ": the reference drew nothing";
    std::string where;
    int diff = compare_pictures(d3d, ref, &where);
    // Recorded before the tolerance is checked, so that a failing comparison appears in the
    // closing summary as well.
    if (diff > g_largest_difference) {
      g_largest_difference = diff;
      g_largest_where = name + ": " + where;
    }
    EXPECT_LE(diff, kTolerance) << name << ": " << where;
    printf("[gpu] %s: largest difference %d%s%s\n", name.c_str(), diff, diff ? " at " : "", diff ? where.c_str() : "");
  }

  // The reason a shader is missing (this system's compiler could not build it), or "".
  static std::string shader_missing(GpuPixelShader s) {
    // The colon closes the name, so a shader whose name merely begins with another's is not
    // mistaken for it. The search needs the lines logged by gpu_start, so a test must not clear
    // the log before asking.
    std::string prefix = std::string("d3d: shader ") + kGpuPixelShaderNames[s] + ":";
    for (const std::string& l : g_log)
      if (l.rfind(prefix, 0) == 0) return l;
    return "";
  }

  static HWND window_;
};
HWND GpuD3d11Test::window_ = nullptr;

// ---- start, sizes, lifetime ----

TEST_F(GpuD3d11Test, StartLogsTheDeviceAndTakesTheWindowSize) {
  // The whole line has to match: a device name of at most 127 characters, the kind of device, and
  // the feature level in hex, where b000, a100 and a000 are Direct3D's 11.0, 10.1 and 10.0.
  const std::regex device_line(R"(d3d: .{0,127}, (hardware|WARP \(software\)) device, feature level (b000|a100|a000))");
  int device_lines = 0;
  for (const std::string& l : g_log) device_lines += std::regex_match(l, device_line) ? 1 : 0;
  EXPECT_EQ(device_lines, 1) << log_text();
  EXPECT_EQ(count_lines("d3d: no "), 0) << log_text();
  EXPECT_EQ(count_lines("d3d: renderer setup failed"), 0) << log_text();
  for (GpuPixelShader s : {kGpuPsSoft, kGpuPsRgba, kGpuPsCrt, kGpuPsYuv, kGpuPsTex, kGpuPsShade, kGpuPsMask,
                           kGpuPsBlend, kGpuPsOver})
    EXPECT_EQ(shader_missing(s), "") << kGpuPixelShaderNames[s];

  int32_t w = 0, h = 0;
  gpu_back_buffer_size(&w, &h);
  EXPECT_EQ(w, kClientW);
  EXPECT_EQ(h, kClientH);
  gpu_window_client_size(&w, &h);
  EXPECT_EQ(w, kClientW);
  EXPECT_EQ(h, kClientH);
}

TEST_F(GpuD3d11Test, StartWithoutAWindowFailsCleanly) {
  // SetUp has already started the device on the real window, so it is released first. Clearing the
  // log as well makes the expected count of one belong to the failing start alone.
  gpu_release();
  g_log.clear();
  EXPECT_FALSE(gpu_start(nullptr));
  EXPECT_EQ(count_lines("d3d: no swap chain"), 1) << log_text();
  // Starting from -1 shows that the call really writes zeros when there is no back buffer, rather
  // than leaving the variables alone.
  int32_t w = -1, h = -1;
  gpu_back_buffer_size(&w, &h);
  EXPECT_EQ(w, 0);
  EXPECT_EQ(h, 0);
  uint8_t pixel[4];
  EXPECT_FALSE(gpu_read_back_buffer(pixel, sizeof pixel, &w, &h));
  EXPECT_EQ(gpu_texture_create(4, 4, kGpuFormatR8, true), nullptr);
  EXPECT_EQ(gpu_present(), kGpuPresentLost);
  // And it starts again on the window afterwards.
  EXPECT_TRUE(gpu_start(window_)) << log_text();
}

TEST_F(GpuD3d11Test, ReleaseAndStartAgainDrawsAsBefore) {
  Twin g;
  draw_frame(g, GpuRect{0, 0, kClientW, kClientH}, 40, 30, colourful);
  expect_same_picture("before the restart");
  gpu_release();
  int32_t w = -1, h = -1;
  gpu_back_buffer_size(&w, &h);
  // Left untouched, the two -1 values would multiply to 1, so a product of 0 proves that a size
  // was written.
  EXPECT_EQ(w * h, 0);
  ASSERT_TRUE(gpu_start(window_)) << log_text();
  // The reference restarts too, and the second picture goes through a new Twin, so no texture
  // handle made before the release is used after it.
  gpu_ref_release();
  ASSERT_TRUE(gpu_ref_start(nullptr));
  Twin again;
  draw_frame(again, GpuRect{0, 0, kClientW, kClientH}, 40, 30, colourful);
  expect_same_picture("after the restart");
}

TEST_F(GpuD3d11Test, ResizeFollowsTheWindow) {
  // Pictures scaled by 6, 3 and 8 (no pixel centre falls on a texel edge).
  struct Row {
    const char* name;
    int32_t w, h;
    GpuRect picture;
  } rows[] = {{"wider", 400, 240, {80, 30, 240, 180}},
              {"smaller", 200, 150, {20, 15, 120, 90}},
              {"back", kClientW, kClientH, {0, 0, kClientW, kClientH}}};
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    set_client_size(window_, row.w, row.h);
    int32_t w = 0, h = 0;
    gpu_window_client_size(&w, &h);
    // Fatal, because Windows may limit a window's size. Had it not taken the requested one, the
    // two back buffers would differ in size and the picture comparison would say nothing about
    // drawing.
    ASSERT_EQ(w, row.w);
    ASSERT_EQ(h, row.h);
    // The window changes first, then the back buffer, and the reference gets the same two steps
    // below. Only after that may the frame be drawn, as read_d3d and read_ref each take the size
    // of their own back buffer.
    ASSERT_TRUE(gpu_resize(w, h));
    gpu_back_buffer_size(&w, &h);
    EXPECT_EQ(w, row.w);
    EXPECT_EQ(h, row.h);
    gpu_ref_set_window_size(row.w, row.h);
    ASSERT_TRUE(gpu_ref_resize(row.w, row.h));
    Twin g;
    draw_frame(g, row.picture, 40, 30, colourful);
    expect_same_picture(row.name);
    EXPECT_EQ(gpu_present(), kGpuPresentOk);
  }
  // A side of zero or less is refused. Windows reports a client area of 0 x 0 for a minimised
  // window, so such a size can occur in practice.
  EXPECT_FALSE(gpu_resize(0, 100));
  EXPECT_FALSE(gpu_resize(100, -1));
}

TEST_F(GpuD3d11Test, PresentShowsTheBackBuffer) {
  Twin g;
  draw_frame(g, GpuRect{0, 0, kClientW, kClientH}, 40, 30, colourful);
  for (int i = 0; i < 3; ++i) EXPECT_EQ(gpu_present(), kGpuPresentOk) << "present " << i;
}

TEST_F(GpuD3d11Test, ReadBackRefusesASmallBufferButTellsTheSize) {
  // One byte short of 320 x 240 x 4, so 307199 bytes: the closest size that still has to be
  // refused.
  std::vector<uint8_t> small(static_cast<size_t>(kClientW) * kClientH * 4 - 1);
  int32_t w = 0, h = 0;
  EXPECT_FALSE(gpu_read_back_buffer(small.data(), small.size(), &w, &h));
  EXPECT_EQ(w, kClientW);
  EXPECT_EQ(h, kClientH);
  // The claimed capacity is far more than enough, which leaves the null pointer as the reason for
  // the refusal.
  EXPECT_FALSE(gpu_read_back_buffer(nullptr, 1u << 30, &w, &h));
}

TEST_F(GpuD3d11Test, BackBufferCopiesNeedATextureOfItsSizeAndFormat) {
  struct Row {
    const char* name;
    uint32_t w, h;
    GpuFormat format;
    bool dynamic;
    bool copies;
  } rows[] = {
      {"its size", kClientW, kClientH, kGpuFormatBgra8, false, true},
      {"narrower", kClientW - 1, kClientH, kGpuFormatBgra8, false, false},
      {"lower", kClientW, kClientH - 1, kGpuFormatBgra8, false, false},
      {"one channel", kClientW, kClientH, kGpuFormatR8, false, false},
      {"dynamic", kClientW, kClientH, kGpuFormatBgra8, true, false},
  };
  // The first row is the one that may be copied into; each later row changes a single property of
  // it, so a wrong answer points at the property that was not checked.
  for (const Row& row : rows) {
    GpuTexture* t = gpu_texture_create(row.w, row.h, row.format, row.dynamic);
    ASSERT_NE(t, nullptr) << row.name;
    EXPECT_EQ(gpu_copy_back_buffer(t), row.copies) << row.name;
    gpu_texture_release(t);
  }
  EXPECT_FALSE(gpu_copy_back_buffer(nullptr));
}

// ---- textures ----

TEST_F(GpuD3d11Test, UploadsWriteOnlyWhatFitsAndRefuseWrongTexels) {
  // A 16 x 8 BGRA texture drawn 1:1 at the top left shows exactly what the upload wrote.
  constexpr uint32_t kW = 16, kH = 8;
  struct Row {
    const char* name;
    uint32_t width, rows, pitch, bytes_per_texel;
    bool dynamic;
    bool accepted;
  } rows[] = {
      {"exact", kW, kH, kW * 4, 4, true, true},
      {"wider and taller source", kW + 9, kH + 5, (kW + 9) * 4, 4, true, true},
      {"padded source rows", kW, kH, kW * 4 + 12, 4, true, true},
      {"wrong texel size", kW, kH, kW * 8, 8, true, false},
      {"not dynamic", kW, kH, kW * 4, 4, false, false},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    std::vector<uint8_t> source(static_cast<size_t>(row.pitch) * row.rows + 64);
    // The pattern gives neighbouring texels and neighbouring rows different bytes at each pitch in
    // the table, so a source read with the wrong pitch is noticed. Alpha varies as well, which the
    // opaque blend has to carry through unchanged.
    for (size_t i = 0; i < source.size(); ++i) source[i] = static_cast<uint8_t>(i * 29 + 3);
    GpuTexture* t = gpu_texture_create(kW, kH, kGpuFormatBgra8, row.dynamic);
    ASSERT_NE(t, nullptr);
    EXPECT_EQ(gpu_texture_upload(t, source.data(), row.width, row.rows, row.pitch, row.bytes_per_texel), row.accepted);
    if (row.accepted) {
      // One unit is one pixel here, so the 16 x 8 quad puts each pixel centre on a texel centre
      // and the bytes can be compared exactly, without a tolerance.
      gpu_target_begin(GpuRect{0, 0, kClientW, kClientH}, constants(2.0f / kClientW, 2.0f / kClientH, 0));
      std::vector<GpuVertex> v = quad(0, 0, kW, kH);
      GpuDraw d{kGpuPsRgba, {nullptr, nullptr, nullptr, t}, kGpuBlendOpaque, v.data(), 6};
      gpu_draw(d);
      Picture p = read_d3d();
      for (uint32_t y = 0; y < kH; ++y)
        for (uint32_t x = 0; x < kW; ++x)
          ASSERT_EQ(memcmp(p.at(static_cast<int32_t>(x), static_cast<int32_t>(y)), &source[y * row.pitch + x * 4], 4),
                    0)
              << "texel " << x << "," << y;
      // Column 16 is the first one right of the quad. For the wider source it would show texels if
      // more than the texture's width had been written or drawn.
      EXPECT_EQ(p.at(kW, 0)[3], 255) << "beyond the texture the cleared target stays";
      EXPECT_EQ(p.at(kW, 0)[0], 0);
    }
    gpu_texture_release(t);
  }
  // A valid source byte, so the refusal below can be put down to the null texture; the call after
  // it tests the opposite case.
  const uint8_t byte = 1;
  EXPECT_FALSE(gpu_texture_upload(nullptr, &byte, 1, 1, 1, 1));
  GpuTexture* t = gpu_texture_create(4, 4, kGpuFormatR8, true);
  EXPECT_FALSE(gpu_texture_upload(t, nullptr, 4, 4, 4, 1));
  gpu_texture_release(t);
  EXPECT_EQ(gpu_texture_create(0, 4, kGpuFormatR8, true), nullptr);
}

// ---- pictures against the reference ----

struct Scene {
  const char* name;
  std::function<void(Twin&)> draw;
};

void crt_scene(Twin& g, const GpuRect& picture, uint32_t frame_rows, float mode) {
  draw_frame(g, picture, 40, frame_rows, grey_ramp);
  int copy = g.texture(kClientW, kClientH, kGpuFormatBgra8, {}, false);
  // The finished frame is copied out first because Direct3D 11 cannot sample a texture that is
  // bound as the render target at the same time. The CRT pass then reads the copy and draws over
  // the original.
  g.copy_back_buffer(copy);
  // The shader receives the picture's top, twice its frame rows, its height and the mode. The
  // full-size scene with 30 rows passes 0, 60, 240; the letterboxed one with 64 rows passes 30,
  // 128, 180. The viewport set by draw_frame stays in force, so the pass covers just the picture.
  g.set_constants(constants(2, 2, 0, static_cast<float>(picture.y), 2.0f * static_cast<float>(frame_rows),
                            static_cast<float>(picture.height), mode));
  g.draw(kGpuPsCrt, {-1, -1, -1, copy}, kGpuBlendOpaque, quad(0, 0, 1, 1));
}

// NV12 planes of a w x h frame: smooth luma and chroma ramps (no steep steps for bilinear).
void yuv_scene(Twin& g, bool bt709, float shown_rows) {
  constexpr uint32_t kW = 32, kH = 16;
  // Chroma has half the width and height, with two interleaved bytes per texel: 16 x 8 x 2 = 256
  // bytes. Luma runs from 16 to 232, the first chroma byte from 64 to 184 and the second from 200
  // down to 71, so no ramp wraps around in its byte.
  std::vector<uint8_t> luma(kW * kH), chroma(kW / 2 * kH / 2 * 2);
  for (uint32_t y = 0; y < kH; ++y)
    for (uint32_t x = 0; x < kW; ++x) luma[y * kW + x] = static_cast<uint8_t>(16 + x * 6 + y * 2);
  for (uint32_t y = 0; y < kH / 2; ++y)
    for (uint32_t x = 0; x < kW / 2; ++x) {
      chroma[(y * kW / 2 + x) * 2] = static_cast<uint8_t>(64 + x * 8);
      chroma[(y * kW / 2 + x) * 2 + 1] = static_cast<uint8_t>(200 - y * 12 - x * 3);
    }
  int vy = g.texture(kW, kH, kGpuFormatR8, luma);
  int vuv = g.texture(kW / 2, kH / 2, kGpuFormatRg8, chroma);
  // Hidden rows are cut off by the texture coordinate while the scale stays at 4 pixels a luma
  // texel. With 12 of 16 rows, v ends at 0.75 and the viewport is 48 pixels high.
  const float v = shown_rows / kH;
  const int32_t h = static_cast<int32_t>(shown_rows * 4);
  g.begin(GpuRect{10, 20, kW * 4, h}, constants(2, 2, 0, bt709 ? 1.0f : 0.0f));
  g.draw(kGpuPsYuv, {-1, -1, -1, -1, vy, vuv}, kGpuBlendOpaque, quad(0, 0, 1, 1, 0, 0, 1, v));
}

// An overlay of transparent, black, white and half-covering premultiplied texels over a picture,
// placed as the presenter places its notice (units of which the picture's height holds 480).
void overlay_scene(Twin& g) {
  draw_frame(g, GpuRect{0, 0, kClientW, kClientH}, 40, 30, colourful);
  constexpr uint32_t kW = 16, kH = 8;
  // Premultiplied means that no colour channel exceeds its alpha: 0x80404040 is a mid grey at half
  // cover. New entries should keep to this.
  const uint32_t kinds[] = {0x00000000u, 0xFF000000u, 0xFFFFFFFFu, 0x80404040u, 0x40102030u};
  std::vector<uint8_t> texels(kW * kH * 4);
  // The extra i / kW shifts the sequence by two texels from one row to the next (16 mod 5 is 1,
  // plus 1), so the kinds form diagonals instead of columns.
  for (uint32_t i = 0; i < kW * kH; ++i) memcpy(&texels[i * 4], &kinds[(i + i / kW) % 5], 4);
  int overlay = g.texture(kW, kH, kGpuFormatBgra8, texels);
  // 320 x 480 / 240 gives a width of 640 units, each half a pixel. The quad spans 576 to 640 by 0
  // to 32 units, which is the top right 32 x 16 pixels, or 2 pixels a texel. Constants are changed
  // without a new begin, so the picture underneath survives.
  const float x = kClientW * 480.0f / kClientH;
  g.set_constants(constants(2.0f / x, 1.0f / 240, 0));
  g.draw(kGpuPsRgba, {-1, -1, -1, overlay}, kGpuBlendPremultiplied, quad(x - 4 * kW, 0, x, 4 * kH));
}

// Triangles with fractional corners, in one colour: only coverage can differ.
void coverage_scene(Twin& g) {
  const std::vector<uint8_t> white = {255, 255, 255, 255};
  int t = g.texture(1, 1, kGpuFormatBgra8, white);
  g.begin(GpuRect{0, 0, kClientW, kClientH}, constants(2.0f / kClientW, 2.0f / kClientH, 0));
  std::vector<GpuVertex> v;
  // The second and third triangles share a diagonal and have their edges exactly on pixel centres,
  // so the top-left rule decides: pixel 100 on the left edge is covered, pixel 140 on the right
  // edge is not. The last one is a sliver 2 pixels wide. All five run clockwise on the screen,
  // like quad(); Direct3D's default rasterizer state drops the other winding.
  const float corners[][6] = {{10.3f, 5.7f, 60.25f, 12.5f, 25.0f, 70.9f},  {100.5f, 10.5f, 140.5f, 10.5f, 100.5f, 50.5f},
                              {140.5f, 10.5f, 140.5f, 50.5f, 100.5f, 50.5f}, {200.1f, 100.9f, 180.6f, 20.2f, 300.0f, 60.0f},
                              {20.0f, 200.0f, 21.0f, 120.0f, 22.0f, 230.0f}};
  for (const auto& c : corners)
    for (int i = 0; i < 3; ++i) v.push_back(vertex(c[i * 2], c[i * 2 + 1], 0.5f, 0.5f));
  g.draw(kGpuPsRgba, {-1, -1, -1, t}, kGpuBlendOpaque, v);
}

TEST_F(GpuD3d11Test, PicturesMatchTheReference) {
  const Scene scenes[] = {
      {"ps_soft 40x30 at 2x", [](Twin& g) { draw_frame(g, GpuRect{0, 0, 80, 60}, 40, 30, colourful); }},
      {"ps_soft 40x30 at 2.4x, letterboxed",
       [](Twin& g) { draw_frame(g, GpuRect{64, 12, 96, 72}, 40, 30, colourful); }},
      {"ps_soft 40x30 over the whole back buffer",
       [](Twin& g) { draw_frame(g, GpuRect{0, 0, kClientW, kClientH}, 40, 30, colourful); }},
      {"ps_soft with a scissor",
       [](Twin& g) {
         draw_frame(g, GpuRect{0, 0, kClientW, kClientH}, 40, 30, colourful);
         int frame = g.texture(40, 30, kGpuFormatR8, index_frame(40, 30));
         int palette = g.texture(256, 1, kGpuFormatBgra8, palette_texels(grey_ramp));
         // The second frame uses the grey palette, so the pixels inside the scissor differ from
         // the coloured picture around them, and a draw that ignored the rectangle would change
         // the rest.
         g.scissor(GpuRect{10, 20, 50, 40});
         g.draw(kGpuPsSoft, {frame, palette}, kGpuBlendOpaque, quad(0, 0, 1, 1));
       }},
      {"ps_soft in a second viewport",
       [](Twin& g) {
         draw_frame(g, GpuRect{0, 0, 80, 60}, 40, 30, colourful);
         int frame = g.texture(40, 30, kGpuFormatR8, index_frame(40, 30));
         int palette = g.texture(256, 1, kGpuFormatBgra8, palette_texels(grey_ramp));
         g.viewport(GpuRect{160, 120, 120, 90});
         g.draw(kGpuPsSoft, {frame, palette}, kGpuBlendOpaque, quad(0, 0, 1, 1));
       }},
      {"ps_rgba premultiplied over a picture", overlay_scene},
      {"coverage of fractional triangles", coverage_scene},
      {"ps_crt alternate rows", [](Twin& g) { crt_scene(g, GpuRect{0, 0, kClientW, kClientH}, 30, 1.0f); }},
      {"ps_crt smooth, 8 rows a frame row", [](Twin& g) { crt_scene(g, GpuRect{0, 0, kClientW, kClientH}, 30, 0.0f); }},
      {"ps_crt smooth, letterboxed, 2.8 rows a frame row",
       [](Twin& g) { crt_scene(g, GpuRect{0, 30, kClientW, 180}, 64, 0.0f); }},
      {"ps_yuv BT.601", [](Twin& g) { yuv_scene(g, false, 16); }},
      {"ps_yuv BT.709", [](Twin& g) { yuv_scene(g, true, 16); }},
      {"ps_yuv BT.601, 12 of 16 rows shown", [](Twin& g) { yuv_scene(g, false, 12); }},
  };
  for (const Scene& scene : scenes) {
    SCOPED_TRACE(scene.name);
    // Each scene gets its own Twin, since texture indices count from 0 within one. The textures
    // are released after the comparison, so they do not pile up over the scenes.
    Twin g;
    scene.draw(g);
    expect_same_picture(scene.name);
    for (Twin::Texture& t : g.textures) {
      gpu_texture_release(t.d3d);
      gpu_ref_texture_release(t.ref);
    }
  }
}

TEST_F(GpuD3d11Test, DrawsTakeWholeTrianglesOnly) {
  // Seven vertices draw the first two triangles; the seventh is left out.
  Twin g;
  const std::vector<uint8_t> white = {255, 255, 255, 255};
  int t = g.texture(1, 1, kGpuFormatBgra8, white);
  g.begin(GpuRect{0, 0, kClientW, kClientH}, constants(2.0f / kClientW, 2.0f / kClientH, 0));
  std::vector<GpuVertex> v = quad(0, 0, 10, 10, 0.5f, 0.5f, 0.5f, 0.5f);
  v.push_back(vertex(100, 100, 0.5f, 0.5f));
  // Sent to Direct3D alone and checked against fixed pixels: (5, 5) lies inside the quad, (10, 5)
  // is the first column beyond it, and (100, 100) is where the seventh vertex sits.
  GpuDraw d{kGpuPsRgba, {nullptr, nullptr, nullptr, g.textures[static_cast<size_t>(t)].d3d}, kGpuBlendOpaque,
            v.data(), 7};
  gpu_draw(d);
  Picture p = read_d3d();
  EXPECT_EQ(p.at(5, 5)[0], 255);
  EXPECT_EQ(p.at(10, 5)[0], 0);
  EXPECT_EQ(p.at(100, 100)[0], 0);
  // A missing shader index or no vertices draw nothing.
  GpuDraw bad{kGpuPixelShaderCount, {}, kGpuBlendOpaque, v.data(), 6};
  gpu_draw(bad);
  GpuDraw none{kGpuPsRgba, {}, kGpuBlendOpaque, nullptr, 6};
  gpu_draw(none);
  // The whole picture is compared with the one read before the two draws, so a stray pixel
  // anywhere fails.
  EXPECT_EQ(read_d3d().bytes, p.bytes);
}

// ---- the Enhanced 3D shaders, against values worked out here ----

uint8_t unorm(double v) { return static_cast<uint8_t>(std::lround(std::clamp(v, 0.0, 1.0) * 255.0)); }

TEST_F(GpuD3d11Test, EnhancedShadersDrawWhatTheyShould) {
  // A 4 x 4 index texture drawn at 4 pixels a texel; the palette is the grey ramp with alpha
  // 255 - i (blend palette for ps_blend); index 255 stands for "transparent" in ps_tex.
  constexpr uint32_t kT = 4;
  std::vector<uint8_t> indices(kT * kT * 2);  // colour rows, then mask rows (ps_mask)
  // The colours run 8, 24, 40 up to 248, so none wraps and none but texel 5 is 255. In the mask
  // rows, texels 0, 3, 6, 9, 12 and 15 are zero and stay undrawn.
  for (uint32_t i = 0; i < kT * kT; ++i) indices[i] = static_cast<uint8_t>(i == 5 ? 255 : i * 16 + 8);
  for (uint32_t i = 0; i < kT * kT; ++i) indices[kT * kT + i] = (i % 3 == 0) ? 0 : 1;
  std::vector<uint8_t> aux(indices.begin(), indices.begin() + kT * kT);
  // Together with the next line this makes aux differ from the colours in two texels, column 2 of
  // row 0 and column 1 of row 2; ps_over is expected to draw just those.
  aux[2] = 99;  // ps_over draws only where the final frame differs from the reference frame
  aux[9] = 7;
  std::vector<uint8_t> pal(256 * 4);
  for (uint32_t i = 0; i < 256; ++i) {
    pal[i * 4] = pal[i * 4 + 1] = pal[i * 4 + 2] = static_cast<uint8_t>(i);
    pal[i * 4 + 3] = static_cast<uint8_t>(255 - i);
  }
  const uint8_t background = 0x60;

  struct Row {
    const char* name;
    GpuPixelShader shader;
    GpuBlend blend;
    float p[4];
    uint32_t rows;  // texture rows (8 for ps_mask: colour and mask)
  } rows[] = {
      // Every Enhanced 3D shader is drawn with the premultiplied blend: where one leaves a pixel
      // alone it answers alpha 0.
      {"ps_tex repeating, 255 transparent", kGpuPsTex, kGpuBlendPremultiplied, {1, 1, 0, 0}, kT},
      {"ps_tex, 255 drawn", kGpuPsTex, kGpuBlendPremultiplied, {0, 1, 0, 0}, kT},
      {"ps_shade", kGpuPsShade, kGpuBlendPremultiplied, {0.5f, 0.25f, 0.125f, 0.375f}, kT},
      {"ps_mask", kGpuPsMask, kGpuBlendPremultiplied, {0, 1, 0.5f, 0}, kT * 2},
      {"ps_blend", kGpuPsBlend, kGpuBlendPremultiplied, {0, 1, 0, 0}, kT},
      {"ps_over", kGpuPsOver, kGpuBlendPremultiplied, {0, 1, 0, 0}, kT},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    ASSERT_EQ(shader_missing(row.shader), "") << "every Enhanced 3D shader compiles";
    GpuTexture* tex = gpu_texture_create(kT, row.rows, kGpuFormatR8, true);
    GpuTexture* aux_tex = gpu_texture_create(kT, kT, kGpuFormatR8, true);
    GpuTexture* pal_tex = gpu_texture_create(256, 1, kGpuFormatBgra8, true);
    GpuTexture* back = gpu_texture_create(1, 1, kGpuFormatBgra8, true);
    const uint8_t back_texel[4] = {background, background, background, 255};
    ASSERT_TRUE(gpu_texture_upload(tex, indices.data(), kT, row.rows, kT, 1));
    ASSERT_TRUE(gpu_texture_upload(aux_tex, aux.data(), kT, kT, kT, 1));
    ASSERT_TRUE(gpu_texture_upload(pal_tex, pal.data(), 256, 1, 1024, 4));
    ASSERT_TRUE(gpu_texture_upload(back, back_texel, 1, 1, 4, 4));
    gpu_target_begin(GpuRect{0, 0, kClientW, kClientH}, constants(2.0f / kClientW, 2.0f / kClientH, 0));
    // The grey covers 64 x 64 pixels, more than the largest test quad, so each checked pixel has a
    // known opaque colour to blend with.
    std::vector<GpuVertex> bg = quad(0, 0, 64, 64, 0.5f, 0.5f, 0.5f, 0.5f);
    gpu_draw(GpuDraw{kGpuPsRgba, {nullptr, nullptr, nullptr, back}, kGpuBlendOpaque, bg.data(), 6});
    // ps_tex covers 32 x 32 pixels with two repeats of the texture; the others one, over 16 x 16.
    const bool repeat = row.shader == kGpuPsTex;
    const float side = repeat ? 32.0f : 16.0f;
    // The ps_mask texture is 8 rows high with the colours in the upper half, so v ends at 0.5 to
    // cover the same four colour rows as in the other cases.
    const float vmax = row.shader == kGpuPsMask ? 0.5f : 1.0f;
    std::vector<GpuVertex> v = quad(0, 0, side, side, 0, 0, repeat ? 2.0f : 1.0f, repeat ? 2.0f : vmax, row.p);
    gpu_draw(GpuDraw{row.shader, {tex, pal_tex, aux_tex}, row.blend, v.data(), 6});
    Picture p = read_d3d();
    for (int32_t y = 0; y < static_cast<int32_t>(side); ++y) {
      for (int32_t x = 0; x < static_cast<int32_t>(side); ++x) {
        // Four pixels make a texel, and the remainder wraps the second repeat of ps_tex: x = 17
        // gives 4, which is column 0 again.
        const uint32_t tx = static_cast<uint32_t>(x / 4) % kT, ty = static_cast<uint32_t>(y / 4) % kT;
        const uint32_t i = indices[ty * kT + tx];
        double r = background / 255.0;
        bool drawn = true;
        switch (row.shader) {
          case kGpuPsTex: drawn = !(row.p[0] > 0.5f && i == 255); r = i / 255.0; break;
          // The first parameter acts as alpha and the second is the red that is added, already
          // premultiplied. Over the grey of 96 / 255 this gives 0.25 + 0.3765 x 0.5 = 0.438, or
          // 112.
          case kGpuPsShade: r = row.p[1] + r * (1 - row.p[0]); break;
          case kGpuPsMask: drawn = indices[kT * kT + ty * kT + tx] != 0; r = i / 255.0; break;
          // The palette's alpha is 255 - i, so the background is kept in proportion to i. Index 8
          // gives 8 + 96 x 8 / 255 = 11; for high indices the sum passes 255 and unorm clamps it.
          case kGpuPsBlend: r = i / 255.0 + r * (1 - (255 - i) / 255.0); break;
          case kGpuPsOver: drawn = aux[ty * kT + tx] != i; r = i / 255.0; break;
          default: break;
        }
        const uint8_t want = drawn ? unorm(r) : background;
        // Byte 2 of a BGRA pixel is red, which is why the ps_shade case works with the red
        // parameter. One step of leeway absorbs rounding in the blend.
        ASSERT_NEAR(p.at(x, y)[2], want, 1) << "pixel " << x << "," << y << " index " << i;
        ASSERT_EQ(p.at(x, y)[3], 255) << "alpha stays that of the target, pixel " << x << "," << y;
      }
    }
    for (GpuTexture* t : {tex, aux_tex, pal_tex, back}) gpu_texture_release(t);
  }
}

}  // namespace

#endif
