// Capture by draw kind: the arguments of the game's textured triangle and quadrilateral routines,
// its shading polygon and its translucent scaled image become records of the open frame; the
// corners of track quads leave notes of their unrounded projection, which the quadrilateral
// capture takes in place of the game's whole-pixel corners.
#include <cmath>
#include <cstdio>
#include <cstring>

#include "enhance/render3d/capture_state.h"
#include "game/lib/gfx/gfx_bitmap.h"
#include "game/lib/gfx/gfx_colour_tables.h"
#include "game/lib/gfx/gfx_context.h"
#include "game/lib/gfx/gfx_span.h"
#include "game/lib/r3d/r3d.h"
#include "host/config/host_switches.h"
#include "host/runtime/guest_memory.h"

namespace {


// Reads 16.16 fixed point: 0x00018000 becomes 1.5.
float fixed_to_float(int32_t v) { return static_cast<float>(v) * (1.0f / 65536.0f); }

bool capture_open() { return enh_in_force() && capture_state().depth > 0; }

// Asks the environment once and keeps the answer in cached. A non-null answer counts as on,
// whatever its text.
int32_t env_switch(int32_t& cached, const char* name) {
  if (cached < 0) cached = host_environment(name) != nullptr ? 1 : 0;
  return cached;
}

// Texture fields of a textured or blended record; false when the size is outside 1..4096.
bool texture_fields(CapturePrimitive& p, uint32_t image) {
  uint32_t w = guest_r16(image + 4);
  uint32_t h = guest_r16(image + 6);
  if (w < 1 || w > 4096 || h < 1 || h > 4096) return false;
  p.tex_width = static_cast<uint16_t>(w);
  p.tex_height = static_cast<uint16_t>(h);
  // Here texels is a guest address, just past the 16 bytes that hold the size; in a pixel block it
  // is an offset into the frame's pool.
  p.texels = image + 16;
  return true;
}

// The last step of the captures by draw kind. It moves the vertices to full-pitch columns,
// matching the clip that enh_capture_primitive_new has already shifted, and then counts the
// record, which joins the frame only at that point. The 1 tells the hook to skip the game's
// routine.
int32_t common_end(CapturePrimitive& p) {
  CaptureFrame& f = capture_state().current;
  float dx = static_cast<float>(f.x_offset);
  for (uint32_t k = 0; k < p.vertex_count; ++k) p.vertices[k].x += dx;
  enh_capture_probe(p);
  f.prim_count += 1;
  return 1;
}

void shade_log(const char* what, int32_t n, uint32_t points) {
  std::fprintf(stderr, "SHADE %s n=%d:", what, n);
  for (int32_t i = 0; i < n; ++i) {
    std::fprintf(stderr, " (%d,%d)", guest_rs32(points + 8 * i), guest_rs32(points + 8 * i + 4));
  }
  std::fprintf(stderr, "\n");
}

// Averages j * table[j] over j = 512 to 1023. For entries near K / j each product is near K, and
// the mean evens out their rounding. The result is kept until the table's address or its entry
// 1023, at byte 4 * 1023 = 4092, changes.
double focal_scale() {
  CaptureState& s = capture_state();
  uint32_t table = guest_r32(kProjTable);
  int32_t last = guest_rs32(table + 4092);
  if (table == s.scale_table && last == s.scale_entry_1023 && s.scale != 0.0) return s.scale;
  double sum = 0.0;
  for (uint32_t j = 512; j < 1024; ++j) sum += static_cast<double>(j) * guest_rs32(table + 4 * j);
  s.scale_table = table;
  s.scale_entry_1023 = last;
  s.scale = sum / 512.0;
  return s.scale;
}

}  // namespace

bool enh_capture_nplog_enabled() { return env_switch(capture_state().nplog_enabled, "KVR_NPLOG") == 1; }

CaptureProbeCounts& enh_capture_probe_counts() { return capture_state().probe; }

