// The race effect channels: starts, retunes and the rule that short effects are not cut off,
// through the real mixer voices; the clamps and the level; mute and pause; the looping effects;
// the channel numbers outside the table; rand_below against the generator.
#include "tests/game/sound/effects/sfx_fixture.h"

namespace {

class SfxChannelTest : public SfxFixture {};

TEST_F(SfxChannelTest, StartsRecordTheSoundAndTheVoiceGetsLevelPanAndPitch) {
  struct Case {
    int32_t volume, pitch, pan;
    int32_t level, voice_pitch, voice_pan;
  };
  // Level = effects volume * volume / 127, the three values lowered to 127 when above it.
  const Case cases[] = {
      {127, 64, 64, 100, 64, 64}, {64, 80, 0, 50, 80, 0}, {300, 200, 500, 100, 127, 127}, {1, 64, 127, 0, 64, 127}};
  uint32_t channel = 6;
  for (const Case& k : cases) {
    const int32_t id = play(channel, k.volume, 42, k.pitch, k.pan);
    ASSERT_GE(id, 0);
    EXPECT_EQ(sound_of(channel), id);
    EXPECT_EQ(effect_of(channel), 42);
    EXPECT_TRUE(playing(id));
    EXPECT_EQ(effect_played(id), 42);
    EXPECT_EQ(volume_of(id), k.level) << k.volume;
    EXPECT_EQ(pan_of(id), k.voice_pan);
    EXPECT_EQ(voice_byte(voice_of(id), kVoicePitch), k.voice_pitch);
    ++channel;
  }
}

TEST_F(SfxChannelTest, TheSameEffectIsRetunedInPlaceEvenAfterItEnded) {
  const int32_t id = play(4, 127, 42, 64, 64);
  ASSERT_GE(id, 0);
  clear_calls();
  play(4, 63, 42, 90, 10);
  EXPECT_TRUE(play_effect->calls.empty()) << "nothing new is started";
  EXPECT_EQ(volume_of(id), 100 * 63 / 127);
  EXPECT_EQ(pan_of(id), 10);
  const std::vector<VoiceCall> want = {{kSndSetVolume, id, 100 * 63 / 127}, {kSndSetPitch, id, 90}, {kSndSetPan, id, 10}};
  EXPECT_EQ(order, want) << "volume, pitch and pan in that order";
  // Once the sound has ended the same request still only retunes the ended id.
  reg(kSndStop, as_word(id));
  ASSERT_FALSE(playing(id));
  clear_calls();
  play(4, 127, 42, 64, 64);
  EXPECT_TRUE(play_effect->calls.empty());
  EXPECT_EQ(sound_of(4), id);
  EXPECT_EQ(order.size(), 3u);
}

TEST_F(SfxChannelTest, ShortEffectsAreNotCutAndLongerOnesAreReplaced) {
  struct Case {
    const char* what;
    int32_t held;       // effect recorded on the channel
    bool held_playing;  // whether its sound still plays
    int32_t asked;
    bool starts;
  };
  const Case cases[] = {
      {"40 over a sounding 35", 35, true, 40, false},
      {"40 over an ended 35", 35, false, 40, true},
      {"42 over a sounding 40", 40, true, 42, true},
      {"38 over a sounding 37", 37, true, 38, false},
      {"a free channel", -1, false, 42, true},
      {"special 33 over a sounding 3", 3, true, 33, true},
      {"special 35 over itself", 35, true, 35, true},
      {"80 over a sounding 80", 80, true, 80, true},
      {"3 over a sounding 2", 2, true, 3, false},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.what);
    int32_t old = -1;
    if (k.held >= 0) {
      old = start(k.held == 80 || k.held == 2 || k.held == 3 ? k.held : (k.held <= 37 ? 35 : 40));
      ASSERT_GE(old, 0);
      if (!k.held_playing) reg(kSndStop, as_word(old));
    }
    record(7, old, k.held);
    clear_calls();
    const int32_t r = play(7, 127, k.asked, 64, 64);
    if (k.starts) {
      ASSERT_EQ(play_effect->calls.size(), 1u);
      EXPECT_GE(r, 0);
      EXPECT_NE(r, old);
      EXPECT_EQ(sound_of(7), r);
      EXPECT_EQ(effect_of(7), k.asked);
      EXPECT_TRUE(playing(r));
      EXPECT_TRUE(stop->calls.empty()) << "the old sound is not stopped";
      if (k.held_playing) {
        EXPECT_TRUE(playing(old)) << "it plays on untracked";
      }
    } else {
      EXPECT_EQ(r, 0);
      EXPECT_TRUE(play_effect->calls.empty());
      EXPECT_EQ(sound_of(7), old);
      EXPECT_EQ(effect_of(7), k.held);
      EXPECT_TRUE(playing(old));
    }
    reg(kSndStopAll);
  }
}

