#include "tests/kit/contracts/audio_contracts.h"

#include "game/lib/file/file_stream.h"
#include "game/sound/mixer/mixer.h"
#include "game/sound/music/snd_seq.h"
#include "game/sound/output/snd_output.h"
#include "game/sound/stream/snd_queue.h"
#include "game/sound/stream/snd_stream.h"
#include "host/runtime/guest_memory.h"

namespace {

constexpr uint32_t kAudioDataOut = 0x2101000;    // snd_stream_next_block's data address result
constexpr uint32_t kAudioFramesOut = 0x2101004;  // and its frame count
constexpr uint32_t kAudioBlockA = 0x2102000;     // the cases' stream blocks
constexpr uint32_t kAudioBlockB = 0x2102100;
constexpr uint32_t kAudioChannels = 0x2110000;   // the mixer's 16 channel records
constexpr uint32_t kAudioMixBlock = 0x2120000;   // mix_voices' output block

// Gives these registers distinct nonzero values, so a routine that clears or swaps one is noticed.
// eax and edx are left alone because some cases have already put arguments in them.
void audio_keep_registers(GuestCpuState& c) {
  c.ecx = 0x22;
  c.ebx = 0x44;
  c.esi = 0x66;
  c.edi = 0x77;
}

// A stream in `state` with `advanced` blocks moved on and the list from `head` to `tail`.
void audio_stream(int32_t state, uint32_t advanced, uint32_t head, uint32_t tail) {
  guest_w32(kSndStreamStateWord, static_cast<uint32_t>(state));
  guest_w32(kSndStreamAdvanced, advanced);
  guest_w32(kSndStreamHead, head);
  guest_w32(kSndStreamTail, tail);
  guest_w32(kSndStreamChannel, 0x3A00000);
  guest_w32(kSndStreamFrameBytes, 4);
}
// The first word of a block is its link, either the next block's address or a kStreamLink marker.
// The second is its length in bytes, which counts the 8-byte header: 8 + 12 means 12 bytes of
// data.
void audio_block(uint32_t at, uint32_t link, uint32_t length) {
  guest_w32(at, link);
  guest_w32(at + 4, length);
}

// The words start with leftovers of an earlier stream (9 blocks advanced, voice 4, volume 127, a
// two-block list), so a word that opening fails to reset shows in the comparison. Afterwards the
// volume must be 83, from edx.
const ContractCase kSndStreamOpenVolumeCases[] = {
    {"over a playing stream",
     [](GuestCpuState& c) {
       audio_stream(kSndStreamPlaying, 9, kAudioBlockA, kAudioBlockB);
       guest_w32(kSndStreamVoice, 4);
       guest_w32(kSndStreamVolume, 127);
       c.eax = 0x3A10000;
       c.edx = 83;
       audio_keep_registers(c);
     },
     snd_stream_open_volume_answer,
     {{kSndStreamChannel, 4},
      {kSndStreamAdvanced, 4},
      {kSndStreamStateWord, 4},
      {kSndStreamVoice, 4},
      {kSndStreamVolume, 4},
      {kSndStreamHead, 4},
      {kSndStreamTail, 4}}},
};

// A macro because a case's array member can be initialised from a brace list but not copied from a
// named array.
#define AUDIO_OPEN_WORDS                                                                                      \
  {{kSndStreamChannel, 4}, {kSndStreamAdvanced, 4}, {kSndStreamStateWord, 4}, {kSndStreamVoice, 4},     \
   {kSndStreamVolume, 4},  {kSndStreamHead, 4},     {kSndStreamTail, 4}}
// The second case leaves 83 in the volume word, which must become 127 although no volume is
// passed.
const ContractCase kSndStreamOpenCases[] = {
    {"no stream yet",
     [](GuestCpuState& c) {
       audio_stream(kSndStreamNone, 0, 0, 0);
       guest_w32(kSndStreamVolume, 40);
       c.eax = 0x3A00000;
       audio_keep_registers(c);
     },
     snd_stream_open_answer, AUDIO_OPEN_WORDS},
    {"over a playing stream",
     [](GuestCpuState& c) {
       audio_stream(kSndStreamPlaying, 9, kAudioBlockA, kAudioBlockB);
       guest_w32(kSndStreamVoice, 4);
       guest_w32(kSndStreamVolume, 83);
       c.eax = 0x3A10000;
       audio_keep_registers(c);
     },
     snd_stream_open_answer, AUDIO_OPEN_WORDS},
};
#undef AUDIO_OPEN_WORDS

// The first case has a count of 5 that must not be answered, as the state is checked before the
// count. An ended stream still reports its count, here 12.
const ContractCase kSndStreamStateCases[] = {
    {"no stream: -1", [](GuestCpuState& c) { audio_stream(kSndStreamNone, 5, 0, 0); audio_keep_registers(c); },
     snd_stream_state_answer, {}},
    {"playing, 7 blocks advanced",
     [](GuestCpuState& c) { audio_stream(kSndStreamPlaying, 7, 0, 0); audio_keep_registers(c); },
     snd_stream_state_answer, {}},
    {"ended", [](GuestCpuState& c) { audio_stream(kSndStreamEnded, 12, 0, 0); audio_keep_registers(c); },
     snd_stream_state_answer, {}},
};

const ContractCase kSndStreamActiveCases[] = {
    {"no stream: 0", [](GuestCpuState& c) { audio_stream(kSndStreamNone, 0, 0, 0); audio_keep_registers(c); },
     snd_stream_active_answer, {}},
    {"opened: 1", [](GuestCpuState& c) { audio_stream(kSndStreamOpened, 0, 0, 0); audio_keep_registers(c); },
     snd_stream_active_answer, {}},
    {"ended: 1", [](GuestCpuState& c) { audio_stream(kSndStreamEnded, 3, 0, 0); audio_keep_registers(c); },
     snd_stream_active_answer, {}},
};

#define AUDIO_LIST_WORDS {{kSndStreamHead, 4}, {kSndStreamTail, 4}, {kAudioBlockA, 4}, {kAudioBlockB, 4}}
// The blocks' link words are compared along with head and tail. In the empty case block A belongs
// to no list, so its link must survive; in the one-block case head equals tail, and that single
// link must still be marked.
const ContractCase kSndStreamFlushCases[] = {
    {"an empty list: nothing",
     [](GuestCpuState& c) {
       audio_stream(kSndStreamOpened, 0, 0, 0);
       audio_block(kAudioBlockA, kStreamLinkLast, 20);
       audio_keep_registers(c);
     },
     snd_stream_flush_answer, AUDIO_LIST_WORDS},
    {"two blocks given back",
     [](GuestCpuState& c) {
       audio_stream(kSndStreamPlaying, 2, kAudioBlockA, kAudioBlockB);
       audio_block(kAudioBlockA, kAudioBlockB, 20);
       audio_block(kAudioBlockB, kStreamLinkLast, 20);
       audio_keep_registers(c);
     },
     snd_stream_flush_answer, AUDIO_LIST_WORDS},
    {"one block",
     [](GuestCpuState& c) {
       audio_stream(kSndStreamPlaying, 0, kAudioBlockB, kAudioBlockB);
       audio_block(kAudioBlockB, kStreamLinkEnd, 8);
       audio_keep_registers(c);
     },
     snd_stream_flush_answer, AUDIO_LIST_WORDS},
};
#undef AUDIO_LIST_WORDS

void audio_next_case(GuestCpuState& c, uint32_t head, uint32_t tail) {
  audio_stream(kSndStreamPlaying, 1, head, tail);
  guest_w32(kAudioDataOut, 0x5555);
  guest_w32(kAudioFramesOut, 0x5555);
  fake_routine(kStreamReleaseChunk).body = [](GuestCpuState& r) {
    guest_w32(arg<1>(r), kChunkReleased);
    r.eax = arg<1>(r);
  };
  // Arguments are pushed last to first: the data address result becomes arg<0>, the frame count
  // result arg<1>.
  push(c, kAudioFramesOut);
  push(c, kAudioDataOut);
  c.ebx = 0x44;
  c.esi = 0x66;
}
#define AUDIO_NEXT_WORDS {{kAudioDataOut, 4}, {kAudioFramesOut, 4}}
// The answer helper does not walk the list, so the cases with blocks pass the address and count
// they expect.
const ContractCase kSndStreamNextBlockCases[] = {
    {"an empty list: 0 and 0", [](GuestCpuState& c) { audio_next_case(c, 0, 0); }, snd_stream_next_block_empty_answer,
     AUDIO_NEXT_WORDS},
    {"on to the next block of 3 frames",
     [](GuestCpuState& c) {
       // Block B has 12 data bytes, which at the stream's 4 bytes a frame is 3 frames, starting
       // after the header at B + 8.
       audio_block(kAudioBlockA, kAudioBlockB, 8 + 40);
       audio_block(kAudioBlockB, kStreamLinkLast, 8 + 12);
       audio_next_case(c, kAudioBlockA, kAudioBlockB);
     },
     [](GuestCpuState& c) { snd_stream_next_block_answer(c, kAudioBlockB + 8, 3); }, AUDIO_NEXT_WORDS},
    {"the last block of 5 frames again",
     [](GuestCpuState& c) {
       // The link holds a marker and no address, so there is no block to move on to and the head's
       // own 20 bytes, 5 frames, are handed out again.
       audio_block(kAudioBlockA, kStreamLinkLast, 8 + 20);
       audio_next_case(c, kAudioBlockA, kAudioBlockA);
     },
     [](GuestCpuState& c) { snd_stream_next_block_answer(c, kAudioBlockA + 8, 5); }, AUDIO_NEXT_WORDS},
    {"the end block: 0 and 0",
     [](GuestCpuState& c) {
       audio_block(kAudioBlockA, kStreamLinkEnd, 8);
       audio_next_case(c, kAudioBlockA, kAudioBlockA);
     },
     [](GuestCpuState& c) { snd_stream_next_block_answer(c, 0, 0); }, AUDIO_NEXT_WORDS},
};
#undef AUDIO_NEXT_WORDS

// The mixer with no channel playing, its output routine `output`, and a block of `frames` frames
// at kAudioMixBlock that held 0x77 bytes.
void audio_mix_case(GuestCpuState& c, uint32_t output, uint32_t frames) {
  // All 16 table entries get a zeroed record, so the mixer finds valid channel pointers with
  // nothing playing on them.
  for (uint32_t n = 0; n < kMixChannelCount; ++n) {
    const uint32_t record = kAudioChannels + kChanRecordBytes * n;
    for (uint32_t b = 0; b < kChanRecordBytes; b += 4) guest_w32(record + b, 0);
    guest_w32(kMixChannelTable + 4 * n, record);
  }
  guest_w32(kMixOutputRoutine, output);
  // Fills 64 bytes with a value that is neither form of silence (0 or 0x80), so both missing
  // writes and writes past the end can be seen.
  for (uint32_t b = 0; b < 64; b += 4) guest_w32(kAudioMixBlock + b, 0x77777777u);
  push(c, frames);
  push(c, kAudioMixBlock);
  c.ebx = 0x44;
  c.edi = 0x77;
}
constexpr uint32_t kMb = kAudioMixBlock;
// The word lists reach just past the expected output. Six 16-bit stereo frames take 24 bytes, so
// the word at +24 must still hold 0x77 bytes; three 8-bit stereo frames take 6, so the two bytes
// at +6 must; five mono frames take 5, so the byte at +5 must. The refused and no-output cases
// check that the block is untouched.
const ContractCase kMixVoicesCases[] = {
    {"16-bit stereo, 6 frames of silence", [](GuestCpuState& c) { audio_mix_case(c, kMixOut16Stereo, 6); },
     mix_voices_silent_answer,
     {{kMb, 4}, {kMb + 4, 4}, {kMb + 8, 4}, {kMb + 12, 4}, {kMb + 16, 4}, {kMb + 20, 4}, {kMb + 24, 4}}},
    {"8-bit stereo, 3 frames", [](GuestCpuState& c) { audio_mix_case(c, kMixOut8Stereo, 3); },
     mix_voices_silent_answer, {{kMb, 4}, {kMb + 4, 2}, {kMb + 6, 2}}},
    {"8-bit mono, 5 frames", [](GuestCpuState& c) { audio_mix_case(c, kMixOut8Mono, 5); }, mix_voices_silent_answer,
     {{kMb, 4}, {kMb + 4, 1}, {kMb + 5, 1}}},
    {"no output", [](GuestCpuState& c) { audio_mix_case(c, kMixOutNone, 4); }, mix_voices_silent_answer,
     {{kMb, 4}, {kMb + 12, 4}}},
    {"1025 frames: refused", [](GuestCpuState& c) { audio_mix_case(c, kMixOut16Stereo, 1025); },
     mix_voices_silent_answer, {{kMb, 4}, {kMb + 60, 4}}},
    {"0 frames: refused", [](GuestCpuState& c) { audio_mix_case(c, kMixOut16Stereo, 0); }, mix_voices_silent_answer,
     {{kMb, 4}}},
};

const ContractCase kSndIsOnCases[] = {
    {"sound off", [](GuestCpuState& c) { guest_w32(kSndOnFlag, 0); audio_keep_registers(c); }, snd_is_on_answer, {}},
    {"sound on", [](GuestCpuState& c) { guest_w32(kSndOnFlag, 1); audio_keep_registers(c); }, snd_is_on_answer, {}},
};

void audio_activate_case(GuestCpuState& c, uint32_t state) {
  // Kind 0 is what snd_on_activate_no_output_answer requires; on another kind it fails the test.
  guest_w32(kSndOutputKind, 0);
  guest_w32(kSndOutputFormat, 3);
  push(c, state);
  audio_keep_registers(c);
}
const ContractCase kSndOnActivateCases[] = {
    {"no output, activated", [](GuestCpuState& c) { audio_activate_case(c, 1); }, snd_on_activate_no_output_answer, {}},
    {"no output, deactivated", [](GuestCpuState& c) { audio_activate_case(c, 0); }, snd_on_activate_no_output_answer,
     {}},
};

// With no answer function, the fake just gives back the kept registers. The compared words must
// therefore still read 0 and 2 after the real routine has run.
const ContractCase kSndQueueStepCases[] = {
    {"set up, not playing: nothing",
     [](GuestCpuState& c) {
       guest_w32(kSndQueueSetUp, 1);
       guest_w32(kSndQueuePlay, 0);
       guest_w32(kSndQueueRead, 2);
       audio_keep_registers(c);
     },
     nullptr, {{kSndQueuePlay, 4}, {kSndQueueRead, 4}}},
};

void audio_seq_case(GuestCpuState& c, uint32_t state) {
  guest_w32(kSeqState, state);
  guest_w32(kSeqTicks, 11);
  audio_keep_registers(c);
}
// States 0, 1 and 3 are covered and 2, the playing state, is left out, because a fake without an
// answer could not reproduce a tick that does work. The tick count must stay 11.
const ContractCase kSndSeqTickCases[] = {
    {"idle: nothing", [](GuestCpuState& c) { audio_seq_case(c, 0); }, nullptr, {{kSeqState, 4}, {kSeqTicks, 4}}},
    {"loaded, stopped: nothing", [](GuestCpuState& c) { audio_seq_case(c, 1); }, nullptr,
     {{kSeqState, 4}, {kSeqTicks, 4}}},
    {"resumable: nothing", [](GuestCpuState& c) { audio_seq_case(c, 3); }, nullptr, {{kSeqState, 4}, {kSeqTicks, 4}}},
};

// Tells a link that leads to a block from one that does not; both bounds are included.
bool audio_block_address(uint32_t value) { return value >= kStreamBlockLowest && value <= kStreamBlockHighest; }

}  // namespace

