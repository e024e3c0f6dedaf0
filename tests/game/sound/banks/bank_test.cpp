// Sound banks: registration into slots with the offsets relocated, effects played with their
// random spreads drawn in order, the failure answers, and damaged bank files refused.
#include "tests/game/sound/sound_fixture.h"

namespace {

// Setup returns the mixer to a known state, and the two helpers split the work: load only places a
// bank in guest memory and returns its address, so a test must register it before play can find
// the effects.
class BankTest : public SoundTest {
 protected:
  void SetUp() override {
    SoundTest::SetUp();
    mixer_init(kMixOut16 | kMixOutStereo);
    // With the voice and id counters at zero, successive plays take voices 0, 1, 2, which later
    // tests address by number.
    guest_w32(kSndNextVoice, 0);
    guest_w32(kSndNextId, 0);
  }
  // The fill byte is id + 1, so effects carry different sample data. Fields not set here keep the
  // defaults of BankEffectSpec.
  static BankEffectSpec effect(uint32_t id, uint32_t frames = 300) {
    BankEffectSpec e;
    e.id = id;
    e.sample.data.assign(frames, static_cast<uint8_t>(id + 1));
    return e;
  }
  uint32_t load(const std::vector<BankEffectSpec>& effects, const std::string& name = "FE.BNK") {
    return place_file(sound_bank_bytes(effects), name);
  }
  // A pan of 0xFFFFFFFF leaves the choice to the effect's own pan and pan spread; a value such as
  // 20 overrides them.
  int32_t play(uint32_t id, uint32_t pan = 0xFFFFFFFF, uint32_t volume = 127, uint32_t pitch = 64) {
    return sreg(kSndPlayEffect, id, pan, volume, pitch);
  }
};

TEST_F(BankTest, RegistrationFillsSlotsAndRelocatesTheOffsets) {
  const std::vector<BankEffectSpec> first = {effect(3), effect(10)};
  const uint32_t a = load(first);
  EXPECT_EQ(sreg(kSndBankRegister, a), 0);
  // The index counts effects within the file, not ids: 1 selects effect 10. The layout holds file
  // offsets, so each relocated word must equal the load address plus its offset.
  const BankLayout l = sound_bank_layout(first, 1);
  EXPECT_EQ(guest_r32(kSndEffectTable + 4 * 10), a + l.entry);
  EXPECT_EQ(guest_r32(a + l.entry + kEntryHeader), a + l.header);
  EXPECT_EQ(guest_r32(a + l.header + kSampleData), a + l.data);
  EXPECT_EQ(guest_r32(kSndEffectTable + 4 * 4), 0u);
  const uint32_t b = load({effect(20)});
  EXPECT_EQ(sreg(kSndBankRegister, b), 1);
  EXPECT_EQ(sreg(kSndBankUnregister, 0), 0);
  EXPECT_EQ(guest_r32(kSndEffectTable + 4 * 3), 0u);
  EXPECT_EQ(guest_r32(kSndEffectTable + 4 * 20), b + 512) << "the other bank stays";
  EXPECT_EQ(sreg(kSndBankRegister, load({effect(30)})), 0) << "slot 0 is free again";
  EXPECT_EQ(sreg(kSndBankRegister, 0), kSndErrNoBank);
  // Effects 30 and 20 hold slots 0 and 1, so these three banks take the remaining slots 2 to 4 and
  // the next registration finds none.
  for (uint32_t id : {40u, 41u, 42u}) EXPECT_GE(sreg(kSndBankRegister, load({effect(id)})), 2);
  EXPECT_EQ(sreg(kSndBankRegister, load({effect(50)})), kSndErrBankFull) << "a sixth bank";
  EXPECT_EQ(sreg(kSndBankUnregister, 5), kSndErrBadSlot);
  // 0xFFFFFFFF unregisters every bank in one call, which the empty effect table below confirms.
  EXPECT_EQ(sreg(kSndBankUnregister, 0xFFFFFFFF), 0);
  EXPECT_EQ(sreg(kSndBankUnregister, 2), kSndErrBadSlot) << "all slots empty now";
  for (uint32_t k = 0; k < kSndEffectCount; ++k) EXPECT_EQ(guest_r32(kSndEffectTable + 4 * k), 0u) << k;
}

TEST_F(BankTest, ASharedEffectIdRefusesTheBankAndTakesItsIdsOutAgain) {
  ASSERT_EQ(sreg(kSndBankRegister, load({effect(5)})), 0);
  const uint32_t owner = guest_r32(kSndEffectTable + 4 * 5);
  // Id 2 comes before the clash on 5 and id 9 after it, so both sides of the failing entry are
  // checked. The answer is the same code as for a full slot table.
  EXPECT_EQ(sreg(kSndBankRegister, load({effect(2), effect(5), effect(9)})), kSndErrBankFull);
  EXPECT_EQ(guest_r32(kSndEffectTable + 4 * 2), 0u) << "no id left pointing into a bank without a slot";
  EXPECT_EQ(guest_r32(kSndEffectTable + 4 * 9), 0u);
  EXPECT_EQ(guest_r32(kSndEffectTable + 4 * 5), owner);
  EXPECT_EQ(guest_r32(kSndBankSlots + 4), 0u);
}

TEST_F(BankTest, PlayingAnEffectFillsTheVoiceAndDrawsTheSpreadsInOrder) {
  BankEffectSpec e = effect(7);
  // Bits 2 and 3 are set, so only voices 2 and 3 may be used. The test stops neither between
  // rounds, so from the third round a play must take over a voice of equal priority.
  e.mask = 0x0C;
  e.duration = 25;
  e.base_cents = 100;
  e.pitch_spread = 50;
  e.priority = 77;
  e.range = 9;
  e.volume = 100;
  e.volume_spread = 40;
  e.pan_spread = 64;
  e.entry_byte = 0x5A;
  const uint32_t a = load({e});
  ASSERT_EQ(sreg(kSndBankRegister, a), 0);
  // One oracle follows the game's random sequence through all rounds. It must draw in the same
  // order as the play routine: cents, volume, then pan. A missing or extra draw would shift every
  // later expectation.
  RandOracle rand;
  for (int round = 0; round < 20; ++round) {
    SCOPED_TRACE(round);
    const int32_t id = play(7, 0xFFFFFFFF, 90, 70);
    ASSERT_GE(id, 0);
    const uint32_t v = static_cast<uint32_t>(id_voice(static_cast<uint32_t>(id)));
    EXPECT_TRUE(v == 2 || v == 3);
    EXPECT_EQ(voice_field(v, kVoiceEntry), a + 512);
    // The stored life is the duration minus one: 25 gives 24.
    EXPECT_EQ(static_cast<int32_t>(voice_field(v, kVoiceLife)), 24);
    EXPECT_EQ(static_cast<int32_t>(voice_field(v, kVoiceBaseCents)), 100 + rand.spread(50));
    // A volume of 100 with a spread of 40 gives 60 to 139, so the upper clamp to 127 does matter.
    const int32_t scale = std::clamp(100 + rand.spread(40), 0, 127);
    EXPECT_EQ(voice_byte(v, kVoiceScale), scale);
    const int32_t pan = 64 + rand.spread(64);
    EXPECT_EQ(voice_byte(v, kVoicePan), pan > 127 ? 127 : pan);
    EXPECT_EQ(voice_byte(v, kVoiceVolume), 90);
    // The product is formed before the truncating division: volume 90 at scale 100 gives 9000 /
    // 127 = 70.
    EXPECT_EQ(voice_byte(v, kVoiceEffective), 90 * scale / 127);
    EXPECT_EQ(voice_byte(v, kVoicePitch), 70);
    EXPECT_EQ(voice_byte(v, kVoiceRange), 9);
    EXPECT_EQ(voice_byte(v, kVoicePriority), 77);
    EXPECT_EQ(voice_byte(v, kVoiceEffect), 7);
    EXPECT_EQ(voice_byte(v, kVoiceKind), kVoiceKindEffect);
    EXPECT_EQ(voice_byte(v, kVoiceEntryByte), 0x5A);
    EXPECT_EQ(voice_byte(v, kVoiceActive), 1);
    EXPECT_EQ(voice_byte(v, kVoiceId), id);
    // The sample header follows the 32-byte entry at 512, and playing writes the voice number back
    // into it.
    EXPECT_EQ(guest_r8(a + 512 + 32 + kSampleVoice), v);
    EXPECT_EQ(guest_r8(channel(v) + kChanPlaying), 1);
  }
}

TEST_F(BankTest, FixedValuesAreTakenAsTheyAreAndDrawNothing) {
  BankEffectSpec e = effect(1);
  e.volume = 100;
  e.pan = 30;
  const BankEffectSpec f = effect(2);  // duration 1
  BankEffectSpec g = effect(3);
  g.duration = 1;
  ASSERT_EQ(sreg(kSndBankRegister, load({e, f, g})), 0);
  const int32_t a = play(1);
  EXPECT_EQ(voice_byte(0, kVoiceScale), 100);
  EXPECT_EQ(voice_byte(0, kVoicePan), 30);
  EXPECT_EQ(voice_field(0, kVoiceBaseCents), 0u);
  // Duration minus one wraps from 0 to 0xFFFFFFFF, the value that the service tick does not count
  // as an end.
  EXPECT_EQ(voice_field(0, kVoiceLife), 0xFFFFFFFFu) << "duration 0: no limit";
  play(2, 20);
  EXPECT_EQ(voice_byte(1, kVoicePan), 20) << "the caller's pan wins";
  // A new oracle starts at the beginning of the sequence, so the game's next value matches only if
  // both plays above drew nothing.
  RandOracle fresh;
  EXPECT_EQ(call_routine(kRtRand), fresh.next()) << "no random value was drawn";
  const int32_t c = play(3);
  EXPECT_EQ(voice_field(2, kVoiceLife), 0u);
  reg(kSndTickService);
  EXPECT_EQ(sreg(kSndCheckPlaying, static_cast<uint32_t>(c)), -1) << "duration 1 stops at the first service tick";
  EXPECT_EQ(sreg(kSndCheckPlaying, static_cast<uint32_t>(a)), 0) << "no limit";
  // snd_play_effect_full keeps every register but eax.
  cpu.ebx = 0x11;
  cpu.ecx = 0x22;
  cpu.edx = 0x33;
  // The arguments repeat the values just put in the registers, so passing them does not disturb
  // the comparison below.
  EXPECT_GE(sreg(kSndPlayEffectFull, 1, 0x33, 0x11, 0x22), 0);
  EXPECT_EQ(cpu.ebx, 0x11u);
  EXPECT_EQ(cpu.ecx, 0x22u);
  EXPECT_EQ(cpu.edx, 0x33u);
}

TEST_F(BankTest, FailuresStartNothing) {
  BankEffectSpec busy = effect(1);
  // All three effects may use voice 0 only, so priority alone decides: 100 cannot displace 200,
  // but 250 can.
  busy.mask = 0x1;
  busy.priority = 200;
  BankEffectSpec low = effect(2);
  low.mask = 0x1;
  low.priority = 100;
  BankEffectSpec broken = effect(3);
  broken.mask = 0x1;
  broken.priority = 250;
  const uint32_t a = load({busy, low, broken});
  ASSERT_EQ(sreg(kSndBankRegister, a), 0);
  EXPECT_EQ(play(128), kSndErrBadEffect);
  EXPECT_EQ(play(4), kSndErrBadEffect);
  const int32_t id = play(1);
  ASSERT_GE(id, 0);
  EXPECT_EQ(play(2), kSndErrNoVoice);
  EXPECT_EQ(sreg(kSndCheckPlaying, static_cast<uint32_t>(id)), 0) << "the louder sound plays on";
  // A header without its magic: the voice it took stays silent.
  guest_w32(guest_r32(guest_r32(kSndEffectTable + 4 * 3) + kEntryHeader), 0x12345678);
  // The voice is taken from effect 1 before the magic is checked, so this failure also ends the
  // sound that was playing.
  EXPECT_EQ(play(3), kSndErrNoMagic);
  EXPECT_EQ(sreg(kSndCheckPlaying, static_cast<uint32_t>(id)), -1);
  EXPECT_EQ(voice_byte(0, kVoiceActive), 0);
  EXPECT_EQ(sreg(kSndBankUnregister, 0), 0);
  EXPECT_EQ(play(1), kSndErrBadEffect) << "unregistered";
}

TEST_F(BankTest, RandomSpreadCoversMinusNToNMinusOne) {
  RandOracle rand;
  int32_t lowest = 0, highest = 0;
  for (int i = 0; i < 2000; ++i) {
    const int32_t want = rand.spread(12);
    const int32_t got = sreg(kSndRandomSpread, 12);
    ASSERT_EQ(got, want) << i;
    lowest = std::min(lowest, got);
    highest = std::max(highest, got);
  }
  EXPECT_EQ(lowest, -11) << "-12 needs a rand() of exactly 0";
  EXPECT_EQ(highest, 11);
  EXPECT_EQ(sreg(kSndRandomSpread, 0), 0);
  EXPECT_EQ(sreg(kSndRandomSpread, static_cast<uint32_t>(-5)), 0);
  // The calls with 0 and -5 answered 0 but still drew a value each, so the oracle skips two to
  // stay level.
  rand.next();
  rand.next();
  EXPECT_EQ(sreg(kSndRandomSpread, 1000000), rand.spread(1000000)) << "clamped to 65536";
}

TEST_F(BankTest, DamagedBankFilesAreRefusedWithAStopNamingThem) {
  BankEffectSpec looped = effect(1, 100);
  looped.sample.loop_start = 40;
  // The loop ends exactly at the last frame, 40 + 60 = 100, so the length of 61 used below is the
  // smallest overrun.
  looped.sample.loop_length = 60;
  const std::vector<BankEffectSpec> effects = {looped, effect(6, 50)};
  const std::vector<uint8_t> good = sound_bank_bytes(effects);
  const BankLayout first = sound_bank_layout(effects, 0);
  const BankLayout second = sound_bank_layout(effects, 1);
  // Overwrites four bytes in place without a bounds check, so the offset must leave room for them
  // inside the file.
  auto put = [](std::vector<uint8_t>& b, size_t at, uint32_t v) { std::memcpy(b.data() + at, &v, 4); };
  struct Damage {
    const char* name;
    std::function<void(std::vector<uint8_t>&)> apply;
    const char* why;
  };
  // Each case changes one thing in a good file, so the expected text identifies the check that
  // refused it. An entry 10 bytes before the end, for instance, cannot hold its 32 bytes.
  const Damage damages[] = {
      {"cut short", [](std::vector<uint8_t>& b) { b.resize(300); }, "shorter than its table"},
      {"entry offset past the end", [&](std::vector<uint8_t>& b) { put(b, 4 * 6, static_cast<uint32_t>(b.size()) - 10); },
       "entry of effect 6"},
      {"header offset past the end",
       [&](std::vector<uint8_t>& b) { put(b, first.entry + kEntryHeader, 0xFFFFFFF0u); }, "sample header of effect 1"},
      {"data past the end", [&](std::vector<uint8_t>& b) { put(b, second.header + kSampleData, static_cast<uint32_t>(b.size()) - 20); },
       "effect 6: sample data"},
      {"frames past the end", [&](std::vector<uint8_t>& b) { put(b, second.header + kSampleFrames, 0x40000000); },
       "effect 6: sample data"},
      {"loop past the frames", [&](std::vector<uint8_t>& b) { put(b, first.header + kSampleLoopLength, 61); },
       "effect 1: a loop past"},
      {"rate 0", [&](std::vector<uint8_t>& b) { put(b, first.header + kSampleRate, 0); }, "effect 1: a sample rate of 0"},
      {"one header for two effects", [&](std::vector<uint8_t>& b) { put(b, second.entry + kEntryHeader, first.header); },
       "sample header of effect 6 at +544 overlaps"},
      {"an entry inside the offset table", [&](std::vector<uint8_t>& b) { put(b, 4 * 6, 100); }, "entry of effect 6 at +100 outside"},
      {"an entry over a header, which registration would rewrite",
       [&](std::vector<uint8_t>& b) { put(b, 4 * 6, first.header + 8); }, "entry of effect 6 at +552 overlaps"},
      {"a bank sample marked as streamed", [&](std::vector<uint8_t>& b) { b[first.header + kSampleStreamVoice] = 3; },
       "marked as streamed"},
  };
  for (const Damage& d : damages) {
    SCOPED_TRACE(d.name);
    std::vector<uint8_t> bytes = good;
    d.apply(bytes);
    const uint32_t a = place_file(bytes, "CAR3.BNK");
    const std::string message = fatal_message_of([&] { reg(kSndBankRegister, a); });
    EXPECT_NE(message.find("sound: bank file CAR3.BNK is damaged"), std::string::npos) << message;
    EXPECT_NE(message.find(d.why), std::string::npos) << message;
    // Slot 0 must still be empty, which also lets the next case start from the same state.
    EXPECT_EQ(guest_r32(kSndBankSlots), 0u);
  }
  // This bank holds the same ids 1 and 6, so success in slot 0 also shows that the refused files
  // left no ids registered.
  EXPECT_EQ(sreg(kSndBankRegister, place_file(good, "CAR3.BNK")), 0) << "the undamaged file";
}

}  // namespace
