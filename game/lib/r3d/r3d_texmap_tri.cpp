// Textured triangles: an image mapped affinely onto a screen triangle, row by row from the top
// vertex down in two halves split at the middle vertex's row. The texture coordinates are carried
// down the left edge only; across a row they step by one gradient for the whole triangle, so the
// texel offsets of a row are computed once into the column-offset table and every span is drawn
// by a scaled span routine through it. No perspective and no sub-pixel correction: the edges and
// the texture coordinates start at the top vertex's values on the top vertex's row.
#include <cstdint>

#include "game/lib/r3d/r3d_texmap.h"
#include "game/lib/r3d/r3d_texmap_neighbours.h"
#include "host/runtime/guest_memory.h"
#include "host/runtime/routine.h"
#include "host/runtime/scheduler.h"

namespace {

uint32_t ttri_u32(int32_t v) { return static_cast<uint32_t>(v); }
int32_t ttri_add(int32_t a, int32_t b) { return static_cast<int32_t>(ttri_u32(a) + ttri_u32(b)); }
int32_t ttri_sub(int32_t a, int32_t b) { return static_cast<int32_t>(ttri_u32(a) - ttri_u32(b)); }
int32_t ttri_mul(int32_t a, int32_t b) { return static_cast<int32_t>(ttri_u32(a) * ttri_u32(b)); }
int32_t ttri_context_word(uint32_t field) { return guest_rs32(kDrawContext + field); }

// A signed 64-by-32-bit division truncated toward zero, as idiv does it; false where the
// processor would fault (a zero divisor or a quotient outside 32 bits).
bool divide(int64_t dividend, int32_t divisor, int32_t& quotient) {
  if (divisor == 0) return false;
  const int64_t q = dividend / divisor;
  if (q < INT32_MIN || q > INT32_MAX) return false;
  quotient = static_cast<int32_t>(q);
  return true;
}

// (a << 16) / d for a step per row; over a zero height the step stays the plain difference
// (that edge then has no rows to step over).
bool step_per_row(int32_t difference, int32_t height, int32_t& step) {
  if (height == 0) {
    step = difference;
    return true;
  }
  return divide(int64_t{difference} * 65536, height, step);
}

struct ttriVertex {
  int32_t x, y, u, v;
};

// The current left and right edge of the triangle.
struct Edges {
  int32_t xl, xr, u, v;            // 16.16
  int32_t left, right, du, dv;     // steps per row
};

class ttriTriangle {
 public:
  ttriTriangle(GuestCpuState& c, uint32_t entry, uint32_t span) : c_(c), entry_(entry), span_(span) {}

