/*
 * Models five small routines that release blocks, confine the mouse or report a memory figure, and
 * gives the cases that pin them down. An answer makes its guest calls through call or call_args
 * and writes the pointer words itself. A case first installs note-taking fakes for the callees,
 * then seeds the words the answer reads. The notes land in a log in guest memory, so the order and
 * arguments of the calls can be compared.
 */
#include "tests/kit/contracts/race_free_contracts.h"

#include "game/car/car_body.h"
#include "game/flow/flow_session.h"
#include "game/frontend/fe_cursor.h"
#include "game/frontend/fe_queries.h"
#include "game/lib/sys/sys_mem.h"
#include "game/scene/scene_cars.h"
#include "game/scene/scene_race.h"
#include "host/runtime/guest_memory.h"
#include "host/runtime/routine.h"
#include "game/controls/controls_keys.h"

// The pointer goes to mem_free without a test for 0, so an absent block still makes one call,
// unlike in the two answers below.
void coll_free_object_flags_answer(GuestCpuState& c) {
  call_args(c, kMemFree, kCollFreeObjectFlags, {guest_r32(kObjectHitFlags)});
  guest_w32(kObjectHitFlags, 0);
}

// A buffer word of 0 returns before the call, leaving the call log empty.
void track_free_art_buffer_answer(GuestCpuState& c) {
  const uint32_t buffer = guest_r32(kArtContainers);
  if (buffer == 0) return;
  call_args(c, kMemFree, kTrackFreeArtBuffer, {buffer});
  guest_w32(kArtContainers, 0);
}

// The two pointers are tested separately, so a missing art block does not stop the table from
// being freed. The art goes first, which fixes the order of the calls.
void fxp_free_art_answer(GuestCpuState& c) {
  const uint32_t art = guest_r32(kParticleArt);
  if (art != 0) call_args(c, kMemFree, kFxpFreeArt, {art});
  const uint32_t table = guest_r32(kParticleBlendTable);
  if (table != 0) {
    call_args(c, kMemFree, kFxpFreeArt, {table});
    guest_w32(kParticleBlendTable, 0);
  }
  guest_w32(kParticleArt, 0);
}

// The cursor's y is not derived from the area in one way: at the high resolution it equals the
// area's second word (479), at the low one its fourth (200).
void fe_mouse_confine_race_answer(GuestCpuState& c) {
  const bool high = guest_r32(kRaceHighResolution) != 0;
  call_args(c, kMouseSetArea, kFeMouseConfineRace, {32, high ? 479u : 199u, 288, high ? 480u : 200u});
  call_args(c, kMouseMoveCursor, kFeMouseConfineRace, {160, high ? 479u : 200u});
}

// The order matters: the second query's eax is what remains, and the first one's answer is
// dropped.
void fe_memory_movable_total_answer(GuestCpuState& c) {
  call(c, kMemLargestFreeMain, kFeMemoryMovableTotal);
  call(c, kMemFixedTotal, kFeMemoryMovableTotal);
}

