// The positioned contact effects: the effect chosen by channel, kinds and strength, the pitch a
// contact sound keeps, the entries around them, the effect at an angle through the loudness
// curve, and the watched car's tyre sounds and engine channel.
#include <map>
#include <tuple>

#include "tests/game/sound/effects/sfx_pos_fixture.h"

namespace {

class SfxPosContactTest : public SfxPosFixture {
 protected:
  // sfx_play_positioned (or one of its entries) with distance and angle on the stack.
  void positioned(uint32_t routine, int32_t channel, int32_t strength, uint32_t k1, uint32_t k2, int32_t distance,
                  int32_t angle) {
    run(routine, static_cast<uint32_t>(channel), k1, k2, static_cast<uint32_t>(strength),
        {static_cast<uint32_t>(distance), static_cast<uint32_t>(angle)});
  }
};

// The contact-effect rows, written out as a lookup: (channel, kind 1, kind 2) -> effect.
int32_t model_contact(int32_t channel, int32_t loop, uint32_t k1, uint32_t k2) {
  int column = (k1 == 2 && k2 == 1) ? 0 : (k1 == 4 && k2 == 1) ? 1 : (k1 == 4 && k2 == 8) ? 2 : -1;
  if (column < 0) return 0;
  std::map<int32_t, std::vector<int32_t>> fixed = {
      {2, {52, 56, 56}}, {3, {54, 58, 58}}, {4, {-1, 42, 38}}, {12, {-1, 43, 40}}};
  int32_t effect = 0;
  if (channel == loop) effect = std::vector<int32_t>{39, 45, 46}[column];
  auto row = fixed.find(channel);
  if (row != fixed.end() && row->second[column] >= 0) effect = row->second[column];
  return effect;
}

TEST_F(SfxPosContactTest, ContactEffectByChannelAndKinds) {
  const uint32_t kinds[][2] = {{2, 1}, {4, 1}, {4, 8}, {2, 8}, {4, 9}, {1, 1}, {0x102, 0x201}, {0, 0}};
  for (int32_t loop : {0, 2, 4, 7, 12}) {
    guest_w16(kSfxLoopChannelWord, static_cast<uint32_t>(loop));
    for (int32_t channel = -1; channel < 16; ++channel) {
      for (const auto& k : kinds) {
        SCOPED_TRACE(testing::Message() << "loop " << loop << " channel " << channel << " kinds " << k[0] << "," << k[1]);
        EXPECT_EQ(as(run(kSfxContactEffect, static_cast<uint32_t>(channel), k[0], k[1])),
                  model_contact(channel, loop, k[0] & 0xFF, k[1] & 0xFF));
      }
    }
  }
  // Spot values: the loop channel's row gives way to a fixed row of the same number.
  guest_w16(kSfxLoopChannelWord, 2);
  EXPECT_EQ(run(kSfxContactEffect, 2, 2, 1), 52u);
  guest_w16(kSfxLoopChannelWord, 0);
  EXPECT_EQ(run(kSfxContactEffect, 0, 4, 8), 46u);
  EXPECT_EQ(run(kSfxContactEffect, 4, 2, 1), 0u);
}

TEST_F(SfxPosContactTest, StrengthEffectByKindsAndStrength) {
  struct Case {
    uint32_t k1, k2;
    int32_t s;  // whole units of strength
    int32_t effect;
  };
  const Case cases[] = {
      {4, 1, 500, 37},  {4, 2, 60, 33},  {4, 2, 61, 34},   {4, 2, 110, 34},  {4, 2, 111, 36}, {12, 1, 200, 0},
      {14, 9, 0, 0},    {13, 1, 0, 32},  {13, 7, 999, 32}, {2, 9, 0, 35},    {2, 10, 500, 33}, {2, 1, 16, 33},
      {2, 1, 17, 35},   {2, 1, 22, 35},  {2, 1, 23, 34},   {2, 1, 80, 34},   {2, 1, 81, 36},  {2, 3, 61, 34},
      {7, 1, -5, 33},   {0, 0, 200, 36}, {0x10D, 0, 1, 32}, {2, 0x101, 81, 36}};
  for (const Case& k : cases) {
    SCOPED_TRACE(testing::Message() << k.k1 << "," << k.k2 << " s " << k.s);
    EXPECT_EQ(as(run(kSfxStrengthEffect, static_cast<uint32_t>(k.s) << 16 | 0x8000, k.k1, k.k2)), k.effect);
  }
}

TEST_F(SfxPosContactTest, ChannelPitchKeepsTheStartingPitchOfAnEffect) {
  // Channel 4 always follows the strength.
  record(4, 7, 42);
  EXPECT_EQ(run(kSfxChannelPitch, 4, 42, 0x300000), 0x30u);
  EXPECT_EQ(run(kSfxChannelPitch, 4, 42, 0x100000), 0x10u);
  // Another channel remembers the pitch of a new effect and keeps it while that effect is recorded.
  record(12, -1, -1);
  EXPECT_EQ(run(kSfxChannelPitch, 12, 40, 0x500000), 80u);
  EXPECT_EQ(guest_r32(kSfxContactPitches + 4 * 12), 80u);
  record(12, 3, 40);
  EXPECT_EQ(run(kSfxChannelPitch, 12, 40, 0x100000), 80u);
  EXPECT_EQ(run(kSfxChannelPitch, 12, 43, 0x200000), 32u);
  // Asking for another effect re-remembers the pitch, even while the recorded effect stays.
  EXPECT_EQ(run(kSfxChannelPitch, 12, 40, -0x20000), 32u);
}

TEST_F(SfxPosContactTest, PositionedEffectsPlayStopOrRetune) {
  guest_w16(kSfxLoopChannelWord, 0);
  const int32_t d = 0x100000, angle = 0x200000;
  const int32_t vol = sfx_pos_model::volume(d), pan = sfx_pos_model::pan(angle);

  // No channel: the strength effect on channel 4 whatever the strength.
  for (int32_t strength : {0, 0x10000, 0x7FFFFFFF, -5}) {
    plays.clear();
    positioned(kSfxPlayPositioned, -1, strength, 13, 1, d, angle);
    EXPECT_EQ(plays, (std::vector<SfxPosPlay>{{4, vol, 32, 64, pan}})) << strength;
  }
  // Race state 3, or effects volume 0: nothing.
  plays.clear();
  guest_w32(kRacePhase, 3);
  positioned(kSfxPlayPositioned, -1, 0x10000, 13, 1, d, angle);
  guest_w32(kRacePhase, 1);
  guest_w32(player_setup(0) + kPsVolume31, 0);
  positioned(kSfxPlayPositioned, 12, 0, 4, 8, d, angle);
  EXPECT_TRUE(plays.empty());
  EXPECT_TRUE(stops.empty());
  guest_w32(player_setup(0) + kPsVolume31, kEffectsVolume);
  // Sound device kind 2 centres the effect.
  guest_w32(player_setup(0) + kPsSoundDevice, 2);
  positioned(kSfxPlayPositioned, -1, 0x10000, 13, 1, d, angle);
  EXPECT_EQ(plays, (std::vector<SfxPosPlay>{{4, vol, 32, 64, 64}}));
  guest_w32(player_setup(0) + kPsSoundDevice, 1);

  // A channel with no strength stops its sound, when there is one.
  plays.clear();
  record(12, 9, 43);
  positioned(kSfxPlayPositioned, 12, 0, 4, 1, d, angle);
  EXPECT_EQ(stops, std::vector<int32_t>{12});
  positioned(kSfxPlayPositioned, 12, -3, 4, 1, d, angle);
  EXPECT_EQ(stops, std::vector<int32_t>{12}) << "a free channel is left alone";
  EXPECT_TRUE(plays.empty());

  // A channel with strength: the contact effect at the channel's pitch; channel 4's volume is
  // scaled by the strength.
  positioned(kSfxPlayPositioned, 12, 0x500000, 4, 8, d, angle);
  record(12, 5, 40);
  positioned(kSfxPlayPositioned, 12, 0x100000, 4, 8, d, angle);
  positioned(kSfxPlayPositioned, 4, 0x30, 4, 1, d, angle);
  positioned(kSfxPlayPositioned, 4, 0x20000, 4, 8, d, angle);
  EXPECT_EQ(plays, (std::vector<SfxPosPlay>{{12, vol, 40, 80, pan},
                                            {12, vol, 40, 80, pan},
                                            {4, (vol * 0x30) >> 7, 42, 0, pan},
                                            {4, (vol * 0x20000) >> 7, 38, 2, pan}}));
}

TEST_F(SfxPosContactTest, EntriesAdjustStrengthAndCutKinds) {
  const int32_t d = 0x80000, angle = 0xC00000;
  const int32_t vol = sfx_pos_model::volume(d), pan = sfx_pos_model::pan(angle);
  positioned(kSfxPlayTyreEffect, 12, 0x300000, 0x5504, 0x3308, d, angle);
  positioned(kSfxPlayCarEffect, 2, 0x100000, 0x7702, 0x1101, d, angle);
  positioned(kSfxPlayContact, 3, 0x10000, 0x104, 0x101, d, angle);       // 20 times the strength
  positioned(kSfxPlayNearCarEffect, 2, 0x500000, 0x304, 0x201, d, angle);  // a sixteenth
  positioned(kSfxPlayNearCarEffect, 3, 0xF, 4, 1, d, angle);               // nothing left: a stop
  EXPECT_EQ(plays, (std::vector<SfxPosPlay>{
                       {12, vol, 40, 0x30, pan}, {2, vol, 52, 0x10, pan}, {3, vol, 58, 20, pan}, {2, vol, 56, 5, pan}}));
  EXPECT_TRUE(stops.empty()) << "channel 3 held no sound";
}

TEST_F(SfxPosContactTest, PlayAtAngleUsesTheLoudnessCurve) {
  struct Case {
    int32_t loudness, angle;
  };
  const Case cases[] = {{0, 0}, {64, 0x400000}, {127, 0xC00000}, {300, 0x800000}, {-4, 0x100000}};
  for (const Case& k : cases) {
    plays.clear();
    run(kSfxPlayAtAngle, 9, 98, 33, static_cast<uint32_t>(k.loudness), {static_cast<uint32_t>(k.angle)});
    const int32_t index = k.loudness > 127 ? 127 : k.loudness < 0 ? 0 : k.loudness;
    EXPECT_EQ(plays, (std::vector<SfxPosPlay>{{9, curve(index), 98, 33, sfx_pos_model::pan(k.angle)}})) << k.loudness;
  }
}

class SfxPosTyreTest : public SfxPosFixture {
 protected:
  void SetUp() override {
    SfxPosFixture::SetUp();
    car = place_car(1, 5000, 0, 20000);
    guest_w32(kWatchedCarIndex, 1);
    guest_w32(kPlayerCount, 2);
    camera(0, 0, 0, 0, 10);
    guest_w32(car + car::kSurface, 3);
  }
  uint32_t car = 0;
};

TEST_F(SfxPosTyreTest, ChaseViewPlacesBothTyresAtTheCar) {
  guest_w32(car + car::kFrontSkid, 0x300000);
  guest_w32(car + car::kRearSkid, 0x280000);
  guest_w32(car + car::kControlFlag, 1);
  guest_w32(kCarStateRecords + 16 * 3, 1);  // kind 2 becomes 8
  run(kSfxUpdateTyreSounds);
  const int32_t rel = model_relative(0, 20000, 5000);
  const int32_t dist = sfx_pos_model::approx(20000, 5000);
  const int32_t vol = sfx_pos_model::volume(dist + 1), pan = sfx_pos_model::pan(rel);
  EXPECT_EQ(plays, (std::vector<SfxPosPlay>{{4, (vol * 0x300000) >> 7, 38, 0x30, pan}, {12, vol, 40, 0x28, pan}}));
  ASSERT_EQ(engine_on->calls.size(), 1u);
  EXPECT_EQ(as(engine_on->calls[0].regs.eax), dist);
  EXPECT_EQ(as(engine_on->calls[0].regs.edx), rel);
  EXPECT_EQ(engine_on->calls[0].regs.ebx, 1u);
  EXPECT_TRUE(engine_off->calls.empty());
}

TEST_F(SfxPosTyreTest, CockpitViewPansFrontTyresByTurning) {
  guest_w32(kMainCamera + kCamMode, 0);
  guest_w32(car + car::kLateralForce, 0x10000);
  guest_w32(car + car::kFrontSkid, 0x100000);
  guest_w32(car + car::kRearSkid, 0x100000);
  guest_w32(kSfxTyreKindOverride, 2);
  guest_w32(kSfxTyreKindOverride2, 1);
  guest_w16(kSfxLoopChannelWord, 0);
  run(kSfxUpdateTyreSounds);
  const int32_t a1 = -6 * 0x10000 + 0x1000000;
  const int32_t vol = sfx_pos_model::volume(1);
  // Kinds (2, 1) give channel 4 and 12 no effect of their own: effect 0.
  EXPECT_EQ(plays, (std::vector<SfxPosPlay>{{4, (vol * 0x100000) >> 7, 0, 0x10, sfx_pos_model::pan(a1)},
                                            {12, vol, 0, 0x10, 64}}));
  EXPECT_TRUE(atan->calls.empty()) << "no position is worked out in the cockpit";
  // The watched car is no player's (index 1 of 1 player): the engine channel goes off.
  guest_w32(kPlayerCount, 1);
  guest_w32(car + car::kLateralForce, static_cast<uint32_t>(-0x10000));
  plays.clear();
  run(kSfxUpdateTyreSounds);
  EXPECT_EQ(plays[0].pan, sfx_pos_model::pan(6 * 0x10000));
  EXPECT_EQ(engine_off->calls.size(), 2u) << "the engine flag is clear as well";
}

TEST_F(SfxPosTyreTest, SilentTyresStopOnlyTheirOwnEffects) {
  record(4, 3, 38);    // a tyre effect still sounds: the zero strength stops it
  record(12, 6, 33);   // a crash effect: the rear tyres leave it alone
  run(kSfxUpdateTyreSounds);
  EXPECT_EQ(stops, std::vector<int32_t>{4});
  EXPECT_TRUE(plays.empty());
  // With the loops stopped nothing is played and the heard car's countdown is cleared.
  guest_w32(kSfxLoopsRunning, 0);
  guest_w32(kSfxHeardCountdown, 55);
  guest_w32(car + car::kFrontSkid, 0x300000);
  run(kSfxUpdateTyreSounds);
  EXPECT_TRUE(plays.empty());
  EXPECT_EQ(guest_r32(kSfxHeardCountdown), 0u);
}

}  // namespace