  void draw(uint32_t image, uint32_t texture_points, uint32_t screen_points) {
    call_args(c_, kBmpSpanSetSource, entry_, {image + kShapeHeaderBytes, kColumnOffsetTable});
    const uint32_t bits = guest_r8(kPixelFormatBits + (guest_r8(image + kShapeType) & 0x7Fu));
    shift_ = bits == 32 ? 2 : bits == 16 ? 1 : 0;
    pitch_ = guest_rs16(image + kShapeWidth);
    target_bits_ = guest_r8(kDrawContext + kBmpBits);
    const int8_t depth = static_cast<int8_t>(target_bits_);
    span_pixel_ = depth <= 8 ? 1 : depth <= 16 ? 2 : 4;
    pixel_base_ = image + kShapeHeaderBytes;
    clip_left_ = ttri_context_word(kBmpClipLeft);
    clip_top_ = ttri_context_word(kBmpClipTop);
    clip_right_ = ttri_context_word(kBmpClipRight);
    clip_bottom_ = ttri_context_word(kBmpClipBottom);
    row_table_ = guest_r32(kDrawContext + kBmpRowTable);

    ttriVertex p[3];
    for (uint32_t i = 0; i < 3; ++i) {
      p[i] = {guest_rs32(screen_points + 8 * i), guest_rs32(screen_points + 8 * i + 4),
              guest_rs32(texture_points + 8 * i), guest_rs32(texture_points + 8 * i + 4)};
    }
    uint32_t top = 0, bottom = 0;
    if (p[1].y > p[0].y) bottom = 1;
    if (p[1].y < p[top].y) top = 1;
    if (p[2].y > p[bottom].y) bottom = 2;
    if (p[2].y < p[top].y) top = 2;
    const ttriVertex& t = p[top];
    const ttriVertex& b = p[bottom];
    const int32_t dx_long = ttri_sub(b.x, t.x), dy_long = ttri_sub(b.y, t.y);
    if (dy_long < 0x10000) return;  // less than one pixel high (three equal y among them)
    const ttriVertex& m = p[3 - (top | bottom)];
    int32_t q = 0;
    if (!divide(int64_t{dx_long} * ttri_sub(m.y, t.y), dy_long, q)) return;
    const int32_t width = ttri_sub(m.x, ttri_add(t.x, q));
    const bool middle_left = width < 0;
    const uint32_t w = middle_left ? 0u - ttri_u32(width) : ttri_u32(width);
    if (w < 0x10000 || w >= 0x6000000) return;  // under one pixel or 1536 pixels and more wide

    int32_t ul = 0, vl = 0;
    if (!divide(int64_t{ttri_sub(t.u, b.u)} * ttri_sub(b.y, m.y), dy_long, ul)) return;
    if (!divide(int64_t{ttri_sub(t.v, b.v)} * ttri_sub(b.y, m.y), dy_long, vl)) return;
    ul = ttri_add(b.u, ul);
    vl = ttri_add(b.v, vl);
    if (!divide(int64_t{ttri_sub(m.u, ul)} * 65536, width, du_dx_)) return;
    if (!divide(int64_t{ttri_sub(m.v, vl)} * 65536, width, dv_dx_)) return;
    const uint32_t n = (w >> 16) + 1;
    call_args(c_, kRasterBuildTexelOffsets, entry_,
              {kColumnOffsetTable, 0x8000, 0x8000, ttri_u32(du_dx_), ttri_u32(dv_dx_), ttri_u32(pitch_), n});
    entries_ = 0;
    note_entries(2 * ((n + 1) / 2));

    // Upper half: both edges start at the top vertex.
    int32_t row = t.y >> 16;
    const int32_t middle_row = m.y >> 16, bottom_row = b.y >> 16;
    Edges e{t.x, t.x, t.u, t.v, 0, 0, 0, 0};
    const int32_t long_dy = ttri_sub(t.y, b.y), short_dy = ttri_sub(t.y, m.y);
    if (middle_left) {
      if (!step_per_row(ttri_sub(t.u, m.u), short_dy, e.du) || !step_per_row(ttri_sub(t.v, m.v), short_dy, e.dv)) return;
    } else {
      if (!step_per_row(ttri_sub(t.u, b.u), long_dy, e.du) || !step_per_row(ttri_sub(t.v, b.v), long_dy, e.dv)) return;
    }
    int32_t long_slope = 0;
    if (!divide(int64_t{dx_long} * 65536, dy_long, long_slope)) return;
    if (row < middle_row) {
      int32_t short_slope = 0;
      if (!divide(int64_t{ttri_sub(t.x, m.x)} * 65536, short_dy, short_slope)) return;
      e.left = middle_left ? short_slope : long_slope;
      e.right = middle_left ? long_slope : short_slope;
      rows(e, row, clip_bottom_ < middle_row ? clip_bottom_ : middle_row);
    }

    // Lower half: the edge from the middle to the bottom vertex takes the short side's place.
    if (row >= bottom_row) return;
    const int32_t lower_dy = ttri_sub(m.y, b.y);
    int32_t lower_slope = 0;
    if (!step_per_row(ttri_sub(m.x, b.x), lower_dy, lower_slope)) return;
    if (middle_left) {
      e.left = lower_slope;
      e.xl = m.x;
      e.u = m.u;
      e.v = m.v;
      if (!step_per_row(ttri_sub(m.u, b.u), lower_dy, e.du) || !step_per_row(ttri_sub(m.v, b.v), lower_dy, e.dv)) return;
      e.right = long_slope;
    } else {
      e.right = lower_slope;
      e.xr = m.x;
      e.left = long_slope;
    }
    rows(e, row, clip_bottom_ < bottom_row ? clip_bottom_ : bottom_row);
  }

 private:
  // Draws and steps the rows from `row` up to (not including) `end`; rows above the clip top are
  // stepped over in one go, as stepping them one by one would leave them.
  void rows(Edges& e, int32_t& row, int32_t end) {
    if (row < clip_top_ && row < end) {
      const int32_t skip = (clip_top_ < end ? clip_top_ : end) - row;
      e.xl = ttri_add(e.xl, ttri_mul(e.left, skip));
      e.xr = ttri_add(e.xr, ttri_mul(e.right, skip));
      e.u = ttri_add(e.u, ttri_mul(e.du, skip));
      e.v = ttri_add(e.v, ttri_mul(e.dv, skip));
      row += skip;
    }
    for (; row < end; ++row) {
      span(e, row);
      e.xl = ttri_add(e.xl, e.left);
      e.xr = ttri_add(e.xr, e.right);
      e.u = ttri_add(e.u, e.du);
      e.v = ttri_add(e.v, e.dv);
      guest_loop_tick();
    }
  }

