// The engine sounds: the engine pitch from revs and car data, the smoothed throttle and the two
// cross-faded samples, the road-surface loop and the side effect for the road flags, the rare
// effect of track 5, the warning beep, the engine channel, and the placing of the watched car.
#include "tests/game/sound/effects/sfx_fixture.h"

namespace {

// The loudness curve the tests give the game's table: bent, so that a wrong index shows.
int32_t sfx_test_curve(int32_t i) { return i * i / 128; }

class SfxEngineTest : public SfxFixture {
 protected:
  void SetUp() override {
    SfxFixture::SetUp();
    make_cars(2);
    for (int32_t i = 0; i <= 128; ++i) guest_w32(kSfxLoudnessCurve + 4 * as_word(i), as_word(sfx_test_curve(i)));
    guest_w16(kSfxLoopChannelWord, 0);
    reg(kSfxStartLoops);
    guest_w32(kSfxLoopsRunning, 1);
    loop_id = sound_of(0);
    high_id = sound_of(1);
    surface_id = sound_of(5);
    ASSERT_GE(loop_id, 0);
    ASSERT_GE(high_id, 0);
    ASSERT_GE(surface_id, 0);
    for (uint32_t a : {kSfxSideLevel, kSfxSidePan, kSfxSmoothThrottle, kSfxSurfacePitch, kSfxSurfaceRising, kSfxEnginePitch,
                       kSfxBeepArmed, kSfxBeepCountdown, kSfxWarningLevel})
      guest_w32(a, 0);
    guest_w32(rc(kRcTrack), 1);
  }
  void update(uint32_t car, int32_t angle = 0, int32_t distance = 1) {
    reg(kUpdateEngineSounds, car, as_word(angle), as_word(distance));
  }
  static void set(uint32_t car, uint32_t field, int32_t value) { guest_w32(car + field, as_word(value)); }

