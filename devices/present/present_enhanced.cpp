// The Enhanced 3D frame drawing: slots, the texture cache, and the draw list of one frame.
#include "devices/present/present_enhanced.h"

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <vector>

#include "devices/present/present_internal.h"
#include "enhance/render3d/blend_fit.h"
#include "enhance/render3d/capture.h"
#include "host/config/host_switches.h"
#include "host/runtime/guest_memory.h"
#include "host/runtime/log.h"

namespace {

constexpr uint32_t kSlots = 3;
constexpr uint32_t kHashSize = 8192;
// New nodes are refused once the valid count is above this, so about half of the 8192 places stay
// empty and probes stay short.
constexpr uint32_t kCacheValidLimit = 4096;
// Both ages count uploaded frames, not drawn ones: redrawing an old slot does not age its
// textures.
constexpr uint32_t kSweepEvery = 300;
constexpr uint32_t kKeepFrames = 900;

// One state of the pixels at a guest address. When the guest changes them, the node loses `valid`
// and its place in the table but stays in the list, because a slot uploaded earlier may still
// point to it. cache_sweep frees it by age.
struct CacheNode {
  uint32_t address;
  uint32_t hash;
  uint32_t last_used;
  uint16_t width, height;
  uint8_t* copy;
  GpuTexture* view;  // made by the main thread on first draw
  bool view_failed;
  bool valid;
  CacheNode* next;
};

// Everything one frame needs, copied out of the capture, so that the main thread can draw from one
// slot while the guest thread fills another. nodes[i] belongs to prims[i] and is null where no
// cached texture is used; the nodes themselves belong to the cache.
struct EnhancedSlot {
  uint8_t* image_a;
  uint8_t* image_b;
  uint8_t* image_c;
  uint8_t* store;
  int32_t store_used;
  CapturePrimitive* prims;
  CacheNode** nodes;
  int32_t count;
  int32_t capacity;
  int32_t width, height;
  int32_t crop_left, crop_width;
  uint8_t shade_tables[kCaptureShadeTables][256];
  int32_t shade_count;
  bool blend;
  BlendColour blend_colours[256];
};

// One draw call: a run of g_vertices and its clip rectangle in frame pixels, not window pixels.
struct DrawEntry {
  uint32_t first, count;
  GpuPixelShader shader;
  GpuTexture* texture;
  int16_t left, top, right, bottom;
};

std::mutex g_frame_lock;  // the three slot numbers
// The newest finished slot not yet taken, the slot being drawn, and the slot to draw again when
// nothing newer has come; -1 means none.
int32_t g_latest = -1, g_drawing = -1, g_last_drawn = -1;
EnhancedSlot g_slots[kSlots];

std::mutex g_texture_lock;  // the cache's table, list, valid count and frame number
CacheNode* g_table[kHashSize];
CacheNode* g_list = nullptr;
uint32_t g_valid = 0;
uint32_t g_frame_number = 0;
uint32_t g_last_sweep = 0;

// The blend colours' last build (guest thread only).
uint32_t g_blend_address = 0;
uint8_t g_blend_palette[768];
bool g_blend_built = false;
BlendColour g_blend_colours[256];

// Main thread only.
PresentTexture g_image_a, g_image_b, g_image_c, g_store;
GpuVertex* g_vertices = nullptr;
DrawEntry* g_entries = nullptr;
uint32_t g_vertex_count = 0, g_entry_count = 0;

unsigned long g_frames_drawn = 0, g_prims_drawn = 0, g_textures_made = 0;

// Keeps the top 32 - 19 = 13 bits of the product, which is 0..8191. The shift must change together
// with kHashSize.
uint32_t hash_index(uint32_t address) { return (address * 0x9E3779B1u) >> 19; }

// Samples one 32-bit word in every 32 bytes: a 64 x 64 texture has 4096 bytes and takes 128 reads.
// Equal hashes therefore mean equal samples, not a full comparison. A texture under four bytes is
// hashed by its size alone.
uint32_t content_hash(uint32_t address, uint32_t w, uint32_t h) {
  uint32_t hash = h ^ (w * 0x9E3779B1u);
  uint32_t size = w * h;
  if (size >= 4) {
    for (uint32_t at = 0; at <= size - 4; at += 32) {
      hash = ((hash << 5 | hash >> 27) ^ guest_r32(address + at)) * 0x9E3779B1u;
    }
  }
  return hash;
}

// The caller holds the texture lock, since this changes the list and the counts. The pixels are
// copied now because the main thread uploads them later, when the guest may have changed them.
// `view` stays null from calloc. On failure nothing is linked or counted.
CacheNode* node_make(uint32_t address, uint32_t w, uint32_t h, uint32_t hash) {
  auto* n = static_cast<CacheNode*>(std::calloc(1, sizeof(CacheNode)));
  if (!n) return nullptr;
  n->copy = static_cast<uint8_t*>(std::malloc(static_cast<size_t>(w) * h));
  if (!n->copy) {
    std::free(n);
    return nullptr;
  }
  std::memcpy(n->copy, guest_ptr(address), static_cast<size_t>(w) * h);
  n->address = address;
  n->width = static_cast<uint16_t>(w);
  n->height = static_cast<uint16_t>(h);
  n->hash = hash;
  n->last_used = g_frame_number;
  n->valid = true;
  n->next = g_list;
  g_list = n;
  ++g_valid;
  ++g_textures_made;
  return n;
}

// Releases a GPU texture too, so it belongs on the main thread unless `view` has been cleared
// first.
void node_free(CacheNode* n) {
  if (n->view) present_gpu().texture_release(n->view);
  std::free(n->copy);
  std::free(n);
}

// Under the texture lock.
CacheNode* cache_find(uint32_t address, uint32_t w, uint32_t h) {
  uint32_t i = hash_index(address);
  // Linear probing: other keys are stepped over, wrapping from 8191 to 0, until the key or an
  // empty place turns up.
  for (uint32_t probes = 0; probes < kHashSize; ++probes, i = (i + 1) % kHashSize) {
    CacheNode* n = g_table[i];
    if (!n) {
      if (g_valid > kCacheValidLimit) return nullptr;
      return g_table[i] = node_make(address, w, h, content_hash(address, w, h));
    }
    if (n->address != address || n->width != w || n->height != h) continue;
    // Already checked during this upload, so primitives that share a texture cost one content hash
    // between them.
    if (n->last_used == g_frame_number) return n;
    uint32_t hash = content_hash(address, w, h);
    if (hash == n->hash) {
      n->last_used = g_frame_number;
      return n;
    }
    // The guest has changed the pixels. The old node only leaves the table; freeing it here could
    // pull it from under a slot that still points to it.
    n->valid = false;
    --g_valid;
    g_table[i] = nullptr;
    if (g_valid > kCacheValidLimit) return nullptr;
    return g_table[i] = node_make(address, w, h, hash);
  }
  return nullptr;
}

// Expects the emptied table of cache_sweep: it takes the first free place and compares no keys.
void cache_put_back(CacheNode* n) {
  uint32_t i = hash_index(n->address);
  for (uint32_t probes = 0; probes < kHashSize; ++probes, i = (i + 1) % kHashSize) {
    if (!g_table[i]) {
      g_table[i] = n;
      ++g_valid;
      return;
    }
  }
}

// Main thread.
void cache_sweep() {
  std::lock_guard<std::mutex> hold(g_texture_lock);
  // The unsigned difference stays right when the frame number wraps round.
  if (g_frame_number - g_last_sweep < kSweepEvery) return;
  g_last_sweep = g_frame_number;
  // The table is rebuilt from the list, because simply removing old nodes would leave gaps that
  // cut probe chains short.
  std::memset(g_table, 0, sizeof g_table);
  g_valid = 0;
  // `link` is the pointer that leads to the current node, so the head of the list is unlinked like
  // any other node.
  CacheNode** link = &g_list;
  while (CacheNode* n = *link) {
    // Outdated nodes keep their time too, as slots may point to them, but only valid ones return
    // to the table. A node last used at frame 100 survives a sweep at 1000 and is freed by one at
    // 1001.
    if (g_frame_number - n->last_used <= kKeepFrames) {
      if (n->valid) cache_put_back(n);
      link = &n->next;
    } else {
      *link = n->next;
      node_free(n);
    }
  }
}

bool slot_buffers(EnhancedSlot& s) {
  // image_a stands for all four buffers: they are allocated together, and a partial failure frees
  // and clears them all.
  if (s.image_a) return true;
  s.image_a = static_cast<uint8_t*>(std::malloc(kEnhancedMaxPixels));
  s.image_b = static_cast<uint8_t*>(std::malloc(kEnhancedMaxPixels));
  s.image_c = static_cast<uint8_t*>(std::malloc(kEnhancedMaxPixels));
  // Uploads take whole rows and can read past the pool's last byte; zeroed memory gives those
  // bytes a defined value.
  s.store = static_cast<uint8_t*>(std::calloc(kEnhancedStoreBytes + kEnhancedStoreSpare, 1));
  if (s.image_a && s.image_b && s.image_c && s.store) return true;
  std::free(s.image_a);
  std::free(s.image_b);
  std::free(s.image_c);
  std::free(s.store);
  s.image_a = s.image_b = s.image_c = s.store = nullptr;
  return false;
}

void slot_free(EnhancedSlot& s) {
  std::free(s.image_a);
  std::free(s.image_b);
  std::free(s.image_c);
  std::free(s.store);
  std::free(s.prims);
  std::free(s.nodes);
  // Also returns the capacity to 0, so the next upload allocates the arrays again. The cache nodes
  // are not freed here.
  s = EnhancedSlot{};
}

// ---- the draw list ----

GpuVertex vertex(float x, float y, float u, float v, float p0, float p1, float p2, float p3) {
  return GpuVertex{x, y, u, v, {p0, p1, p2, p3}};
}

// Room for a primitive's vertices and a draw entry, leaving the overlay's.
bool room(uint32_t vertices) {
  return (g_vertex_count + vertices) * sizeof(GpuVertex) <= kEnhancedPrimitiveBytesLimit &&
         g_entry_count + 1 < kEnhancedDrawEntries;
}

// Called after the vertices are written: the count is whatever was added since `first`.
void entry_add(uint32_t first, GpuPixelShader shader, GpuTexture* texture, int16_t l, int16_t t, int16_t r, int16_t b) {
  g_entries[g_entry_count++] = DrawEntry{first, g_vertex_count - first, shader, texture, l, t, r, b};
}

// Two triangles over the rectangle, with u running from 0 to 1 and v from v0 to v1. The weight in
// p[1] is 1, so nothing is scaled for perspective.
void rectangle(float x0, float y0, float x1, float y1, float v0, float v1, float p2) {
  const float cx[6] = {0, 1, 1, 0, 1, 0};
  const float cy[6] = {0, 0, 1, 0, 1, 1};
  for (int i = 0; i < 6; ++i) {
    g_vertices[g_vertex_count++] = vertex(x0 + (x1 - x0) * cx[i], y0 + (y1 - y0) * cy[i], cx[i], v0 + (v1 - v0) * cy[i],
                                          0, 1, p2, 0);
  }
}

// Moves every vertex of a polygon half a pixel outwards along its edges' normals.
void half_pixel_expand(GpuVertex* v, uint32_t n) {
  float area = 0;
  for (uint32_t k = 0; k < n; ++k) {
    const GpuVertex& a = v[k];
    const GpuVertex& b = v[(k + 1) % n];
    area += a.x * b.y - a.y * b.x;
  }
  // Twice the signed area. A polygon this flat has no usable outside and is left alone; the
  // negated test also catches NaN.
  if (!(std::fabs(area) >= 0.001f)) return;
  // Either winding is accepted: the sign turns the normals outwards.
  float s = area > 0 ? 1.0f : -1.0f;
  // The moves are worked out from the old corners, since each corner is also a neighbour of
  // others.
  float px[4], py[4];
  for (uint32_t k = 0; k < n; ++k) px[k] = v[k].x, py[k] = v[k].y;
  for (uint32_t k = 0; k < n; ++k) {
    uint32_t prev = (k + n - 1) % n, next = (k + 1) % n;
    float dx1 = px[k] - px[prev], dy1 = py[k] - py[prev];
    float dx2 = px[next] - px[k], dy2 = py[next] - py[k];
    float l1 = std::sqrt(dx1 * dx1 + dy1 * dy1), l2 = std::sqrt(dx2 * dx2 + dy2 * dy2);
    if (l1 < 0.0001f || l2 < 0.0001f) continue;
    float nx = s * dy1 / l1, ny = -s * dx1 / l1;
    float mx = s * dy2 / l2, my = -s * dx2 / l2;
    float dot = 1.0f + nx * mx + ny * my;
    // Moving by f * (n + m) pushes both edges out by half a pixel. At a right angle the dot
    // product of the normals is 0, so f is 0.5 and a square's corner (1, 0) goes to (1.5, -0.5).
    // For sharp corners f stops at 2, which limits the move to about 1.41 pixels.
    float f = dot > 0.25f ? 0.5f / dot : 2.0f;
    v[k].x = px[k] + f * (nx + mx);
    v[k].y = py[k] + f * (ny + my);
  }
}

// The game's quad rasterizer reads each pixel's texel at the pixel's top-left corner, spreading a
// row's texture over the row's pixels from its first to one past its last; the expanded polygon
// carries that spread, and the GPU samples at pixel centres. Moves the texture (u, v and the
// perspective weight, affine over the screen in each corner's triangle) by a half pixel less 1/64
// up and left, so a centre reads what the corner read; the 1/64 keeps a vertex pixel's own texel
// from rounding across the texel edge it lies on.
void corner_sampling(GpuVertex* v, uint32_t n) {
  constexpr float kShift = 0.5f - 1.0f / 64.0f;
  float du[4] = {}, dv[4] = {}, dw[4] = {};
  // Each corner uses the triangle it forms with its two neighbours, so the four corners of a quad
  // may get different slopes.
  for (uint32_t k = 0; k < n; ++k) {
    const GpuVertex& a = v[(k + n - 1) % n];
    const GpuVertex& b = v[k];
    const GpuVertex& c = v[(k + 1) % n];
    float ax = a.x - b.x, ay = a.y - b.y, cx = c.x - b.x, cy = c.y - b.y;
    float det = ax * cy - ay * cx;
    // A corner on a nearly straight line gives no slope and keeps its texture position.
    if (!(std::fabs(det) >= 0.001f)) continue;
    // The attribute's change over one pixel right plus one pixel down.
    auto step = [&](float fa, float fb, float fc) {
      float ga = fa - fb, gc = fc - fb;
      float gx = (ga * cy - gc * ay) / det, gy = (gc * ax - ga * cx) / det;
      return gx + gy;
    };
    du[k] = step(a.u, b.u, c.u);
    dv[k] = step(a.v, b.v, c.v);
    dw[k] = step(a.p[1], b.p[1], c.p[1]);
  }
  // A second pass, because the slopes above must all come from unshifted values. Where u grows by
  // 1/64 per pixel to the right and not at all downwards, it moves back by 0.484375 / 64.
  for (uint32_t k = 0; k < n; ++k) {
    v[k].u -= kShift * du[k];
    v[k].v -= kShift * dv[k];
    v[k].p[1] -= kShift * dw[k];
  }
}

// The game maps a triangle's texture affinely by the triangle's own corners, so the half-pixel
// expansion must not stretch it: gives each moved corner of a triangle the texture coordinates the
// unmoved triangle's mapping has there.
void triangle_keeps_its_mapping(const GpuVertex* before, GpuVertex* v) {
  const float ax = before[1].x - before[0].x, ay = before[1].y - before[0].y;
  const float bx = before[2].x - before[0].x, by = before[2].y - before[0].y;
  const float det = ax * by - ay * bx;
  // A triangle without area has no mapping to extend, so its coordinates stay as they are.
  if (!(std::fabs(det) >= 0.001f)) return;
  // Solves the two edge equations for the value's change per pixel across and per pixel down.
  auto gradient = [&](float f0, float f1, float f2, float& gx, float& gy) {
    const float fa = f1 - f0, fb = f2 - f0;
    gx = (fa * by - fb * ay) / det;
    gy = (fb * ax - fa * bx) / det;
  };
  float ux, uy, vx, vy;
  gradient(before[0].u, before[1].u, before[2].u, ux, uy);
  gradient(before[0].v, before[1].v, before[2].v, vx, vy);
  // With u growing by 0.1 per pixel to the right, a corner moved 0.5 pixels right gets u + 0.05.
  for (uint32_t k = 0; k < 3; ++k) {
    const float dx = v[k].x - before[k].x, dy = v[k].y - before[k].y;
    v[k].u = before[k].u + ux * dx + uy * dy;
    v[k].v = before[k].v + vx * dx + vy * dy;
  }
}

// Makes the GPU texture from the node's own copy on first use. A failure is remembered, so it is
// not tried again on each frame; present_enhanced_forget_textures clears that mark.
GpuTexture* node_view(CacheNode* n) {
  if (n->view || n->view_failed) return n->view;
  const PresentGpu& gpu = present_gpu();
  n->view = gpu.texture_create(n->width, n->height, kGpuFormatR8, true);
  if (n->view && !gpu.texture_upload(n->view, n->copy, n->width, n->height, n->width, 1)) {
    gpu.texture_release(n->view);
    n->view = nullptr;
  }
  if (!n->view) n->view_failed = true;
  return n->view;
}

bool same_clip(const CapturePrimitive& a, const CapturePrimitive& b) {
  return a.clip_left == b.clip_left && a.clip_top == b.clip_top && a.clip_right == b.clip_right &&
         a.clip_bottom == b.clip_bottom;
}

// Turns a slot into vertices and draw entries in painting order: image_a as the background, the
// primitives as captured, then image_c on top. Only neighbours are merged into one entry, so the
// order of overlapping primitives is kept.
void build_lists(const EnhancedSlot& s, const float shade[8][4]) {
  g_vertex_count = g_entry_count = 0;
  const float w = static_cast<float>(s.width), h = static_cast<float>(s.height);
  rectangle(0, 0, w, h, 0, 1, 0);
  entry_add(0, kGpuPsTex, g_image_a.texture, 0, 0, 32767, 32767);
  int32_t i = 0;
  while (i < s.count && g_vertex_count * sizeof(GpuVertex) < kEnhancedPrimitiveBytesLimit) {
    const CapturePrimitive& p = s.prims[i];
    // Blended primitives need the slot's blend colours and are left out when the frame came
    // without a blend table.
    if (p.kind > kCaptureBlended || (p.kind == kCaptureBlended && !s.blend)) {
      ++i;
      continue;
    }
    if (p.kind == kCapturePixels) {
      // For this kind `texels` is a byte offset into the store, not a guest address: at width 640,
      // offset 6400 is row 10. The band covers the full width, starts at clip_top, and its v is
      // divided by the store texture's 4096 rows.
      uint32_t r = p.texels / static_cast<uint32_t>(s.width);
      float b = p.tex_height, t = p.clip_top;
      if (!room(6)) break;
      uint32_t first = g_vertex_count;
      rectangle(0, t, w, t + b, r / 4096.0f, (r + b) / 4096.0f, b / 4096.0f);
      entry_add(first, kGpuPsMask, g_store.texture, 0, 0, 32767, 32767);
      ++i;
      continue;
    }
    GpuTexture* view = nullptr;
    if (p.kind != kCaptureShaded) {
      view = s.nodes[i] ? node_view(s.nodes[i]) : nullptr;
      if (!view) {
        ++i;
        continue;
      }
    }
    // The run grows while kind, clip and texture node stay the same, so that one draw call covers
    // it.
    int32_t end = i + 1;
    while (end < s.count && s.prims[end].kind == p.kind && same_clip(s.prims[end], p) &&
           (p.kind == kCaptureShaded || s.nodes[end] == s.nodes[i])) {
      ++end;
    }
    uint32_t first = g_vertex_count;
    for (int32_t k = i; k < end; ++k) {
      const CapturePrimitive& q = s.prims[k];
      uint32_t n = q.vertex_count == 4 ? 4 : 3;
      uint32_t out = n == 4 ? 6 : 3;
      // Out of room: the run ends before this primitive, and what was added so far still gets its
      // entry.
      if (!room(out)) {
        end = k;
        break;
      }
      // Texture coordinates arrive in texels and are scaled to 0..1. Shaded primitives have no
      // texture size to divide by.
      float su = q.kind == kCaptureShaded ? 0.0f : 1.0f / q.tex_width;
      float sv = q.kind == kCaptureShaded ? 0.0f : 1.0f / q.tex_height;
      float weights[4] = {1, 1, 1, 1};
      if (q.kind == kCaptureTextured) enh_quad_factors(q, weights);
      GpuVertex v[4];
      for (uint32_t j = 0; j < n; ++j) {
        const CaptureVertex& c = q.vertices[j];
        if (q.kind == kCaptureShaded) {
          // The mask keeps the index inside the eight colours.
          const float* colour = shade[q.shade_slot & 7];
          v[j] = vertex(c.x, c.y, 0, 0, colour[0], colour[1], colour[2], colour[3]);
        } else {
          // u and v are stored multiplied by the corner's weight, with the weight beside them in
          // p[1], the usual form for perspective-correct interpolation.
          v[j] = vertex(c.x, c.y, c.u * su * weights[j], c.v * sv * weights[j], q.variant, weights[j], 0, 0);
        }
      }
      if (q.kind == kCaptureTextured) {
        // Taken before the expansion, since the triangle's mapping must come from its unmoved
        // corners.
        const GpuVertex before[3] = {v[0], v[1], v[2]};
        half_pixel_expand(v, n);
        if (n == 4) corner_sampling(v, n);
        else triangle_keeps_its_mapping(before, v);
      }
      // A quad is split along the diagonal from corner 0 to corner 2.
      const uint32_t order3[3] = {0, 1, 2}, order4[6] = {0, 1, 2, 0, 2, 3};
      const uint32_t* order = n == 4 ? order4 : order3;
      for (uint32_t j = 0; j < out; ++j) g_vertices[g_vertex_count++] = v[order[j]];
    }
    if (g_vertex_count > first) {
      GpuPixelShader shader = p.kind == kCaptureTextured ? kGpuPsTex : (p.kind == kCaptureShaded ? kGpuPsShade : kGpuPsBlend);
      entry_add(first, shader, view, p.clip_left, p.clip_top, p.clip_right, p.clip_bottom);
    }
    // Not even the run's first primitive fitted; going on would repeat it for ever.
    if (end == i) break;
    i = end;
  }
  uint32_t first = g_vertex_count;  // the primitives left room for it
  rectangle(0, 0, w, h, 0, 1, 0);
  entry_add(first, kGpuPsOver, g_image_c.texture, 0, 0, 32767, 32767);
}

bool g_missing_logged = false;

}  // namespace

