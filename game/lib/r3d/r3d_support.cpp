// Support routines of the object pipeline: the descending Shell sort of the depth keys, the
// vertex sources of the per-polygon routines, the near, facing and flatness tests and the
// untextured polygon fills.
#include "game/lib/r3d/r3d_fixed.h"
#include "game/lib/r3d/r3d_neighbours.h"
#include "host/runtime/routine.h"

using namespace r3d;

namespace {
uint32_t index_at(uint32_t list, uint32_t i) { return guest_r32(list + 4 * i); }
// Depth is the third 32-bit component, hence the offset of 8.
int32_t view_z(uint32_t vertex) { return guest_rs32(guest_r32(kDrawSourceView) + kVec3Bytes * vertex + 8); }
uint32_t screen_point(uint32_t vertex) { return guest_r32(kDrawSourceScreen) + kScreenPointBytes * vertex; }

// Copies the screen points of the listed vertices into `points` (8 bytes each).
void gather_points(uint32_t list, uint32_t count, uint32_t points) {
  // Packs the points in list order, because the polygon routines are handed one contiguous array
  // rather than indexes.
  for (uint32_t i = 0; i < count; ++i) {
    const uint32_t p = screen_point(index_at(list, i));
    guest_w32(points + 8 * i, guest_r32(p));
    guest_w32(points + 8 * i + 4, guest_r32(p + 4));
  }
}

void swap_words(uint32_t a, uint32_t b) {
  const uint32_t t = guest_r32(a);
  guest_w32(a, guest_r32(b));
  guest_w32(b, t);
}
}  // namespace

// Each exchange of keys is repeated in values, so the pairs stay together. The gap halves down to
// 1: a count of 10 uses 5, 2 and 1. With a count below 2 the first gap is already under 1 and
// nothing moves.
void obj3d_shell_sort(GuestCpuState& c) {
  const int32_t count = arg<0, int32_t>(c);
  const uint32_t keys = arg<1>(c), values = arg<2>(c);
  for (int32_t gap = count >> 1; gap >= 1; gap >>= 1) {
    for (int32_t i = gap; i < count; ++i) {
      for (int32_t j = i - gap; j >= 0; j -= gap) {
        const uint32_t at = keys + 4 * static_cast<uint32_t>(j), after = at + 4 * static_cast<uint32_t>(gap);
        // The comparison is signed, and equal keys end the inner walk without an exchange.
        if (guest_rs32(at) >= guest_rs32(after)) break;
        swap_words(at, after);
        swap_words(values + 4 * static_cast<uint32_t>(j), values + 4 * static_cast<uint32_t>(j + gap));
        guest_loop_tick();
      }
      guest_loop_tick();
    }
  }
  ret(c);
}

// Stores the arrays that the vertex helpers above read through, so it has to run before the tests
// and fills below. It returns the screen array's address.
void obj3d_set_draw_arrays(GuestCpuState& c) {
  guest_w32(kDrawSourceView, arg<0>(c));
  guest_w32(kDrawSourceScreen, arg<1>(c));
  guest_w32(kDrawSourceTexCoords, arg<2>(c));
  ret_eax(c, arg<1>(c));
}

// Returns 1 if a listed vertex lies at or before the near depth, stopping at the first one found.
// An empty list gives 0.
void obj3d_poly_near_test(GuestCpuState& c) {
  const uint32_t count = arg<0>(c), list = arg<1>(c);
  const int32_t near_depth = guest_rs32(kViewNearDepth);
  uint32_t too_near = 0;
  for (uint32_t i = 0; i < count && too_near == 0; ++i) {
    if (view_z(index_at(list, i)) <= near_depth) too_near = 1;
    guest_loop_tick();
  }
  ret_eax(c, too_near);
}

// Returns 1 when the depth spread of four vertices is under half the smallest depth. With a low of
// 100, a high of 149 passes (49 < 50) and 150 does not.
void obj3d_quad_depth_flat(GuestCpuState& c) {
  const uint32_t list = arg<0>(c);
  int32_t low = view_z(index_at(list, 0)), high = low;
  for (uint32_t i = 1; i < 4; ++i) {
    const int32_t z = view_z(index_at(list, i));
    if (z < low) {
      low = z;
    } else if (z > high) {
      high = z;
    }
  }
  ret_eax(c, wrap_sub(high, low) < (low >> 1) ? 1u : 0u);
}

// Passes on the area result unchanged; interpreting its sign is left to the caller.
void obj3d_poly_facing(GuestCpuState& c) {
  KeepRegisters keep(c);
  const uint32_t list = arg<0>(c);
  ret_eax(c, call_args(c, kGfxTriSignedArea, kObj3dPolyFacing, {guest_r32(kDrawSourceScreen), list}));
}

// Two vertices become a line, three or four a filled polygon; other counts draw nothing and return
// 0.
void obj3d_poly_fill_flat(GuestCpuState& c) {
  KeepRegisters keep(c);
  const uint32_t colour = arg<0>(c), count = arg<1>(c), list = arg<2>(c);
  uint32_t result = 0;
  if (count == 2) {
    const uint32_t p0 = screen_point(index_at(list, 0)), p1 = screen_point(index_at(list, 1));
    result = call_args(c, kRasterDrawLine, kObj3dPolyFillFlat,
                       {guest_r32(p0), guest_r32(p0 + 4), guest_r32(p1), guest_r32(p1 + 4), colour});
  } else if (count == 3 || count == 4) {
    // 32 bytes hold exactly four 8-byte points, so accepting a higher count needs a larger frame.
    GuestFrame frame(c, 32);
    gather_points(list, count, frame.at(0));
    result = call_args(c, kRasterFillPolygon, kObj3dPolyFillFlat, {colour, count, frame.at(0)});
  }
  ret_eax(c, result);
}

// Unlike the flat fill, this has no line case: two vertices draw nothing and return 0.
void obj3d_poly_shade(GuestCpuState& c) {
  KeepRegisters keep(c);
  const uint32_t count = arg<0>(c), list = arg<1>(c);
  uint32_t result = 0;
  if (count == 3 || count == 4) {
    GuestFrame frame(c, 32);
    gather_points(list, count, frame.at(0));
    result = call_args(c, kRasterShadePolygonList, kObj3dPolyShade, {count, frame.at(0)});
  }
  ret_eax(c, result);
}
