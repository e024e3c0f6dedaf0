// The audio stream: the block list that one stream voice plays in place.
#include "game/sound/stream/snd_stream.h"

#include "game/lib/file/file_stream.h"
#include "game/sound/banks/snd_bank.h"
#include "game/sound/mixer/mixer.h"
#include "game/sound/output/snd_output.h"
#include "game/sound/sound_call.h"

namespace {

int32_t state() { return guest_rs32(kSndStreamStateWord); }
uint32_t link_of(uint32_t block) { return guest_r32(block); }
uint32_t length_of(uint32_t block) { return guest_r32(block + 4); }

bool is_block_address(uint32_t value) { return value >= kStreamBlockLowest && value <= kStreamBlockHighest; }

// Links a block at the tail of the list (only while a stream is open). The block's own link word
// is written before the tail's, so the mixer never follows a link into an unfinished block.
void append(uint32_t block) {
  if (state() == kSndStreamNone) return;
  if (link_of(block) != kStreamLinkEnd) guest_w32(block, kStreamLinkLast);
  if (guest_r32(kSndStreamHead) == 0) {
    guest_w32(kSndStreamHead, block);
  } else {
    guest_w32(guest_r32(kSndStreamTail), block);
  }
  guest_w32(kSndStreamTail, block);
}

// Frames of sample data in a block's contents of `bytes` bytes (none for a block shorter than
// its head).
uint32_t frames_in(uint32_t length, uint32_t head_bytes) {
  if (length < head_bytes) return 0;
  return as_word(sdiv_trunc(as_signed(length - head_bytes), as_signed(guest_r32(kSndStreamFrameBytes))));
}

void take_loop(GuestCpuState& c, uint32_t block, uint32_t self) {
  const uint32_t channel = guest_r32(kSndStreamChannel);
  snd_call_args(c, kStreamQueueSeek, self, {channel, guest_r32(block + 8)});
  snd_call_args(c, kStreamReleaseChunk, self, {channel, block});
}

void open_with(uint32_t channel, uint32_t volume) {
  guest_w32(kSndStreamChannel, channel);
  guest_w32(kSndStreamAdvanced, 0);
  guest_w32(kSndStreamStateWord, static_cast<uint32_t>(kSndStreamOpened));
  guest_w32(kSndStreamVoice, 0xFFFFFFFFu);
  guest_w32(kSndStreamVolume, volume);
  guest_w32(kSndStreamHead, 0);
  guest_w32(kSndStreamTail, 0);
}

}  // namespace

void snd_stream_open(GuestCpuState& c) {
  open_with(c.eax, 127);
  ret_eax(c, 0);
}

void snd_stream_open_volume(GuestCpuState& c) {
  open_with(c.eax, c.edx);
  ret_eax(c, 0);
}

void snd_stream_append_block(GuestCpuState& c) {
  const bool open = state() != kSndStreamNone;
  append(c.eax);
  ret_eax(c, open ? 0 : as_word(-1));
}

