#include "tests/kit/contracts/scene_race_objects_contracts.h"

#include "game/car/car_body.h"
#include "game/flow/flow_race_config.h"
#include "game/lib/r3d/r3d.h"
#include "game/lib/sys/sys_mem.h"
#include "game/race/race_cars.h"
#include "game/scene/scene_cars.h"
#include "game/scene/scene_race.h"
#include "host/runtime/guest_memory.h"
#include "host/runtime/routine.h"
#include "tests/kit/contracts/callee_note.h"

namespace {
constexpr uint32_t kSroBodySlots = 9;  // the body data table's slots
uint32_t sro_record(uint32_t n) { return kTrackObjectModels + kTrackObjectModelBytes * n; }
}  // namespace

void scene_race_objects_init_answer(GuestCpuState& c) {
  const uint32_t buffer = call_args(c, kMemAlloc, kSceneRaceObjectsInit, {kEffectsBlockName, kEffectsBufferBytes, 0});
  guest_w32(kEffectsBuffer, buffer);
  for (uint32_t n = 0; n < kTrackObjectModelCount; ++n) guest_w32(sro_record(n) + kTomArchive, 0);
  call(c, kSceneResetSkidMarks, kSceneRaceObjectsInit);
}

void scene_race_objects_free_answer(GuestCpuState& c) {
  call_args(c, kMemFree, kSceneRaceObjectsFree, {guest_r32(kEffectsBuffer)});
  for (uint32_t n = 0; n < kTrackObjectModelCount; ++n) {
    const uint32_t rec = sro_record(n);
    if (guest_r32(rec + kTomArchive) != 0) call_args(c, kObj3dDestroy, kSceneRaceObjectsFree, {guest_r32(rec + kTomObject)});
  }
  const uint32_t cars = guest_r32(kCarsInRace);
  for (uint32_t i = 0; i < cars && i < kSroBodySlots; ++i) {
    const uint32_t slot = kCarBodyDataTable + 4 * i;
    if (guest_r32(slot) != 0) call_args(c, kMemFree, kSceneRaceObjectsFree, {guest_r32(slot)});
    guest_w32(slot, 0);
  }
  if (guest_r32(kCarPaletteFile) != 0) {
    call_args(c, kMemFree, kSceneRaceObjectsFree, {guest_r32(kCarPaletteFile)});
    guest_w32(kCarPaletteFile, 0);
  }
}

namespace {
constexpr uint32_t kSroCalls = 0x2151800;  // the callees' calls: a count, then four words a call
constexpr uint32_t kSroBuffer = 0x2152000;
constexpr uint32_t kSroObject = 0x2153000;
void sro_regs(GuestCpuState& c) {
  c.eax = 0xE1;
  c.ebx = 0xB2;
  c.ecx = 0xE2;
  c.edx = 0xE3;
  c.esi = 0x5E;
  c.edi = 0xD1;
}
// The callees noted: mem_alloc answering the effects buffer, the skid marks' reset, the frees and
// the object destroy.
void sro_callees() {
  guest_w32(kSroCalls, 0);
  callee_note(kSroCalls, kMemAlloc, 3, kSroBuffer);
  callee_note(kSroCalls, kSceneResetSkidMarks, 0);
  callee_note(kSroCalls, kMemFree, 1);
  callee_note(kSroCalls, kObj3dDestroy, 1);
}
// A race's worth of blocks: `models` records holding an archive (the rest of the 30 not), `cars`
// cars of which car 1 has no body block, and the palette file when `palette`.
void sro_race(uint32_t models, uint32_t cars, bool palette) {
  sro_callees();
  guest_w32(kEffectsBuffer, kSroBuffer);
  for (uint32_t n = 0; n < kTrackObjectModelCount; ++n) {
    guest_w32(sro_record(n) + kTomArchive, n < models ? 0x2154000 + 0x100 * n : 0);
    guest_w32(sro_record(n) + kTomObject, kSroObject + 0x40 * n);
  }
  guest_w32(kCarsInRace, cars);
  for (uint32_t i = 0; i < kSroBodySlots; ++i) guest_w32(kCarBodyDataTable + 4 * i, i == 1 ? 0 : 0x2158000 + 0x400 * i);
  guest_w32(kCarPaletteFile, palette ? 0x215C000 : 0);
}
// The calls (count, then the callee and the first word of each) and the words left.
#define SRO_INIT_WORDS                                                                                  \
  {{kSroCalls}, {kSroCalls + 4}, {kSroCalls + 8}, {kSroCalls + 12}, {kSroCalls + 20}, {kEffectsBuffer}, \
   {sro_record(kTrackObjectModelCount - 1) + kTomArchive}}
#define SRO_FREE_WORDS                                                                                  \
  {{kSroCalls}, {kSroCalls + 8}, {kSroCalls + 24}, {kSroCalls + 40}, {kSroCalls + 56}, {kSroCalls + 88}, \
   {kCarBodyDataTable + 8}, {kCarPaletteFile}}
const ContractCase kSceneRaceObjectsInitCases[] = {
    {"a fresh race: the buffer made, the records emptied",
     [](GuestCpuState& c) {
       sro_regs(c);
       sro_race(30, 3, false);
       guest_w32(kEffectsBuffer, 0);
     },
     scene_race_objects_init_answer, SRO_INIT_WORDS},
};
const ContractCase kSceneRaceObjectsFreeCases[] = {
    {"nothing loaded: the effects buffer freed alone",
     [](GuestCpuState& c) {
       sro_regs(c);
       sro_race(0, 0, false);
     },
     scene_race_objects_free_answer, SRO_FREE_WORDS},
    {"two models, three cars (one without a block) and the palette file",
     [](GuestCpuState& c) {
       sro_regs(c);
       sro_race(2, 3, true);
     },
     scene_race_objects_free_answer, SRO_FREE_WORDS},
};
#undef SRO_FREE_WORDS
#undef SRO_INIT_WORDS
}  // namespace

const RoutineContract kSceneRaceObjectsInitContract = {
    kSceneRaceObjectsInit, "scene_race_objects_init", kCtAllButEax, 0, 0, kSceneRaceObjectsInitCases,
    sizeof kSceneRaceObjectsInitCases / sizeof kSceneRaceObjectsInitCases[0]};
const RoutineContract kSceneRaceObjectsFreeContract = {
    kSceneRaceObjectsFree, "scene_race_objects_free", kCtAllButEax, 0, 0, kSceneRaceObjectsFreeCases,
    sizeof kSceneRaceObjectsFreeCases / sizeof kSceneRaceObjectsFreeCases[0]};