void snd_stream_open_volume_answer(GuestCpuState& c) {
  // Must come before the result is stored, since eax carries the channel in and the 0 out.
  guest_w32(kSndStreamChannel, c.eax);
  guest_w32(kSndStreamAdvanced, 0);
  guest_w32(kSndStreamStateWord, static_cast<uint32_t>(kSndStreamOpened));
  // All ones stands for no voice; 0 would not do as the mark for that.
  guest_w32(kSndStreamVoice, 0xFFFFFFFFu);
  guest_w32(kSndStreamVolume, c.edx);
  guest_w32(kSndStreamHead, 0);
  guest_w32(kSndStreamTail, 0);
  c.eax = 0;
}

void snd_stream_open_answer(GuestCpuState& c) {
  // edx is borrowed to pass the volume and then put back, so the helper keeps it even when it is
  // run outside a contract body.
  const uint32_t edx = c.edx;
  c.edx = 127;
  snd_stream_open_volume_answer(c);
  c.edx = edx;
}

void snd_stream_state_answer(GuestCpuState& c) {
  // A freshly opened stream answers 0 and a missing one -1, so callers can tell the two apart.
  c.eax = guest_r32(kSndStreamStateWord) == 0 ? 0xFFFFFFFFu : guest_r32(kSndStreamAdvanced);
}