// Texture and screen points are pairs of 16.16 values, 8 bytes apart. A 0 leaves the drawing to
// the game's routine; a record refused for its texture size has not been counted, so the frame is
// unchanged by it.
int32_t enh_capture_tex_triangle(uint8_t variant, uint32_t image, uint32_t tex_points, uint32_t screen_points) {
  if (!capture_open()) return 0;
  CapturePrimitive* p = enh_capture_primitive_new();
  if (!p || !texture_fields(*p, image)) return 0;
  p->kind = kCaptureTextured;
  p->variant = variant;
  p->vertex_count = 3;
  for (uint32_t k = 0; k < 3; ++k) {
    CaptureVertex& v = p->vertices[k];
    v.u = fixed_to_float(guest_rs32(tex_points + 8 * k));
    v.v = fixed_to_float(guest_rs32(tex_points + 8 * k + 4));
    v.x = fixed_to_float(guest_rs32(screen_points + 8 * k));
    v.y = fixed_to_float(guest_rs32(screen_points + 8 * k + 4));
  }
  return common_end(*p);
}

int32_t enh_capture_tex_quad(uint8_t variant, uint32_t image, uint32_t tex_points, uint32_t screen_points) {
  if (!capture_open()) return 0;
  CapturePrimitive* p = enh_capture_primitive_new();
  if (!p || !texture_fields(*p, image)) return 0;
  p->kind = kCaptureTextured;
  p->variant = variant;
  p->vertex_count = 4;
  const CaptureState& s = capture_state();
  for (uint32_t k = 0; k < 4; ++k) {
    CaptureVertex& v = p->vertices[k];
    v.u = fixed_to_float(guest_rs32(tex_points + 8 * k));
    v.v = fixed_to_float(guest_rs32(tex_points + 8 * k + 4));
    int32_t sx = guest_rs32(screen_points + 8 * k);
    int32_t sy = guest_rs32(screen_points + 8 * k + 4);
    // These corners are whole pixels, unlike the triangle's fixed-point ones, so the half puts the
    // vertex at the pixel's centre.
    v.x = static_cast<float>(sx) + 0.5f;
    v.y = static_cast<float>(sy) + 0.5f;
    // Searches from the newest note back, so the latest of several corners on one pixel wins.
    // Before the ring is full the unsigned index wraps to unused places: count 1 and back 2 give
    // 0xFFFFFFFF % 32 = 31. Such a note is all zero and is passed over by the test on fx and fy.
    for (int32_t back = 1; back <= kCornerRing; ++back) {
      const CornerNote& n = s.corner_ring[static_cast<uint32_t>(s.corner_count - back) % kCornerRing];
      if (n.sx == sx && n.sy == sy && !(n.fx == 0.0f && n.fy == 0.0f)) {
        v.x = n.fx;
        v.y = n.fy;
        break;
      }
    }
  }
  return common_end(*p);
}

// Repeats the projection of one corner without rounding and notes it under the game's whole-pixel
// point, the key by which enh_capture_tex_quad finds it.
void enh_capture_track_corner(uint32_t view_point, uint32_t screen_point) {
  int32_t vx = guest_rs32(view_point);
  int32_t vy = guest_rs32(view_point + 4);
  int32_t z = guest_rs32(view_point + 8);
  if (!(z > 0 && z > guest_rs32(kProjectionNearLimit))) return;
  double p = focal_scale() / (static_cast<double>(z) * 65536.0);
  double fx = p * vx + guest_rs32(kProjCentreX);
  // View y runs upwards and screen y downwards, hence the subtraction: with p = 2, vy = 10 and a
  // centre of 240 the row is 220.
  double fy = guest_rs32(kProjCentreY) - p * vy;
  int32_t sx = guest_rs32(screen_point);
  int32_t sy = guest_rs32(screen_point + 4);
  // A result more than 2 pixels from the game's own point is not noted, and the quad then keeps
  // the whole-pixel corner. The negated form turns away a NaN too.
  if (!(std::fabs(fx - sx) <= 2.0 && std::fabs(fy - sy) <= 2.0)) return;
  CaptureState& s = capture_state();
  s.corner_ring[static_cast<uint32_t>(s.corner_count) % kCornerRing] = {sx, sy, static_cast<float>(fx) + 0.5f,
                                                                        static_cast<float>(fy) + 0.5f};
  s.corner_count += 1;
}

