#include "tests/kit/contracts/snd_fade_contracts.h"

#include "game/sound/mixer/mixer.h"
#include "host/runtime/guest_memory.h"

namespace {

constexpr uint32_t kSfCtRecord = 0x2420000;  // a voice record

// A sound id whose record lookup answers `record`; the record's volume, the steps and the target.
void sf_ct_voice(GuestCpuState& c, uint32_t record, uint32_t volume, int32_t steps, uint32_t target) {
  static uint32_t answer;
  answer = record;
  fake_routine(kSndVoiceRecord).body = [](GuestCpuState& f) { f.eax = answer; };
  guest_w8(kSfCtRecord + kVoiceVolume, static_cast<uint8_t>(volume));
  for (uint32_t w : {kVoiceFadeStep, kVoiceFadeNow, kVoiceFadeTarget}) guest_w32(kSfCtRecord + w, 0x5A5A5A5A);
  c.eax = 0x11;
  c.edx = static_cast<uint32_t>(steps);
  c.ebx = target;
}

#define SF_CT_WORDS {{kSfCtRecord + kVoiceFadeStep}, {kSfCtRecord + kVoiceFadeNow}, {kSfCtRecord + kVoiceFadeTarget}}
const ContractCase kSndFadeVolumeCases[] = {
    {"no voice record: -1", [](GuestCpuState& c) { sf_ct_voice(c, 0, 90, 10, 0); },
     [](GuestCpuState& c) { snd_fade_volume_answer(c, 0); }, SF_CT_WORDS},
    {"a fade down in ten steps", [](GuestCpuState& c) { sf_ct_voice(c, kSfCtRecord, 90, 10, 0); },
     [](GuestCpuState& c) { snd_fade_volume_answer(c, kSfCtRecord); }, SF_CT_WORDS},
    {"a fade up in one step", [](GuestCpuState& c) { sf_ct_voice(c, kSfCtRecord, 20, 1, 127); },
     [](GuestCpuState& c) { snd_fade_volume_answer(c, kSfCtRecord); }, SF_CT_WORDS},
    {"a fade with no steps to an odd share", [](GuestCpuState& c) { sf_ct_voice(c, kSfCtRecord, 100, -4, 33); },
     [](GuestCpuState& c) { snd_fade_volume_answer(c, kSfCtRecord); }, SF_CT_WORDS},
    {"the movie's fade: the whole volume over -1 steps", [](GuestCpuState& c) {
       sf_ct_voice(c, kSfCtRecord, 77, 0, 0xFFFFFFFFu);
     },
     [](GuestCpuState& c) { snd_fade_volume_answer(c, kSfCtRecord); }, SF_CT_WORDS},
};
#undef SF_CT_WORDS

}  // namespace

void snd_fade_volume_answer(GuestCpuState& c, uint32_t record) {
  uint32_t answer = static_cast<uint32_t>(-1);
  if (record != 0) {
    const uint32_t volume = guest_r8(record + kVoiceVolume), target = c.ebx;
    const int32_t steps = static_cast<int32_t>(c.edx);
    const int32_t n = steps >= 2 ? steps : 1;
    guest_w32(record + kVoiceFadeTarget, target << 16);
    guest_w32(record + kVoiceFadeNow, volume << 16);
    guest_w32(record + kVoiceFadeStep, static_cast<uint32_t>(static_cast<int32_t>((target - volume) << 16) / n));
    answer = 0;
  }
  c.eax = answer;
  c.ebx = record;
}

const RoutineContract kSndFadeVolumeContract = {kSndFadeVolume, "snd_fade_volume", kCtAllButEax & ~kCtEbx,
                                                kCtEax | kCtEbx, 0, kSndFadeVolumeCases,
                                                sizeof kSndFadeVolumeCases / sizeof kSndFadeVolumeCases[0]};
