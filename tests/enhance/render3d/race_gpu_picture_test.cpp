// The program's race loop on the two-car circuit with its road, track-side objects and cars drawn,
// Enhanced 3D in force and the reference presenter at 640x480: the picture the presenter draws
// from the capture, against the game's own software picture of the same race frame (taken from a
// second, identical race whose frame is drawn with the capture out of force).
#include "tests/enhance/render3d/race_picture_fixture.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>

#include "enhance/render3d/blend_fit.h"

namespace race_picture {
namespace {

// Who gives a pixel of the presenter's picture its colour.
constexpr int32_t kOwnerBackground = -1;  // the frame as it was before the first primitive
constexpr int32_t kOwnerSoftware = -2;    // software pixels drawn over the primitives (pixel blocks, overlay)

bool gpu_inside_polygon(const CapturePrimitive& p, float x, float y) {
  const int32_t n = p.vertex_count;
  if (x < p.clip_left || x >= p.clip_right || y < p.clip_top || y >= p.clip_bottom) return false;
  bool inside = false;
  for (int32_t i = 0, j = n - 1; i < n; j = i++) {
    const CaptureVertex& a = p.vertices[i];
    const CaptureVertex& b = p.vertices[j];
    if ((a.y > y) != (b.y > y) && x < (b.x - a.x) * (y - a.y) / (b.y - a.y) + a.x) inside = !inside;
  }
  return inside;
}

// The last polygon (kinds 0, 1, 3) whose shape holds the point, or the background.
int32_t gpu_polygon_owner(const RaceCapture& cap, float x, float y) {
  for (size_t k = cap.prims.size(); k-- > 0;) {
    const CapturePrimitive& p = cap.prims[k];
    if (p.kind != kCaptureTextured && p.kind != kCaptureShaded && p.kind != kCaptureBlended) continue;
    if (gpu_inside_polygon(p, x, y)) return static_cast<int32_t>(k);
  }
  return kOwnerBackground;
}

// Software pixels over everything before them: a pixel block's masked pixels, after the last
// polygon over the pixel; and the presented picture where it differs from the capture's account.
bool gpu_software_over(const RaceCapture& cap, int32_t x, int32_t y, int32_t polygon) {
  const size_t at = static_cast<size_t>(y) * static_cast<size_t>(cap.pitch) + static_cast<size_t>(x);
  if (cap.frame[at] != cap.reference[at]) return true;
  for (size_t k = cap.prims.size(); k-- > 0 && static_cast<int32_t>(k) > polygon;) {
    const CapturePrimitive& p = cap.prims[k];
    if (p.kind != kCapturePixels || y < p.clip_top || y >= p.clip_top + p.tex_height) continue;
    const size_t rows = static_cast<size_t>(p.tex_height) * p.tex_width;
    const size_t mask = p.texels + rows + static_cast<size_t>(y - p.clip_top) * p.tex_width + static_cast<size_t>(x);
    if (mask < cap.pool.size() && cap.pool[mask] != 0) return true;
  }
  return false;
}

// A polygon whose texture the game and the presenter lay the same way: a triangle (both
// interpolate it linearly on the screen), or a quadrilateral whose diagonals halve each other (a
// parallelogram on the screen: a face at one depth, where the perspective factors are all equal).
// How far, in pixels, the perspective of a quadrilateral taken for a camera-facing one may move a
// point of it from where the game's linear mapping puts it.
constexpr float kFacingShift = 0.0625f;

bool gpu_camera_facing(const CapturePrimitive& p) {
  if (p.kind != kCaptureTextured) return false;
  if (p.vertex_count == 3) return true;
  float q[4];
  if (enh_quad_factors(p, q) == 0) return false;
  float left = 1e9f, right = -1e9f, top = 1e9f, bottom = -1e9f;
  for (const CaptureVertex& v : p.vertices) {
    left = std::min(left, v.x), right = std::max(right, v.x), top = std::min(top, v.y), bottom = std::max(bottom, v.y);
  }
  const float extent = std::max(right - left, bottom - top);
  float worst = 0;
  for (float f : q) worst = std::max(worst, std::fabs(f - 2.0f) / 2.0f);
  return worst * extent <= kFacingShift;
}

// The texture coordinates at a point of a camera-facing polygon: linear over the triangle of its
// corners 0, 1, 2, or for a quadrilateral over the one of 0, 1, 2 and 0, 2, 3 that holds the point.
bool gpu_facing_texel(const CapturePrimitive& p, float x, float y, float& u, float& v) {
  auto over = [&](const CaptureVertex& a, const CaptureVertex& b, const CaptureVertex& c, bool must_hold) {
    const float d = (b.x - a.x) * (c.y - a.y) - (c.x - a.x) * (b.y - a.y);
    if (std::fabs(d) < 1e-6f) return false;
    const float l1 = ((x - a.x) * (c.y - a.y) - (c.x - a.x) * (y - a.y)) / d;
    const float l2 = ((b.x - a.x) * (y - a.y) - (x - a.x) * (b.y - a.y)) / d;
    if (must_hold && (l1 < -1e-4f || l2 < -1e-4f || l1 + l2 > 1.0001f)) return false;
    u = a.u + l1 * (b.u - a.u) + l2 * (c.u - a.u);
    v = a.v + l1 * (b.v - a.v) + l2 * (c.v - a.v);
    return true;
  };
  const CaptureVertex* q = p.vertices;
  if (p.vertex_count == 3) return over(q[0], q[1], q[2], false);
  return over(q[0], q[1], q[2], true) || over(q[0], q[2], q[3], false);
}

// A pixel of a camera-facing quadrilateral within a pixel of a texel's edge: the texel under its
// centre differs from the texel under a point a pixel away. There the two pictures may take either
// texel: the game steps its texture coordinates in truncated fixed point (a row whose texels fall
// on whole pixels reads each texel edge a pixel later than the exact mapping), the GPU
// interpolates them.
bool gpu_at_texel_edge(const CapturePrimitive& p, float x, float y) {
  float u0, v0;
  if (!gpu_facing_texel(p, x, y, u0, v0)) return true;
  for (int32_t dy = -1; dy <= 1; ++dy) {
    for (int32_t dx = -1; dx <= 1; ++dx) {
      float u, v;
      if (!gpu_facing_texel(p, x + static_cast<float>(dx), y + static_cast<float>(dy), u, v)) return true;
      if (std::floor(u) != std::floor(u0) || std::floor(v) != std::floor(v0)) return true;
    }
  }
  return false;
}

bool gpu_near_whole(double t) { return std::fabs(t - std::round(t)) < 0.001; }

// Whether the game's triangle rasterizer and the triangle's own texture mapping take the same
// texel at pixel (x, y) of a captured triangle (its corners and texture coordinates are the
// rasterizer's 16.16 values). The rasterizer carries the texture coordinates down the triangle's
// left edge and starts each row at the centre of the texel the edge reaches, at the row's first
// pixel, stepping across it by the triangle's gradient; the GPU samples the mapping at the pixel's
// centre. False also where either lies within 1/1000 texel of a texel's edge, or the rasterizer
// draws no such row.
bool gpu_triangle_texel_agrees(const CapturePrimitive& p, int32_t x, int32_t y) {
  struct V {
    double x, y, u, v;
  };
  V c[3];
  for (int32_t k = 0; k < 3; ++k) c[k] = {p.vertices[k].x, p.vertices[k].y, p.vertices[k].u, p.vertices[k].v};
  int32_t top = 0, bottom = 0;
  if (c[1].y > c[0].y) bottom = 1;
  if (c[1].y < c[top].y) top = 1;
  if (c[2].y > c[bottom].y) bottom = 2;
  if (c[2].y < c[top].y) top = 2;
  if (top == bottom) return false;
  const V& t = c[top];
  const V& b = c[bottom];
  const V& m = c[3 - (top | bottom)];
  const double dy_long = b.y - t.y;
  if (dy_long < 1.0) return false;
  const double width = m.x - (t.x + (b.x - t.x) * (m.y - t.y) / dy_long);
  if (std::fabs(width) < 1.0) return false;
  const bool middle_left = width < 0;
  const double ul = b.u + (t.u - b.u) * (b.y - m.y) / dy_long, vl = b.v + (t.v - b.v) * (b.y - m.y) / dy_long;
  const double du_dx = (m.u - ul) / width, dv_dx = (m.v - vl) / width;
  const int32_t top_row = static_cast<int32_t>(std::floor(t.y)), middle_row = static_cast<int32_t>(std::floor(m.y));
  const int32_t bottom_row = static_cast<int32_t>(std::floor(b.y));
  if (y < top_row || y >= bottom_row) return false;
  // The left edge at the row: from the top vertex, or in the lower half from the middle one.
  const V* from = &t;
  const V* to = &b;
  int32_t rows = y - top_row;
  if (middle_left && y < middle_row) {
    to = &m;
  } else if (middle_left) {
    from = &m;
    rows = y - middle_row;
  }
  if (from->y == to->y) return false;
  const double f = rows / (to->y - from->y);
  const double xl = from->x + f * (to->x - from->x);
  const double u_left = from->u + f * (to->u - from->u), v_left = from->v + f * (to->v - from->v);
  const double k = x - std::floor(xl);
  const double gu = std::floor(u_left) + 0.5 + k * du_dx, gv = std::floor(v_left) + 0.5 + k * dv_dx;
  // The triangle's own mapping at the pixel's centre.
  const double ax = c[1].x - c[0].x, ay = c[1].y - c[0].y, bx = c[2].x - c[0].x, by = c[2].y - c[0].y;
  const double det = ax * by - ay * bx;
  const double px = x + 0.5 - c[0].x, py = y + 0.5 - c[0].y;
  const double l1 = (px * by - bx * py) / det, l2 = (ax * py - px * ay) / det;
  const double eu = c[0].u + l1 * (c[1].u - c[0].u) + l2 * (c[2].u - c[0].u);
  const double ev = c[0].v + l1 * (c[1].v - c[0].v) + l2 * (c[2].v - c[0].v);
  if (gpu_near_whole(gu) || gpu_near_whole(gv) || gpu_near_whole(eu) || gpu_near_whole(ev)) return false;
  return std::floor(gu) == std::floor(eu) && std::floor(gv) == std::floor(ev);
}

struct GpuPictureCounts {
  uint32_t exact = 0, exact_differ = 0;          // background and software pixels
  uint32_t facing = 0, facing_differ = 0;        // inside camera-facing polygons
  uint32_t facing_tris = 0, facing_quads = 0;    // such pixels of triangles and of quadrilaterals
  uint32_t facing_colours = 0;                   // distinct colours among them
  uint32_t texel_edge = 0, texel_edge_differ = 0;  // pixels of camera-facing quadrilaterals at a texel's edge
  // Pixels of camera-facing triangles where the game's row starts take another texel than the
  // triangle's mapping.
  uint32_t row_start = 0, row_start_differ = 0;
  uint32_t perspective = 0, perspective_differ = 0;  // inside other textured quadrilaterals
  uint32_t shaded = 0, shaded_differ = 0;        // inside shading polygons and blended images (fitted colours)
  uint32_t band = 0, band_differ = 0;            // within a pixel of a polygon's edge
  // Outside polygons where the presented picture holds the capture's fill colour: the background
  // (the frame before its first primitive) shows, and must; the software picture may hold what
  // the game drew there in an earlier frame of its own race instead.
  uint32_t background = 0, background_wrong = 0, background_differ = 0;
  // Software pixels drawn into the captured frame after the presented picture was composed from it,
  // where the presented picture holds the fill colour: the presenter shows the fill colour.
  uint32_t fill_shown = 0, fill_shown_differ = 0;
};

float gpu_segment_distance(float px, float py, const CaptureVertex& a, const CaptureVertex& b) {
  const float dx = b.x - a.x, dy = b.y - a.y, ex = px - a.x, ey = py - a.y;
  const float length = dx * dx + dy * dy;
  const float t = length > 0 ? std::clamp((ex * dx + ey * dy) / length, 0.0f, 1.0f) : 0.0f;
  const float fx = ex - t * dx, fy = ey - t * dy;
  return std::sqrt(fx * fx + fy * fy);
}

// The edge band of the frame: every pixel whose centre lies within a pixel of a polygon's edge or of
// its clip box's border inside the polygon's reach (also for polygons without area, which the game
// draws as lines and the presenter not at all).
std::vector<uint8_t> gpu_edge_band(const RaceCapture& cap) {
  std::vector<uint8_t> band(static_cast<size_t>(cap.pitch) * cap.height, 0);
  for (const CapturePrimitive& p : cap.prims) {
    if (p.kind != kCaptureTextured && p.kind != kCaptureShaded && p.kind != kCaptureBlended) continue;
    float left = 1e9f, right = -1e9f, top = 1e9f, bottom = -1e9f;
    for (int32_t k = 0; k < p.vertex_count; ++k) {
      left = std::min(left, p.vertices[k].x), right = std::max(right, p.vertices[k].x);
      top = std::min(top, p.vertices[k].y), bottom = std::max(bottom, p.vertices[k].y);
    }
    const int32_t x0 = std::max<int32_t>(0, static_cast<int32_t>(std::floor(left)) - 2);
    const int32_t x1 = std::min<int32_t>(cap.pitch - 1, static_cast<int32_t>(std::ceil(right)) + 2);
    const int32_t y0 = std::max<int32_t>(0, static_cast<int32_t>(std::floor(top)) - 2);
    const int32_t y1 = std::min<int32_t>(cap.height - 1, static_cast<int32_t>(std::ceil(bottom)) + 2);
    for (int32_t y = y0; y <= y1; ++y) {
      for (int32_t x = x0; x <= x1; ++x) {
        const float cx = static_cast<float>(x) + 0.5f, cy = static_cast<float>(y) + 0.5f;
        bool near = false;
        for (int32_t k = 0; k < p.vertex_count && !near; ++k)
          near = gpu_segment_distance(cx, cy, p.vertices[k], p.vertices[(k + 1) % p.vertex_count]) <= 1.0f;
        if (!near) {
          // The clip box's border where it cuts the polygon.
          bool cut = false;
          for (int32_t dy = -1; dy <= 1 && !cut; ++dy) {
            for (int32_t dx = -1; dx <= 1 && !cut; ++dx) {
              const float sx = cx + static_cast<float>(dx), sy = cy + static_cast<float>(dy);
              cut = gpu_inside_polygon(p, sx, sy) != gpu_inside_polygon(p, cx, cy);
            }
          }
          near = cut;
        }
        if (near) band[static_cast<size_t>(y) * cap.pitch + x] = 1;
      }
    }
  }
  return band;
}

// Compares the presenter's picture with the software picture pixel by pixel; `marks` gets 0 where
// they agree, 1 in an edge band, 2 inside polygons drawn otherwise (perspective, fitted colours), 3
// where a pixel that must be exact differs.
GpuPictureCounts gpu_compare(const RacePicture& gpu, const RacePicture& soft, std::vector<uint8_t>& marks) {
  GpuPictureCounts n;
  const RaceCapture& cap = gpu.capture;
  const std::vector<uint8_t> edge = gpu_edge_band(cap);
  const int32_t w = static_cast<int32_t>(soft.width), h = static_cast<int32_t>(soft.height);
  marks.assign(static_cast<size_t>(w) * h, 0);
  std::array<bool, 256> facing_seen{};
  for (int32_t y = 0; y < h; ++y) {
    for (int32_t x = 0; x < w; ++x) {
      const size_t at = static_cast<size_t>(y) * w + x;
      const uint8_t index = soft.pixels[at];
      const uint8_t* px = &gpu.gpu[4 * at];
      const bool same = px[2] == soft.palette[3 * index] && px[1] == soft.palette[3 * index + 1] &&
                        px[0] == soft.palette[3 * index + 2];
      // The picture's column x is the frame's column x + x_offset; the point tested is the
      // pixel's centre.
      const int32_t frame_x = x + cap.x_offset;
      const float cx = static_cast<float>(frame_x) + 0.5f, cy = static_cast<float>(y) + 0.5f;
      const int32_t polygon = gpu_polygon_owner(cap, cx, cy);
      const int32_t owner = gpu_software_over(cap, frame_x, y, polygon) ? kOwnerSoftware : polygon;
      uint8_t mark = 0;
      if (owner != kOwnerSoftware && edge[static_cast<size_t>(y) * cap.pitch + frame_x] != 0) {
        ++n.band;
        n.band_differ += !same;
        mark = same ? 0 : 1;
      } else if (owner < 0 && cap.frame[static_cast<size_t>(y) * cap.pitch + frame_x] == 255) {
        const size_t f = static_cast<size_t>(y) * cap.pitch + frame_x;
        if (cap.reference[f] == 255) {
          const uint8_t a = cap.snapshot[f];
          const bool shows_background = px[2] == soft.palette[3 * a] && px[1] == soft.palette[3 * a + 1] &&
                                        px[0] == soft.palette[3 * a + 2];
          ++n.background;
          n.background_wrong += !shows_background;
          n.background_differ += !same;
          mark = shows_background ? (same ? 0 : 2) : 3;
        } else {
          ++n.fill_shown;
          n.fill_shown_differ += !same;
          mark = same ? 0 : 2;
        }
      } else if (owner < 0) {
        ++n.exact;
        n.exact_differ += !same;
        mark = same ? 0 : 3;
      } else if (gpu_camera_facing(cap.prims[owner]) && cap.prims[owner].vertex_count == 4 &&
                 gpu_at_texel_edge(cap.prims[owner], cx, cy)) {
        ++n.texel_edge;
        n.texel_edge_differ += !same;
        mark = same ? 0 : 1;
      } else if (gpu_camera_facing(cap.prims[owner]) && cap.prims[owner].vertex_count == 3 &&
                 !gpu_triangle_texel_agrees(cap.prims[owner], frame_x, y)) {
        ++n.row_start;
        n.row_start_differ += !same;
        mark = same ? 0 : 1;
      } else if (gpu_camera_facing(cap.prims[owner])) {
        ++n.facing;
        n.facing_differ += !same;
        (cap.prims[owner].vertex_count == 3 ? n.facing_tris : n.facing_quads) += 1;
        if (!facing_seen[index]) facing_seen[index] = true, ++n.facing_colours;
        mark = same ? 0 : 3;
      } else if (cap.prims[owner].kind == kCaptureTextured) {
        ++n.perspective;
        n.perspective_differ += !same;
        mark = same ? 0 : 2;
      } else {
        ++n.shaded;
        n.shaded_differ += !same;
        mark = same ? 0 : 2;
      }
      marks[at] = mark;
    }
  }
  return n;
}

// The presenter's picture as an 8-bit one through the software picture's palette: each pixel the
// nearest colour (blends give colours between the palette's).
std::vector<uint8_t> gpu_as_indices(const RacePicture& gpu, const RacePicture& soft) {
  std::vector<uint8_t> out(static_cast<size_t>(soft.width) * soft.height);
  for (size_t at = 0; at < out.size(); ++at) {
    const uint8_t* px = &gpu.gpu[4 * at];
    int32_t best = 0, best_d = 1 << 30;
    for (int32_t i = 0; i < 256 && best_d != 0; ++i) {
      const int32_t dr = px[2] - soft.palette[3 * i], dg = px[1] - soft.palette[3 * i + 1],
                    db = px[0] - soft.palette[3 * i + 2];
      const int32_t d = dr * dr + dg * dg + db * db;
      if (d < best_d) best_d = d, best = i;
    }
    out[at] = static_cast<uint8_t>(best);
  }
  return out;
}

class RaceGpuPictureTest : public RacePictureTest {
 protected:
  static RaceKitOptions drawn_options() {
    RaceKitOptions o = options(true);
    o.road_drawn = true;
    return o;
  }
};

// The race frames' pictures, the first own frame at or after each wanted step: drawn by the
// reference presenter from the capture, and by the game in software in an identical race whose
// frame is drawn with the capture out of force. Inside camera-facing quadrilaterals and triangles
// (the kit's road panels put many of them in view, of many colours) they agree but for a 1-pixel
// band along the polygons' edges; outside the polygons, background and the software pixels over
// the scene (dashboard, HUD) agree exactly wherever the presented picture holds the game's own
// colours. Counted and printed, not required: the pixels of camera-facing quadrilaterals within a
// pixel of a texel's edge, the pixels of camera-facing triangles where the game's row starts take
// another texel than the triangle's mapping, perspective quadrilaterals (the game maps them
// without perspective), colours fitted to shading tables, and pixels where the presented picture
// still holds the capture's fill colour.
TEST_F(RaceGpuPictureTest, OnCameraFacingPolygonsTheGpuPictureIsTheSoftwareFrameButForTheEdges) {
  const std::vector<uint32_t> wanted = {40, 150, 260};
  constexpr uint32_t kSteps = 270;
  std::vector<RacePicture> gpu, soft;
  std::vector<uint64_t> gpu_hashes;
  {
    g_picture_watch.wanted = wanted;
    g_picture_watch.draw_gpu = true;
    RaceKit kit(drawn_options());
    race(kit, kSteps, nullptr);
    EXPECT_TRUE(kit.stop_enhanced().in_force);
    gpu = g_picture_watch.pictures;
    gpu_hashes = g_picture_watch.step_hashes;
  }
  TearDown();
  SetUp();
  {
    g_picture_watch.wanted = wanted;
    g_picture_watch.software_wanted = true;
    RaceKit kit(drawn_options());
    race(kit, kSteps, nullptr);
    soft = g_picture_watch.pictures;
    // Both races are the same race up to the last picture. (After a frame drawn in software the
    // second race need not stay the first one: the driven clock moves by the work done.)
    const std::vector<uint64_t>& hashes = g_picture_watch.step_hashes;
    ASSERT_EQ(soft.size(), wanted.size());
    ASSERT_GE(hashes.size(), soft.back().step);
    ASSERT_GE(gpu_hashes.size(), soft.back().step);
    for (size_t k = 0; k < soft.back().step; ++k)
      ASSERT_EQ(hashes[k], gpu_hashes[k]) << "the two races went apart after step " << k + 1;
    size_t same = 0;
    while (same < std::min(hashes.size(), gpu_hashes.size()) && hashes[same] == gpu_hashes[same]) ++same;
    std::printf("[gpu picture] the races' states agree for %zu of %zu steps\n", same, gpu_hashes.size());
  }
  ASSERT_EQ(gpu.size(), wanted.size());
  ASSERT_EQ(soft.size(), wanted.size());
  GpuPictureCounts all;
  for (size_t i = 0; i < wanted.size(); ++i) {
    const RacePicture& a = gpu[i];
    const RacePicture& b = soft[i];
    SCOPED_TRACE("the first own race frame at or after step " + std::to_string(wanted[i]));
    EXPECT_EQ(a.step, b.step);
    ASSERT_TRUE(a.captured) << "the presenter drew no captured frame";
    ASSERT_EQ(a.width, b.width);
    ASSERT_EQ(a.height, b.height);
    ASSERT_EQ(a.gpu_width, static_cast<int32_t>(b.width));
    ASSERT_EQ(a.gpu_height, static_cast<int32_t>(b.height));
    ASSERT_EQ(a.capture.pitch, static_cast<int32_t>(b.width) + 2 * a.capture.x_offset);
    EXPECT_EQ(a.palette, b.palette);
    std::vector<uint8_t> marks;
    const GpuPictureCounts n = gpu_compare(a, b, marks);
    std::printf("[gpu picture] step %u: %zu primitives; exact %u (%u differ); camera-facing %u (%u in triangles, "
                "%u in quads, %u colours; %u differ); quads' texel edges %u (%u differ); triangles' row starts %u (%u differ); perspective quadrilaterals "
                "%u (%u differ); fitted colours %u (%u differ); edge band %u (%u differ); background %u (%u not shown, "
                "%u differ); fill colour shown %u (%u differ)\n",
                a.step, a.capture.prims.size(), n.exact, n.exact_differ, n.facing, n.facing_tris, n.facing_quads,
                n.facing_colours, n.facing_differ, n.texel_edge, n.texel_edge_differ, n.row_start, n.row_start_differ, n.perspective, n.perspective_differ,
                n.shaded, n.shaded_differ, n.band, n.band_differ, n.background, n.background_wrong, n.background_differ,
                n.fill_shown, n.fill_shown_differ);
    // The kit's road panels put large camera-facing quads and triangles of many colours in view.
    EXPECT_GT(n.facing_quads, 5000u) << "too few pixels inside camera-facing quadrilaterals to tell";
    EXPECT_GT(n.facing_tris, 1000u) << "too few pixels inside camera-facing triangles to tell";
    EXPECT_GT(n.facing_colours, 32u) << "the camera-facing polygons show too few colours to tell";
    EXPECT_EQ(n.exact_differ, 0u) << "background or software pixels differ";
    EXPECT_EQ(n.facing_differ, 0u) << "pixels inside camera-facing polygons differ";
    EXPECT_EQ(n.background_wrong, 0u) << "the presenter does not show the frame's background";
    if (n.exact_differ != 0 || n.facing_differ != 0 || n.background_wrong != 0 || std::getenv("KVR_TEST_PICTURES") != nullptr) {
      const std::string base = "race_gpu_picture_" + std::to_string(wanted[i]);
      std::array<uint8_t, 768> mark_palette{};
      const uint8_t colours[4][3] = {{0, 0, 0}, {0, 0, 255}, {0, 160, 0}, {255, 0, 0}};
      for (uint32_t k = 0; k < 4; ++k) std::copy(colours[k], colours[k] + 3, mark_palette.begin() + 3 * k);
      ADD_FAILURE() << "pictures in " << picture_write_bmp(base + "_gpu", b.width, b.height, gpu_as_indices(a, b), b.palette.data())
                    << " and " << picture_write_bmp(base + "_software", b)
                    << "; differences (blue: edge band or texel edges, green: drawn otherwise, red: exact pixels) in "
                    << picture_write_bmp(base + "_marks", b.width, b.height, marks, mark_palette.data());
    }
    // The frame is the race's: its road polygons were captured and drawn, and most of the picture
    // is compared exactly.
    uint32_t textured = 0;
    for (const CapturePrimitive& q : a.capture.prims) textured += q.kind == kCaptureTextured;
    EXPECT_GT(textured, 8u);
    EXPECT_GT(n.exact + n.background + n.facing + n.texel_edge + n.row_start + n.perspective, a.width * a.height * 9 / 10);
  }
  EXPECT_EQ(log_.text().find("FATAL"), std::string::npos) << log_.text();
}

}  // namespace
}  // namespace race_picture