  int32_t loop_id = -1, high_id = -1, surface_id = -1;
};

// The engine level and the two sample volumes the rules give for a state.
struct SfxEngineRef {
  int32_t level, a, b;
};
SfxEngineRef sfx_engine_ref(int32_t l, int32_t pe, int32_t distance) {
  const int32_t half = l / 2;
  const int32_t v = sfx_ref_volume(distance);
  const int32_t level = std::min((v + 1) * (pe + 20) / 128, 127);
  return {level, sfx_test_curve(half) * level >> 7, sfx_test_curve(128 - half) * level >> 7};
}

TEST_F(SfxEngineTest, PitchFollowsTheRevsOverTheCarDataDivisor) {
  struct Case {
    int32_t revs, base, pitch;
  };
  const Case cases[] = {{0, 3000, 0},        {2500, 3000, 63},   {5000, 3000, 127}, {9000, 3000, 127},
                        {1000, 0, 63},       {4000, 6000, 63},   {-500, 3000, -12}, {2000000000, 3000, 127},
                        {7000, 100000, 8}};
  for (const Case& k : cases) {
    SCOPED_TRACE(k.revs);
    set(car_at(0), car::kEngineSpeed, k.revs);
    guest_w32(kSpecs + kSfxSpecPitchBase, as_word(k.base));
    EXPECT_EQ(sfx_engine_pitch(k.revs, k.base), k.pitch);
    clear_calls();
    update(car_at(0));
    EXPECT_EQ(guest_rs32(kSfxEnginePitch), k.pitch);
    EXPECT_EQ(last_value(set_pitch, loop_id), k.pitch);
    EXPECT_EQ(last_value(set_pitch, high_id), k.pitch);
  }
}

TEST_F(SfxEngineTest, ThePitchComesFromTheWatchedCarAndTheViewedPlayersCarData) {
  set(car_at(1), car::kEngineSpeed, 3000);
  set(car_at(0), car::kEngineSpeed, 100);
  guest_w32(kSpecs + kSfxSpecPitchBase, 1000);            // the viewed player's car
  guest_w32(kSpecs + 0x800 + kSfxSpecPitchBase, 100000);  // the watched car's
  guest_w32(kWatchedCarIndex, 1);
  update(car_at(0));
  EXPECT_EQ(guest_rs32(kSfxEnginePitch), 3000 * 127 / 3000);
}

TEST_F(SfxEngineTest, ADivisorOfZeroGivesTheHighestPitchForRunningRevs) {
  guest_w32(kSpecs + kSfxSpecPitchBase, as_word(-2000));
  set(car_at(0), car::kEngineSpeed, 1500);
  update(car_at(0));
  EXPECT_EQ(guest_rs32(kSfxEnginePitch), 127);
  set(car_at(0), car::kEngineSpeed, 0);
  update(car_at(0));
  EXPECT_EQ(guest_rs32(kSfxEnginePitch), 0);
}

TEST_F(SfxEngineTest, TheThrottleIsSmoothedAndCrossFadesTheTwoSamples) {
  set(car_at(0), car::kEngineSpeed, 2500);  // Pe 63
  const int32_t distance = 0x80000;
  struct Step {
    int32_t throttle, smoothed;
  };
  // Up by half the difference, down by an eighth of it (toward zero).
  const Step steps[] = {{255, 127}, {255, 191}, {255, 223}, {255, 239}, {0, 210}, {0, 184}, {0, 161}, {100, 154}};
  for (const Step& s : steps) {
    set(car_at(0), car::kThrottle, s.throttle);
    clear_calls();
    update(car_at(0), 0, distance);
    ASSERT_EQ(guest_rs32(kSfxSmoothThrottle), s.smoothed) << s.throttle;
    const SfxEngineRef r = sfx_engine_ref(s.smoothed, 63, distance);
    EXPECT_EQ(last_value(set_volume, loop_id), kEffectsVolume * r.a / 127);
    EXPECT_EQ(last_value(set_volume, high_id), kEffectsVolume * r.b / 127);
    EXPECT_EQ(volume_of(loop_id), kEffectsVolume * r.a / 127) << "the real voice";
    EXPECT_EQ(volume_of(high_id), kEffectsVolume * r.b / 127);
  }
}

TEST_F(SfxEngineTest, PansFollowTheAngleUnlessTheDeviceIsMono) {
  struct Case {
    int32_t device, angle, pan;
  };
  const Case cases[] = {{0, 0x200000, 32}, {1, 0xC00000, 127}, {2, 0x200000, 64}, {0, 0, 64}};
  record(14, -1, -1);
  for (const Case& k : cases) {
    guest_w32(player_setup(0) + kPsSoundDevice, as_word(k.device));
    reg(kSfxEngineChannelOn, 0x40000, as_word(k.angle), 2);
    const int32_t engine = sound_of(14);
    ASSERT_GE(engine, 0);
    update(car_at(0), k.angle, 0x40000);
    EXPECT_EQ(pan_of(loop_id), k.pan);
    EXPECT_EQ(pan_of(high_id), k.pan);
    EXPECT_EQ(pan_of(engine), k.pan);
  }
}

TEST_F(SfxEngineTest, TheLowSampleIsRestartedWhenItEndedAndOnlyWhileTheLoopsRun) {
  set(car_at(0), car::kEngineSpeed, 2500);
  reg(kSndStop, as_word(loop_id));
  clear_calls();
  update(car_at(0), 0x200000, 0x80000);
  ASSERT_EQ(play_effect->calls.size(), 1u);
  const auto& r = play_effect->calls[0].regs;
  EXPECT_EQ(r.eax, 1u);
  EXPECT_EQ(r.edx, 32u) << "pan";
  EXPECT_EQ(r.ecx, 63u) << "pitch Pe";
  const int32_t again = sound_of(0);
  EXPECT_NE(again, loop_id);
  EXPECT_TRUE(playing(again));
  EXPECT_EQ(effect_of(0), 1);
  // Loops stopped: the loop channel is not touched, channel 1 still is.
  guest_w32(kSfxLoopsRunning, 0);
  clear_calls();
  update(car_at(0));
  EXPECT_EQ(last_value(set_volume, again), -1000);
  EXPECT_NE(last_value(set_volume, high_id), -1000);
  EXPECT_TRUE(play_effect->calls.empty());
}

TEST_F(SfxEngineTest, ALoopChannelOutsideTheTableStartsNoUntrackedSounds) {
  guest_w16(kSfxLoopChannelWord, 20);
  for (int step = 0; step < 3; ++step) {
    clear_calls();
    update(car_at(0));
    EXPECT_TRUE(play_effect->calls.empty());
  }
  EXPECT_EQ(guest_r32(kSfxChannelTable + 8 * 20), 0u);
}

TEST_F(SfxEngineTest, TheEngineChannelFollowsTheLevelOnlyWhenItHoldsASound) {
  set(car_at(0), car::kEngineSpeed, 5000);
  record(14, -1, -1);
  clear_calls();
  update(car_at(0), 0, 0x100000);
  for (const VoiceCall& v : order) EXPECT_NE(v.eax, -1) << "no call on the free channel 14";
  reg(kSfxEngineChannelOn, 0x100000, 0x400000, 1);
  const int32_t engine = sound_of(14);
  ASSERT_GE(engine, 0);
  EXPECT_EQ(effect_of(14), 3);
  EXPECT_EQ(pan_of(engine), 64) << "view value 1: centred";
  EXPECT_EQ(volume_of(engine), kEffectsVolume * sfx_ref_volume(0x100000) / 127);
  update(car_at(0), 0, 0x100000);
  EXPECT_EQ(volume_of(engine), kEffectsVolume * sfx_engine_ref(0, 127, 0x100000).level / 127);
  guest_w32(kSfxMuted, 1);
  update(car_at(0), 0, 0x100000);
  EXPECT_EQ(volume_of(engine), 0);
  EXPECT_EQ(volume_of(loop_id), 0);
  EXPECT_EQ(volume_of(high_id), 0);
  reg(kSfxEngineChannelOff);
  EXPECT_FALSE(playing(engine));
  EXPECT_EQ(sound_of(14), -1);
}

TEST_F(SfxEngineTest, TheSurfaceLoopForEachRoadFlag) {
  struct Case {
    const char* what;
    uint32_t flag;  // 0: none
    int32_t speed;  // 16.16
    int32_t distance;
    int32_t pitch;   // P afterwards
    int32_t volume;  // E5
  };
  const Case cases[] = {
      {"no flag", 0, 30 << 16, 1, 64, 60},
      {"no flag, far: six tenths", 0, 30 << 16, 3, 64, 36},
      {"no flag, fast", 0, 90 << 16, 1, 64, 127},
      {"rough road", car::kEnvironmentCovered, 30 << 16, 5, 94, 80},
      {"state index", car::kSurface, 30 << 16, 1, 24, 75},
      {"state index, far, backwards", car::kSurface, -(30 << 16), 4, 24, 45},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.what);
    for (uint32_t f : {car::kEnvironmentCovered, car::kEnvironmentBand, car::kEnvironmentSideLeft, car::kEnvironmentSideRight, car::kSurface})
      set(car_at(0), f, 0);
    if (k.flag != 0) set(car_at(0), k.flag, 1);
    set(car_at(0), car::kSpeedShown, k.speed);
    clear_calls();
    update(car_at(0), 0, k.distance);
    EXPECT_EQ(guest_rs32(kSfxSurfacePitch), k.pitch);
    EXPECT_EQ(last_value(set_pitch, surface_id), k.pitch);
    EXPECT_EQ(last_value(set_volume, surface_id), kEffectsVolume * k.volume / 127);
  }
}

