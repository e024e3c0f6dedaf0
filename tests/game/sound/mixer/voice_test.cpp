// The voices: the choice of a voice by mask and priority, the round-robin sound ids, and the
// control interface through which a playing sound is changed or stopped.
#include "tests/game/sound/sound_fixture.h"

namespace {

// Starts effects on the sixteen voices and follows them through the voice records, the sound id
// table and the mixer channels. A start picks a voice allowed by the effect's mask, beginning at a
// voice cursor, and takes an id beginning at an id cursor; later calls name the sound by that id.
// The fixture zeroes both cursors after initialising the mixer, so the tests can predict which
// voice and id come next. Replacing or stopping a sound frees its id, after which calls with it
// are refused.
class VoiceTest : public SoundTest {
 protected:
  void SetUp() override {
    SoundTest::SetUp();
    mixer_init(kMixOut16 | kMixOutStereo);
    guest_w32(kSndNextVoice, 0);
    guest_w32(kSndNextId, 0);
  }

  // An effect of a 1000-frame 8-bit sample at `priority` allowed on the voices of `mask`.
  uint32_t effect_entry(uint32_t slot, uint32_t mask, uint8_t priority, uint32_t loop_length = 0) {
    BankEffectSpec e;
    e.mask = mask;
    e.priority = priority;
    e.sample.data.assign(1000, 0x10);
    e.sample.loop_length = loop_length;
    // Slots lie 0x1000 bytes apart, which leaves room for the 1000 sample bytes, so effects in
    // different slots do not overwrite each other.
    return put_entry(kScratch + 0x20000 + 0x1000 * slot, e);
  }
  // The voice starts at volume 100, with pan and pitch both at their centre of 64; the volume and
  // fade tests count from these values.
  int32_t start(uint32_t entry) { return start_voice(entry, 7, 100, 64, 64); }
};

TEST_F(VoiceTest, FreeVoicesAreTakenFromTheCursorOnAndTheCursorMovesPastThem) {
  guest_w32(kSndNextVoice, 5);
  const uint32_t e = effect_entry(0, 0xFFFF, 10);
  ASSERT_GE(start(e), 0);
  EXPECT_EQ(voice_byte(5, kVoiceActive), 1);
  ASSERT_GE(start(e), 0);
  EXPECT_EQ(voice_byte(6, kVoiceActive), 1);
  EXPECT_EQ(guest_r32(kSndNextVoice), 7u);
  // Round the end: after 15 comes 0.
  guest_w32(kSndNextVoice, 15);
  // Voice 15 is still free, so it is taken directly and the cursor wraps to 0.
  EXPECT_EQ(sreg(kSndAllocVoice, 0xFFFF, 10), 15);
  EXPECT_EQ(guest_r32(kSndNextVoice), 0u);
  // A mask of 0 never gets a voice.
  EXPECT_EQ(sreg(kSndAllocVoice, 0, 255), kSndErrNoVoice);
}

// Mask 0x3 allows voices 0 and 1 only, so the first two starts fill it and a third has to replace
// a sound or fail. A sound can be replaced when its priority is equal to or lower than the
// request's.
TEST_F(VoiceTest, StealingTakesAVoiceOfNoHigherPriorityAndStopsItsSound) {
  const uint32_t high = effect_entry(0, 0x3, 60);
  const int32_t a = start(high);
  const int32_t b = start(high);
  ASSERT_GE(a, 0);
  ASSERT_GE(b, 0);
  // Both voices of the mask busy with priority 60: a request of 50 gets nothing and stops nothing.
  EXPECT_EQ(start(effect_entry(1, 0x3, 50)), kSndErrNoVoice);
  EXPECT_EQ(sreg(kSndCheckPlaying, static_cast<uint32_t>(a)), 0);
  EXPECT_EQ(sreg(kSndCheckPlaying, static_cast<uint32_t>(b)), 0);
  // Equal priority replaces the sound at the cursor; its owner's id then answers -1 everywhere.
  const int32_t c = start(effect_entry(2, 0x3, 60));
  // The new sound has a different id from the one it replaced, so the old owner can't change it by
  // accident through a stale number.
  ASSERT_GE(c, 0);
  EXPECT_EQ(sreg(kSndCheckPlaying, static_cast<uint32_t>(a)), -1);
  EXPECT_EQ(sreg(kSndSetVolume, static_cast<uint32_t>(a), 10), -1);
  EXPECT_EQ(sreg(kSndSetPan, static_cast<uint32_t>(a), 10), -1);
  EXPECT_EQ(sreg(kSndSetPitch, static_cast<uint32_t>(a), 10), -1);
  EXPECT_EQ(sreg(kSndFadeVolume, static_cast<uint32_t>(a), 2, 10), -1);
  EXPECT_EQ(sreg(kSndStop, static_cast<uint32_t>(a)), -1);
  // The remaining time answers 0 for a dead id, not -1, because -1 already means a looping sound.
  EXPECT_EQ(sreg(kSndGetRemaining, static_cast<uint32_t>(a)), 0);
  EXPECT_EQ(sreg(kSndCheckPlaying, static_cast<uint32_t>(c)), 0);
}

TEST_F(VoiceTest, SoundIdsRotateAndAFreedIdWaitsForTheOthers) {
  const uint32_t e = effect_entry(0, 0x1, 10);
  // Begins just before the end of the table, so four starts cross it: 98, 99, then 0 and 1.
  guest_w32(kSndNextId, 98);
  std::vector<int32_t> ids;
  for (int i = 0; i < 4; ++i) {
    ids.push_back(start(e));  // one voice: each start replaces the last
  }
  EXPECT_EQ(ids, (std::vector<int32_t>{98, 99, 0, 1}));
  // Replacing a sound clears its table entry, so only the latest id still leads to voice 0.
  EXPECT_EQ(id_voice(99), -1);
  EXPECT_EQ(id_voice(1), 0);
  EXPECT_EQ(voice_byte(0, kVoiceId), 1);
  // All ids but one taken: the search goes round to it; none free: -1 and the cursor stays.
  for (uint32_t id = 0; id < kSndIdCount; ++id) guest_w32(kSndIdTable + 4 * id, id == 40 ? 0xFFFFFFFFu : 3);
  guest_w32(kSndNextId, 41);
  // The search runs from 41 to 99, then from 0 up to 40, the one free entry; the cursor lands just
  // after it, at 41 again.
  EXPECT_EQ(sreg(kSndAssignId, 2), 40);
  EXPECT_EQ(guest_r32(kSndNextId), 41u);
  EXPECT_EQ(sreg(kSndAssignId, 2), -1);
  EXPECT_EQ(guest_r32(kSndNextId), 41u);
  EXPECT_EQ(sreg(kSndAssignId, 16), -1);
}

TEST_F(VoiceTest, QueriesMapIdsAndVoices) {
  // Mask 0x10 has only bit 4 set, so the sound must be on voice 4.
  const int32_t id = start(effect_entry(0, 0x10, 10));
  ASSERT_GE(id, 0);
  EXPECT_EQ(sreg(kSndVoiceOfId, static_cast<uint32_t>(id)), 4);
  // Ids run from 0 to 99 and voices from 0 to 15, so 100 and 16 are the first values out of range.
  // Number queries answer -1 for them, address queries 0.
  EXPECT_EQ(sreg(kSndVoiceOfId, 100), -1);
  EXPECT_EQ(sreg(kSndIdOfVoice, 4), id);
  EXPECT_EQ(sreg(kSndIdOfVoice, 16), -1);
  EXPECT_EQ(reg(kSndVoiceAddress, 4), snd_voice_at(4));
  EXPECT_EQ(reg(kSndVoiceAddress, 16), 0u);
  EXPECT_EQ(reg(kSndVoiceRecord, static_cast<uint32_t>(id)), snd_voice_at(4));
  EXPECT_EQ(sreg(kSndVoiceValid, 15), 0);
  EXPECT_EQ(sreg(kSndVoiceValid, 16), -1);
  // With sound off no id is accepted.
  guest_w32(kSndOnFlag, 0);
  EXPECT_EQ(sreg(kSndCheckId, static_cast<uint32_t>(id)), -1);
  EXPECT_EQ(reg(kSndVoiceRecord, static_cast<uint32_t>(id)), 0u);
}

TEST_F(VoiceTest, VolumePanAndPitchCheckTheirRangesAndSetTheChannel) {
  const int32_t id = start(effect_entry(0, 0x1, 10));
  ASSERT_GE(id, 0);
  const auto u = static_cast<uint32_t>(id);
  // A refused value leaves the record as it was: the volume is still 100 afterwards.
  EXPECT_EQ(sreg(kSndSetVolume, u, 128), kSndErrVolumeRange);
  EXPECT_EQ(voice_byte(0, kVoiceVolume), 100);
  EXPECT_EQ(sreg(kSndSetVolume, u, 127), 0);
  EXPECT_EQ(cpu.edx, snd_voice_at(0)) << "edx answers the record";
  EXPECT_EQ(voice_byte(0, kVoiceEffective), 127);  // scale 127
  EXPECT_EQ(chan(0, kChanGainLeft), 127u * 1024);
  EXPECT_EQ(sreg(kSndSetPan, u, 256), kSndErrPanRange);
  EXPECT_EQ(sreg(kSndSetPan, u, 0), 0);
  // The pan change keeps the volume of 127 set before: pan 0 leaves the left side at full level
  // and takes the right to 0.
  EXPECT_EQ(chan(0, kChanGainLeft), 127u * 1024);
  EXPECT_EQ(chan(0, kChanGainRight), 0u);
  EXPECT_EQ(sreg(kSndSetPitch, u, 128), kSndErrPitchRange);
  // Pitch with range 12 and base 0: pitch 127 is (12700 - 6400) * 12 / 64 = 1181 cents.
  guest_w8(snd_voice_at(0) + kVoiceRange, 12);
  EXPECT_EQ(sreg(kSndSetPitch, u, 127), 0);
  EXPECT_EQ(sreg(kSndPitchToCents, 127, 12, 0), 1181);
  // Pitch 0 is a full range below the centre: -6400 * 12 / 64 = -1200 cents, added to the base of
  // 100.
  EXPECT_EQ(sreg(kSndPitchToCents, 0, 12, 100), 100 - 1200);
  EXPECT_EQ(sreg(kSndPitchToCents, 63, 1, 0), -1);  // -100 / 64 rounds toward zero
  EXPECT_EQ(voice_byte(0, kVoicePitch), 64) << "the pitch byte is not updated";
  // Pitch changes only for effect samples.
  guest_w8(snd_voice_at(0) + kVoiceKind, kVoiceKindStream);
  // Even the centre pitch, which is in range, is refused once the voice is no longer an effect.
  EXPECT_EQ(sreg(kSndSetPitch, u, 64), kSndErrNotEffect);
}

// The step is (target - volume) / steps in 16.16 fixed point. From 100 to 50 in 3 steps it is
// -3276800 / 3 = -1092266, where rounding down would give -1092267. A step count of 0 or below
// counts as one step, so the whole difference is taken at once.
TEST_F(VoiceTest, FadeStepsRoundTowardZero) {
  const int32_t id = start(effect_entry(0, 0x1, 10));
  const auto u = static_cast<uint32_t>(id);
  struct Case {
    int32_t steps;
    uint32_t target;
    int32_t step;
  } cases[] = {{0, 50, (50 - 100) << 16}, {1, 50, (50 - 100) << 16}, {3, 50, ((50 - 100) << 16) / 3},
               {3, 101, 65536 / 3}, {-5, 0, -(100 << 16)}};
  for (const Case& k : cases) {
    SCOPED_TRACE(k.steps);
    EXPECT_EQ(sreg(kSndFadeVolume, u, static_cast<uint32_t>(k.steps), k.target), 0);
    EXPECT_EQ(cpu.ebx, snd_voice_at(0));
    EXPECT_EQ(static_cast<int32_t>(voice_field(0, kVoiceFadeStep)), k.step);
    // No block is mixed between the cases, so the current value stays at 100 and each case starts
    // from the same point.
    EXPECT_EQ(voice_field(0, kVoiceFadeNow), 100u << 16);
    EXPECT_EQ(voice_field(0, kVoiceFadeTarget), k.target << 16);
  }
  EXPECT_EQ(sreg(kSndFadeVolume, 99, 2, 0), -1);
  // A refused id leaves no record address in ebx, so a caller can tell by the 0.
  EXPECT_EQ(cpu.ebx, 0u);
}

TEST_F(VoiceTest, StopReleasesTheIdAndFlushesTheStreamForAStreamVoice) {
  const int32_t a = start(effect_entry(0, 0x1, 10));
  const int32_t b = start(effect_entry(1, 0x2, 10, 100));
  EXPECT_EQ(sreg(kSndGetRemaining, static_cast<uint32_t>(a)), 999);
  EXPECT_EQ(sreg(kSndGetRemaining, static_cast<uint32_t>(b)), -1) << "looping";
  EXPECT_EQ(sreg(kSndStop, static_cast<uint32_t>(a)), 0);
  EXPECT_EQ(id_voice(static_cast<uint32_t>(a)), -1);
  EXPECT_EQ(voice_byte(0, kVoiceActive), 0);
  // The playing flag is a single byte, so the other bytes of the dword are masked off.
  EXPECT_EQ(chan(0, kChanPlaying) & 0xFF, 0u);
  EXPECT_TRUE(stream_flush->calls.empty());
  // Changing the kind byte is enough to have the stop treat this voice as a stream; no stream is
  // opened.
  guest_w8(snd_voice_at(1) + kVoiceKind, kVoiceKindStream);
  EXPECT_EQ(sreg(kSndStop, static_cast<uint32_t>(b)), 0);
  EXPECT_EQ(stream_flush->calls.size(), 1u);
  EXPECT_EQ(sreg(kSndStopAll), 0);  // nothing left: changes nothing
}

TEST_F(VoiceTest, StopAllSilencesEveryVoice) {
  // Each effect is allowed on one voice only, so the sixteen starts fill all voices without
  // replacing any.
  for (uint32_t v = 0; v < 16; ++v) ASSERT_GE(start(effect_entry(v, 1u << v, 10)), 0);
  const std::vector<int16_t> before = mix_block16(8);
  // Shows that the voices were really sounding, so the silence after the stop comes from the stop.
  EXPECT_NE(before[0], 0);
  EXPECT_EQ(sreg(kSndStopAll), 0);
  for (uint32_t v = 0; v < 16; ++v) EXPECT_EQ(voice_byte(v, kVoiceActive), 0) << v;
  for (uint32_t id = 0; id < kSndIdCount; ++id) EXPECT_EQ(id_voice(id), -1) << id;
  for (int16_t s : mix_block16(8)) EXPECT_EQ(s, 0);
}

TEST_F(VoiceTest, ResetFreesVoicesAndIdsButKeepsTheCursors) {
  start(effect_entry(0, 0xFFFF, 10));
  // Both cursors get values that a reset to 0 would visibly change.
  guest_w32(kSndNextVoice, 9);
  guest_w32(kSndNextId, 42);
  reg(kSndResetVoices);
  EXPECT_EQ(voice_byte(0, kVoiceActive), 0);
  for (uint32_t id = 0; id < kSndIdCount; ++id) EXPECT_EQ(id_voice(id), -1);
  EXPECT_EQ(guest_r32(kSndNextVoice), 9u);
  EXPECT_EQ(guest_r32(kSndNextId), 42u);
}

}  // namespace