// Answers 1 for any nonzero state, not the state itself: an opened stream, state 3, gives 1.
void snd_stream_active_answer(GuestCpuState& c) { c.eax = guest_r32(kSndStreamStateWord) != 0 ? 1 : 0; }

void snd_stream_flush_answer(GuestCpuState&) {
  const uint32_t head = guest_r32(kSndStreamHead);
  if (head == 0) return;
  const uint32_t tail = guest_r32(kSndStreamTail);
  // The tail is marked first because the walk below stops on reaching it without marking it. For a
  // list of one block this is the only mark made.
  guest_w32(tail, kStreamLinkReleased);
  uint32_t b = head;
  // For A then B, B is already marked, A is marked here, and the walk ends as b becomes B. It also
  // ends at a link outside the block range, and the guard bounds a list that loops without meeting
  // its tail.
  for (uint32_t guard = 0; b != tail && audio_block_address(b) && guard < 0x100000; ++guard) {
    // The link has to be read before the released mark overwrites it.
    const uint32_t next = guest_r32(b);
    guest_w32(b, kStreamLinkReleased);
    b = next;
  }
  guest_w32(kSndStreamHead, 0);
  guest_w32(kSndStreamTail, 0);
}

void snd_stream_next_block_answer(GuestCpuState& c, uint32_t data, uint32_t frames) {
  guest_w32(arg<0>(c), data);
  guest_w32(arg<1>(c), frames);
  c.eax = frames;
}

