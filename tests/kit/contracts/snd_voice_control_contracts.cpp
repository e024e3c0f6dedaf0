/*
 * Describes three voice routines as data: cases that prepare guest registers and memory, and
 * answers that work out what a call must leave behind. Each contract ties a routine's address to
 * the registers it keeps and answers and to its cases. For pan and pitch the same voice record
 * goes to the setup and to the answer, so the faked lookup and the expected result agree. The
 * effect's answer looks the id up in the guest table itself.
 */
#include "tests/kit/contracts/snd_voice_control_contracts.h"

#include <gtest/gtest.h>

#include "game/sound/banks/snd_bank.h"
#include "game/sound/mixer/mixer.h"
#include "host/runtime/guest_memory.h"

namespace {

// Expands to two initialisers, the table and its length, so it needs the array itself: a pointer
// would give a wrong count.
#define SVC_CT_CASES(name) name, sizeof name / sizeof name[0]

constexpr uint32_t kSvcCtRecord = 0x2430000;  // a voice record

// A sound id whose record lookup answers `record`, the record a voice of `kind`, edx the value
// set; the mixer's calls recorded.
void svc_ct_voice(GuestCpuState& c, uint32_t record, uint8_t kind, uint32_t value) {
  // Static because the fake's body captures nothing and runs after this function has returned;
  // each case overwrites it.
  static uint32_t answer;
  answer = record;
  fake_routine(kSndVoiceRecord).body = [](GuestCpuState& f) { f.eax = answer; };
  for (uint32_t a : {kSndUpdateEffectiveVolume, kSndPitchToCents}) fake_routine(a);
  fake_routine(kMixSetGains);
  fake_routine(kMixSetChannelCents);
  fake_routine(kMixStopChannel);
  guest_w8(kSvcCtRecord + kVoiceActive, 1);
  guest_w8(kSvcCtRecord + kVoiceKind, kind);
  // No case asks for this pan, so a refused call must leave 0x99 and an accepted one must show
  // 200.
  guest_w8(kSvcCtRecord + kVoicePan, 0x99);
  c.eax = 0x31;
  c.edx = value;
}
#define SVC_CT(what, record, kind, value, helper)                                      \
  {what, [](GuestCpuState& c) { svc_ct_voice(c, record, kind, value); },              \
   [](GuestCpuState& c) { helper(c, record); }, {{kSvcCtRecord + kVoicePan, 1}, {kSvcCtRecord + kVoiceKind, 1}}}

const ContractCase kSndSetPanCases[] = {
    SVC_CT("no voice record: -1", 0, kVoiceKindEffect, 64, snd_set_pan_answer),
    SVC_CT("a pan past 255: -14", kSvcCtRecord, kVoiceKindEffect, 256, snd_set_pan_answer),
    SVC_CT("set", kSvcCtRecord, kVoiceKindEffect, 200, snd_set_pan_answer),
};
const ContractCase kSndSetPitchCases[] = {
    SVC_CT("no voice record: -1", 0, kVoiceKindEffect, 64, snd_set_pitch_answer),
    SVC_CT("a stream's voice: -15", kSvcCtRecord, 2, 64, snd_set_pitch_answer),
    SVC_CT("a pitch past 127: -16", kSvcCtRecord, kVoiceKindEffect, 128, snd_set_pitch_answer),
    SVC_CT("set", kSvcCtRecord, kVoiceKindEffect, 90, snd_set_pitch_answer),
};
#undef SVC_CT

void svc_ct_effect(GuestCpuState& c, uint32_t id) {
  fake_routine(kSndStartVoice);
  // Guest memory may hold anything beforehand, so the whole table is emptied; id 3 then finds an
  // empty slot.
  for (uint32_t k = 0; k < kSndEffectCount; ++k) guest_w32(kSndEffectTable + 4 * k, 0);
  guest_w32(kSndEffectTable + 4 * 9, 0x2440000);  // another effect's entry
  c.eax = id;
  c.edx = 0xFFFFFFFFu;
  c.ebx = 100;
  c.ecx = 64;
}
const ContractCase kSndPlayEffectCases[] = {
    {"an empty slot: -19", [](GuestCpuState& c) { svc_ct_effect(c, 3); }, snd_play_effect_answer, {}},
    {"an id past the table: -19", [](GuestCpuState& c) { svc_ct_effect(c, 128); }, snd_play_effect_answer, {}},
    {"a negative id: -19", [](GuestCpuState& c) { svc_ct_effect(c, 0xFFFFFFFFu); }, snd_play_effect_answer, {}},
};

}  // namespace

// The record is tested before the pan, so a missing record gives -1 whatever the pan. The compare
// is unsigned: a negative edx counts as past 255.
void snd_set_pan_answer(GuestCpuState& c, uint32_t record) {
  // Read first, as edx is overwritten with the record below.
  const uint32_t pan = c.edx;
  int32_t answer = 0;
  if (record == 0) {
    answer = kSndErrNoVoiceRecord;
  } else if (pan > 255) {
    answer = kSndErrPanRange;
  } else {
    guest_w8(record + kVoicePan, static_cast<uint8_t>(pan));
  }
  c.eax = static_cast<uint32_t>(answer);
  c.edx = record;
}

// The checks run record, kind, pitch: a stream asked for pitch 200 answers -15, not -16. Success
// writes no guest memory here.
void snd_set_pitch_answer(GuestCpuState& c, uint32_t record) {
  const uint32_t pitch = c.edx;
  int32_t answer = 0;
  if (record == 0) {
    answer = kSndErrNoVoiceRecord;
  } else if (guest_r8(record + kVoiceKind) != kVoiceKindEffect) {
    answer = kSndErrNotEffect;
  } else if (pitch > 127) {
    answer = kSndErrPitchRange;
  }
  c.eax = static_cast<uint32_t>(answer);
  c.edx = 0;
}


void snd_play_effect_answer(GuestCpuState& c) {
  const uint32_t id = c.eax;
  // The unsigned compare keeps 128 and 0xFFFFFFFF from being used as an index; both become entry
  // 0.
  const uint32_t entry = id < kSndEffectCount ? guest_r32(kSndEffectTable + 4 * id) : 0;
  if (entry != 0) ADD_FAILURE() << "snd_play_effect's stand-in asked for effect " << id << ", which the bank holds";
  c.eax = static_cast<uint32_t>(kSndErrBadEffect);
}

const RoutineContract kSndSetPanContract = {kSndSetPan, "snd_set_pan", kCtCalleeSaved | kCtEcx, kCtEax | kCtEdx, 0,
                                            SVC_CT_CASES(kSndSetPanCases)};
const RoutineContract kSndSetPitchContract = {kSndSetPitch, "snd_set_pitch", kCtCalleeSaved | kCtEcx,
                                              kCtEax | kCtEdx, 0, SVC_CT_CASES(kSndSetPitchCases)};
const RoutineContract kSndPlayEffectContract = {kSndPlayEffect, "snd_play_effect", kCtEsi | kCtEdi | kCtEbp, kCtEax, 0,
                                                SVC_CT_CASES(kSndPlayEffectCases)};
