// Textured quadrilaterals: an image mapped affinely onto four whole-pixel screen points. The two
// sides from the top vertex down to the bottom vertex are turned into per-row edge lists in the
// routine's frame (x and both texture coordinates at each end of every row); the rows are then
// drawn top to bottom, each with its own texture step, through a quadrilateral span routine.
#include <cstdint>

#include "game/lib/r3d/r3d_texmap.h"
#include "game/lib/r3d/r3d_texmap_neighbours.h"
#include "host/runtime/guest_memory.h"
#include "host/runtime/routine.h"
#include "host/runtime/scheduler.h"

namespace {

uint32_t tquad_u32(int32_t v) { return static_cast<uint32_t>(v); }
int32_t tquad_add(int32_t a, int32_t b) { return static_cast<int32_t>(tquad_u32(a) + tquad_u32(b)); }
int32_t tquad_sub(int32_t a, int32_t b) { return static_cast<int32_t>(tquad_u32(a) - tquad_u32(b)); }
int32_t mul(int32_t a, int32_t b) { return static_cast<int32_t>(tquad_u32(a) * tquad_u32(b)); }
int32_t tquad_context_word(uint32_t field) { return guest_rs32(kDrawContext + field); }

// A signed 32-bit division truncated toward zero; false where idiv would fault.
bool divide(int32_t dividend, int32_t divisor, int32_t& quotient) {
  if (divisor == 0 || (dividend == INT32_MIN && divisor == -1)) return false;
  quotient = dividend / divisor;
  return true;
}

class Quad {
 public:
  Quad(GuestCpuState& c, uint32_t entry, uint32_t span) : c_(c), entry_(entry), span_(span) {}

  void draw(uint32_t image, uint32_t texture_points, uint32_t screen_points) {
    const int32_t row_bytes = static_cast<int32_t>(call_args(c_, kRasterRowBytes, entry_, {image}));
    const uint32_t texture_bits = (guest_r8(kPixelFormatBits + (guest_r8(image + kShapeType) & 0x7Fu)) + 1u) & ~1u;
    const uint32_t target_bits_byte = guest_r8(kDrawContext + kBmpBits);
    const uint32_t target_bits = (target_bits_byte + 1u) & ~1u;
    // The texel steps are counted in texels of the image: an image of no bits cannot be stepped.
    if (texture_bits == 0) return;
    const uint32_t texel_base = image + kShapeHeaderBytes;
    const int32_t clip_left = tquad_context_word(kBmpClipLeft), clip_top = tquad_context_word(kBmpClipTop);
    const int32_t clip_right = tquad_context_word(kBmpClipRight), clip_bottom = tquad_context_word(kBmpClipBottom);
    const uint32_t row_table = guest_r32(kDrawContext + kBmpRowTable);
    const uint32_t image_base = guest_r32(kDrawContext + kBmpImage);

    for (uint32_t i = 0; i < 4; ++i) {
      x_[i] = guest_rs32(screen_points + 8 * i);
      y_[i] = guest_rs32(screen_points + 8 * i + 4);
      u_[i] = guest_rs32(texture_points + 8 * i);
      v_[i] = guest_rs32(texture_points + 8 * i + 4);
    }
    int32_t smallest = y_[0], largest = y_[2];
    top_ = 0;
    bottom_ = 2;
    for (uint32_t i = 0; i < 4; ++i) {
      if (y_[i] < smallest) {
        top_ = i;
        smallest = y_[i];
      } else if (y_[i] > largest) {
        bottom_ = i;
        largest = y_[i];
      }
    }
    if (!(smallest < clip_bottom && largest >= clip_top)) return;
    const int64_t first = smallest > clip_top ? smallest : clip_top;
    const int64_t last = largest < clip_bottom - int64_t{1} ? largest : clip_bottom - int64_t{1};
    // The lists hold rows 0 to 767: a quadrilateral whose rows inside the clip rectangle reach
    // beyond them is not drawn rather than written past the frame.
    if (first < 0 || last >= static_cast<int64_t>(kQuadListRows)) return;

    const uint32_t next = (top_ + 1) & 3, previous = (top_ - 1) & 3;
    int32_t slope_next = 0, slope_previous = 0;
    if (!divide(static_cast<int32_t>(tquad_u32(tquad_sub(x_[next], x_[top_])) << 16), tquad_add(tquad_sub(y_[next], y_[top_]), 1), slope_next) ||
        !divide(static_cast<int32_t>(tquad_u32(tquad_sub(x_[previous], x_[top_])) << 16), tquad_add(tquad_sub(y_[previous], y_[top_]), 1),
                slope_previous))
      return;
    int32_t direction = slope_next >= slope_previous ? 1 : -1;

    GuestFrame frame(c_, kQuadFrameBytes);
    lists_ = frame.at(0);
    build(direction);
    bool retried = false;
    for (int32_t row = static_cast<int32_t>(first); row <= last;) {
      const uint32_t at = 4 * static_cast<uint32_t>(row);
      const int32_t xl = guest_rs32(lists_ + kQuadLeftX + at), xr = guest_rs32(lists_ + kQuadRightX + at);
      if (xr < xl) {
        // The sides were taken the wrong way round: once, they are rebuilt the other way.
        if (retried) return;
        retried = true;
        direction = -direction;
        build(direction);
        guest_loop_tick();
        continue;
      }
      if (xl < clip_right && xr >= clip_left) {
        const int64_t whole = int64_t{xr} - xl + 1;
        if (whole <= INT32_MAX) {
          const int32_t row_count = static_cast<int32_t>(whole);
          const int32_t left_u = guest_rs32(lists_ + kQuadLeftU + at), left_v = guest_rs32(lists_ + kQuadLeftV + at);
          const int32_t du = tquad_sub(guest_rs32(lists_ + kQuadRightU + at), left_u) / row_count;
          const int32_t dv = tquad_sub(guest_rs32(lists_ + kQuadRightV + at), left_v) / row_count;
          int32_t u = left_u, v = left_v, x = xl;
          int64_t count = whole;
          if (xl < clip_left) {
            const int32_t k = clip_left - xl;  // below the row's count, which fits 32 bits
            u = tquad_add(u, mul(du, k));
            v = tquad_add(v, mul(dv, k));
            count -= k;
            x = clip_left;
          }
          if (xr >= clip_right) count -= int64_t{xr} - clip_right + 1;
          if (count > 0) {
            const uint32_t destination =
                image_base + guest_r32(row_table + at) + static_cast<uint32_t>(int64_t{target_bits} * x / 8);
            const int32_t byte_step =
                tquad_add(mul(static_cast<int32_t>(texture_bits), du >> 16) / 8, mul(dv >> 16, row_bytes));
            const int32_t bits = static_cast<int32_t>(texture_bits);
            const int32_t step = mul(byte_step, 8) / bits;
            const int32_t step_down = mul(tquad_add(byte_step, row_bytes), 8) / bits;
            const uint32_t source =
                texel_base + tquad_u32(mul(v >> 16, row_bytes)) + tquad_u32(mul(static_cast<int32_t>(texture_bits), u >> 16) / 8);
            if (reads_fit(source, u, du, v, dv, step, step_down, static_cast<int32_t>(count), target_bits_byte))
              call_args(c_, span_, entry_,
                        {source, destination, tquad_u32(u), tquad_u32(du), tquad_u32(v), tquad_u32(dv), tquad_u32(step_down), tquad_u32(step),
                         static_cast<uint32_t>(count)});
          }
        }
      }
      ++row;
      guest_loop_tick();
    }
  }