TEST_F(SfxEngineTest, TheSecondRoadFlagOscillatesThePitchOffTrackFive) {
  set(car_at(0), car::kEnvironmentBand, 1);
  set(car_at(0), car::kSpeedShown, 10 << 17);  // step 10
  guest_w32(kSfxSurfacePitch, 70);
  guest_w32(kSfxSurfaceRising, 1);
  const int32_t want[] = {80, 90, 100, 90, 80, 70, 60, 70};
  for (int32_t p : want) {
    update(car_at(0), 0, 5);
    EXPECT_EQ(guest_rs32(kSfxSurfacePitch), p);
  }
  EXPECT_EQ(last_value(set_volume, surface_id), kEffectsVolume * 40 / 127) << "not reduced for distance";
}

TEST_F(SfxEngineTest, OnTrackFiveTheSecondFlagPlaysTheBandVolumeOnChannelFour) {
  guest_w32(rc(kRcTrack), 5);
  // The jump table: band b to case (b * 5) % 6, band 6 to an address that is no case.
  for (uint32_t b = 0; b < 6; ++b) guest_w32(kSfxBandJumpTable + 4 * b, kSfxBandCases + 7 * ((b * 5) % 6));
  guest_w32(kSfxBandJumpTable + 24, 0x444800);
  set(car_at(0), car::kEnvironmentBand, 1);
  guest_w32(kSfxSurfacePitch, 77);
  struct Case {
    int32_t s, volume;
  };
  const Case cases[] = {{10, 25}, {15, 75}, {20, 65}, {39, 30}, {40, 80}, {5, 10}, {60, 120}};
  for (const Case& k : cases) {
    SCOPED_TRACE(k.s);
    record(4, -1, -1);
    set(car_at(0), car::kSpeedShown, k.s << 16);
    update(car_at(0), 0, 9);
    const int32_t id = sound_of(4);
    ASSERT_GE(id, 0);
    EXPECT_EQ(effect_of(4), 33);
    EXPECT_EQ(volume_of(id), kEffectsVolume * std::min(k.volume, 127) / 127);
    EXPECT_EQ(pan_of(id), 64);
    EXPECT_EQ(guest_rs32(kSfxSurfacePitch), 77) << "P keeps its value";
    reg(kSndStopAll);
    reg(kSfxStartLoops);
  }
}

