/*
 * Sets out the contract of the keyed centred shape draw, with one case that replaces
 * shape_draw_keyed by a fake, so no pixel is drawn.
 */
#include "tests/kit/contracts/gfx_keyed_contracts.h"

#include "game/lib/gfx/gfx_shape.h"
#include "host/runtime/guest_memory.h"

namespace {

constexpr uint32_t kGkCtImage = 0x2000100;

const ContractCase kShapeDrawKeyedCentredCases[] = {
    {"drawn keyed about its centre",
     [](GuestCpuState& c) {
       fake_routine(kShapeDrawKeyed);
       guest_w16(kGkCtImage + kShapeXCentre, 12);
       guest_w16(kGkCtImage + kShapeYCentre, 34);
       // Pushed last argument first: y 200, x 100, then the image, whose centre is (12, 34).
       push(c, 200);
       push(c, 100);
       push(c, kGkCtImage);
     },
     nullptr,
     {{kGkCtImage + kShapeXCentre, 2}, {kGkCtImage + kShapeYCentre, 2}}},
};

}  // namespace

const RoutineContract kShapeDrawKeyedCentredContract = {
    kShapeDrawKeyedCentred, "shape_draw_keyed_centred", kCtCalleeSaved, 0, 0, kShapeDrawKeyedCentredCases,
    sizeof kShapeDrawKeyedCentredCases / sizeof kShapeDrawKeyedCentredCases[0]};
