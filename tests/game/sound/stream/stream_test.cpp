// The audio stream's block list: headers taken or refused, the list the mixer walks, the amount
// queued, the loop and end blocks, the flush, and a stream played through the real mixer.
#include "tests/game/sound/stream/stream_fixture.h"

namespace {

// Feeds hand-built header, data, loop and end blocks to the stream and follows them through the
// guest words that link them. A block's first word starts as its kind and becomes its link: the
// next block's address, the last or end mark, or the released mark. A stream has to be open before
// it takes a block; feeding appends at the tail, while the mixer, or next_block in its place,
// moves on from the head. mono8 gives the sample description for a header block: one-byte frames
// at volume 127 for the given stream voice.
SampleSpec mono8(int8_t voice, std::vector<uint8_t> data = {}) {
  SampleSpec s;
  s.stream_voice = voice;
  s.volume = 127;
  s.data = std::move(data);
  return s;
}

std::vector<uint8_t> bytes_of(uint32_t n, uint8_t first = 1) {
  std::vector<uint8_t> v(n);
  for (uint32_t i = 0; i < n; ++i) v[i] = static_cast<uint8_t>(first + i);
  return v;
}

}  // namespace

TEST_F(StreamTest, RefusedHeadersCloseTheStreamAndLaterDataIsRefused) {
  struct Case {
    const char* name;
    int8_t voice;
    uint8_t size;
    bool bad_magic;
    bool cut_short;
  };
  const Case cases[] = {
      {"voice 200 (signed -56)", static_cast<int8_t>(200), 1, false, false},
      {"voice 16", 16, 1, false, false},
      {"wrong magic", 2, 1, true, false},
      {"frames of no size", 2, 0, false, false},
      {"header block shorter than its header", 2, 1, false, true},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.name);
    SampleSpec s = mono8(k.voice, {1, 2, 3, 4});
    s.size = k.size;
    std::vector<uint8_t> h = stream_header_block(s);
    // A block opens with 8 bytes, the kind word and then its size, so byte 8 is the first of the
    // sample header's tag.
    if (k.bad_magic) h[8] = 'X';
    // 39 is one less than the 40 bytes that the block's own 8 and the 32-byte sample header take.
    // The block is 44 bytes long, so changing the low byte of the size is enough.
    if (k.cut_short) h[4] = 39;
    open();
    const uint32_t hb = put_block(h);
    EXPECT_EQ(feed(hb), -1);
    EXPECT_EQ(stream_state(), kSndStreamNone);
    EXPECT_EQ(voice_byte(2, kVoiceActive), 0);
    const uint32_t db = put_block(stream_data_block({9, 9}));
    EXPECT_EQ(feed(db), -1);
    EXPECT_EQ(guest_r32(db), kStreamBlockData) << "a refused block stays the caller's";
    EXPECT_EQ(head(), 0u);
    EXPECT_EQ(sreg(kSndStreamState), -1);
    EXPECT_EQ(sreg(kSndStreamQuery, 0), -1);
    EXPECT_EQ(sreg(kSndStreamActive), 0);
    EXPECT_EQ(sreg(kSndStreamStart), -1);
  }
}

TEST_F(StreamTest, ReaderMarkersAndUnknownBlocksAreRefusedUntouched) {
  open();
  const uint32_t hb = put_block(stream_header_block(mono8(2, {1, 2})));
  ASSERT_EQ(feed(hb), 0);
  // Each value goes in where a block address belongs, and the list must stay as the header block
  // left it.
  for (uint32_t marker_value : {0u, 0xFFFFFFFFu, 0xFFFFFFFEu, 0xFFFFu, 0xFFFFFFDu}) {
    EXPECT_EQ(feed(marker_value), -1) << std::hex << marker_value;
  }
  std::vector<uint8_t> odd = stream_data_block({5, 6});
  // Byte 3 is part of the word that tells the block kinds apart, so this block no longer has a
  // known kind.
  odd[3] = 'x';
  const uint32_t ob = put_block(odd);
  EXPECT_EQ(feed(ob), -1);
  EXPECT_EQ(guest_r8(ob + 3), 'x');
  EXPECT_EQ(head(), hb);
  EXPECT_EQ(tail(), hb);
  EXPECT_EQ(guest_r32(hb), kStreamLinkLast);
}