TEST_F(SfxEngineTest, TheRareEffectOfTrackFiveFollowsTheGenerator) {
  guest_w32(rc(kRcTrack), 5);
  set(car_at(0), car::kEnvironmentCovered, 1);
  SfxRandomOracle oracle;
  for (uint32_t i = 0; i < 6; ++i) {
    oracle.w[i] = 0x12345u * (i + 3);
    guest_w32(kSysRandomState + 4 * i, oracle.w[i]);
  }
  int plays = 0;
  for (int step = 0; step < 300; ++step) {
    const uint32_t r1 = oracle.next() & 0xFFFF, r2 = oracle.next() & 0xFFFF, r3 = oracle.next() & 0xFFFF;
    clear_calls();
    update(car_at(0), 0, 9);
    const bool rare = ((30 * r3) >> 16) == 0;
    size_t starts = 0;
    for (const FakeCall& f : play_effect->calls) starts += f.regs.eax == 80 ? 1 : 0;
    ASSERT_EQ(starts, rare ? 1u : 0u) << step;
    if (rare) {
      ++plays;
      const int32_t id = sound_of(15);
      EXPECT_EQ(effect_of(15), 80);
      EXPECT_EQ(volume_of(id), kEffectsVolume * static_cast<int32_t>((127 * r1) >> 16) / 127);
      EXPECT_EQ(pan_of(id), static_cast<int32_t>((127 * r2) >> 16));
    }
  }
  EXPECT_GT(plays, 0);
  EXPECT_EQ(guest_r32(kSysRandomState), oracle.w[0]) << "three values a step";
}

