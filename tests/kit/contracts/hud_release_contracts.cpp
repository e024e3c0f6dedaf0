/*
 * Describes the HUD's release when no stop notice is loaded. The setup notes calls to mem_free and
 * sets the bank word, and the answer frees the bank, if there is one, through that noted call.
 */
#include "tests/kit/contracts/hud_release_contracts.h"

#include <gtest/gtest.h>

#include "game/lib/sys/sys_mem.h"
#include "game/race/hud/hud_release.h"
#include "game/race/hud/hud_state.h"
#include "host/runtime/guest_memory.h"
#include "host/runtime/routine.h"
#include "tests/kit/contracts/callee_note.h"

void hud_release_answer(GuestCpuState& c) {
  // EXPECT_EQ records a failure without returning, so the bank is still released afterwards.
  EXPECT_EQ(guest_r32(kHudStopNoticeFile), 0u) << "hud_release's stand-in covers a HUD without the stop notice";
  const uint32_t bank = guest_r32(kHudShapeBank);
  if (bank == 0) return;
  call_args(c, kMemFree, kHudRelease, {bank});
  // Cleared after the free, so a repeated release finds 0 and makes no call.
  guest_w32(kHudShapeBank, 0);
}

namespace {
constexpr uint32_t kHrCtFreed = 0x2139000;  // the calls made: a count, then four words a call
void hr_ct_case(GuestCpuState& c, uint32_t bank) {
  callee_note(kHrCtFreed, kMemFree, 1);
  guest_w32(kHudShapeBank, bank);
  guest_w32(kHudStopNoticeFile, 0);
  c.eax = 0xA1;
  c.ecx = 0xA2;
  c.edx = 0xA3;
}
// Without a bank no call is logged, so that case lists the count and no call record.
const ContractCase kReleaseCases[] = {
    {"the shape bank loaded", [](GuestCpuState& c) { hr_ct_case(c, 0x213A000); }, hud_release_answer,
     {{kHrCtFreed}, {kHrCtFreed + 4}, {kHrCtFreed + 8}, {kHudShapeBank}}},
    {"no shape bank", [](GuestCpuState& c) { hr_ct_case(c, 0); }, hud_release_answer,
     {{kHrCtFreed}, {kHudShapeBank}}},
};
}  // namespace

const RoutineContract kHudReleaseContract = {kHudRelease, "hud_release", kCtAllButEax, 0, 0, kReleaseCases,
                                             sizeof kReleaseCases / sizeof kReleaseCases[0]};