void snd_stream_take_header(GuestCpuState& c) {
  SndKeep keep(c);
  const uint32_t block = c.eax;
  const uint32_t h = block + 8;
  const uint32_t voice = static_cast<uint32_t>(static_cast<int32_t>(static_cast<int8_t>(guest_r8(h + kSampleStreamVoice))));
  const uint32_t frame_bytes = uint32_t{guest_r8(h + kSampleSize)} * guest_r8(h + kSampleChannels);
  // A header without its magic, naming no voice of the 16, with frames of no size or cut short
  // before its sample data is no stream: refused, and the stream closed until the next open.
  if (guest_r32(h) != kSampleMagic || voice >= kSndVoiceCount || frame_bytes == 0 ||
      length_of(block) < kStreamHeaderDataOffset) {
    guest_w32(kSndStreamStateWord, static_cast<uint32_t>(kSndStreamNone));
    ret_eax(c, as_word(-1));
    return;
  }
  const uint32_t r = snd_voice_at(voice);
  if (guest_r8(r + kVoiceActive) == 1) {
    const uint32_t id = snd_call(c, kSndIdOfVoice, kSndStreamTakeHeader, voice);
    snd_call(c, kSndStop, kSndStreamTakeHeader, id);
  }
  const uint32_t id = snd_call(c, kSndAssignId, kSndStreamTakeHeader, voice);
  guest_w32(kSndStreamSoundId, id);
  if (as_signed(id) == -1) {
    ret_eax(c, as_word(-1));
    return;
  }
  guest_w32(r + kVoiceEntry, 0);
  guest_w32(r + kVoiceLife, 0xFFFFFFFFu);
  guest_w32(r + kVoiceBaseCents, 0);
  guest_w8(r + kVoiceKind, kVoiceKindStream);
  guest_w8(r + kVoicePitch, 64);
  guest_w8(r + kVoiceRange, 0);
  guest_w8(r + kVoicePriority, 101);
  guest_w8(r + kVoiceActive, 1);
  guest_w8(r + kVoiceEffect, 255);
  guest_w32(r + kVoiceFadeStep, 0);
  guest_w8(r + kVoiceVolume, static_cast<uint8_t>(guest_r32(kSndStreamVolume)));
  guest_w8(r + kVoiceScale, guest_r8(h + kSampleVolume));
  guest_w8(r + kVoicePan, 64);
  guest_w32(h + kSampleData, block + kStreamHeaderDataOffset);
  guest_w32(kSndStreamVoice, voice);
  guest_w32(kSndStreamHeader, h);
  guest_w32(h + kSampleLoopStart, 0xFFFFFFFFu);
  guest_w32(kSndStreamFrameBytes, frame_bytes);
  guest_w32(h + kSampleLoopLength, 0);
  guest_w32(h + kSampleFrames, (length_of(block) - kStreamHeaderDataOffset) / frame_bytes);
  guest_w32(kSndStreamAdvanced, 0);
  guest_w32(kSndStreamRate, guest_r32(h + kSampleRate));
  guest_w32(kSndStreamFactor, guest_r8(h + kSampleCompression) == 2 ? 4 : 1);
  append(block);
  ret_eax(c, 0);
}

void snd_stream_feed_block(GuestCpuState& c) {
  SndKeep keep(c);
  const uint32_t block = c.eax;
  // The reader's markers (0 nothing ready, -1 a marker entry, -2 the end of the stream) are no
  // blocks: answered as refused, nothing read.
  if (!is_block_address(block)) {
    ret_eax(c, as_word(-1));
    return;
  }
  uint32_t answer = 0;
  switch (guest_r32(block)) {
    case kStreamBlockData:
      if (state() == kSndStreamNone) {
        answer = as_word(-1);
      } else {
        append(block);
      }
      break;
    case kStreamBlockEnd:
      guest_w32(block, kStreamLinkEnd);
      append(block);
      break;
    case kStreamBlockHeader:
      answer = snd_call(c, kSndStreamTakeHeader, kSndStreamFeedBlock, block);
      break;
    case kStreamBlockLoop:
      take_loop(c, block, kSndStreamFeedBlock);
      break;
    default:
      answer = as_word(-1);
      break;
  }
  ret_eax(c, answer);
}

void snd_stream_take_loop_block(GuestCpuState& c) {
  SndKeep keep(c);
  take_loop(c, c.eax, kSndStreamTakeLoopBlock);
  ret_eax(c, 0);
}

void snd_stream_take_end_block(GuestCpuState& c) {
  guest_w32(c.eax, kStreamLinkEnd);
  append(c.eax);
  ret_eax(c, 0);
}

void snd_stream_start(GuestCpuState& c) {
  SndKeep keep(c);
  if (snd_call(c, kSndIsOn, kSndStreamStart, 0) == 0 || guest_rs32(kSndStreamVoice) < 0) {
    ret_eax(c, as_word(-1));
    return;
  }
  if (state() == kSndStreamOpened) {
    guest_w32(kSndStreamAdvanced, 0);
    snd_call(c, kSndUpdateEffectiveVolume, kSndStreamStart, guest_r32(kSndStreamVoice));
    snd_call(c, kMixStartChannel, kSndStreamStart, guest_r32(kSndStreamHeader));
    guest_w32(kSndStreamStateWord, static_cast<uint32_t>(kSndStreamPlaying));
  }
  ret_eax(c, guest_r32(kSndStreamSoundId));
}

