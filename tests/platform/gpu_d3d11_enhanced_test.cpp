// The presenter's Enhanced 3D drawing on Direct3D 11 and on the CPU reference pipeline at once: a
// captured race frame (textured quads and triangles, transparent texels, shading polygons, blended
// images, a pixel block, clip rectangles, software pixels over all) goes through the presenter's
// own upload and draw once, and a GPU that hands every call to both backends gives both pictures
// from the one draw list. They agree within 2 per channel except where the reference samples
// within 1/1000 texel of a texel edge (counted, printed, under 0.5% of the picture); quads sharing
// an edge leave no gap on Direct3D at three window sizes. A second frame is captured from the
// game's own drawing routines and handed over by the frame hand-off as the program does. Windows
// only.
#include <gtest/gtest.h>

#if defined(_WIN32)

#include <windows.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "devices/present/present_enhanced.h"
#include "devices/present/presenter.h"
#include "enhance/render3d/capture.h"
#include "host/config/host_switches.h"
#include "platform/gpu.h"
#include "tests/platform/gpu_test_window.h"
#include "platform/reference/gpu_reference.h"
#include "platform/reference/gpu_reference_internal.h"
#include "game/lib/gfx/gfx_colour_tables.h"
#include "game/lib/gfx/gfx_span.h"
#include "game/lib/r3d/r3d_raster.h"
#include "game/lib/r3d/r3d_texmap.h"
#include "host/runtime/routine_table.h"
#include "tests/enhance/render3d/capture_fixture.h"
#include "tests/kit/guest_test.h"
#include "tests/kit/screen_kit.h"

