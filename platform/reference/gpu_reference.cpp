// The reference pipeline's device: back buffer, textures, states, the rasteriser and the blend.
#include "platform/reference/gpu_reference.h"

#include "platform/reference/gpu_reference_internal.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <vector>

namespace {

struct RefDevice {
  bool started;
  int32_t width, height;  // of the back buffer
  std::vector<uint8_t> back;
  GpuRect viewport, scissor;
  GpuConstants constants;
  GpuRefTexture* textures;  // head of the live list
  GpuRefCounts counts;
  // controls
  int32_t window_width = 640, window_height = 480;
  bool fail_start, fail_resize, fail_textures, lose_next, occluded;
  bool general_only;  // every draw takes the general path
  GpuLogSink sink;
};

RefDevice g_ref{};

void ref_log(const char* line) {
  if (g_ref.sink) g_ref.sink(line);
  else std::fprintf(stderr, "%s\n", line);
}

uint32_t format_bytes(GpuFormat format) {
  switch (format) {
    case kGpuFormatBgra8: return 4;
    case kGpuFormatR8: return 1;
    case kGpuFormatRg8: return 2;
  }
  return 0;
}

bool side_ok(int64_t side) { return side > 0 && side <= static_cast<int64_t>(kGpuRefMaxSide); }

void back_buffer_make(int32_t width, int32_t height) {
  g_ref.width = width;
  g_ref.height = height;
  g_ref.back.assign(static_cast<size_t>(width) * static_cast<size_t>(height) * 4u, 0);
}

void texture_free(GpuRefTexture* texture) {
  if (texture->prev) texture->prev->next = texture->next;
  else g_ref.textures = texture->next;
  if (texture->next) texture->next->prev = texture->prev;
  delete[] texture->texels;
  delete texture;
  --g_ref.counts.live_textures;
}

// Positions in 1/256 pixel, as the rasteriser snaps them.
struct FixedPoint {
  int64_t x, y;
};

int64_t edge(const FixedPoint& a, const FixedPoint& b, int64_t px, int64_t py) {
  return (b.x - a.x) * (py - a.y) - (b.y - a.y) * (px - a.x);
}

// With the triangle wound so that its area is positive (clockwise on screen, y down), a top edge
// runs exactly to the right and a left edge runs upward.
bool top_left(const FixedPoint& from, const FixedPoint& to) {
  int64_t dy = to.y - from.y;
  return (dy == 0 && to.x > from.x) || dy < 0;
}

// Corners are snapped only inside this guard band (in pixels, far beyond any back buffer): there a
// snapped coordinate stays below 2^29, an edge function's products below 2^61 and their sums
// inside 64 bits. A triangle reaching beyond it is first cut at the band, so its visible part
// keeps its shape.
constexpr double kGuardBand = 1 << 21;

void snap(double sx, double sy, FixedPoint* out) {
  out->x = std::llround(sx * 256.0);
  out->y = std::llround(sy * 256.0);
}

// A corner after the viewport transform, in pixels, with its attributes.
struct ScreenCorner {
  double x, y;
  double attr[kGpuRefAttributes];
};

bool in_band(const ScreenCorner& c) { return std::fabs(c.x) <= kGuardBand && std::fabs(c.y) <= kGuardBand; }

// A triangle cut by the four sides of the band has at most seven corners.
constexpr int kCutCapacity = 7;

// Keeps the part of a convex polygon where axis (0: x, 1: y) times sign is at most the band; the
// corners on the cut are interpolated along their edges, attributes too (they are planes over the
// screen).
int cut_at_band(const ScreenCorner* in, int n, int axis, double sign, ScreenCorner* out) {
  auto along = [&](const ScreenCorner& c) { return (axis == 0 ? c.x : c.y) * sign; };
  int m = 0;
  for (int i = 0; i < n; ++i) {
    const ScreenCorner& a = in[i];
    const ScreenCorner& b = in[(i + 1) % n];
    double da = along(a), db = along(b);
    if (da <= kGuardBand) out[m++] = a;
    if ((da <= kGuardBand) != (db <= kGuardBand)) {
      // From the end inside: a far end's size then costs no precision near the screen.
      const ScreenCorner& in_end = da <= kGuardBand ? a : b;
      const ScreenCorner& out_end = da <= kGuardBand ? b : a;
      double d_in = along(in_end);
      double t = (kGuardBand - d_in) / (along(out_end) - d_in);
      ScreenCorner& c = out[m++];
      c.x = in_end.x + (out_end.x - in_end.x) * t;
      c.y = in_end.y + (out_end.y - in_end.y) * t;
      (axis == 0 ? c.x : c.y) = kGuardBand * sign;  // exactly on the cut
      for (int k = 0; k < kGpuRefAttributes; ++k) {
        c.attr[k] = in_end.attr[k] + (out_end.attr[k] - in_end.attr[k]) * t;
      }
    }
  }
  return m;
}

}  // namespace