 private:
  // Fills the six lists for both sides, the left side walking against `direction` from the top
  // vertex to the bottom vertex and the right side with it. Rising edges are left out.
  void build(int32_t direction) {
    side(0u - tquad_u32(direction), kRasterEdgeRowsLeft, kRasterGradRowsLeft, kQuadLeftX, kQuadLeftU, kQuadLeftV);
    side(tquad_u32(direction), kRasterEdgeRowsRight, kRasterGradRowsRight, kQuadRightX, kQuadRightU, kQuadRightV);
  }
  void side(uint32_t walk, uint32_t edge_rows, uint32_t grad_rows, uint32_t x_list, uint32_t u_list,
            uint32_t v_list) {
    uint32_t a = top_;
    for (uint32_t n = 0; n < 4 && a != bottom_; ++n) {
      const uint32_t b = (a + walk) & 3;
      const int32_t dy = tquad_sub(y_[b], y_[a]);
      if (dy >= 0) {
        const uint32_t rows = tquad_u32(dy) + 1, first = tquad_u32(y_[a]);
        const uint32_t x_step =
            call_args(c_, edge_rows, entry_, {lists_ + x_list, first, rows, tquad_u32(x_[a]), tquad_u32(x_[b])});
        call_args(c_, grad_rows, entry_, {lists_ + u_list, first, rows, tquad_u32(u_[a]), tquad_u32(u_[b]), x_step});
        call_args(c_, grad_rows, entry_, {lists_ + v_list, first, rows, tquad_u32(v_[a]), tquad_u32(v_[b]), x_step});
      }
      a = b;
      guest_loop_tick();
    }
  }

  // Whether every texel the span routine reads for this row lies inside the guest's memory. Pixel
  // k reads at the source advanced k times by the plain step, once more by (step down - step) for
  // each carry of the v fraction and by one for each carry of the u fraction; a 16-bit target
  // counts the advances in 16-bit texels from the source address halved.
  static bool reads_fit(uint32_t source, int32_t u, int32_t du, int32_t v, int32_t dv, int32_t step,
                        int32_t step_down, int32_t count, uint32_t target_bits) {
    const int64_t k = count - 1;
    const int64_t u_carries = ((u & 0xFFFF) + k * (du & 0xFFFF)) >> 16;
    const int64_t v_carries = ((v & 0xFFFF) + k * (dv & 0xFFFF)) >> 16;
    const int64_t plain = k * step, down = v_carries * (int64_t{step_down} - step);
    const int64_t least = (plain < 0 ? plain : 0) + (down < 0 ? down : 0);
    const int64_t most = (plain > 0 ? plain : 0) + (down > 0 ? down : 0) + u_carries;
    const int64_t unit = target_bits > 8 ? 2 : 1;
    const int64_t start = unit == 2 ? int64_t{source >> 1} * 2 : int64_t{source};
    return start + unit * least >= 0 && start + unit * most + unit <= kGuestMemorySize;
  }

  GuestCpuState& c_;
  uint32_t entry_, span_;
  int32_t x_[4] = {}, y_[4] = {}, u_[4] = {}, v_[4] = {};
  uint32_t top_ = 0, bottom_ = 2, lists_ = 0;
};

void quad_body(GuestCpuState& c, uint32_t entry, uint32_t span) {
  KeepRegisters keep(c);
  Quad(c, entry, span).draw(arg<0>(c), arg<1>(c), arg<2>(c));
  ret(c);
}

}  // namespace

void raster_tex_quad_keyed(GuestCpuState& c) { quad_body(c, kRasterTexQuadKeyed, kRasterSpanTexKeyed); }
void raster_tex_quad(GuestCpuState& c) { quad_body(c, kRasterTexQuad, kRasterSpanTex); }
