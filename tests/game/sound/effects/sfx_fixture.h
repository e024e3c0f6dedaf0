#pragma once
// Fixture for the race effect channels and engine sounds: the real mixer voices and sound banks
// with one race bank registered, the effect routines at their addresses, spies on the voice
// services that still run the real routines, stand-ins for the positioning formulas, the
// front-end music service and the file loader, and stand-in car records.
#include <algorithm>
#include <cstdint>
#include <string>
#include <vector>

#include "game/lib/sys/sys_start.h"
#include "game/sound/effects/sfx_channels.h"
#include "game/sound/effects/sfx_engine.h"
#include "game/sound/effects/sfx_neighbours.h"
#include "game/sound/sound_call.h"
#include "tests/game/sound/sound_fixture.h"
#include "tests/kit/contracts/fe_sound_contracts.h"
#include "tests/kit/contracts/controls_contracts.h"


// The six-word additive generator as the library's rules give it.
struct SfxRandomOracle {
  uint32_t w[6];
  uint32_t next() {
    uint32_t carry = 0;
    for (int i = 4; i >= 0; --i) {
      const uint64_t sum = uint64_t{w[i]} + w[i + 1] + carry;
      w[i] = static_cast<uint32_t>(sum);
      carry = static_cast<uint32_t>(sum >> 32);
    }
    for (int i = 5; i >= 0; --i) {
      if (++w[i] != 0) break;
    }
    return w[0];
  }
};

// The pan and distance formulas of the race sound positioning, as stand-ins.
inline int32_t sfx_ref_pan(int32_t angle) {
  const int32_t a = angle >> 16;
  uint32_t p;
  if (static_cast<uint32_t>(a) <= 64) {
    p = static_cast<uint32_t>(64 - a);
  } else if (a >= 192 && a <= 256) {
    p = static_cast<uint32_t>(319 - a);
  } else {
    p = a >= 65 ? static_cast<uint32_t>(a - 64) : 0;
  }
  return static_cast<int32_t>(std::min<uint32_t>(p, 127));
}
inline int32_t sfx_ref_volume(int32_t d) { return d > 0x1FFFFF ? 0 : ((0x200000 - d) >> 8) * 127 / 8192; }

class SfxFixture : public SoundTest {
 protected:
  static constexpr uint32_t kCars = 0x3000000;    // stand-in car records
  static constexpr uint32_t kSpecs = 0x3100000;   // stand-in car data
  static constexpr uint32_t kCamera = 0x3180000;  // stand-in current camera record
  static constexpr uint32_t kFailure = 0x401F00;  // the game's failure routine
  static constexpr uint32_t kEffectsVolume = 100;
  static constexpr uint32_t kMusicVolume = 90;
  static constexpr uint32_t kLong = 20000;  // frames of a sample that sounds through a test

  void SetUp() override {
    SoundTest::SetUp();
    install_routines(snd_effects_routines, snd_effects_routine_count);
    install_routines(sys_start_routines, sys_start_routine_count);
    mixer_init(kMixOut16 | kMixOutStereo);
    guest_w32(kSndNextVoice, 0);
    guest_w32(kSndNextId, 0);
    // Spies that record each call and run the real voice service.
    set_volume = &spy(kSndSetVolume, snd_set_volume);
    set_pitch = &spy(kSndSetPitch, snd_set_pitch);
    set_pan = &spy(kSndSetPan, snd_set_pan);
    stop = &spy(kSndStop, snd_stop);
    play_effect = &spy(kSndPlayEffect, snd_play_effect);
    fade_to = &contract_fake(kFeMusicFadeToContract);
    set_music = &contract_fake(kFeMusicSetVolumeContract);
    buffeting = &contract_fake(kFfSetBuffetingContract, ff_set_buffeting_answer);
    failure = &fake_routine(kFailure);
    guest_w32(kFlowExitRoutineWord, kFailure);
    pan_from_angle = &fake_routine(kSfxPanFromAngle);
    pan_from_angle->body = [](GuestCpuState& c) { c.eax = as_word(sfx_ref_pan(as_signed(c.eax))); };
    volume_from_distance = &fake_routine(kSfxVolumeFromDistance);
    volume_from_distance->body = [](GuestCpuState& c) { c.eax = as_word(sfx_ref_volume(as_signed(c.eax))); };
    // The viewed player 0 with effects and music on.
    guest_w32(kLocalPlayerIndex, 0);
    guest_w32(kWatchedCarIndex, 0);
    guest_w32(player_setup(0) + kPsVolume31, kEffectsVolume);
    guest_w32(player_setup(0) + kPsVolume35, kMusicVolume);
    guest_w32(player_setup(0) + kPsSoundFlag, 1);
    guest_w16(kSfxLoopChannelWord, 0);
    for (uint32_t n = 0; n < kSfxChannelCount; ++n) record(n, -1, -1);
    // One race bank: every effect the routines use, long enough to sound through a test.
    std::vector<BankEffectSpec> effects;
    for (uint32_t id : {1u, 2u, 3u, 32u, 33u, 34u, 35u, 36u, 37u, 38u, 40u, 41u, 42u, 43u, 61u, 62u, 80u, 97u}) {
      BankEffectSpec e;
      e.id = id;
      e.sample.data.assign(kLong, static_cast<uint8_t>(0x80 + id));
      effects.push_back(e);
    }
    ASSERT_EQ(sreg(kSndBankRegister, place_file(sound_bank_bytes(effects), "RACE.BNK")), 0);
  }