void gpu_ref_blend_store(uint8_t* pixel, const GpuRefColor& c, GpuBlend blend) {
  if (blend == kGpuBlendPremultiplied) {
    float keep = 1.0f - c.a;
    float b = c.b + (static_cast<float>(pixel[0]) / 255.0f) * keep;
    float g = c.g + (static_cast<float>(pixel[1]) / 255.0f) * keep;
    float r = c.r + (static_cast<float>(pixel[2]) / 255.0f) * keep;
    pixel[0] = gpu_ref_unorm8(b);
    pixel[1] = gpu_ref_unorm8(g);
    pixel[2] = gpu_ref_unorm8(r);
    return;  // destination alpha kept
  }
  pixel[0] = gpu_ref_unorm8(c.b);
  pixel[1] = gpu_ref_unorm8(c.g);
  pixel[2] = gpu_ref_unorm8(c.r);
  pixel[3] = gpu_ref_unorm8(c.a);
}

namespace {

GpuRefClip clip_rect() {
  const GpuRect& v = g_ref.viewport;
  const GpuRect& s = g_ref.scissor;
  int64_t x0 = std::max<int64_t>({0, v.x, s.x});
  int64_t y0 = std::max<int64_t>({0, v.y, s.y});
  int64_t x1 = std::min<int64_t>({g_ref.width, static_cast<int64_t>(v.x) + v.width, static_cast<int64_t>(s.x) + s.width});
  int64_t y1 = std::min<int64_t>({g_ref.height, static_cast<int64_t>(v.y) + v.height,
                                  static_cast<int64_t>(s.y) + s.height});
  GpuRefClip r{static_cast<int32_t>(x0), static_cast<int32_t>(y0), static_cast<int32_t>(x1), static_cast<int32_t>(y1)};
  if (r.x1 < r.x0) r.x1 = r.x0;
  if (r.y1 < r.y0) r.y1 = r.y0;
  return r;
}

// The general path: every covered pixel runs the draw's shader on its interpolated attributes.
void triangle_general(const GpuRefDraw& draw, const GpuRefTarget& target, const GpuRefTriangle& t) {
  int64_t row_start[3] = {t.row_start[0], t.row_start[1], t.row_start[2]};
  GpuRefPixelInput in{};
  for (int64_t py = t.py0; py <= t.py1; ++py) {
    int64_t e[3] = {row_start[0], row_start[1], row_start[2]};
    double ry = static_cast<double>(py - t.py0);
    uint8_t* row = target.back + (static_cast<size_t>(py) * static_cast<size_t>(target.width)) * 4u;
    for (int64_t px = t.px0; px <= t.px1; ++px) {
      if (e[0] + t.bias[0] >= 0 && e[1] + t.bias[1] >= 0 && e[2] + t.bias[2] >= 0) {
        double rx = static_cast<double>(px - t.px0);
        float attr[kGpuRefAttributes];
        for (int a = 0; a < kGpuRefAttributes; ++a) attr[a] = gpu_ref_attribute(t, a, rx, ry);
        in.x = static_cast<float>(px) + 0.5f;
        in.y = static_cast<float>(py) + 0.5f;
        in.u = attr[0];
        in.v = attr[1];
        for (int i = 0; i < 4; ++i) in.p[i] = attr[2 + i];
        GpuRefColor c{};
        if (gpu_ref_shade(draw.shader, target.constants, draw.textures, in, &c)) {
          gpu_ref_blend_store(row + static_cast<size_t>(px) * 4u, c, draw.blend);
        }
      }
      for (int k = 0; k < 3; ++k) e[k] += t.step_x[k];
    }
    for (int k = 0; k < 3; ++k) row_start[k] += t.step_y[k];
  }
}

GpuRefTarget current_target() {
  return GpuRefTarget{g_ref.back.data(), g_ref.width, g_ref.height, g_ref.viewport, g_ref.constants};
}

}  // namespace

