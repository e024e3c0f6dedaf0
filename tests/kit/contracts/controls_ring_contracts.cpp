#include "tests/kit/contracts/controls_ring_contracts.h"

#include "game/controls/controls_car_fields.h"
#include "game/controls/controls_drive.h"
#include "game/controls/controls_keys.h"
#include "game/controls/controls_neighbours.h"
#include "game/link/session/link_session.h"
#include "host/runtime/guest_memory.h"
#include "host/runtime/routine.h"

void ctl_reset_input_ring_answer(GuestCpuState& c) {
  const uint32_t ring = c.eax;
  guest_w32(ring + kRingInUse, 0);
  guest_w32(ring + kRingLost, 0);
  guest_w32(ring + kRingCounter, 1);
  for (uint32_t k = 0; k < kInputRingSlots; ++k) {
    guest_w16(ring + kRingFresh + 2 * k, 0);
    guest_w16(ring + kRingReceived + 2 * k, 0);
  }
  guest_w32(kLinkWordsAhead, 0);
  guest_w32(kLinkCounterB, 0);
}

void ctl_prime_input_ring_answer(GuestCpuState& c) {
  const uint32_t ring = c.eax;
  if (guest_r32(kLinkedPlay) != 1) {
    guest_w32(ring + kRingCounter, 0);
    return;
  }
  const int32_t delay = guest_rs32(kLinkDelaySetting);
  uint32_t n = delay > 5 ? static_cast<uint32_t>(delay / 2) : 2;
  if (n > kInputRingSlots) n = kInputRingSlots;
  for (uint32_t k = 0; k < n; ++k) {
    guest_w16(ring + kRingWords + 2 * k, kControlNeutral);
    guest_w16(ring + kRingFresh + 2 * k, 1);
  }
  guest_w32(ring + kRingCounter, 2 * n);
  guest_w32(kLinkBroadcastCounter, 2 * n);
  guest_w32(kLinkPacingTarget, 2 * n - 2);
  c.eax = 2 * n - 2;
}

void ctl_reset_all_input_rings_answer(GuestCpuState& c) {
  guest_w32(kCommandKeys, 0);
  const int32_t players = guest_rs32(kPlayerCount);
  for (int32_t p = 0; p < players; ++p) {
    c.eax = kInputRings + kInputRingBytes * static_cast<uint32_t>(p);
    call(c, kCtlResetInputRing, kCtlResetAllInputRings);
  }
}

void key_num_lock_off_answer(GuestCpuState& c) { call_args(c, kKeySetLock, kKeyNumLockOff, {1, 0}); }

