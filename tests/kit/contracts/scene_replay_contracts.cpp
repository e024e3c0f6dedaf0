#include "tests/kit/contracts/scene_replay_contracts.h"

#include "game/scene/scene_camera.h"
#include "game/scene/scene_cars.h"
#include "game/scene/scene_track.h"
#include "game/scene/scene_view.h"
#include "host/runtime/guest_memory.h"
#include "host/runtime/routine.h"

void scene_reset_skid_marks_answer(GuestCpuState& c) {
  for (uint32_t n = 0; n < kTyreMarkRecords; ++n) {
    const uint32_t r = tyre_mark_record(n);
    guest_w32(r + kTmNode, kTmNodeAfterReset);
    guest_w32(r + kTmFrontFlag, 0);
    guest_w32(r + kTmRearFlag, 0);
  }
  guest_w32(kTyreMarkHead, 0);
  c.eax = 0;
}

void view_reapply_layout_answer(GuestCpuState& c) {
  const uint32_t d = guest_r32(guest_r32(kCurrentCamera) + kCamPrimaryView);
  const int32_t index = guest_rs32(d + kVdLayout);
  if (index < 0) return;
  c.eax = d;
  c.edx = static_cast<uint32_t>(index);
  c.ebx = guest_r32(kViewSet);
  call(c, kViewApplyLayout, kViewReapplyLayout);
}

namespace {
// Every record of the ring holds words of its own; the head at `head`.
void marks_case(GuestCpuState& c, uint32_t head) {
  for (uint32_t n = 0; n < kTyreMarkRecords; ++n)
    for (uint32_t k = 0; k < kTyreMarkRecordBytes; k += 4) guest_w32(tyre_mark_record(n) + k, 0x01000000u * n + k + 1);
  guest_w32(kTyreMarkHead, head);
  c.eax = 0x61;
  c.edx = 0x62;
  c.ebx = 0x63;
  c.ecx = 0x64;
}
#define SCENE_RP_MARK_WORDS                                                                                  \
  {{kTyreMarkHead}, {tyre_mark_record(0) + kTmNode}, {tyre_mark_record(0) + kTmFrontFlag},                 \
   {tyre_mark_record(124) + kTmRearFlag}, {tyre_mark_record(62) + kTmNode}, {tyre_mark_record(62) + kTmStamp}, \
   {tyre_mark_record(124) + kTmKind}, {tyre_mark_record(3) + kTmCentre}}
const ContractCase kResetSkidMarksCases[] = {
    {"a ring in use", [](GuestCpuState& c) { marks_case(c, 77); }, scene_reset_skid_marks_answer, SCENE_RP_MARK_WORDS},
    {"a ring at its start", [](GuestCpuState& c) { marks_case(c, 0); }, scene_reset_skid_marks_answer,
     SCENE_RP_MARK_WORDS},
};
#undef SCENE_RP_MARK_WORDS

constexpr uint32_t kSceneRpCamera = 0x2108000;
constexpr uint32_t kSceneRpCalls = 0x2108400;
// The current camera's primary descriptor (descriptor 1) on layout `layout`, the view set `set`;
// view_apply_layout stood in for by a fake that writes down its registers.
void reapply_case(GuestCpuState& c, int32_t layout, uint32_t set) {
  FakeRoutine& apply = fake_routine(kViewApplyLayout);
  apply.body = [](GuestCpuState& g) {
    guest_w32(kSceneRpCalls, guest_r32(kSceneRpCalls) + 1);
    guest_w32(kSceneRpCalls + 4, g.eax);
    guest_w32(kSceneRpCalls + 8, g.edx);
    guest_w32(kSceneRpCalls + 12, g.ebx);
  };
  for (uint32_t i = 0; i < 4; ++i) guest_w32(kSceneRpCalls + 4 * i, i == 0 ? 0 : 0xEEEEEEEEu);
  const uint32_t d = kViewDescriptors + kViewDescriptorBytes;
  guest_w32(kCurrentCamera, kSceneRpCamera);
  guest_w32(kSceneRpCamera + kCamPrimaryView, d);
  guest_w32(d + kVdLayout, static_cast<uint32_t>(layout));
  guest_w32(kViewSet, set);
  c.eax = 0x71;
  c.edx = 0x72;
  c.ebx = 0x73;
}
#define SCENE_RP_APPLY_WORDS {{kSceneRpCalls}, {kSceneRpCalls + 4}, {kSceneRpCalls + 8}, {kSceneRpCalls + 12}, {kViewSet}}
const ContractCase kReapplyLayoutCases[] = {
    {"a current layout", [](GuestCpuState& c) { reapply_case(c, 3, 1); }, view_reapply_layout_answer,
     SCENE_RP_APPLY_WORDS},
    {"layout 0 in the third set", [](GuestCpuState& c) { reapply_case(c, 0, 2); }, view_reapply_layout_answer,
     SCENE_RP_APPLY_WORDS},
    {"no current layout: nothing", [](GuestCpuState& c) { reapply_case(c, -1, 1); }, view_reapply_layout_answer,
     SCENE_RP_APPLY_WORDS},
};
#undef SCENE_RP_APPLY_WORDS
}  // namespace

const RoutineContract kSceneResetSkidMarksContract = {
    kSceneResetSkidMarks, "scene_reset_skid_marks", kCtAllButEax, kCtEax, 0, kResetSkidMarksCases,
    sizeof kResetSkidMarksCases / sizeof kResetSkidMarksCases[0]};
const RoutineContract kViewReapplyLayoutContract = {kViewReapplyLayout, "view_reapply_layout", kCtAll, 0, 0,
                                                    kReapplyLayoutCases,
                                                    sizeof kReapplyLayoutCases / sizeof kReapplyLayoutCases[0]};