namespace {

using gputest::kTolerance;
using gputest::make_window;
using gputest::Picture;
using gputest::set_client_size;

constexpr double kEdgeTexels = 1.0 / 1000.0;

// ---- a GPU that draws on both backends ----

struct TeeTexture {
  GpuTexture* d3d;
  GpuRefTexture* ref;
};

// One draw as the presenter issued it, with the state it was drawn under.
struct RecordedDraw {
  GpuPixelShader shader;
  GpuRect viewport, scissor;
  GpuConstants constants;
  const GpuRefTexture* textures[kGpuTextureSlots];
  std::vector<GpuVertex> vertices;
};

struct Tee {
  std::vector<TeeTexture*> textures;  // every live pair, freed with the release
  std::vector<RecordedDraw> draws;    // of the picture begun last
  GpuRect viewport{}, scissor{};
  GpuConstants constants{};
  int32_t width = 0, height = 0;
};
Tee g_tee;

TeeTexture* pair_of(GpuTexture* t) { return reinterpret_cast<TeeTexture*>(t); }

void tee_free_pairs() {
  for (TeeTexture* t : g_tee.textures) delete t;
  g_tee.textures.clear();
}

bool tee_start(void* window) {
  const bool d3d = gpu_start(window);
  const bool ref = gpu_ref_start(nullptr);
  if (d3d && ref) return true;
  if (d3d) gpu_release();
  if (ref) gpu_ref_release();
  return false;
}
void tee_release() {
  gpu_release();
  gpu_ref_release();
  tee_free_pairs();
}
void tee_back_buffer_size(int32_t* w, int32_t* h) {
  gpu_back_buffer_size(w, h);
  g_tee.width = *w;
  g_tee.height = *h;
}
bool tee_resize(int32_t w, int32_t h) {
  const bool d3d = gpu_resize(w, h);
  gpu_ref_set_window_size(w, h);
  return gpu_ref_resize(w, h) && d3d;
}
GpuTexture* tee_texture_create(uint32_t w, uint32_t h, GpuFormat format, bool dynamic) {
  GpuTexture* d3d = gpu_texture_create(w, h, format, dynamic);
  GpuRefTexture* ref = gpu_ref_texture_create(w, h, format, dynamic);
  if (!d3d || !ref) {
    if (d3d) gpu_texture_release(d3d);
    if (ref) gpu_ref_texture_release(ref);
    return nullptr;
  }
  g_tee.textures.push_back(new TeeTexture{d3d, ref});
  return reinterpret_cast<GpuTexture*>(g_tee.textures.back());
}
void tee_texture_release(GpuTexture* t) {
  if (!t) return;
  TeeTexture* p = pair_of(t);
  gpu_texture_release(p->d3d);
  gpu_ref_texture_release(p->ref);
  g_tee.textures.erase(std::remove(g_tee.textures.begin(), g_tee.textures.end(), p), g_tee.textures.end());
  delete p;
}
bool tee_texture_upload(GpuTexture* t, const uint8_t* source, uint32_t w, uint32_t rows, uint32_t pitch, uint32_t bpt) {
  if (!t) return false;
  const bool d3d = gpu_texture_upload(pair_of(t)->d3d, source, w, rows, pitch, bpt);
  const bool ref = gpu_ref_texture_upload(pair_of(t)->ref, source, w, rows, pitch, bpt);
  EXPECT_EQ(d3d, ref) << "the backends answer an upload alike";
  return d3d && ref;
}
void tee_target_begin(const GpuRect& viewport, const GpuConstants& constants) {
  gpu_target_begin(viewport, constants);
  gpu_ref_target_begin(viewport, constants);
  g_tee.draws.clear();
  g_tee.viewport = viewport;
  g_tee.scissor = GpuRect{0, 0, g_tee.width, g_tee.height};
  g_tee.constants = constants;
}
void tee_set_constants(const GpuConstants& c) {
  gpu_set_constants(c);
  gpu_ref_set_constants(c);
  g_tee.constants = c;
}
void tee_set_viewport(const GpuRect& r) {
  gpu_set_viewport(r);
  gpu_ref_set_viewport(r);
  g_tee.viewport = r;
}
void tee_set_scissor(const GpuRect& r) {
  gpu_set_scissor(r);
  gpu_ref_set_scissor(r);
  g_tee.scissor = r;
}
void tee_draw(const GpuDraw& draw) {
  GpuDraw d = draw;
  GpuRefDraw r{draw.shader, {}, draw.blend, draw.vertices, draw.count};
  RecordedDraw rec{draw.shader, g_tee.viewport, g_tee.scissor, g_tee.constants, {}, {}};
  for (uint32_t i = 0; i < kGpuTextureSlots; ++i) {
    d.textures[i] = draw.textures[i] ? pair_of(draw.textures[i])->d3d : nullptr;
    r.textures[i] = draw.textures[i] ? pair_of(draw.textures[i])->ref : nullptr;
    rec.textures[i] = r.textures[i];
  }
  gpu_draw(d);
  gpu_ref_draw(r);
  if (draw.vertices) rec.vertices.assign(draw.vertices, draw.vertices + draw.count);
  g_tee.draws.push_back(std::move(rec));
}
bool tee_copy_back_buffer(GpuTexture* t) {
  if (!t) return false;
  const bool d3d = gpu_copy_back_buffer(pair_of(t)->d3d);
  return gpu_ref_copy_back_buffer(pair_of(t)->ref) && d3d;
}
GpuPresentResult tee_present() {
  gpu_ref_present();
  return gpu_present();
}
bool tee_shader_ready(GpuPixelShader s) { return gpu_pixel_shader_ready(s) && gpu_ref_pixel_shader_ready(s); }

PresentGpu tee_gpu() {
  return PresentGpu{tee_start,          tee_release,        tee_back_buffer_size, gpu_window_client_size,
                    tee_resize,         tee_texture_create, tee_texture_release,  tee_texture_upload,
                    tee_target_begin,   tee_set_constants,  tee_set_viewport,     tee_set_scissor,
                    tee_draw,           tee_copy_back_buffer, gpu_read_back_buffer, tee_present,
                    "d3d and reference", tee_shader_ready};
}

// ---- where the reference samples near a texel edge ----

bool near_edge(float texels) { return std::fabs(static_cast<double>(texels) - std::nearbyint(texels)) < kEdgeTexels; }

// Whether a shader's point samples at this pixel lie within 1/1000 texel of a texel edge, with the
// coordinates the reference's shaders compute.
bool samples_near_edge(const RecordedDraw& d, const GpuRefPixelInput& in) {
  const GpuRefTexture* t = d.textures[0];
  if (!t) return false;
  const float w = static_cast<float>(t->width), h = static_cast<float>(t->height);
  switch (d.shader) {
    case kGpuPsTex: {
      float cu = in.u / in.p[1], cv = in.v / in.p[1];
      return near_edge((cu - std::floor(cu)) * w) || near_edge((cv - std::floor(cv)) * h);
    }
    case kGpuPsMask: return near_edge(in.u * w) || near_edge(in.v * h) || near_edge((in.v + in.p[2]) * h);
    case kGpuPsBlend:
    case kGpuPsOver: return near_edge(in.u * w) || near_edge(in.v * h);
    default: return false;
  }
}

// Marks every pixel a recorded draw covers where it samples near a texel edge, walking the pixels
// as the reference's rasteriser does.
void mark_edge_samples(const RecordedDraw& d, int32_t width, int32_t height, std::vector<uint8_t>* edge_marks) {
  GpuRefTarget target{nullptr, width, height, d.viewport, d.constants};
  const GpuRect& v = d.viewport;
  const GpuRect& s = d.scissor;
  GpuRefClip clip{std::max({0, v.x, s.x}), std::max({0, v.y, s.y}), std::min({width, v.x + v.width, s.x + s.width}),
                  std::min({height, v.y + v.height, s.y + s.height})};
  if (clip.x0 >= clip.x1 || clip.y0 >= clip.y1) return;
  const uint32_t count = static_cast<uint32_t>(d.vertices.size()) / 3 * 3;
  for (uint32_t i = 0; i < count; i += 3) {
    const GpuVertex* tri[3] = {&d.vertices[i], &d.vertices[i + 1], &d.vertices[i + 2]};
    GpuRefTriangle pieces[kGpuRefPieceCapacity];
    const int n = gpu_ref_triangle_setup(target, tri, clip, pieces);
    for (int k = 0; k < n; ++k) {
      const GpuRefTriangle& t = pieces[k];
      int64_t row_start[3] = {t.row_start[0], t.row_start[1], t.row_start[2]};
      for (int64_t py = t.py0; py <= t.py1; ++py) {
        int64_t e[3] = {row_start[0], row_start[1], row_start[2]};
        for (int64_t px = t.px0; px <= t.px1; ++px) {
          if (e[0] + t.bias[0] >= 0 && e[1] + t.bias[1] >= 0 && e[2] + t.bias[2] >= 0) {
            const double rx = static_cast<double>(px - t.px0), ry = static_cast<double>(py - t.py0);
            GpuRefPixelInput in{};
            in.u = gpu_ref_attribute(t, 0, rx, ry);
            in.v = gpu_ref_attribute(t, 1, rx, ry);
            for (int a = 0; a < 4; ++a) in.p[a] = gpu_ref_attribute(t, 2 + a, rx, ry);
            if (samples_near_edge(d, in)) (*edge_marks)[static_cast<size_t>(py) * static_cast<size_t>(width) + px] = 1;
          }
          for (int c = 0; c < 3; ++c) e[c] += t.step_x[c];
        }
        for (int c = 0; c < 3; ++c) row_start[c] += t.step_y[c];
      }
    }
  }
}

// ---- the pictures ----


Picture read_picture(bool d3d) {
  Picture p;
  int32_t w = 0, h = 0;
  if (d3d) gpu_back_buffer_size(&w, &h);
  else gpu_ref_back_buffer_size(&w, &h);
  p.bytes.resize(static_cast<size_t>(w) * static_cast<size_t>(h) * 4);
  const bool read = d3d ? gpu_read_back_buffer(p.bytes.data(), p.bytes.size(), &p.width, &p.height)
                        : gpu_ref_read_back_buffer(p.bytes.data(), p.bytes.size(), &p.width, &p.height);
  EXPECT_TRUE(read);
  return p;
}

struct Agreement {
  int64_t pixels = 0;
  int64_t edge_exceptions = 0;  // differ by more than the tolerance where the reference samples near a texel edge
  int64_t mismatches = 0;       // differ by more than the tolerance elsewhere
  int largest_elsewhere = 0;
  std::string first_mismatch;
};

Agreement compare_with_edges(const Picture& d3d, const Picture& ref, const std::vector<RecordedDraw>& draws) {
  Agreement a;
  if (d3d.width != ref.width || d3d.height != ref.height || d3d.bytes.empty()) {
    a.mismatches = 1;
    a.first_mismatch = "the pictures' sizes differ";
    return a;
  }
  std::vector<uint8_t> edge_marks(static_cast<size_t>(ref.width) * static_cast<size_t>(ref.height), 0);
  for (const RecordedDraw& d : draws) mark_edge_samples(d, ref.width, ref.height, &edge_marks);
  a.pixels = static_cast<int64_t>(edge_marks.size());
  for (int32_t y = 0; y < ref.height; ++y) {
    for (int32_t x = 0; x < ref.width; ++x) {
      int diff = 0, channel = 0;
      for (int c = 0; c < 4; ++c) {
        const int dc = std::abs(int{d3d.at(x, y)[c]} - int{ref.at(x, y)[c]});
        if (dc > diff) diff = dc, channel = c;
      }
      if (diff <= kTolerance) continue;
      if (edge_marks[static_cast<size_t>(y) * static_cast<size_t>(ref.width) + static_cast<size_t>(x)]) {
        ++a.edge_exceptions;
        continue;
      }
      if (a.mismatches++ == 0 || diff > a.largest_elsewhere) {
        char text[160];
        snprintf(text, sizeof text, "pixel (%d, %d) channel %d: d3d %d, reference %d", x, y, channel, d3d.at(x, y)[channel],
                 ref.at(x, y)[channel]);
        if (a.mismatches == 1) a.first_mismatch = text;
      }
      a.largest_elsewhere = std::max(a.largest_elsewhere, diff);
    }
  }
  return a;
}



// ---- the captured frame ----

constexpr int32_t kPitch = 848, kHeight = 480, kSpare = 104, kView = 640;
constexpr uint32_t kTexA = 0x3000000, kTexB = 0x3001000, kTexC = 0x3002000;
constexpr uint32_t kBlendTable = 0x3100000, kBlendRows = 0x3101000;

struct Capture {
  std::vector<uint8_t> a, b, c, pool;
  std::vector<CapturePrimitive> prims;
  CaptureFrame frame{};

