/*
 * Ties the run-time's random draw, seeding and clock to worked cases that tests can stand in for.
 * A case first puts the host's generator or clock and the guest registers in a known state; its
 * answer function then gives the registers and memory the routine would leave. The clock cases fix
 * the time source, so their result does not depend on when they run.
 */
#include "tests/kit/contracts/crt_text_contracts.h"

#include "game/lib/crt/crt_text.h"
#include "host/runtime/guest_memory.h"

void rt_rand_answer(GuestCpuState& c, uint32_t draw) {
  EXPECT_LE(draw, 32767u) << "rt_rand draws 0..32767";
  c.eax = draw;
}

void rt_time_answer(GuestCpuState& c, uint32_t seconds) {
  // The store comes first because eax holds the address on entry and the seconds on return.
  if (c.eax != 0) guest_w32(c.eax, seconds);
  c.eax = seconds;
}

namespace {

// The seed of the cases' thread, then one draw: seed * 1103515245 + 12345, bits 16..30.
const ContractCase kRandCases[] = {
    {"the first draw after seed 1", [](GuestCpuState&) { crt_srand_set(1); },
     [](GuestCpuState& c) { rt_rand_answer(c, 16838); }, {}},
    {"the first draw after seed 42", [](GuestCpuState&) { crt_srand_set(42); },
     [](GuestCpuState& c) { rt_rand_answer(c, 19081); }, {}},
};

const ContractCase kSrandCases[] = {
    {"a seed taken", [](GuestCpuState& c) { c.eax = 820000000; }, nullptr, {}},
};

constexpr uint32_t kTimeCtWord = 0x2460000;
constexpr uint32_t kTimeCtSeconds = 820000000;
void time_ct_case(GuestCpuState& c, uint32_t out) {
  crt_time_set_source([]() -> int64_t { return kTimeCtSeconds; });
  // The word starts with a pattern other than the seconds, so a store is visible and, with eax 0,
  // the pattern must stay.
  guest_w32(kTimeCtWord, 0x5A5A5A5A);
  c.eax = out;
}
const ContractCase kTimeCases[] = {
    {"no address: the seconds in eax", [](GuestCpuState& c) { time_ct_case(c, 0); },
     [](GuestCpuState& c) { rt_time_answer(c, kTimeCtSeconds); }, {{kTimeCtWord}}},
    {"an address: the seconds stored there too", [](GuestCpuState& c) { time_ct_case(c, kTimeCtWord); },
     [](GuestCpuState& c) { rt_time_answer(c, kTimeCtSeconds); }, {{kTimeCtWord}}},
};

#define CT_CT(name) name, sizeof name / sizeof name[0]

}  // namespace

const RoutineContract kRtRandContract = {kRtRand, "rt_rand", kCtAllButEax, kCtEax, 0, CT_CT(kRandCases)};
const RoutineContract kRtSrandContract = {kRtSrand, "rt_srand", kCtAll, 0, 0, CT_CT(kSrandCases)};
const RoutineContract kRtTimeContract = {kRtTime, "rt_time", kCtAllButEax, kCtEax, 0, CT_CT(kTimeCases)};
