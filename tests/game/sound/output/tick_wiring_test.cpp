// The sound start-up's hook on the game library's real tick service: once sound_init has run,
// the tick worker (a guest thread woken by the emulated multimedia timer, on the driven clock)
// runs the per-tick sound service first at every tick, inside the tick mutex.
#include <cmath>

#include "game/lib/sys/sys_wnd.h"
#include "game/sound/mixer/mixer.h"
#include "game/sound/output/snd_output.h"
#include "game/sound/stream/snd_queue.h"
#include "host/runtime/routine_components.h"
#include "tests/game/lib/sys/tick/tick_fixture.h"
#include "tests/kit/data/sound_bank_writer.h"
#include "tests/kit/contracts/sys_wnd_contracts.h"

namespace {

class SoundTickWiringTest : public TickTest {
 protected:
  void SetUp() override {
    TickTest::SetUp();
    use_emulated_threads();
    for (const auto& [rows, count] : {std::make_pair(snd_mixer_routines, snd_mixer_routine_count),
                                      std::make_pair(snd_output_routines, snd_output_routine_count),
                                      std::make_pair(snd_queue_routines, snd_queue_routine_count),
                                      std::make_pair(sys_fill_routines, sys_fill_routine_count)}) {
      for (size_t i = 0; i < count; ++i) dispatch_table_set(rows[i].address, rows[i].routine);
    }
    for (uint32_t n = 0; n < kMixChannelCount; ++n) guest_w32(kMixChannelTable + 4 * n, 0x5D0000 + kChanRecordBytes * n);
    for (uint32_t k = 0; k < kMixCentsEntries; ++k) {
      guest_w32(kMixCentsTable + 4 * k, static_cast<uint32_t>(std::lround(65536.0 * std::exp2(k / 1200.0))));
    }
    // The outputs answer as a 16-bit stereo DirectSound that starts; the fill is counted.
    fake_routine(kSndDsProbe).eax = 3;
    fake_routine(kSndDsStart).eax = 0;
    fills = &fake_routine(kSndDsFill);
    contract_fake(kWndSetActivationHookContract, wnd_set_activation_hook_answer);
  }
  FakeRoutine* fills = nullptr;
};

TEST_F(SoundTickWiringTest, TheTickWorkerRunsTheSoundServiceAtEveryTick) {
  uint32_t id = 0;
  run_guest([&](GuestCpuState& c) {
    c.eax = 0xFFFFFFFF;
    call(c, kSoundInit, kReturn);
    ASSERT_EQ(c.eax, 3u);
    ASSERT_EQ(guest_r32(kTickPriorityHook), kSndTickService);
    // A long sample on voice 0, faded from volume 0 toward 127 by one step a tick.
    SampleSpec spec;
    spec.data.assign(50000, 0x20);
    spec.loop_length = 50000;
    const std::vector<uint8_t> header = sample_header_bytes(spec, 0x3600000 + 32);
    guest_write(0x3600000, header.data(), 32);
    c.eax = 0x3600000;
    c.edx = 0;
    c.ebx = 64;
    c.ecx = 0;
    call(c, kSndPlayOnVoice, kReturn);
    id = c.eax;
    c.eax = id;
    c.edx = 127;
    c.ebx = 127;
    call(c, kSndFadeVolume, kReturn);
    guest(c, kTickStart, {100});
    settle();
    sleep_ms(c, 500);
  });
  const uint32_t ticks = guest_r32(kTickCounter);
  EXPECT_GE(ticks, 45u);
  EXPECT_EQ(fills->calls.size(), ticks) << "one buffer fill a tick";
  EXPECT_EQ(guest_r8(snd_voice_at(0) + kVoiceVolume), ticks) << "one fade step a tick";
  for (const FakeCall& fill : fills->calls) EXPECT_EQ(fill.return_address, kSndTickService);
}

}  // namespace
