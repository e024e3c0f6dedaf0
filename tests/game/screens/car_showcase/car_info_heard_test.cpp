// The car information page's commentary heard: the front end's own speech routines queue the
// car's clip on the audio library's request queue as the page comes in and start it once it has
// faded in; the library's tick service plays the queue on the speech voices into the emulated
// DirectSound primary buffer, which the host's audio thread mixes for the scripted sink. Every
// pass of the page, and each of five steps of the fade-in, is one tick of the tick thread and 10 ms
// of the device (one pass of the audio thread, stepped on this thread). The clip file comes from the file layer's loader through its
// contract.
#include <algorithm>
#include <cmath>

#include "devices/dsound/audio_thread.h"
#include "devices/dsound/dsound.h"
#include "game/frontend/fe_sound_neighbours.h"
#include "game/lib/gfx/gfx_display.h"
#include "game/lib/sys/sys_fill.h"
#include "game/lib/sys/sys_wnd.h"
#include "game/sound/banks/snd_bank.h"
#include "game/sound/mixer/mixer.h"
#include "game/sound/output/snd_output.h"
#include "game/sound/sound_neighbours.h"
#include "game/sound/stream/snd_queue.h"
#include "game/sound/stream/snd_stream.h"
#include "host/runtime/import_slots.h"
#include "host/win32/api_binding.h"
#include "platform/audio.h"
#include "tests/game/screens/car_showcase/car_screens_fixture.h"
#include "tests/kit/contracts/file_load_contracts.h"
#include "tests/kit/contracts/sys_contracts.h"
#include "tests/kit/data/sound_bank_writer.h"

