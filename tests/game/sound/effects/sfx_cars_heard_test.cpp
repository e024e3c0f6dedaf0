// The heard car: a computer driver's request, the other player chosen every step (against a
// brute-force search over random races), and the heard car's sound on channel 4.
#include <random>

#include "tests/game/sound/effects/sfx_pos_fixture.h"

namespace {

class SfxCarsHeardTest : public SfxPosFixture {
 protected:
  void SetUp() override {
    SfxPosFixture::SetUp();
    guest_w32(rc(kRcRacingCars), 4);
    guest_w32(kSfxHeardCountdownBase, 300);
    guest_w32(kSfxHeardCountdownRange, 200);
    for (uint32_t k = 0; k < kSfxHeardTableEntries; ++k) {
      guest_w32(kSfxHeardEffects + 4 * k, 60 + k);
      guest_w32(kSfxHeardPitches + 4 * k, 40 + 3 * k);
    }
  }
  static uint32_t race_time(int32_t i) { return kCarTimingRecords + kCarTimingBytes * static_cast<uint32_t>(i) + 444; }
};

TEST_F(SfxCarsHeardTest, HearCarStartsAPeriodUnlessOneRuns) {
  struct Case {
    int32_t number, kind;
    int32_t heard, heard_kind;
  };
  const Case cases[] = {{0, 7, 1, 1}, {3, 5, 1, 1}, {4, 5, 4, 5}, {-1, 2, -1, 2}, {8, 0, 8, 0}};
  for (const Case& k : cases) {
    SCOPED_TRACE(k.number);
    guest_w32(kSfxHeardCountdown, 0);
    draw = 17;
    rand->calls.clear();
    run(kSfxHearCar, static_cast<uint32_t>(k.number), static_cast<uint32_t>(k.kind), 0x77, 0x88);
    EXPECT_EQ(cpu.ebx, 0x77u);
    EXPECT_EQ(cpu.ecx, 0x88u);
    EXPECT_EQ(as(guest_r32(kSfxHeardCar)), k.heard);
    EXPECT_EQ(as(guest_r32(kSfxHeardKind)), k.heard_kind);
    EXPECT_EQ(guest_r32(kSfxHeardCountdown), 317u);
    ASSERT_EQ(rand->calls.size(), 1u);
    EXPECT_EQ(rand->calls[0].regs.eax, 200u);
  }
  // A running period is left as it is.
  guest_w32(kSfxHeardCountdown, 5);
  run(kSfxHearCar, 0, 0);
  EXPECT_EQ(guest_r32(kSfxHeardCountdown), 5u);
  EXPECT_EQ(as(guest_r32(kSfxHeardCar)), 8);
}

TEST_F(SfxCarsHeardTest, PickedOpponentMatchesAFullSearch) {
  std::mt19937 gen(1234);
  for (int round = 0; round < 400; ++round) {
    const int32_t players = static_cast<int32_t>(gen() % 9);
    const int32_t watched = static_cast<int32_t>(gen() % 9) - 1;
    std::vector<bool> engine(9), finished(9);
    for (int32_t v = 0; v < 9; ++v) {
      place_car(v, 0, 0, 0);
      engine[v] = gen() % 3 != 0;
      finished[v] = gen() % 4 == 0;
      guest_w32(car_at(v) + car::kControlFlag, engine[v] ? 1 + (gen() % 5) : 0);
      guest_w32(race_time(v), finished[v] ? 1 + gen() % 9999 : 0);
    }
    guest_w32(kPlayerCount, static_cast<uint32_t>(players));
    guest_w32(kWatchedCarIndex, static_cast<uint32_t>(watched));
    guest_w32(kSfxHeardCar, 77);
    guest_w32(kSfxHeardKind, 66);
    guest_w32(kSfxHeardCountdown, 55);
    int32_t found = -1;
    for (int32_t v = 0; v < players && found < 0; ++v) {
      if (v != watched && engine[v] && !finished[v]) found = v;
    }
    SCOPED_TRACE(round);
    const uint32_t answer = run(kSfxPickHeardOpponent);
    if (found >= 0) {
      EXPECT_EQ(answer, 1u);
      EXPECT_EQ(as(guest_r32(kSfxHeardCar)), found);
      EXPECT_EQ(guest_r32(kSfxHeardKind), 1u);
      EXPECT_EQ(guest_r32(kSfxHeardCountdown), 999u);
    } else {
      EXPECT_EQ(as(answer), players);
      EXPECT_EQ(guest_r32(kSfxHeardCar), 77u);
      EXPECT_EQ(guest_r32(kSfxHeardKind), 66u);
      EXPECT_EQ(guest_r32(kSfxHeardCountdown), 0u);
    }
  }
}

TEST_F(SfxCarsHeardTest, HeardCarPlaysUntilItsCountdownEnds) {
  camera(0, 0, 0, 0x300000, 10);
  const uint32_t car = place_car(3, -40000, 1000, 90000);
  guest_w32(car + car::kDopplerCameraMode, 10);
  guest_w32(car + car::kDopplerDistance, sfx_pos_model::approx(90000, 40000) + 100000);  // closing in
  guest_w32(kSfxHeardCar, 3);
  guest_w32(kSfxHeardKind, 2);
  guest_w32(kSfxHeardCountdown, 2);
  run(kSfxUpdateHeardCar);
  const int32_t rel = model_relative(0x300000, 90000, -40000);
  const int32_t dist = sfx_pos_model::approx(sfx_pos_model::approx(90000, 40000), 1000);
  const int32_t t = 466406400 / (-100000 + 1821900);
  const int32_t pitch = t * 46 / 256;
  EXPECT_EQ(plays, (std::vector<SfxPosPlay>{{4, curve(sfx_pos_model::volume(dist)), 63, pitch, sfx_pos_model::pan(rel)}}));
  EXPECT_EQ(guest_r32(kSfxHeardCountdown), 1u);
  // A camera change gives no Doppler factor: that step plays nothing but still counts.
  camera(0, 0, 0, 0x300000, 11);
  record(4, 8, 63);
  run(kSfxUpdateHeardCar);
  EXPECT_EQ(plays.size(), 1u);
  EXPECT_EQ(guest_r32(kSfxHeardCountdown), 0u);
  // At 0 the heard car's effect is stopped on channel 4; other effects there are left.
  run(kSfxUpdateHeardCar);
  EXPECT_EQ(stops, std::vector<int32_t>{4});
  for (int32_t effect : {62, 66, 38}) {
    record(4, 8, effect);
    run(kSfxUpdateHeardCar);
  }
  record(4, -1, 64);
  run(kSfxUpdateHeardCar);
  EXPECT_EQ(stops, std::vector<int32_t>{4});
}

TEST_F(SfxCarsHeardTest, HeardCarOutsideTheTablesIsNotPlayed) {
  // A computer driver may name a car number the tables have no entry for: the period still runs
  // down, but nothing is read beyond the tables or played.
  camera(0, 0, 0, 0, 10);
  for (int32_t v = 0; v < 9; ++v) place_car(v, 1000, 0, 1000);
  struct Case {
    int32_t heard, kind;
  };
  const Case cases[] = {{-1, 1}, {10, 1}, {3, -1}, {3, 10}, {1000000, 0}};
  for (const Case& k : cases) {
    guest_w32(kSfxHeardCar, static_cast<uint32_t>(k.heard));
    guest_w32(kSfxHeardKind, static_cast<uint32_t>(k.kind));
    guest_w32(kSfxHeardCountdown, 4);
    run(kSfxUpdateHeardCar);
    EXPECT_EQ(guest_r32(kSfxHeardCountdown), 3u) << k.heard;
    EXPECT_EQ(as(run(kSfxHeardCarEffect)), k.heard >= 0 && k.heard < 10 ? 60 + k.heard : -1);
    EXPECT_EQ(as(run(kSfxHeardKindPitch)), k.kind >= 0 && k.kind < 10 ? 40 + 3 * k.kind : -1);
  }
  EXPECT_TRUE(plays.empty());
  // A table index without a car record is not played either.
  guest_w32(kCarTable + 4 * 5, 0);
  guest_w32(kSfxHeardCar, 5);
  guest_w32(kSfxHeardKind, 1);
  run(kSfxUpdateHeardCar);
  EXPECT_TRUE(plays.empty());
}

}  // namespace
