#include "tests/kit/contracts/snd_voice_contracts.h"

#include "game/flow/flow_config.h"
#include "game/race/race_main.h"
#include "game/frontend/fe_sound.h"
#include "game/sound/mixer/mixer.h"
#include "game/sound/music/snd_music_choice.h"
#include "host/runtime/guest_memory.h"

namespace {

#define SV_CT_CASES(name) name, sizeof name / sizeof name[0]

constexpr uint32_t kSvCtRecord = 0x2400000;  // a voice record

// A sound id whose record lookup answers `record`; the record's voice playing or not.
void sv_ct_voice(GuestCpuState& c, uint32_t record, bool active, uint32_t volume) {
  static uint32_t answer;
  answer = record;
  fake_routine(kSndVoiceRecord).body = [](GuestCpuState& f) { f.eax = answer; };
  fake_routine(kSndUpdateEffectiveVolume);
  fake_routine(kMixSetGains);
  guest_w8(kSvCtRecord + kVoiceActive, active ? 1 : 0);
  guest_w8(kSvCtRecord + kVoiceVolume, 99);
  c.eax = 0x31;
  c.edx = volume;
}
const ContractCase kSndSetVolumeCases[] = {
    {"no voice record: -1", [](GuestCpuState& c) { sv_ct_voice(c, 0, true, 50); },
     [](GuestCpuState& c) { snd_set_volume_answer(c, 0); }, {{kSvCtRecord + kVoiceVolume, 1}}},
    {"a volume past 127: -12", [](GuestCpuState& c) { sv_ct_voice(c, kSvCtRecord, true, 128); },
     [](GuestCpuState& c) { snd_set_volume_answer(c, kSvCtRecord); }, {{kSvCtRecord + kVoiceVolume, 1}}},
    {"a voice not playing: -13", [](GuestCpuState& c) { sv_ct_voice(c, kSvCtRecord, false, 50); },
     [](GuestCpuState& c) { snd_set_volume_answer(c, kSvCtRecord); }, {{kSvCtRecord + kVoiceVolume, 1}}},
    {"set: 0", [](GuestCpuState& c) { sv_ct_voice(c, kSvCtRecord, true, 50); },
     [](GuestCpuState& c) { snd_set_volume_answer(c, kSvCtRecord); }, {{kSvCtRecord + kVoiceVolume, 1}}},
};

constexpr uint32_t kSvCtName = 0x2410000;
const ContractCase kSndPlayRaceMusicCases[] = {
    {"no music: nothing",
     [](GuestCpuState&) {
       guest_w16(rs(kRsMusicOn), 0);
       fake_routine(kFeMusicStart);
     },
     nullptr,
     {}},
    {"a fixed piece started",
     [](GuestCpuState&) {
       guest_w16(rs(kRsMusicOn), 5);
       guest_w32(kRaceMusicChoices + 4 * 4, kRaceMusicFixed);
       guest_w32(kMusicNameTable + 4 * 1, kSvCtName);
       fake_routine(kFeMusicStart);
     },
     nullptr,
     {}},
};

void sv_ct_number(int16_t setting, uint32_t choice, uint32_t counter) {
  guest_w16(rs(kRsMusicOn), static_cast<uint16_t>(setting));
  guest_w32(kNumberMusicChoices + 4 * static_cast<uint32_t>(setting & 15), choice);
  guest_w32(kMusicNumberCounter, counter);
  for (uint32_t i = 0; i < kMusicPieces; ++i) guest_w32(kMusicNameTable + 4 * i, kSvCtName + 0x10 * i);
  fake_routine(kFeMusicStart);
}
const ContractCase kSndPlayMusicNumberCases[] = {
    {"a setting of no music: nothing", [](GuestCpuState&) { sv_ct_number(0, kNumberMusicNone, 3); }, nullptr, {}},
    {"a setting outside 0..15: nothing", [](GuestCpuState&) { sv_ct_number(16, kNumberMusicMod12, 3); }, nullptr,
     {}},
    {"the counter's piece of twelve", [](GuestCpuState&) { sv_ct_number(2, kNumberMusicMod12, 14); }, nullptr, {}},
    {"piece 5 is never started", [](GuestCpuState&) { sv_ct_number(3, kNumberMusicMod6, 11); }, nullptr, {}},
};

}  // namespace

void snd_set_volume_answer(GuestCpuState& c, uint32_t record) {
  const uint32_t volume = c.edx;
  int32_t answer = 0;
  if (record == 0) {
    answer = kSndErrNoVoiceRecord;
  } else if (volume > 127) {
    answer = kSndErrVolumeRange;
  } else if (guest_r8(record + kVoiceActive) == 0) {
    answer = kSndErrInactive;
  } else {
    guest_w8(record + kVoiceVolume, static_cast<uint8_t>(volume));
  }
  c.eax = static_cast<uint32_t>(answer);
  c.edx = record;
}

const RoutineContract kSndSetVolumeContract = {kSndSetVolume, "snd_set_volume", kCtCalleeSaved | kCtEcx,
                                               kCtEax | kCtEdx, 0, SV_CT_CASES(kSndSetVolumeCases)};
