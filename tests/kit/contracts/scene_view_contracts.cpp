#include "tests/kit/contracts/scene_view_contracts.h"

#include "game/scene/scene_view.h"
#include "host/runtime/guest_memory.h"

namespace {

constexpr uint32_t kSvwCtOffsetOut = 0x2410000, kSvwCtSetOut = 0x2410004;

void svw_ct_state(GuestCpuState& c, uint32_t set, uint32_t layout, uint32_t default_layout) {
  guest_w32(kViewSet, set);
  guest_w32(kViewDescriptorScreen + kVdLayout, layout);
  guest_w32(kViewDescriptorScreen + kVdDefaultLayout, default_layout);
  guest_w32(kSvwCtOffsetOut, 0xEEEEEEEE);
  guest_w32(kSvwCtSetOut, 0xEEEEEEEE);
  c.eax = kSvwCtOffsetOut;
  c.edx = kSvwCtSetOut;
}

const ContractCase kViewGetStateCases[] = {
    {"the default layout, set 0", [](GuestCpuState& c) { svw_ct_state(c, 0, 3, 3); }, view_get_state_answer,
     {{kSvwCtOffsetOut, 4}, {kSvwCtSetOut, 4}}},
    {"two layouts on, set 2", [](GuestCpuState& c) { svw_ct_state(c, 2, 5, 3); }, view_get_state_answer,
     {{kSvwCtOffsetOut, 4}, {kSvwCtSetOut, 4}}},
    {"a layout before the default: the offset wraps", [](GuestCpuState& c) { svw_ct_state(c, 1, 1, 4); },
     view_get_state_answer, {{kSvwCtOffsetOut, 4}, {kSvwCtSetOut, 4}}},
};

}  // namespace

void view_get_state_answer(GuestCpuState& c) {
  const uint32_t offset =
      guest_r32(kViewDescriptorScreen + kVdLayout) - guest_r32(kViewDescriptorScreen + kVdDefaultLayout);
  guest_w32(c.edx, guest_r32(kViewSet));
  guest_w32(c.eax, offset);
  c.eax = offset;
}

const RoutineContract kViewGetStateContract = {kViewGetState, "view_get_state", kCtAllButEax, kCtEax, 0,
                                               kViewGetStateCases,
                                               sizeof kViewGetStateCases / sizeof kViewGetStateCases[0]};
