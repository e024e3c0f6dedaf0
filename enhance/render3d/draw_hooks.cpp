// The draw routine hooks and the draw statistics.
#include "enhance/render3d/draw_hooks.h"

#include <cstring>

#if defined(__x86_64__) && (defined(__GNUC__) || defined(__clang__))
// Compiles the vector copy in; whether it runs is still decided by span_vectors_usable, since the
// processor may lack the instructions.
#define KVRPV_SPAN_VECTORS 1
#include <immintrin.h>
#else
#define KVRPV_SPAN_VECTORS 0
#endif

#include "enhance/render3d/capture.h"
#include "enhance/render3d/draw_stats.h"
#include "enhance/widescreen/wide_run_list.h"
#include "game/lib/gfx/gfx_bitmap.h"
#include "game/lib/gfx/gfx_context.h"
#include "game/lib/gfx/gfx_display.h"
#include "game/lib/gfx/gfx_pixel_read.h"
#include "game/lib/gfx/gfx_shape.h"
#include "game/lib/gfx/gfx_span.h"
#include "game/lib/gfx/gfx_sprite.h"
#include "game/lib/r3d/r3d.h"
#include "game/lib/r3d/r3d_raster.h"
#include "game/lib/r3d/r3d_scan.h"
#include "game/lib/r3d/r3d_tex_raster.h"
#include "game/lib/r3d/r3d_texmap.h"
#include "game/scene/scene_backdrop.h"
#include "host/runtime/guest_memory.h"
#include "host/runtime/host_clock.h"
#include "host/runtime/routine.h"

namespace {

// Microseconds summed by draw kind. add_time adds to it, and enh_draw_kind_time_us hands out the
// array itself, so a reader sees later additions too.
uint64_t g_kind_time_us[kDrawKindSlots];

#if KVRPV_SPAN_VECTORS
// The span copy's groups of 8 with the processor's 16-byte vectors. The eight source addresses
// are guest base + source + column (the guest sum wraps at 32 bits as the game's does). While
// they lie within 32 bytes from the group's first, a group is two 16-byte loads and byte
// shuffles; the first group that spreads wider, or whose loads would reach past the end of guest
// memory, is left to the byte reads (which fault where the game's would). Returns the index after
// the last group copied; eax the last group's second four.
__attribute__((target("sse4.1"))) int32_t span_vector_eights(const uint8_t* base, const uint8_t* columns,
                                                              uint32_t src, uint8_t* out, int32_t j, int32_t n,
                                                              uint32_t* eax) {
  const __m128i sum = _mm_set1_epi32(static_cast<int32_t>(src));
  // An offset equal to its minimum with 31 is at most 31. The comparison is unsigned, so an
  // address below the first one wraps to a huge offset and fails as well.
  const __m128i window = _mm_set1_epi32(31);
  // Byte 0 of each of four words into the first four bytes.
  const __m128i low_bytes = _mm_setr_epi8(0, 4, 8, 12, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1);
  const __m128i fifteen = _mm_set1_epi8(15);
  while (n - j >= 8) {
    const uint8_t* e = columns + 4 * static_cast<uint32_t>(j);
    const __m128i at0 = _mm_add_epi32(_mm_loadu_si128(reinterpret_cast<const __m128i*>(e)), sum);
    const __m128i at1 = _mm_add_epi32(_mm_loadu_si128(reinterpret_cast<const __m128i*>(e + 16)), sum);
    const uint32_t first = static_cast<uint32_t>(_mm_cvtsi128_si32(at0));
    const __m128i from = _mm_set1_epi32(static_cast<int32_t>(first));
    const __m128i off0 = _mm_sub_epi32(at0, from), off1 = _mm_sub_epi32(at1, from);
    const __m128i inside = _mm_and_si128(_mm_cmpeq_epi32(_mm_min_epu32(off0, window), off0),
                                         _mm_cmpeq_epi32(_mm_min_epu32(off1, window), off1));
    // Both loads together read the 32 bytes from first, which must end within guest memory.
    if (first > kGuestMemorySize - 32 || _mm_movemask_epi8(inside) != 0xFFFF) break;
    // Gathers the eight offsets, each 0 to 31, into eight bytes in pixel order.
    const __m128i picks = _mm_unpacklo_epi32(_mm_shuffle_epi8(off0, low_bytes), _mm_shuffle_epi8(off1, low_bytes));
    const __m128i lo = _mm_loadu_si128(reinterpret_cast<const __m128i*>(base + first));
    const __m128i hi = _mm_loadu_si128(reinterpret_cast<const __m128i*>(base + first + 16));
    // The shuffle uses only the low four bits of a pick, so pick 20 fetches byte 4 of both halves;
    // being above 15, it takes the one from hi, which is byte 20 of the window.
    const __m128i got =
        _mm_blendv_epi8(_mm_shuffle_epi8(lo, picks), _mm_shuffle_epi8(hi, picks), _mm_cmpgt_epi8(picks, fifteen));
    const uint64_t v = static_cast<uint64_t>(_mm_cvtsi128_si64(got));
    std::memcpy(out + j, &v, 8);
    *eax = static_cast<uint32_t>(v >> 32);
    j += 8;
  }
  return j;
}

// Asked once and remembered. span_vector_eights must not run without a yes here, as its
// instructions would fault on a processor that lacks them.
bool span_vectors_usable() {
  static const bool usable = __builtin_cpu_supports("sse4.1");
  return usable;
}
#endif

uint64_t clock_us(double ms) { return static_cast<uint64_t>(ms * 1000.0); }

void add_time(DrawKind kind, double t0) {
  double t1 = host_clock_ms();
  // Each reading is cut to whole microseconds before the subtraction, so intervals that meet at
  // the same reading add up without losing a fraction at each step.
  g_kind_time_us[kind] += clock_us(t1) - clock_us(t0);
}

// A hook that only times its routine.
template <DrawKind kKind, void (*kRoutine)(GuestCpuState&)>
void timed(GuestCpuState& c) {
  double t0 = host_clock_ms();
  kRoutine(c);
  add_time(kKind, t0);
}

// A hook whose capture may take the primitive: then the routine is skipped and the hook returns as
// the routine would (its caller removes the arguments).
template <DrawKind kKind, void (*kRoutine)(GuestCpuState&), int32_t (*kCapture)(const GuestCpuState&)>
void captured(GuestCpuState& c) {
  double t0 = host_clock_ms();
  if (kCapture(c) != 0) {
    ret(c);
  } else {
    kRoutine(c);
  }
  add_time(kKind, t0);
}

// The leading number is the variant stored in the record: 0 for the plain routines, 1 for the
// keyed ones. The other three are the routine's own arguments in order.
int32_t capture_triangle(const GuestCpuState& c) {
  return enh_capture_tex_triangle(0, arg<0>(c), arg<1>(c), arg<2>(c));
}
int32_t capture_triangle_keyed(const GuestCpuState& c) {
  return enh_capture_tex_triangle(1, arg<0>(c), arg<1>(c), arg<2>(c));
}
int32_t capture_quad_keyed(const GuestCpuState& c) { return enh_capture_tex_quad(1, arg<0>(c), arg<1>(c), arg<2>(c)); }
int32_t capture_quad(const GuestCpuState& c) { return enh_capture_tex_quad(0, arg<0>(c), arg<1>(c), arg<2>(c)); }
// The corner count is the routine's second argument and the address of the points its third; the
// first is not used by the capture.
int32_t capture_shade(const GuestCpuState& c) { return enh_capture_shade_polygon(arg<1, int32_t>(c), arg<2>(c)); }

}  // namespace