const RoutineContract kSndPlayRaceMusicContract = {kSndPlayRaceMusic, "snd_play_race_music", kCtAllButEax, 0, 0,
                                                   SV_CT_CASES(kSndPlayRaceMusicCases)};
const RoutineContract kSndPlayMusicNumberContract = {kSndPlayMusicNumber, "snd_play_music_number", kCtAllButEax, 0,
                                                     0, SV_CT_CASES(kSndPlayMusicNumberCases)};

void snd_fade_volume_answer(GuestCpuState& c, uint32_t record) {
  const int32_t steps = static_cast<int32_t>(c.edx);
  const uint32_t target = c.ebx;
  c.eax = static_cast<uint32_t>(kSndErrNoVoiceRecord);
  if (record != 0) {
    const uint32_t volume = guest_r8(record + kVoiceVolume);
    const int32_t n = steps >= 2 ? steps : 1;
    guest_w32(record + kVoiceFadeTarget, target << 16);
    guest_w32(record + kVoiceFadeNow, volume << 16);
    guest_w32(record + kVoiceFadeStep, static_cast<uint32_t>(static_cast<int32_t>((target - volume) << 16) / n));
    c.eax = 0;
  }
  c.ebx = record;
}

void snd_stop_answer(GuestCpuState& c, uint32_t record) {
  EXPECT_EQ(record, 0u) << "snd_stop's stand-in covers a sound with no voice record";
  c.eax = static_cast<uint32_t>(kSndErrNoVoiceRecord);
}

void snd_check_playing_answer(GuestCpuState& c, bool playing) { c.eax = playing ? 0 : static_cast<uint32_t>(-1); }

namespace {
// The id's voice record lookup answers `record` (with the fade's steps and target in edx and ebx).
void sv_ct_fade(GuestCpuState& c, uint32_t record, uint32_t steps, uint32_t target) {
  static uint32_t answer;
  answer = record;
  fake_routine(kSndVoiceRecord).body = [](GuestCpuState& f) { f.eax = answer; };
  guest_w8(kSvCtRecord + kVoiceVolume, 90);
  for (const uint32_t f : {kVoiceFadeTarget, kVoiceFadeNow, kVoiceFadeStep}) guest_w32(kSvCtRecord + f, 0x5A5A5A5A);
  c.eax = 0x31;
  c.edx = steps;
  c.ebx = target;
}
#define SV_CT_FADE_WORDS {{kSvCtRecord + kVoiceFadeTarget}, {kSvCtRecord + kVoiceFadeNow}, {kSvCtRecord + kVoiceFadeStep}}
const ContractCase kSndFadeVolumeCases[] = {
    {"no voice record: -1", [](GuestCpuState& c) { sv_ct_fade(c, 0, 10, 20); },
     [](GuestCpuState& c) { snd_fade_volume_answer(c, 0); }, SV_CT_FADE_WORDS},
    {"down over ten steps", [](GuestCpuState& c) { sv_ct_fade(c, kSvCtRecord, 10, 20); },
     [](GuestCpuState& c) { snd_fade_volume_answer(c, kSvCtRecord); }, SV_CT_FADE_WORDS},
    {"up at once", [](GuestCpuState& c) { sv_ct_fade(c, kSvCtRecord, 0, 127); },
     [](GuestCpuState& c) { snd_fade_volume_answer(c, kSvCtRecord); }, SV_CT_FADE_WORDS},
};
#undef SV_CT_FADE_WORDS
const ContractCase kSndStopCases[] = {
    {"no voice record: -1",
     [](GuestCpuState& c) {
       fake_routine(kSndVoiceRecord).eax = 0;
       fake_routine(kMixStopChannel);
       c.eax = 0x31;
     },
     [](GuestCpuState& c) { snd_stop_answer(c, 0); }, {}},
};
void sv_ct_check(GuestCpuState& c, uint32_t check) {
  static uint32_t answer;
  answer = check;
  fake_routine(kSndCheckId).body = [](GuestCpuState& f) { f.eax = answer; };
  c.eax = 0x31;
}
const ContractCase kSndCheckPlayingCases[] = {
    {"playing: 0", [](GuestCpuState& c) { sv_ct_check(c, 0); }, [](GuestCpuState& c) { snd_check_playing_answer(c, true); },
     {}},
    {"ended: -1", [](GuestCpuState& c) { sv_ct_check(c, static_cast<uint32_t>(-3)); },
     [](GuestCpuState& c) { snd_check_playing_answer(c, false); }, {}},
};
}  // namespace

const RoutineContract kSndFadeVolumeContract = {kSndFadeVolume, "snd_fade_volume", kCtEcx | kCtEdx | kCtEsi | kCtEdi | kCtEbp,
                                                kCtEax | kCtEbx, 0, SV_CT_CASES(kSndFadeVolumeCases)};
const RoutineContract kSndStopContract = {kSndStop, "snd_stop", kCtAllButEax, kCtEax, 0, SV_CT_CASES(kSndStopCases)};
const RoutineContract kSndCheckPlayingContract = {kSndCheckPlaying, "snd_check_playing", kCtAllButEax, kCtEax, 0,
                                                  SV_CT_CASES(kSndCheckPlayingCases)};
