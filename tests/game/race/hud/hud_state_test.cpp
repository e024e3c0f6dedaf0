// The HUD's reset, its requests and setters, the stop notices, the car-test readouts and the clip
// rectangle of a HUD redraw.
#include <vector>

#include "game/lib/gfx/gfx_context.h"
#include "game/race/hud/hud_neighbours.h"
#include "game/race/hud/hud_state.h"
#include "tests/kit/guest_test.h"
#include "tests/kit/contracts/scene_contracts.h"

namespace {

// The return address of the calls the tests make themselves. A nested call must carry another one,
// as the clip test checks.
constexpr uint32_t kHudCaller = 0x401234;

// Tests put words into guest memory, run one routine through reg_call and then look at the same
// words and at the registers left behind. The routines share their state through that memory, so
// the steps within a test build on one another.
class HudStateTest : public GuestTest {
 protected:
  void SetUp() override {
    GuestTest::SetUp();
    install_routines(race_hud_routines, race_hud_routine_count);
    listed_fake(kGfxSetClip);
    clip = &contract_fake(kViewClipRectContract, view_clip_rect_answer);
    guest_w32(kRaceScreenWidth, 640);
    guest_w32(kRaceScreenHeight, 480);
    // The defaults are the 480-line layout in phase 1; the clip test sets its own values for each
    // case.
    guest_w32(kRaceHighResolution, 1);
    guest_w32(kRacePhase, 1);
  }
  // Calls a register-argument routine and returns the registers it leaves.
  GuestCpuState reg_call(uint32_t address, uint32_t eax = 0, uint32_t edx = 0, uint32_t ebx = 0, uint32_t ecx = 0) {
    GuestCpuState& c = *guest_running;
    c.eax = eax;
    c.edx = edx;
    c.ebx = ebx;
    c.ecx = ecx;
    // Marker values for the registers a routine must hand back unchanged. The equal esp also shows
    // that the return address was taken off the stack.
    c.esi = 0x51515151;
    c.edi = 0xD1D1D1D1;
    const uint32_t esp = c.esp;
    call(c, address, kHudCaller);
    EXPECT_EQ(c.esp, esp);
    EXPECT_EQ(c.esi, 0x51515151u);
    EXPECT_EQ(c.edi, 0xD1D1D1D1u);
    // Returned as a copy, so a later call does not change a result the test has kept.
    return c;
  }
  // Signed, so a word of 0xFFFFFFFF compares equal to -1.
  static int32_t word(uint32_t a) { return static_cast<int32_t>(guest_r32(a)); }
  FakeRoutine* clip = nullptr;
};

TEST_F(HudStateTest, ResetMakesEveryReadoutDrawAgainAndHoldsTheStrip) {
  // Fills 49 words, 0xC4 bytes, with a value that is none of the reset's results, so both written
  // and untouched words can be told apart.
  for (uint32_t a = 0x4F9A0C; a < 0x4F9AD0; a += 4) guest_w32(a, 0x1234);
  const GuestCpuState c = reg_call(kHudReset, 7, 8, 9, 10);
  EXPECT_EQ(c.eax, 0u);
  EXPECT_EQ(c.edx, 8u);
  EXPECT_EQ(c.ebx, 9u);
  EXPECT_EQ(c.ecx, 10u);
  for (uint32_t a = kHudCachesFirst; a <= kHudCachesLast; a += 4) EXPECT_EQ(word(a), kHudRedraw) << std::hex << a;
  EXPECT_EQ(word(kHudReserved2C), 0);
  EXPECT_EQ(word(kHudStripHoldUntil), 512000);
  EXPECT_EQ(word(kHudTimeReadoutHeld), 0);
  // The test readouts are reset to 0, unlike the caches above, which take kHudRedraw.
  for (uint32_t i = 0; i < kHudTestReadouts; ++i) EXPECT_EQ(word(kHudDrawnTest + 4 * i), 0);
  // The split fields, the requests and the shown flags are not touched.
  for (uint32_t a : {kHudSplitTenths, kHudSplitMinutes, kHudFullRedrawRequest, kHudStripRedrawRequest,
                     kHudExtraTimeShown, kHudStatusStripShown, kHudStripClearRequest, kHudTestTime60}) {
    EXPECT_EQ(word(a), 0x1234) << std::hex << a;
  }
}

TEST_F(HudStateTest, TimeReadoutRequestsFollowTheRaceClock) {
  guest_w32(kRaceClock, 5000);
  reg_call(kHudShowExtraTime);
  EXPECT_EQ(word(kHudExtraTimeShown), 1);
  // The hold lasts 120 clock units: 5000 + 120 = 5120, both stored and returned in eax.
  EXPECT_EQ(reg_call(kHudHoldTimeReadout).eax, 5120u);
  EXPECT_EQ(word(kHudTimeReadoutHeld), 1);
  EXPECT_EQ(word(kHudStripHoldUntil), 5120);
  guest_w32(kRaceClock, 5300);
  // Hiding stores the present clock with nothing added, so the hold set before it is over at once.
  EXPECT_EQ(reg_call(kHudHideExtraTime).eax, 5300u);
  EXPECT_EQ(word(kHudExtraTimeShown), 0);
  EXPECT_EQ(word(kHudStripHoldUntil), 5300);
  reg_call(kHudRequestStripRedraw);
  reg_call(kHudRequestFullRedraw);
  EXPECT_EQ(word(kHudStripRedrawRequest), 1);
  EXPECT_EQ(word(kHudFullRedrawRequest), 1);
}

TEST_F(HudStateTest, StopNoticesWaitUntilTakenAndATakeWithoutOneKeepsItsTime) {
  guest_w32(kRaceClock, 700);
  guest_w32(kHudStopNoticeTime, 123);
  EXPECT_EQ(reg_call(kHudStopNoticePending).eax, 0u);
  // With no notice waiting, neither the 55 in eax nor the clock may replace the 123 already there.
  reg_call(kHudAckStopNotice, 55);
  EXPECT_EQ(word(kHudStopNoticeTime), 123);
  // Either request puts the waiting mark in the time word. The acknowledgement replaces the mark
  // with the clock and clears both notices, so the second round starts with none pending.
  for (uint32_t request : {kHudRequestStopNoticeA, kHudRequestStopNoticeB}) {
    reg_call(request);
    EXPECT_EQ(word(kHudStopNoticeTime), kHudNoticeWaiting);
    EXPECT_EQ(reg_call(kHudStopNoticePending).eax, 1u);
    EXPECT_EQ(reg_call(kHudAckStopNotice).eax, 700u);
    EXPECT_EQ(word(kHudStopNoticeTime), 700);
    EXPECT_EQ(word(kHudStopNoticeA), 0);
    EXPECT_EQ(word(kHudStopNoticeB), 0);
    EXPECT_EQ(reg_call(kHudStopNoticePending).eax, 0u);
  }
}

TEST_F(HudStateTest, TheClipOfARedrawDependsOnTheRequestsTheLayoutAndTheReplay) {
  struct Case {
    uint32_t phase, tall, full, strip;
    std::vector<uint32_t> clip;  // x, y, width, height; empty: left as it was
    uint32_t strip_after;
  };
  // The strip is the lowest 32 lines of 480 (from 448) or the lowest 20 of 200 (from 180). In
  // phase 1 a full redraw wins over the strip and leaves the strip's request standing; a strip
  // redraw alone uses its request up. In phases 2 and 3 the clip stops above the strip and the
  // requests stay as they are.
  const Case cases[] = {
      {1, 1, 1, 1, {0, 0, 640, 480}, 1},
      {1, 1, 0, 1, {0, 448, 640, 480}, 0},
      {1, 0, 0, 1, {0, 180, 320, 200}, 0},
      {1, 1, 0, 0, {}, 0},
      {2, 1, 1, 1, {0, 0, 640, 448}, 1},
      {3, 0, 0, 0, {0, 0, 320, 180}, 0},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(testing::Message() << k.phase << k.tall << k.full << k.strip);
    guest_w32(kRacePhase, k.phase);
    guest_w32(kRaceHighResolution, k.tall);
    guest_w32(kRaceScreenWidth, k.tall ? 640 : 320);
    guest_w32(kRaceScreenHeight, k.tall ? 480 : 200);
    guest_w32(kHudFullRedrawRequest, k.full);
    guest_w32(kHudStripRedrawRequest, k.strip);
    // Cleared for each case, so a call from the one before cannot pass for this one's.
    clip->calls.clear();
    const GuestCpuState c = reg_call(kHudSetStripClip, 1, 2, 3, 4);
    EXPECT_EQ(c.edx, 2u);
    EXPECT_EQ(c.ebx, 3u);
    EXPECT_EQ(c.ecx, 4u);
    if (k.clip.empty()) {
      EXPECT_TRUE(clip->calls.empty());
    } else {
      ASSERT_EQ(clip->calls.size(), 1u);
      const GuestCpuState& r = clip->calls[0].regs;
      EXPECT_EQ((std::vector<uint32_t>{r.eax, r.edx, r.ebx, r.ecx}), k.clip);
      EXPECT_EQ(clip->calls[0].return_address, kHudSetStripClip);
    }
    EXPECT_EQ(word(kHudStripRedrawRequest), static_cast<int32_t>(k.strip_after));
    // The full request is left for others to clear, whichever clip was chosen.
    EXPECT_EQ(word(kHudFullRedrawRequest), static_cast<int32_t>(k.full));
  }
}

TEST_F(HudStateTest, AccelerationReadoutsTakeTimesUpTo1200AndTheEndSpeedInMph) {
  struct Case {
    uint32_t eax, edx, ebx, ecx;
    int32_t time60, time100, distance, speed;
  };
  // A time of 1200 is taken and 1201 is not; 0 leaves the readout alone. The speed is ecx x 224 /
  // 6553600 rounded down: 1755447 x 224 = 393220128, which gives 60 with 4128 left over. The
  // factor equals 2.24 / 65536, as for metres per second in 16.16 turned into miles per hour.
  const Case cases[] = {
      {1200, 0, 0, 0, 1200, -1, -1, -1},
      {1201, 0, 0, 0, -1, -1, -1, -1},
      {0, 300, 0, 0, -1, 300, -1, -1},
      {0, 0, 900, 1755447, -1, -1, 900, 60},
      {0xFFFFFFFF, 0, 0, 2926182, -1, -1, -1, 100},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(testing::Message() << k.eax << " " << k.edx << " " << k.ebx << " " << k.ecx);
    // With -1 in all four words, a readout the routine leaves alone still reads -1.
    for (uint32_t a : {kHudTestTime60, kHudTestTime100, kHudTestTimeDistance, kHudTestEndSpeed}) guest_w32(a, 0xFFFFFFFF);
    const GuestCpuState c = reg_call(kHudSetAccelReadout, k.eax, k.edx, k.ebx, k.ecx);
    EXPECT_EQ(word(kHudTestTime60), k.time60);
    EXPECT_EQ(word(kHudTestTime100), k.time100);
    EXPECT_EQ(word(kHudTestTimeDistance), k.distance);
    EXPECT_EQ(word(kHudTestEndSpeed), k.speed);
    if (k.ecx != 0) {
      // The registers keep the traces of the division: quotient in eax, remainder in edx, divisor
      // in ebx. The check multiplies in 64 bits so that its own product cannot overflow.
      const int64_t product = int64_t{k.ecx} * 224;
      EXPECT_EQ(c.eax, static_cast<uint32_t>(product / 6553600));
      EXPECT_EQ(c.edx, static_cast<uint32_t>(product % 6553600));
      EXPECT_EQ(c.ebx, 6553600u);
    } else {
      EXPECT_EQ(c.ebx, k.ebx);
      EXPECT_EQ(c.ecx, k.ecx);
    }
  }
}

TEST_F(HudStateTest, BrakingReadoutsAreWholeFeetOfAUniformStop) {
  struct Case {
    uint32_t eax, edx;
    int32_t feet60, feet80;
    uint32_t eax_after, edx_after;
  };
  // From 60 mph: metres = t x 2678 / 12000; from 80: t x 3571 / 12000; feet = metres x 33 / 10.
  const Case cases[] = {
      {100, 0, 72, -1, 72, 6},
      {0, 100, -1, 95, 95, 7},
      {200, 300, 145, 293, 293, 7},
      {501, 500, -1, 488, 488, 4},
      {0, 0, -1, -1, 0, 0},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(testing::Message() << k.eax << " " << k.edx);
    guest_w32(kHudTestBrake60, 0xFFFFFFFF);
    guest_w32(kHudTestBrake80, 0xFFFFFFFF);
    const GuestCpuState c = reg_call(kHudSetBrakingReadouts, k.eax, k.edx, 0xBB);
    EXPECT_EQ(word(kHudTestBrake60), k.feet60);
    EXPECT_EQ(word(kHudTestBrake80), k.feet80);
    EXPECT_EQ(c.eax, k.eax_after);
    EXPECT_EQ(c.edx, k.edx_after);
    EXPECT_EQ(c.ebx, 0xBBu);
  }
}

}  // namespace
