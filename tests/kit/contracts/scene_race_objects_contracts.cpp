/*
 * Stands in for three race set-up and release routines by repeating their calls and writes on
 * guest memory, and supplies the cases for them. The seeding helpers fill the pointer words, and
 * the noting fakes record callee and arguments in one list at kSroCalls. The order of calls
 * therefore matters as much as the words left, because a listed offset picks out a call by its
 * position.
 */
#include "tests/kit/contracts/scene_race_objects_contracts.h"

#include "game/car/car_body.h"
#include "game/lib/file/file_layer.h"
#include "game/flow/flow_session.h"
#include "game/frontend/fe_cursor.h"
#include "game/race/race_main.h"
#include "game/scene/scene_backdrop.h"
#include "game/scene/scene_draw.h"
#include "game/scene/scene_track.h"
#include "game/scene/scene_view.h"
#include "game/flow/flow_race_config.h"
#include "game/lib/r3d/r3d.h"
#include "game/lib/sys/sys_mem.h"
#include "game/race/race_cars.h"
#include "game/scene/scene_cars.h"
#include "game/scene/scene_race.h"
#include "host/runtime/guest_memory.h"
#include "host/runtime/routine.h"
#include "tests/kit/contracts/callee_note.h"
#include "tests/kit/contracts/race_scene_block_contracts.h"

namespace {
constexpr uint32_t kSroBodySlots = 9;  // the body data table's slots
uint32_t sro_record(uint32_t n) { return kTrackObjectModels + kTrackObjectModelBytes * n; }
}  // namespace

// The allocation's answer goes into the effects word without a test for 0. The skid mark reset
// comes last, so eax on return is what that call left.
void scene_race_objects_init_answer(GuestCpuState& c) {
  const uint32_t buffer = call_args(c, kMemAlloc, kSceneRaceObjectsInit, {kEffectsBlockName, kEffectsBufferBytes, 0});
  guest_w32(kEffectsBuffer, buffer);
  for (uint32_t n = 0; n < kTrackObjectModelCount; ++n) guest_w32(sro_record(n) + kTomArchive, 0);
  call(c, kSceneResetSkidMarks, kSceneRaceObjectsInit);
}

// The effects buffer is freed without a test and its word keeps the old address, unlike the car
// blocks and the palette file, whose words end at 0.
void scene_race_objects_free_answer(GuestCpuState& c) {
  call_args(c, kMemFree, kSceneRaceObjectsFree, {guest_r32(kEffectsBuffer)});
  for (uint32_t n = 0; n < kTrackObjectModelCount; ++n) {
    const uint32_t rec = sro_record(n);
    // The archive word decides and the object word is what gets destroyed: a record with an object
    // address but no archive is passed over. Neither word is cleared.
    if (guest_r32(rec + kTomArchive) != 0) call_args(c, kObj3dDestroy, kSceneRaceObjectsFree, {guest_r32(rec + kTomObject)});
  }
  const uint32_t cars = guest_r32(kCarsInRace);
  // Two bounds apply: 3 cars visit slots 0 to 2, and a count of 12 would stop after the ninth
  // slot.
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
// `from` is the routine the call is made in the name of, so the track's blocks can be freed as
// kTrackClose from within the view's answer.
void vtr_free(GuestCpuState& c, uint32_t word, uint32_t from) {
  const uint32_t block = guest_r32(word);
  if (block != 0) call_args(c, kMemFree, from, {block});
  guest_w32(word, 0);
}
}  // namespace

void view_teardown_race_answer(GuestCpuState& c) {
  for (uint32_t word : {kMirrorBitmap, kRaceViewBitmap, kRoadPanelBitmap1, kRoadPanelBitmap2}) {
    if (guest_r32(word) != 0) vtr_free(c, word, kViewTeardownRace);
  }
  // At high resolution the overlay bitmap is neither freed nor cleared, so its word still holds
  // the block afterwards.
  if (guest_r32(kRaceLowResolution) != 0 && guest_r32(kRaceOverlayBitmap) != 0)
    vtr_free(c, kRaceOverlayBitmap, kViewTeardownRace);
  call(c, kRaceFreeSceneBlock, kViewTeardownRace);
  // The handle is passed as it stands, 0 included, so file_close is called even when no track was
  // opened.
  call_args(c, kFileClose, kTrackCloseHandle, {guest_r32(kTsFileHandle)});
  vtr_free(c, kTsRing, kTrackClose);
  guest_w32(kTsRing2, 0);
  guest_w32(kTsReady, 0);
  guest_w32(kTrackFileOpenFlag, 0);
  vtr_free(c, kTsObjectBlock, kTrackClose);
  guest_w32(kTsObjectTypes, 0);
  vtr_free(c, kTsHeader, kTrackClose);
  vtr_free(c, kTsRecordBlock, kTrackClose);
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
  // The count has to start at 0, since the listed offsets number the calls from the start of the
  // list.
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
    // Object addresses go into every record, archive or not, so a destroy that went by the object
    // word would add calls. Record 1 gets archive 0x2154100 (when `models` is above 1) and object
    // 0x2153040.
    guest_w32(sro_record(n) + kTomObject, kSroObject + 0x40 * n);
  }
  guest_w32(kCarsInRace, cars);
  // The slots other than slot 1 are filled whatever `cars` says. With no cars slot 2 has to keep
  // 0x2158800; with three it has to end at 0.
  for (uint32_t i = 0; i < kSroBodySlots; ++i) guest_w32(kCarBodyDataTable + 4 * i, i == 1 ? 0 : 0x2158000 + 0x400 * i);
  guest_w32(kCarPaletteFile, palette ? 0x215C000 : 0);
}
// The calls (count, then the callee and the first word of each) and the words left.
#define SRO_INIT_WORDS                                                                                  \
  {{kSroCalls}, {kSroCalls + 4}, {kSroCalls + 8}, {kSroCalls + 12}, {kSroCalls + 20}, {kEffectsBuffer}, \
   {sro_record(kTrackObjectModelCount - 1) + kTomArchive}}
