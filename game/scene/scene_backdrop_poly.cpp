// The track's textured polygon routines: each takes a texture shape and a screen quad in
// registers and draws it keyed (transparent texels skipped) when the shape carries the
// transparency mark, else opaque; the counting forms measure whether the drawing covered any
// pixel the visibility tool still counts as uncovered.
#include <initializer_list>

#include "game/scene/scene_backdrop.h"
#include "game/scene/scene_backdrop_neighbours.h"
#include "host/runtime/arith.h"
#include "host/runtime/routine.h"

namespace {

// Calls a rasterizer with the shape and the given stack words, keyed or opaque by the shape's
// type byte; a marked shape reads as the 8-bit type for the time of the call.
void poly_draw_marked(GuestCpuState& c, uint32_t shape, uint32_t keyed, uint32_t opaque, uint32_t self,
                      std::initializer_list<uint32_t> rest) {
  const auto call_with = [&](uint32_t target) {
    for (const uint32_t* w = rest.end(); w != rest.begin();) push(c, *--w);
    push(c, shape);
    call(c, target, self);
    c.esp += 4 * static_cast<uint32_t>(rest.size() + 1);
  };
  if (guest_r8(shape) == kTransparencyMark) {
    guest_w8(shape, kShapeType8Bit);
    call_with(keyed);
    guest_w8(shape, kTransparencyMark);
  } else {
    call_with(opaque);
  }
}

void poly_tex_quad_body(GuestCpuState& c, uint32_t self) {
  KeepRegisters keep(c);
  poly_draw_marked(c, c.eax, kRasterTexQuadKeyed, kRasterTexQuad, self, {c.edx, c.ebx});
}
void poly_shape_quad_body(GuestCpuState& c, uint32_t self) {
  KeepRegisters keep(c);
  poly_draw_marked(c, c.eax, kRasterDrawShapeQuadKeyed, kRasterDrawShapeQuad, self, {c.edx});
}
void poly_shape_tris_body(GuestCpuState& c, uint32_t self) {
  KeepRegisters keep(c);
  poly_draw_marked(c, c.eax, kRasterDrawShapeTrisKeyed, kRasterDrawShapeTris, self, {c.edx});
}

// Wraps a drawing routine with two counts of the uncovered pixels under the quad `points`.
void poly_count_around(GuestCpuState& c, uint32_t points, uint32_t drawer, uint32_t self) {
  KeepRegisters keep(c);
  const uint32_t shape = c.eax, edx = c.edx, ebx = c.ebx;
  c.eax = points;
  call(c, kVisCountUncovered, self);
  const int32_t before = x86_i32(c.eax);
  if (shape != 0) {
    c.eax = shape;
    c.edx = edx;
    c.ebx = ebx;
    call(c, drawer, self);
  }
  if (before >= 0) {
    c.eax = points;
    call(c, kVisCountUncovered, self);
    if (x86_i32(c.eax) == before) guest_w32(kVisSeen, 0);
  }
}

}  // namespace

void poly_shape_tris_raw(GuestCpuState& c) {
  poly_shape_tris_body(c, kPolyShapeTrisRaw);
  ret(c);
}
void poly_tex_quad_raw(GuestCpuState& c) {
  poly_tex_quad_body(c, kPolyTexQuadRaw);
  ret(c);
}
void poly_shape_quad_raw(GuestCpuState& c) {
  poly_shape_quad_body(c, kPolyShapeQuadRaw);
  ret(c);
}

void poly_flat_quad(GuestCpuState& c) {
  {
    KeepRegisters keep(c);
    call_args(c, kRasterFillQuad, kPolyFlatQuadEntry, {guest_r8(c.eax + 16), c.ebx});
  }
  ret(c);
}

void poly_tex_quad(GuestCpuState& c) {
  if (c.eax != 0) poly_tex_quad_body(c, kPolyTexQuad);
  ret(c);
}
void poly_shape_quad(GuestCpuState& c) {
  if (c.eax != 0) poly_shape_quad_body(c, kPolyShapeQuad);
  ret(c);
}
void poly_shape_tris(GuestCpuState& c) {
  if (c.eax != 0) poly_shape_tris_body(c, kPolyShapeTris);
  ret(c);
}

void poly_tex_tris(GuestCpuState& c) {
  {
    KeepRegisters keep(c);
    const uint32_t shape = c.eax, corners = c.edx, points = c.ebx;
    // Five screen points (the fifth repeats the first) and one triangle's six texel coordinates.
    GuestFrame frame(c, 40 + 24);
    const uint32_t local = frame.at(0), texels = frame.at(40);
    const uint32_t shift = guest_r8(kScreenPointShift);
    for (uint32_t i = 0; i < 5; ++i) {
      const uint32_t from = points + kScreenPointBytes * (i % 4);
      for (uint32_t k = 0; k < 2; ++k) {
        const uint32_t v = guest_r32(from + 4 * k);
        guest_w32(local + kScreenPointBytes * i + 4 * k, shift != 0 ? x86_sar32(v, shift) : v);
      }
    }
    if (shape != 0) {
      const uint32_t order[2][3] = {{0, 1, 2}, {2, 3, 0}};
      for (uint32_t t = 0; t < 2; ++t) {
        for (uint32_t k = 0; k < 3; ++k) {
          const uint32_t corner = corners + 8 * order[t][k];
          guest_w32(texels + 8 * k, x86_sar32(guest_r32(corner), 16));
          guest_w32(texels + 8 * k + 4, x86_sar32(guest_r32(corner + 4), 16));
        }
        poly_draw_marked(c, shape, kRasterTexTriangleKeyedInt, kRasterTexTriangleInt, kPolyTexTris,
                         {texels, local + 2 * kScreenPointBytes * t});
      }
    }
  }
  ret(c);
}

void poly_count_tex_quad(GuestCpuState& c) {
  poly_count_around(c, c.ebx, kPolyTexQuadRaw, kPolyCountTexQuad);
  ret(c);
}
void poly_count_tex_tris(GuestCpuState& c) {
  poly_count_around(c, c.ebx, kPolyTexTris, kPolyCountTexTris);
  ret(c);
}
void poly_count_shape_quad(GuestCpuState& c) {
  poly_count_around(c, c.edx, kPolyShapeQuadRaw, kPolyCountShapeQuad);
  ret(c);
}
void poly_count_shape_tris(GuestCpuState& c) {
  poly_count_around(c, c.edx, kPolyShapeTrisRaw, kPolyCountShapeTris);
  ret(c);
}

void poly_skip_cycle(GuestCpuState& c) {
  guest_w32(kPolySkipCounter, x86_u32((x86_i32(guest_r32(kPolySkipCounter)) + 1) % 3));
  ret(c);
}