namespace {

double g_cih_now = 0;
double cih_now() { return g_cih_now; }
void cih_sleep(uint32_t ms) { g_cih_now += ms; }

constexpr uint32_t kCihChannels = 0x5D0000;  // the mixer's 16 channel records
constexpr uint32_t kCihClip = 0x3900000;     // the clip file's bytes as the loader hands them out
constexpr uint32_t kCihWindow = 0x00010042;
constexpr int16_t kCihAmplitude = 12000;     // the clip: a square wave of this height
constexpr uint32_t kCihClipFrames = 4410;    // 0.2 s at 22050 Hz

class CarInfoHeardTest : public CarScreensTest {
 protected:
  void SetUp() override {
    CarScreensTest::SetUp();
    // The audio library with its game data.
    const std::pair<const RoutineRow*, size_t> tables[] = {
        {snd_mixer_routines, snd_mixer_routine_count},   {snd_bank_routines, snd_bank_routine_count},
        {snd_output_routines, snd_output_routine_count}, {snd_queue_routines, snd_queue_routine_count},
        {snd_stream_routines, snd_stream_routine_count}, {sys_fill_routines, sys_fill_routine_count}};
    for (const auto& [rows, count] : tables) install_routines(rows, count);
    crt_random_reset();
    for (uint32_t n = 0; n < kMixChannelCount; ++n) guest_w32(kMixChannelTable + 4 * n, kCihChannels + kChanRecordBytes * n);
    for (uint32_t k = 0; k < kMixCentsEntries; ++k)
      guest_w32(kMixCentsTable + 4 * k, static_cast<uint32_t>(std::lround(65536.0 * std::exp2(k / 1200.0))));
    guest_w32(kSndOnFlag, 1);
    guest_w32(kMix16BitMode, 0);
    for (uint32_t id = 0; id < kSndIdCount; ++id) guest_w32(kSndIdTable + 4 * id, 0xFFFFFFFFu);
    for (size_t i = 0; i < fe_sound_routine_count; ++i)
      if (fe_sound_routines[i].address == kFeSoundOpen) dispatch_table_set(kFeSoundOpen, fe_sound_routines[i].routine);
    // The clip file: a sample header and a square wave of 16-bit frames behind it.
    contract_fake(kFileTryLoadContract, [this](GuestCpuState& c) {
      clips_asked.push_back(carshow::text(arg<0>(c)));
      SampleSpec s;
      s.size = 2;
      for (uint32_t f = 0; f < kCihClipFrames; ++f) {
        const int16_t v = (f / 8) % 2 == 0 ? kCihAmplitude : static_cast<int16_t>(-kCihAmplitude);
        s.data.push_back(static_cast<uint8_t>(v & 0xFF));
        s.data.push_back(static_cast<uint8_t>((v >> 8) & 0xFF));
      }
      std::vector<uint8_t> bytes = sample_header_bytes(s, 32);
      bytes.insert(bytes.end(), s.data.begin(), s.data.end());
      guest_write(kCihClip, bytes.data(), static_cast<uint32_t>(bytes.size()));
      file_try_load_answer(c, kCihClip);
    });
    // The emulated DirectSound behind the game's import slot and the sound start-up's neighbours.
    dsound_reset();
    dispatch_table_set(kTickSetPriorityHook, tick_set_priority_hook);
    install_routines(sys_wnd_routines, sys_wnd_routine_count);
    dispatch_table_set(kDispGetWindow, disp_get_window);
    guest_w32(kDisplayObject + kDispWindow, kCihWindow);
    const EmuExport& create = emu_dsound_exports[0];
    import_slot_bind(kImportDirectSoundCreate, guest_stub_create(create.name, create.arg_count, create.function));
    const EmuExport* wave = emu_api_lookup("WINMM.dll", "waveOutGetNumDevs");
    ASSERT_NE(wave, nullptr);
    import_slot_bind(kImportWaveOutGetNumDevs, guest_stub_create(wave->name, wave->arg_count, wave->function));
    contract_fake(kSysOnExitContract);
    // The scripted device and the audio thread, stepped here.
    g_cih_now = 0;
    platform_audio_script_begin();
    platform_audio_script_plug(4096);
    audio_thread_set_hooks({cih_now, cih_sleep, nullptr, nullptr});
    audio_thread_begin();
    audio_thread_pass();
    ASSERT_TRUE(audio_thread_view().device_open);
    // The front end's sound and speech on, no music; the device opened as at start-up.
    guest_w16(kSoundOn, 1);
    guest_w16(kSoundCapability, 1);
    guest_w16(rs(kRsSpeech114), 1);
    guest_w16(rs(kRsVolume112), 127);
    guest_w16(rs(kRsMusicOn), 0);
    guest_w16(kMuteFlag, 0);
    guest_string_write(kFeSpeechFolder, "speech/");
    guest_string_write(kFeFormatFolderName, "%s%s");
    const uint32_t esp = cpu.esp;
    call(cpu, kFeSoundOpen, kKitEntryAddress);
    ASSERT_EQ(cpu.esp, esp);
    heard_frames = platform_audio_script_record().frames_written;
    // Every pass's music pump: one tick of the tick thread (its sound service) and of the device.
    listed_fake(kFeMusicPump, [this](GuestCpuState& c) {
      real_call(c, fe_music_pump);
      const uint32_t t = guest_r32(kTickCounter) + 1;
      guest_w32(kTickCounter, t);
      if (t > carshow::kTickLimit) throw std::runtime_error("a screen that never ends");
      device_tick(c);
    });
    // The fade-in's steps take their vertical blanks while the tick thread runs: the clip queued
    // meanwhile is not heard yet.
    listed_fake(kFeFadeIn, [this](GuestCpuState& c) {
      log.push_back("fade_in");
      for (int i = 0; i < 5; ++i) device_tick(c);
      fe_fade_in_answer(c);
    });
  }
  void TearDown() override {
    audio_thread_end();
    audio_thread_set_hooks({nullptr, nullptr, nullptr, nullptr});
    platform_audio_script_end();
    dsound_reset();
    CarScreensTest::TearDown();
  }