TEST_F(SfxChannelTest, NothingChangesWithEffectsOffAndMutedLevelsAreZero) {
  const int32_t id = play(4, 127, 42, 64, 64);
  guest_w32(player_setup(0) + kPsVolume31, 0);
  clear_calls();
  play(4, 50, 43, 70, 20);
  play(4, 50, 42, 70, 20);
  play(5, 50, 33, 70, 20);
  EXPECT_TRUE(order.empty());
  EXPECT_EQ(sound_of(4), id);
  EXPECT_EQ(effect_of(4), 42);
  EXPECT_EQ(sound_of(5), -1);
  // Muted: sounds are still started and retuned, at level 0.
  guest_w32(player_setup(0) + kPsVolume31, kEffectsVolume);
  guest_w32(kSfxMuted, 1);
  play(4, 127, 42, 64, 30);
  EXPECT_EQ(volume_of(id), 0);
  EXPECT_EQ(pan_of(id), 30);
  const int32_t fresh = play(5, 127, 43, 64, 64);
  ASSERT_GE(fresh, 0);
  EXPECT_EQ(volume_of(fresh), 0);
}

TEST_F(SfxChannelTest, AFailedStartRecordsNothing) {
  record(9, -1, -1);
  EXPECT_EQ(play(9, 127, 50, 64, 64), kSndErrBadEffect) << "effect 50 is in no bank";
  EXPECT_EQ(sound_of(9), -1);
  EXPECT_EQ(effect_of(9), -1);
}

TEST_F(SfxChannelTest, StoppingClearingAndStoppingEverything) {
  const int32_t a = play(3, 127, 42, 64, 64), b = play(12, 127, 43, 64, 64);
  record(8, -1, 40);
  reg(kSfxStopChannel, 3);
  EXPECT_FALSE(playing(a));
  EXPECT_EQ(sound_of(3), -1);
  EXPECT_EQ(effect_of(3), -1);
  clear_calls();
  reg(kSfxStopChannel, 8);
  EXPECT_TRUE(stop->calls.empty()) << "an id of -1 is not stopped";
  EXPECT_EQ(effect_of(8), -1);
  // sfx_stop_channel_sounds stops every recorded id, -1 included, and keeps the table.
  clear_calls();
  reg(kSfxStopChannelSounds);
  ASSERT_EQ(stop->calls.size(), 16u);
  EXPECT_EQ(as_signed(stop->calls[12].regs.eax), b);
  EXPECT_EQ(as_signed(stop->calls[0].regs.eax), -1);
  EXPECT_FALSE(playing(b));
  EXPECT_EQ(sound_of(12), b);
  const int32_t c = play(2, 127, 42, 64, 64);
  clear_calls();
  reg(kSfxStopAllChannels);
  ASSERT_EQ(stop->calls.size(), 2u) << "the ids still recorded on channels 2 and 12";
  EXPECT_EQ(as_signed(stop->calls[0].regs.eax), c);
  EXPECT_EQ(as_signed(stop->calls[1].regs.eax), b);
  EXPECT_FALSE(playing(c));
  for (uint32_t n = 0; n < kSfxChannelCount; ++n) EXPECT_EQ(effect_of(n), -1);
  record(1, 5, 6);
  clear_calls();
  reg(kSfxClearChannels);
  EXPECT_TRUE(order.empty());
  EXPECT_EQ(sound_of(1), -1);
  EXPECT_EQ(effect_of(1), -1);
}