TEST_F(StreamTest, TheHeaderSetsUpTheStreamVoiceAndStopsWhatItPlayed) {
  // Voice 3 plays a sound on its channel; the audio library's own stop ends it.
  mixer_init(kMixOut16 | kMixOutStereo);
  const int32_t old_id = sreg(kSndAssignId, 3);
  ASSERT_GE(old_id, 0);
  // No sound is really started: the two flags set by hand make voice 3 look busy, so the stop has
  // something to end.
  guest_w8(snd_voice_at(3) + kVoiceActive, 1);
  guest_w8(channel(3) + kChanPlaying, 1);
  SampleSpec s = mono8(3, bytes_of(100));
  s.size = 2;
  s.channels = 2;
  s.compression = 2;
  s.rate = 11025;
  s.volume = 100;
  // The 90 given here becomes the voice's volume, while the 100 in the sample header becomes its
  // scale; different numbers show that the two are not swapped.
  open(90);
  const uint32_t hb = put_block(stream_header_block(s));
  ASSERT_EQ(feed(hb), 0);
  EXPECT_EQ(guest_r8(channel(3) + kChanPlaying), 0) << "the sound voice 3 played is stopped";
  const uint32_t h = hb + 8;
  const uint32_t id = guest_r32(kSndStreamSoundId);
  EXPECT_EQ(id_voice(id), 3);
  uint32_t ids_of_voice = 0;
  // Going through the whole id table catches an old id still pointing at voice 3, which a look at
  // the new id alone would miss.
  for (uint32_t n = 0; n < kSndIdCount; ++n) ids_of_voice += id_voice(n) == 3 ? 1 : 0;
  EXPECT_EQ(ids_of_voice, 1u) << "the old sound's id is given back before the stream's is taken";
  EXPECT_EQ(voice_field(3, kVoiceEntry), 0u);
  EXPECT_EQ(voice_field(3, kVoiceLife), 0xFFFFFFFFu);
  EXPECT_EQ(voice_field(3, kVoiceBaseCents), 0u);
  EXPECT_EQ(voice_byte(3, kVoiceKind), kVoiceKindStream);
  EXPECT_EQ(voice_byte(3, kVoicePitch), 64);
  EXPECT_EQ(voice_byte(3, kVoiceRange), 0);
  EXPECT_EQ(voice_byte(3, kVoicePriority), 101);
  EXPECT_EQ(voice_byte(3, kVoiceActive), 1);
  EXPECT_EQ(voice_byte(3, kVoiceEffect), 255);
  EXPECT_EQ(voice_field(3, kVoiceFadeStep), 0u);
  EXPECT_EQ(voice_byte(3, kVoiceVolume), 90);
  EXPECT_EQ(voice_byte(3, kVoiceScale), 100);
  EXPECT_EQ(voice_byte(3, kVoicePan), 64);
  EXPECT_EQ(guest_r32(h + kSampleData), hb + 40);
  // Two bytes times two channels make 4 bytes a frame, so 100 bytes are 25 stored frames.
  // Compression 2 does not change this count; it is kept apart as the factor of 4.
  EXPECT_EQ(guest_r32(h + kSampleFrames), 100u / 4);
  EXPECT_EQ(guest_r32(h + kSampleLoopStart), 0xFFFFFFFFu);
  EXPECT_EQ(guest_r32(h + kSampleLoopLength), 0u);
  EXPECT_EQ(guest_r32(kSndStreamVoice), 3u);
  EXPECT_EQ(guest_r32(kSndStreamHeader), h);
  EXPECT_EQ(guest_r32(kSndStreamFrameBytes), 4u);
  EXPECT_EQ(guest_r32(kSndStreamRate), 11025u);
  EXPECT_EQ(guest_r32(kSndStreamFactor), 4u);
  EXPECT_EQ(guest_r32(kSndStreamAdvanced), 0u);
  EXPECT_EQ(stream_state(), kSndStreamOpened);
  EXPECT_EQ(head(), hb);
  EXPECT_EQ(guest_r32(hb), kStreamLinkLast);
}