// Records a shaded triangle or quadrilateral together with the remap table in use. Other corner
// counts, and calls outside the scope, answer 0 and stay with the game's routine.
int32_t enh_capture_shade_polygon(int32_t n, uint32_t points) {
  if (!(n == 3 || n == 4) || !capture_open()) return 0;
  CaptureState& s = capture_state();
  bool log = env_switch(s.shadelog_enabled, "KVR_SHADELOG") == 1;
  int32_t min_x = 0, max_x = 0, min_y = 0, max_y = 0;
  for (int32_t i = 0; i < n; ++i) {
    int32_t x = guest_rs32(points + 8 * i);
    int32_t y = guest_rs32(points + 8 * i + 4);
    if (i == 0 || x < min_x) min_x = x;
    if (i == 0 || x > max_x) max_x = x;
    if (i == 0 || y < min_y) min_y = y;
    if (i == 0 || y > max_y) max_y = y;
  }
  int32_t clip_left = guest_rs32(kDrawContext + kBmpClipLeft);
  int32_t clip_top = guest_rs32(kDrawContext + kBmpClipTop);
  int32_t clip_right = guest_rs32(kDrawContext + kBmpClipRight);
  int32_t clip_bottom = guest_rs32(kDrawContext + kBmpClipBottom);
  // A polygon without height or outside the clip answers 1 with no record, so the hook skips the
  // routine as well. The wide types keep extreme corners from overflowing.
  if (static_cast<int64_t>(max_y) - min_y <= 0 || max_x < clip_left ||
      static_cast<int64_t>(min_x) >= static_cast<int64_t>(clip_right) - 1 || max_y < clip_top || min_y >= clip_bottom) {
    if (log) shade_log("skipped", n, points);
    return 1;
  }
  CapturePrimitive* p = enh_capture_primitive_new();
  if (!p) return 0;
  CaptureFrame& f = s.current;
  p->kind = kCaptureShaded;
  p->vertex_count = static_cast<uint8_t>(n);
  const uint8_t* table = guest_ptr(kRemapTable);
  int32_t slot = -1;
  // Equal tables share one slot in the frame. The slot added last is tried first, as a short cut
  // before the full search; a new table takes the next free slot, or the last one when none is
  // free.
  if (f.shade_count > 0 && std::memcmp(f.shade_tables[f.shade_count - 1], table, 256) == 0) slot = f.shade_count - 1;
  for (int32_t i = 0; slot < 0 && i < f.shade_count; ++i) {
    if (std::memcmp(f.shade_tables[i], table, 256) == 0) slot = i;
  }
  if (slot < 0) {
    if (f.shade_count <= kCaptureShadeTables - 1) {
      slot = f.shade_count++;
    } else {
      slot = kCaptureShadeTables - 1;
    }
    std::memcpy(f.shade_tables[slot], table, 256);
  }
  p->shade_slot = static_cast<uint8_t>(slot);
  bool far_out = false;
  for (int32_t i = 0; i < n; ++i) {
    CaptureVertex& v = p->vertices[i];
    v.x = static_cast<float>(guest_rs32(points + 8 * i)) + 0.5f;
    v.y = static_cast<float>(guest_rs32(points + 8 * i + 4)) + 0.5f;
    if (v.x < -2000.0f || v.x > 3000.0f || v.y < -2000.0f || v.y > 3000.0f) far_out = true;
  }
  if (log && far_out) shade_log("drawn", n, points);
  return common_end(*p);
}