TEST_F(SfxChannelTest, ChannelNumbersOutsideTheTableTouchNothing) {
  // The word in front of the table and the one after it stay as they are.
  guest_w32(kSfxChannelTable - 8, 0x1234);
  guest_w32(kSfxChannelTable + 8 * kSfxChannelCount, 0x5678);
  reg(kSfxStopChannel, as_word(-1));
  reg(kSfxStopChannel, 16);
  const int32_t id = play(16, 127, 42, 64, 64);
  EXPECT_GE(id, 0) << "the effect still sounds";
  guest_w16(kSfxLoopChannelWord, 40);
  reg(kSfxStartLoops);
  reg(kSfxStopLoops);
  EXPECT_EQ(guest_r32(kSfxChannelTable - 8), 0x1234u);
  EXPECT_EQ(guest_r32(kSfxChannelTable + 8 * kSfxChannelCount), 0x5678u);
  EXPECT_EQ(guest_r32(kSfxChannelTable + 8 * 40), 0u);
}

TEST_F(SfxChannelTest, MuteSilenceUnmuteAndRestore) {
  const int32_t a = play(0, 127, 1, 64, 64), b = play(11, 127, 62, 64, 64);
  clear_calls();
  reg(kSfxMuteAll);
  EXPECT_EQ(volume_of(a), 0);
  EXPECT_EQ(volume_of(b), 0);
  ASSERT_EQ(set_volume->calls.size(), 16u);
  for (uint32_t n = 0; n < 16; ++n) EXPECT_EQ(as_signed(set_volume->calls[n].regs.eax), sound_of(n));
  ASSERT_EQ(set_music->calls.size(), 1u);
  EXPECT_EQ(set_music->calls[0].regs.eax, 0u);
  EXPECT_EQ(guest_r32(kSfxMuted), 1u);
  reg(kSfxRestoreMusic);
  EXPECT_TRUE(fade_to->calls.empty()) << "muted: the music stays down";
  reg(kSfxUnmuteAll);
  EXPECT_EQ(guest_r32(kSfxMuted), 0u);
  ASSERT_EQ(fade_to->calls.size(), 1u);
  EXPECT_EQ(fade_to->calls[0].regs.eax, kMusicVolume);
  EXPECT_EQ(volume_of(a), 0) << "effect volumes come back only when retuned";
  // The pause silence leaves the flag alone; the music comes back after it.
  clear_calls();
  reg(kSfxSilenceAll);
  EXPECT_EQ(guest_r32(kSfxMuted), 0u);
  EXPECT_EQ(set_music->calls.size(), 1u);
  reg(kSfxRestoreMusic);
  EXPECT_EQ(fade_to->calls.size(), 1u);
  guest_w32(kSfxMuted, 1);
  reg(kSfxSilenceAll);
  EXPECT_EQ(guest_r32(kSfxMuted), 1u);
}

TEST_F(SfxChannelTest, LoopsStartWhereAllowedAndOnlyOnAFreeLoopChannel) {
  struct Case {
    int16_t remote, sound_switch;
    int32_t loop_id;
    bool starts;
  };
  const Case cases[] = {{0, 0, -1, true}, {1, 1, -1, true}, {1, 0, -1, false}, {0, 1, 5, false}};
  for (const Case& k : cases) {
    for (uint32_t n = 0; n < 16; ++n) record(n, -1, -1);
    guest_w16(kSfxLoopChannelWord, 7);
    record(7, k.loop_id, k.loop_id >= 0 ? 9 : -1);
    guest_w16(kRemoteFlag, static_cast<uint16_t>(k.remote));
    guest_w16(kSoundFlagWord, static_cast<uint16_t>(k.sound_switch));
    clear_calls();
    reg(kSfxStartLoops);
    if (!k.starts) {
      EXPECT_TRUE(play_effect->calls.empty());
      continue;
    }
    ASSERT_EQ(play_effect->calls.size(), 3u);
    const int32_t effects[3] = {1, 2, 41};
    const uint32_t channels[3] = {7, 1, 5};
    for (int i = 0; i < 3; ++i) {
      const auto& r = play_effect->calls[static_cast<size_t>(i)].regs;
      EXPECT_EQ(as_signed(r.eax), effects[i]);
      EXPECT_EQ(r.edx, 64u) << "pan";
      EXPECT_EQ(r.ebx, 0u) << "volume";
      EXPECT_EQ(r.ecx, 64u) << "pitch";
      EXPECT_EQ(effect_of(channels[i]), effects[i]);
      EXPECT_TRUE(playing(sound_of(channels[i])));
      EXPECT_EQ(volume_of(sound_of(channels[i])), 0);
    }
    reg(kSndStopAll);
  }
}