  void device_tick(GuestCpuState& c) {
    const GuestCpuState saved = c;
    if (guest_r32(kTickPriorityHook) == kSndTickService) call(c, kSndTickService, kTickThread);
    c = saved;
    platform_audio_script_play(480);
    audio_thread_pass();
    const uint64_t now_written = platform_audio_script_record().frames_written;
    const auto n = static_cast<uint32_t>(now_written - heard_frames);
    std::vector<float> got(2 * size_t{n});
    EXPECT_EQ(platform_audio_script_samples(heard_frames, n, got.data()), n);
    heard_frames = now_written;
    float peak = 0;
    for (float s : got) peak = std::max(peak, std::fabs(s));
    for (size_t i = 0; i < got.size(); i += 2) left.push_back(got[i]);
    ticks.push_back({log.size(), peak});
  }

  struct Tick {
    size_t log_at;  // the log's length when the tick ended
    float peak;     // the largest level the sink heard in the tick
  };
  std::vector<Tick> ticks;
  std::vector<float> left;  // every frame's left sample the sink heard
  std::vector<std::string> clips_asked;
  uint64_t heard_frames = 0;
};

TEST_F(CarInfoHeardTest, TheCommentaryIsQueuedSilentAndHeardOnceThePageHasFadedIn) {
  guest_w16(rs(kRsCarChoice), 3);
  mouse_at(0, {630, 10});
  tap(60, kMenuKeyEsc);
  EXPECT_EQ(enter(kScrCarInfo1, kCarPageMain), 1u);
  EXPECT_EQ(clips_asked, std::vector<std::string>{"speech/s3P0.wav"}) << "the car's clip for the page";
  const size_t queued = find("speech s3P0.wav"), faded = find("fade_in"), started = find("speech_start");
  ASSERT_LT(queued, faded);
  ASSERT_LT(faded, started) << "queued before the fade-in, started after it";
  ASSERT_GE(ticks.size(), 50u);
  // Silent until the start, then the clip heard, then silent again once it has played.
  size_t first_heard = ticks.size(), last_heard = 0;
  for (size_t i = 0; i < ticks.size(); ++i) {
    if (ticks[i].peak == 0.0f) continue;
    first_heard = std::min(first_heard, i);
    last_heard = i;
  }
  ASSERT_LT(first_heard, ticks.size()) << "the commentary was heard";
  EXPECT_GT(ticks[first_heard].log_at, started) << "nothing heard before the queue was started";
  size_t before_start = 0;
  for (size_t i = 0; i < ticks.size() && ticks[i].log_at <= started; ++i) {
    EXPECT_EQ(ticks[i].peak, 0.0f) << "tick " << i << " before the start";
    ++before_start;
  }
  EXPECT_EQ(before_start, 5u) << "the fade-in's ticks, with the clip queued";
  float loudest = 0;
  for (const Tick& t : ticks) loudest = std::max(loudest, t.peak);
  EXPECT_GT(loudest, 0.2f) << "at full speech volume";
  EXPECT_LE(loudest, 1.0f);
  // 0.2 s of clip: about 20 ticks of 10 ms heard, then silence to the end.
  EXPECT_GE(last_heard - first_heard + 1, 15u);
  EXPECT_LE(last_heard - first_heard + 1, 26u);
  EXPECT_LT(last_heard + 5, ticks.size()) << "the clip ended before the page did";
  // The clip's square wave: its 4410 frames change sign every 8, 551 times, whatever the rate the
  // device plays at.
  int sign = 0, changes = 0;
  for (float v : left) {
    const int now = v > 0.05f ? 1 : v < -0.05f ? -1 : 0;
    if (now == 0) continue;
    if (sign != 0 && now != sign) ++changes;
    sign = now;
  }
  EXPECT_NEAR(changes, 551, 3) << "the sink heard the clip's wave";
  EXPECT_EQ(count("speech_stop"), 1u);
  EXPECT_EQ(count("speech_free"), 1u);
}

}  // namespace