bool present_enhanced_ready() {
  if (!present_state().ready) return false;
  const PresentGpu& gpu = present_gpu();
  // A GPU layer that offers no such query counts as ready.
  if (!gpu.pixel_shader_ready) return true;
  for (GpuPixelShader s : {kGpuPsTex, kGpuPsShade, kGpuPsMask, kGpuPsBlend, kGpuPsOver}) {
    if (gpu.pixel_shader_ready(s)) continue;
    // Logged once, however often readiness is asked, until present_enhanced_reset.
    if (!g_missing_logged) {
      g_missing_logged = true;
      host_log("GPU renderer: shader %s could not be built; Enhanced 3D stays off", kGpuPixelShaderNames[s]);
    }
    return false;
  }
  return true;
}

// Copies a captured frame into a free slot and announces it at the very end. Where it returns
// false, g_latest is unchanged, so a frame that was waiting is still the one to be drawn.
bool present_enhanced_upload(const CaptureFrame* frame, const uint8_t* palette) {
  if (!frame || !present_state().ready || !host_options().enhanced || !frame->frame_copy || !palette) return false;
  // Multiplied in 64 bits, so a large pitch and height cannot overflow before the limit is
  // checked.
  int64_t pixels = static_cast<int64_t>(frame->pitch) * frame->height;
  if (frame->pitch <= 0 || frame->height <= 0 || pixels > kEnhancedMaxPixels || frame->pool_used < 0 ||
      static_cast<uint32_t>(frame->pool_used) > kEnhancedStoreBytes) {
    return false;
  }
  // The store's texture has 4096 rows of the frame's width: a pool that needs more is refused.
  int64_t store_rows = (static_cast<int64_t>(frame->pool_used) + frame->pitch - 1) / frame->pitch;
  if (store_rows > kEnhancedStoreRows) return false;
  int32_t chosen = -1;
  {
    std::lock_guard<std::mutex> hold(g_frame_lock);
    for (int32_t i = 0; i < static_cast<int32_t>(kSlots) && chosen < 0; ++i) {
      // At most two of the three slots are ruled out, so one is found without waiting for the main
      // thread.
      if (i != g_latest && i != g_drawing) chosen = i;
    }
  }
  EnhancedSlot& s = g_slots[chosen];
  if (!slot_buffers(s)) return false;
  if (frame->prim_count > s.capacity) {
    std::free(s.prims);
    std::free(s.nodes);
    // The spare 512 save a new allocation at each small growth: 1000 primitives make room for
    // 1512. The old contents are about to be overwritten and need no copying.
    int32_t capacity = frame->prim_count + 512;
    s.prims = static_cast<CapturePrimitive*>(std::malloc(sizeof(CapturePrimitive) * static_cast<size_t>(capacity)));
    s.nodes = static_cast<CacheNode**>(std::malloc(sizeof(CacheNode*) * static_cast<size_t>(capacity)));
    if (!s.prims || !s.nodes) {
      std::free(s.prims);
      std::free(s.nodes);
      s.prims = nullptr;
      s.nodes = nullptr;
      // With capacity 0, the next frame that has primitives allocates again instead of using null
      // arrays.
      s.capacity = 0;
      return false;
    }
    s.capacity = capacity;
  }
  if (frame->prim_count > 0) {
    std::memcpy(s.prims, frame->prims, sizeof(CapturePrimitive) * static_cast<size_t>(frame->prim_count));
  }
  {
    std::lock_guard<std::mutex> hold(g_texture_lock);
    // A new number makes cache_find compare each texture with guest memory again, once for this
    // upload.
    ++g_frame_number;
    for (int32_t i = 0; i < frame->prim_count; ++i) {
      CapturePrimitive& p = s.prims[i];
      s.nodes[i] = nullptr;
      if (p.kind != kCaptureTextured && p.kind != kCaptureBlended) continue;
      uint64_t size = static_cast<uint64_t>(p.tex_width) * p.tex_height;
      // The whole texture must lie inside guest memory before the cache reads it; the 64-bit sum
      // cannot wrap.
      if (p.texels != 0 && size != 0 && p.texels + size <= kGuestMemorySize) {
        s.nodes[i] = cache_find(p.texels, p.tex_width, p.tex_height);
      }
      // Without a cached texture the slot's copy of the primitive is marked, leaving the capture
      // itself unchanged.
      if (!s.nodes[i]) p.kind = kCaptureSkipped;
    }
  }
  size_t n = static_cast<size_t>(pixels);
  // image_a becomes the background and image_c the final overlay, whose shader also gets image_b.
  std::memcpy(s.image_a, frame->snapshot, n);
  std::memcpy(s.image_b, frame->reference, n);
  std::memcpy(s.image_c, frame->frame_copy, n);
  if (frame->pool_used > 0) std::memcpy(s.store, frame->pool, static_cast<size_t>(frame->pool_used));
  int32_t shades = frame->shade_count < 0 ? 0 : (frame->shade_count > kCaptureShadeTables ? kCaptureShadeTables : frame->shade_count);
  std::memcpy(s.shade_tables, frame->shade_tables, static_cast<size_t>(shades) * 256);
  s.shade_count = shades;
  if (frame->blend_table != 0) {
    s.blend = true;
    // The fit is kept while the table's address and all 768 palette bytes stay the same, and each
    // slot gets its own copy of the result.
    if (!g_blend_built || g_blend_address != frame->blend_table || std::memcmp(g_blend_palette, palette, 768) != 0) {
      enh_blend_table_fit(frame->blend_table, palette, g_blend_colours);
      g_blend_address = frame->blend_table;
      std::memcpy(g_blend_palette, palette, 768);
      g_blend_built = true;
    }
    std::memcpy(s.blend_colours, g_blend_colours, sizeof s.blend_colours);
  } else {
    s.blend = false;
  }
  s.count = frame->prim_count;
  s.store_used = frame->pool_used;
  s.width = frame->pitch;
  s.height = frame->height;
  s.crop_left = frame->present_x_offset;
  s.crop_width = frame->view_width;
  // A crop that does not lie inside the frame is replaced by the full width.
  if (s.crop_width <= 0 || s.crop_left < 0 || s.crop_left + s.crop_width > s.width) {
    s.crop_left = 0;
    s.crop_width = s.width;
  }
  if (s.crop_width == s.width) s.crop_left = 0;
  // Announced last and under the lock, so the main thread cannot take a half-filled slot. An
  // earlier frame that was not yet drawn is passed over.
  std::lock_guard<std::mutex> hold(g_frame_lock);
  g_latest = chosen;
  return true;
}

