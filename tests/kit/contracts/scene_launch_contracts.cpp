/*
 * Puts a chosen view state into guest memory, with both layout words going into the screen view's
 * descriptor.
 */
#include "tests/kit/contracts/scene_launch_contracts.h"

#include "game/scene/scene_view.h"
#include "host/runtime/guest_memory.h"

void view_state_set(uint32_t default_layout, uint32_t layout, uint32_t view_set) {
  guest_w32(kViewDescriptorScreen + kVdDefaultLayout, default_layout);
  guest_w32(kViewDescriptorScreen + kVdLayout, layout);
  guest_w32(kViewSet, view_set);
}
