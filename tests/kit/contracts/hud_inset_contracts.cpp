/*
 * Covers the road display with its inset hidden. The setup clears the shown word and puts a
 * counting fake in place of gfx_begin, so a routine that began to draw would leave the count above
 * 0.
 */
#include "tests/kit/contracts/hud_inset_contracts.h"

#include "game/lib/gfx/gfx_context.h"
#include "game/race/hud/hud_frame.h"
#include "game/race/hud/hud_state.h"
#include "host/runtime/guest_memory.h"

namespace {
constexpr uint32_t kHidCtDraws = 0x2169000;  // the drawing routines' calls
void hid_hidden_case(GuestCpuState& c) {
  guest_w32(kHudInsetShown, 0);
  guest_w32(kHidCtDraws, 0);
  // The count lives in guest memory because the body captures nothing.
  fake_routine(kGfxBegin).body = [](GuestCpuState&) { guest_w32(kHidCtDraws, guest_r32(kHidCtDraws) + 1); };
  c.eax = 0x71;
  c.ecx = 0x72;
  c.edx = 0x73;
}
const ContractCase kHudDrawRoadDisplayCases[] = {
    {"the inset hidden: nothing drawn", hid_hidden_case, nullptr, {{kHidCtDraws}, {kHudInsetShown}}},
};
}  // namespace

const RoutineContract kHudDrawRoadDisplayContract = {
    kHudDrawRoadDisplay, "hud_draw_road_display", kCtAllButEax, 0, 0, kHudDrawRoadDisplayCases,
    sizeof kHudDrawRoadDisplayCases / sizeof kHudDrawRoadDisplayCases[0]};