void snd_stream_next_block_empty_answer(GuestCpuState& c) {
  // A failed expectation does not stop the answer, so 0 and 0 are still handed out.
  EXPECT_EQ(guest_r32(kSndStreamHead), 0u) << "snd_stream_next_block's stand-in answers an empty list";
  snd_stream_next_block_answer(c, 0, 0);
}

void mix_voices_silent_answer(GuestCpuState& c) {
  const uint32_t out = arg<0>(c), frames = arg<1>(c);
  // Returning before any write leaves the block's old contents, as a refused call must. 1024
  // frames are still accepted, 1025 are not.
  if (frames == 0 || frames > kMixMaxFrames) return;
  const uint32_t output = guest_r32(kMixOutputRoutine);
  uint32_t bytes = 0;
  uint8_t silence = 0;
  // A frame is 4 bytes in 16-bit stereo, 2 in 8-bit stereo and 1 in 8-bit mono. 8-bit samples are
  // unsigned, so their silence is the midpoint 0x80, not 0.
  if (output == kMixOut16Stereo) {
    bytes = 4 * frames;
  } else if (output == kMixOut8Stereo) {
    bytes = 2 * frames;
    silence = 0x80;
  } else if (output == kMixOut8Mono) {
    bytes = frames;
    silence = 0x80;
  } else {
    // A run of kMixOutNoneCount addresses from kMixOutNone on counts as no output. `bytes` stays 0
    // here, so nothing is written, even when the expectation fails.
    EXPECT_TRUE(output >= kMixOutNone && output < kMixOutNone + kMixOutNoneCount)
        << "mix_voices' stand-in knows no output routine " << std::hex << output;
  }
  for (uint32_t i = 0; i < bytes; ++i) guest_w8(out + i, silence);
}