  Capture() : a(size_t(kPitch) * kHeight), b(size_t(kPitch) * kHeight) {
    for (int32_t y = 0; y < kHeight; ++y)
      for (int32_t x = 0; x < kPitch; ++x) a[size_t(y) * kPitch + x] = static_cast<uint8_t>((x / 16 + y / 16) % 7 + 1);
    b = a;
    c = b;
  }
  CapturePrimitive& add(uint8_t kind, uint8_t vertices, std::initializer_list<CaptureVertex> corners) {
    CapturePrimitive p{};
    p.kind = kind;
    p.vertex_count = vertices;
    p.clip_left = kSpare;
    p.clip_right = kSpare + kView;
    p.clip_bottom = kHeight;
    int i = 0;
    for (const CaptureVertex& v : corners) p.vertices[i++] = CaptureVertex{v.x + kSpare, v.y, v.u, v.v};
    prims.push_back(p);
    return prims.back();
  }
  CapturePrimitive& textured(uint32_t texels, uint16_t tw, uint16_t th, std::initializer_list<CaptureVertex> corners) {
    CapturePrimitive& p = add(kCaptureTextured, static_cast<uint8_t>(corners.size()), corners);
    p.texels = texels;
    p.tex_width = tw;
    p.tex_height = th;
    return p;
  }
  void clip(CapturePrimitive& p, int16_t left, int16_t top, int16_t right, int16_t bottom) {
    p.clip_left = static_cast<int16_t>(left + kSpare);
    p.clip_top = top;
    p.clip_right = static_cast<int16_t>(right + kSpare);
    p.clip_bottom = bottom;
  }
  const CaptureFrame* get() {
    frame.pitch = kPitch;
    frame.height = kHeight;
    frame.x_offset = kSpare;
    frame.present_x_offset = kSpare;
    frame.view_width = kView;
    frame.snapshot = a.data();
    frame.reference = b.data();
    frame.frame_copy = c.data();
    frame.pool = pool.data();
    frame.pool_used = static_cast<int32_t>(pool.size());
    frame.prims = prims.data();
    frame.prim_count = static_cast<int32_t>(prims.size());
    return &frame;
  }
};

// The test window, made once for the program.
HWND test_window() {
  static HWND window = make_window(640, 480);
  return window;
}

// The presenter on both backends at a window of this client size; false (the test skips) when
// Direct3D 11 cannot start here.
bool start_presenter(int32_t w, int32_t h) {
  present_reset();
  gpu_ref_reset();
  EXPECT_NE(test_window(), nullptr) << "no test window";
  if (!test_window()) return false;
  set_client_size(test_window(), w, h);
  gpu_ref_set_window_size(w, h);
  present_set_gpu(tee_gpu());
  if (present_init(test_window()) != 1) return false;
  EXPECT_TRUE(present_enhanced_ready()) << "all five Enhanced 3D shaders on both backends";
  int32_t rw = 0, rh = 0;
  gpu_ref_back_buffer_size(&rw, &rh);
  EXPECT_EQ(rw, present_state().width);
  EXPECT_EQ(rh, present_state().height);
  return true;
}

// Both pictures of the frame drawn last; a failure writes both as BMP files. `bounded`: the
// pixels that differ where the reference samples near a texel edge stay under 0.5% (a picture
// whose scale puts pixel centres exactly on its frame's pixel edges, at every 16th column and row
// for 1.5625, may have more where its frame changes at every pixel: they are only printed).
Agreement expect_agreement(const std::string& name, bool bounded = true) {
  Picture d3d = read_picture(true), ref = read_picture(false);
  Agreement a = compare_with_edges(d3d, ref, g_tee.draws);
  const double share = a.pixels ? 100.0 * static_cast<double>(a.edge_exceptions) / static_cast<double>(a.pixels) : 0;
  printf("[gpu] %s: %lld of %lld pixels differ by more than %d where the reference samples within 1/1000 texel of a "
         "texel edge (%.3f%%); %lld elsewhere\n",
         name.c_str(), static_cast<long long>(a.edge_exceptions), static_cast<long long>(a.pixels), kTolerance, share,
         static_cast<long long>(a.mismatches));
  EXPECT_EQ(a.mismatches, 0) << name << ": largest difference " << a.largest_elsewhere << ", first at "
                             << a.first_mismatch;
  if (bounded) {
    EXPECT_LT(share, 0.5) << name;
  }
  if (a.mismatches != 0 || (bounded && share >= 0.5)) {
    std::string tag = name;
    for (char& ch : tag) ch = isalnum(static_cast<unsigned char>(ch)) ? ch : '_';
    ADD_FAILURE() << "pictures in " << screenkit::write_bmp_bgra(tag + "_d3d", d3d.width, d3d.height, d3d.bytes.data())
                  << " and " << screenkit::write_bmp_bgra(tag + "_reference", ref.width, ref.height, ref.bytes.data());
  }
  return a;
}

// The draws of the picture drawn last by shader, and those under a scissor narrower and lower
// than the picture.
struct DrawCounts {
  int per_shader[kGpuPixelShaderCount] = {};
  int scissored = 0;
};
DrawCounts draw_counts() {
  DrawCounts n;
  const GpuRect pic = present_state().picture;
  for (const RecordedDraw& d : g_tee.draws) {
    ++n.per_shader[d.shader];
    n.scissored += d.scissor.width < pic.width && d.scissor.height < pic.height ? 1 : 0;
  }
  return n;
}

void fill_palette(uint8_t palette[768]) {
  for (uint32_t i = 0; i < 256; ++i) {
    palette[3 * i] = static_cast<uint8_t>(i * 5);
    palette[3 * i + 1] = static_cast<uint8_t>(255 - i);
    palette[3 * i + 2] = static_cast<uint8_t>(i * 37 + 11);
  }
}

class GpuD3d11EnhancedTest : public GuestTest {
 protected:
  void SetUp() override {
    GuestTest::SetUp();
    enhanced_before_ = host_options().enhanced;
    host_options().enhanced = true;
    fill_palette(palette_);
  }
  void TearDown() override {
    present_reset();
    gpu_ref_reset();
    host_options().enhanced = enhanced_before_;
    GuestTest::TearDown();
  }
  bool start(int32_t w, int32_t h) { return start_presenter(w, h); }