uint64_t* enh_draw_kind_time_us() { return g_kind_time_us; }

void enh_draw_kind_time_clear() { std::memset(g_kind_time_us, 0, sizeof g_kind_time_us); }

void enh_raster_tex_triangle(GuestCpuState& c) {
  captured<kDrawKindTexTriangle, raster_tex_triangle, capture_triangle>(c);
}
void enh_raster_tex_triangle_keyed(GuestCpuState& c) {
  captured<kDrawKindTexTriangleKeyed, raster_tex_triangle_keyed, capture_triangle_keyed>(c);
}
void enh_raster_tex_quad_keyed(GuestCpuState& c) {
  captured<kDrawKindTexQuadKeyed, raster_tex_quad_keyed, capture_quad_keyed>(c);
}
void enh_raster_tex_quad(GuestCpuState& c) { captured<kDrawKindTexQuad, raster_tex_quad, capture_quad>(c); }
void enh_raster_shade_polygon(GuestCpuState& c) {
  captured<kDrawKindShadePolygon, raster_shade_polygon, capture_shade>(c);
}

void enh_raster_draw_run_list(GuestCpuState& c) {
  // From the widescreen race bitmap the routine draws a copy of the list re-cut for its 848
  // columns, and the spare columns are copied along.
  const WideRunListCall wide = wide_run_list_begin(c);
  double t0 = host_clock_ms();
  wide_run_list_spare_columns(wide);
  raster_draw_run_list(c);
  // Reports the whole frame, since the rows the list touched are not worked out here; the flush
  // narrows them to those that differ.
  enh_capture_run_list_end();
  add_time(kDrawKindRunList, t0);
  wide_run_list_end(wide);
}

