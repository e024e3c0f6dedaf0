#pragma once
// Contract of the audio library's volume fade, which the movie player and the front end's music
// call to fade a voice out.
#include <cstdint>

#include "tests/kit/contract_fake.h"

// snd_fade_volume: eax = the sound id, edx = the steps (fewer than 2 count as 1), ebx = the target
// volume. With a voice record for the id, the record's fade words take the target and the volume
// as it is (16.16) and the step between them, and eax answers 0; without one eax answers -1.
// ebx answers the record (0 when none); every other register kept.
extern const RoutineContract kSndFadeVolumeContract;
// The answer for a sound whose voice record is `record` (0: none).
void snd_fade_volume_answer(GuestCpuState& c, uint32_t record);