// Records the image as a blended rectangle of two corner columns and two corner rows. A zero size,
// a blend table outside guest memory, a target deeper than 8 bits or an image of another format
// answers 0, and the hook then lets the game's routine draw.
int32_t enh_capture_scaled_image(int32_t w, int32_t h, uint32_t image, int32_t x, int32_t y) {
  if (w == 0 || h == 0 || !capture_open()) return 0;
  uint32_t blend = guest_r32(kSpanBlendTable);
  if (blend == 0 || static_cast<uint64_t>(blend) + 1024 > kGuestMemorySize) return 0;
  if (guest_r8(kDrawContext + kBmpBits) > 8) return 0;
  if (guest_r8(image) != guest_r8(kDrawContext + kBmpFormat)) return 0;
  CapturePrimitive* p = enh_capture_primitive_new();
  if (!p || !texture_fields(*p, image)) return 0;
  p->kind = kCaptureBlended;
  p->variant = 0;
  p->vertex_count = 4;
  float tw = static_cast<float>(p->tex_width);
  float th = static_cast<float>(p->tex_height);
  // A negative size mirrors the image but not its place: w = -20 at x = 100 still covers 100 to
  // 120, with u running from the texture width down to 0.
  float u_left = w > 0 ? 0.0f : tw, u_right = w > 0 ? tw : 0.0f;
  float v_top = h > 0 ? 0.0f : th, v_bottom = h > 0 ? th : 0.0f;
  float x0 = static_cast<float>(x), y0 = static_cast<float>(y);
  // Widened to 64 bits before the sign is turned, because the lowest 32-bit value has no positive
  // counterpart.
  float x1 = static_cast<float>(static_cast<int64_t>(x) + (w < 0 ? -static_cast<int64_t>(w) : w));
  float y1 = static_cast<float>(static_cast<int64_t>(y) + (h < 0 ? -static_cast<int64_t>(h) : h));
  p->vertices[0] = {x0, y0, u_left, v_top};
  p->vertices[1] = {x1, y0, u_right, v_top};
  p->vertices[2] = {x1, y1, u_right, v_bottom};
  p->vertices[3] = {x0, y1, u_left, v_bottom};
  capture_state().current.blend_table = blend;
  return common_end(*p);
}

// Sorts records for the log switch by shape, without changing them. The sum is twice the signed
// area: corners (0,0), (4,0), (4,3) give 12. Corners on one line give 0 and are counted as a dot,
// a flat row or a flat column by their extent; a slanting line adds to zero_area alone.
void enh_capture_probe(const CapturePrimitive& prim) {
  if (!enh_capture_nplog_enabled()) return;
  CaptureProbeCounts& c = capture_state().probe;
  uint32_t n = prim.vertex_count;
  if (n == 0) return;
  float min_x = prim.vertices[0].x, max_x = min_x, min_y = prim.vertices[0].y, max_y = min_y;
  float sum = 0.0f;
  for (uint32_t k = 0; k < n; ++k) {
    const CaptureVertex& a = prim.vertices[k];
    const CaptureVertex& b = prim.vertices[(k + 1) % n];
    min_x = std::fmin(min_x, a.x);
    max_x = std::fmax(max_x, a.x);
    min_y = std::fmin(min_y, a.y);
    max_y = std::fmax(max_y, a.y);
    sum += a.x * b.y - a.y * b.x;
  }
  if (sum != 0.0f) {  // a NaN counts as not 0
    if (min_x > 2000.0f || min_y > 600.0f || max_x < 0.0f || max_y < 0.0f) c.off_screen += 1;
    return;
  }
  c.zero_area += 1;
  float width = max_x - min_x, height = max_y - min_y;
  if (width < 1.0f && height < 1.0f) {
    c.dot += 1;
  } else if (height < 1.0f) {
    c.flat_row += 1;
  } else if (width < 1.0f) {
    c.flat_column += 1;
  }
}