void snd_is_on_answer(GuestCpuState& c) { c.eax = guest_r32(kSndOnFlag); }

void snd_on_activate_no_output_answer(GuestCpuState& c) {
  EXPECT_EQ(guest_r32(kSndOutputKind), 0u) << "snd_on_activate's stand-in answers with no output started";
  c.eax = arg<0>(c);
}

// The header's extern declarations give these constants external linkage; a const at namespace
// scope would otherwise be local to this file. Where the case count is a plain number, it has to
// be raised along with the table, or an added case stays outside it.
const RoutineContract kSndStreamOpenVolumeContract = {kSndStreamOpenVolume, "snd_stream_open_volume", kCtAllButEax,
                                                      kCtEax, 0, kSndStreamOpenVolumeCases, 1};
const RoutineContract kSndStreamOpenContract = {kSndStreamOpen, "snd_stream_open", kCtAllButEax, kCtEax, 0,
                                                kSndStreamOpenCases, 2};
const RoutineContract kSndStreamStateContract = {kSndStreamState, "snd_stream_state", kCtAllButEax, kCtEax, 0,
                                                 kSndStreamStateCases, 3};
const RoutineContract kSndStreamActiveContract = {kSndStreamActive, "snd_stream_active", kCtAllButEax, kCtEax, 0,
                                                  kSndStreamActiveCases, 3};
