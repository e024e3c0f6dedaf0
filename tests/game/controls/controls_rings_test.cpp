// The input rings: the reset before a race, which keeps the old words, and the priming with
// neutral words in linked play by the link delay setting.
#include <cstdint>

#include "game/controls/controls_car_fields.h"
#include "game/controls/controls_neighbours.h"
#include "tests/game/controls/controls_fixture.h"

namespace {

// The rings lie back to back, so a write past the end of one lands at the start of the next.
uint32_t ring_of(uint32_t p) { return kInputRings + kInputRingBytes * p; }

class RingsTest : public ControlsTest {
 protected:
  // Covers the whole ring, flags and counter included, so a field that differs afterwards was
  // written by the routine under test. A 32-bit field then reads as the 16-bit pattern twice,
  // 0x2222 as 0x22222222.
  static void fill(uint32_t ring, uint16_t value) {
    for (uint32_t i = 0; i < kInputRingBytes; i += 2) guest_w16(ring + i, value);
  }
};

TEST_F(RingsTest, ResetClearsTheFlagsAndCountersAndKeepsTheWords) {
  fill(ring_of(2), 0x1111);
  guest_w32(kLinkWordsAhead, 9);
  guest_w32(kLinkCounterB, 9);
  run(kCtlResetInputRing, ring_of(2), 0x1234, 0, 0, false);
  // The caller's edx has to survive the reset.
  EXPECT_EQ(cpu.edx, 0x1234u);
  EXPECT_EQ(guest_r32(ring_of(2) + kRingInUse), 0u);
  EXPECT_EQ(guest_r32(ring_of(2) + kRingLost), 0u);
  // A reset ring starts counting at 1, not 0.
  EXPECT_EQ(guest_r32(ring_of(2) + kRingCounter), 1u);
  for (uint32_t k = 0; k < kInputRingSlots; ++k) {
    EXPECT_EQ(guest_r16(ring_of(2) + kRingWords + 2 * k), 0x1111u) << k;
    EXPECT_EQ(guest_r16(ring_of(2) + kRingFresh + 2 * k), 0u) << k;
    EXPECT_EQ(guest_r16(ring_of(2) + kRingReceived + 2 * k), 0u) << k;
  }
  // Resetting a single ring also clears these two link counters, which lie outside it.
  EXPECT_EQ(guest_r32(kLinkWordsAhead), 0u);
  EXPECT_EQ(guest_r32(kLinkCounterB), 0u);
  EXPECT_EQ(guest_r16(ring_of(3)), 0u);  // the next ring is not touched
  EXPECT_EQ(guest_r16(ring_of(1) + kInputRingBytes - 2), 0u);
}

TEST_F(RingsTest, ResetAllClearsTheCommandKeysAndTheRingsOfThePlayers) {
  for (uint32_t p = 0; p < 8; ++p) fill(ring_of(p), 0x2222);
  guest_w32(kCommandKeys, 0x40000000);
  // With three players, rings 0 to 2 are reset and rings 3 to 7 must keep their pattern.
  guest_w32(kPlayerCount, 3);
  run(kCtlResetAllInputRings, 0, 1, 2, 3);
  EXPECT_EQ(guest_r32(kCommandKeys), 0u);
  for (uint32_t p = 0; p < 8; ++p) {
    EXPECT_EQ(guest_r32(ring_of(p) + kRingCounter), p < 3 ? 1u : 0x22222222u) << p;
    EXPECT_EQ(guest_r16(ring_of(p) + kRingFresh + 10), p < 3 ? 0u : 0x2222u) << p;
  }
}

// The expected count is half the delay setting, rounded down and held between 2 and 64: 7 gives 3,
// 0 and -40 give 2, and 1000 gives 64.
TEST_F(RingsTest, PrimingInLinkedPlayFillsTheDelayWithNeutralWords) {
  struct Row {
    int32_t delay;
    uint32_t count;
  };
  // A setting beyond what the ring holds primes the whole ring and no further.
  const Row rows[] = {{5, 2}, {6, 3}, {7, 3}, {20, 10}, {0, 2}, {-40, 2}, {127, 63}, {128, 64}, {1000, 64}};
  for (const Row& r : rows) {
    // Refilled for every row, as slots primed by an earlier row would otherwise pass for this
    // one's. Ring 1 is there to catch an overrun.
    for (uint32_t p = 0; p < 2; ++p) fill(ring_of(p), 0x3333);
    guest_w32(kLinkedPlay, 1);
    guest_w32(kLinkDelaySetting, static_cast<uint32_t>(r.delay));
    uint32_t ring = ring_of(0);
    // The result equals the pacing target, two less than the counter: delay 20 primes 10 slots,
    // sets the counter to 20 and returns 18.
    EXPECT_EQ(run(kCtlPrimeInputRing, ring, 4, 5, 6), 2 * r.count - 2) << r.delay;
    for (uint32_t k = 0; k < kInputRingSlots; ++k) {
      bool primed = k < r.count;
      // Primed slots get a neutral word and a fresh mark of 1, while the received marks stay as
      // they were in every slot.
      EXPECT_EQ(guest_r16(ring + kRingWords + 2 * k), primed ? kControlNeutral : 0x3333u) << r.delay << " slot " << k;
      EXPECT_EQ(guest_r16(ring + kRingFresh + 2 * k), primed ? 1u : 0x3333u) << r.delay << " slot " << k;
      EXPECT_EQ(guest_r16(ring + kRingReceived + 2 * k), 0x3333u) << r.delay << " slot " << k;
    }
    // The counter advances by two per slot. With all 64 slots primed it is 128, and 128 / 2 wraps
    // to slot 0.
    EXPECT_EQ(guest_r32(ring + kRingCounter), 2 * r.count) << r.delay;
    EXPECT_EQ(guest_r32(kLinkBroadcastCounter), 2 * r.count) << r.delay;
    EXPECT_EQ(guest_r32(kLinkPacingTarget), 2 * r.count - 2) << r.delay;
    EXPECT_EQ(guest_r16(ring_of(1)), 0x3333u) << r.delay << ": the next ring is not touched";
    // The first word stored lands in slot count (mod 64).
    EXPECT_EQ((guest_r32(ring + kRingCounter) / 2) & 63, r.count & 63) << r.delay;
  }
}

TEST_F(RingsTest, OutsideLinkedPlayPrimingOnlyZeroesTheCounter) {
  fill(ring_of(0), 0x4444);
  guest_w32(kLinkBroadcastCounter, 77);
  // The value 2 is tried as well as 0, because a linked-play setting that is merely nonzero must
  // not start the priming.
  for (uint32_t linked : {0u, 2u}) {
    guest_w32(kLinkedPlay, linked);
    // Here the routine hands back the ring's address instead of a pacing value.
    EXPECT_EQ(run(kCtlPrimeInputRing, ring_of(0), 4, 5, 6), ring_of(0));
    EXPECT_EQ(guest_r32(ring_of(0) + kRingCounter), 0u);
    EXPECT_EQ(guest_r16(ring_of(0) + kRingWords), 0x4444u);
    EXPECT_EQ(guest_r16(ring_of(0) + kRingFresh), 0x4444u);
    EXPECT_EQ(guest_r32(kLinkBroadcastCounter), 77u);
  }
}

}  // namespace