  // One row's span, clipped at the left by starting further into the column-offset table.
  void span(const Edges& e, int32_t row) {
    const int32_t a = e.xl >> 16, b = e.xr >> 16;
    const int64_t cut = int64_t{clip_left_} - a > 0 ? int64_t{clip_left_} - a : 0;
    const int64_t end = b < clip_right_ ? b : clip_right_;
    const int64_t count = end - a - cut;
    if (count <= 0 || row < clip_top_) return;
    // The table covers every span of a triangle with its vertices on pixel centres; a wider row
    // (vertices with other fractions) gets the table continued, as far as it holds entries.
    const int64_t needed = count > cut + 1 ? count : cut + 1;
    if (needed > entries_ && !extend(needed)) return;
    const int32_t first = guest_rs32(kColumnOffsetTable + 4 * static_cast<uint32_t>(cut));
    const int32_t source =
        static_cast<int32_t>(ttri_u32(ttri_add(ttri_add(ttri_mul(e.v >> 16, pitch_), e.u >> 16), first)) << shift_);
    const int32_t destination = ttri_add(guest_rs32(row_table_ + 4 * static_cast<uint32_t>(row)),
                                    static_cast<int32_t>((int64_t{a} + cut) * target_bits_ / 8));
    // The span reads texels at the source plus the table's entries: one that would read outside
    // the guest's memory is left out.
    const int64_t low = int64_t{pixel_base_} + source + int64_t{least_} * span_pixel_;
    const int64_t high = int64_t{pixel_base_} + source + int64_t{most_} * span_pixel_ + span_pixel_;
    if (low < 0 || high > kGuestMemorySize) return;
    call_args(c_, span_, entry_, {ttri_u32(destination), ttri_u32(source), static_cast<uint32_t>(count)});
  }

  // Continues the column-offset table to at least `needed` entries (an even count, at most the
  // table's size) with the triangle's own gradients; false when the table cannot hold them.
  bool extend(int64_t needed) {
    if (needed > kColumnOffsetEntries) return false;
    const uint32_t from = entries_, to = static_cast<uint32_t>(needed + 1) & ~1u;
    call_args(c_, kRasterBuildTexelOffsets, entry_,
              {kColumnOffsetTable + 4 * from, 0x8000 + from * ttri_u32(du_dx_), 0x8000 + from * ttri_u32(dv_dx_), ttri_u32(du_dx_),
               ttri_u32(dv_dx_), ttri_u32(pitch_), to - from});
    note_entries(to);
    return true;
  }

  // Records that the table holds `count` entries and the least and most of them.
  void note_entries(uint32_t count) {
    if (entries_ == 0) least_ = most_ = guest_rs32(kColumnOffsetTable);
    for (uint32_t k = entries_; k < count; ++k) {
      const int32_t entry = guest_rs32(kColumnOffsetTable + 4 * k);
      if (entry < least_) least_ = entry;
      if (entry > most_) most_ = entry;
    }
    entries_ = count;
  }

  GuestCpuState& c_;
  uint32_t entry_, span_;
  uint32_t shift_ = 0, target_bits_ = 8, span_pixel_ = 1, pixel_base_ = 0, row_table_ = 0;
  int32_t pitch_ = 0, clip_left_ = 0, clip_top_ = 0, clip_right_ = 0, clip_bottom_ = 0;
  int32_t du_dx_ = 0, dv_dx_ = 0;
  uint32_t entries_ = 0;
  int32_t least_ = 0, most_ = 0;
};


// Whole texels and pixels to their centres in 16.16, in a frame of the entry's own, then the body.
void integer_entry(GuestCpuState& c, uint32_t entry, uint32_t body) {
  KeepRegisters keep(c);
  const uint32_t image = arg<0>(c), texture_points = arg<1>(c), screen_points = arg<2>(c);
  GuestFrame frame(c, 48);
  const uint32_t texture = frame.at(0), screen = frame.at(24);
  for (uint32_t i = 0; i < 6; ++i) {
    guest_w32(texture + 4 * i, (guest_r32(texture_points + 4 * i) << 16) + 0x8000);
    guest_w32(screen + 4 * i, (guest_r32(screen_points + 4 * i) << 16) + 0x8000);
  }
  call_args(c, body, entry, {image, texture, screen});
  ret(c);
}

}  // namespace

void raster_textured_triangle(GuestCpuState& c, uint32_t entry, uint32_t span) {
  KeepRegisters keep(c);
  ttriTriangle(c, entry, span).draw(arg<0>(c), arg<1>(c), arg<2>(c));
  ret(c);
}

void raster_tex_triangle_keyed(GuestCpuState& c) { raster_textured_triangle(c, kRasterTexTriangleKeyed, kBmpSpanKeyed); }
void raster_tex_triangle(GuestCpuState& c) { raster_textured_triangle(c, kRasterTexTriangle, kBmpSpanOpaque); }
void raster_tex_triangle_keyed_int(GuestCpuState& c) {
  integer_entry(c, kRasterTexTriangleKeyedInt, kRasterTexTriangleKeyed);
}
void raster_tex_triangle_int(GuestCpuState& c) { integer_entry(c, kRasterTexTriangleInt, kRasterTexTriangle); }