  FakeRoutine& spy(uint32_t address, void (*real)(GuestCpuState&)) {
    // Through the routine's contract where the kit lists one (its kept registers and argument
    // bytes), so the spy answers as the routine does by running it.
    return listed_fake(address, [this, address, real](GuestCpuState& c) {
      order.push_back({address, as_signed(c.eax), as_signed(c.edx)});
      c.esp -= 4;  // the real routine returns past a word of its own; the fake's return follows
      guest_w32(c.esp, 0);
      real(c);
    });
  }

  // ---- the channel table ----
  static void record(uint32_t n, int32_t sound, int32_t effect) {
    guest_w32(sfx_channel_at(n) + kSfxChannelSound, as_word(sound));
    guest_w32(sfx_channel_at(n) + kSfxChannelEffect, as_word(effect));
  }
  static int32_t sound_of(uint32_t n) { return guest_rs32(sfx_channel_at(n) + kSfxChannelSound); }
  static int32_t effect_of(uint32_t n) { return guest_rs32(sfx_channel_at(n) + kSfxChannelEffect); }

  // sfx_play_on_channel; checks that it removed its pan.
  int32_t play(uint32_t channel, int32_t volume, int32_t effect, int32_t pitch, int32_t pan) {
    const uint32_t esp = cpu.esp;
    push(cpu, as_word(pan));
    cpu.eax = channel;
    cpu.ecx = as_word(volume);
    cpu.edx = as_word(effect);
    cpu.ebx = as_word(pitch);
    cpu.esi = 0x5151;
    call(cpu, kSfxPlayOnChannel, kReturn);
    EXPECT_EQ(cpu.esp, esp) << "the pan is removed";
    EXPECT_EQ(cpu.esi, 0x5151u);
    return as_signed(cpu.eax);
  }
  // A sound started straight through the bank, as a stand-in for one a channel holds.
  int32_t start(int32_t effect, uint32_t volume = 127) {
    return sreg(kSndPlayEffect, as_word(effect), 64, volume, 64);
  }

  // ---- voices of sound ids ----
  static bool playing(int32_t id) {
    if (id < 0 || id >= static_cast<int32_t>(kSndIdCount)) return false;
    const int32_t v = id_voice(static_cast<uint32_t>(id));
    return v >= 0 && voice_byte(static_cast<uint32_t>(v), kVoiceActive) != 0;
  }
  static uint32_t voice_of(int32_t id) { return static_cast<uint32_t>(id_voice(static_cast<uint32_t>(id))); }
  static int32_t volume_of(int32_t id) { return voice_byte(voice_of(id), kVoiceVolume); }
  static int32_t pan_of(int32_t id) { return voice_byte(voice_of(id), kVoicePan); }
  static int32_t effect_played(int32_t id) { return voice_byte(voice_of(id), kVoiceEffect); }
  // The last value a spy was called with for `id` (edx), or -1000 when none.
  static int32_t last_value(const FakeRoutine* f, int32_t id) {
    for (size_t i = f->calls.size(); i-- > 0;) {
      if (as_signed(f->calls[i].regs.eax) == id) return as_signed(f->calls[i].regs.edx);
    }
    return -1000;
  }
  void clear_calls() {
    for (FakeRoutine* f : {set_volume, set_pitch, set_pan, stop, play_effect, fade_to, set_music, buffeting, failure})
      f->calls.clear();
    order.clear();
  }

  // ---- stand-in cars ----
  static uint32_t car_at(uint32_t i) { return kCars + 0x1000 * i; }
  void make_cars(uint32_t count, int32_t pitch_base = 3000) {
    for (uint32_t i = 0; i < count; ++i) {
      std::memset(guest_ptr(car_at(i)), 0, 0x1000);
      std::memset(guest_ptr(kSpecs + 0x800 * i), 0, 0x800);
      guest_w32(car_at(i) + car::kSpec, kSpecs + 0x800 * i);
      guest_w32(kSpecs + 0x800 * i + kSfxSpecPitchBase, as_word(pitch_base));
      guest_w32(kCarTable + 4 * i, car_at(i));
    }
    guest_w32(kCurrentCamera, kCamera);
    guest_w32(kCamera, 2);
  }

  struct VoiceCall {
    uint32_t routine;
    int32_t eax, edx;
    bool operator==(const VoiceCall&) const = default;
  };
  std::vector<VoiceCall> order;  // every spied voice call in order
  FakeRoutine* set_volume = nullptr;
  FakeRoutine* set_pitch = nullptr;
  FakeRoutine* set_pan = nullptr;
  FakeRoutine* stop = nullptr;
  FakeRoutine* play_effect = nullptr;
  FakeRoutine* fade_to = nullptr;
  FakeRoutine* set_music = nullptr;
  FakeRoutine* buffeting = nullptr;
  FakeRoutine* failure = nullptr;
  FakeRoutine* pan_from_angle = nullptr;
  FakeRoutine* volume_from_distance = nullptr;
};