// eax is in neither mask, so it is not restored or compared, and a test should not rely on its
// value after a flush.
const RoutineContract kSndStreamFlushContract = {kSndStreamFlush, "snd_stream_flush", kCtAllButEax, 0, 0,
                                                 kSndStreamFlushCases, 3};
// The two argument words are not counted in pop_bytes, which stays 0, because the caller removes
// them. ecx and edx are in neither mask.
const RoutineContract kSndStreamNextBlockContract = {kSndStreamNextBlock, "snd_stream_next_block", kCtCalleeSaved,
                                                     kCtEax, 0, kSndStreamNextBlockCases, 4};
const RoutineContract kMixVoicesContract = {kMixVoices, "mix_voices", kCtCalleeSaved, 0, 0, kMixVoicesCases,
                                            sizeof kMixVoicesCases / sizeof kMixVoicesCases[0]};
const RoutineContract kSndIsOnContract = {kSndIsOn, "snd_is_on", kCtAllButEax, kCtEax, 0, kSndIsOnCases, 2};
const RoutineContract kSndOnActivateContract = {kSndOnActivate, "snd_on_activate", kCtCalleeSaved, kCtEax, 0,
                                                kSndOnActivateCases, 2};
// An answers mask of 0 fits the null answers in the cases: there is no result register to compare,
// just kept registers and words.
const RoutineContract kSndQueueStepContract = {kSndQueueStep, "snd_queue_step", kCtCalleeSaved, 0, 0,
                                               kSndQueueStepCases, 1};
const RoutineContract kSndSeqTickContract = {kSndSeqTick, "snd_seq_tick", kCtCalleeSaved, 0, 0, kSndSeqTickCases, 3};
