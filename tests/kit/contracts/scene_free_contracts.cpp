#include "tests/kit/contracts/scene_free_contracts.h"

#include "game/lib/sys/sys_mem.h"
#include "game/scene/scene_cars.h"
#include "game/scene/scene_race.h"
#include "host/runtime/guest_memory.h"
#include "host/runtime/routine.h"
#include "tests/kit/contracts/callee_note.h"

void track_free_art_buffer_answer(GuestCpuState& c) {
  const uint32_t buffer = guest_r32(kArtContainers);
  if (buffer == 0) return;
  call_args(c, kMemFree, kTrackFreeArtBuffer, {buffer});
  // Cleared after the free, so a second run finds 0 and releases nothing.
  guest_w32(kArtContainers, 0);
}

void fxp_free_art_answer(GuestCpuState& c) {
  const uint32_t art = guest_r32(kParticleArt);
  if (art != 0) call_args(c, kMemFree, kFxpFreeArt, {art});
  const uint32_t table = guest_r32(kParticleBlendTable);
  if (table != 0) {
    call_args(c, kMemFree, kFxpFreeArt, {table});
    guest_w32(kParticleBlendTable, 0);
  }
  // Written even when no art was made, while the table's word above is written only after a free.
  guest_w32(kParticleArt, 0);
}

namespace {
constexpr uint32_t kSfCalls = 0x2141800;  // the callees' calls: a count, then four words a call
void scene_free_ct_regs(GuestCpuState& c) {
  c.eax = 0xE1;
  c.ecx = 0xE2;
  c.edx = 0xE3;
}
// Call n starts at 4 + 16n, so after the count these are three words of call 0 (+4, +8, +12) and
// three of call 1 (+20, +24, +28), enough for the two frees of fxp_free_art.
#define SCENE_FREE_CT_CALLS \
  {{kSfCalls}, {kSfCalls + 4}, {kSfCalls + 8}, {kSfCalls + 12}, {kSfCalls + 20}, {kSfCalls + 24}, {kSfCalls + 28}}
#define SCENE_FREE_CT_CASE(what, body, answer) \
  {what, [](GuestCpuState& c) { scene_free_ct_regs(c); body; }, answer, SCENE_FREE_CT_CALLS}
// The released blocks noted; the art buffer and the particle art and blend table as given.
void scene_free_blocks(uint32_t buffer, uint32_t art, uint32_t table) {
  callee_note(kSfCalls, kMemFree, 1);
  guest_w32(kArtContainers, buffer);
  guest_w32(kParticleArt, art);
  guest_w32(kParticleBlendTable, table);
}
const ContractCase kTrackFreeArtBufferCases[] = {
    SCENE_FREE_CT_CASE("a buffer made", scene_free_blocks(0x2142000, 0, 0), track_free_art_buffer_answer),
    SCENE_FREE_CT_CASE("no buffer: nothing", scene_free_blocks(0, 0, 0), track_free_art_buffer_answer),
};
const ContractCase kFxpFreeArtCases[] = {
    SCENE_FREE_CT_CASE("art and table made", scene_free_blocks(0, 0x2143000, 0x2144000), fxp_free_art_answer),
    SCENE_FREE_CT_CASE("the table alone", scene_free_blocks(0, 0, 0x2144000), fxp_free_art_answer),
    SCENE_FREE_CT_CASE("nothing made", scene_free_blocks(0, 0, 0), fxp_free_art_answer),
};
#undef SCENE_FREE_CT_CASE
#undef SCENE_FREE_CT_CALLS
}  // namespace

const RoutineContract kTrackFreeArtBufferContract = {
    kTrackFreeArtBuffer, "track_free_art_buffer", kCtCalleeSaved, 0, 0, kTrackFreeArtBufferCases,
    sizeof kTrackFreeArtBufferCases / sizeof kTrackFreeArtBufferCases[0]};
const RoutineContract kFxpFreeArtContract = {
    kFxpFreeArt, "fxp_free_art", kCtAllButEax, 0, 0, kFxpFreeArtCases,
    sizeof kFxpFreeArtCases / sizeof kFxpFreeArtCases[0]};