bool present_enhanced_frame(const uint8_t* palette) {
  if (!present_restart_check()) return false;
  int32_t taken;
  {
    std::lock_guard<std::mutex> hold(g_frame_lock);
    // With no new frame the last one is drawn again, for instance with another palette.
    taken = g_latest >= 0 ? g_latest : g_last_drawn;
    if (taken < 0) return false;
    // Marks the slot as in use, which keeps uploads away from it until the end of this call.
    g_drawing = g_last_drawn = taken;
    g_latest = -1;
  }
  EnhancedSlot& s = g_slots[taken];
  Presenter& ps = present_state();
  const PresentGpu& gpu = present_gpu();
  ps.frame_rows = 480;
  if (!g_vertices) {
    g_vertices = static_cast<GpuVertex*>(std::malloc(kEnhancedVertexBytes));
    g_entries = static_cast<DrawEntry*>(std::malloc(sizeof(DrawEntry) * kEnhancedDrawEntries));
    if (!g_vertices || !g_entries) {
      std::free(g_vertices);
      std::free(g_entries);
      g_vertices = nullptr;
      g_entries = nullptr;
      return false;
    }
  }
  uint32_t w = static_cast<uint32_t>(s.width), h = static_cast<uint32_t>(s.height);
  // The store's texture has a fixed number of rows, whatever the pool holds, because build_lists
  // divides by 4096.
  if (!present_texture_ensure(&g_image_a, w, h, kGpuFormatR8) || !present_texture_ensure(&g_image_b, w, h, kGpuFormatR8) ||
      !present_texture_ensure(&g_image_c, w, h, kGpuFormatR8) ||
      !present_texture_ensure(&g_store, w, kEnhancedStoreRows, kGpuFormatR8)) {
    return false;
  }
  // Runs before build_lists, so no draw entry of this call can hold a texture that the sweep
  // releases.
  cache_sweep();
  present_texture_upload(&g_image_a, s.image_a, w, h, w, 1);
  present_texture_upload(&g_image_b, s.image_b, w, h, w, 1);
  present_texture_upload(&g_image_c, s.image_c, w, h, w, 1);
  if (s.store_used > 0) {
    // Whole rows inside the store's buffer only.
    uint32_t rows = (static_cast<uint32_t>(s.store_used) + w - 1) / w;
    // Rounding up can ask for a row that is only partly inside the buffer; such a row is not
    // uploaded.
    uint32_t inside = (kEnhancedStoreBytes + kEnhancedStoreSpare) / w;
    if (rows > inside) rows = inside;
    present_texture_upload(&g_store, s.store, w, rows, w, 1);
  }
  // The palette's three-byte entries are turned round and made opaque. Without a palette the
  // texture keeps its earlier colours.
  if (palette) {
    uint8_t bgra[256 * 4];
    for (uint32_t i = 0; i < 256; ++i) {
      bgra[4 * i] = palette[3 * i + 2];
      bgra[4 * i + 1] = palette[3 * i + 1];
      bgra[4 * i + 2] = palette[3 * i];
      bgra[4 * i + 3] = 0xFF;
    }
    present_texture_upload(&ps.palette, bgra, 256, 1, sizeof bgra, 4);
  }
  if (s.blend) {
    uint8_t bgra[256 * 4];
    for (uint32_t i = 0; i < 256; ++i) std::memcpy(bgra + 4 * i, &s.blend_colours[i], 4);
    present_texture_upload(&ps.blend_palette, bgra, 256, 1, sizeof bgra, 4);
  }
  float shade[8][4] = {};
  for (int32_t k = 0; k < 8; ++k) {
    // Slots without a shade table, or all of them without a palette, get an all-zero colour.
    BlendColour c = (k < s.shade_count && palette) ? enh_shade_fit(s.shade_tables[k], palette) : 0;
    // The top byte comes first: 0x80 there gives 128 / 255, about 0.5.
    shade[k][0] = static_cast<float>(c >> 24 & 0xFF) / 255.0f;
    shade[k][1] = static_cast<float>(c >> 16 & 0xFF) / 255.0f;
    shade[k][2] = static_cast<float>(c >> 8 & 0xFF) / 255.0f;
    shade[k][3] = static_cast<float>(c & 0xFF) / 255.0f;
  }
  build_lists(s, shade);
  present_target_begin(2.0f / static_cast<float>(s.crop_width), 2.0f / static_cast<float>(s.height), 0, 0, s.crop_width,
                       s.height, static_cast<float>(s.crop_left));
  const GpuRect pic = ps.picture;
  for (uint32_t e = 0; e < g_entry_count; ++e) {
    const DrawEntry& d = g_entries[e];
    int64_t left = d.left, top = d.top < 1 ? 0 : d.top, right = d.right, bottom = d.bottom;
    // The clip is cut to the visible part of the frame, which also brings the 32767 of the
    // full-screen entries down to its real edges.
    left = left > s.crop_left ? left : s.crop_left;
    right = right < s.crop_left + s.crop_width ? right : s.crop_left + s.crop_width;
    bottom = bottom < s.height ? bottom : s.height;
    if (left >= right || top >= bottom || d.count == 0) continue;
    // From frame pixels to window pixels: with a crop of 640 at 0 and a picture 1920 wide at 0,
    // left = 100 gives 300. Both edges round the same way, so clips that touch in the frame also
    // touch in the window.
    int64_t x0 = pic.x + (left - s.crop_left) * pic.width / s.crop_width;
    int64_t x1 = pic.x + (right - s.crop_left) * pic.width / s.crop_width;
    int64_t y0 = pic.y + top * pic.height / s.height;
    int64_t y1 = pic.y + bottom * pic.height / s.height;
    gpu.set_scissor(GpuRect{static_cast<int32_t>(x0), static_cast<int32_t>(y0), static_cast<int32_t>(x1 - x0),
                            static_cast<int32_t>(y1 - y0)});
    // The second texture holds the colours, which for blended primitives are the fitted ones.
    GpuDraw draw{d.shader, {d.texture, d.shader == kGpuPsBlend ? ps.blend_palette.texture : ps.palette.texture,
                            d.shader == kGpuPsOver ? g_image_b.texture : nullptr},
                 kGpuBlendPremultiplied, g_vertices + d.first, d.count};
    gpu.draw(draw);
  }
  // Opens the whole window again, so the notice is not cut to the last entry's clip.
  gpu.set_scissor(GpuRect{0, 0, ps.width, ps.height});
  present_notice_draw();
  ++g_frames_drawn;
  g_prims_drawn += static_cast<unsigned long>(s.count);
  std::lock_guard<std::mutex> hold(g_frame_lock);
  // Gives the slot back to the uploads now that its arrays are no longer read.
  g_drawing = -1;
  return true;
}

