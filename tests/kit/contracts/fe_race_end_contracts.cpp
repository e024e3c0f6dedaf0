#include "tests/kit/contracts/fe_race_end_contracts.h"

#include "game/controls/controls_keys.h"
#include "game/flow/flow_session.h"
#include "game/frontend/fe_cursor.h"
#include "game/frontend/fe_palette.h"
#include "game/frontend/fe_queries.h"
#include "game/lib/sys/sys_mem.h"
#include "host/runtime/guest_memory.h"
#include "host/runtime/routine.h"
#include "tests/kit/contracts/callee_note.h"
#include "tests/kit/contracts/sys_mem_contracts.h"

void fe_mouse_confine_race_answer(GuestCpuState& c) {
  const bool high = guest_r32(kRaceHighResolution) != 0;
  // Any nonzero resolution word counts as high. The second and fourth arguments differ by one, 479
  // and 480 or 199 and 200, which leaves the mouse a narrow strip.
  call_args(c, kMouseSetArea, kFeMouseConfineRace, {32, high ? 479u : 199u, 288, high ? 480u : 200u});
  // The low resolution passes 200 here, not the 199 that its area starts from.
  call_args(c, kMouseMoveCursor, kFeMouseConfineRace, {160, high ? 479u : 200u});
}

// The first query is made for its packing and its answer is dropped. The fixed total must come
// last, since its eax is the result.
void fe_memory_movable_total_answer(GuestCpuState& c) {
  call(c, kMemLargestFreeMain, kFeMemoryMovableTotal);
  call(c, kMemFixedTotal, kFeMemoryMovableTotal);
}

void fe_memory_movable_total_answer(GuestCpuState& c, uint32_t fixed_total) { c.eax = fixed_total; }

void fe_pointer_free_race_answer(GuestCpuState& c) {
  // With no file loaded nothing is called. Clearing the word after the release makes a second call
  // do nothing, so the block is not freed twice.
  const uint32_t file = guest_r32(kFePointerRaceFile);
  if (file == 0) return;
  call_args(c, kMemFree, kFePointerFreeRace, {file});
  guest_w32(kFePointerRaceFile, 0);
}

namespace {
constexpr uint32_t kFeCalls = 0x2145000;  // the callees' calls: a count, then four words a call
void fe_race_end_ct_regs(GuestCpuState& c) {
  c.eax = 0xE1;
  c.ecx = 0xE2;
  c.edx = 0xE3;
}
// Watches the count, then the first three words of each of two calls. At four words a call, the
// first starts at +4 and the second at +20.
#define FE_RACE_END_CT_CALLS \
  {{kFeCalls}, {kFeCalls + 4}, {kFeCalls + 8}, {kFeCalls + 12}, {kFeCalls + 20}, {kFeCalls + 24}, {kFeCalls + 28}}
#define FE_RACE_END_CT_CASE(what, body, answer) \
  {what, [](GuestCpuState& c) { fe_race_end_ct_regs(c); body; }, answer, FE_RACE_END_CT_CALLS}
// The mouse's area and cursor calls noted at the race's high or low resolution.
void fe_race_end_confine(uint32_t high) {
  callee_note(kFeCalls, kMouseSetArea, 3);
  callee_note(kFeCalls, kMouseMoveCursor, 2);
  guest_w32(kRaceHighResolution, high);
}
// The memory queries noted, answering a largest gap and a fixed total.
void fe_race_end_memory() {
  // The two answers differ, so a result taken from the wrong query shows: eax must be 0x123400,
  // not 0x5000.
  callee_note(kFeCalls, kMemLargestFreeMain, 0, 0x5000);
  callee_note(kFeCalls, kMemFixedTotal, 0, 0x123400);
}
// The release noted; the race pointer's file as given.
void fe_race_end_pointer(uint32_t file) {
  callee_note(kFeCalls, kMemFree, 1);
  guest_w32(kFePointerRaceFile, file);
}
const ContractCase kFePointerFreeRaceCases[] = {
    FE_RACE_END_CT_CASE("the pointer loaded", fe_race_end_pointer(0x2146000), fe_pointer_free_race_answer),
    FE_RACE_END_CT_CASE("no pointer: nothing", fe_race_end_pointer(0), fe_pointer_free_race_answer),
};
const ContractCase kFeMouseConfineRaceCases[] = {
    FE_RACE_END_CT_CASE("the high resolution", fe_race_end_confine(1), fe_mouse_confine_race_answer),
    FE_RACE_END_CT_CASE("the low resolution", fe_race_end_confine(0), fe_mouse_confine_race_answer),
};
// The two queries stood in for through their contracts, the answer given the fixed total.
constexpr uint32_t kFeCtFixedTotal = 0x23450;
void fe_race_end_heap(GuestCpuState& c) {
  contract_fake(kMemLargestFreeMainContract, [](GuestCpuState& f) { mem_largest_free_main_answer(f, 0x1000); });
  contract_fake(kMemFixedTotalContract, [](GuestCpuState& f) { mem_fixed_total_answer(f, kFeCtFixedTotal); });
  c.ecx = 0x0C0C0C0C;
  c.edx = 0x0D0D0D0D;
}
const ContractCase kFeMemoryMovableTotalCases[] = {
    FE_RACE_END_CT_CASE("the fixed total answered", fe_race_end_memory(), fe_memory_movable_total_answer),
    {"the fixed total given", fe_race_end_heap,
     [](GuestCpuState& c) { fe_memory_movable_total_answer(c, kFeCtFixedTotal); }, {}},
};
#undef FE_RACE_END_CT_CASE
#undef FE_RACE_END_CT_CALLS
}  // namespace

const RoutineContract kFeMouseConfineRaceContract = {
    kFeMouseConfineRace, "fe_mouse_confine_race", kCtAllButEax, 0, 0, kFeMouseConfineRaceCases,
    sizeof kFeMouseConfineRaceCases / sizeof kFeMouseConfineRaceCases[0]};
const RoutineContract kFeMemoryMovableTotalContract = {
    kFeMemoryMovableTotal, "fe_memory_movable_total", kCtEcx | kCtEdx, kCtEax, 0, kFeMemoryMovableTotalCases,
    sizeof kFeMemoryMovableTotalCases / sizeof kFeMemoryMovableTotalCases[0]};
const RoutineContract kFePointerFreeRaceContract = {
    kFePointerFreeRace, "fe_pointer_free_race", kCtAll, 0, 0, kFePointerFreeRaceCases,
    sizeof kFePointerFreeRaceCases / sizeof kFePointerFreeRaceCases[0]};