void snd_stream_next_block(GuestCpuState& c) {
  const uint32_t data_out = arg<0>(c);
  const uint32_t frames_out = arg<1>(c);
  const uint32_t head = guest_r32(kSndStreamHead);
  uint32_t frames = 0;
  if (head == 0) {
    // An emptied list has nothing to play: the channel ends.
    guest_w32(data_out, 0);
    guest_w32(frames_out, 0);
  } else if (head == guest_r32(kSndStreamTail)) {
    if (link_of(head) == kStreamLinkEnd) {
      snd_call_args(c, kStreamReleaseChunk, kSndStreamNextBlock, {guest_r32(kSndStreamChannel), head});
      guest_w32(data_out, 0);
      guest_w32(frames_out, 0);
      guest_w32(kSndStreamStateWord, static_cast<uint32_t>(kSndStreamEnded));
      // The end block went back to the reader with the rest: the list starts afresh rather than
      // keep pointing at it (a later flush or feed would write into reused ring space).
      guest_w32(kSndStreamHead, 0);
      guest_w32(kSndStreamTail, 0);
    } else {
      // The reader has not delivered the next block yet: the last one plays again.
      frames = frames_in(length_of(head), 8);
      guest_w32(data_out, head + 8);
      guest_w32(frames_out, frames);
    }
  } else {
    const uint32_t next = link_of(head);
    frames = frames_in(length_of(next), 8);
    guest_w32(data_out, next + 8);
    guest_w32(frames_out, frames);
    guest_w32(kSndStreamHead, next);
    guest_w32(kSndStreamAdvanced, guest_r32(kSndStreamAdvanced) + 1);
    guest_w32(head, kStreamLinkReleased);
  }
  c.ecx = frames_out;
  c.edx = data_out;
  ret_eax(c, frames);
}

void snd_stream_query(GuestCpuState& c) {
  const uint32_t mode = c.eax;
  if (state() == kSndStreamNone) {
    ret_eax(c, as_word(-1));
    return;
  }
  const uint32_t head = guest_r32(kSndStreamHead);
  if (head == 0) {
    ret_eax(c, 0);
    return;
  }
  uint32_t total = length_of(head);
  uint32_t b = link_of(head) == kStreamLinkLast ? head : link_of(head);
  while (b != kStreamLinkEnd && b != kStreamLinkReleased && link_of(b) != kStreamLinkLast) {
    total += length_of(b);
    b = link_of(b);
    guest_loop_tick();
  }
  const int32_t frame_bytes = guest_rs32(kSndStreamFrameBytes);
  const int32_t factor = guest_rs32(kSndStreamFactor);
  const int32_t frames = sdiv_trunc(as_signed(total), frame_bytes);
  uint32_t answer = as_word(-1);
  if (mode == 0) {
    answer = total;
  } else if (mode == 1) {
    answer = as_word(frames) * as_word(factor);
  } else if (mode == 2) {
    const int32_t shifted = as_signed(as_word(frames) << 12);
    answer = as_word(sdiv_trunc(shifted, guest_rs32(kSndStreamRate) >> 4)) * as_word(factor);
  }
  ret_eax(c, answer);
}

void snd_stream_state(GuestCpuState& c) {
  ret_eax(c, state() == kSndStreamNone ? as_word(-1) : guest_r32(kSndStreamAdvanced));
}

void snd_stream_active(GuestCpuState& c) { ret_eax(c, state() != kSndStreamNone ? 1 : 0); }

void snd_stream_flush(GuestCpuState& c) {
  const uint32_t head = guest_r32(kSndStreamHead);
  if (head != 0) {
    const uint32_t tail = guest_r32(kSndStreamTail);
    guest_w32(tail, kStreamLinkReleased);
    uint32_t b = head;
    // The walk stops at the tail, or where the mixer has already given a block back.
    while (b != tail && is_block_address(b)) {
      const uint32_t next = link_of(b);
      guest_w32(b, kStreamLinkReleased);
      b = next;
      guest_loop_tick();
    }
    // Every block now belongs to the reader again, which may reuse its space: the list starts
    // afresh rather than keep pointing at a released block.
    guest_w32(kSndStreamHead, 0);
    guest_w32(kSndStreamTail, 0);
  }
  ret(c);
}
