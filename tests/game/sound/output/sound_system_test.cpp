// The sound start-up and shut-down on the emulated DirectSound, the window activation hook, and
// the per-tick service's fades and time limits.
#include "tests/game/sound/output/output_fixture.h"

namespace {

class SoundSystemTest : public OutputTest {
 protected:
  // The window's WM_ACTIVATEAPP handler (eax display object, ebx the new state, one result word).
  void activate_app(uint32_t display, uint32_t active) {
    cpu.eax = display;
    cpu.ebx = active;
    push(cpu, kScratch + 0x2F00);
    call(cpu, kWndOnActivateApp, kReturn);
  }
  // A sound that plays long, on voice v, at volume 100.
  int32_t long_sound(uint32_t v) {
    SampleSpec spec;
    spec.data.assign(30000, 0x20);
    spec.loop_length = 30000;
    return sreg(kSndPlayOnVoice, put_sample(kFiles + 0x10000 * v, spec), v, 64, 100);
  }
};

TEST_F(SoundSystemTest, StartUpChoosesDirectSoundAndInstallsItsHooks) {
  struct Case {
    uint32_t request;
    uint32_t format;
    uint32_t conversion;
    uint32_t bits, channels;
  } cases[] = {{0xFFFFFFFF, 3, kMixOut16Stereo, 16, 2},
               {2, 2, kMixOut8Stereo, 8, 2},
               {0, 0, kMixOut8Mono, 8, 1},
               // 16-bit mono: the mixer writes 16-bit mono samples (no conversion) into an 8-bit mono output.
               {1, 1, kMixOutNone + 2, 8, 1}};
  for (const Case& k : cases) {
    SCOPED_TRACE(k.request);
    EXPECT_EQ(sreg(kSoundInit, k.request), 3) << "the device's capabilities";
    EXPECT_EQ(guest_r32(kSndOutputKind), 1u);
    EXPECT_EQ(guest_r32(kSndOutputFormat), k.format);
    EXPECT_EQ(guest_r32(kMixOutputRoutine), k.conversion);
    EXPECT_EQ(guest_r32(kMixOutputRate), 22050u);
    EXPECT_EQ(guest_r32(kSndOnFlag), 1u);
    EXPECT_EQ(guest_r32(kTickPriorityHook), kSndTickService);
    EXPECT_EQ(guest_r32(kWndActivationHook), kSndOnActivate);
    EXPECT_EQ(guest_r32(kDsPlaying), 1u);
    EXPECT_EQ(guest_r32(kDsLead), 480u);
    const EmuSoundBuffer b = primary();
    EXPECT_EQ(b.playing, 1u);
    EXPECT_EQ(b.bits, k.bits);
    EXPECT_EQ(b.channels, k.channels);
    EXPECT_EQ(b.frequency, 22050u);
    EXPECT_EQ(guest_r32(kDsLocked), b.data) << "the locked memory is the buffer's own";
    EXPECT_EQ(guest_r32(kDsBufferBytes), 65536u);
    EXPECT_EQ(guest_r32(kDsBufferFrames), 65536u / (k.bits / 8 * k.channels));
    EXPECT_EQ(window->calls.size() > 0, true);
    EXPECT_EQ(sreg(kSoundShutdown), 0);
    EXPECT_EQ(guest_r32(kSndOnFlag), 0u);
    EXPECT_EQ(guest_r32(kTickPriorityHook), 0u);
    EXPECT_EQ(guest_r32(kWndActivationHook), 0u);
  }
  ASSERT_EQ(on_exit->calls.size(), 1u) << "the exit routine is registered once for the run";
  EXPECT_EQ(on_exit->calls[0].stack[0], kSoundShutdown);
  EXPECT_EQ(sreg(kSoundShutdown), 0) << "a second shut-down finds nothing to stop";
}

TEST_F(SoundSystemTest, WithoutAUsableDeviceSoundStaysOff) {
  guest_w32(kSndOnFlag, 0);
  // An emulated driver: wave-out is tried, and there is no wave-out device.
  FakeRoutine& probe = fake_routine(kSndDsProbe);
  probe.eax = 0;
  EXPECT_EQ(sreg(kSoundInit, 0xFFFFFFFF), -1);
  EXPECT_EQ(guest_r32(kSndOnFlag), 0u);
  EXPECT_EQ(guest_r32(kTickPriorityHook), 0u);
  EXPECT_EQ(wave_devices->calls.size(), 1u);
  // DirectSound failing: its answer, and wave-out is not tried.
  probe.eax = 0xFFFFFFFF;
  EXPECT_EQ(sreg(kSoundInit, 0xFFFFFFFF), -1);
  EXPECT_EQ(wave_devices->calls.size(), 1u);
  // An output that cannot start: -1, the mixer set up, no hook, sound off.
  probe.eax = 3;
  fake_routine(kSndDsStart).eax = 0xFFFFFFFF;
  guest_w32(kMixOutputRate, 0);
  EXPECT_EQ(sreg(kSoundInit, 0xFFFFFFFF), -1);
  EXPECT_EQ(guest_r32(kMixOutputRate), 22050u);
  EXPECT_EQ(guest_r32(kSndOnFlag), 0u);
  EXPECT_EQ(guest_r32(kTickPriorityHook), 0u);
}

TEST_F(SoundSystemTest, TheProbeReadsTheDriversFlags) {
  struct Case {
    uint32_t flags;
    int32_t answer;
  } cases[] = {{0x0F5F, 3}, {0x0F7F, 0}, {0x06, 2}, {0x0A, 3}, {0x02, 0}, {0x0C, 0}};
  for (const Case& k : cases) {
    SCOPED_TRACE(k.flags);
    FakeObject ds = fake_object(0x5E0000, {{kDsMethodGetCaps, 1}, {kDsMethodRelease, 0}});
    ds.methods[kDsMethodGetCaps]->fn = [&](uint32_t args) {
      EXPECT_EQ(guest_r32(emu_arg(args, 1)), 96u) << "dwSize";
      guest_w32(emu_arg(args, 1) + 4, k.flags);
      return 0u;
    };
    FakeStub& create = fake_stub("DirectSoundCreate", 3);
    create.fn = [&](uint32_t args) {
      guest_w32(emu_arg(args, 1), ds.object);
      return 0u;
    };
    import_slot_bind(kImportDirectSoundCreate, create.address);
    EXPECT_EQ(sreg(kSndDsProbe), k.answer);
    EXPECT_EQ(ds.methods[kDsMethodRelease]->calls.size(), 1u) << "the probe's own object is released";
  }
  FakeStub& failing = fake_stub("DirectSoundCreate", 3);
  failing.fn = [](uint32_t) { return kDsErrNoDriver; };
  import_slot_bind(kImportDirectSoundCreate, failing.address);
  EXPECT_EQ(sreg(kSndDsProbe), -1);
}

TEST_F(SoundSystemTest, ActivationStopsAndRestartsTheOutputThroughTheWindowsHandler) {
  ASSERT_EQ(sreg(kSoundInit, 0xFFFFFFFF), 3);
  const uint32_t object = guest_r32(kDsObject);
  const uint32_t display = kScratch + 0x3000;  // a display object, not full screen
  std::memset(guest_ptr(display), 0, 0x500);
  // The window loses activation: the buffer stops; the emulation's Release keeps the object.
  activate_app(display, 0);
  EXPECT_EQ(guest_r32(kDsPlaying), 0u);
  EXPECT_EQ(primary().playing, 0u);
  EXPECT_EQ(guest_r32(kDsObjectMade), 1u);
  EXPECT_EQ(guest_r32(kSndOnFlag), 1u);
  // It comes back: the same object and primary buffer play again.
  activate_app(display, 1);
  EXPECT_EQ(guest_r32(kDsPlaying), 1u);
  EXPECT_EQ(primary().playing, 1u);
  EXPECT_EQ(guest_r32(kDsObject), object);
  EXPECT_EQ(dsound_buffers_in_use(), 1u) << "no second primary buffer";
  EXPECT_EQ(guest_r32(kSndOnFlag), 1u);
  // With no output kind the hook answers the state it was given.
  guest_w32(kSndOutputKind, 0);
  EXPECT_EQ(call_routine(kSndOnActivate, {7}), 7u);
}

TEST_F(SoundSystemTest, TheServiceRunsFadesAndTimeLimitsEveryTick) {
  mixer_init(kMixOut16 | kMixOutStereo);
  const int32_t up = long_sound(0);
  const int32_t down = long_sound(1);
  const int32_t limited = long_sound(2);
  const int32_t endless = long_sound(3);
  ASSERT_EQ(sreg(kSndFadeVolume, static_cast<uint32_t>(up), 3, 110), 0);       // 100 -> 110 in 3 ticks
  ASSERT_EQ(sreg(kSndFadeVolume, static_cast<uint32_t>(down), 2, static_cast<uint32_t>(-20)), 0);
  guest_w32(snd_voice_at(2) + kVoiceLife, 2);
  std::vector<uint32_t> up_volumes;
  for (int tick = 0; tick < 4; ++tick) {
    reg(kSndTickService);
    up_volumes.push_back(voice_byte(0, kVoiceVolume));
  }
  EXPECT_EQ(up_volumes, (std::vector<uint32_t>{103, 106, 109, 110})) << "three steps of 10/3 stop just short";
  EXPECT_EQ(voice_field(0, kVoiceFadeStep), 0u);
  EXPECT_EQ(sreg(kSndCheckPlaying, static_cast<uint32_t>(down)), -1) << "stopped once below 0";
  EXPECT_EQ(sreg(kSndCheckPlaying, static_cast<uint32_t>(limited)), -1) << "a countdown of 2: gone after 3 ticks";
  EXPECT_EQ(sreg(kSndCheckPlaying, static_cast<uint32_t>(endless)), 0);
  // The queue and the sequencer are stepped only when set up.
  // A queue that is not playing and a song that is loaded but stopped: their ticks do nothing.
  guest_w32(kSndQueuePlay, 0);
  FakeRoutine& queue = contract_fake(kSndQueueStepContract);
  FakeRoutine& seq = contract_fake(kSndSeqTickContract);
  reg(kSndTickService);
  EXPECT_TRUE(queue.calls.empty());
  EXPECT_TRUE(seq.calls.empty());
  guest_w32(kSndQueueSetUp, 1);
  guest_w32(kSeqState, 1);
  reg(kSndTickService);
  EXPECT_EQ(queue.calls.size(), 1u);
  EXPECT_EQ(seq.calls.size(), 1u);
}

}  // namespace
