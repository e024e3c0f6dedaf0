#include "tests/kit/contracts/hud_contracts.h"

#include "game/race/hud/hud_frame.h"
#include "game/race/hud/hud_state.h"
#include "host/runtime/guest_memory.h"

void hud_get_mirror_rect_answer(GuestCpuState& c) {
  guest_w32(c.eax, guest_r32(kHudDashPoints));
  guest_w32(c.edx, guest_r32(kHudDashPoints + 4));
  guest_w32(c.ebx, guest_r32(kHudDashPoints + 8));
  guest_w32(c.ecx, guest_r32(kHudDashPoints + 12));
  c.eax = guest_r32(kHudDashPoints + 12);
}

namespace {
constexpr uint32_t kHudCtOut = 0x24A0000;  // x0, y0, x1 and y1, 16 bytes apart
const ContractCase kMirrorRectCases[] = {
    {"the rectangle of points 0 and 1",
     [](GuestCpuState& c) {
       const uint32_t points[4] = {200, 10, 439, 69};
       for (uint32_t i = 0; i < 4; ++i) guest_w32(kHudDashPoints + 4 * i, points[i]);
       guest_w32(kHudDashPoints + 16, 777);  // point 2 is not taken
       c.eax = kHudCtOut;
       c.edx = kHudCtOut + 16;
       c.ebx = kHudCtOut + 32;
       c.ecx = kHudCtOut + 48;
     },
     hud_get_mirror_rect_answer,
     {{kHudCtOut}, {kHudCtOut + 16}, {kHudCtOut + 32}, {kHudCtOut + 48}}},
};
}  // namespace

const RoutineContract kHudGetMirrorRectContract = {kHudGetMirrorRect, "hud_get_mirror_rect", kCtAllButEax, kCtEax, 0,
                                                   kMirrorRectCases, sizeof kMirrorRectCases / sizeof kMirrorRectCases[0]};
