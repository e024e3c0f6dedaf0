#include "tests/kit/contracts/sys_start_contracts.h"

#include "game/lib/sys/sys_start.h"
#include "host/runtime/guest_memory.h"
#include "host/runtime/routine.h"

void sys_random_answer(GuestCpuState& c) {
  uint32_t w[kSysRandomWords];
  for (uint32_t i = 0; i < kSysRandomWords; ++i) w[i] = guest_r32(kSysRandomState + 4 * i);
  uint32_t carry = 0;
  for (uint32_t i = kSysRandomWords - 1; i-- > 0;) {
    const uint64_t sum = uint64_t{w[i]} + w[i + 1] + carry;
    w[i] = static_cast<uint32_t>(sum);
    carry = static_cast<uint32_t>(sum >> 32);
  }
  for (uint32_t i = kSysRandomWords; i-- > 0;) {
    if (++w[i] != 0) break;
  }
  for (uint32_t i = 0; i < kSysRandomWords; ++i) guest_w32(kSysRandomState + 4 * i, w[i]);
  c.eax = w[0];
}

void sys_random_state_next(uint32_t word) {
  guest_w32(kSysRandomState, word);
  for (uint32_t i = 1; i < kSysRandomWords; ++i) guest_w32(kSysRandomState + 4 * i, 0);
}

void sys_detect_cpu_answer(GuestCpuState& c) {
  guest_w32(kSysCpuProbeA, 1);
  guest_w32(kSysCpuProbeB, 1);
  c.eax = 0;
}

namespace {
void ss_ct_state(const uint32_t (&w)[kSysRandomWords]) {
  for (uint32_t i = 0; i < kSysRandomWords; ++i) guest_w32(kSysRandomState + 4 * i, w[i]);
}
#define SS_CT_STATE_WORDS                                                                                   \
  {                                                                                                         \
    {kSysRandomState}, {kSysRandomState + 4}, {kSysRandomState + 8}, {kSysRandomState + 12},                \
        {kSysRandomState + 16}, { kSysRandomState + 20 }                                                    \
  }
const ContractCase kSysRandomCases[] = {
    {"from 0, 0, 0, 0, 0, 1", [](GuestCpuState&) { ss_ct_state({0, 0, 0, 0, 0, 1}); }, sys_random_answer,
     SS_CT_STATE_WORDS},
    {"carries through every word",
     [](GuestCpuState&) { ss_ct_state({0x12345678, 0xFFFFFFFF, 0x80000000, 0x80000000, 0xFFFFFFFF, 0xFFFFFFFF}); },
     sys_random_answer, SS_CT_STATE_WORDS},
    {"a scripted next word", [](GuestCpuState&) { sys_random_state_next(0xAAAAAAAA); }, sys_random_answer,
     SS_CT_STATE_WORDS},
};
#undef SS_CT_STATE_WORDS

const ContractCase kSysDetectCpuCases[] = {
    {"the detection words set, no processor named",
     [](GuestCpuState&) {
       guest_w32(kSysCpuProbeA, 0);
       guest_w32(kSysCpuProbeB, 0);
     },
     sys_detect_cpu_answer, {{kSysCpuProbeA}, {kSysCpuProbeB}}},
};
}  // namespace

#define SS_CT_CASES(cases) cases, sizeof cases / sizeof cases[0]
const RoutineContract kSysRandomContract = {kSysRandom, "sys_random", kCtAllButEax, kCtEax, 0,
                                            SS_CT_CASES(kSysRandomCases)};
const RoutineContract kSysDetectCpuContract = {kSysDetectCpu, "sys_detect_cpu", kCtCalleeSaved, kCtEax, 0,
                                               SS_CT_CASES(kSysDetectCpuCases)};
#undef SS_CT_CASES