TEST_F(StreamTest, TheQueryCountsTheHeadAndEveryBlockWithASuccessor) {
  struct Case {
    uint8_t compression;
    uint32_t frames, seconds;
  };
  // 44100 bytes at 22050 frames a second of 2 bytes: the rate is divided by 16 before the
  // division, so a second comes out as 0x10005.
  for (const Case& k : {Case{0, 22050, 65541}, Case{2, 88200, 4 * 65541}}) {
    SCOPED_TRACE(k.compression);
    // Queries count whole blocks, heads included: 40 bytes before the data make this one 22050
    // bytes long, and 8 bytes before the data make the next two 22050 and 1000.
    SampleSpec s = mono8(1, std::vector<uint8_t>(22050 - 40, 0));
    s.size = 2;
    s.compression = k.compression;
    open();
    const uint32_t hb = put_block(stream_header_block(s));
    const uint32_t d1 = put_block(stream_data_block(std::vector<uint8_t>(22050 - 8, 0)));
    const uint32_t d2 = put_block(stream_data_block(std::vector<uint8_t>(1000 - 8, 0)));
    EXPECT_EQ(sreg(kSndStreamQuery, 0), 0) << "nothing in the list yet";
    ASSERT_EQ(feed(hb), 0);
    EXPECT_EQ(sreg(kSndStreamQuery, 0), 22050) << "the head is counted alone";
    ASSERT_EQ(feed(d1), 0);
    ASSERT_EQ(feed(d2), 0);
    EXPECT_EQ(sreg(kSndStreamQuery, 0), 44100) << "the last data block of an open list is left out";
    // 44100 bytes at 2 bytes a frame are 22050 frames, and with compression 2 each stored frame
    // counts as four, giving 88200.
    EXPECT_EQ(reg(kSndStreamQuery, 1), k.frames);
    // 44100 / 16 is cut down to 2756, and 44100 * 4096 / 2756 gives 65541. The compressed case is
    // exactly four times that, so the factor comes in after the division; applied before it, the
    // answer would be 262167.
    EXPECT_EQ(reg(kSndStreamQuery, 2), k.seconds);
    EXPECT_EQ(sreg(kSndStreamQuery, 3), -1);
    const uint32_t e = put_block(stream_end_block());
    ASSERT_EQ(feed(e), 0);
    // The end block gives the 1000-byte block a successor and adds its own 8 bytes, so the sum
    // rises from 44100 to 45108.
    EXPECT_EQ(sreg(kSndStreamQuery, 0), 44100 + 1000 + 8);
  }
}

TEST_F(StreamTest, TheMixerWalksTheListReplaysTheLastBlockAndEndsAtTheEndBlock) {
  open();
  const uint32_t hb = put_block(stream_header_block(mono8(2, bytes_of(8))));
  const uint32_t d1 = put_block(stream_data_block(bytes_of(10)));
  const uint32_t d2 = put_block(stream_data_block(bytes_of(6)));
  for (uint32_t b : {hb, d1, d2}) ASSERT_EQ(feed(b), 0);
  EXPECT_EQ(guest_r32(hb), d1);
  EXPECT_EQ(guest_r32(d1), d2);
  // The header block's own data is what the voice starts on, so the first request moves past it
  // and answers the first data block.
  Next n = next_block();
  EXPECT_EQ(n.data, d1 + 8);
  EXPECT_EQ(n.frames, 10u);
  EXPECT_EQ(n.result, 10u);
  EXPECT_EQ(guest_r32(hb), kStreamLinkReleased);
  EXPECT_EQ(head(), d1);
  n = next_block();
  EXPECT_EQ(n.data, d2 + 8);
  EXPECT_EQ(n.frames, 6u);
  // This answer counts the blocks moved on to since the header block; the replay below leaves it
  // at 2.
  EXPECT_EQ(sreg(kSndStreamState), 2);
  // Nothing more delivered yet: the last block plays again and stays in the list.
  n = next_block();
  EXPECT_EQ(n.data, d2 + 8);
  EXPECT_EQ(n.frames, 6u);
  EXPECT_EQ(guest_r32(d2), kStreamLinkLast);
  EXPECT_EQ(sreg(kSndStreamState), 2);
  const uint32_t e = put_block(stream_end_block());
  ASSERT_EQ(feed(e), 0);
  EXPECT_EQ(guest_r32(e), kStreamLinkEnd);
  n = next_block();
  EXPECT_EQ(n.data, e + 8);
  EXPECT_EQ(n.frames, 0u) << "an end block without contents gives no frames";
  EXPECT_EQ(guest_r32(d2), kStreamLinkReleased);
  // Header and data blocks go back through the mark in their first word alone. The reader's
  // release routine is called for the end block, and not until the request after the one that
  // answered it.
  EXPECT_TRUE(release->calls.empty());
  n = next_block();
  EXPECT_EQ(n.data, 0u);
  EXPECT_EQ(n.frames, 0u);
  EXPECT_EQ(stream_state(), kSndStreamEnded);
  ASSERT_EQ(release->calls.size(), 1u);
  EXPECT_EQ(release->calls[0].stack[0], kChannel);
  EXPECT_EQ(release->calls[0].stack[1], e);
  EXPECT_EQ(guest_r32(e), kStreamLinkReleased);
  EXPECT_EQ(sreg(kSndStreamState), 3) << "the clock keeps its last count";
  EXPECT_EQ(sreg(kSndStreamActive), 1);
  // The released end block is the reader's again: stopping the voice later touches nothing.
  EXPECT_EQ(head(), 0u);
  EXPECT_EQ(tail(), 0u);
  // Stands for the reader putting new data in the released space. A flush or request that still
  // held the block's address would write its mark over this value.
  guest_w32(e, 0x11223344);
  call_routine(kSndStreamFlush);
  EXPECT_EQ(guest_r32(e), 0x11223344u);
  EXPECT_EQ(next_block().data, 0u);
  EXPECT_EQ(guest_r32(e), 0x11223344u);
}