TEST_F(SfxEngineTest, TheSideEffectRisesWhileASideFlagIsSetAndFalls) {
  struct Step {
    uint32_t flag;  // 0 none
    int32_t track;
    int32_t level, effect, pitch, pan;  // level -1: nothing played
  };
  const Step steps[] = {
      {car::kEnvironmentSideLeft, 1, 5, 62, 64, 0},    {car::kEnvironmentSideLeft, 7, 10, 61, 0, 0},  {car::kEnvironmentSideRight, 7, 15, 62, 64, 127},
      {0, 1, 10, 62, 64, 127},               {0, 1, 5, 62, 64, 127},              {0, 1, 0, 62, 64, 127},
      {0, 1, -1, 0, 0, 0},
  };
  for (const Step& s : steps) {
    SCOPED_TRACE(s.level);
    set(car_at(0), car::kEnvironmentSideLeft, s.flag == car::kEnvironmentSideLeft);
    set(car_at(0), car::kEnvironmentSideRight, s.flag == car::kEnvironmentSideRight);
    guest_w32(rc(kRcTrack), as_word(s.track));
    record(11, -1, -1);
    clear_calls();
    update(car_at(0));
    if (s.level < 0) {
      EXPECT_EQ(sound_of(11), -1) << "left alone";
      continue;
    }
    EXPECT_EQ(guest_rs32(kSfxSideLevel), s.level);
    const int32_t id = sound_of(11);
    ASSERT_GE(id, 0);
    EXPECT_EQ(effect_of(11), s.effect);
    EXPECT_EQ(voice_byte(voice_of(id), kVoicePitch), s.pitch);
    EXPECT_EQ(pan_of(id), s.pan);
    EXPECT_EQ(volume_of(id), kEffectsVolume * s.level / 127);
  }
  // The level stops at 126.
  guest_w32(kSfxSideLevel, 121);
  set(car_at(0), car::kEnvironmentSideRight, 1);
  update(car_at(0));
  EXPECT_EQ(guest_rs32(kSfxSideLevel), 126);
  update(car_at(0));
  EXPECT_EQ(guest_rs32(kSfxSideLevel), 126);
}

TEST_F(SfxEngineTest, NothingChangesWithEffectsOff) {
  guest_w32(player_setup(0) + kPsVolume31, 0);
  guest_w32(kSfxWarningLevel, 3);
  set(car_at(0), car::kEnvironmentSideLeft, 1);
  set(car_at(0), car::kThrottle, 200);
  clear_calls();
  update(car_at(0));
  EXPECT_TRUE(order.empty());
  for (uint32_t a : {kSfxSideLevel, kSfxSmoothThrottle, kSfxEnginePitch, kSfxBeepArmed, kSfxBeepCountdown})
    EXPECT_EQ(guest_r32(a), 0u);
}

