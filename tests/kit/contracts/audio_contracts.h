#pragma once
// Contracts of the audio library's stream, mixer, output, request queue and sequencer routines
// that other components' tests stand in for.
#include <cstdint>

#include "tests/kit/contract_fake.h"

// The stream's block list. Every register but eax kept, except by snd_stream_next_block, which
// keeps ebx, esi, edi and ebp only (ecx and edx change).
//
// snd_stream_open_volume: eax = the reader channel, edx = the volume; opens a stream (blocks
// advanced 0, state 3 opened, no voice, the volume, an empty list); answers eax = 0. The answer
// writes the stream's words as the routine does.
extern const RoutineContract kSndStreamOpenVolumeContract;
void snd_stream_open_volume_answer(GuestCpuState& c);
// snd_stream_open: eax = the reader channel; opens the stream as snd_stream_open_volume does at
// volume 127; answers eax = 0 (edx kept).
extern const RoutineContract kSndStreamOpenContract;
void snd_stream_open_answer(GuestCpuState& c);
// snd_stream_state: eax = the blocks advanced, -1 while no stream is open (state 0).
extern const RoutineContract kSndStreamStateContract;
void snd_stream_state_answer(GuestCpuState& c);
// snd_stream_active: eax = 1 while a stream is open (state not 0), else 0.
extern const RoutineContract kSndStreamActiveContract;
void snd_stream_active_answer(GuestCpuState& c);
// snd_stream_flush: gives every block of the list back to the reader (marked -2) and empties the
// list; an empty list (head 0) is left as it is. No result. The answer does the same on the
// test's list.
extern const RoutineContract kSndStreamFlushContract;
void snd_stream_flush_answer(GuestCpuState& c);
// snd_stream_next_block: two stack arguments (the caller removes them), the address of a dword
// that receives the next block's data address and that of a dword that receives its frame count;
// answers eax = the frame count. An empty or ended list hands out 0 and 0. The answer hands out
// `data` and `frames` (what the routine gives for the test's list: the next block's data and
// frames, the last block again while the reader has not delivered the next, 0 and 0 at the end);
// the list's own words stay the stream's.
extern const RoutineContract kSndStreamNextBlockContract;
void snd_stream_next_block_answer(GuestCpuState& c, uint32_t data, uint32_t frames);
// The answer for an empty list (head 0), failing the test on another list.
void snd_stream_next_block_empty_answer(GuestCpuState& c);

// mix_voices: two stack arguments (the caller removes them), the output block's address and a
// number of frames; mixes every playing channel into the block in the output format chosen at
// the mixer's start; a block of 0 or more than 1024 frames is refused and nothing is written. No
// result; ebx, esi, edi and ebp kept. The answer is that of a mixer with no channel playing: the
// block holds silence in the output format (16-bit stereo: 0; 8-bit: 0x80; no output: nothing);
// it fails the test on another output routine.
extern const RoutineContract kMixVoicesContract;
void mix_voices_silent_answer(GuestCpuState& c);

// snd_is_on: eax = the sound-on flag (0 or 1); every other register kept.
extern const RoutineContract kSndIsOnContract;
void snd_is_on_answer(GuestCpuState& c);

// snd_on_activate: one stack argument, the window's new activation state, removed by the caller;
// starts or stops the sound output for it and answers the output routine's answer; with no output
// started (output kind 0) it answers the state itself. ebx, esi, edi and ebp kept. The answer is
// that of no output, and fails the test on another output kind.
extern const RoutineContract kSndOnActivateContract;
void snd_on_activate_no_output_answer(GuestCpuState& c);

// snd_queue_step: the request queue's tick; while the queue is not playing it does nothing. No
// result; ebx, esi, edi and ebp kept. The cases cover a queue that is not playing.
extern const RoutineContract kSndQueueStepContract;

// snd_seq_tick: the sequencer's tick; while no song plays (state not 2) it does nothing. No
// result; ebx, esi, edi and ebp kept. The cases cover a sequencer that is not playing.
extern const RoutineContract kSndSeqTickContract;