// The points lie on the stack themselves, after the return address and two arguments, so row i is
// at esp + 16 + 8 * i. They are read before the routine runs because its return moves esp. With a
// count of 0 the range stays at 0x40000000 to -1, which enh_capture_span_end ignores.
void enh_raster_fill_polygon_args(GuestCpuState& c) {
  int32_t count = arg<1, int32_t>(c);
  if (count > 64) count = 64;
  int32_t lo = 0x40000000, hi = -1;
  for (int32_t i = 0; i < count; ++i) {
    int32_t y = guest_rs32(c.esp + 16 + 8 * static_cast<uint32_t>(i));
    if (y < lo) lo = y;
    if (y > hi) hi = y;
  }
  double t0 = host_clock_ms();
  raster_fill_polygon_args(c);
  enh_capture_span_end(lo, hi);
  add_time(kDrawKindFillPolygonArgs, t0);
}

// Both end rows are read before the call, while esp still points at the return address. They are
// put in order afterwards, as a line may run upwards and an inverted range would mark nothing.
void enh_raster_draw_line(GuestCpuState& c) {
  int32_t y0 = guest_rs32(c.esp + 8);
  int32_t y1 = guest_rs32(c.esp + 16);
  double t0 = host_clock_ms();
  raster_draw_line(c);
  enh_capture_span_end(y0 < y1 ? y0 : y1, y0 < y1 ? y1 : y0);
  add_time(kDrawKindLine, t0);
}

void enh_raster_draw_line_walk(GuestCpuState& c) { timed<kDrawKindLineWalk, raster_draw_line_walk>(c); }
void enh_poly_fill_k8(GuestCpuState& c) { timed<kDrawKindFillEdges, raster_fill_edges>(c); }

// The capture is tried first. When it refuses, the game's routine draws and the whole frame is
// reported, so the image reaches an open frame as changed pixels instead of as a record.
void enh_bmp_draw_scaled_blend(GuestCpuState& c) {
  double t0 = host_clock_ms();
  if (enh_capture_scaled_image(arg<0, int32_t>(c), arg<1, int32_t>(c), arg<2>(c), arg<3, int32_t>(c),
                               arg<4, int32_t>(c)) != 0) {
    ret(c);
  } else {
    bmp_draw_scaled_blend(c);
    enh_capture_span_end_all();
  }
  add_time(kDrawKindScaledBlend, t0);
}

// There is no capture for this kind, so its result is picked up from the drawn pixels.
void enh_bmp_draw_scaled_keyed(GuestCpuState& c) {
  double t0 = host_clock_ms();
  bmp_draw_scaled_keyed(c);
  enh_capture_span_end_all();
  add_time(kDrawKindScaledKeyed, t0);
}

void enh_textured_span_poly(GuestCpuState& c) { timed<kDrawKindTexturedSpanPolygon, textured_span_polygon>(c); }
void enh_scene_draw(GuestCpuState& c) { timed<kDrawKindBackdrop, scene_draw_backdrop>(c); }
void enh_shape_mirror(GuestCpuState& c) { timed<kDrawKindShapeMirror, shape_mirror>(c); }

// Leaves the notes for the four corners before the routine runs, so that a quadrilateral captured
// during it finds them in the ring. The second argument is a table of four view point addresses;
// the third holds the four screen points themselves, 8 bytes each.
void enh_edge_poly_k14(GuestCpuState& c) {
  if (enh_in_force() && enh_capture_depth() > 0) {
    uint32_t view_points = arg<1>(c);
    uint32_t screen_points = arg<2>(c);
    for (uint32_t i = 0; i < 4; ++i) enh_capture_track_corner(guest_r32(view_points + 4 * i), screen_points + 8 * i);
  }
  double t0 = host_clock_ms();
  track_draw_quad(c);
  add_time(kDrawKindTrackQuad, t0);
}

void enh_object_draw(GuestCpuState& c) { timed<kDrawKindObject, draw_object>(c); }
void enh_gfx_get_pixel(GuestCpuState& c) { timed<kDrawKindGetPixel, gfx_get_pixel>(c); }
void enh_raster_fill_polygon(GuestCpuState& c) { timed<kDrawKindFillPolygon, raster_fill_polygon>(c); }
void enh_poly_fill_k19(GuestCpuState& c) { timed<kDrawKindFillEdgesMinmax, raster_fill_edges_any>(c); }
void enh_poly_fill_k20(GuestCpuState& c) { timed<kDrawKindFillPolygonMinmax, raster_fill_polygon_any>(c); }
void enh_poly_fill_k21(GuestCpuState& c) { timed<kDrawKindFillPolygonArgsMinmax, raster_fill_polygon_args_any>(c); }
void enh_disp_relock(GuestCpuState& c) { timed<kDrawKindDispRelock, disp_relock>(c); }
void enh_gfx_end(GuestCpuState& c) { timed<kDrawKindGfxEnd, gfx_end>(c); }

