// The players' input rings: their reset before a race and their priming with neutral words, so
// that the race steps find the words of the ticks the reader runs ahead by.
#include "game/controls/controls_car_fields.h"
#include "game/controls/controls_drive.h"
#include "game/controls/controls_neighbours.h"
#include "game/controls/controls_regs.h"
#include "host/runtime/routine.h"

void ctl_reset_input_ring(GuestCpuState& c) {
  uint32_t ring = c.eax;
  guest_w32(ring + kRingInUse, 0);
  guest_w32(ring + kRingLost, 0);
  guest_w32(ring + kRingCounter, 1);
  for (uint32_t k = 0; k < kInputRingSlots; ++k) {
    guest_w16(ring + kRingFresh + 2 * k, 0);
    guest_w16(ring + kRingReceived + 2 * k, 0);
  }
  guest_w32(kLinkWordsAhead, 0);
  guest_w32(kLinkCounterB, 0);
  ret(c);
}

void ctl_reset_all_input_rings(GuestCpuState& c) {
  KeepAllButEax keep(c);
  guest_w32(kCommandKeys, 0);
  int32_t players = static_cast<int32_t>(guest_r32(kPlayerCount));
  for (int32_t p = 0; p < players; ++p) {
    c.eax = kInputRings + kInputRingBytes * static_cast<uint32_t>(p);
    call(c, kCtlResetInputRing, kCtlResetAllInputRings);
    guest_loop_tick();
  }
  ret(c);
}

void ctl_prime_input_ring(GuestCpuState& c) {
  KeepAllButEax keep(c);
  uint32_t ring = c.eax;
  if (guest_r32(kLinkedPlay) != 1) {
    guest_w32(ring + kRingCounter, 0);
    ret_eax(c, ring);
    return;
  }
  int32_t d = static_cast<int32_t>(guest_r32(kLinkDelaySetting));
  // The ring holds 64 slots: a delay setting beyond what it can prime primes the whole ring.
  uint32_t count = d > 5 ? static_cast<uint32_t>(d >> 1) : 2;
  if (count > kInputRingSlots) count = kInputRingSlots;
  for (uint32_t k = 0; k < count; ++k) {
    guest_w16(ring + kRingWords + 2 * k, kControlNeutral);
    guest_w16(ring + kRingFresh + 2 * k, 1);
  }
  guest_w32(ring + kRingCounter, 2 * count);
  guest_w32(kLinkBroadcastCounter, 2 * count);
  guest_w32(kLinkPacingTarget, 2 * count - 2);
  ret_eax(c, 2 * count - 2);
}
