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