// Copies n pixels through a table of 4-byte column offsets: out[i] is the byte at source base + s
// + columns[i]. Targets of 9 bits or more go to the game's routine. Besides the pixels, the stack
// words and registers written here are part of the result, since the guest goes on from them.
void enh_bmp_span_opaque(GuestCpuState& c) {
  const GuestView m = guest_view();
  if (m.r8(kDrawContext + kBmpBits) >= 9) {
    bmp_span_opaque(c);
    return;
  }
  // Stored below esp as four pushes would leave them, but esp itself is not moved, so the
  // arguments are still at esp + 4, + 8 and + 12.
  m.w32(c.esp - 4, c.ebx);
  m.w32(c.esp - 8, c.esi);
  m.w32(c.esp - 12, c.edi);
  m.w32(c.esp - 16, c.ebp);
  const uint32_t d = m.r32(c.esp + 4), s = m.r32(c.esp + 8);
  const int32_t n = static_cast<int32_t>(m.r32(c.esp + 12));
  const uint32_t dst = m.r32(kDrawContext + kBmpImage) + d;
  uint32_t table = m.r32(kSpanColumnTable);
  const uint32_t src = m.r32(kSpanSourceBase) + s;
  uint32_t eax = c.eax;
  int32_t j = 0;
  const uint8_t* columns = m.ptr(table);
  uint8_t* out = m.ptr(dst);
  auto pixel = [&](int32_t i) -> uint32_t {
    uint32_t e;
    std::memcpy(&e, columns + 4 * static_cast<uint32_t>(i), 4);
    return m.r8(src + e);
  };
  // From 16 pixels on, single pixels go first until the destination is a multiple of 4: an address
  // ending in binary 01 takes three. Shorter spans start with the groups at once.
  if (n >= 16) {
    while (j < n && ((dst + static_cast<uint32_t>(j)) & 3) != 0) {
      // Only the low byte of eax is replaced; the upper three keep what the last group left.
      eax = (eax & 0xFFFFFF00u) | pixel(j);
      out[j] = static_cast<uint8_t>(eax);
      ++j;
    }
  }
  // Groups of 16 are four groups of 4, stored in the same order: eight pixels go out as one
  // 8-byte store, eax keeping the second four as the second group of 4 would leave it.
  const uint8_t* source = m.ptr(0);
#if KVRPV_SPAN_VECTORS
  const bool vectors = span_vectors_usable();
#endif
  while (n - j >= 8) {
#if KVRPV_SPAN_VECTORS
    if (vectors) {
      // The vector copy stops at a group it cannot take. The byte reads below do that one group,
      // and the next turn of the loop tries the vectors again.
      j = span_vector_eights(source, columns, src, out, j, n, &eax);
      if (n - j < 8) break;
    }
#endif
    uint32_t e[8];
    std::memcpy(e, columns + 4 * static_cast<uint32_t>(j), sizeof e);
    const uint64_t lo = uint64_t{source[src + e[0]]} | uint64_t{source[src + e[1]]} << 8 |
                        uint64_t{source[src + e[2]]} << 16 | uint64_t{source[src + e[3]]} << 24;
    const uint64_t hi = uint64_t{source[src + e[4]]} | uint64_t{source[src + e[5]]} << 8 |
                        uint64_t{source[src + e[6]]} << 16 | uint64_t{source[src + e[7]]} << 24;
    const uint64_t eight = lo | hi << 32;
    std::memcpy(out + j, &eight, 8);
    // The last four pixels of the eight, which is what eax holds if no further pixel follows.
    eax = static_cast<uint32_t>(hi);
    j += 8;
  }
  // At most one group of four is left here, then up to three single pixels.
  while (n - j >= 4) {
    eax = pixel(j) | pixel(j + 1) << 8 | pixel(j + 2) << 16 | pixel(j + 3) << 24;
    std::memcpy(out + j, &eax, 4);
    j += 4;
  }
  while (j < n) {
    eax = (eax & 0xFFFFFF00u) | pixel(j);
    out[j] = static_cast<uint8_t>(eax);
    ++j;
  }
  c.eax = eax;
  c.ecx = 0xFFFFFFFFu;
  // One 4-byte entry for each pixel: n = 20 leaves edx 80 past the table's start. With n at 0 or
  // below no pixel is written and edx stays at the start.
  c.edx = table + 4 * static_cast<uint32_t>(n > 0 ? n : 0);
  // Takes off the return address only; the arguments are left to the caller.
  c.esp += 4;
}
