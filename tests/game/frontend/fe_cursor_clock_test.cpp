// The click flash on the system library's running tick service: the tick worker, woken by the
// emulated multimedia timer on the driven clock, counts the ticks the flash waits for.
#include "tests/game/frontend/fe_sound_fixture.h"
#include "tests/game/lib/sys/tick/tick_fixture.h"

namespace {

constexpr uint32_t kFeClockBitmaps = 0x3B00000;

class FeCursorClockTest : public FeSoundFixture<TickTest> {
 protected:
  void SetUp() override {
    TickTest::SetUp();
    use_emulated_threads();
    set_up(true);
    for (uint32_t k = 0; k < 4; ++k) {
      guest_w32(kCursorArtSaveUnder + 4 * k, kFeClockBitmaps + 0x100 * k);
      guest_w32(kFeClockBitmaps + 0x100 * k + kBmpImage, kFeClockBitmaps + 0x100 * k + 0x40);
    }
    for (uint32_t a : {kGfxBeginScreen, kGfxEnd, kShapeDraw, kShapeDrawAndPlace, kShapeDrawKeyedCentred}) fake(a);
  }
  static uint32_t image_of(uint32_t k) { return kFeClockBitmaps + 0x100 * (k + 1) + 0x40; }
};

}  // namespace

TEST_F(FeCursorClockTest, TheFlashWaitsTwentyTicksOfTheRunningTickService) {
  struct Pump {
    uint32_t tick;
    size_t cursors;  // cursor draws done when the pump ran
  };
  std::vector<Pump> pumps;
  uint32_t start = 0, end = 0;
  run_guest([&](GuestCpuState& c) {
    guest(c, kTickStart, {100});
    settle();
    answer(kFeMusicPump, [&](GuestCpuState& p) {
      pumps.push_back({guest_r32(kTickCounter), calls_of(kShapeDrawKeyedCentred).size()});
      sleep_ms(p, 4);  // the music pump takes its time; the ticks go on
    });
    start = guest_r32(kTickCounter);
    c.eax = 0;
    call(c, kFeClickFeedback, kReturn);
    end = guest_r32(kTickCounter);
    call(c, kTickStop, kReturn);
  });
  ASSERT_FALSE(pumps.empty());
  EXPECT_GE(end - start, 20u);
  EXPECT_LT(end - start, 20u + 1u) << "the flash ends at the first pass after its deadline";
  EXPECT_LT(pumps.back().tick - start, 20u) << "the last pump ran before the deadline";
  const auto& draws = calls_of(kShapeDrawKeyedCentred);
  ASSERT_EQ(draws.size(), 2u);
  EXPECT_EQ(draws[0].stack[0], image_of(kCursorImagePressed));
  EXPECT_EQ(draws[1].stack[0], image_of(kCursorImageNormal));
  for (const Pump& p : pumps) EXPECT_EQ(p.cursors, 1u) << "the pressed cursor stays up while the music is pumped";
  EXPECT_EQ(guest_r32(kTickDeadline), end + 12000);
}
