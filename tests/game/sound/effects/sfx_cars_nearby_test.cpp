// The nearby cars and the police car: channels 2 and 3 for the two loudest cars (against a
// brute-force model over random races, over several steps so that a car keeps its channel), the
// tyre path, the warning level, the siren and the police car's road effect.
#include <random>

#include "tests/game/sound/effects/sfx_pos_fixture.h"

namespace {

class SfxCarsNearbyTest : public SfxPosFixture {
 protected:
  void SetUp() override {
    SfxPosFixture::SetUp();
    guest_w32(rc(kRcRacingCars), 4);
    guest_w32(kPlayerCount, 2);
    for (int32_t n = 0; n < 9; ++n) guest_w32(kSfxNearbyPitchOffsets + 4 * n, static_cast<uint32_t>(2 * n - 3));
  }

  int32_t speed_model(uint32_t car) {
    const uint32_t t = guest_r32(kMainCamera + kCamTarget);
    auto v = [](uint32_t a) { return static_cast<int64_t>(as(guest_r32(a))); };
    const int64_t rel = sfx_pos_model::approx(std::llabs(v(car + 92) - v(t + 92)), std::llabs(v(car + 84) - v(t + 84)));
    const int64_t own = sfx_pos_model::approx(std::llabs(v(car + 92)), std::llabs(v(car + 84)));
    const int64_t level = std::max(rel, 2 * own) >> 16;
    return static_cast<int32_t>(std::min<int64_t>(level, 64));
  }
  void offset(uint32_t car, int64_t& dx, int64_t& dy, int64_t& dz) {
    dx = as(guest_r32(car)) - int64_t{as(guest_r32(kMainCamera + kCamViewPosition))};
    dy = as(guest_r32(car + 4)) - int64_t{as(guest_r32(kMainCamera + kCamViewPosition + 4))};
    dz = as(guest_r32(car + 8)) - int64_t{as(guest_r32(kMainCamera + kCamViewPosition + 8))};
  }
  // The angle sfx_source_angle gives for a car.
  int32_t angle_model(uint32_t car) {
    int64_t dx, dy, dz;
    offset(car, dx, dy, dz);
    return model_relative(as(guest_r32(kMainCamera + kCamViewAngles + 4)), static_cast<int32_t>(dz >> 8),
                          static_cast<int32_t>(dx >> 8));
  }
  // Makes the next Doppler factor of a car 256 (distance unchanged, camera mode unchanged).
  void steady(uint32_t car) {
    int64_t dx, dy, dz;
    offset(car, dx, dy, dz);
    guest_w32(car + car::kDopplerDistance, static_cast<uint32_t>(sfx_pos_model::approx(std::llabs(dz), std::llabs(dx))));
    guest_w32(car + car::kDopplerCameraMode, guest_r32(kMainCamera + kCamMode));
  }
};

TEST_F(SfxCarsNearbyTest, TwoLoudestCarsMatchABruteForceChoice) {
  std::mt19937 gen(99);
  auto range = [&gen](int32_t lo, int32_t hi) {
    return lo + static_cast<int32_t>(gen() % static_cast<uint32_t>(hi - lo + 1));
  };
  for (int round = 0; round < 150; ++round) {
    const int32_t n = range(3, 9);
    const bool pursuit = gen() % 2 == 0;
    const int32_t watched = range(0, n - 1);
    guest_w32(kCarsInRace, static_cast<uint32_t>(n));
    guest_w32(rc(kRcPursuit), pursuit ? 1 : 0);
    guest_w32(kWatchedCarIndex, static_cast<uint32_t>(watched));
    camera(range(-0x100000, 0x100000), range(-0x1000, 0x1000), range(-0x100000, 0x100000), range(0, 0xFFFFFF));
    for (int32_t i = 0; i < n; ++i) {
      const uint32_t car = place_car(i, 0, 0, 0);
      guest_w8(car + car::kActiveFlags, gen() % 4 == 0 ? 0x0B : 0x04 | (gen() % 2));
      guest_w32(car + car::kCarNumber, static_cast<uint32_t>(range(0, 8)));
      guest_w32(car + car::kRearSkid, 0);
      guest_w32(car + car::kVelocity, static_cast<uint32_t>(range(-0x300000, 0x300000)));
      guest_w32(car + car::kVelocityZ, static_cast<uint32_t>(range(-0x300000, 0x300000)));
    }
    if (pursuit) guest_w8(car_at(2) + car::kActiveFlags, 0);  // the police car stays out of hearing
    guest_w32(kMainCamera + kCamTarget, car_at(watched));
    uint32_t ch2 = 0, ch3 = 0;
    guest_w32(kSfxChannel2Car, 0);
    guest_w32(kSfxChannel3Car, 0);
    for (int step = 0; step < 4; ++step) {
      SCOPED_TRACE(testing::Message() << "round " << round << " step " << step);
      for (int32_t i = 0; i < n; ++i) {
        const uint32_t car = car_at(i);
        const int32_t cx = as(guest_r32(kMainCamera + kCamViewPosition)), cz = as(guest_r32(kMainCamera + kCamViewPosition + 8));
        guest_w32(car, static_cast<uint32_t>(cx + range(-0x240000, 0x240000)));
        guest_w32(car + 4, static_cast<uint32_t>(range(-0x40000, 0x40000)));
        guest_w32(car + 8, static_cast<uint32_t>(cz + range(-0x240000, 0x240000)));
        steady(car);
      }
      const bool held2 = gen() % 2 == 0, held3 = gen() % 2 == 0;
      record(2, held2 ? 5 : -1, held2 ? 67 : -1);
      record(3, held3 ? 6 : -1, held3 ? 69 : -1);

      // The model: the loudness of every car that counts, the two loudest kept in order.
      struct Pick {
        uint32_t car = 0;
        int32_t loud = 0;
      } best, second;
      for (int32_t i = 0; i < n; ++i) {
        const uint32_t car = car_at(i);
        if ((pursuit && i == 2) || i == watched || (guest_r8(car + car::kActiveFlags) & 4) == 0) continue;
        int64_t dx, dy, dz;
        offset(car, dx, dy, dz);
        const int64_t horizontal = sfx_pos_model::approx(std::llabs(dz), std::llabs(dx));
        if (horizontal > 0x1FFFFF) continue;
        const int32_t d = sfx_pos_model::approx(horizontal, std::llabs(dy));
        const int32_t loud = speed_model(car) * sfx_pos_model::volume(d) / 64;
        if (loud > best.loud) {
          second = best;
          best = {car, loud};
        } else if (loud > second.loud) {
          second = {car, loud};
        }
      }
      if (best.car == ch3 || second.car == ch2) std::swap(best, second);
      std::vector<SfxPosPlay> want;
      std::vector<int32_t> want_stops;
      const Pick picks[2] = {best, second};
      for (int k = 0; k < 2; ++k) {
        const int32_t channel = 2 + k;
        if (picks[k].car == 0) {
          if (k == 0 ? held2 : held3) want_stops.push_back(channel);
          continue;
        }
        const int32_t number = as(guest_r32(picks[k].car + car::kCarNumber));
        const bool racing = number < 4;
        const int32_t effect = k == 0 ? (racing ? 67 : 48) : (racing ? 69 : 50);
        want.push_back({channel, curve(std::min(picks[k].loud, 127)), effect, (racing ? 64 : 95) + 2 * number - 3,
                        sfx_pos_model::pan(angle_model(picks[k].car))});
        (k == 0 ? ch2 : ch3) = picks[k].car;
      }
      plays.clear();
      stops.clear();
      run(kSfxUpdateNearbyCarSounds);
      EXPECT_EQ(plays, want);
      EXPECT_EQ(stops, want_stops);
      EXPECT_EQ(guest_r32(kSfxChannel2Car), ch2);
      EXPECT_EQ(guest_r32(kSfxChannel3Car), ch3);
    }
  }
}

TEST_F(SfxCarsNearbyTest, EqualCarsKeepTableOrderAndSilenceStopsTheChannels) {
  guest_w32(kCarsInRace, 4);
  guest_w32(kWatchedCarIndex, 0);
  camera(0, 0, 0, 0);
  for (int32_t i = 0; i < 4; ++i) {
    const uint32_t car = place_car(i, 0x10000 * i, 0, 0x80000);
    guest_w8(car + car::kActiveFlags, 4);
    guest_w32(car + car::kCarNumber, static_cast<uint32_t>(i));
    guest_w32(car + car::kVelocity, 0x100000);
  }
  // Cars 1 and 3 at the same distance and speed (mirrored about the camera), car 2 quieter.
  guest_w32(car_at(1), 0xFFFF0000u);
  guest_w32(car_at(3), 0x10000);
  guest_w32(car_at(2) + car::kVelocity, 0x80000);
  guest_w32(kMainCamera + kCamTarget, car_at(0));
  for (int32_t i = 0; i < 4; ++i) steady(car_at(i));
  run(kSfxUpdateNearbyCarSounds);
  EXPECT_EQ(guest_r32(kSfxChannel2Car), car_at(1));
  EXPECT_EQ(guest_r32(kSfxChannel3Car), car_at(3));
  // No car louder than 0: both channels stop the sounds they hold, the stored cars stay.
  for (int32_t i = 0; i < 4; ++i) {
    guest_w32(car_at(i) + car::kVelocity, 0);
    guest_w32(car_at(i) + car::kVelocityZ, 0);
  }
  record(2, 4, 67);
  record(3, -1, -1);
  plays.clear();
  run(kSfxUpdateNearbyCarSounds);
  EXPECT_TRUE(plays.empty());
  EXPECT_EQ(stops, std::vector<int32_t>{2});
  EXPECT_EQ(guest_r32(kSfxChannel2Car), car_at(1));
}

TEST_F(SfxCarsNearbyTest, TyrePathPlaysTheNearCarEffect) {
  guest_w32(kCarsInRace, 3);
  guest_w32(kWatchedCarIndex, 0);
  camera(0, 0, 0, 0);
  guest_w16(kSfxLoopChannelWord, 0);
  const uint32_t watched = place_car(0, 0, 0, 0);
  guest_w32(kMainCamera + kCamTarget, watched);
  const uint32_t other = place_car(1, 0x4000, 0, 0x4000);
  guest_w8(other + car::kActiveFlags, 4);
  guest_w32(other + car::kVelocityZ, 0x200000);
  guest_w32(other + car::kFrontSkid, 0x500000);
  guest_w8(other + car::kRearSkid, 1);      // kind 2
  guest_w8(other + car::kRearSkid + 1, 2);  // kind 1
  struct Case {
    int32_t number;
    int32_t effect;
  };
  // A player's car uses kinds 4 and 1 (effect 56 on channel 2), another its own (2 and 1: 52).
  const Case cases[] = {{1, 56}, {2, 52}};
  const int32_t angle = angle_model(other);
  for (const Case& k : cases) {
    guest_w32(other + car::kCarNumber, static_cast<uint32_t>(k.number));
    guest_w32(kSfxChannel2Car, watched);
    plays.clear();
    run(kSfxUpdateNearbyCarSounds);
    ASSERT_EQ(plays.size(), 1u);
    const int32_t loud = speed_model(other) * sfx_pos_model::volume(sfx_pos_model::approx(0x4000, 0x4000)) / 64;
    EXPECT_EQ(plays[0], (SfxPosPlay{2, sfx_pos_model::volume(loud), k.effect, 5, sfx_pos_model::pan(angle)}));
  }
  // A lone car while channel 2 was last given to no car: the empty second place matches it, the
  // two swap, and the car goes to channel 3.
  guest_w32(kSfxChannel2Car, 0);
  guest_w32(kSfxChannel3Car, 0);
  plays.clear();
  run(kSfxUpdateNearbyCarSounds);
  ASSERT_EQ(plays.size(), 1u);
  EXPECT_EQ(plays[0].channel, 3);
  EXPECT_EQ(plays[0].effect, 54);
  EXPECT_EQ(guest_r32(kSfxChannel3Car), other);
  // When the watched car has finished, the engine path is taken whatever the tyres.
  guest_w32(kCarTimingRecords + 444, 1234);
  steady(other);
  plays.clear();
  run(kSfxUpdateNearbyCarSounds);
  ASSERT_EQ(plays.size(), 1u);
  EXPECT_EQ(plays[0].effect, 69) << "the car keeps channel 3";
}

class SfxCarsPoliceTest : public SfxCarsNearbyTest {
 protected:
  void SetUp() override {
    SfxCarsNearbyTest::SetUp();
    guest_w32(rc(kRcPursuit), 1);
    guest_w32(kCarsInRace, 3);
    guest_w32(kWatchedCarIndex, 0);
    camera(0, 0, 0, 0x100000);
    watched = place_car(0, 0, 0, 0);
    place_car(1, 0, 0, 0);
    police = place_car(2, 0x100000, 0x20000, 0x80000);
    guest_w32(kMainCamera + kCamTarget, watched);
    guest_w8(police + car::kActiveFlags, 4);
    node(100, 110);
    guest_w32(kSfxPoliceLastNode, 110);
  }
  void node(int32_t w, int32_t p) {
    guest_w32(watched + car::kNode, static_cast<uint32_t>(w));
    guest_w32(police + car::kNode, static_cast<uint32_t>(p));
  }
  int32_t police_volume() {
    const int32_t d = sfx_pos_model::approx(sfx_pos_model::approx(0x80000, 0x100000), 0x20000);
    return curve((0x400000 - d) * int64_t{127} / 0x400000);
  }
  uint32_t watched = 0, police = 0;
};

TEST_F(SfxCarsPoliceTest, WarningLevelFromTheNodeGap) {
  struct Case {
    int32_t gap;  // police node minus watched node
    int32_t motion_w, motion_p;
    int32_t before, level;
  };
  const Case cases[] = {
      {10, 0, 0, 0, 6}, {-10, 0, 0, 0, 3}, {0, 0, 0, 0, 3},   {40, 0, 0, 0, 3},  {-40, 0, 0, 0, 1},
      {63, 0, 0, 5, 0}, {-63, 0, 0, 5, 0}, {1, 3, 3, 0, 6},   {-1, 1, 2, 0, 3},
      // At 64 nodes or more, or with either car in motion state 4, the level is not worked out
      // and the police car does not count as near: the level ends at 0.
      {64, 0, 0, 5, 0}, {-200, 0, 0, 5, 0}, {10, 4, 0, 5, 0}, {-10, 0, 4, 6, 0}};
  for (const Case& k : cases) {
    SCOPED_TRACE(testing::Message() << "gap " << k.gap << " motion " << k.motion_w << "," << k.motion_p);
    node(500, 500 + k.gap);
    guest_w32(watched + car::kMotionKind, static_cast<uint32_t>(k.motion_w));
    guest_w32(police + car::kMotionKind, static_cast<uint32_t>(k.motion_p));
    guest_w32(kSfxWarningLevel, static_cast<uint32_t>(k.before));
    run(kSfxUpdateNearbyCarSounds);
    EXPECT_EQ(as(guest_r32(kSfxWarningLevel)), k.level);
  }
  // The blink state flips while the police is near, in steps with bit 2 of the phase byte.
  node(500, 505);
  guest_w32(watched + car::kMotionKind, 0);
  guest_w32(police + car::kMotionKind, 0);
  guest_w32(kWarningBlink, 0);
  for (uint8_t phase : {4, 0, 4, 0x0C, 3}) {
    guest_w8(kStepPhaseMask, phase);
    run(kSfxUpdateNearbyCarSounds);
  }
  EXPECT_EQ(guest_r32(kWarningBlink), 1u);
  node(500, 600);
  run(kSfxUpdateNearbyCarSounds);
  EXPECT_EQ(guest_r32(kWarningBlink), 0u);
  // Outside a pursuit the police car is an ordinary car and the level is not touched.
  guest_w32(rc(kRcPursuit), 0);
  guest_w32(kSfxWarningLevel, 4);
  node(500, 505);
  run(kSfxUpdateNearbyCarSounds);
  EXPECT_EQ(guest_r32(kSfxWarningLevel), 4u);
}

TEST_F(SfxCarsPoliceTest, SirenAndRoadEffectWhileThePoliceIsHeard) {
  guest_w8(police + car::kFlags374, 0x08);
  guest_w32(police + car::kMotionKind, 3);
  guest_w32(watched + car::kEnvironmentCovered, 1);
  guest_w32(kSfxEffect100Repeat, 0);
  steady(police);
  const int32_t pan = sfx_pos_model::pan(angle_model(police));
  run(kSfxUpdateNearbyCarSounds);
  EXPECT_EQ(plays, (std::vector<SfxPosPlay>{{9, police_volume(), 98, 64, pan}, {11, police_volume(), 100, 64, pan}}));
  EXPECT_EQ(guest_r32(kSfxSirenOn), 1u);
  EXPECT_EQ(guest_r32(kSfxSirenPitch), 64u);
  EXPECT_EQ(guest_r32(kSfxEffect100Flag), 1u);
  EXPECT_EQ(guest_r32(kSfxEffect100Repeat), 3u);
  EXPECT_EQ(guest_r32(kSfxPoliceLastNode), 110u);

  // Out of motion state 3 the siren pitch decays by one down to 5, then drops to 1; effect 100
  // waits three updates.
  guest_w32(police + car::kMotionKind, 0);
  guest_w32(kSfxSirenPitch, 7);
  std::vector<int32_t> pitches;
  for (int step = 0; step < 4; ++step) {
    plays.clear();
    steady(police);
    run(kSfxUpdateNearbyCarSounds);
    pitches.push_back(plays.at(0).pitch);
    EXPECT_EQ(plays.size(), step == 3 ? 2u : 1u) << step;
    EXPECT_EQ(guest_r32(kSfxEffect100Flag), step == 3 ? 1u : 0u);
  }
  EXPECT_EQ(pitches, (std::vector<int32_t>{6, 5, 1, 1}));

  // A jump of more than one node gives no siren update; effect 100 then takes pitch 64.
  node(100, 112);
  guest_w32(kSfxEffect100Repeat, 0);
  guest_w32(police + car::kMotionKind, 3);
  plays.clear();
  steady(police);
  run(kSfxUpdateNearbyCarSounds);
  EXPECT_EQ(plays, (std::vector<SfxPosPlay>{{11, police_volume(), 100, 64, pan}}));
  EXPECT_EQ(guest_r32(kSfxPoliceLastNode), 112u);

  // Off the road kind: effect 100 is stopped.
  guest_w32(watched + car::kEnvironmentCovered, 0);
  stops.clear();
  steady(police);
  run(kSfxUpdateNearbyCarSounds);
  EXPECT_EQ(stops, std::vector<int32_t>{11});
  EXPECT_EQ(guest_r32(kSfxEffect100Flag), 0u);

  // No longer heard (its flags clear): the siren and effect 100 stop once.
  guest_w8(police + car::kFlags374, 0x01);
  stops.clear();
  run(kSfxUpdateNearbyCarSounds);
  run(kSfxUpdateNearbyCarSounds);
  EXPECT_EQ(stops, (std::vector<int32_t>{9, 11}));
  EXPECT_EQ(guest_r32(kSfxSirenOn), 0u);
}

TEST_F(SfxCarsPoliceTest, PoliceBeyondHearingAndEffectsOff) {
  guest_w8(police + car::kFlags374, 0x04);
  guest_w32(kSfxSirenOn, 1);
  // Too far away (distance above 0x3FFFFF): not heard.
  place_car(2, 0x400000, 0, 0);
  steady(police);
  run(kSfxUpdateNearbyCarSounds);
  EXPECT_EQ(stops, (std::vector<int32_t>{9, 11}));
  // With the effects volume 0 the warning level is still kept but no sound is touched.
  place_car(2, 0x1000, 0, 0);
  guest_w32(player_setup(0) + kPsVolume31, 0);
  guest_w32(kSfxSirenOn, 1);
  guest_w32(kSfxEffect100Flag, 1);
  stops.clear();
  run(kSfxUpdateNearbyCarSounds);
  EXPECT_TRUE(plays.empty());
  EXPECT_TRUE(stops.empty());
  EXPECT_EQ(guest_r32(kSfxWarningLevel), 6u);
  EXPECT_EQ(guest_r32(kSfxEffect100Flag), 1u);
  EXPECT_EQ(guest_r32(kSfxPoliceLastNode), 110u) << "the node is stored only when the sounds are updated";
}

}  // namespace
