#pragma once
// Contracts of the controls' input rings and the Num Lock switch that other components' tests
// stand in for.
#include <cstdint>

#include "tests/kit/contract_fake.h"

// ctl_reset_input_ring (eax ring): the ring's in-use and lost words 0, its counter 1, its fresh and
// received flags cleared, and the link's words-ahead and second counter 0; every register kept.
extern const RoutineContract kCtlResetInputRingContract;
void ctl_reset_input_ring_answer(GuestCpuState& c);

// ctl_prime_input_ring (eax ring): outside linked play (the linked-play word not 1) the ring's
// counter 0 and eax = the ring; in linked play the first n = max(2, delay setting / 2 when above
// 5), at most 64, words neutral (0x07A0) and fresh, the ring's counter and the link's broadcast
// counter 2n, the link's pacing target 2n - 2, and eax = 2n - 2. Every other register kept.
extern const RoutineContract kCtlPrimeInputRingContract;
void ctl_prime_input_ring_answer(GuestCpuState& c);

// ctl_reset_all_input_rings: no arguments; the command keys 0 and ctl_reset_input_ring on the ring
// of each player (the player count's). Every register but eax kept, nothing answered. The answer
// makes the same calls.
extern const RoutineContract kCtlResetAllInputRingsContract;
void ctl_reset_all_input_rings_answer(GuestCpuState& c);

// key_num_lock_off: no arguments; key_set_lock (1, 0). ebx, esi, edi and ebp kept, nothing
// answered. The answer makes the same call.
extern const RoutineContract kKeyNumLockOffContract;
void key_num_lock_off_answer(GuestCpuState& c);
