#include "tests/kit/contracts/gfx_sprite_contracts.h"

#include <initializer_list>

#include "game/lib/gfx/gfx_bitmap.h"
#include "game/lib/gfx/gfx_pixel_read.h"
#include "game/lib/gfx/gfx_shape.h"
#include "game/lib/gfx/gfx_sprite.h"
#include "host/runtime/guest_memory.h"
#include "host/runtime/routine.h"

void gfx_tri_signed_area_answer(GuestCpuState& c) {
  const uint32_t points = arg<0>(c), indices = arg<1>(c);
  const auto x = [points](uint32_t n) { return guest_r32(points + 8 * n); };
  const auto y = [points](uint32_t n) { return guest_r32(points + 8 * n + 4); };
  const uint32_t i0 = guest_r32(indices), i1 = guest_r32(indices + 4), i2 = guest_r32(indices + 8);
  c.ecx = x(i0) - x(i1);
  c.edx = y(i0) - y(i1);
  c.eax = c.ecx * (y(i2) - y(i1)) - c.edx * (x(i2) - x(i1));
}

namespace {

constexpr uint32_t kGsCtShape = 0x2470000;

// A 16 x 8 shape centred at (8, 4), drawn at half scale at (100, 60); the bitmap drawer the
// routine passes it to stands in for the drawing.
void gs_ct_scaled(GuestCpuState& c, uint32_t core) {
  fake_routine(core);
  guest_w16(kGsCtShape + kShapeWidth, 16);
  guest_w16(kGsCtShape + kShapeWidth + 2, 8);
  guest_w16(kGsCtShape + kShapeXCentre, 8);
  guest_w16(kGsCtShape + kShapeXCentre + 2, 4);
  for (const uint32_t v : {60u, 100u, kGsCtShape, 0x8000u}) push(c, v);
}
const ContractCase kBlendCases[] = {
    {"a shape at half scale", [](GuestCpuState& c) { gs_ct_scaled(c, kBmpDrawScaledBlend); }, nullptr, {}},
};
const ContractCase kKeyedCases[] = {
    {"a shape at half scale", [](GuestCpuState& c) { gs_ct_scaled(c, kBmpDrawScaledKeyed); }, nullptr, {}},
};

constexpr uint32_t kGsCtPoints = 0x2471000, kGsCtIndices = 0x2472000;
void gs_ct_triangle(GuestCpuState& c, std::initializer_list<int32_t> xy, std::initializer_list<uint32_t> three) {
  uint32_t at = kGsCtPoints;
  for (const int32_t v : xy) {
    guest_w32(at, static_cast<uint32_t>(v));
    at += 4;
  }
  at = kGsCtIndices;
  for (const uint32_t i : three) {
    guest_w32(at, i);
    at += 4;
  }
  push(c, kGsCtIndices);
  push(c, kGsCtPoints);
}
const ContractCase kTriAreaCases[] = {
    {"a clockwise triangle", [](GuestCpuState& c) { gs_ct_triangle(c, {0, 0, 10, 0, 10, 10, 99, 99}, {0, 1, 2}); },
     gfx_tri_signed_area_answer, {}},
    {"the same corners the other way", [](GuestCpuState& c) { gs_ct_triangle(c, {0, 0, 10, 0, 10, 10, 99, 99}, {2, 1, 0}); },
     gfx_tri_signed_area_answer, {}},
    {"points in a line: 0", [](GuestCpuState& c) { gs_ct_triangle(c, {-5, -5, 0, 0, 7, 7}, {0, 1, 2}); },
     gfx_tri_signed_area_answer, {}},
    {"indices past the first points, negative corners",
     [](GuestCpuState& c) { gs_ct_triangle(c, {1, 1, -300, 20, 5, -7, 40, 200}, {3, 1, 2}); }, gfx_tri_signed_area_answer, {}},
};

}  // namespace

const RoutineContract kGfxTriSignedAreaContract = {kGfxTriSignedArea, "gfx_tri_signed_area", kCtCalleeSaved,
                                                   kCtEax | kCtEcx | kCtEdx, 0, kTriAreaCases,
                                                   sizeof kTriAreaCases / sizeof kTriAreaCases[0]};

const RoutineContract kShapeDrawScaledBlendCopyContract = {kShapeDrawScaledBlendCopy, "shape_draw_scaled_blend",
                                                           kCtCalleeSaved, 0, 0, kBlendCases,
                                                           sizeof kBlendCases / sizeof kBlendCases[0]};
const RoutineContract kShapeDrawScaledKeyedCopyContract = {kShapeDrawScaledKeyedCopy, "shape_draw_scaled_keyed",
                                                           kCtCalleeSaved, 0, 0, kKeyedCases,
                                                           sizeof kKeyedCases / sizeof kKeyedCases[0]};
