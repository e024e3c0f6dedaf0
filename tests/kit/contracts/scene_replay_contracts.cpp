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
  // The contract lists eax as an answer, so this 0 is part of the result.
  c.eax = 0;
}


namespace {
// Every record of the ring holds words of its own; the head at `head`.
void marks_case(GuestCpuState& c, uint32_t head) {
  // No word starts at 0, so each clearing shows; record 2 at offset 8, for instance, holds
  // 0x02000009. Fields other than the three reset ones have to keep these values.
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

}  // namespace

const RoutineContract kSceneResetSkidMarksContract = {
    kSceneResetSkidMarks, "scene_reset_skid_marks", kCtAllButEax, kCtEax, 0, kResetSkidMarksCases,
    sizeof kResetSkidMarksCases / sizeof kResetSkidMarksCases[0]};
