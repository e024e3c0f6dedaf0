/*
 * Describes a strip redraw request that sets one guest word to 1 whatever it held before.
 * strip_case seeds that word, its neighbour and three registers, and the answer makes the single
 * change expected.
 */
#include "tests/kit/contracts/hud_strip_contracts.h"

#include "game/race/hud/hud_state.h"
#include "host/runtime/guest_memory.h"

void hud_request_strip_redraw_answer(GuestCpuState&) { guest_w32(kHudStripRedrawRequest, 1); }

namespace {
void strip_case(GuestCpuState& c, uint32_t before) {
  guest_w32(kHudStripRedrawRequest, before);
  // The neighbouring word holds a pattern and is listed in both cases, so a store wider than 32
  // bits would show.
  guest_w32(kHudStripRedrawRequest + 4, 0x5A5A5A5Au);
  c.eax = 0x41;
  c.edx = 0x42;
  c.ecx = 0x43;
}
const ContractCase kStripRedrawCases[] = {
    {"no request yet", [](GuestCpuState& c) { strip_case(c, 0); }, hud_request_strip_redraw_answer,
     {{kHudStripRedrawRequest}, {kHudStripRedrawRequest + 4}}},
    {"a word left from before", [](GuestCpuState& c) { strip_case(c, 0x7777u); }, hud_request_strip_redraw_answer,
     {{kHudStripRedrawRequest}, {kHudStripRedrawRequest + 4}}},
};
}  // namespace

const RoutineContract kHudRequestStripRedrawContract = {
    kHudRequestStripRedraw, "hud_request_strip_redraw", kCtAll, 0, 0, kStripRedrawCases,
    sizeof kStripRedrawCases / sizeof kStripRedrawCases[0]};
