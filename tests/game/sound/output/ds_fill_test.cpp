// The per-tick refill of the locked primary buffer: the target 480 frames ahead of the play
// cursor in 16-frame granules, the wrap at the buffer's end, and the refill from the play cursor
// after a stall, with what lies beyond the target left as it was.
#include "tests/game/sound/output/output_fixture.h"

namespace {

class DsFillTest : public OutputTest {
 protected:
  static constexpr uint32_t kBuffer = kFiles + 0x100000;

  void SetUp() override {
    OutputTest::SetUp();
    buffer = fake_object(0x5E1000, {{kDsbMethodGetCurrentPosition, 2}});
    buffer.methods[kDsbMethodGetCurrentPosition]->fn = [this](uint32_t args) {
      guest_w32(emu_arg(args, 1), cursor_bytes);
      guest_w32(emu_arg(args, 2), cursor_bytes + 64);
      return cursor_answer;
    };
    // The mixer with no channel playing writes silence in the output format.
    mixer = &contract_fake(kMixVoicesContract, [this](GuestCpuState& c) {
      spans.push_back({(arg<0>(c) - kBuffer) / frame_bytes, arg<1>(c)});
      mix_voices_silent_answer(c);
    });
    guest_w32(kMixOutputRoutine, kMixOut16Stereo);
  }
  void playing(uint32_t bytes_per_frame, uint32_t last) {
    frame_bytes = bytes_per_frame;
    guest_w32(kMixOutputRoutine, frame_bytes == 4 ? kMixOut16Stereo : frame_bytes == 2 ? kMixOut8Stereo : kMixOut8Mono);
    guest_w32(kDsPlaying, 1);
    guest_w32(kDsPrimary, buffer.object);
    guest_w32(kDsFrameBytes, frame_bytes);
    guest_w32(kDsBufferBytes, 65536);
    guest_w32(kDsBufferFrames, 65536 / frame_bytes);
    guest_w32(kDsLead, 480);
    guest_w32(kDsLocked, kBuffer);
    guest_w32(kDsLastWritten, last);
    std::memset(guest_ptr(kBuffer), 0x77, 65536);  // what the buffer held a whole lap ago
  }
  uint8_t at_frame(uint32_t frame) const { return guest_r8(kBuffer + frame * frame_bytes); }

  struct Span {
    uint32_t first, frames;
    bool operator==(const Span&) const = default;
  };
  FakeObject buffer;
  FakeRoutine* mixer = nullptr;
  std::vector<Span> spans;
  uint32_t cursor_bytes = 0;
  uint32_t cursor_answer = 0;
  uint32_t frame_bytes = 4;
};

TEST_F(DsFillTest, MixesWhatTheDeviceHasPlayedUpToTheTarget) {
  struct Case {
    const char* name;
    uint32_t frame_bytes, last, cursor_bytes;
    std::vector<Span> spans;
    uint32_t new_last;
  } cases[] = {
      {"one tick's worth", 4, 480, 4 * 220, {{480, 208}}, 688},
      {"granules of 16", 4, 688, 4 * 221, {}, 688},
      {"the target wraps past the end", 4, 16370, 65472, {{16370, 14}, {0, 464}}, 464},
      {"8-bit mono: the 16-bit mask wraps", 1, 65504, 65500, {{65504, 32}, {0, 432}}, 432},
      {"8-bit stereo", 2, 100, 2 * 100, {{100, 476}}, 576},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.name);
    playing(k.frame_bytes, k.last);
    cursor_bytes = k.cursor_bytes;
    spans.clear();
    reg(kSndDsFill);
    EXPECT_EQ(spans, k.spans);
    EXPECT_EQ(guest_r32(kDsLastWritten), k.new_last);
  }
}

TEST_F(DsFillTest, AfterAStallTheRefillStartsAtThePlayCursorAndTheRestKeepsItsSound) {
  // The device played 2000 frames since the last tick: the last written frame lies behind it.
  playing(4, 1000);
  cursor_bytes = 4 * 3000;
  reg(kSndDsFill);
  const uint32_t target = (3000 + 480) & 0xFFF0;
  EXPECT_EQ(spans, (std::vector<Span>{{3000, target - 3000}}));
  EXPECT_EQ(guest_r32(kDsLastWritten), target);
  for (uint32_t f = 3000; f < target; ++f) ASSERT_EQ(at_frame(f), 0x00) << f;  // mixed: 16-bit silence
  // Nothing else is written: from the target round to the play cursor the buffer holds what it held.
  for (uint32_t f = target; f < 16384; ++f) ASSERT_EQ(at_frame(f), 0x77) << f;
  for (uint32_t f = 0; f < 3000; ++f) ASSERT_EQ(at_frame(f), 0x77) << f;
}

TEST_F(DsFillTest, NothingHappensWhenStoppedOrWhenThePositionIsNotKnown) {
  playing(4, 100);
  cursor_bytes = 4 * 300;
  cursor_answer = 0x88780096;
  reg(kSndDsFill);
  EXPECT_TRUE(spans.empty());
  EXPECT_EQ(guest_r32(kDsLastWritten), 100u);
  cursor_answer = 0;
  guest_w32(kDsPlaying, 0);
  reg(kSndDsFill);
  EXPECT_TRUE(spans.empty());
  EXPECT_TRUE(buffer.methods[kDsbMethodGetCurrentPosition]->calls.size() == 1);
}

TEST_F(DsFillTest, StopAnswersTheBuffersAndTheObjectsFailures) {
  FakeObject primary = fake_object(0x5E2000, {{kDsbMethodUnlock, 4}, {kDsbMethodStop, 0}});
  FakeObject ds = fake_object(0x5E3000, {{kDsMethodRelease, 0}});
  guest_w32(kDsPrimary, primary.object);
  guest_w32(kDsObject, ds.object);
  guest_w32(kDsPlaying, 1);
  guest_w32(kDsObjectMade, 1);
  guest_w32(kDsPrimaryMade, 1);
  primary.methods[kDsbMethodStop]->fn = [](uint32_t) { return 0x80004005u; };
  EXPECT_EQ(sreg(kSndDsStop), -1);
  EXPECT_EQ(guest_r32(kDsPlaying), 1u);
  primary.methods[kDsbMethodStop]->fn = [](uint32_t) { return 0u; };
  ds.methods[kDsMethodRelease]->fn = [](uint32_t) { return 1u; };
  EXPECT_EQ(sreg(kSndDsStop), -1) << "the object remains";
  EXPECT_EQ(guest_r32(kDsPlaying), 0u);
  EXPECT_EQ(guest_r32(kDsObjectMade), 1u);
  ds.methods[kDsMethodRelease]->fn = [](uint32_t) { return 0u; };
  EXPECT_EQ(sreg(kSndDsStop), 0);
  EXPECT_EQ(guest_r32(kDsObjectMade), 0u);
  EXPECT_EQ(guest_r32(kDsPrimaryMade), 0u);
  EXPECT_EQ(sreg(kSndDsStop), 0);
}

}  // namespace