// The feed itself hands the value to the reader's channel and releases the block, so the mixer
// does not meet a loop block when it walks the list.
TEST_F(StreamTest, ALoopBlockQueuesItsValueOnTheChannelAndGoesBackAtOnce) {
  open();
  const uint32_t hb = put_block(stream_header_block(mono8(2, {1})));
  ASSERT_EQ(feed(hb), 0);
  const uint32_t lb = put_block(stream_loop_block(0x12345));
  EXPECT_EQ(feed(lb), 0);
  ASSERT_EQ(marker->calls.size(), 1u);
  EXPECT_EQ(marker->calls[0].stack[0], kChannel);
  EXPECT_EQ(marker->calls[0].stack[1], 0x12345u);
  ASSERT_EQ(release->calls.size(), 1u);
  EXPECT_EQ(release->calls[0].stack[1], lb);
  EXPECT_EQ(guest_r32(lb), kStreamLinkReleased);
  EXPECT_EQ(tail(), hb) << "a loop block never enters the list";
  EXPECT_EQ(guest_r32(hb), kStreamLinkLast);
  // The entry that only takes loop blocks does the same.
  const uint32_t lb2 = put_block(stream_loop_block(7));
  EXPECT_EQ(sreg(kSndStreamTakeLoopBlock, lb2), 0);
  EXPECT_EQ(marker->calls.back().stack[1], 7u);
  EXPECT_EQ(guest_r32(lb2), kStreamLinkReleased);
}

TEST_F(StreamTest, StartNeedsTheHeaderAndStartsTheVoiceOnce) {
  mixer_init(kMixOut16 | kMixOutStereo);
  open();
  EXPECT_EQ(sreg(kSndStreamStart), -1) << "no header yet";
  const uint32_t hb = put_block(stream_header_block(mono8(5, {1, 2})));
  ASSERT_EQ(feed(hb), 0);
  // The header is in place by now, so this refusal can be put down to the sound flag.
  guest_w32(kSndOnFlag, 0);
  EXPECT_EQ(sreg(kSndStreamStart), -1) << "sound off";
  guest_w32(kSndOnFlag, 1);
  const uint32_t id = reg(kSndStreamStart);
  EXPECT_EQ(id, guest_r32(kSndStreamSoundId));
  EXPECT_EQ(id_voice(id), 5);
  EXPECT_EQ(stream_state(), kSndStreamPlaying);
  // The mixer's channel of voice 5 plays the header block's data.
  EXPECT_EQ(guest_r8(channel(5) + kChanPlaying), 1);
  EXPECT_EQ(chan(5, kChanPos), hb + kStreamHeaderDataOffset);
  // A second start only answers the id: the channel (marked idle here) is not started again.
  guest_w8(channel(5) + kChanPlaying, 0);
  EXPECT_EQ(reg(kSndStreamStart), id);
  EXPECT_EQ(guest_r8(channel(5) + kChanPlaying), 0);
}

