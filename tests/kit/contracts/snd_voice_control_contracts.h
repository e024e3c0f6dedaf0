#pragma once
// Contracts of the audio library's voice controls that the race's effect channels call: a voice's
// pan, pitch and stop, and an effect of the race bank started on a voice. The mixer's own calls
// (the gains, the channel's cents, the channel stop, a stream's flush) are the mixer's, which the
// answers leave out.
#include <cstdint>

#include "tests/kit/contract_fake.h"
// snd_stop
#include "tests/kit/contracts/snd_voice_contracts.h"

// snd_set_pan: eax = the sound id, edx = the pan (0..255). Answers eax = 0 with the voice's pan
// set, -1 when the id has no voice record, -14 for a pan past 255; edx = the voice record (0 when
// none); every other register kept.
extern const RoutineContract kSndSetPanContract;
void snd_set_pan_answer(GuestCpuState& c, uint32_t record);

// snd_set_pitch: eax = the sound id, edx = the pitch (0..127). Answers eax = 0 with the channel's
// pitch changed, -1 when the id has no voice record, -15 for a voice that plays no effect, -16 for
// a pitch past 127; edx = 0; every other register kept.
extern const RoutineContract kSndSetPitchContract;
void snd_set_pitch_answer(GuestCpuState& c, uint32_t record);


// snd_play_effect: eax = the effect id, edx = the pan, ebx = the volume, ecx = the pitch. An id
// with no entry in the race bank's effect table (128 or more, or an empty slot) answers eax = -19
// and starts nothing; otherwise the voice starts (its id or an error in eax). esi, edi and ebp
// kept. The answer covers an id with no entry and fails the test on any other.
extern const RoutineContract kSndPlayEffectContract;
void snd_play_effect_answer(GuestCpuState& c);