// Two models, three cars and the palette make six calls: effects buffer, two objects, cars 0 and
// 2, palette file. Call n has its first argument at 8 + 16n, so +88 belongs to call 5, the palette
// file, and +8 in the body table is slot 2.
#define SRO_FREE_WORDS                                                                                  \
  {{kSroCalls}, {kSroCalls + 8}, {kSroCalls + 24}, {kSroCalls + 40}, {kSroCalls + 56}, {kSroCalls + 88}, \
   {kCarBodyDataTable + 8}, {kCarPaletteFile}}
const ContractCase kSceneRaceObjectsInitCases[] = {
    {"a fresh race: the buffer made, the records emptied",
     [](GuestCpuState& c) {
       sro_regs(c);
       sro_race(30, 3, false);
       // Emptied again after sro_race, so a buffer address found here afterwards comes from
       // mem_alloc's answer.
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
// The race view's blocks: every bitmap and track block made when `made` (the frame bitmap and the
// record block left unmade), the resolution as given.
void vtr_case(GuestCpuState& c, bool made, uint32_t low_resolution) {
  sro_regs(c);
  sro_callees();
  callee_note(kSroCalls, kFileClose, 1);
  contract_fake(kRaceFreeSceneBlockContract, race_free_scene_block_answer);
  uint32_t block = 0x2160000;
  for (uint32_t word : {kMirrorBitmap, kRaceViewBitmap, kRoadPanelBitmap1, kRoadPanelBitmap2, kRaceOverlayBitmap, kTsRing,
                        kTsObjectBlock, kTsHeader, kTsRecordBlock}) {
    guest_w32(word, made && word != kRaceViewBitmap && word != kTsRecordBlock ? block : 0);
    // The address moves on for skipped words too: the overlay bitmap, fifth in the list, gets
    // 0x2164000 although the frame bitmap before it stays 0.
    block += 0x1000;
  }
  guest_w32(kBackdropRing, made ? 0x2170000 : 0);
  guest_w32(kTsFileHandle, made ? 7 : 0);
  // Non-zero beforehand, so the clearing shows even in the case with nothing made.
  for (uint32_t word : {kTsRing2, kTsReady, kTrackFileOpenFlag, kTsObjectTypes}) guest_w32(word, 0x99);
  guest_w32(kRaceLowResolution, low_resolution);
}
#define VTR_WORDS                                                                                      \
  {{kSroCalls}, {kSroCalls + 8}, {kSroCalls + 68}, {kSroCalls + 72}, {kSroCalls + 88}, {kRaceOverlayBitmap}, \
   {kTsHeader}, {kTsReady}}
const ContractCase kViewTeardownRaceCases[] = {
    {"nothing made", [](GuestCpuState& c) { vtr_case(c, false, 0); }, view_teardown_race_answer, VTR_WORDS},
    {"a race's blocks, high resolution: the overlay bitmap kept",
     [](GuestCpuState& c) { vtr_case(c, true, 0); }, view_teardown_race_answer, VTR_WORDS},
    {"a race's blocks, low resolution", [](GuestCpuState& c) { vtr_case(c, true, 1); }, view_teardown_race_answer,
     VTR_WORDS},
};
#undef VTR_WORDS
#undef SRO_FREE_WORDS
#undef SRO_INIT_WORDS
}  // namespace

const RoutineContract kSceneRaceObjectsInitContract = {
    kSceneRaceObjectsInit, "scene_race_objects_init", kCtAllButEax, 0, 0, kSceneRaceObjectsInitCases,
    sizeof kSceneRaceObjectsInitCases / sizeof kSceneRaceObjectsInitCases[0]};
const RoutineContract kSceneRaceObjectsFreeContract = {
    kSceneRaceObjectsFree, "scene_race_objects_free", kCtAllButEax, 0, 0, kSceneRaceObjectsFreeCases,
    sizeof kSceneRaceObjectsFreeCases / sizeof kSceneRaceObjectsFreeCases[0]};
const RoutineContract kViewTeardownRaceContract = {
    kViewTeardownRace, "view_teardown_race", kCtCalleeSaved, 0, 0, kViewTeardownRaceCases,
    sizeof kViewTeardownRaceCases / sizeof kViewTeardownRaceCases[0]};
