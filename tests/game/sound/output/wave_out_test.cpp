// The wave-out output on scripted imports: the probe, five blocks of 1024 frames allocated,
// mixed, prepared and queued, requeued from the completion callback, and freed once at the stop.
#include "tests/game/sound/output/output_fixture.h"

namespace {

// Replaces the wave-out and global-memory imports with stubs that answer 0, so the real start,
// stop, probe and completion routines run without a device. A test changes one answer by assigning
// a new `fn` to the stub, and reads the recorded calls afterwards.
class WaveOutTest : public OutputTest {
 protected:
  void SetUp() override {
    OutputTest::SetUp();
    auto bind = [this](const char* name, int32_t args, uint32_t slot) -> FakeStub& {
      FakeStub& s = fake_stub(name, args, 6);
      s.fn = [](uint32_t) { return 0u; };
      import_slot_bind(slot, s.address);
      return s;
    };
    caps = &bind("waveOutGetDevCapsA", 3, kImportWaveOutGetDevCaps);
    open = &bind("waveOutOpen", 6, kImportWaveOutOpen);
    prepare = &bind("waveOutPrepareHeader", 3, kImportWaveOutPrepareHeader);
    write = &bind("waveOutWrite", 3, kImportWaveOutWrite);
    reset = &bind("waveOutReset", 1, kImportWaveOutReset);
    close = &bind("waveOutClose", 1, kImportWaveOutClose);
    alloc = &bind("GlobalAlloc", 2, kImportGlobalAlloc);
    lock = &bind("GlobalLock", 1, kImportGlobalLock);
    unlock = &bind("GlobalUnlock", 1, kImportGlobalUnlock);
    free = &bind("GlobalFree", 1, kImportGlobalFree);
    // Hands out separate 4096-byte pages by rounding each size up: 0x20 bytes move `next_block` on
    // by 0x1000, and so do exactly 4096 bytes.
    alloc->fn = [this](uint32_t args) {
      const uint32_t a = next_block;
      next_block += (emu_arg(args, 1) + 0xFFF) & ~0xFFFu;
      return a;
    };
    // The handle is the address itself, so whatever alloc returned is also the locked pointer.
    lock->fn = [](uint32_t args) { return emu_arg(args, 0); };
    // Stores 0x9000 as the device handle, the same value the tests later pass to the completion
    // callback.
    open->fn = [this](uint32_t args) {
      open_flags = emu_arg(args, 5);
      guest_w32(emu_arg(args, 0), 0x9000);
      return 0u;
    };
    // The mixer with no channel playing writes 16-bit stereo silence.
    guest_w32(kMixOutputRoutine, kMixOut16Stereo);
    mixer = &contract_fake(kMixVoicesContract, mix_voices_silent_answer);
  }
  FakeStub *caps, *open, *prepare, *write, *reset, *close, *alloc, *lock, *unlock, *free;
  FakeRoutine* mixer = nullptr;
  uint32_t next_block = kFiles + 0x200000;
  uint32_t open_flags = 0;
};

TEST_F(WaveOutTest, TheProbeReadsTheFormatBits) {
  EXPECT_EQ(sreg(kSndWaveProbe), 0) << "no device";
  wave_devices->fn = [](uint32_t) { return 1u; };
  struct Case {
    uint32_t formats;
    // 0x20 is 22.05 kHz 8-bit stereo and 0x80 is 16-bit stereo. With both set (0xA0) the 16-bit
    // answer wins, while the 11.025 kHz bits in 0x0F give 0.
    int32_t answer;
  } cases[] = {{0x20, 2}, {0x80, 3}, {0xA0, 3}, {0x0F, 0}};
  for (const Case& k : cases) {
    // Captures `k` by reference, so the stub is valid only within this pass and is replaced before
    // the next probe.
    caps->fn = [&](uint32_t args) {
      EXPECT_EQ(emu_arg(args, 0), 0xFFFFFFFFu);
      EXPECT_EQ(emu_arg(args, 2), 52u);
      guest_w32(emu_arg(args, 1) + 40, k.formats);
      return 0u;
    };
    EXPECT_EQ(sreg(kSndWaveProbe), k.answer) << k.formats;
  }
  // A failed query answers -1, unlike the 0 for no device or no usable format.
  caps->fn = [](uint32_t) { return 2u; };
  EXPECT_EQ(sreg(kSndWaveProbe), -1);
}

TEST_F(WaveOutTest, FiveBlocksAreQueuedRequeuedAndFreedOnce) {
  EXPECT_EQ(sreg(kSndWaveStart, 3), 0);
  ASSERT_EQ(open->calls.size(), 1u);
  EXPECT_EQ(open->calls[0][3], kSndWaveDone);
  // CALLBACK_FUNCTION (0x30000) with WAVE_ALLOWSYNC (2).
  EXPECT_EQ(open_flags, 0x30002u);
  const uint32_t format = open->calls[0][2];
  EXPECT_EQ(guest_r16(format + 2), 2);
  EXPECT_EQ(guest_r16(format + 14), 16);
  EXPECT_EQ(guest_r16(format + 12), 4);
  ASSERT_EQ(mixer->calls.size(), 5u);
  ASSERT_EQ(write->calls.size(), 5u);
  for (uint32_t i = 0; i < 5; ++i) {
    const uint32_t header = guest_r32(kWaveHeaders + 4 * i);
    EXPECT_EQ(write->calls[i][1], header);
    // 1024 frames of 4 bytes each.
    EXPECT_EQ(guest_r32(header + 4), 4096u);
    EXPECT_EQ(guest_r32(header + 12), i);
    // The mixer writes straight into the header's data pointer, with no copy in between.
    EXPECT_EQ(mixer->calls[i].stack[0], guest_r32(header));
    EXPECT_EQ(mixer->calls[i].stack[1], 1024u);
    EXPECT_EQ(guest_r32(kWaveBlockFlags + 4 * i), 0x01010101u);
  }
  EXPECT_EQ(sreg(kSndWaveStart, 3), 0) << "already queued";
  EXPECT_EQ(write->calls.size(), 5u);
  // A finished block is mixed again and requeued.
  const uint32_t header = guest_r32(kWaveHeaders + 8);
  call_routine(kSndWaveDone, {0x9000, kWomDone, 0, header, 0});
  EXPECT_EQ(mixer->calls.size(), 6u);
  ASSERT_EQ(write->calls.size(), 6u);
  EXPECT_EQ(write->calls[5][1], header);
  call_routine(kSndWaveDone, {0x9000, 0x3BC, 0, header, 0});
  EXPECT_EQ(write->calls.size(), 6u) << "another message";
  EXPECT_EQ(sreg(kSndWaveStop), 0);
  EXPECT_EQ(reset->calls.size(), 1u);
  EXPECT_EQ(close->calls.size(), 1u);
  // Two allocations for each of the five blocks.
  EXPECT_EQ(free->calls.size(), 10u);
  EXPECT_EQ(unlock->calls.size(), 10u);
  // The stubbed free leaves memory intact, so the old header can still be passed in.
  call_routine(kSndWaveDone, {0x9000, kWomDone, 0, header, 0});
  EXPECT_EQ(write->calls.size(), 6u) << "no requeue after the stop";
  EXPECT_EQ(sreg(kSndWaveStop), 0);
  EXPECT_EQ(free->calls.size(), 10u) << "nothing is freed twice";
}

TEST_F(WaveOutTest, AFailingCallAnswersMinusOne) {
  alloc->fn = [](uint32_t) { return 0u; };
  EXPECT_EQ(sreg(kSndWaveStart, 2), -1);
  // The device is opened before memory is allocated, and the open flag stays set when allocation
  // fails, hence the reset below.
  EXPECT_EQ(guest_r32(kWaveOpen), 1u);
  EXPECT_EQ(guest_r32(kWaveQueued), 0u);
  open->fn = [](uint32_t) { return 2u; };
  guest_w32(kWaveOpen, 0);
  EXPECT_EQ(sreg(kSndWaveStart, 2), -1);
}

}  // namespace
