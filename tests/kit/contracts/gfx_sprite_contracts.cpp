#include "tests/kit/contracts/gfx_sprite_contracts.h"

#include "game/lib/gfx/gfx_bitmap.h"
#include "game/lib/gfx/gfx_shape.h"
#include "game/lib/gfx/gfx_sprite.h"
#include "host/runtime/guest_memory.h"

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

}  // namespace

const RoutineContract kShapeDrawScaledBlendCopyContract = {kShapeDrawScaledBlendCopy, "shape_draw_scaled_blend",
                                                           kCtCalleeSaved, 0, 0, kBlendCases,
                                                           sizeof kBlendCases / sizeof kBlendCases[0]};
const RoutineContract kShapeDrawScaledKeyedCopyContract = {kShapeDrawScaledKeyedCopy, "shape_draw_scaled_keyed",
                                                           kCtCalleeSaved, 0, 0, kKeyedCases,
                                                           sizeof kKeyedCases / sizeof kKeyedCases[0]};
