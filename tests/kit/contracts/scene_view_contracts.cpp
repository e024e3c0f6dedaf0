/*
 * Works out the words view_setup_layouts leaves for the race view and the screen view, and checks
 * them in three cases. The set-up fills the layout words with 0xEEEE, gives the two views
 * different default layouts, and passes offset and set in eax and edx. The projection loader is
 * faked.
 */
#include "tests/kit/contracts/scene_view_contracts.h"

#include "game/scene/scene_view.h"
#include "host/runtime/guest_memory.h"

namespace {




// An address goes by layout set first, then by index. The set is read from guest memory at each
// call, so kLayoutSet has to be written beforehand.
uint32_t svw_ct_layout_at(uint32_t index) {
  return kViewLayouts + kViewLayoutSetBytes * guest_r32(kLayoutSet) + kViewLayoutBytes * index;
}

void svw_ct_setup(GuestCpuState& c, uint32_t offset, uint32_t set, uint32_t layout_set) {
  fake_routine(kSetViewProjection);
  guest_w32(kLayoutSet, layout_set);
  guest_w32(kViewSet, 0xEEEE);
  guest_w32(kViewChangedFlag, 0);
  for (uint32_t d : {kViewDescriptors, kViewDescriptorScreen}) {
    guest_w32(d + kVdLayout, 0xEEEE);
    guest_w32(d + kVdLayoutPtr, 0xEEEE);
  }
  // Unequal defaults tell the views apart: with offset 2 the race view stays on layout 1 and the
  // screen view goes to 2 + 2 = 4.
  guest_w32(kViewDescriptors + kVdDefaultLayout, 1);
  guest_w32(kViewDescriptorScreen + kVdDefaultLayout, 2);
  c.eax = offset;
  c.edx = set;
}
#define SVW_CT_SETUP_WORDS                                                                        \
  {{kViewSet}, {kViewChangedFlag}, {kViewDescriptors + kVdLayout}, {kViewDescriptors + kVdLayoutPtr}, \
   {kViewDescriptorScreen + kVdLayout}, {kViewDescriptorScreen + kVdLayoutPtr}}
const ContractCase kViewSetupLayoutsCases[] = {
    {"the default layouts, set 0", [](GuestCpuState& c) { svw_ct_setup(c, 0, 0, 0); }, view_setup_layouts_answer,
     SVW_CT_SETUP_WORDS},
    {"the screen view two layouts on, set 1 of layout set 1", [](GuestCpuState& c) { svw_ct_setup(c, 2, 1, 1); },
     view_setup_layouts_answer, SVW_CT_SETUP_WORDS},
    {"a set past 2 held to 2", [](GuestCpuState& c) { svw_ct_setup(c, 1, 7, 0); }, view_setup_layouts_answer,
     SVW_CT_SETUP_WORDS},
};
#undef SVW_CT_SETUP_WORDS

}  // namespace

void view_setup_layouts_answer(GuestCpuState& c) {
  // The comparison is unsigned: 7 becomes 2, and so does a value that would be negative as a
  // signed number.
  const uint32_t offset = c.eax, set = c.edx < 2 ? c.edx : 2;
  guest_w32(kViewSet, set);
  const uint32_t race = guest_r32(kViewDescriptors + kVdDefaultLayout);
  guest_w32(kViewDescriptors + kVdLayout, race);
  guest_w32(kViewDescriptors + kVdLayoutPtr, svw_ct_layout_at(race));
  const uint32_t screen = guest_r32(kViewDescriptorScreen + kVdDefaultLayout) + offset;
  guest_w32(kViewDescriptorScreen + kVdLayout, screen);
  guest_w32(kViewDescriptorScreen + kVdLayoutPtr, svw_ct_layout_at(screen));
  guest_w32(kViewChangedFlag, 1);
}


const RoutineContract kViewSetupLayoutsContract = {kViewSetupLayouts, "view_setup_layouts", kCtAll, 0, 0,
                                                   kViewSetupLayoutsCases,
                                                   sizeof kViewSetupLayoutsCases / sizeof kViewSetupLayoutsCases[0]};