TEST_F(StreamTest, FlushGivesEveryBlockBackAndANewBlockStartsAFreshList) {
  struct Case {
    const char* name;
    uint32_t data_blocks;
  };
  for (const Case& k : {Case{"only the header", 0}, Case{"header and three data blocks", 3}}) {
    SCOPED_TRACE(k.name);
    open();
    std::vector<uint32_t> blocks{put_block(stream_header_block(mono8(2, {1, 2, 3})))};
    for (uint32_t i = 0; i < k.data_blocks; ++i) blocks.push_back(put_block(stream_data_block(bytes_of(4))));
    for (uint32_t b : blocks) ASSERT_EQ(feed(b), 0);
    call_routine(kSndStreamFlush);
    for (uint32_t b : blocks) EXPECT_EQ(guest_r32(b), kStreamLinkReleased) << std::hex << b;
    EXPECT_EQ(head(), 0u);
    EXPECT_EQ(tail(), 0u);
    EXPECT_EQ(stream_state(), kSndStreamOpened) << "the flush keeps the state";
    // The reader reuses the released space; the next block must not write into it.
    for (uint32_t b : blocks) {
      for (uint32_t i = 0; i < 8; ++i) guest_w8(b + i, 0xCC);
    }
    // The flush left the stream open, so a data block is taken without a new header block and
    // becomes both head and tail.
    const uint32_t d = put_block(stream_data_block(bytes_of(4)));
    ASSERT_EQ(feed(d), 0);
    for (uint32_t b : blocks) EXPECT_EQ(guest_r32(b), 0xCCCCCCCCu) << std::hex << b;
    EXPECT_EQ(head(), d);
    EXPECT_EQ(tail(), d);
    EXPECT_EQ(guest_r32(d), kStreamLinkLast);
  }
}

TEST_F(StreamTest, AStreamPlaysItsBlocksInOrderThroughTheMixerAndEnds) {
  mixer_init(kMixOut16 | kMixOutStereo);
  open();
  const std::vector<uint8_t> first{1, 2, 3}, second{10, 11, 12, 13}, third{20, 21, 22, 23, 24};
  const std::vector<uint32_t> blocks{put_block(stream_header_block(mono8(2, first))),
                                     put_block(stream_data_block(second)), put_block(stream_data_block(third)),
                                     put_block(stream_end_block())};
  for (uint32_t b : blocks) ASSERT_EQ(feed(b), 0);
  const uint32_t id = reg(kSndStreamStart);
  // A refusal of -1 is a huge number when read as unsigned, so this one comparison catches it too.
  ASSERT_LT(id, kSndIdCount);
  // The three blocks give 2 + 3 + 4 = 9 heard frames, so 20 frames leave 11 of silence and carry
  // the mixer past the end block within one call.
  const std::vector<int16_t> out = mix_block16(20);
  std::vector<int32_t> want;
  // The mixer's stream channel ends a block one frame before its frame count (its end field is
  // the position of the last frame), so each block plays all but its last frame.
  for (const auto* piece : {&first, &second, &third}) {
    // An 8-bit sample s at volume 127 comes out as (s * 256 * 127) >> 7, which is 254 * s. The
    // first block's 1 and 2 give 254 and 508, and its 3 is the last frame that is not heard.
    for (size_t i = 0; i + 1 < piece->size(); ++i) want.push_back(2 * 127 * (*piece)[i]);
  }
  want.resize(20, 0);
  for (int i = 0; i < 20; ++i) {
    EXPECT_EQ(out[2 * i], want[i]) << i;
    EXPECT_EQ(out[2 * i + 1], want[i]) << i;
  }
  EXPECT_EQ(stream_state(), kSndStreamEnded);
  // The count covers the two data blocks and the end block; the header block, where play began, is
  // not in it.
  EXPECT_EQ(sreg(kSndStreamState), 3);
  for (uint32_t b : blocks) EXPECT_EQ(guest_r32(b), kStreamLinkReleased) << std::hex << b;
  EXPECT_EQ(voice_byte(2, kVoiceActive), 0);
}

TEST_F(StreamTest, TheAppendAndEndEntriesDoWhatTheFeedDoes) {
  // Sets the state word by hand, so that the append below meets a stream that is not open.
  guest_w32(kSndStreamStateWord, 0);
  const uint32_t early = put_block(stream_data_block({1, 2}));
  EXPECT_EQ(sreg(kSndStreamAppendBlock, early), -1) << "no stream";
  EXPECT_EQ(guest_r32(early), kStreamBlockData);
  open();
  const uint32_t d = put_block(stream_data_block({1, 2}));
  // Once the stream is open, an append needs no header block before it: the data block becomes the
  // head, and the end block is then linked behind it.
  EXPECT_EQ(sreg(kSndStreamAppendBlock, d), 0);
  const uint32_t e = put_block(stream_end_block());
  EXPECT_EQ(sreg(kSndStreamTakeEndBlock, e), 0);
  EXPECT_EQ(head(), d);
  EXPECT_EQ(guest_r32(d), e);
  EXPECT_EQ(guest_r32(e), kStreamLinkEnd) << "an end block keeps its mark when appended";
  EXPECT_EQ(tail(), e);
}