namespace {

bool triangle_setup(const ScreenCorner* const corner_in[3], const GpuRefClip& clip, GpuRefTriangle* out) {
  const ScreenCorner* v[3] = {corner_in[0], corner_in[1], corner_in[2]};
  FixedPoint f[3];
  for (int i = 0; i < 3; ++i) snap(v[i]->x, v[i]->y, &f[i]);
  int64_t area = edge(f[0], f[1], f[2].x, f[2].y);
  if (area == 0) return false;
  if (area < 0) {
    std::swap(f[1], f[2]);
    std::swap(v[1], v[2]);
    area = -area;
  }
  GpuRefTriangle& t = *out;
  t.max_fixed = 0;
  for (const FixedPoint& p : f) t.max_fixed = std::max({t.max_fixed, p.x < 0 ? -p.x : p.x, p.y < 0 ? -p.y : p.y});
  int64_t min_x = std::min({f[0].x, f[1].x, f[2].x}), max_x = std::max({f[0].x, f[1].x, f[2].x});
  int64_t min_y = std::min({f[0].y, f[1].y, f[2].y}), max_y = std::max({f[0].y, f[1].y, f[2].y});
  // Pixels whose centre (x + 0.5) may lie inside the box.
  t.px0 = std::max<int64_t>(clip.x0, (min_x - 128) >> 8);
  t.px1 = std::min<int64_t>(clip.x1 - 1, ((max_x - 128) >> 8) + 1);
  t.py0 = std::max<int64_t>(clip.y0, (min_y - 128) >> 8);
  t.py1 = std::min<int64_t>(clip.y1 - 1, ((max_y - 128) >> 8) + 1);
  if (t.px0 > t.px1 || t.py0 > t.py1) return false;

  // Edge k lies opposite vertex k; its function is vertex k's unnormalised weight.
  const FixedPoint* from[3] = {&f[1], &f[2], &f[0]};
  const FixedPoint* to[3] = {&f[2], &f[0], &f[1]};
  int64_t cx0 = t.px0 * 256 + 128, cy0 = t.py0 * 256 + 128;
  for (int k = 0; k < 3; ++k) {
    t.bias[k] = top_left(*from[k], *to[k]) ? 0 : -1;
    t.step_x[k] = -(to[k]->y - from[k]->y) * 256;
    t.step_y[k] = (to[k]->x - from[k]->x) * 256;
    t.row_start[k] = edge(*from[k], *to[k], cx0, cy0);
  }
  // Attributes as planes over the pixel grid, from the weights at the first centre and their steps.
  double inv_area = 1.0 / static_cast<double>(area);
  for (int a = 0; a < kGpuRefAttributes; ++a) {
    double A = v[0]->attr[a], B = v[1]->attr[a], C = v[2]->attr[a];
    t.base[a] = (static_cast<double>(t.row_start[0]) * A + static_cast<double>(t.row_start[1]) * B +
                 static_cast<double>(t.row_start[2]) * C) * inv_area;
    t.dx[a] = (static_cast<double>(t.step_x[0]) * A + static_cast<double>(t.step_x[1]) * B +
               static_cast<double>(t.step_x[2]) * C) * inv_area;
    t.dy[a] = (static_cast<double>(t.step_y[0]) * A + static_cast<double>(t.step_y[1]) * B +
               static_cast<double>(t.step_y[2]) * C) * inv_area;
  }
  return true;
}

}  // namespace

int gpu_ref_triangle_setup(const GpuRefTarget& target, const GpuVertex* const vertices[3], const GpuRefClip& clip,
                           GpuRefTriangle out[kGpuRefPieceCapacity]) {
  ScreenCorner corner[3];
  const GpuRect& vp = target.viewport;
  bool all_in_band = true;
  for (int i = 0; i < 3; ++i) {
    float cx = 0, cy = 0;
    gpu_ref_vs(target.constants, *vertices[i], &cx, &cy);
    float sx = static_cast<float>(vp.x) + (cx + 1.0f) * 0.5f * static_cast<float>(vp.width);
    float sy = static_cast<float>(vp.y) + (1.0f - cy) * 0.5f * static_cast<float>(vp.height);
    if (!std::isfinite(sx) || !std::isfinite(sy)) return 0;
    ScreenCorner& c = corner[i];
    c.x = sx;
    c.y = sy;
    const GpuVertex& vx = *vertices[i];
    c.attr[0] = vx.u;
    c.attr[1] = vx.v;
    for (int k = 0; k < 4; ++k) c.attr[2 + k] = vx.p[k];
    all_in_band = all_in_band && in_band(c);
  }
  if (all_in_band) {
    const ScreenCorner* tri[3] = {&corner[0], &corner[1], &corner[2]};
    return triangle_setup(tri, clip, &out[0]) ? 1 : 0;
  }
  ScreenCorner a[kCutCapacity], b[kCutCapacity];
  int n = cut_at_band(corner, 3, 0, 1.0, a);
  n = cut_at_band(a, n, 0, -1.0, b);
  n = cut_at_band(b, n, 1, 1.0, a);
  n = cut_at_band(a, n, 1, -1.0, b);
  int pieces = 0;
  for (int i = 1; i + 1 < n; ++i) {  // a fan from the first corner: its inner edges are shared exactly
    const ScreenCorner* tri[3] = {&b[0], &b[i], &b[i + 1]};
    if (triangle_setup(tri, clip, &out[pieces])) ++pieces;
  }
  return pieces;
}