  // The palette entry as the back buffer holds it.
  bool shows(const Picture& p, int32_t x, int32_t y, uint32_t index) const {
    const uint8_t* px = p.at(x, y);
    return px[2] == palette_[3 * index] && px[1] == palette_[3 * index + 1] && px[0] == palette_[3 * index + 2];
  }

  uint8_t palette_[768];
  bool enhanced_before_ = false;
};

// Textures in guest memory: w x h texels of (seed + x x 3 + y x 11) mod 250 + 1, with every 7th texel
// 255 when `holes`.
void texture(uint32_t at, uint32_t w, uint32_t h, uint32_t seed, bool holes = false) {
  for (uint32_t y = 0; y < h; ++y)
    for (uint32_t x = 0; x < w; ++x) {
      const uint32_t i = y * w + x;
      guest_w8(at + i, holes && i % 7 == 3 ? 255 : static_cast<uint8_t>((seed + x * 3 + y * 11) % 250 + 1));
    }
}

TEST_F(GpuD3d11EnhancedTest, ACapturedFrameDrawsAlikeOnBothBackends) {
  if (!start(800, 600)) GTEST_SKIP() << "Direct3D 11 could not start here";
  texture(kTexA, 16, 16, 10);
  texture(kTexB, 32, 8, 90, true);
  texture(kTexC, 8, 8, 170);
  // The blend table: row s holds the mix of s and each destination.
  for (uint32_t s = 0; s < 256; ++s) {
    guest_w32(kBlendTable + 4 * s, kBlendRows + 256 * s);
    for (uint32_t d = 0; d < 256; ++d) guest_w8(kBlendRows + 256 * s + d, static_cast<uint8_t>((s + d) / 2));
  }
  Capture cap;
  // A road-like quad seen in perspective, its texture repeated twice across.
  cap.textured(kTexA, 16, 16, {{220.4f, 300.2f, 0, 0}, {420.7f, 300.2f, 32, 0}, {560.1f, 470.6f, 32, 16}, {80.3f, 470.6f, 0, 16}});
  // Two more of the same texture and clip (drawn as one batch), a rotated one and a triangle.
  cap.textured(kTexA, 16, 16, {{30.5f, 40.5f, 0, 0}, {94.5f, 40.5f, 16, 0}, {94.5f, 104.5f, 16, 16}, {30.5f, 104.5f, 0, 16}});
  cap.textured(kTexA, 16, 16, {{150.2f, 20.9f, 0, 0}, {230.8f, 60.1f, 16, 0}, {190.6f, 140.3f, 16, 16}, {110.0f, 100.7f, 0, 16}});
  cap.textured(kTexA, 16, 16, {{250.3f, 30.2f, 2, 1}, {330.9f, 50.6f, 14, 3}, {270.1f, 130.4f, 5, 15}});
  // Transparent texels (255) left out, under a clip rectangle that cuts the quad.
  CapturePrimitive& holes =
      cap.textured(kTexB, 32, 8, {{360.6f, 20.4f, 0, 0}, {620.3f, 30.8f, 32, 0}, {610.9f, 110.2f, 32, 8}, {370.2f, 100.6f, 0, 8}});
  holes.variant = 1;
  cap.clip(holes, 400, 40, 580, 96);
  // A textured triangle under a clip of its own.
  CapturePrimitive& clipped = cap.textured(kTexC, 8, 8, {{40.2f, 150.7f, 0, 0}, {200.9f, 170.3f, 8, 2}, {90.4f, 280.6f, 3, 8}});
  cap.clip(clipped, 60, 160, 180, 260);
  // A shading polygon (the frame's shade table 0 darkens) over part of the road.
  CapturePrimitive& shade = cap.add(kCaptureShaded, 4, {{250, 320, 0, 0}, {400, 330, 0, 0}, {420, 420, 0, 0}, {240, 400, 0, 0}});
  shade.shade_slot = 0;
  for (int i = 0; i < 256; ++i) cap.frame.shade_tables[0][i] = static_cast<uint8_t>(i / 2);
  cap.frame.shade_count = 1;
  // A blended image scaled over the rotated quad.
  CapturePrimitive& blended =
      cap.textured(kTexC, 8, 8, {{140.5f, 50.5f, 0, 0}, {204.5f, 50.5f, 8, 0}, {204.5f, 114.5f, 8, 8}, {140.5f, 114.5f, 0, 8}});
  blended.kind = kCaptureBlended;
  cap.frame.blend_table = kBlendTable;
  // A pixel block over rows 200..203 of which some columns changed.
  CapturePrimitive block{};
  block.kind = kCapturePixels;
  block.texels = 0;
  block.tex_width = kPitch;
  block.tex_height = 4;
  block.clip_top = 200;
  block.clip_right = static_cast<int16_t>(kPitch);
  block.clip_bottom = kHeight;
  cap.pool.assign(size_t(2) * 4 * kPitch, 0);
  for (int32_t r = 0; r < 4; ++r)
    for (int32_t x = kSpare + 300 + r * 5; x < kSpare + 340; ++x) {
      cap.pool[size_t(r) * kPitch + x] = static_cast<uint8_t>(200 + r);
      cap.pool[size_t(4 + r) * kPitch + x] = 1;
    }
  cap.prims.push_back(block);
  // The HUD, drawn in software into the final frame.
  for (int32_t y = 10; y < 30; ++y)
    for (int32_t x = 500; x < 620; ++x) cap.c[size_t(y) * kPitch + kSpare + x] = static_cast<uint8_t>(240 + (x / 8) % 10);

  ASSERT_TRUE(present_enhanced_upload(cap.get(), palette_));
  ASSERT_TRUE(present_enhanced_frame(palette_));
  // The one draw list has every Enhanced 3D shader and clip rectangles of the primitives.
  const DrawCounts n = draw_counts();
  const int* per_shader = n.per_shader;
  const int scissored = n.scissored;
  const GpuRect pic = present_state().picture;
  EXPECT_EQ(per_shader[kGpuPsTex], 4) << "the background, the batch of the first four, the holes, the clipped triangle";
  EXPECT_EQ(per_shader[kGpuPsShade], 1);
  EXPECT_EQ(per_shader[kGpuPsBlend], 1);
  EXPECT_EQ(per_shader[kGpuPsMask], 1);
  EXPECT_EQ(per_shader[kGpuPsOver], 1);
  EXPECT_EQ(scissored, 2);
  expect_agreement("captured frame at 800x600");

  // And what the picture shows: the HUD over all, the background where nothing was drawn.
  Picture d3d = read_picture(true);
  auto px = [&](int32_t fx, int32_t fy) {
    return std::pair{pic.x + static_cast<int32_t>((fx + 0.5) * pic.width / kView),
                     pic.y + static_cast<int32_t>((fy + 0.5) * pic.height / kHeight)};
  };
  for (auto [fx, fy] : {std::pair{505, 15}, std::pair{560, 20}, std::pair{615, 28}}) {
    auto [x, y] = px(fx, fy);
    EXPECT_TRUE(shows(d3d, x, y, cap.c[size_t(fy) * kPitch + kSpare + fx])) << "HUD pixel " << fx << "," << fy;
  }
  for (auto [fx, fy] : {std::pair{5, 5}, std::pair{630, 200}, std::pair{10, 470}}) {
    auto [x, y] = px(fx, fy);
    EXPECT_TRUE(shows(d3d, x, y, cap.a[size_t(fy) * kPitch + kSpare + fx])) << "background " << fx << "," << fy;
  }
  {
    auto [x, y] = px(338, 201);
    EXPECT_TRUE(shows(d3d, x, y, 201)) << "the pixel block's changed pixels";
  }
  {
    // Inside the clipped holes quad but outside its clip rectangle: the background.
    auto [x, y] = px(590, 70);
    EXPECT_TRUE(shows(d3d, x, y, cap.a[size_t(70) * kPitch + kSpare + 590])) << "outside the clip";
  }
}

TEST_F(GpuD3d11EnhancedTest, QuadsSharingAnEdgeLeaveNoGap) {
  // The 4:3 picture scaled by 1, 1.5625 and 1.40625 (pillarboxed).
  for (auto [w, h] : {std::pair{640, 480}, std::pair{1000, 750}, std::pair{1200, 675}}) {
    SCOPED_TRACE(testing::Message() << w << " x " << h);
    if (!start(w, h)) GTEST_SKIP() << "Direct3D 11 could not start here";
    ASSERT_EQ(present_state().width, w);
    ASSERT_EQ(present_state().height, h);
    for (uint32_t i = 0; i < 64; ++i) guest_w8(kTexA + i, 200);
    Capture cap;
    std::fill(cap.a.begin(), cap.a.end(), 3);
    cap.b = cap.a;
    cap.c = cap.a;
    // Two quads meeting along a slanted edge from (250.3, 100.7) to (281.9, 300.2), and two
    // triangles meeting along a steep one from (450.2, 120.4) to (470.8, 330.9).
    cap.textured(kTexA, 8, 8, {{150.2f, 100.7f, 0, 0}, {250.3f, 100.7f, 8, 0}, {281.9f, 300.2f, 8, 8}, {160.4f, 300.2f, 0, 8}});
    cap.textured(kTexA, 8, 8, {{250.3f, 100.7f, 0, 0}, {380.1f, 100.7f, 8, 0}, {390.6f, 300.2f, 8, 8}, {281.9f, 300.2f, 0, 8}});
    cap.textured(kTexA, 8, 8, {{400.1f, 110.3f, 0, 0}, {450.2f, 120.4f, 8, 0}, {470.8f, 330.9f, 8, 8}});
    cap.textured(kTexA, 8, 8, {{450.2f, 120.4f, 0, 0}, {530.6f, 200.5f, 8, 0}, {470.8f, 330.9f, 8, 8}});
    ASSERT_TRUE(present_enhanced_upload(cap.get(), palette_));
    ASSERT_TRUE(present_enhanced_frame(palette_));
    Picture d3d = read_picture(true);
    const GpuRect pic = present_state().picture;
    // Each edge's frame rows where both sides reach `reach` frame pixels beyond it.
    struct Edge {
      double x0, y0, x1, y1;
      int32_t first_row, last_row;
      double reach;
    } edges[] = {{250.3, 100.7, 281.9, 300.2, 110, 290, 8}, {450.2, 120.4, 470.8, 330.9, 140, 310, 3}};
    int32_t gaps = 0, looked = 0;
    for (const Edge& e : edges) {
      const int32_t y0 = pic.y + static_cast<int32_t>(std::ceil(e.first_row * double(pic.height) / kHeight));
      const int32_t y1 = pic.y + static_cast<int32_t>(e.last_row * double(pic.height) / kHeight);
      for (int32_t y = y0; y < y1; ++y) {
        const double fy = (y - pic.y + 0.5) * kHeight / pic.height;
        const double ex = e.x0 + (e.x1 - e.x0) * (fy - e.y0) / (e.y1 - e.y0);
        const int32_t x0 = pic.x + static_cast<int32_t>((ex - e.reach) * pic.width / kView);
        const int32_t x1 = pic.x + static_cast<int32_t>((ex + e.reach) * pic.width / kView);
        for (int32_t x = x0; x <= x1; ++x, ++looked) {
          if (shows(d3d, x, y, 3) && ++gaps <= 5) ADD_FAILURE() << "a gap at " << x << "," << y;
        }
      }
    }
    EXPECT_GT(looked, 1000);
    EXPECT_EQ(gaps, 0);
    if (gaps != 0) {
      ADD_FAILURE() << "the picture in "
                    << screenkit::write_bmp_bgra("shared_edges_" + std::to_string(w) + "x" + std::to_string(h) + "_d3d",
                                                 d3d.width, d3d.height, d3d.bytes.data());
    }
    expect_agreement("shared edges at " + std::to_string(w) + "x" + std::to_string(h));
  }
}

// ---- a frame captured from the game's drawing ----

class GpuD3d11CapturedTest : public render3d_test::CaptureTest {
 protected:
  void SetUp() override {
    CaptureTest::SetUp();
    RoutineTableView t = routine_table();
    install_routines(t.rows, t.count);
    guest_w8(kDrawContext + kBmpBits, 8);
    guest_w8(kDrawContext + kBmpFormat, 0x7B);
    guest_w8(kPixelFormatBits + 0x7B, 8);
    enhanced_before_ = host_options().enhanced;
    host_options().enhanced = true;
    fill_palette(palette_);
    // The hand-off gives every captured frame to the presenter's upload, as start-up wires it.
    FrameHandoffHooks hooks{};
    hooks.enh_enabled = [] { return true; };
    hooks.presenter_started = [] { return true; };
    hooks.enh_capture_depth = enh_capture_depth;
    hooks.present_enhanced_upload = present_enhanced_upload;
    frame_handoff_set_hooks(hooks);
    host_frame_submit(guest_ptr(surface_pixels()), render3d_test::kView, render3d_test::kHeight, render3d_test::kPitch,
                      palette_, true);
  }
  void TearDown() override {
    present_reset();
    gpu_ref_reset();
    host_options().enhanced = enhanced_before_;
    CaptureTest::TearDown();
  }
  uint8_t palette_[768];
  bool enhanced_before_ = false;
};

TEST_F(GpuD3d11CapturedTest, AFrameCapturedFromTheGamesDrawingDrawsAlikeOnBothBackends) {
  using namespace render3d_test;
  constexpr uint32_t kImage = kData, kKeyed = kData + 0x200, kScaled = kData + 0x400;
  constexpr uint32_t kTex = kData + 0x800, kPoints = kData + 0x900, kBlend = kData + 0x1000, kRows = kData + 0x10000;
  image(kImage, 8, 8);
  for (uint32_t i = 0; i < 64; ++i) guest_w8(kImage + 16 + i, static_cast<uint8_t>(20 + i * 3));
  image(kKeyed, 16, 8);
  for (uint32_t i = 0; i < 128; ++i) guest_w8(kKeyed + 16 + i, i % 5 == 2 ? 255 : static_cast<uint8_t>(60 + i));
  image(kScaled, 16, 8);
  for (uint32_t s = 0; s < 256; ++s) {
    guest_w32(kBlend + 4 * s, kRows + 256 * s);
    for (uint32_t d = 0; d < 256; ++d) guest_w8(kRows + 256 * s + d, static_cast<uint8_t>((s * 3 + d) / 4));
  }
  guest_w32(kSpanBlendTable, kBlend);
  for (uint32_t i = 0; i < 256; ++i) guest_w8(kRemapTable + i, static_cast<uint8_t>(i / 2 + 10));
  const std::vector<uint8_t> start(guest_ptr(kBack), guest_ptr(kBack) + size_t(kPitch) * kHeight);

  // The picture scaled by 1.2 (no pixel centre on a frame pixel's edge) and by 1.5625.
  struct Row {
    int32_t w, h;
    bool bounded;
  } rows[] = {{768, 576, true}, {1000, 750, false}};
  for (const Row& row : rows) {
    SCOPED_TRACE(testing::Message() << row.w << " x " << row.h);
    if (!start_presenter(row.w, row.h)) GTEST_SKIP() << "Direct3D 11 could not start here";
    std::memcpy(guest_ptr(kBack), start.data(), start.size());
    enh_capture_frame_begin();
    // The game's textured quad, through its routine (the hook captures it).
    pairs(kTex, {0, 0, 8 << 16, 0, 8 << 16, 8 << 16, 0, 8 << 16});
    pairs(kPoints, {120, 100, 200, 110, 190, 180, 110, 170});
    call_args(*guest_running, kRasterTexQuad, kKitEntryAddress, {kImage, kTex, kPoints});
    // A keyed quad and a triangle with fractional corners under a clip of their own.
    clip(300, 60, 520, 200);
    pairs(kTex, {0, 0, 16 << 16, 0, 16 << 16, 8 << 16, 0, 8 << 16});
    pairs(kPoints, {280, 50, 540, 70, 530, 210, 290, 190});
    ASSERT_EQ(enh_capture_tex_quad(1, kKeyed, kTex, kPoints), 1);
    pairs(kTex, {0, 0, 8 << 16, 2 << 16, 3 << 16, 8 << 16});
    pairs(kPoints, {(330 << 16) + 0x4000, (80 << 16) + 0xC000, (470 << 16) + 0x2000, (120 << 16) + 0x8000, (360 << 16),
                    (230 << 16) + 0x1000});
    ASSERT_EQ(enh_capture_tex_triangle(0, kImage, kTex, kPoints), 1);
    clip(0, 0, kView, kHeight);
    // A shading polygon and a blended scaled image.
    pairs(kPoints, {100, 250, 260, 240, 280, 330, 90, 350, 0, 0});
    ASSERT_EQ(enh_capture_shade_polygon(4, kPoints), 1);
    ASSERT_EQ(enh_capture_scaled_image(64, 32, kScaled, 400, 300), 1);
    // Software pixels after the polygons (the HUD).
    for (int32_t r = 440; r < 450; ++r) draw_row(kBack, r, kSpare + 500, kSpare + 620, static_cast<uint8_t>(200 + r % 7));
    enh_capture_span_end(440, 449);
    ASSERT_EQ(enh_capture_primitive_count(), 5) << "the quads, the triangle, the shading, the image (the pixel block comes at the end)";
    flip();
    enh_capture_frame_end(false);
    ASSERT_TRUE(frame_handoff_snapshot().gpu_race_on_screen) << "the hand-off gave the frame to the presenter";
    ASSERT_TRUE(present_enhanced_frame(palette_));
    const DrawCounts n = draw_counts();
    EXPECT_EQ(n.per_shader[kGpuPsTex], 4) << "the background, the game's quad, the keyed quad, the triangle";
    EXPECT_EQ(n.per_shader[kGpuPsShade], 1);
    EXPECT_EQ(n.per_shader[kGpuPsBlend], 1);
    EXPECT_EQ(n.per_shader[kGpuPsMask], 1);
    EXPECT_EQ(n.per_shader[kGpuPsOver], 1);
    EXPECT_EQ(n.scissored, 2) << "the keyed quad and the triangle";
    expect_agreement("a frame captured from the game's drawing at " + std::to_string(row.w) + "x" + std::to_string(row.h),
                     row.bounded);
  }
}

}  // namespace

#endif