TEST_F(SfxChannelTest, LoopStartersRecordAFailedAnswerToo) {
  // A bank without effect 2: its error is recorded on channel 1.
  reg(kSndBankUnregister, 0);
  BankEffectSpec one, surface;
  one.id = 1;
  one.sample.data.assign(kLong, 0x90);
  surface.id = 41;
  surface.sample.data.assign(kLong, 0x91);
  ASSERT_EQ(sreg(kSndBankRegister, place_file(sound_bank_bytes({one, surface}), "SMALL.BNK")), 0);
  reg(kSfxStartLoops);
  EXPECT_EQ(sound_of(1), kSndErrBadEffect);
  EXPECT_EQ(effect_of(1), 2);
  EXPECT_GE(sound_of(0), 0);
}

TEST_F(SfxChannelTest, StopAndResumeTheLoops) {
  guest_w16(kSfxLoopChannelWord, 0);
  reg(kSfxStartLoops);
  const int32_t low = sound_of(0), high = sound_of(1), surface = sound_of(5);
  const int32_t tyres = play(4, 127, 42, 64, 64), other = play(3, 127, 40, 64, 64);
  reg(kSfxResumeLoops);
  EXPECT_EQ(guest_r32(kSfxLoopsRunning), 1u);
  EXPECT_EQ(sound_of(0), low) << "effect 1 is already on the loop channel";
  EXPECT_NE(sound_of(5), surface) << "effect 41 is started again";
  EXPECT_TRUE(playing(surface)) << "without stopping the one recorded";
  reg(kSfxStopLoops);
  EXPECT_EQ(guest_r32(kSfxLoopsRunning), 0u);
  for (uint32_t n : {0u, 5u, 4u, 3u}) EXPECT_EQ(sound_of(n), -1) << n;
  EXPECT_FALSE(playing(low));
  EXPECT_FALSE(playing(tyres));
  EXPECT_FALSE(playing(other));
  EXPECT_TRUE(playing(high)) << "channel 1 is left running";
  EXPECT_EQ(sound_of(1), high);
  clear_calls();
  guest_w16(kFfSwitch, 1);
  reg(kSfxResumeLoops);
  ASSERT_EQ(play_effect->calls.size(), 2u);
  EXPECT_EQ(play_effect->calls[0].regs.eax, 1u);
  EXPECT_EQ(play_effect->calls[1].regs.eax, 41u);
  EXPECT_EQ(effect_of(0), 1);
  EXPECT_EQ(sound_of(1), high) << "effect 2 is not restarted";
  ASSERT_EQ(buffeting->calls.size(), 1u);
  EXPECT_EQ(buffeting->calls[0].regs.eax, 0u);
}

TEST_F(SfxChannelTest, RandBelowScalesTheGeneratorsLowHalf) {
  SfxRandomOracle oracle;
  for (uint32_t i = 0; i < 6; ++i) {
    oracle.w[i] = 0x9E3779B9u * (i + 1);
    guest_w32(kSysRandomState + 4 * i, oracle.w[i]);
  }
  const int32_t ns[] = {0, 1, 2, 7, 100, 32768, 30000};
  for (int round = 0; round < 40; ++round) {
    for (int32_t n : ns) {
      const uint32_t r = oracle.next();
      cpu.ebx = 0xB0B;
      cpu.ecx = 0xC0C;
      cpu.edx = 0xD0D;
      cpu.eax = as_word(n);
      call(cpu, kRandBelow, kReturn);
      const int32_t got = as_signed(cpu.eax);
      EXPECT_EQ(got, static_cast<int32_t>(((r & 0xFFFF) * static_cast<uint32_t>(n))) >> 16) << n;
      EXPECT_GE(got, 0);
      EXPECT_LT(got, std::max(n, 1));
      EXPECT_EQ(cpu.ebx, 0xB0Bu);
      EXPECT_EQ(cpu.ecx, 0xC0Cu);
      EXPECT_EQ(cpu.edx, 0xD0Du);
    }
  }
  EXPECT_EQ(guest_r32(kSysRandomState), oracle.w[0]) << "one generator step per call";
  const uint32_t esp = cpu.esp;
  call(cpu, kSfxEmpty, kReturn);
  EXPECT_EQ(cpu.esp, esp);
}

}  // namespace
