#pragma once
// Contracts of the audio library's request queue that the front end's speech stands in for: by
// registers, every register but those answered kept.
#include "tests/kit/contract_fake.h"

// snd_queue_clear: the queue stops playing and its entries are emptied (the write and read
// indexes back to 0, the last voice the first voice); nothing answered.
extern const RoutineContract kSndQueueClearContract;
void snd_queue_clear_answer(GuestCpuState& c);
// snd_queue_start (eax first voice, edx second voice, ebx volume): with the sound on and both
// voices below 16 the queue is set up empty on them at the volume (7 bits), eax = 0; otherwise
// eax = -1 and nothing changes. The answer asks snd_is_on as the routine does.
extern const RoutineContract kSndQueueStartContract;
void snd_queue_start_answer(GuestCpuState& c);
// snd_queue_add (eax sample header, edx overlap in 1/100 s): with the sound on, the queue set up
// and a header, the header's data pointer set and the entry (header, overlap in frames) written
// at the write index, which moves on (20 entries round), eax = 0; otherwise eax = -1; edx = 0.
// The answer asks snd_is_on as the routine does.
extern const RoutineContract kSndQueueAddContract;
void snd_queue_add_answer(GuestCpuState& c);