namespace {
constexpr uint32_t kFreeCtCalls = 0x2140000;  // the callees' calls: a count, then four words a call

// A recording stand-in for `routine`: each call notes the routine, its first `words` stack words,
// and answers eax `eax`.
void free_ct_note(uint32_t routine, uint32_t words, uint32_t eax = 0) {
  // Record n starts at kFreeCtCalls + 4 + 16 n, so the second call's is at +20: the routine, then
  // its arguments. Reading from esp + 4 skips the return address. No setup here writes the count,
  // so it must be 0 when a case starts.
  fake_routine(routine).body = [routine, words, eax](GuestCpuState& g) {
    const uint32_t n = guest_r32(kFreeCtCalls);
    const uint32_t at = kFreeCtCalls + 4 + 16 * n;
    guest_w32(at, routine);
    for (uint32_t k = 0; k < words; ++k) guest_w32(at + 4 + 4 * k, guest_r32(g.esp + 4 + 4 * k));
    guest_w32(kFreeCtCalls, n + 1);
    g.eax = eax;
  };
}
void free_ct_regs(GuestCpuState& c) {
  c.eax = 0xE1;
  c.ecx = 0xE2;
  c.edx = 0xE3;
}
// The watched words are the call count, then the routine and first two argument words of record 0
// (+4, +8, +12) and of record 1 (+20, +24, +28).
#define FREE_CT_CALLS                                                                                     \
  {{kFreeCtCalls}, {kFreeCtCalls + 4}, {kFreeCtCalls + 8}, {kFreeCtCalls + 12}, {kFreeCtCalls + 20},        \
   {kFreeCtCalls + 24}, {kFreeCtCalls + 28}}
// `body` is a parenthesised comma expression, which keeps its commas from splitting the macro's
// arguments and runs the fakes and writes in order.
#define FREE_CT_CASE(what, body, answer) \
  {what, [](GuestCpuState& c) { free_ct_regs(c); body; }, answer, FREE_CT_CALLS}
const ContractCase kCollFreeObjectFlagsCases[] = {
    FREE_CT_CASE("the flags made", (free_ct_note(kMemFree, 1), guest_w32(kObjectHitFlags, 0x2141000)),
                 coll_free_object_flags_answer),
    FREE_CT_CASE("no flags: mem_free of 0", (free_ct_note(kMemFree, 1), guest_w32(kObjectHitFlags, 0)),
                 coll_free_object_flags_answer),
};
const ContractCase kTrackFreeArtBufferCases[] = {
    FREE_CT_CASE("a buffer made", (free_ct_note(kMemFree, 1), guest_w32(kArtContainers, 0x2142000)),
                 track_free_art_buffer_answer),
    FREE_CT_CASE("no buffer: nothing", (free_ct_note(kMemFree, 1), guest_w32(kArtContainers, 0)),
                 track_free_art_buffer_answer),
};
// With both blocks made, the art is record 0 and the table record 1; with the table alone, the
// table is record 0 and the count 1.
const ContractCase kFxpFreeArtCases[] = {
    FREE_CT_CASE("art and table made",
                 (free_ct_note(kMemFree, 1), guest_w32(kParticleArt, 0x2143000), guest_w32(kParticleBlendTable, 0x2144000)),
                 fxp_free_art_answer),
    FREE_CT_CASE("the table alone",
                 (free_ct_note(kMemFree, 1), guest_w32(kParticleArt, 0), guest_w32(kParticleBlendTable, 0x2144000)),
                 fxp_free_art_answer),
    FREE_CT_CASE("nothing made", (free_ct_note(kMemFree, 1), guest_w32(kParticleArt, 0), guest_w32(kParticleBlendTable, 0)),
                 fxp_free_art_answer),
};
const ContractCase kFeMouseConfineRaceCases[] = {
    FREE_CT_CASE("the high resolution",
                 (free_ct_note(kMouseSetArea, 4), free_ct_note(kMouseMoveCursor, 2), guest_w32(kRaceHighResolution, 1)),
                 fe_mouse_confine_race_answer),
    FREE_CT_CASE("the low resolution",
                 (free_ct_note(kMouseSetArea, 4), free_ct_note(kMouseMoveCursor, 2), guest_w32(kRaceHighResolution, 0)),
                 fe_mouse_confine_race_answer),
};
// The two queries answer different values, so eax = 0x123400 shows that the second one was passed
// on.
const ContractCase kFeMemoryMovableTotalCases[] = {
    FREE_CT_CASE("the fixed total answered",
                 (free_ct_note(kMemLargestFreeMain, 0, 0x5000), free_ct_note(kMemFixedTotal, 0, 0x123400)),
                 fe_memory_movable_total_answer),
};
#undef FREE_CT_CASE
#undef FREE_CT_CALLS
#define FREE_CT(name) name, sizeof name / sizeof name[0]
}  // namespace

const RoutineContract kCollFreeObjectFlagsContract = {kCollFreeObjectFlags, "coll_free_object_flags",
                                                      kCtCalleeSaved | kCtEcx, 0, 0, FREE_CT(kCollFreeObjectFlagsCases)};
const RoutineContract kTrackFreeArtBufferContract = {kTrackFreeArtBuffer, "track_free_art_buffer", kCtCalleeSaved, 0,
                                                     0, FREE_CT(kTrackFreeArtBufferCases)};
const RoutineContract kFxpFreeArtContract = {kFxpFreeArt, "fxp_free_art", kCtAllButEax, 0, 0,
                                             FREE_CT(kFxpFreeArtCases)};
const RoutineContract kFeMouseConfineRaceContract = {kFeMouseConfineRace, "fe_mouse_confine_race", kCtAllButEax, 0, 0,
                                                     FREE_CT(kFeMouseConfineRaceCases)};
// The callee-saved registers are left out of the kept set, because what happens to them depends on
// the two queries.
const RoutineContract kFeMemoryMovableTotalContract = {kFeMemoryMovableTotal, "fe_memory_movable_total",
                                                       kCtEcx | kCtEdx, kCtEax, 0,
                                                       FREE_CT(kFeMemoryMovableTotalCases)};
#undef FREE_CT
