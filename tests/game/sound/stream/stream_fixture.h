#pragma once
// Fixture for the audio stream: the audio library with the stream's own routines in place of the
// library fixture's fakes, a recording stand-in for the reader's release and marker calls, and
// blocks of a streamed-audio file placed where the reader's ring would hold them.
#include "game/lib/file/file_stream.h"
#include "game/sound/stream/snd_stream.h"
#include "tests/game/sound/sound_fixture.h"
#include "tests/kit/data/stream_audio_writer.h"
#include "tests/kit/contracts/file_stream_contracts.h"

class StreamTest : public SoundTest {
 protected:
  static constexpr uint32_t kChannel = 0x3A00000;  // the reader channel's handle
  static constexpr uint32_t kRing = 0x3800000;     // where the blocks are placed
  static constexpr uint32_t kOut = 0x3B00000;      // outputs of snd_stream_next_block

  void SetUp() override {
    SoundTest::SetUp();
    install_routines(snd_stream_routines, snd_stream_routine_count);
    release = &contract_fake(kStreamReleaseChunkContract, stream_release_chunk_answer);
    marker = &contract_fake(kStreamQueueSeekContract);
    next_block_at_ = kRing;
  }

  // Places a block in the ring area (16 bytes apart); answers its address.
  uint32_t put_block(const std::vector<uint8_t>& bytes) {
    const uint32_t at = next_block_at_;
    guest_write(at, bytes.data(), static_cast<uint32_t>(bytes.size()));
    next_block_at_ += (static_cast<uint32_t>(bytes.size()) + 31) & ~15u;
    return at;
  }

  int32_t feed(uint32_t block) { return sreg(kSndStreamFeedBlock, block); }
  void open(uint32_t volume = 127) {
    if (volume == 127) {
      reg(kSndStreamOpen, kChannel);
    } else {
      reg(kSndStreamOpenVolume, kChannel, volume);
    }
  }
  struct Next {
    uint32_t data, frames, result;
  };
  Next next_block() {
    const uint32_t r = call_routine(kSndStreamNextBlock, {kOut, kOut + 4});
    return {guest_r32(kOut), guest_r32(kOut + 4), r};
  }
  static int32_t stream_state() { return guest_rs32(kSndStreamStateWord); }
  static uint32_t head() { return guest_r32(kSndStreamHead); }
  static uint32_t tail() { return guest_r32(kSndStreamTail); }

  FakeRoutine* release = nullptr;
  FakeRoutine* marker = nullptr;

 private:
  uint32_t next_block_at_ = kRing;
};