bool gpu_ref_start(void* /*native_window*/) {
  if (g_ref.started) gpu_ref_release();
  if (g_ref.fail_start || !side_ok(g_ref.window_width) || !side_ok(g_ref.window_height)) {
    char line[96];
    std::snprintf(line, sizeof line, "GPU reference: cannot start on a %dx%d window", g_ref.window_width,
                  g_ref.window_height);
    ref_log(line);
    return false;
  }
  back_buffer_make(g_ref.window_width, g_ref.window_height);
  g_ref.viewport = GpuRect{0, 0, g_ref.width, g_ref.height};
  g_ref.scissor = g_ref.viewport;
  g_ref.constants = GpuConstants{};
  g_ref.started = true;
  ++g_ref.counts.starts;
  return true;
}

void gpu_ref_release() {
  while (g_ref.textures) texture_free(g_ref.textures);
  g_ref.started = false;
  g_ref.width = g_ref.height = 0;
  g_ref.back.clear();
  g_ref.back.shrink_to_fit();
}

void gpu_ref_back_buffer_size(int32_t* width, int32_t* height) {
  *width = g_ref.started ? g_ref.width : 0;
  *height = g_ref.started ? g_ref.height : 0;
}

void gpu_ref_window_client_size(int32_t* width, int32_t* height) {
  *width = g_ref.window_width;
  *height = g_ref.window_height;
}

bool gpu_ref_resize(int32_t width, int32_t height) {
  if (!g_ref.started || g_ref.fail_resize || !side_ok(width) || !side_ok(height)) return false;
  back_buffer_make(width, height);
  return true;
}

GpuRefTexture* gpu_ref_texture_create(uint32_t width, uint32_t height, GpuFormat format, bool dynamic) {
  uint32_t bytes = format_bytes(format);
  if (!g_ref.started || g_ref.fail_textures || bytes == 0 || !side_ok(width) || !side_ok(height)) return nullptr;
  auto* t = new GpuRefTexture{};
  t->width = width;
  t->height = height;
  t->format = format;
  t->dynamic = dynamic;
  t->bytes_per_texel = bytes;
  size_t size = static_cast<size_t>(width) * height * bytes;
  t->texels = new uint8_t[size];
  std::memset(t->texels, 0, size);
  t->next = g_ref.textures;
  if (t->next) t->next->prev = t;
  g_ref.textures = t;
  ++g_ref.counts.live_textures;
  return t;
}

void gpu_ref_texture_release(GpuRefTexture* texture) {
  if (texture) texture_free(texture);
}

bool gpu_ref_texture_upload(GpuRefTexture* texture, const uint8_t* source, uint32_t width, uint32_t rows,
                            uint32_t pitch, uint32_t bytes_per_texel) {
  // Only CPU-writable textures can be written, and only with texels of their own size.
  if (!texture || !source || !texture->dynamic || bytes_per_texel != texture->bytes_per_texel) return false;
  uint32_t n = std::min(rows, texture->height);
  size_t row_bytes = static_cast<size_t>(bytes_per_texel) * std::min(width, texture->width);
  size_t texture_pitch = static_cast<size_t>(texture->width) * texture->bytes_per_texel;
  // Write-discard: whatever the upload does not cover is undefined; the reference leaves zeros.
  std::memset(texture->texels, 0, texture_pitch * texture->height);
  for (uint32_t y = 0; y < n; ++y) {
    std::memcpy(texture->texels + texture_pitch * y, source + static_cast<size_t>(pitch) * y, row_bytes);
  }
  return true;
}