namespace {
constexpr uint32_t kRingCtCalls = 0x2120000;  // what the stand-ins of the callees were given

// A ring of stale words: in use, lost, counter 9, every flag and word set; the link's counters set.
void ring_ct_stale(uint32_t ring) {
  guest_w32(ring + kRingInUse, 1);
  guest_w32(ring + kRingLost, 2);
  guest_w32(ring + kRingCounter, 9);
  for (uint32_t k = 0; k < kInputRingSlots; ++k) {
    guest_w16(ring + kRingWords + 2 * k, 0x1234);
    guest_w16(ring + kRingFresh + 2 * k, 7);
    guest_w16(ring + kRingReceived + 2 * k, 8);
  }
  guest_w32(kLinkWordsAhead, 5);
  guest_w32(kLinkCounterB, 6);
  guest_w32(kLinkBroadcastCounter, 11);
  guest_w32(kLinkPacingTarget, 12);
}
void ring_ct_case(GuestCpuState& c, uint32_t linked, int32_t delay) {
  ring_ct_stale(kInputRings);
  guest_w32(kLinkedPlay, linked);
  guest_w32(kLinkDelaySetting, static_cast<uint32_t>(delay));
  c.eax = kInputRings;
  c.ecx = 0x21;
  c.edx = 0x22;
}
#define RING_CT_WORDS                                                                                      \
  {{kInputRings + kRingInUse}, {kInputRings + kRingLost}, {kInputRings + kRingCounter},                     \
   {kInputRings + kRingFresh}, {kInputRings + kRingFresh + 2 * 63, 2}, {kInputRings + kRingReceived + 2 * 63, 2}, \
   {kLinkWordsAhead}, {kLinkCounterB}}
#define PRIME_CT_WORDS                                                                                   \
  {{kInputRings + kRingCounter}, {kInputRings + kRingWords}, {kInputRings + kRingWords + 2 * 63, 2},      \
   {kInputRings + kRingFresh + 2 * 10, 2}, {kInputRings + kRingFresh + 2 * 11, 2}, {kLinkBroadcastCounter}, \
   {kLinkPacingTarget}}
const ContractCase kResetInputRingCases[] = {
    {"a stale ring", [](GuestCpuState& c) { ring_ct_case(c, 0, 0); }, ctl_reset_input_ring_answer, RING_CT_WORDS},
};
const ContractCase kPrimeInputRingCases[] = {
    {"a race of one machine: the counter 0", [](GuestCpuState& c) { ring_ct_case(c, 0, 24); },
     ctl_prime_input_ring_answer, PRIME_CT_WORDS},
    {"linked with delay 4: two words", [](GuestCpuState& c) { ring_ct_case(c, 1, 4); }, ctl_prime_input_ring_answer,
     PRIME_CT_WORDS},
    {"linked with delay 23: eleven words", [](GuestCpuState& c) { ring_ct_case(c, 1, 23); },
     ctl_prime_input_ring_answer, PRIME_CT_WORDS},
    {"linked with a delay past the ring: the whole ring", [](GuestCpuState& c) { ring_ct_case(c, 1, 500); },
     ctl_prime_input_ring_answer, PRIME_CT_WORDS},
};
const ContractCase kResetAllInputRingsCases[] = {
    {"three players",
     [](GuestCpuState& c) {
       FakeRoutine& reset = fake_routine(kCtlResetInputRing);
       reset.body = [](GuestCpuState& g) {
         const uint32_t n = guest_r32(kRingCtCalls);
         guest_w32(kRingCtCalls + 4 + 4 * n, g.eax);
         guest_w32(kRingCtCalls, n + 1);
       };
       guest_w32(kCommandKeys, 0x55);
       guest_w32(kPlayerCount, 3);
       c.ecx = 0x31;
       c.edx = 0x32;
     },
     ctl_reset_all_input_rings_answer,
     {{kCommandKeys}, {kRingCtCalls}, {kRingCtCalls + 4}, {kRingCtCalls + 8}, {kRingCtCalls + 12}, {kRingCtCalls + 16}}},
};
const ContractCase kNumLockOffCases[] = {
    {"Num Lock asked off",
     [](GuestCpuState&) {
       FakeRoutine& lock = fake_routine(kKeySetLock);
       lock.body = [](GuestCpuState& g) {
         guest_w32(kRingCtCalls, arg<0>(g));
         guest_w32(kRingCtCalls + 4, arg<1>(g));
         guest_w32(kRingCtCalls + 8, 1);
       };
       guest_w32(kRingCtCalls + 4, 0x99);
     },
     key_num_lock_off_answer, {{kRingCtCalls}, {kRingCtCalls + 4}, {kRingCtCalls + 8}}},
};
#undef RING_CT_WORDS
#undef PRIME_CT_WORDS
#define RING_CT(name) name, sizeof name / sizeof name[0]
}  // namespace

const RoutineContract kCtlResetInputRingContract = {kCtlResetInputRing, "ctl_reset_input_ring", kCtAll, 0, 0,
                                                    RING_CT(kResetInputRingCases)};
const RoutineContract kCtlPrimeInputRingContract = {kCtlPrimeInputRing, "ctl_prime_input_ring", kCtAllButEax, kCtEax,
                                                    0, RING_CT(kPrimeInputRingCases)};
const RoutineContract kCtlResetAllInputRingsContract = {kCtlResetAllInputRings, "ctl_reset_all_input_rings",
                                                        kCtAllButEax, 0, 0, RING_CT(kResetAllInputRingsCases)};
const RoutineContract kKeyNumLockOffContract = {kKeyNumLockOff, "key_num_lock_off", kCtCalleeSaved, 0, 0,
                                                RING_CT(kNumLockOffCases)};
#undef RING_CT