TEST_F(SfxEngineTest, TheWarningBeepSoundsEveryPeriodPlusOneCalls) {
  const int32_t periods[7] = {0, 9, 7, 5, 3, 1, 0};
  for (uint32_t i = 0; i < 7; ++i) guest_w32(kSfxBeepPeriods + 4 * i, as_word(periods[i]));
  // A reference of the beep from the rules.
  struct Ref {
    int32_t armed = 0, count = 0;
    bool step(int32_t t) {
      int32_t c = 0;
      if (armed == 0) {
        armed = 1;
        c = t;
      } else {
        c = std::min(count, t);
      }
      if (c != 0) {
        count = c - 1;
        return false;
      }
      count = 0;
      armed = 0;
      return true;
    }
  } ref;
  // Level 3 for a while, then a rise to 5 (the wait shortens at once), then 6 (every call).
  std::vector<int32_t> levels(14, 3);
  levels.insert(levels.end(), 9, 5);
  levels.insert(levels.end(), 3, 6);
  int beeps = 0;
  for (size_t i = 0; i < levels.size(); ++i) {
    guest_w32(kSfxWarningLevel, as_word(levels[i]));
    clear_calls();
    update(car_at(0));
    const bool want = ref.step(periods[levels[i]]);
    size_t got = 0;
    for (const FakeCall& f : play_effect->calls) {
      if (f.regs.eax != 97) continue;
      ++got;
      EXPECT_EQ(f.regs.edx, 64u);
      EXPECT_EQ(f.regs.ebx, kEffectsVolume) << "at the effects volume";
      EXPECT_EQ(f.regs.ecx, 64u);
    }
    ASSERT_EQ(got, want ? 1u : 0u) << i;
    beeps += want;
    EXPECT_EQ(guest_rs32(kSfxBeepArmed), ref.armed);
    EXPECT_EQ(guest_rs32(kSfxBeepCountdown), ref.count);
  }
  EXPECT_EQ(beeps, 2 + 4 + 3);
  // Level 0: the beep routine is not run, its words stay.
  guest_w32(kSfxBeepArmed, 1);
  guest_w32(kSfxBeepCountdown, 4);
  guest_w32(kSfxWarningLevel, 0);
  update(car_at(0));
  EXPECT_EQ(guest_r32(kSfxBeepArmed), 1u);
  EXPECT_EQ(guest_r32(kSfxBeepCountdown), 4u);
  // Muted: the beep is started at volume 0; no channel records it.
  guest_w32(kSfxMuted, 1);
  guest_w32(kSfxBeepCountdown, 0);
  guest_w32(kSfxWarningLevel, 6);
  std::vector<int32_t> before;
  for (uint32_t n = 0; n < 16; ++n) before.push_back(sound_of(n));
  clear_calls();
  reg(kSfxWarningBeep);
  ASSERT_EQ(play_effect->calls.size(), 1u);
  EXPECT_EQ(play_effect->calls[0].regs.ebx, 0u);
  for (uint32_t n = 0; n < 16; ++n) EXPECT_EQ(sound_of(n), before[n]);
}

TEST_F(SfxEngineTest, ThePlayerEngineIsPlacedFromTheCameraOutsideTheCockpit) {
  FakeRoutine& place = fake_routine(kSfxSourceAngleDistance);
  place.body = [](GuestCpuState& c) {
    guest_w32(c.edx, 0x200000);
    guest_w32(c.ebx, 0x180000);
  };
  FakeRoutine& engine = fake_routine(kUpdateEngineSounds);
  guest_w32(kWatchedCarIndex, 1);
  struct Case {
    int32_t mode;
    uint32_t angle, distance;
  };
  const Case cases[] = {{2, 0x200000, 0x180000}, {5, 0x200000, 0x180000}, {1, 0, 1}, {0, 0, 1}, {-1, 0, 1}};
  for (const Case& k : cases) {
    guest_w32(kCamera, as_word(k.mode));
    place.calls.clear();
    engine.calls.clear();
    cpu.esi = 0x1234;
    const uint32_t esp = cpu.esp;
    call(cpu, kSfxUpdatePlayerEngine, kReturn);
    EXPECT_EQ(cpu.esp, esp);
    EXPECT_EQ(cpu.esi, 0x1234u);
    ASSERT_EQ(engine.calls.size(), 1u);
    EXPECT_EQ(engine.calls[0].regs.eax, car_at(1));
    EXPECT_EQ(engine.calls[0].regs.edx, k.angle) << k.mode;
    EXPECT_EQ(engine.calls[0].regs.ebx, k.distance);
    EXPECT_EQ(place.calls.size(), k.mode > 1 ? 1u : 0u);
    if (k.mode > 1) {
      EXPECT_EQ(place.calls[0].regs.eax, car_at(1) + car::kPosition);
    }
  }
}

}  // namespace