void present_enhanced_counts(unsigned long* frames, unsigned long* primitives, unsigned long* textures) {
  if (frames) *frames = g_frames_drawn;
  if (primitives) *primitives = g_prims_drawn;
  if (textures) *textures = g_textures_made;
}

// Drops the handles without releasing them, so the GPU textures must be given up elsewhere. The
// nodes keep their pixels, and node_view makes new textures from them on the next draw.
void present_enhanced_forget_textures() {
  g_image_a = g_image_b = g_image_c = g_store = PresentTexture{};
  std::lock_guard<std::mutex> hold(g_texture_lock);
  for (CacheNode* n = g_list; n; n = n->next) {
    n->view = nullptr;
    n->view_failed = false;
  }
}

void present_enhanced_reset() {
  {
    std::lock_guard<std::mutex> hold(g_texture_lock);
    while (CacheNode* n = g_list) {
      g_list = n->next;
      n->view = nullptr;  // the GPU's textures go with its release
      node_free(n);
    }
    std::memset(g_table, 0, sizeof g_table);
    g_valid = 0;
    g_frame_number = g_last_sweep = 0;
  }
  // The slots are freed without a lock, so no upload or draw may be under way.
  for (EnhancedSlot& s : g_slots) slot_free(s);
  {
    std::lock_guard<std::mutex> hold(g_frame_lock);
    g_latest = g_drawing = g_last_drawn = -1;
  }
  // Makes the next blended frame fit its colours afresh.
  g_blend_built = false;
  g_blend_address = 0;
  g_image_a = g_image_b = g_image_c = g_store = PresentTexture{};
  std::free(g_vertices);
  std::free(g_entries);
  g_vertices = nullptr;
  g_entries = nullptr;
  g_frames_drawn = g_prims_drawn = g_textures_made = 0;
  g_missing_logged = false;
}

uint32_t present_enhanced_cache_nodes() {
  std::lock_guard<std::mutex> hold(g_texture_lock);
  // Counts the nodes in the table; outdated ones still waiting in the list are not included.
  return g_valid;
}