void gpu_ref_target_begin(const GpuRect& viewport, const GpuConstants& constants) {
  if (!g_ref.started) return;
  const uint8_t black[4] = {0, 0, 0, 255};
  uint8_t* p = g_ref.back.data();
  size_t n = g_ref.back.size();
  if (n >= 4) {
    std::memcpy(p, black, 4);
    // Doubling copies: each pass copies what is already black.
    for (size_t done = 4; done < n; done *= 2) std::memcpy(p + done, p, std::min(done, n - done));
  }
  g_ref.viewport = viewport;
  g_ref.scissor = GpuRect{0, 0, g_ref.width, g_ref.height};
  g_ref.constants = constants;
  ++g_ref.counts.target_begins;
}

void gpu_ref_set_constants(const GpuConstants& constants) { g_ref.constants = constants; }
void gpu_ref_set_viewport(const GpuRect& viewport) { g_ref.viewport = viewport; }
void gpu_ref_set_scissor(const GpuRect& scissor) { g_ref.scissor = scissor; }

void gpu_ref_draw(const GpuRefDraw& draw) {
  if (!g_ref.started || !draw.vertices || draw.shader >= kGpuPixelShaderCount) return;
  ++g_ref.counts.draws;
  uint32_t count = std::min(draw.count, kGpuVertexCapacity);
  count -= count % 3;
  GpuRefClip clip = clip_rect();
  if (clip.x0 >= clip.x1 || clip.y0 >= clip.y1) return;
  GpuRefTarget target = current_target();
  // The presenter's common draws have fast paths that store the same pixels.
  GpuRefFastDraw fast{};
  bool fast_ok = !g_ref.general_only && gpu_ref_fast_prepare(draw, target, clip, &fast);
  for (uint32_t i = 0; i < count; i += 3) {
    const GpuVertex* tri[3] = {&draw.vertices[i], &draw.vertices[i + 1], &draw.vertices[i + 2]};
    GpuRefTriangle pieces[kGpuRefPieceCapacity];
    int n = gpu_ref_triangle_setup(target, tri, clip, pieces);
    for (int k = 0; k < n; ++k) {
      if (fast_ok && gpu_ref_fast_triangle(fast, pieces[k])) {
        ++g_ref.counts.fast_triangles;
        continue;
      }
      triangle_general(draw, target, pieces[k]);
    }
  }
}

bool gpu_ref_copy_back_buffer(GpuRefTexture* copy) {
  if (!g_ref.started || !copy || copy->dynamic || copy->format != kGpuFormatBgra8 ||
      copy->width != static_cast<uint32_t>(g_ref.width) || copy->height != static_cast<uint32_t>(g_ref.height)) {
    return false;
  }
  std::memcpy(copy->texels, g_ref.back.data(), g_ref.back.size());
  return true;
}

bool gpu_ref_read_back_buffer(uint8_t* out, uint64_t capacity, int32_t* width, int32_t* height) {
  gpu_ref_back_buffer_size(width, height);
  if (!g_ref.started || !out || capacity < g_ref.back.size()) return false;
  std::memcpy(out, g_ref.back.data(), g_ref.back.size());
  return true;
}

GpuPresentResult gpu_ref_present() {
  if (!g_ref.started) return kGpuPresentLost;
  if (g_ref.lose_next) {
    g_ref.lose_next = false;
    return kGpuPresentLost;
  }
  if (g_ref.occluded) return kGpuPresentOccluded;
  ++g_ref.counts.presents;
  return kGpuPresentOk;
}

bool gpu_ref_pixel_shader_ready(GpuPixelShader shader) { return g_ref.started && shader < kGpuPixelShaderCount; }

void gpu_ref_set_log_sink(GpuLogSink sink) { g_ref.sink = sink; }

void gpu_ref_set_window_size(int32_t width, int32_t height) {
  g_ref.window_width = width;
  g_ref.window_height = height;
}
void gpu_ref_fail_start(bool fail) { g_ref.fail_start = fail; }
void gpu_ref_fail_resize(bool fail) { g_ref.fail_resize = fail; }
void gpu_ref_fail_textures(bool fail) { g_ref.fail_textures = fail; }
void gpu_ref_lose_device() { g_ref.lose_next = true; }
void gpu_ref_set_occluded(bool occluded) { g_ref.occluded = occluded; }
void gpu_ref_set_general_only(bool general_only) { g_ref.general_only = general_only; }

GpuRefCounts gpu_ref_counts() { return g_ref.counts; }
bool gpu_ref_started() { return g_ref.started; }
const uint8_t* gpu_ref_back_buffer() { return g_ref.started ? g_ref.back.data() : nullptr; }

void gpu_ref_reset() {
  gpu_ref_release();
  GpuLogSink sink = g_ref.sink;  // where lines go is the program's choice, not a test control
  g_ref = RefDevice{};
  g_ref.sink = sink;
}
